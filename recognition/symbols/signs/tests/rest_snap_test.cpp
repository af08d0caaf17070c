#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <utility>
#include <vector>

#include "notation/layout/score_layout.h"
#include "page_painter.h"
#include "recognition/engine/chord_codes.h"
#include "recognition/engine/localizer.h"
#include "recognition/symbols/signs/curve_writer.h"
#include "recognition/symbols/signs/rests.h"
#include "recognition/symbols/whole_notes.h"
#include "score/store/notes.h"
#include "score/store/record_fields.h"
#include "score/store/record_tags.h"
#include "score/store/records.h"
#include "score/store/store.h"
#include "score/store/tests/store_fixture.h"
#include "sign_pages.h"

namespace qv::rec {
namespace {

TEST(RestSnap, BlockRestsMoveOntoTheNearestLine) {
  constexpr int kStaff = 80, q = kStaff / 4;  // one line space
  struct Case {
    const char* name;
    int kind, top, bottom;
    bool moved;
    int wantTop;
  };
  const Case cases[] = {
      {"whole rest half a space low hangs from line 2", rest::kWhole, q + q / 2, 2 * q, true, q},
      {"whole rest exactly on line 2", rest::kWhole, q, q + q / 2, true, q},
      {"whole rest two spaces above the staff stays", rest::kWhole, -2 * q, -q - q / 2, false, -2 * q},
      {"half rest a little high sits on the middle line", rest::kHalf, q + 4, 2 * q - 3, true, q + 7},
      {"half rest far below the staff stays", rest::kHalf, 7 * q, 7 * q + q / 2, false, 7 * q},
      {"quarter rests are never moved", rest::kQuarter, q + 3, 3 * q + 3, false, q + 3},
  };
  for (const Case& c : cases) {
    Rect16 r{100, static_cast<std::int16_t>(c.top), 120, static_cast<std::int16_t>(c.bottom)};
    RecSnapBlockRest(c.kind, kStaff, r);
    EXPECT_EQ(r.top, c.wantTop) << c.name;
    EXPECT_EQ(r.bottom - r.top, c.bottom - c.top) << c.name;
    EXPECT_EQ(r.left, c.moved ? 100 - q : 100) << c.name;
    EXPECT_EQ(r.right, c.moved ? 120 + q : 120) << c.name;
  }
}

// A level stave's five lines from y = 200, `space` apart.
StaveSample LinesFrom200(int space) {
  StaveSample lines;
  for (int i = 0; i < 5; ++i) lines.y[static_cast<std::size_t>(i)] = 200 + space * i;
  return lines;
}

// A rest with a fermata over it and four dots after it: the fermata goes
// into the record's ornament byte and three dots are counted, no more. A
// bare rest gets neither.
TEST(RestMarks, FermataAboveAndAtMostThreeDots) {
  test::PagePainter paint{400, 400};
  paint.Ring(200, 190, 22, 17, -1);
  paint.Ring(200, 182, 4, 0);
  for (int x : {222, 236, 250, 264}) paint.Ring(x, 240, 3.5, 0);
  paint.Box(190, 220, 210, 260);  // the rest
  paint.Box(90, 220, 110, 260);   // a bare one
  PageAnalysis page;
  page.BuildRuns(paint.Packed());
  const StaveSample lines = LinesFrom200(20);
  std::array<std::uint8_t, kStemRecordSize> stem{};
  EXPECT_EQ(RecMarkRest(page, {190, 220, 210, 260}, lines, stem.data()), 3);
  EXPECT_EQ(stem[kStemOrnamentByte], 2);
  EXPECT_EQ(stem[stem_field::kDots], 3);
  EXPECT_EQ(stem[stem_field::kPlayFermata], 0);  // no playback value given
  std::array<std::uint8_t, kStemRecordSize> bare{};
  EXPECT_EQ(RecMarkRest(page, {90, 220, 110, 260}, lines, bare.data(), 77), 0);
  EXPECT_EQ(bare[kStemOrnamentByte], 0);
  EXPECT_EQ(bare[stem_field::kPlayFermata], 0);
}

// At a small staff size (a fifth of a space is two pixels) a stem just
// past the dot window's edge, beside a dotted rest: the dot is the rest's.
TEST(RestMarks, StemJustPastTheWindowLeavesTheDot) {
  test::PagePainter paint{400, 400};
  paint.Box(190, 214, 200, 242);  // a rest; its dot window ends at x = 216
  paint.Ring(209, 221, 3, 0);     // its dot, in the upper space
  paint.Box(216, 150, 218, 300);  // a stem of the next note
  PageAnalysis page;
  page.BuildRuns(paint.Packed());
  const StaveSample lines = LinesFrom200(14);
  std::array<std::uint8_t, kStemRecordSize> stem{};
  EXPECT_EQ(RecMarkRest(page, {190, 214, 200, 242}, lines, stem.data()), 1);
}

// Written into a staff, a rest's fermata plays as the document says, and
// its vertical covers the rest, the fermata over it and the dot after it.
TEST(RestWriter, FermataPlaysAndTheVerticalCoversItsMarks) {
  qv::test::StoreFixture f;
  BuildOneStaffScore(f);  // staff 0 at (100, 100)-(2400, 180)
  test::PagePainter paint{1000, 400};
  paint.Ring(510, 90, 22, 17, -1);  // the fermata's arc and dot
  paint.Ring(510, 82, 4, 0);
  paint.Box(500, 120, 520, 160);  // the rest
  paint.Ring(532, 140, 3.5, 0);   // its dot
  PageAnalysis page;
  page.BuildRuns(paint.Packed());
  AddLevelStave(page, 100, 2400, 100, 20);
  CLocalizer engine;
  engine.rests.AddItem(0, {500, 120, 520, 160}, rest::kQuarter);
  const std::array<std::uint8_t, 4> playback{11, 22, 77, 44};  // staccato, tenuto, fermata, accent
  ASSERT_EQ(RecWriteRests(f.store, 0, page, engine.rests, playback), 1);

  ASSERT_TRUE(RecSeekScoreX(f.store, 0, 0));
  const std::uint8_t* recs = StoGetStaffRecords(f.store, 0);
  const std::uint8_t *vertical = nullptr, *stem = nullptr;
  for (int off = 0; off < f.RecordBytes(); off += StoGetRecordLength(recs + off)) {
    if (StoTagIs(recs + off, kTagVrte)) vertical = recs + off;
    if (StoTagIs(recs + off, kTagStem)) stem = recs + off;
  }
  ASSERT_TRUE(vertical && stem);
  EXPECT_EQ(stem[kStemOrnamentByte], 2);
  EXPECT_EQ(stem[stem_field::kPlayFermata], 77);
  EXPECT_EQ(stem[stem_field::kDots] & 0x0F, 1);
  const Rect16 r = Rect16::FromRecord({stem, stem_field::kSize});
  const Rect16 v = Rect16::FromRecord({vertical, vrte_field::kSize});
  EXPECT_EQ(r, (Rect16{400, 20, 420, 60}));
  EXPECT_LT(v.top, -5) << "the fermata above the staff";
  EXPECT_LT(v.left, r.left) << "the fermata's arc is wider than the rest";
  EXPECT_GT(v.right, r.right + 10) << "the dot";
  EXPECT_EQ(v.bottom, r.bottom);
}

// Two voices' rests in one column, the upper voice's over the staff and the
// lower's, a little further right, under it: each stem keeps its own rest's
// box (the upper joins the lower's vertical and its stem goes in first).
TEST(RestWriter, TwoVoicesRestsInOneColumnKeepTheirOwnBoxes) {
  qv::test::StoreFixture f;
  BuildOneStaffScore(f);  // staff 0 at (100, 100)-(2400, 180)
  test::PagePainter paint{1000, 400};
  paint.Box(504, 150, 520, 200);  // the lower voice's rest
  paint.Box(500, 76, 516, 126);   // the upper voice's
  PageAnalysis page;
  page.BuildRuns(paint.Packed());
  AddLevelStave(page, 100, 2400, 100, 20);
  CLocalizer engine;
  engine.rests.AddItem(0, {504, 150, 520, 200}, rest::kQuarter);
  engine.rests.AddItem(0, {500, 76, 516, 126}, rest::kQuarter);
  ASSERT_EQ(RecWriteRests(f.store, 0, page, engine.rests, {}), 2);

  ASSERT_TRUE(RecSeekScoreX(f.store, 0, 0));
  const std::uint8_t* recs = StoGetStaffRecords(f.store, 0);
  std::vector<Rect16> boxes;
  for (int off = 0; off < f.RecordBytes(); off += StoGetRecordLength(recs + off))
    if (StoTagIs(recs + off, kTagStem)) boxes.push_back(Rect16::FromRecord({recs + off, stem_field::kSize}));
  ASSERT_EQ(boxes.size(), 2U);
  std::sort(boxes.begin(), boxes.end(), [](const Rect16& a, const Rect16& b) { return a.top < b.top; });
  EXPECT_EQ(boxes[0], (Rect16{400, -24, 416, 26}));
  EXPECT_EQ(boxes[1], (Rect16{404, 50, 420, 100}));
}

// A rest of several measures, written while the editor's layout is open,
// is laid out as the program lays out one it inserts: its box is the bar's
// and stands over the staff, where the measure count is written, not the
// box of the whole rest it goes in as.
TEST(RestWriter, ARestOfSeveralMeasuresIsBoxedByItsBar) {
  qv::test::StoreFixture f;
  BuildOneStaffScore(f);  // staff 0 at (100, 100)-(2400, 180)
  const notation::NotationSettings settings = RecWriterSettings();
  notation::CScoreLayout layout(f.header.get(), f.store, &settings);
  test::PagePainter paint{1000, 400};
  paint.Box(460, 130, 560, 150);  // the bar, in the middle space
  PageAnalysis page;
  page.BuildRuns(paint.Packed());
  AddLevelStave(page, 100, 2400, 100, 20);
  CLocalizer engine;
  engine.rests.AddItem(0, {460, 130, 560, 150}, kMultiMeasureRestBit | 2);
  ASSERT_EQ(RecWriteRests(f.store, 0, page, engine.rests, {}, &layout), 1);

  ASSERT_TRUE(RecSeekScoreX(f.store, 0, 0));
  const std::uint8_t* recs = StoGetStaffRecords(f.store, 0);
  const std::uint8_t* stem = nullptr;
  for (int off = 0; off < f.RecordBytes(); off += StoGetRecordLength(recs + off))
    if (StoTagIs(recs + off, kTagStem)) stem = recs + off;
  ASSERT_TRUE(stem);
  EXPECT_EQ(stem[stem_field::kValue], kMultiMeasureRestBit | 2);
  const Rect16 r = Rect16::FromRecord({stem, stem_field::kSize});
  EXPECT_LT(r.top, 0) << "the count over the staff";
  EXPECT_GT(r.right - r.left, 60) << "as wide as the bar";
}

// Ink cut by the dot window's right edge (the flag or head of the next
// note beside a rest) is no dot; a dot wholly inside the window is.
TEST(RestMarks, InkRunningOutOfTheWindowIsNoDot) {
  test::PagePainter paint{400, 400};
  paint.Box(190, 220, 210, 260);  // a rest; the window runs to x = 234
  paint.Ring(231, 240, 4.5, 0);   // a blob across the window's edge
  paint.Box(290, 220, 310, 260);  // a rest with a dot
  paint.Ring(322, 240, 3.5, 0);
  PageAnalysis page;
  page.BuildRuns(paint.Packed());
  const StaveSample lines = LinesFrom200(20);
  std::array<std::uint8_t, kStemRecordSize> cut{}, dotted{};
  EXPECT_EQ(RecMarkRest(page, {190, 220, 210, 260}, lines, cut.data()), 0);
  EXPECT_EQ(RecMarkRest(page, {290, 220, 310, 260}, lines, dotted.data()), 1);
}

// The end of the ledger line under the next note's head, close beside a
// rest of the other voice by its upper half, is a flat blob of a dot's
// width: no dot.
TEST(RestMarks, LedgerLineEndIsNoDot) {
  test::PagePainter paint{400, 400};
  paint.Box(190, 220, 210, 260);  // a rest
  paint.Box(217, 226, 228, 232);  // a ledger line's end, 11 by 6
  paint.Box(290, 220, 310, 260);  // a rest with its dot
  paint.Ring(322, 240, 3.5, 0);
  PageAnalysis page;
  page.BuildRuns(paint.Packed());
  const StaveSample lines = LinesFrom200(20);
  std::array<std::uint8_t, kStemRecordSize> beside{}, dotted{};
  EXPECT_EQ(RecMarkRest(page, {190, 220, 210, 260}, lines, beside.data()), 0);
  EXPECT_EQ(RecMarkRest(page, {290, 220, 310, 260}, lines, dotted.data()), 1);
}

}  // namespace
}  // namespace qv::rec

