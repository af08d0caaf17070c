// The page list of a recognition run: item texts, sorted adding, moves and
// removal, the run it hands over, and writing the listed pages into one file.
#include "pagescan/recognition_pages.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QTimer>
#include <QWidget>
#include <array>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>

#include "image/image_files.h"
#include "pagescan/page_recognise.h"
#include "platform/core/profile.h"
#include "platform/ui/controls.h"
#include "platform/ui/tests/ui_test_util.h"
#include "recognition/options.h"
#include "scoredoc/recent_files.h"
#include "scoredoc/score_dialogs.h"
#include "tests/support/dialog_test_util.h"
#include "tests/support/file_dialog_answers.h"
#include "tests/support/file_size_limit.h"

namespace qv::pagescan {
namespace {

namespace fs = std::filesystem;
using test::ChooseInNextFileDialog;

// Flattens the list to its display texts, so one vector comparison checks both the content and the
// order of the items.
std::vector<std::string> Texts(const RecPageItems& items) {
  std::vector<std::string> out;
  for (const auto& i : items.Items()) out.push_back(i.text);
  return out;
}

// A bi-level page whose first row holds `mark` black pixels from the left.
RasterImagePtr MarkedPage(int mark) {
  // The sizes go in as rows, then columns: 20 rows of 64 pixels. Row 0 is thus 8 bytes, and `mark`
  // must stay within 0 to 64.
  auto image = ImgAllocEmpty();
  EXPECT_EQ(ImgInit(image.get(), 20, 64, kImgBilevel), kImgOk);
  // The leftmost pixel is the top bit of its byte, so a mark of 3 makes the first byte 0xE0. Bits
  // are only ever set here, so the count read back by MarkOf relies on ImgInit leaving the row
  // clear.
  for (int x = 0; x < mark; ++x) image->row(0)[x / 8] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
  return image;
}

// Counts the black run at the left of row 0, which gives back the number MarkedPage drew. Tests
// use that number to tell which page came out where. `page` must not be null.
int MarkOf(const RasterImage* page) {
  int n = 0;
  while (n < 64 && (page->row(0)[n / 8] & (0x80 >> (n % 8)))) ++n;
  // The bound of 64 is the width of a marked page and keeps the scan from running past the row
  // when it is black throughout.
  return n;
}

// Writes one page per mark, in the order given, as a G4 TIFF. The function has to return void for
// ASSERT_EQ to compile, and a failed assertion leaves this helper but not the test that called it.
void WritePages(const fs::path& path, std::initializer_list<int> marks) {
  auto list = ImgListCreate();
  for (int m : marks) ASSERT_EQ(ImgAddToList(list.get(), MarkedPage(m)), kImgOk);
  ASSERT_EQ(ImgWriteFile(path, *list, kImgFormatTiffG4), kImgOk);
}

// Gives a test its own directory under the system's temporary one. The test name is part of the
// directory name, so two tests of this fixture do not meet in the same files.
class PageFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() /
          ("qv-recpages-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir);
  }
  // Runs after a failed assertion too, so files from a failing test do not stay behind.
  void TearDown() override { fs::remove_all(dir); }
  fs::path dir;
};

TEST(RecPageText, FileNamePartWithARightAlignedPageNumber) {
  // The page suffix appears only when the file has more than one page, and the number is padded to
  // two places: page 2 gives "p  2", page 12 gives "p 12". A backslash ends a directory just as a
  // slash does.
  const struct {
    const char* path;
    int page, pages;
    const char* text;
  } cases[] = {{"/a/b/song.tif", 1, 1, "song.tif"},
               {"/a/b/song.tif", 2, 3, "song.tif p  2"},
               {"c:\\x\\hymn.bmp", 12, 12, "hymn.bmp p 12"},
               {"bare", 1, 2, "bare p  1"}};
  for (const auto& c : cases) EXPECT_EQ(PageItemText(c.path, c.page, c.pages), c.text) << c.path;
  // The cut is made at the last dot, which takes the page suffix away with the extension:
  // "song.v2.tif p  1" becomes "song.v2". A text with no dot is kept whole.
  EXPECT_EQ(PartNameOf("song.v2.tif p  1"), "song.v2");
  EXPECT_EQ(PartNameOf("noextension"), "noextension");
}

// The selection vector is passed in and rewritten by the moves, so that it goes on naming the same
// items at their new indexes. Adding sorts by file and page, whatever the order of the calls.
TEST(RecPageList, ItemsGoInSortedThenMovesOverrideTheOrder) {
  RecPageItems items;
  items.AddPages("/d/b.tif", 1);
  items.AddPages("/d/a.tif", 2);
  items.AddPages("/d/c.tif", 1);
  EXPECT_EQ(Texts(items), (std::vector<std::string>{"a.tif p  1", "a.tif p  2", "b.tif", "c.tif"}));

  std::vector<int> sel{0};
  items.MoveUp(sel);  // off the top: nothing moves
  EXPECT_EQ(sel, std::vector<int>{0});
  EXPECT_EQ(items.Items()[0].text, "a.tif p  1");

  // A selected block moves as one: "b.tif" and "c.tif" at 2 and 3 step over "a.tif p  2", which
  // drops to index 3, and the selection becomes 1 and 2. MoveDown with that new selection undoes
  // it exactly.
  sel = {2, 3};
  items.MoveUp(sel);
  EXPECT_EQ(sel, (std::vector<int>{1, 2}));
  EXPECT_EQ(Texts(items), (std::vector<std::string>{"a.tif p  1", "b.tif", "c.tif", "a.tif p  2"}));
  sel = {1, 2};
  items.MoveDown(sel);
  EXPECT_EQ(sel, (std::vector<int>{2, 3}));
  EXPECT_EQ(Texts(items), (std::vector<std::string>{"a.tif p  1", "a.tif p  2", "b.tif", "c.tif"}));
  sel = {3};
  items.MoveDown(sel);  // off the bottom
  EXPECT_EQ(items.Items()[3].text, "c.tif");
}

// The sorted list is a, b; moving index 1 up makes it b, a. The part name therefore comes from
// "b.tif", which shows that it follows the list order and not the alphabet.
TEST(RecPageList, TheRunStartsWithThePartNamedAfterTheFirstItem) {
  RecPageItems items;
  items.AddPages("/d/b.tif", 1);
  items.AddPages("/d/a.tif", 1);
  std::vector<int> sel{1};
  items.MoveUp(sel);
  const std::vector<RecPage> run = items.RunList(PartNameOf(items.Items().front().text));
  // The leading entry carries the part name in place of a path, page 0 and a true flag. The page
  // entries after it hold full paths and page numbers counted from 1.
  const std::vector<RecPage> expected = {{"b", 0, true}, {"/d/b.tif", 1, false}, {"/d/a.tif", 1, false}};
  EXPECT_EQ(run, expected);
  // An empty list gives an empty run, without even the part entry, so a caller can test for
  // nothing to do with empty().
  EXPECT_TRUE(RecPageItems().RunList("x").empty());
}

// Remove returns the index to select next: the item that slid into the first gap, or the new last
// item when the end was removed, or -1 once the list is empty.
TEST(RecPageList, RemovalSelectsTheNextItemAndButtonsFollowTheSelection) {
  RecPageItems items;
  items.AddPages("/d/f.tif", 5);
  EXPECT_EQ(items.Remove({4}), 3);  // the last gone: the new last
  // The indexes come in descending order here and both mean positions before the call: pages 1 and
  // 2 go, and pages 3 and 4 stay.
  EXPECT_EQ(items.Remove({1, 0}), 0);
  EXPECT_EQ(Texts(items), (std::vector<std::string>{"f.tif p  3", "f.tif p  4"}));
  EXPECT_EQ(items.Remove({7, -1}), 0);  // indexes off the list take nothing
  EXPECT_EQ(items.Items().size(), 2u);

  // Two items are left. Up is off as soon as the selection holds index 0, Down as soon as it holds
  // the last index, so selecting both turns both off. Save and Begin depend on the list having
  // items, not on the selection.
  const struct {
    std::vector<int> sel;
    RecButtonStates states;  // remove, up, down, save, begin
  } cases[] = {{{}, {false, false, false, true, true}},
               {{0}, {true, false, true, true, true}},
               {{1}, {true, true, false, true, true}},
               {{0, 1}, {true, false, false, true, true}}};
  for (const auto& c : cases) EXPECT_EQ(items.States(c.sel), c.states) << c.sel.size();
  EXPECT_EQ(items.Remove({0, 1}), -1);
  EXPECT_EQ(items.States({}), RecButtonStates{});  // empty: no Save As, no Begin
}

TEST_F(PageFiles, EveryPageOfAFileIsAnItemAndUnreadableFilesAddNothing) {
  WritePages(dir / "three.tif", {1, 2, 3});
  std::ofstream(dir / "junk.tif") << "not an image";
  RecPageItems items;
  int status = 1;
  // The return value is the number of items added, 3 for three pages, while the reason for a
  // failure comes back through `status`.
  EXPECT_EQ(items.AddFile(dir / "three.tif", &status), 3);
  EXPECT_EQ(status, kImgOk);
  EXPECT_EQ(Texts(items), (std::vector<std::string>{"three.tif p  1", "three.tif p  2", "three.tif p  3"}));
  EXPECT_EQ(items.AddFile(dir / "junk.tif", &status), 0);
  EXPECT_NE(status, kImgOk);
  EXPECT_EQ(items.AddFile(dir / "absent.tif", &status), 0);
  EXPECT_EQ(items.Items().size(), 3u);

  int missing = 0;
  // The part entry is neither loaded nor counted as missing. Page 9 of a three-page file and the
  // absent file make the two missing ones, and pages 3 and 1 load in run order, not file order.
  const std::vector<RecPage> run = {{"three", 0, true},
                                    {(dir / "three.tif").string(), 3, false},
                                    {(dir / "three.tif").string(), 9, false},
                                    {(dir / "absent.tif").string(), 1, false},
                                    {(dir / "three.tif").string(), 1, false}};
  RasterImageListPtr pages = LoadRunPages(run, &missing);
  ASSERT_NE(pages, nullptr);
  EXPECT_EQ(missing, 2);
  ASSERT_EQ(pages->count(), 2);
  EXPECT_EQ(MarkOf(pages->get(0)), 3);
  EXPECT_EQ(MarkOf(pages->get(1)), 1);
  // When no page can be loaded the result is null and not an empty list, so callers must test the
  // pointer before using it.
  EXPECT_EQ(LoadRunPages({{(dir / "absent.tif").string(), 1, false}}), nullptr);
}

// The destination is also a source of two of the pages, so these have to be read before the file
// is replaced; otherwise marks 5 and 6 would be lost.
TEST_F(PageFiles, SavingOntoAListedFileKeepsEveryPageInListOrder) {
  WritePages(dir / "target.tif", {5, 6});
  WritePages(dir / "other.tif", {7});
  RecPageItems items;
  items.AddFile(dir / "target.tif", nullptr);
  items.AddFile(dir / "other.tif", nullptr);
  // Sorted, the list is other, target p1, target p2. Moving index 2 up swaps the two target pages,
  // hence the marks 7, 6, 5 below.
  std::vector<int> sel{2};
  items.MoveUp(sel);  // other, target p2, target p1
  ASSERT_EQ(SaveListedPages(items, dir / "target.tif", kImgFormatTiffG4), kImgOk);
  std::uint16_t code = 0;
  RasterImageListPtr saved = ImgReadFile(dir / "target.tif", false, &code);
  ASSERT_NE(saved, nullptr);
  ASSERT_EQ(saved->count(), 3);
  const int marks[] = {7, 6, 5};
  for (int i = 0; i < 3; ++i) EXPECT_EQ(MarkOf(saved->get(i)), marks[i]) << i;
  // Nothing left beside it.
  int files = 0;
  // The directory is counted to catch a temporary file left by the save: just target.tif and
  // other.tif may be there.
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir)) ++files;
  EXPECT_EQ(files, 2);
}

