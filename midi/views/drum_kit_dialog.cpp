/*
 * Lets the user edit the drum kit's assignments as a sorted list, with the keys sounding
 * meanwhile. m_items is what the list shows, row for row; m_kit is the working kit built from it
 * by KitFromList. The dialog has two modes that exclude its normal controls: m_capturing, when the
 * next key becomes the selected item's key, and m_editingInstrument, when a drop-down list lies
 * over the row. KeyCaptureFilter sends key events either to the capture or to the kit. The profile
 * is written only by OnOK, after the assignments have been checked.
 */
#include "midi/views/drum_kit_dialog.h"

#include <QAbstractScrollArea>
#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QMouseEvent>
#include <QObject>
#include <QWidget>

#include <algorithm>
#include <limits>
#include <string>

#include "midi/views/midi_dialogs.h"
#include "platform/ui/controls.h"
#include "platform/ui/win_app.h"

namespace qv::midviews {

namespace {

constexpr int kDrumCount = static_cast<int>(kVdkKeys);
constexpr const char* kHintText =
    "Press the key which will assigned to the instrument. You can use SHIFT or CTRL as "
    "modifiers.";

void RegisterDrumKitDialog() {
  using D = CVirtualDrumKitDlg;
  RegisterDialogTemplate(D::kTemplate,
                         {"Virtual Drum Kit Definition",
                          {300, 230},
                          {{-1, CtrlKind::Static, "Instrument", {7, 7, 100, 16}},
                           {D::kKeyHeader, CtrlKind::Static, "Key", {87, 7, 200, 16}},
                           {D::kList, CtrlKind::ListBox, "", {7, 18, 200, 200}},
                           {D::kChooser, CtrlKind::ComboDropList, "", {7, 18, 120, 31}, WS_INVISIBLE},
                           {D::kHint, CtrlKind::Static, kHintText, {7, 203, 293, 223}, WS_INVISIBLE},
                           {D::kChangeKey, CtrlKind::Button, "Change &Key", {207, 18, 293, 32}},
                           {D::kChangeInstrument, CtrlKind::Button, "Change &Instrument", {207, 36, 293, 50}},
                           {D::kAdd, CtrlKind::Button, "&Add", {207, 58, 293, 72}},
                           {D::kDelete, CtrlKind::Button, "&Delete", {207, 76, 293, 90}},
                           {D::kDefault, CtrlKind::Button, "De&fault", {207, 98, 293, 112}},
                           {IDOK, CtrlKind::DefButton, "OK", {207, 164, 293, 178}},
                           {IDCANCEL, CtrlKind::Button, "Cancel", {207, 182, 293, 196}}}});
}

// The key an added item holds until one is captured. The default kit uses A too, so leaving it
// unchanged there makes a duplicate that OK refuses.
constexpr unsigned kNewItemKey = 'A';
// Dialog units from the list's left edge: the key column, under "Key", then
// room for a third.
constexpr int kKeyTabStop = 80, kSecondTabStop = 200;

// Code 0 means no key and leaves the key column empty.
std::string RowText(const VdkAssignment& a) {
  return VdkDrumName(a.drum) + "\t" + (a.code ? VdkKeyName(a.code) : std::string());
}

// Key presses reach the dialog while a key is captured; otherwise the keys
// sound the working kit, on whichever control has the focus.
class KeyCaptureFilter : public QObject {
 public:
  explicit KeyCaptureFilter(CVirtualDrumKitDlg& dlg) : m_dlg(dlg) {}
  bool eventFilter(QObject* watched, QEvent* event) override {
    const bool press = event->type() == QEvent::KeyPress, release = event->type() == QEvent::KeyRelease;
    // Only key events pass this point, which makes the cast to QKeyEvent below valid.
    if (!press && !release) return QObject::eventFilter(watched, event);
    const auto* key = static_cast<QKeyEvent*>(event);
    const bool shift = key->modifiers() & Qt::ShiftModifier, ctrl = key->modifiers() & Qt::ControlModifier;
    const UINT vk = VirtualKeyFromQt(key->key(), key->modifiers() & Qt::KeypadModifier);
    // Only presses are captured. A release still goes to the kit, so a drum that was sounding when
    // the capture began is ended.
    if (press && m_dlg.Capturing()) {
      // System keys (with Alt) are swallowed and the capture goes on.
      if (!(key->modifiers() & Qt::AltModifier)) m_dlg.CaptureKey(vk, shift, ctrl);
      return true;
    }
    // A key that sounds stops here; any other goes on to the control (and
    // from it to the dialog, where it sounds nothing either).
    if (vk == VK_ESCAPE) return false;
    return press ? m_dlg.PlayKitKey(vk, key->isAutoRepeat(), shift, ctrl) : m_dlg.ReleaseKitKey(vk, shift, ctrl);
  }

