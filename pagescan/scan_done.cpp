/*
 * Takes scanned pages to a saved and recognised score, to the image editor, or away, and keeps the
 * default scanner in the profile. AcquirePages gets the pages from the Scan dialog, or from
 * AcquireOneByOne when the scanner's own interface is wanted, and then asks what to do with them.
 * The page vector carries the state between that question and SaveAndRecognizePages: emptied means
 * the pages were written, still filled means the question comes again, whatever document was
 * returned. Each dialog's constructor registers the templates, so they are in place before
 * DoModal, and its extra buttons end it with their own ids.
 */
#include "pagescan/scan_done.h"

#include <algorithm>
#include <filesystem>

#include "imagedoc/image_doc.h"
#include "imagedoc/image_pages.h"
#include "pagescan/error_report.h"
#include "platform/core/profile.h"
#include "platform/core/resources.h"
#include "platform/ui/common_dialogs.h"
#include "platform/ui/controls.h"
#include "platform/ui/win_app.h"
#include "scoredoc/score_document.h"

namespace qv::pagescan {

namespace {

constexpr int kIdNextPageIcon = 1089;
constexpr int kIdNoScannerText = 1091;

// ChosenScanner and KeepChosenScanner both go through this section and key; renaming either one
// leaves the choices users have already stored unread.
constexpr std::string_view kScannerSection = "Scanner", kScannerDeviceKey = "Device";

// The pages' file as the user names it, in the format of the filter chosen;
// the dialog opens on G4.
std::string AskPagesFile(int* format) {
  CFileDialog dialog(FALSE, {}, {}, OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, kTiffPagesFilter, AfxGetMainWnd());
  dialog.m_nFilterIndex = kTiffPagesFilterG4;
  if (const std::string* folder = ImageDocSettingsInUse().saveFolder; folder != nullptr && !folder->empty())
    dialog.m_initialDir = *folder;
  // An empty path means cancelled; *format then keeps the value the caller gave it.
  if (dialog.DoModal() != IDOK) return {};
  *format = dialog.m_nFilterIndex == kTiffPagesFilterUncompressed ? kImageSaveTiffNone : kImageSaveTiffG4;
  // Both formats offered are TIFF, so the extension gives way to .tif whatever was typed:
  // "song.bmp" and "song" both come back as song.tif.
  return std::filesystem::path(dialog.GetPathName()).replace_extension(".tif").string();
}

// The count lasts as long as the process and rises with each call, whether the title is used or
// not: Scan1, then Scan2. SaveAndRecognizePages asks for a title on each round of askSavePath, so
// a refused format moves the proposed name on by one.
std::string ScanTitle() {
  static int scans = 0;
  return "Scan" + std::to_string(++scans);
}

// The pages are taken by value, so the caller has given them up either way: without an image
// template they are dropped and the result is null.
CDocument* OpenInEditor(std::vector<RasterImagePtr> pages, const ScanTargets& targets) {
  if (!targets.image) return nullptr;
  return OpenScannedPages(*targets.image, std::move(pages), ScanTitle());
}

// A failed scan told: the device's reason goes into the image library's
// log, which the Error Report shows. A cancelled scan says nothing.
void ReportScanFailure(const ScanOutcome& outcome) {
  if (outcome.status == scan::kScanNoImage) return;
  const std::string text = outcome.status == scan::kScanNoDevice ? LoadResString(kMsgNoScanner)
                                                                 : FormatResString(kMsgScanFailed, {outcome.error});
  // The text goes in through "%s" because the device's reason may hold percent signs, which would
  // be read as format directives if it were the format itself.
  ImgError(kScanLogName, "%s", text.c_str());
  ImgShowErrorReport(outcome.status);
}

// The scanner's own settings, one page at a time, each followed by the
// question whether another comes. A scan that fails keeps the pages
// scanned before it: the question comes again.
CDocument* AcquireOneByOne(const ScanTargets& targets, ScanSettings& settings, const Acquirer& acquire) {
  // The pages collect here across the rounds of the loop. scanNext tells whether a round begins
  // with a scan or goes straight to the question.
  std::vector<RasterImagePtr> pages;
  bool scanNext = true;
  for (;;) {
    if (scanNext) {
      ScanOutcome outcome = ScanWithProgress(settings, 1, acquire);
      if (outcome.status != scan::kScanOk || outcome.images.empty()) {
        ReportScanFailure(outcome);
        // With no page kept there is nothing to ask about, so a first scan that fails or is
        // cancelled ends the command.
        if (pages.empty()) return nullptr;
        if (outcome.status != scan::kScanNoImage)
          AfxMessageBox(FormatResString(kMsgScannedPagesKept, {std::to_string(pages.size())}),
                        MB_OK | MB_ICONINFORMATION);
      } else {
        RasterImagePtr page = std::move(outcome.images.front());
        const int advised = ResolutionAdviceForPage(*page, settings.resolution);
        if (advised > 0 && AskScanAgainAt(advised, kMsgImproperResolution, AfxGetMainWnd())) {
          // The new resolution goes into the caller's settings, so the pages after this one are
          // scanned with it too. scanNext is still true here, so the loop goes back to the scanner
          // without asking the question first.
          settings.resolution = std::clamp(advised, kScanMinDpi, kScanMaxDpi);
          continue;  // this page is scanned again
        }
        if (static_cast<int>(pages.size()) < kScanMaxPages) pages.push_back(std::move(page));
      }
    }
    CScanMoreDlg more(AfxGetMainWnd());
    switch (more.DoModal()) {
      case IDOK:
        // The test is on pages, not on doc: the pages can be written and doc still be null, for
        // instance when the recognition options are cancelled.
        if (CDocument* doc = SaveAndRecognizePages(pages, targets); pages.empty()) return doc;
        scanNext = false;  // not saved: the pages wait for another answer
        break;
      case kIdOpenInEditor:
        return OpenInEditor(std::move(pages), targets);
      case kIdScanNextPage:
        scanNext = true;
        break;
      // Cancel gives up the pages scanned so far.
      default:
        return nullptr;
    }
  }
}

}  // namespace

// Rectangles are left, top, right and bottom inside the dialog's size: {8, 8, 192, 24} in a width
// of 200 leaves 8 free on both sides. The ids must match those the dialogs look up or map to
// commands; labels nobody looks up have id 0.
void ScanDoneRegisterTemplates() {
  using K = CtrlKind;
  RegisterDialogTemplate(kDlgScanDone, {"",
                                        {200, 76},
                                        {{IDOK, K::DefButton, "Save As and Begin Recognition", {8, 8, 192, 24}},
                                         {kIdOpenInEditor, K::Button, "Open Pages in Image Editor", {8, 30, 192, 46}},
                                         {IDCANCEL, K::Button, "Cancel", {8, 52, 192, 68}}}});
  // Scan Next Page is the default button here, so Enter carries on with the series, while in Scan
  // Done Enter saves.
  RegisterDialogTemplate(kDlgScanMore, {"",
                                        {200, 98},
                                        {{IDOK, K::Button, "Save As and Begin &Recognition", {8, 8, 192, 24}},
                                         {kIdOpenInEditor, K::Button, "&Open Pages in Image Editor", {8, 30, 192, 46}},
                                         {kIdScanNextPage, K::DefButton, "Scan &Next Page", {8, 52, 192, 68}},
                                         {IDCANCEL, K::Button, "Cancel", {8, 74, 192, 90}}}});
  RegisterDialogTemplate(kDlgNextPage, {"Scan",
                                        {220, 76},
                                        {{kIdNextPageIcon, K::Icon, "", {8, 8, 28, 28}},
                                         {0, K::Static, "Place next page into scanner.", {36, 8, 212, 20}},
                                         {0, K::Static, "Number of pages scanned:", {36, 26, 150, 38}},
                                         {kIdPagesScannedCount, K::Static, "", {154, 26, 212, 38}},
                                         {IDOK, K::DefButton, "Next Page", {8, 54, 70, 68}},
                                         {kIdFinishSeries, K::Button, "Finish", {78, 54, 140, 68}},
                                         {IDCANCEL, K::Button, "Cancel", {148, 54, 212, 68}}}});
  RegisterDialogTemplate(kDlgSelectScanner, {"Select Scanner",
                                             {240, 120},
                                             {{0, K::Static, "&Scanners:", {8, 6, 230, 16}},
                                              {kIdScannerList, K::ListBox, "", {8, 18, 170, 96}},
                                              {kIdNoScannerText, K::Static, "", {8, 100, 230, 114}},
                                              {IDOK, K::DefButton, "OK", {180, 18, 232, 32}},
                                              {IDCANCEL, K::Button, "Cancel", {180, 36, 232, 50}}}});
}

std::string ChosenScanner() { return AppProfile().GetString(kScannerSection, kScannerDeviceKey); }

void KeepChosenScanner(const std::string& device) {
  AppProfile().WriteString(kScannerSection, kScannerDeviceKey, device);
}

// m_chosen starts as the old default and OnOK replaces it only when a row is selected, so Chosen()
// otherwise still gives the old name.
CSelectScannerDlg::CSelectScannerDlg(std::vector<scan::Device> devices, std::string chosen, CWnd* parent)
    : CDialog(kDlgSelectScanner, parent), m_devices(std::move(devices)), m_chosen(std::move(chosen)) {
  ScanDoneRegisterTemplates();
}

BOOL CSelectScannerDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  auto* list = dynamic_cast<CListBox*>(GetDlgItem(kIdScannerList));
  if (list == nullptr) return TRUE;
  int selected = 0;
  // Rows are added in the order of m_devices because OnOK uses the row number as an index into it;
  // a list that sorted its rows would pick the wrong device. When the old choice is not among the
  // devices, row 0 is selected; when two share its name, the later one is.
  for (std::size_t i = 0; i < m_devices.size(); ++i) {
    list->AddString(ScanDeviceText(m_devices[i]));
    if (m_devices[i].name == m_chosen) selected = static_cast<int>(i);
  }
  if (m_devices.empty()) {
    SetDlgItemText(kIdNoScannerText, LoadResString(kMsgNoScanner));
    // With no devices there is no row to choose, so OK is disabled and cancelling is the way out.
    if (CWnd* ok = GetDlgItem(IDOK)) ok->EnableWindow(FALSE);
  } else {
    list->SetCurSel(selected);
  }
  return TRUE;
}

