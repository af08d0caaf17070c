#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "recognition/engine/localizer.h"
#include "score/store/store.h"
#include "score/store/store_services.h"
#include "score/store/tests/store_fixture.h"

namespace qv::rec {
namespace {

// One staff from (100, 100) to (2400, 180), open in cursor 0 at page level.
struct ListFixture : test::StoreFixture {
  ListFixture() {
    BuildSystem({0});
    SetStaffRects(0);
    StoCloseSystem(store, 0);
  }
  std::vector<std::uint8_t*> Records(RecordTag tag) {
    std::vector<std::uint8_t*> out;
    Open(0, 0, 0, 0);
    std::uint8_t* recs = StoGetStaffRecords(store, 0);
    for (int off = 0; off < RecordBytes(); off += StoGetRecordLength(recs + off))
      if (StoTagIs(recs + off, tag)) out.push_back(recs + off);
    return out;
  }
};

TEST(ScoreLists, ClefKeepsItsColumnOrMovesInto) {
  // Staff height 80: the clef column ends at 40 - 10 = 30.
  for (auto [left, want] : {std::pair{130, 30}, std::pair{131, 29}}) {
    ListFixture f;
    CLocClefList clefs;
    clefs.AddItem(0, {left, 90, left + 40, 190}, 1);
    EXPECT_EQ(clefs.WriteToScore(f.store, 0), 1);
    const auto r = f.Records(kTagClef);
    ASSERT_EQ(r.size(), 1u) << left;
    EXPECT_EQ(GetRect(r[0], 8).left, want) << left;
    EXPECT_EQ(GetRect(r[0], 8).right - GetRect(r[0], 8).left, 40);
  }
}

TEST(ScoreLists, KeyKindFollowsTheFlatFlagAndTimeNeedsParts) {
  for (auto [flat, kind] : {std::pair{0, 16}, std::pair{5, 1}}) {
    ListFixture f;
    CLocKeySignatureList keys;
    const RecRect acc[2] = {{300, 100, 310, 140}, {312, 110, 322, 150}};
    keys.Add(0, flat, acc);
    keys.WriteToScore(f.store, 0);
    const auto r = f.Records(kTagKysg);
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0][20], kind);
    EXPECT_EQ(r[0][21], 2);
  }
  // A time signature after the stave's clef; one without parts writes nothing.
  ListFixture f;
  CLocClefList clefs;
  clefs.AddItem(0, {120, 90, 150, 190}, 1);
  clefs.WriteToScore(f.store, 0);
  CLocTimeSignatureList times;
  times.AddPart(true, 0, {180, 100, 200, 180}, 3, 4);
  times.Append(std::make_unique<TimeSignatureItem>());
  EXPECT_EQ(times.WriteToScore(f.store, 0), 2);
  const auto r = f.Records(kTagTmsg);
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0][18], 3);
  EXPECT_EQ(r[0][19], 4);
}

// Records which key signatures the notation layer was asked to box.
struct KeyLayoutProbe final : AttributeLayout {
  std::vector<std::array<int, 3>> keys;  // offset, x, cursor
  void UpdateClefRect(ScoreStore*, int, int, int) override {}
  void UpdateKeySignatureRect(ScoreStore*, int offset, int x, int cursor) override {
    keys.push_back({offset, x, cursor});
  }
  void UpdateTimeSignatureRect(ScoreStore*, int, int, int) override {}
};

TEST(ScoreLists, AWrittenKeyIsBoxedWhereItWasFound) {
  ListFixture f;
  KeyLayoutProbe probe;
  AttributeLayout* before = StoAttributeLayout();
  StoSetAttributeLayout(&probe);
  CLocKeySignatureList keys;
  const RecRect acc[2] = {{300, 100, 310, 140}, {312, 110, 322, 150}};
  keys.Add(0, 1, acc);
  keys.WriteToScore(f.store, 0);
  StoSetAttributeLayout(before);
  ASSERT_EQ(probe.keys.size(), 1u);
  // The staff begins at x 100.
  EXPECT_EQ(probe.keys[0][1], 200);
  EXPECT_EQ(probe.keys[0][2], 0);
  const auto r = f.Records(kTagKysg);
  ASSERT_EQ(r.size(), 1u);
  std::uint8_t* recs = StoGetStaffRecords(f.store, 0);
  EXPECT_EQ(static_cast<int>(r[0] - recs), probe.keys[0][0]);
}

// A key answer without accidentals still stands where its search began:
// the item takes the first rectangle as its bounds, not the page's corner.
TEST(ScoreLists, KeyWithoutAccidentalsKeepsTheFirstRectangle) {
  CLocalizer engine;
  const std::array<RecRect, 7> rects = {RecRect{300, 100, 310, 140}, RecRect{312, 110, 322, 150}};
  RecAddKeySignature(engine, 0, 0x200, 0, rects);
  ASSERT_EQ(engine.keySignatures.GetCount(), 1);
  const auto& item = static_cast<const KeySignatureItem&>(engine.keySignatures.GetItem(0));
  EXPECT_EQ(item.partCount, 0);
  EXPECT_EQ(item.bounds.left, 300);
  EXPECT_EQ(item.bounds.bottom, 140);
}

TEST(ScoreLists, TrebleClefIsMaskedWithItsCurl) {
  RecPackedPage page;
  page.info = {200, 200, 32, 32 * 200, 1};
  page.bits.assign(page.info.byteSize, 0);  // all ink
  RecPageOptions o;
  o.page = &page;
  CLocPixelMask mask;
  mask.Init(&o, PageStaveTable{}, kMaskLevel);
  CLocClefList clefs;
  clefs.AddItem(0, {10, 60, 40, 120}, 1);    // treble: grown by 10 each way
  clefs.AddItem(0, {100, 60, 130, 120}, 2);  // bass: as it is
  clefs.MarkInMask(mask);
  auto white = [&](int x, int y) {
    return (page.bits[static_cast<std::size_t>(199 - y) * 32 + (x >> 3)] >> (7 - (x & 7))) & 1;
  };
  EXPECT_TRUE(white(20, 51));
  EXPECT_FALSE(white(20, 49));
  EXPECT_FALSE(white(110, 55));
  EXPECT_TRUE(white(110, 61));
}

}  // namespace
}  // namespace qv::rec
