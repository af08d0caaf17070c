/*
 * Checks the mouse gestures of the piano roll by calling their press, move and release directly,
 * without a window. FakeRoll is both the canvas and the document: a test sets what its hit tests
 * answer, hands it to a gesture, and reads back the lists in which the calls were recorded. ZoomTo
 * and ScaleKeyRows only note the request, so the layout changes just where a gesture writes to it
 * through RollLayout. The PianoRollGestures tests check which gesture a press starts, the others
 * take one gesture class at a time.
 */
#include <gtest/gtest.h>

#include <functional>
#include <iterator>
#include <memory>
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
  // Equal extents across make one pixel one tick. Upwards, 480 pixels stand for 4096 units, so a
  // key row of 128 units is 15 pixels tall, and the negative view extent puts higher keys at
  // smaller y. The 480 is the client's 500 pixels less the ruler's 20, and y 260 is the middle of
  // that area, 20 + 240. The tests write down pixels worked out from these numbers, so a change
  // here moves the keys and times they expect.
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
  int RollChannel() const override { return -1; }
  bool RollZoomMode() const override { return zoom; }
  ViewLayout& RollLayout() override { return layout; }
  // Copies the layout into dc on each call, so an extent or origin changed by a test or a gesture
  // takes effect at the next call. The answer refers to the one member, which that next call
  // overwrites; dc read directly holds the mapping of the latest call.
  const CMidDC& RollMapping() override {
    dc.SetWindowExt(layout.windXExt, layout.windYExt);
    dc.SetViewportExt(layout.viewXExt, layout.viewYExt);
    dc.SetWindowOrg(layout.windXOrg, layout.windYOrg);
    dc.SetViewportOrg(layout.viewXOrg, layout.viewYOrg);
    return dc;
  }
  Rect RollClient() const override { return client; }
  CMidGraphicItemList& RollItems() override { return items; }
  // Tells the regions apart by the two strip widths alone, with the corner above the keyboard
  // answering kRegionNone. The logical position is written whatever the region, and either pointer
  // may be null.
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
  // Does no hit testing: it records the band and selects the event in bandPicks, if there is one.
  // Other selections are left alone, so a test can tell whether the gesture itself cleared them.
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
  // The measure whose right edge lies under the mouse. None is -1, because 0 is a measure.
  int rulerEdge = -1;
  std::optional<KeyEdge> keyEdge;
  bool shuttle = false, stepTime = false;
  // Borrowed from the song in doc; null stands for a band that holds nothing.
  midi::CMidEvent* bandPicks = nullptr;

  // One ZoomTo request. The defaulted comparison lets whole vectors of them be compared.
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
  // A press that answers false ends the drive, with no move and no release sent. Only the points
  // between the first and the last become moves, so two points make a press and a release alone.
  // The list must hold at least one point for front() and back().
  if (!g.Press(flags, points.front())) return;
  for (std::size_t i = 1; i + 1 < points.size(); ++i) g.Move(flags | MK_LBUTTON, points[i]);
  g.Release(flags, points.back());
}

// The hover starts under a cursor it did not set and must leave that one alone; only after it has
// shown a cursor of its own does leaving the edges reset it to kZoneNone. One hover runs through
// the steps, so each also checks the change from the edge before. The third step reports two edges
// at once to show which one wins.
TEST(EdgeHover, TheCursorShowsTheEdgesThatDragUntilTheMouseLeavesThem) {
  FakeRoll view;
  EdgeHover hover;
  view.cursor = kZoneInside;  // an item's
  EXPECT_FALSE(hover.Track(view, {300, 200}));
  EXPECT_EQ(view.cursor, kZoneInside) << "not the hover's to drop";
  struct Step {
    const char* what;
    bool strip, foot;
    int measure;
    bool keyEdge;
    int cursor;
  };
  const Step steps[] = {
      {"the ruler's foot", false, true, -1, false, kZoneBottom},
      {"a key row's edge", false, false, -1, true, kZoneBottom},
      {"the strip's edge before a key's", true, false, -1, true, kZoneRight},
      {"a measure's edge", false, false, 2, false, kZoneRight},
  };
  for (const Step& s : steps) {
    view.stripEdge = s.strip, view.rulerBottom = s.foot, view.rulerEdge = s.measure;
    view.keyEdge = s.keyEdge ? std::optional<KeyEdge>(KeyEdge{12, 0, false}) : std::nullopt;
    EXPECT_TRUE(hover.Track(view, {300, 200})) << s.what;
    EXPECT_EQ(view.cursor, s.cursor) << s.what;
  }
  EXPECT_EQ(view.pointTexts.size(), std::size(steps)) << "the status bar follows the mouse over the edges";
  view.rulerEdge = -1;
  EXPECT_FALSE(hover.Track(view, {300, 200}));
  EXPECT_EQ(view.cursor, kZoneNone);
}

