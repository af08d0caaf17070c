/*
 * Runs the document behind an image window: it keeps the pages in m_pages, maps the menu commands
 * to edits of the current page, and opens and saves the file. A typical edit first settles any
 * floating selection, then changes m_pages, then marks the document and redraws the views. Pen,
 * mode and unit settings live in a byte block supplied through ImageDocUseSettings, which is read
 * when a document is built and written when it is destroyed, so the block should be supplied
 * before the first document. ImageDocRegisterTemplate ties the menu, the dialogs and the window
 * classes to the application.
 */
#include "imagedoc/image_doc.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "image/image_files.h"
#include "image/image_geometry.h"
#include "image/paper_level.h"
#include "imagedoc/image_dialogs.h"
#include "imagedoc/image_view.h"
#include "platform/core/resources.h"
#include "platform/ui/common_dialogs.h"
#include "platform/ui/controls.h"
#include "platform/ui/doc_template.h"
#include "platform/ui/frame_wnd.h"
#include "platform/ui/win_app.h"

namespace qv {

namespace {

// Called through ImageDocShown; may be empty.
std::function<void()> g_onShown;

// Rotate Left and Right, counter-clockwise.
constexpr int kQuarterTurn = 90;

// Holds pointers to the caller's block and save folder, not copies of them, so both must outlive
// the documents: the destructor of CImageDoc still writes to the block.
ImageDocSettings g_settings;

// Offsets in the ImageDocument settings block.
constexpr std::size_t kBlockInfoUnit = 1, kBlockTool = 2, kBlockPenWidth = 3, kBlockRop = 4, kBlockPenColor = 8;
// Stands in for a stored width of zero.
constexpr int kDefaultPenWidth = 4;
constexpr int kIdPenWidthList = 19;
// The widths of the list's items, by index.
constexpr int kPenWidthItems[] = {1, 2, 3, 4, 5, 7, 10, 15, 20, 30, 50};
// Units run from 0 to 2, as in CImageInfoDlg.
constexpr int kMaxInfoUnit = 2;

// Reads low byte first and one byte at a time, so p needs no alignment: bytes 1, 2, 0, 0 give 513.
// The top byte is cast before its shift, because shifting it as an int could run into the sign
// bit.
std::uint32_t Read32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0] | p[1] << 8 | p[2] << 16) | static_cast<std::uint32_t>(p[3]) << 24;
}

// The mirror of Read32, low byte first, so the stored value does not depend on the byte order of
// the machine.
void Write32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// Has to be true before the block is touched. A missing or short block means settings are neither
// loaded nor kept.
bool HaveBlock() { return g_settings.block != nullptr && g_settings.size >= kImageDocBlockSize; }

}  // namespace

// Documents already open do not read the new settings again, but they do write to the new block
// when they are destroyed.
void ImageDocUseSettings(const ImageDocSettings& settings) { g_settings = settings; }

const ImageDocSettings& ImageDocSettingsInUse() { return g_settings; }

namespace {

// Does nothing when there is no main window or it is not a frame.
void ShowMainMessage(UINT id) {
  if (auto* frame = dynamic_cast<CFrameWnd*>(AfxGetMainWnd())) frame->SetMessageText(id);
}

}  // namespace

// Shows the wait text for as long as the object lives. The destructor puts the idle text back on
// every way out of the scope, early returns included.
CWaitStatus::CWaitStatus() { ShowMainMessage(kMsgPleaseWait); }

CWaitStatus::~CWaitStatus() { ShowMainMessage(AFX_IDS_IDLEMESSAGE); }

CImageDoc::CImageDoc() {
  MapCommands();
  LoadSettings();
}

// A document opened later starts from the values left by the last one destroyed.
CImageDoc::~CImageDoc() { SaveSettings(); }

