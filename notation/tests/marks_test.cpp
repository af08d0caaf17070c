#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "notation/metrics/palette_set.h"
#include "notation/tests/notation_fixture.h"
#include "platform/gdi/music_font_selector.h"
#include "score/store/history.h"

namespace qv::notation::test {
namespace {

std::vector<std::string> Texts(const gdi::RecordingDC& dc) {
  std::vector<std::string> out;
  for (const std::string& c : dc.Calls())
    if (c.rfind("TextOut(", 0) == 0) out.push_back(c);
  return out;
}

using StemMarks = NotationScore;

TEST_F(StemMarks, StackOutwardAndLeaveTheStaff) {
  const StaffMetrics m = Metrics();
  const int d = m.deviceSpacing;
  std::uint8_t stem[field::kStemSize] = {'s', 't', 'e', 'm', field::kStemSize};
  PutRect(stem, 8, Rect16{200, 30, 230, 100});  // a down stem from the middle of the staff
  stem[field::kStemValue] = 4;
  stem[field::kStemFlags] = 1 << 4 | field::kStemDown;
  const int centre = (200 + 230) >> 1, x = 200;
  // The flat over a mordent a space over the staff: a space higher, or
  // higher still where its ink would come nearer the mordent's than a
  // quarter space.
  gdi::RecordingDC measure(10, 10);
  MusicFontSelector measured(measure, 0, d, 0, gdi::TRANSPARENT);
  GlyphMetrics glyphs(&m);
  const int mordentTop = -d - (glyphs.GetInkSize(&measure, 57).cy + 1) / 2;
  const int flat = std::min(-2 * d, mordentTop - (d + 3) / 4 - glyphs.GetInkSize(&measure, 97).cy / 2);
  struct Case {
    const char* name;
    std::size_t byte;
    std::uint8_t value;
    // Expected glyphs with their centre points, in drawing order.
    std::vector<std::array<int, 3>> marks;
  } cases[] = {
      {"staccato then accent above: the accent leaves the staff",
       21,
       0x88,
       {{52, centre, 30 - d}, {56, centre, std::min(30 - 2 * d, -d)}}},
      {"staccato below stands at the stem line", 21, 0xC0, {{52, x, 100 + d}}},
      // Ornaments come after the marks leave the staff.
      {"mordent with a flat above", 22, 0x84, {{57, centre, -d}, {97, centre, flat}}},
      {"fermata below", 25, 0x03, {{69, x, 100 + d}}},
      {"bit 01 draws nothing", 21, 0x40, {}},
      // The bowing bits as the articulation inserter writes them.
      {"up bow", 25, 0x40, {{122, centre, -d}}},
      {"down bow", 25, 0x80, {{121, centre, -d}}},
      // Tremolo strokes cross the down stem below its head, not over the head.
      {"two tremolo strokes", 26, 0x02, {{75, x, (30 + 100) / 2 + d / 3}}},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::uint8_t record[field::kStemSize];
    std::copy(std::begin(stem), std::end(stem), record);
    record[c.byte] = c.value;
    gdi::RecordingDC dc(800, 400), expected(800, 400);
    MusicFontSelector font(dc, 0, d, 0, gdi::TRANSPARENT), font2(expected, 0, d, 0, gdi::TRANSPARENT);
    editor->DrawStemMarks(dc, {record, field::kStemSize}, x, m, 0, 0);
    GlyphMetrics g(&m);
    for (auto [glyph, gx, gy] : c.marks) g.DrawGlyphCentered(expected, gx, gy, glyph);
    EXPECT_EQ(Texts(dc), Texts(expected));
  }
  EXPECT_EQ(NotaOrnamentAccidentalGlyph(0x02), 95);
  EXPECT_EQ(NotaOrnamentAccidentalGlyph(0x0C), 97);  // the first bit set wins
  EXPECT_EQ(NotaOrnamentAccidentalGlyph(0xC1), 0);
}

struct StaffChange : NotationScore {
  int stems[3] = {};
  // Three chords of voice 0; the middle one's note is drawn on the next
  // staff, its stem well below the others.
  StaffChange() {
    const Rect16 boxes[] = {{396, -10, 420, 40}, {696, 90, 720, 140}, {996, -10, 1020, 40}};
    for (int i = 0; i < 3; ++i) {
      const int at = AddChord({400 + 300 * i, {132}, 4});
      stems[i] = at + 24;
      PutRect(Rec(stems[i]), 8, boxes[i]);
    }
    Rec(stems[1] + 36)[field::kNoteSide] |= field::kNoteOnNextStaff;
  }
};

TEST_F(StaffChange, LinesToTheNeighboursOfTheVoiceUnlessBeamed) {
  const StaffMetrics m = Metrics();
  const int strokes = m.deviceUnit;
  for (bool solid : {false, true}) {
    settings.solidStaffChangeLines = solid;
    gdi::RecordingDC dc(2600, 400);
    EXPECT_EQ(editor->DrawStaffChangeLines(0, dc, stems[1] + 36, m), 1);
    EXPECT_EQ(Count(dc, "LineTo("), 2 * strokes);
    EXPECT_EQ(Count(dc, "SelectPen(2,0,"), solid ? 0 : 1);  // dotted unless asked solid
    const int h = m.deviceSpacing / 2;
    EXPECT_EQ(
        Count(dc, "MoveTo(" + std::to_string(m.deviceX + 696 - h) + "," + std::to_string(m.deviceY + 90 - h) + ")"), 1);
  }
  // The last chord of the voice has no next one; a chord above it overlaps.
  Rec(stems[1] + 36)[field::kNoteSide] &= static_cast<std::uint8_t>(~field::kNoteOnNextStaff);
  Rec(stems[2] + 36)[field::kNoteSide] |= field::kNoteOnNextStaff;
  PutRect(Rec(stems[2]), 8, Rect16{996, 90, 1020, 140});
  {
    gdi::RecordingDC dc(2600, 400);
    EXPECT_EQ(editor->DrawStaffChangeLines(0, dc, stems[2] + 36, m), 1);
    EXPECT_EQ(Count(dc, "LineTo("), 0);  // the previous chord ends lower than this one starts
  }
  Rec(stems[2])[field::kStemFlags] |= field::kStemBeamed;
  gdi::RecordingDC dc(2600, 400);
  EXPECT_EQ(editor->DrawStaffChangeLines(0, dc, stems[2] + 36, m), 0);
  EXPECT_EQ(editor->DrawStaffChangeLines(0, dc, stems[0], m), 0);  // no note at all
}

TEST_F(StaffChange, CrossStaffHeadsAreDrawnOnTheNeighbour) {
  ASSERT_EQ(editor->LayoutChord(stems[1] - 24, 0, 0), stems[1] - 24);
  const StaffMetrics m = Metrics();
  gdi::RecordingDC dc(2600, 600);
  dc.Inner().FillSolidRect({0, 0, 2600, 600}, 0xFFFFFF);
  {
    MusicFontSelector font(dc, 0, m.deviceSpacing, 0, gdi::TRANSPARENT);
    editor->DrawChord(0, dc, stems[1], m, 0, 0);
  }
  StoSeekStaff(store, 3, 0);
  EXPECT_EQ(StoGetStaffIndex(store, 0), 0);  // the caller's cursor stays
  // The head lands on staff 1 (rows 260 to 340), not on staff 0.
  const QImage heads = dc.Inner().Bitmap().copy(0, 250, 2600, 100);
  EXPECT_GT(InkBox(heads).right, 0);
}

using ObjectMarks = NotationScore;

TEST_F(ObjectMarks, ChordsAndStemsHideWithTheirNotes) {
  const int at = AddChord({400, {130, 134}});
  EXPECT_EQ(editor->SetObjectMark(0, at, 1), -1);
  for (int off : {at, at + 24, at + 60, at + 78}) EXPECT_TRUE(Rec(off)[field::kFlags] & field::kFlagHidden) << off;
  // One note shown again; toggling the stem hides it all, from the stem's own mark.
  Rec(at + 60)[field::kFlags] &= static_cast<std::uint8_t>(~field::kFlagHidden);
  Rec(at + 24)[field::kFlags] &= static_cast<std::uint8_t>(~field::kFlagHidden);
  editor->SetObjectMark(0, at + 78, 2);
  for (int off : {at + 24, at + 60, at + 78}) EXPECT_TRUE(Rec(off)[field::kFlags] & field::kFlagHidden) << off;
  std::uint8_t* text = Append(kTagSlurEnd);
  const int textOffset = static_cast<int>(text - Rec(0));
  EXPECT_EQ(editor->SetObjectMark(0, textOffset, 2), 0);
  EXPECT_EQ(editor->SetObjectMark(0, textOffset, 2), 1);
  EXPECT_EQ(editor->SetObjectMark(0, -4, 1), -1);
}

// Hiding an object hides every record of it in the staff: a spanner's start
// with its end or parts (matched by link id), a tuplet's records; a slur's
// end record alone stays alone. A toggle follows the clicked record's own
// mark, so the object ends uniform.
TEST_F(ObjectMarks, SpannersHideWithTheirEndsAndParts) {
  struct Fresh : NotationScore {
    void TestBody() override {}
  };
  struct Part {
    RecordTag tag;
    std::size_t link;
    int id;
  };
  struct Case {
    const char* what;
    std::vector<Part> records;
    int clicked;
    std::vector<int> hidden;
  };
  constexpr std::size_t kLink = curve_field::kId, kPart = span_field::kPartLink, kTupletCont = tupl_field::kContId;
  const Case cases[] = {
      {"slur",
       {{kTagSlur, kLink, 7}, {kTagSlurEnd, kLink, 7}, {kTagSlur, kLink, 8}, {kTagSlurEnd, kLink, 8}},
       0,
       {0, 1}},
      {"slur end alone", {{kTagSlur, kLink, 7}, {kTagSlurEnd, kLink, 7}}, 1, {1}},
      {"tie from its end", {{kTagTieb, kLink, 5}, {kTagTieEnd, kLink, 5}}, 1, {0, 1}},
      {"hairpin", {{kTagDyna, kLink, 3}, {kTagDynaEnd, kLink, 3}}, 0, {0, 1}},
      {"trill", {{kTagTril, kLink, 4}, {kTagTrilEnd, kLink, 4}}, 0, {0, 1}},
      {"ottava", {{kTagAll8, kLink, 9}, {kTagAll8End, kPart, 9}}, 0, {0, 1}},
      {"pedal",
       {{kTagPedd, kLink, 2}, {kTagPeddEnd, kPart, 2}, {kTagPeddEnd, kPart, 2}, {kTagPeddEnd, kPart, 6}},
       0,
       {0, 1, 2}},
      {"tuplet", {{kTagTupl, kLink, 11}, {kTagTuplCont, kTupletCont, 11}, {kTagTuplCont, kTupletCont, 12}}, 0, {0, 1}},
      {"no link id", {{kTagSlur, kLink, 0}, {kTagSlurEnd, kLink, 0}}, 0, {0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Fresh fresh;
    std::vector<int> at;
    for (const Part& p : c.records) {
      std::uint8_t* r = fresh.Append(p.tag);
      ASSERT_NE(r, nullptr);
      Set16(r, p.link, p.id);
      at.push_back(static_cast<int>(r - fresh.Rec(0)));
    }
    // One record of the object already hidden: the toggle still hides all.
    const int other = c.hidden.back();
    if (other != c.clicked) fresh.Rec(at[static_cast<std::size_t>(other)])[field::kFlags] |= field::kFlagHidden;
    fresh.editor->SetObjectMark(0, at[static_cast<std::size_t>(c.clicked)], 2);
    std::vector<int> hidden;
    for (std::size_t i = 0; i < at.size(); ++i)
      if (fresh.Rec(at[i])[field::kFlags] & field::kFlagHidden) hidden.push_back(static_cast<int>(i));
    EXPECT_EQ(hidden, c.hidden);
  }
}

// An object's parts in the system's other staves and in later systems (a
// slur's end over a system break, an ottava's part, a cross-staff beam's
// part with its stems) take the mark with it; another object's do not.
TEST_F(ObjectMarks, PartsInOtherStavesAndSystemsHideWithTheObject) {
  StoInsertSystem(header.get(), store, 1, Rect16{0, 500, 2000, 900});
  StoBuildStavesFromLayout(store);
  constexpr std::size_t kLink = curve_field::kId, kPart = span_field::kPartLink;
  struct Placed {
    int system, staff;
    RecordTag tag;
    std::size_t link;
    int id;
    int offset = -1;
  };
  std::vector<Placed> records = {{0, 0, kTagSlur, kLink, 7},           {1, 0, kTagSlurEnd, kLink, 7},
                                 {1, 0, kTagSlurEnd, kLink, 8},        {0, 0, kTagAll8, kLink, 9},
                                 {1, 1, kTagAll8End, kPart, 9},        {0, 1, kTagAll8End, kPart, 10},
                                 {0, 0, kTagBeam, field::kBeamId, 12}, {0, 1, kTagBeam, field::kBeamId, 12}};
  for (Placed& p : records) {
    Open(0, 0, p.system, p.staff);
    std::uint8_t* r = Append(p.tag);
    ASSERT_NE(r, nullptr);
    Set16(r, p.link, p.id);
    p.offset = static_cast<int>(r - Rec(0));
  }
  const auto hidden = [&](std::size_t i) {
    Open(0, 0, records[i].system, records[i].staff);
    return (Rec(records[i].offset)[field::kFlags] & field::kFlagHidden) != 0;
  };
  struct Case {
    const char* what;
    std::size_t clicked;
    std::vector<std::size_t> hides, stays;
  } cases[] = {
      {"a slur over a system break", 0, {0, 1}, {2}},
      {"an ottava's part in the staff below", 3, {3, 4}, {5}},
      {"a beam's part in the staff below", 6, {6, 7}, {}},
  };
  for (const Case& c : cases) {
    Open(0, 0, records[c.clicked].system, records[c.clicked].staff);
    editor->SetObjectMark(0, records[c.clicked].offset, 2);
    for (std::size_t i : c.hides) EXPECT_TRUE(hidden(i)) << c.what << " " << i;
    for (std::size_t i : c.stays) EXPECT_FALSE(hidden(i)) << c.what << " " << i;
  }
  // Shown again together.
  Open(0, 0, 0, 0);
  editor->SetObjectMark(0, records[0].offset, 0);
  EXPECT_FALSE(hidden(1));
}

// A click in Hidden Symbols Mode that reaches another system is undone whole.
TEST_F(ObjectMarks, HidingAcrossSystemsIsOneUndoStep) {
  StoInsertSystem(header.get(), store, 1, Rect16{0, 500, 2000, 900});
  StoBuildStavesFromLayout(store);
  Open(0, 0, 1, 0);
  std::uint8_t* part = Append(kTagAll8End);
  Set16(part, span_field::kPartLink, 9);
  const int partOffset = static_cast<int>(part - Rec(0));
  Open(0, 0, 0, 0);
  std::uint8_t* start = Append(kTagAll8);
  Set16(start, curve_field::kId, 9);
  PutRect(start, 8, Rect16{300, -40, 600, -20});
  ASSERT_EQ(StoTakeInitialSnapshot(header.get()), 1);
  const std::uint32_t saved = NotaPalettes().Mode();
  NotaPalettes().SetFlagBits(edit_mode::kHiddenSymbols, edit_mode::kHiddenSymbols);
  const StaffMetrics m = Metrics();
  EXPECT_EQ(editor->RelayoutObjectAt(m.pageX + 450, m.pageY - 30), 4);
  NotaPalettes().SetFlagBits(~0u, saved);
  const auto partHidden = [&] {
    Open(0, 0, 1, 0);
    const bool hidden = (Rec(partOffset)[field::kFlags] & field::kFlagHidden) != 0;
    Open(0, 0, 0, 0);
    return hidden;
  };
  ASSERT_TRUE(partHidden());
  ScoreStore* current = store;
  ASSERT_NE(StoUndo(header.get(), &current), 0);
  store = StoGetCurrentStore(header.get());
  editor->SetStore(store);
  EXPECT_FALSE(partHidden());
}

// A beamed note hides its whole beam group, from its stem's own mark: every
// stem with its notes and the beam records.
TEST_F(ObjectMarks, ABeamedNoteHidesItsBeamGroup) {
  std::vector<int> chords, stems;
  for (int x : {300, 420, 540}) chords.push_back(AddChord({x, {130}, 5}));
  for (int chord : chords) stems.push_back(chord + 24);
  BeamStems(stems, 1, 600);
  const int alone = AddChord({800, {132}, 5});
  // Offsets moved as the beam records went in.
  stems.clear();
  for (int n = 0; n < 3; ++n) stems.push_back(FindTag(kTagStem, n));
  Rec(stems[0])[field::kFlags] |= field::kFlagHidden;
  EXPECT_EQ(editor->SetObjectMark(0, stems[2] + static_cast<int>(field::kStemSize) + 12, 2), -1);
  int hidden = 0, shown = 0;
  StaffRecordView staff(store, 0);
  for (int off = 0; off >= 0; off = staff.Next(off)) {
    const std::uint8_t* r = staff.At(off);
    if (!StoTagIs(r, kTagStem) && !StoTagIs(r, kTagNote) && !StoTagIs(r, kTagBeam) && !StoTagIs(r, kTagBeamCont))
      continue;
    ((r[field::kFlags] & field::kFlagHidden) ? hidden : shown) += 1;
  }
  EXPECT_EQ(hidden, 3 + 3 + 3);  // stems, notes, one beam and two continuations
  EXPECT_EQ(shown, 2);           // the lone chord's stem and note
  (void)alone;
}

}  // namespace
}  // namespace qv::notation::test
