#pragma once

// The one global, modeless progress dialog of long operations. Nested
// operations share it through a nesting count. The calls that move the bar
// let the program breathe (pending messages, idle work) and report whether
// the user has cancelled: 0 means "stop".

#include <functional>
#include <memory>
#include <string>

#include "platform/ui/controls.h"
#include "platform/ui/dialog.h"

class CProgressDlg : public CDialog {
 public:
  static constexpr UINT kTemplate = 185;
  static constexpr int kBar = 1168, kMessage = 1088, kPicture = 1089;

  CProgressDlg(UINT messageId, BOOL cancellable, CWnd* parent = nullptr);
  ~CProgressDlg() override;

  // Puts the text (when given) into the dialog and the main frame's status bar.
  void SetText(const std::string* text);
  // 0 keeps the text.
  void SetTextId(UINT id);
  // Dispatches waiting messages (mouse input outside the dialog is dropped)
  // and runs the idle work; 1 while the dialog lives, 0 once cancelled.
  int PumpMessages();
  CProgressCtrl& Bar() { return m_bar; }

  int m_nesting = 0;
  BOOL m_cancellable = FALSE;

  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange* dx) override;

 protected:
  void OnCancel() override;

 private:
  CProgressCtrl m_bar;
  std::unique_ptr<CWaitCursor> m_wait;
  UINT m_messageId;
};

// The dialog in use, or null.
CProgressDlg* AppGetProgressDialog();

int AppBeginProgress(UINT messageId, BOOL cancellable);
int AppEndProgress();
int AppSetProgressPos(int pos);
int AppGetProgressPos();
int AppSetProgressStep(int step);
int AppDeltaProgressPos(int delta);
int AppStepProgress();
int AppSetProgressRange(short low, short high);
int AppSetProgressText(const std::string& text);

// The score layer keeps its active score across the dialog's end through
// these (the score layer installs them; null ones are skipped).
struct ProgressActiveScore {
  std::function<void*()> get;
  std::function<void(void*)> set;
};
void SetProgressActiveScore(ProgressActiveScore hooks);