 private:
  CVirtualDrumKitDlg& m_dlg;
};

// Where in the list the last double click fell, which decides between
// changing the instrument and changing the key.
class DoubleClickSpot : public QObject {
 public:
  // The parent owns the filter, while x refers to a variable of the caller that must outlive it.
  DoubleClickSpot(QObject* parent, int& x) : QObject(parent), m_x(x) {}
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::MouseButtonDblClick)
      m_x = static_cast<int>(static_cast<QMouseEvent*>(event)->position().x());
    // The event is never consumed: the filter notes the position first, then the list handles the
    // double click and its handler can read it.
    return false;
  }

 private:
  int& m_x;
};

// The row of item `at` in the coordinates of the list's parent, scrolled
// into view; empty without one.
QRect RowInParent(CWnd* list, int at) {
  auto* rows = list ? qobject_cast<QListWidget*>(list->GetWidget()) : nullptr;
  QListWidgetItem* item = rows ? rows->item(at) : nullptr;
  if (!item) return {};
  // Scrolling has to come first, because visualItemRect gives viewport coordinates that shift when
  // the list scrolls.
  rows->scrollToItem(item);
  const QRect row = rows->visualItemRect(item);
  return QRect(rows->viewport()->mapTo(rows->parentWidget(), row.topLeft()), row.size());
}

}  // namespace

// Keeps the items in descending order of drum, with a new one behind its equals: 45 put into 81,
// 45, 36 lands at index 2. Returns that index so that the caller can select the row.
int VdkInsertSorted(std::vector<VdkAssignment>& items, VdkAssignment item) {
  const auto at = std::find_if(items.begin(), items.end(), [&](const VdkAssignment& a) { return a.drum < item.drum; });
  // Taken before the insertion, which invalidates the iterator.
  const auto index = at - items.begin();
  items.insert(at, item);
  return static_cast<int>(index);
}

std::vector<VdkAssignment> VdkAssignmentsOf(const CVirtualDrumKit& kit) {
  std::vector<VdkAssignment> items;
  // The table runs in order of key code, so items of the same drum end up in that order.
  for (const auto& [code, drum] : kit.table) VdkInsertSorted(items, {drum, code});
  return items;
}

CVirtualDrumKitDlg::CVirtualDrumKitDlg(CWnd* parent) : CDialog(kTemplate, parent) { RegisterDrumKitDialog(); }

// The filter has no parent and is deleted here; Qt then drops it from the widgets it was installed
// on.
CVirtualDrumKitDlg::~CVirtualDrumKitDlg() { delete m_keyFilter; }

