// Ties laid again between their heads after notes moved, and a slur shaped
// over the chords under it.

#include <algorithm>
#include <functional>
#include <vector>

#include "notation/layout/curve_geometry.h"
#include "notation/layout/score_layout.h"
#include "notation/layout/tie_notes.h"
#include "notation/layout/tie_slur_layout.h"
#include "notation/layout/tie_slur_records.h"
#include "notation/metrics/glyph_metrics.h"
#include "notation/metrics/staff_access.h"
#include "notation/record_fields.h"
#include "score/store/cursors.h"
#include "score/store/records.h"
#include "score/store/spanning.h"
#include "score/store/store_services.h"

namespace qv::notation {
using namespace tie_notes;

int RefitTiesOfNotes(LayoutContext& c, int first, int last) {
  return RefitTies(
      c, [&](int note) { return note >= first && note < last; }, false);
}

int RefitTies(LayoutContext& c, const std::function<bool(int)>& moved, bool bothEnds) {
  c.score.Activate();
  StaffRecordView staff(c.store, c.cursor);
  if (!staff.ok() || !c.LoadMetrics()) return -1;
  // A copy: placing a curve loads the context's metrics again.
  const StaffMetrics m = c.metrics;
  const auto& inRun = moved;
  struct OpenTie {
    int id, record, stem, note;
  };
  std::vector<OpenTie> open;
  int stem = -1, note = -1, curvesAfterNote = 0, refitted = 0;
  for (int off = 0; off >= 0; off = staff.Next(off)) {
    const std::uint8_t* r = staff.At(off);
    if (!r) continue;
    if (StoTagIs(r, kTagStem)) {
      stem = off, note = -1;
      continue;
    }
    if (StoTagIs(r, kTagNote)) {
      note = off, curvesAfterNote = 0;
      continue;
    }
    const bool start = StoTagIs(r, kTagTieb), end = StoTagIs(r, kTagTieEnd);
    if ((!start && !end) || note < 0 || !staff.At(off, static_cast<int>(kCurveRecordSize))) continue;
    const int index = curvesAfterNote++;
    const std::uint8_t* s = staff.At(stem, field::kStemSize);
    const std::uint8_t* n = staff.At(note, field::kNoteSize);
    if (!s || !n) continue;
    const HeadPoint head = HeadOf(s, n, m);
    const int id = Get16(r, kCurveLinkId);
    if (start && (r[kCurveFlags] & kCurveAcrossBreak)) {
      // A half of a tie across a system break: the note's outgoing half runs
      // to the staff's right edge, its incoming one from the signatures.
      if (!inRun(note)) continue;
      const bool below = GetCurveSide(c, off) == 1;
      const bool outgoing = (n[kNoteTies] & kBreakStarts) && (!(n[kNoteTies] & kBreakEnds) || index == 0);
      if (outgoing) SetCurvePoints(c, off, -1, head.centre + m.pageX, head.y + m.pageY, m.pageX + m.pageWidth, below);
      else
        SetCurvePoints(c, off, -1, SignaturesEnd(staff, note) + m.pageX, head.y + m.pageY, head.centre + m.pageX,
                       below);
      ++refitted;
      continue;
    }
    if (start) {
      open.push_back({id, off, stem, note});
      continue;
    }
    const auto from = std::find_if(open.begin(), open.end(), [&](const OpenTie& t) { return t.id == id; });
    if (from == open.end()) continue;
    const std::uint8_t* fs = staff.At(from->stem, field::kStemSize);
    const std::uint8_t* fn = staff.At(from->note, field::kNoteSize);
    const bool follows = bothEnds ? inRun(from->note) && inRun(note) : inRun(from->note) || inRun(note);
    if (fs && fn && follows) {
      const HeadPoint h = HeadOf(fs, fn, m);
      SetCurvePoints(c, from->record, off, h.centre + m.pageX, h.y + m.pageY, head.centre + m.pageX,
                     GetCurveSide(c, from->record) == 1);
      ++refitted;
    }
    open.erase(from);
  }
  return refitted;
}

namespace {

// A point of the cubic at t.
double Cubic(double a, double b, double c, double d, double t) {
  const double s = 1 - t;
  return s * s * s * a + 3 * s * s * t * b + 3 * s * t * t * c + t * t * t * d;
}

// How far both control points must move away from the notes for the curve
// to pass `clearance` outside every chord strictly between its ends.
int SlurLift(const StaffRecordView& staff, const int (&p)[8], bool below, int clearance) {
  constexpr double kLeastBend = 0.3;  // 3t(1 - t) near the ends: there the ends' own lift serves
  constexpr int kSearchSteps = 24;
  double lift = 0;
  for (int off = 0; off >= 0; off = staff.Next(off)) {
    const std::uint8_t* chord = staff.At(off);
    if (!StoTagIs(chord, kTagVrte) && !StoTagIs(chord, kTagGrcn)) continue;
    const Rect16 b = Rect16::FromRecord(RecordSpan(chord));
    const int x = (b.left + b.right) / 2;
    if (x <= p[0] + clearance || x >= p[6] - clearance) continue;
    double lo = 0, hi = 1;
    for (int i = 0; i < kSearchSteps; ++i) {
      const double mid = (lo + hi) / 2;
      (Cubic(p[0], p[2], p[4], p[6], mid) < x ? lo : hi) = mid;
    }
    const double t = (lo + hi) / 2, y = Cubic(p[1], p[3], p[5], p[7], t);
    const double missing = below ? b.bottom + clearance - y : y - (b.top - clearance);
    if (missing > 0) lift = std::max(lift, missing / std::max(3 * t * (1 - t), kLeastBend));
  }
  return static_cast<int>(lift + 0.5);
}

}  // namespace

int ShapeSlur(LayoutContext& c, int start, int end, const Rect16* box, int direction, const Rect* ends,
              const Rect* controls) {
  c.score.Activate();
  StaffRecordView staff(c.store, c.cursor);
  std::uint8_t* s = staff.At(start, kCurveRecordSize);
  std::uint8_t* e = staff.At(end, kCurveRecordSize);
  if (!s || !e || !StoTagIs(s, kTagSlur) || !StoTagIs(e, kTagSlurEnd)) return -1;
  if (!c.LoadMetrics()) return -1;
  const StaffMetrics& m = c.metrics;
  const Rect16 own = Rect16::FromRecord({s, kCurveRecordSize});
  bool below = direction > 0 || (direction == 0 && own.top > 0);
  int x1, y1, x2, y2;
  if (ends) {
    below = direction > 0;
    x1 = ends->left, y1 = ends->top, x2 = ends->right, y2 = ends->bottom;
  } else {
    // Re-shaped from its own box, the slur holds the chords its ends reach
    // across, however high they stand.
    Rect16 across = own;
    const int H = m.pageHeight;
    across.top = static_cast<std::int16_t>(std::min<int>(own.top, -4 * H));
    across.bottom = static_cast<std::int16_t>(std::max<int>(own.bottom, 5 * H));
    const int chords = FindChordsInRect(c, box ? *box : across);
    const int first = chords & 0xFFFF, last = (chords >> 16) & 0xFFFF;
    if (first == 0xFFFF || first == last) return -1;
    const std::uint8_t* f = staff.At(first);
    const std::uint8_t* l = staff.At(last);
    if (!f || !l) return -1;
    const Rect16 fb = Rect16::FromRecord(RecordSpan(f)), lb = Rect16::FromRecord(RecordSpan(l));
    x1 = fb.left, x2 = lb.right;
    // Ends half a space off the first and last chords.
    const int off = m.pageSpacing / 2;
    y1 = below ? fb.bottom + off : fb.top - off;
    y2 = below ? lb.bottom + off : lb.top - off;
  }
  std::int32_t c1[2], c2[2];
  if (controls) {
    c1[0] = controls->left, c1[1] = controls->top, c2[0] = controls->right, c2[1] = controls->bottom;
  } else {
    c1[0] = x1, c1[1] = y1, c2[0] = x2, c2[1] = y2;
    NotaComputeSlurBezier(x1, y1, x2, y2, below, c1, c2, false);
  }
  if (x1 > x2) {
    std::swap(x1, x2), std::swap(y1, y2);
    std::swap(c1[0], c2[0]), std::swap(c1[1], c2[1]);
  }
  int p[8] = {x1, y1, c1[0], c1[1], c2[0], c2[1], x2, y2};
  if (!controls) {
    // Half a space clear of the heads and stems under it: the chords' boxes
    // are met with a quarter space more, for the band's own width and the
    // heads' ink.
    const int lift = SlurLift(staff, p, below, 3 * m.pageSpacing / 4);
    p[3] += below ? lift : -lift, p[5] += below ? lift : -lift;
  }
  NotaWriteCurve(s, p);
  NotaCopyCurveToEnd(s, e);
  // How far the chords under the slur reach beyond its two ends.
  int first = -1, last = -1;
  for (int off = staff.Next(start); off >= 0 && off < end; off = staff.Next(off))
    if (IsChord(staff.At(off))) {
      if (first < 0) first = off;
      last = off;
    }
  const Rect16 sb = Rect16::FromRecord({s, kCurveRecordSize}), eb = Rect16::FromRecord({e, kCurveRecordSize});
  if (first >= 0) {
    const Rect16 fb = Rect16::FromRecord(RecordSpan(staff.At(first)));
    const Rect16 lb = Rect16::FromRecord(RecordSpan(staff.At(last)));
    Set16(s, field::kValue, std::min(0, fb.left - sb.left));
    Set16(e, field::kValue, std::max(lb.right - eb.left, eb.right - eb.left));
  } else {
    Set16(s, field::kValue, 0);
    Set16(e, field::kValue, eb.right - eb.left);
  }
  return start;
}

int CScoreLayout::RefitTiesOfNotes(int first, int last) {
  LayoutContext c = NotaLayoutContext(*this, 0);
  return notation::RefitTiesOfNotes(c, first, last);
}

int CScoreLayout::RefitTies(const std::function<bool(int)>& moved, bool bothEnds) {
  LayoutContext c = NotaLayoutContext(*this, 0);
  return notation::RefitTies(c, moved, bothEnds);
}

int CScoreLayout::ShapeSlur(int start, int end, const Rect16* box, int direction, const Rect* ends,
                            const Rect* controls) {
  LayoutContext c = NotaLayoutContext(*this, 0);
  return notation::ShapeSlur(c, start, end, box, direction, ends, controls);
}

}  // namespace qv::notation
