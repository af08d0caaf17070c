#include <gtest/gtest.h>

#include <array>

#include "notation/layout/accidental_columns.h"
#include "notation/layout/score_layout.h"
#include "notation/metrics/chord_glyphs.h"
#include "notation/tests/beams_fixture.h"
#include "notation/tests/notation_fixture.h"

namespace qv::notation::test {
namespace {

struct Note {
  std::array<std::uint8_t, field::kNoteSize> bytes{'n', 'o', 't', '~', field::kNoteSize};
  Note(int step, std::uint8_t accidental) {
    bytes[field::kNoteStep] = static_cast<std::uint8_t>(step);
    bytes[field::kNoteAccidental] = accidental;
  }
  int Offset() const { return RecordWord(bytes, field::kNoteAccidentalOffset); }
};

TEST(AccidentalColumns, MoveLeftUntilNothingOverlaps) {
  struct Case {
    const char* name;
    bool overlap;
    std::vector<Rect> in;
    std::vector<std::int32_t> left;  // after placement
  } cases[] = {
      {"apart stay by their heads", false, {{-20, 0, -10, 10}, {-20, 50, -10, 60}}, {-20, -20}},
      {"second moves left of the first", false, {{-20, 0, -10, 30}, {-20, 20, -10, 50}}, {-20, -30}},
      // The third clears the first where it stands but meets the moved second.
      {"third moves again", false, {{-20, 0, -10, 30}, {-20, 20, -10, 50}, {-28, 45, -18, 75}}, {-20, -30, -40}},
      {"touching edges do not collide", false, {{-20, 0, -10, 30}, {-30, 0, -20, 30}}, {-20, -30}},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Note> notes;
    for (std::size_t i = 0; i < c.in.size(); ++i) notes.emplace_back(130 + static_cast<int>(i), 0x80);
    AccidentalList list;
    for (std::size_t i = 0; i < c.in.size(); ++i) list.push_back({notes[i].bytes.data(), c.in[i], 100});
    const Rect all = NotaPlaceAccidentalColumns(list, {0, c.overlap});
    for (std::size_t i = 0; i < c.in.size(); ++i) {
      EXPECT_EQ(list[i].rect.left, c.left[i]) << i;
      EXPECT_EQ(notes[i].Offset(), 100 - c.left[i]) << i;
      EXPECT_LE(all.left, list[i].rect.left);
    }
  }
  AccidentalList none;
  EXPECT_EQ(NotaPlaceAccidentalColumns(none, {}), Rect{});
}

TEST(AccidentalColumns, OverlapOptionSharesAColumnOnlyForTheSameStepAndSign) {
  for (bool overlap : {false, true}) {
    SCOPED_TRACE(overlap);
    // a and b: the same sharp on the same step in two stems; c an octave up.
    Note a(130, 0x80), b(130, 0x80), c(137, 0x80);
    AccidentalList list{{a.bytes.data(), {-20, 0, -10, 30}, 0},
                        {b.bytes.data(), {-25, 0, -15, 30}, 0},
                        {c.bytes.data(), {-20, 10, -10, 40}, 0}};
    NotaPlaceAccidentalColumns(list, {0, overlap});
    EXPECT_EQ(list[1].rect.left, overlap ? -20 : -30);
    EXPECT_EQ(list[2].rect.left, overlap ? -30 : -40);
  }
  Note a(130, 0x80), b(130, 0x20);  // a flat on the same step keeps its own column
  AccidentalList list{{a.bytes.data(), {-20, 0, -10, 30}, 0}, {b.bytes.data(), {-20, 0, -10, 30}, 0}};
  NotaPlaceAccidentalColumns(list, {0, true});
  EXPECT_EQ(list[1].rect.left, -30);
}

TEST(AccidentalColumns, ZigzagPlacesFiveInTheOrder03214) {
  std::vector<Note> notes;
  for (int i = 0; i < 7; ++i) notes.emplace_back(130, 0x80);
  AccidentalList list;
  for (int i = 0; i < 5; ++i) list.push_back({notes[static_cast<std::size_t>(i)].bytes.data(), {}, i});
  NotaZigzagAccidentals(list);
  std::vector<int> order;
  for (auto& e : list) order.push_back(e.stemX);
  EXPECT_EQ(order, (std::vector<int>{0, 3, 2, 1, 4}));
  AccidentalList three(list.begin(), list.begin() + 3);
  AccidentalList copy = three;
  NotaZigzagAccidentals(three);
  for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(three[i].stemX, copy[i].stemX);
}

using ChordLayout = NotationScore;

TEST_F(ChordLayout, AccidentalEndsAUnitLeftOfTheHeadAndFlatsSitHigher) {
  const StaffMetrics m = Metrics();
  GlyphMetrics g(&m);
  const int S = m.pageSpacing, U = m.pageUnit;
  struct Case {
    std::uint8_t code;
    bool grace;
  } cases[] = {{0x80, false}, {0x20, false}, {0x08, false}, {0x80, true}, {0x24, true}};
  int x = 300;
  for (auto c : cases) {
    SCOPED_TRACE(int{c.code} + (c.grace ? 1000 : 0));
    const int at = AddChord({x += 200, {132}, 2, 0, c.code, c.grace});
    ASSERT_EQ(editor->LayoutChord(at, 3, 0), at);
    const int glyph = NotaAccidentalGlyph(c.code, c.grace);
    const int wa = g.GetGlyphWidth(glyph, 0), ha = g.GetGlyphHeight(glyph, 0);
    // The head, left of an up stem, starts a staff unit right of the stem's
    // x: its ink ends with the stem line's.
    EXPECT_EQ(RecordWord({Rec(at + 24 + 36), 18}, field::kNoteAccidentalOffset), U + wa + S / 6 - U);
    const int head = NotaHeadGlyph(2, c.grace);
    const int y = m.StepToY(132, 0), h = g.GetGlyphHeight(head, 0);
    int top = (2 * (y - h / 2) + h - ha) / 2;
    if (NotaIsFlatGlyph(glyph)) top -= ha / 4;
    EXPECT_EQ(Rect16::FromRecord({Rec(at), 24}).top, std::min(top, y - h / 2));
  }
}

TEST_F(ChordLayout, DotsAndFermataWidenTheBox) {
  const StaffMetrics m = Metrics();
  GlyphMetrics g(&m);
  const int H = m.pageHeight, S = m.pageSpacing;
  const int dotted = AddChord({400, {132}, 2, 2});
  ASSERT_EQ(editor->LayoutChord(dotted, 3, 0), dotted);
  const int headRight = 400 - 4 + g.GetGlyphWidth(11, 0);
  EXPECT_EQ(Rect16::FromRecord({Rec(dotted), 24}).right, headRight + (10 * H + 50) / 100 + 2 * ((16 * H + 50) / 100));

  const int fermata = AddChord({800, {132}, 4});
  Rec(fermata + 24)[field::kStemFermata] = 1;
  ASSERT_EQ(editor->LayoutChord(fermata, 3, 0), fermata);
  const Rect16 r = Rect16::FromRecord({Rec(fermata), 24});
  EXPECT_LE(r.top, -2 * S);
  EXPECT_GE(r.bottom, H + 2 * S);
}

TEST_F(ChordLayout, StemDirectionsByMode) {
  struct Case {
    int step, mode;
    std::uint8_t flags;
  } cases[] = {
      {132, 1, field::kStemDown}, {131, 1, field::kStemUp}, {140, 3, field::kStemUp}, {120, 2, field::kStemDown}};
  int x = 300;
  for (auto c : cases) {
    const int at = AddChord({x += 150, {c.step}, 5});
    ASSERT_EQ(editor->LayoutChord(at, c.mode, 0), at);
    const std::uint8_t flags = Rec(at + 24)[field::kStemFlags];
    EXPECT_EQ(flags & (field::kStemDown | field::kStemUp), c.flags) << c.step << " mode " << c.mode;
    EXPECT_TRUE(flags & field::kStemFlagged);  // an eighth without a beam
    const std::uint8_t side = Rec(at + 60)[field::kNoteSide];
    EXPECT_EQ(side & (field::kNoteLeftOfStem | field::kNoteRightOfStem),
              c.flags == field::kStemUp ? field::kNoteLeftOfStem : field::kNoteRightOfStem);
  }
}

// Whole and half rests inside the staff snap onto their line, except in the
// mode that keeps recognised stems: the rests of two voices, read above and
// below one another, keep their heights there.
TEST_F(ChordLayout, RecognisedRestsKeepTheirHeight) {
  const StaffMetrics m = Metrics();
  const int S = m.pageSpacing, H = m.pageHeight;
  int x = 300;
  for (const int value : {2, 3}) {
    for (const int top : {S / 4, H - S}) {
      for (const int mode : {kKeepStoredStems, 1}) {
        SCOPED_TRACE(testing::Message() << "value " << value << " top " << top << " mode " << mode);
        x += 150;
        const int at = AddRest(x, value,
                               Rect16{static_cast<std::int16_t>(x), static_cast<std::int16_t>(top),
                                      static_cast<std::int16_t>(x + 20), static_cast<std::int16_t>(top + 10)});
        ASSERT_EQ(editor->LayoutChord(at, mode, 0), at);
        const int laid = Rect16::FromRecord({Rec(at + 24), field::kStemSize}).top;
        if (mode == kKeepStoredStems) EXPECT_EQ(laid, top);
        else EXPECT_NE(laid, top);
      }
    }
  }
}

TEST_F(ChordLayout, RefusesWhatIsNoChordAndSurvivesBadCounts) {
  const int at = AddChord({400, {130, 134}});
  EXPECT_EQ(editor->LayoutChord(-1, 1, 0), -1);
  EXPECT_EQ(editor->LayoutChord(at + 24, 1, 0), -1);  // the stem, not the chord
  EXPECT_EQ(editor->LayoutChord(at, 1, 9), -1);
  Rec(at)[field::kVrteStemCount] = 15;           // more stems than there are
  Rec(at + 24)[field::kStemFlags] |= 0xF0;       // more notes than there are
  EXPECT_EQ(editor->LayoutChord(at, 1, 0), at);  // lays out what is there
  Rec(at)[field::kVrteStemCount] = 0;
  EXPECT_EQ(editor->LayoutChord(at, 1, 0), -1);
}

using StoredStems = beams::Beams;

// The mode that keeps a recognised chord's stems: each stem keeps its x,
// direction and length, its beam group and tuplet are left as they are,
// while the heads, the accidentals and the chord's box are laid out.
TEST_F(StoredStems, KeepTheStemsBeamsAndTupletsAndLayOutHeadsAndAccidentals) {
  using beams::kDown, beams::kUp;
  // Low notes stemmed down, as a page may print them: the automatic
  // direction would be up.
  const int a = AddChord({400, {129}, 5, 0, 0x80}), b = AddChord({500, {129}, 5});
  BeamChords({a, b}, kDown, 6);
  LayOut(4);
  const int tupletChord = AddChord({700, {129}, 4, 0, 0x20});
  const int tupletStem = Stem(tupletChord);
  StoSetCurrentRecord(store, 0, tupletStem + static_cast<int>(field::kStemSize) + static_cast<int>(field::kNoteSize));
  std::uint8_t* t = StoInsertRecord(store, 0, tupl_field::kSize, StoFindTagType(kTagTupl));
  ASSERT_NE(t, nullptr);
  Set16(t, tupl_field::kId, 9);
  t[tupl_field::kNumber] = 3, t[tupl_field::kBase] = 2;
  const int tuplet = FindTag(kTagTupl);
  const std::vector<std::uint8_t> bracket(Rec(tuplet), Rec(tuplet) + tupl_field::kSize);

  for (const int chord : {a, tupletChord}) {
    SCOPED_TRACE(chord);
    const int stem = Stem(chord);
    // The stem as a recogniser wrote it: longer than a layout makes it, its
    // accidental not placed yet.
    Rect16 box = Box(stem);
    box.bottom = static_cast<std::int16_t>(box.bottom + 30);
    PutRect(Rec(stem), record_field::kBox, box);
    Rec(stem)[field::kStemFlags] = static_cast<std::uint8_t>((Rec(stem)[field::kStemFlags] & ~kUp) | kDown);
    const int x = box.left + RecordWord({Rec(stem), field::kStemSize}, field::kValue);
    std::uint8_t* note = nullptr;
    for (int off = stem; !note; off = StaffRecordView(store, 0).Next(off))
      if (StoTagIs(Rec(off), kTagNote)) note = Rec(off);
    Set16(note, field::kNoteAccidentalOffset, 0);
    PutRect(Rec(chord), record_field::kBox, box);
    const std::vector<std::uint8_t> beam(Rec(stem + 36), Rec(stem + 36) + field::kBeamSize);

    ASSERT_EQ(editor->LayoutChord(chord, kKeepStoredStems, 0), chord);
    const Rect16 kept = Box(stem);
    EXPECT_EQ(kept.left + RecordWord({Rec(stem), field::kStemSize}, field::kValue), x);
    EXPECT_EQ(kept.top, box.top);
    EXPECT_EQ(kept.bottom, box.bottom);
    EXPECT_EQ(Rec(stem)[field::kStemFlags] & (kDown | kUp), kDown);
    const int offset = RecordWord({note, field::kNoteSize}, field::kNoteAccidentalOffset);
    EXPECT_GT(offset, 0);
    EXPECT_LE(Box(chord).left, x - offset);
    if (chord == a) {
      EXPECT_TRUE(std::equal(beam.begin(), beam.end(), Rec(stem + 36)));
    }
  }
  EXPECT_TRUE(std::equal(bracket.begin(), bracket.end(), Rec(tuplet)));
  // Any other mode lays the chord's tuplet out.
  ASSERT_EQ(editor->LayoutChord(tupletChord, 4, 0), tupletChord);
  EXPECT_FALSE(std::equal(bracket.begin(), bracket.end(), Rec(FindTag(kTagTupl))));
}

}  // namespace
}  // namespace qv::notation::test