BOOL CVirtualDrumKitDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  m_kit.LoadFromSettings();
  m_items = VdkAssignmentsOf(m_kit);
  if (auto* list = dynamic_cast<CListBox*>(GetDlgItem(kList)))
    list->SetTabStops(std::vector<int>{kKeyTabStop, kSecondTabStop});
  // All drums are added in order from 0, so an index in the chooser is the drum number; the
  // instrument editing relies on this in both directions.
  if (auto* chooser = dynamic_cast<CComboBox*>(GetDlgItem(kChooser)))
    for (int drum = 0; drum < kDrumCount; ++drum) chooser->AddString(VdkDrumName(drum));
  // Assigned keys sound while the dialog is open.
  m_kit.Activate(false, outputMask);
  m_keyFilter = new KeyCaptureFilter(*this);
  GetWidget()->installEventFilter(m_keyFilter);
  // A key event goes to the widget with the focus, so each existing child needs the filter; a
  // control created later would not have it.
  for (QWidget* child : GetWidget()->findChildren<QWidget*>()) child->installEventFilter(m_keyFilter);
  Fill(-1);
  MapCommand(kChangeKey, [this] { BeginKeyCapture(); });
  MapCommand(kChangeInstrument, [this] { BeginInstrumentEdit(); });
  MapCommand(kAdd, [this] { Add(); });
  MapCommand(kDelete, [this] { Delete(); });
  MapCommand(kDefault, [this] { Defaults(); });
  MapNotify(LBN_SELCHANGE, kList, [this] { UpdateControls(); });
  // A double click under the Key header changes the key, elsewhere the
  // instrument.
  auto* rows = GetDlgItem(kList) ? qobject_cast<QAbstractScrollArea*>(GetDlgItem(kList)->GetWidget()) : nullptr;
  if (rows) rows->viewport()->installEventFilter(new DoubleClickSpot(rows->viewport(), m_doubleClickX));
  MapNotify(LBN_DBLCLK, kList, [this, rows] {
    CWnd* header = GetDlgItem(kKeyHeader);
    // The header's left edge is brought into the viewport's coordinates, the ones the click was
    // recorded in. Without a header or list the limit is the largest int, so the instrument is
    // edited.
    const int keyColumn = rows && header && header->GetWidget()
                              ? rows->viewport()->mapFromGlobal(header->GetWidget()->mapToGlobal(QPoint(0, 0))).x()
                              : std::numeric_limits<int>::max();
    if (m_doubleClickX >= keyColumn) BeginKeyCapture();
    else BeginInstrumentEdit();
  });
  // Picking an entry finishes the edit at once; the flag keeps changes outside an edit from
  // altering an item.
  MapNotify(CBN_SELCHANGE, kChooser, [this] {
    if (m_editingInstrument) EndInstrumentEdit(true);
  });
  return TRUE;
}

int CVirtualDrumKitDlg::Selected() const {
  auto* list = dynamic_cast<CListBox*>(GetDlgItem(kList));
  const int at = list ? list->GetCurSel() : -1;
  // Checked against m_items as well, so that callers can use the result as an index.
  return at >= 0 && at < static_cast<int>(m_items.size()) ? at : -1;
}

void CVirtualDrumKitDlg::Select(int index) {
  if (auto* list = dynamic_cast<CListBox*>(GetDlgItem(kList))) list->SetCurSel(index);
  UpdateControls();
}

// Rows are matched to m_items by position alone, so a change of order or number there needs a
// refill. A negative index selects nothing.
void CVirtualDrumKitDlg::Fill(int select) {
  auto* list = dynamic_cast<CListBox*>(GetDlgItem(kList));
  if (!list) return;
  list->ResetContent();
  for (const VdkAssignment& a : m_items) list->AddString(RowText(a));
  if (select >= 0) list->SetCurSel(select);
  UpdateControls();
}

void CVirtualDrumKitDlg::UpdateControls() {
  const bool normal = !m_capturing && !m_editingInstrument, selected = Selected() >= 0;
  // The list is locked during a capture or an edit because both apply to the selected row when
  // they finish.
  for (int id : {kList, kAdd, kDefault, IDOK}) DlgEnable(*this, id, normal);
  for (int id : {kChangeKey, kChangeInstrument, kDelete}) DlgEnable(*this, id, normal && selected);
  // Cancel stays available in both modes, as it is the way to leave them.
  DlgEnable(*this, IDCANCEL, true);
  if (CWnd* chooser = GetDlgItem(kChooser)) {
    chooser->ShowWindow(m_editingInstrument ? SW_SHOW : SW_HIDE);
    chooser->EnableWindow(m_editingInstrument ? TRUE : FALSE);
  }
  if (CWnd* hint = GetDlgItem(kHint)) {
    hint->ShowWindow(m_capturing ? SW_SHOW : SW_HIDE);
    hint->EnableWindow(m_capturing ? TRUE : FALSE);
  }
}

