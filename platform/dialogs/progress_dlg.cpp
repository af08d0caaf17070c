/*
 * Drives the progress dialog that long operations share. AppBeginProgress creates it or raises its
 * nesting count, the calls that move the bar or change the text end in PumpMessages, and
 * AppEndProgress deletes the dialog once the count falls below 1. The link between these calls is
 * g_progress: a cancel dispatched inside a pump clears it, so that pump and the calls after it
 * return 0 until another begin creates a new dialog.
 */
#include "platform/dialogs/progress_dlg.h"

#include <QApplication>
#include <QTimer>
#include <QWidget>

#include "platform/core/resources.h"
#include "platform/ui/control_bars.h"
#include "platform/ui/dispatch.h"
#include "platform/ui/frame_wnd.h"
#include "platform/ui/win_app.h"

namespace {

// Set last in the constructor. The destructor and OnCancel clear it only while it still points at
// their own object, so the delayed deletion of a cancelled dialog cannot wipe out its successor.
CProgressDlg* g_progress = nullptr;
ProgressActiveScore g_activeScore;

constexpr short kDefaultHigh = 1000;

// Looks the template up first, so constructing a second dialog does not register it again.
void RegisterTemplate() {
  if (FindDialogTemplate(CProgressDlg::kTemplate) != nullptr) return;
  RegisterDialogTemplate(CProgressDlg::kTemplate, {"",
                                                   // Three lines of message: a file's name sits
                                                   // between the operation and "Please wait".
                                                   {260, 80},
                                                   {{CProgressDlg::kPicture, CtrlKind::Icon, "", {8, 8, 28, 28}},
                                                    {CProgressDlg::kMessage, CtrlKind::Static, "", {36, 6, 252, 38}},
                                                    {CProgressDlg::kBar, CtrlKind::Progress, "", {36, 42, 252, 52}},
                                                    {IDOK, CtrlKind::Button, "OK", {0, 0, 1, 1}, WS_INVISIBLE},
                                                    {IDCANCEL, CtrlKind::Button, "Cancel", {106, 60, 156, 74}}}});
}

// Drops mouse and key input meant for anything but the dialog while it
// pumps: the operation's document must not be edited under it.
class InputGate : public QObject {
 public:
  // A filter on the application object sees events before their receivers do, which is why one
  // filter covers the whole program. It lasts only as long as the gate.
  explicit InputGate(QWidget* dialog) : m_dialog(dialog) { QCoreApplication::instance()->installEventFilter(this); }
  ~InputGate() override { QCoreApplication::instance()->removeEventFilter(this); }
  bool eventFilter(QObject* obj, QEvent* ev) override {
    switch (ev->type()) {
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonRelease:
      case QEvent::MouseButtonDblClick:
      case QEvent::MouseMove:
      case QEvent::Wheel:
      case QEvent::KeyPress:
      case QEvent::KeyRelease:
      case QEvent::ShortcutOverride: {
        auto* w = qobject_cast<QWidget*>(obj);
        return w == nullptr || m_dialog == nullptr || (w != m_dialog && !m_dialog->isAncestorOf(w));
      }
      default:
        return false;
    }
  }

 private:
  // Becomes null when the widget is destroyed, which a cancel during the pump can cause;
  // eventFilter tests it before asking for its children.
  QPointer<QWidget> m_dialog;
};

// Tests both because the object can outlive its window.
bool Alive() { return g_progress != nullptr && g_progress->GetWidget() != nullptr; }

// Needs a live g_progress; the callers check that first.
void ResetBar() {
  g_progress->Bar().SetRange(0, kDefaultHigh);
  g_progress->Bar().SetPos(0);
}

}  // namespace

// OnInitDialog reads m_cancellable and m_messageId, so both are set in the initializer list,
// before Create. The template must be registered by then too.
CProgressDlg::CProgressDlg(UINT messageId, BOOL cancellable, CWnd* parent)
    : CDialog(kTemplate, parent), m_cancellable(cancellable), m_messageId(messageId) {
  RegisterTemplate();
  Create(kTemplate, parent != nullptr ? parent : AfxGetMainWnd());
  m_wait = std::make_unique<CWaitCursor>();
  m_nesting = 0;
  g_progress = this;
}

BOOL CProgressDlg::OnInitDialog() {
  // Goes first because its data exchange attaches m_bar to the control, and the bar is used below.
  CDialog::OnInitDialog();
  // The button and the icon exclude each other: a cancellable dialog shows Cancel, any other shows
  // the icon.
  GetDlgItem(IDCANCEL)->ShowWindow(m_cancellable ? SW_SHOW : SW_HIDE);
  GetDlgItem(kPicture)->ShowWindow(m_cancellable ? SW_HIDE : SW_SHOW);
  static_cast<CStatic*>(GetDlgItem(kPicture))->SetIcon(SystemIcon::Asterisk);
  m_bar.SetRange(0, kDefaultHigh);
  m_bar.SetPos(0);
  SetTextId(m_messageId);
  CenterWindow();
  return TRUE;
}

void CProgressDlg::DoDataExchange(CDataExchange* dx) { DDX_Control(dx, kBar, m_bar); }

