/*
 * Checks handles that insert, change and write out single staff records: tempo marks, tagged
 * records and texts kept in a pool. A handle opened at offset -1 stands on no record until Insert
 * succeeds, and later calls act on the inserted record. Raw record bytes are compared beside the
 * handles' own answers.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "score/objects/tests/staff_fixture.h"
#include "score/objects/typed_handles.h"
#include "score/store/record_tags.h"
#include "score/store/records/spans.h"
#include "score/store/records/tuplet.h"

namespace qv {
namespace {

using test::StaffFixture;

TEST(TempoMarks, BeatFactorsAndTempoArithmetic) {
  struct Case {
    int code, factor;
  };
  // The low byte picks the note value and the high byte counts dots. From a quarter's 16384, one
  // dot gives 16384 * 3 / 2 = 24576 and two give 16384 * 7 / 4 = 28672.
  for (Case c : {Case{4, 16384}, Case{0, 16384}, Case{2, 65536}, Case{3, 32768}, Case{5, 8192}, Case{6, 4096},
                 Case{0x104, 24576}, Case{0x204, 28672}, Case{0x103, 49152}})
    EXPECT_EQ(ObjBeatFactor(c.code), c.factor) << c.code;
  EXPECT_EQ(ObjMulDiv(5, 3, 2), 8);  // 7.5 rounds away from zero
  EXPECT_EQ(ObjMulDiv(-5, 3, 2), -8);
  EXPECT_EQ(ObjMulDiv(1, 1, 0), -1);

  StaffFixture f;
  CTemkHandle t(&f.acc, 0, -1);
  EXPECT_EQ(t.SetTempo(100, 4), -1);
  ASSERT_GT(t.Insert(f.Page(300, 0, 340, 20), 0x104, 120), 0);
  // The tempo counts quarters and the answer counts the beat asked for: 120 * 16384 / 32768 = 60
  // halves. A negative tempo loses its sign.
  EXPECT_EQ(t.SetTempo(120, 3), 60);
  EXPECT_EQ(t.SetTempo(-90, 0), 90);  // code 0 counts as a quarter
  EXPECT_EQ(Get16(t.GetRecord(), 16), 4);

  CTemkHandle zero(&f.acc, 0, -1);
  ASSERT_GT(zero.Insert(f.Page(600, 0, 640, 20), 0, 0), 0);
  // A tempo of 0 is stored as 120.
  EXPECT_EQ(Get16(zero.GetRecord(), 18), 120);
  EXPECT_TRUE(CTemkHandle().CreateDetached());
}

TEST(TagHandles, InsertAndInstances) {
  StaffFixture f;
  CCresHandle start(&f.acc, 0, -1);
  ASSERT_GT(start.Insert(f.Page(100, 0, 140, 20), 5), 0);
  EXPECT_EQ(start.GetRecord()[4], 18);  // always 18 bytes
  EXPECT_EQ(start.GetRecord()[16], 5);
  Set16(start.GetRecord(), 16, 42);

  CTagHandle plain(kTagClef);
  EXPECT_TRUE(plain.CreateInstance()->GetTag().IsNone());  // a plain handle without a tag
  EXPECT_EQ(CBrthHandle().CreateInstance()->GetTag(), kTagBrth);
  EXPECT_EQ(CCresHandle().GetRecordSize(), 18);
  EXPECT_EQ(CGuchHandle(3, 90).GetRecordSize(), 72);
}

TEST(TextHandles, PoolTextStyleAndWrittenForm) {
  StaffFixture f;
  f.acc.GetTextStyles().SetSize(6);
  CTextHandle t(&f.acc, 0, -1);
  // Left of the staff: sorts at 1 but keeps its rectangle.
  const int at = t.Insert(f.Page(-30, 10, 20, 30), "abc");
  ASSERT_GT(at, 0);
  EXPECT_EQ(StoGetRecordX(f.store, 0, at), 1);
  Rect box;
  // The result is the distance from the left edge to the sorting position, 1 - (-30) = 31.
  EXPECT_EQ(t.GetBoundsRaw(box), 31);
  EXPECT_EQ(box.left, -30);
  EXPECT_STREQ(t.GetText(), "abc");
  EXPECT_EQ(t.SetStyle(5), 5);
  EXPECT_EQ(t.GetStyle(true), 5);

  // A null buffer only measures. The size is 20 bytes, 2 for the style, then the text with its
  // ending zero: 26 for "abc", 23 for an empty text.
  std::vector<std::uint8_t> written(static_cast<std::size_t>(t.WriteRecord(nullptr)));
  EXPECT_EQ(written.size(), 26u);
  t.WriteRecord(written.data());
  EXPECT_EQ(t.GetWrittenSize(written.data()), 26);
  EXPECT_EQ(Get16(written.data(), 20), 5);
  EXPECT_EQ(t.GetWrittenSize(nullptr), 20);

  // A copy into a fresh text record takes the text and the style.
  CTextHandle copy(&f.acc, 0, -1);
  ASSERT_GT(copy.Insert(f.Page(200, 10, 220, 30), ""), 0);
  EXPECT_EQ(copy.WriteRecord(nullptr), 23);
  // Dropping the text first proves that the copy brings it.
  copy.SetText(nullptr);
  EXPECT_EQ(copy.GetText(), nullptr);
  EXPECT_EQ(copy.CopyRecordFrom(t, written.data()), 26);
  EXPECT_STREQ(copy.GetText(), "abc");
  EXPECT_EQ(copy.GetStyle(false), 5);

  const int number = t.SetText("longer text");
  EXPECT_EQ(number, Get16(t.GetRecord(), 16));
  EXPECT_STREQ(t.GetText(), "longer text");
  // DeleteAt takes page coordinates, so the staff's corner is added. The original must keep its
  // text when the copy goes.
  EXPECT_EQ(copy.DeleteAt(f.staff.left + 210, f.staff.top + 20), 1);
  EXPECT_STREQ(t.GetText(), "longer text");
  EXPECT_EQ(t.SetText(nullptr), 0);
}

}  // namespace
}  // namespace qv