// A song with one note of track 1 selected, the snap a sixteenth.
class PointerGestureTest : public ::testing::Test {
 protected:
  // The extent of 2000 ticks is what puts a click at x 2200, tick 2100, past the song. Only the
  // first note starts out selected, so a test can see whether a gesture keeps, clears or replaces
  // the selection.
  void SetUp() override {
    view.doc.ctx.snapOn = true;
    view.doc.ctx.snap = 24;
    view.doc.ctx.extent = 2000;
    selected = midi::testing::AddNote(view.doc.Track(1), 0, 96, 60, 100, 0, true);
    other = midi::testing::AddNote(view.doc.Track(1), 384, 96, 62);
    ASSERT_TRUE(selected && other && selected->IsSelected());
  }
  std::pair<std::int32_t, std::int32_t> Cursor() const { return {view.doc.ctx.cursorStart, view.doc.ctx.cursorEnd}; }

  FakeRoll view;
  EdgeHover hover;
  midi::CMidEvent* selected = nullptr;
  midi::CMidEvent* other = nullptr;
};

// The item is taken at x 320 and moved to 330, so its frame shifts by 10 pixels on both sides and
// keeps its height. The strip's edge is then switched on under the mouse, and the move to 335 must
// change the cursor without drawing a second frame. It is switched off again before the release,
// so that the release belongs to the item.
TEST_F(PointerGestureTest, AnItemTakesThePressAndItsDragAndTheSelectionStays) {
  auto item = std::make_unique<CMidGraphicItem>();
  const Rect r{300, 200, 340, 215};
  item->SetOwner(kItemEvent, &r);
  item->SetFlags(kItemMove);
  view.items.AddItem(std::move(item));
  const auto before = Cursor();
  ItemGesture g(view, hover);
  ASSERT_TRUE(g.Press(0, {320, 207}));
  EXPECT_TRUE(view.captured);
  g.Move(MK_LBUTTON, {330, 207});
  EXPECT_EQ(view.frames, (std::vector<Rect>{Rect{310, 200, 350, 215}}));
  // Over an edge that drags the hover has the mouse: the frame stays.
  view.stripEdge = true;
  g.Move(MK_LBUTTON, {335, 207});
  EXPECT_EQ(view.frames.size(), 1u);
  EXPECT_EQ(view.cursor, kZoneRight);
  view.stripEdge = false;
  g.Release(0, {330, 207});
  EXPECT_FALSE(view.captured);
  EXPECT_TRUE(selected->IsSelected());
  EXPECT_EQ(Cursor(), before) << "a selection keeps the current time";
  EXPECT_EQ(view.repaints, 1);
}

TEST_F(PointerGestureTest, AClickOnEmptyGroundClearsTheSelectionAndSetsTheSnappedTime) {
  ItemGesture g(view, hover);
  // With Ctrl the selection stays, and with it the time.
  const auto before = Cursor();
  EXPECT_FALSE(g.Press(MK_CONTROL, {150, 300}));
  g.Release(MK_CONTROL, {150, 300});
  EXPECT_TRUE(selected->IsSelected());
  EXPECT_EQ(Cursor(), before);
  struct Click {
    unsigned flags;
    int x;
    std::pair<std::int32_t, std::int32_t> cursor;
  };
  // The clicks run in order, each starting from the range the last one left. x 150 is tick 50,
  // which snaps to 48. With Shift, x 300 is tick 200 and moves only the end to 192, and x 110 is
  // tick 10 and moves only the start to 0. The last two fall outside the song and keep {0, 192}.
  const Click clicks[] = {
      {0, 150, {48, 48}},          // tick 50 on the grid
      {MK_SHIFT, 300, {48, 192}},  // Shift stretches the range forwards
      {MK_SHIFT, 110, {0, 192}},   // or backwards
      {0, 50, {0, 192}},           // left of the notes: no time
      {0, 2200, {0, 192}},         // past the song
  };
  for (const Click& c : clicks) {
    g.Press(c.flags, {c.x, 300});
    g.Release(c.flags, {c.x, 300});
    EXPECT_EQ(Cursor(), c.cursor) << c.x;
    if (!c.flags) {
      EXPECT_FALSE(selected->IsSelected()) << c.x;
    }
  }
}

