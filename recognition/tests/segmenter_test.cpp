#include <gtest/gtest.h>

#include <vector>

#include "recognition/engine/localizer.h"
#include "recognition/engine/segmenter.h"
#include "stave_fixture.h"

namespace qv::rec {
namespace {

struct Counter : IRecProgress {
  int pos = 0, calls = 0;
  bool Advance(int d) override {
    ++calls;
    pos += d;
    return true;
  }
  bool SetPos(int p) override {
    pos = p;
    return true;
  }
  int Pos() const override { return pos; }
};

// Takes as a rest (kind `kind`) every box at least `minHeight` high.
struct RestTaker : ISegmentClassifiers {
  int kind = 4, minHeight = 10;
  std::vector<SegBox> offered;
  bool ClassifyRest(SegBox& box, int, int& k) override {
    offered.push_back(box);
    k = kind;
    return box.bottom - box.top >= minHeight;
  }
};

// A page of one stave (lines at 100..140, x 100..900) with a blob on it.
struct SegPage {
  RecPackedPage bitmap;
  PageAnalysis page;
  SegPage() {
    const int w = 1000, h = 300;
    bitmap.info = {w, h, ((w + 31) >> 3) & ~3, 0, 1};
    bitmap.info.byteSize = static_cast<std::uint32_t>(bitmap.info.bytesPerRow * h);
    bitmap.bits.assign(bitmap.info.byteSize, 0xFF);
    for (int l = 0; l < 5; ++l) Fill(100, 100 + 10 * l, 900, 101 + 10 * l);
    Fill(400, 104, 416, 136);  // the blob
    page.BuildRuns(bitmap);
    page.info = bitmap.info;
    page.staves = fixture::StaveTable({fixture::LevelStave(100, 10, 100, 900)});
  }
  void Fill(int l, int t, int r, int b) {
    for (int y = t; y < b; ++y)
      for (int x = l; x < r; ++x)
        bitmap.bits[static_cast<std::size_t>(bitmap.info.height - 1 - y) * bitmap.info.bytesPerRow + (x >> 3)] &=
            static_cast<std::uint8_t>(~(0x80 >> (x & 7)));
  }
};

TEST(Segmenter, OneStaveGivesThreeBandsAndTheBlobBecomesARest) {
  CLocalizer engine;
  SegPage p;
  RestTaker rests;
  CLocSegmenter s(engine, p.page, rests, seg::kStaveBands | seg::kGapBands | seg::kRests);
  Counter progress;
  ASSERT_TRUE(s.Run(&progress));
  ASSERT_EQ(s.Bands().size(), 3u);
  EXPECT_EQ(s.Bands()[0].bottom, 100);
  EXPECT_EQ(s.Bands()[1].top, 100 - 20);
  EXPECT_EQ(s.Bands()[2].top, 140);
  EXPECT_EQ(progress.calls, 3 + 1);  // one step per band, one per hundred boxes
  ASSERT_EQ(engine.rests.GetCount(), 1);
  const RecRect r = engine.rests.GetItem(0).bounds;
  EXPECT_LE(std::abs(r.left - 400), 2);
  EXPECT_LE(std::abs(r.right - 416), 2);
  EXPECT_EQ(engine.rests.GetItem(0).extra, 4);
  RecClearEngine(engine);

  // The first run of a page aims its steps below 500.
  Counter early;
  CLocSegmenter marks(engine, p.page, rests, seg::kMarkRun);
  marks.Run(&early);
  EXPECT_EQ(early.pos, 3 * (200 / 3));  // no boxes in the gaps: nothing to classify
  PageAnalysis none;
  EXPECT_FALSE(CLocSegmenter(engine, none, rests, seg::kMarkRun).Run(nullptr));
}

// The engine's run over the staves: a stave band reaches half the stave's
// height past its outer lines, so a whole note on the second ledger line
// above is cut at the band's edge; its part in the gap band joins it again.
// And a sign printed in two parts that no classifier takes alone is taken
// as a pair.
TEST(Segmenter, TheStaveRunJoinsHeadsCutByTheBandEdgeAndTakesPairs) {
  CLocalizer engine;
  SegPage p;
  // Ledger lines at 90 and 80 and a hollow head 16 x 11 centred on 80:
  // the stave band starts at 100 - 40 / 2 = 80.
  p.Fill(490, 90, 522, 91);
  p.Fill(490, 80, 522, 81);
  for (int y = 75; y < 86; ++y)
    for (int x = 498; x < 514; ++x) {
      const double dx = (x + 0.5 - 506) / 8, dy = (y + 0.5 - 80.5) / 5.5;
      const double r = dx * dx + dy * dy;
      if (r <= 1 && r >= 0.35) p.Fill(x, y, x + 1, y + 1);
    }
  // Two bars 6 pixels apart in the stave, each too small to be a sign.
  p.Fill(700, 114, 706, 118);
  p.Fill(712, 114, 718, 118);
  p.page.BuildRuns(p.bitmap);
  struct Taker : ISegmentClassifiers {
    bool whole = false, pair = false;
    bool FindWholeNote(const SegBox& b, int) override {
      // Runs end one short of the ink's last row and column.
      const bool all = b.Left() <= 500 && b.right >= 512 && b.top <= 76 && b.bottom >= 84 && b.right < 600;
      whole = whole || all;
      return all;
    }
    bool ClassifyRest(SegBox& b, int, int& kind) override {
      kind = 4;
      const bool both = b.Left() <= 700 && b.right >= 717 && b.Left() >= 690 && b.right <= 730;
      pair = pair || both;
      return both;
    }
  } taker;
  CLocSegmenter s(engine, p.page, taker, seg::kStaveRun);
  ASSERT_TRUE(s.Run(nullptr));
  EXPECT_TRUE(taker.whole);
  EXPECT_TRUE(taker.pair);
  EXPECT_EQ(engine.rests.GetCount(), 1);
  RecClearEngine(engine);
}

TEST(Segmenter, BoxesMergeOnlyWhenACornerLiesInside) {
  CLocalizer engine;
  SegPage p;
  ISegmentClassifiers nothing;
  CLocSegmenter s(engine, p.page, nothing, 0);
  s.AddBox({100, 50, 200, 60}, true);
  s.AddBox({140, 20, 160, 100}, true);  // a cross: no corner inside the other
  EXPECT_EQ(s.Boxes().size(), 2u);
  s.AddBox({190, 55, 230, 70}, true);  // meets the first: merged, and on
  ASSERT_EQ(s.Boxes().size(), 2u);
  EXPECT_EQ(s.Boxes()[1].right, 230);
}

TEST(Segmenter, BoxesMeetAtCornersEdgesIncludedEitherWay) {
  const SegBox a{100, 50, 200, 60};
  struct Case {
    SegBox b;
    bool meet;
  } cases[] = {
      {{200, 60, 220, 80}, true},    // corner on corner
      {{201, 55, 220, 58}, false},   // one column to the right
      {{120, 52, 130, 58}, true},    // wholly inside
      {{90, 40, 210, 70}, true},     // wholly around
      {{140, 20, 160, 100}, false},  // a cross
      {{-150, 55, 160, 90}, true},   // a used box: its left edge negated
      {{150, 61, 160, 90}, false},   // one row below
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.b.left << "," << c.b.top << "," << c.b.right << "," << c.b.bottom);
    EXPECT_EQ(RecBoxesMeet(a, c.b), c.meet);
    EXPECT_EQ(RecBoxesMeet(c.b, a), c.meet);
  }
}

// A flag rest's lower part is tried with the box above it: the union is
// taken when it reads as a rest; when it does not (the box above is the
// flag of the note before), the lower part stays the rest it was read as,
// of its own kind, though the refused trial cleared the kind it was given.
TEST(Segmenter, FlagRestTakesTheBoxAboveWithIt) {
  struct Case {
    bool unionIsRest;
    int top, kind;
  };
  for (const Case& c : {Case{true, 50, 5}, Case{false, 62, 6}}) {
    SCOPED_TRACE(c.unionIsRest);
    CLocalizer engine;
    SegPage p;
    struct FlagRest : ISegmentClassifiers {
      bool unionIsRest = true;
      int calls = 0;
      bool ClassifyRest(SegBox&, int, int& kind) override {
        ++calls;
        // The lower part, then the union: a refusal leaves no kind.
        const bool rest = calls == 1 || (calls == 2 && unionIsRest);
        kind = rest ? 7 - calls : 0;
        return rest;
      }
    } flag;
    flag.unionIsRest = c.unionIsRest;
    CLocSegmenter s(engine, p.page, flag, seg::kRests);
    s.AddBox({400, 50, 420, 60}, false);  // upper part
    s.AddBox({400, 62, 420, 90}, false);
    SegBox lower = s.Boxes()[1];
    ASSERT_TRUE(s.ClassifyBox(lower));
    EXPECT_EQ(s.Boxes()[0].Used(), c.unionIsRest);
    EXPECT_EQ(lower.top, c.top);
    ASSERT_EQ(engine.rests.GetCount(), 1);
    EXPECT_EQ(engine.rests.GetItem(0).extra, c.kind);
    RecClearEngine(engine);
  }
}

TEST(Segmenter, ProfileRunsAndSignRuns) {
  const std::vector<int> prof = {0, 1, 3, 1, 0, 2, 2, 2};
  int start = 0, end = 0;
  bool found = false;
  int next = RecFindProfileRun(0, 8, 1, prof, start, end, found);
  ASSERT_TRUE(found);
  EXPECT_EQ(start, 2);  // an entry equal to the threshold does not start a run
  EXPECT_EQ(end, 4);    // ... but continues one
  next = RecFindProfileRun(next, 8, 1, prof, start, end, found);
  ASSERT_TRUE(found);
  EXPECT_EQ(start, 5);
  EXPECT_EQ(end, 7);  // reaching the end stops one short
  RecFindProfileRun(next, 8, 1, prof, start, end, found);
  EXPECT_FALSE(found);

  std::vector<int> d = {2, 3, -1, -4, 0, 5, 0, -2};
  RecCollapseSignRuns(d);
  EXPECT_EQ(d, (std::vector<int>{5, 0, 0, -5, 0, 5, 0, -2}));
  EXPECT_TRUE(RecCanJoinBoxes({0, 0, 10, 10}, {12, 0, 20, 10}, 20));
  EXPECT_FALSE(RecCanJoinBoxes({0, 0, 10, 10}, {2, 2, 8, 8}, 20));
  EXPECT_FALSE(RecCanJoinBoxes({0, 0, 10, 10}, {12, 0, 25, 10}, 20));
}

}  // namespace
}  // namespace qv::rec

