/*
 * Reworks slur records in place through offsets into the staff's bytes. The beam pass raises a
 * slur that bulges upwards, along with its end record, when it crosses one of the last two beams
 * met. The page-turn pass deletes a slur that ends at the staff's first chord or covers just its
 * last one; in the latter case it then ties the note near the slur's start. Deleting or inserting
 * bytes moves what follows, so views are rebuilt and offsets corrected before the scan resumes.
 */
#include "recognition/finish/slur_passes.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "notation/edit/score_editor.h"
#include "notation/metrics/staff_access.h"
#include "recognition/finish/passes_internal.h"
#include "score/objects/measure_walkers.h"
#include "score/store/geometry.h"
#include "score/store/records.h"
#include "score/store/records/all.h"

namespace qv::rec {

using namespace detail;

namespace {

// How far left of a page-turn slur's start its note is looked for.
constexpr int kSlurNoteReach = 10;
// Tie sides as curve directions.
constexpr int kAbove = 0, kBelow = 1;

int CurveId(const std::uint8_t* curve) { return Get16(curve, curve_field::kId); }

}  // namespace

// Page y grows downwards, so a curve bulges upwards when its two control points have a smaller y
// sum than its ends: controls at 90 and ends at 100 give 180 < 200, hence 0. A flat curve counts
// as 1, and a record too short for its points gives -1.
int CurveDirection(std::span<const std::uint8_t> curve) {
  if (curve.size() < curve_field::kPointsEnd) return -1;
  const auto y = [&](int i) { return GetS16(curve.data(), curve_field::kPointY[i]); };
  // The control points bulge away from the notes.
  return y(1) + y(2) < y(0) + y(3) ? 0 : 1;
}

// Only the two latest beams and slurs are kept, and nothing is checked until two beams have been
// met. The earlier slur is tried first, and the first one that meets a beam ends the search
// whether or not it is moved.
int CSlurBeamPass::ProcessStaff() {
  StaffRecordView view(m_store, m_cursor);
  std::array<int, 2> beams{-1, -1}, slurs{-1, -1};
  const auto keep = [](std::array<int, 2>& last, int off) {
    last[0] = last[1];
    last[1] = off;
  };
  for (int off = 0; off >= 0; off = view.Next(off)) {
    const std::uint8_t* r = view.At(off);
    if (StoTagIs(r, kTagBeam) && view.At(off, record_field::kHeaderSize)) keep(beams, off);
    if (!Tagged(view, off, kTagSlur, curve_field::kSize)) continue;
    keep(slurs, off);
    if (beams[0] < 0) continue;
    for (int s : slurs) {
      std::uint8_t* slur = s < 0 ? nullptr : view.At(s, curve_field::kSize);
      if (!slur) continue;
      const auto beam = std::find_if(beams.begin(), beams.end(), [&](int b) {
        return Intersect(Normalised(BoxOf(slur)), Normalised(BoxOf(view.At(b))));
      });
      if (beam == beams.end()) continue;
      if (CurveDirection({slur, curve_field::kSize}) != 0) break;
      const Rect16 over = Normalised(BoxOf(view.At(*beam)));
      // The point deepest below the beam's top sets the lift: with the top at 50, points at y 60
      // and 55 give -10 and -5, and -10 is taken. Points outside the beam's width do not count.
      int shift = 0;
      for (int i = 0; i < 4; ++i) {
        const int x = GetS16(slur, curve_field::kPointX[i]), y = GetS16(slur, curve_field::kPointY[i]);
        if (x >= over.left && x <= over.right) shift = std::min(shift, over.top - y);
      }
      if (shift == 0) break;
      Rect16 box = BoxOf(slur);
      StoOffsetRect(box, 0, shift);
      const auto lift = [&](std::uint8_t* curve) {
        PutRect(curve, record_field::kBox, box);
        for (std::size_t y : curve_field::kPointY) Set16(curve, y, GetS16(curve, y) + shift);
      };
      lift(slur);
      // The end record with the slur's id gets the same box and shift, so that both go on
      // describing one curve.
      for (int e = view.Next(s); e >= 0; e = view.Next(e))
        if (std::uint8_t* end = Tagged(view, e, kTagSlurEnd, curve_field::kSize);
            end && CurveId(end) == CurveId(slur)) {
          lift(end);
          break;
        }
      break;
    }
  }
  return 1;
}

bool CPageTurnSlurPass::TieNote(int note, int side) {
  // The layout takes a negative direction for above.
  return m_editor.AddTieAtNote(note, -1, side == kAbove ? -1 : 1, false) > 0;
}

int CPageTurnSlurPass::TieNoteAt(int x, int y, int side) {
  if (side < 0) return -1;
  const CNoteLocator at = CNoteLocator::AtPoint(&m_editor, m_cursor, x, y);
  if (at.m_note < 0 || at.m_stem < 0 || !TieNote(at.m_note, side)) return -1;
  return at.m_stem;
}

// Returns the offset of the first record past the chord, or -1 at the staff's end. In a chord of
// three whose first note is already tied above, the second waits, the third is tied below, and the
// second then takes the remembered side, above.
int CPageTurnSlurPass::TieOtherNotes(int stem) {
  StaffRecordView view(m_store, m_cursor);
  const std::uint8_t* s = Tagged(view, stem, kTagStem, stem_field::kSize);
  if (!s) return -1;
  int notesLeft = StemView(s).NoteCount(), remembered = -1, waiting = -1;
  const auto tie = [&](int note, int side) {
    TieNote(note, side);
    view = StaffRecordView(m_store, m_cursor);
  };
  // Each tie record follows its note, so one put in is met next.
  int off = view.Next(stem);
  for (; off >= 0; off = view.Next(off)) {
    if (Tagged(view, off, kTagNote, note_field::kSize)) {
      if (notesLeft-- == 0) break;
      if (NoteView(view.At(off)).Ties() != 0) continue;
      if (notesLeft == 0) {
        tie(off, kBelow);
      } else if (remembered < 0) {
        tie(off, kAbove);
      } else {
        // A head that waited before this one keeps the side it waited for
        // rather than no tie.
        if (waiting >= 0) {
          tie(waiting, remembered);
          off += static_cast<int>(curve_field::kSize);
        }
        waiting = off;
      }
    } else if (const std::uint8_t* t = Tagged(view, off, kTagTieb, curve_field::kSize)) {
      const int side = CurveDirection({t, curve_field::kSize});
      if (waiting < 0) {
        remembered = side;
      } else if (side == remembered) {
        tie(waiting, remembered);
        waiting = -1;
        off += static_cast<int>(curve_field::kSize);  // the record put in after the waiting note
      }
    } else {
      break;
    }
  }
  // So does a head still waiting when the chord ends.
  if (waiting >= 0) {
    tie(waiting, remembered);
    if (off >= 0) off += static_cast<int>(curve_field::kSize);
  }
  return off;
}

int CPageTurnSlurPass::ProcessStaff() {
  const std::uint8_t* section = m_store->cursors[static_cast<std::size_t>(m_cursor)].pSection;
  const std::uint8_t* page = m_store->cursors[static_cast<std::size_t>(m_cursor)].pPage;
  if (!section || !page) return 1;
  const int pages = Get16(section, layout::kSectionPageCount), systems = Get16(page, layout::kPageSystemCount);
  if (pages < 2) return 1;
  const bool lastSystem = m_place.system + 1 >= systems;
  if (m_place.page + 1 < pages && m_place.system != 0 && !lastSystem) return 1;

  int slur = -1, end = -1, chords = 0, slurChords = 0, before = -1;
  bool another = false;
  StaffRecordView view(m_store, m_cursor);
  const auto dropSlur = [&] {
    // The end lies after the start: it goes first so the start's offset holds.
    const bool done = DeleteRecordAt(m_store, m_cursor, view, end) && DeleteRecordAt(m_store, m_cursor, view, slur);
    view = StaffRecordView(m_store, m_cursor);
    slur = end = -1;
    return done;
  };
  // Next gives -1 at the staff's end, so a different value must say that no branch chose where to
  // go on.
  constexpr int kFollowing = -2;
  for (int off = 0; off >= 0;) {
    if (!lastSystem && chords > 1) break;
    int next = kFollowing;
    const std::uint8_t* r = view.At(off);
    if (!r) break;
    if (StoTagIs(r, kTagVrte)) {
      ++chords;
      // The last chord ahead of the open slur keeps its offset when the slur is deleted, so the
      // scan can resume from it. A slur that reaches a second chord is no half of a tie and is
      // forgotten.
      if (slur < 0) before = off;
      else if (++slurChords >= 2) slur = end = -1, another = false;
    } else if (Tagged(view, off, kTagSlur, curve_field::kSize)) {
      if (slur < 0) slur = off, slurChords = 0;
      else another = true;
    } else if (Tagged(view, off, kTagSlurEnd, curve_field::kSize) && slur >= 0 &&
               CurveId(r) == CurveId(view.At(slur))) {
      end = off;
      if (chords == 1) {
        // A slur that ends at the staff's first chord: the tail of a tie.
        if (!dropSlur()) return 1;
        chords = slurChords = 0;
        // The deletions moved the later records, so the scan goes back: to the staff's start if
        // another slur was opened or no chord came before, else just past that chord.
        next = another || before < 0 ? 0 : view.Next(before);
        another = false;
      }
    } else if (StoTagIs(r, kTagSend) && slur >= 0 && end >= 0 && slurChords == 1) {
      // A slur over the staff's last chord and nothing after it: a tie.
      const std::uint8_t* s = view.At(slur);
      const Rect16 staff = StaffBox();
      // The point is read before the slur is deleted, then turned from staff-relative to page
      // units: staff left 100 and point x 400 give 490 after the reach of 10.
      const int x = staff.left + GetS16(s, curve_field::kPointX[0]) - kSlurNoteReach;
      const int y = staff.top + GetS16(s, curve_field::kPointY[0]);
      const int side = CurveDirection({s, curve_field::kSize});
      if (!dropSlur()) return 1;
      const int stem = TieNoteAt(x, y, side);
      if (stem < 0) break;
      if (another) {
        // A second slur opened under this one is looked at again.
        another = false;
        if (before < 0) break;
        next = StaffRecordView(m_store, m_cursor).Next(before);
      } else {
        next = TieOtherNotes(stem);
      }
      view = StaffRecordView(m_store, m_cursor);
    }
    off = next == kFollowing ? view.Next(off) : next;
  }
  return 1;
}

}  // namespace qv::rec
