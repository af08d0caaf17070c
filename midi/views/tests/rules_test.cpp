#include <gtest/gtest.h>

#include "midi/model/tests/test_doc.h"
#include "midi/views/graphic_items.h"
#include "midi/views/mid_dc.h"
#include "midi/views/view_rules.h"

namespace qv::midviews {
namespace {

TEST(MidDC, ConversionsRoundHalvesUpwardsAlsoForNegativeProducts) {
  CMidDC dc;
  dc.SetWindowExt(10, 10);
  dc.SetViewportExt(1, 1);
  struct Case {
    std::int32_t x, px;
  };
  for (const Case c : {Case{-15, -1}, {-16, -2}, {15, 2}, {14, 1}, {-14, -1}, {0, 0}, {5, 1}, {-5, 0}})
    EXPECT_EQ(dc.XToPixel(c.x), c.px) << c.x;
  // Back again, with the viewport's origin and the inverse ratio.
  dc.SetWindowExt(1000, 1000);
  dc.SetViewportExt(100, -100);
  dc.SetViewportOrg(20, 300);
  dc.SetWindowOrg(500, 0);
  EXPECT_EQ(dc.PixelToX(20), 500);
  EXPECT_EQ(dc.PixelToX(21), 510);
  EXPECT_EQ(dc.PixelToY(290), 100);  // y grows upwards
  EXPECT_EQ(dc.YToPixel(-100), 310);
  EXPECT_EQ(dc.PixelsToSizeX(3), 30);
  EXPECT_EQ(dc.SizeYToPixels(128), -13);
}

TEST(MidDC, AZeroViewportGivesZeroAndFarTimesDoNotOverflow) {
  CMidDC dc;
  dc.SetWindowExt(16000, 4096);
  dc.SetViewportExt(0, 0);
  EXPECT_EQ(dc.PixelToX(123), 0);
  EXPECT_EQ(dc.PixelToY(-7), 0);
  EXPECT_EQ(dc.PixelsToSizeX(50), 0);
  // 3 million ticks at a 1000-pixel viewport: the product needs 64 bits.
  dc.SetWindowExt(1000, 1000);
  dc.SetViewportExt(1000, 1000);
  EXPECT_EQ(dc.XToPixel(3'000'000), 3'000'000);
  EXPECT_EQ(dc.PixelToX(3'000'000), 3'000'000);
}

TEST(MidDC, KeyRowsAndBoxes) {
  EXPECT_EQ(MviewKeyFromY(kLogYMin - 1), 0);
  EXPECT_EQ(MviewKeyFromY(kLogYMin), 0);
  EXPECT_EQ(MviewKeyFromY(kLogYMin + 128), 1);
  EXPECT_EQ(MviewKeyFromY(kLogYMax), 95);
  EXPECT_EQ(MviewKeyFromY(kLogYMax * 4), 95);
  std::int32_t low = 0, high = 0;
  MviewKeyToYRange(95, &low, &high);
  EXPECT_EQ(low, kLogYMax - 128);
  EXPECT_EQ(high, kLogYMax);
  MviewKeyToYRange(0, &low, nullptr);
  EXPECT_EQ(low, kLogYMin);
  // A note bar: half its velocity (at least 1) either side of the row's
  // middle, which lies 64 units up the row.
  for (const auto& [velocity, half] : {std::pair{100, 50}, {127, 63}, {1, 1}, {0, 1}}) {
    MviewNoteBarYRange(3, velocity, &low, &high);
    EXPECT_EQ(low, kLogYMin + 3 * 128 + 64 - half) << velocity;
    EXPECT_EQ(high, kLogYMin + 3 * 128 + 64 + half) << velocity;
  }

  EXPECT_TRUE(MviewIsRangeEmpty(MviewEmptyBox()));
  LogRect r{10, -5, 2, 7};
  MviewNormaliseRect(r);
  EXPECT_EQ(r, (LogRect{2, 7, 10, -5}));
  EXPECT_FALSE(MviewIsRangeEmpty(r));
}

// ---- graphic items ----

struct Canvas : ItemCanvas {
  void DrawFrame(const qv::gdi::Rect& r) override { frames.push_back(r); }
  void Capture(bool on) override { captured = on; }
  void SetItemCursor(int zone) override { cursor = zone; }
  std::vector<qv::gdi::Rect> frames;
  bool captured = false;
  int cursor = 0;
};

TEST(GraphicItems, HitZonesOfNarrowAndWideItems) {
  CMidGraphicItem narrow, wide;
  const qv::gdi::Rect n{100, 10, 106, 30}, w{100, 10, 120, 30};
  narrow.SetOwner(kItemEvent, &n);
  wide.SetOwner(kItemEvent, &w);
  narrow.SetFlags(kItemMove | kItemLeft | kItemRight);
  wide.SetFlags(kItemMove | kItemLeft | kItemRight);
  struct Case {
    const CMidGraphicItem* item;
    int x, y, zone;
  };
  const Case cases[] = {
      {&narrow, 98, 20, kZoneLeft},  // 2 pixels left: the outer margin
      {&narrow, 97, 20, kZoneNone},  // 3 pixels left
      {&narrow, 108, 20, kZoneRight}, {&narrow, 103, 20, kZoneInside},
      {&wide, 99, 20, kZoneNone},  // no outer margin on a wide item
      {&wide, 101, 20, kZoneLeft},    {&wide, 110, 20, kZoneInside},
      {&wide, 118, 20, kZoneRight},   {&wide, 110, 40, kZoneNone},
  };
  for (const Case& c : cases) EXPECT_EQ(c.item->HitZoneAt(c.x, c.y), c.zone) << c.x << "," << c.y;
}

TEST(GraphicItems, SnapTable) {
  struct Case {
    int delta, step, out;
  };
  for (const Case c : {Case{7, 4, 8}, {-6, 4, -8}, {5, 1, 5}, {5, 0, 5}, {-1, 4, 0}, {2, 4, 4}, {-2, 4, -4}})
    EXPECT_EQ(MviewSnap(c.delta, c.step), c.out) << c.delta << "/" << c.step;
}

TEST(GraphicItems, EdgeDragStopsAtTheMinimumWidthAndATinyDragDrawsNothing) {
  CMidGraphicItemList list;
  Canvas canvas;
  auto* item = list.AddItem(std::make_unique<CMidGraphicItem>());
  const qv::gdi::Rect r{100, 10, 140, 30};
  item->SetOwner(kItemEvent, &r);
  item->SetFlags(kItemLeft | kItemRight | kItemMove);

  ASSERT_TRUE(list.OnLButtonDown(canvas, 0, 101, 20));
  EXPECT_EQ(item->dragZone, kZoneLeft);
  list.OnMouseMove(canvas, 0, 200, 20, true);  // far past the right edge
  EXPECT_EQ(item->dragRect.Width(), 2);
  EXPECT_EQ(item->dragRect.right, 140);
  EXPECT_TRUE(list.OnLButtonUp(canvas, 0, 200, 20));
  EXPECT_FALSE(canvas.captured);
  EXPECT_EQ(canvas.frames.size() % 2, 0u);  // every frame drawn was erased

  canvas.frames.clear();
  ASSERT_TRUE(list.OnLButtonDown(canvas, 0, 120, 20));
  list.OnMouseMove(canvas, 0, 121, 21, true);
  EXPECT_TRUE(canvas.frames.empty());
  list.OnLButtonUp(canvas, 0, 121, 21);
  EXPECT_EQ(item->dragRect, r);  // nothing to apply
}

// The window system may repaint the whole view while the button is down; the
// dragged item must survive it, or the drag is lost half way.
TEST(GraphicItems, ARepaintOfTheWholeViewDuringADragKeepsTheDraggedItem) {
  CMidGraphicItemList list;
  Canvas canvas;
  const qv::gdi::Rect client{0, 0, 400, 300};
  CMidGraphicItem* items[2];
  for (int i = 0; i < 2; ++i) {
    items[i] = list.AddItem(std::make_unique<CMidGraphicItem>());
    const qv::gdi::Rect r{100 + 100 * i, 10, 140 + 100 * i, 30};
    items[i]->SetOwner(kItemEvent, &r);
    items[i]->SetFlags(kItemMove);
  }
  ASSERT_TRUE(list.OnLButtonDown(canvas, 0, 120, 20));  // on item 0
  list.Purge(client, client);
  ASSERT_EQ(list.Count(), 1u) << "the other items go, to be drawn again";
  list.OnMouseMove(canvas, 0, 150, 20, true);
  EXPECT_EQ(items[0]->dragRect.left, 130);
  EXPECT_TRUE(list.OnLButtonUp(canvas, 0, 150, 20));
  EXPECT_EQ(items[0]->dragRect.left, 130) << "the drag is applied";
  list.Purge(client, client);
  EXPECT_TRUE(list.Empty()) << "after the release nothing is held";
}

TEST(GraphicItems, APressOnAGroupMemberArmsTheGroupAndALeftwardMoveReleasesFromTheTail) {
  CMidGraphicItemList list;
  Canvas canvas;
  std::vector<int> released;
  struct Recording : CMidGraphicItem {
    Recording(int n, std::vector<int>& out) : id(n), log(out) {}
    int OnLButtonUp(ItemCanvas& c, unsigned k, int x, int y) override {
      log.push_back(id);
      return EndDrag(c, k, x, y);
    }
    int id;
    std::vector<int>& log;
  };
  CMidGraphicItem* items[4];
  for (int i = 0; i < 4; ++i) {
    items[i] = list.AddItem(std::make_unique<Recording>(i, released));
    const qv::gdi::Rect r{100 + 50 * i, 10, 140 + 50 * i, 30};
    items[i]->SetOwner(kItemEvent, &r);
    items[i]->SetFlags(kItemMove | (i < 3 ? kItemGroup : 0));
  }
  ASSERT_TRUE(list.OnLButtonDown(canvas, 0, 170, 20));  // on item 1
  for (int i = 0; i < 3; ++i) EXPECT_EQ(items[i]->dragZone, kZoneInside) << i;
  EXPECT_EQ(items[3]->dragZone, kZoneNone);
  list.OnMouseMove(canvas, 0, 150, 20, true);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(items[i]->dragRect.left, items[i]->rect.left - 20) << i;
  EXPECT_EQ(items[3]->dragRect, qv::gdi::Rect{});
  list.OnLButtonUp(canvas, 0, 150, 20);
  // Newest first is 3, 2, 1, 0: released from the tail, the group only.
  EXPECT_EQ(released, (std::vector<int>{0, 1, 2}));
}

// ---- rules ----

TEST(ViewRules, SnappingToTheGridOfTheMeasure) {
  midi::testing::Doc doc;
  doc.ctx.snap = 24;
  struct Case {
    std::int64_t t, nearest, up;
  };
  for (const Case c :
       {Case{48, 48, 48}, {60, 72, 72}, {59, 48, 72}, {49, 48, 72}, {0, 0, 0}, {396, 408, 408}, {395, 384, 408}}) {
    EXPECT_EQ(SnapTimeNearest(doc.ctx, c.t), c.nearest) << c.t;
    EXPECT_EQ(SnapTimeUp(doc.ctx, c.t), c.up) << c.t;
  }
  for (const bool off : {true, false}) {
    doc.ctx.snapOn = !off;
    doc.ctx.snap = off ? 24 : 0;
    EXPECT_EQ(SnapTimeNearest(doc.ctx, 59), 59);
    EXPECT_EQ(SnapTimeUp(doc.ctx, 59), 59);
  }
}

TEST(ViewRules, PlayRangeMeasuresAndTicks) {
  midi::testing::Doc doc;
  midi::CMeasureMap& map = doc.ctx.measureMap;
  constexpr std::int32_t kBar = 384, kUnset = midi::kUnsetTime;
  map.ExtendToTime(8 * kBar);
  ASSERT_EQ(map.GetMeasureLength(0), static_cast<std::uint32_t>(kBar));
  const int count = map.Count();
  struct Case {
    std::int32_t start, end;
    PlayRangeMeasures measures;
  };
  const Case cases[] = {
      {kUnset, kUnset, {0, 0}},                       // no range: the whole song
      {kUnset, 3 * kBar, {1, 3}},                     // only an end
      {kBar, 3 * kBar, {2, 3}},                       // whole measures
      {kBar + 16, 3 * kBar, {3, 3}},                  // a start inside a measure begins at the next
      {kBar, 3 * kBar - 10, {2, 2}},                  // an end inside a measure stops before it
      {3 * kBar, kBar, {4, 0}},                       // an end before the start is no end
      {kBar, kUnset, {2, 0}},                         // open to the song's end
      {0, map.GetMeasureEnd(count - 1), {1, count}},  // the last measure's end is past the map
  };
  for (const Case& c : cases)
    EXPECT_EQ(MviewPlayRangeMeasures(map, c.start, c.end), c.measures) << c.start << ".." << c.end;

  struct Back {
    PlayRangeMeasures measures;
    PlayRangeTimes times;
  };
  const Back backs[] = {
      {{0, 0}, {kUnset, kUnset}},
      {{1, 3}, {kUnset, 3 * kBar}},
      {{2, 3}, {kBar, 3 * kBar}},
      {{3, 2}, {2 * kBar, kUnset}},
      {{2, 2}, {kBar, 2 * kBar}},
      {{count + 5, count + 9}, {(count - 1) * kBar, count * kBar}},  // beyond the map: its last measure
  };
  for (const Back& b : backs)
    EXPECT_EQ(MviewPlayRangeTimes(map, b.measures), b.times) << b.measures.first << ".." << b.measures.last;
}

TEST(ViewRules, ZoomStepsStayWithinTheLimits) {
  EXPECT_EQ(ZoomHalf(16000), 8000);
  EXPECT_EQ(ZoomHalf(4097), 2049);
  EXPECT_EQ(ClampWindXExt(ZoomHalf(129)), 128);
  // Zooming out doubles until the limit.
  std::int64_t e = 16000;
  std::vector<std::int64_t> steps;
  for (int i = 0; i < 3; ++i) steps.push_back(e = ClampWindXExt(2 * e));
  EXPECT_EQ(steps, (std::vector<std::int64_t>{32000, 32768, 32768}));
  EXPECT_EQ(ClampWindYExt(20000), 16384);
  EXPECT_EQ(ClampWindYExt(100), 128);
}

TEST(ViewRules, HorizontalScrollTargets) {
  EXPECT_EQ(HorzShiftFor(100000), 2);
  EXPECT_EQ(HorzShiftFor(32767), 0);
  EXPECT_EQ(HorzShiftFor(32768), 1);
  constexpr std::int64_t kMeasure = 384, kEnd = 100 * kMeasure;
  const std::int64_t w = 3 * kMeasure + kMeasure / 2;  // 3.5 measures visible
  struct Case {
    unsigned code;
    std::int64_t pos, origin, out;
  };
  const Case cases[] = {
      {kPageDown, 0, 0, 3 * kMeasure},  // a page of 3.5 measures scrolls 3
      {kPageUp, 0, 10 * kMeasure, 7 * kMeasure},
      {kLineDown, 0, 0, kMeasure},
      {kLineUp, 0, 0, 0},            // not before the start
      {kThumbTrack, 1000, 0, 3840},  // 1000 << 2 = 4000, down to a measure
      {kTop, 0, 5000, 0},
      {kBottom, 0, 0, kEnd - w},
      {kLineDown, 0, kEnd - w, kEnd - w},  // not past the end
  };
  for (const Case& c : cases)
    EXPECT_EQ(HorzScrollTarget(c.code, c.pos, c.origin, kMeasure, w, 2, 0, kEnd), c.out) << c.code;
  // A song shorter than the window: the upper bound wins.
  EXPECT_EQ(HorzScrollTarget(kLineDown, 0, 0, kMeasure, 5000, 0, 0, 2000), -3000);
}

TEST(ViewRules, VerticalScrollTargetsStayInTheKeyRange) {
  const std::int64_t h = 20 * kKeyHeight + 50;
  struct Case {
    unsigned code;
    std::int64_t pos, origin, out;
  };
  const Case cases[] = {
      {kLineUp, 0, 0, 128},
      {kLineDown, 0, 0, -128},
      {kPageUp, 0, 0, 20 * 128},
      {kPageDown, 0, 0, -20 * 128},
      {kTop, 0, 0, kLogYMax - h / 2},
      {kBottom, 0, 0, kLogYMin + h / 2},
      {kLineUp, 0, kLogYMax - h / 2, kLogYMax - h / 2},
      {kThumbTrack, kLogYMin + h / 2, 0, kLogYMax - h / 2},  // the bar's top is the highest key
  };
  for (const Case& c : cases) EXPECT_EQ(VertScrollTarget(c.code, c.pos, c.origin, h), c.out) << c.code;
}

TEST(ViewRules, KeyNames) {
  struct Case {
    int note;
    const char* name;
    bool black;
  };
  for (const Case c : {Case{60, "C-5", false},
                       {61, "C#-5", true},
                       {12, "C-1", false},
                       {107, "B-8", false},
                       {0, "C-0", false},
                       {70, "A#-5", true},
                       {127, "G-10", false}}) {
    EXPECT_EQ(KeyName(c.note), c.name);
    EXPECT_EQ(IsBlackKey(c.note), c.black) << c.note;
  }
  EXPECT_EQ(KeyName(128), "");
  EXPECT_EQ(KeyName(-1), "");
}

TEST(ViewRules, KaraokeBallAndLines) {
  EXPECT_EQ(KaraokeAmplitude(100), 18);
  EXPECT_EQ(KaraokeAmplitude(1000), 170);
  EXPECT_LE(KaraokeAmplitude(65), 0);
  EXPECT_EQ(KaraokeLineTop(KaraokeAmplitude(65), 0, 40), 16);  // no ball: the first line at 16
  EXPECT_EQ(KaraokeLineTop(18, 0, 40), 66);
  EXPECT_EQ(KaraokeLineTop(18, 2, 40), 66 + 2 * 45);
  // 6/8 at 96 ticks a quarter: a beat is an eighth (48), a quarter ball
  // bounces every two eighths.
  EXPECT_EQ(KaraokeBallPeriod(48, 4, 8), 96);
  EXPECT_EQ(KaraokeBallPeriod(96, 8, 4), 48);
  EXPECT_EQ(KaraokeBallPeriod(96, 4, 0), 0);  // a broken measure: no bounce
  EXPECT_EQ(KaraokeLift(10, 0, 50), 0);
  EXPECT_EQ(KaraokeLift(0, 96, 50), 0);
  EXPECT_EQ(KaraokeLift(48, 96, 50), 49);  // the top of the arc (sin of 1.57)
  EXPECT_EQ(KaraokeFade(100, 200), 119);
  EXPECT_EQ(KaraokeFade(100, 0), 238);  // a window too narrow for the ball
  EXPECT_EQ(KaraokeFade(-5, 200), 0);
}

}  // namespace
}  // namespace qv::midviews
