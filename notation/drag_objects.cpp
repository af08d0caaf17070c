// Moving a grabbed object or handle with the mouse. Every move works on the
// difference to the last accepted point, changes the grabbed record in
// place and hands back the page rectangle to repaint; the drop settles the
// object for good.

#include <algorithm>
#include <vector>

#include "notation/drag_families.h"
#include "notation/glyph_metrics.h"
#include "notation/record_fields.h"
#include "notation/score_editor.h"
#include "notation/staff_access.h"
#include "notation/tie_slur_records.h"
#include "score/objects/arpeggio.h"
#include "score/objects/measure_walkers.h"
#include "score/objects/symbol_catalog.h"
#include "score/store/cursors.h"
#include "score/store/record_fields.h"
#include "score/store/records.h"
#include "score/store/spanning.h"

namespace qv::notation {

namespace F = drag_family;

// Turns mouse movement into edits of the grabbed record, by rules chosen from its family and from
// the drag state: 2 moves the whole object, 3 pulls one of its handles. An accepted step ends by
// storing its point as the base for the next difference. A step that returns 0 leaves that point
// alone, so the movement adds up until a later step is accepted. Repaint areas are unions of old
// and new boxes, and an all-zero rectangle counts as empty there, so that a union can be built up
// from nothing.
gdi::Rect NotaJoinRects(const gdi::Rect& a, const gdi::Rect& b) {
  const gdi::Rect none{};
  if (a == none) return b;
  if (b == none) return a;
  return {std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right), std::max(a.bottom, b.bottom)};
}

// Marks found in the line or technique catalogue follow the pedal rules; any other family comes
// back unchanged. The range test must precede the cast, since 65537 would otherwise be looked up
// as 1.
int NotaDragRuleFamily(int family) {
  if (family > 0 && family <= 0xFFFF &&
      (LineMarkCatalog().FindById(static_cast<std::uint16_t>(family)) >= 0 ||
       TechniqueMarkCatalog().FindById(static_cast<std::uint16_t>(family)) >= 0))
    return F::kPedal;
  return family;
}

namespace {

constexpr int kBarlineLevel = 128;
// The beam box reaches this share (in hundredths) of the staff height
// beyond the beam line, rounded, on the stems' side.
constexpr int kBeamReachPercent = 13;
constexpr int kHalfPercent = 50;
constexpr int kPercent = 100;
constexpr std::uint8_t kStemUpBit = 0x08;

Rect16 ReadBox(const std::uint8_t* r) { return GetRect(r, record_field::kBox); }
Rect ToPage(Rect r, const Point& origin) {
  r.Offset(origin.x, origin.y);
  return r;
}
// Boxes are stored as 16-bit values and the casts do not check, so coordinates must lie within
// -32768 to 32767.
void WriteBox(std::uint8_t* r, const Rect& b) {
  PutRect(r, record_field::kBox,
          {static_cast<std::int16_t>(b.left), static_cast<std::int16_t>(b.top), static_cast<std::int16_t>(b.right),
           static_cast<std::int16_t>(b.bottom)});
}

bool MovesHorizontallyOnly(int family) {
  return family == F::kClef || family == F::kTime || family == F::kKey || family == F::kBarline ||
         family == F::kArpeggio || family == F::kChord;
}

}  // namespace

