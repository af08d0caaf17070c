/*
 * Builds dialog boxes from registered templates and runs them modally or modeless. Build makes the
 * Qt widget and its controls, then WM_INITDIALOG leads through OnInitDialog to the first
 * UpdateData(FALSE), which fills the controls from the members. Enter, Escape and the close box
 * come back as WM_COMMAND, and OnCommand sends them on to mapped handlers, OnOK or OnCancel. OnOK
 * runs the exchange the other way, and a refused value throws CUserException through
 * DoDataExchange to UpdateData, which leaves the box open. The control objects belong to m_owned
 * until DDX_Control moves a widget over to a member object.
 */
#include "platform/ui/dialog.h"

#include <QApplication>
#include <QDialog>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <mutex>

#include "platform/core/resources.h"
#include "platform/ui/controls.h"
#include "platform/ui/system.h"
#include "platform/ui/win_app.h"

namespace {

// The room a window's frame takes round it: its own once framed, else that
// of the window it opens over.
QMargins FrameMargins(const QWidget* w) {
  const QWidget* over = w->parentWidget() != nullptr ? w->parentWidget()->window() : nullptr;
  return WindowFrameMargins(*w, over);
}

// A window the program placed is moved, frame and all, onto the available
// area of the screen it is nearest to.
void KeepOnScreen(QWidget* w) {
  // screenAt finds nothing when the window's centre lies off every screen, so the parent's screen
  // and then the primary one stand in.
  QScreen* screen = QGuiApplication::screenAt(w->geometry().center());
  if (screen == nullptr) screen = w->parentWidget() != nullptr ? w->parentWidget()->screen() : nullptr;
  if (screen == nullptr) screen = QGuiApplication::primaryScreen();
  if (screen == nullptr) return;
  const QRect area = screen->availableGeometry();
  const QRect outer = w->geometry().marginsAdded(FrameMargins(w));
  // QRect::right() is the last pixel inside, hence the + 1: on an area 1920 wide starting at 0, a
  // frame 400 wide may start at 1520 at most. The inner max keeps the upper bound from falling
  // below the lower one, which std::clamp requires; a window larger than the area therefore lands
  // at its top left corner.
  const int x = std::clamp(outer.left(), area.left(), std::max(area.left(), area.right() + 1 - outer.width()));
  const int y = std::clamp(outer.top(), area.top(), std::max(area.top(), area.bottom() + 1 - outer.height()));
  // For a window, move() takes the position of the frame and not of the client area, so the outer
  // coordinates fit as they are.
  if (x != outer.left() || y != outer.top()) w->move(x, y);
}

// Before a dialog shows: one that only resized itself while opening is
// placed by the toolkit, over its owner and on the screen; one that
// placed itself is kept on the screen.
void PlaceBeforeShowing(QWidget* w, bool movedBefore, QPoint before) {
  if (w->isVisible()) return;
  if (!movedBefore && w->pos() == before) w->setAttribute(Qt::WA_Moved, false);
  if (w->testAttribute(Qt::WA_Moved)) KeepOnScreen(w);
}

// The map is made on first use, so a template may be registered from a static initialiser in any
// order. Map nodes stay put, so a pointer from FindDialogTemplate survives the registration of
// other ids.
std::map<UINT, DlgTemplate>& Templates() {
  static std::map<UINT, DlgTemplate> templates;
  return templates;
}

// Accepts one decimal number with spaces round it and nothing else: " +42 " gives 42, while "12a",
// an empty text and a number too large for long long fail. The plus sign is skipped by hand
// because from_chars does not take one.
bool ParseLong(const std::string& text, long long& out) {
  std::size_t b = text.find_first_not_of(' ');
  std::size_t e = text.find_last_not_of(' ');
  if (b == std::string::npos) return false;
  const char* first = text.data() + b;
  const char* last = text.data() + e + 1;
  if (*first == '+') ++first;
  auto [p, ec] = std::from_chars(first, last, out);
  return ec == std::errc() && p == last;
}

// Framework strings of the data exchange.
constexpr UINT kParseInt = 61712;
// This text takes two arguments, the lower and the upper limit; the next one takes a single
// argument, the greatest length.
constexpr UINT kParseIntRange = 61713;
constexpr UINT kParseStringSize = 61714;

class DialogWidget : public QDialog {
 public:
  explicit DialogWidget(QWidget* parent) : QDialog(parent) {}
  // Escape and the close box go through the dialog's IDCANCEL command, which
  // may refuse to close.
  void reject() override {
    // The base reject() is not called, so nothing closes here by itself. The box ends only if the
    // command leads to EndDialog, whose done() does not come back through reject() or accept().
    if (CWnd* owner = CWnd::FromWidget(this)) owner->SendMessage(WM_COMMAND, IDCANCEL, 0);
  }
  void accept() override {
    if (CWnd* owner = CWnd::FromWidget(this)) owner->SendMessage(WM_COMMAND, IDOK, 0);
  }

