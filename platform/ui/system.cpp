/*
 * Answers questions about the desktop through Qt, keeps windows on the work area and runs context
 * menus. PlaceOnWorkArea moves a window at once and, while it has no frame yet, attaches a
 * WorkAreaKeeper that repeats the push as the real frame arrives. Both menu functions build a
 * QMenu and end in RunMenu, which blocks until the menu closes and then returns or sends the
 * command. Colour menus differ in taking their check marks from the items themselves and in being
 * drawn by ColourMenuStyle.
 */
#include "platform/ui/system.h"

#include <qdrawutil.h>
#include <QApplication>
#include <QMenu>
#include <QPainter>
#include <QProxyStyle>
#include <QScreen>
#include <QStyle>
#include <QStyleOptionMenuItem>
#include <QTimer>

#include <algorithm>

#include "platform/ui/dispatch.h"
#include "platform/ui/win_app.h"

BOOL MessageBeep(UINT /*type*/) {
  QApplication::beep();
  return TRUE;
}

int GetSystemMetrics(int index) {
  const QStyle* style = QApplication::style();
  const QScreen* screen = QGuiApplication::primaryScreen();
  // Without a primary screen the rectangles are empty, so the screen sizes come out as 0.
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
      // The font's height plus the style's margin above and below and 4 pixels more; colour menu
      // items use this as their least height.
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

QMargins WindowFrameMargins(const QWidget& w, const QWidget* standIn) {
  const auto margins = [](const QWidget& x) {
    const QRect f = x.frameGeometry(), g = x.geometry();
    // A frame starting at (100, 100) round contents starting at (104, 128) gives a left margin of
    // 4 and a top margin of 28. QRect's right and bottom are the last pixel inside, but the
    // differences cancel that out.
    return QMargins(g.left() - f.left(), g.top() - f.top(), f.right() - g.right(), f.bottom() - g.bottom());
  };
  if (const QMargins own = margins(w); !own.isNull() || standIn == nullptr) return own;
  return margins(*standIn);
}

CRect GetDesktopWorkArea() {
  const QScreen* screen = QGuiApplication::primaryScreen();
  if (screen == nullptr) return {};
  const QRect r = screen->availableGeometry();
  // CRect's right and bottom lie one past the last pixel, unlike QRect::right(): a screen 1920
  // wide from 0 gives 1920, not 1919.
  return {r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
}

namespace {

// The frame round a top-level widget: the main window's until the window
// manager has framed it.
QMargins FrameOf(const QWidget& w) {
  CWnd* main = AfxGetMainWnd();
  const QWidget* m = main != nullptr ? main->GetWidget() : nullptr;
  // The main window can lend its frame only if it is a different, visible, top-level window; a
  // hidden one may have no frame to measure.
  const bool standsIn = m != nullptr && m != &w && m->isWindow() && m->isVisible();
  return WindowFrameMargins(w, standsIn ? m : nullptr);
}

void PushOnWorkArea(QWidget& w, QPoint at) {
  const CRect work = GetDesktopWorkArea();
  const QMargins frame = FrameOf(w);
  const QSize outer = w.size().grownBy(frame);
  // On a work area from 0 to 1920, a window 800 wide asked to go to 1500 lands at 1120. The max
  // keeps the upper limit from falling below the lower one, which std::clamp does not allow; a
  // window larger than the area then sits at its left or top edge.
  at.setX(std::clamp(at.x(), work.left, std::max<int>(work.left, work.right - outer.width())));
  at.setY(std::clamp(at.y(), work.top, std::max<int>(work.top, work.bottom - outer.height())));
  // Moves only on a difference, because WorkAreaKeeper calls this from move events and would
  // otherwise keep asking for the same move.
  if (w.frameGeometry().topLeft() != at) w.move(at);
}

// Pushes the window in again while the window manager frames it: for a
// while after it shows, the frame Qt reports may still stand where the
// window was asked to go, and the title bar is added later.
class WorkAreaKeeper : public QObject {
 public:
  // PlaceOnWorkArea searches for this name to avoid adding a second keeper.
  static constexpr const char* kName = "work-area-keeper";
  // As a child of the window, the keeper is destroyed with it.
  explicit WorkAreaKeeper(QWidget& w) : QObject(&w) {
    setObjectName(kName);
    w.installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* e) override {
    auto* w = qobject_cast<QWidget*>(watched);
    const QEvent::Type t = e->type();
    if (w == nullptr || (t != QEvent::Move && t != QEvent::Resize && t != QEvent::Show)) return false;
    if (!w->isVisible()) return false;
    // Once the time is up the keeper deletes itself and its filter goes with it, so the user can
    // then drag the window partly off the work area. With the keeper as the timer's context,
    // nothing fires if the window is destroyed earlier.
    if (t == QEvent::Show) QTimer::singleShot(kSettleMs, this, [this] { deleteLater(); });
    PushOnWorkArea(*w, w->frameGeometry().topLeft());
    // False lets the window handle the event as usual; the keeper only watches.
    return false;
  }

 private:
  static constexpr int kSettleMs = 2000;
};

void AddItems(QMenu* menu, const std::vector<MenuItem>& items, CFrameWnd* frame) {
  for (const MenuItem& item : items) {
    // Tested before the id, so that a submenu with id 0 is not taken for a separator.
    if (!item.popup.empty()) {
      AddItems(menu->addMenu(QString::fromStdString(item.text)), item.popup, frame);
    } else if (item.id == 0) {
      menu->addSeparator();
    } else {
      QAction* a = menu->addAction(QString::fromStdString(item.text));
      a->setData(item.id);
      // Without a frame to ask, items stay enabled and unchecked.
      if (frame != nullptr) {
        CCmdUI state;
        state.m_nID = item.id;
        state.DoUpdate(frame, true);
        a->setEnabled(state.enabled());
        // Only items with a check state are made checkable, and any state other than 0 shows as
        // checked.
        if (state.check() != 0) {
          a->setCheckable(true);
          a->setChecked(true);
        }
      }
    }
  }
}

// The frame whose update handlers give the items their state.
CFrameWnd* MenuFrameOf(CWnd* owner) {
  if (owner == nullptr) return nullptr;
  CFrameWnd* frame = dynamic_cast<CFrameWnd*>(owner);
  if (frame == nullptr) frame = GetParentFrameOf(owner);
  // In an MDI program the active child frame is asked instead of the outer frame.
  if (auto* mdi = dynamic_cast<CMDIFrameWnd*>(frame)) frame = mdi->GetActiveFrame();
  return frame;
}

UINT RunMenu(QMenu& menu, UINT flags, CPoint screenPoint, CWnd* owner) {
  QPoint at(screenPoint.x, screenPoint.y);
  // For a point at x = 500 and a menu 120 wide, the left edge goes to 380.
  if ((flags & TPM_RIGHTALIGN) != 0) at.rx() -= menu.sizeHint().width();
  QAction* chosen = menu.exec(at);
  // A dismissed menu and an item without an id both give 0, which means no command.
  const UINT id = chosen != nullptr ? chosen->data().toUInt() : 0;
  if (id == 0 || (flags & TPM_RETURNCMD) != 0 || owner == nullptr) return id;
  // Checked after exec, since its event loop keeps running while the menu is open and the lock may
  // change meanwhile.
  if (qv::ui::UserCommandsLocked()) return 0;
  // The command has been handled by the time the id is returned, so a caller must not run it
  // again.
  owner->SendMessage(WM_COMMAND, id, 0);
  return id;
}

// Draws the items of a colour menu: check mark, text, and a sunken colour
// square as high as the item less 2 pixels each side.
class ColourMenuStyle : public QProxyStyle {
 public:
  ColourMenuStyle(const std::vector<ColourMenuItem>& items, int minWidth) : m_items(items), m_minWidth(minWidth) {}

  QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                         const QWidget* widget) const override {
    const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
    if (type != CT_MenuItem || item == nullptr || item->menuItemType == QStyleOptionMenuItem::Separator)
      return QProxyStyle::sizeFromContents(type, option, size, widget);
    const int height = std::max(GetSystemMetrics(SM_CYMENU), item->fontMetrics.height() + 4);
    // The ampersand only marks the mnemonic and takes no room of its own.
    const int text = item->fontMetrics.horizontalAdvance(QString(item->text).remove(QLatin1Char('&')));
    // The colour square's place is counted as wide as the item is high: text of 80 in an item 22
    // high needs 16 + 80 + 6 + 22 = 124, so a minimum of 150 wins.
    return {std::max(m_minWidth, kCheckWidth + text + kGap + height), height};
  }

  void drawControl(ControlElement element, const QStyleOption* option, QPainter* p,
                   const QWidget* widget) const override {
    const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
    const auto* menu = qobject_cast<const QMenu*>(widget);
    if (element != CE_MenuItem || item == nullptr || menu == nullptr ||
        item->menuItemType == QStyleOptionMenuItem::Separator) {
      QProxyStyle::drawControl(element, option, p, widget);
      return;
    }
    const QRect r = option->rect;
    const bool selected = (option->state & State_Selected) != 0;
    p->fillRect(r, option->palette.brush(selected ? QPalette::Highlight : QPalette::Window));
    const QColor ink = option->palette.color(selected ? QPalette::HighlightedText : QPalette::WindowText);
    if (item->checked) {
      const int cy = r.center().y();
      // Save and restore keep the smoothing and the thick pen out of the drawing that follows.
      p->save();
      p->setRenderHint(QPainter::Antialiasing);
      p->setPen(QPen(ink, 2));
      p->drawPolyline(
          QPolygon({QPoint(r.left() + 4, cy), QPoint(r.left() + 7, cy + 3), QPoint(r.left() + 12, cy - 4)}));
      p->restore();
    }
    p->setPen(ink);
    // An item 22 high gets a square of 18. In one 150 wide starting at 0 it covers x from 130 to
    // 147, leaving 2 pixels free at the right.
    const int side = r.height() - 4;
    p->drawText(QRect(r.left() + kCheckWidth, r.top(), r.width() - kCheckWidth - side - kGap, r.height()),
                Qt::AlignVCenter | Qt::AlignLeft | Qt::TextShowMnemonic, item->text);
    // The style option carries no command id, so the action is found by the item's position and
    // its id leads to the colour. If two items shared an id, both would show the colour of the
    // first.
    const QAction* action = menu->actionAt(r.center());
    const UINT id = action != nullptr ? action->data().toUInt() : 0;
    const auto found =
        std::find_if(m_items.begin(), m_items.end(), [id](const ColourMenuItem& i) { return i.id == id; });
    if (found == m_items.end()) return;
    const COLORREF c = found->colour;
    // A COLORREF holds red in its lowest byte, then green, then blue: 0x0000FF is pure red.
    const QBrush fill(
        QColor(static_cast<int>(c & 0xFF), static_cast<int>((c >> 8) & 0xFF), static_cast<int>((c >> 16) & 0xFF)));
    qDrawShadePanel(p, QRect(r.right() - 1 - side, r.top() + 2, side, side), option->palette, true, 2, &fill);
  }

 private:
  static constexpr int kCheckWidth = 16, kGap = 6;
  std::vector<ColourMenuItem> m_items;
  int m_minWidth;
};

}  // namespace

UINT TrackPopupMenu(const std::vector<MenuItem>& items, UINT flags, CPoint screenPoint, CWnd* owner) {
  QMenu menu(owner != nullptr ? owner->GetWidget() : nullptr);
  AddItems(&menu, items, MenuFrameOf(owner));
  return RunMenu(menu, flags, screenPoint, owner);
}

UINT TrackColourMenu(const std::vector<ColourMenuItem>& items, int minWidth, UINT flags, CPoint screenPoint,
                     CWnd* owner) {
  // Declared before the menu so that it is destroyed after it; setStyle does not take ownership.
  ColourMenuStyle style(items, minWidth);
  QMenu menu(owner != nullptr ? owner->GetWidget() : nullptr);
  menu.setStyle(&style);
  for (const ColourMenuItem& item : items) {
    QAction* a = menu.addAction(QString::fromStdString(item.text));
    a->setData(item.id);
    a->setCheckable(true);
    a->setChecked(item.checked);
  }
  return RunMenu(menu, flags, screenPoint, owner);
}

void PlaceOnWorkArea(CWnd& window, CPoint at) {
  QWidget* w = window.GetWidget();
  if (w == nullptr || !w->isWindow()) return;
  PushOnWorkArea(*w, QPoint(at.x, at.y));
  // Equal rectangles mean there is no frame yet, so the push above had to rely on the main
  // window's margins, if there were any to borrow.
  if (w->frameGeometry() == w->geometry() &&
      w->findChild<QObject*>(WorkAreaKeeper::kName, Qt::FindDirectChildrenOnly) == nullptr)
    new WorkAreaKeeper(*w);
}
