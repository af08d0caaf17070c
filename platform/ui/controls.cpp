/*
 * Carries the calls of Windows-style control classes over to Qt widgets. A call typically fetches
 * the control's current widget through As, checks that it is the expected Qt class, forwards the
 * request and turns the answer into the return codes those classes use. Without such a widget,
 * setters do nothing and getters give an empty, zero or error result. Combo boxes and list boxes
 * share ItemList, while the spin button keeps its range and position itself and works through its
 * buddy and parent. Dynamic "qv" properties on the widgets hold extra state such as sorting, owner
 * drawing and the number of inserted columns.
 */
#include "platform/ui/controls.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSlider>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTabBar>
#include <QTextDocument>
#include <QToolButton>
#include <QTreeWidget>
#include <algorithm>
#include <utility>

#include "platform/ui/dialog.h"
#include "platform/ui/document.h"

namespace {

// qobject_cast gives null both for a missing widget and for one of another class, so callers cover
// both cases with one test. `wnd` itself is dereferenced and must not be null.
template <class W>
W* As(const CWnd* wnd) {
  return qobject_cast<W*>(wnd->GetWidget());
}

QString Q(const std::string& s) { return QString::fromStdString(s); }

// A role of its own keeps the item data apart from the display text. ItemList and CListCtrl both
// store under it.
constexpr int kDataRole = Qt::UserRole + 1;

// ItemList returns one error value for both kinds of box, so the build must stop if their codes
// ever differ.
static_assert(CB_ERR == LB_ERR);
constexpr int kNoItem = CB_ERR;

// The string items of a combo box or a list box with their item data: what
// both boxes do with their items, in one place. The widget may be gone
// (the box was never made or was destroyed): then there are no items.
class ItemList {
 public:
  // Holds plain pointers and owns nothing. Items() builds a new one for each call, so none
  // outlives a change of widget.
  explicit ItemList(QComboBox* combo) : m_combo(combo), m_widget(combo), m_model(combo ? combo->model() : nullptr) {}
  explicit ItemList(QListWidget* list) : m_list(list), m_widget(list), m_model(list ? list->model() : nullptr) {}

  // Counting through the model works alike for both widgets, and a missing widget counts as empty.
  int Count() const { return m_model != nullptr ? m_model->rowCount() : 0; }

  // Sorted boxes put the item before the first that sorts after it.
  int Add(const std::string& text) {
    if (m_model == nullptr) return kNoItem;
    int i = Count();
    // The scan takes the list as already in order. Because it passes equal texts too, a duplicate
    // lands after the existing one: adding "PEAR" to "Apple", "pear" gives index 2.
    if (m_widget->property("qvSorted").toBool()) {
      i = 0;
      while (i < Count() && QString::compare(Text(i), Q(text), Qt::CaseInsensitive) <= 0) ++i;
    }
    Put(i, Q(text));
    return i;
  }

  // An index outside the list appends.
  int Insert(int index, const std::string& text) {
    if (m_model == nullptr) return kNoItem;
    // Ignores the sorted property: the caller's position wins, and -1 goes to the end.
    if (index < 0 || index > Count()) index = Count();
    Put(index, Q(text));
    return index;
  }

  // The number of items left.
  int Delete(int index) {
    // Also covers the missing widget, since Count() is then 0. Past this line exactly one of
    // m_combo and m_list is set, which is why the else branch needs no null test.
    if (!Has(index)) return kNoItem;
    if (m_combo != nullptr) m_combo->removeItem(index);
    else delete m_list->takeItem(index);
    return Count();
  }

  // Unlike the other methods this has no index or model check to rely on, so each pointer is
  // tested on its own.
  void Clear() {
    if (m_combo != nullptr) m_combo->clear();
    else if (m_list != nullptr) m_list->clear();
  }

  // Returns 0 on success. The value is widened to qulonglong, a type QVariant can hold, and Data()
  // narrows it back.
  int SetData(int index, std::uintptr_t data) {
    if (!Has(index)) return kNoItem;
    m_model->setData(m_model->index(index, 0), QVariant::fromValue<qulonglong>(data), kDataRole);
    return 0;
  }

  // Zero means a bad index, an item that never got data, or a stored zero; the caller can't tell
  // them apart.
  std::uintptr_t Data(int index) const {
    return Has(index) ? static_cast<std::uintptr_t>(m_model->index(index, 0).data(kDataRole).toULongLong()) : 0;
  }

  // The display text, or an empty string for a bad index, so the search loops and the sorted
  // insert can call it freely.
  QString Text(int index) const {
    return Has(index) ? m_model->index(index, 0).data(Qt::DisplayRole).toString() : QString();
  }