// The second move erases the first frame before drawing the next, and the release erases that one,
// which gives each frame twice. The band selected runs from the press to the release, {300, 200}
// to {360, 180}, turned so that its top is above its bottom, though no frame of that shape was
// drawn. The fake selects the other note inside SelectBandNotes, so finding only that one selected
// shows that the clearing came before the call.
TEST_F(PointerGestureTest, ABandFollowsTheMouseBeyondASmallStirAndSelectsWhatItHolds) {
  BandGesture g(view, hover);
  ASSERT_TRUE(g.Press(0, {300, 200}));
  g.Move(MK_LBUTTON, {301, 201});
  EXPECT_TRUE(view.frames.empty()) << "a stir is still a click";
  g.Move(MK_LBUTTON, {400, 300});
  g.Move(MK_LBUTTON, {350, 250});
  view.bandPicks = other;
  g.Release(0, {360, 180});
  // Each frame drawn is drawn again to erase it.
  const Rect first{300, 200, 400, 300}, second{300, 200, 350, 250};
  EXPECT_EQ(view.frames, (std::vector<Rect>{first, first, second, second}));
  ASSERT_EQ(view.bands.size(), 1u);
  EXPECT_EQ(view.bands[0], std::pair(Rect{300, 180, 360, 200}, true));
  EXPECT_FALSE(selected->IsSelected()) << "without Ctrl the band starts over";
  EXPECT_TRUE(other->IsSelected());
  // Tick 200 is off the grid of 24: a band's time is not snapped, where a click there would give
  // 192.
  EXPECT_EQ(Cursor(), (std::pair<std::int32_t, std::int32_t>{200, 200})) << "the time of the band's left edge";
}

// A press released where it began gives a band without width or height and false for dragged. The
// second band holds nothing, so its time comes from the release at x 460, tick 360.
TEST_F(PointerGestureTest, ABandsClickPicksUnderItsPointAndCtrlAdds) {
  BandGesture g(view, hover);
  view.bandPicks = other;
  g.Press(MK_CONTROL, {300, 200});
  g.Release(MK_CONTROL, {300, 200});
  EXPECT_EQ(view.bands, (std::vector<std::pair<Rect, bool>>{{Rect(300, 200, 300, 200), false}}));
  EXPECT_TRUE(view.frames.empty());
  EXPECT_TRUE(selected->IsSelected() && other->IsSelected());
  // A band that picks nothing leaves the time where it was released.
  BandGesture empty(view, hover);
  view.bandPicks = nullptr;
  Drive(empty, 0, {{300, 200}, {400, 300}, {460, 300}});
  EXPECT_FALSE(selected->IsSelected() || other->IsSelected());
  EXPECT_EQ(Cursor(), (std::pair<std::int32_t, std::int32_t>{360, 360}));
}

// The press picks the gesture by what lies under it; the moves and the
// release follow it.
TEST(PianoRollGestures, ThePressPicksTheGesture) {
  struct Case {
    const char* what;
    std::function<void(FakeRoll&)> set;
    CPoint p;
    std::function<bool(const FakeRoll&)> done;
  };
  // This is a total of the recorded requests, so a second gesture joining in raises it. Three is
  // the most one gesture reaches in these cases: the press at y 200 sounds key 64, the move to y
  // 220 sounds 62, and the release sends -1.
  const auto nothingElse = [](const FakeRoll& v) {
    return v.bands.size() + v.scales.size() + v.widths.size() + v.keys.size() + v.shuttled.size() + v.zooms.size() +
           static_cast<std::size_t>(v.timeAxisChanges);
  };
  const Case cases[] = {
      {"zoom mode",
       [](FakeRoll& v) { v.zoom = v.stripEdge = true; },
       {300, 200},
       [](const FakeRoll& v) { return v.zooms.size() == 1 && !v.captured; }},
      {"the shuttle before the ruler's foot",
       [](FakeRoll& v) { v.shuttle = v.rulerBottom = true; },
       {300, 19},
       [](const FakeRoll& v) { return v.shuttled.size() == 2 && v.shuttleEnds == 1; }},
      {"the shuttle not over the strip",
       [](FakeRoll& v) { v.shuttle = true; },
       {50, 200},
       [](const FakeRoll& v) { return !v.keys.empty() && v.shuttled.empty(); }},
      {"the ruler's foot before a measure's edge",
       [](FakeRoll& v) { v.rulerBottom = true, v.rulerEdge = 1; },
       {300, 19},
       [](const FakeRoll& v) { return v.scales.size() == 1; }},
      {"a measure's edge before the strip's",
       [](FakeRoll& v) { v.rulerEdge = 0, v.stripEdge = true; },
       {300, 10},
       [](const FakeRoll& v) { return v.timeAxisChanges == 1; }},
      {"the strip's edge before a key's",
       [](FakeRoll& v) {
         v.stripEdge = true, v.keyEdge = KeyEdge{15, 200};
       },
       {100, 200},
       [](const FakeRoll& v) { return v.widths.size() == 1; }},
      {"a key's edge before its key",
       [](FakeRoll& v) {
         v.keyEdge = KeyEdge{15, 200};
       },
       {50, 200},
       [](const FakeRoll& v) { return v.scales.size() == 1; }},
      {"a key",
       [](FakeRoll&) {},
       {50, 200},
       [](const FakeRoll& v) { return v.keys.size() == 3 && v.keys.back() == -1; }},
      {"no keys in a view of all tracks",
       [](FakeRoll& v) { v.allTracks = true; },
       {50, 200},
       [](const FakeRoll& v) { return v.keys.empty() && v.bands.empty(); }},
      {"a band on empty ground", [](FakeRoll&) {}, {300, 200}, [](const FakeRoll& v) { return v.bands.size() == 1; }},
      {"no band in the ruler", [](FakeRoll&) {}, {300, 10}, [](const FakeRoll& v) { return v.bands.empty(); }},
  };
  // Each case has a view of its own, as the recorded lists would otherwise add up. A shuttle must
  // be reported from the press to the release and only for a press right of the strip's edge at x
  // 100.
  for (const Case& c : cases) {
    FakeRoll view;
    c.set(view);
    PianoRollGestures gestures(view);
    gestures.Press(0, c.p);
    EXPECT_EQ(gestures.Shuttling(), view.shuttle && c.p.x >= 100 && !view.zoom) << c.what;
    gestures.Move(MK_LBUTTON, {c.p.x + 40, c.p.y + 20});
    gestures.Release(0, {c.p.x + 40, c.p.y + 20});
    EXPECT_TRUE(c.done(view)) << c.what;
    EXPECT_LE(nothingElse(view), 3u) << c.what;
    EXPECT_FALSE(gestures.Shuttling()) << c.what;
  }
}

