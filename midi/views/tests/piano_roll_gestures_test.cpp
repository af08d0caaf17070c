#include <gtest/gtest.h>

#include <optional>
#include <utility>
#include <vector>

#include "midi/model/tests/test_doc.h"
#include "midi/views/mid_view.h"
#include "midi/views/piano_roll_gestures.h"

namespace qv::midviews {
namespace {

using qv::gdi::Rect;

// A piano roll without a window over a song of its own: one tick a pixel
// from the strip's edge at x 100, the ruler 20 pixels high. Its hit tests
// answer as set, whatever the point; it keeps what the gestures ask of it.
class FakeRoll : public PianoRollCanvas, public IMidViewDocument {
 public:
  FakeRoll() {
    layout.windXExt = layout.viewXExt = 1000;
    layout.windYOrg = 0;
    layout.windYExt = 4096;
    layout.viewYOrg = 260;
    layout.viewYExt = -480;
  }

  midi::CMidDocContext& RollContext() override { return doc.ctx; }
  IMidViewDocument* RollDocument() override { return this; }
  const void* RollSender() const override { return this; }
  int RollTrack() const override { return 1; }
  bool RollAllTracks() const override { return allTracks; }
  bool RollZoomMode() const override { return zoom; }
  ViewLayout& RollLayout() override { return layout; }
  const CMidDC& RollMapping() override {
    dc.SetWindowExt(layout.windXExt, layout.windYExt);
    dc.SetViewportExt(layout.viewXExt, layout.viewYExt);
    dc.SetWindowOrg(layout.windXOrg, layout.windYOrg);
    dc.SetViewportOrg(layout.viewXOrg, layout.viewYOrg);
    return dc;
  }
  Rect RollClient() const override { return client; }
  CMidGraphicItemList& RollItems() override { return items; }
  Region HitRegion(int x, int y, std::int32_t* logX, std::int32_t* logY) override {
    const CMidDC& m = RollMapping();
    if (logX) *logX = m.PixelToX(x);
    if (logY) *logY = m.PixelToY(y);
    if (y < layout.axesWidth) return x >= layout.keybWidth ? kRegionRuler : kRegionNone;
    return x < layout.keybWidth ? kRegionKeyboard : kRegionNotes;
  }
  bool OnStripEdge(CPoint) const override { return stripEdge; }
  int RulerEdgeAt(CPoint) override { return rulerEdge; }
  bool OnRulerBottom(CPoint) const override { return rulerBottom; }
  std::optional<KeyEdge> KeyEdgeAt(CPoint) override { return keyEdge; }

  void ZoomTo(std::int64_t ex, std::int64_t ey, std::int32_t x, std::int32_t y) override {
    zooms.push_back({ex, ey, x, y});
  }
  void ScaleKeyRows(std::int64_t newPixels, std::int64_t oldPixels) override {
    scales.emplace_back(newPixels, oldPixels);
  }
  void SetKeyboardWidth(int width) override { widths.push_back(width); }
  void SoundKey(int key) override { keys.push_back(key); }
  void ShowPointText(CPoint p) override { pointTexts.push_back(p); }
  void ShowShuttleCursor(bool on) override { shuttleCursors.push_back(on); }
  void TimeAxisChanged() override { ++timeAxisChanges; }
  void SelectBandNotes(const Rect& band, bool dragged) override {
    bands.emplace_back(band, dragged);
    if (bandPicks) bandPicks->SetSelected(true, false, nullptr);
  }
  void Repaint() override { ++repaints; }
  void DrawFrame(const Rect& r) override { frames.push_back(r); }
  void Capture(bool on) override { captured = on; }
  void SetItemCursor(int zone) override { cursor = zone; }

  // IMidViewDocument.
  midi::CMidDocContext& ViewContext() override { return doc.ctx; }
  bool ViewShuttleOn() const override { return shuttle; }
  bool ViewStepTime() const override { return stepTime; }
  void ViewShuttleTo(std::int32_t time, bool start) override { shuttled.emplace_back(time, start); }
  void ViewShuttleEnd() override { ++shuttleEnds; }

  midi::testing::Doc doc;
  ViewLayout layout;
  CMidDC dc;
  CMidGraphicItemList items;
  Rect client{0, 0, 800, 500};
  bool allTracks = false, zoom = false;
  bool stripEdge = false, rulerBottom = false;
  int rulerEdge = -1;
  std::optional<KeyEdge> keyEdge;
  bool shuttle = false, stepTime = false;
  midi::CMidEvent* bandPicks = nullptr;