// A value the block cannot hold (a zero width, an unknown mode or colour)
// reads as the default.
void CImageDoc::LoadSettings() {
  if (!HaveBlock()) return;
  const std::uint8_t* b = g_settings.block;
  // An unknown unit leaves the member at its initial value.
  if (b[kBlockInfoUnit] <= kMaxInfoUnit) infoUnit = b[kBlockInfoUnit];
  m_penWidth = b[kBlockPenWidth] >= 1 ? b[kBlockPenWidth] : kDefaultPenWidth;
  const std::uint32_t rop = Read32(b + kBlockRop);
  m_rop = rop == kRopTransparent ? kRopTransparent : kRopOpaque;
  m_penColor = Read32(b + kBlockPenColor) == kPenWhite ? kPenWhite : kPenBlack;
}

// Works in both directions. If the list has a selection, its item data becomes the pen width; if
// it has none yet, the item matching m_penWidth is selected. A width of 7 selects index 5.
void CImageDoc::SyncPenWidthList() {
  CWnd* main = AfxGetMainWnd();
  auto* list = main != nullptr ? dynamic_cast<CComboBox*>(main->GetDlgItem(kIdPenWidthList)) : nullptr;
  if (list == nullptr) return;
  if (const int chosen = list->GetCurSel(); chosen >= 0) {
    SetPenWidth(static_cast<int>(list->GetItemData(chosen)));
    return;
  }
  int item = 0;  // a width the list does not hold shows as 1
  for (std::size_t i = 1; i < std::size(kPenWidthItems); ++i)
    if (kPenWidthItems[i] == m_penWidth) item = static_cast<int>(i);
  list->SetCurSel(item);
}

void CImageDoc::ShowPenColor() const {
  if (g_settings.drawPenButton) g_settings.drawPenButton(m_penColor);
}

void CImageDoc::SaveSettings() const {
  if (!HaveBlock()) return;
  std::uint8_t* b = g_settings.block;
  b[kBlockInfoUnit] = static_cast<std::uint8_t>(infoUnit);
  b[kBlockTool] = static_cast<std::uint8_t>(m_tool);
  // Capped to fit one byte. Without the cap 300 would be stored as 44, and 256 as 0, which
  // LoadSettings takes for the default.
  b[kBlockPenWidth] = static_cast<std::uint8_t>(std::min(m_penWidth, 255));
  Write32(b + kBlockRop, m_rop);
  Write32(b + kBlockPenColor, m_penColor);
}

