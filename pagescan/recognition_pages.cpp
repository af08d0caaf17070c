/*
 * Gathers pages of image files into an ordered list in a dialog and starts a recognition run over
 * them. The list model splits files into single pages, and the dialog refills its list box from
 * the model after a change, so one row number indexes both. OK turns the list into a run: first an
 * entry that carries the part's name, then the pages in list order. BeginRecognition loads those
 * pages as images, keeps an origin beside each loaded one and passes both to RecogniseAndOpen. The
 * folder, filter and option choices are kept on Cancel as well as on OK.
 */
#include "pagescan/recognition_pages.h"

#include <QFontMetrics>
#include <QListWidget>
#include <algorithm>
#include <cstdio>
#include <system_error>

#include "image/image_files.h"
#include "imagedoc/image_pages.h"
#include "imagedoc/preview_control.h"
#include "pagescan/page_recognise.h"
#include "platform/core/resources.h"
#include "platform/ui/common_dialogs.h"
#include "platform/ui/controls.h"
#include "platform/ui/system.h"
#include "platform/ui/win_app.h"
#include "recognition/options.h"
#include "scoredoc/recent_files.h"
#include "scoredoc/score_commands.h"
#include "scoredoc/score_dialogs.h"

namespace qv::pagescan {

namespace {

// Selections taken at once, as the list box reports them.
constexpr int kMaxSelected = 128;

// Duplicates go because the callers erase or swap once per index, and a repeated index would hit a
// second item. std::unique drops only neighbours, so it has to follow the sort; it works the same
// on the reversed order.
std::vector<int> Sorted(std::vector<int> v, bool ascending) {
  std::sort(v.begin(), v.end());
  if (!ascending) std::reverse(v.begin(), v.end());
  v.erase(std::unique(v.begin(), v.end()), v.end());
  return v;
}

}  // namespace

// Page 3 of a 12-page scan.tif reads "scan.tif p  3". The number is padded to two places with a
// blank, so that up to page 99 the order of the texts, which AddPages sorts by, is also the page
// order: " 9" comes before "10". A single-page file shows its bare name.
std::string PageItemText(const std::string& path, int page, int pages) {
  const std::size_t cut = path.find_last_of("/\\");
  std::string text = cut == std::string::npos ? path : path.substr(cut + 1);
  if (pages > 1) {
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, " p %2d", page);
    text += suffix;
  }
  return text;
}

// Cutting at the last dot takes the page suffix away with the extension: "scan.tif p  3" gives
// "scan", and "a.b.tif" gives "a.b". A text without a dot is returned whole, page suffix included.
std::string PartNameOf(const std::string& itemText) {
  const std::size_t dot = itemText.rfind('.');
  return dot == std::string::npos ? itemText : itemText.substr(0, dot);
}

// Each page becomes an item of its own, placed by its text. upper_bound puts an equal text behind
// those already there, so a file added twice is listed twice, the later entry second.
void RecPageItems::AddPages(const std::string& path, int pages) {
  for (int p = 1; p <= pages; ++p) {
    Item item{PageItemText(path, p, pages), RecPage{path, p, false}};
    auto at = std::upper_bound(m_items.begin(), m_items.end(), item.text,
                               [](const std::string& t, const Item& i) { return t < i.text; });
    m_items.insert(at, std::move(item));
  }
}

// Returns how many pages were added, 0 when the file cannot be counted or has none. The two cases
// differ only in `status`, which stays kImgOk for a readable file without pages.
int RecPageItems::AddFile(const std::filesystem::path& path, int* status) {
  int count = 0;
  const int result = ImgCountFilePages(path, &count);
  if (status) *status = result;
  if (result != kImgOk || count <= 0) return 0;
  AddPages(path.string(), count);
  return count;
}