 protected:
  void keyPressEvent(QKeyEvent* e) override {
    if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) && e->modifiers() == Qt::NoModifier) {
      // Enter presses the default button.
      auto* dlg = dynamic_cast<CDialog*>(CWnd::FromWidget(this));
      // The high word of wParam is 0, which is BN_CLICKED, so OnCommand sees an ordinary click. A
      // disabled default button swallows the key; where no control has the default id, the command
      // is still sent with a zero lParam.
      if (dlg != nullptr) {
        CWnd* def = dlg->GetDlgItem(static_cast<int>(dlg->GetDefID()));
        if (def == nullptr || def->IsWindowEnabled())
          dlg->SendMessage(WM_COMMAND, dlg->GetDefID(), def != nullptr ? static_cast<LPARAM>(def->m_hWnd) : 0);
      }
      return;
    }
    QDialog::keyPressEvent(e);
  }
  // A dialog box keeps the size the program gives it: a window manager gives
  // a resizable window a grip bar along its bottom edge. A box that sets its
  // own limits keeps them.
  void showEvent(QShowEvent* e) override {
    // Limits still at Qt's defaults mean that nobody has set any. A hosted page is not a window,
    // so it stays free to follow its host's size. Once fixed, the limits differ from the defaults
    // and a later show leaves them alone.
    if (isWindow() && minimumSize() == QSize(0, 0) && maximumSize() == QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX))
      setFixedSize(size());
    QDialog::showEvent(e);
  }
};

}  // namespace

// Registering an id again replaces the earlier template. A dialog already built is not affected,
// as Build copies the control list.
void RegisterDialogTemplate(UINT id, DlgTemplate tmpl) { Templates()[id] = std::move(tmpl); }

const DlgTemplate* FindDialogTemplate(UINT id) {
  auto it = Templates().find(id);
  return it == Templates().end() ? nullptr : &it->second;
}

CDialog::CDialog(UINT templateId, CWnd* parent) : m_templateId(templateId), m_pParentWnd(parent) {}

CDialog::~CDialog() {
  // Controls go with the dialog's widget; their objects go here.
  m_owned.clear();
}

QDialog* CDialog::Dialog() const { return qobject_cast<QDialog*>(GetWidget()); }

void CDialog::MapDialogRect(CRect* r) const { qv::ui::MapDialogUnits(GetWidget(), r); }

