#pragma once

// Scanning pages into a new image document: the Scan dialog (device,
// resolution, grey with its threshold, inversion, pages of a series, the
// document feeder) and the acquisition on a worker behind the
// progress dialog, with Cancel.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "image/raster_image.h"
#include "pagescan/scan_preview.h"
#include "platform/scan/sane_scanner.h"
#include "platform/ui/dialog.h"

class CDocTemplate;

namespace qv {
class CImageDoc;
}

namespace qv::pagescan {

class WorkerSignals;

enum : UINT {
  kDlgScan = 11010,
  kCmdScanAcquire = 32867,
  kCmdScanOwnDialog = 32949,     // Acquire through the Scan dialog
  kCmdScannerInterface = 32950,  // Acquire with the stored settings, page by page
};

// Control ids of the Scan dialog.
enum : int {
  kIdScan = 1024,
  kIdPreview = 1025,
  kIdDefault = 1026,
  kIdDeskew = 1040,
  kIdPrescanOnOpen = 1041,
  kIdCropping = 1042,
  kIdInvert = 1043,
  kIdGrey = 1044,
  kIdRecommended = 1045,
  kIdMultiple = 1046,
  kIdPages = 1152,
  kIdPagesSpin = 1168,
  // Scroll bars, each with the label showing its value.
  kIdResolution = 1169,
  kIdBrightness = 1170,
  kIdContrast = 1171,
  kIdThreshold = 1172,
  kIdResolutionLabel = 1089,
  kIdBrightnessLabel = 1097,
  kIdContrastLabel = 1098,
  kIdThresholdLabel = 1099,
  kIdPaper = 1136,
  kIdSource = 1137,
  kIdDevice = 1138,  // the scanners SANE lists
  kIdStatus = 1094,
  kIdPreviewArea = 1088,
};

enum : unsigned {
  kMsgScanAtResolution = 306,
  kMsgImproperResolution = 170,
  kMsgScanningCaption = 333,
  kMsgReset = 24748,
  kMsgIgnore = 24600,
  kMsgPrescanAdvice = 63407,
  kMsgPrescanned = 63408,
  kMsgSourceManual = 24622,
  kMsgSourceAutomatic = 24623,
  // The status line while the scanner works.
  kMsgStatusPrescanning = 24635,
  kMsgStatusFeeder = 24625,
  kMsgStatusScanningPage = 24631,
  kMsgStatusScanning = 24632,
  kMsgStatusDeskewingPage = 24685,
  kMsgStatusDeskewingPages = 24630,
  kMsgStatusLoadingPage = 24629,
  kMsgImageLoadingError = 24628,
};

// The papers of the Scan dialog's list, in inches; the dialog opens with
// Legal whatever was used before.
struct ScanPaper {
  unsigned nameId;
  double width, height;
};
inline constexpr ScanPaper kScanPapers[] = {{24701, 8.5, 11.0}, {24700, 8.284, 11.716}, {24702, 8.5, 14.0}};
inline constexpr int kScanPaperLetter = 0, kScanPaperLegal = 2;
// The whole of a paper as a frame of the bed; the Letter frame for an index
// out of the list.
scan::Frame PaperFrame(int paper);

// The prescan's resolution: enough to see the page and draw a frame on it.
inline constexpr int kPrescanDpi = 100;

// The ranges the dialog accepts.
inline constexpr int kScanMinDpi = 150, kScanMaxDpi = 600;
inline constexpr int kScanMaxThreshold = 255;
inline constexpr int kScanMinLevel = -100, kScanMaxLevel = 100;  // brightness and contrast
inline constexpr int kScanMaxPages = 32;                         // what an image document holds

// A scanner as the lists show it: maker, model and its device name.
std::string ScanDeviceText(const scan::Device& device);

struct ScanSettings {
  static constexpr int kDefaultDpi = 350, kDefaultThreshold = 176, kDefaultBrightness = -10;
  std::string device;  // empty: the first one listed
  int resolution = kDefaultDpi;
  int threshold = kDefaultThreshold;
  int brightness = kDefaultBrightness, contrast = 0;  // -100..100
  bool grey = false;                                  // scan grey and threshold here
  bool invert = false;
  bool feeder = false;  // take pages until the feeder is empty
  int pages = 1;
  // Keep scanning pages on the bed until the user finishes.
  bool multiple = true;
  // Acquire scans with these settings a page at a time, without the dialog.
  bool ownInterface = false;
  bool cropping = true;  // scan the frame drawn on the prescan
  bool deskew = true;    // straighten the prescan and the scanned pages
  // Scan at the resolution the prescan's staff spacing recommends.
  bool recommended = true;
  // Prescan as soon as the dialog opens (the program's default settings
  // block turns it on).
  bool prescanOnOpen = false;
  // The paper on the bed (not kept between dialogs).
  int paper = kScanPaperLegal;
  // The part of the bed to scan, inches; none: the whole bed. The feeder
  // always takes whole pages.
  std::optional<scan::Frame> frame;
};

// The scanner settings block of the program's settings (10 bytes): flags
// in byte 0 (deskew 0x02, the scanner's own settings 0x08, cropping 0x10,
// invert 0x20, grey 0x40, the recommended resolution 0x80, prescan on
// open 0x04), multiple 0x01 in byte 1, then little-endian
// 16-bit values: the resolution at byte 2, brightness at 4 and contrast at
// 6 (signed); the threshold at byte 8; the source at byte 9 (1: the
// document feeder). Values outside the dialog's ranges
// read as the defaults.
// The function name the image library's log gives scanner failures.
inline constexpr const char* kScanLogName = "Acquire";

inline constexpr std::size_t kScanBlockSize = 10;
void ScanSettingsFromBlock(const std::uint8_t* block, std::size_t size, ScanSettings& settings);
void ScanSettingsToBlock(const ScanSettings& settings, std::uint8_t* block, std::size_t size);

// Asks with message 306 whether to scan again at the advised resolution,
// under the caption given; true for Reset, false for Ignore.
bool AskScanAgainAt(int advised, UINT captionId, CWnd* parent);

// The pages a series may still take: what was asked, up to what a document
// holds with those scanned already.
int PagesStillAllowed(int alreadyScanned, int asked);

// The scanned pages as images of the image library: 1-bit, or grey turned
// black and white at the threshold; each with its resolution. Pages that
// cannot be taken are left out and counted in *refused. With progress, each
// page is announced there as it is loaded.
std::vector<RasterImagePtr> ImagesFromScan(const std::vector<scan::Page>& pages, const ScanSettings& settings,
                                           int* refused = nullptr, WorkerSignals* progress = nullptr);

// The resolution a page should be scanned at when its staff lines, spacing
// pixels apart at dpi, lie too far from the spacing recognition works best
// with; 0 when they are close enough, no staff was found, or the advice
// differs little from dpi.
int ResolutionAdvice(int spacing, int dpi);
// The same measured on a scanned page (library sense).
int ResolutionAdviceForPage(const RasterImage& page, int dpi);
// How far a scanned page (library sense) is skewed, in degrees, positive
// when its staves rise to the right; 0 when no staff is seen. spacing, when
// given, receives the pixels between staff lines (0 when none).
double ScanPageSkew(const RasterImage& page, int dpi, int* spacing = nullptr);
// Turns a bi-level page (library sense) back by its measured skew so that
// the staves lie level; the corners it uncovers come out as paper. A skew
// of 0 leaves the page as it is. False, with the page unchanged, when it
// cannot be turned.
bool StraightenScannedPage(RasterImage* page, double skew);

// Times the dialog offers a new resolution before it takes the pages as they are.
inline constexpr int kMaxResolutionRetries = 2;

struct ScanOutcome {
  int status = scan::kScanNoImage;
  std::vector<RasterImagePtr> images;
  std::string error;
  bool unloadable = false;  // a page of a feeder run could not be taken: none is kept
};

// The pages of one run as the outcome of a scan. The feeder's pages are
// loaded one by one, announced on progress; one that cannot be taken
// spoils the run, so that no page of the stack goes missing unnoticed.
ScanOutcome OutcomeFromPages(const std::vector<scan::Page>& pages, const ScanSettings& settings,
                             WorkerSignals* progress);

// Any thread: the pages the settings ask for (one feeder run, or one scan
// a page on the flat bed), polling the cancel flag of progress. A cancel
// gives kScanNoImage and no images.
ScanOutcome ScanWithSettings(const ScanSettings& settings, int pages, WorkerSignals* progress);

// The UI thread: the scan behind the progress dialog. The acquirer stands
// for the scanner in tests that need no device.
using Acquirer = std::function<ScanOutcome(const ScanSettings&, int pages, WorkerSignals*)>;
ScanOutcome ScanWithProgress(const ScanSettings& settings, int pages, const Acquirer& acquire = ScanWithSettings);

// The value a scroll bar of the dialog (kIdResolution .. kIdThreshold)
// moves to for a scroll code: a line is one step, a page 10 for brightness
// and contrast, 13 for the threshold and the next multiple of 25 for the
// resolution; kept within the bar's range.
int ScanScrollValue(int bar, UINT code, int thumb, int value);
// The labels beside the bars.
std::string ResolutionLabel(int dpi);
std::string LevelLabel(int level);  // brightness and contrast
std::string ThresholdLabel(int threshold);

class CScanDlg : public CDialog {
 public:
  explicit CScanDlg(CWnd* parent = nullptr);
  ~CScanDlg() override;

