// Page image files of a score: finding them after a move, listing them, and
// the Associate Image Files dialog and command that assign them.
#include "pagescan/associate_images.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QImage>
#include <QLabel>
#include <filesystem>

#include "image/image_files.h"
#include "image/tests/test_pages.h"
#include "pagescan/image_associations.h"
#include "pagescan/tests/score_window_fixture.h"
#include "platform/gdi/fonts.h"
#include "platform/ui/controls.h"
#include "platform/ui/tests/ui_test_util.h"
#include "score/store/blocks.h"
#include "score/store/cursors.h"
#include "scoredoc/score_document.h"
#include "scoredoc/score_frame.h"
#include "scoredoc/score_view.h"
#include "tests/support/dialog_test_util.h"

namespace qv::pagescan {
namespace {

namespace fs = std::filesystem;

// The process id keeps test runs going on at the same time apart, and the name keeps the tests of
// one run apart. Whatever an earlier run left under the same path is deleted first, so a test
// can't find stale images.
fs::path FreshDir(const char* name) {
  const fs::path dir = fs::temp_directory_path() / ("qv-assoc-" + std::to_string(::getpid())) / name;
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

// A TIFF of `pages` blank pages.
void WritePages(const fs::path& path, int pages) {
  // The first measure grows by 8 a page, so a three-page file holds pages of 200, 208 and 216. A
  // failed ASSERT leaves just this helper, not the test that called it.
  auto list = ImgListCreate();
  for (int i = 0; i < pages; ++i) ImgAddToList(list.get(), test::BlankPage(200 + 8 * i, 300));
  ASSERT_EQ(ImgWriteFile(path, *list, kImgFormatTiffG4), 0);
}

// Each image file is written to one folder alone, so the path that comes back tells which step of
// the search found it.
TEST(ImageAssociations, TheSearchTriesTheStoredPathThenTheDocumentFolderThenBesideTheDocument) {
  const fs::path dir = FreshDir("search");
  fs::create_directories(dir / "doc");
  fs::create_directories(dir / "opened");
  fs::create_directories(dir / "elsewhere");
  WritePages(dir / "elsewhere" / "here.tif", 1);
  WritePages(dir / "doc" / "folder.tif", 1);
  WritePages(dir / "opened" / "beside.tif", 1);
  // Score.enf itself is never created: the search is given its path and needs nothing more than
  // the folder in it.
  const fs::path folder = dir / "doc", docPath = dir / "opened" / "Score.enf";
  // A stored path that exists is returned as it stands; otherwise its file name alone is looked
  // up. That is why a vanished Unix path, a Windows path with backslashes and a bare name all lead
  // to doc/folder.tif. An empty path finds nothing.
  const struct {
    std::string stored;
    std::optional<fs::path> found;
  } cases[] = {
      {(dir / "elsewhere" / "here.tif").string(), dir / "elsewhere" / "here.tif"},
      {"/gone/away/folder.tif", folder / "folder.tif"},
      {"C:\\Scans\\folder.tif", folder / "folder.tif"},
      {"folder.tif", folder / "folder.tif"},
      {"/gone/away/beside.tif", dir / "opened" / "beside.tif"},
      {"/gone/away/nowhere.tif", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    const std::optional<std::string> found = SearchImageFile(c.stored, folder, docPath);
    // Must be an ASSERT: the comparison below dereferences c.found, which holds a value only if
    // both sides agree.
    ASSERT_EQ(found.has_value(), c.found.has_value()) << c.stored;
    if (found) {
      EXPECT_EQ(fs::path(*found), *c.found) << c.stored;
    }
  }
}

// Part and page go in counted from 0 and come out counted from 1, and the part is named only when
// the first argument, the number of parts, is above one. For an image the numbers after the path
// are its page and the file's page count: a count of 0 gives no text, 1 gives the bare name, and 3
// adds the page.
TEST(AssociateImages, RowAndImageTexts) {
  EXPECT_EQ(AssocRowText(1, 0, 1), "page 2");
  EXPECT_EQ(AssocRowText(2, 1, 0), "part 2, page 1");
  EXPECT_EQ(AssocImageText({"/scans/a.tif", 2, 0, 0, 0}), "");
  EXPECT_EQ(AssocImageText({"/scans/one.tif", 1, 1, 0, 0}), "one.tif");
  EXPECT_EQ(AssocImageText({"/scans/three.tif", 2, 3, 0, 0}), "three.tif, p. 2");
  EXPECT_EQ(AssocImageText({"C:\\scans\\three.tif", 3, 3, 0, 0}), "three.tif, p. 3");
}

// Gives each test a folder named after it, with a three-page and a one-page TIFF. The score is
// copied into that same folder, so the images lie beside it, which the test of the moved score
// relies on.
class AssociateImagesTest : public test::ScoreWindowFixture {
 protected:
  void SetUp() override {
    ScoreWindowFixture::SetUp();
    // A fatal failure in the base SetUp returns from that function only, so it has to be checked
    // here before going on.
    if (HasFatalFailure()) return;
    dir = FreshDir(::testing::UnitTest::GetInstance()->current_test_info()->name());
    WritePages(dir / "three.tif", 3);
    WritePages(dir / "one.tif", 1);
  }
  scoredoc::CScoreDocument* OpenScore() {
    fs::copy_file(QV_THREE_PAGES_SCORE, dir / "Study.enf", fs::copy_options::overwrite_existing);
    return dynamic_cast<scoredoc::CScoreDocument*>(app.OpenDocumentFile((dir / "Study.enf").string()));
  }
  CListCtrl* Pages(CAssociateImagesDlg* d) { return dynamic_cast<CListCtrl*>(d->GetDlgItem(kIdAssocPageList)); }
  CListBox* Images(CAssociateImagesDlg* d) { return dynamic_cast<CListBox*>(d->GetDlgItem(kIdAssocImageList)); }
  fs::path dir;
  // The dialog's settings refer to these bytes rather than copy them, so a choice confirmed with
  // OK shows up here. All zero at first, which means Preview is off.
  std::array<std::uint8_t, 110> block{};
  test::MessageBoxRecorder boxes{IDNO};
};

// DoModal blocks until the dialog ends, so the steps are handed to WhenModalShown beforehand and
// run while it is open. Page 2 starts out with one.tif so that replacing an existing image is
// covered too.
TEST_F(AssociateImagesTest, LoadedPagesAreAssociatedOneByOneAndThePreviewFollowsTheCheckBox) {
  CAssociateImagesDlg dialog;
  dialog.partCount = 1;
  dialog.settings = block;
  dialog.AddPageEntry("", 0, 0, 0, 0);
  dialog.AddPageEntry((dir / "one.tif").string(), 1, 1, 0, 1);
  test::WhenModalShown<CAssociateImagesDlg>([&](CAssociateImagesDlg* d) {
    CListCtrl* pages = Pages(d);
    CListBox* images = Images(d);
    EXPECT_EQ(pages->GetItemText(0, 0), "page 1");
    EXPECT_EQ(pages->GetItemText(1, 0), "page 2");
    EXPECT_EQ(pages->GetItemText(0, 1), "");
    EXPECT_EQ(pages->GetItemText(1, 1), "one.tif");
    EXPECT_EQ(pages->GetNextItem(-1, LVNI_SELECTED), 0);
    EXPECT_EQ(d->IsDlgButtonChecked(kIdAssocPreviewCheck), static_cast<UINT>(BST_UNCHECKED));
    // The arrow rises from the Associate button: ink above its middle, none
    // higher up than the head.
    {
      const QRect b = d->GetDlgItem(kIdAssocAssociate)->GetWidget()->geometry();
      const QImage shot = d->GetWidget()->grab().toImage();
      // Dark means a grey value below 96 of 255. The samples 10 and 19 pixels above the button
      // must hit the arrow; the one 30 above lies over its head, and the one 12 to the left lies
      // beside its shaft.
      const auto dark = [&](int x, int y) { return qGray(shot.pixel(x, y)) < 96; };
      const int cx = b.left() + b.width() / 2;
      EXPECT_TRUE(dark(cx, b.top() - 10));
      EXPECT_TRUE(dark(cx, b.top() - 19));
      EXPECT_FALSE(dark(cx, b.top() - 30));
      EXPECT_FALSE(dark(cx - 12, b.top() - 10));
    }

    // Three pages of one file, one of the other, sorted by their strings.
    EXPECT_EQ(d->AddImageFile((dir / "three.tif").string()), 3);
    EXPECT_EQ(d->AddImageFile((dir / "one.tif").string()), 1);
    EXPECT_EQ(d->AddImageFile((dir / "missing.tif").string()), 0);
    ASSERT_EQ(images->GetCount(), 4);
    EXPECT_EQ(images->GetText(0), "one.tif");
    EXPECT_EQ(images->GetText(1), "three.tif, p. 1");
    EXPECT_EQ(images->GetText(3), "three.tif, p. 3");

    // Unchecked, the preview stays empty; checked, it shows the page.
    images->SetCurSel(1);
    d->UpdatePreview();
    EXPECT_FALSE(d->PreviewShowing());
    test::Click(d, kIdAssocPreviewCheck);
    EXPECT_TRUE(d->PreviewShowing());

    // Page 1 of three.tif onto row 0: the row after is selected next.
    d->OnAssociate();
    // The list held one.tif and pages 1 to 3 of three.tif. Taking out index 1 moves page 2 up into
    // that place, still selected, so the next OnAssociate needs no new choice on either side.
    EXPECT_EQ(pages->GetItemText(0, 1), "three.tif, p. 1");
    EXPECT_EQ(images->GetCount(), 3);
    EXPECT_EQ(images->GetCurSel(), 1);
    EXPECT_EQ(images->GetText(1), "three.tif, p. 2");
    EXPECT_EQ(pages->GetNextItem(-1, LVNI_SELECTED), 1);
    // Over a page that had an image: replaced, and the old one does not come back.
    d->OnAssociate();
    EXPECT_EQ(pages->GetItemText(1, 1), "three.tif, p. 2");
    EXPECT_EQ(images->GetCount(), 2);
    // The last row stays selected; the last image pages empty the list.
    images->SetCurSel(1);
    // What is left is one.tif and page 3 of three.tif. Page 3 goes onto row 1 first, then one.tif
    // replaces it there, which is why the row ends as one.tif.
    d->OnAssociate();
    images->SetCurSel(0);
    d->OnAssociate();
    EXPECT_EQ(images->GetCount(), 0);
    EXPECT_EQ(pages->GetItemText(1, 1), "one.tif");
    EXPECT_FALSE(d->PreviewShowing());
    // Nothing selected: nothing happens.
    d->OnAssociate();
    EXPECT_EQ(pages->GetItemText(1, 1), "one.tif");
    test::Click(d, IDOK);
  });
  ASSERT_EQ(dialog.DoModal(), IDOK);
  // The page entries outlive the dialog's window for the caller.
  ASSERT_EQ(dialog.PageEntries().size(), 2u);
  const AssocPageEntry& first = *dialog.PageEntries()[0];
  EXPECT_EQ(fs::path(first.path), dir / "three.tif");
  EXPECT_EQ(first.imagePage, 1);
  EXPECT_EQ(first.pageCount, 3);
  EXPECT_EQ(dialog.PageEntries()[1]->pageCount, 1);
  // OK has written the check box into the settings bytes; the second dialog below opens checked
  // because of it.
  EXPECT_EQ(block[kAssocPreviewByte] & kAssocPreviewBit, kAssocPreviewBit);

  // Cancel keeps the Preview choice as it was.
  test::WhenModalShown<CAssociateImagesDlg>([&](CAssociateImagesDlg* d) {
    EXPECT_EQ(d->IsDlgButtonChecked(kIdAssocPreviewCheck), static_cast<UINT>(BST_CHECKED));
    test::Click(d, kIdAssocPreviewCheck);
    d->OnCancel();
  });
  CAssociateImagesDlg again;
  again.settings = block;
  EXPECT_EQ(again.DoModal(), IDCANCEL);
  // The box was unchecked before Cancel, so a bit that is still set shows that Cancel did not
  // write it.
  EXPECT_EQ(block[kAssocPreviewByte] & kAssocPreviewBit, kAssocPreviewBit);
}

TEST_F(AssociateImagesTest, TheCommandWritesTheAssignmentsAndShowsTheImagePane) {
  scoredoc::CScoreDocument* doc = OpenScore();
  ASSERT_NE(doc, nullptr);
  auto* view = dynamic_cast<scoredoc::CScoreView*>(doc->Views().front());
  ASSERT_NE(view, nullptr);
  auto* frame = dynamic_cast<scoredoc::CScoreFrame*>(view->GetParentFrame());
  ASSERT_EQ(frame->Splitter().GetRowCount(), 1);

  std::vector<ImageAssociation> before;
  EXPECT_EQ(ListImageAssociations(*doc, &before), 1);
  ASSERT_EQ(before.size(), 3u);
  // No image file is found for these pages, yet the check below passes: a page count of 0 does not
  // fail it by itself.
  for (const ImageAssociation& a : before) EXPECT_EQ(a.filePageCount, 0);
  EXPECT_TRUE(CheckImageAssociations(*doc));

  // Page 3 of the file onto the score's first page, page 1 onto its third.
  test::WhenModalShown<CAssociateImagesDlg>([&](CAssociateImagesDlg* d) {
    EXPECT_EQ(Pages(d)->GetItemCount(), 3);
    EXPECT_EQ(Pages(d)->GetItemText(2, 0), "page 3");
    d->AddImageFile((dir / "three.tif").string());
    Images(d)->SetCurSel(2);
    test::Click(d, kIdAssocAssociate);
    // The first association has already moved the selection to row 1. It is taken off there and
    // put on row 2, so the middle page stays without an image. Index 0 of the list is still page
    // 1, as page 3 was the one removed.
    Pages(d)->SetItemState(1, 0, LVIS_SELECTED);
    Pages(d)->SetItemState(2, LVIS_SELECTED, LVIS_SELECTED);
    Images(d)->SetCurSel(0);
    test::Click(d, kIdAssocAssociate);
    test::Click(d, IDOK);
  });
  // Cleared so that the flag tested after the command can come only from the command's own
  // writing.
  doc->SetModifiedFlag(FALSE);
  ASSERT_TRUE(AssociateImageFiles(*doc, view));
  EXPECT_TRUE(doc->IsModified());
  std::vector<ImageAssociation> after;
  ListImageAssociations(*doc, &after);
  ASSERT_EQ(after.size(), 3u);
  EXPECT_EQ(fs::path(after[0].path), dir / "three.tif");
  EXPECT_EQ(after[0].imageNumber, 3);
  EXPECT_EQ(after[0].filePageCount, 3);
  EXPECT_EQ(after[1].path, "");
  EXPECT_EQ(after[2].imageNumber, 1);
  // The shown page has its image now: the window shows it above the notation.
  EXPECT_EQ(frame->Splitter().GetRowCount(), 2);

  // Cancel writes nothing.
  test::WhenModalShown<CAssociateImagesDlg>([](CAssociateImagesDlg* d) { d->OnCancel(); });
  EXPECT_FALSE(AssociateImageFiles(*doc, view));
}

TEST_F(AssociateImagesTest, AMovedScoreFindsItsImagesAndEveryFindablePathIsRepaired) {
  scoredoc::CScoreDocument* doc = OpenScore();
  ASSERT_NE(doc, nullptr);
  ScoreStore* store = doc->Store();
  // Pages 1 and 3 name files of the score's folder by a folder that is
  // gone; page 2 a file that exists nowhere.
  const struct {
    int page;
    const char* path;
  } stored[] = {{0, "/old/place/three.tif"}, {1, "/old/place/lost.tif"}, {2, "/old/place/one.tif"}};
  for (const auto& s : stored) {
    // Every pass resets cursor 3 and walks down again from the section to the page, as
    // StorePageImage writes to the page the cursor stands on.
    StoResetCursor(store, 3);
    ASSERT_TRUE(StoSeekSection(store, 3, 0) && StoSeekPage(store, 3, s.page));
    ASSERT_TRUE(StorePageImage(*doc, 3, s.path, 1));
  }
  // Storing the paths is a change too; clearing the flag here makes the one seen below the work of
  // the repair.
  doc->SetModifiedFlag(FALSE);
  // One path that can't be found makes the result false, but the check goes on past it: page 3,
  // after the lost file, is still repaired.
  EXPECT_FALSE(CheckImageAssociations(*doc));
  EXPECT_TRUE(doc->IsModified());
  std::vector<ImageAssociation> list;
  ListImageAssociations(*doc, &list);
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(fs::path(list[0].path), dir / "three.tif");
  EXPECT_EQ(list[0].filePageCount, 3);
  // A path that can't be found is kept as it was stored, not emptied, and its page count of 0
  // marks it as missing.
  EXPECT_EQ(list[1].path, "/old/place/lost.tif");
  EXPECT_EQ(list[1].filePageCount, 0);
  EXPECT_EQ(fs::path(list[2].path), dir / "one.tif");
  EXPECT_EQ(list[2].filePageCount, 1);

  // A path longer than the page keeps is cut to 255 bytes.
  StoResetCursor(store, 3);
  // Page index 1 is the page whose file was lost, so its old path is overwritten here.
  ASSERT_TRUE(StoSeekSection(store, 3, 0) && StoSeekPage(store, 3, 1));
  ASSERT_TRUE(StorePageImage(*doc, 3, std::string(300, 'x'), 2));
  EXPECT_EQ(std::string(StoGetPageImagePath(store, 3)), std::string(255, 'x'));
  // Cutting the path leaves the image number stored with it intact.
  EXPECT_EQ(StoGetPageImageNumber(store, 3), 2);
}

}  // namespace
}  // namespace qv::pagescan
