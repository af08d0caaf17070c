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

}  // namespace
}  // namespace qv
