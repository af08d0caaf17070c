/*
 * Checks the page list behind an image document: opening and saving TIFF files, the current page,
 * the undo history, the choice of a save format, and the edits that turn, crop and convert a page.
 * Tests that need a file write it with WritePages into a folder of their own; others build the
 * document in memory with Held. The edits are judged by page sizes, by comparing pixels with a
 * copy taken beforehand, and by whether undo is on offer.
 */
#include "imagedoc/image_pages.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "image/image_files.h"
#include "image/image_geometry.h"
#include "image/tests/test_pages.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

class ImagePagesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process number and the test name keep tests that run at the same time out of each
    // other's folder.
    m_dir = fs::temp_directory_path() / ("imagedoc-" + std::to_string(::getpid()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(m_dir);
  }
  void TearDown() override { fs::remove_all(m_dir); }

  // A TIFF of `count` bi-level pages, page k being k + 10 pixels wide.
  fs::path WritePages(int count, bool greyFirst = false) {
    std::vector<RasterImagePtr> pages;
    // raw borrows the images that pages owns; growing the vector moves the owning pointers, not
    // the images.
    std::vector<const RasterImage*> raw;
    for (int k = 0; k < count; ++k) {
      pages.push_back(greyFirst && k == 0 ? test::GreyPattern(k + 10, 8) : test::BilevelPattern(k + 10, 8, k));
      raw.push_back(pages.back().get());
    }
    const fs::path path = m_dir / ("pages" + std::to_string(count) + ".tif");
    EXPECT_EQ(ImgSaveImageArray(path, raw, kImageSaveTiffPackBits), kImgOk);
    return path;
  }

  static ImagePages Held(std::vector<RasterImagePtr> pages) {
    ImagePages doc;
    for (RasterImagePtr& p : pages) EXPECT_TRUE(doc.AppendPage(std::move(p)));
    return doc;
  }

  fs::path m_dir;
};

TEST_F(ImagePagesTest, OpensAtMostThirtyTwoPagesAndSaysHowManyWereLeft) {
  ImagePages doc;
  ASSERT_EQ(doc.Open(WritePages(40)), 0u);
  EXPECT_EQ(doc.Count(), kImageDocMaxPages);
  // 40 pages less the 32 held. Page 31, the last one held, was written 31 + 10 = 41 pixels wide.
  EXPECT_EQ(doc.DroppedPages(), 8);
  EXPECT_EQ(doc.Page(31)->width(), 41);
  EXPECT_EQ(doc.saveFormat, kImageSaveTiffPackBits);
  EXPECT_FALSE(doc.AppendPage(test::BlankPage(4, 4)));
}

TEST_F(ImagePagesTest, AFileThatGivesNoPagesIsAnErrorAndKeepsWhatWasHeld) {
  ImagePages doc = Held({});
  ASSERT_EQ(doc.Open(WritePages(2)), 0u);
  const fs::path junk = m_dir / "junk.tif";
  {
    std::FILE* f = std::fopen(junk.c_str(), "wb");
    // fputs stops at the zero byte, so the file holds just II*, the way a TIFF begins, and no
    // page.
    std::fputs("II*\0garbage", f);
    std::fclose(f);
  }
  EXPECT_EQ(doc.Open(junk), kMsgImageNotOpened);
  EXPECT_EQ(doc.Open(m_dir / "missing.tif"), kMsgImageNotOpened);
  EXPECT_EQ(doc.Count(), 2);
}

TEST_F(ImagePagesTest, SaveRoundTripKeepsEveryPage) {
  ImagePages doc;
  // The first page is grey and the others bi-level, so one file carries both kinds. It was written
  // as PackBits, so the uncompressed format read back below comes from the save.
  ASSERT_EQ(doc.Open(WritePages(3, true)), 0u);
  const fs::path out = m_dir / "out.tif";
  doc.saveFormat = kImageSaveTiffNone;
  ASSERT_EQ(doc.Save(out), kImgOk);
  ImagePages back;
  ASSERT_EQ(back.Open(out), 0u);
  ASSERT_EQ(back.Count(), 3);
  EXPECT_EQ(back.saveFormat, kImageSaveTiffNone);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(test::ComparePixels(*back.Page(i), *doc.Page(i)), "") << i;
}

TEST_F(ImagePagesTest, DeletingTheLastPageMakesTheFirstCurrentAndDropsHistory) {
  ImagePages doc = Held([] {
    std::vector<RasterImagePtr> v;
    for (int k = 0; k < 3; ++k) v.push_back(test::BlankPage(10 + k, 4));
    return v;
  }());
  ASSERT_TRUE(doc.SetCurrent(2));
  // Gives the history something to lose when the page goes.
  ASSERT_TRUE(doc.Invert());
  EXPECT_TRUE(doc.CanUndo());
  ASSERT_TRUE(doc.DeleteCurrent());
  EXPECT_EQ(doc.Count(), 2);
  EXPECT_EQ(doc.Current(), 0);
  EXPECT_FALSE(doc.CanUndo());
  // The widths were 10, 11 and 12. The first deletion took 12 and this one takes 10, which leaves
  // 11.
  ASSERT_TRUE(doc.DeleteCurrent());
  EXPECT_FALSE(doc.DeleteCurrent());  // the last page stays
  EXPECT_EQ(doc.Count(), 1);
  EXPECT_EQ(doc.Page(0)->width(), 11);
}

