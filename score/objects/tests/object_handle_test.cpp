/*
 * Exercises record handles and the string pool that share one staff block. Records fill the block
 * upward from its header and strings fill it downward from its end, with the free space between
 * them, so growth on either side lowers the free count. The tests edit through a handle or a pool
 * and then read the raw bytes of the block. Records refer to strings by number, which ties
 * deletions in the pool to the contents of records.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "score/objects/object_handle.h"
#include "score/objects/staff_strings.h"
#include "score/objects/tests/staff_fixture.h"
#include "score/store/record_tags.h"
#include "score/store/records/marks.h"
#include "score/store/records/vertical.h"

namespace qv {
namespace {

using test::StaffFixture;

// Ties a handle to one record kind for the written-record test. The size must agree with the 18
// bytes that test inserts and with the buffer it writes into.
struct DynamicsHandle : CObjectHandle {
  using CObjectHandle::CObjectHandle;
  RecordTag GetTag() const override { return kTagDyns; }
  int GetRecordSize() const override { return 18; }
  std::unique_ptr<CObjectHandle> CreateInstance() const override { return std::make_unique<DynamicsHandle>(); }
};

TEST(ObjectHandle, WalkStopsAtTheEndOfTheRecords) {
  StaffFixture f;
  // Offset -1 stands before the first record, so the first Next lands on 0. Running off the end
  // returns -1 but leaves the handle at 36, behind two records of 18 bytes.
  CObjectHandle h(&f.acc, 0, -1);
  EXPECT_EQ(h.Next(), 0);
  EXPECT_EQ(h.Next(), 18);
  EXPECT_EQ(h.Next(), -1);
  EXPECT_EQ(h.GetOffset(), 36);
  h.SetOffset(18);
  EXPECT_EQ(h.FindNext(kTagClef), 36);  // the end, whatever the tag
  EXPECT_EQ(h.FindNext(kTagClef), -1);
  CObjectHandle empty(nullptr, 0, 5);
  EXPECT_EQ(empty.GetOffset(), -1);
  EXPECT_EQ(empty.Next(), -1);
}

TEST(ObjectHandle, InsertsByPositionAndFindsByPoint) {
  StaffFixture f;
  CObjectHandle h(&f.acc, 0, -1);
  // An empty rectangle becomes x - q .. x + q with offset word q (q = 80 / 4).
  ASSERT_EQ(h.InsertRecord(f.Page(500, 40, 500, 40), kTagDyns, 18), 18);
  EXPECT_EQ(GetRect(f.rec(18), 8), (Rect16{480, 20, 520, 60}));
  EXPECT_EQ(GetS16(f.rec(18), record_field::kXOffset), 20);
  // The position is the left edge plus the offset word, 480 + 20 = 500, so widening the empty
  // rectangle does not move the record.
  EXPECT_EQ(StoGetRecordX(f.store, 0, 18), 500);
  // The later of two insertions at one position lies before the earlier.
  ASSERT_EQ(h.InsertRecord(f.Page(500, 10, 540, 30), kTagText, 20), 18);
  EXPECT_TRUE(kTagDyns.Matches(f.rec(38)));
  EXPECT_EQ(GetS16(f.rec(18), record_field::kXOffset), 0);
  // This record began at 18 and was pushed on by 18 and then by 20 bytes, to 56.
  EXPECT_TRUE(kTagSend.Matches(f.rec(56)));
  EXPECT_EQ(Get16(f.block(), layout::kStaffUsed), 36 + 38);
  // Left of the first record, or far right of the last, has no place.
  EXPECT_EQ(h.InsertRecord(f.Page(-500, 0, -400, 10), kTagText, 20), -1);
  EXPECT_EQ(h.InsertRecord(f.Page(2600, 0, 2610, 10), kTagText, 20), -1);

  CObjectHandle find(&f.acc, 0, -1);
  EXPECT_EQ(find.FindAt(540, 30, kTagText), 18);  // edges included
  // The default tag accepts either kind. The text's rectangle ends at y 30, so y 50 misses it and
  // hits the dynamics record, which spans 20 to 60.
  EXPECT_EQ(find.FindAt(500, 50, RecordTag()), 38);
  EXPECT_EQ(find.FindAt(-99, 10, RecordTag()), -1);  // the staff's first record is never hit
  EXPECT_EQ(find.FindAt(0, 0, kTagDyns), Get16(f.block(), layout::kStaffUsed));  // the all-zero end
  // DeleteAt takes page coordinates where FindAt takes them relative to the staff, hence the added
  // staff corner.
  EXPECT_EQ(find.DeleteAt(f.staff.left + 500, f.staff.top + 50, kTagDyns), 1);
  EXPECT_EQ(find.GetOffset(), -1);
  EXPECT_TRUE(kTagSend.Matches(f.rec(38)));
  EXPECT_EQ(Get16(f.block(), layout::kStaffFree), 940 - 20);
}

TEST(ObjectHandle, RecordFieldsAndRefusals) {
  StaffFixture f;
  CObjectHandle h(&f.acc, 0, -1);
  ASSERT_EQ(h.InsertRecord(f.Page(300, 0, 320, 10), kTagDyns, 18), 18);
  EXPECT_NE(h.GetRecordOfType(kTagDyns, 18), nullptr);
  EXPECT_EQ(h.GetRecordOfType(kTagDyns, 20), nullptr);
  struct Mark {
    int mode, result, after;
  };
  // The cases run in order on one record, each starting from the flag the last one left. The
  // result is the flag before the call: mode 1 sets it, 2 flips it, 3 leaves it set and 0 clears
  // it.
  for (const Mark m : {Mark{1, 0, 1}, Mark{2, 1, 0}, Mark{2, 0, 1}, Mark{3, 1, 1}, Mark{0, 1, 0}}) {
    EXPECT_EQ(h.SetMarkFlag(m.mode), m.result);
    EXPECT_EQ((f.rec(18)[5] >> 1) & 1, m.after);
  }
  Rect r;
  EXPECT_EQ(h.GetBounds(r), 0);
  EXPECT_EQ(r, f.Page(300, 0, 320, 10));
  // The staff's first and last records cannot be deleted.
  CObjectHandle first(&f.acc, 0, 0), last(&f.acc, 0, 36);
  EXPECT_EQ(first.DeleteRecord(-1), 0);
  EXPECT_EQ(last.DeleteRecord(-1), 0);

  CObjectHandle cont;
  ASSERT_EQ(cont.CreateDetached(kTagBeamCont, 12), 1);
  const std::vector<std::uint8_t> before(cont.GetRecord(), cont.GetRecord() + 12);
  // A refused change must leave the record untouched, so all 12 bytes are compared with a copy
  // taken before.
  EXPECT_EQ(cont.SetBoundsRaw(Rect{1, 2, 3, 4}, 5), 0);
  EXPECT_EQ(std::vector<std::uint8_t>(cont.GetRecord(), cont.GetRecord() + 12), before);
  EXPECT_EQ(cont.CreateDetached(kTagText, 0), 0);
  EXPECT_EQ(cont.GetRecord(), nullptr);
}

// A detached record is shared between copies of a handle and has to live until the last of them
// lets go. Both orders are tried: first a copy dies before the creator, then the creator before a
// copy.
TEST(ObjectHandle, DetachedRecordsOutliveCopies) {
  CObjectHandle copy;
  {
    CObjectHandle owner;
    ASSERT_EQ(owner.CreateDetached(kTagDyns, 18), 1);
    {
      CObjectHandle inner(owner);
      EXPECT_EQ(inner.GetRecord(), owner.GetRecord());
    }
    EXPECT_EQ(owner.GetRecord()[4], 18);  // the creator keeps it
    copy = owner;
  }
  // The copy stays usable after its creator has gone.
  ASSERT_NE(copy.GetRecord(), nullptr);
  EXPECT_TRUE(kTagDyns.Matches(copy.GetRecord()));
}

TEST(ObjectHandle, WrittenRecordsGoBackIntoAStaff) {
  StaffFixture f;
  DynamicsHandle src(&f.acc, 0, -1);
  ASSERT_EQ(src.InsertRecord(f.Page(700, 5, 760, 25), kTagDyns, 18), 18);
  // A marker in the last byte makes the comparison fail if fewer than all 18 bytes are carried
  // over.
  f.rec(18)[17] = 0x77;
  std::uint8_t written[18];
  EXPECT_EQ(src.WriteRecord(written), 18);
  EXPECT_EQ(src.Remove(), 1);
  DynamicsHandle dst(&f.acc, 0, -1);
  int at = -2;
  EXPECT_EQ(dst.InsertWritten(written, &at), 18);
  EXPECT_EQ(at, 18);
  EXPECT_EQ(std::memcmp(f.rec(18), written, 18), 0);
  written[0] = 'x';
  EXPECT_EQ(dst.InsertWritten(written, &at), -1);
  EXPECT_EQ(dst.InsertWritten(nullptr, &at), -1);
}

// A string's number is the distance from the block's end to its length word: 1024 - 4 = 1020. The
// text lies just below that word and a second word just above, so "la" takes 3 + 2 + 2 = 7 bytes
// and the next number is 4 + 7 = 11. Four zero bytes close the pool at its low end, which makes
// the size 4 + 7 + 7 = 18.
TEST(StaffStrings, PoolLayoutOfTheWorkedExample) {
  StaffFixture f;
  CStaffStrings pool(&f.acc, 0);
  const std::uint8_t* b = f.block();
  EXPECT_EQ(pool.Add("la"), 4);
  EXPECT_EQ(Get16(b, 1020), 7);
  EXPECT_EQ(Get16(b, 1022), 0);
  EXPECT_EQ(std::memcmp(b + 1017, "la", 3), 0);
  EXPECT_EQ(Get32(b, 1013), 0u);
  EXPECT_EQ(pool.Add("lo"), 11);
  EXPECT_EQ(Get16(b, 1013), 7);
  EXPECT_EQ(std::memcmp(b + 1010, "lo", 3), 0);
  EXPECT_EQ(Get32(b, 1006), 0u);
  EXPECT_EQ(Get16(b, layout::kStaffPoolSize), 18);
  EXPECT_EQ(Get16(b, layout::kStaffFree), 940 - 14);
  EXPECT_STREQ(pool.GetText(4), "la");
  EXPECT_STREQ(pool.GetText(11), "lo");
  EXPECT_EQ(pool.GetText(12), nullptr);
  EXPECT_EQ(pool.Add(""), 18);  // five bytes
  EXPECT_EQ(Get16(b, layout::kStaffPoolSize), 23);
}

TEST(StaffStrings, DeleteRenumbersRecordsAndZeroesTheGap) {
  StaffFixture f;
  CStaffStrings pool(&f.acc, 0);
  CObjectHandle h(&f.acc, 0, -1);
  ASSERT_EQ(h.InsertRecord(f.Page(300, 0, 320, 10), kTagText, 20), 18);
  ASSERT_EQ(h.InsertRecord(f.Page(400, 0, 420, 10), kTagVrte, 24), 38);
  // The entries take 8, 10 and 6 bytes, so the numbers are 4, 12 and 22. Deleting the first brings
  // the others to 4 and 14, and the records that hold them must follow.
  const int a = pool.Add("one"), b = pool.Add("three"), c = pool.Add("x");
  Set16(f.rec(18), text_field::kNumber, c);
  Set16(f.rec(38), vrte_field::kTextNumber, b);
  EXPECT_EQ(pool.SetStyle(c, 2), 2);
  EXPECT_EQ(pool.SetStyle(c, 99), 0);
  EXPECT_EQ(pool.Delete(a), 8);
  EXPECT_EQ(GetS16(f.rec(18), text_field::kNumber), c - 8);
  EXPECT_EQ(GetS16(f.rec(38), vrte_field::kTextNumber), b - 8);
  EXPECT_STREQ(pool.GetText(b - 8), "three");
  EXPECT_STREQ(pool.GetText(c - 8), "x");
  EXPECT_EQ(pool.GetStyle(c - 8, true), 2);
  const int size = Get16(f.block(), layout::kStaffPoolSize);
  // The pool is now 20 bytes, so the freed bytes 1003 down to 996, just below it, must read zero.
  for (int i = 1; i <= 8; ++i) EXPECT_EQ(f.block()[1024 - size - i], 0) << i;

  // Same length keeps the number; another length moves it and keeps the style.
  EXPECT_EQ(pool.SetText(c - 8, "y"), c - 8);
  const int moved = pool.SetText(c - 8, "longer");
  EXPECT_NE(moved, 0);
  EXPECT_STREQ(pool.GetText(moved), "longer");
  EXPECT_EQ(pool.GetStyle(moved, false), 2);
  EXPECT_EQ(pool.Delete(0), 0);
}

TEST(StaffStrings, DamagedEntriesAreNotFollowed) {
  StaffFixture f;
  CStaffStrings pool(&f.acc, 0);
  const int n = pool.Add("abc");
  struct Case {
    int length;
    bool found;
  };
  // The entry has number 4 in a pool of 12 bytes, so a length of 8 ends exactly at the pool's
  // edge. 4 is less than the five bytes of an empty string, and 9 would run past the pool.
  for (const Case c : {Case{8, true}, Case{4, false}, Case{9, false}, Case{0x7fff, false}}) {
    Set16(f.block(), 1024 - n, c.length);
    EXPECT_EQ(pool.Find(n) != nullptr, c.found) << c.length;
  }
  Set16(f.block(), 1024 - n, 8);
  Set16(f.block(), layout::kStaffPoolSize, 2000);  // larger than the block
  EXPECT_EQ(pool.Find(n), nullptr);
  EXPECT_EQ(pool.Add("x"), 0);
}

// Numbers count from the block's end, so they stay valid when the block grows. The 300 strings
// need 4690 bytes and the long one 1505 more, which forces the size past 4096.
TEST(StaffStrings, PoolStaysIntactAcrossGrowth) {
  StaffFixture f;
  CStaffStrings pool(&f.acc, 0);
  std::vector<std::pair<int, std::string>> added;
  for (int i = 0; i < 300; ++i) {
    std::string text = "syllable" + std::to_string(i);
    const int n = pool.Add(text);
    ASSERT_GT(n, 0);
    added.emplace_back(n, text);
  }
  const std::string big(1500, 'q');
  ASSERT_GT(pool.Add(big), 0);
  const std::uint8_t* b = f.block();
  const int size = Get16(b, layout::kStaffSize);
  EXPECT_GT(size, 4096);
  EXPECT_EQ(size % 1024, 0);
  // The 44 header bytes, the records, the free space and the pool must account for the whole
  // block.
  EXPECT_EQ(44 + Get16(b, layout::kStaffUsed) + Get16(b, layout::kStaffFree) + Get16(b, layout::kStaffPoolSize), size);
  for (const auto& [n, text] : added) ASSERT_STREQ(pool.GetText(n), text.c_str());
  // Deleting the oldest moves every other entry up by its length.
  const int length = pool.Delete(added[0].first);
  for (std::size_t i = 1; i < added.size(); ++i)
    ASSERT_STREQ(pool.GetText(added[i].first - length), added[i].second.c_str());
}

}  // namespace
}  // namespace qv
