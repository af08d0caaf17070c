/*
 * Checks how the score editor finds, picks up, drags and reorders the records of a staff. Tests
 * append records with hand-set boxes to staff 0, call the editor with page points or record
 * offsets, then read back a result, the palettes or the record bytes. Offsets are byte positions
 * in the staff under cursor 0, so inserting or moving a record shifts the ones behind it. The
 * palettes are shared between tests, while the grab and drag-start fields belong to the editor and
 * must be set before a position check.
 */
#include <array>
#include <cstring>

#include <gtest/gtest.h>

#include "notation/metrics/palette_set.h"
#include "notation/tests/notation_fixture.h"
#include "score/store/record_fields.h"

namespace qv::notation::test {
namespace {

// Staff 0 of the fixture starts at page (100, 100).
constexpr int kOriginX = 100, kOriginY = 100;
// A chord's stem follows its voice record; its first note follows the stem.
constexpr int kStemAfterChord = VerticalView::kSize, kNoteAfterChord = kStemAfterChord + StemView::kSize;

// The palettes outlive a single test, so they are reset on both sides; otherwise a mode or pressed
// button left here could change the outcome of a later test.
struct Records : NotationScore {
  Records() { NotaPalettes().Reset(); }
  ~Records() override { NotaPalettes().Reset(); }
  // A record with a staff-relative box appended before the staff end.
  int Add(RecordTag tag, Rect16 box, std::int16_t xWord = 0) {
    // The size must be read before Append: the old end of the records is where the new one begins,
    // and callers keep this value as its offset.
    const int at = RecordBytes();
    std::uint8_t* r = Append(tag);
    EXPECT_NE(r, nullptr) << tag.Text();
    PutRect(r, record_field::kBox, box);
    Set16(r, record_field::kXOffset, static_cast<std::uint16_t>(xWord));
    return at;
  }
  // Takes staff-relative coordinates and adds the origin, because FindRecordAt expects a page
  // point. The point is a local since the call overwrites it.
  int Hit(int x, int y) {
    Point p{kOriginX + x, kOriginY + y};
    return editor->FindRecordAt(0, p);
  }
  RecordTag TagAt(int offset) { return RecordTag::Of(Rec(offset)); }
};

TEST_F(Records, HitPrefersTagsOutsideThePriorityListAndLaterOnEqualRank) {
  const int slurFirst = Add(kTagSlur, {0, 0, 200, 60});
  const int chord = AddChord({100, {132}, 4});
  // A box of 80..120 puts the chord under both slurs at x = 100. There the stem must win although
  // slurAfter was appended later, so rank counts before order.
  PutRect(Rec(chord), record_field::kBox, Rect16{80, 0, 120, 80});
  const int slurAfter = Add(kTagSlur, {90, 0, 300, 40});
  const int text1 = Add(kTagText, {400, 0, 500, 30});
  const int text2 = Add(kTagText, {450, 0, 550, 30});
  const int hairpin = Add(kTagDyna, {600, 0, 700, 30});
  const int slurOverHairpin = Add(kTagSlur, {600, 0, 700, 30});
  Add(kTagText, {900, 0, 800, 30});  // negative width: never hit
  const int stem = chord + kStemAfterChord;
  const struct {
    int x, y, expected;
  } cases[] = {
      {50, 10, slurFirst},         // the slur alone
      {100, 10, stem},             // chord and stem over both slurs; the stem is later
      {85, 70, chord},             // the chord alone under the first slur
      {250, 10, slurAfter},        //
      {460, 10, text2},            // equal rank: the later one
      {420, 10, text1},            //
      {500, 10, text2},            // right edge excluded
      {650, 10, slurOverHairpin},  // "slur" ranks below "dyna" in the list
      {850, 10, -1},               //
      {50, 60, -1},                // bottom edge excluded
  };
  (void)hairpin;
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
    EXPECT_EQ(Hit(c.x, c.y), c.expected);
  }
  // The page point (560, 110) comes back as (460, 10). A caller that still needs the page position
  // must keep its own copy.
  Point p{kOriginX + 460, kOriginY + 10};
  editor->FindRecordAt(0, p);
  EXPECT_EQ(p, (Point{460, 10}));  // made staff-relative
}

// One record to click and the palette symbol that must result. The bytes are pairs of index from
// the record's start and value, written after the record has been appended.
struct PickCase {
  const char* name;
  RecordTag tag;
  std::vector<std::pair<std::size_t, std::uint8_t>> bytes;
  int expected;  // the current symbol afterwards
};

TEST_F(Records, PickUpSelectsTheSymbolAndInsertMode) {
  const PickCase cases[] = {
      {"triplet", kTagTupl, {{tupl_field::kNumber, 3}, {tupl_field::kBase, 2}}, palette::kTriplet},
      {"5:3 group", kTagTupl, {{tupl_field::kNumber, 5}, {tupl_field::kBase, 3}}, palette::kCustomTuplet},
      {"small clef", kTagClef, {{clef_field::kCode, 133}}, palette::kClefTenor},
      {"treble clef", kTagClef, {{clef_field::kCode, 1}}, palette::kClefTreble},
      {"percussion clef", kTagClef, {{clef_field::kCode, 10}}, palette::kClefPercussion},
      {"two sharps", kTagKysg, {{kysg_field::kKind, 16}, {kysg_field::kCount, 2}}, 16484},
      {"three flats", kTagKysg, {{kysg_field::kKind, 1}, {kysg_field::kCount, 3}}, 16492},
      {"flat kind without accidentals",
       kTagKysg,
       {{kysg_field::kKind, 1}, {kysg_field::kCount, 0}},
       palette::kKeyFirst},
      {"6/8", kTagTmsg, {{tmsg_field::kNumerator, 6}, {tmsg_field::kDenominator, 8}}, 16481},
      {"5/4", kTagTmsg, {{tmsg_field::kNumerator, 5}, {tmsg_field::kDenominator, 4}}, palette::kTimeFree},
      {"double barline", kTagBarl, {{barl_field::kKind, 136}}, 16459},
      {"unlisted barline kind", kTagBarl, {{barl_field::kKind, 135}}, palette::kBarlineSingle},
      {"Adagio", kTagTemp, {{tempo_mark_field::kWordCode, 3}}, 16520},
      {"sforzato", kTagDyns, {{mark_field::kCode, 11}}, 16516},
      {"Coda", kTagRepe, {{mark_field::kCode, 8}}, 16471},
      {"diminuendo hairpin", kTagDyna, {{pair_field::kHairpinKind, 2}}, palette::kHairpinDim},
      {"slur end", kTagSlurEnd, {}, palette::kSlur},
      {"pedal line", kTagPedd, {{span_field::kPedalStyle, 16}}, palette::kPedalLineA},
      {"breath", kTagBrth, {{mark_field::kCode, 0}}, 16551},
  };
  // Boxes are 40 wide and 50 apart, so a click at x + 10 meets just the newest record although the
  // earlier ones stay in the staff: 1000..1040, then 1050..1090.
  std::int16_t x = 1000;
  for (const PickCase& c : cases) {
    SCOPED_TRACE(c.name);
    NotaPalettes().Reset();
    // Starting from a delete mode shows that the pick-up itself switches to insert mode.
    NotaPalettes().SetMode(edit_mode::kDeleteAny);
    const int at = Add(c.tag, {x, 0, static_cast<std::int16_t>(x + 40), 40});
    // The address is looked up again through the offset, so nothing depends on the pointer Append
    // returned.
    for (auto [i, v] : c.bytes) Rec(at)[i] = v;
    EXPECT_EQ(editor->PickSymbolAt(0, kOriginX + x + 10, kOriginY + 10), 1);
    EXPECT_EQ(NotaPalettes().CurrentSymbol(), c.expected);
    EXPECT_EQ(NotaPalettes().Mode() & edit_mode::kModeMask, edit_mode::kInsert);
    x = static_cast<std::int16_t>(x + 50);
  }
}

TEST_F(Records, PickUpStoresCustomNumbersAndOpensNoDialog) {
  struct Windows : PaletteWindows {
    int dialogs = 0;
    bool IsPaletteVisible(int) override { return true; }
    void ShowPalette(int) override {}
    void SyncButtons() override {}
    bool RunSymbolDialog(int, PaletteValues&) override { return ++dialogs, true; }
    bool SetCursor(int) override { return true; }
  } windows;
  // The palettes are given the address of a local object, so it has to be detached before the test
  // returns; the fixture's destructor still calls Reset on the palettes afterwards.
  NotaPalettes().SetWindows(&windows);
  const int group = Add(kTagTupl, {1000, 0, 1040, 40});
  // The four numbers 5, 3, 7 and 8 all differ, so a swapped pair or a value stored in the wrong
  // field would fail the comparisons below.
  MutTupletView(Rec(group)).SetRatio(5, 3);
  const int time = Add(kTagTmsg, {1100, 0, 1140, 40});
  MutTimeView(Rec(time)).SetSignature(7, 8);
  EXPECT_EQ(editor->PickSymbolAt(0, kOriginX + 1010, kOriginY + 10), 1);
  EXPECT_EQ(editor->PickSymbolAt(0, kOriginX + 1110, kOriginY + 10), 1);
  const PaletteValues& v = NotaPalettes().m_values;
  EXPECT_EQ(v.groupDivisions, 5);
  EXPECT_EQ(v.groupValue, 3);
  EXPECT_EQ(v.timeNumerator, 7);
  EXPECT_EQ(v.timeDenominator, 8);
  EXPECT_EQ(windows.dialogs, 0);
  NotaPalettes().SetWindows(nullptr);
}

// A click on a chord means different things by place: the stem gives the note value with its beam
// and dot, while the areas around the stem give a single attribute.
TEST_F(Records, PickUpOfAChordTakesValueBeamDotAndAccidental) {
  const int chord = AddChord({400, {130, 134}, 5, 1, 0x20});
  std::uint8_t* stem = Rec(chord + kStemAfterChord);
  // The flag is or-ed in so that the stem's other flags survive.
  stem[field::kStemFlags] |= field::kStemBeamed;
  MutStemView(stem).SetBeams(1, 1);  // beams on both sides: middle
  PutRect(stem, record_field::kBox, Rect16{396, 10, 404, 60});
  // The stem box 396..404 by 10..60 lies inside this chord box and divides it. A click at (370,
  // 20) falls left of the stem, (420, 20) right of it and (400, 5) above it, yet each still hits
  // the chord.
  PutRect(Rec(chord), record_field::kBox, Rect16{360, 0, 440, 80});
  stem[stem_field::kArticulations] = 0x30;  // tenuto
  NotaPalettes().SetMode(edit_mode::kChange);

  EXPECT_EQ(editor->PickSymbolAt(0, kOriginX + 400, kOriginY + 20), 1);  // the stem
  auto& p = NotaPalettes();
  EXPECT_EQ(p.CurrentSymbol(), palette::kNoteEighth);
  EXPECT_TRUE(p.IsPressed(palette::kMiddleBeam));
  EXPECT_TRUE(p.IsPressed(palette::kDot));
  EXPECT_EQ(p.Mode() & edit_mode::kModeMask, edit_mode::kInsert);

  const struct {
    int x, y, expected;
  } aroundStem[] = {
      {420, 20, palette::kDot},    // right of the stem, dotted
      {400, 5, palette::kTenuto},  // above the stem
      {370, 20, palette::kFlat},   // left: the accidental of the nearest note
  };
  for (const auto& c : aroundStem) {
    SCOPED_TRACE(c.expected);
    // Clears the symbol and buttons of the previous click, so each expectation rests on its own
    // pick-up.
    p.Reset();
    EXPECT_EQ(editor->PickSymbolAt(0, kOriginX + c.x, kOriginY + c.y), 1);
    EXPECT_EQ(p.CurrentSymbol(), c.expected);
  }
  p.Reset();
  // A click that hits nothing must return 0 and leave the mode alone; change mode is set first so
  // that an unwanted switch to insert would show.
  p.SetMode(edit_mode::kChange);
  EXPECT_EQ(editor->PickSymbolAt(0, kOriginX + 1500, kOriginY + 20), 0);  // nothing there
  EXPECT_EQ(p.Mode() & edit_mode::kModeMask, edit_mode::kChange);
}

// Mode and symbol decide together. Symbol 16403 gives 32, 3, 17 or 0 depending on the mode, and a
// trill gives 9 in change mode but 0 in insert mode, where a slur gives 15.
TEST_F(Records, TrackingStyleByModeAndSymbol) {
  const struct {
    std::uint32_t mode;
    int id, expected;
  } cases[] = {{edit_mode::kVoiceLine, 16403, 32},
               {edit_mode::kDeleteGroup, 16436, 0},
               {edit_mode::kSelect, 16403, 3},
               {edit_mode::kSelect | edit_mode::kSelectRight, 16403, 17},
               {edit_mode::kInsert, palette::kTrill, 0},
               {edit_mode::kChange, palette::kTrill, 9},
               {edit_mode::kInsert, palette::kPedalLineA, 9},
               {edit_mode::kInsert, palette::kSlur, 15},
               {edit_mode::kInsert, palette::kCustomTuplet, 15},
               {edit_mode::kInsert, 16546, 15},  // ottava line
               {edit_mode::kInsert, 16403, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.mode << " " << c.id);
    // Replaces the bits under the mode mask and leaves the other palette flags as they are.
    NotaPalettes().SetFlagBits(edit_mode::kModeMask, c.mode);
    EXPECT_EQ(editor->GetTrackingStyle(c.id), c.expected);
  }
}

// ---- placement ----

struct Placement : Records {
  // Byte offsets in staff 0. They hold while records are only appended; a test that moves records
  // must work out the new positions.
  int clef = 0, key = 0, chord = 0, barline = 0, text = 0;
  int width = 0;
  // Records are appended from left to right, so their order in the staff agrees with their boxes:
  // clef to 30, key 40..80, chord 300..340, barline at 600, text at 700.
  Placement() {
    clef = Add(kTagClef, {0, 0, 30, 80});
    key = Add(kTagKysg, {40, 0, 80, 80});
    chord = AddChord({320, {132}, 4});  // box 300..340 with its stem
    PutRect(Rec(chord), record_field::kBox, Rect16{300, 0, 340, 80});
    barline = Add(kTagBarl, {600, 0, 604, 80}, 2);
    text = Add(kTagText, {700, 0, 760, 30});
    Rect staff;
    editor->GetStaffRect(0, &staff);
    width = staff.right - staff.left;
  }
  // Drags the record from its present box to `now`.
  std::pair<int, int> Drag(int offset, int left, int right) {
    // The box is saved because it serves twice: as the start of the drag and to restore the
    // record, which keeps the cases independent of each other.
    const Rect16 start = GetRect(Rec(offset), record_field::kBox);
    editor->m_grabbedRecord = offset;
    editor->m_dragStartLeft = start.left, editor->m_dragStartRight = start.right;
    // CheckDragPosition reads the dragged position from the record itself, so the box has to be
    // moved before the call.
    PutRect(Rec(offset), record_field::kBox,
            Rect16{static_cast<std::int16_t>(left), start.top, static_cast<std::int16_t>(right), start.bottom});
    // An unlikely start value, so a call that failed to write the correction could not pass for
    // one that wrote 0.
    std::int32_t correction = 12345;
    const int result = editor->CheckDragPosition(&correction);
    PutRect(Rec(offset), record_field::kBox, start);
    editor->m_grabbedRecord = kNoGrabbedRecord;
    return {result, correction};
  }
};

// The correction is the shift that brings a refused box back to the nearest allowed place, one
// unit clear of its neighbour. A key at 20 against a clef ending at 30 gets 30 + 1 - 20 = 11; a
// key ending at 320 against a chord starting at 300 gets 300 - 320 - 1 = -21.
TEST_F(Placement, DragLimitsWithTheirCorrections) {
  const struct {
    const char* name;
    int Placement::*record;
    int left, right;  // or, for the barline, its box whose line is left + 2
    int result, correction;
  } cases[] = {
      {"text inside", &Placement::text, 800, 860, 1, 0},
      {"text at -12", &Placement::text, -12, 48, 0, 12},
      {"text past the end", &Placement::text, 0, 0, 0, 0},  // filled below
      {"barline line at W", &Placement::barline, 0, 0, 0, -1},
      {"barline line at W - 1", &Placement::barline, 0, 0, 1, 0},
      {"key onto the clef from clear", &Placement::key, 20, 60, 0, 11},
      {"key into the chord", &Placement::key, 280, 320, 0, -21},
      {"key between clef and chord", &Placement::key, 100, 140, 1, 0},
      {"chord back onto the key", &Placement::chord, 70, 110, 0, 11},
      {"chord onto the barline", &Placement::chord, 580, 620, 0, -21},
  };
  // Each row is copied because the rows that depend on the staff width are completed inside the
  // loop.
  for (auto c : cases) {
    SCOPED_TRACE(c.name);
    // Text is held by its left edge: W + 5 with correction -6 gives W - 1, although its right edge
    // still hangs over the staff end.
    if (std::string(c.name) == "text past the end") c.left = width + 5, c.right = width + 65, c.correction = -6;
    // The expected result doubles as the distance from the end. A refused line stands at W and an
    // accepted one at W - 1; subtracting 2 turns the line position into the box's left edge.
    if (c.record == &Placement::barline) c.left = width - c.result - 2, c.right = c.left + 4;
    EXPECT_EQ(Drag(this->*c.record, c.left, c.right), std::make_pair(c.result, c.correction));
  }
}

// A chord with an arpeggio in front of it, in staff 0, joined (or not) to a
// wider chord of staff 1.
struct ArpeggioPlacement : Records {
  // The partner offset counts from the start of staff 1, so it is meaningful only while cursor 0
  // stands on that staff.
  int clef = 0, chord = 0, arpeggio = 0, barline = 0, partner = 0;
  int AddArpeggioChord(int staff, Rect16 chordBox, bool joined) {
    StoSeekStaff(store, 0, staff);
    const int at = qv::test::AddChord(store, 400, 0, {132});
    PutRect(Rec(at), record_field::kBox, chordBox);
    // Makes the stem the current record so that the insertion lands between chord and stem. The
    // arpeggio then sits at chord + kStemAfterChord and the stem moves back by the arpeggio's
    // size.
    StoSetCurrentRecord(store, 0, at + kStemAfterChord);
    std::uint8_t* a = StoInsertRecord(store, 0, ArpeggioView::kSize, StoFindTagType(kTagArpg));
    PutRect(a, record_field::kBox, Rect16{370, 0, 385, 80});
    // Matches the boxes: the arpeggio starts at 370, 20 units before the chord at 390.
    Set16(a, record_field::kXOffset, 20);
    Set16(a, arpg_field::kLinkId, 5);
    // Both arpeggios carry the same link id in either case; the pair of staff numbers, 0 and 1 or
    // 0 and 0, is what marks them as joined.
    a[arpg_field::kFirstStaff] = 0, a[arpg_field::kSecondStaff] = joined ? 1 : 0;
    return at;
  }
  // Staff 1 is filled first so that cursor 0 ends on staff 0, where the clef, chord, arpeggio and
  // barline offsets apply.
  void Build(bool joined) {
    partner = AddArpeggioChord(1, {390, 0, 450, 80}, joined);
    StoSeekStaff(store, 0, 0);
    clef = Add(kTagClef, {0, 0, 30, 80});
    chord = AddArpeggioChord(0, {390, 0, 430, 80}, joined);
    arpeggio = chord + kStemAfterChord;
    StoSeekStaff(store, 0, 0);
    barline = Add(kTagBarl, {600, 0, 604, 80});
  }
  // Moves the partner's box by `dx` (both chords move in a joined drag).
  void ShiftPartner(int dx) {
    // Rec works on the staff under cursor 0, so the seek must come before the box is read, and the
    // cursor must return to staff 0 before the chord is touched again.
    StoSeekStaff(store, 0, 1);
    Rect16 b = GetRect(Rec(partner), record_field::kBox);
    b.left = static_cast<std::int16_t>(b.left + dx), b.right = static_cast<std::int16_t>(b.right + dx);
    PutRect(Rec(partner), record_field::kBox, b);
    StoSeekStaff(store, 0, 0);
  }
  // Moves both chords by the same distance, checks, then puts both back. The arpeggio's own box
  // stays at 370, so the check has to derive its dragged place from the chord.
  std::pair<int, int> DragChord(int left, int right) {
    ShiftPartner(left - 390);
    editor->m_grabbedRecord = chord;
    editor->m_dragStartLeft = 390, editor->m_dragStartRight = 430;
    const Rect16 start = GetRect(Rec(chord), record_field::kBox);
    PutRect(Rec(chord), record_field::kBox,
            Rect16{static_cast<std::int16_t>(left), 0, static_cast<std::int16_t>(right), 80});
    std::int32_t correction = 12345;
    const int result = editor->CheckDragPosition(&correction);
    PutRect(Rec(chord), record_field::kBox, start);
    ShiftPartner(390 - left);
    editor->m_grabbedRecord = kNoGrabbedRecord;
    return {result, correction};
  }
};

// The partner is 60 wide against the chord's 40. At 560 it reaches 620, so the correction is 600 -
// 620 - 1 = -21. On the left the arpeggio counts: a chord at 40 puts it at 20, and 30 + 1 - 20 =
// 11.
TEST_F(ArpeggioPlacement, JoinedChordsStayWithinBothStaves) {
  Build(true);
  // The cases rely on the arpeggio having been inserted directly after the chord record, so the
  // test stops here if it was not.
  ASSERT_TRUE(kTagArpg.Matches(Rec(arpeggio)));
  const struct {
    int left, right, result, correction;
  } cases[] = {
      {500, 540, 1, 0},    // the partner reaches 20 further: 560 is clear of the barline
      {560, 600, 0, -21},  // 600 + 20 passes it: back to 579
      {600, 640, 0, -61},  //
      {40, 80, 0, 11},     // the arpeggio 20 in front would pass the clef
      {60, 100, 1, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.left);
    EXPECT_EQ(DragChord(c.left, c.right), std::make_pair(c.result, c.correction));
  }
}

TEST_F(ArpeggioPlacement, OneStaffArpeggioKeepsItsMargin) {
  Build(false);
  EXPECT_EQ(DragChord(40, 80), std::make_pair(0, 11));
  EXPECT_EQ(DragChord(60, 100), std::make_pair(1, 0));
  // The chord's own right edge of 620 sets the limit. Counting the wider chord of staff 1, which
  // would reach 640, would give -41.
  EXPECT_EQ(DragChord(580, 620), std::make_pair(0, -21));  // no partner widens it
  // A clef dragged right stops before the arpeggio, not the chord.
  editor->m_grabbedRecord = clef;
  editor->m_dragStartLeft = 0, editor->m_dragStartRight = 30;
  PutRect(Rec(clef), record_field::kBox, Rect16{360, 0, 390, 80});
  std::int32_t correction = 0;
  EXPECT_EQ(editor->CheckDragPosition(&correction), 0);
  // Measured from the chord at 390 the result would be -1; the arpeggio's left edge at 370 makes
  // it -21.
  EXPECT_EQ(correction, 370 - 390 - 1);
  editor->m_grabbedRecord = kNoGrabbedRecord;
}

// A record that overlapped its neighbour before the drag is limited by its starting place instead
// of the neighbour's edge: 10 + 15 = 25, not the 31 that would clear the clef.
TEST_F(Placement, KeyStartingOverTheClefGoesBackWhereItBegan) {
  PutRect(Rec(key), record_field::kBox, Rect16{25, 0, 65, 80});  // already touching the clef
  EXPECT_EQ(Drag(key, 10, 50), std::make_pair(0, 15));
}

// Without a grabbed record the check returns 0, sets the correction to 0 and accepts a null
// pointer for it.
TEST_F(Placement, NothingDraggedIsRefused) {
  std::int32_t correction = 7;
  EXPECT_EQ(editor->CheckDragPosition(&correction), 0);
  EXPECT_EQ(correction, 0);
  EXPECT_EQ(editor->CheckDragPosition(nullptr), 0);
}

// The two lengths describe neighbouring blocks from the given address: the first 4 bytes go behind
// the next 6, each block keeping its inner order. A zero or negative length returns 0 and changes
// nothing.
TEST(SwapBlocks, ExchangesAdjacentBlocksKeepingTheirOrder) {
  std::array<std::uint8_t, 10> b{1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  EXPECT_EQ(NotaSwapBlocks(b.data(), 4, 6), 1);
  EXPECT_EQ(b, (std::array<std::uint8_t, 10>{5, 6, 7, 8, 9, 10, 1, 2, 3, 4}));
  EXPECT_EQ(NotaSwapBlocks(b.data(), 0, 6), 0);
  EXPECT_EQ(NotaSwapBlocks(b.data(), 6, -1), 0);
  EXPECT_EQ(b, (std::array<std::uint8_t, 10>{5, 6, 7, 8, 9, 10, 1, 2, 3, 4}));
}

TEST_F(Placement, MoveRecordRunRefusalsAndMoves) {
  const int bytes = RecordBytes();
  std::vector<std::uint8_t> before(Rec(0), Rec(0) + bytes);
  // Refused in turn: an empty run, moving the record at offset 0, a target of 0, a target inside a
  // record, a target beyond the staff, and a run of two starting at the last record before the
  // staff end.
  for (auto [first, target, count] : {std::array{key, clef, 0},
                                      {0, key, 1},
                                      {key, 0, 1},
                                      {key, key + 3, 1},
                                      {key, bytes + 40, 1},
                                      {text, chord, 2}}) {
    SCOPED_TRACE(testing::Message() << first << " " << target << " " << count);
    EXPECT_EQ(editor->MoveRecordRun(0, first, target, count), 0);
    EXPECT_TRUE(std::equal(before.begin(), before.end(), Rec(0)));
  }
  // The text before the chord, then back after the barline.
  EXPECT_EQ(editor->MoveRecordRun(0, text, chord, 1), 1);
  EXPECT_TRUE(kTagText.Matches(Rec(chord)));
  // Byte 4 of a record is used as its length, so adding it steps over the moved text to the chord
  // behind it.
  EXPECT_TRUE(kTagVrte.Matches(Rec(chord + Rec(chord)[4])));
  // The target is given in offsets from before the move. The barline has shifted by the text's
  // length, and adding its own length gives the place right after it, where the text first stood.
  EXPECT_EQ(editor->MoveRecordRun(0, chord, barline + Rec(chord)[4] + Rec(barline + Rec(chord)[4])[4], 1), 1);
  EXPECT_TRUE(std::equal(before.begin(), before.end(), Rec(0)));
}

// The text edit's record alone does not count as a drag. It stays set through both later checks,
// so it is the selection offsets, and then the grabbed record, that change the answer.
TEST_F(Placement, GestureNeedsAGrabOrADraggedSelection) {
  EXPECT_EQ(editor->IsDragActive(), 0);
  editor->m_textEdit.recordOffset = text;
  EXPECT_EQ(editor->IsDragActive(), 0);
  editor->m_selectionDrag.offsets.push_back(3);
  EXPECT_NE(editor->IsDragActive(), 0);
  editor->m_selectionDrag.Clear();
  editor->m_grabbedRecord = text;
  EXPECT_NE(editor->IsDragActive(), 0);
  editor->m_grabbedRecord = kNoGrabbedRecord;
  editor->m_textEdit.recordOffset = -1;
}

struct MarkPlacement : Records {
  int clef = 0, key = 0, time = 0, chord = 0;
  MarkPlacement() {
    clef = Add(kTagClef, {0, 0, 30, 80});
    key = Add(kTagKysg, {40, 0, 80, 80});
    time = Add(kTagTmsg, {90, 0, 120, 80});
    chord = AddChord({400, {132}, 4});
  }
};

// The mark is appended last but its box at 300 lies left of the chord at 400. It takes the chord's
// old offset, and voice, stem and note move back together; landing between them would break up the
// chord.
TEST_F(MarkPlacement, MarkMovesBeforeTheChordGroupNotBetweenItsRecords) {
  const int chordBytes =
      RecordView(Rec(chord)).Length() + RecordView(Rec(chord + kStemAfterChord)).Length() + NoteView::kSize;
  const int dyn = Add(kTagDyns, {300, 0, 340, 30});
  EXPECT_EQ(editor->InsertMarkRecord(0, dyn, -1, false), chord);
  EXPECT_TRUE(kTagDyns.Matches(Rec(chord)));
  const int movedChord = chord + RecordView(Rec(chord)).Length();
  EXPECT_TRUE(kTagVrte.Matches(Rec(movedChord)));
  EXPECT_TRUE(kTagStem.Matches(Rec(movedChord + kStemAfterChord)));
  EXPECT_TRUE(kTagNote.Matches(Rec(movedChord + kNoteAfterChord)));
  EXPECT_EQ(qv::test::StaffProblem(store->cursors[0].pStaff), "");
  (void)chordBytes;
}

// Although x = 5 lies left of the key and time signature, the text goes behind them to the chord's
// old offset, and the time signature keeps its place.
TEST_F(MarkPlacement, MarkAtTheStaffStartLandsAfterTheTimeSignature) {
  const int text = Add(kTagText, {5, 0, 40, 30});
  EXPECT_EQ(editor->InsertMarkRecord(0, text, -1, false), chord);
  EXPECT_TRUE(kTagTmsg.Matches(Rec(time)));
  EXPECT_TRUE(kTagText.Matches(Rec(chord)));
}

// Two kinds of failure are told apart: -1 for a record that may not be moved this way or an
// invalid offset, and 0 when no later place exists, in which case the record stays where it is.
TEST_F(MarkPlacement, RefusedRecordsAndNoPlace) {
  const int arpeggio = Add(kTagArpg, {380, 0, 390, 80});
  EXPECT_EQ(editor->InsertMarkRecord(0, arpeggio, -1, false), -1);
  EXPECT_EQ(editor->InsertMarkRecord(0, -1, -1, false), -1);
  EXPECT_EQ(editor->InsertMarkRecord(0, chord + 60, -1, false), -1);  // a note: a continuation
  const int late = Add(kTagText, {1500, 0, 1540, 30});
  EXPECT_EQ(editor->InsertMarkRecord(0, late, -1, false), 0);
  EXPECT_TRUE(kTagText.Matches(Rec(late)));
}

}  // namespace
}  // namespace qv::notation::test