// An uncompressed list file keeps a grey page grey; G4 makes it one-bit.
TEST_F(PageFiles, SavingUncompressedKeepsGreyPages) {
  auto grey = ImgAllocEmpty();
  ASSERT_EQ(ImgInit(grey.get(), 40, 32, kImgGrey256), kImgOk);
  // The fill covers whole strides, 40 rows including any padding at their ends, with a middle grey
  // that neither black nor white could stand for.
  std::fill_n(ImgGetBits(grey.get()), static_cast<std::size_t>(ImgGetStride(grey.get())) * 40, std::uint8_t{0x80});
  const RasterImage* one[] = {grey.get()};
  ASSERT_EQ(ImgSaveImageArray(dir / "grey.tif", one, kImgFormatTiffNone), kImgOk);
  RecPageItems items;
  ASSERT_EQ(items.AddFile(dir / "grey.tif", nullptr), 1);
  // The same list is saved twice onto list.tif, which is not itself listed, so the second save
  // starts again from the grey source. G4 coding holds one bit per pixel, which forces the change
  // of type.
  for (const auto& [format, type] :
       {std::pair{kImgFormatTiffNone, kImgGrey256}, std::pair{kImgFormatTiffG4, kImgBilevel}}) {
    ASSERT_EQ(SaveListedPages(items, dir / "list.tif", format), kImgOk);
    std::uint16_t code = 0;
    RasterImageListPtr saved = ImgReadFileAsIs(dir / "list.tif", &code);
    ASSERT_TRUE(saved && saved->count() == 1);
    EXPECT_EQ(ImgGetType(saved->get(0)), type) << format;
  }
}