namespace qv::ui {

// Maps the four edges and not the width and height, so controls that share an edge in dialog units
// still share it in pixels. With letters averaging 7 pixels a horizontal unit is 1.75, and an edge
// at 50 goes to 87.5, rounded to 88. Vertically eight units are one font height, cut to whole
// pixels: 14 units at height 16 give 28. A null widget means the application's font.
void MapDialogUnits(const QWidget* widget, CRect* r) {
  const QFontMetrics fm(widget != nullptr ? widget->font() : QApplication::font());
  // Four horizontal units are one mean letter of the font in use (its own
  // average counts glyphs the texts hardly use), kept unrounded so that a
  // long label grows with its text.
  static const QString kLetters = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
  const double unitX = std::max(1, fm.horizontalAdvance(kLetters)) / (4.0 * static_cast<double>(kLetters.size()));
  const int by = std::max(1, fm.height());
  auto x = [unitX](int v) { return static_cast<int>(std::lround(v * unitX)); };
  *r = CRect(x(r->left), r->top * by / 8, x(r->right), r->bottom * by / 8);
}

// Dialog units of one line of text.
constexpr int kDialogLineUnits = 8;

// Appends the controls to `out` in template order and gives it their ownership. The order matters,
// since both label mnemonics and automatic spin buddies depend on the neighbouring entries.
void BuildControls(CWnd& owner, const std::vector<DlgControl>& controls, std::vector<std::unique_ptr<CWnd>>& out) {
  QWidget* host = owner.GetCanvas();
  // A label's mnemonic leads to the next control that is not a label; Qt
  // shows the '&' literally unless the label has that buddy.
  std::vector<QLabel*> pendingLabels;
  for (const DlgControl& c : controls) {
    CWnd* wnd = MakeControl(owner, host, static_cast<int>(c.kind), c.id, c.text, c.style);
    if (wnd == nullptr) continue;  // a kind this layer does not make
    if (c.kind == CtrlKind::Static) {
      if (auto* label = qobject_cast<QLabel*>(wnd->GetWidget());
          label != nullptr && c.text.find('&') != std::string::npos)
        pendingLabels.push_back(label);
    } else if (c.kind != CtrlKind::Icon && c.kind != CtrlKind::GroupBox) {
      // Several labels in a row may wait here, and all of them get the same buddy. Icons and group
      // boxes neither take the labels nor clear the list.
      for (QLabel* label : pendingLabels) label->setBuddy(wnd->GetWidget());
      pendingLabels.clear();
    }
    CRect r = c.rect;
    MapDialogUnits(host, &r);
    wnd->GetWidget()->setGeometry(r.left, r.top, std::max(1, r.Width()), std::max(1, r.Height()));
    // A label given room for more than one line wraps its words, as a
    // static text does, where the wrapped text fits its box; one that
    // would not fit keeps its first line whole.
    if (c.kind == CtrlKind::Static && (c.style & SS_PATHELLIPSIS) == 0 && c.rect.Height() >= 2 * kDialogLineUnits)
      if (auto* label = qobject_cast<QLabel*>(wnd->GetWidget())) {
        // The geometry must be set before this point, as the box is measured from it. The nearly
        // unlimited height lets the wrapped text be measured in full, so that the comparison below
        // shows whether it fits.
        const QRect box = label->contentsRect();
        const QRect wrapped = label->fontMetrics().boundingRect(
            QRect(0, 0, box.width(), std::numeric_limits<int>::max() / 2), Qt::TextWordWrap, label->text());
        label->setWordWrap(wrapped.height() <= box.height());
      }
    // An explicit hide() is needed because Qt shows child widgets together with their parent
    // unless they were hidden by themselves.
    if ((c.style & WS_INVISIBLE) != 0) wnd->GetWidget()->hide();
    // A spin with an automatic buddy takes the control before it.
    if (auto* spin = dynamic_cast<CSpinButtonCtrl*>(wnd);
        spin != nullptr && (c.style & UDS_AUTOBUDDY) != 0 && !out.empty())
      spin->SetBuddy(out.back().get());
    // Stored only after the buddy lookup, so that out.back() there is the control made before the
    // spin and not the spin itself.
    out.emplace_back(wnd);
  }
}

}  // namespace qv::ui

// Runs once: when a widget exists it returns at once, so a template id changed later has no effect
// on it. The Qt parent is the host if given, then m_pParentWnd, then the main window. An unknown
// template id still gives an empty dialog and TRUE.
BOOL CDialog::Build(QWidget* host) {
  if (GetWidget() != nullptr) return TRUE;
  CWnd* parent = m_pParentWnd != nullptr ? m_pParentWnd : AfxGetMainWnd();
  auto* dlg = new DialogWidget(host != nullptr ? host : parent != nullptr ? parent->GetWidget() : nullptr);
  // QDialog makes itself a window even with a parent; the plain widget flag turns it into a child
  // that lies inside the host.
  if (host != nullptr) dlg->setWindowFlags(Qt::Widget);
  // Must come before the mapping and the controls, since MapDialogRect reads the font from the
  // attached widget.
  AttachWidget(dlg);
  const DlgTemplate* tmpl = FindDialogTemplate(m_templateId);
  if (tmpl != nullptr) {
    dlg->setWindowTitle(QString::fromStdString(tmpl->caption));
    CRect size(0, 0, tmpl->size.cx, tmpl->size.cy);
    MapDialogRect(&size);
    dlg->resize(size.Width(), size.Height());
    // The copy outlives the build because DDX_Radio later walks it to find where a group ends.
    m_controls = tmpl->controls;
    qv::ui::BuildControls(*this, m_controls, m_owned);
  }
  // With several DefButton entries the last one wins; with none the default id stays IDOK.
  for (const DlgControl& c : m_controls)
    if (c.kind == CtrlKind::DefButton) m_defId = static_cast<UINT>(c.id);
  return TRUE;
}