// Returns the row to select next: -1 when the list is now empty, 0 when nothing was taken, else
// the lowest row removed, held to the last row left. Of five items, removing 1 and 3 leaves three
// and returns 1, the item that was at 2; removing only 4 returns 3.
int RecPageItems::Remove(std::vector<int> selected) {
  // Highest index first, so that an erase does not shift the items still to be removed.
  selected = Sorted(std::move(selected), false);
  // The order is descending here, so a larger selection loses its highest 128 rows and the lower
  // ones stay in the list.
  if (selected.size() > static_cast<std::size_t>(kMaxSelected)) selected.resize(kMaxSelected);
  int first = -1;
  for (int index : selected) {
    if (index < 0 || index >= static_cast<int>(m_items.size())) continue;
    m_items.erase(m_items.begin() + index);
    first = index;  // descending: the last one taken is the lowest
  }
  if (m_items.empty()) return -1;
  if (first < 0) return 0;
  return std::min(first, static_cast<int>(m_items.size()) - 1);
}

// Works from the top down, so each item steps into the place the one before it has just left: {1,
// 2} swaps 1 with 0, then 2 with 1, and becomes {0, 1} with the order inside the block kept.
// `selected` receives the new rows, or stays as it was when nothing moved.
void RecPageItems::MoveUp(std::vector<int>& selected) {
  std::vector<int> moved;
  for (int index : Sorted(selected, true)) {
    // Stops rather than skips: with {0, 2} row 0 cannot rise, so row 2 stays put too and the
    // selection does not close up.
    if (index - 1 < 0 || index >= static_cast<int>(m_items.size())) break;
    std::swap(m_items[static_cast<std::size_t>(index)], m_items[static_cast<std::size_t>(index - 1)]);
    moved.push_back(index - 1);
  }
  if (!moved.empty()) selected = moved;
}

// The mirror of MoveUp, from the bottom up: of four items, {1, 2} swaps 2 with 3, then 1 with 2,
// and becomes {2, 3}. When the last row is selected nothing moves at all.
void RecPageItems::MoveDown(std::vector<int>& selected) {
  std::vector<int> moved;
  for (int index : Sorted(selected, false)) {
    if (index < 0 || index + 1 >= static_cast<int>(m_items.size())) break;
    std::swap(m_items[static_cast<std::size_t>(index)], m_items[static_cast<std::size_t>(index + 1)]);
    moved.push_back(index + 1);
  }
  // The rows were gathered in descending order; the caller gets them back ascending.
  if (!moved.empty()) selected = Sorted(moved, true);
}

// Up and down look only at the outermost selected rows, which matches MoveUp and MoveDown: they
// move nothing when the first or the last row of the list is selected.
RecButtonStates RecPageItems::States(const std::vector<int>& selected) const {
  RecButtonStates s;
  const int count = static_cast<int>(m_items.size());
  const std::vector<int> sel = Sorted(selected, true);
  s.remove = !sel.empty();
  s.up = !sel.empty() && sel.front() > 0;
  s.down = !sel.empty() && sel.back() < count - 1;
  s.saveAs = s.begin = count > 0;
  return s;
}

// The first entry is the part, with its name in fileName and page number 0; LoadRunPages passes
// over it. An empty list gives an empty run without a part entry, which BeginRecognition takes as
// nothing to do.
std::vector<RecPage> RecPageItems::RunList(const std::string& partName) const {
  std::vector<RecPage> run;
  if (m_items.empty()) return run;
  run.push_back(RecPage{partName, 0, true});
  for (const Item& item : m_items) run.push_back(item.page);
  return run;
}

// A page that cannot be read, copied or added is left out and counted in `missing`; the others go
// on in run order. The result is null, not an empty list, when no page was loaded.
RasterImageListPtr LoadRunPages(const std::vector<RecPage>& run, int* missing, std::vector<rec::RecPageOrigin>* origins,
                                bool bilevel) {
  RasterImageListPtr out = ImgListCreate();
  int lost = 0;
  // A file read once serves all of its pages.
  std::string lastFile;
  RasterImageListPtr file;
  for (const RecPage& page : run) {
    if (page.part) continue;
    // Only the file read last is held, so pages of one file that stand together cost one read,
    // while a file returned to after another is read again. The name is noted after a failed read
    // too, which spares its following pages another try.
    if (page.fileName != lastFile) {
      std::uint16_t code = 0;
      file = bilevel ? ImgReadFile(page.fileName, false, &code) : ImgReadFileAsIs(page.fileName, &code);
      lastFile = page.fileName;
    }
    RasterImagePtr copy;
    // Page numbers count from 1, the positions in the file's list from 0.
    if (file && page.pageNumber >= 1 && page.pageNumber <= file->count()) {
      const RasterImage* held = file->get(page.pageNumber - 1);
      if (bilevel) {
        copy = BilevelCopy(held);
      } else if (held && !held->empty()) {
        copy = ImgAllocEmpty();
        // A failed copy is dropped so that the test below counts the page as lost instead of
        // adding a half-made image.
        if (ImgCopy(copy.get(), held) != kImgOk) copy.reset();
      }
    }
    // The origin is noted only once its page is in the list, so origins[i] belongs to page i of
    // the result even when pages before it were lost.
    if (!copy || ImgAddToList(out.get(), std::move(copy)) != kImgOk) ++lost;
    else if (origins) origins->push_back({page.fileName, page.pageNumber});
  }
  if (missing) *missing = lost;
  if (out->count() == 0) return nullptr;
  return out;
}

