// Selecting with the mouse and, in Edit Shape mode, grabbing the object or
// the handle under a press. A grab opens the edit bracket that the drop
// closes, so the whole gesture is one undo step.

#include <algorithm>
#include <climits>
#include <cstdlib>

#include "notation/edit/bounded_records.h"
#include "notation/edit/drag_families.h"
#include "notation/edit/score_editor.h"
#include "notation/layout/curve_geometry.h"
#include "notation/layout/tie_slur_records.h"
#include "notation/layout/tuplet_records.h"
#include "notation/metrics/palette_ids.h"
#include "notation/metrics/staff_access.h"
#include "notation/record_fields.h"
#include "score/objects/score_access.h"
#include "score/objects/symbol_catalog.h"
#include "score/objects/voice_handles.h"
#include "score/store/cursors.h"
#include "score/store/records.h"
#include "score/store/spanning.h"

namespace qv::notation {
namespace {

// Screen pixels, not page units: GrabObjectAt converts them through the mapping it is given, and
// without a mapping uses 3 as page units.
constexpr int kHandlePixels = 3;
// The band a curve is drawn in, in page units, on each side of its line.
constexpr int kCurveBand = 4;
constexpr int kReachOtherSystem = 255;  // reach codes below the same staff's 256
// Bits in the first byte of a block: the first goes on the staff block, the second on the system
// and page blocks above it.
constexpr std::uint8_t kMarkedWhole = 0x80, kHoldsMarks = 0x40;

// The reach is a square with its edges included, so with tolerance 3 a point off by 3 both ways
// still hits.
bool Near(int x, int y, int px, int py, int tolerance) {
  return std::abs(x - px) <= tolerance && std::abs(y - py) <= tolerance;
}

Rect16 Box16(const std::uint8_t* r) { return Rect16::FromRecord(RecordSpan(r)); }
Rect Box(const std::uint8_t* r) { return ToRect(Box16(r)); }

// A tie end counts as a start when it carries the across-break flag. The length is tested before
// the flag byte is read, so a shorter record is turned down without reading past its end.
bool IsCurveStart(const std::uint8_t* r) {
  return StoTagIs(r, kTagSlur) || StoTagIs(r, kTagTieb) ||
         (StoTagIs(r, kTagTieEnd) && RecordView(r).Length() > static_cast<int>(kCurveFlags) &&
          (r[kCurveFlags] & kCurveAcrossBreak));
}

// The handle of a record's box under a staff-relative point, -1 for none.
int HandleAt(const std::uint8_t* r, int family, int x, int y, int tolerance) {
  const Rect b = Box(r);
  const int midY = (b.top + b.bottom) / 2;
  switch (family) {
    case drag_family::kHairpin: {
      // A record too short to hold the subtype is taken as a decrescendo, with its point on the
      // right.
      const bool crescendo =
          RecordView(r).Length() > static_cast<int>(kHairpinSubtype) && r[kHairpinSubtype] != kHairpinDecrescendo;
      const int point = crescendo ? b.left : b.right, open = crescendo ? b.right : b.left;
      // Handle 1 is the point, 0 and 2 the upper and lower tips of the open end. A crescendo with
      // left 10, right 50, top 0, bottom 8 has 1 at (10,4), 0 at (50,0) and 2 at (50,8). In a box
      // small enough for them to overlap, the point wins.
      if (Near(x, y, point, midY, tolerance)) return 1;
      if (Near(x, y, open, b.top, tolerance)) return 0;
      if (Near(x, y, open, b.bottom, tolerance)) return 2;
      return -1;
    }
    case drag_family::kTrill:
      // Just the right end can be pulled. The height isn't tested here; the caller has already
      // found the point inside the box.
      return std::abs(x - b.right) <= tolerance ? 1 : -1;
    case drag_family::kTupletBracket:
    case drag_family::kBeam:
      // Handle 0 is the left end and 1 the right. When the box is so narrow that both are in
      // reach, the left one is taken.
      if (std::abs(x - b.left) <= tolerance) return 0;
      if (std::abs(x - b.right) <= tolerance) return 1;
      return -1;
    default:
      return -1;
  }
}

}  // namespace

// Maps a record to the family that decides how it is dragged. The two catalogs are asked before
// the table, so a mark found there is dragged like a pedal line whatever the table says of its
// tag. The table has no slur or tie tags; GrabObjectAt finds curves in a pass of its own.
int NotaDragFamilyOfTag(const std::uint8_t* record) {
  using namespace palette;
  namespace F = drag_family;
  const RecordTag tag = RecordTag::Of(record);
  const int subtype = NotaMarkSubtype(record);
  for (const CSymbolCatalog* catalog : {&LineMarkCatalog(), &TechniqueMarkCatalog()}) {
    const int i = catalog->FindByTag(tag, subtype);
    if (i >= 0) return F::kPedal;
  }
  struct Entry {
    RecordTag tag;
    int family;
  };
  static const Entry kTable[] = {
      {kTagTemk, F::kMetronome},   {kTagKysg, F::kKey},       {kTagArpg, F::kArpeggio},   {kTagTmsg, F::kTime},
      {kTagGuch, F::kGuitarChord}, {kTagClef, F::kClef},      {kTagRepe, F::kRepeatWord}, {kTagDyna, F::kHairpin},
      {kTagPedd, F::kPedal},       {kTagTemp, F::kTempoWord}, {kTagDyns, F::kDynamic},    {kTagText, F::kText},
      {kTagStem, F::kChord},       {kTagBarl, F::kBarline},   {kTagTril, F::kTrill},      {kTagTupl, F::kTupletBracket},
      {kTagBeam, F::kBeam},
  };
  for (const Entry& e : kTable)
    if (tag == e.tag) return e.family;
  return kNoGrabFamily;
}

// Returns 0 when nothing was marked, else 1 plus the count of marked blocks. On return rect no
// longer holds the selection band but the area to repaint, which is empty when nothing changed.
int CScoreEditor::SelectInRect(int cursor, Rect& rect, bool clearFirst, int voiceFilter) {
  Activate();
  Rect cleared{};
  int before = 0;
  if (clearFirst) before = TakeInvalidRect(cursor, &cleared);
  // The band is put in order on a copy, since a drag up or to the left gives a rect with its sides
  // swapped.
  Rect band = rect;
  band.Normalize();
  int result = 0;
  Rect marked = band;
  if (RectCoversSystems(cursor, band)) {
    MarkSystemsInRect(cursor, marked);
    result = m_markedBlockCount > 0 ? 1 + m_markedBlockCount : 0;
  } else {
    result = SelectRecordsInRect(cursor, marked, false, voiceFilter) > 1 ? 1 + m_markedBlockCount : 0;
  }
  if (result == 0) marked = {};
  // Nothing changed: nothing to repaint.
  if (marked == cleared && (before > 1) == (result > 1)) {
    rect = {};
    return result;
  }
  // The repaint has to cover both the old marks taken away and the new ones, widened by the
  // margin: a joined area from 200 to 300 across becomes 100 to 400.
  const Rect total = NotaJoinRects(marked, cleared);
  constexpr int kMargin = 100;
  rect = {total.left - kMargin, total.top - kMargin, total.right + kMargin, total.bottom + kMargin};
  return result;
}

// Marks the chords a curve spans, with their stems, and returns how many chords were marked. The
// count in m_markedBlockCount starts again from 0 even when no curve is found, but marks already
// set on other records stay.
int CScoreEditor::SelectChordsUnderCurve(int cursor, int curve, Rect* out) {
  m_markedBlockCount = 0;
  StaffRecordView view(GetStore(), cursor);
  const std::uint8_t* c = view.At(curve, static_cast<int>(kCurveRecordSize));
  if (out) *out = {};
  if (!c) return 0;
  int from = 0, to = 0;
  if (StoTagIs(c, kTagSlur)) {
    from = GetSlurStartLimit(cursor, curve);
    to = GetSlurEndLimit(cursor, curve);
  } else {
    // The points are pairs of 16-bit words, x then y, so 12 bytes on is the x of the fourth point.
    // The ends may be stored right to left, hence the swap.
    from = GetS16(c, kCurvePointWords);
    to = GetS16(c, kCurvePointWords + 12);
    if (from > to) std::swap(from, to);
  }
  Rect total{};
  for (int off = 0; off >= 0; off = view.Next(off)) {
    std::uint8_t* r = view.At(off);
    if (!r || !StoTagIs(r, kTagVrte)) continue;
    const Rect b = Box(r);
    // A chord is judged by its left edge alone, both limits included: for 100 to 200, one starting
    // at 200 is marked and one reaching from 95 to 110 is not.
    if (b.left < from || b.left > to) continue;
    r[field::kFlags] |= field::kFlagSelected;
    for (int stem : view.StemsOf(off))
      if (std::uint8_t* s = view.At(stem)) s[field::kFlags] |= field::kFlagSelected;
    // The first box starts the union by itself, so the empty starting rect doesn't take part in
    // it.
    total = m_markedBlockCount == 0 ? b : NotaJoinRects(total, b);
    ++m_markedBlockCount;
  }
  if (m_markedBlockCount > 0) {
    if (std::uint8_t* block = GetStaffBlock(cursor)) block[0] |= kMarkedWhole;
    if (std::uint8_t* sys = GetSystemBlock(cursor)) sys[0] |= kHoldsMarks;
    if (std::uint8_t* page = GetPageBlock(cursor)) page[0] |= kHoldsMarks;
    Point origin;
    GetStaffOrigin(origin, cursor);
    // Record boxes are relative to the staff; callers get page coordinates.
    total.Offset(origin.x, origin.y);
  }
  if (out) *out = total;
  return m_markedBlockCount;
}

// Returns 1 with an edit left open when something was grabbed, else 0. In m_dragState, 0 turns
// grabbing off, 1 is a press that holds nothing, 2 a record held whole and 3 one held by a handle.
int CScoreEditor::GrabObjectAt(int x, int y, Rect* out, const ScaleFactor* mapping) {
  if (m_dragState == 0) return 0;
  Activate();
  m_grabPoint = {x, y};
  m_lastDragPoint = {x, y};
  m_dragState = 1;
  m_grabbedHandle = -1;
  // At a large zoom three pixels can scale down to 0 units; at least 1 is kept so that handles can
  // still be hit.
  const int tolerance = std::max(1, mapping ? mapping->Unscale(kHandlePixels) : kHandlePixels);
  Point origin;
  GetStaffOrigin(origin, 0);
  const int sx = x - origin.x, sy = y - origin.y;
  StaffRecordView view(GetStore(), 0);
  int grabbed = -1, family = kNoGrabFamily, state = 0, handle = -1;

  // Curves first: a handle, else the curve's drawn band.
  for (int off = 0; off >= 0 && grabbed < 0; off = view.Next(off)) {
    const std::uint8_t* r = view.At(off, static_cast<int>(kCurveRecordSize));
    if (!r || !IsCurveStart(r)) continue;
    std::int32_t p[8];
    for (std::size_t i = 0; i < 8; ++i) p[i] = GetS16(r, kCurvePointWords + 2 * i);
    const bool slur = StoTagIs(r, kTagSlur);
    for (int h = 0; h < 4 && grabbed < 0; ++h) {
      // A tie offers its two inner points alone; its ends can't be pulled. A slur offers all four.
      if (!slur && (h == 0 || h == 3)) continue;
      if (Near(sx, sy, p[2 * h], p[2 * h + 1], tolerance)) grabbed = off, state = 3, handle = h;
    }
    // The box is a quick first test, then the distance to the line decides: with a tolerance of 3
    // the band is 7 units on each side. The first curve hit ends the pass, even if a later one has
    // a handle here.
    if (grabbed < 0 && Box16(r).ContainsInclusive(sx, sy) && NotaHitTestCurve({sx, sy}, p, kCurveBand + tolerance))
      grabbed = off, state = 2;
    if (grabbed >= 0) family = slur ? palette::kSlur : palette::kTie;
  }
  // Then every other record with a box, by its tag. A handle under the point
  // wins over a record grabbed whole before it: a beam's end lies on its
  // last stem.
  for (int off = 0; off >= 0 && state != 3; off = view.Next(off)) {
    const std::uint8_t* r = view.At(off);
    if (!r || !StoHasRect(r) || !Box16(r).ContainsInclusive(sx, sy)) continue;
    int f = NotaDragFamilyOfTag(r);
    if (f == kNoGrabFamily) continue;
    // A flat bracket stays level: it is moved whole, its ends have no handles.
    if (f == drag_family::kTupletBracket && (Settings().tupletStyle & kStyleFlat)) f = drag_family::kTuplet;
    int h = HandleAt(r, f, sx, sy, tolerance);
    if (StoTagIs(r, kTagPedd)) {
      // A pedal line's change points are its handles, 1 on; the notch is
      // one line spacing wide on each side.
      const Rect b = Box(r);
      // Change points answer in the lower half of the box. Doubling y avoids rounding the middle:
      // for top 10 and bottom 21, y 15 gives 30 against 31 and misses, while 16 gives 32 and hits.
      h = sy * 2 >= b.top + b.bottom
              ? StoFindPedalPointAt(GetStore(), off, sx, std::max(tolerance, StoStaffLineSpace(GetStore(), 0)))
              : -1;
    }
    // Among records hit whole the first in store order is kept; a later one replaces it only
    // through a handle.
    if (grabbed >= 0 && h < 0) continue;
    int at = off;
    if (f == drag_family::kChord) {
      // A stem drags its whole chord.
      at = NotaVoiceOfStem(view, off);
      if (at < 0) continue;
    } else if (f == drag_family::kTupletBracket && h < 0) {
      f = drag_family::kTuplet;
    }
    grabbed = at, family = f, handle = h, state = h >= 0 ? 3 : 2;
  }
  // Nothing was hit: the state stays 1 and no edit has been opened.
  if (grabbed < 0 || family == kNoGrabFamily) return 0;

  const std::uint8_t* r = view.At(grabbed);
  int kind = kEditStaff;
  if (family == drag_family::kBarline) {
    // A barline moved under a glissando to another system changes that one too.
    const int reach = GetSystemGlissandoReach(0);
    // Codes 1 to 255 widen the edit to the whole store; 256, the same staff, needs no more than
    // the system.
    kind = reach >= 1 && reach <= kReachOtherSystem ? kEditWholeStore : kEditSystem;
  } else if (family == drag_family::kClef || family == drag_family::kKey || family == drag_family::kTime) {
    // Their drop lines the signatures of every staff of the system up again.
    kind = kEditSystem;
  }
  BeginEdit(kind);
  m_holdingDragEdit = true;
  m_grabbedRecord = grabbed;
  m_grabFamily = family;
  m_grabbedHandle = handle;
  m_dragState = state;
  // Kept relative to the staff, unlike the box handed back through out, which is moved to page
  // coordinates below.
  m_grabbedBox = Box16(r);
  Rect box = Box(r);
  m_dragStartLeft = static_cast<std::int16_t>(box.left);
  m_dragStartRight = static_cast<std::int16_t>(box.right);
  if (family == palette::kSlur || family == palette::kTie) {
    Rect chords;
    // Comes after BeginEdit so that the flags it sets fall inside the edit bracket.
    SelectChordsUnderCurve(0, grabbed, &chords);
  }
  box.Offset(origin.x, origin.y);
  if (out) *out = box;
  return 1;
}

// Toggles the stem under the point. Returns -1 when there is no stem to toggle, 1 when the system
// held no marks before, and otherwise 2 for a stem added to the selection or 0 for one taken out.
int CScoreEditor::SelectAtPoint(int x, int y, Rect* out) {
  Activate();
  if (out) *out = {};
  const int stemOffset = CStemHandle(this, 0, -1).FindAt(x, y);
  StaffRecordView staff(GetStore(), 0);
  std::uint8_t* stem = stemOffset >= 0 ? staff.At(stemOffset, static_cast<int>(field::kStemSize)) : nullptr;
  std::uint8_t* staffBlock = GetStaffBlock(0);
  std::uint8_t* system = GetSystemBlock(0);
  std::uint8_t* page = GetPageBlock(0);
  if (!stem || !StoTagIs(stem, kTagStem) || !staffBlock || !system || !page) return -1;
  // Has to be read before the flags change below, because the return value depends on the state
  // before the press.
  const bool heldMarks = (system[0] & kHoldsMarks) != 0;
  // The chord record that governs the stem: the last one before it.
  int chord = -1;
  for (int off = 0; off >= 0 && off < stemOffset; off = staff.Next(off))
    if (const std::uint8_t* r = staff.At(off); r && (StoTagIs(r, kTagVrte) || StoTagIs(r, kTagGrcn))) chord = off;
  const bool select = !(stem[field::kFlags] & field::kFlagSelected);
  // The chord takes the same state as the stem. With no chord before the stem the second entry is
  // null and is skipped.
  for (std::uint8_t* r : {stem, chord >= 0 ? staff.At(chord) : nullptr}) {
    if (!r) continue;
    if (select) r[field::kFlags] |= field::kFlagSelected;
    else r[field::kFlags] &= static_cast<std::uint8_t>(~field::kFlagSelected);
  }
  if (select) {
    staffBlock[0] |= kMarkedWhole;
    system[0] |= kHoldsMarks;
    page[0] |= kHoldsMarks;
  } else if (CountSelectedStems(0) == 0) {
    staffBlock[0] &= static_cast<std::uint8_t>(~kMarkedWhole);
    system[0] &= static_cast<std::uint8_t>(~kHoldsMarks);
    page[0] &= static_cast<std::uint8_t>(~kHoldsMarks);
  }
  if (out) {
    Point origin;
    GetStaffOrigin(origin, 0);
    *out = Box(staff.At(stemOffset));
    out->Offset(origin.x, origin.y);
  }
  if (!heldMarks) return 1;
  return select ? 2 : 0;
}

// Puts the cursor on the staff nearest to the point by height; x plays no part. Returns 1 with the
// cursor moved, or 0 with it put back where it was.
int CScoreEditor::OpenStaffAt(int cursor, Point point) {
  Activate();
  ScoreStore* store = GetStore();
  CursorPosition saved;
  if (!StoSaveCursorPosition(store, cursor, saved)) return 0;
  int bestSystem = -1, bestStaff = -1, bestDistance = INT_MAX;
  for (int sys = 0, systems = GetSystemCount(cursor); sys < systems; ++sys) {
    // The seek must come before GetStaffCount, which counts the staves at the cursor's system.
    if (!SeekSystem(cursor, sys)) continue;
    for (int st = 0, staves = GetStaffCount(cursor); st < staves; ++st) {
      Rect r{};
      if (!SeekStaff(cursor, st) || !GetStaffRect(cursor, &r)) continue;
      // The bottom edge is outside the staff, hence the 1. For top 100 and bottom 140, y 95 is 5
      // away, 139 is 0 and 140 is 1.
      const int distance = point.y < r.top ? r.top - point.y : point.y >= r.bottom ? point.y - r.bottom + 1 : 0;
      // Strictly less, so of two staves equally far away the earlier one is kept.
      if (distance < bestDistance) bestDistance = distance, bestSystem = sys, bestStaff = st;
    }
  }
  // The search has left the cursor on the last place it visited, so the best staff has to be
  // sought again.
  if (bestSystem < 0 || !SeekSystem(cursor, bestSystem) || !SeekStaff(cursor, bestStaff)) {
    StoRestoreCursorPosition(store, cursor, saved);
    return 0;
  }
  return 1;
}

}  // namespace qv::notation