// The caller becomes the owner of the returned object. release() comes before erase(), which would
// otherwise delete the control. A second call for the same id returns null unless another owned
// control carries it.
CWnd* CDialog::TakeControl(int id) {
  for (auto it = m_owned.begin(); it != m_owned.end(); ++it) {
    if ((*it)->GetDlgCtrlID() == id) {
      CWnd* w = it->release();
      m_owned.erase(it);
      return w;
    }
  }
  return nullptr;
}

std::intptr_t CDialog::DoModal() {
  if (!Build()) return -1;
  m_modal = true;
  // Reset for each run, so a box that closes without EndDialog returns -1, the same value as a
  // failed build.
  m_result = -1;
  bool ended = false;
  QDialog* dlg = Dialog();
  // EndDialog inside OnInitDialog ends the box before it shows.
  QObject::connect(dlg, &QDialog::finished, dlg, [&ended] { ended = true; });
  // Position and moved flag are taken before WM_INITDIALOG, because OnInitDialog is where a dialog
  // may move itself. PlaceBeforeShowing compares them with the state afterwards to choose between
  // the toolkit's placement and the program's.
  const bool movedBefore = dlg->testAttribute(Qt::WA_Moved);
  const QPoint before = dlg->pos();
  SendMessage(WM_INITDIALOG, 0, 0);
  if (!ended && Dialog() != nullptr) {
    PlaceBeforeShowing(dlg, movedBefore, before);
    // A view's pointer grab would keep the mouse from the box and outlive it.
    ReleaseCapture();
    dlg->setModal(true);
    dlg->exec();
  }
  m_modal = false;
  return m_result;
}

// A null parent keeps the one given to the constructor.
BOOL CDialog::Create(UINT templateId, CWnd* parent) {
  m_templateId = templateId;
  if (parent != nullptr) m_pParentWnd = parent;
  if (!Build()) return FALSE;
  QWidget* w = GetWidget();
  const bool movedBefore = w != nullptr && w->testAttribute(Qt::WA_Moved);
  const QPoint before = w != nullptr ? w->pos() : QPoint();
  SendMessage(WM_INITDIALOG, 0, 0);
  // The handler may have destroyed the widget, shown it already or ended the dialog; each of these
  // skips the show. An ended dialog is recognised by m_result no longer being -1.
  if (GetWidget() != nullptr && GetWidget()->isHidden() && m_result == -1) {
    PlaceBeforeShowing(GetWidget(), movedBefore, before);
    GetWidget()->show();
  }
  return TRUE;
}

// The result is stored before done(), since done() makes exec() return and DoModal then hands out
// m_result, not exec()'s value. The widget is not deleted here.
void CDialog::EndDialog(int result) {
  m_result = result;
  if (QDialog* d = Dialog()) d->done(result);
}

LRESULT CDialog::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  // Goes to the virtual method, so a derived dialog's override runs. DoModal and Create ignore the
  // value returned.
  if (message == WM_INITDIALOG) return OnInitDialog();
  return CWnd::WindowProc(message, wParam, lParam);
}

// This first exchange is also where DDX_Control binds member controls, so an override has to call
// this method before it uses such members.
BOOL CDialog::OnInitDialog() {
  UpdateData(FALSE);
  return TRUE;
}

void CDialog::OnOK() {
  if (!UpdateData(TRUE)) return;
  EndDialog(IDOK);
}