// Saves all the listed pages or none: a single unreadable page ends it before the target is
// written, with that page named in `reason`.
int SaveListedPages(const RecPageItems& items, const std::filesystem::path& target, int format, std::string* reason) {
  std::vector<RecPage> pages;
  for (const auto& item : items.Items()) pages.push_back(item.page);
  std::vector<rec::RecPageOrigin> loaded;
  // Only G4 is one-bit: an uncompressed file keeps grey and colour pages.
  RasterImageListPtr list = LoadRunPages(pages, nullptr, &loaded, format == kImgFormatTiffG4);
  // A page short would vanish from the list, which the saved file replaces.
  for (std::size_t i = 0; i < pages.size(); ++i) {
    // Lost pages leave no gap in `loaded`, so the first place where the two lists differ is the
    // page that failed. With pages 1, 2 and 3 listed and 2 unreadable, `loaded` holds 1 and 3, and
    // the comparison at i = 1 finds 3 where 2 belongs.
    if (i < loaded.size() && loaded[i].file == pages[i].fileName && loaded[i].page == pages[i].pageNumber) continue;
    if (reason)
      *reason = FormatResString(kMsgListedPageUnreadable, {pages[i].fileName, std::to_string(pages[i].pageNumber)});
    return kImgNoImage;
  }
  // Reached without a list only when there were no items to save; `reason` is left untouched then.
  if (!list) return kImgNoImage;
  // The writer goes through a file of its own beside the target, so a
  // listed target is read whole before it is replaced.
  return ImgWriteFile(target, *list, format, reason);
}

// Sets the horizontal scroll range to the widest row in the list's own font plus one average
// character, so that long file names can be scrolled to their end. An empty list gets 0.
void FitListExtent(CListBox& list) {
  auto* widget = qobject_cast<QListWidget*>(list.GetWidget());
  if (widget == nullptr) return;
  const QFontMetrics metrics(widget->font());
  int extent = 0;
  for (int i = 0; i < list.GetCount(); ++i)
    extent = std::max(extent,
                      metrics.horizontalAdvance(QString::fromStdString(list.GetText(i))) + metrics.averageCharWidth());
  list.SetHorizontalExtent(extent);
}

void BeginRecognitionRegisterTemplate() {
  using K = CtrlKind;
  // The list reaches down to the preview's bottom once the dialog is open;
  // the buttons stand in a column beside it.
  DlgTemplate t{"Begin Recognition",
                {440, 204},
                {{kIdRecTabs, K::Tab, "", {8, 8, 188, 196}},
                 {kIdRecPreview, K::Static, "", {12, 24, 184, 192}},
                 {rec::ctl::kAutoPreview, K::CheckBox, "Auto Pre&view", {196, 180, 296, 190}, WS_INVISIBLE},
                 {kIdRecList, K::ListBox, "", {196, 8, 330, 120}, LBS_EXTENDEDSEL},
                 {kIdRecAdd, K::Button, "&Add Files to List...", {336, 8, 432, 22}},
                 {kIdRecRemove, K::Button, "&Remove Files from List", {336, 26, 432, 40}},
                 {kIdRecUp, K::Button, "Move &Up", {336, 44, 432, 58}},
                 {kIdRecDown, K::Button, "Move &Down", {336, 62, 432, 76}},
                 {kIdRecSaveAs, K::Button, "&Save As...", {336, 80, 432, 94}},
                 {IDOK, K::DefButton, "&Begin Recognition", {336, 160, 432, 174}},
                 {IDCANCEL, K::Button, "Cancel", {336, 178, 432, 192}}}};
  // The option controls share the tab's area with the preview, and ShowTab shows one or the other.
  // From y = 26 they reach 26 + 164 = 190, inside the tab's bottom edge at 196.
  AddOptionControls(t.controls, {14, 26}, 168, false);
  RegisterDialogTemplate(kDlgBeginRecognition, std::move(t));
}

