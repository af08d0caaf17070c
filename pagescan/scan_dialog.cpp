/*
 * Turns the user's scanner settings and the pages a scanner delivers into page images, and opens
 * those images as a new document. The settings come from a stored byte block, pass through the
 * dialog's controls in DoDataExchange and reach the scanner as a request built in
 * ScanWithSettings; what comes back is checked and converted by ImageFromPage. A press of Scan
 * takes either the feeder's pages in one go or one page from the bed, the bed pages forming a
 * series that lasts over several presses, and both roads collect in m_pages. A prescan held beside
 * them supplies the crop frame, the skew and a recommended resolution, and it has to be dropped
 * once the page it showed has been scanned and straightened.
 */
#include "pagescan/scan_dialog.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <tuple>

#include "image/image_handle.h"
#include "image/skew_estimate.h"
#include "imagedoc/image_doc.h"
#include "pagescan/new_window.h"
#include "pagescan/page_recognise.h"
#include "pagescan/scan_done.h"
#include "pagescan/worker_progress.h"
#include "platform/core/resources.h"
#include "platform/dialogs/check_message_box.h"
#include "platform/ui/controls.h"
#include "platform/ui/win_app.h"

namespace qv::pagescan {

namespace {

// Returns null for a depth other than 1 or 8 bits, for an empty size, or for a buffer shorter than
// its stride and height call for; ImagesFromScan counts such pages as refused.
RasterImagePtr ImageFromPage(const scan::Page& page, const ScanSettings& settings) {
  const bool grey = page.bitsPerPixel == 8;
  if (!grey && page.bitsPerPixel != 1) return nullptr;
  if (page.width <= 0 || page.height <= 0) return nullptr;
  // Both factors are widened before the multiplication, so a large page does not overflow int and
  // slip past the size test below.
  const std::size_t bytes = static_cast<std::size_t>(page.stride()) * static_cast<std::size_t>(page.height);
  if (page.bits.size() < bytes) return nullptr;
  auto image = ImgAllocEmpty();
  // The strides have to agree because the rows are copied as one block; a different stride would
  // shift each row against the one before it.
  if (ImgInit(image.get(), page.height, page.width, grey ? kImgGrey256 : kImgBilevel) != kImgOk ||
      ImgGetStride(image.get()) != page.stride())
    return nullptr;
  // Both keep rows bottom-up on 4-byte strides; a set bit is black and a
  // grey byte of 0 is black on both sides.
  std::memcpy(ImgGetBits(image.get()), page.bits.data(), bytes);
  // The threshold plays a part for eight-bit pages alone; a one-bit page arrives already cut to
  // black and white.
  if (grey && ImgChangeType(image.get(), settings.threshold) != kImgOk) return nullptr;
  if (settings.invert && ImgInvert(image.get()) != kImgOk) return nullptr;
  // A page that does not state its resolution gets the one that was asked for. Straighten later
  // reads this value back when it measures the page's skew.
  ImgSetXDpi(image.get(), page.xDpi > 0 ? page.xDpi : settings.resolution);
  ImgSetYDpi(image.get(), page.yDpi > 0 ? page.yDpi : settings.resolution);
  return image;
}

// Declared ahead because OnPreview calls it before its definition, which stands in the unnamed
// namespace after OnScan.
std::string ScanFailureText(const ScanOutcome& outcome, unsigned notReady);

// The scanner block's layout.
constexpr std::size_t kBlockFlags = 0, kBlockMoreFlags = 1, kBlockResolution = 2, kBlockBrightness = 4,
                      kBlockContrast = 6, kBlockThreshold = 8, kBlockSource = 9;
// The source list's entries as stored.
constexpr std::uint8_t kSourceManual = 0, kSourceFeeder = 1;
// Bit 0x01 of this byte has no name here; ScanSettingsToBlock carries it over unchanged.
constexpr std::uint8_t kFlagDeskew = 0x02, kFlagPrescanOnOpen = 0x04, kFlagOwnInterface = 0x08, kFlagCropping = 0x10,
                       kFlagInvert = 0x20, kFlagGrey = 0x40, kFlagRecommended = 0x80;
// Lives in the block's second byte, so its value may equal a bit of the first byte without
// clashing.
constexpr std::uint8_t kFlagMultiple = 0x01;

// Low byte first, whatever the machine's own order: the bytes 0x2C, 0x01 give 44 + 256 = 300.
int Read16(const std::uint8_t* at) { return at[0] | (at[1] << 8); }
void Write16(std::uint8_t* at, int value) {
  at[0] = static_cast<std::uint8_t>(value & 0xFF);
  at[1] = static_cast<std::uint8_t>((value >> 8) & 0xFF);
}
// Brightness and contrast are stored as signed 16-bit values.
int ReadLevel(const std::uint8_t* at, int fallback) {
  // The narrowing restores the sign that Read16 cannot give: the bytes 0xF6, 0xFF read as 65526
  // and become -10. A level outside the scale yields the fallback instead of being clamped to the
  // nearest end.
  const int level = static_cast<std::int16_t>(static_cast<std::uint16_t>(Read16(at)));
  return level >= kScanMinLevel && level <= kScanMaxLevel ? level : fallback;
}

// Staff lines about this many pixels apart recognise best; a page within
// the tolerance, or an advice within the dpi tolerance, is left alone.
constexpr int kBestStaffSpacing = 23, kSpacingTolerance = 4, kDpiTolerance = 10;

}  // namespace

// A null or short block leaves the settings exactly as the caller passed them, so defaults set
// beforehand survive.
void ScanSettingsFromBlock(const std::uint8_t* block, std::size_t size, ScanSettings& settings) {
  if (!block || size < kScanBlockSize) return;
  const std::uint8_t flags = block[kBlockFlags];
  settings.invert = (flags & kFlagInvert) != 0;
  settings.grey = (flags & kFlagGrey) != 0;
  settings.cropping = (flags & kFlagCropping) != 0;
  settings.deskew = (flags & kFlagDeskew) != 0;
  settings.ownInterface = (flags & kFlagOwnInterface) != 0;
  settings.recommended = (flags & kFlagRecommended) != 0;
  settings.prescanOnOpen = (flags & kFlagPrescanOnOpen) != 0;
  settings.multiple = (block[kBlockMoreFlags] & kFlagMultiple) != 0;
  const int dpi = Read16(block + kBlockResolution);
  // An out-of-range resolution, such as the 0 of a block that was never filled in, becomes the
  // default and not the nearest limit.
  settings.resolution = dpi >= kScanMinDpi && dpi <= kScanMaxDpi ? dpi : ScanSettings::kDefaultDpi;
  settings.brightness = ReadLevel(block + kBlockBrightness, ScanSettings::kDefaultBrightness);
  settings.contrast = ReadLevel(block + kBlockContrast, 0);
  settings.threshold = block[kBlockThreshold];
  // Any stored byte other than kSourceFeeder counts as the flat bed.
  settings.feeder = block[kBlockSource] == kSourceFeeder;
}

// Updates the block in place: bits and bytes without a setting here keep their old contents, so
// the block must hold valid data beforehand. A null or short block is not written at all.
void ScanSettingsToBlock(const ScanSettings& settings, std::uint8_t* block, std::size_t size) {
  if (!block || size < kScanBlockSize) return;
  // The known bits are cleared first and then set again from the settings. An old byte of 0x21
  // with just deskew and grey on becomes 0x01, then 0x03, then 0x43.
  std::uint8_t flags =
      block[kBlockFlags] & static_cast<std::uint8_t>(~(kFlagDeskew | kFlagOwnInterface | kFlagCropping | kFlagInvert |
                                                       kFlagGrey | kFlagRecommended | kFlagPrescanOnOpen));
  if (settings.deskew) flags |= kFlagDeskew;
  if (settings.ownInterface) flags |= kFlagOwnInterface;
  if (settings.cropping) flags |= kFlagCropping;
  if (settings.invert) flags |= kFlagInvert;
  if (settings.grey) flags |= kFlagGrey;
  if (settings.recommended) flags |= kFlagRecommended;
  if (settings.prescanOnOpen) flags |= kFlagPrescanOnOpen;
  block[kBlockFlags] = flags;
  block[kBlockMoreFlags] =
      static_cast<std::uint8_t>((block[kBlockMoreFlags] & ~kFlagMultiple) | (settings.multiple ? kFlagMultiple : 0));
  Write16(block + kBlockResolution, settings.resolution);
  Write16(block + kBlockBrightness, std::clamp(settings.brightness, kScanMinLevel, kScanMaxLevel));
  Write16(block + kBlockContrast, std::clamp(settings.contrast, kScanMinLevel, kScanMaxLevel));
  block[kBlockThreshold] = static_cast<std::uint8_t>(std::clamp(settings.threshold, 0, kScanMaxThreshold));
  block[kBlockSource] = settings.feeder ? kSourceFeeder : kSourceManual;
}

// Only IDYES counts as agreement; whichever other way the box is left, the page is kept as
// scanned.
bool AskScanAgainAt(int advised, UINT captionId, CWnd* parent) {
  CCheckMessageBox box(parent);
  return box.ShowTwoButtons(captionId, FormatResString(kMsgScanAtResolution, {std::to_string(advised)}), kMsgReset,
                            kMsgIgnore) == IDYES;
}

// The count already scanned is clamped first so that room cannot go negative, which would hand
// std::clamp a reversed range. A negative request gives 0, and a full list gives 0 whatever is
// asked.
int PagesStillAllowed(int alreadyScanned, int asked) {
  const int room = kScanMaxPages - std::clamp(alreadyScanned, 0, kScanMaxPages);
  return std::clamp(asked, 0, room);
}

// Keeps the pages in scan order and skips those that cannot be converted, so the result may be
// shorter than the input; *refused tells by how many. Both pointers may be null.
std::vector<RasterImagePtr> ImagesFromScan(const std::vector<scan::Page>& pages, const ScanSettings& settings,
                                           int* refused, WorkerSignals* progress) {
  std::vector<RasterImagePtr> out;
  int left = 0;
  const std::string count = std::to_string(pages.size());
  for (std::size_t i = 0; i < pages.size(); ++i) {
    if (progress) progress->SetText(FormatResString(kMsgStatusLoadingPage, {std::to_string(i + 1), count}));
    if (RasterImagePtr image = ImageFromPage(pages[i], settings)) out.push_back(std::move(image));
    else ++left;
  }
  if (refused) *refused = left;
  return out;
}

// Returns 0 for "leave it as it is". Spacings from 19 to 27 pass without advice, as does an
// unknown spacing of 0; beyond that, a recommendation of 310 against 300 dpi is still ignored
// while 311 is returned. The result is not limited to the scanner's range, so callers clamp it.
int ResolutionAdvice(int spacing, int dpi) {
  if (spacing <= 0 || std::abs(spacing - kBestStaffSpacing) <= kSpacingTolerance) return 0;
  const int advised = ScanRecommendedDpi(spacing, dpi);
  return std::abs(advised - dpi) > kDpiTolerance ? advised : 0;
}

// Skew 0 with spacing 0 stands for "nothing measured": the page is not one-bit, or it could not be
// copied. *spacing is cleared before the first return so that callers never read a stale value.
double ScanPageSkew(const RasterImage& page, int dpi, int* spacing) {
  if (spacing) *spacing = 0;
  if (ImgGetType(&page) != kImgBilevel) return 0.0;
  // The estimate needs the page in the display sense, so the conversion is done on a copy and the
  // caller's page stays as it is.
  auto copy = ImgAllocEmpty();
  if (ImgCopy(copy.get(), &page) != kImgOk) return 0.0;
  ImageHandle handle{std::move(copy)};
  ImgHandleToDisplaySense(&handle, nullptr);
  int found = 0;
  const double skew = ScanEstimateSkew(&handle, true, &found, dpi);
  if (spacing) *spacing = found;
  return skew;
}

// True means the page is now straight, including the case of a zero angle where nothing is
// touched. On false the page is unchanged and still usable, which Straighten relies on when it
// ignores the result.
bool StraightenScannedPage(RasterImage* page, double skew) {
  if (!page || ImgGetType(page) != kImgBilevel) return false;
  if (skew == 0.0) return true;
  // The turn works on a copy in the display sense, where the bits it
  // uncovers are paper; the page changes only once it has succeeded.
  auto work = ImgAllocEmpty();
  if (ImgCopy(work.get(), page) != kImgOk) return false;
  ImageHandle handle{std::move(work)};
  // The first inversion brings the copy into the display sense and the second takes it back after
  // the turn, so the page returns with its black and white as before.
  if (ImgHandleInvert(&handle) != kImgOk || ImgHandleRotate(&handle, skew, 0) != kImgOk ||
      ImgHandleInvert(&handle) != kImgOk)
    return false;
  // Has to come before the takeover, while page still holds the resolution it was scanned at.
  ImgCopyResolution(handle.image.get(), page);
  ImgTakeOver(page, std::move(*handle.image));
  return true;
}

// Uses the skew measurement just for the staff spacing it finds along the way; the angle is thrown
// away. A page without a measurable spacing gets no advice.
int ResolutionAdviceForPage(const RasterImage& page, int dpi) {
  int spacing = 0;
  ScanPageSkew(page, dpi, &spacing);
  return ResolutionAdvice(spacing, dpi);
}

namespace {

// Page steps of the bars.
constexpr int kDpiPage = 25, kLevelPage = 10, kThresholdPage = 13;
// The threshold's label: MulDiv(201, t, 256) - 100 percent.
constexpr int kThresholdScale = 201, kThresholdDivisor = 256, kPercent = 100;

// The limits shared by ExchangeBar and ScanScrollValue. OnInitDialog gives the controls the same
// ranges, so a change here has to be made there too. The default case serves brightness and
// contrast.
std::pair<int, int> BarRange(int bar) {
  switch (bar) {
    case kIdResolution:
      return {kScanMinDpi, kScanMaxDpi};
    case kIdThreshold:
      return {0, kScanMaxThreshold};
    default:
      return {kScanMinLevel, kScanMaxLevel};
  }
}

// Clamps in both directions. When loading, just the bar is limited and value itself stays as it
// was until the next save; a missing control leaves value alone.
void ExchangeBar(CDataExchange* dx, CDialog& dialog, int id, int& value) {
  auto* bar = dynamic_cast<CScrollBar*>(dialog.GetDlgItem(id));
  if (bar == nullptr) return;
  const auto [low, high] = BarRange(id);
  if (dx->m_bSaveAndValidate) value = std::clamp(bar->GetScrollPos(), low, high);
  else bar->SetScrollPos(std::clamp(value, low, high));
}

}  // namespace

// Works out a bar's new position without touching the control. Scroll codes not listed, such as
// the end of a scroll, keep the present value, and the result is always within the bar's range.
int ScanScrollValue(int bar, UINT code, int thumb, int value) {
  int v = value;
  switch (code) {
    case SB_LINELEFT:
    case SB_LEFT:
      v = value - 1;
      break;
    case SB_LINERIGHT:
    case SB_RIGHT:
      v = value + 1;
      break;
    case SB_PAGELEFT:
      // Resolution pages land on multiples of 25 instead of moving by a plain 25. From 310 the
      // value rounds up to 325 and drops to 300; from 300 it goes to 275.
      v = bar == kIdResolution ? (value + kDpiPage - 1) / kDpiPage * kDpiPage - kDpiPage
                               : value - (bar == kIdThreshold ? kThresholdPage : kLevelPage);
      break;
    case SB_PAGERIGHT:
      // The mirror of the step down: 310 gives 12 + 1 = 13 steps, which is 325, and an exact 300
      // also moves on to 325.
      v = bar == kIdResolution ? (value / kDpiPage + 1) * kDpiPage
                               : value + (bar == kIdThreshold ? kThresholdPage : kLevelPage);
      break;
    case SB_THUMBPOSITION:
    case SB_THUMBTRACK:
      v = thumb;
      break;
    default:
      break;
  }
  const auto [low, high] = BarRange(bar);
  return std::clamp(v, low, high);
}

std::string ResolutionLabel(int dpi) { return std::to_string(dpi) + " dpi"; }

// A negative number brings its own sign, so only positive levels get one added: "+10 %", "-10 %",
// and a bare "0" in the middle.
std::string LevelLabel(int level) {
  if (level == 0) return "0";
  return (level > 0 ? "+" : "") + std::to_string(level) + " %";
}

// Shows the threshold as a distance from the middle. For 128: 201 * 128 + 128 = 25856, divided by
// 256 is 101, less 100 gives "+1 %"; 0 gives "-100 %" and 255 gives "+100 %". Adding half the
// divisor does the rounding, which holds because thresholds are not negative.
std::string ThresholdLabel(int threshold) {
  // MulDiv rounds half away from zero.
  const int scaled = (kThresholdScale * threshold + kThresholdDivisor / 2) / kThresholdDivisor - kPercent;
  return (scaled >= 0 ? "+" : "") + std::to_string(scaled) + " %";
}

// Reads the bars and not the settings, because the settings lag behind while a bar is being
// dragged. A missing bar counts as 0.
void CScanDlg::UpdateLabels() {
  const auto pos = [this](int id) {
    auto* bar = dynamic_cast<CScrollBar*>(GetDlgItem(id));
    return bar != nullptr ? bar->GetScrollPos() : 0;
  };
  SetDlgItemText(kIdResolutionLabel, ResolutionLabel(pos(kIdResolution)));
  SetDlgItemText(kIdBrightnessLabel, LevelLabel(pos(kIdBrightness)));
  SetDlgItemText(kIdContrastLabel, LevelLabel(pos(kIdContrast)));
  SetDlgItemText(kIdThresholdLabel, ThresholdLabel(pos(kIdThreshold)));
}

void CScanDlg::OnHScroll(UINT code, UINT pos, CWnd* wnd) {
  auto* bar = dynamic_cast<CScrollBar*>(wnd);
  if (bar == nullptr) return;
  const int id = bar->GetDlgCtrlID();
  if (id != kIdResolution && id != kIdBrightness && id != kIdContrast && id != kIdThreshold) return;
  // The thumb's position comes as a 16-bit word: levels below 0 are negative.
  const int thumb = static_cast<std::int16_t>(static_cast<std::uint16_t>(pos));
  // A scroll bar does not move its own thumb, so the new position is set here. The settings
  // receive it at the next UpdateData(TRUE).
  bar->SetScrollPos(ScanScrollValue(id, code, thumb, bar->GetScrollPos()));
  UpdateLabels();
}

// For display alone: the scanner is stored and found again by device.name, which the text shows in
// brackets.
std::string ScanDeviceText(const scan::Device& device) {
  return device.vendor + " " + device.model + " (" + device.name + ")";
}

// The frame starts at the origin. An index outside the table falls back to its first paper.
scan::Frame PaperFrame(int paper) {
  const ScanPaper& p = kScanPapers[paper >= 0 && paper < static_cast<int>(std::size(kScanPapers)) ? paper : 0];
  return {0.0, 0.0, p.width, p.height};
}

// Runs the request once for the feeder or once per page for the bed. A failed run ends the whole
// call with its status and error, and the pages of earlier runs are not returned.
ScanOutcome ScanWithSettings(const ScanSettings& settings, int pages, WorkerSignals* progress) {
  scan::Request request;
  request.device = settings.device;
  request.grey = settings.grey;
  request.resolution = settings.resolution;
  request.threshold = settings.threshold;
  request.brightness = settings.brightness;
  request.contrast = settings.contrast;
  request.feeder = settings.feeder;
  // A feeder request keeps the frame a fresh Request has; the paper or crop frame applies to the
  // bed.
  if (!settings.feeder) request.frame = settings.frame;
  // The feeder takes its pages in one run; on the flat bed each page is a
  // scan of its own.
  const int wanted = std::max(pages, 1);
  request.maxPages = settings.feeder ? wanted : 1;
  const int runs = settings.feeder ? 1 : wanted;
  ScanOutcome out;
  std::vector<scan::Page> scanned;
  for (int run = 0; run < runs; ++run) {
    // Shows the share of runs already finished: with four runs the bar stands at 0, a quarter, a
    // half and three quarters as each one starts.
    if (progress) progress->SetPos(kProgressSpan * run / runs);
    scan::Result result = scan::Acquire(request, progress ? progress->CancelFlag() : nullptr);
    // Tested before the status, so that whatever the interrupted scan reports is not taken for a
    // device failure. Pages from earlier runs go too.
    if (progress && progress->Cancelled()) return ScanOutcome{};
    if (result.status != scan::kScanOk) {
      out.status = result.status;
      out.error = result.error;
      return out;
    }
    for (scan::Page& page : result.pages) scanned.push_back(std::move(page));
  }
  return OutcomeFromPages(scanned, settings, progress);
}

// Decides what counts as success. The bed gets by with whatever pages could be converted and fails
// when there are none; the feeder is all or nothing.
ScanOutcome OutcomeFromPages(const std::vector<scan::Page>& pages, const ScanSettings& settings,
                             WorkerSignals* progress) {
  ScanOutcome out;
  int refused = 0;
  out.images = ImagesFromScan(pages, settings, &refused, settings.feeder ? progress : nullptr);
  out.status = scan::kScanOk;
  // One refused page spoils a feeder run: four good pages out of five give no images and
  // unloadable set. This keeps a stack from ending up with a gap nobody notices.
  if (settings.feeder && refused > 0) {
    out.images.clear();
    out.status = scan::kScanFailed;
    out.unloadable = true;
  } else if (out.images.empty()) {
    out.status = scan::kScanFailed;
    out.error = LoadResString(kMsgScanUnusable);
  }
  return out;
}

// The acquirer is handed in, so the dialog does not depend on ScanWithSettings directly. Its
// outcome is written through the reference while RunWithProgress is at work and is read once that
// has returned.
ScanOutcome ScanWithProgress(const ScanSettings& settings, int pages, const Acquirer& acquire) {
  ScanOutcome out;
  const bool finished =
      RunWithProgress(kMsgScanning, [&](WorkerSignals& progress) { out = acquire(settings, pages, &progress); });
  if (!finished) return ScanOutcome{};  // cancelled: nothing kept
  return out;
}

// Has to run before the dialog is created, because CScanDlg names its template just by id; the
// constructor sees to that.
void ScanDialogRegisterTemplate() {
  using K = CtrlKind;
  // The order of the controls matters. A label's Alt key moves the focus to the control that
  // follows it, and the spin control takes the Pages field as its buddy because that field stands
  // right before it.
  RegisterDialogTemplate(kDlgScan, {"Scan",
                                    {400, 182},
                                    // Alt+S belongs to Scan.
                                    {{0, K::Static, "Scan&ner:", {8, 8, 60, 18}},
                                     {kIdDevice, K::ComboDropList, "", {64, 6, 232, 18}},
                                     {0, K::Static, "Resolution:", {8, 26, 60, 36}},
                                     {kIdResolution, K::HScrollBar, "", {64, 25, 126, 34}},
                                     {kIdResolutionLabel, K::Static, "", {130, 26, 162, 36}},
                                     {kIdRecommended, K::CheckBox, "&Resolution", {166, 24, 232, 36}},
                                     {kIdGrey, K::CheckBox, "Override &Grey", {8, 42, 76, 54}},
                                     {0, K::Static, "&Threshold:", {80, 44, 116, 54}},
                                     {kIdThreshold, K::HScrollBar, "", {118, 43, 196, 52}},
                                     {kIdThresholdLabel, K::Static, "", {200, 44, 232, 54}},
                                     {kIdInvert, K::CheckBox, "&Invert", {8, 58, 100, 70}},
                                     {kIdCropping, K::CheckBox, "&Cropping", {110, 58, 200, 70}},
                                     {0, K::Static, "So&urce:", {8, 76, 40, 86}},
                                     {kIdSource, K::ComboDropList, "", {42, 74, 104, 86}},
                                     {0, K::Static, "&Pages:", {110, 76, 160, 86}},
                                     {kIdPages, K::Edit, "", {164, 74, 196, 86}, ES_NUMBER},
                                     {kIdPagesSpin, K::Spin, "", {196, 74, 206, 86}, UDS_SETBUDDYINT | UDS_AUTOBUDDY},
                                     {kIdMultiple, K::CheckBox, "&Multiple", {8, 90, 100, 102}},
                                     {0, K::Static, "&Brightness:", {8, 108, 46, 118}},
                                     {kIdBrightness, K::HScrollBar, "", {48, 107, 94, 116}},
                                     {kIdBrightnessLabel, K::Static, "", {96, 108, 122, 118}},
                                     {0, K::Static, "C&ontrast:", {126, 108, 158, 118}},
                                     {kIdContrast, K::HScrollBar, "", {160, 107, 204, 116}},
                                     {kIdContrastLabel, K::Static, "", {206, 108, 232, 118}},
                                     {0, K::Static, "P&aper:", {110, 92, 140, 102}},
                                     {kIdPaper, K::ComboDropList, "", {142, 90, 232, 102}},
                                     {kIdStatus, K::Static, "", {8, 124, 232, 140}},
                                     {kIdPreviewArea, K::Custom, "", {240, 6, 392, 174}},
                                     {kIdPreview, K::Button, "&Preview", {8, 142, 60, 156}},
                                     {kIdDeskew, K::CheckBox, "&Deskew", {66, 142, 118, 156}},
                                     {kIdPrescanOnOpen, K::CheckBox, "&Preview", {124, 142, 180, 156}},
                                     {kIdScan, K::DefButton, "&Scan", {8, 160, 60, 174}},
                                     {kIdDefault, K::Button, "&Default", {66, 160, 118, 174}},
                                     {IDOK, K::Button, "Finish", {124, 160, 176, 174}},
                                     {IDCANCEL, K::Button, "Cancel", {182, 160, 232, 174}}}});
}

CScanDlg::CScanDlg(CWnd* parent) : CDialog(kDlgScan, parent) {
  ScanDialogRegisterTemplate();
  MapCommand(kIdScan, [this] { OnScan(); });
  MapCommand(kIdDefault, [this] { OnDefault(); });
  MapCommand(kIdPreview, [this] { OnPreview(); });
  MapCommand(kIdCropping, [this] { UpdateCroppingState(); });
  MapCommand(kIdGrey, [this] { UpdateThresholdState(); });
  // The prescan shows the pages as Invert will make them.
  MapCommand(kIdInvert, [this] { m_preview.SetInverted(IsDlgButtonChecked(kIdInvert) != 0); });
  MapCommand(kIdMultiple, [this] { UpdateMultipleState(); });
  MapCommand(kIdRecommended, [this] { UpdateRecommendedState(); });
  // Stores the box at once, without a full UpdateData, because ShowPrescan picks its image by
  // settings.deskew.
  MapCommand(kIdDeskew, [this] {
    settings.deskew = IsDlgButtonChecked(kIdDeskew) != 0;
    ShowPrescan();
  });
}

CScanDlg::~CScanDlg() = default;

BOOL CScanDlg::OnInitDialog() {
  // A list filled in by the caller is used as it is; otherwise the scanners are looked up now.
  if (devices.empty()) devices = scan::ListDevices();
  // The first scanner is the choice when the stored name matches none.
  m_deviceIndex = 0;
  for (std::size_t i = 0; i < devices.size(); ++i)
    if (devices[i].name == settings.device) m_deviceIndex = static_cast<int>(i);
  // A scanner chosen once but gone now: the one shown is the one used.
  if (!devices.empty()) settings.device = devices[static_cast<std::size_t>(m_deviceIndex)].name;
  // The paper starts at this entry on each opening, whatever the caller's settings say.
  settings.paper = kScanPaperLegal;
  // Ranges and list entries must be in place before CDialog::OnInitDialog, which runs the data
  // exchange: a scroll position is limited to the bar's range, and a list index needs its entry.
  for (const auto& [id, low, high] :
       {std::tuple{kIdResolution, kScanMinDpi, kScanMaxDpi}, std::tuple{kIdBrightness, kScanMinLevel, kScanMaxLevel},
        std::tuple{kIdContrast, kScanMinLevel, kScanMaxLevel}, std::tuple{kIdThreshold, 0, kScanMaxThreshold}})
    if (auto* bar = dynamic_cast<CScrollBar*>(GetDlgItem(id))) bar->SetScrollRange(low, high, FALSE);
  if (auto* spin = dynamic_cast<CSpinButtonCtrl*>(GetDlgItem(kIdPagesSpin))) spin->SetRange(1, kScanMaxPages);
  if (auto* papers = dynamic_cast<CComboBox*>(GetDlgItem(kIdPaper)))
    for (const ScanPaper& paper : kScanPapers) papers->AddString(LoadResString(paper.nameId));
  // The order is fixed by DoDataExchange, which uses the list index as the feeder flag: 0 is
  // manual, 1 is automatic.
  if (auto* sources = dynamic_cast<CComboBox*>(GetDlgItem(kIdSource)))
    for (unsigned id : {kMsgSourceManual, kMsgSourceAutomatic}) sources->AddString(LoadResString(id));
  CDialog::OnInitDialog();
  if (auto* combo = dynamic_cast<CComboBox*>(GetDlgItem(kIdDevice))) {
    for (const scan::Device& d : devices) combo->AddString(ScanDeviceText(d));
    combo->SetCurSel(devices.empty() ? -1 : m_deviceIndex);
  }
  // Without a scanner the dialog still opens and its settings can be edited; scanning and
  // previewing are switched off.
  if (devices.empty()) {
    SetDlgItemText(kIdStatus, LoadResString(kMsgNoScanner));
    for (int id : {kIdScan, kIdPreview})
      if (CWnd* button = GetDlgItem(id)) button->EnableWindow(FALSE);
  }
  // Remembers the user's own resolution, to return to when the recommended one is switched off.
  // The state updates below read it, so it has to be set first.
  m_loadedDpi = settings.resolution;
  m_recommendedDpi = 0;
  UpdateThresholdState();
  UpdateCroppingState();
  UpdateMultipleState();
  UpdateRecommendedState();
  // The prescan runs once the dialog is up, as if Preview were pressed.
  if (settings.prescanOnOpen && !devices.empty()) PostMessage(WM_COMMAND, kIdPreview);
  return TRUE;
}

void CScanDlg::DoDataExchange(CDataExchange* dx) {
  // Ties m_preview to its control, so the preview can be used once the first exchange has run.
  DDX_Control(dx, kIdPreviewArea, m_preview);
  // The check and list exchanges work on ints, so the flags travel through local copies and are
  // written back below when saving.
  int grey = settings.grey, invert = settings.invert, feeder = settings.feeder, cropping = settings.cropping,
      deskew = settings.deskew, multiple = settings.multiple, recommended = settings.recommended;
  ExchangeBar(dx, *this, kIdResolution, settings.resolution);
  DDX_Check(dx, kIdGrey, grey);
  ExchangeBar(dx, *this, kIdThreshold, settings.threshold);
  DDX_Check(dx, kIdInvert, invert);
  DDX_CBIndex(dx, kIdSource, feeder);
  DDX_CBIndex(dx, kIdPaper, settings.paper);
  DDX_Check(dx, kIdCropping, cropping);
  DDX_Check(dx, kIdDeskew, deskew);
  DDX_Text(dx, kIdPages, settings.pages);
  // A page count outside this range makes UpdateData(TRUE) fail, which is where OnScan and
  // OnPreview stop.
  DDV_MinMaxInt(dx, settings.pages, 1, kScanMaxPages);
  DDX_Check(dx, kIdMultiple, multiple);
  DDX_Check(dx, kIdRecommended, recommended);
  int prescanOnOpen = settings.prescanOnOpen;
  DDX_Check(dx, kIdPrescanOnOpen, prescanOnOpen);
  ExchangeBar(dx, *this, kIdBrightness, settings.brightness);
  ExchangeBar(dx, *this, kIdContrast, settings.contrast);
  if (!dx->m_bSaveAndValidate) UpdateLabels();
  if (dx->m_bSaveAndValidate) {
    settings.multiple = multiple != 0;
    settings.recommended = recommended != 0;
    settings.prescanOnOpen = prescanOnOpen != 0;
    settings.grey = grey != 0;
    settings.invert = invert != 0;
    settings.feeder = feeder != 0;
    settings.cropping = cropping != 0;
    settings.deskew = deskew != 0;
    if (auto* combo = dynamic_cast<CComboBox*>(GetDlgItem(kIdDevice)); combo && !devices.empty()) {
      const int index = combo->GetCurSel();
      // The list gives -1 when nothing is chosen; the scanner then stays the one already in the
      // settings.
      if (index >= 0 && index < static_cast<int>(devices.size())) {
        m_deviceIndex = index;
        settings.device = devices[static_cast<std::size_t>(index)].name;
      }
    }
  }
}

void CScanDlg::UpdateThresholdState() {
  for (int id : {kIdThreshold, kIdThresholdLabel})
    if (CWnd* threshold = GetDlgItem(id)) threshold->EnableWindow(IsDlgButtonChecked(kIdGrey) ? TRUE : FALSE);
}

void CScanDlg::UpdateMultipleState() {
  // Multiple scans until the user finishes: the count of pages is not used.
  for (int id : {kIdPages, kIdPagesSpin})
    if (CWnd* pages = GetDlgItem(id)) pages->EnableWindow(IsDlgButtonChecked(kIdMultiple) ? FALSE : TRUE);
}

// The resolution handed back is the one the dialog opened with or Default set. A recommended
// value, or one taken up for scanning a page again, belongs to the sheet at hand and is not
// carried into the next session.
ScanSettings CScanDlg::SettingsToKeep() const {
  ScanSettings kept = settings;
  kept.resolution = m_loadedDpi;
  return kept;
}

// Switches between the user's resolution and the prescan's. With 300 loaded and 260 recommended,
// ticking the box shows 260 and locks the bar; clearing it brings back 300 and frees the bar.
// Without a recommendation, 300 stays in either state.
void CScanDlg::UpdateRecommendedState() {
  const bool follow = IsDlgButtonChecked(kIdRecommended) != 0;
  settings.resolution = follow && m_recommendedDpi > 0 ? m_recommendedDpi : m_loadedDpi;
  if (auto* bar = dynamic_cast<CScrollBar*>(GetDlgItem(kIdResolution))) bar->SetScrollPos(settings.resolution);
  UpdateLabels();
  for (int id : {kIdResolution, kIdResolutionLabel})
    if (CWnd* field = GetDlgItem(id)) field->EnableWindow(follow ? FALSE : TRUE);
}

void CScanDlg::UpdateCroppingState() {
  // Cropping needs a prescan to draw on.
  if (CWnd* box = GetDlgItem(kIdCropping)) box->EnableWindow(m_prescan ? TRUE : FALSE);
  m_preview.SetCropping(IsDlgButtonChecked(kIdCropping) != 0);
}

// A drawn frame counts when there is a prescan, cropping is on and the drawing gives a usable
// frame; in all other cases the whole paper is scanned.
std::optional<scan::Frame> CScanDlg::ScanFrame() const {
  if (m_prescan && m_preview.Cropping())
    if (std::optional<scan::Frame> drawn = CropFrame(m_preview.View(), m_preview.Crop())) return drawn;
  return PaperFrame(settings.paper);
}

void CScanDlg::DropPrescan() {
  // The preview holds a plain pointer to one of the two images, so it has to let go before they
  // are freed. The recommended resolution is left standing, so later pages of a series can still
  // follow it.
  m_preview.SetImage(nullptr);
  m_prescan.reset();
  m_prescanStraight.reset();
  m_prescanSkew = 0.0;
  UpdateCroppingState();
}

// True when a new prescan is on show. The old one is dropped before the scan starts, so after a
// cancel or failure there is no prescan at all.
bool CScanDlg::OnPreview() {
  if (!UpdateData(TRUE)) return false;
  DropPrescan();
  // The changes go into a copy; the settings for the real scan keep their resolution, source and
  // inversion.
  ScanSettings quick = settings;
  quick.resolution = kPrescanDpi;
  quick.feeder = false;
  // The preview inverts as the box says, so the prescan itself stays as the
  // paper is and is measured for skew and spacing that way.
  quick.invert = false;
  quick.frame = PaperFrame(settings.paper);  // the whole paper
  SetDlgItemText(kIdStatus, LoadResString(kMsgStatusPrescanning));
  ScanOutcome outcome = ScanWithProgress(quick, 1, acquire);
  SetDlgItemText(kIdStatus, {});
  if (outcome.status != scan::kScanOk || outcome.images.empty()) {
    if (outcome.status == scan::kScanNoImage) return false;  // cancelled
    const std::string text = ScanFailureText(outcome, kMsgScannerNotReady);
    SetDlgItemText(kIdStatus, text);
    AfxMessageBox(text, MB_OK | MB_ICONINFORMATION);
    return false;
  }
  m_prescan = std::move(outcome.images.front());
  int spacing = 0;
  m_prescanSkew = ScanPageSkew(*m_prescan, kPrescanDpi, &spacing);
  // The straightened copy is made once, next to the original, so that Deskew can be switched to
  // and fro without scanning or turning again.
  if (m_prescanSkew != 0.0) {
    m_prescanStraight = ImgAllocEmpty();
    if (ImgCopy(m_prescanStraight.get(), m_prescan.get()) != kImgOk ||
        !StraightenScannedPage(m_prescanStraight.get(), m_prescanSkew))
      m_prescanStraight.reset();  // the preview shows the prescan as it is
  }
  ShowPrescan();
  UpdateCroppingState();
  // Staff lines 23 pixels apart recognise best: the resolution that gives them.
  m_recommendedDpi = spacing > 0 ? ScanRecommendedDpi(spacing, kPrescanDpi) : 0;
  // Without a measured spacing there is nothing to follow: the box is cleared as well as disabled,
  // or else UpdateRecommendedState would keep the resolution bar locked.
  if (CWnd* box = GetDlgItem(kIdRecommended)) {
    box->EnableWindow(m_recommendedDpi > 0 ? TRUE : FALSE);
    if (m_recommendedDpi == 0) CheckDlgButton(kIdRecommended, 0);
  }
  UpdateRecommendedState();
  // Stricter than the recommendation above: a spacing of 25 still enables the box, but being
  // within the tolerance it produces no advice in the status line.
  const int advised = ResolutionAdvice(spacing, kPrescanDpi);
  SetDlgItemText(
      kIdStatus,
      advised > 0 ? FormatResString(kMsgPrescanAdvice, {std::to_string(std::clamp(advised, kScanMinDpi, kScanMaxDpi))})
                  : LoadResString(kMsgPrescanned));
  return true;
}

void CScanDlg::ShowPrescan() {
  const RasterImage* shown = settings.deskew && m_prescanStraight ? m_prescanStraight.get() : m_prescan.get();
  // Leaving early keeps the preview untouched when a change of the box does not change the image,
  // as with a page that lay straight.
  if (m_preview.Image() == shown) return;
  // Both images are the same size: a frame drawn on one holds on the other.
  const PreviewRect crop = m_preview.Crop();
  // A frame is carried over between the two views of one prescan. After DropPrescan the preview is
  // empty, so a new prescan does not inherit the last one's frame.
  const bool keep = m_preview.Image() != nullptr && shown != nullptr;
  m_preview.SetImage(shown);
  m_preview.SetInverted(IsDlgButtonChecked(kIdInvert) != 0);
  if (keep) m_preview.SetCrop(crop);
}

// The skew found on the prescan can be used on the full scan as it stands, since an angle does not
// depend on the resolution.
void CScanDlg::Straighten(std::vector<RasterImagePtr>& images) {
  if (!settings.deskew) return;
  for (RasterImagePtr& page : images) {
    // A page on the bed lies as the prescan showed it; the feeder's pages,
    // and pages scanned without a prescan, are measured one by one.
    const double skew = m_prescan && !settings.feeder ? m_prescanSkew : ScanPageSkew(*page, ImgGetXDpi(page.get()));
    StraightenScannedPage(page.get(), skew);  // a page that cannot be turned is kept as scanned
  }
}

void CScanDlg::OnDefault() {
  // The values and the boxes Default names; the other boxes stay as the
  // user left them (read as they stand, so that a bad field does not stop
  // Default).
  const ScanSettings kept = settings;
  const auto checked = [this](int id) { return IsDlgButtonChecked(id) == BST_CHECKED; };
  // Everything not copied back below falls to its default, which includes the source, grey,
  // deskew, the multiple flag and the levels.
  settings = ScanSettings{};
  settings.device = kept.device;
  settings.ownInterface = kept.ownInterface;
  settings.invert = checked(kIdInvert);
  settings.cropping = checked(kIdCropping);
  settings.recommended = checked(kIdRecommended);
  settings.prescanOnOpen = checked(kIdPrescanOnOpen);
  settings.pages = kept.pages;
  settings.paper = kScanPaperLetter;
  // The controls are filled before the state updates run, because those read the boxes and not the
  // settings. m_loadedDpi has to follow the default too, or UpdateRecommendedState would put the
  // old resolution back.
  UpdateData(FALSE);
  m_loadedDpi = settings.resolution;
  UpdateThresholdState();
  UpdateMultipleState();
  UpdateRecommendedState();
}

void CScanDlg::OnScan() {
  if (!UpdateData(TRUE)) return;  // a value out of range was refused
  // Comes after UpdateData because the frame depends on the paper just read from the list.
  settings.frame = ScanFrame();
  if (settings.feeder) ScanFromFeeder();
  else ScanSeriesPage();
}

namespace {

// What a failed scan says, with the device's reason under the message the
// road gives; empty after a cancel, which says nothing. The reason also goes
// into the image library's log for the Error Report.
std::string ScanFailureText(const ScanOutcome& outcome, unsigned notReady) {
  if (outcome.status == scan::kScanNoImage) return {};
  if (outcome.status == scan::kScanNoDevice) return LoadResString(kMsgNoScanner);
  std::string text = LoadResString(notReady);
  if (!outcome.error.empty()) {
    // The device's text is passed as an argument and not as the format, so a percent sign in it is
    // printed as it is.
    ImgError(kScanLogName, "%s", outcome.error.c_str());
    text += "\n" + outcome.error;
  }
  return text;
}

}  // namespace

// One press does the whole job: all pages are fetched, straightened and added, and the dialog
// closes. After a failure or a cancel it stays open and m_pages is unchanged.
void CScanDlg::ScanFromFeeder() {
  const int asked = PagesStillAllowed(static_cast<int>(m_pages.size()), settings.pages);
  if (asked <= 0) return;
  SetDlgItemText(kIdStatus, LoadResString(kMsgStatusFeeder));
  ScanOutcome outcome = ScanWithProgress(settings, asked, acquire);
  SetDlgItemText(kIdStatus, {});
  // Has to be tested before the status, which also says failed in this case but comes without a
  // reason to show.
  if (outcome.unloadable) {
    const std::string text = LoadResString(kMsgImageLoadingError);
    SetDlgItemText(kIdStatus, text);
    AfxMessageBox(text);
    return;
  }
  if (outcome.status != scan::kScanOk) {
    if (const std::string text = ScanFailureText(outcome, kMsgScannerNotReadyMultipage); !text.empty()) {
      SetDlgItemText(kIdStatus, text);
      AfxMessageBox(text);
    }
    return;
  }
  if (settings.deskew) SetDlgItemText(kIdStatus, LoadResString(kMsgStatusDeskewingPages));
  Straighten(outcome.images);
  // The limit is checked again here, in case more pages arrive than were asked for.
  for (RasterImagePtr& image : outcome.images)
    if (static_cast<int>(m_pages.size()) < kScanMaxPages) m_pages.push_back(std::move(image));
  EndDialog(IDOK);
}

// Scans one bed page and then closes the dialog, waits for the next press or calls itself to
// repeat the page. The series state lives in m_series, m_asked and m_pages, so a repeat simply
// carries on from there.
void CScanDlg::ScanSeriesPage() {
  const int scanned = static_cast<int>(m_pages.size());
  // The page count is taken at the first press; later presses work off what is left of it.
  if (!m_series) {
    m_series = true;
    m_asked = settings.pages;
    UpdateSeriesState();
  }
  // For a plain series the total stays the same from page to page: three asked give 0 + 3, then 1
  // + 2, then 2 + 1. With Multiple on, m_asked is not counted down, so the total grows until the
  // limit, where m_asked becomes 0 and the scan is refused.
  const int total = std::min(scanned + m_asked, kScanMaxPages);
  m_asked = total - scanned;
  if (m_asked <= 0) return;
  SetDlgItemText(kIdStatus, total > 1 ? FormatResString(kMsgStatusScanningPage,
                                                        {std::to_string(scanned + 1), std::to_string(total)})
                                      : LoadResString(kMsgStatusScanning));
  ScanOutcome outcome = ScanWithProgress(settings, 1, acquire);
  SetDlgItemText(kIdStatus, {});
  if (outcome.status != scan::kScanOk || outcome.images.empty()) {
    const std::string text = ScanFailureText(outcome, kMsgScannerNotReady);
    if (text.empty()) return;  // cancelled: the series goes on
    SetDlgItemText(kIdStatus, text);
    // Retry repeats the same page with the series intact; the other answer throws away the pages
    // already scanned and closes the dialog as cancelled.
    if (AfxMessageBox(text, MB_RETRYCANCEL | MB_ICONINFORMATION) == IDRETRY) {
      ScanSeriesPage();
      return;
    }
    EndSeries(true);
    EndDialog(IDCANCEL);
    return;
  }
  // Staff lines far from the best spacing: offer to scan again at the
  // resolution that fits, a bounded number of times in a row.
  const int advised = ResolutionAdviceForPage(*outcome.images.front(), settings.resolution);
  // The tests run from left to right, so the user is asked only when there is advice and retries
  // remain.
  if (advised != 0 && m_retries < kMaxResolutionRetries && AskScanAgainAt(advised, kMsgScanningCaption, this)) {
    ++m_retries;
    settings.resolution = std::clamp(advised, kScanMinDpi, kScanMaxDpi);
    // Puts the new resolution on the bar too, since the next press of Scan reads it back from
    // there; later pages of the series then use it as well.
    UpdateData(FALSE);
    ScanSeriesPage();  // the page of this scan is dropped
    return;
  }
  // The limit on retries counts per page, so an accepted page starts it afresh.
  m_retries = 0;
  if (settings.deskew) SetDlgItemText(kIdStatus, LoadResString(kMsgStatusDeskewingPage));
  // Must run before the prescan is dropped, because a bed page is turned by the prescan's angle
  // and DropPrescan sets that to 0.
  Straighten(outcome.images);
  // The prescan showed the page just scanned; the next page has its own.
  DropPrescan();
  for (RasterImagePtr& image : outcome.images)
    if (static_cast<int>(m_pages.size()) < kScanMaxPages) m_pages.push_back(std::move(image));
  if (!settings.multiple) --m_asked;
  const int count = static_cast<int>(m_pages.size());
  SetDlgItemText(kIdStatus, std::to_string(count) + " / " + std::to_string(kScanMaxPages));
  // With Multiple on, the page count never ends the series; the user does, in the dialog below.
  if (count >= total && !settings.multiple) {
    EndSeries(false);
    EndDialog(IDOK);
    return;
  }
  // The user lays the next page on the bed and presses Scan again.
  CNextPageDlg next(count, this);
  // Going on leaves the dialog open for the next press, finishing keeps the pages and closes it,
  // and any other answer drops the pages but leaves the dialog open for a fresh start.
  switch (next.DoModal()) {
    case IDOK:
      // With "Preview" set the next page is prescanned at once.
      if (IsDlgButtonChecked(kIdPrescanOnOpen)) OnPreview();
      break;
    case kIdFinishSeries:
      EndSeries(false);
      EndDialog(IDOK);
      break;
    default:
      EndSeries(true);
      break;
  }
}

// Resets the series without closing the dialog; callers that want it closed call EndDialog
// afterwards. Pages that are kept stay in m_pages for whoever opened the dialog.
void CScanDlg::EndSeries(bool dropPages) {
  m_series = false;
  m_asked = 0;
  if (dropPages) m_pages.clear();
  SetDlgItemText(kIdStatus, {});
  UpdateSeriesState();
}

void CScanDlg::UpdateSeriesState() {
  // Pages of one series are scanned alike and all on the bed.
  for (int id : {kIdDefault, kIdSource})
    if (CWnd* control = GetDlgItem(id)) control->EnableWindow(m_series ? FALSE : TRUE);
}

void CScanDlg::OnCancel() {
  // Pages of an unfinished series must not reach the caller after a cancel.
  m_pages.clear();
  CDialog::OnCancel();
}

// Takes over the pages and returns null when there are none or no image document can be made.
CImageDoc* OpenScannedPages(CDocTemplate& imageTemplate, std::vector<RasterImagePtr> pages, const std::string& title) {
  if (pages.empty()) return nullptr;
  const NewWindow window = MakeNewWindow(imageTemplate);
  if (!window.doc) return nullptr;
  auto* image = dynamic_cast<CImageDoc*>(window.doc);
  if (!image) {
    // The template made some other kind of document; its window was already created and has to be
    // removed again.
    DropNewWindow(window);
    return nullptr;
  }
  // Stops at the first page the document refuses; that page and the ones after it are left out.
  for (RasterImagePtr& page : pages)
    if (!image->Pages().AppendPage(std::move(page))) break;
  image->Pages().SetCurrent(0);
  image->SetTitle(title);
  // Scanned pages are in no file yet.
  image->SetModifiedFlag(TRUE);
  // Shown last, so the window appears with its pages, title and modified mark already in place.
  ShowNewWindow(imageTemplate, window);
  return image;
}
}  // namespace qv::pagescan