  struct Zoom {
    std::int64_t ex, ey;
    std::int32_t x, y;
    friend bool operator==(const Zoom&, const Zoom&) = default;
  };
  std::vector<Zoom> zooms;
  std::vector<std::pair<std::int64_t, std::int64_t>> scales;
  std::vector<int> widths, keys;
  std::vector<CPoint> pointTexts;
  std::vector<bool> shuttleCursors;
  int timeAxisChanges = 0, repaints = 0, shuttleEnds = 0;
  std::vector<std::pair<Rect, bool>> bands;
  std::vector<std::pair<std::int32_t, bool>> shuttled;
  std::vector<Rect> frames;
  bool captured = false;
  int cursor = 0;
};

// Press, moves with the button held, release.
void Drive(PianoRollGesture& g, unsigned flags, std::vector<CPoint> points) {
  if (!g.Press(flags, points.front())) return;
  for (std::size_t i = 1; i + 1 < points.size(); ++i) g.Move(flags | MK_LBUTTON, points[i]);
  g.Release(flags, points.back());
}

TEST(ZoomGesture, ThePressZoomsAboutItsPointAlongTheAxesOfItsRegion) {
  struct Case {
    bool in;
    CPoint p;
    std::int64_t ex, ey;  // 0: no zoom
  };
  const Case cases[] = {
      {true, {300, 200}, 500, 2048},    // the notes: both axes
      {true, {50, 200}, 1000, 2048},    // the keyboard: the keys only
      {true, {300, 10}, 500, 4096},     // the ruler: the time only
      {true, {50, 10}, 0, 0},           // the corner: nothing
      {false, {300, 200}, 2000, 8192},  // out
      {false, {50, 200}, 1000, 8192},  {false, {300, 10}, 2000, 4096},
  };
  for (const Case& c : cases) {
    FakeRoll view;
    ZoomGesture g(view, c.in);
    EXPECT_FALSE(g.Press(0, c.p)) << "a zoom ends with its press";
    std::vector<FakeRoll::Zoom> expected;
    if (c.ex) expected.push_back({c.ex, c.ey, view.dc.PixelToX(c.p.x), view.dc.PixelToY(c.p.y)});
    EXPECT_EQ(view.zooms, expected) << c.in << " at " << c.p.x << "," << c.p.y;
  }
}

TEST(ShuttleGesture, APressTakesPlaybackThereAndADragFollowsItWithinTheSong) {
  FakeRoll view;
  view.shuttle = true;
  view.doc.ctx.extent = 1000;
  view.doc.ctx.songLength = 600;
  ShuttleGesture g(view);
  EXPECT_TRUE(g.Shuttles());
  ASSERT_TRUE(g.Press(0, {150, 200}));
  EXPECT_EQ(view.shuttleCursors, std::vector<bool>{true});
  g.Move(MK_LBUTTON, {300, 200});
  g.Move(0, {350, 200});            // the button let go outside the view
  g.Move(MK_LBUTTON, {90, 200});    // before the song
  g.Move(MK_LBUTTON, {1101, 200});  // past its end
  g.Move(MK_LBUTTON, {1100, 200});
  g.Release(0, {1100, 200});
  EXPECT_EQ(view.shuttled, (std::vector<std::pair<std::int32_t, bool>>{{50, true}, {200, false}, {1000, false}}));
  EXPECT_EQ(view.shuttleCursors, (std::vector<bool>{true, false}));
  EXPECT_EQ(view.shuttleEnds, 1);
}

TEST(ShuttleGesture, InStepTimeThePressOnlyMovesTheStepPosition) {
  FakeRoll view;
  view.stepTime = true;
  ShuttleGesture g(view);
  EXPECT_FALSE(g.Press(0, {90, 200}));
  EXPECT_EQ(view.shuttled, (std::vector<std::pair<std::int32_t, bool>>{{0, true}})) << "never before the song";
  EXPECT_TRUE(view.shuttleCursors.empty());
}

TEST(RowScaleGesture, TheRowsTakeTheDraggedHeight) {
  struct Case {
    const char* what;
    KeyEdge edge;
    int releaseY;
    std::pair<std::int64_t, std::int64_t> scale;  // new and old pixels
  };
  const Case cases[] = {
      {"the ruler's foot down", {20, 19, false}, 29, {30, 20}},
      {"a bottom edge down", {12, 100, false}, 110, {22, 12}},
      {"a top edge down", {12, 100, true}, 106, {6, 12}},
      {"a top edge up", {12, 100, true}, 94, {18, 12}},
      {"past the row's other edge", {12, 100, false}, 50, {1, 12}},
  };
  for (const Case& c : cases) {
    FakeRoll view;
    RowScaleGesture g(view, c.edge);
    Drive(g, 0, {{50, c.edge.pressY}, {50, c.releaseY}});
    EXPECT_EQ(view.scales, (std::vector<std::pair<std::int64_t, std::int64_t>>{c.scale})) << c.what;
  }
}

TEST(MeasureEdgeGesture, TheMeasureTakesTheDraggedWidthItsStartInPlace) {
  FakeRoll view;
  view.layout.windXExt = 2000;  // two ticks a pixel
  const midi::CMeasureMap& map = view.doc.ctx.measureMap;
  ASSERT_GT(map.Count(), 2);
  const std::int64_t start = map.GetMeasureStart(1), end = start + map.GetMeasureLength(1);
  const int x0 = view.RollMapping().XToPixel(start), x1 = view.RollMapping().XToPixel(end);
  ASSERT_GT(x1 - x0, 20);
  // Twice as wide: half the ticks across, the measure's start where it was.
  MeasureEdgeGesture wider(view, 1);
  Drive(wider, 0, {{x1, 10}, {x0 + 2 * (x1 - x0), 10}});
  EXPECT_EQ(view.layout.windXExt, 1000);
  EXPECT_EQ(view.RollMapping().XToPixel(start), x0);
  EXPECT_EQ(view.RollMapping().XToPixel(end), x0 + 2 * (x1 - x0));
  EXPECT_EQ(view.timeAxisChanges, 1);

  // Half as wide: the left edge would come before the song's start.
  FakeRoll narrower;
  narrower.layout.windXExt = 2000;
  MeasureEdgeGesture half(narrower, 1);
  Drive(half, 0, {{x1, 10}, {x0 + (x1 - x0) / 2, 10}});
  EXPECT_EQ(narrower.layout.windXExt, 4000);
  EXPECT_EQ(narrower.layout.windXOrg, 0);

  // Nothing to scale: no width left, the same width, a measure that went.
  for (const auto& [measure, releaseX] : {std::pair{1, x0}, {1, x0 - 5}, {1, x1}, {map.Count(), x1 + 30}}) {
    FakeRoll same;
    same.layout.windXExt = 2000;
    MeasureEdgeGesture g(same, measure);
    Drive(g, 0, {{x1, 10}, {releaseX, 10}});
    EXPECT_EQ(same.layout.windXExt, 2000) << measure << " at " << releaseX;
    EXPECT_EQ(same.timeAxisChanges, 0) << measure << " at " << releaseX;
  }
}

TEST(KeyPlayGesture, AKeySoundsWhileHeldAndSlidingPlaysEachKeyEntered) {
  FakeRoll view;
  // Middle C's row rises 15 pixels from y 260, C sharp's above it.
  KeyPlayGesture g(view, 64);
  ASSERT_TRUE(g.Press(0, {50, 200}));
  g.Move(MK_LBUTTON, {50, 255});
  g.Move(MK_LBUTTON, {50, 240});
  g.Move(0, {50, 262});            // the button let go outside the view
  g.Move(MK_LBUTTON, {300, 262});  // over the notes
  g.Move(MK_LBUTTON, {50, 10});    // over the corner
  g.Release(0, {50, 262});
  EXPECT_EQ(view.keys, (std::vector<int>{64, 60, 61, -1}));
}

TEST(StripEdgeGesture, TheEdgeFollowsTheMouseWithinTheClient) {
  struct Case {
    int pressX, releaseX, width;
  };
  const int most = 800 - StripEdgeGesture::kMinStripWidth;
  // Taken 2 pixels right of the edge, the edge stays 2 pixels left of the
  // mouse; it stops short of either side of the client.
  for (const Case c : {Case{102, 152, 150},
                       {98, 40, 42},
                       {100, 5, StripEdgeGesture::kMinStripWidth},
                       {100, 900, most},
                       {101, 101, 100}}) {
    FakeRoll view;
    StripEdgeGesture g(view);
    Drive(g, 0, {{c.pressX, 200}, {c.releaseX / 2, 200}, {c.releaseX, 200}});
    EXPECT_EQ(view.widths, std::vector<int>{c.width}) << c.pressX << " to " << c.releaseX;
  }
}

}  // namespace
}  // namespace qv::midviews