TEST_F(ImagePagesTest, UndoRedoAndAPageChangeAfterUndo) {
  std::vector<RasterImagePtr> v;
  v.push_back(test::BilevelPattern(16, 8, 1));
  v.push_back(test::BlankPage(16, 8));
  ImagePages doc = Held(std::move(v));
  // Copied out, as the page in the document is about to change.
  const RasterImagePtr before = [&] {
    RasterImagePtr c = ImgAllocEmpty();
    ImgCopy(c.get(), doc.CurrentPage());
    return c;
  }();
  EXPECT_FALSE(doc.Undo());
  ASSERT_TRUE(doc.Invert());
  EXPECT_NE(test::ComparePixels(*doc.CurrentPage(), *before), "");
  ASSERT_TRUE(doc.Undo());
  EXPECT_EQ(test::ComparePixels(*doc.CurrentPage(), *before), "");
  EXPECT_FALSE(doc.CanUndo());
  ASSERT_TRUE(doc.Redo());
  EXPECT_NE(test::ComparePixels(*doc.CurrentPage(), *before), "");
  // Leaves a redo pending, so that the page change is seen to drop both directions.
  ASSERT_TRUE(doc.Undo());
  ASSERT_TRUE(doc.Next());
  EXPECT_FALSE(doc.CanUndo());
  EXPECT_FALSE(doc.CanRedo());
  EXPECT_FALSE(doc.Next());
  EXPECT_TRUE(doc.Previous());
}

TEST_F(ImagePagesTest, SaveFormatTable) {
  // A row gives the number of pages, whether the first is grey, the format set and the reset flag,
  // then the message and the format expected. Refusals leave the format as it was; where a format
  // is proposed for pages with a grey one, it is PackBits and not G4.
  struct Case {
    int pages;
    bool grey;
    int format;
    bool reset;
    std::uint32_t message;
    int formatAfter;
    int fileFormat = 0;  // the format the pages were read in
  } cases[] = {
      {2, false, kImageSaveBmp, false, kMsgImageMultiPageBmp, kImageSaveBmp},
      {1, false, kImageSaveBmp, false, 0, kImageSaveBmp},
      {1, true, kImageSaveTiffG4, false, kMsgImageGreyAsG4, kImageSaveTiffG4},
      {2, false, kImageSaveTiffG4, false, 0, kImageSaveTiffG4},
      {2, true, kImageSaveTiffNone, false, 0, kImageSaveTiffNone},
      {1, true, kImageSaveTiffPackBits, false, 0, kImageSaveTiffPackBits},
      // An empty name: PackBits for one page, G4 for several.
      {1, false, kImageSaveBmp, true, 0, kImageSaveTiffPackBits},
      {3, false, kImageSaveBmp, true, 0, kImageSaveTiffG4},
      // ... unless the file's format holds them.
      {1, false, kImageSaveTiffPackBits, true, 0, kImageSaveTiffG4, kImageSaveTiffG4},
      {3, false, kImageSaveTiffG4, true, 0, kImageSaveTiffNone, kImageSaveTiffNone},
      {1, true, kImageSaveTiffPackBits, true, 0, kImageSaveTiffPackBits, kImageSaveTiffG4},
      {2, false, kImageSaveTiffPackBits, true, 0, kImageSaveTiffG4, kImageSaveBmp},
      {2, false, kImageSaveTiffPackBits, true, 0, kImageSaveTiffG4, 5},
      // A format no filter offers (a BMP status, an LZW TIFF): one is
      // proposed and the dialog asked for.
      {3, false, 5, false, kImageSaveChooseFormat, kImageSaveTiffG4},
      {3, true, 0, false, kImageSaveChooseFormat, kImageSaveTiffPackBits},
  };
  for (const Case& c : cases) {
    std::vector<RasterImagePtr> v;
    for (int k = 0; k < c.pages; ++k) v.push_back(c.grey && k == 0 ? test::GreyPattern(8, 8) : test::BlankPage(8, 8));
    ImagePages doc = Held(std::move(v));
    doc.saveFormat = c.format;
    // Held reads no file, so the format a file would have had is set by hand.
    doc.fileFormat = c.fileFormat;
    EXPECT_EQ(doc.CheckSaveFormat(c.reset), c.message) << c.pages << " pages, format " << c.format;
    EXPECT_EQ(doc.saveFormat, c.formatAfter) << c.pages << " pages, format " << c.format;
  }
  EXPECT_EQ(ImageSaveFilterIndex(kImageSaveTiffG4), 3);
  EXPECT_EQ(ImageSaveFilterIndex(kImageSaveBmp), 4);
  EXPECT_EQ(ImageSaveFilterIndex(77), 2);
}