// Pairs commands with update handlers that enable or check their menu items. The handlers that
// change or leave the current page call SettleFloating first, directly or through the method they
// call, so that a floating selection is committed to the page it belongs to.
void CImageDoc::MapCommands() {
  MapCommand(kCmdImageDeletePage, [this] {
    SettleFloating();
    if (m_pages.DeleteCurrent()) {
      SetModifiedFlag();
      PageChanged();
    }
  });
  // Needs two pages, so the command cannot empty the document.
  MapUpdate(kCmdImageDeletePage, [this](CCmdUI* ui) { ui->Enable(m_pages.Count() >= 2); });
  // Turning to another page is not an edit, so the modified flag is left alone.
  MapCommand(kCmdImageNextPage, [this] {
    CWaitStatus wait;
    SettleFloating();
    if (m_pages.Next()) PageChanged();
  });
  // Current is zero-based: with three pages, index 2 gives 3 < 3 and the command is off.
  MapUpdate(kCmdImageNextPage, [this](CCmdUI* ui) { ui->Enable(m_pages.Current() + 1 < m_pages.Count()); });
  MapCommand(kCmdImagePrevPage, [this] {
    CWaitStatus wait;
    SettleFloating();
    if (m_pages.Previous()) PageChanged();
  });
  MapUpdate(kCmdImagePrevPage, [this](CCmdUI* ui) { ui->Enable(m_pages.Current() >= 1); });
  // Undo and redo change the page against its file, so they mark it.
  MapCommand(kCmdImageUndo, [this] {
    SettleFloating();
    if (m_pages.Undo()) Edited();
  });
  MapUpdate(kCmdImageUndo, [this](CCmdUI* ui) { ui->Enable(m_pages.CanUndo()); });
  MapCommand(kCmdImageRedo, [this] {
    SettleFloating();
    if (m_pages.Redo()) Edited();
  });
  MapUpdate(kCmdImageRedo, [this](CCmdUI* ui) { ui->Enable(m_pages.CanRedo()); });
  MapCommand(kCmdImageInvert, [this] {
    CWaitStatus wait;
    SettleFloating();
    if (m_pages.Invert()) Edited();
  });
  MapCommand(kCmdImageRotateLeft, [this] { Rotate(kQuarterTurn, true); });
  // A right turn is a negative counter-clockwise one.
  MapCommand(kCmdImageRotateRight, [this] { Rotate(-kQuarterTurn, true); });
  auto hasPage = [this](CCmdUI* ui) { ui->Enable(m_pages.CurrentPage() != nullptr); };
  for (UINT id : {kCmdImageInvert, kCmdImageRotateLeft, kCmdImageRotateRight}) MapUpdate(id, hasPage);
  // The tool number is the distance of the id from kCmdImageToolFirst, so the command ids must run
  // in the same order as the tool numbers. ImageMenu builds its ids by the reverse sum.
  MapCommandRange(kCmdImageToolFirst, kCmdImageToolLast, [this](UINT id) { SetTool(int(id - kCmdImageToolFirst)); });
  MapUpdateRange(kCmdImageToolFirst, kCmdImageToolLast,
                 [this](CCmdUI* ui) { ui->SetRadio(int(ui->m_nID - kCmdImageToolFirst) == m_tool); });
  MapCommand(kCmdImagePenBlack, [this] {
    m_penColor = kPenBlack;
    ShowPenColor();
  });
  MapCommand(kCmdImagePenWhite, [this] {
    m_penColor = kPenWhite;
    ShowPenColor();
  });
  MapCommand(kCmdImagePenSwitch, [this] {
    // The xor swaps the two colours only as long as kPenBlack is zero.
    m_penColor ^= kPenWhite;
    ShowPenColor();
  });
  MapUpdate(kCmdImagePenBlack, [this](CCmdUI* ui) { ui->SetRadio(m_penColor == kPenBlack); });
  MapUpdate(kCmdImagePenWhite, [this](CCmdUI* ui) { ui->SetRadio(m_penColor == kPenWhite); });
  MapUpdate(kCmdImagePenSwitch, [this](CCmdUI* ui) { ui->SetCheck(m_penColor == kPenBlack); });
  MapCommand(kCmdImageOpaque, [this] {
    m_rop = kRopOpaque;
    UpdateAllViews(nullptr);
  });
  MapCommand(kCmdImageTransparent, [this] {
    m_rop = kRopTransparent;
    UpdateAllViews(nullptr);
  });
  MapUpdate(kCmdImageOpaque, [this](CCmdUI* ui) {
    ui->Enable(m_pages.IsCurrentBilevel());
    ui->SetRadio(m_rop == kRopOpaque);
  });
  MapUpdate(kCmdImageTransparent, [this](CCmdUI* ui) {
    ui->Enable(m_pages.IsCurrentBilevel());
    ui->SetRadio(m_rop == kRopTransparent);
  });
  MapCommand(kCmdImageRotateAny, [this] { OnRotateAny(); });
  MapUpdate(kCmdImageRotateAny, hasPage);
  MapCommand(kCmdImageConvertBw, [this] { OnConvertToBilevel(); });
  // Repeats the test that OnConvertToBilevel makes on entry, so the item is grey whenever the
  // command would do nothing.
  MapUpdate(kCmdImageConvertBw,
            [this](CCmdUI* ui) { ui->Enable(m_pages.CurrentPage() != nullptr && !m_pages.IsCurrentBilevel()); });
  MapCommand(kCmdImageInfo, [this] { OnImageInfo(); });
  // A document without a path passes an empty name, which DoSave treats like Save As.
  MapCommand(kCmdFileSave, [this] { DoSave(GetPathName().c_str()); });
  MapCommand(kCmdFileSaveAs, [this] { DoSave(nullptr); });
  // File > Close asks to save changed pages first.
  MapCommand(kCmdImageFileClose, [this] {
    if (SaveModified()) OnCloseDocument();
  });
}

void CImageDoc::SetTool(int tool) {
  m_tool = tool;
  UpdateAllViews(nullptr);
}