CBeginRecognitionDlg::CBeginRecognitionDlg(CWnd* parent)
    : CDialog(kDlgBeginRecognition, parent), settings(scoredoc::DocumentOptions()) {
  BeginRecognitionRegisterTemplate();
  MapCommand(kIdRecAdd, [this] { OnAddFiles(); });
  MapCommand(kIdRecRemove, [this] { OnRemove(); });
  MapCommand(kIdRecUp, [this] { OnMove(true); });
  MapCommand(kIdRecDown, [this] { OnMove(false); });
  MapCommand(kIdRecSaveAs, [this] { OnSaveAs(); });
  MapNotify(LBN_SELCHANGE, kIdRecList, [this] { OnSelChange(); });
  MapCommand(rec::ctl::kAutoPreview, [this] { OnSelChange(); });
  // A double-click shows the page whichever tab is up.
  MapNotify(LBN_DBLCLK, kIdRecList, [this] {
    auto* list = dynamic_cast<CListBox*>(GetDlgItem(kIdRecList));
    const int caret = list ? list->GetCaretIndex() : -1;
    if (caret >= 0 && caret < static_cast<int>(m_items.Items().size()))
      ShowPage(&m_items.Items()[static_cast<std::size_t>(caret)].page);
  });
  // These two boxes bear on which other options are available, so a click on either works the
  // enabled states out again.
  for (int id : {rec::ctl::kText, rec::ctl::kTriplets})
    MapCommand(id, [this] {
      CDialogOptionControls controls(*this);
      rec::RecUpdateOptionStates(controls);
    });
}

// A file that adds no pages is reported only when counting it failed; one that counts as zero
// pages is passed over without a message.
int CBeginRecognitionDlg::AddImageFile(const std::string& path) {
  int status = kImgOk;
  const int added = m_items.AddFile(path, &status);
  if (added == 0 && status != kImgOk) {
    const unsigned message = status == kImgCompressedBitmap ? unsigned{kMsgImageCompressedBmp} : kMsgColourImage;
    // The box's caption is the program's: the file it is about heads the text.
    AfxMessageBox(path + "\n\n" + LoadResString(message), MB_OK | MB_ICONEXCLAMATION);
  }
  // Files may be added before the dialog has a window; OnInitDialog fills the list box from the
  // model then.
  if (GetWidget()) Refill({});
  return added;
}

BOOL CBeginRecognitionDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  CheckDlgButton(rec::ctl::kAutoPreview, BST_CHECKED);
  // The lists need their items before the exchange below can select one of them.
  FillOptionLists(*this);
  CDialogOptionControls controls(*this);
  rec::RecExchangeOptions(controls, settings, false);
  if (auto* tabs = dynamic_cast<CTabCtrl*>(GetDlgItem(kIdRecTabs))) {
    tabs->InsertItem(kRecTabPreview, "Preview");
    tabs->InsertItem(kRecTabOptions, "Options");
    tabs->SetCurSel(kRecTabOptions);
  }
  // Called directly, so that the right controls show at once without waiting for a tab
  // notification.
  ShowTab(kRecTabOptions);
  // The list reaches down level with the preview.
  CWnd* listWnd = GetDlgItem(kIdRecList);
  CWnd* preview = GetDlgItem(kIdRecPreview);
  if (listWnd && preview) {
    CRect list, level;
    listWnd->GetWindowRect(&list);
    preview->GetWindowRect(&level);
    // Only the bottom edge comes from the preview. The rectangles are in screen coordinates, and
    // MoveWindow places a child in its parent's client coordinates, hence the conversion of both
    // corners.
    CPoint topLeft{list.left, list.top}, bottomRight{list.right, level.bottom};
    ScreenToClient(&topLeft);
    ScreenToClient(&bottomRight);
    listWnd->MoveWindow(CRect{topLeft.x, topLeft.y, bottomRight.x, bottomRight.y});
  }
  DragAcceptFiles(TRUE);
  const int count = static_cast<int>(m_items.Items().size());
  // A starting row outside the list means no selection, not the nearest row.
  Refill(initialSelection >= 0 && initialSelection < count ? std::vector<int>{initialSelection} : std::vector<int>{});
  return TRUE;
}