  // Case-blind, from the item after `start` round to `start` itself; the
  // whole list when `start` is outside it.
  int FindExact(int start, const std::string& text) const {
    // With 4 items and start 1 the two loops visit 2, 3, then 0, 1. With start -1 the first loop
    // covers everything and the second nothing; with start 9 it is the other way round, as min(9,
    // 3) stops the second loop at the last item.
    const int n = Count();
    for (int i = std::max(0, start + 1); i < n; ++i)
      if (QString::compare(Text(i), Q(text), Qt::CaseInsensitive) == 0) return i;
    for (int i = 0; i <= std::min(start, n - 1); ++i)
      if (QString::compare(Text(i), Q(text), Qt::CaseInsensitive) == 0) return i;
    return kNoItem;
  }

  // The owner-drawn item height, read by the item delegate.
  void SetItemHeight(int height) {
    if (m_widget != nullptr) m_widget->setProperty("qvItemHeight", height);
  }

 private:
  bool Has(int index) const { return index >= 0 && index < Count(); }
  // Expects a model that exists and an index from 0 to Count(); Add and Insert see to both before
  // calling.
  void Put(int index, const QString& text) {
    if (m_combo != nullptr) m_combo->insertItem(index, text);
    else m_list->insertItem(index, text);
  }
  QComboBox* m_combo = nullptr;
  QListWidget* m_list = nullptr;
  QWidget* m_widget;
  // Null exactly when the widget is missing, so the methods test this one pointer for either kind
  // of box.
  QAbstractItemModel* m_model;
};

// The overload chooses the Qt class from the control's type. If the widget is of another class the
// cast gives null and the list behaves as empty.
ItemList Items(const CComboBox* box) { return ItemList(As<QComboBox>(box)); }
ItemList Items(const CListBox* box) { return ItemList(As<QListWidget>(box)); }

}  // namespace

// Takes the picture from the label's own style, so it matches the message box icons of the running
// desktop theme.
void CStatic::SetIcon(SystemIcon icon) {
  auto* l = As<QLabel>(this);
  if (l == nullptr) return;
  // The warning picture is preset, so the Exclamation case has nothing left to do, and a value
  // outside the cases shows it too.
  QStyle::StandardPixmap sp = QStyle::SP_MessageBoxWarning;
  switch (icon) {
    case SystemIcon::Hand:
      sp = QStyle::SP_MessageBoxCritical;
      break;
    case SystemIcon::Question:
      sp = QStyle::SP_MessageBoxQuestion;
      break;
    case SystemIcon::Asterisk:
      sp = QStyle::SP_MessageBoxInformation;
      break;
    case SystemIcon::Exclamation:
      break;
  }
  const int size = l->style()->pixelMetric(QStyle::PM_MessageBoxIconSize);
  l->setPixmap(l->style()->standardIcon(sp).pixmap(size, size));
}

// Qt detects the image format from the bytes. If they can't be decoded, the label keeps what it
// showed before.
void CStatic::SetImage(const std::vector<std::uint8_t>& bytes) {
  QPixmap pm;
  if (auto* l = As<QLabel>(this); l != nullptr && pm.loadFromData(bytes.data(), static_cast<uint>(bytes.size())))
    l->setPixmap(pm);
}

void CStatic::SetWindowText(const std::string& text) {
  if (auto* l = As<QLabel>(this)) l->setText(Q(text));
}

std::string CStatic::GetWindowText() const {
  auto* l = As<QLabel>(this);
  return l != nullptr ? l->text().toStdString() : std::string();
}

// Reports two states only; a missing button counts as unchecked.
int CButton::GetCheck() const {
  auto* b = As<QAbstractButton>(this);
  return b != nullptr && b->isChecked() ? BST_CHECKED : BST_UNCHECKED;
}

// Every nonzero value checks the button. Signals are not blocked here, so a change of state still
// emits toggled.
void CButton::SetCheck(int check) {
  if (auto* b = As<QAbstractButton>(this)) b->setChecked(check != 0);
}

// Looks at the default-button bit alone. The cast to QPushButton makes the call do nothing on
// check boxes and radio buttons.
void CButton::SetButtonStyle(UINT style) {
  if (auto* b = As<QPushButton>(this)) b->setDefault((style & BS_DEFPUSHBUTTON) != 0);
}

UINT CButton::GetButtonStyle() const {
  auto* b = As<QPushButton>(this);
  return b != nullptr && b->isDefault() ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON;
}

// A group box is also a CButton, but QGroupBox does not derive from QAbstractButton and keeps its
// caption as a title, hence the second cast here and in GetWindowText.
void CButton::SetWindowText(const std::string& text) {
  if (auto* b = As<QAbstractButton>(this)) b->setText(Q(text));
  else if (auto* g = As<QGroupBox>(this)) g->setTitle(Q(text));
}

std::string CButton::GetWindowText() const {
  if (auto* b = As<QAbstractButton>(this)) return b->text().toStdString();
  if (auto* g = As<QGroupBox>(this)) return g->title().toStdString();
  return {};
}