TEST_F(PageFiles, TheDialogHandsOverTheRunAndRefusesAnEmptyList) {
  WritePages(dir / "b.tif", {1});
  WritePages(dir / "a.tif", {2});
  test::MessageBoxRecorder boxes;
  // Set up before DoModal, because that call does not return until the dialog closes; the steps in
  // the lambda run while it is open.
  test::WhenModalShown<CBeginRecognitionDlg>([&](CBeginRecognitionDlg* d) {
    auto click = [d](int id) { qobject_cast<QPushButton*>(d->GetDlgItem(id)->GetWidget())->click(); };
    EXPECT_FALSE(d->GetDlgItem(IDOK)->IsWindowEnabled());
    // The handler is called directly because a click on a disabled button does nothing, which
    // would leave the dialog's own check untested.
    d->OnOK();  // an empty list keeps the dialog open
    EXPECT_TRUE(d->GetWidget()->isVisible());
    d->AddImageFile((dir / "b.tif").string());
    d->AddImageFile((dir / "a.tif").string());
    d->AddImageFile((dir / "missing.tif").string());
    auto* list = dynamic_cast<CListBox*>(d->GetDlgItem(kIdRecList));
    ASSERT_EQ(list->GetCount(), 2);
    // The list is sorted, so index 1 is "b.tif" though it was added first. The selection is set
    // from code, so the handler is called by hand to bring the buttons up to date before Up is
    // clicked.
    list->SetSel(1, TRUE);
    d->OnSelChange();
    click(kIdRecUp);
    EXPECT_EQ(list->GetText(0), "b.tif");
    EXPECT_TRUE(d->GetDlgItem(IDOK)->IsWindowEnabled());
    click(IDOK);
  });
  CBeginRecognitionDlg dialog;
  ASSERT_EQ(dialog.DoModal(), IDOK);
  // One part entry and two pages; the missing file left no entry in the run.
  ASSERT_EQ(dialog.run.size(), 3u);
  EXPECT_EQ(dialog.run[0], (RecPage{"b", 0, true}));
  EXPECT_EQ(dialog.run[1].fileName, (dir / "b.tif").string());
  EXPECT_EQ(boxes.Texts().size(), 1u);  // the missing file, told once
}

