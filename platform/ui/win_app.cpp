/*
 * Ties one application object to Qt's event loop. Constructing it sets g_app and installs the
 * hooks that bring key messages and handler exceptions to it and posted messages to their windows;
 * the destructor takes them out again. Run hands control to QApplication::exec, and the
 * dispatcher's aboutToBlock signal then calls RunIdle before the loop sleeps. The message box
 * functions all end in ShowMessageBox, which asks an installed hook for the answer before it
 * builds a QMessageBox.
 */
#include "platform/ui/win_app.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QGridLayout>
#include <QMessageBox>
#include <QPushButton>
#include <QSpacerItem>
#include <QThread>

#include "platform/core/message_post.h"
#include "platform/core/resources.h"
#include "platform/ui/dispatch.h"
#include "platform/ui/doc_template.h"
#include "platform/ui/document.h"
#include "platform/ui/frame_wnd.h"
#include "platform/ui/message_box_count.h"

namespace {
// The program's title in the string table.
constexpr unsigned kStrAppTitle = 57344;

CWinApp* g_app = nullptr;
qv::ui::MessageBoxHook g_messageBoxHook = nullptr;
unsigned long g_messageBoxes = 0;
// Room a window manager's title bar takes beside the caption: its icon and
// the minimise, maximise and close buttons.
constexpr int kTitleBarButtonsWidth = 140;

bool PreTranslate(MSG* msg) { return g_app != nullptr && g_app->PreTranslateMessage(msg); }
void OnException(std::exception_ptr e) {
  if (g_app != nullptr) g_app->OnHandlerException(e);
}
}  // namespace

// Keeps the Qt connection type out of the header, which only declares this struct. Because m_idle
// is a unique_ptr to it, the constructor and destructor must stay in a source file where the
// struct is complete.
struct CWinApp::IdleConnection {
  QMetaObject::Connection connection;
};

CWinApp::CWinApp() : m_idle(std::make_unique<IdleConnection>()) {
  g_app = this;
  // A window without a caption shows the application's name; left alone,
  // that is the executable's file name.
  if (const std::optional<std::string> title = qv::TryLoadResString(kStrAppTitle))
    QCoreApplication::setApplicationName(QString::fromStdString(*title));
  qv::ui::SetPreTranslateHook(&PreTranslate);
  qv::ui::SetHandlerExceptionHook(&OnException);
  qv::SetMessagePoster(&PostWindowMessageToWnd);
  HookIdle();
}

void CWinApp::HookIdle() {
  // Idle work runs when the queue is empty, just before the loop sleeps. The
  // object may be made before the QApplication; Run hooks it then.
  if (m_idle->connection) return;
  // Without a dispatcher the connection stays empty and a later call tries again. The lambda holds
  // a bare `this`, so the destructor has to disconnect it.
  if (auto* dispatcher = QAbstractEventDispatcher::instance(QThread::currentThread()))
    m_idle->connection = QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, [this] { RunIdle(); });
}

// The order matters: idle work is cut off first, the templates go while AfxGetApp still answers,
// and the hooks come out last. They are removed only while g_app is this object, so an application
// made later keeps its own.
CWinApp::~CWinApp() {
  QObject::disconnect(m_idle->connection);
  m_templates.clear();
  if (g_app == this) {
    g_app = nullptr;
    qv::ui::SetPreTranslateHook(nullptr);
    qv::ui::SetHandlerExceptionHook(nullptr);
    qv::SetMessagePoster(nullptr);
  }
}

CWinApp* AfxGetApp() { return g_app; }
CWnd* AfxGetMainWnd() { return g_app != nullptr ? g_app->m_pMainWnd : nullptr; }

int CWinApp::Run() {
  HookIdle();
  QApplication::exec();
  return ExitInstance();
}

// By default idle work takes two passes: count 0 updates the bars and returns TRUE, count 1
// returns FALSE and ends RunIdle's loop. A main window that is missing or is no frame gives a null
// cast and is skipped.
BOOL CWinApp::OnIdle(long count) {
  if (count == 0) {
    if (auto* frame = dynamic_cast<CFrameWnd*>(m_pMainWnd)) frame->UpdateBars();
  }
  return count < 1;
}

void CWinApp::RunIdle() {
  // Idle work may pump messages itself, which leads back here through PumpWaitingMessages or a
  // nested event loop; the flag turns that inner call into nothing.
  if (m_inIdle) return;
  m_inIdle = true;
  for (long count = 0;; ++count) {
    // Starts as FALSE on each pass, so an OnIdle cut short by an exception ends the loop instead
    // of being run again at once.
    BOOL more = FALSE;
    qv::ui::GuardedCall([&] { more = OnIdle(count); });
    if (!more) break;
  }
  m_inIdle = false;
}

