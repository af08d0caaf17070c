#include "platform/ui/system.h"

#include <QApplication>
#include <QMenu>
#include <QScreen>
#include <QStyle>

#include "platform/ui/dispatch.h"

BOOL MessageBeep(UINT /*type*/) {
  QApplication::beep();
  return TRUE;
}

int GetSystemMetrics(int index) {
  const QStyle* style = QApplication::style();
  const QScreen* screen = QGuiApplication::primaryScreen();
  const QRect full = screen != nullptr ? screen->geometry() : QRect();
  const QRect avail = screen != nullptr ? screen->availableGeometry() : QRect();
  switch (index) {
    case SM_CXSCREEN:
      return full.width();
    case SM_CYSCREEN:
      return full.height();
    case SM_CXFULLSCREEN:
      return avail.width();
    case SM_CYFULLSCREEN:
      return avail.height();
    case SM_CXVSCROLL:
    case SM_CYHSCROLL:
      return style->pixelMetric(QStyle::PM_ScrollBarExtent);
    case SM_CXICON:
    case SM_CYICON:
      return style->pixelMetric(QStyle::PM_MessageBoxIconSize);
    case SM_CYMENU:
      return QFontMetrics(QApplication::font()).height() + 2 * style->pixelMetric(QStyle::PM_MenuBarVMargin) + 4;
    case SM_CXEDGE:
    case SM_CYEDGE:
      return 2;
    case SM_CXFRAME:
    case SM_CYFRAME:
      return style->pixelMetric(QStyle::PM_DefaultFrameWidth) + 2;
    case SM_CXMENUCHECK:
      return style->pixelMetric(QStyle::PM_IndicatorWidth);
    case SM_CYMENUCHECK:
      return style->pixelMetric(QStyle::PM_IndicatorHeight);
    default:
      return 0;
  }
}

CRect GetDesktopWorkArea() {
  const QScreen* screen = QGuiApplication::primaryScreen();
  if (screen == nullptr) return {};
  const QRect r = screen->availableGeometry();
  return {r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
}

namespace {

void AddItems(QMenu* menu, const std::vector<MenuItem>& items, CFrameWnd* frame) {
  for (const MenuItem& item : items) {
    if (!item.popup.empty()) {
      AddItems(menu->addMenu(QString::fromStdString(item.text)), item.popup, frame);
    } else if (item.id == 0) {
      menu->addSeparator();
    } else {
      QAction* a = menu->addAction(QString::fromStdString(item.text));
      a->setData(item.id);
      if (frame != nullptr) {
        CCmdUI state;
        state.m_nID = item.id;
        state.DoUpdate(frame, true);
        a->setEnabled(state.enabled());
        if (state.check() != 0) {
          a->setCheckable(true);
          a->setChecked(true);
        }
      }
    }
  }
}

}  // namespace

UINT TrackPopupMenu(const std::vector<MenuItem>& items, UINT flags, CPoint screenPoint, CWnd* owner) {
  QMenu menu(owner != nullptr ? owner->GetWidget() : nullptr);
  CFrameWnd* frame = owner != nullptr ? (dynamic_cast<CFrameWnd*>(owner) != nullptr ? dynamic_cast<CFrameWnd*>(owner)
                                                                                    : GetParentFrameOf(owner))
                                      : nullptr;
  if (auto* mdi = dynamic_cast<CMDIFrameWnd*>(frame)) frame = mdi->GetActiveFrame();
  AddItems(&menu, items, frame);
  QAction* chosen = menu.exec(QPoint(screenPoint.x, screenPoint.y));
  const UINT id = chosen != nullptr ? chosen->data().toUInt() : 0;
  if (id == 0 || (flags & TPM_RETURNCMD) != 0 || owner == nullptr) return id;
  if (qv::ui::UserCommandsLocked()) return 0;
  owner->SendMessage(WM_COMMAND, id, 0);
  return id;
}
