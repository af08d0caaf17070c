/*
 * Turns one entry of a dialog template into a Qt widget with a CWnd or derived object over it.
 * MakeControl finds the maker for the kind in kControlMakers; the maker creates both halves and
 * connects the widget's signals, and MakeControl then attaches them and sets the id. Later, a
 * signal looks up the objects of control and dialog afresh and sends WM_COMMAND, WM_NOTIFY or a
 * scroll message, or nothing when either is missing. The spin control differs: its arrows call its
 * own object.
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

// The controls a dialog template names, made as Qt widgets with the object
// over each, their notifications sent to the dialog as the system would.

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

}  // namespace

namespace qv::ui {

namespace {

// Packs a WM_COMMAND with the id in the low word, the code in the high word and the control's
// handle in lParam. Id 1001 with code 2 gives 0x000203E9.
void Notify(QWidget* dialogWidget, QWidget* control, UINT code) {
  CWnd* dlg = CWnd::FromWidget(dialogWidget);
  CWnd* ctl = CWnd::FromWidget(control);
  if (dlg == nullptr || ctl == nullptr) return;
  dlg->SendMessage(WM_COMMAND, MAKELONG(static_cast<WORD>(ctl->GetDlgCtrlID()), static_cast<WORD>(code)),
                   static_cast<LPARAM>(ctl->m_hWnd));
}

void SendNotify(QWidget* dialogWidget, QWidget* control, int code, int item = -1, int sub = 0) {
  CWnd* dlg = CWnd::FromWidget(dialogWidget);
  CWnd* ctl = CWnd::FromWidget(control);
  if (dlg == nullptr || ctl == nullptr) return;
  // nm lives on this stack frame and the handler gets its address, so the handler may read it only
  // during the call and must copy what it wants to keep.
  NMLISTVIEW nm{ctl->m_hWnd, static_cast<UINT>(ctl->GetDlgCtrlID()), code, item, sub};
  dlg->SendMessage(WM_NOTIFY, static_cast<WPARAM>(ctl->GetDlgCtrlID()), reinterpret_cast<LPARAM>(&nm));
}

// Draws list and combo rows through the program's m_drawItem. The object is looked up at each
// paint, because the delegate is made before MakeControl attaches it; without an object or a
// callback Qt draws the row itself. The control is the delegate's parent and so deletes it, since
// setItemDelegate takes no ownership.
class OwnerDrawDelegate : public QStyledItemDelegate {
 public:
  explicit OwnerDrawDelegate(QWidget* control) : QStyledItemDelegate(control), m_control(control) {}
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    CWnd* wnd = CWnd::FromWidget(m_control);
    auto* box = dynamic_cast<COwnerDrawItems*>(wnd);
    if (box == nullptr || !box->m_drawItem) {
      QStyledItemDelegate::paint(painter, option, index);
      return;
    }
    const QRect r = option.rect;
    const bool selected = (option.state & QStyle::State_Selected) != 0;
    RunDc(*painter, *wnd, [&](CDC* dc) {
      box->m_drawItem(dc, index.row(), CRect(r.left(), r.top(), r.left() + r.width(), r.top() + r.height()), selected);
    });
  }
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QSize s = QStyledItemDelegate::sizeHint(option, index);
    // A widget without the qvItemHeight property yields 0, which keeps the height Qt suggests.
    const int h = m_control->property("qvItemHeight").toInt();
    if (h > 0) s.setHeight(h);
    return s;
  }

 private:
  QWidget* m_control;
};

// What a control factory gets from the template entry: the dialog that takes
// the notifications, the parent widget, the kind, the text and the style.
struct ControlArgs {
  // A QPointer, because the signal lambdas keep a copy of it and it turns null when the dialog's
  // widget is destroyed. The text below is only a reference, valid while the maker runs, so no
  // lambda may keep it.
  QPointer<QWidget> dialog;
  QWidget* parent;
  CtrlKind kind;
  const std::string& text;
  DWORD style;
};

// A made control: its widget and the object over it; a custom control paints
// and takes its input through the object's handlers.
struct MadeControl {
  QWidget* widget = nullptr;
  CWnd* wnd = nullptr;
  bool custom = false;
};

// A path that does not fit shows its start and its end around an ellipsis,
// and the whole of it as the tip; its text stays whole.
class PathLabel : public QLabel {
 public:
  using QLabel::QLabel;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    const QRect r = contentsRect();
    // The fit depends on the current width, so both the shortened text and the tip are worked out
    // at each paint; a text that fits clears the tip.
    const QString shown = fontMetrics().elidedText(text(), Qt::ElideMiddle, r.width());
    setToolTip(shown == text() ? QString() : text());
    style()->drawItemText(&painter, r, static_cast<int>(alignment()), palette(), isEnabled(), shown, foregroundRole());
  }
};

MadeControl MakeLabel(const ControlArgs& a) {
  QLabel* l = (a.style & SS_PATHELLIPSIS) != 0 ? new PathLabel(Q(a.text), a.parent) : new QLabel(Q(a.text), a.parent);
  l->setWordWrap(false);
  return {l, new CStatic};
}

MadeControl MakePushButton(const ControlArgs& a) {
  auto* b = new QPushButton(Q(a.text), a.parent);
  // Qt makes push buttons in a QDialog auto-default, which would let Enter press whichever has the
  // focus. Turning that off leaves the default to the DefButton kind.
  b->setAutoDefault(false);
  b->setDefault(a.kind == CtrlKind::DefButton);
  QObject::connect(b, &QPushButton::clicked, b, [dlg = a.dialog, b] { Notify(dlg, b, BN_CLICKED); });
  return {b, new CButton};
}

// A clicked radio stays checked and clears the others of its group: the run
// of radios around it in the template, each WS_GROUP starting a new one.
void CheckInGroup(QWidget* dialogWidget, QAbstractButton* clicked) {
  // With auto-exclusion off, a click on a checked radio clears it, so it is set again here.
  clicked->setChecked(true);
  auto* dlg = dynamic_cast<CDialog*>(CWnd::FromWidget(dialogWidget));
  CWnd* ctl = CWnd::FromWidget(clicked);
  if (dlg == nullptr || ctl == nullptr) return;
  const std::vector<DlgControl>& controls = dlg->Controls();
  const auto it = std::find_if(controls.begin(), controls.end(),
                               [id = ctl->GetDlgCtrlID()](const DlgControl& c) { return c.id == id; });
  if (it == controls.end()) return;
  // Steps back to the head of the group, then forward to its end. For radios A (WS_GROUP), B, C
  // (WS_GROUP), D, a click on B steps back to A, clears A, skips B and stops at C. A control of
  // another kind between radios also ends the run, so a group must be contiguous in the template.
  auto first = it;
  while (first != controls.begin() && (first->style & WS_GROUP) == 0 && std::prev(first)->kind == CtrlKind::Radio)
    --first;
  for (auto c = first; c != controls.end() && c->kind == CtrlKind::Radio; ++c) {
    if (c != first && (c->style & WS_GROUP) != 0) break;
    if (c == it) continue;
    if (auto* other = dynamic_cast<CButton*>(dlg->GetDlgItem(c->id))) other->SetCheck(0);
  }
}

MadeControl MakeCheckOrRadio(const ControlArgs& a) {
  QAbstractButton* b = a.kind == CtrlKind::CheckBox ? static_cast<QAbstractButton*>(new QCheckBox(Q(a.text), a.parent))
                                                    : new QRadioButton(Q(a.text), a.parent);
  if (a.kind == CtrlKind::Radio) {
    b->setAutoExclusive(false);  // groups follow the template
    QObject::connect(b, &QAbstractButton::clicked, b, [dlg = a.dialog, b] { CheckInGroup(dlg, b); });
  }
  // Connected after CheckInGroup, and Qt runs slots in the order of connection, so the dialog's
  // handler sees the group already settled. setChecked does not emit clicked, so checks made by
  // code send nothing from here.
  QObject::connect(b, &QAbstractButton::clicked, b, [dlg = a.dialog, b] { Notify(dlg, b, BN_CLICKED); });
  return {b, new CButton};
}

MadeControl MakeGroupBox(const ControlArgs& a) { return {new QGroupBox(Q(a.text), a.parent), new CButton}; }

MadeControl MakeEdit(const ControlArgs& a) {
  auto* e = new QLineEdit(Q(a.text), a.parent);
  e->setReadOnly((a.style & ES_READONLY) != 0);
  // textEdited fires only for the user's edits, so setText from code sends no EN_CHANGE and a
  // handler may set the text without calling itself.
  QObject::connect(e, &QLineEdit::textEdited, e, [dlg = a.dialog, e] { Notify(dlg, e, EN_CHANGE); });
  // editingFinished also comes on Return, so EN_KILLFOCUS can arrive while the field still has the
  // focus.
  QObject::connect(e, &QLineEdit::editingFinished, e, [dlg = a.dialog, e] { Notify(dlg, e, EN_KILLFOCUS); });
  return {e, new CEdit};
}

MadeControl MakeMultiEdit(const ControlArgs& a) {
  auto* e = new QPlainTextEdit(Q(a.text), a.parent);
  e->setReadOnly((a.style & ES_READONLY) != 0);
  if ((a.style & ES_NOBORDER) != 0) e->setFrameShape(QFrame::NoFrame);
  return {e, new CEdit};
}

MadeControl MakeComboBox(const ControlArgs& a) {
  auto* c = new QComboBox(a.parent);
  c->setEditable(a.kind == CtrlKind::ComboDropDown);
  c->setProperty("qvSorted", (a.style & CBS_SORT) != 0);
  if ((a.style & CBS_OWNERDRAWFIXED) != 0) c->setItemDelegate(new OwnerDrawDelegate(c));
  QObject::connect(c, &QComboBox::currentIndexChanged, c, [dlg = a.dialog, c] { Notify(dlg, c, CBN_SELCHANGE); });
  return {c, new CComboBox};
}

MadeControl MakeListBox(const ControlArgs& a) {
  auto* l = new QListWidget(a.parent);
  l->setProperty("qvSorted", (a.style & LBS_SORT) != 0);
  if ((a.style & LBS_OWNERDRAWFIXED) != 0) l->setItemDelegate(new OwnerDrawDelegate(l));
  l->setProperty("qvOwnerDraw", (a.style & LBS_OWNERDRAWFIXED) != 0);
  l->setSelectionMode((a.style & (LBS_MULTIPLESEL | LBS_EXTENDEDSEL)) != 0 ? QAbstractItemView::ExtendedSelection
                                                                           : QAbstractItemView::SingleSelection);
  QObject::connect(l, &QListWidget::itemSelectionChanged, l, [dlg = a.dialog, l] { Notify(dlg, l, LBN_SELCHANGE); });
  QObject::connect(l, &QListWidget::itemDoubleClicked, l, [dlg = a.dialog, l] { Notify(dlg, l, LBN_DBLCLK); });
  return {l, new CListBox};
}

MadeControl MakeListView(const ControlArgs& a) {
  auto* t = new QTreeWidget(a.parent);
  t->setRootIsDecorated(false);
  t->setSelectionMode(QAbstractItemView::SingleSelection);
  t->setHeaderLabels({});
  QObject::connect(t->header(), &QHeaderView::sectionClicked, t,
                   [dlg = a.dialog, t](int col) { SendNotify(dlg, t, LVN_COLUMNCLICK, -1, col); });
  QObject::connect(t, &QTreeWidget::itemSelectionChanged, t, [dlg = a.dialog, t] {
    // The list is flat, so the top-level index serves as the row number; with no current item it
    // is -1.
    SendNotify(dlg, t, LVN_ITEMCHANGED, t->currentItem() != nullptr ? t->indexOfTopLevelItem(t->currentItem()) : -1);
  });
  QObject::connect(t, &QTreeWidget::itemDoubleClicked, t, [dlg = a.dialog, t](QTreeWidgetItem* it, int) {
    SendNotify(dlg, t, NM_DBLCLK, t->indexOfTopLevelItem(it));
  });
  return {t, new CListCtrl};
}

MadeControl MakeSpin(const ControlArgs& a) {
  auto* box = new QWidget(a.parent);
  auto* lay = new QVBoxLayout(box);
  lay->setContentsMargins(0, 0, 0, 0);
  lay->setSpacing(0);
  // The up arrow steps by 1 and the down arrow by -1. Auto-repeat emits clicked again and again
  // while an arrow is held, so each repeat is one more step.
  for (const int step : {1, -1}) {
    auto* arrow = new QToolButton(box);
    arrow->setArrowType(step > 0 ? Qt::UpArrow : Qt::DownArrow);
    arrow->setAutoRepeat(true);
    lay->addWidget(arrow);
    QObject::connect(arrow, &QToolButton::clicked, box, [box, step] {
      if (auto* s = dynamic_cast<CSpinButtonCtrl*>(CWnd::FromWidget(box))) s->Step(step);
    });
  }
  auto* spin = new CSpinButtonCtrl;
  spin->m_setBuddyInt = (a.style & UDS_SETBUDDYINT) != 0;
  return {box, spin};
}

MadeControl MakeSlider(const ControlArgs& a) {
  auto* s = new QSlider((a.style & TBS_VERT) != 0 ? Qt::Vertical : Qt::Horizontal, a.parent);
  const UINT msg = (a.style & TBS_VERT) != 0 ? WM_VSCROLL : WM_HSCROLL;
  auto send = [dlgWidget = a.dialog, s, msg](UINT code) {
    CWnd* dlg = CWnd::FromWidget(dlgWidget);
    CWnd* ctl = CWnd::FromWidget(s);
    if (dlg != nullptr && ctl != nullptr)
      dlg->SendMessage(msg, MAKELONG(static_cast<WORD>(code), static_cast<WORD>(s->value())),
                       static_cast<LPARAM>(ctl->m_hWnd));
  };
  QObject::connect(s, &QSlider::sliderMoved, s, [send](int) { send(SB_THUMBTRACK); });
  // While the thumb is down, sliderMoved reports the drag and this stays silent; otherwise a drag
  // step would send both codes. Keys, the wheel and setValue come through here. The release of a
  // drag sends its own SB_THUMBPOSITION below.
  QObject::connect(s, &QSlider::valueChanged, s, [send, s](int) {
    if (!s->isSliderDown()) send(SB_THUMBPOSITION);
  });
  QObject::connect(s, &QSlider::sliderReleased, s, [send] { send(SB_THUMBPOSITION); });
  return {s, new CSliderCtrl};
}

MadeControl MakeTab(const ControlArgs& a) {
  auto* t = new QTabBar(a.parent);
  QObject::connect(t, &QTabBar::currentChanged, t, [dlg = a.dialog, t](int) { SendNotify(dlg, t, TCN_SELCHANGE); });
  return {t, new CTabCtrl};
}

MadeControl MakeProgress(const ControlArgs& a) {
  auto* p = new QProgressBar(a.parent);
  p->setTextVisible(false);
  p->setRange(0, 100);
  p->setValue(0);
  return {p, new CProgressCtrl};
}

// The scroll codes of the slider actions a scroll bar reports.
constexpr std::pair<int, UINT> kScrollCodes[] = {
    {QAbstractSlider::SliderSingleStepSub, SB_LINEUP}, {QAbstractSlider::SliderSingleStepAdd, SB_LINEDOWN},
    {QAbstractSlider::SliderPageStepSub, SB_PAGEUP},   {QAbstractSlider::SliderPageStepAdd, SB_PAGEDOWN},
    {QAbstractSlider::SliderToMinimum, SB_TOP},        {QAbstractSlider::SliderToMaximum, SB_BOTTOM},
    {QAbstractSlider::SliderMove, SB_THUMBTRACK},
};

MadeControl MakeScrollBar(const ControlArgs& a) {
  const bool vertical = a.kind == CtrlKind::VScrollBar;
  auto* b = new QScrollBar(vertical ? Qt::Vertical : Qt::Horizontal, a.parent);
  // The program moves the thumb itself in answer to the messages.
  QObject::connect(b, &QScrollBar::actionTriggered, b, [dlgWidget = a.dialog, b, vertical](int action) {
    CWnd* dlg = CWnd::FromWidget(dlgWidget);
    CWnd* ctl = CWnd::FromWidget(b);
    if (dlg == nullptr || ctl == nullptr) return;
    const auto* code = std::find_if(std::begin(kScrollCodes), std::end(kScrollCodes),
                                    [action](const auto& c) { return c.first == action; });
    if (code == std::end(kScrollCodes)) return;
    // actionTriggered comes after sliderPosition has moved but before value follows, so the
    // message carries the proposed position. At value 20 with a page step of 10, a page down sends
    // SB_PAGEDOWN with 30; the reset below then returns the thumb to value, which is still 20
    // unless the handler changed it.
    dlg->SendMessage(vertical ? WM_VSCROLL : WM_HSCROLL,
                     MAKELONG(static_cast<WORD>(code->second), static_cast<WORD>(b->sliderPosition())),
                     static_cast<LPARAM>(ctl->m_hWnd));
    // Only SetScrollPos moves the thumb (the drag shows it moving).
    if (code->second != SB_THUMBTRACK) b->setSliderPosition(b->value());
  });
  return {b, new CScrollBar};
}

MadeControl MakeCustom(const ControlArgs& a) {
  auto* c = new QWidget(a.parent);
  c->setProperty("qvCustom", true);
  return {c, new CWnd, true};
}

struct ControlMaker {
  CtrlKind kind;
  MadeControl (*make)(const ControlArgs&);
};

// A kind needs a row here to be made at all. Where two kinds share a maker, it can tell them apart
// by a.kind, as MakeComboBox does to make only ComboDropDown editable.
constexpr ControlMaker kControlMakers[] = {
    {CtrlKind::Static, MakeLabel},           {CtrlKind::Icon, MakeLabel},
    {CtrlKind::Button, MakePushButton},      {CtrlKind::DefButton, MakePushButton},
    {CtrlKind::CheckBox, MakeCheckOrRadio},  {CtrlKind::Radio, MakeCheckOrRadio},
    {CtrlKind::GroupBox, MakeGroupBox},      {CtrlKind::Edit, MakeEdit},
    {CtrlKind::MultiEdit, MakeMultiEdit},    {CtrlKind::ComboDropDown, MakeComboBox},
    {CtrlKind::ComboDropList, MakeComboBox}, {CtrlKind::ListBox, MakeListBox},
    {CtrlKind::ListView, MakeListView},      {CtrlKind::Spin, MakeSpin},
    {CtrlKind::Slider, MakeSlider},          {CtrlKind::Tab, MakeTab},
    {CtrlKind::Progress, MakeProgress},      {CtrlKind::HScrollBar, MakeScrollBar},
    {CtrlKind::VScrollBar, MakeScrollBar},   {CtrlKind::Custom, MakeCustom},
};

}  // namespace

// Returns nullptr for a kind without a maker, before anything is created. Otherwise the widget
// belongs to its Qt parent, while the object over it comes from new and is handed to the caller.
CWnd* MakeControl(CWnd& dialog, QWidget* parent, int kindValue, int id, const std::string& text, DWORD style) {
  const auto kind = static_cast<CtrlKind>(kindValue);
  const auto* maker = std::find_if(std::begin(kControlMakers), std::end(kControlMakers),
                                   [kind](const ControlMaker& m) { return m.kind == kind; });
  if (maker == std::end(kControlMakers)) return nullptr;
  const MadeControl made = maker->make({dialog.GetWidget(), parent, kind, text, style});
  // Until this call no object stands over the widget, so a signal set off while the maker builds
  // it is dropped by the lookups in Notify and SendNotify.
  made.wnd->AttachWidget(made.widget, made.custom);
  made.wnd->SetDlgCtrlID(id);
  // A custom control keeps its enabled state to itself.
  if (!made.custom && (style & WS_DISABLED) != 0) made.widget->setEnabled(false);
  return made.wnd;
}

}  // namespace qv::ui