void CSelectScannerDlg::OnOK() {
  const auto* list = dynamic_cast<CListBox*>(GetDlgItem(kIdScannerList));
  // -1 stands for no list; GetCurSel is also negative when no row is selected, and the range test
  // below turns both away.
  const int index = list != nullptr ? list->GetCurSel() : -1;
  if (index >= 0 && index < static_cast<int>(m_devices.size()))
    m_chosen = m_devices[static_cast<std::size_t>(index)].name;
  CDialog::OnOK();
}

int ScanSelectSource(CWnd* parent, std::vector<scan::Device> devices) {
  // The caller's list is used as it is; the devices are searched for only when it is empty. If
  // none are found the dialog still opens, to say so.
  if (devices.empty()) devices = scan::ListDevices();
  CSelectScannerDlg dialog(std::move(devices), ChosenScanner(), parent);
  if (dialog.DoModal() == IDOK) KeepChosenScanner(dialog.Chosen());
  return 0;
}

CScanDoneDlg::CScanDoneDlg(CWnd* parent) : CDialog(kDlgScanDone, parent) {
  ScanDoneRegisterTemplates();
  // Ending the dialog with the button's own id makes DoModal return that id, which AcquirePages
  // switches on next to IDOK.
  MapCommand(kIdOpenInEditor, [this] { EndDialog(kIdOpenInEditor); });
}

