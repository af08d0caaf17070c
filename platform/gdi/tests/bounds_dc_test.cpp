/*
 * Checks the boxes reported by BoundsDC against the pixels that really changed. Each case draws
 * through a BoundsDC onto a fresh white page; the box it reports is then compared with one found
 * by scanning the page for dark pixels. Both must exist or both be missing, and their edges may
 * differ by one pixel.
 */
#include <functional>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include <QImage>

#include "platform/gdi/bounds_dc.h"
#include "platform/gdi/fonts.h"
#include "platform/gdi/painter_dc.h"

namespace qv::gdi {
namespace {

constexpr int kSize = 300;
// On white paper, a black shape's edge pixel counts as ink only when it is more than about half
// covered.
constexpr int kInkBelow = 128;

// The box of the dark pixels drawn, if any.
std::optional<Rect> InkOf(MemoryDC& dc) {
  // One byte per pixel lets the scan index a row directly by x.
  const QImage image = dc.Bitmap().convertToFormat(QImage::Format_Grayscale8);
  std::optional<Rect> ink;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if (image.constScanLine(y)[x] < kInkBelow) {
        // Right and bottom lie one past the pixel, so a lone dark pixel at (5,7) gives 5,7,6,8.
        const Rect pixel{x, y, x + 1, y + 1};
        if (!ink) ink = pixel;
        else ink->Union(*ink, pixel);
      }
  return ink;
}

// Each call's box is the ink it leaves, within a pixel of anti-aliased
// edge: a text's glyphs, not its cell; a wide pen's width; a curve, not its
// control points. White and inverting calls leave none.
TEST(BoundsDC, EachCallAddsTheBoxOfTheInkItDrew) {
  RegisterFontFile(QV_MUSIC_FONT_FILE);
  // The curve's control points reach y 40, but its middle is at (200 + 3*40 + 3*40 + 200) / 8 =
  // 80, so a box round the control points would miss by 40 pixels.
  const Point curve[4] = {{20, 200}, {60, 40}, {200, 40}, {260, 200}};
  const Point triangle[3] = {{40, 40}, {240, 90}, {90, 250}};
  const struct {
    const char* what;
    std::function<void(DeviceContext&)> draw;
  } cases[] = {
      {"text from its top", [](DeviceContext& dc) { dc.TextOut(30, 40, "Hog."); }},
      {"text centred on its baseline",
       [](DeviceContext& dc) {
         dc.SetTextAlign(TA_CENTER | TA_BASELINE);
         dc.TextOut(150, 150, "a  b");
       }},
      {"text over its bottom, clipped",
       [](DeviceContext& dc) {
         // The text runs left and up from (260,200), past the clip's right edge at 250 and bottom
         // at 180, so the box has to stop at the clip.
         dc.SetTextAlign(TA_RIGHT | TA_BOTTOM);
         const Rect clip{0, 0, 250, 180};
         dc.ExtTextOut(260, 200, ETO_CLIPPED, &clip, "Wide");
       }},
      {"music glyph",
       [](DeviceContext& dc) {
         LogFont music;
         music.faceName = "Glyphon05";
         music.height = -120;
         dc.SelectFont(music);
         dc.TextOut(60, 20, "&");
       }},
      {"thin line",
       [](DeviceContext& dc) {
         dc.MoveTo(20, 30);
         dc.LineTo(200, 30);
       }},
      {"wide slanted line",
       [](DeviceContext& dc) {
         dc.SelectPen({PenStyle::Solid, 9, 0});
         dc.MoveTo(20, 30);
         dc.LineTo(200, 230);
       }},
      {"wide level line",
       [](DeviceContext& dc) {
         dc.SelectPen({PenStyle::Solid, 7, 0});
         dc.MoveTo(20, 100);
         dc.LineTo(200, 100);
       }},
      {"curve", [&](DeviceContext& dc) { dc.PolyBezier(curve, 4); }},
      {"filled polygon",
       [&](DeviceContext& dc) {
         dc.SelectBrush(Brush::Solid(0));
         dc.Polygon(triangle, 3);
       }},
      {"fill",
       [](DeviceContext& dc) {
         dc.FillSolidRect({10, 20, 30, 140}, 0);
       }},
      {"white fill",
       [](DeviceContext& dc) {
         dc.FillSolidRect({10, 20, 130, 140}, 0xFFFFFF);
       }},
      {"inverted frame", [](DeviceContext& dc) { dc.PatBlt(10, 20, 30, 40, DSTINVERT); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A new page for each case keeps earlier ink out of the scan.
    MemoryDC page(kSize, kSize);
    BoundsDC dc(page);
    LogFont serif;
    serif.faceName = "Times New Roman";
    serif.height = -60;
    dc.SelectFont(serif);
    dc.SetBkMode(TRANSPARENT);
    c.draw(dc);
    const std::optional<Rect> bounds = dc.TakeBounds(), ink = InkOf(page);
    // The white fill must give neither box. Inverting the white page leaves black pixels, so that
    // case must give both.
    ASSERT_EQ(bounds.has_value(), ink.has_value());
    // Taking the bounds also empties them, so a second take finds nothing.
    EXPECT_FALSE(dc.TakeBounds());
    // With no ink there are no edges to compare, and both optionals are empty.
    if (!ink) continue;
    EXPECT_NEAR(bounds->left, ink->left, 1) << bounds->right << " " << ink->right;
    EXPECT_NEAR(bounds->right, ink->right, 1);
    EXPECT_NEAR(bounds->top, ink->top, 1) << bounds->bottom << " " << ink->bottom;
    EXPECT_NEAR(bounds->bottom, ink->bottom, 1);
  }
}

}  // namespace
}  // namespace qv::gdi