// Two items with the same code collapse into one entry, the later and so lower drum winning.
// Duplicates can therefore be found only in m_items, not in the table.
void CVirtualDrumKitDlg::KitFromList() {
  m_kit.table.clear();
  for (const VdkAssignment& a : m_items)
    if (a.code) m_kit.table[a.code] = static_cast<std::uint8_t>(a.drum);
}

void CVirtualDrumKitDlg::BeginKeyCapture() {
  if (Selected() < 0) return;
  m_capturing = true;
  PlaceHint();
  UpdateControls();
  // The list and the buttons are disabled by now, so the dialog window takes the focus and its
  // filter receives the next key.
  GetWidget()->setFocus();
}

void CVirtualDrumKitDlg::PlaceHint() {
  CWnd* list = GetDlgItem(kList);
  CWnd* hint = GetDlgItem(kHint);
  const QRect row = RowInParent(list, Selected());
  auto* label = hint ? qobject_cast<QLabel*>(hint->GetWidget()) : nullptr;
  if (row.isEmpty() || !label) return;
  // Just under the row, as wide as the list, wrapped to show all of it; over
  // the row when the list ends first. It covers rows, so it has a ground.
  const QRect bounds = list->GetWidget()->geometry();
  label->setWordWrap(true);
  label->setAutoFillBackground(true);
  label->setBackgroundRole(QPalette::ToolTipBase);
  label->setForegroundRole(QPalette::ToolTipText);
  label->setFrameShape(QFrame::Box);
  const int margin = 2;
  label->setContentsMargins(margin, margin, margin, margin);
  // Asked for only after wrapping, frame and margins are set, since they all affect the height.
  const int height = label->heightForWidth(bounds.width());
  // With the list ending at 200 and a hint 40 high, a row ending at 60 puts the hint at 61. A row
  // from 165 to 180 would need 221, so the hint goes above it, at 125.
  const int top = row.bottom() + 1 + height <= bounds.bottom() ? row.bottom() + 1 : row.top() - height;
  label->setGeometry(bounds.left(), std::max(0, top), bounds.width(), height);
  label->raise();
}

bool CVirtualDrumKitDlg::CaptureKey(unsigned virtualKey, bool shift, bool ctrl) {
  if (!m_capturing) return false;
  // A modifier alone is swallowed and the capture waits for the key that goes with it.
  if (virtualKey == VK_SHIFT || virtualKey == VK_CONTROL) return true;
  m_capturing = false;
  const int at = Selected();
  // Escape keeps the item's present key, which is why it cannot be assigned itself.
  if (virtualKey == VK_ESCAPE || at < 0) {
    // After Add the instrument is still asked for; the item keeps key A.
    if (std::exchange(m_chooseNext, false) && at >= 0) BeginInstrumentEdit();
    else UpdateControls();
    return true;
  }
  m_items[static_cast<std::size_t>(at)].code = VdkKeyCode(virtualKey, shift, ctrl);
  KitFromList();
  Fill(at);
  // Reads and clears the mark in one step, so a later plain change of key does not open the
  // chooser again.
  if (std::exchange(m_chooseNext, false)) BeginInstrumentEdit();
  return true;
}

bool CVirtualDrumKitDlg::PlayKitKey(unsigned virtualKey, bool repeat, bool shift, bool ctrl) {
  // The filter's repeat flag is turned into the bit that PlayKey tests.
  return m_kit.PlayKey(virtualKey, repeat ? kKeyRepeatFlag : 0, shift, ctrl);
}

bool CVirtualDrumKitDlg::ReleaseKitKey(unsigned virtualKey, bool shift, bool ctrl) {
  return m_kit.ReleaseKey(virtualKey, shift, ctrl);
}