// Rows in ascending order. Only a positive GetSel counts as selected, since a list box reports an
// error as a negative value.
std::vector<int> CBeginRecognitionDlg::Selected() const {
  std::vector<int> out;
  auto* list = dynamic_cast<CListBox*>(GetDlgItem(kIdRecList));
  if (!list) return out;
  for (int i = 0; i < list->GetCount(); ++i)
    if (list->GetSel(i) > 0) out.push_back(i);
  return out;
}

// Rebuilds the rows in model order, which keeps row i equal to item i; Selected and the caret
// lookups rely on that. Emptying the box loses the selection, so the caller passes the rows to
// select again, and OnSelChange is called here to bring preview and buttons into line.
void CBeginRecognitionDlg::Refill(const std::vector<int>& selected) {
  if (auto* list = dynamic_cast<CListBox*>(GetDlgItem(kIdRecList))) {
    list->ResetContent();
    for (const auto& item : m_items.Items()) list->AddString(item.text);
    for (int index : selected) list->SetSel(index, TRUE);
    FitListExtent(*list);
  }
  OnSelChange();
}

void CBeginRecognitionDlg::UpdateButtons() {
  const RecButtonStates s = m_items.States(Selected());
  const std::pair<int, bool> states[] = {
      {kIdRecRemove, s.remove}, {kIdRecUp, s.up}, {kIdRecDown, s.down}, {kIdRecSaveAs, s.saveAs}, {IDOK, s.begin}};
  for (const auto& [id, on] : states)
    if (CWnd* button = GetDlgItem(id)) button->EnableWindow(on ? TRUE : FALSE);
  CDialogOptionControls controls(*this);
  rec::RecUpdateOptionStates(controls);
}

// m_tab is set first because OnSelChange reads it to decide whether a thumbnail is due. Changing
// to the Preview tab shows the caret item's page even with Auto Preview off; that box governs
// selection changes only.
void CBeginRecognitionDlg::ShowTab(int tab) {
  m_tab = tab;
  if (CWnd* preview = GetDlgItem(kIdRecPreview)) preview->ShowWindow(tab == kRecTabPreview ? SW_SHOW : SW_HIDE);
  CDialogOptionControls controls(*this);
  rec::RecShowOptionControls(controls, settings, tab == kRecTabOptions);
  if (tab != kRecTabPreview) return;
  // The caret item's page; the preview stays as it was without one.
  auto* list = dynamic_cast<CListBox*>(GetDlgItem(kIdRecList));
  const int caret = list ? list->GetCaretIndex() : -1;
  if (caret >= 0 && caret < static_cast<int>(m_items.Items().size()))
    ShowPage(&m_items.Items()[static_cast<std::size_t>(caret)].page);
}

LRESULT CBeginRecognitionDlg::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NOTIFY && lParam != 0) {
    const auto* nm = reinterpret_cast<const NMHDR*>(lParam);
    // Only the tab control's selection change is dealt with here; other notifications go on to the
    // base class.
    if (nm->idFrom == static_cast<UINT>(kIdRecTabs) && nm->code == TCN_SELCHANGE) {
      const auto* tabs = dynamic_cast<const CTabCtrl*>(GetDlgItem(kIdRecTabs));
      if (tabs && tabs->GetCurSel() >= 0) ShowTab(tabs->GetCurSel());
      return 0;
    }
  }
  return CDialog::WindowProc(message, wParam, lParam);
}