// A single-line edit is a QLineEdit and a multi-line one a QPlainTextEdit; the methods of this
// class try them in that order. Setting the text also drops the undo history in both.
void CEdit::SetWindowText(const std::string& text) {
  if (auto* e = As<QLineEdit>(this)) e->setText(Q(text));
  else if (auto* p = As<QPlainTextEdit>(this)) p->setPlainText(Q(text));
}

std::string CEdit::GetWindowText() const {
  if (auto* e = As<QLineEdit>(this)) return e->text().toStdString();
  if (auto* p = As<QPlainTextEdit>(this)) return p->toPlainText().toStdString();
  return {};
}

void CEdit::SetLimitText(int max) {
  // Zero or less brings back 32767, the default maximum of QLineEdit. Multi-line edits have no
  // such setting, so the limit does not reach them.
  if (auto* e = As<QLineEdit>(this)) e->setMaxLength(max > 0 ? max : 32767);
}

void CEdit::SetReadOnly(BOOL readOnly) {
  if (auto* e = As<QLineEdit>(this)) e->setReadOnly(readOnly != 0);
  else if (auto* p = As<QPlainTextEdit>(this)) p->setReadOnly(readOnly != 0);
}

// The pair 0, -1 means the whole text. Otherwise Qt wants a length instead of an end: 2, 5 becomes
// start 2 with length 3, and an end before the start gives length 0. A multi-line edit acts on the
// whole-text pair only.
void CEdit::SetSel(int start, int end) {
  if (auto* e = As<QLineEdit>(this)) {
    if (start == 0 && end == -1) e->selectAll();
    else e->setSelection(start, std::max(0, end - start));
  } else if (auto* p = As<QPlainTextEdit>(this)) {
    if (start == 0 && end == -1) p->selectAll();
  }
}

// A horizontal dialog unit is a quarter of the average character width: 16 units at 8 pixels per
// character give 16 * 8 / 4.0 = 32 pixels. Dividing by 4.0 keeps the fraction.
void CEdit::SetTabStops(int dialogUnits) {
  if (auto* p = As<QPlainTextEdit>(this))
    p->setTabStopDistance(dialogUnits * p->fontMetrics().averageCharWidth() / 4.0);
}

BOOL CEdit::CanUndo() const {
  if (auto* e = As<QLineEdit>(this)) return e->isUndoAvailable();
  if (auto* p = As<QPlainTextEdit>(this)) return p->document()->isUndoAvailable();
  return FALSE;
}

void CEdit::Undo() {
  if (auto* e = As<QLineEdit>(this)) e->undo();
  else if (auto* p = As<QPlainTextEdit>(this)) p->undo();
}

// QLineEdit has no call that clears just the undo history, but setText does so as a side effect.
// It also moves the cursor to the end and resets the modified flag, so both are saved first and
// restored afterwards. A text document can clear its stacks directly.
void CEdit::EmptyUndoBuffer() {
  if (auto* e = As<QLineEdit>(this)) {
    const bool modified = e->isModified();
    const int cursor = e->cursorPosition();
    e->setText(e->text());
    e->setCursorPosition(cursor);
    e->setModified(modified);
  } else if (auto* p = As<QPlainTextEdit>(this)) {
    p->document()->clearUndoRedoStacks();
  }
}

BOOL CEdit::GetModify() const {
  if (auto* e = As<QLineEdit>(this)) return e->isModified();
  if (auto* p = As<QPlainTextEdit>(this)) return p->document()->isModified();
  return FALSE;
}

void CEdit::SetModify(BOOL modified) {
  if (auto* e = As<QLineEdit>(this)) e->setModified(modified != 0);
  else if (auto* p = As<QPlainTextEdit>(this)) p->document()->setModified(modified != 0);
}

void CEdit::Cut() {
  if (auto* e = As<QLineEdit>(this)) e->cut();
  else if (auto* p = As<QPlainTextEdit>(this)) p->cut();
}

void CEdit::Copy() {
  if (auto* e = As<QLineEdit>(this)) e->copy();
  else if (auto* p = As<QPlainTextEdit>(this)) p->copy();
}

void CEdit::Paste() {
  if (auto* e = As<QLineEdit>(this)) e->paste();
  else if (auto* p = As<QPlainTextEdit>(this)) p->paste();
}

int CComboBox::AddString(const std::string& text) { return Items(this).Add(text); }

int CComboBox::InsertString(int index, const std::string& text) { return Items(this).Insert(index, text); }

int CComboBox::DeleteString(int index) { return Items(this).Delete(index); }

void CComboBox::ResetContent() { Items(this).Clear(); }

int CComboBox::GetCount() const { return Items(this).Count(); }

int CComboBox::GetCurSel() const {
  auto* c = As<QComboBox>(this);
  return c != nullptr ? c->currentIndex() : CB_ERR;
}