// Goes through all views, since any image view of the document may hold a floating selection;
// views of other kinds are passed over.
void CImageDoc::SettleFloating() {
  for (CView* view : Views())
    if (auto* image = dynamic_cast<CImageView*>(view)) image->CommitFloating();
}

// For a change to the page in view. PageChanged is for when another page comes into view, and
// leaves the modified flag to its caller.
void CImageDoc::Edited() {
  SetModifiedFlag();
  UpdateAllViews(nullptr);
}

void CImageDoc::PageChanged() {
  // A grey page has no transparent mode.
  if (!m_pages.IsCurrentBilevel()) m_rop = kRopOpaque;
  UpdateAllViews(nullptr);
}

// Returns false, with the document unmarked and the views not redrawn, when the pages refuse the
// turn.
bool CImageDoc::Rotate(int degreesCcw, bool expand) {
  CWaitStatus wait;
  SettleFloating();
  if (!m_pages.Rotate(degreesCcw, expand, true)) return false;
  Edited();
  return true;
}

bool CImageDoc::DeskewByLine(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2) {
  SettleFloating();
  const bool done = m_pages.DeskewByLine(x1, y1, x2, y2);
  if (done) SetModifiedFlag();
  // The views are redrawn even when the page was not turned; only a success marks the document.
  UpdateAllViews(nullptr);
  return done;
}

bool CImageDoc::Crop(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2) {
  if (!m_pages.Crop(x1, y1, x2, y2, true)) return false;
  Edited();
  return true;
}

void CImageDoc::OnRotateAny() {
  if (!m_pages.CurrentPage()) return;
  CRotateDlg dialog(AfxGetMainWnd());
  if (dialog.DoModal() != IDOK) return;
  // The fraction is dropped, so 12.7 turns by 12 degrees, and 0.5 becomes 0 and does nothing.
  const int degrees = static_cast<int>(dialog.angle);
  if (degrees == 0 || (dialog.mode != 0 && dialog.mode != 1)) return;
  Rotate(degrees, dialog.mode == 1);
}

// Lets the user try thresholds on the real page before settling on one. Preview ends the dialog,
// swaps a black and white page in for the grey one, and runs the same dialog again. For example,
// Preview at 100 and then OK at 120 shows the page cut at 100, puts the grey page back, and
// converts that at 120.
void CImageDoc::OnConvertToBilevel() {
  RasterImage* page = m_pages.CurrentPage();
  if (!page || m_pages.IsCurrentBilevel()) return;
  SettleFloating();
  // The cut is over the page with its paper evened, as recognition reads it.
  RasterImage evened;
  {
    CWaitStatus wait;
    // Made once, before the loop, so each preview is cut from the grey original and not from the
    // preview before it.
    if (ImgEvenPaper(&evened, page) != kImgOk) return;
  }
  CThresholdDlg dialog(AfxGetMainWnd());
  dialog.HideNote();
  // Keeps the suggested cut within the slider's range of 0 to 255.
  dialog.threshold = ImgInkCut(&evened) & 0xFF;
  // While a preview is shown the grey page waits here.
  RasterImagePtr waiting;
  bool previewed = false;
  for (;;) {
    const std::intptr_t result = dialog.DoModal();
    // Must come before the result is looked at. OK then converts the grey page rather than the
    // preview, Cancel leaves the grey page in place, and a further Preview again sets the grey
    // page aside.
    if (waiting) m_pages.ExchangeCurrent(std::move(waiting));  // the preview goes, the grey page returns
    if (result == kIdPreview) {
      CWaitStatus wait;
      RasterImagePtr preview = ImgAllocEmpty();
      if (!preview || ImgThreshold(preview.get(), &evened, dialog.threshold) != kImgOk) break;
      // ExchangeCurrent hands back the page it replaced, and waiting owns it until the dialog
      // returns.
      waiting = m_pages.ExchangeCurrent(std::move(preview));
      previewed = true;
      UpdateAllViews(nullptr);
      continue;
    }
    if (result == IDOK) {
      CWaitStatus wait;
      if (m_pages.ConvertToBilevel(dialog.threshold)) Edited();
    } else if (previewed) {
      // The views still show the preview after a Cancel, although the grey page is already back.
      UpdateAllViews(nullptr);
    }
    break;
  }
}