void CBeginRecognitionDlg::ShowPage(const RecPage* page) {
  CImagePreview preview;
  preview.Attach(GetDlgItem(kIdRecPreview));
  preview.SetFramed(true);
  // A null page or the part entry, whose fileName is a part name and not a path, gives an empty
  // path, and the preview is then handed no file.
  const std::filesystem::path file = page != nullptr && !page->part ? page->fileName : std::string();
  preview.LoadImageFile(file.empty() ? nullptr : &file, page != nullptr ? page->pageNumber : 0);
}

void CBeginRecognitionDlg::OnSelChange() {
  // With Auto Preview on the Preview tab and exactly one page chosen, its
  // thumbnail; otherwise none.
  const std::vector<int> sel = Selected();
  const bool one = m_tab == kRecTabPreview && IsDlgButtonChecked(rec::ctl::kAutoPreview) == BST_CHECKED &&
                   sel.size() == 1 && sel.front() < static_cast<int>(m_items.Items().size());
  ShowPage(one ? &m_items.Items()[static_cast<std::size_t>(sel.front())].page : nullptr);
  UpdateButtons();
}

void CBeginRecognitionDlg::OnAddFiles() {
  CFileDialog dialog(TRUE, {}, {}, OFN_ALLOWMULTISELECT | OFN_HIDEREADONLY | OFN_FILEMUSTEXIST,
                     "Image Files|*.tif;*.tiff;*.bmp|All files (*.*)|*.*||", this);
  dialog.m_initialDir = initialFolder;
  // Kept as the dialog's filter number (from 1) plus 1; 0 before any.
  if (addFilterIndex > 1) dialog.m_nFilterIndex = addFilterIndex - 1;
  // Shift+Ctrl: the folder to start in is chosen first.
  if ((GetKeyState(VK_SHIFT) & 0x8000) && (GetKeyState(VK_CONTROL) & 0x8000) && MessageBeep(0))
    if (const auto folder = BrowseForFolder(this, "Select Folder", initialFolder)) dialog.m_initialDir = *folder;
  if (dialog.DoModal() != IDOK) return;
  // Choosing filter 2 stores 3, and the next time 3 - 1 selects filter 2 again.
  addFilterIndex = dialog.m_nFilterIndex + 1;
  for (const std::string& path : dialog.GetPathNames()) {
    AddImageFile(path);
    if (recentFiles) recentFiles->Add(path);
    // The last file's folder is where the next Add opens; BeginRecognition hands it back to the
    // caller for later dialogs.
    initialFolder = std::filesystem::path(path).parent_path().string();
  }
}

// Dropped files join the list as added ones do, but leave the recent files and the starting folder
// alone.
void CBeginRecognitionDlg::OnDropFiles(const std::vector<std::string>& paths) {
  for (const std::string& path : paths) AddImageFile(path);
}

void CBeginRecognitionDlg::OnRemove() {
  const int next = m_items.Remove(Selected());
  Refill(next >= 0 ? std::vector<int>{next} : std::vector<int>{});
}

// The model rewrites `sel` to the new rows, so the moved items stay selected and repeated clicks
// carry them further.
void CBeginRecognitionDlg::OnMove(bool up) {
  std::vector<int> sel = Selected();
  if (up) m_items.MoveUp(sel);
  else m_items.MoveDown(sel);
  Refill(sel);
}

void CBeginRecognitionDlg::OnSaveAs() {
  CFileDialog dialog(FALSE, "tif", {}, OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, kTiffPagesFilter, this);
  dialog.m_nFilterIndex = kTiffPagesFilterG4;
  if (dialog.DoModal() != IDOK) return;
  std::filesystem::path target = dialog.GetPathName();
  // The format is TIFF whichever filter is chosen, so the extension follows it: pages.bmp is saved
  // as pages.tif.
  target.replace_extension(".tif");
  const int format = dialog.m_nFilterIndex == kTiffPagesFilterUncompressed ? kImgFormatTiffNone : kImgFormatTiffG4;
  std::string reason;
  if (SaveListedPages(m_items, target, format, &reason) != kImgOk) {
    AfxMessageBox(ImageSaveFailedText(reason), MB_OK | MB_ICONEXCLAMATION);
    return;  // the list stays as it was
  }
  // The saved file takes the place of the items it was made from: three pages from three files
  // become pages 1 to 3 of the target, in the order they had. The list is cleared only after the
  // save has succeeded.
  m_items.Clear();
  AddImageFile(target.string());
  if (recentFiles) recentFiles->Add(target.string());
}