// Returns 1 when the record changed, with the page area in out if that is given, and 0 when there
// is nothing to do. A record must be grabbed, and it is looked up through cursor 0. The flag
// behind corrected is set only for chords and is not cleared here, so the caller must initialise
// it.
int CScoreEditor::TrackDrag(int x, int y, Rect* out, const StaffMetrics& metrics, std::uint8_t* corrected) {
  if (m_grabbedRecord == kNoGrabbedRecord) return 0;
  Activate();
  const int family = NotaDragRuleFamily(m_grabFamily);
  // Replacing the coordinate, not just the difference, also keeps the stored point on its old
  // height when the step is accepted.
  if (MovesHorizontallyOnly(family)) y = m_lastDragPoint.y;
  if (family == F::kTuplet) x = m_lastDragPoint.x;
  int dx = x - m_lastDragPoint.x, dy = y - m_lastDragPoint.y;

  StaffRecordView view(GetStore(), 0);
  // The box is four 16-bit values, so this size covers all of it but nothing behind it. Branches
  // that need later fields ask for the record again.
  std::uint8_t* rec = view.At(m_grabbedRecord, static_cast<int>(record_field::kBox + 8));
  if (!rec) return 0;
  Point origin;
  GetStaffOrigin(origin, 0);
  const Rect before = ToRect(ReadBox(rec));
  // Captures x and y by reference, so a correction added to x before the call is stored too. From
  // 100 to 130 with a correction of -10 the object moves 20 and 120 is stored; if the mouse rests
  // at 130, the next step tries the remaining 10.
  const auto finish = [&](const Rect& repaint) {
    if (out) *out = repaint;
    m_lastDragPoint = {x, y};
    return 1;
  };

  // The placement check on the record moved by (dx, dy).
  const auto checkedMove = [&](bool textRule) {
    if (dx == 0 && dy == 0) return 0;
    Rect moved = before;
    moved.Offset(dx, dy);
    // The check is given no box, so the trial position has to be in the record before it runs.
    WriteBox(rec, moved);
    std::int32_t correction = 0;
    if (!CheckDragPosition(&correction)) {
      if (correction == 0) {
        // Refused outright: the record goes back where it was.
        WriteBox(rec, before);
        return 0;
      }
      // Text keeps the box at the mouse and records the correction as its x offset; other objects
      // have the box itself shifted.
      if (textRule) {
        Set16(rec, record_field::kXOffset, correction);
      } else {
        moved.Offset(correction, 0);
        WriteBox(rec, moved);
        x += correction;
      }
    }
    return finish(ToPage(NotaJoinRects(before, moved), origin));
  };

  const int state = m_dragState;
  switch (family) {
    case F::kClef:
    case F::kTime:
    case F::kKey:
    case F::kRepeatWord:
    case F::kDynamic:
    case F::kTempoWord:
    case F::kMetronome:
    case F::kGuitarChord:
      return state == 2 ? checkedMove(false) : 0;
    case F::kPedal:
      if (state == 2) return checkedMove(false);
      if (state != 3 || dx == 0 || !StoTagIs(rec, kTagPedd)) return 0;
      {
        // A change point slides along its line, kept a line spacing clear
        // of its neighbours; the drop files it at its new place.
        const std::vector<int> parts = StoSpanParts(GetStore(), 0, m_grabbedRecord);
        const std::size_t h = static_cast<std::size_t>(m_grabbedHandle);
        // Only inner points slide: with four parts, handles 1 and 2 pass, while 0 and 3 are
        // refused.
        if (m_grabbedHandle < 1 || h + 1 >= parts.size()) return 0;
        std::uint8_t* point = view.At(parts[h], static_cast<int>(span_field::kPartStyle) + 1);
        const std::uint8_t* next = view.At(parts[h + 1], static_cast<int>(span_field::kPartStyle) + 1);
        const std::uint8_t* previous =
            h > 1 ? view.At(parts[h - 1], static_cast<int>(span_field::kPartStyle) + 1) : nullptr;
        if (!point || !next) return 0;
        const int space = StoStaffLineSpace(GetStore(), 0);
        // The first inner point has no previous one and is measured from the line's start at 0.
        // With neighbours at 40 and 100 and a spacing of 8 the range is 48 to 92, so a point at 60
        // pulled by 50 stops at 92.
        const int low = (previous ? Get16(previous, span_field::kPartOffset) : 0) + space;
        const int high = Get16(next, span_field::kPartOffset) - space;
        // Neighbours too close together leave no room, and std::clamp is undefined when its lower
        // bound exceeds the upper.
        if (low > high) return 0;
        const int to = std::clamp(Get16(point, span_field::kPartOffset) + dx, low, high);
        Set16(point, span_field::kPartOffset, static_cast<std::uint16_t>(to));
        return finish(ToPage(before, origin));
      }
    case F::kText:
      return state == 2 ? checkedMove(true) : 0;
    case F::kTuplet: {
      if (state != 2 || dy == 0) return 0;
      const int left = GetS16(rec, kLeftHeight), right = GetS16(rec, kRightHeight);
      // Two zero heights mean automatic placement, and then only the box moves. If either is set,
      // both shift by the same amount, which keeps the slope.
      if (left != 0 || right != 0) {
        const auto shifted = [&](int h) { return h + dy == 0 ? kManualZeroHeight : h + dy; };
        Set16(rec, kLeftHeight, shifted(left));
        Set16(rec, kRightHeight, shifted(right));
      }
      return checkedMove(false);
    }
    case F::kHairpin:
      if (state == 2) return checkedMove(false);
      if (state != 3) return 0;
      {
        Rect r = before;
        // A crescendo has its point on the left, a decrescendo on the right. Handle 1 is the
        // point; handles 0 and 2 are the upper and lower open ends, which move the open side along
        // as well.
        const bool crescendo = rec[kHairpinSubtype] != kHairpinDecrescendo;
        if (m_grabbedHandle == 0) r.top += dy;
        if (m_grabbedHandle == 2) r.bottom += dy;
        int& pointSide = crescendo ? r.left : r.right;
        int& openSide = crescendo ? r.right : r.left;
        (m_grabbedHandle == 1 ? pointSide : openSide) += dx;
        // Pulling one side past the other reverses the sign, and this must be seen before the box
        // is normalized. A crescendo from 10 to 50 whose point moves by 60 becomes a decrescendo
        // from 50 to 70, with its point still under the mouse.
        if (r.left > r.right) rec[kHairpinSubtype] = crescendo ? kHairpinDecrescendo : kHairpinCrescendo;
        // Once the open ends cross, 0 and 2 change places so that the mouse keeps hold of the same
        // end.
        if (r.top > r.bottom && (m_grabbedHandle == 0 || m_grabbedHandle == 2)) m_grabbedHandle = 2 - m_grabbedHandle;
        r.Normalize();
        WriteBox(rec, r);
        return finish(ToPage(NotaJoinRects(r, before), origin));
      }
    case F::kTrill:
      if (state == 2) return checkedMove(false);
      if (state != 3 || dx == 0) return 0;
      {
        Rect r = before;
        (m_grabbedHandle == 0 ? r.left : r.right) += dx;
        if (r.left > r.right) {
          // The ends have crossed, so the grabbed one is now the other handle.
          m_grabbedHandle = 1 - m_grabbedHandle;
          r.Normalize();
        }
        WriteBox(rec, r);
        Rect repaint = NotaJoinRects(r, before);
        // The sign is drawn from the left edge: a short trill repaints it whole.
        const int sign = NotaTrillSignGlyph(rec[kMarkSubtype]);
        repaint.right = std::max(repaint.right, r.left + GlyphMetrics(&metrics).GetGlyphWidth(sign, 0));
        return finish(ToPage(repaint, origin));
      }
    case F::kTie:
    case F::kSlur:
      if (state == 2) {
        if (dy == 0) return 0;
        for (int i = 0; i < 4; ++i) {
          // The points are stored as x, y pairs of 16-bit words, four bytes each; the 2 selects y.
          const std::size_t at = kCurvePointWords + 4 * static_cast<std::size_t>(i) + 2;
          Set16(rec, at, GetS16(rec, at) + dy);
        }
        Rect moved = before;
        moved.top += dy;
        moved.bottom += dy;
        WriteBox(rec, moved);
        // Extending the old box on the side of the movement covers both positions: for a dy of -5
        // only its top moves.
        Rect repaint = before;
        (dy < 0 ? repaint.top : repaint.bottom) += dy;
        repaint = ToPage(repaint, origin);
        // A whole curve moves only vertically, so the stored x stays as it was.
        x = m_lastDragPoint.x;
        Rect marks;
        // The staff's pending area and the chords under the curve are joined as they come, without
        // adding the staff origin.
        TakeStaffInvalidRect(0, &marks);
        Rect chords;
        SelectChordsUnderCurve(0, m_grabbedRecord, &chords);
        return finish(NotaJoinRects(NotaJoinRects(repaint, marks), chords));
      }
      if (state != 3 || m_grabbedHandle < 0 || m_grabbedHandle > 3) return 0;
      {
        // Asked for again at the full curve size, since the points lie outside what the first
        // lookup covered.
        std::uint8_t* c = view.At(m_grabbedRecord, static_cast<int>(kCurveRecordSize));
        if (!c) return 0;
        int p[8];
        for (std::size_t i = 0; i < 8; ++i) p[i] = GetS16(c, kCurvePointWords + 2 * i);
        const auto move = [&](int h) { p[2 * h] += dx, p[2 * h + 1] += dy; };
        move(m_grabbedHandle);
        // An end point takes its neighbouring control point along, which keeps the curve's
        // direction at that end.
        if (m_grabbedHandle == 0) move(1);
        if (m_grabbedHandle == 3) move(2);
        // Keeps the points running from left to right: when the ends cross, the whole order is
        // reversed, control points included.
        if (p[0] > p[6]) {
          std::swap(p[0], p[6]), std::swap(p[1], p[7]);
          std::swap(p[2], p[4]), std::swap(p[3], p[5]);
        }
        NotaWriteCurve(c, p);
        // Read back after the curve is written, because the x offset is counted from the new left
        // edge: a limit of 30 and a left edge of 45 give -15.
        const Rect after = ToRect(ReadBox(c));
        Set16(c, record_field::kXOffset, GetSlurStartLimit(0, m_grabbedRecord) - after.left);
        // Only a slur has an end record to follow.
        if (family == F::kSlur) {
          const int id = Get16(c, kCurveLinkId);
          // The end record lies further on in the same staff and carries the same link id; the
          // first match ends the search.
          for (int off = view.Next(m_grabbedRecord); off >= 0; off = view.Next(off)) {
            std::uint8_t* e = view.At(off, static_cast<int>(kCurveRecordSize));
            if (e && StoTagIs(e, kTagSlurEnd) && Get16(e, kCurveLinkId) == id) {
              Set16(e, record_field::kXOffset, GetSlurEndLimit(0, m_grabbedRecord) - GetS16(e, record_field::kBox));
              break;
            }
          }
        }
        Rect repaint = ToPage(NotaJoinRects(before, after), origin);
        Rect marks;
        TakeStaffInvalidRect(0, &marks);
        Rect chords;
        SelectChordsUnderCurve(0, m_grabbedRecord, &chords);
        return finish(NotaJoinRects(NotaJoinRects(repaint, marks), chords));
      }
    case F::kBarline: {
      if (state != 2 || dx == 0) return 0;
      const int number = Get16(rec, kMarkSubtype);
      Rect probe = before;
      probe.Offset(dx, 0);
      // The new position is only tried on the grabbed barline and taken back before the real move.
      // The loop below moves the barline on each staff, this one included, and would otherwise
      // shift it twice.
      WriteBox(rec, probe);
      std::int32_t correction = 0;
      if (!CheckDragPosition(&correction)) dx += correction, x += correction;
      WriteBox(rec, before);
      if (dx == 0) return 0;
      constexpr int kScratch = 3;
      Rect repaint{};
      if (SeekLevels(kScratch, 0, kBarlineLevel)) {
        for (int s = 0, n = GetStaffCount(kScratch); s < n; ++s) {
          if (!SeekStaff(kScratch, s)) continue;
          CObjectFinder finder(this, kScratch);
          // The barlines that belong together share a number; a staff without that number is
          // skipped. The walk uses cursor 3 and leaves it where it ended.
          const int off = finder.FindBarlineByNumber(number);
          std::uint8_t* b = off >= 0 ? StaffRecordView(GetStore(), kScratch).At(off) : nullptr;
          if (!b) continue;
          const Rect old = ToRect(ReadBox(b));
          Rect moved = old;
          moved.Offset(dx, 0);
          WriteBox(b, moved);
          // Each staff has its own origin, so its boxes are turned into page coordinates before
          // they are joined.
          Point o;
          GetStaffOrigin(o, kScratch);
          repaint = NotaJoinRects(repaint, ToPage(NotaJoinRects(old, moved), o));
        }
      }
      return finish(repaint);
    }
    case F::kArpeggio: {
      if (state != 2 || dx == 0) return 0;
      CArpgHandle arpeggio(this, 0, m_grabbedRecord);
      std::int32_t correction = 0;
      // The check takes a proposed box here, so the record stays untouched until MoveBy.
      Rect16 proposed = ReadBox(rec);
      proposed.left = static_cast<std::int16_t>(proposed.left + dx);
      proposed.right = static_cast<std::int16_t>(proposed.right + dx);
      if (!arpeggio.CheckMove(&proposed, &correction)) dx += correction, x += correction;
      if (dx == 0) return 0;
      Rect repaint{};
      arpeggio.MoveBy(dx, 0, &repaint);
      return finish(repaint);
    }
    case F::kChord: {
      if (state != 2 || dx == 0) return 0;
      Rect probe = before;
      probe.Offset(dx, 0);
      WriteBox(rec, probe);
      std::int32_t correction = 0;
      if (!CheckDragPosition(&correction)) {
        dx += correction, x += correction;
        if (corrected) *corrected = 1;
      }
      // The trial box is taken back so that the shift of the chord's records starts from the
      // original position.
      WriteBox(rec, before);
      if (dx == 0) return 0;
      Rect repaint{};
      ShiftChordRecords(0, m_grabbedRecord, dx, 0, repaint);
      return finish(repaint);
    }
    case F::kBeam:
    case F::kTupletBracket: {
      if (state != 3 || dy == 0 || m_grabbedHandle < 0 || m_grabbedHandle > 1) return 0;
      // Used as a segment, not a box: top is the height of the left end and bottom that of the
      // right, so top may be the larger.
      Rect line{};
      const bool beam = family == F::kBeam;
      int stemBits = 0;
      if (beam) {
        stemBits = GetBeamLine(0, m_grabbedRecord, line, metrics, 0, true);
        if (stemBits < 0) return 0;
      } else {
        GetTupletBracketLine(0, m_grabbedRecord, line, metrics);
      }
      rec = view.At(m_grabbedRecord, static_cast<int>(kRightHeight + 2));
      if (!rec) return 0;
      Rect box = before;
      const std::uint8_t slope = rec[kSlopeByte];
      if (m_grabbedHandle == 0) {
        line.top += dy;
        // The box edge to move depends on the slope before this step: if the right end was higher,
        // the left end is the lower one and lies at the bottom edge.
        if (beam) ((slope & kRightHigher) ? box.bottom : box.top) += dy;
      } else {
        line.bottom += dy;
        if (beam) ((slope & kLeftHigher) ? box.bottom : box.top) += dy;
      }
      // Both bits are cleared first, so a level line ends up with neither. As y grows downwards, a
      // top of 20 and a bottom of 26 mean that the left end is higher.
      std::uint8_t bits = rec[kSlopeByte] & static_cast<std::uint8_t>(~kSlopeBits);
      if (line.top < line.bottom) bits |= kLeftHigher;
      if (line.bottom < line.top) bits |= kRightHigher;
      rec[kSlopeByte] = bits;
      // 0 would read as automatic placement again.
      const auto height = [](int h) { return h == 0 ? kManualZeroHeight : h; };
      Set16(rec, kLeftHeight, height(line.top));
      Set16(rec, kRightHeight, height(line.bottom));
      Rect lineBox{line.left, std::min(line.top, line.bottom), line.right, std::max(line.top, line.bottom)};
      if (beam) {
        int chord = 0, stem = 0, note = 0;
        if (FindChordOfObject(0, m_grabbedRecord, chord, stem, note) >= 0 && stem > 0) FitStemsToBeamLine(stem, line);
        // Rounded before doubling: a staff height of 36 gives (468 + 50) / 100 = 5 and a reach of
        // 10.
        const int reach = 2 * ((kBeamReachPercent * metrics.pageHeight + kHalfPercent) / kPercent);
        // Stems that point up hang below the beam line, so the box then grows downwards, otherwise
        // upwards.
        const bool up = (stemBits & kStemUpBit) != 0;
        (up ? lineBox.bottom : lineBox.top) += up ? reach : -reach;
        box = NotaJoinRects(box, lineBox);
        box.Normalize();
        WriteBox(rec, box);
        Rect repaint = NotaJoinRects(box, before);
        repaint.Inflate(0, metrics.pageSpacing);
        return finish(ToPage(repaint, origin));
      }
      // Byte 4 is the record's length; a record too short for the placement field counts as placed
      // above. The box gets a staff height of room on the bracket's outer side and one spacing on
      // the other.
      const bool below = rec[4] > kTupletPlacement && (rec[kTupletPlacement] & kTupletBelow);
      lineBox.top -= below ? metrics.pageSpacing : metrics.pageHeight;
      lineBox.bottom += below ? metrics.pageHeight : metrics.pageSpacing;
      WriteBox(rec, lineBox);
      return finish(ToPage(lineBox, origin));
    }
    default:
      return 0;
  }
}

}  // namespace qv::notation
