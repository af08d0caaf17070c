// Notes, rests and accidentals entered from the palette.

#include <string>
#include <vector>

#include "notation/inserter_registry.h"
#include "notation/note_playback.h"
#include "notation/note_request.h"
#include "notation/palette_dispatch.h"
#include "notation/palette_ids.h"
#include "notation/palette_set.h"
#include "notation/tests/notation_fixture.h"
#include "score/store/blocks.h"
#include "score/store/history.h"
#include "score/store/notes.h"
#include "score/store/record_fields.h"

namespace qv::notation::test {
namespace {

using namespace palette;

struct RecordingPlayback : NotePlayback {
  std::vector<std::string> calls;
  bool joinChanges = false;
  void SetMidiUpdateEnabled(bool on) override { calls.push_back(on ? "enable" : "disable"); }
  void SplitBeamsAtBarlines(ScoreStore*, int) override { calls.push_back("split"); }
  void UpdateMidiForNote(ScoreStore*, int) override { calls.push_back("update"); }
  bool JoinBeamsAcrossBarlines(ScoreStore*, int) override {
    calls.push_back("join");
    return joinChanges;
  }
  void RelayoutStaffChords(ScoreStore*, int) override { calls.push_back("relayout"); }
};

// Staff 0 spans y 100..180 with 20 units a space: staff position p (0 the
// top line, 8 the bottom line) lies at y 100 + 10 p.
constexpr int kTop = 100;
int YOf(int p) { return kTop + 10 * p; }

struct NoteEntry : NotationScore {
  RecordingPlayback playback;
  NotePlayback* savedPlayback = nullptr;
  NoteEntry() {
    NotaPalettes().Reset();
    NotaPalettes().SetFlagBits(edit_mode::kModeMask, edit_mode::kInsert);
    savedPlayback = NotaSetNotePlayback(&playback);
    EXPECT_EQ(StoTakeInitialSnapshot(header.get()), 1);
  }
  ~NoteEntry() override {
    NotaSetNotePlayback(savedPlayback);
    NotaPalettes().Reset();
  }
  void Mode(std::uint32_t mode) { NotaPalettes().SetFlagBits(edit_mode::kModeMask, mode); }
  int Insert(int id, int x, int p) { return editor->InsertNoteOrRest(0, id, Point{x, YOf(p)}); }
  std::vector<std::uint8_t> StaffBytes() {
    const std::uint8_t* b = store->cursors[0].pStaff;
    return {b, b + Get16(b, layout::kStaffSize)};
  }
  std::uint8_t* FirstStem() { return Rec(FindTag(kTagStem)); }
};

TEST_F(NoteEntry, StaffPositionRangeAndHistory) {
  const struct {
    int p;
    bool accepted;
  } cases[] = {{-12, false}, {-11, true}, {0, true}, {8, true}, {19, true}, {20, false}};
  int x = 300, stems = 0, entries = StoHistoryLength(header.get());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.p);
    const auto before = StaffBytes();
    EXPECT_EQ(Insert(kNoteQuarter, x, c.p), c.accepted ? 3 : 0);
    stems += c.accepted ? 1 : 0;
    EXPECT_EQ(CountTag(kTagStem), stems);
    // A refusal leaves no history entry; an insertion leaves one to undo.
    if (c.accepted) EXPECT_GT(StoHistoryLength(header.get()), entries);
    else EXPECT_EQ(StoHistoryLength(header.get()), entries);
    entries = StoHistoryLength(header.get());
    if (!c.accepted) {
      EXPECT_EQ(StaffBytes(), before);
    } else {
      const int note = FindTag(kTagNote, stems - 1);
      EXPECT_EQ(Rec(note)[field::kNoteStep], 136 - c.p);
    }
    x += 200;
  }
}