// A tab chosen as the user does: the selection moves and the dialog is told.
void SelectTab(CBeginRecognitionDlg& d, int index) {
  CWnd* tabs = d.GetDlgItem(kIdRecTabs);
  dynamic_cast<CTabCtrl*>(tabs)->SetCurSel(index);
  // Setting the tab from code sends no change notice, so one is built here as the control would
  // send it. SendMessage returns after the notice is handled, so a header on the stack lives long
  // enough.
  NMHDR nm{tabs->m_hWnd, static_cast<UINT>(kIdRecTabs), TCN_SELCHANGE};
  d.SendMessage(WM_NOTIFY, static_cast<WPARAM>(kIdRecTabs), reinterpret_cast<LPARAM>(&nm));
}

// Uses isHidden, which tells whether the control itself was hidden, whatever the state of its
// parents. An id with no control counts as not shown.
bool Shown(CDialog& d, int id) { return d.GetDlgItem(id) && !d.GetDlgItem(id)->GetWidget()->isHidden(); }

// The dialog opens on its Options tab with the stored options; the Preview
// tab swaps the thumbnail in for them; the options and Auto Preview are
// saved on Cancel as on Begin.
TEST_F(PageFiles, TheOptionsTabShowsTheStoredOptionsAndBothExitsSaveThem) {
  // The dialog writes its options back into this block, so it must outlive both passes of the
  // loop. Cancel goes first: Endings and the join choice set in that pass are what the Begin pass
  // must find on opening.
  std::array<std::uint8_t, rec::opt::kBlockSize> block{};
  rec::RecSetDefaultOptions(block);
  for (const int exit : {IDCANCEL, IDOK}) {
    SCOPED_TRACE(exit);
    test::WhenModalShown<CBeginRecognitionDlg>([&](CBeginRecognitionDlg* d) {
      EXPECT_EQ(dynamic_cast<CTabCtrl*>(d->GetDlgItem(kIdRecTabs))->GetCurSel(), kRecTabOptions);
      EXPECT_FALSE(Shown(*d, kIdRecPreview));
      EXPECT_FALSE(Shown(*d, rec::ctl::kAutoPreview));
      EXPECT_EQ(d->IsDlgButtonChecked(rec::ctl::kAutoPreview), BST_CHECKED);
      CDialogOptionControls controls(*d);
      EXPECT_TRUE(controls.IsChecked(rec::ctl::kTriplets));
      EXPECT_TRUE(controls.IsChecked(rec::ctl::kPedals));
      EXPECT_EQ(controls.IsChecked(rec::ctl::kEndings), exit == IDOK);  // saved by the Cancel before
      EXPECT_EQ(controls.ItemText(rec::ctl::kJoinOffsetVoices, controls.Selection(rec::ctl::kJoinOffsetVoices)),
                exit == IDOK ? "Never" : "Within 1/4 of a notehead");
      EXPECT_TRUE(Shown(*d, rec::ctl::kEndings));
      EXPECT_FALSE(Shown(*d, rec::ctl::kFretboard));
      EXPECT_FALSE(d->GetDlgItem(rec::ctl::kText)->IsWindowEnabled());
      SelectTab(*d, kRecTabPreview);
      EXPECT_TRUE(Shown(*d, kIdRecPreview));
      EXPECT_FALSE(Shown(*d, rec::ctl::kEndings));
      SelectTab(*d, kRecTabOptions);
      EXPECT_TRUE(Shown(*d, rec::ctl::kEndings));
      // Triplets off takes Implied with it at once.
      test::Click(d, rec::ctl::kTriplets);
      EXPECT_FALSE(d->GetDlgItem(rec::ctl::kImplied)->IsWindowEnabled());
      // The second click puts Triplets back on, so the next pass finds it checked again.
      test::Click(d, rec::ctl::kTriplets);
      EXPECT_TRUE(d->GetDlgItem(rec::ctl::kImplied)->IsWindowEnabled());
      d->CheckDlgButton(rec::ctl::kEndings, BST_CHECKED);
      // Choice 0 is the one shown as "Never", and it is stored as the value 0.
      controls.Select(rec::ctl::kJoinOffsetVoices, 0);
      d->CheckDlgButton(rec::ctl::kAutoPreview, BST_UNCHECKED);
      // Begin needs a listed page to be enabled. On Cancel the same page must not reach the run,
      // which stays empty although the options are saved.
      d->AddImageFile((dir / "a.tif").string());
      test::Click(d, exit);
    });
    WritePages(dir / "a.tif", {1});
    CBeginRecognitionDlg dialog;
    dialog.settings = block;
    EXPECT_EQ(dialog.DoModal(), exit);
    EXPECT_TRUE(block[rec::opt::kFlags] & rec::opt::kEndings);
    EXPECT_FALSE(block[rec::opt::kFlags] & rec::opt::kAutoPreview);
    EXPECT_EQ(block[rec::opt::kJoinOffsetVoices], 0);
    EXPECT_EQ(block[rec::opt::kMode], 0);
    EXPECT_EQ(dialog.run.empty(), exit == IDCANCEL);
  }
}

