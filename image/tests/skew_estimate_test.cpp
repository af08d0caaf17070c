/*
 * Draws pages whose staff spacing and slope are known, runs the estimate on them and compares both
 * results with the drawn values. Pages are built in the library's sense and pass through Display
 * before an estimate, since the estimate works on a handle in display sense. Further cases cover
 * pages without staves, the nearest-staff search and the dpi conversion, and the last test turns
 * engraved pages read from TIFF files.
 */
#include <gtest/gtest.h>

#include "image/image_files.h"
#include "image/image_geometry.h"
#include "image/skew_estimate.h"
#include "test_pages.h"

namespace qv {
namespace {

// A page in the display sense, ready for the estimate.
ImageHandle Display(RasterImagePtr page) {
  ImageHandle handle{std::move(page)};
  ImgHandleToDisplaySense(&handle, nullptr);
  return handle;
}

ImageHandle StaffPage(int spacing, double rise, std::int32_t x0 = 0, std::int32_t x1 = 1000) {
  RasterImagePtr page = test::BlankPage(1000, 1400);
  // The last staff starts at 200 + 5 * 160 = 1000, so even the widest and steepest case below ends
  // near row 1112 of 1400 and nothing is clipped.
  test::DrawStaves(page.get(), x0, x1, 200, 6, spacing, 160, rise);
  return Display(std::move(page));
}

TEST(SkewEstimate, FindsSpacingAndAngleOfStaves) {
  struct Case {
    const char* name;
    int spacing;
    double rise;
    std::int32_t x0, x1;
    double angle;
    int foundSpacing;
  } cases[] = {
      {"level", 20, 0, 0, 1000, 0.0, 20},
      {"rising one in a hundred", 20, 1, 0, 1000, 0.57, 20},
      {"falling", 24, -1.5, 0, 1000, -0.86, 24},
  };
  // The expected angle is the arctangent of rise / 100 in degrees: a rise of 1 gives 0.57 and -1.5
  // gives -0.86, so positive means climbing to the right.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ImageHandle page = StaffPage(c.spacing, c.rise, c.x0, c.x1);
    int spacing = -1;
    EXPECT_NEAR(ScanEstimateSkew(&page, true, &spacing, 300), c.angle, 0.05);
    EXPECT_EQ(spacing, c.foundSpacing);
  }
  // Strips start at 248 and step by 17. One staff is seen by the four strips
  // from 248 to 299, another far below it by five strips from 520: five
  // strips hold staves, but no staff is seen by five of them.
  RasterImagePtr split = test::BlankPage(1000, 1400);
  test::DrawStaves(split.get(), 248, 316, 200, 1, 20, 0, 0);
  test::DrawStaves(split.get(), 520, 620, 700, 1, 20, 0, 0);
  ImageHandle page = Display(std::move(split));
  int spacing = -1;
  EXPECT_EQ(ScanEstimateSkew(&page, true, &spacing, 300), 0.0);
  EXPECT_EQ(spacing, 20);

  EXPECT_EQ(ScanRecommendedDpi(20, 300), 340);
  EXPECT_EQ(ScanRecommendedDpi(10, 100), 230);
  EXPECT_EQ(ScanRecommendedDpi(0, 300), 300);
}

TEST(SkewEstimate, BlankPagesAndSolidBlocksGiveNothing) {
  ImageHandle blank = Display(test::BlankPage(1000, 1400));
  int spacing = -1;
  EXPECT_EQ(ScanEstimateSkew(&blank, true, &spacing, 300), 0.0);
  EXPECT_EQ(spacing, 0);

  // Five bars 70 rows thick, thicker than dpi / 5 + 1 at 300 dpi.
  RasterImagePtr bars = test::BlankPage(1000, 1400);
  // The bars are evenly spaced like the lines of one staff, so thickness is what rules them out:
  // 70 rows against 300 / 5 + 1 = 61.
  for (int k = 0; k < 5; ++k)
    for (std::int32_t y = 200 + 100 * k; y < 270 + 100 * k; ++y)
      for (std::int32_t x = 0; x < 1000; ++x) ImgSetBit(bars->row(y), x);
  ImageHandle thick = Display(std::move(bars));
  EXPECT_EQ(ScanEstimateSkew(&thick, true, &spacing, 300), 0.0);
  EXPECT_EQ(spacing, 0);

  ImageHandle empty;
  EXPECT_EQ(ScanEstimateSkew(&empty, true, &spacing, 300), 0.0);
  ImageHandle tiny = Display(test::BlankPage(3, 1));
  EXPECT_EQ(ScanEstimateSkew(&tiny, true, &spacing, 300), 0.0);
}

TEST(SkewEstimate, NearestStaffTakesTheFirstOfEquals) {
  // From y = 110 the points at 100 and 120 are both 10 away; the earlier one wins and ref moves to
  // it.
  const StaffPoint strip[] = {{0, 100}, {0, 120}, {0, 140}};
  StaffPoint ref{5, 110};
  EXPECT_EQ(ScanNearestStaff(strip, &ref), 10);
  EXPECT_EQ(ref.y, 100);
}

TEST(SkewEstimate, ReadDpiConvertsPixelsPerMetre) {
  ImageHandle page{test::BlankPage(10, 10)};
  // 11811 * 0.0254 is 299.9994 and 3937 * 0.0254 is 99.9998, so the conversion has to round:
  // cutting off the fraction would give 299 and 99.
  ImgSetXPelsPerMeter(page.image.get(), 11811);
  ImgSetYPelsPerMeter(page.image.get(), 3937);
  DpiPoint dpi;
  ImgHandleReadDpi(&dpi, &page);
  EXPECT_EQ(dpi.x, 300);
  EXPECT_EQ(dpi.y, 100);
  EXPECT_EQ(ImgGetXDpi(page.image.get()), 300);
  ImageHandle empty;
  // dpi still holds 300 from the page above, so the 0 shows that an empty handle overwrites it.
  ImgHandleReadDpi(&dpi, &empty);
  EXPECT_EQ(dpi.x, 0);
}

// Engraved pages, turned by a known angle, give the angle back.
TEST(SkewEstimate, EngravedPagesGiveBackTheirTurn) {
  for (const char* name : {"pages/piano.tif", "pages/choir.tif", "pages/single_staff.tif"}) {
    RasterImageListPtr pages = ImgReadTiffPages(test::DataPath(name), false);
    // Fatal, because the list is dereferenced on the next line.
    ASSERT_TRUE(pages) << name;
    const int dpi = ImgGetXDpi(pages->get(0));
    EXPECT_EQ(dpi, 300);
    for (double angle : {0.8, -0.8}) {
      SCOPED_TRACE(std::string(name) + " " + std::to_string(angle));
      RasterImagePtr turned = ImgAllocEmpty();
      ASSERT_EQ(ImgRotateInto(turned.get(), pages->get(0), angle), kImgOk);
      ImageHandle page = Display(std::move(turned));
      int spacing = 0;
      EXPECT_NEAR(ScanEstimateSkew(&page, true, &spacing, dpi), angle, 0.1);
      EXPECT_GT(spacing, 15);
      EXPECT_LT(spacing, 30);
    }
  }
}

}  // namespace
}  // namespace qv
