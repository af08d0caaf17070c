/*
 * Counts the systems a recognition run found, words the counts as text, and shows them in a modal
 * dialog whose result says what the user wants next. The caller must fill counts before showing
 * the dialog, because the report text is built once, as the dialog initialises. When it closes,
 * doNotShow holds the check box and the dialog's result names the button chosen.
 */
#include "pagescan/system_report.h"

#include "platform/core/resources.h"
#include "platform/ui/controls.h"

namespace qv::pagescan {

SystemCounts CountSystems(const std::vector<SystemFound>& systems, int pages) {
  SystemCounts c;
  c.systems = static_cast<int>(systems.size());
  c.pages = pages;
  for (const SystemFound& s : systems) {
    // A count of 0 means that no system has been seen yet, so the first one sets both extremes
    // whatever its size. Systems of 4, 4, 2 and 1 staves end with largest 4 counted twice and
    // smallest 1 counted once. The strict comparison keeps a tie from moving the page; an empty
    // list leaves these fields at 0.
    if (c.largestCount == 0 || s.staves > c.largestParts) {
      c.largestParts = s.staves;
      c.largestCount = 0;
      c.largestPage = s.page;
    }
    if (s.staves == c.largestParts) ++c.largestCount;
    if (c.smallestCount == 0 || s.staves < c.smallestParts) {
      c.smallestParts = s.staves;
      c.smallestCount = 0;
      c.smallestPage = s.page;
    }
    if (s.staves == c.smallestParts) ++c.smallestCount;
  }
  return c;
}

std::string SystemReportText(const SystemCounts& c) {
  const auto n = [](int v) { return std::to_string(v); };
  // Each line ends as a multi-line edit control breaks its lines.
  constexpr const char* kLineEnd = "\r\n";
  std::string text = FormatResString(kMsgReportSystems, {n(c.systems), n(c.pages)}) + kLineEnd;
  // A single largest system is reported with its page, several with their number instead; a count
  // of 0 also takes the second form.
  text += c.largestCount == 1 ? FormatResString(kMsgReportLargestOne, {n(c.largestParts), n(c.largestPage)})
                              : FormatResString(kMsgReportLargestMany, {n(c.largestParts), n(c.largestCount)});
  text += kLineEnd;
  text += c.smallestCount == 1 ? FormatResString(kMsgReportSmallestOne, {n(c.smallestParts), n(c.smallestPage)})
                               : FormatResString(kMsgReportSmallestMany, {n(c.smallestParts), n(c.smallestCount)});
  return text + kLineEnd;
}

void SystemReportRegisterTemplate() {
  using K = CtrlKind;
  RegisterDialogTemplate(kDlgSystemReport,
                         {"System Report ",
                          {300, 170},
                          {{kIdReportText, K::MultiEdit, "", {8, 8, 292, 56}, ES_READONLY},
                           {kIdReportAdvice, K::MultiEdit, "", {8, 62, 292, 118}, ES_READONLY | ES_NOBORDER},
                           {kIdReportDoNotShow, K::CheckBox, "Do not show System Reports anymore", {8, 124, 200, 136}},
                           {IDOK, K::DefButton, "Open ENF file", {8, 148, 96, 162}},
                           {kReportOpenImageEditor, K::Button, "Open &Image Editor", {104, 148, 196, 162}},
                           {kReportOpenSuperSystem, K::Button, "Open Super &System", {204, 148, 292, 162}},
                           {IDCANCEL, K::Button, "Cancel", {240, 124, 292, 136}, WS_INVISIBLE}}});
}

CSystemReportDlg::CSystemReportDlg(CWnd* parent) : CDialog(kDlgSystemReport, parent) {
  SystemReportRegisterTemplate();
  MapCommand(kReportOpenImageEditor, [this] { Close(kReportOpenImageEditor); });
  MapCommand(kReportOpenSuperSystem, [this] { Close(kReportOpenSuperSystem); });
}

BOOL CSystemReportDlg::OnInitDialog() {
  // Both texts must be set before the base call, whose data exchange copies them into the edit
  // controls.
  m_report = SystemReportText(counts);
  m_advice = LoadResString(kMsgReportAdvice);
  return CDialog::OnInitDialog();  // shows the texts
}

void CSystemReportDlg::DoDataExchange(CDataExchange* dx) {
  DDX_Check(dx, kIdReportDoNotShow, doNotShow);
  DDX_Text(dx, kIdReportText, m_report);
  DDX_Text(dx, kIdReportAdvice, m_advice);
}

void CSystemReportDlg::Close(int result) {
  // Reads the check box into doNotShow before the dialog ends, so these two buttons keep the tick
  // as well. If the exchange fails, the dialog stays open.
  if (!UpdateData(TRUE)) return;
  EndDialog(result);
}

}  // namespace qv::pagescan