TEST_F(NoteEntry, RequestFromPaletteState) {
  StaffMetrics m = Metrics();
  SymbolPaletteSet& p = NotaPalettes();
  const struct {
    int id;
    int beam;  // 0 none, else the beam button
    std::uint32_t mode;
    int flags, value;
  } cases[] = {
      {kNoteBreve + 5, kRightBeam, edit_mode::kInsert, 2, 0x02},  // 1/16
      {kNoteBreve + 5, kMiddleBeam, edit_mode::kInsert, 2, 0x22},
      {kNoteBreve + 5, kLeftBeam, edit_mode::kInsert, 2, 0x20},
      {kNoteBreve + 5, kLeftBeam, edit_mode::kChange, 2, 0x22},
      {kNoteBreve + 5, 0, edit_mode::kInsert, 1, 0x02},
      {kNoteQuarter, 0, edit_mode::kInsert, 1, 0},
      {kNoteBreve + 1, 0, edit_mode::kInsert, 0, 0},  // whole note: no stem
      {kRestBreve + 3, 0, edit_mode::kInsert, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id * 100 + c.beam);
    p.Reset();
    p.SetFlagBits(edit_mode::kModeMask, c.mode);
    p.SelectSymbol(c.id);
    if (c.beam) p.SelectSymbol(c.beam);
    // The top line: stem down.
    const StemRequest r = NotaBuildNoteRequest(c.id, p, m, 0, false, 0);
    EXPECT_EQ(r.stemFlags & 3, c.flags);
    if (c.flags) {
      EXPECT_EQ(r.stemFlags & 12, stem_field::kDown);
    }
    EXPECT_EQ(r.beamValue, c.value);
  }
  p.Reset();
  p.SelectSymbol(kMultiMeasureRest);
  EXPECT_EQ(NotaBuildNoteRequest(kMultiMeasureRest, p, m, 40, false, 30).code, 0x82);
  // The right button, then the Flip Stem toggle as well, turn the stem round.
  EXPECT_EQ(NotaBuildNoteRequest(kNoteQuarter, p, m, 0, true, 0).stemFlags & 12, stem_field::kUp);
  p.SetFlagBits(1, 1);
  EXPECT_EQ(NotaBuildNoteRequest(kNoteQuarter, p, m, 0, true, 0).stemFlags & 12, stem_field::kDown);
}

TEST_F(NoteEntry, MultiMeasureRestFillsEverySystemStaffAndReturnsFour) {
  NotaPalettes().SelectSymbol(kMultiMeasureRest);
  EXPECT_EQ(Insert(kMultiMeasureRest, 800, 4), 4);
  for (int staff : {0, 1}) {
    StoSeekStaff(store, 0, staff);
    ASSERT_EQ(CountTag(kTagStem), 1) << staff;
    EXPECT_EQ(FirstStem()[16], 0x82);
  }
  StoSeekStaff(store, 0, 0);
  // A note cannot join it, and a second one finds the measure full.
  EXPECT_EQ(Insert(kNoteQuarter, 800, 4), 0);
  EXPECT_EQ(Insert(kMultiMeasureRest, 1200, 4), 0);
}

TEST_F(NoteEntry, PlaybackFollowsEveryAttemptAndChordsAreLaidOut) {
  playback.joinChanges = true;
  EXPECT_EQ(Insert(kNoteQuarter, 400, 4), 3);
  const std::vector<std::string> followUp{"disable", "enable", "split", "update", "join", "relayout"};
  EXPECT_EQ(playback.calls, followUp);
  playback.calls.clear();
  EXPECT_EQ(Insert(kNoteQuarter, 400, -12), 0);  // refused: the follow-up runs all the same
  EXPECT_EQ(playback.calls, followUp);
  // The chord got its box from the layout.
  const Rect16 box = GetRect(FirstStem(), 8);
  EXPECT_LT(box.top, box.bottom);
}

TEST_F(NoteEntry, ChordsRestsChangeAndDelete) {
  ASSERT_EQ(Insert(kNoteQuarter, 400, 4), 3);
  ASSERT_EQ(Insert(kNoteQuarter, 400, 4), 0);  // the same head again in an up stem
  EXPECT_EQ(CountTag(kTagVrte), 1);
  ASSERT_EQ(Insert(kRestBreve + 3, 800, 4), 3);
  EXPECT_EQ(CountTag(kTagVrte), 2);
  EXPECT_EQ(Rec(FindTag(kTagStem, 1))[field::kStemFlags] >> 4, 0);  // a rest holds no note

  Mode(edit_mode::kChange);
  NotaPalettes().SelectSymbol(kNoteBreve + 2);
  EXPECT_EQ(Insert(kNoteBreve + 2, 400, 4), 3);
  EXPECT_EQ(FirstStem()[16], 3);
  EXPECT_EQ(Insert(kNoteBreve + 2, 800, 4), 0);  // a rest does not become a note

  Mode(edit_mode::kDeleteGroup);
  const int voices = Get16(store->cursors[0].pStaff, layout::kStaffVoiceCounts);
  EXPECT_EQ(Insert(kNoteQuarter, 400, 4), 3);
  EXPECT_EQ(CountTag(kTagVrte), 1);
  EXPECT_EQ(CountTag(kTagNote), 0);
  EXPECT_EQ(Get16(store->cursors[0].pStaff, layout::kStaffVoiceCounts), voices - 1);
  EXPECT_EQ(Insert(kNoteQuarter, 1600, 4), 0);
}