// An index outside the list, -1 included, clears the selection and returns CB_ERR, so that result
// is expected when a caller deselects on purpose.
int CComboBox::SetCurSel(int index) {
  auto* c = As<QComboBox>(this);
  if (c == nullptr) return CB_ERR;
  const QSignalBlocker block(c);  // selecting by code sends no notification
  if (index < 0 || index >= c->count()) {
    c->setCurrentIndex(-1);
    return CB_ERR;
  }
  c->setCurrentIndex(index);
  return index;
}

int CComboBox::SetItemData(int index, std::uintptr_t data) { return Items(this).SetData(index, data); }

std::uintptr_t CComboBox::GetItemData(int index) const { return Items(this).Data(index); }

std::string CComboBox::GetLBText(int index) const { return Items(this).Text(index).toStdString(); }

int CComboBox::FindStringExact(int start, const std::string& text) const { return Items(this).FindExact(start, text); }

// The height applies to the whole box, whatever index is passed.
void CComboBox::SetItemHeight(int /*index*/, int height) { Items(this).SetItemHeight(height); }

std::string CComboBox::GetWindowText() const {
  auto* c = As<QComboBox>(this);
  return c != nullptr ? c->currentText().toStdString() : std::string();
}

// Only an editable box has free text to set. On a fixed list the call is ignored and the selection
// stays.
void CComboBox::SetWindowText(const std::string& text) {
  if (auto* c = As<QComboBox>(this); c != nullptr && c->isEditable()) c->setEditText(Q(text));
}

int CListBox::AddString(const std::string& text) { return Items(this).Add(text); }

int CListBox::InsertString(int index, const std::string& text) { return Items(this).Insert(index, text); }

int CListBox::DeleteString(int index) { return Items(this).Delete(index); }

void CListBox::ResetContent() { Items(this).Clear(); }

int CListBox::GetCount() const { return Items(this).Count(); }

// Goes by the selection and not by the current row, because a list can have a current row that
// isn't selected.
int CListBox::GetCurSel() const {
  auto* l = As<QListWidget>(this);
  if (l == nullptr) return LB_ERR;
  const QList<QListWidgetItem*> sel = l->selectedItems();
  return sel.isEmpty() ? LB_ERR : l->row(sel.front());
}

int CListBox::SetCurSel(int index) {
  auto* l = As<QListWidget>(this);
  if (l == nullptr) return LB_ERR;
  const QSignalBlocker block(l);
  // Clearing comes before the range check, so an index outside the list deselects everything and
  // then returns LB_ERR.
  l->clearSelection();
  if (index < 0 || index >= l->count()) return LB_ERR;
  l->setCurrentRow(index);
  // Whether setCurrentRow also selects depends on the selection mode, so the item is selected
  // explicitly.
  l->item(index)->setSelected(true);
  return index;
}

int CListBox::GetSel(int index) const {
  auto* l = As<QListWidget>(this);
  if (l == nullptr || index < 0 || index >= l->count()) return LB_ERR;
  return l->item(index)->isSelected() ? 1 : 0;
}

// Index -1 applies the state to all items. The blocker keeps the change from sending selection
// signals.
int CListBox::SetSel(int index, BOOL select) {
  auto* l = As<QListWidget>(this);
  if (l == nullptr) return LB_ERR;
  const QSignalBlocker block(l);
  if (index == -1) {
    for (int i = 0; i < l->count(); ++i) l->item(i)->setSelected(select != 0);
    return 0;
  }
  if (index < 0 || index >= l->count()) return LB_ERR;
  l->item(index)->setSelected(select != 0);
  return 0;
}

int CListBox::GetSelCount() const {
  auto* l = As<QListWidget>(this);
  return l != nullptr ? static_cast<int>(l->selectedItems().size()) : LB_ERR;
}

int CListBox::SetItemData(int index, std::uintptr_t data) { return Items(this).SetData(index, data); }

std::uintptr_t CListBox::GetItemData(int index) const { return Items(this).Data(index); }

std::string CListBox::GetText(int index) const { return Items(this).Text(index).toStdString(); }

int CListBox::FindStringExact(int start, const std::string& text) const { return Items(this).FindExact(start, text); }

// Writes the selected indexes in rising order and stops after `max`, so `out` needs room for `max`
// entries. The return value is the number written.
int CListBox::GetSelItems(int max, int* out) const {
  auto* l = As<QListWidget>(this);
  if (l == nullptr) return LB_ERR;
  int n = 0;
  for (int i = 0; i < l->count() && n < max; ++i)
    if (l->item(i)->isSelected()) out[n++] = i;
  return n;
}

// The current row is -1 when there is none; callers get 0 then.
int CListBox::GetCaretIndex() const {
  auto* l = As<QListWidget>(this);
  return l != nullptr ? std::max(0, l->currentRow()) : 0;
}

int CListBox::GetTopIndex() const {
  auto* l = As<QListWidget>(this);
  if (l == nullptr || l->count() == 0) return 0;
  // The item under a point just inside the viewport's top left corner is the first visible one. If
  // no item is there, the result is 0.
  QListWidgetItem* top = l->itemAt(2, 2);
  return top != nullptr ? l->row(top) : 0;
}

