/*
 * Lets the user pair the pages of a score with pages of image files, then writes the pairs into
 * the score. AssociateImageFiles fills the dialog from the document's associations, runs it, and
 * writes to the store only after OK. Until then OnAssociate changes nothing but the dialog's own
 * entries. Rows and strings of the two lists carry raw pointers to entries owned by m_pages and
 * m_images, so an item has to leave its list before its entry is freed. The Preview choice lives
 * in the document's settings block, read when the dialog opens and written on OK.
 */
#include "pagescan/associate_images.h"

#include <QFontMetrics>
#include <QListWidget>
#include <QWidget>
#include <algorithm>
#include <filesystem>

#include "image/image_files.h"
#include "pagescan/image_associations.h"
#include "pagescan/recognition_pages.h"
#include "platform/core/resources.h"
#include "platform/ui/common_dialogs.h"
#include "platform/ui/controls.h"
#include "platform/ui/frame_wnd.h"
#include "platform/ui/window_dc.h"
#include "score/store/cursors.h"
#include "scoredoc/score_commands.h"
#include "scoredoc/score_document.h"
#include "scoredoc/score_frame.h"
#include "scoredoc/score_view.h"

namespace qv::pagescan {
namespace {

constexpr int kEnfColumnWidth = 80;
// Column 1 takes the list's client width less this.
constexpr int kImageColumnShort = 100;
// The walk cursor of the writes; the views keep theirs.
constexpr int kWriteCursor = 3;
// The arrow: a stub right of the button, a rise above it, a head.
constexpr int kArrowStub = 6, kArrowRise = 20, kArrowHead = 11;
constexpr gdi::ColorRef kArrowColour = 0x000000;

std::string Filter() {
  const std::vector<std::uint8_t>* data = FindDataResource(kDataAssociateFilter);
  if (data == nullptr) return "Image Files|*.tif;*.bmp|All files (*.*)|*.*||";
  // Zero bytes at the end of the resource are stripped, since a std::string would carry them along
  // as characters of the filter.
  std::string text(data->begin(), data->end());
  while (!text.empty() && text.back() == '\0') text.pop_back();
  return text;
}

// Null when the control is missing or of another type; callers test for it before use.
CListCtrl* PageList(const CDialog& d) { return dynamic_cast<CListCtrl*>(d.GetDlgItem(kIdAssocPageList)); }
CListBox* ImageList(const CDialog& d) { return dynamic_cast<CListBox*>(d.GetDlgItem(kIdAssocImageList)); }

}  // namespace

// A one-page file shows its bare name. With pageCount 3 and imagePage 2 the name is followed by ",
// p. 2". A count of 0 or less gives an empty string, which leaves the column blank.
std::string AssocImageText(const AssocPageEntry& entry) {
  if (entry.pageCount <= 0) return {};
  const std::string name = ImageFileName(entry.path);
  if (entry.pageCount == 1) return name;
  return name + ", p. " + std::to_string(entry.imagePage);
}

// Part and page count from 0 and are shown from 1: part 1, page 0 of a two-part score passes "2"
// and "1" to the message. With fewer than two parts the part number is left out.
std::string AssocRowText(int partCount, int part, int page) {
  if (partCount < 2) return FormatResString(kMsgPage, {std::to_string(page + 1)});
  return FormatResString(kMsgPartPage, {std::to_string(part + 1), std::to_string(page + 1)});
}

void AssociateImagesRegisterTemplate() {
  using K = CtrlKind;
  // The arrow's control spans the full 340 by 196 and is listed ahead of the controls it has to
  // lie beneath. The image list is sorted, so a string's position says nothing about when it was
  // loaded.
  RegisterDialogTemplate(kDlgAssociateImages, {"Associate Image Files",
                                               {340, 196},
                                               {{kIdAssocArrow, K::Custom, "", {0, 0, 340, 196}},
                                                {0, K::Static, "Select ENF page to associate:", {74, 6, 210, 14}},
                                                {kIdAssocPageList, K::ListView, "", {74, 16, 210, 100}},
                                                {0, K::Static, "Select image page to associate:", {74, 106, 210, 114}},
                                                {kIdAssocImageList, K::ListBox, "", {74, 116, 210, 190}, LBS_SORT},
                                                {kIdAssocAssociate, K::Button, "&Associate", {6, 40, 66, 54}},
                                                {kIdAssocLoadImage, K::Button, "&Load Image ->", {6, 122, 66, 136}},
                                                {IDOK, K::DefButton, "OK", {6, 156, 66, 170}},
                                                {IDCANCEL, K::Button, "Cancel", {6, 174, 66, 188}},
                                                {kIdAssocPreviewCheck, K::CheckBox, "&Preview", {218, 6, 334, 16}},
                                                {kIdAssocPreview, K::Static, "", {218, 18, 334, 190}}}});
}

// The base takes only the template's id; the body registers the template before a caller can run
// the dialog. Methods that move the image selection themselves also call UpdatePreview themselves.
CAssociateImagesDlg::CAssociateImagesDlg(CWnd* parent) : CDialog(kDlgAssociateImages, parent) {
  AssociateImagesRegisterTemplate();
  m_pages.reserve(10);
  MapCommand(kIdAssocLoadImage, [this] { OnLoadImage(); });
  MapCommand(kIdAssocAssociate, [this] { OnAssociate(); });
  MapCommand(kIdAssocPreviewCheck, [this] { UpdatePreview(); });
  MapNotify(LBN_SELCHANGE, kIdAssocImageList, [this] { UpdatePreview(); });
}

CAssociateImagesDlg::~CAssociateImagesDlg() = default;

// Each entry has its own heap block, so the pointer returned, and those kept as row data, stay
// valid while m_pages grows. Rows are built once, in OnInitDialog, so entries have to be added
// before the dialog runs.
AssocPageEntry* CAssociateImagesDlg::AddPageEntry(const std::string& path, int imagePage, int pageCount, int part,
                                                  int page) {
  auto entry = std::make_unique<AssocPageEntry>();
  *entry = {path, static_cast<std::int16_t>(imagePage), static_cast<std::int16_t>(pageCount),
            static_cast<std::int16_t>(part), static_cast<std::int16_t>(page)};
  m_pages.push_back(std::move(entry));
  return m_pages.back().get();
}

void CAssocArrow::OnPaint() {
  CPaintDC dc(this);
  if (m_button == nullptr || m_button->GetWidget() == nullptr || GetWidget() == nullptr) return;
  // Button and arrow are placed in their parent's coordinates; subtracting this control's position
  // gives its own. A button at x 60 with the arrow control at x 10 is drawn against x 50.
  const QRect b = m_button->GetWidget()->geometry().translated(-GetWidget()->pos());
  // QRect::right() is left + width - 1, so the far edges are worked out from the width and height
  // instead: left 10 and width 20 give 30, not 29.
  const int left = b.left(), top = b.top(), right = b.left() + b.width(), bottom = b.top() + b.height();
  const int cx = (left + right) / 2, cy = (top + bottom) / 2;
  gdi::DcStateGuard keep(dc);
  dc.SelectPen(gdi::Pen{gdi::PenStyle::Solid, 0, kArrowColour});
  dc.MoveTo(right + kArrowStub, cy);
  dc.LineTo(cx, cy);
  dc.LineTo(cx, top - kArrowRise);
  // The head is built of horizontal strokes that widen downwards from the tip. At i = 2 the stroke
  // runs from cx to cx + 1, at i = 11 from cx - 4 to cx + 5; integer division gives each odd i the
  // width of the even one before it.
  for (int i = 2; i <= kArrowHead; ++i) {
    const int y = top - kArrowRise - 1 + i;
    dc.MoveTo(cx - i / 2 + 1, y);
    dc.LineTo(cx + i / 2, y);
  }
}

void CAssociateImagesDlg::DoDataExchange(CDataExchange* dx) {
  DDX_Control(dx, kIdAssocArrow, m_arrow);
  // OnPaint draws nothing while this pointer is null.
  m_arrow.m_button = GetDlgItem(kIdAssocAssociate);
}

BOOL CAssociateImagesDlg::OnInitDialog() {
  // As in MFC, the base call runs the data exchange, which binds m_arrow.
  CDialog::OnInitDialog();
  m_preview.Attach(GetDlgItem(kIdAssocPreview));
  // The block must reach past byte 42; a shorter or empty one leaves the box as it is.
  if (settings.size() > kAssocPreviewByte && (settings[kAssocPreviewByte] & kAssocPreviewBit) != 0)
    CheckDlgButton(kIdAssocPreviewCheck, BST_CHECKED);
  if (CListCtrl* list = PageList(*this)) {
    CRect client;
    list->GetClientRect(&client);
    list->InsertColumn(0, LoadResString(kMsgColumnEnf), kEnfColumnWidth);
    // A client width of 300 gives a column of 200; a list narrower than 100 gives 0 rather than a
    // negative width.
    list->InsertColumn(1, LoadResString(kMsgColumnAssociatedImage), std::max(0, client.Width() - kImageColumnShort));
    for (std::size_t i = 0; i < m_pages.size(); ++i) {
      const AssocPageEntry& e = *m_pages[i];
      const int row = list->InsertItem(static_cast<int>(i), AssocRowText(partCount, e.part, e.page));
      if (row < 0) break;
      // OnAssociate casts this pointer back to reach the entry behind the selected row.
      list->SetItemData(row, reinterpret_cast<std::uintptr_t>(m_pages[i].get()));
      list->SetItemText(row, 1, AssocImageText(e));
    }
    // Selecting the first row gives Associate a target as soon as an image is loaded.
    list->SetItemState(0, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
  }
  return TRUE;
}

int CAssociateImagesDlg::AddImageFile(const std::string& path) {
  CListBox* list = ImageList(*this);
  int count = 0;
  // The count stays 0 if the call does not set it, and the file then adds nothing.
  ImgCountFilePages(path, &count);
  if (list == nullptr || count <= 0) return 0;
  for (int k = 1; k <= count; ++k) {
    auto entry = std::make_unique<AssocPageEntry>();
    *entry = {path, static_cast<std::int16_t>(k), static_cast<std::int16_t>(std::min(count, 0x7FFF)), 0, 0};
    // The list sorts its strings, so the position returned need not match the order of the pages;
    // the item data has to be set at exactly this position.
    const int at = list->AddString(AssocImageText(*entry));
    // A string the list refuses takes its entry with it: the unique_ptr frees it here.
    if (at < 0) continue;
    // The pointer is taken before the move below, which hands over ownership but leaves the entry
    // where it is in memory.
    list->SetItemData(at, reinterpret_cast<std::uintptr_t>(entry.get()));
    m_images.push_back(std::move(entry));
  }
  UpdateExtent();
  return count;
}

// Follows the sorted order of the list, which can differ from the loading order in m_images.
std::vector<const AssocPageEntry*> CAssociateImagesDlg::ImageEntries() const {
  std::vector<const AssocPageEntry*> out;
  if (CListBox* list = ImageList(*this))
    for (int i = 0; i < list->GetCount(); ++i)
      out.push_back(reinterpret_cast<const AssocPageEntry*>(list->GetItemData(i)));
  return out;
}

void CAssociateImagesDlg::OnLoadImage() {
  CFileDialog dialog(TRUE, {}, {}, OFN_ALLOWMULTISELECT | OFN_FILEMUSTEXIST | OFN_HIDEREADONLY, Filter(), this);
  dialog.m_title = LoadResString(kMsgAddFilesToAssociate);
  dialog.m_nFilterIndex = 1;
  if (dialog.DoModal() != IDOK) return;
  CListBox* list = ImageList(*this);
  // The count before loading, used below as the index to select.
  const int n = list != nullptr ? list->GetCount() : 0;
  for (const std::string& path : dialog.GetPathNames()) AddImageFile(path);
  // The list keeps its strings sorted: the item at n need not be a new one.
  if (list != nullptr) list->SetCurSel(n);
  UpdatePreview();
}

// Gives the selected image page to the selected score page and steps both lists on, so repeated
// presses pair them in order: starting at row 0 and string 0, three presses fill rows 0, 1 and 2
// from the first three strings. An earlier image of the row is simply replaced.
void CAssociateImagesDlg::OnAssociate() {
  CListBox* images = ImageList(*this);
  CListCtrl* pages = PageList(*this);
  if (images == nullptr || pages == nullptr) return;
  const int sel = images->GetCurSel();
  const int row = pages->GetNextItem(-1, LVNI_SELECTED);
  if (sel < 0 || row < 0) return;
  auto* image = reinterpret_cast<AssocPageEntry*>(images->GetItemData(sel));
  auto* page = reinterpret_cast<AssocPageEntry*>(pages->GetItemData(row));
  if (image == nullptr || page == nullptr) return;
  image->part = page->part;
  image->page = page->page;
  // All that the row needs is copied now, because the image entry is destroyed further down.
  page->path = image->path;
  page->imagePage = image->imagePage;
  page->pageCount = image->pageCount;
  pages->SetItemText(row, 1, AssocImageText(*page));
  // The string goes before its entry, so the list never holds a pointer to freed memory.
  images->DeleteString(sel);
  std::erase_if(m_images, [image](const auto& e) { return e.get() == image; });
  // After the deletion the same index names the string that followed the removed one.
  images->SetCurSel(sel);
  // On the last row the selection stays where it is.
  if (row + 1 < pages->GetItemCount()) {
    pages->SetItemState(row, 0, LVIS_SELECTED);
    pages->SetItemState(row + 1, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
  }
  UpdatePreview();
  UpdateExtent();
}

// Shows the selected image page only while Preview is ticked; in every other case the control is
// given a null path.
void CAssociateImagesDlg::UpdatePreview() {
  CListBox* images = ImageList(*this);
  const int sel = images != nullptr ? images->GetCurSel() : -1;
  const auto* entry = sel >= 0 ? reinterpret_cast<const AssocPageEntry*>(images->GetItemData(sel)) : nullptr;
  if (entry != nullptr && entry->pageCount != 0 && IsDlgButtonChecked(kIdAssocPreviewCheck) == BST_CHECKED) {
    const std::filesystem::path path = entry->path;
    m_preview.LoadImageFile(&path, entry->imagePage);
  } else {
    m_preview.LoadImageFile(nullptr, 0);
  }
}

void CAssociateImagesDlg::UpdateExtent() {
  if (CListBox* list = ImageList(*this)) FitListExtent(*list);
}

void CAssociateImagesDlg::DropImageEntries() {
  // Emptied first, because the strings point into m_images.
  if (CListBox* list = ImageList(*this)) list->ResetContent();
  m_images.clear();
}

void CAssociateImagesDlg::OnOK() {
  // Only the image entries go; m_pages stays, as the caller reads PageEntries after the dialog has
  // closed.
  DropImageEntries();
  if (settings.size() > kAssocPreviewByte) {
    // Only the Preview bit changes: a byte of 0x06 becomes 0x07 when ticked and stays 0x06 when
    // not. The box is read before the base call ends the dialog.
    std::uint8_t& byte = settings[kAssocPreviewByte];
    byte = IsDlgButtonChecked(kIdAssocPreviewCheck) == BST_CHECKED ? (byte | kAssocPreviewBit)
                                                                   : (byte & ~kAssocPreviewBit);
  }
  CDialog::OnOK();
}

// The Preview bit is left as it was; the caller drops the edited page entries along with the
// dialog.
void CAssociateImagesDlg::OnCancel() {
  DropImageEntries();
  CDialog::OnCancel();
}

void AddAssociateImagesMenuItem(UINT scoreMenuId) {
  const std::vector<MenuItem>* menu = FindMenu(scoreMenuId);
  if (menu == nullptr) return;
  // The registered menu is const here, so a copy is changed and registered in its place.
  std::vector<MenuItem> items = *menu;
  for (MenuItem& top : items) {
    if (top.text != "&View") continue;
    const auto has = [](const MenuItem& m) { return m.id == kCmdAssociateImageFiles; };
    // A second call for the same menu finds the command and changes nothing.
    if (std::any_of(top.popup.begin(), top.popup.end(), has)) return;
    // After the page commands, before the layouts.
    auto at = std::find_if(top.popup.begin(), top.popup.end(),
                           [](const MenuItem& m) { return m.text.rfind("&New MIDI View", 0) == 0; });
    // Without that item the command goes to the end of the popup, and the end iterator must not be
    // advanced.
    at = at == top.popup.end() ? top.popup.end() : at + 1;
    top.popup.insert(at, MenuItem{"Ass&ociate Image Files...", kCmdAssociateImageFiles, {}});
    // This gives away the vector being looped over, so the return has to follow at once.
    RegisterMenu(scoreMenuId, std::move(items));
    return;
  }
}

// Returns false without a score as well as on Cancel. True after OK does not mean that a page was
// written.
bool AssociateImageFiles(scoredoc::CScoreDocument& doc, scoredoc::CScoreView* view, CWnd* parent) {
  if (!doc.HasScore()) return false;
  std::vector<ImageAssociation> associations;
  const int sections = ListImageAssociations(doc, &associations);
  CAssociateImagesDlg dialog(parent);
  dialog.partCount = sections;
  // A span over the document's own options, so OnOK writes the Preview bit straight into them.
  dialog.settings = scoredoc::DocumentOptions();
  for (const ImageAssociation& a : associations)
    dialog.AddPageEntry(a.path, a.imageNumber, a.filePageCount, a.section, a.page);
  if (dialog.DoModal() != IDOK) return false;

  doc.Editor()->Activate();
  ScoreStore* store = doc.Store();
  CursorPosition saved;
  // The write cursor is borrowed: its position is saved here and put back after the loop, if the
  // save succeeded.
  const bool restore = StoSaveCursorPosition(store, kWriteCursor, saved) != 0;
  bool wrote = false;
  for (const auto& e : dialog.PageEntries()) {
    // Pages without a valid image are passed over. All others are stored, whether or not the user
    // changed them.
    if (e->pageCount <= 0) continue;
    StoResetCursor(store, kWriteCursor);
    // A page that cannot be found is skipped and the others still go in.
    if (!StoSeekSection(store, kWriteCursor, e->part) || !StoSeekPage(store, kWriteCursor, e->page)) continue;
    // The call stands left of the || so that it runs even when an earlier page has already set
    // wrote.
    wrote = StorePageImage(doc, kWriteCursor, e->path, e->imagePage) || wrote;
  }
  StoResetCursor(store, kWriteCursor);
  if (restore) StoRestoreCursorPosition(store, kWriteCursor, saved);
  if (wrote) doc.SetModifiedFlag(TRUE);
  CheckImageAssociations(doc);

  // The window shows the images: split when it is not, else redrawn.
  auto* frame = view != nullptr ? dynamic_cast<scoredoc::CScoreFrame*>(view->GetParentFrame()) : nullptr;
  // One row means that the frame is not split yet. The pane is asked for at half the client
  // height, 300 of 600; if that is refused, the views are redrawn instead.
  if (frame != nullptr && frame->Splitter().GetRowCount() == 1) {
    CRect client;
    frame->GetClientRect(&client);
    if (frame->RequestImagePane(client.Height() / 2)) return true;
  }
  doc.UpdateAllViews(nullptr, 0);
  return true;
}

}  // namespace qv::pagescan