  ScanSettings settings;
  // The devices offered; filled from SANE when left empty.
  std::vector<scan::Device> devices;
  Acquirer acquire = ScanWithSettings;

  // The pages of the series, handed over after OK.
  std::vector<RasterImagePtr>& Pages() { return m_pages; }

  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange* dx) override;
  void OnScan();
  // A quick scan of the whole bed into the preview, where a frame to scan
  // is drawn. False when nothing could be scanned.
  bool OnPreview();
  void OnDefault();
  CScanPreview& Preview() { return m_preview; }
  // The frame the next scan takes: the one drawn while cropping is on,
  // else the whole paper.
  std::optional<scan::Frame> ScanFrame() const;
  // The settings the program keeps after the dialog: as chosen, but with
  // the resolution it opened with (a resolution taken for this session,
  // recommended or asked again, does not stick).
  ScanSettings SettingsToKeep() const;
  // The resolution the prescan recommends from its staff spacing; 0 before
  // a prescan or when it showed no staff.
  int RecommendedDpi() const { return m_recommendedDpi; }
  // The skew the prescan showed; 0 without a prescan.
  double PrescanSkew() const { return m_prescan ? m_prescanSkew : 0.0; }
  void OnCancel() override;
  void OnHScroll(UINT code, UINT pos, CWnd* bar) override;
  // Whether a series of pages on the bed is under way.
  bool InSeries() const { return m_series; }