// Asks for the item at the top edge; near the end of the list the view can't scroll that far and
// the item ends up lower.
int CListBox::SetTopIndex(int index) {
  auto* l = As<QListWidget>(this);
  if (l == nullptr || index < 0 || index >= l->count()) return LB_ERR;
  l->scrollToItem(l->item(index), QAbstractItemView::PositionAtTop);
  return 0;
}

namespace {

// Plain list items whose tabs move the text on to the next stop, as the
// list boxes of the dialogs lay out their columns.
class TabStopDelegate : public QStyledItemDelegate {
 public:
  // The list is the parent and so deletes the delegate with itself.
  TabStopDelegate(QWidget* list, std::vector<int> dialogUnits)
      : QStyledItemDelegate(list), m_units(std::move(dialogUnits)) {}
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QStyleOptionViewItem o(option);
    initStyleOption(&o, index);
    // The text is split before it is cleared. With no text in the option, the style draws only the
    // background, selection and the like, and the columns are then painted on top one by one.
    const QStringList columns = o.text.split(QLatin1Char('\t'));
    o.text.clear();
    QStyle* style = o.widget ? o.widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &o, painter, o.widget);
    const QRect r = style->subElementRect(QStyle::SE_ItemViewItemText, &o, o.widget);
    painter->save();
    painter->setFont(o.font);
    painter->setPen(o.palette.color(o.state & QStyle::State_Selected ? QPalette::HighlightedText : QPalette::Text));
    int x = r.left();
    for (int i = 0; i < columns.size(); ++i) {
      // `x` stands where the previous column's text ended, so a text longer than its column pushes
      // the next one on to a later stop instead of being overdrawn. An empty column still uses up
      // a stop.
      if (i > 0) x = r.left() + NextStop(o.widget, x - r.left());
      // The width is held at 0 or more for columns that start beyond the right edge.
      painter->drawText(QRect(x, r.top(), std::max(0, r.right() - x), r.height()), Qt::AlignLeft | Qt::AlignVCenter,
                        columns[i]);
      x += o.fontMetrics.horizontalAdvance(columns[i]);
    }
    painter->restore();
  }

 private:
  // The first stop past `at` pixels; past the last stop they repeat at the
  // last stop's spacing. Units as the dialog's own layout, so that a header
  // placed at a stop's dialog units lines up with the column.
  int NextStop(const QWidget* widget, int at) const {
    // Only the horizontal part matters, so the units travel through the left and right edges of an
    // otherwise empty rectangle.
    const auto pixels = [widget](int units) {
      CRect r(units, 0, units, 0);
      qv::ui::MapDialogUnits(widget, &r);
      return r.left;
    };
    int previous = 0;
    for (const int units : m_units) {
      const int stop = pixels(units);
      if (stop > at) return stop;
      previous = stop;
    }
    // Stops at 40 and 100 pixels give a step of 60: from 170 the result is 100 + (70 / 60 + 1) *
    // 60 = 220, and from exactly 100 it is 160. A single stop at 50 repeats every 50. The minimum
    // of 1 prevents a division by zero when the last two stops fall on the same pixel.
    const int step = std::max(1, previous - (m_units.size() > 1 ? pixels(m_units[m_units.size() - 2]) : 0));
    return previous + ((at - previous) / step + 1) * step;
  }
  // In dialog units, positive and in rising order, as CListBox::SetTabStops checks before it
  // creates the delegate. They are converted at each paint, so they follow the widget's current
  // layout.
  std::vector<int> m_units;
};

}  // namespace

// A single value becomes one stop, which the delegate repeats at the same distance.
void CListBox::SetTabStops(int dialogUnits) { SetTabStops(std::vector<int>{dialogUnits}); }

void CListBox::SetTabStops(const std::vector<int>& dialogUnits) {
  // An owner-drawn list draws its own items; stops rise.
  auto* l = As<QListWidget>(this);
  if (!l || dialogUnits.empty() || l->property("qvOwnerDraw").toBool()) return;
  // NextStop takes the first stop that is far enough and spaces the rest by the last two, which
  // needs rising, positive values. Other lists are refused and the present delegate stays.
  if (!std::is_sorted(dialogUnits.begin(), dialogUnits.end()) || dialogUnits.front() <= 0) return;
  // A Qt view does not take ownership of its delegate, so the parent passed here is what frees it.
  l->setItemDelegate(new TabStopDelegate(l, dialogUnits));
}

void CListBox::SetItemHeight(int /*index*/, int height) { Items(this).SetItemHeight(height); }

// Qt works out the width from the items, so the pixel count is unused; the call just lets the
// scroll bar appear when needed.
void CListBox::SetHorizontalExtent(int /*pixels*/) {
  if (auto* l = As<QListWidget>(this)) l->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
}