TEST_F(NoteEntry, HiddenSymbolsModeHidesTheNewStem) {
  NotaPalettes().SetFlagBits(edit_mode::kHiddenSymbols, edit_mode::kHiddenSymbols);
  ASSERT_EQ(Insert(kNoteQuarter, 400, 4), 3);
  EXPECT_TRUE(FirstStem()[field::kFlags] & field::kFlagHidden);
  EXPECT_TRUE(Rec(FindTag(kTagNote))[field::kFlags] & field::kFlagHidden);
}

TEST_F(NoteEntry, AccidentalsWithParenthesisAndDelete) {
  ASSERT_EQ(Insert(kNoteQuarter, 400, 4), 3);
  SymbolPaletteSet& p = NotaPalettes();
  const struct {
    int id;
    bool parenthesis;
    int code;
  } cases[] = {{kSharp, false, 0x80}, {kSharp, true, 0x84},       {kDoubleSharp, true, 0xC4},
               {kFlat, false, 0x20},  {kDoubleFlat, false, 0x30}, {kNatural, true, 0x0C}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    p.Reset();
    p.SelectSymbol(c.id);
    if (c.parenthesis) p.SelectSymbol(kParenthesis);
    EXPECT_EQ(NotaAccidentalCode(c.id, p), c.code);
    EXPECT_EQ(editor->InsertAccidentalAt(0, c.id, Point{400, YOf(4)}), 2);
    EXPECT_EQ(Rec(FindTag(kTagNote))[field::kNoteAccidental], c.code);
  }
  const int entries = StoHistoryLength(header.get());
  EXPECT_EQ(editor->InsertAccidentalAt(0, kSharp, Point{1400, YOf(4)}), 0);  // no note there
  EXPECT_EQ(StoHistoryLength(header.get()), entries);
  Mode(edit_mode::kDeleteGroup);
  EXPECT_EQ(editor->InsertAccidentalAt(0, kSharp, Point{400, YOf(4)}), 2);
  EXPECT_EQ(Rec(FindTag(kTagNote))[field::kNoteAccidental], 0);
}

TEST_F(NoteEntry, EveryLandedFamilyIsRegistered) {
  NotaRegisterAllInserters();
  for (PaletteFamily f :
       {PaletteFamily::kNoteOrRest, PaletteFamily::kAccidental, PaletteFamily::kClef, PaletteFamily::kKeySignature,
        PaletteFamily::kTimeSignature, PaletteFamily::kBarline, PaletteFamily::kEnding, PaletteFamily::kRepeatWord,
        PaletteFamily::kTie, PaletteFamily::kSlur, PaletteFamily::kTuplet, PaletteFamily::kDynamic,
        PaletteFamily::kHairpin, PaletteFamily::kArticulation, PaletteFamily::kTrill})
    EXPECT_TRUE(NotaHasPaletteInserter(f)) << static_cast<int>(f);
  // Through the dispatcher, with the palettes' mode.
  Rect at{400, YOf(4), 400, YOf(4)};
  EXPECT_EQ(editor->ApplyToolAt(kNoteQuarter, &at, nullptr), 3);
  EXPECT_EQ(CountTag(kTagStem), 1);
}

}  // namespace
}  // namespace qv::notation::test