void CDialog::OnCancel() { EndDialog(IDCANCEL); }

// Notifications other than clicks are looked up in m_notify and go no further. Clicks are offered
// to the base class first, so a handler found there for IDOK or IDCANCEL takes the place of OnOK
// or OnCancel.
BOOL CDialog::OnCommand(WPARAM wParam, LPARAM lParam) {
  const UINT id = LOWORD(wParam);
  const UINT code = HIWORD(wParam);
  if (code != BN_CLICKED) {
    auto it = m_notify.find((static_cast<std::uint32_t>(code) << 16) | id);
    if (it == m_notify.end()) return FALSE;
    it->second();
    return TRUE;
  }
  if (CWnd::OnCommand(wParam, lParam)) return TRUE;
  if (id == IDOK) {
    OnOK();
    return TRUE;
  }
  if (id == IDCANCEL) {
    OnCancel();
    return TRUE;
  }
  return FALSE;
}

// The key holds the code in the high half and the id in the low half: EN_CHANGE (0x300) of control
// 1001 (0x3E9) becomes 0x030003E9. The mask makes the id match the LOWORD that OnCommand reads.
// Mapping the same pair again replaces the handler.
void CDialog::MapNotify(UINT code, int id, std::function<void()> handler) {
  m_notify[(static_cast<std::uint32_t>(code) << 16) | static_cast<std::uint32_t>(id & 0xFFFF)] = std::move(handler);
}

// Only a refused exchange is turned into FALSE; other exceptions pass through. Nothing is rolled
// back: members exchanged before the refusal keep their new values.
BOOL CDialog::UpdateData(BOOL save) {
  CDataExchange dx(this, save);
  try {
    DoDataExchange(&dx);
    return TRUE;
  } catch (const CUserException&) {
    return FALSE;
  }
}

// The old button loses its mark before the new one gets it. The id is remembered even when it
// names no push button, and Enter follows that id.
void CDialog::SetDefID(UINT id) {
  if (auto* old = qobject_cast<QPushButton*>(GetDlgItem(static_cast<int>(m_defId)) != nullptr
                                                 ? GetDlgItem(static_cast<int>(m_defId))->GetWidget()
                                                 : nullptr))
    old->setDefault(false);
  m_defId = id;
  if (CWnd* b = GetDlgItem(static_cast<int>(id)))
    if (auto* pb = qobject_cast<QPushButton*>(b->GetWidget())) pb->setDefault(true);
}

void CDialog::SetDlgItemText(int id, const std::string& text) {
  if (CWnd* w = GetDlgItem(id)) w->SetWindowText(text);
}

std::string CDialog::GetDlgItemText(int id) const {
  CWnd* w = GetDlgItem(id);
  return w != nullptr ? w->GetWindowText() : std::string();
}

void CDialog::SetDlgItemInt(int id, int value) { SetDlgItemText(id, std::to_string(value)); }

// Returns 0 for a missing control, text that is no number or a value outside int, so only `ok`
// tells these from a real 0. Parsing in long long lets 3000000000 be read and then refused by the
// range test.
int CDialog::GetDlgItemInt(int id, BOOL* ok) const {
  long long v = 0;
  const bool good = ParseLong(GetDlgItemText(id), v) && v >= INT32_MIN && v <= INT32_MAX;
  if (ok != nullptr) *ok = good;
  return good ? static_cast<int>(v) : 0;
}

void CDialog::CheckDlgButton(int id, UINT check) {
  if (auto* b = dynamic_cast<CButton*>(GetDlgItem(id))) b->SetCheck(static_cast<int>(check));
}

UINT CDialog::IsDlgButtonChecked(int id) const {
  auto* b = dynamic_cast<CButton*>(GetDlgItem(id));
  return b != nullptr ? static_cast<UINT>(b->GetCheck()) : 0;
}

// Goes through every id from firstId to lastId, so the group needs consecutive ids; ids without a
// button are passed over. A checkId outside the range clears them all.
void CDialog::CheckRadioButton(int firstId, int lastId, int checkId) {
  for (int id = firstId; id <= lastId; ++id) CheckDlgButton(id, id == checkId ? 1 : 0);
}