void CWinApp::PumpWaitingMessages() {
  QCoreApplication::sendPostedEvents();
  QCoreApplication::processEvents(QEventLoop::AllEvents);
  // Called outright because processEvents does not wait here, so the signal that normally starts
  // idle work cannot be counted on.
  if (g_app != nullptr) g_app->RunIdle();
}

BOOL CWinApp::PreTranslateMessage(MSG* msg) {
  // The window chain up to the first dialog; a dialog keeps its keys.
  bool inDialog = false;
  bool mainInChain = false;
  // A handle of 0, which the key filter sends for a widget outside every CWnd, gives null here and
  // skips the loop.
  for (CWnd* w = CWnd::FromHandle(msg->hwnd); w != nullptr; w = w->GetParent()) {
    if (w->PreTranslateMessage(msg)) return TRUE;
    if (w == m_pMainWnd) mainInChain = true;
    if (w->IsDialogWindow()) {
      inDialog = true;
      break;
    }
  }
  // A window whose parents do not lead to the main window still offers it the key. When the chain
  // did reach the main window it has already declined, and is not asked twice.
  if (!inDialog && !mainInChain && m_pMainWnd != nullptr) return m_pMainWnd->PreTranslateMessage(msg);
  return FALSE;
}

UINT CWinApp::FindAccelerator(const MSG& msg) const {
  if (msg.message != WM_KEYDOWN && msg.message != WM_SYSKEYDOWN) return 0;
  const bool shift = GetKeyState(VK_SHIFT) < 0;
  const bool ctrl = GetKeyState(VK_CONTROL) < 0;
  const bool alt = GetKeyState(VK_MENU) < 0;
  // The modifiers must match exactly and the first fitting entry wins. An entry for S with
  // FCONTROL answers Ctrl+S but not Ctrl+Shift+S, where shift is true and FSHIFT is clear.
  for (const ACCEL& a : m_accelerators) {
    if (a.key != msg.wParam) continue;
    if (((a.fVirt & FSHIFT) != 0) != shift || ((a.fVirt & FCONTROL) != 0) != ctrl || ((a.fVirt & FALT) != 0) != alt)
      continue;
    return a.cmd;
  }
  return 0;
}

void CWinApp::OnHandlerException(std::exception_ptr error) {
  std::string what = "An unexpected error occurred.";
  // Rethrowing is how the type inside an exception_ptr is found out. Anything not derived from
  // std::exception leaves just the general sentence.
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    what += "\n";
    what += e.what();
  } catch (...) {
  }
  AfxMessageBox(what, MB_OK | MB_ICONSTOP);
}

void CWinApp::AddDocTemplate(CDocTemplate* tmpl) {
  // Must come before the insertion, while size() is still this template's index: the third one
  // finds 2 there and gets 1u << 2 = 4.
  tmpl->m_kindBit = 1u << m_templates.size();
  m_templates.emplace_back(tmpl);
}

CDocument* CWinApp::OpenDocumentFile(const std::string& path) {
  if (m_templates.empty()) return nullptr;
  return m_templates.front()->OpenDocumentFile(path.c_str());
}

BOOL CWinApp::SaveAllModified() {
  // The first template that refuses ends the loop, so those after it are not asked.
  for (auto& t : m_templates)
    if (!t->SaveAllModified()) return FALSE;
  return TRUE;
}

void CWinApp::CloseAllDocuments(BOOL endSession) {
  for (auto& t : m_templates) t->CloseAllDocuments(endSession);
}

void CWinApp::OnFileNew() {
  if (!m_templates.empty()) m_templates.front()->OpenDocumentFile(nullptr);
}

namespace qv::ui {
MessageBoxHook SetMessageBoxHook(MessageBoxHook hook) {
  MessageBoxHook old = g_messageBoxHook;
  g_messageBoxHook = hook;
  return old;
}
unsigned long MessageBoxesShown() { return g_messageBoxes; }
std::optional<int> HookedMessageBox(const std::string& caption, const std::string& text, UINT type) {
  // Counted before the hook is looked at, so boxes really shown to the user are in the total too.
  // An empty result tells the caller to show its own box.
  ++g_messageBoxes;
  if (g_messageBoxHook == nullptr) return std::nullopt;
  return g_messageBoxHook(caption, text, type);
}
}  // namespace qv::ui

