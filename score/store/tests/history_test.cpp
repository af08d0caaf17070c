#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <span>
#include <vector>

#include "platform/core/global_block.h"
#include "platform/core/temp_files.h"
#include "score/store/blocks.h"
#include "score/store/copies.h"
#include "score/store/cursors.h"
#include "score/store/geometry.h"
#include "score/store/history.h"
#include "score/store/measures.h"
#include "score/store/record_tags.h"
#include "score/store/records.h"
#include "score/store/records/barline.h"
#include "score/store/signatures.h"
#include "score/store/store_services.h"
#include "score/store/store_types.h"
#include "score/store/voices.h"
#include "store_fixture.h"

namespace qv {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A score of one system with three staves and the history switched on.
struct HistoryFixture : test::StoreFixture {
  ScoreHeaderBuffer* h = header.get();
  HistoryFixture() {
    BuildSystem({0, 1, 2});
    EXPECT_EQ(StoTakeInitialSnapshot(h), 1);
  }
  ScoreStore* cur() { return StoGetCurrentStore(h); }

  // The meaningful bytes of a staff: its image up to the size word.
  Bytes Staff(int staff) {
    ScoreStore* s = cur();
    StoResetCursor(s, 3);
    if (!StoSeekSection(s, 3, 0) || !StoSeekPage(s, 3, 0) || !StoSeekSystem(s, 3, 0) || !StoSeekStaff(s, 3, staff))
      return {};
    const std::uint8_t* p = s->cursors[3].pStaff;
    return Bytes(p, p + Get16(p, layout::kStaffSize));
  }
  std::vector<Bytes> All() { return {Staff(0), Staff(1), Staff(2)}; }

  void Poke(int staff, int offset, int value) {
    ScoreStore* s = cur();
    if (s->cursors[0].level < kLevelStaff || s->cursors[0].staff != staff) OpenStaff(staff);
    s->cursors[0].pStaff[offset] = static_cast<std::uint8_t>(value);
  }
  void OpenStaff(int staff) {
    ScoreStore* s = cur();
    StoResetCursor(s, 0);
    StoSeekSection(s, 0, 0);
    StoSeekPage(s, 0, 0);
    StoSeekSystem(s, 0, 0);
    StoSeekStaff(s, 0, staff);
  }