CScanMoreDlg::CScanMoreDlg(CWnd* parent) : CDialog(kDlgScanMore, parent) {
  ScanDoneRegisterTemplates();
  MapCommand(kIdOpenInEditor, [this] { EndDialog(kIdOpenInEditor); });
  MapCommand(kIdScanNextPage, [this] { EndDialog(kIdScanNextPage); });
}

CNextPageDlg::CNextPageDlg(int scanned, CWnd* parent) : CDialog(kDlgNextPage, parent), m_scanned(scanned) {
  ScanDoneRegisterTemplates();
  // kIdFinishSeries has the same value as kIdOpenInEditor, 1024, so a result means something only
  // together with the dialog that returned it.
  MapCommand(kIdFinishSeries, [this] { EndDialog(kIdFinishSeries); });
}

BOOL CNextPageDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  if (auto* icon = dynamic_cast<CStatic*>(GetDlgItem(kIdNextPageIcon))) icon->SetIcon(SystemIcon::Exclamation);
  return TRUE;
}

// The count is shown through the exchange that the base OnInitDialog runs, so m_scanned has to be
// set in the constructor.
void CNextPageDlg::DoDataExchange(CDataExchange* dx) { DDX_Text(dx, kIdPagesScannedCount, m_scanned); }

// Callers must look at pages and not at the result alone. Null with pages left means nothing was
// written; null with pages empty means they were written but no score came of it. Without a score
// template the function returns at once and leaves pages untouched.
CDocument* SaveAndRecognizePages(std::vector<RasterImagePtr>& pages, const ScanTargets& targets) {
  if (pages.empty() || !targets.score) return nullptr;
  // The file owns the pages from here on. The vector is cleared because it holds moved-from
  // pointers, and it is filled again from the file if saving does not succeed.
  ImagePages file;
  for (RasterImagePtr& page : pages)
    if (!file.AppendPage(std::move(page))) break;
  pages.clear();
  file.CheckSaveFormat(true);
  std::string path;
  for (;;) {
    // AskPagesFile stores the chosen format in file.saveFormat, while askSavePath gives back a
    // path alone and leaves the format as it is. The loop ends with an accepted format or an empty
    // path.
    path = targets.askSavePath ? targets.askSavePath(ScanTitle()) : AskPagesFile(&file.saveFormat);
    if (path.empty()) break;
    // A format that cannot hold every page (a bitmap holds one) is refused
    // before anything is written.
    const std::uint32_t refused = file.CheckSaveFormat(false);
    if (refused == 0) break;
    // kImageSaveChooseFormat brings the file question back without a message box.
    if (refused != kImageSaveChooseFormat) AfxMessageBox(refused, MB_OK | MB_ICONEXCLAMATION);
  }
  std::string reason;
  // The writer replaces the file only once the new one is whole, so a write
  // that fails leaves what the file held.
  if (path.empty() || file.Save(path, &reason) != kImgOk) {
    if (!path.empty()) AfxMessageBox(ImageSaveFailedText(reason), MB_OK | MB_ICONEXCLAMATION);
    // Handing the pages back is what makes the callers ask again; a cancelled file dialog comes
    // this way too, without a message.
    pages = file.TakePages();
    return nullptr;
  }
  // The next pages are saved where these were.
  if (std::string* folder = ImageDocSettingsInUse().saveFolder)
    *folder = std::filesystem::path(path).parent_path().string();
  // The saved pages are a file the user can open again from File's list.
  if (CWinApp* app = AfxGetApp()) app->AddToRecentFileList(path);
  // The pages stay saved when the user cancels the options.
  if (!ChooseRecognitionOptions(targets.after)) return nullptr;
  // A score in front that was recognised from scans takes the pages as
  // further parts.
  if (scoredoc::CScoreDocument* score = ScannedScoreInFront())
    return RecogniseAndAppend(PagesForRecognition(file), path, *score) ? score : nullptr;
  return RecogniseAndOpen(PagesForRecognition(file), path, *targets.score, targets.after);
}