// Rebuilds the full list of headings, because setHeaderLabels sets them from the first column on.
// With "A", "C", inserting "B" at 1 gives "A", "B", "C" and a count of 3. Returns the index really
// used, or -1 without a widget.
int CListCtrl::InsertColumn(int index, const std::string& heading, int width) {
  auto* t = As<QTreeWidget>(this);
  if (t == nullptr) return -1;
  QStringList labels;
  for (int i = 0; i < t->columnCount(); ++i) labels << t->headerItem()->text(i);
  // A new view has Qt's one default column, headed "1": the first column
  // inserted takes its place.
  if (t->property("qvColumns").toInt() == 0) labels.clear();
  // A negative index goes to the front here, whereas InsertItem treats one as the end.
  index = std::clamp(index, 0, static_cast<int>(labels.size()));
  labels.insert(index, Q(heading));
  t->setColumnCount(static_cast<int>(labels.size()));
  t->setHeaderLabels(labels);
  // The width can be set only once setColumnCount has made the column exist.
  t->setColumnWidth(index, width);
  // Marks the default column as replaced, so the next insertion keeps the existing headings.
  t->setProperty("qvColumns", static_cast<int>(labels.size()));
  return index;
}

// Rows are top-level items of the tree, and the tree owns them once inserted. An index outside the
// list appends.
int CListCtrl::InsertItem(int index, const std::string& text) {
  auto* t = As<QTreeWidget>(this);
  if (t == nullptr) return -1;
  if (index < 0 || index > t->topLevelItemCount()) index = t->topLevelItemCount();
  auto* item = new QTreeWidgetItem;
  item->setText(0, Q(text));
  t->insertTopLevelItem(index, item);
  return index;
}

BOOL CListCtrl::SetItemText(int item, int sub, const std::string& text) {
  auto* t = As<QTreeWidget>(this);
  if (t == nullptr || item < 0 || item >= t->topLevelItemCount()) return FALSE;
  t->topLevelItem(item)->setText(sub, Q(text));
  return TRUE;
}

std::string CListCtrl::GetItemText(int item, int sub) const {
  auto* t = As<QTreeWidget>(this);
  if (t == nullptr || item < 0 || item >= t->topLevelItemCount()) return {};
  return t->topLevelItem(item)->text(sub).toStdString();
}

BOOL CListCtrl::SetItemData(int item, std::uintptr_t data) {
  auto* t = As<QTreeWidget>(this);
  if (t == nullptr || item < 0 || item >= t->topLevelItemCount()) return FALSE;
  // Kept on column 0, where GetItemData and SortItems read it.
  t->topLevelItem(item)->setData(0, kDataRole, QVariant::fromValue<qulonglong>(data));
  return TRUE;
}

std::uintptr_t CListCtrl::GetItemData(int item) const {
  auto* t = As<QTreeWidget>(this);
  if (t == nullptr || item < 0 || item >= t->topLevelItemCount()) return 0;
  return static_cast<std::uintptr_t>(t->topLevelItem(item)->data(0, kDataRole).toULongLong());
}

int CListCtrl::GetItemCount() const {
  auto* t = As<QTreeWidget>(this);
  return t != nullptr ? t->topLevelItemCount() : 0;
}

BOOL CListCtrl::DeleteItem(int item) {
  auto* t = As<QTreeWidget>(this);
  if (t == nullptr || item < 0 || item >= t->topLevelItemCount()) return FALSE;
  // Taking an item out hands its ownership to the caller, so it must be deleted here.
  delete t->takeTopLevelItem(item);
  return TRUE;
}

BOOL CListCtrl::DeleteAllItems() {
  auto* t = As<QTreeWidget>(this);
  if (t == nullptr) return FALSE;
  t->clear();
  return TRUE;
}

// Searches after `start`, so -1 begins at the first row, and feeding each result back in walks
// through all matches. With both flags set a row must satisfy both; with neither, the next row is
// returned.
int CListCtrl::GetNextItem(int start, UINT flags) const {
  auto* t = As<QTreeWidget>(this);
  if (t == nullptr) return -1;
  for (int i = start + 1; i < t->topLevelItemCount(); ++i) {
    QTreeWidgetItem* it = t->topLevelItem(i);
    if ((flags & LVNI_SELECTED) != 0 && !it->isSelected()) continue;
    if ((flags & LVNI_FOCUSED) != 0 && t->currentItem() != it) continue;
    return i;
  }
  return -1;
}

// `mask` names the states to change and `state` gives their new values. Focus can be moved to a
// row but not taken away, while selection works both ways.
BOOL CListCtrl::SetItemState(int item, UINT state, UINT mask) {
  auto* t = As<QTreeWidget>(this);
  if (t == nullptr || item < 0 || item >= t->topLevelItemCount()) return FALSE;
  QTreeWidgetItem* it = t->topLevelItem(item);
  // Comes before the selection step because making a row current can select it as well; the
  // caller's selection state then has the last word.
  if ((mask & LVIS_FOCUSED) != 0 && (state & LVIS_FOCUSED) != 0) t->setCurrentItem(it);
  if ((mask & LVIS_SELECTED) != 0) it->setSelected((state & LVIS_SELECTED) != 0);
  return TRUE;
}

