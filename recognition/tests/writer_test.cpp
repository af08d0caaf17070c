#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <vector>

#include "recognition/engine/localizer.h"
#include "recognition/writers/score_writer.h"
#include "score/objects/staff_layout.h"
#include "score/store/records/barline.h"
#include "score/store/store.h"
#include "stave_fixture.h"

namespace qv::rec {
namespace {

// A fresh score with one section and an empty page open in cursor 0.
struct PageFixture {
  std::unique_ptr<ScoreHeaderBuffer> header = StoAllocHeaderBuffer();
  ScoreStore* store = StoCreateStore(header.get());
  PageAnalysis page;
  PageFixture() {
    StoInsertSection(header.get(), store, 0, "S", "s");
    StoInsertPage(header.get(), store, 0);
    Set16(StoGetLevelImageRef(store, 0), layout::kImageWidth, 2550);
    page.info = {2550, 3300, 320, 320 * 3300, 1};
  }
  // A stave at top y with line distance d, x from 200 to 2300.
  void AddStave(int y, int d, int join = 0) {
    StaveEntry& e = page.staves.entries[static_cast<std::size_t>(page.staves.Count++)];
    e = fixture::LevelStave(y, d, 200, 2300, 3);
    e.JoinFlags = join;
  }
  int Sizes() { return Get16(store->scoreRecord.data(), 0); }
};

TEST(PageLayoutWriter, SingleStavesAndPianoPairsMakeTheirSystems) {
  PageFixture f;
  for (int i = 0; i < 4; ++i) f.AddStave(200 + 300 * i, 20);
  ASSERT_EQ(RecWritePageLayout(f.header.get(), f.store, f.page), 1);
  EXPECT_EQ(StoGetSystemCount(f.store, 0), 4);

  PageFixture p;
  p.AddStave(200, 20, 4);
  p.AddStave(400, 20, 8);
  p.page.staves.entries[0].BraceFlags = 4;
  p.page.staves.entries[1].BraceFlags = 8;
  // Its barlines run through the gap between the two.
  p.page.staves.entries[0].GapFlags = kFlagBelow;
  p.page.staves.entries[1].GapFlags = kFlagAbove;
  ASSERT_EQ(RecWritePageLayout(p.header.get(), p.store, p.page), 1);
  ASSERT_EQ(StoGetSystemCount(p.store, 0), 1);
  StoSeekSystem(p.store, 0, 0);
  ASSERT_EQ(StoGetStaffCount(p.store, 0), 2);
  const std::uint8_t* l = p.store->cursors[0].pSystem + layout::kSystemLayout;
  // Both are ordinary staves, not at a nominal size of their own (their
  // repeat barlines keep their dots).
  EXPECT_EQ(StaffLayout::Entry(l, 0)[layout::kEntryFlag], 0);
  EXPECT_EQ(StaffLayout::Entry(l, 1)[layout::kEntryFlag], 0);
  EXPECT_EQ(Get16(StaffLayout::Entry(l, 0), layout::kEntryWord),
            group::kBarline | group::kBarlineTop | group::kBrace | group::kBraceTop);
  EXPECT_EQ(Get16(StaffLayout::Entry(l, 1), layout::kEntryWord),
            group::kBarline | group::kBarlineBottom | group::kBrace | group::kBraceBottom);
  StoSeekStaff(p.store, 0, 1);
  qv::Rect16 r{};
  StoGetStaffRect(p.store, 0, r);
  EXPECT_EQ(r.top, 400);
  EXPECT_EQ(r.bottom, 480);  // the registered size of height 80
  // Margins from the staves' extremes.
  StoCloseSystem(p.store, 0);
  const std::uint8_t* ref = StoGetLevelImageRef(p.store, 0);
  EXPECT_EQ(Get16(ref, layout::kImageTopMargin), 200);
  EXPECT_EQ(Get16(ref, layout::kImageLeftMargin), 200);
  EXPECT_EQ(Get16(ref, layout::kImageRightMargin), 2550 - 2300);

  PageFixture empty;
  EXPECT_EQ(RecWritePageLayout(empty.header.get(), empty.store, empty.page), 0);

  // Two staves of a system whose barlines stop at their own lines (a choir's):
  // each is a barline group of its own.
  PageFixture q;
  q.AddStave(200, 20, 4);
  q.AddStave(400, 20, 8);
  ASSERT_EQ(RecWritePageLayout(q.header.get(), q.store, q.page), 1);
  StoSeekSystem(q.store, 0, 0);
  const std::uint8_t* ql = q.store->cursors[0].pSystem + layout::kSystemLayout;
  for (int i = 0; i < 2; ++i)
    EXPECT_EQ(Get16(StaffLayout::Entry(ql, i), layout::kEntryWord),
              group::kBarline | group::kBarlineTop | group::kBarlineBottom);
}

TEST(PageLayoutWriter, StaffSizesClusterAndStopAtSixteen) {
  PageFixture f;
  // Heights 80, 81 and 83 are one size; 100 is another.
  f.AddStave(100, 20);
  f.AddStave(400, 20);
  f.page.staves.entries[1].Samples[1].y[4] += 1;
  f.AddStave(700, 20);
  f.page.staves.entries[2].Samples[1].y[4] += 3;
  f.AddStave(1000, 25);
  RecRegisterStaffSizes(f.store, f.page.staves);
  ASSERT_EQ(f.Sizes(), 2);
  EXPECT_EQ(Get16(f.store->scoreRecord.data(), 2 + 2), 80);  // (81 + 2) & ~3
  EXPECT_EQ(Get16(f.store->scoreRecord.data(), 8 + 2), 100);
  EXPECT_EQ(f.page.staves.entries[3].Spacing, 25);
  // A height within 2 of a registered one adds nothing.
  PageFixture g;
  g.AddStave(100, 20);
  RecRegisterStaffSizes(g.store, g.page.staves);
  RecRegisterStaffSizes(g.store, g.page.staves);
  EXPECT_EQ(g.Sizes(), 1);
  // Sixteen sizes fill the table; the seventeenth maps to the nearest.
  PageFixture h;
  for (int i = 0; i < 17; ++i) h.AddStave(100 + 150 * i, 10 + 3 * i);
  h.page.staves.Count = 17;
  RecRegisterStaffSizes(h.store, h.page.staves);
  EXPECT_EQ(h.Sizes(), 16);
  EXPECT_EQ(RecNearestStaffSize(4 * (10 + 3 * 16), h.store->scoreRecord.data()), 15);
}

TEST(PageLayoutWriter, OneWrongLineIsRebuiltFromTheOthers) {
  PageFixture f;
  f.AddStave(200, 20);
  f.page.staves.entries[0].Samples[2].y[4] = 300;  // should be 280
  ASSERT_EQ(RecWritePageLayout(f.header.get(), f.store, f.page), 1);
  EXPECT_EQ(f.page.staves.entries[0].Samples[2].y[4], 280);
  EXPECT_EQ(f.page.staves.entries[0].SampleCount, 3);
  // Two wrong lines: that sample is dropped, the stave stays.
  PageFixture g;
  g.AddStave(200, 20);
  g.page.staves.entries[0].Samples[2].y[1] = 245;
  g.page.staves.entries[0].Samples[2].y[3] = 285;
  ASSERT_EQ(RecWritePageLayout(g.header.get(), g.store, g.page), 1);
  EXPECT_EQ(g.page.staves.entries[0].SampleCount, 2);
  EXPECT_EQ(g.page.staves.entries[0].Samples[2].x, 2300);
}

TEST(BarlineWriter, NarrowSystemWritesNothingAndSaysSo) {
  PageFixture f;
  f.AddStave(200, 20);
  StaveEntry& e = f.page.staves.entries[0];
  e.EndX = 400;  // narrower than an eighth of the page
  e.Samples[3].x = 400;
  e.Samples[2].x = 300;
  BarlineTable& t = f.page.staveBarlines[0];
  t.header.next = 3;
  t[1] = {250, 200, 254, 280, 2};
  t[2] = {350, 200, 354, 280, 2};
  ASSERT_EQ(RecWritePageLayout(f.header.get(), f.store, f.page), 1);
  ASSERT_EQ(RecWriteBarlines(f.store, f.page, false), 1);
  EXPECT_EQ(t.header.next, 1);
  StoSeekSystem(f.store, 0, 0);
  StoSeekStaff(f.store, 0, 0);
  EXPECT_EQ(Get16(f.store->cursors[0].pStaff, layout::kStaffRecordBytes), 18);  // sbeg only
}

TEST(BarlineWriter, ThinThickPairAtTheEndBecomesOneFinalBarline) {
  PageFixture f;
  f.AddStave(200, 20);
  BarlineTable& t = f.page.staveBarlines[0];
  const int U = f.page.U();
  t.header.next = 5;
  t[1] = {800, 200, 804, 280, 2};
  t[2] = {1500, 200, 1504, 280, 2};
  t[3] = {2280, 200, 2284, 280, 2};          // thin
  t[4] = {2280 + 3 * U, 200, 2300, 280, 4};  // thick
  ASSERT_EQ(RecWritePageLayout(f.header.get(), f.store, f.page), 1);
  ASSERT_EQ(RecWriteBarlines(f.store, f.page, false), 1);
  // Three barlines written, one slot each, behind the start record put in
  // front for the symbol stage.
  EXPECT_EQ(t.header.next, 5);
  EXPECT_EQ(t[1].left, 200);
  EXPECT_EQ(t[4].right - t[4].left, 2300 - 2280);  // the pair as one
  std::vector<int> kinds;
  StoSeekSystem(f.store, 0, 0);
  StoSeekStaff(f.store, 0, 0);
  std::uint8_t* recs = StoGetStaffRecords(f.store, 0);
  for (int off = 0; off < Get16(f.store->cursors[0].pStaff, layout::kStaffRecordBytes);
       off += StoGetRecordLength(recs + off))
    if (StoTagIs(recs + off, kTagBarl)) kinds.push_back(recs[off + 22]);
  EXPECT_EQ(kinds, (std::vector<int>{barl::kSingle, barl::kSingle, barl::kFinal}));
}

// One value of every barline record of a staff of the first system.
template <typename Value>
std::vector<int> WrittenBarlines(ScoreStore* store, int staff, Value value) {
  std::vector<int> out;
  StoSeekSystem(store, 0, 0);
  if (!StoSeekStaff(store, 0, staff)) return out;
  std::uint8_t* recs = StoGetStaffRecords(store, 0);
  for (int off = 0; off < Get16(store->cursors[0].pStaff, layout::kStaffRecordBytes);
       off += StoGetRecordLength(recs + off))
    if (StoTagIs(recs + off, kTagBarl)) out.push_back(value(recs + off));
  return out;
}

std::vector<int> WrittenKinds(ScoreStore* store, int staff) {
  return WrittenBarlines(store, staff, [](const std::uint8_t* r) { return int{r[barl_field::kKind]}; });
}

// A system of four staves that all start with a system barline, with a
// double barline of two thin strokes, a thin-thick-thin group, and on one
// staff a stem taken for a barline: every staff gets the same barlines,
// start barline first, and the stem is not among them.
TEST(BarlineWriter, FourStaveSystemWritesTheSameColumnsOnEveryStaff) {
  PageFixture f;
  for (int k = 0; k < 4; ++k) f.AddStave(200 + 200 * k, 20, (k > 0 ? kFlagAbove : 0) | (k < 3 ? kFlagBelow : 0));
  const int U = f.page.U();
  constexpr int kThin = 2, kThick = 4;
  for (int k = 0; k < 4; ++k) {
    const int top = 200 + 200 * k, bottom = top + 80;
    BarlineTable& t = f.page.staveBarlines[static_cast<std::size_t>(k)];
    std::vector<BarlineRecord> r{{200, top, 204, bottom, kThin},
                                 {800, top, 804, bottom, kThin},
                                 {1200, top, 1204, bottom, kThin},
                                 {1200 + 3 * U, top, 1204 + 3 * U, bottom, kThin},
                                 {1700, top, 1704, bottom, kThin},
                                 {1700 + 2 * U, top, 1700 + 4 * U, bottom, kThick},
                                 {1700 + 5 * U, top, 1704 + 5 * U, bottom, kThin},
                                 {2296, top, 2300, bottom, kThin}};
    if (k == 2) r.insert(r.begin() + 2, BarlineRecord{1000, top, 1003, bottom, kThin});
    t.header.next = 1;
    for (const BarlineRecord& b : r) t[t.header.next++] = b;
  }
  ASSERT_EQ(RecWritePageLayout(f.header.get(), f.store, f.page), 1);
  ASSERT_EQ(RecWriteBarlines(f.store, f.page, false), 1);
  const std::vector<int> want{barl::kSingle, barl::kSingle, barl::kDouble, barl::kThinThickThin, barl::kSingle};
  for (int k = 0; k < 4; ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(WrittenKinds(f.store, k), want);
    // One slot per written barline.
    EXPECT_EQ(f.page.staveBarlines[static_cast<std::size_t>(k)].Count(), static_cast<int>(want.size()));
  }
}

// Where each barline of a staff stands (its box's left plus its x offset).
std::vector<int> WrittenPositions(ScoreStore* store, int staff) {
  return WrittenBarlines(store, staff, [](const std::uint8_t* r) {
    return GetS16(r, record_field::kBox) + GetS16(r, record_field::kXOffset);
  });
}

// On a turned page the strokes of one column lie a unit apart from stave to
// stave, and one may come out a pixel wider than the other: the barline
// written on each staff stands at the column's common place, left and right
// edge alike, and the tables hold that column.
TEST(BarlineWriter, AColumnStandsAtOnePlaceOnEveryStaff) {
  PageFixture f;
  f.AddStave(200, 20, kFlagBelow);
  f.AddStave(400, 20, kFlagAbove);
  const int U = f.page.U();
  constexpr int kThin = 2;
  for (int k = 0; k < 2; ++k) {
    const int top = 200 + 200 * k, bottom = top + 80, skew = k * U, wider = k;
    BarlineTable& t = f.page.staveBarlines[static_cast<std::size_t>(k)];
    t.header.next = 1;
    for (const BarlineRecord& b : {BarlineRecord{200, top, 204, bottom, kThin},
                                   BarlineRecord{800 + skew, top, 804 + skew + wider, bottom, kThin},
                                   BarlineRecord{1500 + skew, top, 1504 + skew, bottom, kThin},
                                   BarlineRecord{2290 - skew, top, 2294 - skew, bottom, kThin}})
      t[t.header.next++] = b;
  }
  ASSERT_EQ(RecWritePageLayout(f.header.get(), f.store, f.page), 1);
  ASSERT_EQ(RecWriteBarlines(f.store, f.page, false), 1);
  const std::vector<int> first = WrittenPositions(f.store, 0);
  ASSERT_EQ(first.size(), 4U);
  EXPECT_EQ(WrittenPositions(f.store, 1), first);
  auto rights = [&](int staff) {
    return WrittenBarlines(f.store, staff, [](const std::uint8_t* r) { return GetS16(r, record_field::kBoxRight); });
  };
  EXPECT_EQ(rights(1), rights(0));
  // Where the staves agree nothing moves: the start barline, 5 wide and
  // widened to 2U, keeps its box left of the staff's origin.
  const int h = (2 * U - 5 + 1) >> 1;
  for (int k = 0; k < 2; ++k)
    EXPECT_EQ(WrittenBarlines(f.store, k, [](const std::uint8_t* r) { return GetS16(r, record_field::kBox); })[0],
              -(h + U))
        << k;
  for (int k = 0; k < 2; ++k) {
    const BarlineTable& t = f.page.staveBarlines[static_cast<std::size_t>(k)];
    for (int slot = 2; slot < t.Next(); ++slot)
      EXPECT_EQ(t[slot].left, f.page.staveBarlines[0][slot].left) << k << " " << slot;
  }
}

// The system's last barline, when it stands within half the system's height
// of the right edge, closes the system just inside that edge on every staff;
// a barline before it stays over its stroke however near the end it is, and
// so does a last one farther in. The tables keep the strokes' places.
TEST(BarlineWriter, TheLastColumnNearTheEndClosesTheSystem) {
  struct Case {
    std::vector<int> strokes;  // left edges, 4 wide, on both staves
    bool closes;
  };
  for (const Case& c : {Case{{800, 1500, 2200}, true}, Case{{800, 2200, 2280}, true}, Case{{800, 1500, 1900}, false}}) {
    PageFixture f;
    f.AddStave(200, 20, kFlagBelow);
    f.AddStave(400, 20, kFlagAbove);
    const int U = f.page.U();
    for (int k = 0; k < 2; ++k) {
      const int top = 200 + 200 * k;
      BarlineTable& t = f.page.staveBarlines[static_cast<std::size_t>(k)];
      t.header.next = 1;
      for (int x : c.strokes) t[t.header.next++] = BarlineRecord{x, top, x + 4, top + 80, 2};
    }
    ASSERT_EQ(RecWritePageLayout(f.header.get(), f.store, f.page), 1);
    ASSERT_EQ(RecWriteBarlines(f.store, f.page, false), 1);
    StoSeekSystem(f.store, 0, 0);
    qv::Rect16 system{}, staff{};
    ASSERT_TRUE(StoGetSystemRect(f.store, 0, system));
    for (int k = 0; k < 2; ++k) {
      ASSERT_TRUE(StoSeekStaff(f.store, 0, k) && StoGetStaffRect(f.store, 0, staff));
      const std::vector<int> at = WrittenPositions(f.store, k);
      ASSERT_EQ(at.size(), c.strokes.size()) << k;
      for (std::size_t i = 0; i < at.size(); ++i) {
        const bool closing = c.closes && i + 1 == at.size();
        if (closing) {
          EXPECT_EQ(at[i], system.right - system.left - 8) << k << " " << i;
        } else {
          EXPECT_LE(std::abs(at[i] - (c.strokes[i] + 2 - staff.left)), U) << k << " " << i;
        }
      }
      const BarlineTable& t = f.page.staveBarlines[static_cast<std::size_t>(k)];
      EXPECT_LE(std::abs(t[t.Next() - 1].left - c.strokes.back()), 2 * U) << k;
    }
  }
}

// With endings read, a column's top kind bits count the columns in a row
// that carry them: a barline whose kind has bit 0x40 after one that had it
// gets 2 in its repeat byte. A thin-thick-thin group keeps the bits of the
// column before it.
TEST(BarlineWriter, ATripleKeepsTheEndingBitsOfTheColumnBefore) {
  PageFixture f;
  f.AddStave(200, 20);
  const int U = f.page.U();
  constexpr int kThin = 2, kThick = 4, kEnding = 0x40;
  BarlineTable& t = f.page.staveBarlines[0];
  const std::vector<BarlineRecord> r{{200, 200, 204, 280, kThin},
                                     {800, 200, 804, 280, kThin | kEnding},
                                     {1700, 200, 1704, 280, kThin},
                                     {1700 + 2 * U, 200, 1700 + 4 * U, 280, kThick},
                                     {1700 + 5 * U, 200, 1704 + 5 * U, 280, kThin},
                                     {2296, 200, 2300, 280, kThin}};
  t.header.next = 1;
  for (const BarlineRecord& b : r) t[t.header.next++] = b;
  ASSERT_EQ(RecWritePageLayout(f.header.get(), f.store, f.page), 1);
  ASSERT_EQ(RecWriteBarlines(f.store, f.page, true), 1);
  EXPECT_EQ(WrittenKinds(f.store, 0),
            (std::vector<int>{barl::kSingle, barl::kSingle, barl::kThinThickThin, barl::kSingle}));
  std::vector<int> repeats;
  std::uint8_t* recs = StoGetStaffRecords(f.store, 0);
  for (int off = 0; off < Get16(f.store->cursors[0].pStaff, layout::kStaffRecordBytes);
       off += StoGetRecordLength(recs + off))
    if (StoTagIs(recs + off, kTagBarl)) repeats.push_back(recs[off + barl_field::kPlayNibbles]);
  EXPECT_EQ(repeats, (std::vector<int>{0, 1, 2, 0}));
}

// Records of one tag in a staff, as (value byte, velocity byte, x).
std::vector<std::array<int, 3>> MarkRecords(ScoreStore* store, int staff, RecordTag tag) {
  std::vector<std::array<int, 3>> out;
  StoCloseSystem(store, 0);
  StoSeekSystem(store, 0, 0);
  if (!StoSeekStaff(store, 0, staff)) return out;
  std::uint8_t* recs = StoGetStaffRecords(store, 0);
  for (int off = 0; off < Get16(store->cursors[0].pStaff, layout::kStaffRecordBytes);
       off += StoGetRecordLength(recs + off))
    if (StoTagIs(recs + off, tag)) out.push_back({recs[off + 16], recs[off + 17], Get16(recs + off, 8)});
  return out;
}

// Dynamics and pedal marks become records of their catalog entries on the
// staff of their stave, the dynamics with their velocity; a recogniser
// without items, or with a command the catalog lacks, writes nothing.
TEST(MarkWriter, DynamicsAndPedalsBecomeTheirRecords) {
  PageFixture f;
  f.AddStave(200, 20, kFlagBelow);
  f.AddStave(400, 20, kFlagAbove);
  ASSERT_EQ(RecWritePageLayout(f.header.get(), f.store, f.page), 1);
  CLocalizer e;
  e.dynamics[1].AddItem(1, {600, 360, 630, 390});  // piano
  e.dynamics[1].AddItem(0, {900, 300, 930, 330});
  e.pedals[0].AddItem(1, {700, 500, 760, 530});
  CLocMarkWriter unknown(16000, CLocMarkWriter::Catalog::Dynamics);
  unknown.AddItem(0, {500, 300, 530, 330});
  EXPECT_EQ(e.dynamics[1].WriteToScore(f.store, 0), 2);
  EXPECT_EQ(e.pedals[0].WriteToScore(f.store, 0), 1);
  EXPECT_EQ(e.dynamics[0].WriteToScore(f.store, 0), 0);
  EXPECT_EQ(unknown.WriteToScore(f.store, 0), 0);
  constexpr int kPiano = 5, kPedalDown = 1;
  const int velocity = StoDynamicVelocity(kPiano);
  EXPECT_EQ(MarkRecords(f.store, 0, kTagDyns), (std::vector<std::array<int, 3>>{{kPiano, velocity, 900 - 200}}));
  EXPECT_EQ(MarkRecords(f.store, 1, kTagDyns), (std::vector<std::array<int, 3>>{{kPiano, velocity, 600 - 200}}));
  ASSERT_EQ(MarkRecords(f.store, 1, kTagPedl).size(), 1u);
  EXPECT_EQ(MarkRecords(f.store, 1, kTagPedl)[0][0], kPedalDown);
  RecClearEngine(e);
}

}  // namespace
}  // namespace qv::rec