// settings is both input and output: the device is filled in from the profile when empty, and the
// settings the dialog keeps are copied back after OK. Cancelling the Scan dialog leaves the rest
// of settings unchanged.
CDocument* AcquirePages(const ScanTargets& targets, ScanSettings& settings, const Acquirer& acquire) {
  if (settings.device.empty()) settings.device = ChosenScanner();
  if (settings.ownInterface) return AcquireOneByOne(targets, settings, acquire);
  CScanDlg dialog(AfxGetMainWnd());
  dialog.settings = settings;
  dialog.acquire = acquire;
  if (dialog.DoModal() != IDOK) return nullptr;
  settings = dialog.SettingsToKeep();
  // The pages are moved out of the dialog, leaving this vector as their owner. If the dialog ended
  // with OK but without pages, the loop is skipped and the result is null.
  std::vector<RasterImagePtr> pages = std::move(dialog.Pages());
  while (!pages.empty()) {
    CScanDoneDlg done(AfxGetMainWnd());
    switch (done.DoModal()) {
      case IDOK:
        // Pages not saved come back to the question.
        if (CDocument* doc = SaveAndRecognizePages(pages, targets); pages.empty()) return doc;
        break;
      case kIdOpenInEditor:
        return OpenInEditor(std::move(pages), targets);
      default:
        return nullptr;
    }
  }
  return nullptr;
}

}  // namespace qv::pagescan