// Returns the unit to use from now on: the chosen one after OK, else the one passed in. The dialog
// holds only a pointer to the thresholded page, which is owned here for as long as DoModal runs.
int RunImageInfo(const RasterImage& page, const ImageFileInfo& file, int unit) {
  CImageInfoDlg dialog(AfxGetMainWnd());
  // A grey page is previewed as black and white at its own threshold.
  RasterImagePtr thresholded;
  if (page.bitCount() != 1) {
    thresholded = ImgAllocEmpty();
    // If thresholding fails, the grey page itself is shown.
    if (thresholded && ImgThresholdEven(thresholded.get(), &page) != kImgOk) thresholded.reset();
  }
  dialog.SetRasterImage(thresholded ? thresholded.get() : &page);
  // Taken from the original page, so a grey page of 8 bits is reported as 8 even though its
  // preview has 1.
  dialog.SetBitsPerPixel(page.bitCount());
  dialog.SetFileInfo(file);
  dialog.unit = unit;
  if (dialog.DoModal() != IDOK) return unit;
  // Stored at once, so ImageInfoUnitInUse sees the choice before any document is destroyed.
  if (HaveBlock()) g_settings.block[kBlockInfoUnit] = static_cast<std::uint8_t>(dialog.unit);
  return dialog.unit;
}

// A missing block or an unknown value reads as 0, pixels.
int ImageInfoUnitInUse() {
  return HaveBlock() && g_settings.block[kBlockInfoUnit] <= kMaxInfoUnit ? g_settings.block[kBlockInfoUnit] : 0;
}

void CImageDoc::OnImageInfo() {
  const RasterImage* page = m_pages.CurrentPage();
  if (!page) return;
  // Current counts from zero, the page number shown from one.
  infoUnit = RunImageInfo(*page, SplitImagePath(GetPathName(), m_pages.Current() + 1), infoUnit);
}

void CImageDoc::DeleteContents() {
  m_pages = ImagePages();
  // The warning belongs to the file being dropped and must not hold back a save of the next one.
  m_partialSource.clear();
  m_partialWarning.clear();
  CDocument::DeleteContents();
}

BOOL CImageDoc::OnOpenDocument(const char* path) {
  // The base call comes first because, as in MFC, it empties the document through DeleteContents;
  // pages read before it would be lost.
  if (!CDocument::OnOpenDocument(path) || path == nullptr || *path == '\0') return FALSE;
  std::string reason, lost;
  const std::uint32_t message = m_pages.Open(path, &reason, &lost);
  if (message != 0) {
    // The cause, with the file it was found in.
    if (reason.empty()) AfxMessageBox(message, MB_OK | MB_ICONEXCLAMATION);
    else AfxMessageBox(FormatMessage(LoadResString(kMsgImageNotOpened), {path, reason}), MB_OK | MB_ICONEXCLAMATION);
    return FALSE;
  }
  // The mode may have been loaded as transparent, which a grey page does not have.
  if (!m_pages.IsCurrentBilevel()) m_rop = kRopOpaque;
  ImageDocShown();
  // Saving over the file would lose the pages not opened.
  if (!lost.empty())
    m_partialWarning = FormatMessage(LoadResString(kMsgImageReadInPart), {path, lost, std::to_string(m_pages.Count())});
  // Pages can be missing for both reasons at once; the two texts are then joined with a blank line
  // between them.
  if (m_pages.DroppedPages() > 0) {
    if (!m_partialWarning.empty()) m_partialWarning += "\n\n";
    m_partialWarning += FormatMessage(LoadResString(kMsgImagePagesDropped), {std::to_string(m_pages.DroppedPages())});
  }
  if (!m_partialWarning.empty()) {
    // Made absolute so that DoSave can match it against a name given relative to the current
    // folder.
    m_partialSource = std::filesystem::absolute(path).string();
    AfxMessageBox(m_partialWarning, MB_OK | MB_ICONEXCLAMATION);
  }
  return TRUE;
}

