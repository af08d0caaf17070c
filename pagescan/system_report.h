#pragma once

// The System Report after a recognition run: how many systems were found on
// how many pages, the largest and the smallest by staves, and what the user
// does next (keep the score, mend the images, look at the largest system).

#include <string>
#include <vector>

#include "platform/ui/dialog.h"

namespace qv::pagescan {

enum : UINT {
  kDlgSystemReport = 281,
  // The dialog's results besides IDOK (keep the score) and IDCANCEL.
  kReportOpenImageEditor = 3,
  kReportOpenSuperSystem = 4,
};

enum : int { kIdReportDoNotShow = 1187, kIdReportText = 1190, kIdReportAdvice = 1191 };

enum : unsigned {
  kMsgReportSystems = 63032,
  kMsgReportLargestOne = 63033,
  kMsgReportLargestMany = 63034,
  kMsgReportSmallestOne = 63035,
  kMsgReportSmallestMany = 63036,
  kMsgReportAdvice = 61489,
};

struct SystemFound {
  int staves = 0;
  int page = 0;  // from 1
};

struct SystemCounts {
  int systems = 0, pages = 0;
  int largestParts = 0, largestCount = 0, largestPage = 0;
  int smallestParts = 0, smallestCount = 0, smallestPage = 0;
};

// The counts of the systems of a run of pages; the page of the largest and
// of the smallest is that of the first such system.
SystemCounts CountSystems(const std::vector<SystemFound>& systems, int pages);

// The report's three lines, each ending in CR LF.
std::string SystemReportText(const SystemCounts& counts);

class CSystemReportDlg : public CDialog {
 public:
  explicit CSystemReportDlg(CWnd* parent = nullptr);

  SystemCounts counts;
  int doNotShow = 0;

  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange* dx) override;

 private:
  void Close(int result);
  std::string m_report, m_advice;
};

void SystemReportRegisterTemplate();

}  // namespace qv::pagescan