// With the ask-for-part-name setting the run's part takes the name typed;
// Cancel there keeps the dialog open with its list.
TEST_F(PageFiles, ThePartNameIsAskedForWhenTheSettingSaysSo) {
  WritePages(dir / "page.tif", {1});
  int asked = 0;
  test::WhenModalShown<CBeginRecognitionDlg>([&](CBeginRecognitionDlg* d) {
    d->AddImageFile((dir / "page.tif").string());
    // Set up before the click, because the name dialog opens while the click on Begin is still
    // being handled. The name offered, "page", comes from "page.tif".
    test::WhenShown([&](scoredoc::CPartNameDlg& ask) {
      ++asked;
      EXPECT_EQ(ask.GetDlgItemText(scoredoc::CPartNameDlg::kName), "page");
      test::Click(ask, IDCANCEL);
    });
    test::Click(d, IDOK);
    EXPECT_TRUE(d->GetWidget()->isVisible());
    // Begin asks afresh after the cancelled question, so a second answer is needed and `asked`
    // ends at 2.
    test::WhenShown([&](scoredoc::CPartNameDlg& ask) {
      ++asked;
      test::Type(ask, scoredoc::CPartNameDlg::kName, "Violin");
      test::Click(ask, IDOK);
    });
    test::Click(d, IDOK);
  });
  std::array<std::uint8_t, rec::opt::kBlockSize> block{};
  CBeginRecognitionDlg dialog;
  dialog.settings = block;
  dialog.askPartName = true;
  ASSERT_EQ(dialog.DoModal(), IDOK);
  EXPECT_EQ(asked, 2);
  ASSERT_EQ(dialog.run.size(), 2u);
  EXPECT_EQ(dialog.run[0], (RecPage{"Violin", 0, true}));
}

