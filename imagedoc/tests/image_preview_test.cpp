/*
 * Checks the arithmetic behind page previews and image properties: length conversion, thumbnail
 * shrinking, finding the printed area, path splitting and resolution handling. Expected values are
 * worked out by hand from small synthetic pages, so a changed rounding rule shows up as a failed
 * number. The tests share no state; those that need a page build their own and set ink bits or
 * header fields directly. Within the resolution tests order matters, because later checks rely on
 * header values left by earlier steps.
 */
#include "imagedoc/image_preview.h"

#include <gtest/gtest.h>

#include "image/image_geometry.h"
#include "image/tests/test_pages.h"
#include "imagedoc/image_info.h"
#include "imagedoc/length_units.h"

namespace qv {
namespace {

TEST(LengthUnits, ConversionsAndPapers) {
  // Inches to metres multiplies by 0.0254, which also turns dots per metre into dots per inch:
  // 11811 per metre gives 299.9994 dpi.
  EXPECT_NEAR(AppConvertLength(300, kUnitInches, kUnitMetres), 7.62, 1e-12);
  EXPECT_NEAR(AppConvertLength(11811, kUnitInches, kUnitMetres), 299.9994, 1e-9);
  EXPECT_NEAR(AppConvertLength(300, kUnitMetres, kUnitInches), 300 * 39.37007874015748, 1e-9);
  EXPECT_EQ(AppConvertLength(600, kUnitPixels, kUnitInches, 300), 2.0);
  EXPECT_EQ(AppConvertLength(2, kUnitInches, kUnitPixels, 300), 600.0);
  EXPECT_EQ(AppConvertLength(600, kUnitPixels, kUnitInches, 0), 0.0);  // no resolution, no length
  EXPECT_EQ(AppConvertLength(5, kUnitPixels, kUnitPixels), 5.0);
  // 7 is not a known unit, and the result is 0 rather than the unconverted length.
  EXPECT_EQ(AppConvertLength(5, 7, kUnitPixels), 0.0);
}

TEST(ImagePreview, FactorFitsThePageIntoTheControl) {
  struct Case {
    int w, h, cw, ch, factor;
  } cases[] = {
      {2480, 3508, 160, 200, 18},  // 17 would leave 206 rows
      {100, 100, 160, 200, 1},
      {320, 100, 160, 200, 2},
      {100, 100, 0, 200, 1},
  };
  // The factor is the smallest whole divisor that fits both sides: 3508 / 18 = 194 rows fit in
  // 200. An exact fit counts (320 / 2 = 160), and an empty control gives 1.
  for (const Case& c : cases) EXPECT_EQ(PreviewFactor(c.w, c.h, c.cw, c.ch), c.factor) << c.w << "x" << c.h;
  RasterImagePtr page = test::BlankPage(2480, 3508);
  const Thumbnail t = MakeThumbnail(*page, 160, 200);
  // Sizes truncate: 2480 / 18 = 137.8 and 3508 / 18 = 194.9, so partial blocks at the right and
  // bottom add no pixel.
  EXPECT_EQ(t.width, 137);
  EXPECT_EQ(t.height, 194);
  EXPECT_EQ(t.at(0, 0), 255);  // no ink: white, not a division by zero
}

TEST(ImagePreview, TheDarkestBlockIsBlackAndLittleInkShows) {
  RasterImagePtr page = test::BlankPage(40, 20);
  for (std::int32_t y = 0; y < 10; ++y)
    for (std::int32_t x = 0; x < 10; ++x) ImgSetBit(page->row(y), x);  // block (0,0) all ink
  ImgSetBit(page->row(0), 10);                                         // one dot in block (1,0)
  const Thumbnail t = MakeThumbnail(*page, 4, 2);
  ASSERT_EQ(t.factor, 10);
  // A fully inked block has v = 255, so d = 0 and the formula below gives 255 - 255 = 0.
  EXPECT_EQ(t.at(0, 0), 0);
  // 1 % ink: v = 2, d = 1 - 2/255, shown at 255 - trunc((1 - d^2) * 255 = 3.98) = 252.
  EXPECT_EQ(t.at(1, 0), 252);
  EXPECT_EQ(t.at(2, 1), 255);
  // A grey page is averaged.
  RasterImagePtr grey = test::GreyPattern(4, 4);
  const Thumbnail g = MakeThumbnail(*grey, 2, 2);
  EXPECT_EQ(g.factor, 2);
  // The plain mean of the block's four pixels, 40 / 4 = 10, without the curve used for ink.
  EXPECT_EQ(g.at(0, 0), (0 + 7 + 13 + 20) / 4);
}

TEST(ImagePreview, ContentRectFindsPrintedMatter) {
  // Staves in the middle of a 640 x 640 page; margin 640 / 32 = 20.
  RasterImagePtr page = test::BlankPage(640, 640);
  test::DrawStaves(page.get(), 100, 500, 200, 3, 3, 60, 0);  // dense lines: 13+ qualifying rows in a row
  for (std::int32_t y = 200; y < 340; ++y)
    for (std::int32_t x = 100; x < 104; ++x) ImgSetBit(page->row(y), x);
  const PreviewRect r = PreviewContentRect(*page, 1);
  // The margin is added outside the ink: 100 - 20 = 80 on the left, 500 + 20 = 520 on the right.
  EXPECT_NEAR(r.left, 80, 8);
  EXPECT_NEAR(r.right, 520, 8);
  EXPECT_GE(r.top, 170);
  EXPECT_LE(r.top, 200);
  EXPECT_GE(r.bottom, 300);
  EXPECT_LE(r.bottom, 360);
  // Divided by the factor.
  const PreviewRect half = PreviewContentRect(*page, 2);
  EXPECT_EQ(half.left, r.left / 2);

  // Ink of only five rows has no top or bottom: the whole page stays.
  RasterImagePtr thin = test::BlankPage(320, 320);
  for (std::int32_t y = 100; y < 105; ++y)
    for (std::int32_t x = 20; x < 300; ++x) ImgSetBit(thin->row(y), x);
  // Each row has 280 of 320 pixels inked, so it is the short run that fails, not the density. The
  // rectangle includes its ends, hence 319 and not 320.
  EXPECT_EQ(PreviewContentRect(*thin, 1), (PreviewRect{0, 0, 319, 319}));
}

TEST(ImageInfo, PathSplit) {
  struct Case {
    const char* path;
    const char* folder;
    const char* title;
    const char* type;
  } cases[] = {
      {"C:\\scans\\page.tif", "C:\\scans", "page", "TIF"},
      {"/home/me/scans/page.Tiff", "/home/me/scans", "page", "TIFF"},
      {"page.bmp", "", "page", "BMP"},
      {"noext", "", "noext", ""},
      {"/x/.hidden", "/x", ".hidden", ""},
  };
  for (const Case& c : cases) {
    // Either slash style ends the folder, the type is upper-cased without its dot, and a dot that
    // starts the name belongs to the title.
    const ImageFileInfo info = SplitImagePath(c.path, 3);
    EXPECT_EQ(info.folder, c.folder) << c.path;
    EXPECT_EQ(info.title, c.title) << c.path;
    EXPECT_EQ(info.type, c.type) << c.path;
    EXPECT_EQ(info.page, 3);
  }
}

TEST(ImageInfo, FiguresInEachUnit) {
  RasterImagePtr page = test::BlankPage(2550, 3300);
  page->setHeaderU32(dibfield::kXPelsPerMeter, 11811);
  page->setHeaderU32(dibfield::kYPelsPerMeter, 11811);
  struct Case {
    int unit;
    const char *w, *h, *xr;
    std::uint32_t sizeUnit, resUnit;
  } cases[] = {
      {0, "2550", "3300", "300", kStrPixels, kStrDpi},
      {1, "8.5", "11.0", "300", kStrInches, kStrDpi},
      {2, "216", "279", "12", kStrMm, kStrDpmm},
  };
  // At 11811 dots per metre, 2550 pixels are 8.5 inches or 215.9 mm, shown as 216; 11.811 dots per
  // mm show as 12.
  for (const Case& c : cases) {
    const ImageFigures f = ImageInfoFigures(*page, c.unit);
    EXPECT_EQ(f.width, c.w) << c.unit;
    EXPECT_EQ(f.height, c.h) << c.unit;
    EXPECT_EQ(f.xResolution, c.xr) << c.unit;
    EXPECT_EQ(f.sizeUnit, c.sizeUnit);
    EXPECT_EQ(f.resolutionUnit, c.resUnit);
    EXPECT_EQ(f.bitsPerPixel, 1);
  }
  // The optional third argument replaces the page's own bit depth in the figures.
  EXPECT_EQ(ImageInfoFigures(*page, 0, 8).bitsPerPixel, 8);
  // No resolution: lengths that would divide by it show "-".
  page->setHeaderU32(dibfield::kXPelsPerMeter, 0);
  EXPECT_EQ(ImageInfoFigures(*page, 1).width, "-");
  EXPECT_EQ(ImageInfoFigures(*page, 2).width, "-");
  // Each axis uses its own resolution, so the height survives a missing horizontal one.
  EXPECT_EQ(ImageInfoFigures(*page, 1).height, "11.0");
}

TEST(ImageInfo, ResolutionCorrection) {
  RasterImagePtr page = test::BlankPage(10, 10);
  page->setHeaderU32(dibfield::kXPelsPerMeter, 11811);
  page->setHeaderU32(dibfield::kYPelsPerMeter, 11811);
  EXPECT_FALSE(ResolutionNeedsCorrection(*page));
  page->setHeaderU32(dibfield::kYPelsPerMeter, 1000);  // 25 dpi
  // One bad axis is enough: the horizontal resolution is still 300 dpi here.
  EXPECT_TRUE(ResolutionNeedsCorrection(*page));
  EXPECT_FALSE(ResolutionAcceptable(0));
  EXPECT_FALSE(ResolutionAcceptable(-300));
  ApplyCorrectedResolution(page.get(), 0, 600);  // refused whole
  // The vertical 600 was valid, yet it is not stored when the horizontal value is refused.
  EXPECT_EQ(page->headerU32(dibfield::kYPelsPerMeter), 1000u);
  ApplyCorrectedResolution(page.get(), 600, 600);
  // 600 / 0.0254 = 23622.05, stored as a whole number of dots per metre.
  EXPECT_EQ(page->headerU32(dibfield::kXPelsPerMeter), 23622u);
  EXPECT_FALSE(ResolutionNeedsCorrection(*page));
}

}  // namespace
}  // namespace qv