  // The bracketing of the object layer around one change.
  bool Begin(int kind) {
    if (kind == kEntryScoreFile) return StoRecordScoreFile(h) == 1;
    StoSetHistoryRecording(h, 1);
    const int r = StoRecordCursors(h, kind);
    StoSetHistoryRecording(h, 0);
    return r == 1;
  }
  bool End(int kind) {
    if (kind == kEntryScoreFile) return StoRecordScoreFile(h) == 1;
    StoSetHistoryRecording(h, 1);
    const int r = kind == kEntryStaff ? StoRecordStaff(h) : StoRecordEdit(h, kind);
    StoSetHistoryRecording(h, 0);
    return r == 1;
  }
  void StaffChange(int staff, int offset, int value) {
    OpenStaff(staff);
    ASSERT_TRUE(Begin(kEntryStaff));
    Poke(staff, offset, value);
    OpenStaff(staff);
    ASSERT_TRUE(End(kEntryStaff));
  }
};

TEST(History, StaffChangeUndoRedoRestoresBytes) {
  HistoryFixture f;
  EXPECT_FALSE(StoCanUndo(f.h));
  EXPECT_EQ(StoUndo(f.h, nullptr), 0);  // only the initial entry
  EXPECT_FALSE(StoCanUndo(f.h));

  const Bytes before = f.Staff(1);
  f.StaffChange(1, 300, 0xAB);
  const Bytes after = f.Staff(1);
  ASSERT_NE(before, after);
  EXPECT_EQ(StoHistoryLength(f.h), 4);  // 16, 512, 64, 512
  EXPECT_TRUE(StoCanUndo(f.h));

  ScoreStore* field = nullptr;
  EXPECT_EQ(StoUndo(f.h, &field), kEntryStaff);
  EXPECT_EQ(field, f.cur());
  EXPECT_EQ(f.Staff(1), before);
  EXPECT_EQ(f.h->history.current, 0);
  EXPECT_FALSE(StoCanUndo(f.h));
  EXPECT_TRUE(StoCanRedo(f.h));
  EXPECT_EQ(f.cur()->cursors[0].staff, 1);

  EXPECT_EQ(StoRedo(f.h, nullptr), kEntryStaff);
  EXPECT_EQ(f.Staff(1), after);
  EXPECT_FALSE(StoCanRedo(f.h));
  EXPECT_EQ(StoRedo(f.h, nullptr), 0);
}

TEST(History, UndoOfAGrownStaffAndRedoAfterGrowth) {
  HistoryFixture f;
  const Bytes before = f.Staff(0);
  f.OpenStaff(0);
  ASSERT_TRUE(f.Begin(kEntryStaff));
  ASSERT_GT(StoGrowStaffBlock(f.cur(), 0), 0);
  f.Poke(0, 1500, 7);
  ASSERT_TRUE(f.End(kEntryStaff));
  const Bytes after = f.Staff(0);
  ASSERT_EQ(after.size(), 2048u);
  ASSERT_EQ(StoUndo(f.h, nullptr), kEntryStaff);
  EXPECT_EQ(f.Staff(0), before);
  ASSERT_EQ(StoRedo(f.h, nullptr), kEntryStaff);
  EXPECT_EQ(f.Staff(0), after);
}

TEST(History, NewRecordDropsRedoEntries) {
  HistoryFixture f;
  f.StaffChange(0, 200, 1);
  f.StaffChange(0, 201, 2);
  ASSERT_EQ(StoUndo(f.h, nullptr), kEntryStaff);
  EXPECT_TRUE(StoCanRedo(f.h));
  const int blocks = f.h->history.blockRing.newest;
  f.StaffChange(2, 202, 3);
  EXPECT_FALSE(StoCanRedo(f.h));
  EXPECT_EQ(StoHistoryLength(f.h), 7);
  EXPECT_EQ(f.h->history.blockRing.newest, blocks);  // two dropped, two recorded
  ASSERT_EQ(StoUndo(f.h, nullptr), kEntryStaff);
  ASSERT_EQ(StoUndo(f.h, nullptr), kEntryStaff);
  EXPECT_EQ(f.Staff(0)[200], 0);
  EXPECT_EQ(f.Staff(0)[201], 0);
}

TEST(History, SystemChangesAndCancel) {
  HistoryFixture f;
  const auto before = f.All();
  f.OpenStaff(1);
  ASSERT_TRUE(f.Begin(kEntrySystem));
  for (int s = 0; s < 3; ++s) f.Poke(s, 400 + s, 9);
  f.OpenStaff(1);
  ASSERT_TRUE(f.End(kEntrySystem));
  EXPECT_EQ(StoHistoryLength(f.h), 1 + 5 + 1 + 5);
  const auto after = f.All();
  ASSERT_EQ(StoUndo(f.h, nullptr), kEntrySystem);
  EXPECT_EQ(f.All(), before);
  ASSERT_EQ(StoRedo(f.h, nullptr), kEntrySystem);
  EXPECT_EQ(f.All(), after);

  // A bracket abandoned before its after part leaves the history as it was.
  const auto length = StoHistoryLength(f.h);
  const RingIndex blocks = f.h->history.blockRing, cursors = f.h->history.cursorRing;
  f.OpenStaff(0);
  ASSERT_TRUE(f.Begin(kEntryTwoSystems));  // one system: the same one twice
  EXPECT_EQ(StoHistoryLength(f.h), length + 10 + 1);
  EXPECT_EQ(StoCancelEdit(f.h), 1);
  EXPECT_EQ(StoHistoryLength(f.h), length);
  EXPECT_EQ(f.h->history.blockRing.newest, blocks.newest);
  EXPECT_EQ(f.h->history.cursorRing.newest, cursors.newest);
  EXPECT_TRUE(f.h->history.blocks[static_cast<std::size_t>(blocks.newest + 1)].image.empty());

  // A change whose after part never came is undone from its before copies.
  f.OpenStaff(2);
  ASSERT_TRUE(f.Begin(kEntryStaff));
  f.Poke(2, 500, 5);
  ASSERT_EQ(StoUndo(f.h, nullptr), kEntryCursors);
  EXPECT_EQ(f.All(), after);
  EXPECT_EQ(StoRedo(f.h, nullptr), 0);  // nothing to redo it with
  EXPECT_EQ(f.All(), after);
}

TEST(History, UndoAndRedoOfASystemCountTheMeasuresAgain) {
  test::StoreFixture f;
  ScoreHeaderBuffer* h = f.header.get();
  f.BuildSystem({0});
  f.BuildSystem({0});
  auto barlineNumber = [&](int page) -> int {
    ScoreStore* s = StoGetCurrentStore(h);
    f.store = s;
    f.Open(0, page, 0, 0);
    const std::uint8_t* r = s->cursors[0].pStaff + kStaffHeaderSize;
    for (int off = 0; off < Get16(s->cursors[0].pStaff, layout::kStaffRecordBytes); off += r[off + 4])
      if (StoTagIs(r + off, kTagBarl)) return GetS16(r + off, barl_field::kMeasureNumber);
    return 0;
  };
  for (int page : {1, 0}) {
    f.SetStaffRects(page);
    ASSERT_NE(StoInsertClef(f.store, Point16{140, 140}, 1), -1);
    ASSERT_NE(StoInsertSystemBarline(f.store, Point16{700, 140}, 129), -1);
  }
  EXPECT_EQ(barlineNumber(0), 2);
  ASSERT_EQ(barlineNumber(1), 3);
  ASSERT_EQ(StoTakeInitialSnapshot(h), 1);
  f.store = StoGetCurrentStore(h);
  f.Open(0, 0, 0, 0);
  StoSetHistoryRecording(h, 1);
  ASSERT_EQ(StoRecordCursors(h, kEntrySystem), 1);
  StoSetHistoryRecording(h, 0);
  ASSERT_NE(StoInsertSystemBarline(f.store, Point16{400, 140}, 129), -1);
  f.Open(0, 0, 0, 0);
  StoSetHistoryRecording(h, 1);
  ASSERT_EQ(StoRecordEdit(h, kEntrySystem), 1);
  StoSetHistoryRecording(h, 0);
  EXPECT_EQ(barlineNumber(1), 4);  // the next system's measure moved on
  f.Open(0, 0, 0, 0);
  ASSERT_EQ(StoUndo(h, nullptr), kEntrySystem);
  EXPECT_EQ(barlineNumber(1), 3);
  f.Open(0, 0, 0, 0);
  ASSERT_EQ(StoRedo(h, nullptr), kEntrySystem);
  EXPECT_EQ(barlineNumber(1), 4);
}

// Stands for the tempo curve: keeps the moves it was told about as the
// curve's bytes.
struct CurveFollower : MeasureFollower {
  void MeasuresRenumbered(ScoreStore* store, std::span<const MeasureRenumber> moves) override {
    std::vector<std::uint8_t> bytes;
    for (const MeasureRenumber& m : moves) {
      bytes.push_back(static_cast<std::uint8_t>(m.before));
      bytes.push_back(static_cast<std::uint8_t>(m.after));
    }
    StoSetTempoCurve(store, bytes);
    ++calls;
  }
  CurveFollower() { StoSetMeasureFollower(this); }
  ~CurveFollower() override { StoSetMeasureFollower(nullptr); }
  int calls = 0;
};

// A barline put in before measure 2 moves the later measures on, which the
// follower is told once; undo and redo bring back the curve of each side,
// for an edit of a system and for one of the whole score, and tell the
// follower nothing.
TEST(History, UndoAndRedoBringBackWhatFollowedTheMeasures) {
  test::StoreFixture f;
  ScoreHeaderBuffer* h = f.header.get();
  f.BuildSystem({0});
  f.BuildSystem({0});
  for (int page : {1, 0}) {
    f.SetStaffRects(page);
    ASSERT_NE(StoInsertClef(f.store, Point16{140, 140}, 1), -1);
    ASSERT_NE(StoInsertSystemBarline(f.store, Point16{700, 140}, 129), -1);
  }
  ASSERT_EQ(StoTakeInitialSnapshot(h), 1);
  CurveFollower follower;
  const Bytes initial{7, 7};
  auto curve = [&] {
    const auto bytes = StoGetTempoCurve(StoGetCurrentStore(h));
    return Bytes(bytes.begin(), bytes.end());
  };
  struct Case {
    const char* what;
    int kind;
    int x;
    Bytes moves;  // (before, after) pairs
  };
  // The second barline goes in before the first one's.
  for (const Case& c : {Case{"a system", kEntrySystem, 400, {2, 3, 3, 4}},
                        Case{"the whole score", kEntryScoreFile, 300, {2, 3, 3, 4, 4, 5}}}) {
    f.store = StoGetCurrentStore(h);
    ASSERT_TRUE(StoSetTempoCurve(f.store, initial));
    f.Open(0, 0, 0, 0);
    auto record = [&](bool begin) {
      StoSetHistoryRecording(h, 1);
      if (c.kind == kEntryScoreFile) EXPECT_EQ(StoRecordScoreFile(h), 1) << c.what;
      else if (begin) EXPECT_EQ(StoRecordCursors(h, c.kind), 1) << c.what;
      else EXPECT_EQ(StoRecordEdit(h, c.kind), 1) << c.what;
      StoSetHistoryRecording(h, 0);
    };
    record(true);
    const int calls = follower.calls;
    ASSERT_NE(StoInsertSystemBarline(f.store, Point16{static_cast<std::int16_t>(c.x), 140}, 129), -1) << c.what;
    EXPECT_EQ(follower.calls, calls + 1) << c.what;
    const Bytes moved = curve();
    EXPECT_EQ(moved, c.moves) << c.what;
    f.Open(0, 0, 0, 0);
    record(false);
    f.Open(0, 0, 0, 0);
    ASSERT_EQ(StoUndo(h, nullptr), c.kind) << c.what;
    EXPECT_EQ(curve(), initial) << c.what;
    f.store = StoGetCurrentStore(h);
    f.Open(0, 0, 0, 0);
    ASSERT_EQ(StoRedo(h, nullptr), c.kind) << c.what;
    EXPECT_EQ(curve(), moved) << c.what;
    EXPECT_EQ(follower.calls, calls + 1) << c.what;
  }
}

// A voice given a channel inside an edit loses it again with the edit's
// undo, in the same step, and gets it back with the redo; the channel walk
// goes back with it. A setting made since on another voice (the console)
// stays. Each kind of record: a staff, a system, the whole score.
TEST(History, UndoAndRedoBringBackTheVoiceChannelsAnEditGave) {
  for (const int kind : {kEntryStaff, kEntrySystem, kEntryScoreFile}) {
    HistoryFixture f;
    f.OpenStaff(1);
    const auto entry = [&](int staff, int v) {
      const std::uint8_t* e = StoGetVoiceEntry(f.cur(), 0, staff, v);
      return Bytes(e, e + kVoiceEntrySize);
    };
    const Bytes before = entry(1, 1);
    const ChannelState walkBefore = f.cur()->channels;
    ASSERT_TRUE(f.Begin(kind)) << kind;
    f.Poke(1, 300, 0x5A);
    int row = 0, channel = 0;
    ASSERT_TRUE(StoNextChannel(f.cur(), row, channel));
    ASSERT_TRUE(StoSetVoiceCell(f.cur(), 0, 1, 1, row, channel, 1));
    const Bytes given = entry(1, 1);
    ASSERT_NE(given, before);
    f.OpenStaff(1);
    ASSERT_TRUE(f.End(kind)) << kind;
    ASSERT_TRUE(StoSetVoiceProgram(f.cur(), 0, 2, 0, 41));

    ASSERT_EQ(StoUndo(f.h, nullptr), kind);
    EXPECT_EQ(entry(1, 1), before) << kind;
    EXPECT_EQ(f.Staff(1)[300], 0) << kind;
    EXPECT_EQ(f.cur()->channels.nextChannel, walkBefore.nextChannel) << kind;
    EXPECT_EQ(f.cur()->channels.direction, walkBefore.direction) << kind;
    EXPECT_EQ(entry(2, 0)[voice::kProgram], 41) << kind;
    f.OpenStaff(1);
    ASSERT_EQ(StoRedo(f.h, nullptr), kind);
    EXPECT_EQ(entry(1, 1), given) << kind;
    EXPECT_EQ(f.Staff(1)[300], 0x5A) << kind;
    EXPECT_EQ(entry(2, 0)[voice::kProgram], 41) << kind;
  }
}

TEST(History, RingsDropTheOldestWhenFull) {
  HistoryFixture f;
  // 60 staff changes need 120 copies and 180 entries: the history keeps 149.
  for (int i = 0; i < 60; ++i) f.StaffChange(i % 3, 200 + i, i + 1);
  EXPECT_LE(StoHistoryLength(f.h), kHistorySize - 1);
  EXPECT_TRUE(StoCanUndo(f.h));
  int undone = 0;
  while (StoUndo(f.h, nullptr) == kEntryStaff) ++undone;
  EXPECT_GE(undone, 45);
  EXPECT_LT(undone, 60);
  EXPECT_FALSE(StoCanUndo(f.h));
  // What is left undone is exactly the changes that stayed in the history.
  for (int i = 60 - undone; i < 60; ++i) EXPECT_EQ(f.Staff(i % 3)[static_cast<std::size_t>(200 + i)], 0) << i;
  for (int i = 0; i < 60 - undone; ++i) EXPECT_EQ(f.Staff(i % 3)[static_cast<std::size_t>(200 + i)], i + 1) << i;

  // The block ring alone: 3-staff system changes take 6 copies each.
  HistoryFixture g;
  for (int i = 0; i < 25; ++i) {
    g.OpenStaff(0);
    ASSERT_TRUE(g.Begin(kEntrySystem));
    g.Poke(0, 600, i);
    g.OpenStaff(0);
    ASSERT_TRUE(g.End(kEntrySystem));
  }
  const RingIndex& r = g.h->history.blockRing;
  EXPECT_LE((r.newest - r.tail + kBlockRingSize) % kBlockRingSize, kBlockRingSize - 1);
  EXPECT_EQ(StoUndo(g.h, nullptr), kEntrySystem);
  EXPECT_EQ(g.Staff(0)[600], 23);
}

TEST(History, ScoreFilesAndStoreVersions) {
  HistoryFixture f;
  const auto before = f.All();
  ASSERT_TRUE(f.Begin(kEntryScoreFile));
  for (int s = 0; s < 3; ++s) f.Poke(s, 700, 40 + s);
  ASSERT_TRUE(f.End(kEntryScoreFile));
  const auto after = f.All();
  ASSERT_EQ(StoUndo(f.h, nullptr), kEntryScoreFile);
  EXPECT_EQ(f.All(), before);
  ASSERT_EQ(StoRedo(f.h, nullptr), kEntryScoreFile);
  EXPECT_EQ(f.All(), after);

  // A structural edit: a new version filled from the old one, its staff
  // blocks shared, then changed in place.
  ScoreStore* old = f.cur();
  ASSERT_TRUE(f.Begin(kEntryScoreFile));
  StoCreateAuxStore(f.h);
  ASSERT_EQ(StoFillAuxStore(f.h), 1);
  ScoreStore* fresh = StoPushStoreVersion(f.h);
  ASSERT_NE(fresh, nullptr);
  ASSERT_EQ(f.cur(), fresh);
  ASSERT_EQ(StoCopyScoreDataFromAux(f.h), 1);
  StoSeekSection(StoGetAuxStore(f.h), 3, 0);
  ASSERT_EQ(StoCopySectionTree(f.h, fresh, StoGetAuxStore(f.h)), 1);
  StoFreeAuxStore(f.h);
  f.Poke(1, 800, 77);
  ASSERT_TRUE(f.End(kEntryScoreFile));
  const auto edited = f.All();

  ScoreStore* field = fresh;
  ASSERT_EQ(StoUndo(f.h, &field), kEntryScoreFile);
  EXPECT_EQ(field, old);
  EXPECT_EQ(f.All(), after);
  ASSERT_EQ(StoRedo(f.h, &field), kEntryScoreFile);
  EXPECT_EQ(field, fresh);
  EXPECT_EQ(f.All(), edited);

  // Staff changes in the new version and back across it.
  f.StaffChange(2, 900, 5);
  ASSERT_EQ(StoUndo(f.h, &field), kEntryStaff);
  ASSERT_EQ(StoUndo(f.h, &field), kEntryScoreFile);
  EXPECT_EQ(f.All(), after);
  ASSERT_EQ(StoUndo(f.h, &field), kEntryScoreFile);
  EXPECT_EQ(f.All(), before);
  for (int i = 0; i < 3; ++i) ASSERT_NE(StoRedo(f.h, &field), 0);
  EXPECT_EQ(f.Staff(2)[900], 5);
  EXPECT_EQ(f.Staff(1)[800], 77);

  // Clearing keeps the score as it is and removes every file.
  const auto now = f.All();
  StoClearHistory(f.h);
  EXPECT_EQ(f.All(), now);
  EXPECT_EQ(StoUndo(f.h, nullptr), 0);
  EXPECT_TRUE(ListTempFiles("KVU").empty());
}

TEST(History, StoreVersionUndoneAfterAStructuralEdit) {
  HistoryFixture f;
  f.StaffChange(0, 250, 3);
  const auto before = f.All();
  ScoreStore* old = f.cur();
  StoCreateAuxStore(f.h);
  ASSERT_EQ(StoFillAuxStore(f.h), 1);
  ScoreStore* fresh = StoPushStoreVersion(f.h);
  ASSERT_NE(fresh, nullptr);
  ASSERT_EQ(StoCopyScoreDataFromAux(f.h), 1);
  StoSeekSection(StoGetAuxStore(f.h), 3, 0);
  ASSERT_EQ(StoCopySectionTree(f.h, fresh, StoGetAuxStore(f.h)), 1);
  StoFreeAuxStore(f.h);
  f.StaffChange(0, 260, 4);  // changes a block both versions share
  const auto after = f.All();

  ScoreStore* field = nullptr;
  ASSERT_EQ(StoUndo(f.h, &field), kEntryStaff);
  ASSERT_EQ(StoUndo(f.h, &field), kEntryStoreVersion);
  EXPECT_EQ(field, old);
  EXPECT_EQ(f.All(), before);
  ASSERT_EQ(StoUndo(f.h, &field), kEntryStaff);  // the change before the version
  EXPECT_EQ(f.Staff(0)[250], 0);
  ASSERT_EQ(StoRedo(f.h, &field), kEntryStaff);
  ASSERT_EQ(StoRedo(f.h, &field), kEntryStoreVersion);
  EXPECT_EQ(field, fresh);
  ASSERT_EQ(StoRedo(f.h, &field), kEntryStaff);
  EXPECT_EQ(f.All(), after);

  // A new change drops the redo side; the only version left is never freed.
  ASSERT_EQ(StoUndo(f.h, &field), kEntryStaff);
  ASSERT_EQ(StoUndo(f.h, &field), kEntryStoreVersion);
  f.StaffChange(1, 270, 5);
  EXPECT_EQ(StoGetCurrentStore(f.h), old);
  EXPECT_EQ(f.h->storeNewest, f.h->storeCurrent);
  while (StoDropOldestHistoryEntry(f.h) >= 0) {
  }
  EXPECT_EQ(StoGetCurrentStore(f.h), old);
  EXPECT_EQ(f.Staff(1)[270], 5);
}

TEST(History, RecordersNeedTheirSwitches) {
  test::StoreFixture f;
  f.BuildSystem({0});
  f.Open(0, 0, 0, 0);
  ScoreHeaderBuffer* h = f.header.get();
  EXPECT_EQ(StoRecordCursors(h, kEntryStaff), 0);
  EXPECT_EQ(StoRecordScoreFile(h), 0);
  EXPECT_EQ(StoPushStoreVersion(h), nullptr);
  StoSetHistoryEnabled(h, 1);
  EXPECT_EQ(StoRecordStaff(h), 0);  // record-now off
  EXPECT_EQ(StoHistoryLength(h), 1);
}

// Random staff and system changes with undo and redo between them leave the
// store equal to a fresh one given only the changes still in effect. (Growth
// is left out: a grown block keeps its larger allocation after an undo and
// grows from there, by design, so sizes differ from a replay.)
TEST(History, StressAgainstReplay) {
  struct Edit {
    int kind, staff, offset, value;
  };
  HistoryFixture f;
  std::mt19937 rng(1234);
  std::vector<Edit> done;  // in effect, oldest first
  std::vector<Edit> undone;
  std::size_t floor = 0;  // edits below it have left the history
  int undos = 0, redos = 0;

  auto apply = [](HistoryFixture& x, const Edit& e) {
    x.OpenStaff(e.staff);
    if (e.kind == kEntryStaff) {
      x.Poke(e.staff, e.offset, e.value);
    } else {
      for (int s = 0; s < 3; ++s) x.Poke(s, e.offset + s, e.value);
    }
    x.OpenStaff(e.staff);
  };
  auto check = [&] {
    HistoryFixture replay;
    for (const Edit& e : done) apply(replay, e);
    const auto a = f.All(), b = replay.All();
    for (int s = 0; s < 3; ++s) {
      ASSERT_EQ(a[s].size(), b[s].size()) << s;
      for (std::size_t i = 0; i < a[s].size(); ++i) ASSERT_EQ(a[s][i], b[s][i]) << s << " at " << i;
    }
  };

  for (int step = 0; step < 3000; ++step) {
    const int what = static_cast<int>(rng() % 10);
    if (what < 5 || done.empty()) {
      Edit e{rng() % 4 == 0 ? kEntrySystem : kEntryStaff, static_cast<int>(rng() % 3),
             static_cast<int>(100 + rng() % 800), static_cast<int>(rng() % 256)};
      f.OpenStaff(e.staff);
      ASSERT_TRUE(f.Begin(e.kind));
      apply(f, e);
      ASSERT_TRUE(f.End(e.kind));
      done.push_back(e);
      undone.clear();
    } else if (what < 8) {
      const int r = StoUndo(f.h, nullptr);
      if (r == 0) {
        // Only changes that the history had to drop cannot be undone.
        ASSERT_GE(done.size(), 13u);
        floor = done.size();
      } else {
        ASSERT_EQ(r, done.back().kind);
        ++undos;
        undone.push_back(done.back());
        done.pop_back();
        ASSERT_GE(done.size(), floor);
      }
    } else if (!undone.empty()) {
      ASSERT_EQ(StoRedo(f.h, nullptr), undone.back().kind);
      ++redos;
      done.push_back(undone.back());
      undone.pop_back();
    } else {
      ASSERT_EQ(StoRedo(f.h, nullptr), 0);
    }
    if (step % 250 == 0) check();
  }
  check();
  EXPECT_GT(undos, 500);
  EXPECT_GT(redos, 200);
}

TEST(History, FreeingTheBufferRemovesItsFiles) {
  auto f = std::make_unique<HistoryFixture>();
  ASSERT_TRUE(f->Begin(kEntryScoreFile));
  ASSERT_TRUE(f->End(kEntryScoreFile));
  EXPECT_FALSE(ListTempFiles("KVU").empty());
  StoFreeHeaderBuffer(f->header);
  EXPECT_EQ(f->header, nullptr);
  EXPECT_TRUE(ListTempFiles("KVU").empty());
}

TEST(Snapshots, SizesAndDamagedFiles) {
  test::StoreFixture f;
  f.BuildSystem({0, 1, 2});
  f.Open(0, 0, 0, 1);
  ASSERT_GT(StoGrowStaffBlock(f.store, 0), 0);
  std::filesystem::path path;
  ASSERT_EQ(StoWriteSnapshot(f.store, path), 1);
  EXPECT_EQ(std::filesystem::file_size(path), 4096u);
  EXPECT_EQ(path.filename().string().substr(0, 3), "KVU");

  f.Open(0, 0, 0, 0);
  const Bytes original(f.store->cursors[0].pStaff, f.store->cursors[0].pStaff + 1024);
  f.store->cursors[0].pStaff[500] = 1;
  ASSERT_EQ(StoReadSnapshot(f.store, path), 1);
  f.Open(0, 0, 0, 0);
  EXPECT_EQ(Bytes(f.store->cursors[0].pStaff, f.store->cursors[0].pStaff + 1024), original);

  // A short file or a bad size word changes nothing.
  f.store->cursors[0].pStaff[500] = 1;
  std::filesystem::resize_file(path, 4000);
  EXPECT_EQ(StoReadSnapshot(f.store, path), 0);
  f.Open(0, 0, 0, 0);
  EXPECT_EQ(f.store->cursors[0].pStaff[500], 1);
  std::filesystem::resize_file(path, 4096);
  {
    File w(path, File::modeReadWrite);
    const std::uint8_t bad[2] = {0x10, 0x00};  // 16 bytes: below a block
    w.Seek(1024 + layout::kStaffSize);
    w.Write(bad, 2);
  }
  EXPECT_EQ(StoReadSnapshot(f.store, path), 0);
  RemoveFileQuietly(path);
}

}  // namespace
}  // namespace qv
