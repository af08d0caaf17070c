/*
 * Shows the image library's messages as numbered text that the user can save, copy or clear.
 * ImgShowErrorReport opens the dialog for a nonzero result, and OnInitDialog turns the messages
 * into m_stack. That one string then feeds the edit control, the saved file and the clipboard, so
 * all three agree. Clearing empties both the library's messages and the string.
 */
#include "pagescan/error_report.h"

#include <exception>

#include "platform/core/clipboard.h"
#include "platform/core/file.h"
#include "platform/core/resources.h"
#include "platform/ui/common_dialogs.h"
#include "platform/ui/controls.h"
#include "platform/ui/system.h"
#include "platform/ui/win_app.h"

namespace qv::pagescan {

namespace {

// The clipboard's plain-text format.
constexpr const char* kClipboardText = "CF_TEXT";
constexpr const char* kLogFilter = "Text Files (*.txt)|*.txt|All Files (*.*)|*.*||";

void RegisterErrorReportTemplate() {
  using K = CtrlKind;
  RegisterDialogTemplate(kDlgErrorReport, {"Error Report",
                                           {320, 170},
                                           {{0, K::Static, "&Error Stack:", {8, 6, 200, 16}},
                                            {kIdErrorStack, K::MultiEdit, "", {8, 18, 312, 140}, ES_READONLY},
                                            {kIdSaveLog, K::Button, "&Save Log...", {8, 148, 76, 162}},
                                            {kIdLogToClipboard, K::Button, "&To Clipboard", {84, 148, 152, 162}},
                                            {kIdClearLog, K::Button, "&Clear Log", {160, 148, 228, 162}},
                                            {IDCANCEL, K::DefButton, "&Close", {244, 148, 312, 162}}}});
}

}  // namespace

// A first message "Bad strip" of level 2 from function "Read" gives "[1] Bad strip (2)" and then
// "Read" on a line of its own. Without a function the second line is left out; no messages give an
// empty string.
std::string ErrorStackText(const std::vector<ImgMessage>& messages) {
  std::string text;
  int number = 0;
  for (const ImgMessage& m : messages) {
    text += "[" + std::to_string(++number) + "] " + m.text + " (" + std::to_string(m.level) + ")\r\n";
    if (!m.function.empty()) text += m.function + "\r\n";
  }
  return text;
}

CErrorReportDlg::CErrorReportDlg(CWnd* parent) : CDialog(kDlgErrorReport, parent) {
  RegisterErrorReportTemplate();
  MapCommand(kIdSaveLog, [this] { OnSaveLog(); });
  MapCommand(kIdLogToClipboard, [this] { OnToClipboard(); });
  MapCommand(kIdClearLog, [this] { OnClearLog(); });
}

BOOL CErrorReportDlg::OnInitDialog() {
  // Filled before the base call, whose data exchange copies m_stack into the edit control.
  m_stack = ErrorStackText(ImgPeekMessages());
  return CDialog::OnInitDialog();
}

void CErrorReportDlg::DoDataExchange(CDataExchange* dx) { DDX_Text(dx, kIdErrorStack, m_stack); }

void CErrorReportDlg::OnSaveLog() {
  CFileDialog dialog(FALSE, "txt", "errors.txt", OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, kLogFilter, this);
  if (dialog.DoModal() != IDOK) return;
  std::string reason;
  if (!SaveLog(dialog.GetPathName(), &reason))
    AfxMessageBox(FormatResString(kMsgLogNotSaved, {dialog.GetPathName()}) + "\n" + reason, MB_OK | MB_ICONEXCLAMATION);
}

// Turns an exception from the write into false, with its text in *reason when the caller passed
// one.
bool CErrorReportDlg::SaveLog(const std::string& path, std::string* reason) {
  try {
    WriteWholeFileAtomic(path, m_stack.data(), m_stack.size());
    return true;
  } catch (const std::exception& e) {
    if (reason) *reason = e.what();
    return false;
  }
}

void CErrorReportDlg::OnToClipboard() {
  AppClipboard().SetData({{kClipboardText, std::vector<std::uint8_t>(m_stack.begin(), m_stack.end())}});
}

void CErrorReportDlg::OnClearLog() {
  // The messages returned are dropped: the call is made to empty the library's store, so a later
  // report does not show them again.
  ImgTakeMessages();
  m_stack.clear();
  // FALSE copies from the member to the control, which blanks the text on screen.
  UpdateData(FALSE);
}

int ImgShowErrorReport(int result, CWnd* parent) {
  if (result == 0) return 0;
  MessageBeep(MB_ICONHAND);
  // Without a parent the report belongs to the main window.
  CErrorReportDlg dialog(parent ? parent : AfxGetMainWnd());
  dialog.DoModal();
  return 1;
}

}  // namespace qv::pagescan