// The list reaches down level with the preview. Files chosen in the Add
// dialog and a list saved as one file go into the recent-file list; files
// dropped on the dialog are added; a file that cannot be added is named in
// its message. The Add dialog opens on the file type kept (its number plus
// 1: 3 is the second, all files) and keeps the one chosen.
TEST_F(PageFiles, AddedSavedAndDroppedFilesAndTheListsPlace) {
  for (const char* name : {"a.tif", "b.tif", "c.tif"}) WritePages(dir / name, {1});
  std::ofstream(dir / "junk.tif") << "not an image";
  // The profile lies in the test's directory, so the recent-file list under test is kept apart
  // from the user's own.
  Profile profile(dir / "profile.ini");
  scoredoc::CRecentFileList recent(profile);
  test::MessageBoxRecorder boxes;
  test::WhenModalShown<CBeginRecognitionDlg>([&](CBeginRecognitionDlg* d) {
    CRect list, preview;
    d->GetDlgItem(kIdRecList)->GetWindowRect(&list);
    d->GetDlgItem(kIdRecPreview)->GetWindowRect(&preview);
    EXPECT_EQ(list.bottom, preview.bottom);
    auto* items = dynamic_cast<CListBox*>(d->GetDlgItem(kIdRecList));
    std::string openedOn;
    ChooseInNextFileDialog(dir / "a.tif", &openedOn);
    test::Click(d, kIdRecAdd);
    // rfind with position 0 looks at the start alone, so this tests that the type's name begins
    // with "All files".
    EXPECT_EQ(openedOn.rfind("All files", 0), 0u) << openedOn;
    EXPECT_EQ(items->GetCount(), 1);
    ASSERT_FALSE(recent.Items().empty());
    EXPECT_EQ(fs::path(recent.Items().front()).filename(), "a.tif");
    // Two of the three files are images, which takes the list from 1 to 3. The third adds nothing
    // but one message, which must begin with its full path.
    d->OnDropFiles({(dir / "b.tif").string(), (dir / "c.tif").string(), (dir / "junk.tif").string()});
    EXPECT_EQ(items->GetCount(), 3);
    ASSERT_EQ(boxes.Texts().size(), 1u);
    EXPECT_EQ(boxes.Texts()[0].rfind((dir / "junk.tif").string(), 0), 0u) << boxes.Texts()[0];
    ChooseInNextFileDialog(dir / "all.tif");
    test::Click(d, kIdRecSaveAs);
    // The count is 3 before and after, so the text of the first item is what shows that the list
    // now names pages of the saved file in place of its sources.
    EXPECT_EQ(items->GetCount(), 3);
    EXPECT_EQ(items->GetText(0), "all.tif p  1");
    EXPECT_EQ(fs::path(recent.Items().front()).filename(), "all.tif");
    test::Click(d, IDCANCEL);
  });
  std::array<std::uint8_t, rec::opt::kBlockSize> block{};
  CBeginRecognitionDlg dialog;
  dialog.settings = block;
  dialog.recentFiles = &recent;
  dialog.addFilterIndex = 3;
  EXPECT_EQ(dialog.DoModal(), IDCANCEL);
  // 2 stands for the first file type. It is kept although the dialog was left with Cancel.
  EXPECT_EQ(dialog.addFilterIndex, 2);
}