CProgressDlg::~CProgressDlg() {
  if (g_progress == this) g_progress = nullptr;
  m_wait.reset();
  if (auto* frame = dynamic_cast<CFrameWnd*>(AfxGetMainWnd())) {
    if (CStatusBar* bar = frame->GetMessageBar())
      bar->SetPaneText(0, qv::TryLoadResString(AFX_IDS_IDLEMESSAGE).value_or(""), TRUE);
  }
  DestroyWindow();
}

// With a null text the dialog keeps its message, but the message is still read back and copied to
// the status bar.
void CProgressDlg::SetText(const std::string* text) {
  if (GetWidget() == nullptr) return;
  if (text != nullptr) SetDlgItemText(kMessage, *text);
  if (auto* frame = dynamic_cast<CFrameWnd*>(AfxGetMainWnd())) {
    if (CStatusBar* bar = frame->GetMessageBar()) bar->SetPaneText(0, GetDlgItemText(kMessage), TRUE);
  }
}

void CProgressDlg::SetTextId(UINT id) {
  if (id == 0) {
    SetText(nullptr);
    return;
  }
  // An id without a string blanks the message.
  const std::string text = qv::TryLoadResString(id).value_or("");
  SetText(&text);
}

// Touches no member after the events are dispatched, only g_progress: a cancel among them clears
// it and schedules the deletion of this object.
int CProgressDlg::PumpMessages() {
  if (!m_cancellable) return 1;
  {
    // A long operation must not see its document closed or saved under it by
    // a menu or key command while it breathes.
    qv::ui::CommandLock lock;
    InputGate gate(GetWidget());
    if (Alive()) QCoreApplication::processEvents(QEventLoop::AllEvents);
  }
  // Idle work runs after the lock and the gate have been released. Alive() is asked again because
  // the events just handled may have cancelled the dialog.
  if (Alive() && AfxGetApp() != nullptr) AfxGetApp()->RunIdle();
  return g_progress != nullptr ? 1 : 0;
}

void CProgressDlg::OnCancel() {
  if (!m_cancellable) return;  // Escape must not stop what cannot be stopped
  // Cleared before the window goes, so that the operation's next call already reports 0.
  if (g_progress == this) g_progress = nullptr;
  EndDialog(IDCANCEL);
  DestroyWindow();
  // Nobody can reach the dialog any more: let it go once this handler is done.
  QTimer::singleShot(0, [this] { delete this; });
}

CProgressDlg* AppGetProgressDialog() { return g_progress; }

void SetProgressActiveScore(ProgressActiveScore hooks) { g_activeScore = std::move(hooks); }

// The first begin returns 1 without pumping. A nested one ignores its cancellable argument,
// replaces the message and resets the bar, so the outer operation's range and position are lost.
int AppBeginProgress(UINT messageId, BOOL cancellable) {
  if (g_progress == nullptr) {
    auto* dlg = new CProgressDlg(messageId, cancellable, AfxGetMainWnd());
    dlg->m_nesting = 1;
    return 1;
  }
  if (g_progress->GetWidget() == nullptr) {
    // Its window went behind its back: forget it.
    delete g_progress;
    g_progress = nullptr;
    return 0;
  }
  ++g_progress->m_nesting;
  g_progress->SetTextId(messageId);
  ResetBar();
  return g_progress->PumpMessages();
}

// After two begins the count is 2: the first end lowers it to 1, resets the bar and returns 1, and
// the second reaches 0 and deletes the dialog. After a cancel it returns 0 at once.
int AppEndProgress() {
  if (!Alive()) return 0;
  // Fetched before the delete, so that it can be handed back afterwards.
  void* score = g_activeScore.get ? g_activeScore.get() : nullptr;
  if (--g_progress->m_nesting < 1) {
    delete g_progress;
    if (g_activeScore.set) g_activeScore.set(score);
    return g_progress == nullptr ? 1 : 0;
  }
  ResetBar();
  return 1;
}

int AppSetProgressPos(int pos) {
  if (!Alive()) return 0;
  g_progress->Bar().SetPos(pos);
  return g_progress->PumpMessages();
}

// An answer of 0 means either no dialog or a bar standing at 0.
int AppGetProgressPos() { return Alive() ? g_progress->Bar().GetPos() : 0; }

// Passes on the result of SetStep, the former step, and does not pump.
int AppSetProgressStep(int step) { return Alive() ? g_progress->Bar().SetStep(step) : 0; }

int AppDeltaProgressPos(int delta) {
  if (!Alive()) return 0;
  g_progress->Bar().OffsetPos(delta);
  return g_progress->PumpMessages();
}

int AppStepProgress() {
  if (!Alive()) return 0;
  g_progress->Bar().StepIt();
  return g_progress->PumpMessages();
}

// Does not pump, so a cancel still waiting in the queue is not noticed here.
int AppSetProgressRange(short low, short high) {
  if (!Alive()) return 0;
  g_progress->Bar().SetRange(low, high);
  return 1;
}

int AppSetProgressText(const std::string& text) {
  if (!Alive()) return 0;
  g_progress->SetText(&text);
  return g_progress->PumpMessages();
}
