/*
 * Checks the editor's starting state and the free functions that work on an editor, a store or a
 * single record. Some tests use the shared score fixture, because they depend on open cursors or
 * on which editor is registered for a store. Others build a short record by hand or a recording
 * device context and call one function on it. The active header is process-wide state, so the
 * lookup test clears it again when it ends.
 */
#include <gtest/gtest.h>

#include "notation/tests/notation_fixture.h"
#include "score/store/store_services.h"

namespace qv::notation::test {
namespace {

using Editor = NotationScore;

TEST_F(Editor, StartsWithEveryMemberSet) {
  const CScoreEditor& e = *editor;
  EXPECT_EQ(e.m_singleStaffDrawing, 0);
  EXPECT_EQ(e.m_markedBlockCount, 0);
  EXPECT_EQ(e.m_currentVoice, 1);
  EXPECT_EQ(e.m_dragState, 0);
  // For the grabbed record and its family, -1 means none, since 0 is a valid record offset.
  EXPECT_EQ(e.m_grabbedRecord, -1);
  EXPECT_EQ(e.m_grabFamily, -1);
  EXPECT_EQ(e.m_grabOffset, 0);
  EXPECT_EQ(e.m_grabbedHandle, 0);
  EXPECT_EQ(e.m_savedEditMode, 0);
  EXPECT_FALSE(e.m_textEdit.IsActive());
  EXPECT_EQ(e.m_drawingWindow, nullptr);
  // Equal counters mean an empty ring.
  EXPECT_EQ(e.m_followRing.WriteCounter(), e.m_followRing.ReadCounter());

  // The mode is set before the document editor is built, because its constructor turns it into the
  // starting drag state.
  settings.editMode = kModeEditShape;
  CScoreDocEditor doc(header.get(), store, &settings);
  EXPECT_EQ(doc.m_dragState, 1);  // the Edit Shape bit
  EXPECT_EQ(doc.m_enfVersion, 0);
  EXPECT_EQ(doc.m_changesSinceAutosave, 0);
}

TEST_F(Editor, EntryPointsFindTheEditorOfTheStore) {
  EXPECT_EQ(NotaFindEditor(store), &*editor);
  ObjSetActiveHeaderBuffer(nullptr);
  // Without a store the lookup goes by the active header, so it finds nothing while that is null.
  EXPECT_EQ(NotaFindEditor(nullptr), nullptr);
  ObjSetActiveHeaderBuffer(header.get());
  EXPECT_EQ(NotaFindEditor(nullptr), &*editor);
  {
    // A command's short-lived editor over the same buffer stands in while it lives.
    CScoreEditor command(header.get(), store, &settings);
    // The newest editor on a buffer wins, and the earlier one is found again once it is destroyed.
    EXPECT_EQ(NotaFindEditor(store), &command);
  }
  EXPECT_EQ(NotaFindEditor(store), &*editor);
  qv::test::StoreFixture other;
  EXPECT_EQ(NotaFindEditor(other.store), nullptr);
  ObjSetActiveHeaderBuffer(nullptr);
}

TEST_F(Editor, CountsTheStavesOfEverySystemAndKeepsTheCursor) {
  BuildSystem({0, 1, 2});
  Open(0, 0, 0, 1);
  EXPECT_EQ(NotaCountSystemStaves(store, 0), 5);
  // Counting must leave the cursor on staff 1, where it was opened.
  EXPECT_EQ(StoGetStaffIndex(store, 0), 1);
  EXPECT_EQ(NotaCountSystemStaves(store, 7), 0);
}

TEST(NotaEntries, CustomTupletRatios) {
  struct Case {
    std::uint16_t ratio;
    bool custom;
  } cases[] = {{0x0302, false}, {0x0203, false}, {0x0304, false}, {0x0405, false},        {0x0406, false},
               {0x0207, false}, {0x0407, true},  {0x0000, true},  {0x0203 ^ 0x0100, true}};
  for (auto c : cases) {
    std::uint8_t tuplet[28] = {'t', 'u', 'p', 'l', 28};
    // The low byte goes in first: 0x0302 passes 2 and then 3. The last entry works out to 0x0303,
    // two equal numbers, and counts as custom.
    MutTupletView(tuplet).SetRatio(c.ratio & 0xFF, c.ratio >> 8);
    EXPECT_EQ(NotaIsCustomTupletRatio(tuplet), c.custom) << std::hex << c.ratio;
  }
  // The length byte of 24 decides here: a full record with a zero ratio counts as custom, as the
  // table shows.
  std::uint8_t shortRecord[24] = {'t', 'u', 'p', 'l', 24};
  EXPECT_FALSE(NotaIsCustomTupletRatio(shortRecord));  // no ratio word to read
}

TEST(NotaEntries, RectAndFlagsSkipContinuationRecords) {
  std::uint8_t beam[24] = {'b', 'e', 'a', 'm', 24};
  beam[beam_field::kLevels] = 0x35;
  NotaSetRecordRectAndFlags(beam, {1, 2, 3, 4}, 0xA7);
  EXPECT_EQ(Rect16::FromRecord(beam), (Rect16{1, 2, 3, 4}));
  // Only the high half is replaced: 0x35 with 0xA7 gives 0xA5, and the low 5 stays.
  EXPECT_EQ(beam[beam_field::kLevels], 0xA5);
  // The ~ as fourth tag letter marks a continuation, which must keep both its box and its levels.
  std::uint8_t cont[24] = {'b', 'e', 'a', '~', 24};
  cont[beam_field::kLevels] = 0x35;
  NotaSetRecordRectAndFlags(cont, {1, 2, 3, 4}, 0xA7);
  EXPECT_EQ(cont[beam_field::kLevels], 0x35);
  EXPECT_EQ(Rect16::FromRecord(cont), Rect16{});
}

TEST(NotaEntries, HiddenRecordsFollowTheVisibilityRule) {
  struct Case {
    std::uint8_t flags;
    bool printing;
    std::uint32_t mode;
    bool visible;
  } cases[] = {
      {0, false, 0, true},
      {0, true, 0, true},
      {field::kFlagHidden, false, 0, false},
      {field::kFlagHidden, false, kModeHiddenSymbols, true},
      {field::kFlagHidden | field::kFlagSelected, false, 0, true},
      {field::kFlagHidden | field::kFlagSelected, true, kModeHiddenSymbols, false},
      {field::kFlagHidden, true, kModeHiddenSymbols, false},
  };
  for (auto c : cases) {
    gdi::RecordingDC dc(4, 4);
    dc.SetPrinting(c.printing);
    // On screen, a hidden record shows if it is selected or the mode asks for hidden symbols. In
    // print neither helps.
    EXPECT_EQ(NotaIsRecordVisible(dc, c.flags, c.mode), c.visible)
        << int{c.flags} << " printing " << c.printing << " mode " << c.mode;
  }
}

// Only the staff open in the edit cursor is the active one; with none open,
// every staff is drawn as active rather than all of them greyed.
TEST_F(NotationScore, TheActiveStaffIsTheEditCursorsOrEveryStaffWhenNoneIsOpen) {
  // Cursor 0 plays the edit cursor and cursor 1 the one used for drawing, so both need the same
  // system open.
  ASSERT_TRUE(StoCopyCursor(store, 0, 1));
  StaffMetrics m;
  struct Case {
    bool editAtStaff;
    int drawn;
    bool current;
  } cases[] = {{true, 0, true}, {true, 1, false}, {false, 0, true}, {false, 1, true}};
  for (const Case& c : cases) {
    // Opened again for each case, since the one before may have closed the staff.
    StoSeekStaff(store, 0, 0);
    if (!c.editAtStaff) StoCloseStaff(store, 0);
    ASSERT_TRUE(StoSeekStaff(store, 1, c.drawn));
    ASSERT_TRUE(editor->LoadStaffMetrics(1, nullptr, m));
    EXPECT_EQ(m.currentStaff != 0, c.current) << c.editAtStaff << " staff " << c.drawn;
  }
}

}  // namespace
}  // namespace qv::notation::test