namespace qv::rec {
namespace {

// A church rest between two barlines of its stave stays only while that
// measure holds nothing else; what lies in the next measure, or on another
// stave, does not count.
TEST(CrowdedMeasureRests, OnlyALoneBlockKeepsItsMeasures) {
  struct Case {
    const char* name;
    int chordX, chordStave, chordHeads;  // a stem slot (x < 0: none)
    int restX, restKind;                 // another rest on stave 0 (x < 0: none)
    int wholeX;                          // a stemless chord on stave 0 (x < 0: none)
    bool kept;
  };
  const Case cases[] = {
      {"alone in its measure", -1, 0, 0, -1, 0, -1, true},
      {"a chord in the same measure", 560, 0, 1, -1, 0, -1, false},
      {"a chord in the next measure", 760, 0, 1, -1, 0, -1, true},
      {"a chord on the stave below, same columns", 560, 1, 1, -1, 0, -1, true},
      {"a stroke without heads in the measure", 560, 0, 0, -1, 0, -1, true},
      {"a quarter rest beside it", -1, 0, 0, 450, rest::kQuarter, -1, false},
      {"a stemless whole chord beside it", -1, 0, 0, -1, 0, 620, false},
  };
  for (const Case& c : cases) {
    CLocalizer engine;
    engine.GetStave(0);
    engine.GetStave(1);
    for (const int x : {400, 700})
      for (int s = 0; s < 2; ++s) engine.barlines.InsertSorted(s, {x, 100 + 200 * s, x + 3, 180 + 200 * s});
    engine.rests.AddItem(0, {500, 120, 520, 140}, kMultiMeasureRestBit | 2);
    if (c.chordX >= 0) {
      StaveRecord& r = *engine.GetStave(c.chordStave);
      StemSlot& s = r.stems[0];
      s.box = {c.chordX, 90 + 200 * c.chordStave, c.chordX + 2, 150 + 200 * c.chordStave};
      s.headCount = c.chordHeads;
      r.stemCount = 1;
    }
    if (c.restX >= 0) engine.rests.AddItem(0, {c.restX, 110, c.restX + 15, 160}, c.restKind);
    std::vector<std::pair<int, StemSlot>> whole;
    if (c.wholeX >= 0) {
      StemSlot slot;
      slot.box = {c.wholeX, 130, c.wholeX + 20, 142};
      whole.emplace_back(0, slot);
    }
    const int before = engine.rests.GetCount();
    EXPECT_EQ(RecDropCrowdedMeasureRests(engine, whole), c.kept ? 0 : 1) << c.name;
    bool found = false;
    for (int k = 0; k < engine.rests.GetCount(); ++k)
      found = found || (engine.rests.GetItem(k).extra & kMultiMeasureRestBit) != 0;
    EXPECT_EQ(found, c.kept) << c.name;
    EXPECT_EQ(engine.rests.GetCount(), before - (c.kept ? 0 : 1)) << c.name;
  }
}

}  // namespace
}  // namespace qv::rec

