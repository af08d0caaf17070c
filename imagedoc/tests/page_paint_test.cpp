#include "imagedoc/page_paint.h"

#include <gtest/gtest.h>

#include "image/image_geometry.h"
#include "image/tests/test_pages.h"

namespace qv {
namespace {

int Count(const RasterImage& page, bool grey) {
  int n = 0;
  for (std::int32_t y = 0; y < page.height(); ++y) {
    const std::uint8_t* row = const_cast<RasterImage&>(page).row(y);
    for (std::int32_t x = 0; x < page.width(); ++x) n += grey ? row[x] == 0 : ImgBitAt(row, x);
  }
  return n;
}

TEST(PagePaint, LinesOfAWidthClippedToThePage) {
  struct Case {
    PagePoint a, b;
    int width;
    int black;
  } cases[] = {
      {{2, 5}, {12, 5}, 1, 11},                                                       // both ends drawn
      {{3, 3}, {3, 3}, 1, 1},      {{5, 0}, {5, 9}, 1, 10}, {{0, 0}, {9, 9}, 1, 10},  // diagonal: one per step
      {{10, 10}, {20, 10}, 3, 39},  // a pen three wide: 3 rows, one more column each end
      {{-50, 4}, {50, 4}, 1, 32},   // clipped to the 32-pixel width
  };
  for (const Case& c : cases) {
    RasterImagePtr page = test::BlankPage(32, 32);
    ASSERT_TRUE(PageDrawLine(page.get(), c.a, c.b, c.width, true));
    EXPECT_EQ(Count(*page, false), c.black) << c.a.x << "," << c.a.y << " - " << c.b.x << "," << c.b.y;
  }
}

TEST(PagePaint, WhitePenAndGreyPages) {
  RasterImagePtr page = test::BlankPage(16, 16);
  PageDrawLine(page.get(), {0, 8}, {15, 8}, 1, true);
  PageDrawLine(page.get(), {4, 8}, {7, 8}, 1, false);
  EXPECT_EQ(Count(*page, false), 12);
  RasterImagePtr grey = test::GreyPattern(16, 16);
  for (std::int32_t y = 0; y < 16; ++y)
    for (std::int32_t x = 0; x < 16; ++x) grey->row(y)[x] = 200;
  const PagePoint stroke[] = {{1, 1}, {1, 5}, {5, 5}};
  ASSERT_TRUE(PageDrawStroke(grey.get(), stroke, 1, true));
  EXPECT_EQ(Count(*grey, true), 9);
  RasterImagePtr empty = ImgAllocEmpty();
  EXPECT_FALSE(PageDrawLine(empty.get(), {0, 0}, {1, 1}, 1, true));
}

// A piece put down opaque replaces what lies under it; transparent adds
// only its ink. A grey piece on a bi-level page goes by its threshold.
TEST(PagePaint, PiecesLiftedAndPutDownOpaqueOrTransparent) {
  RasterImagePtr inked = test::BlankPage(8, 4);
  for (std::int32_t x = 0; x < 4; ++x) ImgSetBit(inked->row(1), x);  // ink on row 1, left half
  RasterImagePtr grey = test::GreyPattern(8, 4);                     // dark at the top left
  const struct {
    const RasterImage* piece;
    bool transparent;
    int black;  // on a page whose every pixel of rows 0..3, columns 10..17, is black
  } cases[] = {{inked.get(), false, 4}, {inked.get(), true, 32}, {grey.get(), true, 32}};
  for (const auto& c : cases) {
    RasterImagePtr page = test::BlankPage(32, 8);
    for (std::int32_t y = 0; y < 4; ++y)
      for (std::int32_t x = 10; x < 18; ++x) ImgSetBit(page->row(y), x);
    ASSERT_TRUE(PagePut(page.get(), *c.piece, {10, 0}, c.transparent));
    EXPECT_EQ(Count(*page, false), c.black) << c.transparent;
  }
  // Opaque grey on bi-level: the dark part of the pattern is ink, the light
  // part paper.
  RasterImagePtr page = test::BlankPage(32, 8);
  ASSERT_TRUE(PagePut(page.get(), *grey, {0, 0}, false));
  EXPECT_TRUE(ImgBitAt(page->row(0), 0));
  EXPECT_GT(Count(*page, false), 0);
  EXPECT_LT(Count(*page, false), 32);

  // Lifting is clipped to the page; erasing leaves paper.
  RasterImagePtr lifted = PageLift(*inked, {-2, 1, 3, 9});
  ASSERT_NE(lifted, nullptr);
  EXPECT_EQ(lifted->width(), 3);
  EXPECT_EQ(lifted->height(), 3);
  EXPECT_EQ(Count(*lifted, false), 3);
  EXPECT_EQ(PageLift(*inked, {20, 20, 30, 30}), nullptr);
  ASSERT_TRUE(PageErase(inked.get(), {1, 0, 100, 100}));
  EXPECT_EQ(Count(*inked, false), 1);
  // Grey pages: transparent keeps the darker pixel.
  RasterImagePtr greyPage = test::GreyPattern(8, 4);
  RasterImagePtr white = PageLift(*greyPage, {0, 0, 8, 4});
  ASSERT_TRUE(PageErase(white.get(), {0, 0, 8, 4}));
  ASSERT_TRUE(PagePut(greyPage.get(), *white, {0, 0}, true));
  EXPECT_EQ(test::ComparePixels(*greyPage, *test::GreyPattern(8, 4)), "");
  ASSERT_TRUE(PagePut(greyPage.get(), *white, {0, 0}, false));
  EXPECT_EQ(Count(*greyPage, true), 0);
}

}  // namespace
}  // namespace qv