// `compare` receives the item data of two rows and returns a negative number if the first belongs
// before the second. It must order them consistently, as std::stable_sort requires.
void CListCtrl::SortItems(const std::function<int(std::uintptr_t, std::uintptr_t)>& compare) {
  auto* t = As<QTreeWidget>(this);
  if (t == nullptr) return;
  // The rows are taken out without being deleted, sorted as pointers and added back, so they keep
  // their texts and data. Rows that compare equal keep their order.
  std::vector<QTreeWidgetItem*> items;
  while (t->topLevelItemCount() > 0) items.push_back(t->takeTopLevelItem(0));
  std::stable_sort(items.begin(), items.end(), [&](QTreeWidgetItem* a, QTreeWidgetItem* b) {
    return compare(static_cast<std::uintptr_t>(a->data(0, kDataRole).toULongLong()),
                   static_cast<std::uintptr_t>(b->data(0, kDataRole).toULongLong())) < 0;
  });
  for (QTreeWidgetItem* it : items) t->addTopLevelItem(it);
}

// `low` may be greater than `high` for an inverted range. std::clamp needs ordered bounds, hence
// the min and max. The buddy's text is not rewritten here.
void CSpinButtonCtrl::SetRange(int low, int high) {
  m_low = low;
  m_high = high;
  m_pos = std::clamp(m_pos, std::min(low, high), std::max(low, high));
}

void CSpinButtonCtrl::GetRange(int& low, int& high) const {
  low = m_low;
  high = m_high;
}

// Returns the previous stored position. With a range of 0 to 10, a `pos` of 15 is stored as 10,
// and the buddy shows the clamped number.
int CSpinButtonCtrl::SetPos(int pos) {
  const int old = m_pos;
  m_pos = std::clamp(pos, std::min(m_low, m_high), std::max(m_low, m_high));
  if (m_buddy != nullptr && m_setBuddyInt) m_buddy->SetWindowText(std::to_string(m_pos));
  return old;
}

// Prefers the buddy's text so that a number typed by the user counts. std::stoi throws on empty,
// non-numeric or too large text, and the last stored position is used then. The number read is not
// clamped.
int CSpinButtonCtrl::GetPos() const {
  if (m_buddy != nullptr && m_setBuddyInt) {
    try {
      return std::stoi(m_buddy->GetWindowText());
    } catch (const std::exception&) {
      return m_pos;
    }
  }
  return m_pos;
}

// The buddy is not owned, so it must stay alive for as long as it is set.
void CSpinButtonCtrl::SetBuddy(CWnd* buddy) { m_buddy = buddy; }

// With low 100 and high 0, a delta of 1 becomes -1, and position 50 moves to 49.
void CSpinButtonCtrl::Step(int delta) {
  // The up arrow moves towards the range's high end, also when inverted.
  const int dir = m_high >= m_low ? delta : -delta;
  // Picks up what was typed in the buddy, so the step starts from the number on screen.
  m_pos = GetPos();
  CWnd* parent = GetParent();
  if (parent != nullptr) {
    NMUPDOWN nm{m_hWnd, static_cast<UINT>(GetDlgCtrlID()), UDN_DELTAPOS, m_pos, dir};
    // The parent hears of the step before it happens, and a nonzero answer cancels it. SendMessage
    // returns only after handling, so `nm` can live on the stack.
    if (parent->SendMessage(WM_NOTIFY, static_cast<WPARAM>(GetDlgCtrlID()), reinterpret_cast<LPARAM>(&nm)) != 0) return;
  }
  // Must precede the scroll message, which carries the new, clamped position. Only its low 16 bits
  // fit there.
  SetPos(m_pos + dir);
  if (parent != nullptr)
    parent->SendMessage(WM_VSCROLL, MAKELONG(SB_THUMBPOSITION, static_cast<WORD>(m_pos)), static_cast<LPARAM>(m_hWnd));
}

void CScrollBar::SetScrollRange(int min, int max, BOOL /*redraw*/) {
  if (auto* b = As<QScrollBar>(this)) {
    // A new range can force the value to move; with signals blocked, that isn't mistaken for the
    // user scrolling.
    const QSignalBlocker block(b);
    b->setRange(min, max);
  }
}

// Either pointer may be null when the caller wants only one end.
void CScrollBar::GetScrollRange(int* min, int* max) const {
  auto* b = As<QScrollBar>(this);
  if (min != nullptr) *min = b != nullptr ? b->minimum() : 0;
  if (max != nullptr) *max = b != nullptr ? b->maximum() : 0;
}

