/*
 * Shows the chosen text in a field and opens a popup list over it to change the choice. Open saves
 * the selection, lays out the popup with PxComboPlace and refills the list; Hover then moves the
 * selection, and either Pick commits it and notifies the parent or Dismiss puts the saved one
 * back. Pick and Dismiss both clear m_open before hiding the list, so the hide event this causes
 * does not close the box a second time.
 */
#include "platform/skin/skin_combo.h"

#include <QListWidget>
#include <QPainter>
#include <algorithm>

#include "platform/ui/dialog.h"
#include "platform/ui/system.h"

namespace qv::skin {

namespace {

const QColor kFieldFace(0x3A, 0x3F, 0x4A), kFieldText(0xE8, 0xE8, 0xE8), kFieldEdge(0x20, 0x22, 0x28);
constexpr int kTextInset = 3;

// The popup list: hovering moves the combo box's selection, a click picks,
// and closing it any other way (Escape, a click outside) dismisses it.
class PopupList : public QListWidget {
 public:
  explicit PopupList(CPxComboBox& owner) : QListWidget(nullptr), m_owner(owner) {
    setWindowFlags(Qt::Popup);
    // Qt emits itemEntered only with mouse tracking on; without it hovering would not reach the
    // combo box.
    setMouseTracking(true);
    QObject::connect(this, &QListWidget::itemEntered, [this](QListWidgetItem* item) { m_owner.Hover(row(item)); });
    QObject::connect(this, &QListWidget::itemClicked, [this](QListWidgetItem* item) {
      // Pick hides the list while it runs; the flag keeps hideEvent from taking that for a
      // dismissal.
      m_picking = true;
      m_owner.Pick(row(item));
      m_picking = false;
    });
  }

 protected:
  void hideEvent(QHideEvent* e) override {
    QListWidget::hideEvent(e);
    if (!m_picking && m_owner.IsOpen()) m_owner.Dismiss();
  }