// In step time the press goes to the document as a position, and neither a shuttle nor a band
// follows. The later moves are an item gesture's, where the edge hover sets the cursor. The
// release at x 310 is tick 210, which the default grid rounds to 216.
TEST(PianoRollGestures, AfterAStepTimePressTheMouseIsTheItemsAgain) {
  FakeRoll view;
  view.stepTime = true;
  view.doc.ctx.extent = 2000;
  PianoRollGestures gestures(view);
  gestures.Press(0, {300, 200});
  EXPECT_TRUE(view.captured);
  EXPECT_FALSE(gestures.Shuttling());
  view.stripEdge = true;
  gestures.Move(MK_LBUTTON, {310, 200});
  EXPECT_EQ(view.cursor, kZoneRight) << "the hover, not a band";
  gestures.Release(0, {310, 200});
  EXPECT_TRUE(view.bands.empty());
  EXPECT_EQ(view.doc.ctx.cursorStart, 216) << "a click's time";
}

// Zooming in halves an extent and zooming out doubles it; the axis that the region does not govern
// is passed on unchanged. Since the fake's ZoomTo leaves the layout alone, dc still holds the
// mapping of the press when the expected logical point is worked out.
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

// The limit is the extent of 1000, not the song length of 600: x 1100 is tick 1000 and still
// counts, x 1101 does not. Times outside are dropped rather than moved to the nearest end. The
// release at the time already sent adds no further entry, but it does end the shuttle and put the
// cursor back.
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

// The press is complete in itself: it answers false and shows no shuttle cursor. Here x 90 is tick
// -10 and is brought up to 0, where a shuttle's drag would drop it.
TEST(ShuttleGesture, InStepTimeThePressOnlyMovesTheStepPosition) {
  FakeRoll view;
  view.stepTime = true;
  ShuttleGesture g(view);
  EXPECT_FALSE(g.Press(0, {90, 200}));
  EXPECT_EQ(view.shuttled, (std::vector<std::pair<std::int32_t, bool>>{{0, true}})) << "never before the song";
  EXPECT_TRUE(view.shuttleCursors.empty());
}

// A bottom edge adds the distance dragged to the old height and a top edge subtracts it. From 12
// pixels, a top edge moved from 100 to 106 leaves 6, and moved to 94 gives 18. The result stops at
// 1: a bottom edge taken 50 pixels up would give -38.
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

// The new extent is the old one times old width over new width, and the origin is then moved to
// hold the measure's start. With measures of 384 ticks at two ticks a pixel, the start lies 192
// pixels from the edge. At four ticks a pixel, holding it there would need an origin of 384 - 768
// = -384, so the origin stops at 0 instead.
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

// y 200 is key 64, 255 is 60 and 240 is 61. The move without the button and those outside the
// keyboard send nothing, and the release sends -1 to end the sound.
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
    // The move to half the release's x leaves no entry of its own, so the width is set once, at
    // the release. A drag back to where it began still sets the old width, as {101, 101, 100}
    // shows.
    Drive(g, 0, {{c.pressX, 200}, {c.releaseX / 2, 200}, {c.releaseX, 200}});
    EXPECT_EQ(view.widths, std::vector<int>{c.width}) << c.pressX << " to " << c.releaseX;
  }
}

}  // namespace
}  // namespace qv::midviews
