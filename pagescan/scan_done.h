#pragma once

// What follows a scan: the questions that end a scanning session (save
// and recognise, open in the image editor, scan another page) and the
// Acquire command that asks them.

#include <functional>
#include <string>
#include <vector>

#include "image/raster_image.h"
#include "pagescan/page_recognise.h"
#include "pagescan/scan_dialog.h"
#include "platform/ui/dialog.h"

class CDocTemplate;
class CDocument;

namespace qv::pagescan {

enum : UINT { kDlgScanDone = 182, kDlgScanMore = 20780, kDlgNextPage = 204 };

// Results and controls of the three dialogs; OK saves and recognises
// (Scan Done, Scan More) or takes the next page (Next Page).
enum : int {
  kIdOpenInEditor = 1024,
  kIdScanNextPage = 1025,
  kIdFinishSeries = 1024,
  kIdPagesScannedCount = 1088,
};

class CScanDoneDlg : public CDialog {
 public:
  explicit CScanDoneDlg(CWnd* parent = nullptr);
};

class CScanMoreDlg : public CDialog {
 public:
  explicit CScanMoreDlg(CWnd* parent = nullptr);
};

class CNextPageDlg : public CDialog {
 public:
  CNextPageDlg(int scanned, CWnd* parent = nullptr);
  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnInitDialog() override;

 private:
  int m_scanned;
};

void ScanDoneRegisterTemplates();

// Where the scanned pages go.
struct ScanTargets {
  CDocTemplate* image = nullptr;
  CDocTemplate* score = nullptr;
  AfterRecognition* after = nullptr;
  // The file the pages are saved in, asked of the user given a proposed
  // name; empty when cancelled. Unset: the save dialog.
  std::function<std::string(const std::string&)> askSavePath;
};

// The pages written into one image file the user names, then recognised
// into a new score window. Null when there are none, the user cancels, the
// file cannot be written (told in a box), or recognition makes no score.
CDocument* SaveAndRecognizePages(std::vector<RasterImagePtr> pages, const ScanTargets& targets);

// File > Scan Music > Acquire: the Scan dialog, or with the scanner's own
// settings one page at a time; then the pages saved and recognised, opened
// in the image editor or dropped as the user answers. The document opened,
// or null.
CDocument* AcquirePages(const ScanTargets& targets, ScanSettings& settings, const Acquirer& acquire = ScanWithSettings);

}  // namespace qv::pagescan