TEST(ImageDeskew, LineToRotation) {
  struct Case {
    int x1, y1, x2, y2;
    std::optional<int> turn;
  } cases[] = {
      {10, 10, 110, 12, -359},                          // a = 358.854 rounds up to 359
      {10, 12, 110, 10, -361},                          // rising: a = 361.146 rounds down
      {0, 0, 100, 100, -315},      {0, 0, 2, 1, -333},  // a = 333.435
      {5, 5, 5, 50, std::nullopt}, {5, 5, 50, 5, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(ImageDeskewRotation(c.x1, c.y1, c.x2, c.y2), c.turn) << c.x1 << "," << c.y1;
}

TEST_F(ImagePagesTest, DeskewTurnsTheDrawnLineLevel) {
  // A staff line falling 2 pixels over 100: drawn from (10,10) to (110,12).
  std::vector<RasterImagePtr> v;
  v.push_back(test::BlankPage(200, 100));
  test::DrawStaves(v[0].get(), 20, 180, 30, 1, 10, 100, 1.5);
  ImagePages doc = Held(std::move(v));
  // An upright line gives no turn and so adds no undo step.
  EXPECT_FALSE(doc.DeskewByLine(10, 10, 10, 40));
  EXPECT_FALSE(doc.CanUndo());
  ASSERT_TRUE(doc.DeskewByLine(10, 10, 110, 12));
  EXPECT_TRUE(doc.CanUndo());
  EXPECT_EQ(doc.CurrentPage()->width(), 200);
  EXPECT_EQ(doc.CurrentPage()->height(), 100);
}

TEST_F(ImagePagesTest, RotationClipUndoesExactlyAndLargeTurnsKeepTheMiddle) {
  for (bool grey : {false, true}) {
    std::vector<RasterImagePtr> v;
    v.push_back(grey ? test::GreyPattern(60, 40) : test::BilevelPattern(60, 40, 3));
    ImagePages doc = Held(std::move(v));
    RasterImagePtr before = ImgAllocEmpty();
    ImgCopy(before.get(), doc.CurrentPage());
    // With false the page keeps its 60 x 40 and loses what turns past the edges; with true it is
    // resized to fit, so a quarter turn makes it 40 wide.
    ASSERT_TRUE(doc.Rotate(45, false, true)) << grey;
    EXPECT_EQ(doc.CurrentPage()->width(), 60);
    EXPECT_EQ(doc.CurrentPage()->height(), 40);
    ASSERT_TRUE(doc.Undo());
    EXPECT_EQ(test::ComparePixels(*doc.CurrentPage(), *before), "") << grey;
    ASSERT_TRUE(doc.Rotate(90, true, true));
    EXPECT_EQ(doc.CurrentPage()->width(), 40);
  }
  // A bi-level page with one black pixel in the middle keeps it through a
  // large clipped turn (in-place shears would push it out at this angle).
  std::vector<RasterImagePtr> v;
  v.push_back(test::BlankPage(64, 64));
  // Next to the centre of the page, so the pixel stays inside at whatever angle.
  ImgSetBit(v[0]->row(32), 32);
  ImagePages doc = Held(std::move(v));
  ASSERT_TRUE(doc.Rotate(150, false, true));
  int black = 0;
  for (std::int32_t y = 0; y < 64; ++y)
    for (std::int32_t x = 0; x < 64; ++x) black += ImgBitAt(doc.CurrentPage()->row(y), x);
  // A turned pixel may cover parts of several, so up to four are accepted.
  EXPECT_GE(black, 1);
  EXPECT_LE(black, 4);
}

TEST_F(ImagePagesTest, CropIsClippedToThePage) {
  std::vector<RasterImagePtr> v;
  v.push_back(test::BilevelPattern(40, 30, 7));
  ImagePages doc = Held(std::move(v));
  EXPECT_FALSE(doc.Crop(5, 5, 5, 20, true));
  EXPECT_FALSE(doc.Crop(50, 50, 60, 60, true));  // wholly outside
  EXPECT_FALSE(doc.CanUndo());
  // Clipped to 0, 0, 20, 10, which gives the size below. The two crops refused before left no undo
  // step.
  ASSERT_TRUE(doc.Crop(-12, -3, 20, 10, true));
  EXPECT_EQ(doc.CurrentPage()->width(), 20);
  EXPECT_EQ(doc.CurrentPage()->height(), 10);
  ASSERT_TRUE(doc.Undo());
  EXPECT_EQ(doc.CurrentPage()->width(), 40);
}

TEST_F(ImagePagesTest, ConvertGreyToBilevel) {
  std::vector<RasterImagePtr> v;
  v.push_back(test::GreyPattern(20, 10));
  ImagePages doc = Held(std::move(v));
  EXPECT_FALSE(doc.IsCurrentBilevel());
  ASSERT_TRUE(doc.ConvertToBilevel(128));
  EXPECT_TRUE(doc.IsCurrentBilevel());
  // A bi-level page is refused and adds no step, so the single Undo below brings the grey page
  // back.
  EXPECT_FALSE(doc.ConvertToBilevel(128));
  ASSERT_TRUE(doc.Undo());
  EXPECT_FALSE(doc.IsCurrentBilevel());
}

}  // namespace
}  // namespace qv