// Save As onto a file that cannot be written (a full disk), or with a
// listed page that can no longer be read: the target keeps what it held,
// the list stays as it was, and the user is told why.
TEST_F(PageFiles, ASaveAsThatFailsKeepsTheTargetAndTheListAndSaysWhy) {
  // `told` is a std::string so that it holds its own copy of the message, since later strerror
  // calls may reuse their buffer. The error is EFBIG because the full disk is played by a limit on
  // file size.
  const struct {
    const char* name;
    bool diskFull;
    std::string told;
  } cases[] = {{"disk full", true, std::strerror(EFBIG)}, {"page gone", false, "p.tif could not be read"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The files are written anew for each case, so that what one case did to them does not carry
    // over into the next.
    WritePages(dir / "a.tif", {1});
    WritePages(dir / "p.tif", {2, 3});
    std::ofstream(dir / "all.tif") << "precious";
    test::MessageBoxRecorder boxes;
    std::vector<std::string> listed;
    test::WhenModalShown<CBeginRecognitionDlg>([&](CBeginRecognitionDlg* d) {
      d->AddImageFile((dir / "a.tif").string());
      d->AddImageFile((dir / "p.tif").string());
      // The limit is set after the files are listed and lifted right after the save, so that it
      // strikes the save alone. In the other case p.tif goes away once listed, which works because
      // the save reads its pages from disk.
      std::optional<test::FileSizeLimit> full;
      if (c.diskFull) full.emplace(100);
      else fs::remove(dir / "p.tif");
      ChooseInNextFileDialog(dir / "all.tif");
      test::Click(d, kIdRecSaveAs);
      full.reset();
      auto* items = dynamic_cast<CListBox*>(d->GetDlgItem(kIdRecList));
      // The texts are copied out while the dialog is still open, and compared after it has closed.
      for (int i = 0; i < items->GetCount(); ++i) listed.push_back(items->GetText(i));
      test::Click(d, IDCANCEL);
    });
    CBeginRecognitionDlg dialog;
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);
    EXPECT_EQ(listed, (std::vector<std::string>{"a.tif", "p.tif p  1", "p.tif p  2"}));
    std::ifstream kept(dir / "all.tif", std::ios::binary);
    // "precious" is no image, so the comparison of bytes would show even a partly written file.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "precious");
    ASSERT_EQ(boxes.Texts().size(), 1u);
    EXPECT_NE(boxes.Texts()[0].find(c.told), std::string::npos) << boxes.Texts()[0];
  }
}

}  // namespace
}  // namespace qv::pagescan
