#include <gtest/gtest.h>

#include <cmath>

#include "image/image_geometry.h"
#include "test_pages.h"

namespace qv {
namespace {

using test::ComparePixels;

std::string Rows(const RasterImage& image) {
  std::string out;
  for (std::int32_t y = 0; y < image.height(); ++y) {
    for (std::int32_t x = 0; x < image.width(); ++x) out += ImgBitAt(image.row(y), x) ? '#' : '.';
    out += '/';
  }
  return out;
}

// The ink of a 101-pixel square after a clockwise shear turn of the line
// from x 30 to 70 on row 50: its count and the rows of its ends' neighbours.
struct TurnedLine {
  std::int32_t ink = 0, yLeft = -1, yRight = -1;
};
template <typename IsInk>
TurnedLine FindTurnedLine(IsInk isInk) {
  TurnedLine found;
  for (std::int32_t y = 0; y < 101; ++y)
    for (std::int32_t x = 0; x < 101; ++x) {
      if (!isInk(x, y)) continue;
      ++found.ink;
      if (x == 69) found.yRight = y;
      if (x == 31) found.yLeft = y;
    }
  return found;
}

TEST(ImageGeometry, QuarterAndHalfTurns) {
  RasterImagePtr page = test::BlankPage(10, 3);
  ImgSetBit(page->row(0), 0);
  ImgSetBit(page->row(0), 9);
  ImgSetBit(page->row(2), 8);
  ImgSetXDpi(page.get(), 300);
  ImgSetYDpi(page.get(), 150);

  RasterImage turned;
  ASSERT_EQ(ImgRotate180(&turned, page.get()), kImgOk);
  EXPECT_EQ(Rows(turned), ".#......../........../#........#/");

  RasterImage ccw;
  ASSERT_EQ(ImgRotate90(&ccw, page.get()), kImgOk);
  EXPECT_EQ(ccw.width(), 3);
  EXPECT_TRUE(ImgBitAt(ccw.row(0), 0));  // top-right corner goes to top-left
  EXPECT_TRUE(ImgBitAt(ccw.row(9), 0));  // top-left goes to bottom-left
  EXPECT_TRUE(ImgBitAt(ccw.row(1), 2));

  RasterImage copy;
  ImgCopy(&copy, page.get());
  ASSERT_EQ(ImgRotate(&copy, 270), kImgOk);
  RasterImage cw;
  ImgRotateMinus90(&cw, page.get());
  EXPECT_EQ(ComparePixels(copy, cw), "");
  EXPECT_EQ(ImgGetXDpi(&copy), 150);
  EXPECT_EQ(ImgGetYDpi(&copy), 300);

  ImgCopy(&copy, page.get());
  ASSERT_EQ(ImgRotate(&copy, 540), kImgOk);
  EXPECT_EQ(ComparePixels(copy, turned), "");
}

TEST(ImageGeometry, ByteWiseHalfTurnMatchesPixelWise) {
  RasterImagePtr page = test::BilevelPattern(16, 5, 9);
  RasterImage turned;
  ImgRotate180(&turned, page.get());
  for (std::int32_t y = 0; y < 5; ++y)
    for (std::int32_t x = 0; x < 16; ++x) ASSERT_EQ(ImgBitAt(turned.row(4 - y), 15 - x), ImgBitAt(page->row(y), x));
  RasterImagePtr grey = test::GreyPattern(7, 3);
  ImgRotate180(&turned, grey.get());
  EXPECT_EQ(turned.row(2)[6], grey->row(0)[0]);
}

TEST(ImageGeometry, AnyAngleTurnsBilevelAndGreyTheSameWay) {
  RasterImagePtr tiny = test::BilevelPattern(40, 30, 2);
  RasterImage same;
  ASSERT_EQ(ImgRotateInto(&same, tiny.get(), 0.001), kImgOk);
  EXPECT_EQ(ComparePixels(same, *tiny), "");

  // A dot right of centre ends up above centre after a counter-clockwise turn.
  RasterImagePtr page = test::BlankPage(101, 101);
  ImgSetBit(page->row(50), 90);
  RasterImage bilevel;
  ASSERT_EQ(ImgRotateInto(&bilevel, page.get(), 30), kImgOk);
  RasterImagePtr grey = test::GreyPattern(101, 101);
  for (std::int32_t y = 0; y < 101; ++y)
    for (std::int32_t x = 0; x < 101; ++x) grey->row(y)[x] = ImgBitAt(page->row(y), x) ? 0 : 200;
  RasterImage greyTurned;
  ASSERT_EQ(ImgRotateInto(&greyTurned, grey.get(), 30), kImgOk);
  EXPECT_EQ(greyTurned.width(), bilevel.width());
  EXPECT_EQ(greyTurned.row(0)[0], 255);
  std::int32_t bx = -1, by = -1, gx = -1, gy = -1;
  for (std::int32_t y = 0; y < bilevel.height(); ++y)
    for (std::int32_t x = 0; x < bilevel.width(); ++x) {
      if (ImgBitAt(bilevel.row(y), x)) bx = x, by = y;
      if (greyTurned.row(y)[x] == 0) gx = x, gy = y;
    }
  const double c = bilevel.width() / 2.0;
  EXPECT_NEAR(bx, c + 39.5 * std::cos(M_PI / 6), 1.5);
  EXPECT_NEAR(by, c - 39.5 * std::sin(M_PI / 6), 1.5);
  EXPECT_NEAR(gx, bx, 2.5);
  EXPECT_NEAR(gy, by, 2.5);
  // The placement leads from the source origin to where it landed.
  EXPECT_NEAR(bilevel.placeAngle, M_PI / 6, 1e-12);
}

// A solid block turned by the small angles a page is levelled by stays
// solid: no pixel inside it is left white where two source pixels land on
// one turned pixel (rows of such holes cut staff lines, stems and digits).
TEST(ImageGeometry, SmallTurnOfBilevelLeavesNoHoles) {
  RasterImagePtr page = test::BlankPage(400, 300);
  for (std::int32_t y = 50; y < 250; ++y)
    for (std::int32_t x = 50; x < 350; ++x) ImgSetBit(page->row(y), x);
  for (const double degrees : {1.5, -1.5, 0.4, -3.0}) {
    SCOPED_TRACE(degrees);
    RasterImage turned;
    ASSERT_EQ(ImgRotateInto(&turned, page.get(), degrees), kImgOk);
    // The block's middle, well inside its turned edges.
    const std::int32_t cx = turned.width() / 2, cy = turned.height() / 2;
    int holes = 0;
    for (std::int32_t y = cy - 80; y < cy + 80; ++y)
      for (std::int32_t x = cx - 130; x < cx + 130; ++x) holes += !ImgBitAt(turned.row(y), x);
    EXPECT_EQ(holes, 0);
  }
}

TEST(ImageGeometry, ShearRotationTurnsClockwiseInPlace) {
  // Display sense: set bits are paper, and the uncovered corners stay paper.
  RasterImagePtr page = test::BlankPage(101, 101);
  ImgInvert(page.get());
  for (std::int32_t x = 30; x <= 70; ++x) ImgPutBit(page->row(50), x, false);
  ASSERT_EQ(ImgShearRotate(page.get(), 10, true), 1);
  // Clockwise on screen: the right end of the line goes down.
  const TurnedLine line = FindTurnedLine([&](std::int32_t x, std::int32_t y) { return !ImgBitAt(page->row(y), x); });
  EXPECT_EQ(line.ink, 41);
  EXPECT_GT(line.yRight, 50);
  EXPECT_LT(line.yLeft, 50);
  EXPECT_EQ(ImgShearRotate(page.get(), 10, false), 0);
}

TEST(ImageGeometry, ShearRotationOfGreyPages) {
  // Below 8 bits per pixel the uncovered pixels and the row padding become set
  // bits; at 8 bits they become zero bytes.
  struct Case {
    int type;
    int bits;
    std::uint8_t paper, ink, uncovered;
  };
  for (const Case& c : {Case{kImgGrey16, 4, 0x9, 0x3, 0xF}, Case{kImgGrey256, 8, 0x99, 0x33, 0x00}}) {
    SCOPED_TRACE(c.bits);
    RasterImage page;
    ASSERT_EQ(ImgInit(&page, 101, 101, c.type), kImgOk);
    auto at = [&](std::int32_t x, std::int32_t y) -> std::uint8_t {
      const std::uint8_t* r = page.row(y);
      return c.bits == 8 ? r[x] : static_cast<std::uint8_t>(x % 2 ? r[x / 2] & 0xF : r[x / 2] >> 4);
    };
    for (std::int32_t y = 0; y < 101; ++y) {
      std::uint8_t* r = page.row(y);
      std::fill(r, r + page.stride(), std::uint8_t{0});
      for (std::int32_t x = 0; x < 101; ++x) {
        const std::uint8_t v = y == 50 && x >= 30 && x <= 70 ? c.ink : c.paper;
        if (c.bits == 8) r[x] = v;
        else r[x / 2] = static_cast<std::uint8_t>(r[x / 2] | (x % 2 ? v : v << 4));
      }
    }
    ASSERT_EQ(ImgShearRotate(&page, 10, true), 1);
    const TurnedLine line = FindTurnedLine([&](std::int32_t x, std::int32_t y) { return at(x, y) == c.ink; });
    EXPECT_EQ(line.ink, 41);
    EXPECT_GT(line.yRight, 50);
    EXPECT_LT(line.yLeft, 50);
    // A turned square uncovers its corners; the paper's own pixels stay.
    EXPECT_EQ(at(0, 0), c.uncovered);
    EXPECT_EQ(at(100, 100), c.uncovered);
    EXPECT_EQ(at(50, 20), c.paper);
    if (c.bits == 4) {
      EXPECT_EQ(page.row(10)[50] & 0xF, 0xF);  // the padding after pixel 100
    }
  }
}

TEST(ImageGeometry, Reductions) {
  RasterImagePtr full = test::BlankPage(3, 3);
  for (std::int32_t y = 0; y < 3; ++y)
    for (std::int32_t x = 0; x < 3; ++x) ImgSetBit(full->row(y), x);
  RasterImage grey;
  ASSERT_EQ(ImgScaleToGrey(&grey, full.get(), 2, 2), kImgOk);
  for (std::int32_t y = 0; y < 2; ++y) EXPECT_EQ(grey.row(y)[0] + grey.row(y)[1], 0);
  RasterImage white;
  ImgScaleToGrey(&white, test::BlankPage(50, 50).get(), 7, 9);
  EXPECT_EQ(white.row(8)[6], 255);
  RasterImage big;
  ASSERT_EQ(ImgScaleToGrey(&big, full.get(), 7, 8), kImgOk);  // larger than the source
  EXPECT_EQ(big.row(7)[6], 0);

  // Halving: 0..4 set pixels per 2x2 block, in full bytes and in the tail.
  RasterImagePtr page = test::BlankPage(20, 2);
  const int set[10] = {0, 1, 2, 3, 4, 4, 3, 2, 1, 0};
  for (int block = 0; block < 10; ++block)
    for (int k = 0; k < set[block]; ++k) ImgSetBit(page->row(k / 2), 2 * block + k % 2);
  ASSERT_EQ(ImgHalveToGrey(&grey, page.get()), kImgOk);
  const int expected[10] = {255, 191, 127, 63, 0, 0, 63, 127, 191, 255};
  for (int i = 0; i < 10; ++i) EXPECT_EQ(grey.row(0)[i], expected[i]) << i;
  RasterImagePtr reduced = ImgScaleBilevel(page.get(), 10, 1, 20);
  ASSERT_TRUE(reduced);
  EXPECT_EQ(ImgBitAt(reduced->row(0), 3), false);  // three of four set is not enough
  EXPECT_EQ(ImgBitAt(reduced->row(0), 4), true);
}

TEST(ImageGeometry, RectanglesAreClippedToThePage) {
  RasterImagePtr page = test::BilevelPattern(20, 10, 4);
  struct Case {
    std::int32_t x, y, w, h, ew, eh;
  } cases[] = {{5, 2, 15, 3, 15, 3}, {5, 2, 40, 3, 15, 3}, {-3, -2, 10, 10, 7, 8}, {25, 0, 5, 5, 0, 0}};
  for (const Case& c : cases) {
    RasterImagePtr cut = ImgCopyRect(page.get(), c.x, c.y, c.w, c.h);
    if (c.ew == 0) {
      EXPECT_FALSE(cut);
      continue;
    }
    ASSERT_TRUE(cut);
    EXPECT_EQ(cut->width(), c.ew);
    EXPECT_EQ(cut->height(), c.eh);
    const std::int32_t ox = std::max(c.x, 0), oy = std::max(c.y, 0);
    EXPECT_EQ(ImgBitAt(cut->row(c.eh - 1), c.ew - 1), ImgBitAt(page->row(oy + c.eh - 1), ox + c.ew - 1));
    EXPECT_EQ(cut->placeX, -ox);
  }
  RasterImage grey;
  ASSERT_EQ(ImgCopyRectInto(&grey, test::GreyPattern(4, 4).get(), 2, 2, 4, 4), kImgOk);
  EXPECT_EQ(grey.row(3)[3], 255);  // outside the source: white
}

}  // namespace
}  // namespace qv
