#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "recognition/engine/localizer.h"
#include "recognition/stages.h"
#include "recognition/symbol_driver.h"
#include "recognition/writers/score_writer.h"
#include "score/store/store.h"
#include "score/store/tests/store_fixture.h"
#include "stave_fixture.h"

namespace qv::rec {
namespace {

// Records the passes in order; answers as the test sets them.
struct RecordingPasses : ISymbolPasses {
  std::vector<std::string> calls;
  std::vector<int> clefs = std::vector<int>(kMaxStaves, 0);
  std::vector<int> clefRight = std::vector<int>(kMaxStaves, 0);
  int zonesUpTo = 0;                              // SetupMeasureZones answers 1 for measures below this
  std::vector<std::pair<int, int>> noteMeasures;  // (stave, measure) of the note passes
  std::size_t columns = 0;
  bool wrote = false;

  void Log(const std::string& s) { calls.push_back(s); }
  int FindStartClef(SymbolContext& ctx, int s, RecRect& r) override {
    Log("clef" + std::to_string(s));
    columns = ctx.measures.size();
    if (!clefs[static_cast<std::size_t>(s)]) return 0;
    r = {100, 90, clefRight[static_cast<std::size_t>(s)], 170};
    return clefs[static_cast<std::size_t>(s)];
  }
  void FindTimeSignatures(SymbolContext&, int c) override { Log("time" + std::to_string(c)); }
  int SetupMeasureZones(SymbolContext&, int s, int m, ZoneRecord&) override {
    noteMeasures.push_back({s, m});
    return m < zonesUpTo;
  }
  void SegmentPage(SymbolContext&) override { Log("segment"); }
  void RunNotePass(SymbolContext&, int s) override { Log("notes" + std::to_string(s)); }
  void CollectStems(SymbolContext&) override { Log("stems"); }
  void RunMaskStage(SymbolContext&) override { Log("mask"); }
  void RunCurveStage(SymbolContext&) override { Log("curves"); }
  void WriteObjects(SymbolContext& ctx) override {
    wrote = true;
    ISymbolPasses::WriteObjects(ctx);
  }
};

struct CancelAt : IRecProgress {
  int cancelOnCall = -1, callsMade = 0, pos = 0;
  bool Advance(int d) override { return Step(pos + d); }
  bool SetPos(int p) override { return Step(p); }
  int Pos() const override { return pos; }
  bool Step(int p) {
    pos = p;
    return callsMade++ != cancelOnCall;
  }
};

// Two staves in one system (piano), 2000 wide; stave 0 has barlines at
// 600 and 1200, stave 1 at 600, 1200 and 1500.
struct SymbolFixture {
  test::StoreFixture f;
  CLocalizer engine;
  PageAnalysis page;
  RecPackedPage bitmap;
  RecPageOptions options;

