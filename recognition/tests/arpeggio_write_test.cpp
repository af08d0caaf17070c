#include <gtest/gtest.h>

#include "recognition/engine/arpeggios.h"
#include "score/store/store.h"
#include "score/store/tests/store_fixture.h"
#include "stave_fixture.h"

namespace qv::rec {
namespace {

// One staff at (100, 100) .. (2400, 180) holding chords: a "vrte" record
// with one stem each.
struct ChordStaff : test::StoreFixture {
  ChordStaff() {
    BuildSystem({0});
    SetStaffRects(0);
  }
  // Staff-relative boxes of the chord and its stem.
  void Chord(qv::Rect16 vrte, qv::Rect16 stem) {
    Open(0, 0, 0, 0);
    std::uint8_t* v = Append(kTagVrte);
    PutRect(v, 8, vrte);
    v[16] = 1;
    std::uint8_t* s = Append(kTagStem);
    PutRect(s, 8, stem);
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
  EXPECT_EQ(f.Tags(), (std::vector<std::string>{"sbeg", "vrte", "arpg", "stem"}));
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

}  // namespace
}  // namespace qv::rec
