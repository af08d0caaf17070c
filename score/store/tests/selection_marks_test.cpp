/*
 * Checks how selection marks are set, cleared and searched, and how systems are numbered across
 * pages. The fixture builds three systems of two staves and leaves cursor 0 in the second system,
 * the position from which the marking levels are measured. Marked counts the result with cursor 2
 * and StemOf looks up a stem with cursor 3, so neither moves the cursor under test.
 */
#include <gtest/gtest.h>

#include "score/store/blocks.h"
#include "score/store/cursors.h"
#include "score/store/records.h"
#include "score/store/records/record_view.h"
#include "score/store/selection_marks.h"
#include "score/store/tests/store_fixture.h"

namespace qv {
namespace {

constexpr int kStaves = 2;

// Page 0 with two systems, page 1 with one; every staff holds a stem.
struct SelectionMarks : ::testing::Test, test::StoreFixture {
  SelectionMarks() {
    BuildSystem({0, 1});
    StoInsertSystem(header.get(), store, 1, Rect16{0, 500, 2000, 900});
    StoBuildStavesFromLayout(store);
    BuildSystem({0, 1});
    for (auto [page, system] : {std::pair{0, 0}, {0, 1}, {1, 0}})
      for (int k = 0; k < kStaves; ++k) {
        Open(0, page, system, k);
        Append(kTagStem);
      }
    // The expected counts in the first test depend on this position.
    Open(0, 0, 1, 1);
  }
  // How many staves of the score carry bit 7, and how many records their mark.
  std::pair<int, int> Marked() {
    int staves = 0, records = 0;
    StoResetCursor(store, 2);
    StoSeekSection(store, 2, 0);
    // Each seek returns 0 past the last item, which ends its loop.
    for (int p = 0; StoSeekPage(store, 2, p); ++p) {
      for (int y = 0; StoSeekSystem(store, 2, y); ++y) {
        for (int k = 0; StoSeekStaff(store, 2, k); ++k) {
          const std::uint8_t* b = store->cursors[2].pStaff;
          staves += (b[0] & 0x80) ? 1 : 0;
          const std::uint8_t* r = b + kStaffHeaderSize;
          for (int off = 0; off < Get16(b, layout::kStaffUsed) && r[off + 4] > 0; off += r[off + 4])
            records += r[off + 5] & 1;
        }
        StoCloseSystem(store, 2);
      }
      StoClosePage(store, 2);
    }
    StoResetCursor(store, 2);
    return {staves, records};
  }
  std::uint8_t* StemOf(int page, int system, int staff) {
    Open(3, page, system, staff);
    std::uint8_t* b = store->cursors[3].pStaff;
    std::uint8_t* r = b + kStaffHeaderSize;
    for (int off = 0; off < Get16(b, layout::kStaffUsed) && r[off + 4] > 0; off += r[off + 4])
      if (StoTagIs(r + off, kTagStem)) return r + off;
    return nullptr;
  }
};

TEST_F(SelectionMarks, EachLevelMarksWhatLiesBelowItAndKeepsCursorZero) {
  // Cursor 0 on page 0, system 1, staff 1; each staff has sbeg, stem, send.
  const struct {
    // Staves expected from page 0, system 1, staff 1. A page has 2 systems of 2 staves, so 4, and
    // the section has 6. To the section's end it is the cursor's own system and the one on page 1,
    // 2 + 2 = 4.
    int level;
    int staves;
  } cases[] = {{kLevelStaff, 1},   {kLevelSystem, 2}, {kLevelPage, 4},
               {kLevelSection, 6}, {kLevelScore, 6},  {kMarkToSectionEnd, 4}};
  for (const auto& c : cases) {
    ASSERT_EQ(StoSetSelectionMark(store, c.level, true), 1) << c.level;
    EXPECT_EQ(Marked(), (std::pair{c.staves, 3 * c.staves})) << c.level;
    EXPECT_EQ(StoGetPageIndex(store, 0), 0);
    EXPECT_EQ(StoGetSystemIndex(store, 0), 1);
    EXPECT_EQ(StoGetStaffIndex(store, 0), 1);
    // Clearing at the same level must undo the whole mark, which also lets the next case start
    // from zero.
    StoSetSelectionMark(store, c.level, false);
    EXPECT_EQ(Marked(), (std::pair{0, 0})) << c.level;
  }
  // Deeper than cursor 0 stands: nothing.
  Open(0, 0, 1, -1);
  EXPECT_EQ(StoSetSelectionMark(store, kLevelStaff, true), 0);
  EXPECT_EQ(Marked(), (std::pair{0, 0}));
}

// The first marked record passes over the records a paste leaves out and
// never is the staff's frame.
TEST_F(SelectionMarks, TheFirstMarkedRecordIsOneAPasteBrings) {
  Open(0, 0, 0, 0);
  for (RecordTag tag : {kTagBarl, kTagRepe, kTagKysg, kTagRept, kTagReptEnd}) Append(tag);
  // Taken before the append, so it is the offset at which the clef will stand.
  const int clef = RecordBytes();
  Append(kTagClef);
  std::uint8_t* b = store->cursors[0].pStaff;
  EXPECT_EQ(StoFindFirstMarkedRecord(b), -1);
  StoMarkStaffRecords(b, true);
  // The start record at offset 0 is marked too, yet the stem is the answer. StemOf opens the same
  // staff, so both pointers lie in one block and can be subtracted.
  EXPECT_EQ(StoFindFirstMarkedRecord(b), static_cast<int>(StemOf(0, 0, 0) - (b + kStaffHeaderSize)));
  // With the stem unmarked, the search has to pass over the five marked records between it and the
  // clef.
  StemOf(0, 0, 0)[record_field::kFlags] &= static_cast<std::uint8_t>(~record_field::kFlagSelected);
  EXPECT_EQ(StoFindFirstMarkedRecord(b), clef);
  // Those five and the frame are still marked, but none of them counts.
  b[kStaffHeaderSize + static_cast<std::size_t>(clef) + record_field::kFlags] = 0;
  EXPECT_EQ(StoFindFirstMarkedRecord(b), -1);
}

TEST_F(SelectionMarks, SystemsAreNumberedThroughTheScore) {
  for (int n = 0; n < 3; ++n) {
    ASSERT_EQ(StoSeekSystemInScore(store, n), 1) << n;
    EXPECT_EQ(StoGetStaffIndex(store, 0), 0);
    // Systems 0 and 1 are on page 0 and system 2 on page 1.
    EXPECT_EQ(StoGetPageIndex(store, 0), n / 2);
    EXPECT_EQ(StoGetSystemNumberInScore(store), n);
  }
  EXPECT_EQ(StoSeekSystemInScore(store, 3), 0);
  EXPECT_EQ(StoSeekSystemInScore(store, -1), 0);
}

}  // namespace
}  // namespace qv