void CDialog::CenterWindow(CWnd* over) {
  QWidget* w = GetWidget();
  if (w == nullptr) return;
  CWnd* ref = over != nullptr ? over : (m_pParentWnd != nullptr ? m_pParentWnd : AfxGetMainWnd());
  QRect area =
      ref != nullptr && ref->GetWidget() != nullptr
          ? QRect(ref->GetWidget()->mapToGlobal(QPoint(0, 0)), ref->GetWidget()->size())
          : (QGuiApplication::primaryScreen() != nullptr ? QGuiApplication::primaryScreen()->availableGeometry()
                                                         : QRect());
  // The reference rectangle is in global coordinates, as a window's position is. Over a window of
  // 800 by 600 at (100, 100) the centre is (499, 399), so a box of 300 by 200 goes to (349, 299).
  // KeepOnScreen then corrects a result that hangs over the edge.
  w->move(area.center() - QPoint(w->width() / 2, w->height() / 2));
  KeepOnScreen(w);
}

// The throw leaves DoDataExchange at once, so the exchanges after the refused one do not run.
// Callers show their message first, and the focus returns to the control afterwards.
void CDataExchange::Fail() {
  if (CWnd* w = m_pDlgWnd->GetDlgItem(m_idLastControl)) w->SetFocus();
  throw CUserException();
}

namespace {

// Records the id before the lookup, so that a check following the exchange knows which control to
// send the focus back to.
CWnd* Item(CDataExchange* dx, int id) {
  dx->m_idLastControl = id;
  return dx->m_pDlgWnd->GetDlgItem(id);
}

// long long holds the limits of both int and unsigned int, so one function serves both checks. It
// does not return, as Fail throws.
void RangeMessage(CDataExchange* dx, long long min, long long max) {
  AfxMessageBox(
      qv::FormatMessage(qv::TryLoadResString(kParseIntRange).value_or(""), {std::to_string(min), std::to_string(max)}),
      MB_OK | MB_ICONEXCLAMATION);
  dx->Fail();
}

}  // namespace

namespace {

// On loading, writes the number as text; on saving, assigns `value` only after the whole text has
// parsed and fits T, so a refused text leaves the member as it was.
template <class T>
void ExchangeInteger(CDataExchange* dx, int id, T& value) {
  CWnd* w = Item(dx, id);
  if (w == nullptr) return;
  if (!dx->m_bSaveAndValidate) {
    w->SetWindowText(std::to_string(value));
    return;
  }
  long long v = 0;
  // The comparison is made before the cast, so "-1" for an unsigned member is refused instead of
  // wrapping to 4294967295.
  if (!ParseLong(w->GetWindowText(), v) || v < static_cast<long long>(std::numeric_limits<T>::min()) ||
      v > static_cast<long long>(std::numeric_limits<T>::max())) {
    AfxMessageBox(kParseInt, MB_OK | MB_ICONEXCLAMATION);
    dx->Fail();
  }
  value = static_cast<T>(v);
}

}  // namespace

void DDX_Text(CDataExchange* dx, int id, int& value) { ExchangeInteger(dx, id, value); }
void DDX_Text(CDataExchange* dx, int id, unsigned int& value) { ExchangeInteger(dx, id, value); }

void DDX_Text(CDataExchange* dx, int id, std::string& value) {
  CWnd* w = Item(dx, id);
  if (w == nullptr) return;
  if (dx->m_bSaveAndValidate) value = w->GetWindowText();
  else w->SetWindowText(value);
}

// A missing control or one of another class makes the cast null, and the member keeps its value.
// The index and slider exchanges below work the same way.
void DDX_Check(CDataExchange* dx, int id, int& value) {
  auto* b = dynamic_cast<CButton*>(Item(dx, id));
  if (b == nullptr) return;
  if (dx->m_bSaveAndValidate) value = b->GetCheck();
  else b->SetCheck(value);
}

