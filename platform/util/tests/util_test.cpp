#include <cstring>

#include <gtest/gtest.h>

#include "platform/gdi/painter_dc.h"
#include "platform/util/app_paths.h"
#include "platform/util/rc_data_resource.h"
#include "platform/util/scale_factor.h"
#include "platform/util/selection_tracker.h"

namespace qv {
namespace {

TEST(ScaleFactor, RoundsHalfUpAndTruncatesTowardZero) {
  struct Case {
    std::int32_t m, d, v, forward, back;
  } cases[] = {
      {3, 2, 5, 8, 3},                    // 5*3/2 = 7.5 -> 8; 5*2/3 = 3.33 -> 3
      {3, 2, 8, 12, 5},                   // 8 back gives 5
      {1, 3, -2, 0, -6},                  // (-2 + 1) / 3 truncates to 0
      {2, 2, -7, -6, -6},                 // -6.5 comes out one nearer to zero
      {0, 0, 9, 9, 9},                    // no scale at all leaves values alone
      {1000000, 1, 5000, 2147483647, 0},  // an overflowing product saturates
  };
  for (const auto& c : cases) {
    ScaleFactor f(c.m, c.d);
    EXPECT_EQ(f.Scale(c.v), c.forward) << c.m << "/" << c.d << " " << c.v;
    EXPECT_EQ(f.Unscale(c.v), c.back) << c.m << "/" << c.d << " " << c.v;
  }
  gdi::Rect r{1, 1, 4, 4};
  ScaleFactor(3, 2).ScaleRect(r);
  EXPECT_EQ(r, (gdi::Rect{2, 2, 7, 7}));
  ScaleFactor(3, 2).UnscaleRect(r);
  EXPECT_EQ(r, (gdi::Rect{1, 1, 4, 4}));
}

TEST(SelectionTracker, HitTestBands) {
  SelectionTracker t(gdi::Rect{0, 0, 100, 100});
  struct Case {
    int x, y, want;
  } cases[] = {{50, 50, 1}, {98, 98, 7}, {-10, 50, 2}, {50, -16, 4}, {50, -17, 0},
               {98, 2, 8},  {2, 2, 6},   {2, 98, 9},   {98, 50, 3},  {50, 98, 5}};
  for (const auto& c : cases) EXPECT_EQ(t.HitTest(c.x, c.y), c.want) << c.x << "," << c.y;
  EXPECT_EQ(SelectionTracker().HitTest(0, 0), 0);
}

struct FakeCapture : MouseCapture {
  int captured = 0;
  void Capture() override { ++captured; }
  void Release() override { --captured; }
};

TEST(SelectionTracker, RubberBandDraggedUpLeftEndsOrdered) {
  SelectionTracker t;
  FakeCapture window;
  EXPECT_EQ(t.BeginTrack(50, 60, &window, 0, 7), 7);
  EXPECT_EQ(window.captured, 1);
  EXPECT_EQ(t.HitTest(0, 0), 7);  // while tracking: the mode
  t.TrackTo(10, 20);
  EXPECT_EQ(t.Rect(), (gdi::Rect{50, 60, 10, 20}));
  EXPECT_EQ(t.EndTrack(true), 1);
  EXPECT_EQ(t.Rect(), (gdi::Rect{10, 20, 50, 60}));
  EXPECT_EQ(window.captured, 0);
  // A click without a drag collapses to its corner and reports empty.
  t.BeginTrack(5, 5, nullptr, 0, 0);
  EXPECT_EQ(t.EndTrack(true), 0);
  EXPECT_EQ(t.Rect(), (gdi::Rect{5, 5, 5, 5}));
  // Moving keeps the size; mode 11 runs from the last point.
  t.Rect() = {0, 0, 10, 10};
  t.BeginTrack(5, 5, nullptr, 1, 0);
  t.TrackTo(8, 9);
  EXPECT_EQ(t.Rect(), (gdi::Rect{3, 4, 13, 14}));
  t.BeginTrack(1, 1, nullptr, 11, 0);
  t.TrackTo(4, 6);
  EXPECT_EQ(t.Rect(), (gdi::Rect{1, 1, 4, 6}));
}

TEST(SelectionTracker, FrameDrawnTwiceLeavesNoTrace) {
  gdi::MemoryDC dc(60, 60);
  QImage before = dc.Bitmap().copy();
  SelectionTracker t(gdi::Rect{5, 5, 40, 30});
  t.DrawFrame(dc, nullptr, false);
  EXPECT_EQ(dc.Bitmap().pixelColor(5, 5), Qt::black);
  EXPECT_EQ(dc.Bitmap().pixelColor(39, 29), Qt::black);
  EXPECT_EQ(dc.Bitmap().pixelColor(40, 30), Qt::white);
  t.DrawFrame(dc, nullptr, false);
  EXPECT_EQ(dc.Bitmap(), before);
  // Clipped: only the visible sides, and again no trace when drawn twice.
  gdi::Rect clip{0, 0, 20, 60};
  t.DrawFrame(dc, &clip, false);
  EXPECT_EQ(dc.Bitmap().pixelColor(5, 15), Qt::black);  // left side
  EXPECT_EQ(dc.Bitmap().pixelColor(30, 5), Qt::white);  // top beyond the clip
  t.DrawFrame(dc, &clip, false);
  EXPECT_EQ(dc.Bitmap(), before);
  gdi::Rect old{10, 10, 20, 20};
  t.DrawDragRect(dc, &old);  // the old band is erased as the new one is drawn
  t.DrawDragRect(dc, &old);
  EXPECT_EQ(dc.Bitmap(), before);
}

TEST(RcDataResource, MissingIdLeavesTheBufferZero) {
  std::uint8_t buffer[8];
  std::memset(buffer, 0xAA, sizeof buffer);
  RcDataResource res(59999, buffer, sizeof buffer);
  EXPECT_EQ(res.Size(), 0u);
  EXPECT_EQ(res.Data(), nullptr);
  for (auto b : buffer) EXPECT_EQ(b, 0);
}

TEST(Paths, FileNameAndFolder) {
  EXPECT_EQ(AppPathFileName("C:\\x\\y.enf"), "y.enf");
  EXPECT_EQ(AppPathFileName("/home/u/y.enf"), "y.enf");
  EXPECT_EQ(AppPathFileName("y.enf"), "y.enf");
  std::string p = "C:\\x\\y.enf";
  EXPECT_EQ(AppPathFolder(p, true), "C:\\x\\");
  p = "C:\\x\\y.enf";
  EXPECT_EQ(AppPathFolder(p, false), "C:\\x");
  p = "y.enf";
  EXPECT_EQ(AppPathFolder(p, true), "");
}

}  // namespace
}  // namespace qv