// Leaves the cause of a failure in m_saveFailure for DoSave to show. The modified flag is cleared
// only once the pages are written, so a failed save still counts as unsaved work.
BOOL CImageDoc::OnSaveDocument(const char* path) {
  m_saveFailure.clear();
  if (path == nullptr || m_pages.Save(path, &m_saveFailure) != kImgOk) return FALSE;
  SetModifiedFlag(FALSE);
  return TRUE;
}

// Settles on a name and a format that suits the pages, asking as often as needed, and then writes.
// Returns FALSE when there is no page, the user cancels, or the write fails.
BOOL CImageDoc::DoSave(const char* path, BOOL replace) {
  if (m_pages.CurrentPage() == nullptr) return FALSE;
  std::string name = path ? path : "";
  auto check = [this] {
    const std::uint32_t message = m_pages.CheckSaveFormat(false);
    // kImageSaveChooseFormat brings up the save dialog without a message; other refusals are
    // explained first.
    if (message != 0 && message != kImageSaveChooseFormat) AfxMessageBox(message, MB_OK | MB_ICONEXCLAMATION);
    return message == 0;
  };
  bool needDialog = false;
  if (!name.empty()) {
    needDialog = !check();
    // A plain Save over a file that was read only in part warns and asks for a name. Picking the
    // same file again in the dialog is accepted, since the loop below checks only the format.
    if (!needDialog && !m_partialSource.empty() && std::filesystem::absolute(name).string() == m_partialSource) {
      AfxMessageBox(m_partialWarning, MB_OK | MB_ICONEXCLAMATION);
      needDialog = true;
    }
  } else {
    m_pages.CheckSaveFormat(true);
  }
  while (name.empty() || needDialog) {
    name = RunSaveDialog(name, replace);
    // An empty name means the dialog was cancelled.
    if (name.empty()) return FALSE;
    needDialog = !check();
  }
  if (!OnSaveDocument(name.c_str())) {
    // The file keeps what it held; the pages stay here to be saved elsewhere.
    AfxMessageBox(ImageSaveFailedText(m_saveFailure), MB_OK | MB_ICONEXCLAMATION);
    return FALSE;
  }
  // The file now holds exactly the pages of this document, so later saves over it need no warning.
  if (std::filesystem::absolute(name).string() == m_partialSource) m_partialSource.clear();
  // Without replace the document keeps its own path and file format, and the written file is just
  // a copy.
  if (replace) {
    SetPathName(name);
    m_pages.fileFormat = m_pages.saveFormat;
  }
  return TRUE;
}

// Returns an empty string on Cancel. Besides the path, the choice of filter sets
// m_pages.saveFormat, which DoSave then checks against the pages.
std::string CImageDoc::RunSaveDialog(const std::string& given, BOOL replace) {
  std::filesystem::path proposed = given.empty() ? GetPathName() : given;
  std::string stem = proposed.stem().string();
  // A document that has no path yet is proposed under its title.
  if (replace && stem.empty()) stem = GetTitle();
  // A hook set by the caller replaces the dialog. It gets only the name without folder or
  // extension, and saveFormat stays as it was.
  if (askSavePath) return askSavePath(stem);
  CFileDialog dialog(FALSE, {}, stem, OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, ImageSaveFilterText(), AfxGetMainWnd());
  dialog.m_nFilterIndex = ImageSaveFilterIndex(m_pages.saveFormat);
  // The folder of the last save goes before the document's own folder.
  if (g_settings.saveFolder != nullptr && !g_settings.saveFolder->empty()) dialog.m_initialDir = *g_settings.saveFolder;
  else if (proposed.has_parent_path()) dialog.m_initialDir = proposed.parent_path().string();
  if (dialog.DoModal() != IDOK) return {};
  std::string chosen = ImageSavePath(dialog.GetPathName(), dialog.m_nFilterIndex, &m_pages.saveFormat);
  if (g_settings.saveFolder != nullptr) *g_settings.saveFolder = std::filesystem::path(chosen).parent_path().string();
  return chosen;
}

void ImageDocShown() {
  if (g_onShown) g_onShown();
}

