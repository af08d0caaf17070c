// Notes, rests and accidentals entered from the palette.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "notation/edit/note_playback.h"
#include "notation/edit/note_request.h"
#include "notation/edit/palette_dispatch.h"
#include "notation/layout/beam_group.h"
#include "notation/layout/beam_layout.h"
#include "notation/layout/formatted_text.h"
#include "notation/layout/layout_context.h"
#include "notation/metrics/clef_tables.h"
#include "notation/metrics/palette_ids.h"
#include "notation/metrics/palette_set.h"
#include "notation/palette/inserter_registry.h"
#include "notation/tests/controller_mocks.h"
#include "notation/tests/notation_fixture.h"
#include "notation/tests/note_entry_fixture.h"
#include "score/objects/object_services.h"
#include "score/store/blocks.h"
#include "score/store/history.h"
#include "score/store/notes.h"
#include "score/store/record_fields.h"
#include "score/store/signatures.h"

namespace qv::notation::test {
namespace {

using namespace note_entry;

using namespace palette;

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

// Changing the count or deleting the rest from one staff acts on every
// staff of the system, as one undo step.
TEST_F(NoteEntry, MultiMeasureRestChangesAndGoesInEveryStaff) {
  NotaPalettes().SelectSymbol(kMultiMeasureRest);
  ASSERT_EQ(Insert(kMultiMeasureRest, 800, 4), 4);
  const auto placed = StaffBlocks();
  const auto codes = [&] {
    std::vector<int> out;
    for (int staff : {0, 1}) {
      StoSeekStaff(store, 0, staff);
      out.push_back(CountTag(kTagStem) ? FirstStem()[16] : -1);
    }
    StoSeekStaff(store, 0, 1);
    return out;
  };
  StoSeekStaff(store, 0, 1);  // the lower staff's part is clicked
  const Rect16 rest = GetRect(FirstStem(), 8);
  const StaffMetrics m = Metrics();
  const Point at{m.pageX + (rest.left + rest.right) / 2, m.pageY + (rest.top + rest.bottom) / 2};
  NotaPalettes().m_values.measureRestCount = 5;
  Mode(edit_mode::kChange);
  EXPECT_EQ(editor->InsertNoteOrRest(0, kMultiMeasureRest, at), 4);
  EXPECT_EQ(codes(), (std::vector<int>{0x85, 0x85}));
  Mode(edit_mode::kDeleteGroup);
  EXPECT_EQ(editor->InsertNoteOrRest(0, kNoteQuarter, at), 4);
  EXPECT_EQ(codes(), (std::vector<int>{-1, -1}));

  ScoreStore* field = store;
  ASSERT_NE(StoUndo(header.get(), &field), 0);
  EXPECT_EQ(codes(), (std::vector<int>{0x85, 0x85}));
  ASSERT_NE(StoUndo(header.get(), &field), 0);
  EXPECT_EQ(StaffBlocks(), placed);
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

// A click that reaches two chords joins the one nearest to it.
TEST_F(NoteEntry, ANoteJoinsTheNearestChord) {
  ASSERT_EQ(Insert(kNoteQuarter, 400, 2), 3);
  ASSERT_EQ(Insert(kNoteQuarter, 424, 6), 3);
  ASSERT_EQ(CountTag(kTagVrte), 2);
  ASSERT_EQ(Insert(kNoteQuarter, 418, 0), 3);
  EXPECT_EQ(CountTag(kTagVrte), 2);
  EXPECT_EQ(Rec(FindTag(kTagVrte, 0))[field::kVrteStemCount] & vrte_field::kStemCountMask, 1);
  EXPECT_EQ(Rec(FindTag(kTagVrte, 1))[field::kVrteStemCount] & vrte_field::kStemCountMask, 2);
}

// A chord entered inside a melisma takes the extender line, and the hyphen
// before the melisma ends its word, as when the lyrics were typed.
// A note clicked on or just after a time signature starts clear of it, not
// over it; one clicked further on stays where it was clicked.
TEST_F(NoteEntry, ANoteClickedAtATimeSignatureStartsClearOfIt) {
  // A time signature stands after the clefs of both staves.
  StoSeekStaff(store, 0, 1);
  ASSERT_GE(StoInsertClef(store, Point16{120, 280}, qv::notation::kClefBass), 0);
  StoSeekStaff(store, 0, 0);
  ASSERT_GE(StoInsertClef(store, Point16{120, 120}, qv::notation::kClefTreble), 0);
  const int time = StoInsertTimeSignature(store, Point16{300, 120}, 3, 4, 0);
  ASSERT_GE(time, 0);
  ASSERT_EQ(editor->UpdateTimeSignatureRect(time, 200, 0), time);
  const Rect16 sig = GetRect(Rec(time), record_field::kBox);
  Rect staff;
  ASSERT_TRUE(editor->GetStaffRect(0, &staff));
  struct Case {
    int x, p;  // staff-relative click; the moved ones meet in one chord
    bool moved;
  } cases[] = {{(sig.left + sig.right) / 2, 2, true}, {sig.right + 2, 6, true}, {sig.right + 400, 4, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.x);
    ASSERT_EQ(Insert(kNoteQuarter, staff.left + c.x, c.p), 3);
    const int vrte = StoGetCurrentVoiceOffset(store, 0);
    const Rect16 chord = GetRect(Rec(vrte), record_field::kBox);
    EXPECT_GT(chord.left, sig.right);
    if (c.moved) EXPECT_GT(chord.left, c.x - 20);
    else EXPECT_LE(chord.left, c.x);
  }
}

TEST_F(NoteEntry, LyricsAreLaidOutAgainAfterAnInsertion) {
  const auto line = [](std::uint8_t code, std::string_view chars) {
    return std::string{kLineMarker, static_cast<char>(code)} + std::string(chars);
  };
  ASSERT_EQ(Insert(kNoteQuarter, 400, 4), 3);
  ASSERT_EQ(Insert(kNoteQuarter, 800, 4), 3);
  auto chords = editor->LyricChords(0);
  ASSERT_EQ(chords.size(), 2u);
  editor->SetLyric(0, chords[0], line(14, "la"));
  editor->SetLyric(0, chords[1], line(15, ""));

  ASSERT_EQ(Insert(kNoteQuarter, 600, 4), 3);
  chords = editor->LyricChords(0);
  ASSERT_EQ(chords.size(), 3u);
  EXPECT_EQ(editor->GetLyric(0, chords[0]), line(13 | kLeftAligned, "la"));
  EXPECT_EQ(editor->GetLyric(0, chords[1]), line(15, ""));
  EXPECT_EQ(editor->GetLyric(0, chords[2]), line(15, ""));
}

// Beamed eighths entered one by one form one group as a loaded score holds
// it: a "beam" after the first stem counting three, a "bea~" of its id after
// each later one, and the stems ending on one beam line.
TEST_F(NoteEntry, BeamedEighthsFormOneGroup) {
  const struct {
    const char* name;
    int buttons[3];
  } cases[] = {
      {"left beam throughout", {kLeftBeam, kLeftBeam, kLeftBeam}},
      {"right, middle, left", {kRightBeam, kMiddleBeam, kLeftBeam}},
  };
  // One staff a case: staff 1's top lies 160 below staff 0's.
  for (int k = 0; k < 2; ++k) {
    const auto& c = cases[k];
    SCOPED_TRACE(c.name);
    Open(0, 0, 0, k);
    int stems[3] = {};
    for (int i = 0; i < 3; ++i) {
      NotaPalettes().Reset();
      Mode(edit_mode::kInsert);
      NotaPalettes().SelectSymbol(kEighth);
      NotaPalettes().SelectSymbol(c.buttons[i]);
      // Below the middle line: every stem up.
      ASSERT_EQ(editor->InsertNoteOrRest(0, kEighth, Point{400 + 200 * i, YOf(8 - i) + 160 * k}), 3) << i;
    }
    ASSERT_EQ(CountTag(kTagBeam), 1);
    ASSERT_EQ(CountTag(kTagBeamCont), 2);
    for (int i = 0; i < 3; ++i) stems[i] = FindTag(kTagStem, i);
    const StaffRecordView view(store, 0);
    const int beam = FindTag(kTagBeam);
    EXPECT_EQ(beam, stems[0] + static_cast<int>(field::kStemSize));
    EXPECT_EQ(Rec(beam)[field::kBeamStems], 3);
    const std::vector<BeamMember> group = NotaCollectBeamGroup(view, beam);
    ASSERT_EQ(group.size(), 3u);
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(group[static_cast<std::size_t>(i)].stem, stems[i]);
      EXPECT_TRUE(Rec(stems[i])[field::kStemFlags] & field::kStemBeamed);
    }
    for (int i : {0, 1})
      EXPECT_EQ(Get16(Rec(FindTag(kTagBeamCont, i)), field::kBeamContId), Get16(Rec(beam), field::kBeamId));
    Rect line;
    EXPECT_GE(GetGroupBeamLine(NotaLayoutContext(*editor, 0), stems[1], line, Metrics()), 0);
  }
}

// Deleting the first stem of a group takes its "beam" record along: the
// continuations left behind are removed and their stems flagged again.
TEST_F(NoteEntry, OrphanedContinuationsAreDissolved) {
  EnterBeamedEighths();
  ASSERT_EQ(CountTag(kTagBeamCont), 2);
  Mode(edit_mode::kDeleteGroup);
  ASSERT_EQ(Insert(kEighth, 400, 6), 3);
  EXPECT_EQ(CountTag(kTagStem), 2);
  EXPECT_EQ(CountTag(kTagBeam), 0);
  EXPECT_EQ(CountTag(kTagBeamCont), 0);
  for (int i : {0, 1}) {
    const std::uint8_t* s = Rec(FindTag(kTagStem, i));
    EXPECT_EQ(s[field::kStemFlags] & (field::kStemBeamed | field::kStemFlagged), field::kStemFlagged);
    EXPECT_EQ(s[field::kStemBeams], 0);
  }
  // A staff without orphans is left alone.
  const std::vector<std::uint8_t> before = StaffBytes();
  EXPECT_EQ(editor->RepairOrphanBeams(), 0);
  EXPECT_EQ(StaffBytes(), before);
}

// Change keeps stems and beam records together: a stem that stops being
// beamed loses its continuation (its group counting one stem less), and a
// flagged eighth changed with a beam button joins the group before it.
TEST_F(NoteEntry, ChangeKeepsBeamRecordsWithTheirStems) {
  EnterBeamedEighths();
  ASSERT_EQ(CountTag(kTagBeamCont), 2);
  NotaPalettes().Reset();
  Mode(edit_mode::kChange);
  NotaPalettes().SelectSymbol(kNoteQuarter);
  ASSERT_EQ(Insert(kNoteQuarter, 800, 6), 3);
  EXPECT_EQ(CountTag(kTagBeamCont), 1);
  EXPECT_EQ(Rec(FindTag(kTagBeam))[field::kBeamStems], 2);
  const std::uint8_t* quarter = Rec(FindTag(kTagStem, 2));
  EXPECT_EQ(quarter[field::kStemFlags] & (field::kStemBeamed | field::kStemFlagged), field::kStemFlagged);
  // Back to a beamed eighth: it joins again.
  NotaPalettes().Reset();
  Mode(edit_mode::kChange);
  NotaPalettes().SelectSymbol(kEighth);
  NotaPalettes().SelectSymbol(kLeftBeam);
  ASSERT_EQ(Insert(kEighth, 800, 6), 3);
  EXPECT_EQ(CountTag(kTagBeamCont), 2);
  EXPECT_EQ(Rec(FindTag(kTagBeam))[field::kBeamStems], 3);
  EXPECT_EQ(NotaCollectBeamGroup(StaffRecordView(store, 0), FindTag(kTagBeam)).size(), 3u);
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

TEST(OrnamentAccidentalBits, OnlyBitsOneToThreeChange) {
  const struct {
    std::uint8_t byte;
    std::uint32_t mode;
    int code;
    std::uint8_t out;
  } cases[] = {{0x80, edit_mode::kInsert, 0x80, 0x82}, {0x82, edit_mode::kChange, 0x20, 0x84},
               {0xC9, edit_mode::kInsert, 0x08, 0xC9}, {0x88, edit_mode::kInsert, 0x84, 0x80},
               {0x81, edit_mode::kInsert, 0xC0, 0x81}, {0x8F, edit_mode::kDeleteGroup, 0x80, 0x81}};
  for (const auto& c : cases) EXPECT_EQ(NotaSetOrnamentAccidentalBits(c.byte, c.mode, c.code), c.out) << int(c.byte);
}

// Two stems in one chord, both with a mordent and the upper one with a turn
// too: the accidental goes to the stem whose middle is nearest the click,
// to its turn before its mordent, and is heard at once.
TEST_F(NoteEntry, AccidentalOnTheOrnamentOfTheNearestStem) {
  const int chord = AddChord({400, {140}});
  StoSetCurrentRecord(store, 0, chord + 24 + 36 + 18);
  std::uint8_t* second = StoInsertRecord(store, 0, 36, StoFindTagType(kTagStem));
  ASSERT_NE(second, nullptr);
  second[16] = 4;
  second[18] = 1 << 4 | 8;
  second[19] = 1;
  StoSetCurrentRecord(store, 0, chord + 24 + 36 + 18 + 36);
  StoInsertRecord(store, 0, 18, StoFindTagType(kTagNote))[9] = 118;
  Rec(chord)[field::kVrteStemCount] = 2;
  const int upper = chord + 24, lower = upper + 36 + 18;
  Rec(upper)[stem_field::kMordent] = Rec(upper)[stem_field::kTurn] = 0x80;
  Rec(lower)[stem_field::kMordent] = 0x80;
  editor->LayoutChord(chord, 1, 0);
  Rect staff;
  ASSERT_TRUE(editor->GetStaffRect(0, &staff));
  const auto clickMiddleOf = [&](int stem, int id) {
    const Rect16 b = Rect16::FromRecord({Rec(stem), Rec(stem)[4]});
    return editor->InsertAccidentalAt(0, id,
                                      Point{staff.left + (b.left + b.right) / 2, staff.top + (b.top + b.bottom) / 2});
  };
  ASSERT_EQ(clickMiddleOf(lower, palette::kFlat), 2);
  EXPECT_EQ(Rec(lower)[stem_field::kMordent], 0x84);
  EXPECT_EQ(Rec(upper)[stem_field::kMordent], 0x80);
  EXPECT_EQ(Rec(upper)[stem_field::kTurn], 0x80);
  EXPECT_NE(std::find(playback.calls.begin(), playback.calls.end(), "update"), playback.calls.end());
  ASSERT_EQ(clickMiddleOf(upper, palette::kNatural), 2);
  EXPECT_EQ(Rec(upper)[stem_field::kTurn], 0x88);
  EXPECT_EQ(Rec(upper)[stem_field::kMordent], 0x80);
  // Delete by Group clears the accidental and keeps the mordent.
  Mode(edit_mode::kDeleteGroup);
  ASSERT_EQ(clickMiddleOf(lower, palette::kFlat), 2);
  EXPECT_EQ(Rec(lower)[stem_field::kMordent], 0x80);
}

// A note entered while the velocities show behind the score moves the
// controllers to it; with the tempo graph shown it is checked instead; when
// nothing was entered, both are left alone.
TEST_F(NoteEntry, TheVelocityControllerFollowsTheEnteredNotes) {
  ObjSetScoreControllersFactory(&MakeControllers);
  editor.reset();
  editor.emplace(header.get(), store, &settings);
  ObjSetScoreControllersFactory(nullptr);
  ControllerMode services;
  ObjSetServices(&services);
  Open(0, 0, 0, 0);
  const std::uint32_t here = editor->GetPackedPosition(0);
  struct Case {
    int mode, x, p;
    std::size_t shown;
    int warnings;
  } cases[] = {{kControllersFollowVelocity, 400, 4, 1, 0},
               {0x21, 600, 4, 0, 1},
               {kControllersFollowVelocity, 800, 40, 0, 0},
               {0x21, 1000, 40, 0, 0}};
  for (const Case& c : cases) {
    g_shownPositions.clear();
    services.mode = c.mode;
    services.warnings = 0;
    Insert(kNoteQuarter, c.x, c.p);
    EXPECT_EQ(services.warnings, c.warnings) << c.mode << " " << c.p;
    ASSERT_EQ(g_shownPositions.size(), c.shown) << c.mode << " " << c.p;
    if (c.shown) {
      EXPECT_EQ(g_shownPositions[0], here);
    }
  }
  ObjSetServices(nullptr);
}

TEST_F(NoteEntry, EveryLandedFamilyIsRegistered) {
  NotaRegisterAllInserters();
  for (PaletteFamily f :
       {PaletteFamily::kNoteOrRest, PaletteFamily::kAccidental, PaletteFamily::kClef, PaletteFamily::kKeySignature,
        PaletteFamily::kTimeSignature, PaletteFamily::kBarline, PaletteFamily::kEnding, PaletteFamily::kRepeatWord,
        PaletteFamily::kTie, PaletteFamily::kSlur, PaletteFamily::kTuplet, PaletteFamily::kDynamic,
        PaletteFamily::kHairpin, PaletteFamily::kArticulation, PaletteFamily::kTrill, PaletteFamily::kTempoWord,
        PaletteFamily::kMetronomeMark})
    EXPECT_TRUE(NotaHasPaletteInserter(f)) << static_cast<int>(f);
  // Through the dispatcher, with the palettes' mode.
  Rect at{400, YOf(4), 400, YOf(4)};
  EXPECT_EQ(editor->ApplyToolAt(kNoteQuarter, &at, nullptr), 3);
  EXPECT_EQ(CountTag(kTagStem), 1);
}

}  // namespace
}  // namespace qv::notation::test