namespace {
int ShowMessageBox(const std::string& caption, const std::string& text, UINT type, QWidget* owner) {
  if (const std::optional<int> answer = qv::ui::HookedMessageBox(caption, text, type)) return *answer;
  // A window that still held the mouse grab would receive the clicks meant for the box.
  ReleaseCapture();
  QMessageBox box(owner);
  box.setWindowTitle(QString::fromStdString(caption));
  box.setText(QString::fromStdString(text));
  switch (type & MB_ICONMASK) {
    case MB_ICONSTOP:
      box.setIcon(QMessageBox::Critical);
      break;
    case MB_ICONQUESTION:
      box.setIcon(QMessageBox::Question);
      break;
    case MB_ICONEXCLAMATION:
      box.setIcon(QMessageBox::Warning);
      break;
    case MB_ICONINFORMATION:
      box.setIcon(QMessageBox::Information);
      break;
    default:
      break;
  }
  struct Choice {
    QMessageBox::StandardButton button;
    int result;
  };
  std::vector<Choice> choices;
  switch (type & MB_TYPEMASK) {
    case MB_OKCANCEL:
      choices = {{QMessageBox::Ok, IDOK}, {QMessageBox::Cancel, IDCANCEL}};
      break;
    case MB_ABORTRETRYIGNORE:
      choices = {{QMessageBox::Abort, IDABORT}, {QMessageBox::Retry, IDRETRY}, {QMessageBox::Ignore, IDIGNORE}};
      break;
    case MB_YESNOCANCEL:
      choices = {{QMessageBox::Yes, IDYES}, {QMessageBox::No, IDNO}, {QMessageBox::Cancel, IDCANCEL}};
      break;
    case MB_YESNO:
      choices = {{QMessageBox::Yes, IDYES}, {QMessageBox::No, IDNO}};
      break;
    case MB_RETRYCANCEL:
      choices = {{QMessageBox::Retry, IDRETRY}, {QMessageBox::Cancel, IDCANCEL}};
      break;
    default:
      choices = {{QMessageBox::Ok, IDOK}};
      break;
  }
  QMessageBox::StandardButtons buttons;
  for (const Choice& c : choices) buttons |= c.button;
  box.setStandardButtons(buttons);
  // An index into choices, whose order therefore matters: MB_YESNOCANCEL with MB_DEFBUTTON2 gives
  // 1, the No button. An index past the end, such as 2 for MB_OKCANCEL, sets no default here.
  const std::size_t def = (type & MB_DEFBUTTON3) ? 2 : (type & MB_DEFBUTTON2) ? 1 : 0;
  if (def < choices.size()) box.setDefaultButton(choices[def].button);
  // A short message would make the box narrower than its caption, and the
  // window manager then cuts the program's name short.
  if (auto* grid = qobject_cast<QGridLayout*>(box.layout())) {
    const int title = box.fontMetrics().horizontalAdvance(box.windowTitle()) + kTitleBarButtonsWidth;
    // An item of zero height in a new last row, spanning all columns, forces the width. The layout
    // takes ownership of it.
    grid->addItem(new QSpacerItem(title, 0, QSizePolicy::Minimum, QSizePolicy::Fixed), grid->rowCount(), 0, 1,
                  grid->columnCount());
  }
  const int pressed = box.exec();
  for (const Choice& c : choices)
    if (c.button == pressed) return c.result;
  // Reached when exec returns none of the offered buttons: a box with one button then counts as
  // confirmed, a box with more as cancelled.
  return choices.size() == 1 ? IDOK : IDCANCEL;
}
}  // namespace

int AfxMessageBox(const std::string& text, UINT type) {
  return ShowMessageBox(qv::TryLoadResString(kStrAppTitle).value_or(""), text, type,
                        AfxGetMainWnd() != nullptr ? AfxGetMainWnd()->GetWidget() : nullptr);
}

int CaptionedMessageBox(const std::string& text, const std::string& caption, UINT type) {
  return ShowMessageBox(caption.empty() ? qv::TryLoadResString(kStrAppTitle).value_or("") : caption, text, type,
                        nullptr);
}

int AfxMessageBox(UINT stringId, UINT type) { return AfxMessageBox(qv::TryLoadResString(stringId).value_or(""), type); }

int AfxMessageBoxArg(UINT stringId, const std::string& arg, UINT type) {
  return AfxMessageBox(qv::FormatMessage(qv::TryLoadResString(stringId).value_or(""), {arg}), type);
}
