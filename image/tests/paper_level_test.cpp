#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "image/image_files.h"
#include "image/paper_level.h"
#include "image/raster_image.h"

namespace qv {
namespace {

constexpr int kW = 600, kH = 300;

// What a pixel of the scene is: paper, or ink of a stroke, a block or a
// ring whose hole is paper.
enum class Is { Paper, Ink, Edge };

Is Scene(int x, int y, bool withBlock) {
  const bool stroke = (x >= 40 && x < 43) || (x >= 560 && x < 563);           // stems three pixels wide
  const bool block = withBlock && x >= 200 && x < 330 && y >= 90 && y < 220;  // solid ink over four cells
  const double d = std::hypot(x - 450, y - 150);                              // a hollow head
  if (stroke && y >= 40 && y < 260) return Is::Ink;
  if (block) return Is::Ink;
  if (d < 8) return Is::Paper;
  if (d >= 9 && d < 16) return Is::Ink;
  if (d >= 8 && d < 17) return Is::Edge;
  return Is::Paper;
}

// The scene under a light that falls from 240 on the left to 150 on the
// right, the ink dimmed by it too, with a scanner's noise of up to 20
// levels either way. Without the block, the ink is a hundredth of the page
// as on a page of music.
RasterImagePtr DimmedScene(bool withBlock, int paperLeft = 240, int paperRight = 150) {
  std::uint32_t seed = 12345;
  auto noise = [&seed] {
    seed = seed * 1664525u + 1013904223u;
    return static_cast<int>(seed >> 24) % 41 - 20;
  };
  RasterImagePtr page = ImgAllocEmpty();
  EXPECT_EQ(ImgInit(page.get(), kH, kW, kImgGrey256), kImgOk);
  ImgSetXDpi(page.get(), 300);
  ImgSetYDpi(page.get(), 300);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      const double light = paperLeft + (paperRight - paperLeft) * x / (kW - 1.0);
      const int level = static_cast<int>(Scene(x, y, withBlock) == Is::Ink ? light * 25 / 240 : light) + noise();
      page->row(y)[x] = static_cast<std::uint8_t>(std::clamp(level, 0, 255));
    }
  return page;
}

bool Black(const RasterImage& bilevel, int x, int y) { return (bilevel.row(y)[x >> 3] & (0x80 >> (x & 7))) != 0; }

// Pixels where the one-bit page says otherwise than the scene.
int Wrong(const RasterImage& bilevel, bool withBlock) {
  int wrong = 0;
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      const Is is = Scene(x, y, withBlock);
      if (is != Is::Edge && Black(bilevel, x, y) != (is == Is::Ink)) ++wrong;
    }
  return wrong;
}

// A grey page read for recognition, through a TIFF file's bytes.
TEST(PaperLevel, GreyPageReadUnderFallingLightKeepsInkAndPaper) {
  RasterImagePtr grey = DimmedScene(false);
  std::vector<std::uint8_t> bytes;
  const RasterImage* pages[] = {grey.get()};
  ASSERT_EQ(ImgEncodeTiff(pages, kTiffCompressionNone, &bytes), kImgOk);
  RasterImageListPtr read = ImgReadBytes(bytes, true, false, nullptr);
  ASSERT_TRUE(read);
  ASSERT_EQ(ImgGetType(read->get(0)), kImgBilevel);
  EXPECT_EQ(Wrong(*read->get(0), false), 0);
}

TEST(PaperLevel, CutsAtTheUsersThresholdOverTheEvenedPage) {
  struct Case {
    const char* what;
    bool withBlock;
    int paperLeft, paperRight, threshold;
  };
  const Case cases[] = {
      {"automatic cut", false, 240, 150, kImgAutoCut},
      {"a block of ink larger than the cells stays ink", true, 240, 150, kImgAutoCut},
      {"a chosen cut still evens the light", true, 240, 150, 128},
      {"light falling the other way", false, 150, 240, kImgAutoCut},
      {"even light", true, 230, 230, kImgAutoCut},
  };
  for (const Case& c : cases) {
    RasterImage out;
    ASSERT_EQ(ImgThresholdEven(&out, DimmedScene(c.withBlock, c.paperLeft, c.paperRight).get(), c.threshold), kImgOk)
        << c.what;
    EXPECT_EQ(Wrong(out, c.withBlock), 0) << c.what;
    EXPECT_EQ(ImgGetXDpi(&out), 300) << c.what;
  }
}

TEST(PaperLevel, PagesWithoutPaperOrGreyLevelsAreLeftAlone) {
  // A page darker than any paper keeps its levels: nothing to even.
  RasterImagePtr dark = ImgAllocEmpty();
  ASSERT_EQ(ImgInit(dark.get(), 40, 40, kImgGrey256), kImgOk);
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 40; ++x) dark->row(y)[x] = static_cast<std::uint8_t>(x < 20 ? 10 : 30);
  RasterImage evened;
  ASSERT_EQ(ImgEvenPaper(&evened, dark.get()), kImgOk);
  EXPECT_EQ(evened.row(5)[5], 10);
  EXPECT_EQ(evened.row(5)[30], 30);
  // A blank grey page comes out white.
  RasterImagePtr blank = ImgAllocEmpty();
  ASSERT_EQ(ImgInit(blank.get(), 40, 40, kImgGrey256), kImgOk);
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 40; ++x) blank->row(y)[x] = 180;
  RasterImage white;
  ASSERT_EQ(ImgThresholdEven(&white, blank.get()), kImgOk);
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 40; ++x) ASSERT_FALSE(Black(white, x, y));
  // A one-bit page is not a grey page.
  RasterImagePtr bilevel = ImgCreate(10, 10);
  RasterImage none;
  EXPECT_EQ(ImgEvenPaper(&none, bilevel.get()), kImgTypeNotSupported);
}

}  // namespace
}  // namespace qv
