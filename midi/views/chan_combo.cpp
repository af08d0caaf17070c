/*
 * Shows channel numbers with their colours in a Qt combo box placed in a view's corner. The closed
 * box and its list paint through the same DrawChannelItem, and a user's pick goes out through
 * onChoose. The number is kept in the item's data, so painting and choosing work whichever number
 * the list starts from. While the owner takes step-time input, a key filter sends the stepping
 * keys to it instead of the box.
 */
#include "midi/views/chan_combo.h"

#include <algorithm>
#include <cstdio>

#include <QComboBox>
#include <QPainter>
#include <QStyledItemDelegate>

#include "midi/views/key_filter.h"
#include "midi/views/pickers.h"
#include "platform/gdi/cdc.h"
#include "platform/ui/document.h"

namespace qv::midviews {

namespace {

using qv::gdi::Rgb;

constexpr qv::gdi::ColorRef kInk = Rgb(0, 0, 0), kPaper = Rgb(255, 255, 255);
constexpr int kFontWeight = 300;
constexpr int kSwatchFrom = 4, kSwatchTo = 6;  // in text heights from the left edge
constexpr int kSwatchInset = 2;
constexpr int kNumberHeights = 3;
constexpr int kTextMargin = 6;       // between the item's height and the number's
constexpr int kArrowWidth = 10;      // the number's box, in text heights, when there is room
constexpr int kAllChannelsGrid = 4;  // the every-channel picture: 4 x 4 swatches

// The number an item shows: the item's index from the first number.
int NumberOf(const CComboBox& box, int index) { return index < 0 ? 0 : static_cast<int>(box.GetItemData(index)); }

void PaintItem(QPainter& painter, CComboBox& box, int index, const QRect& q, bool selected) {
  qv::ui::RunDc(painter, box, [&](CDC* dc) {
    // QRect's right and bottom name the last pixel inside, while CRect's lie one past it, hence
    // the added ones.
    CChanComboBox::DrawChannelItem(*dc, NumberOf(box, index), CRect(q.left(), q.top(), q.right() + 1, q.bottom() + 1),
                                   selected);
  });
}

class ItemDelegate : public QStyledItemDelegate {
 public:
  ItemDelegate(QWidget* parent, CComboBox& box) : QStyledItemDelegate(parent), m_box(box) {}
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    PaintItem(*painter, m_box, index.row(), option.rect, (option.state & QStyle::State_Selected) != 0);
  }

 private:
  CComboBox& m_box;
};

// The closed box shows the chosen item as the list does.
class ChannelBox : public QComboBox {
 public:
  ChannelBox(QWidget* parent, CChanComboBox& box) : QComboBox(parent), m_box(box) {}

  // The list is filled again as it opens, as the track's channels may have
  // changed.
  void showPopup() override {
    // Fill comes before the base call so that the list opens with the new rows; it keeps the
    // chosen number where the limit allows.
    m_box.Fill(1);
    QComboBox::showPopup();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    // The item is painted ten pixels short of the right edge, which leaves that strip to the
    // arrow.
    PaintItem(painter, m_box, currentIndex(), rect().adjusted(0, 0, -kArrowWidth, 0), false);
    // The arrow that says the box drops down.
    const QRect r = rect();
    const int x = r.right() - kArrowWidth / 2, y = r.center().y();
    painter.fillRect(QRect(r.right() - kArrowWidth + 1, r.top(), kArrowWidth, r.height()), Qt::white);
    const QPoint arrow[] = {{x - 3, y - 2}, {x + 3, y - 2}, {x, y + 2}};
    painter.setBrush(Qt::black);
    painter.setPen(Qt::NoPen);
    painter.drawPolygon(arrow, 3);
  }

 private:
  CChanComboBox& m_box;
};

}  // namespace

// Takes the key only when there is an owner, the key is a stepping key and the owner says it is
// stepping; otherwise the box handles it as usual. An event that is not a key press is passed on
// as a release.
bool CChanComboBox::PassToOwner(const QKeyEvent& key) {
  const UINT vk = VirtualKeyFromQt(key.key(), (key.modifiers() & Qt::KeypadModifier) != 0);
  if (!m_owner || !ownerStepping || !IsStepKey(vk) || !ownerStepping()) return false;
  const bool down = key.type() == QEvent::KeyPress;
  LPARAM flags = 1;
  // These are the key message's own bits over a repeat count of 1: bit 30 says the key was already
  // down, which holds for repeats and releases, and bit 31 marks a release.
  if (!down || key.isAutoRepeat()) flags |= 1 << 30;
  if (!down) flags |= static_cast<LPARAM>(1u << 31);
  m_owner->SendMessage(down ? WM_KEYDOWN : WM_KEYUP, vk, flags);
  return true;
}

bool CChanComboBox::IsStepKey(UINT vk) {
  // The range runs from keypad 0 through the digits and the operators up to the divide key.
  return (vk >= VK_NUMPAD0 && vk <= VK_DIVIDE) || vk == VK_LEFT || vk == VK_RIGHT || vk == VK_DELETE;
}