  SymbolFixture() {
    f.BuildSystem({0, 1});
    f.Open(0, 0, 0, -1);
    StoCloseSystem(f.store, 0);
    page.info = {2400, 1000, 300, 300000, 1};
    page.staves =
        fixture::StaveTable({fixture::LevelStave(100, 20, 100, 2100), fixture::LevelStave(400, 20, 100, 2100)});
    page.staves.entries[0].JoinFlags = 4;
    page.staves.entries[1].JoinFlags = 8;
    AddBar(0, 600);
    AddBar(0, 1200);
    AddBar(1, 600);
    AddBar(1, 1200);
    AddBar(1, 1500);
    options.page = &bitmap;
  }
  void AddBar(int s, int x) {
    BarlineTable& b = page.staveBarlines[static_cast<std::size_t>(s)];
    if (b.header.next == 0) b.header.next = 1;
    b[b.header.next++] = {x, 100 + 300 * s, x + 4, 180 + 300 * s, 2};
  }
  int RecordBytes(int staff) {
    f.Open(0, 0, 0, staff);
    const int n = f.RecordBytes();
    StoCloseSystem(f.store, 0);
    return n;
  }
};

TEST(SymbolDriver, RunsThePassesInOrderOverAWideEnoughMeasureTable) {
  SymbolFixture x;
  RecordingPasses p;
  p.clefs = {1, 2};
  p.clefRight = {150, 190};  // the second stave's clef is wider
  ASSERT_EQ(RecRecognizeSymbols(x.engine, x.page, x.f.store, x.options, p, nullptr), 1);
  EXPECT_EQ(p.columns, 4u + 3u);  // the second stave's 3 barlines: next slot 4
  // Later time signatures only after the barlines that exist: columns 1 to 3,
  // none beyond the stave's end.
  const std::vector<std::string> want = {"clef0",   "clef1",  "time0",  "time1", "time2", "time3",
                                         "segment", "notes0", "notes1", "stems", "mask",  "curves"};
  EXPECT_EQ(p.calls, want);
  EXPECT_TRUE(p.wrote);
  // The music starts right of the wider clef on both staves.
  EXPECT_EQ(x.page.staveBarlines[0][1].right, 190);
  EXPECT_EQ(x.page.staveBarlines[1][1].right, 190);
  EXPECT_EQ(x.engine.clefs.GetCount(), 0);  // the engine is cleared after the page
  EXPECT_EQ(x.engine.CountStaves(), 0);
}

// Stopping after a stage runs the passes up to it and none after, writes
// nothing and leaves that stage's dump.
TEST(SymbolDriver, StopsAfterANamedStageWithItsDump) {
  const struct {
    const char* stage;
    std::size_t calls;  // of the full run's order above
  } cases[] = {{"start-signs", 3}, {"segment", 7}, {"stems", 10}, {"curves", 12}};
  for (const auto& c : cases) {
    SymbolFixture x;
    RecordingPasses p;
    RecStageStop stop{c.stage, {}, false};
    x.options.stop = &stop;
    EXPECT_EQ(RecRecognizeSymbols(x.engine, x.page, x.f.store, x.options, p, nullptr), 0) << c.stage;
    EXPECT_TRUE(stop.reached) << c.stage;
    EXPECT_FALSE(stop.dump.empty()) << c.stage;
    EXPECT_EQ(p.calls.size(), c.calls) << c.stage;
    EXPECT_FALSE(p.wrote) << c.stage;
    EXPECT_EQ(x.engine.CountStaves(), 0) << c.stage;  // cleared on a stop too
  }
}

// The page stages come first and every stage can be found by its one name.
TEST(SymbolDriver, StageListIsInPartOrderWithUniqueNames) {
  bool symbols = false;
  for (const RecStage& s : RecStages()) {
    if (s.part == StagePart::Symbols) symbols = true;
    EXPECT_FALSE(symbols && s.part == StagePart::Page) << s.name;
    EXPECT_EQ(RecFindStage(s.name), &s) << s.name;
    EXPECT_TRUE(s.dump && !s.description.empty()) << s.name;
  }
  EXPECT_EQ(RecFindStage("no-such-stage"), nullptr);
}

TEST(SymbolDriver, StaveWithoutBarlinesGetsAMeasureEndAtItsEnd) {
  SymbolFixture x;
  x.page.staveBarlines[0] = BarlineTable{};
  x.page.staveBarlines[0].header.next = 1;
  RecordingPasses p;
  p.zonesUpTo = 100;
  ASSERT_EQ(RecRecognizeSymbols(x.engine, x.page, x.f.store, x.options, p, nullptr), 1);
  const BarlineTable& b = x.page.staveBarlines[0];
  EXPECT_EQ(b[2].left, 2100 - 2 * x.page.U());
  EXPECT_EQ(b[2].right, 2100);
  EXPECT_EQ(LastMeasureSlot(b), 2);
  // The note passes of stave 0 ran up to that made-up record.
  bool reached = false;
  for (auto [s, m] : p.noteMeasures) reached |= s == 0 && m == 2;
  EXPECT_TRUE(reached);
}

TEST(SymbolDriver, CancelAtAnyProgressPointWritesNothing) {
  for (int call : {0, 1, 2}) {
    SymbolFixture x;
    RecordingPasses p;
    p.clefs = {1, 1};
    p.clefRight = {150, 150};
    const int before0 = x.RecordBytes(0), before1 = x.RecordBytes(1);
    CancelAt progress;
    progress.cancelOnCall = call;
    EXPECT_EQ(RecRecognizeSymbols(x.engine, x.page, x.f.store, x.options, p, &progress), 0) << call;
    EXPECT_FALSE(p.wrote) << call;
    EXPECT_EQ(x.RecordBytes(0), before0);
    EXPECT_EQ(x.RecordBytes(1), before1);
    EXPECT_EQ(x.engine.clefs.GetCount(), 0);
  }
}

TEST(SymbolDriver, ZoneScanOfEmptyZoneAndProfileRuns) {
  SymbolFixture x;
  RecordingPasses p;
  SymbolContext ctx{x.page, x.f.store, x.options, x.engine, {}, {}, {}, {}, {}, {}, {}};
  for (SegmentList& l : ctx.lists) l.Reset();
  ZoneRecord z;
  z.r[1] = {500, 100, 500, 200};  // no width
  EXPECT_EQ(RecScanMeasureZones(ctx, p, 0, z), 0);

  SegmentList out;
  out.Reset();
  RecExtractProfileRuns({0, 5, 7, 1, 0, 6, 6}, 100, 7, 5, out);
  ASSERT_EQ(out.ItemCount(), 2);
  EXPECT_EQ(std::vector<int>(out.words.begin() + 4, out.words.begin() + 12),
            (std::vector<int>{101, 2, 7, 0, 105, 2, 6, 0}));
  // A full list takes no more.
  SegmentList full;
  full.Reset(SegmentList::kSegmentWords - 2);
  RecExtractProfileRuns({9}, 0, 1, 1, full);
  EXPECT_EQ(full.ItemCount(), (SegmentList::kSegmentWords - 6) / 4);
  EXPECT_EQ(full.Used(), SegmentList::kSegmentWords - 2);
}

// Rectangles go in by left edge, then top edge, behind a list's header
// words; a full list takes none.
TEST(SymbolDriver, SegmentListInsertsRectanglesSorted) {
  SegmentList l;
  l.Reset(8);  // a header of two words more
  l.words[4] = 77;
  for (const RecRect& r :
       {RecRect{300, 50, 340, 60}, RecRect{100, 40, 120, 50}, RecRect{300, 20, 310, 30}, RecRect{200, 10, 220, 20}})
    ASSERT_TRUE(l.InsertSorted(r, 8));
  EXPECT_EQ(l.words[4], 77);
  EXPECT_EQ(std::vector<int>(l.words.begin() + 8, l.words.begin() + l.Used()),
            (std::vector<int>{100, 40, 120, 50, 200, 10, 220, 20, 300, 20, 310, 30, 300, 50, 340, 60}));
  SegmentList full;
  full.Reset(SegmentList::kSegmentWords - 2);
  EXPECT_FALSE(full.InsertSorted({1, 2, 3, 4}));
  EXPECT_EQ(full.Used(), SegmentList::kSegmentWords - 2);
}

}  // namespace
}  // namespace qv::rec