void CVirtualDrumKitDlg::BeginInstrumentEdit() {
  const int at = Selected();
  auto* chooser = dynamic_cast<CComboBox*>(GetDlgItem(kChooser));
  if (at < 0 || !chooser) return;
  m_editingInstrument = true;
  if (const QRect row = RowInParent(GetDlgItem(kList), at); !row.isEmpty() && chooser->GetWidget()) {
    QWidget* w = chooser->GetWidget();
    // Centres the chooser on the row whatever their heights: a 22-pixel box on a 16-pixel row
    // starts 3 pixels above it.
    w->move(row.left(), row.top() + (row.height() - w->height()) / 2);
    w->raise();
  }
  // The drum serves directly as the index of the chooser's entry.
  chooser->SetCurSel(m_items[static_cast<std::size_t>(at)].drum);
  UpdateControls();
  chooser->SetFocus();
}

void CVirtualDrumKitDlg::EndInstrumentEdit(bool take) {
  if (!m_editingInstrument) return;
  m_editingInstrument = false;
  auto* chooser = dynamic_cast<CComboBox*>(GetDlgItem(kChooser));
  const int at = Selected(), drum = chooser ? chooser->GetCurSel() : -1;
  // Dropping the edit or having no valid choice leaves the item alone, but the controls still have
  // to return to normal.
  if (!take || at < 0 || drum < 0 || drum >= kDrumCount) {
    UpdateControls();
    return;
  }
  // Copied before the erase and inserted afresh, because the new drum may belong elsewhere in the
  // order; the selection follows it to its new row.
  VdkAssignment item = m_items[static_cast<std::size_t>(at)];
  item.drum = drum;
  m_items.erase(m_items.begin() + at);
  const int moved = VdkInsertSorted(m_items, item);
  KitFromList();
  Fill(moved);
}

void CVirtualDrumKitDlg::Add() {
  // Drum 0 is the lowest, so the new item lands at the end of the list. The working kit is not
  // rebuilt yet; that happens once a key or an instrument is taken.
  const int at = VdkInsertSorted(m_items, {0, VdkKeyCode(kNewItemKey, false, false)});
  Fill(at);
  // Tells CaptureKey to go on to the instrument chooser when the capture ends, even by Escape.
  m_chooseNext = true;
  BeginKeyCapture();
}

void CVirtualDrumKitDlg::Delete() {
  const int at = Selected();
  if (at < 0) return;
  m_items.erase(m_items.begin() + at);
  KitFromList();
  // The next item moves up to the deleted index and is selected. Deleting the last of five selects
  // index 3, and an emptied list gives -1, no selection.
  Fill(std::min(at, static_cast<int>(m_items.size()) - 1));
}

void CVirtualDrumKitDlg::Defaults() {
  // Only the working kit and the list are replaced; Cancel still leaves the stored kit as it was.
  m_kit.SetDefaults();
  m_items = VdkAssignmentsOf(m_kit);
  Fill(-1);
}

void CVirtualDrumKitDlg::OnOK() {
  // OK does nothing during a capture or an edit, whose result is not in the list yet.
  if (!m_capturing && !m_editingInstrument) {
    // Items still without a key are not kept.
    std::vector<VdkAssignment> keyed;
    for (const VdkAssignment& a : m_items)
      if (a.code) keyed.push_back(a);
    // Has to run on the list before the table is built and saved, as both would silently lose
    // duplicates. A refusal keeps the dialog open with the items unchanged.
    if (const std::string refusal = VdkCheckAssignments(keyed); !refusal.empty()) {
      AfxMessageBox(refusal, MB_OK | MB_ICONSTOP);
      return;
    }
    KitFromList();
    m_kit.SaveToSettings();
    CDialog::OnOK();
  }
}

void CVirtualDrumKitDlg::OnCancel() {
  if (m_capturing) {
    // Goes through the Escape path, so after Add the chooser opens next: a second Cancel closes
    // the chooser, and a third the dialog.
    CaptureKey(VK_ESCAPE, false, false);
    return;
  }
  if (m_editingInstrument) {
    EndInstrumentEdit(false);
    return;
  }
  CDialog::OnCancel();
}

}  // namespace qv::midviews