 private:
  CPxComboBox& m_owner;
  bool m_picking = false;
};

}  // namespace

// Pure geometry, with no window needed. Take a field from y 300 to 320, 20 items, selection 10,
// 16-pixel items and 8 visible rows: height is 130, topIndex 6, and the item is in row 4. The top
// becomes 310 - (1 + 64 + 8) = 237, so that row spans 302 to 318, centred on the field's 310.
PxComboPlacement PxComboPlace(const CRect& anchor, const CRect& workArea, int count, int selection, int itemHeight,
                              int visibleRows, int scrollWidth) {
  PxComboPlacement p;
  const int n = std::max(count, 0);
  const int rows = std::min(n, visibleRows);
  const bool truncated = n > visibleRows;
  // The 2 is a one-pixel border above and below the rows; the 1 in the aligned top further down is
  // the upper one.
  const int height = itemHeight * rows + 2;
  const int centre = (anchor.top + anchor.bottom) / 2;
  // Used when nothing is selected: the popup is centred on the field.
  int top = (anchor.top + anchor.bottom - height) / 2;
  // The chosen item sits mid-list where it can and level with the field.
  p.topIndex = std::clamp(selection - visibleRows / 2, 0, std::max(n - rows, 0));
  if (selection >= 0 && selection < n) {
    const int row = selection - p.topIndex;
    top = centre - (1 + row * itemHeight + itemHeight / 2);
  }
  // Inside the work area, even when the item then no longer lines up.
  if (top < workArea.top) top = workArea.top;
  else if (top + height > workArea.bottom) top = workArea.bottom - height;
  p.scrollBar = truncated;
  // The largest first row that still fills the list: 20 items in 8 rows give 12.
  p.scrollMax = truncated ? n - visibleRows : 0;
  p.popup = CRect(anchor.left, top, anchor.right + (truncated ? scrollWidth : 0), top + height);
  return p;
}

CPxComboBox::CPxComboBox() = default;
CPxComboBox::~CPxComboBox() = default;

BOOL CPxComboBox::Create(CWnd* parent, UINT id, const CRect& rect) { return CreateChild(parent, id, rect); }

int CPxComboBox::AddString(const std::string& text) {
  m_items.push_back({text, 0});
  return GetCount() - 1;
}

void CPxComboBox::ResetContent() {
  m_items.clear();
  m_selection = m_saved = -1;
  m_display.clear();
  if (IsWindow()) Invalidate();
}

// Sends no message to the parent; only Pick does that.
int CPxComboBox::SetCurSel(int index) {
  if (index < 0 || index >= GetCount()) {
    m_selection = -1;
    return -1;
  }
  m_selection = index;
  m_display = m_items[static_cast<std::size_t>(index)].text;
  if (IsWindow()) Invalidate();
  return index;
}

// A bad index gives 0, the same as an item whose data was never set.
std::uintptr_t CPxComboBox::GetItemData(int index) const {
  return index >= 0 && index < GetCount() ? m_items[static_cast<std::size_t>(index)].data : 0;
}

int CPxComboBox::SetItemData(int index, std::uintptr_t data) {
  if (index < 0 || index >= GetCount()) return -1;
  m_items[static_cast<std::size_t>(index)].data = data;
  return 0;
}

std::string CPxComboBox::GetLBText(int index) const {
  return index >= 0 && index < GetCount() ? m_items[static_cast<std::size_t>(index)].text : std::string();
}

void CPxComboBox::Open() {
  if (m_open) return;
  CRect anchor;
  if (IsWindow()) GetWindowRect(&anchor);
  m_placement = PxComboPlace(anchor, GetDesktopWorkArea(), GetCount(), m_selection);
  // What Dismiss goes back to, since hovering overwrites m_selection.
  m_saved = m_selection;
  m_open = true;
  // Without a window the box still counts as open, so Hover, Pick and Dismiss work with no list on
  // screen.
  if (!IsWindow()) return;
  if (!m_popup) m_popup = std::make_unique<PopupList>(*this);
  // The list widget is reused between openings, so it is refilled each time to match the current
  // items.
  m_popup->clear();
  for (const Item& item : m_items) m_popup->addItem(QString::fromStdString(item.text));
  m_popup->setVerticalScrollBarPolicy(m_placement.scrollBar ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
  const CRect& r = m_placement.popup;
  m_popup->setGeometry(r.left, r.top, r.Width(), r.Height());
  if (m_selection >= 0) m_popup->setCurrentRow(m_selection);
  // Puts topIndex in the first row, which the popup's position relies on to bring the chosen item
  // level with the field. An empty list has no such item.
  if (QListWidgetItem* first = m_popup->item(m_placement.topIndex))
    m_popup->scrollToItem(first, QAbstractItemView::PositionAtTop);
  m_popup->show();
}

// Only m_selection moves. The field paints m_display, so it keeps the old text until a pick.
void CPxComboBox::Hover(int index) {
  if (!m_open || index < 0 || index >= GetCount()) return;
  m_selection = index;
}

void CPxComboBox::Pick(int index) {
  if (!m_open) return;
  m_open = false;
  if (m_popup) m_popup->hide();
  // An index outside the list falls back to the selection from before the popup opened, undoing
  // any hovering.
  SetCurSel(index >= 0 && index < GetCount() ? index : m_saved);
  m_saved = m_selection;
  // Sent last, when the popup is closed and the selection settled, so a handler sees the final
  // state. Picking the same item again also sends it. The high word is the notification code, the
  // low word the control id.
  if (CWnd* parent = GetParent())
    parent->SendMessage(WM_COMMAND, static_cast<WPARAM>(CBN_SELCHANGE) << 16 | (GetDlgCtrlID() & 0xFFFF), 0);
}

void CPxComboBox::Dismiss() {
  if (!m_open) return;
  m_open = false;
  // A selection moved by hovering alone is dropped.
  m_selection = m_saved;
  // When the call comes from the list's own hideEvent the list is already hidden, and is not
  // hidden again.
  if (m_popup && m_popup->isVisible()) m_popup->hide();
}

void CPxComboBox::OnPaint() {
  QPainter* p = GetPaintPainter();
  if (!p) return;
  CRect client;
  GetClientRect(&client);
  const QRect all(0, 0, client.Width(), client.Height());
  p->fillRect(all, kFieldFace);
  p->setPen(kFieldEdge);
  p->drawRect(all.adjusted(0, 0, -1, -1));
  p->setPen(kFieldText);
  p->drawText(all.adjusted(kTextInset, 0, -kTextInset, 0), Qt::AlignCenter, QString::fromStdString(m_display));
}

void CPxComboBox::OnLButtonDown(UINT, CPoint) { Open(); }

}  // namespace qv::skin