namespace qv::rec {
namespace {

// Two staves: lines 100..140 and 200..240.
PageStaveTable TwoStaves() {
  return fixture::StaveTable({fixture::LevelStave(100, 10, 100, 900), fixture::LevelStave(200, 10, 100, 900)});
}

TEST(Arpeggios, StrokeBrokenByTheGapJoinsAcrossStavesAndTheListIsCapped) {
  const PageStaveTable t = TwoStaves();
  CLocArpeggioCollector c;
  ASSERT_EQ(c.AddStroke({300, 95, 306, 150}, 0, t), 1);
  EXPECT_EQ(c.TopStave(0), 0);
  EXPECT_EQ(c.BottomStave(0), 0);
  ASSERT_EQ(c.AddStroke({301, 158, 307, 245}, 1, t), 1);  // continues it downwards
  ASSERT_EQ(c.Count(), 1);
  EXPECT_EQ(c.Stroke(0).bottom, 245);
  EXPECT_EQ(c.TopStave(0), 0);
  EXPECT_EQ(c.BottomStave(0), 1);

  CLocArpeggioCollector full;
  for (int i = 0; i < CLocArpeggioCollector::kMaxStrokes; ++i)
    ASSERT_EQ(full.AddStroke({100 + 50 * i, 100, 104 + 50 * i, 140}, 0, t), 1);
  EXPECT_EQ(full.AddStroke({9000, 100, 9004, 140}, 0, t), 0);  // the 101st
  EXPECT_EQ(full.Count(), CLocArpeggioCollector::kMaxStrokes);
}

TEST(Arpeggios, WavyStrokesOfTheSegmentationAreCollected) {
  CLocalizer engine;
  SegPage p;
  struct Wavy : ISegmentClassifiers {
    bool TestWavyStroke(SegBox&, int) override { return true; }
  } wavy;
  CLocSegmenter s(engine, p.page, wavy, seg::kStaveBands | seg::kWavy);
  s.Run(nullptr);
  EXPECT_EQ(engine.arpeggios.Count(), 1);
  RecClearEngine(engine);
  EXPECT_EQ(engine.arpeggios.Count(), 0);
}

}  // namespace
}  // namespace qv::rec
