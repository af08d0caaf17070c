#pragma once

// The Auto Save Options dialog: the rule (every so many minutes, every so
// many edits, whichever comes first, or never) and the autosave file. The
// file part sits below and is hidden until the dialog is double-clicked.

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/ui/dialog.h"

namespace qv::scoredoc {

struct AutoSaveOptions {
  int minutes = 15;
  int edits = 75;
  int mode = 2;  // 0 minutes, 1 edits, 2 whichever first, 3 never
  std::string file;
};

// Options > Auto Save...: the dialog over the document settings block
// (minutes at 0, edits at 2, rule at 8) and the file; true when OK changed
// them.
inline constexpr UINT kCmdAutoSaveOptions = 32893;
bool RunAutoSaveOptions(std::uint8_t* documentSettings, std::size_t size, std::string& file, CWnd* parent);

class CAutoSaveDlg : public CDialog {
 public:
  static constexpr UINT kTemplate = 172;
  static constexpr int kRuleFirst = 1056, kRuleEdits = 1057, kRuleEither = 1058, kRuleNever = 1059;
  static constexpr int kMinutes = 1152, kEdits = 1153, kFile = 1154, kMinutesSpin = 1168, kEditsSpin = 1169;
  static constexpr int kMinMinutes = 1, kMaxMinutes = 60, kMinEdits = 5, kMaxEdits = 5000, kMaxFileChars = 260;
  // Pixels of the file part hidden while it is folded away.
  static constexpr int kFoldedHeight = 70;

  explicit CAutoSaveDlg(const AutoSaveOptions& options, CWnd* parent = nullptr);
  // What OK accepted; unchanged after Cancel.
  const AutoSaveOptions& Options() const { return m_options; }

  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
  void OnOK() override;
  // Shows or hides the file part.
  void OnLButtonDblClk(UINT flags, CPoint point) override;
  bool FilePartShown() const { return !m_folded; }

 private:
  void UpdateEnabling();
  AutoSaveOptions m_options;
  int m_minutes, m_edits, m_mode;
  std::string m_file;
  int m_fullHeight = 0;  // the client height, file part shown
  bool m_folded = false;
};

}  // namespace qv::scoredoc
