#pragma once

// The application object: the message loop with idle processing, the
// catch-all around message handling, the accelerator table, the document
// templates and the command target of last resort. One per program, created
// after the QApplication.

#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/cmd_target.h"
#include "platform/ui/wnd.h"

class CDocTemplate;
class CDocument;
class CFrameWnd;

struct ACCEL {
  BYTE fVirt = FVIRTKEY;
  WORD key = 0;
  WORD cmd = 0;
};

// The recent files of every File menu: the framework's command ids, one a
// file, routed to the application.
inline constexpr UINT kCmdMruFirst = 57616;
inline constexpr int kMruCount = 4;

class CWinApp : public CCmdTarget {
 public:
  CWinApp();
  ~CWinApp() override;

  CWnd* m_pMainWnd = nullptr;

  virtual BOOL InitInstance() { return TRUE; }
  virtual int ExitInstance() { return 0; }
  // Runs the message loop until the program quits (main calls InitInstance
  // first); returns ExitInstance().
  virtual int Run();
  // Idle work; the framework calls it with counts 0, 1, 2, ... while it
  // returns TRUE. Count 0 updates the main frame's bars.
  virtual BOOL OnIdle(long count);
  // Key messages before their window: the window chain, then the frame's
  // accelerators. TRUE eats the message.
  virtual BOOL PreTranslateMessage(MSG* msg);
  // An exception escaped a message handler; the message is dropped. The
  // default tells the user.
  virtual void OnHandlerException(std::exception_ptr error);

  // Runs OnIdle with counts 0, 1, ... until it returns FALSE.
  void RunIdle();
  // Dispatches every waiting event, then runs the idle work.
  static void PumpWaitingMessages();

  // The one accelerator table of the program.
  void SetAccelerators(std::vector<ACCEL> table) { m_accelerators = std::move(table); }
  const std::vector<ACCEL>& Accelerators() const { return m_accelerators; }
  // Matches a key message against the table; the command id or 0.
  UINT FindAccelerator(const MSG& msg) const;

  // Document templates, owned. Each gets the next kind bit (0x01, 0x02, ...).
  void AddDocTemplate(CDocTemplate* tmpl);
  const std::vector<std::unique_ptr<CDocTemplate>>& DocTemplates() const { return m_templates; }
  virtual CDocument* OpenDocumentFile(const std::string& path);
  // A document opened or saved under a name offers it to the File menu's
  // list of recent files; the program keeps that list.
  virtual void AddToRecentFileList(const std::string& /*path*/) {}
  BOOL SaveAllModified();
  void CloseAllDocuments(BOOL endSession);

  // Standard commands shared by the frames.
  void OnFileNew();

 private:
  std::vector<ACCEL> m_accelerators;
  std::vector<std::unique_ptr<CDocTemplate>> m_templates;
  void HookIdle();
  bool m_inIdle = false;
  struct IdleConnection;
  std::unique_ptr<IdleConnection> m_idle;
};

CWinApp* AfxGetApp();
CWnd* AfxGetMainWnd();

// A message box: the text, the type (MB_*), the main window as parent.
// Returns the pressed button (IDOK ... IDNO).
int AfxMessageBox(const std::string& text, UINT type = MB_OK);
// The same with a string-table id; "%1" in it takes `arg` when given.
int AfxMessageBox(UINT stringId, UINT type = MB_OK);
int AfxMessageBoxArg(UINT stringId, const std::string& arg, UINT type = MB_OK);
// A box of its own with the given caption (the program's name when empty)
// and no owner window.
int CaptionedMessageBox(const std::string& text, const std::string& caption, UINT type = MB_OK);

namespace qv::ui {
// Tests answer message boxes through this hook (caption, text, type) -> button.
using MessageBoxHook = int (*)(const std::string& caption, const std::string& text, UINT type);
MessageBoxHook SetMessageBoxHook(MessageBoxHook hook);
// Counts a box about to show; with a hook installed, the hook's answer
// (the program's own boxes answer through it as the system's do).
std::optional<int> HookedMessageBox(const std::string& caption, const std::string& text, UINT type);
}  // namespace qv::ui