 private:
  // One page of a series on the bed, then the question of the next.
  void ScanSeriesPage();
  void ScanFromFeeder();
  void EndSeries(bool dropPages);
  // Default and the source list are locked while a series runs.
  void UpdateSeriesState();
  void UpdateMultipleState();
  void UpdateThresholdState();
  void UpdateCroppingState();
  // Each bar's label from its position.
  void UpdateLabels();
  // The resolution follows the recommendation while the box is set; the
  // resolution field is free only while it is clear.
  void UpdateRecommendedState();
  // The prescan as scanned or straightened, as the deskew box asks.
  void ShowPrescan();
  // Forgets the prescan and clears the preview.
  void DropPrescan();
  void Straighten(std::vector<RasterImagePtr>& images);
  std::vector<RasterImagePtr> m_pages;
  RasterImagePtr m_prescan, m_prescanStraight;
  double m_prescanSkew = 0.0;
  CScanPreview m_preview;
  int m_deviceIndex = 0;
  int m_retries = 0;
  int m_recommendedDpi = 0;
  int m_loadedDpi = ScanSettings::kDefaultDpi;  // the resolution the dialog opened with
  bool m_series = false;
  int m_asked = 0;  // pages the series still asks for
};

// Registers the Scan dialog's template; safe to call more than once.
void ScanDialogRegisterTemplate();

// The pages as a new, unsaved image document of the template; null, with
// nothing left open, when there are none or the window cannot be made.
CImageDoc* OpenScannedPages(CDocTemplate& imageTemplate, std::vector<RasterImagePtr> pages, const std::string& title);

}  // namespace qv::pagescan
