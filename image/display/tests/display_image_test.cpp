/*
 * Tests loading, saving and blank pages of the display wrapper through real files in a temporary
 * directory. TwoPageFile writes a bi-level and a grey page into one TIFF and hands back the
 * bi-level one as it was before saving. The tests compare against that reference to see that the
 * bit sense is turned on loading and turned back on saving.
 */
#include <gtest/gtest.h>

#include "image/display/display_image.h"
#include "image/image_files.h"
#include "image/image_geometry.h"
#include "image/tests/test_pages.h"
#include "tests/support/test_env.h"

namespace qv {
namespace {

// A bi-level page and a grey page, in the library sense, in one file.
std::filesystem::path TwoPageFile(RasterImage* bilevelOut) {
  auto path = test::MakeTempDir("disp") / "two.tif";
  RasterImageListPtr list = ImgListCreate();
  RasterImagePtr bilevel = test::BilevelPattern(30, 12, 7);
  // The reference is copied before the page is moved into the list, after which the local pointer
  // is empty.
  ImgCopy(bilevelOut, bilevel.get());
  ImgAddToList(list.get(), std::move(bilevel));
  ImgAddToList(list.get(), test::GreyPattern(16, 8));
  EXPECT_EQ(ImgWriteFile(path, *list, kImgFormatTiffPackBits), kImgOk);
  return path;
}

TEST(CDibImage, LoadsPagesInTheDisplaySense) {
  RasterImage original;
  const auto path = TwoPageFile(&original);
  CDibImage display;
  // The file opens but has only two pages, so the request fails after the old images were freed
  // and leaves no current page.
  EXPECT_EQ(display.LoadPageFile(&path, 3, false), kImgPageNotInFile);
  EXPECT_FALSE(ImgHandleIsValid(&display.current));

  ASSERT_EQ(display.LoadPageFile(&path, 1, false), kImgOk);
  RasterImage* page = display.Page();
  // The same pixel must hold the opposite bit to the reference.
  EXPECT_EQ(ImgBitAt(page->row(3), 5), !ImgBitAt(original.row(3), 5));
  EXPECT_EQ(page->paletteLuma(0), 0);
  EXPECT_EQ(display.displayRect.right, 30);

  ASSERT_EQ(display.LoadPageFile(&path, 2, false), kImgOk);
  EXPECT_EQ(display.Page()->bitCount(), 1);  // grey pages arrive bi-level

  const std::filesystem::path missing = path.parent_path() / "missing.tif";
  EXPECT_EQ(display.LoadPageFile(&missing, 1, false), kImgNoImage);
  EXPECT_TRUE(ImgHandleIsValid(&display.current));  // an unopenable file keeps the page
}

TEST(CDibImage, SavingWritesInkAsBlackAndAppendingKeepsGreyPages) {
  RasterImage original;
  const auto path = TwoPageFile(&original);
  CDibImage display;
  ASSERT_EQ(display.LoadPageFile(&path, 1, false), kImgOk);
  const auto single = path.parent_path() / "single.tif";
  ASSERT_EQ(display.SaveToFile(single, kImgFormatTiffG4, 0), kImgOk);
  RasterImageListPtr back = ImgReadFileAsIs(single, nullptr);
  ASSERT_TRUE(back);
  // Equal pixels here mean that SaveToFile undid the inversion made on loading.
  EXPECT_EQ(test::ComparePixels(*back->get(0), original), "");

  ASSERT_EQ(display.SaveToFile(path, kImgFormatTiffPackBits, 1), kImgOk);
  back = ImgReadFileAsIs(path, nullptr);
  ASSERT_TRUE(back);
  // Two stored pages plus the appended one. The grey page keeps its type because appending reads
  // the file without conversion.
  ASSERT_EQ(back->count(), 3);
  EXPECT_EQ(ImgGetType(back->get(1)), kImgGrey256);
  EXPECT_EQ(test::ComparePixels(*back->get(2), original), "");
  // Group 4 cannot hold the grey page: the failure is reported.
  EXPECT_EQ(display.SaveToFile(path, kImgFormatTiffG4, 1), kImgNoImage);
}

TEST(CDibImage, BlankPagesAreBilevelOnly) {
  CDibImage display;
  EXPECT_EQ(display.CreateBlank(10, 10, 8), kImgNoImage);
  // The width of 10 fills the first byte with real pixels, so the check below does not depend on
  // padding bits.
  ASSERT_EQ(display.CreateBlank(10, 10, 1), kImgOk);
  EXPECT_EQ(display.Page()->row(0)[0], 0xFF);  // paper is set bits
}

}  // namespace
}  // namespace qv