namespace qv::rec {
namespace {

// A rest whose box holds a recognised head's centre was cut from the head
// and its stem; one beside a head, or a rest of several measures, stays.
TEST(RestsOnHeads, ARestHoldingAHeadCentreGoes) {
  struct Case {
    const char* name;
    RecRect head;   // of a chord on stave 0 (empty: none)
    RecRect whole;  // of a stemless chord (empty: none)
    int kind;
    bool kept;
  };
  const RecRect rest{500, 120, 520, 160};
  const Case cases[] = {
      {"a head inside", {498, 130, 516, 142}, {}, rest::kEighth, false},
      {"a head beside", {522, 130, 540, 142}, {}, rest::kEighth, true},
      {"a head whose edge only reaches in", {512, 130, 530, 142}, {}, rest::kQuarter, true},
      {"a stemless chord's head inside", {}, {502, 140, 520, 150}, rest::kHalf, false},
      {"a rest of several measures", {498, 130, 516, 142}, {}, kMultiMeasureRestBit | 2, true},
  };
  for (const Case& c : cases) {
    CLocalizer engine;
    StaveRecord& r = *engine.GetStave(0);
    if (c.head.right > c.head.left) {
      StemSlot& s = r.stems[0];
      s.box = {c.head.right, 60, c.head.right + 2, c.head.bottom};
      s.heads.count = s.headCount = 1;
      s.heads.notes[0].head = c.head;
      r.stemCount = 1;
    }
    std::vector<std::pair<int, StemSlot>> whole;
    if (c.whole.right > c.whole.left) {
      StemSlot slot;
      RecAddWholeNote(slot, 129, c.whole);
      whole.emplace_back(0, slot);
    }
    engine.rests.AddItem(0, rest, c.kind);
    EXPECT_EQ(RecDropRestsOnHeads(engine, whole), c.kept ? 0 : 1) << c.name;
    EXPECT_EQ(engine.rests.GetCount(), c.kept ? 1 : 0) << c.name;
  }
}

}  // namespace
}  // namespace qv::rec
