#include <gtest/gtest.h>

#include "recognition/engine/arpeggios.h"
#include "score/store/record_fields.h"
#include "score/store/store.h"
#include "score/store/tests/store_fixture.h"
#include "stave_fixture.h"

namespace qv::rec {
namespace {

// One staff at (100, 100) .. (2400, 180) holding chords: a "vrte" record
// with one stem and its notes each.
struct ChordStaff : test::StoreFixture {
  ChordStaff() {
    BuildSystem({0});
    SetStaffRects(0);
  }
  // Staff-relative boxes of the chord and its stem.
  void Chord(qv::Rect16 vrte, qv::Rect16 stem, int notes = 3) {
    Open(0, 0, 0, 0);
    std::uint8_t* v = Append(kTagVrte);
    PutRect(v, 8, vrte);
    v[16] = 1;
    std::uint8_t* s = Append(kTagStem);
    PutRect(s, 8, stem);
    s[stem_field::kDirection] = static_cast<std::uint8_t>(notes << stem_field::kNoteCountShift);
    for (int n = 0; n < notes; ++n) Append(kTagNote);
  }
  std::vector<std::string> Tags() {
    Open(0, 0, 0, 0);
    std::vector<std::string> out;
    std::uint8_t* recs = StoGetStaffRecords(store, 0);
    for (int off = 0; off < RecordBytes(); off += StoGetRecordLength(recs + off))
      out.emplace_back(reinterpret_cast<const char*>(recs + off), 4);
    return out;
  }
  std::uint8_t* Record(RecordTag tag) {
    Open(0, 0, 0, 0);
    std::uint8_t* recs = StoGetStaffRecords(store, 0);
    for (int off = 0; off < RecordBytes(); off += StoGetRecordLength(recs + off))
      if (StoTagIs(recs + off, tag)) return recs + off;
    return nullptr;
  }
};

PageStaveTable OneStave() { return fixture::StaveTable({fixture::LevelStave(100, 20, 100, 2400)}); }

TEST(ArpeggioWriting, ChordRightOfAStrokeGetsAnArpeggioAndItsStemsTheMark) {
  ChordStaff f;
  f.Chord({500, 10, 540, 70}, {530, 0, 532, 60});
  CLocArpeggioCollector c;
  c.AddStroke({590, 105, 596, 165}, 0, OneStave());  // page x: the chord starts at 600
  f.Open(0, 0, -1, -1);
  StoCloseSystem(f.store, 0);
  EXPECT_EQ(c.WriteToScore(f.store, 0, 1), 1);
  EXPECT_EQ(f.Tags(), (std::vector<std::string>{"sbeg", "vrte", "arpg", "stem", "not~", "not~", "not~"}));
  const std::uint8_t* a = f.Record(kTagArpg);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(GetRect(a, 8), (qv::Rect16{490, 5, 496, 65}));
  EXPECT_NE(Get16(a, 16), 0);
  EXPECT_EQ(a[22], 1);
  EXPECT_EQ(f.Record(kTagStem)[27] & 0x80, 0x80);
  EXPECT_EQ(c.Count(), 0);
}

TEST(ArpeggioWriting, ChordWithoutAStemInTheStrokesHeightGetsNone) {
  ChordStaff f;
  f.Chord({500, 10, 540, 70}, {530, 70, 532, 79});  // the stem lies below the stroke
  CLocArpeggioCollector c;
  c.AddStroke({590, 105, 596, 150}, 0, OneStave());
  f.Open(0, 0, -1, -1);
  StoCloseSystem(f.store, 0);
  EXPECT_EQ(c.WriteToScore(f.store, 0, 0), 0);
  EXPECT_EQ(f.Record(kTagArpg), nullptr);
  EXPECT_EQ(f.Record(kTagStem)[27] & 0x80, 0);
}

// A stroke beside the chord that rolls none of its stems (a head's outline
// over the chord's box) leaves the chord to the next stroke, which does.
TEST(ArpeggioWriting, StrokeRollingNoStemLeavesTheChordToTheNext) {
  ChordStaff f;
  f.Chord({500, 10, 540, 90}, {530, 60, 532, 90});
  CLocArpeggioCollector c;
  c.AddStroke({584, 105, 590, 130}, 0, OneStave());  // above the stem
  c.AddStroke({598, 160, 604, 190}, 0, OneStave());
  ASSERT_EQ(c.Count(), 2);
  f.Open(0, 0, -1, -1);
  StoCloseSystem(f.store, 0);
  EXPECT_EQ(c.WriteToScore(f.store, 0, 0), 1);
  const std::uint8_t* a = f.Record(kTagArpg);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(GetRect(a, 8), (qv::Rect16{498, 60, 504, 90}));
  EXPECT_EQ(f.Record(kTagStem)[27] & 0x80, 0x80);
}

// A wavy edge beside a lone note, or a stem without notes, rolls nothing.
TEST(ArpeggioWriting, StrokeBesideALoneNoteGetsNone) {
  for (const int notes : {0, 1}) {
    ChordStaff f;
    f.Chord({500, 10, 540, 70}, {530, 0, 532, 60}, notes);
    CLocArpeggioCollector c;
    c.AddStroke({590, 105, 596, 165}, 0, OneStave());
    f.Open(0, 0, -1, -1);
    StoCloseSystem(f.store, 0);
    c.WriteToScore(f.store, 0, 1);
    EXPECT_EQ(f.Record(kTagArpg), nullptr) << notes;
    EXPECT_EQ(f.Record(kTagStem)[27] & 0x80, 0) << notes;
  }
}

// Two arpeggios with one id in neighbouring staves (staff rects at y 100
// and 260) become one over both; another id stays as it was.
TEST(ArpeggioWriting, NeighbouringStavesShareOneArpeggio) {
  test::StoreFixture f;
  f.BuildSystem({0, 1});
  f.SetStaffRects(0);
  struct Placed {
    int staff;
    std::uint16_t id;
    qv::Rect16 box;
  } placed[] = {{0, 7, {490, 5, 496, 90}}, {1, 7, {494, -20, 502, 60}}, {1, 9, {900, 0, 906, 40}}};
  for (const Placed& p : placed) {
    f.Open(0, 0, 0, p.staff);
    std::uint8_t* a = f.Append(kTagArpg);
    PutRect(a, 8, p.box);
    Set16(a, 16, p.id);
    a[18] = a[19] = static_cast<std::uint8_t>(p.staff);
  }
  f.Open(0, 0, 0, 1);
  EXPECT_EQ(RecJoinStaffArpeggios(f.store, 0), 2);
  EXPECT_EQ(StoGetStaffIndex(f.store, 0), 1);  // the cursor is where it was
  auto arpeggio = [&](int staff, std::uint16_t id) -> const std::uint8_t* {
    f.Open(0, 0, 0, staff);
    std::uint8_t* recs = StoGetStaffRecords(f.store, 0);
    for (int off = 0; off < f.RecordBytes(); off += StoGetRecordLength(recs + off))
      if (StoTagIs(recs + off, kTagArpg) && Get16(recs + off, 16) == id) return recs + off;
    return nullptr;
  };
  const std::uint8_t* up = arpeggio(0, 7);
  const std::uint8_t* low = arpeggio(1, 7);
  ASSERT_TRUE(up && low);
  // Page y: the upper one's top 105, the lower one's bottom 320.
  EXPECT_EQ(GetRect(up, 8), (qv::Rect16{492, 5, 499, 220}));
  EXPECT_EQ(GetRect(low, 8), (qv::Rect16{492, -155, 499, 60}));
  for (const std::uint8_t* a : {up, low}) {
    EXPECT_EQ(a[18], 0);
    EXPECT_EQ(a[19], 1);
  }
  const std::uint8_t* other = arpeggio(1, 9);
  ASSERT_NE(other, nullptr);
  EXPECT_EQ(GetRect(other, 8), (qv::Rect16{900, 0, 906, 40}));
  EXPECT_EQ(other[18], 1);
}

}  // namespace
}  // namespace qv::rec
