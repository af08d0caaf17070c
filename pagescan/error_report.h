#pragma once

// The Error Report after a failed acquisition: the image library's kept
// messages (the scanner's own reason among them), which the user can save,
// copy or clear.

#include <string>
#include <vector>

#include "image/raster_image.h"
#include "platform/ui/dialog.h"

namespace qv::pagescan {

enum : UINT { kDlgErrorReport = 11005 };
enum : unsigned { kMsgLogNotSaved = 63412 };
enum : int { kIdErrorStack = 11016, kIdSaveLog = 11017, kIdLogToClipboard = 11018, kIdClearLog = 11019 };

// The error stack as the dialog shows it: one numbered entry per message,
// each line ending in CR LF.
std::string ErrorStackText(const std::vector<ImgMessage>& messages);

class CErrorReportDlg : public CDialog {
 public:
  explicit CErrorReportDlg(CWnd* parent = nullptr);

  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange* dx) override;

  // The three log buttons; Save Log asks where, then SaveLog writes. A
  // file replaced keeps what it held unless the log is written whole;
  // *reason says why not.
  void OnSaveLog();
  bool SaveLog(const std::string& path, std::string* reason = nullptr);
  void OnToClipboard();
  void OnClearLog();

 private:
  std::string m_stack;
};

// After an acquisition: result 0 shows nothing and gives 0; any other
// result beeps, shows the Error Report and gives 1.
int ImgShowErrorReport(int result, CWnd* parent = nullptr);

}  // namespace qv::pagescan