namespace {

// The image window's menus.
std::vector<MenuItem> ImageMenu() {
  // The standard MFC ids for New, Open and Exit, which MapCommands does not map.
  constexpr UINT kFileNew = 57600, kFileOpen = 57601, kExit = 57665;
  std::vector<MenuItem> zoom;
  // The command id of a zoom item is its index added to kCmdImageZoomFirst, so reordering
  // kImageZoomPercents changes what each id means.
  for (std::size_t i = 0; i < kImageZoomPercents.size(); ++i)
    zoom.push_back({std::to_string(kImageZoomPercents[i]) + "%", kCmdImageZoomFirst + static_cast<UINT>(i), {}});
  const auto tool = [](int t) { return kCmdImageToolFirst + static_cast<UINT>(t); };
  // Entries with id 0 open a submenu, and empty entries separate groups. The keys after a tab are
  // only shown as text; listing them here does not bind them.
  return {{"&File",
           0,
           {{"&New...\tCtrl+N", kFileNew, {}},
            {"&Open...\tCtrl+O", kFileOpen, {}},
            {"&Close", kCmdImageFileClose, {}},
            {"&Save\tCtrl+S", kCmdFileSave, {}},
            {"Save &As...", kCmdFileSaveAs, {}},
            {},
            {"&Print...\tCtrl+P", kCmdImagePrint, {}},
            {},
            {"E&xit", kExit, {}}}},
          {"&Edit",
           0,
           {{"&Undo\tCtrl+Z", kCmdImageUndo, {}},
            {"&Redo\tCtrl+Y", kCmdImageRedo, {}},
            {},
            {"Cu&t\tCtrl+X", kCmdImageCut, {}},
            {"&Copy\tCtrl+C", kCmdImageCopy, {}},
            {"&Paste\tCtrl+V", kCmdImagePaste, {}},
            {"&Delete\tDel", kCmdImageDelete, {}},
            {"C&rop", kCmdImageCrop, {}},
            {},
            {"&Invert", kCmdImageInvert, {}},
            {"R&otate",
             0,
             {{"&Any...", kCmdImageRotateAny, {}},
              {"&Left", kCmdImageRotateLeft, {}},
              {"&Right", kCmdImageRotateRight, {}}}},
            {"Convert To &B/W", kCmdImageConvertBw, {}},
            {"Delete Pa&ge", kCmdImageDeletePage, {}},
            {},
            {"&Selection", tool(kToolSelect), {}},
            {"&Line", tool(kToolLine), {}},
            {"Bru&sh", tool(kToolBrush), {}},
            {"D&eskew", tool(kToolDeskew), {}},
            {"&Zoom", tool(kToolZoom), {}},
            {"Pen &Color", 0, {{"&Black", kCmdImagePenBlack, {}}, {"&White", kCmdImagePenWhite, {}}}},
            {"Selection &Mode", 0, {{"&Opaque", kCmdImageOpaque, {}}, {"&Transparent", kCmdImageTransparent, {}}}}}},
          {"&View",
           0,
           {{"&Next Page", kCmdImageNextPage, {}},
            {"&Previous Page", kCmdImagePrevPage, {}},
            {"&Zoom", 0, zoom},
            {},
            {"Image &Information...", kCmdImageInfo, {}}}}};
}

}  // namespace

// Meant to run once at start-up, as each call adds another document template. The menu is
// registered under kImageDocTemplateId, the id the template is then built with. The three
// functions passed to it create the document, its child frame and its view for each image opened.
void ImageDocRegisterTemplate(CWinApp& app, std::function<void()> onShown) {
  g_onShown = std::move(onShown);
  RegisterMenu(kImageDocTemplateId, ImageMenu());
  ImageDialogsRegisterTemplates();
  // Gives the image code a way to ask the user for a threshold through the Thresholding dialog.
  ImgSetThresholdAsker(AskThresholdDialog);
  app.AddDocTemplate(new CMultiDocTemplate(
      kImageDocTemplateId, [] { return new CImageDoc; }, [] { return new CMDIChildWnd; },
      [] { return new CImageView; }));
}

}  // namespace qv