// Returns the position before the change. Qt keeps the new value within the range.
int CScrollBar::SetScrollPos(int pos, BOOL /*redraw*/) {
  auto* b = As<QScrollBar>(this);
  if (b == nullptr) return 0;
  const int old = b->value();
  const QSignalBlocker block(b);
  b->setValue(pos);
  return old;
}

int CScrollBar::GetScrollPos() const {
  auto* b = As<QScrollBar>(this);
  return b != nullptr ? b->value() : 0;
}

void CSliderCtrl::SetRange(int min, int max, BOOL /*redraw*/) {
  if (auto* s = As<QSlider>(this)) {
    const QSignalBlocker block(s);
    s->setRange(min, max);
  }
}

int CSliderCtrl::GetRangeMin() const {
  auto* s = As<QSlider>(this);
  return s != nullptr ? s->minimum() : 0;
}

int CSliderCtrl::GetRangeMax() const {
  auto* s = As<QSlider>(this);
  return s != nullptr ? s->maximum() : 0;
}

// As with the scroll bar, setting the position by code sends no signal, so handlers react to the
// user only.
void CSliderCtrl::SetPos(int pos) {
  if (auto* s = As<QSlider>(this)) {
    const QSignalBlocker block(s);
    s->setValue(pos);
  }
}

int CSliderCtrl::GetPos() const {
  auto* s = As<QSlider>(this);
  return s != nullptr ? s->value() : 0;
}

void CSliderCtrl::SetTicFreq(int freq) {
  if (auto* s = As<QSlider>(this)) {
    s->setTickInterval(freq);
    // QSlider draws no ticks by default, so the interval alone would show nothing.
    s->setTickPosition(QSlider::TicksBelow);
  }
}

void CSliderCtrl::SetPageSize(int size) {
  if (auto* s = As<QSlider>(this)) s->setPageStep(size);
}

void CSliderCtrl::SetLineSize(int size) {
  if (auto* s = As<QSlider>(this)) s->setSingleStep(size);
}

// Returns the index Qt gave the tab: one outside the bar is appended. The first tab added to an
// empty bar becomes current.
int CTabCtrl::InsertItem(int index, const std::string& text) {
  auto* t = As<QTabBar>(this);
  return t != nullptr ? t->insertTab(index, Q(text)) : -1;
}

int CTabCtrl::GetCurSel() const {
  auto* t = As<QTabBar>(this);
  return t != nullptr ? t->currentIndex() : -1;
}

// Returns the tab that was current before, and switches without a signal.
int CTabCtrl::SetCurSel(int index) {
  auto* t = As<QTabBar>(this);
  if (t == nullptr) return -1;
  const int old = t->currentIndex();
  const QSignalBlocker block(t);
  t->setCurrentIndex(index);
  return old;
}

int CTabCtrl::GetItemCount() const {
  auto* t = As<QTabBar>(this);
  return t != nullptr ? t->count() : 0;
}

void CProgressCtrl::SetRange(short low, short high) { SetRange32(low, high); }

void CProgressCtrl::SetRange32(int low, int high) {
  if (auto* p = As<QProgressBar>(this)) p->setRange(low, high);
}

void CProgressCtrl::GetRange(int& low, int& high) const {
  auto* p = As<QProgressBar>(this);
  low = p != nullptr ? p->minimum() : 0;
  high = p != nullptr ? p->maximum() : 0;
}

int CProgressCtrl::SetPos(int pos) {
  auto* p = As<QProgressBar>(this);
  if (p == nullptr) return 0;
  const int old = GetPos();
  // QProgressBar ignores a value outside its range, so it is clamped to make the bar stop at the
  // nearer end instead.
  p->setValue(std::clamp(pos, p->minimum(), p->maximum()));
  return old;
}

int CProgressCtrl::GetPos() const {
  auto* p = As<QProgressBar>(this);
  if (p == nullptr) return 0;
  // A bar that has been reset holds a value one below its minimum; callers see the minimum.
  return p->value() < p->minimum() ? p->minimum() : p->value();
}

// Stores the step for StepIt and returns the old one; the bar does not move.
int CProgressCtrl::SetStep(int step) {
  const int old = m_step;
  m_step = step;
  return old;
}

int CProgressCtrl::StepIt() {
  auto* p = As<QProgressBar>(this);
  if (p == nullptr) return 0;
  // Stepping past the end starts over, as the system's bar does.
  int next = GetPos() + m_step;
  // In a range of 0 to 100, a step of 10 from 95 gives 105 and wraps to 0 + 5 = 5. Landing exactly
  // on 100 does not wrap.
  if (next > p->maximum()) next = p->minimum() + (next - p->maximum());
  return SetPos(next);
}

// Stops at the ends through the clamp in SetPos, without the wrap of StepIt, and likewise returns
// the old position.
int CProgressCtrl::OffsetPos(int delta) { return SetPos(GetPos() + delta); }