// Follows the template order and not the ids: the group runs from `id` to the first entry that is
// not a radio or that starts a new WS_GROUP. With the third radio checked the value is 2. When
// loading, a value such as -1 that matches no index clears the whole group.
void DDX_Radio(CDataExchange* dx, int id, int& value) {
  Item(dx, id);
  const auto& controls = dx->m_pDlgWnd->Controls();
  auto it = std::find_if(controls.begin(), controls.end(), [id](const DlgControl& c) { return c.id == id; });
  if (it == controls.end()) return;
  if (dx->m_bSaveAndValidate) value = -1;
  int index = 0;
  for (auto c = it; c != controls.end() && c->kind == CtrlKind::Radio; ++c, ++index) {
    // The first radio usually carries WS_GROUP itself, so the test leaves it out; otherwise the
    // group would end before it began.
    if (c != it && (c->style & WS_GROUP) != 0) break;
    auto* b = dynamic_cast<CButton*>(dx->m_pDlgWnd->GetDlgItem(c->id));
    // The loop still advances the index, so a radio without a button object does not shift the
    // numbers of those after it.
    if (b == nullptr) continue;
    if (dx->m_bSaveAndValidate) {
      if (b->GetCheck() != 0) value = index;
    } else {
      b->SetCheck(index == value ? 1 : 0);
    }
  }
}

void DDX_CBIndex(CDataExchange* dx, int id, int& index) {
  auto* c = dynamic_cast<CComboBox*>(Item(dx, id));
  if (c == nullptr) return;
  if (dx->m_bSaveAndValidate) index = c->GetCurSel();
  else c->SetCurSel(index);
}

void DDX_LBIndex(CDataExchange* dx, int id, int& index) {
  auto* l = dynamic_cast<CListBox*>(Item(dx, id));
  if (l == nullptr) return;
  if (dx->m_bSaveAndValidate) index = l->GetCurSel();
  else l->SetCurSel(index);
}

void DDX_Slider(CDataExchange* dx, int id, int& value) {
  auto* s = dynamic_cast<CSliderCtrl*>(Item(dx, id));
  if (s == nullptr) return;
  if (dx->m_bSaveAndValidate) value = s->GetPos();
  else s->SetPos(value);
}

void DDX_Control(CDataExchange* dx, int id, CWnd& control) {
  // DoDataExchange runs on each UpdateData, so this call comes again after the first hand-over and
  // must then do nothing.
  if (control.GetWidget() != nullptr) return;  // already handed over
  CWnd* made = dx->m_pDlgWnd->TakeControl(id);
  if (made == nullptr) return;
  QWidget* w = made->GetWidget();
  const bool custom = w != nullptr && w->property("qvCustom").toBool();
  // The made object and the member may be of different classes; the member
  // takes over the widget and the state of a spin.
  if (auto* from = dynamic_cast<CSpinButtonCtrl*>(made)) {
    if (auto* to = dynamic_cast<CSpinButtonCtrl*>(&control)) {
      to->m_buddy = from->m_buddy;
      to->m_setBuddyInt = from->m_setBuddyInt;
    }
  }
  // The widget is detached before its old object is deleted because the member takes over that
  // same widget next.
  made->DetachWidget();
  delete made;
  control.AttachWidget(w, custom);
  control.SetDlgCtrlID(id);
}

// Both limits are allowed values, and loading is not checked. Call it right after the exchange of
// the same control, since a refusal sends the focus to the last control exchanged.
void DDV_MinMaxInt(CDataExchange* dx, int value, int min, int max) {
  if (dx->m_bSaveAndValidate && (value < min || value > max)) RangeMessage(dx, min, max);
}

void DDV_MinMaxUInt(CDataExchange* dx, unsigned int value, unsigned int min, unsigned int max) {
  if (dx->m_bSaveAndValidate && (value < min || value > max)) RangeMessage(dx, min, max);
}

// size() counts the bytes of the string, so a letter stored in several bytes counts more than
// once. A text of exactly maxChars passes.
void DDV_MaxChars(CDataExchange* dx, const std::string& value, int maxChars) {
  if (dx->m_bSaveAndValidate && static_cast<int>(value.size()) > maxChars) {
    AfxMessageBox(qv::FormatMessage(qv::TryLoadResString(kParseStringSize).value_or(""), {std::to_string(maxChars)}),
                  MB_OK | MB_ICONEXCLAMATION);
    dx->Fail();
  }
}
