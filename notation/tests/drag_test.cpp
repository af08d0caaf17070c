#include <gtest/gtest.h>

#include <vector>

#include "notation/edit/drag_families.h"
#include "notation/layout/tie_slur_records.h"
#include "notation/layout/tuplet_records.h"
#include "notation/metrics/palette_set.h"
#include "notation/palette/inserter_registry.h"
#include "notation/tests/controller_mocks.h"
#include "notation/tests/notation_fixture.h"
#include "score/store/record_fields.h"

namespace qv::notation::test {
namespace {

namespace F = drag_family;

struct Drags : NotationScore {
  // A record with a box appended to cursor 0's staff; its offset.
  int Put(RecordTag tag, Rect16 box, int size = 0) {
    const int at = RecordBytes();
    std::uint8_t* r = Append(tag, size);
    EXPECT_NE(r, nullptr);
    PutRect(Rec(at), record_field::kBox, box);
    return at;
  }
  int Curve(RecordTag tag, const std::vector<int>& p, int id = 7) {
    const int at = RecordBytes();
    EXPECT_NE(Append(tag, static_cast<int>(kCurveRecordSize)), nullptr);
    int points[8];
    for (std::size_t i = 0; i < 8; ++i) points[i] = p[i];
    NotaWriteCurve(Rec(at), points);
    Set16(Rec(at), kCurveLinkId, id);
    return at;
  }
  // What a grab leaves behind, set directly: the record, its family, the
  // drag state and handle, and the press point in page units.
  void Grab(int offset, int family, int state, int handle = -1, Point at = {1000, 1000}) {
    editor->m_grabbedRecord = offset;
    editor->m_grabFamily = family;
    editor->m_dragState = state;
    editor->m_grabbedHandle = handle;
    editor->m_lastDragPoint = at;
    const Rect16 b = Box(offset);
    editor->m_dragStartLeft = b.left;
    editor->m_dragStartRight = b.right;
  }
  int Drag(int dx, int dy, Rect* out = nullptr, std::uint8_t* corrected = nullptr) {
    Rect r;
    const Point last = editor->m_lastDragPoint;
    return editor->TrackDrag(last.x + dx, last.y + dy, out ? out : &r, Metrics(), corrected);
  }
  Rect16 Box(int offset) { return GetRect(Rec(offset), record_field::kBox); }
  std::vector<int> Points(int offset) {
    std::vector<int> p;
    for (std::size_t i = 0; i < 8; ++i) p.push_back(GetS16(Rec(offset), kCurvePointWords + 2 * i));
    return p;
  }
};

TEST_F(Drags, WholeObjectsMoveOnTheAxesTheirFamilyAllows) {
  struct Case {
    const char* name;
    RecordTag tag;
    int family, dx, dy, moved;
    Rect16 expected;
  } cases[] = {
      {"key signature straight down", kTagKysg, F::kKey, 0, 30, 0, {500, 0, 560, 80}},
      {"key signature sideways and down: only sideways", kTagKysg, F::kKey, 40, 30, 1, {540, 0, 600, 80}},
      {"clef straight up", kTagClef, F::kClef, 0, -20, 0, {500, 0, 560, 80}},
      {"dynamic both ways", kTagDyns, F::kDynamic, -30, 25, 1, {470, 25, 530, 105}},
      {"no motion", kTagDyns, F::kDynamic, 0, 0, 0, {500, 0, 560, 80}},
  };
  for (const Case& c : cases) {
    const int at = Put(c.tag, {500, 0, 560, 80});
    Grab(at, c.family, 2);
    Rect repaint{};
    EXPECT_EQ(Drag(c.dx, c.dy, &repaint), c.moved) << c.name;
    EXPECT_EQ(Box(at), c.expected) << c.name;
    if (c.moved) {
      // The old and the new place, on the page.
      const StaffMetrics m = Metrics();
      EXPECT_EQ(repaint.left, std::min(500, int{c.expected.left}) + m.pageX) << c.name;
      EXPECT_EQ(repaint.right, std::max(560, int{c.expected.right}) + m.pageX) << c.name;
    }
    // Out of the next case's way.
    PutRect(Rec(at), record_field::kBox, {-100, 0, -90, 80});
  }
}

TEST_F(Drags, NothingMovesWithoutAGrabOrInAStateWithoutARule) {
  const int key = Put(kTagKysg, {500, 0, 560, 80});
  Grab(kNoGrabbedRecord, F::kKey, 2);
  EXPECT_EQ(Drag(30, 0), 0);
  Grab(key, F::kKey, 3, 0);  // no handles
  EXPECT_EQ(Drag(30, 0), 0);
  Grab(key, F::kBeam, 2);  // beams move by their ends only
  EXPECT_EQ(Drag(0, 30), 0);
  EXPECT_EQ(Box(key), (Rect16{500, 0, 560, 80}));
}

TEST_F(Drags, ASlurMovesWholeOnlyUpAndDown) {
  const int slur = Curve(kTagSlur, {300, -40, 350, -80, 650, -80, 700, -40});
  Grab(slur, F::kSlur, 2);
  EXPECT_EQ(Drag(60, 0), 0);
  EXPECT_EQ(Points(slur), (std::vector<int>{300, -40, 350, -80, 650, -80, 700, -40}));
  Rect repaint;
  ASSERT_EQ(Drag(25, -10, &repaint), 1);
  EXPECT_EQ(Points(slur), (std::vector<int>{300, -50, 350, -90, 650, -90, 700, -50}));
  EXPECT_EQ(Box(slur).top, -90);
  EXPECT_EQ(Box(slur).bottom, -50);
  // The last point keeps its x: only the vertical motion counted.
  EXPECT_EQ(editor->m_lastDragPoint.x, 1000);
  EXPECT_LE(repaint.top, Metrics().pageY - 90);
}

TEST_F(Drags, CurveHandlesReshapeAndAStartDraggedPastTheEndReverses) {
  const int a = AddChord({300, {130}});
  const int b = AddChord({700, {130}});
  editor->LayoutChord(a, 1, 0);
  editor->LayoutChord(b, 1, 0);
  const int slur = Curve(kTagSlur, {300, -40, 350, -80, 650, -80, 700, -40}, 9);
  const int end = Curve(kTagSlurEnd, {300, -40, 350, -80, 650, -80, 700, -40}, 9);
  Grab(slur, F::kSlur, 3, 0);
  // The start handle takes its control point along.
  ASSERT_EQ(Drag(20, 10), 1);
  EXPECT_EQ(Points(slur), (std::vector<int>{320, -30, 370, -70, 650, -80, 700, -40}));
  // Past the end: P0 is again the left end.
  ASSERT_EQ(Drag(500, 0), 1);
  const std::vector<int> p = Points(slur);
  EXPECT_LT(p[0], p[6]);
  EXPECT_EQ(p[0], 700);
  EXPECT_EQ(p[6], 820);
  // The box holds the four points; the control points swapped too.
  EXPECT_EQ(Box(slur), (Rect16{650, -80, 870, -30}));
  // The x fields follow the chords the ends now reach.
  EXPECT_EQ(GetS16(Rec(slur), record_field::kXOffset), editor->GetSlurStartLimit(0, slur) - 650);
  EXPECT_EQ(GetS16(Rec(end), record_field::kXOffset),
            editor->GetSlurEndLimit(0, slur) - GetS16(Rec(end), record_field::kBox));
}

// With the object frames shown a slur's ends carry guides, which the
// repaint of a handle step takes in on both sides.
TEST_F(Drags, ACurveHandleRepaintsTheGuidesOfShownFrames) {
  constexpr int kGuideReach = 30;
  for (const bool frames : {false, true}) {
    settings.drawObjectFrames = frames;
    const int slur = Curve(kTagSlur, {300, -40, 350, -80, 650, -80, 700, -40}, 9);
    Grab(slur, F::kSlur, 3, 1);
    Rect repaint{};
    ASSERT_EQ(Drag(0, -10, &repaint), 1);
    const StaffMetrics m = Metrics();
    EXPECT_EQ(repaint.left, m.pageX + 300 - (frames ? kGuideReach : 0)) << frames;
    EXPECT_EQ(repaint.right, m.pageX + 700 + (frames ? kGuideReach : 0)) << frames;
    PutRect(Rec(slur), record_field::kBox, {-100, 0, -90, 80});
  }
  settings.drawObjectFrames = false;
}

TEST_F(Drags, ATieHandleLeavesASlurEndOfTheSameIdAlone) {
  const int tie = Curve(kTagTieb, {300, 40, 320, 60, 480, 60, 500, 40}, 5);
  const int slurEnd = Curve(kTagSlurEnd, {300, -40, 350, -80, 650, -80, 700, -40}, 5);
  Set16(Rec(slurEnd), record_field::kXOffset, 123);
  Grab(tie, F::kTie, 3, 1);
  ASSERT_EQ(Drag(0, 15), 1);
  EXPECT_EQ(Points(tie)[3], 75);
  EXPECT_EQ(GetS16(Rec(slurEnd), record_field::kXOffset), 123);
}

TEST_F(Drags, HairpinHandlesTurnItRoundAndSwapCorners) {
  // Crescendo: its point at the left.
  const int pin = Put(kTagDyna, {400, 100, 600, 140});
  Rec(pin)[kHairpinSubtype] = kHairpinCrescendo;
  Grab(pin, F::kHairpin, 3, 1);
  ASSERT_EQ(Drag(300, 0), 1);
  EXPECT_EQ(Rec(pin)[kHairpinSubtype], kHairpinDecrescendo);
  EXPECT_EQ(Box(pin), (Rect16{600, 100, 700, 140}));

  // The upper corner of the open end dragged below the lower one.
  Rec(pin)[kHairpinSubtype] = kHairpinCrescendo;
  PutRect(Rec(pin), record_field::kBox, {400, 100, 600, 140});
  Grab(pin, F::kHairpin, 3, 0);
  ASSERT_EQ(Drag(0, 60), 1);
  EXPECT_EQ(editor->m_grabbedHandle, 2);
  EXPECT_EQ(Box(pin), (Rect16{400, 140, 600, 160}));
  // A handle step of no distance still reports a move.
  EXPECT_EQ(Drag(0, 0), 1);
}

TEST_F(Drags, ATrillEndDraggedPastItsStartBecomesTheOtherEnd) {
  const int trill = Put(kTagTril, {400, -60, 600, -30});
  Grab(trill, F::kTrill, 3, 1);
  EXPECT_EQ(Drag(0, 20), 0);  // only the horizontal step counts
  Rect repaint;
  ASSERT_EQ(Drag(-250, 0, &repaint), 1);
  EXPECT_EQ(editor->m_grabbedHandle, 0);
  EXPECT_EQ(Box(trill), (Rect16{350, -60, 400, -30}));
  ASSERT_EQ(Drag(45, 0, &repaint), 1);
  EXPECT_EQ(Box(trill), (Rect16{395, -60, 400, -30}));
  // Narrower than its sign: the whole sign is repainted, the record stays narrow.
  const StaffMetrics m = Metrics();
  const int sign = GlyphMetrics(&m).GetGlyphWidth(NotaTrillSignGlyph(Rec(trill)[kMarkSubtype]), 0);
  ASSERT_GT(sign, 5);
  EXPECT_GE(repaint.right - m.pageX, 395 + sign);
}

TEST_F(Drags, AWholeTupletKeepsManualHeightsOffZero) {
  const int tuplet = Put(kTagTupl, {400, -80, 600, -40});
  Set16(Rec(tuplet), kLeftHeight, 10);
  Set16(Rec(tuplet), kRightHeight, 25);
  Grab(tuplet, F::kTuplet, 2);
  ASSERT_EQ(Drag(50, -10), 1);
  EXPECT_EQ(GetS16(Rec(tuplet), kLeftHeight), -1);
  EXPECT_EQ(GetS16(Rec(tuplet), kRightHeight), 15);
  EXPECT_EQ(Box(tuplet), (Rect16{400, -90, 600, -50}));  // vertically only
}

TEST_F(Drags, ATextDraggedOffTheStaffKeepsItsPlaceAndStoresTheCorrection) {
  const int text = Put(kTagText, {10, -60, 110, -30});
  Grab(text, F::kText, 2);
  ASSERT_EQ(Drag(-100, 0), 1);
  EXPECT_EQ(Box(text), (Rect16{-90, -60, 10, -30}));
  EXPECT_EQ(GetS16(Rec(text), record_field::kXOffset), 90);
}

TEST_F(Drags, ABarlineMovesInEveryStaffOfTheSystem) {
  for (int staff : {1, 0}) {
    StoSeekStaff(store, 0, staff);
    std::uint8_t* b = StoInsertRecordAtX(store, 0, 800, 32, StoFindTagType(kTagBarl));
    ASSERT_NE(b, nullptr);
    PutRect(b, record_field::kBox, {800, 0, 800, 80});
    Set16(b, kMarkSubtype, 3);
  }
  StoSeekStaff(store, 0, 0);
  const int bar = FindTag(kTagBarl);
  Grab(bar, F::kBarline, 2);
  Rect repaint;
  ASSERT_EQ(Drag(40, 30, &repaint), 1);
  EXPECT_EQ(Box(bar).left, 840);
  StoSeekStaff(store, 0, 1);
  EXPECT_EQ(GetRect(Rec(FindTag(kTagBarl)), record_field::kBox).left, 840);
  StoSeekStaff(store, 0, 0);
  // Both staves are in the repaint rectangle.
  EXPECT_GT(repaint.bottom - repaint.top, 160);
}

// Dropped in Edit Shape mode 200 units right, from before the staff's first
// chord to between its first and second: the record is filed there.
struct DroppedMarks : Drags {
  void SetUp() override {
    Drags::SetUp();
    NotaRegisterAllInserters();
    saved = NotaPalettes().Mode();
  }
  void TearDown() override {
    NotaPalettes().SetFlagBits(~0u, saved);
    Drags::TearDown();
  }
  void Chords() {
    StoSeekStaff(store, 0, 0);
    AddChord({600, {130}});
    AddChord({900, {130}});
    LayOutStaff();
  }
  void DropAndExpectFiled(RecordTag tag, int family) {
    const int at = FindTag(tag);
    ASSERT_GE(at, 0);
    ASSERT_LT(at, FindTag(kTagVrte));
    NotaPalettes().SetFlagBits(edit_mode::kModeMask, edit_mode::kEditShape);
    editor->m_grabbedBox = Box(at);
    Grab(at, family, 2);
    ASSERT_EQ(Drag(200, 0), 1);
    Rect r;
    EXPECT_EQ(editor->DropGrabbedObject(&r, false, nullptr), 1);
    EXPECT_GT(FindTag(tag), FindTag(kTagVrte));
    EXPECT_LT(FindTag(tag), FindTag(kTagVrte, 1));
    EXPECT_EQ(qv::test::StaffProblem(store->cursors[0].pStaff), "");
  }
  std::uint32_t saved = 0;
};

// In every staff of the system.
TEST_F(DroppedMarks, ABarline) {
  for (int staff : {1, 0}) {
    StoSeekStaff(store, 0, staff);
    std::uint8_t* b = StoInsertRecordAtX(store, 0, 500, 32, StoFindTagType(kTagBarl));
    ASSERT_NE(b, nullptr);
    PutRect(b, record_field::kBox, {500, 0, 500, 80});
    Set16(b, barl_field::kLinkId, 5);
    Set16(b, kMarkSubtype, 3);
  }
  Chords();
  DropAndExpectFiled(kTagBarl, F::kBarline);
  EXPECT_EQ(Box(FindTag(kTagBarl)).left, 700);
}

// A pedal mark sounds where it is filed.
TEST_F(DroppedMarks, APedalMark) {
  constexpr int kPedalCommand = 16532;  // the technique catalog's Pedal
  Chords();
  const StaffMetrics m = Metrics();
  settings.editMode = edit_mode::kInsert;
  ASSERT_EQ(editor->InsertTechniqueMark(kPedalCommand, Rect{m.pageX + 500, m.pageY + 100, 0, 0}), 1);
  DropAndExpectFiled(kTagPedl, kPedalCommand);
}

TEST_F(DroppedMarks, ARepeatWord) {
  std::uint8_t* w = StoInsertRecordAtX(store, 0, 500, static_cast<int>(mark_field::kSize), StoFindTagType(kTagRepe));
  ASSERT_NE(w, nullptr);
  PutRect(w, record_field::kBox, {500, -60, 540, -30});
  Set16(w, record_field::kXOffset, 0);
  Chords();
  DropAndExpectFiled(kTagRepe, F::kRepeatWord);
}

TEST_F(Drags, AChordStopsOneUnitClearOfItsNeighbourAndSaysSo) {
  const int a = AddChord({300, {130}});
  const int b = AddChord({600, {132}});
  LayOutStaff();
  const Rect16 next = Box(b);
  Grab(a, F::kChord, 2);
  std::uint8_t corrected = 0;
  ASSERT_EQ(Drag(100, 40, nullptr, &corrected), 1);  // free: no correction
  EXPECT_EQ(corrected, 0);
  EXPECT_EQ(editor->m_lastDragPoint.y, 1000);  // sideways only
  ASSERT_EQ(Drag(400, 0, nullptr, &corrected), 1);
  EXPECT_EQ(corrected, 1);
  EXPECT_EQ(Box(a).right, next.left - 1);
  // The chord's stem went along.
  EXPECT_EQ(GetRect(Rec(a + static_cast<int>(field::kVrteSize)), record_field::kBox).right, next.left - 1);
}

TEST_F(Drags, ABeamEndDraggedUpSlopesTheBeamAndKeepsItsHeightsManual) {
  const int a = AddChord({400, {131}, 5}), b = AddChord({600, {131}, 5});
  BeamStems({a + static_cast<int>(field::kVrteSize), b + static_cast<int>(field::kVrteSize)}, field::kStemUp, 3);
  LayOutStaff();
  const int beam = FindTag(kTagBeam);
  ASSERT_GE(beam, 0);
  Rect line;
  ASSERT_GE(editor->GetBeamLine(0, beam, line, Metrics(), 0, false), 0);
  ASSERT_EQ(line.top, line.bottom) << "a level beam to start from";
  Grab(beam, F::kBeam, 3, 0);
  EXPECT_EQ(Drag(30, 0), 0);  // only the vertical step counts
  ASSERT_EQ(Drag(0, -6), 1);
  EXPECT_EQ(Rec(beam)[kSlopeByte] & kSlopeBits, kLeftHigher);
  EXPECT_EQ(GetS16(Rec(beam), kLeftHeight), line.top - 6);
  EXPECT_EQ(GetS16(Rec(beam), kRightHeight), line.bottom);
  // An end brought to 0 is stored as -1: 0 would read as placed automatically.
  Grab(beam, F::kBeam, 3, 1);
  ASSERT_EQ(Drag(0, -line.bottom), 1);
  EXPECT_EQ(GetS16(Rec(beam), kRightHeight), kManualZeroHeight);
}

// The first stem of a beam (its record before the beam's) reaches the beam's
// start: a press on that end grabs the end's handle, not the stem's chord.
TEST_F(Drags, APressOnABeamsEndGrabsItsHandleOverTheStemBelow) {
  const int a = AddChord({400, {131}, 5}), b = AddChord({600, {131}, 5});
  BeamStems({a + static_cast<int>(field::kVrteSize), b + static_cast<int>(field::kVrteSize)}, field::kStemUp, 3);
  LayOutStaff();
  const int beam = FindTag(kTagBeam), firstStem = FindTag(kTagStem);
  const Rect16 box = Box(beam);
  const std::int16_t y = static_cast<std::int16_t>((box.top + box.bottom) / 2);
  // The stem's box up to the beam, over the beam's start.
  PutRect(Rec(firstStem), record_field::kBox,
          Rect16{static_cast<std::int16_t>(box.left - 4), y, static_cast<std::int16_t>(box.left + 4), 40});
  const StaffMetrics m = Metrics();
  Rect r;
  editor->m_dragState = 1;
  ASSERT_EQ(editor->GrabObjectAt(m.pageX + box.left, m.pageY + y, &r, nullptr), 1);
  EXPECT_EQ(editor->m_grabbedRecord, beam);
  EXPECT_EQ(editor->m_grabFamily, palette::kLeftBeam);
  EXPECT_EQ(editor->m_dragState, 3);
  EXPECT_EQ(editor->m_grabbedHandle, 0);
  ASSERT_EQ(editor->DropGrabbedObject(&r, false, nullptr), 1);
  // Off the beam's ends the stem's chord is grabbed whole.
  editor->m_dragState = 1;
  ASSERT_EQ(editor->GrabObjectAt(m.pageX + box.left, m.pageY + 30, &r, nullptr), 1);
  EXPECT_EQ(editor->m_grabFamily, palette::kNoteBreve);
  EXPECT_EQ(editor->m_dragState, 2);
  EXPECT_EQ(editor->DropGrabbedObject(&r, false, nullptr), 1);
}

TEST_F(Drags, AMoveRefusedWithoutACorrectionPutsTheRecordBack) {
  // A clef grabbed at a place the check refuses outright: back where the
  // drag began, so the refused place is not kept.
  const int before = Put(kTagClef, {500, 0, 540, 80});
  const int clef = Put(kTagClef, {600, 0, 640, 80});
  Grab(clef, F::kClef, 2);
  // As if the drag had begun where this move ends, overlapping the other
  // clef: the check has nothing to correct by.
  editor->m_dragStartLeft = 520;
  Rect repaint{1, 2, 3, 4};
  EXPECT_EQ(Drag(-80, 0, &repaint), 0);
  EXPECT_EQ(Box(clef), (Rect16{600, 0, 640, 80}));
  EXPECT_EQ(repaint, (Rect{1, 2, 3, 4}));
  EXPECT_EQ(Box(before), (Rect16{500, 0, 540, 80}));
}

TEST_F(Drags, DroppingEndsEveryGrabAndClosesTheBracket) {
  Rect r;
  EXPECT_EQ(editor->DropGrabbedObject(&r, false, nullptr), 0);
  // A family without a drop of its own still lets go.
  const int key = Put(kTagKysg, {500, 0, 560, 80});
  Grab(key, 12345, 2);
  EXPECT_NE(editor->IsDragActive(), 0);
  EXPECT_EQ(editor->DropGrabbedObject(&r, false, nullptr), 1);
  EXPECT_EQ(editor->m_grabbedRecord, kNoGrabbedRecord);
  EXPECT_EQ(editor->m_dragState, 1);
  EXPECT_EQ(editor->IsDragActive(), 0);
}

// A chord dragged sideways takes the ends of its ties along; the tie keeps
// its side and the chord at its other end stays where it was.
TEST_F(Drags, ADroppedChordsTiesFollowItsHeads) {
  const struct {
    const char* what;
    bool moveStart;
    int dx;
  } cases[] = {{"the tie's start moved right", true, 120}, {"the tie's end moved left", false, -150}};
  int nth = 0;
  for (const auto& c : cases) {
    const int x = 300 + 1200 * nth;
    const int a = AddChord({x, {130}}), b = AddChord({x + 600, {130}});
    LayOutStaff();
    const auto noteOf = [&](int chord) { return StaffRecordView(store, 0).NoteOffsetsOf(chord + 24).front(); };
    TieRecords made;
    ASSERT_EQ(editor->AddTieAtNote(noteOf(a), -1, 1, true, &made), 1) << c.what;
    const std::vector<int> before = Points(made.first);
    const int side = editor->GetCurveSide(0, made.first);
    // The tie's records moved the later chord on.
    const int moved = FindTag(kTagVrte, 2 * nth + (c.moveStart ? 0 : 1));
    ASSERT_EQ(moved, c.moveStart ? a : b + 42) << c.what;
    Grab(moved, F::kChord, 2);
    ASSERT_EQ(Drag(c.dx, 0), 1) << c.what;
    Rect r;
    ASSERT_EQ(editor->DropGrabbedObject(&r, true, nullptr), 1) << c.what;
    const int start = FindTag(kTagTieb, nth), end = FindTag(kTagTieEnd, nth);
    ++nth;
    ASSERT_GE(start, 0);
    ASSERT_GE(end, 0);
    const std::vector<int> after = Points(start);
    // The moved end by the drag, the other end where it was (within a unit of rounding).
    const int movedEnd = c.moveStart ? 0 : 6, keptEnd = c.moveStart ? 6 : 0;
    EXPECT_NEAR(after[movedEnd] - before[movedEnd], c.dx, 2) << c.what;
    EXPECT_NEAR(after[keptEnd], before[keptEnd], 2) << c.what;
    EXPECT_EQ(editor->GetCurveSide(0, start), side) << c.what;
    // The end record is the start's copy.
    EXPECT_EQ(Points(end), after) << c.what;
  }
}

// A chord dropped past a mark is filed behind it, and its performance is
// rendered again: the mark now comes before it.
TEST_F(Drags, AChordDroppedPastAMarkIsFiledBehindItAndSoundsAgain) {
  const int chord = AddChord({300, {130}});
  const int mark = Put(kTagDyns, {500, 0, 560, 80});
  AddChord({900, {130}});
  LayOutStaff();
  ASSERT_LT(chord, mark);
  CountingPlayback playback;
  Grab(chord, F::kChord, 2);
  ASSERT_EQ(Drag(300, 0), 1);
  Rect r;
  ASSERT_EQ(editor->DropGrabbedObject(&r, true, nullptr), 1);
  EXPECT_LT(FindTag(kTagDyns), FindTag(kTagVrte, 0));
  EXPECT_EQ(playback.count, 1);
}

// A dropped beam is laid out on its stored line: a mixed group keeps each
// stem's side, and an end dragged up stays where the drag left it.
TEST_F(Drags, ADroppedBeamKeepsItsDraggedLineAndItsStemsSides) {
  std::vector<int> stems;
  for (int x : {300, 500, 700}) stems.push_back(AddChord({x, {130}, 5}) + static_cast<int>(field::kVrteSize));
  BeamStems(stems, field::kStemUp, 3);
  LayOutStaff();
  // The middle stem turned down by the user: the group is mixed.
  std::uint8_t* turned = Rec(FindTag(kTagStem, 1));
  turned[field::kStemFlags] =
      static_cast<std::uint8_t>((turned[field::kStemFlags] & ~field::kStemUp) | field::kStemDown);
  const int beam = FindTag(kTagBeam);
  Grab(beam, F::kBeam, 3, 1);
  ASSERT_EQ(Drag(0, -20), 1);
  const int right = GetS16(Rec(beam), kRightHeight);
  Rect r;
  ASSERT_EQ(editor->DropGrabbedObject(&r, true, nullptr), 1);
  EXPECT_EQ(GetS16(Rec(FindTag(kTagBeam)), kRightHeight), right);
  for (int n = 0; n < 3; ++n) {
    const StemView stem(Rec(FindTag(kTagStem, n)));
    EXPECT_EQ(stem.IsDown(), n == 1) << n;
  }
}

// The beam's part in the other staff of the system (same beam id) turns to
// the dropped beam's side.
TEST_F(Drags, ADroppedBeamTurnsItsPartInTheOtherStaff) {
  const auto beamed = [&](int staff, int direction) {
    StoSeekStaff(store, 0, staff);
    std::vector<int> stems;
    for (int x : {300, 500})
      stems.push_back(qv::test::AddChord(store, x, 0, {130}, false, 5) + static_cast<int>(field::kVrteSize));
    BeamStems(stems, direction, 3);
    LayOutStaff(4);
  };
  beamed(1, field::kStemDown);
  beamed(0, field::kStemUp);
  Grab(FindTag(kTagBeam), F::kBeam, 2);
  Rect r;
  ASSERT_EQ(editor->DropGrabbedObject(&r, true, nullptr), 1);
  EXPECT_EQ(StoGetStaffIndex(store, 0), 0);
  StoSeekStaff(store, 0, 1);
  for (int n = 0; n < 2; ++n) EXPECT_TRUE(StemView(Rec(FindTag(kTagStem, n))).IsUp()) << n;
  StoSeekStaff(store, 0, 0);
}

// A tuplet bracket's ends are handles, except in the flat style, which keeps
// the bracket level: there a press anywhere on it grabs the whole tuplet.
TEST_F(Drags, ATupletBracketsEndsAreHandlesUnlessItIsFlat) {
  const int tuplet = Put(kTagTupl, {300, -80, 700, -40});
  const StaffMetrics m = Metrics();
  const struct {
    int style, family, state, handle;
  } cases[] = {{kStyleRound, F::kTupletBracket, 3, 0}, {kStyleFlat, F::kTuplet, 2, -1}};
  for (const auto& c : cases) {
    settings.tupletStyle = c.style;
    editor->m_dragState = 1;
    Rect r;
    ASSERT_EQ(editor->GrabObjectAt(m.pageX + 301, m.pageY - 60, &r, nullptr), 1) << c.style;
    EXPECT_EQ(editor->m_grabbedRecord, tuplet) << c.style;
    EXPECT_EQ(editor->m_grabFamily, c.family) << c.style;
    EXPECT_EQ(editor->m_dragState, c.state) << c.style;
    EXPECT_EQ(editor->m_grabbedHandle, c.handle) << c.style;
    editor->DropGrabbedObject(&r, false, nullptr);
  }
  settings.tupletStyle = 0;
}

TEST_F(Drags, APressGrabsASlursEndHandleOrTheWholeCurve) {
  const int slur = Curve(kTagSlur, {300, -40, 350, -80, 650, -80, 700, -40});
  const StaffMetrics m = Metrics();
  Rect r;
  // Edit Shape off: nothing.
  editor->m_dragState = 0;
  EXPECT_EQ(editor->GrabObjectAt(m.pageX + 300, m.pageY - 40, &r, nullptr), 0);

  struct Case {
    const char* name;
    int x, y, state, handle;
  } cases[] = {
      {"on the start", 302, -38, 3, 0},
      {"near the end", 697, -42, 3, 3},
      {"on the curve's middle", 500, -72, 2, -1},
  };
  for (const Case& c : cases) {
    editor->m_dragState = 1;
    editor->m_grabbedBox = {};
    ASSERT_EQ(editor->GrabObjectAt(m.pageX + c.x, m.pageY + c.y, &r, nullptr), 1) << c.name;
    EXPECT_EQ(editor->m_grabbedRecord, slur) << c.name;
    // The box before the drag, for a drop that has to give it back.
    EXPECT_EQ(editor->m_grabbedBox, GetRect(Rec(slur), 8)) << c.name;
    EXPECT_EQ(editor->m_grabFamily, palette::kSlur) << c.name;
    EXPECT_EQ(editor->m_dragState, c.state) << c.name;
    EXPECT_EQ(editor->m_grabbedHandle, c.handle) << c.name;
    EXPECT_EQ(editor->DropGrabbedObject(&r, false, nullptr), 1) << c.name;
  }
  // Far from it: nothing.
  editor->m_dragState = 1;
  EXPECT_EQ(editor->GrabObjectAt(m.pageX + 1500, m.pageY + 300, &r, nullptr), 0);
}

}  // namespace
}  // namespace qv::notation::test
