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

enum : UINT { kDlgScanDone = 182, kDlgScanMore = 20780, kDlgNextPage = 204, kDlgSelectScanner = 20790 };

// File > Scan Music > Select Scanner.
enum : UINT { kCmdSelectScanner = 32868 };
enum : int { kIdScannerList = 1090 };
enum : unsigned { kMsgScannedPagesKept = 63413 };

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

// The list of scanners to choose the default one from; OK keeps the one
// selected.
class CSelectScannerDlg : public CDialog {
 public:
  CSelectScannerDlg(std::vector<scan::Device> devices, std::string chosen, CWnd* parent = nullptr);
  BOOL OnInitDialog() override;
  void OnOK() override;
  const std::string& Chosen() const { return m_chosen; }

 private:
  std::vector<scan::Device> m_devices;
  std::string m_chosen;
};

void ScanDoneRegisterTemplates();

// The scanner the user chose as the default (empty: the first one found).
std::string ChosenScanner();
void KeepChosenScanner(const std::string& device);

// Select Scanner: the user chooses the default scanner among those found.
// Always 0; a cancelled choice keeps the old one.
int ScanSelectSource(CWnd* parent = nullptr, std::vector<scan::Device> devices = {});

// Where the scanned pages go.
struct ScanTargets {
  CDocTemplate* image = nullptr;
  CDocTemplate* score = nullptr;
  AfterRecognition* after = nullptr;
  // The file the pages are saved in, asked of the user given a proposed
  // name; empty when cancelled. Unset: the save dialog.
  std::function<std::string(const std::string&)> askSavePath;
};

// The pages written into one image file the user names, then (with
// after->chooseOptions, once the Recognition Options dialog ends with OK)
// recognised into a new score window, or appended to the score in front when it was
// recognised from scans (ScannedScoreInFront); null when there are none or
// recognition makes no score (the score in front then stays as it was). Pages not written stay in `pages`: when the
// user cancels, or the file cannot be written (told in a box with the reason; the file keeps what it held). Written
// pages leave it empty.
CDocument* SaveAndRecognizePages(std::vector<RasterImagePtr>& pages, const ScanTargets& targets);

// File > Scan Music > Acquire: the Scan dialog, or with the scanner's own
// settings one page at a time; then the pages saved and recognised, opened
// in the image editor or dropped as the user answers. The document opened,
// or null.
CDocument* AcquirePages(const ScanTargets& targets, ScanSettings& settings, const Acquirer& acquire = ScanWithSettings);

}  // namespace qv::pagescan
