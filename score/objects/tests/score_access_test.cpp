/*
 * Checks the accessor that wraps a score's header and store: moving cursors, saving and restoring
 * positions, packing them into one word, bracketing edits for undo, and notifying the tempo buffer
 * and controllers. Tests mostly place cursors through the fixture's Open, act through the
 * accessor, then read back indexes, history state or logged calls. The two factories for the
 * notified parts are process-wide, so the test that sets them clears them at its end.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "score/objects/score_access.h"
#include "score/store/history.h"
#include "score/store/tests/store_fixture.h"

namespace qv {
namespace {

// One section with `pages` pages of `systems` systems of two staves.
struct AccessFixture : test::StoreFixture {
  explicit AccessFixture(int pages = 2, int systems = 3) {
    StoInsertSection(header.get(), store, 0, "Main", "M");
    SetSectionLayout({0, 1});
    for (int p = 0; p < pages; ++p) {
      StoInsertPage(header.get(), store, p == 0 ? 0 : 1);
      for (int s = 0; s < systems; ++s) {
        StoInsertSystem(header.get(), store, s == 0 ? 0 : 1,
                        Rect16{0, static_cast<std::int16_t>(s * 500), 2000, static_cast<std::int16_t>(s * 500 + 400)});
        StoBuildStavesFromLayout(store);
      }
    }
    // Building leaves cursor 0 at the last insertion, so it is opened again on the very first
    // staff.
    Open(0, 0, 0, 0);
  }
};

// Lets a test switch on the text-edit state, in which BeginEdit opens no bracket.
struct EditingAccess : CScoreAccess {
  using CScoreAccess::CScoreAccess;
  bool textEdit = false;
  bool IsTextEditActive() const override { return textEdit; }
};

// Calls on two scores are interleaved, because both accessors share one active header and each
// call must switch it to its own.
TEST(ScoreAccess, EachCallMakesItsOwnScoreActive) {
  AccessFixture a(1, 1), b(2, 2);
  CScoreAccess first(a.header.get(), a.store), second(b.header.get(), b.store);
  EXPECT_EQ(first.GetPageCount(0), 1);
  EXPECT_EQ(ObjGetActiveHeaderBuffer(), a.header.get());
  EXPECT_EQ(second.GetPageCount(0), 2);
  EXPECT_EQ(ObjGetActiveHeaderBuffer(), b.header.get());
  EXPECT_EQ(first.GetSystemCount(0), 1);
  EXPECT_EQ(ObjGetActiveHeaderBuffer(), a.header.get());
  // The headers die with their fixtures, so the shared pointer must not keep one.
  ObjSetActiveHeaderBuffer(nullptr);
}

TEST(ScoreAccess, WrappersLevelsAndComparisons) {
  AccessFixture f;
  CScoreAccess acc(f.header.get(), f.store);
  // A staff is open already, so there is nothing to close and the result is 0. Closing to the
  // system level then takes the staff block away.
  EXPECT_EQ(acc.CloseToLevel(0, kLevelStaff), 0);
  EXPECT_EQ(acc.GetStaffIndex(0), 0);
  EXPECT_NE(acc.GetStaffBlock(0), nullptr);
  EXPECT_EQ(acc.GetStaffRecords(0), acc.GetStaffBlock(0) + kStaffHeaderSize);
  EXPECT_EQ(acc.CloseToLevel(0, kLevelSystem), kLevelSystem);
  EXPECT_EQ(acc.GetStaffBlock(0), nullptr);

  f.Open(1, 1, 2, 1);
  EXPECT_EQ(acc.SeekLevels(2, 1, kLevelStaff), kLevelStaff);
  EXPECT_EQ(acc.SeekLevels(2, 1, 8), 8);

  // Narrowing keeps the low 16 bits and does not clamp: 70000 - 65536 = 4464.
  EXPECT_EQ(Rect16FromRect(Rect{0x12345, -1, 70000, 5}), (Rect16{0x2345, -1, 4464, 5}));
}

// Both positions are saved on page 1, system 2, staff 1, and that page is then removed through
// cursor 0. The strict one fails and leaves cursor 1 on the section with no page. The lenient one
// falls back to the remaining page and still finds system 2 and staff 1 there.
TEST(ScoreAccess, PositionRestoreWithAndWithoutFallback) {
  AccessFixture f;
  CScoreAccess acc(f.header.get(), f.store);
  f.Open(1, 1, 2, 1);
  CScorePosition strict(&acc, 1, false), lenient(&acc, 1, true);
  // The saved page goes away.
  f.Open(0, 1, 0, -1);
  StoCloseSystem(f.store, 0);
  ASSERT_EQ(StoRemovePage(f.header.get(), f.store), 1);
  EXPECT_EQ(strict.Restore(), 0);
  EXPECT_EQ(acc.GetSectionIndex(1), 0);
  EXPECT_EQ(acc.GetPageIndex(1), -1);
  EXPECT_EQ(lenient.Restore(), 1);
  EXPECT_EQ(acc.GetPageIndex(1), 0);
  EXPECT_EQ(acc.GetSystemIndex(1), 2);
  EXPECT_EQ(acc.GetStaffIndex(1), 1);
}

TEST(ScoreAccess, AllCursorsComeBackAndGuardsRestoreOnlyWhenAsked) {
  AccessFixture f;
  CScoreAccess acc(f.header.get(), f.store);
  f.Open(0, 0, 1, 1);
  f.Open(1, 1, 2, 0);
  f.Open(2, 1, 0, -1);
  StoResetCursor(f.store, 3);
  // Cursor 2 is saved without a staff and cursor 3 fully closed. Those states must come back too,
  // so their missing levels read -1 after the restore.
  CScorePosition p0(&acc, 0, true), p1(&acc, 1, false), p2(&acc, 2, false), p3(&acc, 3, false);
  for (int k = 0; k < 4; ++k) StoResetCursor(f.store, k);
  for (CScorePosition* p : {&p3, &p2, &p1, &p0}) p->Restore();
  EXPECT_EQ(acc.GetSystemIndex(0), 1);
  EXPECT_EQ(acc.GetStaffIndex(0), 1);
  EXPECT_EQ(acc.GetPageIndex(1), 1);
  EXPECT_EQ(acc.GetSystemIndex(1), 2);
  EXPECT_EQ(acc.GetSystemIndex(2), 0);
  EXPECT_EQ(acc.GetStaffIndex(2), -1);
  EXPECT_EQ(acc.GetSectionIndex(3), -1);

  {
    // Both guards end at the closing brace. Only the first was asked to restore, so cursor 0
    // returns to page 0, system 1, while cursor 1 stays where it was moved.
    CCursorGuard keep(&acc, 0, true), leave(&acc, 1, false);
    f.Open(0, 1, 0, 0);
    f.Open(1, 0, 0, 0);
  }
  EXPECT_EQ(acc.GetPageIndex(0), 0);
  EXPECT_EQ(acc.GetSystemIndex(0), 1);
  EXPECT_EQ(acc.GetPageIndex(1), 0);
}

// Each level takes one byte, from the top: section, page, system, staff. Page 1, system 2, staff 1
// gives 0x00010201, and a staff index of -1 is stored as 0xff.
TEST(ScoreAccess, PackedPositions) {
  AccessFixture f;
  CScoreAccess acc(f.header.get(), f.store);
  f.Open(1, 1, 2, 1);
  EXPECT_EQ(acc.GetPackedPosition(1), 0x00010201u);
  f.Open(2, 1, 2, -1);
  EXPECT_EQ(acc.GetPackedPosition(2), 0x000102ffu);
  struct Case {
    std::uint32_t packed;
    int seek;
  };
  // Cursor 0 stands on section 0, page 0, system 0, staff 0.
  for (const Case c : {Case{0x00000000u, 0}, Case{0x00000001u, 256}, Case{0x00000101u, 384}, Case{0x00010201u, 448},
                       Case{0x01000000u, 32768}, Case{0x00050000u, 32768}}) {
    // Each case starts from the same place, since the result tells which levels changed: a new
    // staff gives 256, a new system as well gives 256 + 128 = 384, and a new page as well gives
    // 448. A section or page that does not exist gives 32768.
    f.Open(0, 0, 0, 0);
    EXPECT_EQ(acc.SeekPackedPosition(0, c.packed), c.seek) << std::hex << c.packed;
  }
  f.Open(0, 0, 0, 0);
  int s = 0, p = 0, y = 0, t = 0;
  // Unpacking hands back the whole section byte, 0x40, but opening disregards that bit and lands
  // on section 0.
  EXPECT_EQ(acc.UnpackPosition(s, p, y, t, 0x40010201u, -1), 1);
  EXPECT_EQ(s, 0x40);
  EXPECT_EQ(acc.OpenPackedPosition(0, 0x40010201u), 1);
  EXPECT_EQ(acc.GetPackedPosition(0), 0x00010201u);
}

// A score with its history switched on.
struct BracketFixture : AccessFixture {
  EditingAccess acc{header.get(), store};
  BracketFixture() : AccessFixture(1, 2) { EXPECT_EQ(StoTakeInitialSnapshot(header.get()), 1); }
  // Returns a copy, so that bytes taken before an edit can still be compared after an undo or
  // redo.
  std::vector<std::uint8_t> StaffBytes() {
    const std::uint8_t* p = acc.GetStaffBlock(0);
    return {p, p + Get16(p, layout::kStaffSize)};
  }
  struct State {
    int length, current;
    bool undo, redo;
    bool operator==(const State&) const = default;
  };
  State Now() {
    const EditHistory& h = header->history;
    return {StoHistoryLength(header.get()), h.current, h.canUndo, h.canRedo};
  }
};

TEST(EditBracket, CommittedStaffEditUndoesAndRedoesExactly) {
  BracketFixture f;
  const auto before = f.StaffBytes();
  f.acc.BeginEdit(kEntryStaff);
  EXPECT_EQ(f.acc.GetEditKind(), kEntryStaff);
  f.acc.GetStaffBlock(0)[60] = 0x5a;
  f.acc.EndEdit(true);
  EXPECT_EQ(f.acc.GetEditKind(), 0);
  const auto after = f.StaffBytes();
  ScoreStore* s = nullptr;
  EXPECT_EQ(StoUndo(f.header.get(), &s), kEntryStaff);
  EXPECT_EQ(f.StaffBytes(), before);
  EXPECT_EQ(StoRedo(f.header.get(), &s), kEntryStaff);
  EXPECT_EQ(f.StaffBytes(), after);
}

// A cancelled bracket, one begun during text editing and a kind that opens no bracket must all
// leave the history's length, position and both flags as they were. In the last two cases
// GetEditKind is 0 even before EndEdit.
TEST(EditBracket, BracketsThatRecordNothing) {
  struct Case {
    int kind;
    bool textEdit;
    bool commit;
  };
  for (const Case c : {Case{kEntryStaff, false, false}, Case{kEntrySystem, false, false},
                       Case{kEntryTwoSystems, false, false}, Case{kEntryScoreFile, false, false},
                       Case{kEntryScoreFile, true, true}, Case{kEntryCursors, false, true}, Case{7, false, true}}) {
    SCOPED_TRACE(c.kind);
    BracketFixture f;
    // An earlier change, so that the history is not empty.
    f.acc.BeginEdit(kEntryStaff);
    f.acc.GetStaffBlock(0)[61] = 1;
    f.acc.EndEdit(true);
    const auto state = f.Now();
    f.acc.textEdit = c.textEdit;
    f.acc.BeginEdit(c.kind);
    EXPECT_EQ(f.acc.GetEditKind(), c.textEdit || c.kind == kEntryCursors || c.kind == 7 ? 0 : c.kind);
    f.acc.EndEdit(c.commit);
    EXPECT_EQ(f.acc.GetEditKind(), 0);
    EXPECT_EQ(f.Now(), state);
  }
}

TEST(StructuralEdits, DeletionsRepairCursorsAndRefusals) {
  AccessFixture f(1, 3);
  CScoreAccess acc(f.header.get(), f.store);
  EXPECT_EQ(acc.DeleteSection(), 0);  // the score keeps one section
  EXPECT_EQ(acc.GetSectionCount(0), 1);

  f.Open(0, 0, 1, 0);
  f.Open(2, 0, 2, 1);
  // Three systems become two. Cursor 0 keeps index 1, now the former third system. Cursor 2 held
  // index 2, which no longer exists, so it steps back to 1 and to the first staff.
  EXPECT_EQ(acc.DeleteSystem(), 1);
  EXPECT_EQ(acc.GetSystemCount(0), 2);
  EXPECT_EQ(acc.GetSystemIndex(0), 1);
  EXPECT_EQ(acc.GetStaffIndex(0), 0);
  EXPECT_EQ(acc.GetSystemIndex(2), 1);  // the new last system
  EXPECT_EQ(acc.GetStaffIndex(2), 0);

  Rect r{10, 20, 300, 400};
  EXPECT_EQ(acc.InsertSystem(kSeekNext, &r), 1);
  Rect16 got;
  ASSERT_TRUE(StoGetSystemRect(f.store, 0, got));
  EXPECT_EQ(got, (Rect16{10, 20, 300, 400}));
  EXPECT_EQ(acc.InsertSection(kSeekNext, "Two", nullptr), 1);
  EXPECT_EQ(acc.GetSectionCount(0), 2);
  // The new section is the current one, so it is the one deleted, and cursor 0 lands on a staff of
  // the first section again.
  EXPECT_EQ(acc.DeleteSection(), 1);
  EXPECT_EQ(acc.GetSectionIndex(0), 0);
  EXPECT_EQ(acc.GetStaffIndex(0), 0);
}

// What the access tells its tempo buffer and controllers, in order.
std::vector<std::string>* g_calls = nullptr;
struct RecordingBuffer : IScoreTempoBuffer {
  void SetStave(CScoreAccess&, bool rebuild) override {
    g_calls->push_back(rebuild ? "buffer rebuild" : "buffer load");
  }
  std::string Dump() const override { return "dump"; }
  ~RecordingBuffer() override { g_calls->push_back("buffer gone"); }
};
struct RecordingControllers : IScoreControllers {
  void SetStave(CScoreAccess&, bool) override { g_calls->push_back("controllers stave"); }
  int Reset() override {
    g_calls->push_back("reset");
    return 0;
  }
  void RefreshStaff(std::uint32_t packed) override { g_calls->push_back("refresh " + std::to_string(packed)); }
  ~RecordingControllers() override { g_calls->push_back("controllers gone"); }
};

// The buffer and controllers are made on first use, here by DumpTempoBuffer. The log is a local
// vector declared ahead of the accessors, so it still exists when the recorders' destructors write
// to it.
TEST(ScoreAccess, TempoBufferAndControllerHooks) {
  std::vector<std::string> calls;
  g_calls = &calls;
  AccessFixture f(1, 2);
  {
    // Without providers nothing is made and every hook is quiet.
    CScoreAccess plain(f.header.get(), f.store);
    EXPECT_EQ(plain.GetTempoBuffer(), nullptr);
    EXPECT_EQ(plain.DumpTempoBuffer(), "");
  }
  ObjSetScoreTempoBufferFactory(
      []() -> std::unique_ptr<IScoreTempoBuffer> { return std::make_unique<RecordingBuffer>(); });
  ObjSetScoreControllersFactory(
      []() -> std::unique_ptr<IScoreControllers> { return std::make_unique<RecordingControllers>(); });
  {
    EditingAccess a(f.header.get(), f.store);
    EXPECT_EQ(a.DumpTempoBuffer(), "dump");
    EXPECT_EQ(calls, (std::vector<std::string>{"buffer rebuild", "controllers stave", "reset"}));
    calls.clear();

    f.Open(0, 0, 1, 1);

    // The end of an edit refreshes the edited staff; a structural edit
    // rebuilds the buffer and resets the controllers.
    calls.clear();
    a.BeginEdit(512);
    a.EndEdit(true);
    // Cursor 0 stands on system 1, staff 1, so the packed position is 0x00000101 and the log reads
    // "refresh 257".
    EXPECT_EQ(calls, (std::vector<std::string>{"refresh " + std::to_string(a.GetPackedPosition(0))}));
    calls.clear();
    ASSERT_EQ(a.InsertSystem(32767, nullptr), 1);
    EXPECT_EQ(calls, (std::vector<std::string>{"buffer rebuild", "controllers stave", "reset"}));
    // Emptied so that only the calls made while the accessor is destroyed remain.
    calls.clear();
  }
  // The controllers reset and go before the buffer they may hand edits to.
  EXPECT_EQ(calls, (std::vector<std::string>{"reset", "controllers gone", "buffer gone"}));
  ObjSetScoreTempoBufferFactory(nullptr);
  ObjSetScoreControllersFactory(nullptr);
  g_calls = nullptr;
}

}  // namespace
}  // namespace qv