BOOL CChanComboBox::CreateInView(CWnd& owner, int width, int height) {
  QWidget* parent = owner.GetCanvas() ? owner.GetCanvas() : owner.GetWidget();
  // With neither canvas nor widget to sit on, it stops before creating anything.
  if (!parent) return FALSE;
  auto* box = new ChannelBox(parent, *this);
  // The combo box is the delegate's parent, so Qt deletes the delegate with it. Both refer back to
  // this object, which must live as long as they paint.
  box->setItemDelegate(new ItemDelegate(box, *this));
  box->setMaxVisibleItems(kRows);
  box->setFocusPolicy(Qt::ClickFocus);
  AttachWidget(box);
  SetDlgCtrlID(kControlId);
  m_owner = &owner;
  // Step-time keys reach the owner even while the box has the focus.
  KeyFilter::Install(box, [this](const QKeyEvent& key) { return PassToOwner(key); });
  // Qt sends activated for a user's choice and not for a selection set by code, so the SetCurSel
  // calls in Fill do not reach onChoose.
  QObject::connect(box, &QComboBox::activated, box, [this](int index) {
    if (onChoose && index >= 0) onChoose(NumberOf(*this, index));
  });
  Place(width, height);
  Fill(1);
  SetCurSel(0);
  box->show();
  return TRUE;
}

void CChanComboBox::Place(int width, int height) {
  if (QWidget* w = GetWidget()) w->setGeometry(0, 0, std::max(width, 1), std::max(height, 1));
}

void CChanComboBox::Fill(int first) {
  // Read before ResetContent, which drops the selection along with the rows.
  const int chosen = GetCurSel() >= 0 ? NumberOf(*this, GetCurSel()) : first;
  const int limit = std::clamp(channelLimit ? channelLimit() : kChannelCount, 1, kChannelCount);
  ResetContent();
  for (int n = std::max(first, 0); n <= limit; ++n) {
    char text[16];
    std::snprintf(text, sizeof text, "%2d", n);
    SetItemData(AddString(text), static_cast<std::uintptr_t>(n));
  }
  // The number is turned back into a row. With channel 12 chosen and the limit now 10, row 11 is
  // cut to 9, which is channel 10.
  SetCurSel(std::clamp(chosen - std::max(first, 0), 0, std::max(GetCount() - 1, 0)));
}

void CChanComboBox::DrawItemsOf(CComboBox& box) {
  // Here the number comes from the row and not from item data, so the dialog's list has to start
  // at channel 1.
  box.m_drawItem = [](CDC* dc, int index, CRect r, bool selected) {
    if (dc && index >= 0) DrawChannelItem(*dc, index + 1, r, selected);
  };
}

void CChanComboBox::DrawChannelItem(CDC& dc, int number, const CRect& r, bool selected) {
  const qv::gdi::Rect box{r.left, r.top, r.right, r.bottom};
  dc.FillSolidRect(box, selected ? kInk : kPaper);
  // A negative number leaves just the background, while 0 draws the picture of all channels.
  if (number < 0) return;
  if (number == 0) {
    for (int c = 0; c < kChannelCount; ++c) {
      const int col = c % kAllChannelsGrid, row = c / kAllChannelsGrid;
      // Edges are multiplied before dividing, so neighbours share them and leave no gaps: a width
      // of 30 is cut at 0, 7, 15, 22 and 30.
      dc.FillSolidRect(
          {r.left + r.Width() * col / kAllChannelsGrid, r.top + r.Height() * row / kAllChannelsGrid,
           r.left + r.Width() * (col + 1) / kAllChannelsGrid, r.top + r.Height() * (row + 1) / kAllChannelsGrid},
          ChannelColour(c));
    }
    return;
  }
  // An item of 120 by 26 gives a text height of 20: the number ends at 58 and the swatch runs from
  // 80 to 120. An item narrower than 80 would show no swatch.
  const int textHeight = std::max(std::min(r.Width(), r.Height()) - kTextMargin, 1);
  qv::gdi::LogFont font;
  font.faceName = "Arial";
  font.weight = kFontWeight;
  // A negative height asks for the height of the characters themselves, without the font's
  // internal leading.
  font.height = -textHeight;
  const qv::gdi::LogFont old = dc.SelectFont(font);
  dc.SetBkMode(qv::gdi::TRANSPARENT);
  dc.SetTextColor(selected ? kPaper : kInk);
  char text[16];
  std::snprintf(text, sizeof text, "%2d", number);
  // The number in the first three text heights when the item is that wide.
  const int numberRight = r.Width() >= kNumberHeights * textHeight ? r.left + kNumberHeights * textHeight : r.right;
  const unsigned align = dc.SetTextAlign(qv::gdi::TA_RIGHT | qv::gdi::TA_TOP);
  dc.TextOut(numberRight - 2, r.top + (r.Height() - textHeight) / 2, text);
  dc.SetTextAlign(align);
  if (r.Width() >= kSwatchFrom * textHeight)
    dc.FillSolidRect({r.left + kSwatchFrom * textHeight, r.top + kSwatchInset,
                      std::min(r.left + kSwatchTo * textHeight, r.right), r.bottom - kSwatchInset},
                     ChannelColour(number - 1));
  // Font and alignment are put back as they were found; the earlier returns happen before either
  // is changed.
  dc.SelectFont(old);
}

}  // namespace qv::midviews
