// The cropping rectangle on the prescan: which edges the mouse holds, how
// a drag moves them, and the rectangle as a frame of the scanner bed.
#include "pagescan/scan_preview.h"

#include <gtest/gtest.h>

namespace qv::pagescan {
namespace {

TEST(CropFrame, TheRectangleBecomesInchesOfTheBedInsideThePrescan) {
  const struct {
    PrescanView view;
    PreviewRect crop;
    double left, top, right, bottom;
  } cases[] = {
      // A Legal page prescanned at 100 dpi and shown at a fifth.
      {{5, 170, 280, 100}, {0, 0, 170, 280}, 0, 0, 8.5, 14},
      // An odd width does not shift the frame by half a pixel.
      {{5, 171, 280, 100}, {0, 0, 171, 280}, 0, 0, 8.55, 14},
      {{5, 170, 280, 100}, {17, 28, 85, 140}, 0.85, 1.4, 4.25, 7},
      // Edges past the thumbnail stay on the prescan.
      {{5, 170, 280, 100}, {-10, -10, 400, 400}, 0, 0, 8.5, 14},
      {{2, 100, 100, 50}, {10, 20, 30, 40}, 0.4, 0.8, 1.2, 1.6},
  };
  for (const auto& c : cases) {
    const std::optional<scan::Frame> f = CropFrame(c.view, c.crop);
    ASSERT_TRUE(f.has_value());
    EXPECT_NEAR(f->left, c.left, 1e-9);
    EXPECT_NEAR(f->top, c.top, 1e-9);
    EXPECT_NEAR(f->right, c.right, 1e-9);
    EXPECT_NEAR(f->bottom, c.bottom, 1e-9);
  }
  // No rectangle, or no prescan: the whole paper.
  EXPECT_EQ(CropFrame({5, 170, 280, 100}, {}), std::nullopt);
  EXPECT_EQ(CropFrame({5, 170, 280, 100}, {10, 10, 10, 50}), std::nullopt);
  EXPECT_EQ(CropFrame({}, {0, 0, 10, 10}), std::nullopt);
  // Wholly outside the prescan.
  EXPECT_EQ(CropFrame({5, 170, 280, 100}, {200, 0, 300, 10}), std::nullopt);
}

TEST(CropFrame, TheThumbnailFitsTheControl) {
  const PrescanView v = PrescanViewFor(850, 1400, 100, 200, 300);
  EXPECT_EQ(v.factor, 5);
  EXPECT_EQ(v.width, 170);
  EXPECT_EQ(v.height, 280);
  EXPECT_EQ(PrescanViewFor(0, 1400, 100, 200, 300).width, 0);
  EXPECT_EQ(PrescanViewFor(850, 1400, 100, 0, 300).width, 0);
}

TEST(CropHit, EdgesNearThePointAndTheirCursors) {
  const PreviewRect big{100, 100, 200, 300};
  const PreviewRect narrow{100, 100, 120, 300};  // 20 wide: margin 5
  const struct {
    PreviewRect r;
    int x, y, code, cursor;
  } cases[] = {
      {big, 150, 200, kCropNone, IDC_CROSS},
      {big, 100, 200, kCropLeft, IDC_SIZEWE},
      {big, 108, 200, kCropLeft, IDC_SIZEWE},
      {big, 109, 200, kCropNone, IDC_CROSS},
      {big, 150, 95, kCropTop, IDC_SIZENS},
      {big, 200, 300, kCropRight | kCropBottom, IDC_SIZENWSE},
      {big, 198, 102, kCropRight | kCropTop, IDC_SIZENESW},
      {big, 92, 305, kCropLeft | kCropBottom, IDC_SIZENESW},
      {big, 100, 309, kCropNone, IDC_CROSS},  // past the edge's end and margin
      {big, 50, 200, kCropNone, IDC_CROSS},
      {narrow, 105, 200, kCropLeft, IDC_SIZEWE},
      {narrow, 106, 200, kCropNone, IDC_CROSS},
      {narrow, 116, 200, kCropRight, IDC_SIZEWE},
      {{}, 0, 0, kCropNone, IDC_CROSS},
  };
  for (const auto& c : cases) {
    const int code = CropHitCode(c.r, c.x, c.y);
    EXPECT_EQ(code, c.code) << c.x << "," << c.y;
    EXPECT_EQ(CropCursor(code), c.cursor) << c.x << "," << c.y;
  }
  // A tiny rectangle's overlapping zones give the nearer edge.
  EXPECT_EQ(CropHitCode({10, 10, 13, 40}, 12, 25), kCropRight);
}

TEST(CropHit, DraggingMovesTheHeldEdgesAndKeepsTheRectangleNormal) {
  const PreviewRect r{100, 100, 200, 300};
  EXPECT_EQ(CropDrag(r, kCropLeft, 50, 0), (PreviewRect{50, 100, 200, 300}));
  EXPECT_EQ(CropDrag(r, kCropRight | kCropBottom, 250, 350), (PreviewRect{100, 100, 250, 350}));
  EXPECT_EQ(CropDrag(r, kCropLeft, 260, 0), (PreviewRect{200, 100, 260, 300}));  // crossed over
  EXPECT_EQ(CropDrag({40, 40, 40, 40}, kCropNone, 10, 60), (PreviewRect{10, 40, 40, 60}));
}

}  // namespace
}  // namespace qv::pagescan