namespace qv::notation::test {
namespace {

// A short two-staff piece entered by palette actions alone, then every step
// undone: the empty score comes back byte for byte.
TEST_F(NoteEntry, PieceFromPaletteActionsUndoesToTheEmptyScore) {
  NotaRegisterAllInserters();
  const auto staves = [&] { return StaffBlocks(); };
  const auto empty = staves();
  const int lower = 260;  // staff 1's top
  struct Step {
    int id;
    std::uint32_t mode;
    int staff;
    Rect at;
    int result;
  };
  const Step steps[] = {
      {kNoteQuarter, edit_mode::kInsert, 0, {400, YOf(2), 400, YOf(2)}, 3},
      {kNoteQuarter, edit_mode::kInsert, 0, {600, YOf(2), 600, YOf(2)}, 3},
      {kNoteBreve + 2, edit_mode::kInsert, 0, {800, YOf(5), 800, YOf(5)}, 3},
      {kSharp, edit_mode::kInsert, 0, {800, YOf(5), 800, YOf(5)}, 2},
      {kTie, edit_mode::kInsert, 0, {400, YOf(2), 400, YOf(2)}, 4},
      {kSlur, edit_mode::kInsert, 0, {380, YOf(2), 820, YOf(5)}, 2},
      {kBarlineSingle, edit_mode::kInsert, 0, {1000, YOf(4), 1000, YOf(4)}, 3},
      {kClefTreble + 1, edit_mode::kInsert, 1, {1100, lower + 40, 1100, lower + 40}, 3},
      {kRestBreve + 1, edit_mode::kInsert, 1, {500, lower + 40, 500, lower + 40}, 3},
      {kNoteBreve + 2, edit_mode::kInsert, 1, {1300, lower + 30, 1300, lower + 30}, 3},
  };
  int done = 0;
  for (const Step& s : steps) {
    SCOPED_TRACE(s.id);
    store = StoGetCurrentStore(header.get());
    editor->SetStore(store);
    Open(0, 0, 0, s.staff);
    Mode(s.mode);
    Rect at = s.at;
    const int result = editor->ApplyToolAndInvalidate(s.id, &at, nullptr);
    EXPECT_EQ(result != 0, s.result != 0);
    done += result != 0;
  }
  EXPECT_EQ(done, static_cast<int>(std::size(steps)));
  EXPECT_NE(staves(), empty);
  ScoreStore* field = StoGetCurrentStore(header.get());
  for (int guard = 0; StoCanUndo(header.get()) && guard < 100; ++guard) ASSERT_NE(StoUndo(header.get(), &field), 0);
  EXPECT_EQ(staves(), empty);
  // Redone, QV_NOTES_PIECE_FILE keeps it as a score file.
  for (int guard = 0; StoCanRedo(header.get()) && guard < 100; ++guard) ASSERT_NE(StoRedo(header.get(), &field), 0);
  store = StoGetCurrentStore(header.get());
  editor->SetStore(store);
  Open(0, 0, 0, 0);
  WriteSampleIfAsked("QV_NOTES_PIECE_FILE");
}

}  // namespace
}  // namespace qv::notation::test

namespace qv::notation::test {
namespace {

// The empty two-staff score, for entering a piece with score-edit
// (scripts/enter-notes-piece.sh); skipped unless QV_NOTES_EMPTY_FILE is set.
TEST_F(NoteEntry, EmptyScoreSample) {
  if (!std::getenv("QV_NOTES_EMPTY_FILE")) GTEST_SKIP();
  WriteSampleIfAsked("QV_NOTES_EMPTY_FILE");
}

}  // namespace
}  // namespace qv::notation::test

namespace qv::notation::test {
namespace {

TEST_F(NoteEntry, ClusterToolAddsMovesAndDeletesSingleNotes) {
  ASSERT_EQ(Insert(kNoteQuarter, 400, 4), 3);
  ASSERT_EQ(Insert(kRestBreve + 3, 800, 4), 3);
  const auto steps = [&] {
    std::vector<int> out;
    for (int n = 0; n < CountTag(kTagNote); ++n) out.push_back(Rec(FindTag(kTagNote, n))[field::kNoteStep]);
    return out;
  };
  const auto click = [&](int x, int p, int x2, int p2) {
    Rect r{x, YOf(p), x2, YOf(p2)};
    return editor->ApplyClusterAt(kCluster, r);
  };
  Mode(edit_mode::kInsert);
  EXPECT_EQ(click(400, 2, 400, 2), 2);
  EXPECT_EQ(click(400, 2, 400, 2), 0);  // already there
  EXPECT_EQ(click(800, 2, 800, 2), 0);  // a rest takes no note
  EXPECT_EQ(steps(), (std::vector<int>{134, 132}));
  EXPECT_EQ(Rec(FindTag(kTagStem))[field::kStemFlags] >> 4, 2);

  Mode(edit_mode::kChange);
  EXPECT_EQ(click(400, 4, 400, 0), 2);  // moved above the other: the order follows
  EXPECT_EQ(steps(), (std::vector<int>{136, 134}));
  EXPECT_EQ(click(400, 0, 400, 2), 0);  // onto a held step
  EXPECT_EQ(click(800, 4, 800, 4), 2);  // a rest is laid out again

  Mode(edit_mode::kDeleteGroup);
  EXPECT_EQ(click(400, 0, 400, 0), 2);
  EXPECT_EQ(steps(), (std::vector<int>{134}));
  EXPECT_EQ(click(400, 2, 400, 2), 2);  // the only note: stem and chord go
  EXPECT_EQ(CountTag(kTagVrte), 1);
  EXPECT_EQ(click(1600, 2, 1600, 2), 0);
}

}  // namespace
}  // namespace qv::notation::test