// An empty list keeps the dialog open. The suggested part name comes from the first item's text,
// and `run` is set only once the name is settled.
void CBeginRecognitionDlg::OnOK() {
  if (m_items.Items().empty()) {
    UpdateButtons();
    return;
  }
  std::string name = PartNameOf(m_items.Items().front().text);
  if (askPartName) {
    scoredoc::CPartNameDlg ask(this);
    ask.m_name = name;
    if (ask.DoModal() != IDOK) return;  // the list stays for another try
    name = ask.m_name;
  }
  run = m_items.RunList(name);
  UpdateButtons();
  // The options are read from the controls, so they are saved before the base class closes the
  // dialog.
  SaveOptions();
  CDialog::OnOK();
}

// Cancel gives up the run but not the option changes, which are saved here too.
void CBeginRecognitionDlg::OnCancel() {
  SaveOptions();
  CDialog::OnCancel();
}

void CBeginRecognitionDlg::SaveOptions() {
  // A settings block too short to hold the flags byte is left alone, and nothing is saved.
  if (settings.size() <= rec::opt::kFlags) return;
  std::uint8_t& flags = settings[rec::opt::kFlags];
  const bool preview = IsDlgButtonChecked(rec::ctl::kAutoPreview) == BST_CHECKED;
  // Only the Auto Preview bit changes; the other options in the same byte keep their values.
  flags = static_cast<std::uint8_t>(preview ? (flags | rec::opt::kAutoPreview) : (flags & ~rec::opt::kAutoPreview));
  CDialogOptionControls controls(*this);
  rec::RecExchangeOptions(controls, settings, true);
}

CDocument* BeginRecognition(CDocTemplate& scoreTemplate, CWnd* parent, AfterRecognition* after) {
  CBeginRecognitionDlg dialog(parent);
  if (after) {
    dialog.askPartName = after->askPartName;
    dialog.initialFolder = after->recogFolder;
    dialog.addFilterIndex = after->addFilterIndex;
  }
  dialog.recentFiles = &scoredoc::RecentFiles();
  const auto answer = dialog.DoModal();
  // Copied back before the answer is looked at, so the folder and filter are remembered after a
  // cancel as well.
  if (after) {
    after->recogFolder = dialog.initialFolder;
    after->addFilterIndex = dialog.addFilterIndex;
  }
  if (answer != IDOK || dialog.run.empty()) return nullptr;
  // Each page keeps its own file and number, where the score's image pane
  // looks for it; the part's name only names the run.
  std::vector<rec::RecPageOrigin> origins;
  int missing = 0;
  RasterImageListPtr pages = LoadRunPages(dialog.run, &missing, &origins);
  // Pages left out are told here only when others remain to recognise. With none loaded, `pages`
  // is null and goes on to RecogniseAndOpen as it is.
  if (missing > 0 && pages)
    AfxMessageBox(FormatResString(kMsgRunPagesLeftOut, {std::to_string(missing)}), MB_OK | MB_ICONEXCLAMATION);
  if (after && !after->openImages) {
    // The image files the run read, each once, in the image editor: not
    // the part entry's name, nor a listed file that could not be read.
    std::vector<std::string> files;
    for (const rec::RecPageOrigin& o : origins)
      if (std::find(files.begin(), files.end(), o.file) == files.end()) files.push_back(o.file);
    // The lambda holds its own copy of the file names, because it is kept in `after` and can be
    // called once this function has returned.
    after->openImages = [files] {
      for (const std::string& file : files)
        if (CWinApp* app = AfxGetApp()) app->OpenDocumentFile(file);
    };
  }
  // The run's first entry is the part, so its fileName is the name chosen in the dialog; the test
  // for an empty run above makes front() valid.
  return RecogniseAndOpen(std::move(pages), dialog.run.front().fileName, scoreTemplate, after, nullptr,
                          std::move(origins));
}

}  // namespace qv::pagescan
