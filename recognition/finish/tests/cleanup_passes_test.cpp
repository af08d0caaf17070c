#include "recognition/finish/chord_passes.h"
#include "recognition/finish/join_voices_pass.h"
#include "recognition/finish/measure_length_pass.h"
#include "recognition/finish/signature_zone_passes.h"
#include "recognition/finish/slur_passes.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <initializer_list>
#include <optional>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "notation/edit/score_editor.h"
#include "notation/layout/score_layout.h"
#include "notation/layout/tie_notes.h"
#include "notation/metrics/glyph_metrics.h"
#include "notation/metrics/staff_access.h"
#include "platform/gdi/fonts.h"
#include "score/objects/score_clipboard.h"
#include "score/store/records/all.h"
#include "score/store/tests/score_check.h"
#include "score/store/tests/store_fixture.h"

namespace {

using namespace qv;
using namespace qv::rec;
using qv::notation::StaffRecordView;

struct ChordSpec {
  int x = 400;
  std::initializer_list<int> steps = {132};
};

// A system of two staves 80 high (20 a space) with an editor over it;
// cursor 0 on the first staff.
struct CleanupPasses : ::testing::Test, qv::test::StoreFixture {
  std::optional<notation::CScoreEditor> editor;

  CleanupPasses() {
    static const bool font = gdi::RegisterFontFile(QV_MUSIC_FONT_FILE).has_value();
    EXPECT_TRUE(font);
    notation::GlyphMetrics::ResetInkCache();
    BuildSystem({0, 1});
    SetStaffRects(0);
    editor.emplace(header.get(), store);
    Open(0, 0, 0, 0);
  }
  int AddChord(const ChordSpec& c) { return qv::test::AddChord(store, c.x, 0, c.steps); }
  std::uint8_t* Rec(int offset) { return store->cursors[0].pStaff + kStaffHeaderSize + offset; }
  // Offsets of the records of the tag in cursor 0's staff.
  std::vector<int> Offsets(RecordTag tag) {
    std::vector<int> out;
    const StaffRecordView staff(store, 0);
    int off = 0;
    while (off >= 0) {
      if (StoTagIs(staff.At(off), tag)) out.push_back(off);
      off = staff.Next(off);
    }
    return out;
  }
  int CountTag(RecordTag tag) { return static_cast<int>(Offsets(tag).size()); }
  int FindTag(RecordTag tag, int nth = 0) {
    const std::vector<int> all = Offsets(tag);
    return nth < static_cast<int>(all.size()) ? all[static_cast<std::size_t>(nth)] : -1;
  }
  // A second stem with one note put into the chord at `chord`, after its
  // first stem's notes; the new note's offset.
  int AddUnisonStem(int chord, int direction, int step, std::uint8_t accidental) {
    const int first = chord + static_cast<int>(vrte_field::kSize);
    const int at = first + static_cast<int>(stem_field::kSize) + static_cast<int>(note_field::kSize);
    StoSetCurrentRecord(store, 0, at);
    std::uint8_t* s = StoInsertRecord(store, 0, stem_field::kSize, StoFindTagType(kTagStem));
    std::memcpy(s + 8, Rec(first) + 8, stem_field::kSize - 8);
    s[stem_field::kDirection] = static_cast<std::uint8_t>(1 << stem_field::kNoteCountShift | direction);
    StoSetCurrentRecord(store, 0, at + static_cast<int>(stem_field::kSize));
    std::uint8_t* n = StoInsertRecord(store, 0, note_field::kSize, StoFindTagType(kTagNote));
    n[note_field::kStep] = static_cast<std::uint8_t>(step);
    MutNoteView(n).SetAccidental(accidental);
    MutNoteView(n).SetAccidentalOffset(accidental ? 30 : 0);
    Rec(chord)[vrte_field::kStems] = 2;
    return at + static_cast<int>(stem_field::kSize);
  }
  std::uint8_t* AppendBoxed(RecordTag tag, Rect16 box) {
    std::uint8_t* r = Append(tag);
    PutRect(r, record_field::kBox, box);
    return r;
  }
  // A slur and its end with the four points (staff-relative).
  void AppendSlur(int id, const std::array<int, 8>& points) {
    for (RecordTag tag : {kTagSlur, kTagSlurEnd}) {
      std::uint8_t* r = Append(tag);
      Set16(r, curve_field::kId, id);
      for (int i = 0; i < 4; ++i) {
        Set16(r, curve_field::kPointX[i], points[2 * i]);
        Set16(r, curve_field::kPointY[i], points[2 * i + 1]);
      }
      PutRect(r, record_field::kBox,
              Rect16{static_cast<std::int16_t>(points[0]), -40, static_cast<std::int16_t>(points[6]), 40});
    }
  }
  // Every record of cursor 0's staff between its first and its end taken
  // away.
  void ClearStaff() {
    const int at = StaffRecordView(store, 0).Next(0);
    while (at > 0 && !StoTagIs(Rec(at), kTagSend)) {
      StoSetCurrentRecord(store, 0, at);
      ASSERT_TRUE(StoDeleteBytes(store, 0, StoGetRecordSize(Rec(at), RecordBytes() - at)));
    }
  }
  // A second page of one system, laid out as the first.
  void AddSecondPage() {
    StoResetCursor(store, 0);
    StoSeekSection(store, 0, 0);
    StoSeekPage(store, 0, 0);
    ASSERT_TRUE(StoInsertPage(header.get(), store, 1));
    ASSERT_TRUE(StoInsertSystem(header.get(), store, 0, Rect16{0, 0, 2000, 400}));
    StoBuildStavesFromLayout(store);
    SetStaffRects(1);
  }
  // A slur start at the offset whose middle points lie `bulge` from its
  // ends (negative above).
  std::uint8_t* SlurAt(int at, int id, int x0, int bulge = -20) {
    StoSetCurrentRecord(store, 0, at);
    std::uint8_t* r = StoInsertRecord(store, 0, curve_field::kSize, StoFindTagType(kTagSlur));
    Set16(r, curve_field::kId, id);
    const int points[8] = {x0, 0, x0 + 20, bulge, x0 + 60, bulge, x0 + 80, 0};
    for (int i = 0; i < 4; ++i) {
      Set16(r, curve_field::kPointX[i], points[2 * i]);
      Set16(r, curve_field::kPointY[i], points[2 * i + 1]);
    }
    return r;
  }
  void SlurEndAt(int at, int id) {
    StoSetCurrentRecord(store, 0, at);
    std::uint8_t* r = StoInsertRecord(store, 0, curve_field::kSize, StoFindTagType(kTagSlurEnd));
    Set16(r, curve_field::kId, id);
  }
  // Cursor 0's staff written from tokens, one a record from left to right,
  // 40 apart: "T2/4" a time signature, "|" a barline, a value code with its
  // dots for a note ("r" in front for a rest; "d" after it points the stem
  // down, "f" flags it, "v" puts it in the second voice, "b" starts a beam,
  // "c" goes on in one, "t" puts a triplet's ratio after it); tokens joined
  // by "+" are the stems of one chord.
  void BuildStaff(const char* staff) {
    ClearStaff();
    int x = 100;
    std::istringstream in(staff);
    for (std::string token; in >> token; x += 40) {
      if (token == "|") {
        std::uint8_t* r =
            StoInsertRecordAtX(store, 0, x, StoObjectType(StoFindTagType(kTagBarl)).length, StoFindTagType(kTagBarl));
        ASSERT_TRUE(r);
        PutRect(r, record_field::kBox, Rect16{static_cast<std::int16_t>(x), 0, static_cast<std::int16_t>(x + 2), 80});
      } else if (token[0] == 'T') {
        std::uint8_t* r =
            StoInsertRecordAtX(store, 0, x, StoObjectType(StoFindTagType(kTagTmsg)).length, StoFindTagType(kTagTmsg));
        ASSERT_TRUE(r);
        PutRect(r, record_field::kBox, Rect16{static_cast<std::int16_t>(x), 0, static_cast<std::int16_t>(x + 20), 80});
        MutTimeView(r).SetSignature(std::stoi(token.substr(1)), std::stoi(token.substr(token.find('/') + 1)));
      } else {
        const std::string first = token.substr(0, token.find('+'));
        const bool rest = first[0] == 'r';
        const int chord = rest ? AddChord({.x = x, .steps = {}}) : AddChord({.x = x});
        const int stem = chord + static_cast<int>(vrte_field::kSize);
        SetStem(stem, first);
        // A chord's second stem follows its first's one note.
        if (const std::size_t plus = token.find('+'); plus != std::string::npos && !rest) {
          const std::string second = token.substr(plus + 1);
          const int down = second.find('d') != std::string::npos ? stem_field::kDown : stem_field::kUp;
          SetStem(AddUnisonStem(chord, down, 128, 0) - static_cast<int>(stem_field::kSize), second);
        }
        if (first.find('b') != std::string::npos) Append(kTagBeam);
        if (first.find('c') != std::string::npos) Append(kTagBeamCont);
        if (first.find('t') != std::string::npos) MutTupletView(Append(kTagTupl)).SetRatio(3, 2);
      }
    }
  }
  void SetStem(int offset, const std::string& token) {
    const bool rest = token[0] == 'r';
    const MutStemView stem(Rec(offset));
    stem.SetValue(token[rest ? 1 : 0] - '0');
    stem.SetDots(static_cast<int>(std::count(token.begin(), token.end(), '.')));
    int bits = token.find('d') != std::string::npos ? stem_field::kDown : stem_field::kUp;
    if (token.find('f') != std::string::npos) bits |= stem_field::kFlagged;
    stem.SetDirectionBits(bits);
    stem.SetNoteCount(rest ? 0 : 1);
    if (token.find('v') != std::string::npos) stem.SetVoiceByte(1);
  }
  // Cursor 0's staff as tokens, directions and flags left out.
  std::string StaffTokens() {
    std::string out;
    const StaffRecordView view(store, 0);
    bool chord = false;
    for (int off = 0; off >= 0; off = view.Next(off)) {
      const std::uint8_t* r = view.At(off);
      std::string token;
      if (StoTagIs(r, kTagBarl)) token = "|";
      if (StoTagIs(r, kTagTupl)) token = "(" + std::to_string(r[tupl_field::kNumber]) + ")";
      if (StoTagIs(r, kTagTmsg))
        token = "T" + std::to_string(TimeView(r).Numerator()) + "/" + std::to_string(TimeView(r).Denominator());
      const bool second = StoTagIs(r, kTagStem) && chord;
      chord = StoTagIs(r, kTagStem) || (chord && !StoTagIs(r, kTagVrte) && !StoTagIs(r, kTagBarl));
      if (StoTagIs(r, kTagVrte)) chord = false;
      if (StoTagIs(r, kTagStem)) {
        const StemView stem(r);
        token = std::string(stem.NoteCount() ? "" : "r") + std::to_string(stem.Value()) +
                std::string(static_cast<std::size_t>(stem.Dots()), '.') + (stem.Voice() ? "v" : "");
      }
      if (!token.empty()) out += (out.empty() ? "" : second ? "+" : " ") + token;
    }
    return out;
  }
  int Run(CScorePass&& pass) {
    const int r = pass.Run();
    Open(0, 0, 0, 0);
    return r;
  }
};

// Of two opposite stems sharing a head, the first head takes the
// accidental; stems pointing the same way or heads apart keep theirs.
TEST_F(CleanupPasses, UnisonAccidentalMovesToTheFirstHead) {
  constexpr std::uint8_t kSharp = 0x0c;
  struct Case {
    int direction, step;
    bool moves;
  };
  for (const Case c :
       {Case{stem_field::kDown, 132, true}, Case{stem_field::kUp, 132, false}, Case{stem_field::kDown, 134, false}}) {
    const int chord = AddChord({.x = 400, .steps = {132}});
    const int second = AddUnisonStem(chord, c.direction, c.step, kSharp);
    const int first = second - static_cast<int>(stem_field::kSize) - static_cast<int>(note_field::kSize);
    Run(CUnisonAccidentalPass(store, 0));
    EXPECT_EQ(NoteView(Rec(first)).Accidental(), c.moves ? kSharp : 0) << c.step;
    EXPECT_EQ(NoteView(Rec(first)).AccidentalOffset(), c.moves ? 30 : 0);
    EXPECT_EQ(NoteView(Rec(second)).Accidental(), c.moves ? 0 : kSharp);
    EXPECT_EQ(NoteView(Rec(second)).AccidentalOffset(), c.moves ? 0 : 30);
    StoSetCurrentRecord(store, 0, chord);
    StoDeleteBytes(store, 0, StoGetRecordSize(Rec(chord), RecordBytes() - chord));
  }
}

// Heads read inside a clef at the staff's start go with their chords, at
// most 32 on one staff; a chord clear of the zone stays.
TEST_F(CleanupPasses, HeadsInsideASignatureZoneAreDeleted) {
  AppendBoxed(kTagClef, Rect16{10, 0, 60, 80});
  AddChord({.x = 800, .steps = {132}});
  EXPECT_EQ(CountTag(kTagVrte), 1);
  for (int i = 0; i < 40; ++i) AddChord({.x = 20 + i % 30, .steps = {130}});
  ASSERT_EQ(CountTag(kTagVrte), 41);
  Run(CSignatureZonePass(store, 0));
  EXPECT_EQ(CountTag(kTagVrte), 9);
  Run(CSignatureZonePass(store, 0));
  EXPECT_EQ(CountTag(kTagVrte), 1);
  EXPECT_EQ(CountTag(kTagClef), 1);
  EXPECT_GE(RecordView(Rec(FindTag(kTagVrte) + 24)).Box().left, 790);
}

// A clef change drawn close after a chord: the chord's head reaches past
// the clef's left edge, and the chord, written at its head, comes after the
// clef. A chord that starts left of the clef keeps its heads and goes
// before the clef (it is read in the clef before); a chord starting inside
// the clef, or left of it by less than an eighth of its width (a digit's
// loop read as a head), is a stray read in it and goes; a clef at the
// staff's start stays first.
TEST_F(CleanupPasses, AChordStartingLeftOfAClefChangeGoesBeforeIt) {
  struct Case {
    std::uint8_t code;
    int chordLeft;
    bool kept, before;
  };
  for (const Case c : {Case{clef_field::kChange | 2, 898, true, true}, Case{clef_field::kChange | 2, 915, false, false},
                       Case{clef_field::kChange | 2, 906, false, false}, Case{2, 898, true, false}}) {
    ClearStaff();
    std::uint8_t* clef = AppendBoxed(kTagClef, Rect16{910, 20, 969, 87});
    clef[clef_field::kCode] = c.code;
    AppendBoxed(kTagBarl, Rect16{982, 0, 988, 80});
    const int chord = AddChord({.x = 950, .steps = {138}});
    ASSERT_GT(chord, FindTag(kTagClef));
    const Rect16 box{static_cast<std::int16_t>(c.chordLeft), -40, static_cast<std::int16_t>(c.chordLeft + 36), 68};
    PutRect(Rec(chord), record_field::kBox, box);
    PutRect(Rec(chord + static_cast<int>(vrte_field::kSize)), record_field::kBox, box);
    if (c.code & clef_field::kChange) Run(CSignatureZonePass(store, 0));
    Run(CClefAfterChordPass(store, 0));
    ASSERT_EQ(CountTag(kTagVrte), c.kept ? 1 : 0) << c.chordLeft;
    EXPECT_EQ(CountTag(kTagClef), 1);
    if (c.kept) {
      EXPECT_EQ(FindTag(kTagVrte) < FindTag(kTagClef), c.before) << int{c.code};
    }
    EXPECT_LT(FindTag(kTagClef), FindTag(kTagBarl));
  }
}

// A key's zone lies at the key's own x, whatever its box says: a key
// change after the last barline whose box was laid out over the last
// measure leaves that measure's chord alone; a key over a chord takes it.
TEST_F(CleanupPasses, AKeyGuardsTheZoneAtItsOwnPlace) {
  AddChord({.x = 900, .steps = {132}});
  AddChord({.x = 1723, .steps = {132}});
  for (const auto& [left, x] : {std::pair{890, 890}, std::pair{1701, 2169}}) {
    std::uint8_t* key =
        AppendBoxed(kTagKysg, Rect16{static_cast<std::int16_t>(left), -30, static_cast<std::int16_t>(left + 48), 62});
    Set16(key, kysg_field::kX, x);
  }
  Run(CSignatureZonePass(store, 0));
  ASSERT_EQ(CountTag(kTagVrte), 1);
  EXPECT_GT(RecordView(Rec(FindTag(kTagVrte))).Box().left, 1000);  // the last measure's chord
}

// A time signature recognition put after the barline it was printed ahead
// of (marked so) guards none of the chords after that barline, thin as the
// barline may be, and the mark goes; one without the mark guards its box,
// at the staff's start with no barline before it too.
TEST_F(CleanupPasses, ATimeSignatureMarkedAheadOfItsBarlineGuardsNoChord) {
  struct Case {
    bool barline, marked;
    int x;
    bool kept;
  };
  for (const Case c : {Case{true, true, 905, true}, Case{true, false, 905, false}, Case{false, false, 0, false}}) {
    ClearStaff();
    if (c.barline) AppendBoxed(kTagBarl, Rect16{900, 0, 902, 80});
    const auto left = static_cast<std::int16_t>(c.x + 1);
    std::uint8_t* time = AppendBoxed(kTagTmsg, Rect16{left, 0, static_cast<std::int16_t>(left + 40), 80});
    Set16(time, tmsg_field::kX, c.x);
    if (c.marked) time[record_field::kFlags] |= tmsg_field::kFlagAheadOfBarline;
    const int chord = AddChord({.x = left + 4, .steps = {132}});
    const Rect16 box{static_cast<std::int16_t>(left + 4), -40, static_cast<std::int16_t>(left + 40), 68};
    PutRect(Rec(chord), record_field::kBox, box);
    PutRect(Rec(chord + static_cast<int>(vrte_field::kSize)), record_field::kBox, box);
    Run(CSignatureZonePass(store, 0));
    EXPECT_EQ(CountTag(kTagVrte), c.kept ? 1 : 0) << c.x << " marked " << c.marked;
    ASSERT_EQ(CountTag(kTagTmsg), 1);
    EXPECT_EQ(Rec(FindTag(kTagTmsg))[record_field::kFlags] & tmsg_field::kFlagAheadOfBarline, 0);
  }
}

// A slur above its notes drawn through a beam is lifted clear of the beam
// top, its end with it; one below is left alone.
TEST_F(CleanupPasses, SlurOverABeamIsLiftedAboveIt) {
  AppendBoxed(kTagBeam, Rect16{100, 200, 150, 210});
  AppendBoxed(kTagBeam, Rect16{300, -20, 500, -10});
  AppendSlur(7, {290, 0, 350, -12, 450, -12, 510, 0});
  Run(CSlurBeamPass(store, 0));
  for (RecordTag tag : {kTagSlur, kTagSlurEnd}) {
    const std::uint8_t* r = Rec(FindTag(tag));
    // The control points over the beam lie 8 below its top: the whole
    // curve goes up by 8.
    EXPECT_EQ(GetS16(r, curve_field::kPointY[1]), -20) << tag[3];
    EXPECT_EQ(GetS16(r, curve_field::kPointY[0]), -8);
    EXPECT_EQ(RecordView(r).Box().top, -48);
  }
  // A slur below its notes (points bulging down) keeps its place.
  StoSetCurrentRecord(store, 0, FindTag(kTagSlur));
  StoDeleteBytes(store, 0, 2 * static_cast<int>(curve_field::kSize));
  AppendSlur(8, {290, -40, 350, 0, 450, 0, 510, -40});
  Run(CSlurBeamPass(store, 0));
  EXPECT_EQ(GetS16(Rec(FindTag(kTagSlur)), curve_field::kPointY[1]), 0);
}

// A chord left without a box is laid out; a staff end left inside the
// staff goes past its right edge by the staff's height.
TEST_F(CleanupPasses, ChordWithoutBoundsIsLaidOutAndTheStaffEndMoved) {
  const int chord = AddChord({.x = 400, .steps = {130, 134}});
  const int stem = chord + static_cast<int>(vrte_field::kSize);
  PutRect(Rec(stem), record_field::kBox, Rect16{});
  std::uint8_t* end = Rec(FindTag(kTagSend));
  Set16(end, record_field::kBoxLeft, 300);
  Set16(end, record_field::kBoxRight, 301);
  Run(CEmptyChordPass(*editor, store, 0));
  const Rect16 box = RecordView(Rec(stem)).Box();
  EXPECT_FALSE(StoIsRectEmpty(box));
  EXPECT_GT(box.bottom - box.top, 40) << "the stem reaches over its two heads";
  // Staves 2300 wide and 80 high.
  EXPECT_EQ(RecordView(Rec(FindTag(kTagSend))).Box().left, 2300 + 80);
  EXPECT_EQ(RecordView(Rec(FindTag(kTagSend))).Box().right, 2300 + 81);
}

// Two pages of one system each. On the last system of page 1 a slur over
// the staff's last chord alone becomes ties on that chord; on page 2 a slur
// ending at the first chord goes, while one over two chords stays.
TEST_F(CleanupPasses, SlursAtAPageTurnBecomeTies) {
  AddSecondPage();
  // Page 2: a slur ending at the first chord, then one over two chords.
  AddChord({.x = 400, .steps = {128, 134}});
  AddChord({.x = 800, .steps = {132}});
  AddChord({.x = 1200, .steps = {132}});
  const int first = FindTag(kTagVrte), second = FindTag(kTagVrte, 1);
  SlurEndAt(RecordBytes(), 2);  // after the third chord
  SlurAt(second, 2, 800);
  SlurEndAt(second, 1);  // right after the first chord
  SlurAt(first, 1, 300);
  ASSERT_EQ(CountTag(kTagSlur), 2);

  // Page 1: a chord, then a slur over the last chord alone.
  Open(0, 0, 0, 0);
  AddChord({.x = 400, .steps = {132}});
  AddChord({.x = 800, .steps = {128, 134}});
  const int last = FindTag(kTagVrte, 1);
  SlurEndAt(RecordBytes(), 3);
  SlurAt(last, 3, 808);
  ASSERT_EQ(CountTag(kTagSlur), 1);

  Run(CPageTurnSlurPass(*editor, store, 0));
  EXPECT_EQ(CountTag(kTagSlur), 0);
  EXPECT_EQ(CountTag(kTagSlurEnd), 0);
  StaffRecordView view(store, 0);
  const int stem = FindTag(kTagStem, 1);
  for (int note : view.NoteOffsetsOf(stem)) EXPECT_NE(NoteView(view.At(note)).Ties() & note_field::kTieStarts, 0);
  Open(0, 1, 0, 0);
  EXPECT_EQ(CountTag(kTagSlur), 1);
  EXPECT_EQ(CountTag(kTagSlurEnd), 1);
  EXPECT_EQ(Get16(Rec(FindTag(kTagSlur)), curve_field::kId), 2);
}

// The chord under a slur over the last chord of a page is tied on the
// slur's side; its other heads follow the ties around them: the last turns
// down, one between two ties of a side takes that side, and none is left
// untied.
TEST_F(CleanupPasses, AChordTiedAtAPageTurnFollowsTheTiesAroundEachHead) {
  constexpr int kAbove = -20, kBelow = 20;
  using notation::tie_notes::kBreakStartAbove, notation::tie_notes::kBreakStartBelow;
  struct Case {
    std::initializer_list<int> steps;
    int bulge;
    std::vector<std::uint8_t> ties;
  };
  AddSecondPage();
  for (const Case& c : {
           Case{{136, 132, 128}, kBelow, {kBreakStartBelow, kBreakStartBelow, kBreakStartBelow}},
           Case{{136, 132, 128}, kAbove, {kBreakStartAbove, kBreakStartAbove, kBreakStartBelow}},
           Case{{136, 134, 130, 128}, kBelow, {kBreakStartBelow, kBreakStartBelow, kBreakStartBelow, kBreakStartBelow}},
       }) {
    Open(0, 1, 0, 0);
    ClearStaff();
    AddChord({.x = 400, .steps = c.steps});
    Open(0, 0, 0, 0);
    ClearStaff();
    AddChord({.x = 400, .steps = {132}});
    AddChord({.x = 800, .steps = c.steps});
    SlurEndAt(RecordBytes(), 3);
    SlurAt(FindTag(kTagVrte, 1), 3, 808, c.bulge);
    Run(CPageTurnSlurPass(*editor, store, 0));
    EXPECT_EQ(CountTag(kTagSlur), 0);
    const StaffRecordView view(store, 0);
    std::vector<std::uint8_t> ties;
    for (int note : view.NoteOffsetsOf(FindTag(kTagStem, 1)))
      ties.push_back(NoteView(view.At(note)).Ties() & note_field::kTieStarts);
    EXPECT_EQ(ties, c.ties) << c.steps.size() << " heads, bulge " << c.bulge;
  }
}

// A slur opened under another that became a tie is looked at again from
// the chord before them, and becomes a tie too.
TEST_F(CleanupPasses, ASecondSlurOverThePageTurnChordGoesToo) {
  AddSecondPage();
  AddChord({.x = 400, .steps = {132}});
  Open(0, 0, 0, 0);
  AddChord({.x = 400, .steps = {128}});
  AddChord({.x = 800, .steps = {132}});
  SlurEndAt(RecordBytes(), 5);
  SlurEndAt(RecordBytes(), 4);
  const int last = FindTag(kTagVrte, 1);
  SlurAt(last, 5, 808);
  SlurAt(last, 4, 808);
  ASSERT_EQ(CountTag(kTagSlur), 2);
  Run(CPageTurnSlurPass(*editor, store, 0));
  EXPECT_EQ(CountTag(kTagSlur), 0);
  EXPECT_EQ(CountTag(kTagSlurEnd), 0);
  const StaffRecordView view(store, 0);
  EXPECT_NE(NoteView(view.At(view.NoteOffsetsOf(FindTag(kTagStem, 1))[0])).Ties() & note_field::kTieStarts, 0);
}

// Two chords of one stem each join as two voices when the second stem's
// centre lies at most the distance (6) beyond the first's and the spacing
// unit (20 here), a third of the unit nearer for each whole note; stems
// pointing the same way join only with a whole note, and stems overlapping
// by two spaces and 3 not at all. Nothing stays marked.
TEST_F(CleanupPasses, OffsetVoicesJoinByTheirCentres) {
  constexpr int kUp = stem_field::kUp, kDown = stem_field::kDown, kQuarter = 4, kWhole = 2;
  struct Stem {
    int x, value, direction, top, bottom;
  };
  struct Case {
    Stem p, s;
    int joins;
  };
  const Stem up{105, kQuarter, kUp, -40, 40};
  for (const Case& c : {
           // Their facing edges lie 18 apart.
           Case{up, {131, kQuarter, kDown, 40, 120}, 1},
           Case{up, {132, kQuarter, kDown, 40, 120}, 0},
           Case{{105, kWhole, kUp, 30, 50}, {143, kWhole, kUp, 60, 80}, 1},
           Case{{105, kWhole, kUp, 30, 50}, {144, kWhole, kUp, 60, 80}, 0},
           Case{{105, kWhole, kUp, 30, 50}, {137, kQuarter, kUp, 60, 140}, 1},
           Case{{105, kWhole, kUp, 30, 50}, {138, kQuarter, kUp, 60, 140}, 0},
           Case{up, {120, kQuarter, kUp, 50, 130}, 0},
           Case{up, {131, kQuarter, kDown, -2, 120}, 1},
           Case{up, {131, kQuarter, kDown, -3, 120}, 0},
       }) {
    ClearStaff();
    for (const Stem& st : {c.p, c.s}) {
      std::uint8_t* stem = Rec(AddChord({.x = st.x, .steps = {132}}) + static_cast<int>(vrte_field::kSize));
      PutRect(stem, record_field::kBox,
              Rect16{static_cast<std::int16_t>(st.x - 4), static_cast<std::int16_t>(st.top),
                     static_cast<std::int16_t>(st.x + 4), static_cast<std::int16_t>(st.bottom)});
      stem[stem_field::kValue] = static_cast<std::uint8_t>(st.value);
      stem[stem_field::kDirection] = static_cast<std::uint8_t>(1 << stem_field::kNoteCountShift | st.direction);
    }
    EXPECT_EQ(JoinVoicesInScore(*editor, store, 6, false), c.joins) << c.s.x << " " << c.s.top;
    Open(0, 0, 0, 0);
    EXPECT_EQ(CountTag(kTagVrte), 2 - c.joins);
    EXPECT_EQ(CountTag(kTagStem), 2);
    for (int off = 0; off >= 0; off = StaffRecordView(store, 0).Next(off))
      EXPECT_EQ(Rec(off)[record_field::kFlags] & clip::kRecordMarked, 0);
    EXPECT_EQ(store->cursors[0].pStaff[layout::kStaffFlags] & clip::kMarkWhole, 0);
    EXPECT_EQ(store->cursors[0].pSystem[layout::kSystemFlags] & clip::kMarkHolds, 0);
    EXPECT_EQ(store->cursors[0].pPage[layout::kPageFlags] & clip::kMarkHolds, 0);
  }
}

// A barline between two chords keeps them apart, however close: the last
// note of a measure is no voice of the next measure's first chord (a rest
// right after the barline would take it into the later measure).
TEST_F(CleanupPasses, VoicesDoNotJoinAcrossABarline) {
  for (const bool barline : {false, true}) {
    ClearStaff();
    for (const auto& [x, direction, top] :
         {std::tuple{105, stem_field::kUp, -40}, std::tuple{131, stem_field::kDown, 40}}) {
      if (barline && x > 120) AppendBoxed(kTagBarl, Rect16{117, 0, 119, 80});
      std::uint8_t* stem = Rec(AddChord({.x = x, .steps = {132}}) + static_cast<int>(vrte_field::kSize));
      PutRect(stem, record_field::kBox,
              Rect16{static_cast<std::int16_t>(x - 4), static_cast<std::int16_t>(top), static_cast<std::int16_t>(x + 4),
                     static_cast<std::int16_t>(top + 80)});
      stem[stem_field::kDirection] = static_cast<std::uint8_t>(1 << stem_field::kNoteCountShift | direction);
    }
    ASSERT_EQ(CountTag(kTagBarl), barline ? 1 : 0);
    EXPECT_EQ(JoinVoicesInScore(*editor, store, 6, false), barline ? 0 : 1) << barline;
    Open(0, 0, 0, 0);
    EXPECT_EQ(CountTag(kTagVrte), barline ? 2 : 1);
    if (barline) {
      EXPECT_LT(FindTag(kTagVrte), FindTag(kTagBarl));
    }
  }
}

// A rest on the staff's middle is its voice's, before or after the note
// beside it; a rest moved up above the staff is a second voice's and joins.
TEST_F(CleanupPasses, ARestAtHomeIsNoSecondVoice) {
  const int h = StoStaffHeight(store, 0);
  for (const auto& [top, joins] : {std::pair{h / 2 - h / 8, 0}, std::pair{-h / 4 - h / 8, 1}}) {
    ClearStaff();
    std::uint8_t* rest = Rec(AddChord({.x = 105, .steps = {132}}) + static_cast<int>(vrte_field::kSize));
    PutRect(rest, record_field::kBox,
            Rect16{96, static_cast<std::int16_t>(top), 114, static_cast<std::int16_t>(top + h / 8)});
    rest[stem_field::kValue] = 3;
    rest[stem_field::kDirection] = 0;
    std::uint8_t* stem = Rec(AddChord({.x = 131, .steps = {132}}) + static_cast<int>(vrte_field::kSize));
    PutRect(stem, record_field::kBox, Rect16{127, 40, 135, 120});
    stem[stem_field::kDirection] = static_cast<std::uint8_t>(1 << stem_field::kNoteCountShift | stem_field::kDown);
    EXPECT_EQ(JoinVoicesInScore(*editor, store, 6, false), joins) << top;
  }
}

// An eighth stemmed up, laid out again where it was printed, has its flag
// boxed as wide as the glyph: it reaches over the head of a next eighth
// stemmed down, standing a little more than the distance (6) off its own
// head. That is the next note of the melody, not a second voice; heads that
// meet are.
TEST_F(CleanupPasses, AFlagOverTheNextHeadJoinsNoVoices) {
  constexpr int kEighth = 5;
  for (const auto& [gap, joins] : {std::pair{10, 0}, std::pair{0, 1}}) {
    ClearStaff();
    const int first = AddChord({.x = 404, .steps = {130}});
    const int stem = first + static_cast<int>(vrte_field::kSize);
    Rec(stem)[stem_field::kValue] = kEighth;
    Rec(stem)[stem_field::kDirection] =
        static_cast<std::uint8_t>(1 << stem_field::kNoteCountShift | stem_field::kUp | stem_field::kFlagged);
    Rec(stem + static_cast<int>(stem_field::kSize))[note_field::kPlacement] = note_field::kLeftOfStem;
    PutRect(Rec(stem), record_field::kBox, Rect16{400, -20, 408, 60});
    ASSERT_EQ(editor->LayoutChord(first, notation::kKeepStoredStems, 0), first);
    Rect head;
    ASSERT_TRUE(editor->GetNoteHeadRect(0, first, stem, stem + static_cast<int>(stem_field::kSize), head));
    const int reach = RecordView(Rec(stem)).Box().right, x = head.right + gap;
    ASSERT_LT(x, reach);

    const int second = AddChord({.x = x + 4, .steps = {132}});
    ASSERT_GT(second, first);
    std::uint8_t* next = Rec(second + static_cast<int>(vrte_field::kSize));
    next[stem_field::kValue] = kEighth;
    next[stem_field::kDirection] =
        static_cast<std::uint8_t>(1 << stem_field::kNoteCountShift | stem_field::kDown | stem_field::kFlagged);
    PutRect(next, record_field::kBox, Rect16{static_cast<std::int16_t>(x), 40, static_cast<std::int16_t>(x + 8), 120});
    ASSERT_EQ(editor->LayoutChord(second, notation::kKeepStoredStems, 0), second);
    EXPECT_EQ(JoinVoicesInScore(*editor, store, 6, false), joins) << gap;
    Open(0, 0, 0, 0);
    EXPECT_EQ(CountTag(kTagVrte), 2 - joins);
  }
}

// A chord joined is not joined again with a third; chords the user had
// selected are not joined for being selected.
TEST_F(CleanupPasses, AJoinedChordTakesNoThirdAndASelectionJoinsNothing) {
  for (const auto& [x, direction, top] : {std::tuple{105, stem_field::kUp, -40}, std::tuple{131, stem_field::kDown, 40},
                                          std::tuple{157, stem_field::kUp, -40}}) {
    std::uint8_t* stem = Rec(AddChord({.x = x, .steps = {132}}) + static_cast<int>(vrte_field::kSize));
    PutRect(stem, record_field::kBox,
            Rect16{static_cast<std::int16_t>(x - 4), static_cast<std::int16_t>(top), static_cast<std::int16_t>(x + 4),
                   static_cast<std::int16_t>(top + 80)});
    stem[stem_field::kDirection] = static_cast<std::uint8_t>(1 << stem_field::kNoteCountShift | direction);
  }
  qv::test::AddChord(store, 1000, 0, {132}, true);
  qv::test::AddChord(store, 1100, 0, {132}, true);
  store->cursors[0].pStaff[layout::kStaffFlags] |= clip::kMarkWhole;
  EXPECT_EQ(JoinVoicesInScore(*editor, store, 6, false), 1);
  Open(0, 0, 0, 0);
  EXPECT_EQ(CountTag(kTagVrte), 4);
  EXPECT_EQ(Rec(FindTag(kTagVrte))[vrte_field::kStems] & vrte_field::kStemCountMask, 2);
}

// Offset voices in a row (two voices in eighths or sixteenths) join pair by
// pair; the pairs stay chords of their own however close they stand, as
// each stands at its own beat.
TEST_F(CleanupPasses, JoinedPairsSideBySideStayApart) {
  // Where the second pair's up stem stands: the pairs' facing edges 10
  // and 2 apart, and the second pair's first stem touching the first pair.
  for (const int second : {157, 149, 147}) {
    ClearStaff();
    for (const auto& [x, direction, top] :
         {std::tuple{105, stem_field::kUp, -40}, std::tuple{131, stem_field::kDown, 40},
          std::tuple{second, stem_field::kUp, -40}, std::tuple{second + 26, stem_field::kDown, 40}}) {
      std::uint8_t* stem = Rec(AddChord({.x = x, .steps = {132}}) + static_cast<int>(vrte_field::kSize));
      PutRect(stem, record_field::kBox,
              Rect16{static_cast<std::int16_t>(x - 8), static_cast<std::int16_t>(top), static_cast<std::int16_t>(x + 8),
                     static_cast<std::int16_t>(top + 80)});
      stem[stem_field::kDirection] = static_cast<std::uint8_t>(1 << stem_field::kNoteCountShift | direction);
    }
    EXPECT_EQ(JoinVoicesInScore(*editor, store, 6, false), 2) << second;
    Open(0, 0, 0, 0);
    ASSERT_EQ(CountTag(kTagVrte), 2) << second;
    for (int chord : Offsets(kTagVrte)) EXPECT_EQ(Rec(chord)[vrte_field::kStems] & vrte_field::kStemCountMask, 2);
    for (int off = 0; off >= 0; off = StaffRecordView(store, 0).Next(off))
      EXPECT_EQ(Rec(off)[record_field::kFlags] & clip::kRecordMarked, 0);
  }
}

// A staff as the fixture's tokens, and what the pass leaves of it.
struct MeasureLengthCase {
  const char* staff;
  const char* mended;  // the staff after the pass, directions and flags left out
};

TEST_F(CleanupPasses, MeasuresLongerThanTheirTimeSignatureAreMended) {
  const MeasureLengthCase cases[] = {
      {"T3/8 5.f r3 6f 5f | 4.", "T3/8 5. 6 5 | 4."},                        // a beam stub read as a half rest
      {"T2/4 4. 4 |", "T2/4 4 4 |"},                                         // a dot too many
      {"T3/4 3 4d 4 |", "T3/4 4 4 4 |"},                                     // a flag missed on a note
      {"T2/4 4 4 5f 4 |", "T2/4 5 5 5 5 |"},                                 // two eighth pairs' beams missed
      {"T2/4 4 4 4 |", "T2/4 4 4 4 |"},                                      // which pair lost its beam is unknown
      {"T2/4 4 4 4 | 4 4 |", "T2/4 4 4 4 | 4 4 |"},                          // and one measure confirms no meter
      {"T6/8 4. 4. 5 |", "T6/8 4. 4 5 |"},                                   // the dot that keeps the beats goes
      {"T2/4 6 5f 5f 4 |", "T2/4 6 6 5 4 |"},                                // the flag missed that keeps the half beat
      {"T2/4 4 4 | 4 4 | 4 4 4 | 4 4 |", "T2/4 4 4 | 4 4 | 4 5 5 | 4 4 |"},  // confirmed: the last notes give way
      {"T2/4 4 4 | 4 4 | 4 4 5. | 4 4 |", "T2/4 4 4 | 4 4 | 4 6 5. | 4 4 |"},  // as little before the end as can
      {"T2/4 4 4 | 4 4 | 4 4 | 4 4 4 |", "T2/4 4 4 | 4 4 | 4 4 | 4 4 4 |"},    // but the last measure stays as read
      {"3 3 4 |", "3 3 4 |"},                                                  // no time signature read
      {"T4/4 4 | 4 4 4 4 |", "T4/4 4 | 4 4 4 4 |"},                            // a pickup is short, not long
      {"T2/4 4 4 4v |", "T2/4 4 4 4v |"},                                      // voices told by their bytes alone
      {"T2/4 4.+4d 4+4d |", "T2/4 4+4 4+4 |"},                                 // a dot too many in the upper voice
      {"T2/4 4+4.d 4+4d |", "T2/4 4+4 4+4 |"},                                 // and in the lower one
      {"T3/4 3 4 4 4 4 |", "T3/4 3 4 4 4 4 |"},                                // nothing one change fits
      {"T2/4 4 4 | T3/4 4 4 4 | 4 4 4 |", "T2/4 4 4 | T3/4 4 4 4 | 4 4 4 |"},  // a meter change
      {"T2/4 4 4 | T6/4 4 4 | 5 5 4 |", "T2/4 4 4 | 4 4 | 5 5 4 |"},           // rests read as 6/4
      {"T2/4 4 4 | T6/4 5 5 5 | 4 4 |", "T2/4 4 4 | r5 5 5 5 | 4 4 |"},        // and the rest they were
      {"T2/4 4 5 r0 6 |", "T2/4 4 5 r6 6 |"},                 // a beam read as a longa rest: the rest the measure lacks
      {"T2/4 4 4 r1 |", "T2/4 4 4 |"},                        // or none
      {"T2/4 4 5 r0t 6 |", "T2/4 4 5 r6 (3) 6 |"},            // in a triplet read with it
      {"T3/8 6b 6c 6c 6c 6c 5 |", "T3/8 6 (5) 6 6 6 6 5 |"},  // a tuplet whose number was missed
      {"T7/8 6b 6c 6c 6c 6c 5c r5 4 5 |", "T7/8 6 (5) 6 6 6 6 5 r5 4 5 |"},  // a tuplet beamed on to a longer note
  };
  for (const MeasureLengthCase& c : cases) {
    BuildStaff(c.staff);
    Run(CMeasureLengthPass(*editor, store, 0));
    EXPECT_EQ(StaffTokens(), c.mended) << c.staff;
  }
}

// A signature read in the last measure of a page's staff is judged by the
// measures of the pages after it, up to the next signature read.
TEST_F(CleanupPasses, ASignatureReadAtAStaffsEndIsJudgedByTheNextPage) {
  struct Case {
    const char *first, *next, *mended;
  };
  const Case cases[] = {
      {"T2/4 4 4 | 4 4 | T6/4 5 5 5 |", "4 4 | 4 4 |", "T2/4 4 4 | 4 4 | r5 5 5 5 |"},           // rests read as 6/4
      {"T2/4 4 4 | 4 4 | T6/4 5 5 5 |", "3 3 3 | 4 4 |", "T2/4 4 4 | 4 4 | T6/4 5 5 5 |"},       // a meter change
      {"T2/4 4 4 | 4 4 | T6/4 5 5 5 |", "T3/4 4 4 4 | 4 4 |", "T2/4 4 4 | 4 4 | T6/4 5 5 5 |"},  // judged no further
  };
  AddSecondPage();
  for (const Case& c : cases) {
    Open(0, 1, 0, 0);
    BuildStaff(c.next);
    Open(0, 0, 0, 0);
    BuildStaff(c.first);
    Run(CMeasureLengthPass(*editor, store, 0));
    Open(0, 0, 0, 0);
    EXPECT_EQ(StaffTokens(), c.mended) << c.first << " / " << c.next;
  }
}

// In a measure of two voices (stems up and down) chords join where their
// voices start together, 40 apart, twice the distance; a chord of the two
// voices starting apart in them is parted, the later one put after it.
// Every head stands at one step.
TEST_F(CleanupPasses, VoicesJoinWhereTheyStartTogether) {
  for (const auto& [staff, joined] : {
           std::pair{"T2/4 5+4d 5 4 4d |", "T2/4 5+4 5 4+4 |"},
           std::pair{"T2/4 4+5d 5d 4 4d |", "T2/4 4+5 5 4+4 |"},
           std::pair{"T2/4 4+5d 5d+4 4d |", "T2/4 4+5 5 4+4 |"},
           // Voices of unequal length tell no onsets to part them by; their
           // heads a unison apart are one chord set beside a dot, two apart
           // without one.
           std::pair{"T2/4 4+5d 5d+4 4d 4d |", "T2/4 4+5 5+4 4 4 |"},
           std::pair{"T2/4 4.+4d 4. 4d |", "T2/4 4.+4 4.+4 |"},
           std::pair{"T2/4 4.+4d 4 4d |", "T2/4 4.+4 4 4 |"},
       }) {
    BuildStaff(staff);
    JoinVoicesInScore(*editor, store, 6, false, nullptr, true);
    Open(0, 0, 0, 0);
    EXPECT_EQ(StaffTokens(), joined) << staff;
  }
  // The user's Join Voices keeps to its distance.
  BuildStaff("T2/4 4+5d 5d+4 4d |");
  EXPECT_EQ(JoinVoicesInScore(*editor, store, 6, false), 0);
  Open(0, 0, 0, 0);
  EXPECT_EQ(StaffTokens(), "T2/4 4+5 5+4 4 |");
}

TEST(CleanupSettings, AutoJoinDistanceFollowsTheSetting) {
  for (const auto& [setting, unit, distance] :
       {std::tuple{0, 20, 0}, std::tuple{1, 40, 5}, std::tuple{2, 40, 10}, std::tuple{4, 40, 30}, std::tuple{3, 0, 0}})
    EXPECT_EQ(AutoJoinDistance(setting, unit), distance) << setting;
}

}  // namespace
