#include <gtest/gtest.h>

#include <vector>

#include "notation/layout/curve_geometry.h"
#include "notation/layout/tie_slur_records.h"
#include "notation/metrics/palette_ids.h"
#include "notation/metrics/palette_set.h"
#include "notation/palette/inserter_registry.h"
#include "notation/tests/drawn_page.h"
#include "notation/tests/notation_fixture.h"
#include "platform/gdi/painter_dc.h"
#include "score/objects/enf_document.h"
#include "score/store/blocks.h"
#include "score/store/spanning.h"

namespace qv::notation::test {
namespace {

struct Curves : NotationScore {
  // The staff of cursor 0 is 80 units high: the line spacing is 20.
  int Count(RecordTag tag) { return CountTag(tag); }
  int Find(RecordTag tag, int nth = 0) { return FindTag(tag, nth); }
  std::vector<std::uint8_t> StaffBytes() {
    const std::uint8_t* b = store->cursors[0].pStaff;
    return {b, b + kStaffHeaderSize + Get16(b, layout::kStaffRecordBytes) + 18};
  }
  int Chord(int x, std::initializer_list<int> steps, int value = 4) {
    const int at = AddChord({x, steps, value});
    editor->LayoutChord(at, 1, 0);
    return at;
  }
  void Barline(int x) {
    StoSeekStaff(store, 0, 0);
    ASSERT_NE(StoInsertRecordAtX(store, 0, x, 32, StoFindTagType(kTagBarl)), nullptr);
  }
  // The first note of the chord at the voice record's offset.
  int NoteOf(int chord) { return StaffRecordView(store, 0).NoteOffsetsOf(chord + 24).front(); }
  std::vector<int> Points(int offset) {
    std::vector<int> p;
    for (int i = 0; i < 8; ++i) p.push_back(GetS16(Rec(offset), kCurvePointWords + 2 * static_cast<std::size_t>(i)));
    return p;
  }
};

struct TieCase {
  const char* name;
  int x1, x2, y1;  // staff-relative
  bool down;
  std::vector<int> points;
};

// An end record draws its curve only as the half of a tie across a system
// break; otherwise its start draws the tie.
TEST_F(Curves, ATieEndDrawsOnlyAcrossABreak) {
  const int chord = Chord(700, {130});
  StoSetCurrentRecord(store, 0, chord + 78);
  std::uint8_t* t = StoInsertRecord(store, 0, static_cast<int>(kCurveRecordSize), StoFindTagType(kTagTieEnd));
  ASSERT_NE(t, nullptr);
  const int points[8] = {600, 90, 630, 100, 670, 100, 700, 90};
  for (int i = 0; i < 8; ++i) Set16(t, kCurvePointWords + 2 * static_cast<std::size_t>(i), points[i]);
  const int end = Find(kTagTieEnd);
  ASSERT_GE(end, 0);
  for (const bool acrossBreak : {false, true}) {
    Rec(end)[kCurveFlags] = acrossBreak ? 1 : 0;
    EXPECT_EQ(BoxesOf(DrawPageBoxes(*editor), DrawnKind::kTie, 0).size(), acrossBreak ? 1u : 0u) << acrossBreak;
  }
}

TEST_F(Curves, TiePointsKeepClearOfStaffLines) {
  const TieCase cases[] = {
      // Eight units: d = 2, the ends come in by one unit.
      {"short, its apex on a line", 100, 108, 0, true, {101, 25, 103, 30, 105, 30, 107, 25}},
      {"long below, inside one space", 100, 300, 0, true, {114, 9, 133, 18, 267, 18, 286, 9}},
      // The apex would cross a line: ends move by s/3, the apex by s/2.
      {"long below, crossing a line", 100, 300, 30, true, {114, 45, 133, 58, 267, 58, 286, 45}},
      {"above, inside one space", 100, 300, -15, false, {114, -24, 133, -33, 267, -33, 286, -24}},
      {"above, crossing the top line", 100, 300, 10, false, {114, -5, 133, -18, 267, -18, 286, -5}},
  };
  const StaffMetrics m = Metrics();
  for (const TieCase& c : cases) {
    const int start = Find(kTagTieb) >= 0 ? Find(kTagTieb) : (Append(kTagTieb), Find(kTagTieb));
    if (Find(kTagTieEnd) < 0) Append(kTagTieEnd);
    const int end = Find(kTagTieEnd);
    ASSERT_EQ(editor->SetCurvePoints(start, end, c.x1 + m.pageX, c.y1 + m.pageY, c.x2 + m.pageX, 999, c.down), start)
        << c.name;
    EXPECT_EQ(Points(start), c.points) << c.name;
    const Rect16 box = Rect16::FromRecord({Rec(start), 42});
    EXPECT_EQ(box.left, c.points[0]) << c.name;
    EXPECT_EQ(box.right, c.points[6]) << c.name;
    // The end record is the start's copy under its own tag.
    EXPECT_TRUE(StoTagIs(Rec(end), kTagTieEnd));
    EXPECT_TRUE(std::equal(Rec(start) + 4, Rec(start) + 42, Rec(end) + 4)) << c.name;
  }
  EXPECT_EQ(editor->SetCurvePoints(-1, 0, 0, 0, 10, 0, true), -1);
}

TEST_F(Curves, TheSideOfAStoredCurveComesFromItsControlPoints) {
  struct Case {
    const char* name;
    RecordTag tag;
    std::vector<int> points;
    int side;
  } cases[] = {
      {"both above", kTagSlur, {0, 0, 10, -10, 20, -10, 30, 0}, 0},
      {"both below", kTagSlur, {0, 0, 10, 10, 20, 10, 30, 0}, 1},
      {"on the chord counts as above", kTagSlur, {0, 0, 10, 0, 20, 0, 30, 0}, 0},
      {"disagreeing: the farther decides", kTagSlur, {0, 0, 10, -2, 20, 10, 30, 0}, 1},
      {"disagreeing the other way", kTagSlur, {0, 0, 10, -12, 20, 3, 30, 0}, 0},
      {"a tie at equal distance: the second", kTagTieb, {0, 0, 10, -5, 20, 5, 30, 0}, 1},
      {"sloped chord", kTagSlur, {0, 0, 10, 0, 20, 0, 30, 30}, 0},
  };
  for (const Case& c : cases) {
    const int at = RecordBytes();
    std::uint8_t* r = Append(c.tag);
    for (int i = 0; i < 8; ++i) Set16(r, kCurvePointWords + 2 * static_cast<std::size_t>(i), c.points[i]);
    EXPECT_EQ(editor->GetCurveSide(0, at), c.side) << c.name;
  }
  EXPECT_EQ(editor->GetCurveSide(0, 0), -1);  // the staff's first record is no curve
}

TEST_F(Curves, ANotesTieFollowsItWithinSixtyBytes) {
  const int near = Chord(400, {130});
  const int far = Chord(700, {128, 130});
  // A tie record right after the first note (18 bytes on).
  StoSetCurrentRecord(store, 0, NoteOf(near) + 18);
  StoInsertRecord(store, 0, 42, StoFindTagType(kTagTieb));
  EXPECT_EQ(editor->FindTieOfNote(0, NoteOf(near), true), NoteOf(near) + 18);
  EXPECT_EQ(editor->FindTieOfNote(0, NoteOf(near), false), -1);
  // After a second note and the 42 bytes of another record: 60 bytes is the reach.
  const int second = NoteOf(far + 42);
  StoSetCurrentRecord(store, 0, second + 36);
  StoInsertRecord(store, 0, 42, StoFindTagType(kTagTieEnd));
  StoSetCurrentRecord(store, 0, second + 36 + 42);
  StoInsertRecord(store, 0, 42, StoFindTagType(kTagTieb));
  EXPECT_EQ(editor->FindTieOfNote(0, second, true), -1);  // 78 bytes on
  EXPECT_EQ(editor->FindTieOfNote(0, second + 18, true), second + 78);
  EXPECT_EQ(editor->FindTieOfNote(0, second + 18, false), second + 36);
  EXPECT_EQ(editor->FindTieOfNote(0, near, true), -1);  // not a note
}

TEST_F(Curves, ATieJoinsTheSamePitchInTheNextChordOfItsVoice) {
  const int a = Chord(300, {130});
  Chord(700, {126, 130});
  Barline(800);
  Chord(900, {130});
  auto chord = [&](int n) { return Find(kTagVrte, n); };
  const auto before = StaffBytes();
  auto second = [&](int at) { return StaffRecordView(store, 0).NoteOffsetsOf(at + 24)[1]; };
  TieRecords made;
  ASSERT_EQ(editor->AddTieAtNote(NoteOf(a), -1, 1, true, &made), 1);
  EXPECT_EQ(qv::test::StaffProblem(store->cursors[0].pStaff), "");
  EXPECT_EQ(Count(kTagTieb), 1);
  EXPECT_EQ(Count(kTagTieEnd), 1);
  EXPECT_EQ(made.first, NoteOf(a) + 18);
  EXPECT_EQ(Rec(NoteOf(a))[note_field::kTies], 0xC0);  // below the low note
  EXPECT_EQ(Rec(second(chord(1)))[note_field::kTies], 0x0C);
  EXPECT_EQ(made.second, second(chord(1)) + 18);
  EXPECT_EQ(Get16(Rec(made.first), kCurveLinkId), Get16(Rec(made.second), kCurveLinkId));
  const std::vector<int> p = Points(made.first);
  EXPECT_LT(p[0], p[6]);
  EXPECT_GT(p[3], p[1]);  // bends down
  // Tied already: done, and nothing changes.
  const auto tied = StaffBytes();
  EXPECT_EQ(editor->AddTieAtNote(NoteOf(a), -1, 1, true, nullptr), 1);
  EXPECT_EQ(StaffBytes(), tied);
  // Across one barline the partner is found; a pitch the next chord lacks has none.
  EXPECT_EQ(editor->AddTieAtNote(NoteOf(chord(1)), -1, 1, true, nullptr), 0);
  EXPECT_EQ(StaffBytes(), tied);
  ASSERT_EQ(editor->AddTieAtNote(second(chord(1)), -1, -1, false, &made), 1);
  EXPECT_EQ(Rec(NoteOf(chord(2)))[note_field::kTies], 0x08);  // above for a negative direction
  EXPECT_EQ(qv::test::StaffProblem(store->cursors[0].pStaff), "");
  // Removing both ties, from either of their notes, gives the staff back.
  ASSERT_EQ(editor->RemoveTieOfNote(NoteOf(a)), 1);
  EXPECT_EQ(Rec(NoteOf(a))[note_field::kTies], 0);
  ASSERT_EQ(editor->RemoveTieOfNote(NoteOf(chord(2))), 1);
  EXPECT_EQ(editor->RemoveTieOfNote(NoteOf(a)), 0);
  EXPECT_EQ(StaffBytes(), before);
}

TEST_F(Curves, TwoMeasuresOnIsTooFarForATie) {
  const int a = Chord(300, {130});
  Barline(400);
  Barline(600);
  Chord(700, {130});
  const auto before = StaffBytes();
  EXPECT_EQ(editor->AddTieAtNote(NoteOf(a), -1, 1, true, nullptr), 0);
  EXPECT_EQ(StaffBytes(), before);
}

TEST_F(Curves, AMultipleTieTiesEveryNoteThatHasAPartner) {
  Chord(300, {128, 130, 132});
  Chord(600, {128, 132});
  settings.editMode = kModeHiddenSymbols;
  const int top = StaffRecordView(store, 0).NoteOffsetsOf(Find(kTagStem))[2];
  EXPECT_EQ(editor->InsertTie(top, 1, true), 4);
  EXPECT_EQ(Count(kTagTieb), 2);
  EXPECT_EQ(Count(kTagTieEnd), 2);
  for (int n = 0; n < 2; ++n) EXPECT_EQ(Rec(Find(kTagTieb, n))[field::kFlags] & field::kFlagHidden, field::kFlagHidden);
  EXPECT_EQ(qv::test::StaffProblem(store->cursors[0].pStaff), "");
  // Again: every note with a partner is tied already; nothing is added, and
  // the tied notes count as done.
  const auto tied = StaffBytes();
  EXPECT_EQ(editor->InsertTie(Find(kTagNote), 1, true), 4);
  EXPECT_EQ(StaffBytes(), tied);
  EXPECT_EQ(editor->InsertTie(Find(kTagNote), 1, false), 4);  // a tied note counts as done
  EXPECT_EQ(StaffBytes(), tied);
}

// Clicked with the tie tools: each tie takes its side from its own note,
// below under the middle line, above on or over it.
TEST_F(Curves, ClickedTiesBendAwayFromTheMiddleLineByTheirNote) {
  NotaRegisterAllInserters();
  NotaPalettes().SetFlagBits(edit_mode::kModeMask, edit_mode::kInsert);
  // Chords by their place: the ties added move the records after them.
  auto click = [&](int tool, int nth, int n, bool right = false) {
    const int vrte = Find(kTagVrte, nth);
    const int note = StaffRecordView(store, 0).NoteOffsetsOf(vrte + 24)[static_cast<std::size_t>(n)];
    Rect r;
    EXPECT_TRUE(editor->GetNoteHeadRect(0, vrte, vrte + 24, note, r));
    const StaffMetrics m = Metrics();
    Rect at{m.pageX + (r.left + r.right) / 2, m.pageY + (r.top + r.bottom) / 2, 0, 0};
    at.right = at.left, at.bottom = at.top;
    int result = -1;
    editor->ApplyToolAndInvalidate(tool, &at, nullptr, &result, right);
    return result;
  };
  auto ties = [&](int nth) {
    const int vrte = Find(kTagVrte, nth);
    std::vector<int> t;
    for (int n : StaffRecordView(store, 0).NoteOffsetsOf(vrte + 24)) t.push_back(Rec(n)[note_field::kTies]);
    return t;
  };
  const int low = 0, high = 2, chord = 4;
  Chord(200, {128});
  Chord(400, {128});
  Chord(600, {136});
  Chord(800, {136});
  Chord(1000, {126, 132, 138});
  Chord(1200, {126, 132, 138});
  Chord(1400, {126, 132, 138});
  Chord(1600, {126, 132, 138});
  ASSERT_EQ(click(palette::kTie, low, 0), 4);
  NotaPalettes().SetFlagBits(edit_mode::kModeMask, edit_mode::kChange);  // Change mode ties as well
  ASSERT_EQ(click(palette::kTie, high, 0), 4);
  NotaPalettes().SetFlagBits(edit_mode::kModeMask, edit_mode::kInsert);
  EXPECT_EQ(ties(low), std::vector<int>{0xC0});
  EXPECT_EQ(ties(high), std::vector<int>{0x80});
  // The multiple tie, clicked on the top note: every note by its own place.
  ASSERT_EQ(click(palette::kMultipleTie, chord, 2), 4);
  EXPECT_EQ(ties(chord), (std::vector<int>{0xC0, 0x80, 0x80}));
  // The right button turns each one over.
  ASSERT_EQ(click(palette::kMultipleTie, chord + 2, 0, true), 4);
  EXPECT_EQ(ties(chord + 2), (std::vector<int>{0x80, 0xC0, 0xC0}));
  EXPECT_EQ(qv::test::StaffProblem(store->cursors[0].pStaff), "");
}

TEST_F(Curves, ASlursEndsReachOverNeighbouringChords) {
  const int a = Chord(300, {130});
  const int b = Chord(700, {130});
  PutRect(Rec(a), 8, Rect16{280, 0, 310, 80});
  PutRect(Rec(b), 8, Rect16{690, 0, 730, 80});
  const int slur = RecordBytes();
  std::uint8_t* r = Append(kTagSlur);
  auto set = [&](std::vector<int> p) {
    for (int i = 0; i < 8; ++i)
      Set16(Rec(slur), kCurvePointWords + 2 * static_cast<std::size_t>(i), p[static_cast<std::size_t>(i)]);
  };
  ASSERT_NE(r, nullptr);
  struct Case {
    const char* name;
    std::vector<int> points;
    int start, end;
  } cases[] = {
      // Reach span x 50^2 / ((50^2 + 40^2) x 5): 48 for a span of 400, 24 for 200.
      {"inside the chords", {300, -40, 350, -80, 650, -80, 700, -40}, 279, 700},
      {"near the chords", {320, -40, 370, -80, 630, -80, 680, -40}, 279, 690},
      {"clear of the chords, a shorter slur reaches less", {400, -40, 450, -80, 550, -80, 600, -40}, 376, 624},
      // Control points turned inwards: no reach.
      {"no reach", {400, -40, 390, -80, 610, -80, 600, -40}, 400, 600},
  };
  for (const Case& c : cases) {
    set(c.points);
    EXPECT_EQ(editor->GetSlurStartLimit(0, slur), c.start) << c.name;
    EXPECT_EQ(editor->GetSlurEndLimit(0, slur), c.end) << c.name;
  }
}

TEST_F(Curves, ASpannersVoiceGoesIntoBothItsRecords) {
  Chord(300, {130});
  Chord(500, {132});
  const StaffMetrics m = Metrics();
  ASSERT_EQ(editor->InsertSlur({m.pageX + 250, m.pageY - 60}, {m.pageX + 560, m.pageY + 140}), 2);
  EXPECT_EQ(editor->SetSpannerVoice(Find(kTagSlur), kTypeSlur, 2), 1);
  EXPECT_EQ(GetS16(Rec(Find(kTagSlur)), kCurveVoiceWord), 2);
  EXPECT_EQ(GetS16(Rec(Find(kTagSlurEnd)), kCurveVoiceWord), 2);
  EXPECT_EQ(editor->SetSpannerVoice(Find(kTagVrte), kTypeSlur, 2), 0);
}

TEST_F(Curves, DrawnFilledOrAsAnOutlineWithHandlesWhileAShapeIsDragged) {
  struct Case {
    RecordTag tag;
    int dragState, handles;
  } cases[] = {{kTagSlur, 0, 0}, {kTagSlur, 1, 4}, {kTagTieb, 1, 2}};
  for (const Case& c : cases) {
    const int at = RecordBytes();
    std::uint8_t* r = Append(c.tag);
    const int p[8] = {300, -40, 350, -80, 650, -80, 700, -40};
    for (int i = 0; i < 8; ++i) Set16(r, kCurvePointWords + 2 * static_cast<std::size_t>(i), p[i]);
    editor->m_dragState = c.dragState;
    gdi::RecordingDC dc(2550, 600);
    EXPECT_EQ(editor->DrawCurve(0, dc, at, Metrics()), 1);
    EXPECT_EQ(notation::test::Count(dc, "Rectangle"), c.handles);
    // Filled, the band is one closed shape; dragged, its outline.
    EXPECT_EQ(notation::test::Count(dc, "Polygon"), c.dragState == 0 ? 1 : 0);
    EXPECT_EQ(notation::test::Count(dc, "LineTo") > 0, c.dragState != 0);
  }
}

struct TiesAcrossSystems : Curves {
  int first = -1, partner = -1;
  TiesAcrossSystems() {
    first = Chord(2200, {130});
    // The next page's system: the same part is its staff 0.
    BuildSystem({0, 1});
    SetStaffRects(1);
    StoSeekStaff(store, 0, 0);
    StoInsertRecordAtX(store, 0, 60, 18, StoFindTagType(kTagClef));
    partner = Chord(300, {130});
    Open(0, 0, 0, 0);
  }
  std::vector<std::uint8_t> BothStaves() {
    std::vector<std::uint8_t> bytes = StaffBytes();
    Open(0, 1, 0, 0);
    const auto other = StaffBytes();
    bytes.insert(bytes.end(), other.begin(), other.end());
    Open(0, 0, 0, 0);
    return bytes;
  }
};

TEST_F(TiesAcrossSystems, AHalfInEachStaffSharesTheIdAndGoesAsOne) {
  const auto before = BothStaves();
  TieRecords made;
  ASSERT_EQ(editor->AddTieAtNote(NoteOf(first), -1, 1, true, &made), 1);
  EXPECT_EQ(StoGetPageIndex(store, 0), 0);
  EXPECT_EQ(Rec(NoteOf(first))[note_field::kTies], 0x90);
  const std::uint8_t* half = Rec(made.first);
  ASSERT_TRUE(StoTagIs(half, kTagTieb));
  EXPECT_EQ(half[kCurveFlags] & kCurveAcrossBreak, 1);
  const int id = Get16(half, kCurveLinkId);
  // The first half runs to the staff's right end.
  EXPECT_GT(Points(made.first)[6], 2200);
  Open(0, 1, 0, 0);
  EXPECT_EQ(Rec(NoteOf(partner))[note_field::kTies], 0x09);
  EXPECT_TRUE(StoTagIs(Rec(made.second), kTagTieb));
  EXPECT_EQ(Rec(made.second)[kCurveFlags] & kCurveAcrossBreak, 1);
  EXPECT_EQ(Get16(Rec(made.second), kCurveLinkId), id);
  // The second half starts right of the clef.
  EXPECT_GE(Points(made.second)[0], StoGetRecordRight(Rec(Find(kTagClef))));
  EXPECT_LT(Points(made.second)[0], Points(made.second)[6]);
  // Removed from its second half, both go.
  ASSERT_EQ(editor->DeleteTie(NoteOf(partner), false), 4);
  EXPECT_EQ(StoGetPageIndex(store, 0), 1);
  EXPECT_EQ(editor->DeleteTie(NoteOf(partner), false), 0);
  Open(0, 0, 0, 0);
  EXPECT_EQ(BothStaves(), before);
}

TEST_F(TiesAcrossSystems, AFailedSecondHalfLeavesBothStavesUnchanged) {
  // The partner already ends a tie: the half written first goes again.
  Open(0, 1, 0, 0);
  Rec(NoteOf(partner))[note_field::kTies] = 0x08;
  Open(0, 0, 0, 0);
  const auto before = BothStaves();
  EXPECT_EQ(editor->AddTieAtNote(NoteOf(first), -1, 1, true, nullptr), 0);
  EXPECT_EQ(BothStaves(), before);
  EXPECT_EQ(StoGetPageIndex(store, 0), 0);
}

TEST_F(Curves, ASlurSpansTheDraggedChordsOnTheSideTheDragStarts) {
  Chord(300, {130});
  Chord(500, {132});
  Chord(700, {134});
  Chord(1200, {134});
  const StaffMetrics m = Metrics();
  struct Case {
    const char* name;
    Point from, to;
    bool below;
  } cases[] = {
      {"dragged up: below", {250, 160}, {760, 40}, true},
      {"dragged down: above", {250, 40}, {760, 160}, false},
      {"right to left, dragged up: below", {760, 160}, {250, 40}, true},
  };
  for (const Case& c : cases) {
    const Point from{c.from.x + m.pageX, c.from.y + m.pageY}, to{c.to.x + m.pageX, c.to.y + m.pageY};
    ASSERT_EQ(editor->InsertSlur(from, to), 2) << c.name;
    const int start = Find(kTagSlur), end = Find(kTagSlurEnd);
    ASSERT_GE(start, 0);
    const std::vector<int> p = Points(start);
    const Rect16 first = Rect16::FromRecord({Rec(Find(kTagVrte)), 24});
    const Rect16 last = Rect16::FromRecord({Rec(Find(kTagVrte, 2)), 24});
    EXPECT_EQ(p[0], first.left) << c.name;
    EXPECT_EQ(p[6], last.right) << c.name;
    EXPECT_EQ(p[1], c.below ? first.bottom + 10 : first.top - 10) << c.name;
    EXPECT_EQ(c.below, p[3] > p[1]) << c.name;
    EXPECT_EQ(editor->GetCurveSide(0, start), c.below ? 1 : 0) << c.name;
    EXPECT_TRUE(std::equal(Rec(start) + 8, Rec(start) + 42, Rec(end) + 8)) << c.name;
    EXPECT_EQ(qv::test::StaffProblem(store->cursors[0].pStaff), "") << c.name;
    // Chords keep their own marks.
    EXPECT_EQ(Rec(Find(kTagVrte))[field::kFlags] & field::kFlagSelected, 0) << c.name;
    // Deleted by a rectangle meeting its box; then nothing is left there.
    const Rect16 own = Rect16::FromRecord({Rec(start), 42});
    const Point a{m.pageX + own.left, m.pageY + own.top}, b{m.pageX + own.left + 5, m.pageY + own.top + 5};
    EXPECT_EQ(editor->DeleteSlur(a, b), 2) << c.name;
    EXPECT_EQ(Count(kTagSlur) + Count(kTagSlurEnd), 0) << c.name;
    EXPECT_EQ(editor->DeleteSlur(a, b), 0) << c.name;
  }
}

// On the drawing a slur clears the heads under it by half a space and ends
// about half a space off its first and last heads, however the notes inside
// rise towards it.
TEST_F(Curves, SlursClearTheHeadsUnderThem) {
  struct Case {
    const char* name;
    std::vector<int> steps;  // stems down above the middle line, up below it
    bool below;
  } cases[] = {
      {"a higher note inside, above", {136, 136, 140, 136, 136}, false},
      {"a rising and falling run, above", {136, 138, 139, 138, 136}, false},
      {"a lower note inside, below", {128, 128, 124, 128, 128}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    struct Fresh : Curves {
      void TestBody() override {}
    } f;
    int x = 300;
    for (int step : c.steps) f.Chord(x, {step}), x += 100;
    const StaffMetrics m = f.Metrics();
    const int S = m.pageSpacing;
    const Point top{m.pageX + 250, m.pageY - 60}, bottom{m.pageX + x - 50, m.pageY + 140};
    ASSERT_EQ(c.below ? f.editor->InsertSlur(bottom, top) : f.editor->InsertSlur(top, bottom), 2);
    const std::vector<int> stored = f.Points(f.Find(kTagSlur));
    std::int32_t p[8];
    for (int i = 0; i < 8; ++i) p[i] = stored[static_cast<std::size_t>(i)] + (i % 2 ? m.pageY : m.pageX);
    const std::vector<DrawnBox> page = DrawPageBoxes(*f.editor);
    const std::vector<Rect> heads = BoxesOf(page, DrawnKind::kHead, 0);
    ASSERT_EQ(heads.size(), c.steps.size());
    ASSERT_EQ(BoxesOf(page, DrawnKind::kSlur, 0).size(), 1u);
    const Rect slur = BoxesOf(page, DrawnKind::kSlur, 0)[0];
    EXPECT_LE(slur.left, heads.front().right);
    EXPECT_GE(slur.right, heads.back().left);
    // The band's edge towards the notes: half the drawn thickness.
    const int half = 2;
    for (std::size_t i = 1; i + 1 < heads.size(); ++i) {
      const Rect& h = heads[i];
      const int y = NotaCurveYAtX((h.left + h.right) / 2, p, 1);
      EXPECT_GE(c.below ? y - half - h.bottom : h.top - (y + half), S / 2 - 1) << i;
    }
    for (const auto& [end, head] : {std::pair{p[1], heads.front()}, std::pair{p[7], heads.back()}}) {
      const int off = c.below ? end - head.bottom : head.top - end;
      EXPECT_GE(off, S / 4);
      EXPECT_LE(off, S);
    }
  }
}

// At 300 dots per inch a slur's band is half again as thick as a staff line
// in its middle, and its tips do not thin to nothing.
TEST_F(Curves, SlursAreDrawnThickerThanStaffLines) {
  for (int x : {300, 400, 500, 600}) Chord(x, {140});
  const StaffMetrics m = Metrics();
  ASSERT_EQ(editor->InsertSlur({m.pageX + 250, m.pageY - 60}, {m.pageX + 650, m.pageY + 140}), 2);
  gdi::MemoryDC dc(2550, 1000);
  dc.FillSolidRect({0, 0, 2550, 1000}, 0xFFFFFF);
  ASSERT_EQ(editor->DrawPage(0, dc, ScaleFactor(1, 1)), 1);
  const QImage image = dc.Bitmap();
  const std::vector<int> p = Points(Find(kTagSlur));
  // Ink rows above the staff (only the slur is drawn there) at a column.
  auto rows = [&](int x) {
    int n = 0;
    for (int y = 0; y < m.pageY; ++y) n += (image.pixel(m.pageX + x, y) & 0xFF) < 128 ? 1 : 0;
    return n;
  };
  EXPECT_GE(rows(450), 3 * m.pageUnit / 2);
  EXPECT_GE(rows(p[0] + 2), 1);
  EXPECT_GE(rows(p[6] - 2), 1);
}

// A chord moved past a barline takes its slur's start record along: the
// slur still begins at the chord it was drawn from.
TEST_F(Curves, AMovedChordKeepsItsSlurStartingAtIt) {
  int a = Chord(300, {130});
  Chord(900, {130});
  const StaffMetrics m = Metrics();
  ASSERT_EQ(editor->InsertSlur({m.pageX + 250, m.pageY - 60}, {m.pageX + 960, m.pageY + 140}), 2);
  Barline(500);
  // The chord is shifted past the barline and laid out there.
  a = Find(kTagVrte);
  Rect repaint{};
  editor->ShiftChordRecords(0, a, 300, 0, repaint);
  ASSERT_EQ(editor->RelayoutMovedChord(0, a), 1);
  EXPECT_GT(a, Find(kTagBarl)) << "the chord's records behind the barline";
  // The last chord before the slur's start record is the moved one, and the
  // end record still follows the start.
  const int start = Find(kTagSlur);
  int before = -1;
  StaffRecordView view(store, 0);
  for (int off = 0; off >= 0 && off < start; off = view.Next(off))
    if (StoTagIs(view.At(off), kTagVrte)) before = off;
  EXPECT_EQ(before, a);
  EXPECT_GT(Find(kTagSlurEnd), start);
}

TEST_F(Curves, ExplicitEndsGivenRightToLeftAreStoredLeftToRight) {
  Chord(300, {130});
  Chord(700, {130});
  const StaffMetrics m = Metrics();
  ASSERT_EQ(editor->InsertSlur({m.pageX + 250, m.pageY + 140}, {m.pageX + 760, m.pageY - 60}), 2);
  const int start = Find(kTagSlur), end = Find(kTagSlurEnd);
  const Rect ends{700, 100, 300, 110}, controls{650, 140, 350, 150};
  EXPECT_EQ(editor->ShapeSlur(start, end, nullptr, 1, &ends, &controls), start);
  EXPECT_EQ(Points(start), (std::vector<int>{300, 110, 350, 150, 650, 140, 700, 100}));
  EXPECT_EQ(Points(end), Points(start));
  // The start's x holds how far the first chord lies left of the curve's box.
  EXPECT_LE(GetS16(Rec(start), field::kValue), 0);
  EXPECT_EQ(editor->ShapeSlur(end, start, nullptr, 1, &ends, &controls), -1);  // not a start and an end
}

TEST_F(Curves, ASlurOverOneChordIsRefusedAndWritesNothing) {
  Chord(300, {130});
  const int kept = Chord(900, {130});
  Rec(kept)[field::kFlags] |= field::kFlagSelected;  // selected elsewhere: not taken
  const StaffMetrics m = Metrics();
  const auto before = StaffBytes();
  EXPECT_EQ(editor->InsertSlur({250 + m.pageX, 160 + m.pageY}, {360 + m.pageX, 40 + m.pageY}), 0);
  EXPECT_EQ(StaffBytes(), before);
}

}  // namespace
}  // namespace qv::notation::test

namespace qv::notation::test {
namespace {

// Edit Shape after a drop: the end of a grabbed tie or slur becomes the grab
// offset; a slur's end copies the dragged curve; a slur that lost its end
// gets back the box it had when grabbed.
// From the Legato tool: a slur drawn in the hidden-symbol mode is hidden, as
// is a tie; in Change mode a drag that meets a slur lays it over the chords
// the drag covers instead.
TEST_F(Curves, TheLegatoToolHidesInHiddenModeAndMovesInChangeMode) {
  NotaRegisterAllInserters();
  const std::uint32_t saved = NotaPalettes().Mode();
  Chord(300, {130});
  Chord(500, {130});
  Chord(700, {134});
  Chord(900, {134});
  const StaffMetrics m = Metrics();
  auto drag = [&](int x1, int x2) {
    Rect r{m.pageX + x1, m.pageY + 160, m.pageX + x2, m.pageY + 40};
    int result = -1;
    editor->ApplyToolAndInvalidate(palette::kSlur, &r, nullptr, &result);
    return result;
  };
  NotaPalettes().SetFlagBits(edit_mode::kModeMask | edit_mode::kHiddenSymbols,
                             edit_mode::kInsert | edit_mode::kHiddenSymbols);
  ASSERT_EQ(drag(250, 560), 2);
  EXPECT_EQ(Rec(Find(kTagSlur))[field::kFlags] & field::kFlagHidden, field::kFlagHidden);
  const int a = Find(kTagVrte);
  Rect head;
  ASSERT_TRUE(editor->GetNoteHeadRect(0, a, a + 24, NoteOf(a), head));
  Rect at{m.pageX + (head.left + head.right) / 2, m.pageY + (head.top + head.bottom) / 2, 0, 0};
  at.right = at.left, at.bottom = at.top;
  int tied = -1;
  editor->ApplyToolAndInvalidate(palette::kTie, &at, nullptr, &tied);
  EXPECT_EQ(tied, 4);
  ASSERT_GE(Find(kTagTieb), 0);
  EXPECT_EQ(Rec(Find(kTagTieb))[field::kFlags] & field::kFlagHidden, field::kFlagHidden);

  NotaPalettes().SetFlagBits(edit_mode::kModeMask | edit_mode::kHiddenSymbols, edit_mode::kChange);
  const Rect16 before = GetRect(Rec(Find(kTagSlur)), 8);
  // From inside the slur's box over the third and fourth chords.
  const int x1 = before.left + 2;
  Rect r{m.pageX + x1, m.pageY + before.top + 2, m.pageX + 960, m.pageY + before.top + 2};
  int moved = -1;
  editor->ApplyToolAndInvalidate(palette::kSlur, &r, nullptr, &moved);
  EXPECT_EQ(moved, 2);
  EXPECT_EQ(Count(kTagSlur), 1);
  EXPECT_EQ(Count(kTagSlurEnd), 1);
  EXPECT_GT(GetRect(Rec(Find(kTagSlur)), 8).right, before.right);
  EXPECT_EQ(qv::test::StaffProblem(store->cursors[0].pStaff), "");
  NotaPalettes().SetFlagBits(~0u, saved);
}

TEST_F(Curves, EditShapeRePlacesAGrabbedSlurOrTie) {
  Chord(300, {130});
  Chord(500, {130});
  const StaffMetrics m = Metrics();
  ASSERT_EQ(editor->InsertSlur({m.pageX + 250, m.pageY - 60}, {m.pageX + 560, m.pageY + 140}), 2);
  int slur = Find(kTagSlur);
  editor->m_grabbedRecord = -1;
  EXPECT_EQ(editor->ReshapeGrabbedSlur(), 0);  // nothing grabbed
  editor->m_grabbedRecord = slur;
  editor->m_grabbedBox = GetRect(Rec(slur), 8);
  // The drag moved the start's first control point.
  Set16(Rec(slur), kCurvePointWords + 6, GetS16(Rec(slur), kCurvePointWords + 6) - 30);
  EXPECT_EQ(editor->ReshapeGrabbedSlur(), 2);
  slur = Find(kTagSlur);
  EXPECT_EQ(editor->m_grabbedRecord, slur);
  EXPECT_EQ(editor->m_grabOffset, Find(kTagSlurEnd));
  EXPECT_EQ(Points(Find(kTagSlurEnd)), Points(slur));
  EXPECT_EQ(GetRect(Rec(Find(kTagSlurEnd)), 8), GetRect(Rec(slur), 8));

  // Its end gone (another link id): the box from the grab comes back.
  Set16(Rec(Find(kTagSlurEnd)), kCurveLinkId, Get16(Rec(slur), kCurveLinkId) + 1);
  const Rect16 grabbed = GetRect(Rec(slur), 8);
  editor->m_grabbedBox = Rect16{10, 20, 30, 40};
  EXPECT_EQ(editor->ReshapeGrabbedSlur(), 2);
  EXPECT_EQ(GetRect(Rec(slur), 8), (Rect16{10, 20, 30, 40}));
  EXPECT_NE(GetRect(Rec(slur), 8), grabbed);
  editor->m_grabbedRecord = kNoGrabbedRecord;
}

TEST_F(Curves, EditShapeGivesTheGrabbedTieItsEnd) {
  const int first = Chord(300, {130});
  Chord(500, {130});
  ASSERT_EQ(editor->InsertTie(NoteOf(first), 0, false), 4);
  editor->m_grabbedRecord = Find(kTagTieb);
  editor->m_grabOffset = 0;
  EXPECT_EQ(editor->ReshapeGrabbedTie(), 2);
  EXPECT_EQ(editor->m_grabOffset, Find(kTagTieEnd));
  editor->m_grabbedRecord = Find(kTagVrte);
  EXPECT_EQ(editor->ReshapeGrabbedTie(), 0);  // not a tie
  editor->m_grabbedRecord = kNoGrabbedRecord;
}

// A dotted note tied to the next: the tie starts clear of the dot wherever
// it would meet it, though its stored points stay as laid.
TEST_F(Curves, ATieFromADottedNoteStartsClearOfItsDot) {
  const struct {
    const char* name;
    int step, direction;  // direction: 1 below, -1 above
  } cases[] = {
      {"space note, tie above", 129, -1},
      {"space note, tie below", 129, 1},
      {"line note, tie above", 130, -1},
      {"line note, tie below", 130, 1},
  };
  constexpr int kApart = 500;  // each case's pair of chords, 300 apart
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const int x = 200 + kApart * static_cast<int>(i);
    editor->LayoutChord(AddChord({x, {cases[i].step}, 4, 1}), 1, 0);
    Chord(x + 300, {cases[i].step});
  }
  std::vector<std::vector<int>> stored;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const int note = NoteOf(Find(kTagVrte, 2 * static_cast<int>(i)));
    ASSERT_EQ(editor->AddTieAtNote(note, -1, cases[i].direction, false, nullptr), 1) << cases[i].name;
  }
  for (std::size_t i = 0; i < std::size(cases); ++i) stored.push_back(Points(Find(kTagTieb, static_cast<int>(i))));
  const std::vector<DrawnBox> boxes = DrawPageBoxes(*editor);
  const int left = Metrics().pageX;
  int level = 0;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const char* name = cases[i].name;
    const int from = left + 100 + kApart * static_cast<int>(i);
    const std::vector<gdi::Rect> dots = BoxesOf(boxes, DrawnKind::kDot, 0, from, from + kApart);
    const std::vector<gdi::Rect> ties = BoxesOf(boxes, DrawnKind::kTie, 0, from, from + kApart);
    ASSERT_EQ(dots.size(), 1u) << name;
    ASSERT_EQ(ties.size(), 1u) << name;
    const gdi::Rect &dot = dots[0], &arc = ties[0];
    if (arc.top < dot.bottom && dot.top < arc.bottom) {
      ++level;
      EXPECT_GE(arc.left, dot.right) << name << ": the tie from " << arc.left << " runs over the dot " << dot.left
                                     << ".." << dot.right;
    }
    EXPECT_EQ(Points(Find(kTagTieb, static_cast<int>(i))), stored[i]) << name;
  }
  EXPECT_GT(level, 0);  // some tie stands level with its dot
}

}  // namespace
}  // namespace qv::notation::test
