// Geometry of ties and slurs: tie points between two heads, the side a
// stored curve bends to, how far a slur's ends may reach, and the note a tie
// leads to.

#include "notation/layout/tie_slur_layout.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "notation/layout/score_layout.h"
#include "notation/layout/tie_slur_records.h"
#include "notation/metrics/glyph_metrics.h"
#include "notation/metrics/staff_access.h"
#include "notation/record_fields.h"
#include "score/store/cursors.h"
#include "score/store/records.h"
#include "score/store/spanning.h"

namespace qv::notation {
namespace {

constexpr int kTieNoteReach = 60;  // a note's tie record follows it within this many bytes
// Counted afresh for each staff searched; chords skipped for lacking the note's voice do not
// count.
constexpr int kPartnerChords = 32;
constexpr int kMaxEndReachSpaces = 4;
constexpr int kEndReachDivisor = 5;
constexpr std::size_t kEndTagChar = 3;

bool IsCurve(const std::uint8_t* r) {
  return r && (StoTagIs(r, kTagTieb) || StoTagIs(r, kTagTieEnd) || StoTagIs(r, kTagSlur) || StoTagIs(r, kTagSlurEnd));
}
bool IsChord(const std::uint8_t* r) { return r && (StoTagIs(r, kTagVrte) || StoTagIs(r, kTagGrcn)); }

// The eight words are x, y pairs: the start, its control point, the end's control point, the end.
void ReadPoints(const std::uint8_t* r, int (&p)[8]) {
  for (int i = 0; i < 8; ++i) p[i] = GetS16(r, curve_field::kPoints + 2 * static_cast<std::size_t>(i));
}

// The reach of a slur end beyond its chord: the flatter the curve leaves its
// end, the farther it may go.
int EndReach(int span, int dx, int dy, int spacing) {
  // Squared as doubles, since squares of large differences would overflow an int. With span 400,
  // dx 30, dy 10 and spacing 16, 400 * 900 / (1000 * 5) gives 72, which the cap of four spaces
  // cuts to 64. A level departure (dy 0) yields a fifth of the span before the cap.
  const double a = static_cast<double>(dx) * dx, b = static_cast<double>(dy) * dy;
  if (a + b <= 0) return 0;
  const int e = static_cast<int>(span * a / ((a + b) * kEndReachDivisor));
  return e < 1 ? 0 : std::min(e, kMaxEndReachSpaces * spacing);
}

}  // namespace

// The box is taken over the control points as well as the ends, and stays ordered even when the
// curve runs right to left.
void NotaWriteCurve(std::uint8_t* r, const int (&p)[8]) {
  for (int i = 0; i < 8; ++i) Set16(r, curve_field::kPoints + 2 * static_cast<std::size_t>(i), p[i]);
  const int left = std::min({p[0], p[2], p[4], p[6]}), right = std::max({p[0], p[2], p[4], p[6]});
  const int top = std::min({p[1], p[3], p[5], p[7]}), bottom = std::max({p[1], p[3], p[5], p[7]});
  PutRect(r, record_field::kBox,
          Rect16{static_cast<std::int16_t>(left), static_cast<std::int16_t>(top), static_cast<std::int16_t>(right),
                 static_cast<std::int16_t>(bottom)});
}

// Copies the whole record, not just the points, so whatever the end record held before is replaced
// by the start's data. Only the fourth tag character then differs: "tieb" becomes "tie-".
void NotaCopyCurveToEnd(const std::uint8_t* start, std::uint8_t* end) {
  std::copy(start, start + CurveView::kSize, end);
  end[kEndTagChar] = '-';
}

int SetCurvePoints(LayoutContext& c, int start, int end, int x1, int y1, int x2, bool down) {
  StaffRecordView staff(c.store, c.cursor);
  std::uint8_t* s = start > 0 ? staff.At(start, CurveView::kSize) : nullptr;
  std::uint8_t* e = end >= 1 ? staff.At(end, CurveView::kSize) : nullptr;
  if (!s && !e) return -1;
  // Spacing must be positive because it is a divisor further down.
  if (!c.LoadMetrics() || c.metrics.pageSpacing <= 0) return -1;
  const StaffMetrics& m = c.metrics;
  const int sp = m.pageSpacing;
  // Inset and depth both grow with the length until just under one space. With spacing 16, x1 100,
  // x2 180 and `down`, d is min(15, 20) = 15: the ends fall at x 111 and 169, y1 + 7, and the
  // control points at 126 and 154, y1 + 14.
  const int d = std::min(sp - 1, (x2 - x1) / 4);
  const int k = down ? 1 : -1;
  // Both ends sit at the start note's height.
  const int y = down ? y1 + sp - 5 * d / 8 : y1 - sp + 5 * d / 8;
  int p[8] = {x1 + 3 * d / 4, y, x1 + 3 * d / 4 + d, y + k * d / 2, x2 - 3 * d / 4 - d, y + k * d / 2,
              x2 - 3 * d / 4, y};
  // Callers give page coordinates, while the record keeps them relative to the staff.
  for (int i = 0; i < 8; i += 2) p[i] -= m.pageX, p[i + 1] -= m.pageY;
  // Ends and apex kept off the staff lines.
  if (p[1] / sp != p[3] / sp || (p[1] < 0) != (p[3] < 0)) {
    // Reached when ends and control points fall in different spaces. The sign test is needed
    // because division truncates towards zero, putting -3 and 3 both in space 0. With spacing 16,
    // a downward curve at 13 and 20 moves to 18 and 28.
    p[1] += k * (sp / 3), p[7] += k * (sp / 3);
    p[3] += k * (sp / 2), p[5] += k * (sp / 2);
  }
  std::uint8_t* target = s ? s : e;
  NotaWriteCurve(target, p);
  if (s && e) NotaCopyCurveToEnd(s, e);
  return s ? start : end;
}

// Compares both control points with the straight line through the ends; y grows downward, so a
// smaller y is above. A point on the line counts as above, and ends sharing one x are given slope
// 0 to avoid dividing by zero.
int GetCurveSide(const LayoutContext& c, int offset) {
  const std::uint8_t* r = StaffRecordView(c.store, c.cursor).At(offset, CurveView::kSize);
  if (!IsCurve(r)) return -1;
  int p[8];
  ReadPoints(r, p);
  const double m = p[6] == p[0] ? 0.0 : static_cast<double>((p[7] - p[1]) / (p[6] - p[0]));
  const int b = static_cast<int>(p[1] - p[0] * m);
  const int h1 = b + static_cast<int>(p[2] * m), h2 = b + static_cast<int>(p[4] * m);
  const bool above1 = p[3] <= h1, above2 = p[5] <= h2;
  if (above1 == above2) return above1 ? 0 : 1;
  const int d1 = std::abs(p[3] - h1), d2 = std::abs(p[5] - h2);
  const bool tie = StoTagIs(r, kTagTieb) || StoTagIs(r, kTagTieEnd);
  // With the control points on opposite sides, the one farther from the line decides: 6 above and
  // 9 below gives 1, downward. At equal distance a tie follows its second point, a slur its first.
  const bool secondDecides = d2 > d1 || (d2 == d1 && tie);
  return (secondDecides ? above2 : above1) ? 0 : 1;
}

int FindTieOfNote(const LayoutContext& c, int noteOffset, bool start) {
  StaffRecordView staff(c.store, c.cursor);
  const std::uint8_t* n = staff.At(noteOffset, field::kNoteSize);
  if (!n || !StoTagIs(n, kTagNote)) return -1;
  // The distance is measured from the note's own offset, so the note record uses up part of it. A
  // half arriving over a system break is stored as a start record and is therefore found with
  // `start` true, not false.
  for (int off = staff.Next(noteOffset); off >= 0 && off - noteOffset <= kTieNoteReach; off = staff.Next(off))
    if (StoTagIs(staff.At(off), start ? kTagTieb : kTagTieEnd)) return off;
  return -1;
}

int FindChordsInRect(const LayoutContext& c, const Rect16& r) {
  StaffRecordView staff(c.store, c.cursor);
  int first = -1, last = -1;
  for (int off = 0; off >= 0; off = staff.Next(off)) {
    const std::uint8_t* chord = staff.At(off);
    if (!IsChord(chord)) continue;
    const Rect16 b = Rect16::FromRecord(RecordSpan(chord));
    // Touching edges count as meeting.
    if (b.left <= r.right && r.left <= b.right && b.top <= r.bottom && r.top <= b.bottom) {
      if (first < 0) first = off;
      last = off;
    }
  }
  // Masking turns -1 into 0xFFFF. First 0x0120 and last 0x0340 pack to 0x03400120; without a match
  // the result is -1.
  return static_cast<int>((static_cast<std::uint32_t>(last & 0xFFFF) << 16) |
                          static_cast<std::uint32_t>(first & 0xFFFF));
}

namespace {

// The slur's points, the reach of one end and the boxes of the staff's
// chords; false when the record or the staff cannot be read.
struct SlurEnd {
  int p[8];
  int reach = 0;
  std::vector<Rect16> chords;
};

bool ReadSlurEnd(LayoutContext& c, int slur, bool start, SlurEnd& out) {
  StaffRecordView staff(c.store, c.cursor);
  const std::uint8_t* r = staff.At(slur, CurveView::kSize);
  if (!r || !c.LoadMetrics()) return false;
  const StaffMetrics& m = c.metrics;
  ReadPoints(r, out.p);
  const int* p = out.p;
  // Control point minus end: outwards means left at the start, right at the end.
  const int dx = start ? p[2] - p[0] : p[4] - p[6], dy = start ? p[3] - p[1] : p[5] - p[7];
  // A reach is given only when the control point lies towards the other end of the slur; otherwise
  // it stays 0.
  if (start ? dx > 0 : dx < 0) out.reach = EndReach(p[6] - p[0], dx, dy, m.pageSpacing);
  for (int off = 0; off >= 0; off = staff.Next(off))
    if (const std::uint8_t* chord = staff.At(off); IsChord(chord))
      out.chords.push_back(Rect16::FromRecord(RecordSpan(chord)));
  return true;
}

}  // namespace

int GetSlurStartLimit(LayoutContext& c, int slur) {
  SlurEnd s;
  if (!ReadSlurEnd(c, slur, true, s)) return 0;
  const int x = s.p[0];
  int limit = x - s.reach;
  for (const Rect16& b : s.chords) {
    // A chord over the start point settles the limit at once, just left of that chord.
    if (b.left <= x && x < b.right) return b.left - 1;
    // Later chords overwrite earlier ones, so the last match in staff order wins. With x 200 and
    // reach 30, a chord from 150 to 180 gives 149, one ending at 165 is out of reach, and with no
    // chord the limit is 170.
    if (b.left <= x && b.right > x - s.reach) limit = b.left - 1;
  }
  return limit;
}

int GetSlurEndLimit(LayoutContext& c, int slur) {
  SlurEnd s;
  if (!ReadSlurEnd(c, slur, false, s)) return 0;
  const int x = s.p[6];
  int first = -1;
  for (const Rect16& b : s.chords) {
    // An end already over a chord may go no farther.
    if (b.left <= x && x < b.right) return x;
    // Here the first match wins: with x 300 and reach 40, a chord starting at 320 gives 320, and
    // no chord gives 340.
    if (first < 0 && b.left <= x + s.reach && b.right > x) first = b.left;
  }
  return first >= 0 ? first : x + s.reach;
}

int SetSpannerVoice(const LayoutContext& c, int offset, int type, int voice) {
  c.score.Activate();
  // This is not a box: the last field carries the record's offset and the other three are -1.
  const Rect16 named{-1, -1, -1, static_cast<std::int16_t>(offset)};
  const int pair = StoFindSpanningPair(c.store, named, type);
  if (pair == -1) return 0;
  StaffRecordView staff(c.store, c.cursor);
  // The pair is packed with one offset in each half. A record too short for the voice field is
  // skipped, and the call still returns 1.
  for (int off : {pair & 0xFFFF, (pair >> 16) & 0xFFFF})
    if (std::uint8_t* r = staff.At(off); r && RecordSpan(r).size() >= field::kSpannerVoice + 2)
      Set16(r, field::kSpannerVoice, voice);
  return 1;
}

namespace {

// The notes of the chords after a note, for the partner search.
struct PartnerSearch {
  StaffRecordView staff;
  const TieNote& from;
  bool sameVoice;
  std::vector<int>& counters;  // per voice

  int VoiceOf(const std::uint8_t* stem) const { return stem[field::kStemVoice] & 0x3F; }
  int& Counter(int voice) {
    // Grows on demand; the voice must not be negative, as it is used as an index.
    if (voice >= static_cast<int>(counters.size())) counters.resize(static_cast<std::size_t>(voice) + 1, 0);
    return counters[static_cast<std::size_t>(voice)];
  }

  // Walks chords from `off` on; `measure` counts barlines passed.
  int Run(int off, int measure, TieNote& out) {
    for (int chords = 0; off >= 0 && chords < kPartnerChords; off = staff.Next(off)) {
      const std::uint8_t* r = staff.At(off);
      if (!r) break;
      if (StoTagIs(r, kTagBarl)) ++measure;
      if (!IsChord(r)) continue;
      // Allows one barline between the notes: from measure 3 a chord in 4 is accepted, one in 5
      // ends the search. A negative measure switches the limit off.
      if (from.measure >= 0 && measure >= 0 && measure - from.measure > 1) return 0;
      const std::vector<int> stems = staff.StemsOf(off);
      bool ownVoice = false;
      for (int s : stems)
        if (const std::uint8_t* st = staff.At(s, field::kStemSize)) ownVoice = ownVoice || VoiceOf(st) == from.voice;
      if (sameVoice && !ownVoice) continue;
      ++chords;
      TieNote candidate;
      for (int s : stems) {
        const std::uint8_t* st = staff.At(s, field::kStemSize);
        if (!st) continue;
        for (int n : staff.NoteOffsetsOf(s)) {
          const std::uint8_t* note = staff.At(n, field::kNoteSize);
          if (!note || note[field::kNoteStep] != from.step) continue;
          const TieNote found{off, s, n, VoiceOf(st), from.step, measure};
          // A match in the note's own voice wins immediately, even over a candidate already found
          // in the same chord.
          if (VoiceOf(st) == from.voice) {
            out = found;
            return 1;
          }
          if (!candidate.valid() && Counter(VoiceOf(st)) == 0 && Counter(from.voice) == 0) candidate = found;
          else ++Counter(VoiceOf(st));
        }
      }
      if (candidate.valid()) {
        out = candidate;
        return 1;
      }
      // The note's voice goes on here without the wanted step, so the tie cannot pass over this
      // chord.
      if (ownVoice) return 0;
    }
    return 0;
  }
};

}  // namespace

int FindPartnerNoteInNextSystem(const LayoutContext& c, const TieNote& from, TieNote& out, bool sameVoice) {
  if (!from.valid()) return 0;
  std::vector<int> counters;
  PartnerSearch here{StaffRecordView(c.store, c.cursor), from, sameVoice, counters};
  // Starts behind the note, and only chord records are examined, so the note's own chord cannot
  // supply the partner.
  if (here.Run(here.staff.Next(from.note), from.measure, out)) return 1;
  std::uint32_t next = 0;
  if (!c.score.FindPartStaffAfter(c.score.GetPackedPosition(c.cursor), next, true, -1)) return 0;
  // Cursor 3 serves as a scratch cursor for the next system and is put back before returning.
  CursorPosition saved;
  StoSaveCursorPosition(c.store, 3, saved);
  int found = 0;
  if (c.score.OpenPackedPosition(3, next)) {
    // The note counts as standing in the measure before the next system's first.
    TieNote before = from;
    before.measure = -1;
    PartnerSearch there{StaffRecordView(c.store, 3), before, sameVoice, counters};
    found = there.Run(0, 0, out);
    // These two fields tell the caller that the offsets in `out` belong to another staff, and
    // which one to open.
    if (found) out.nextSystem = true, out.staff = next;
  }
  StoRestoreCursorPosition(c.store, 3, saved);
  return found;
}

// `y2` is ignored because both ends take the start's height. The `notation::` qualifier is needed
// here and in the methods below, since the member's name hides the free function.
int CScoreLayout::SetCurvePoints(int start, int end, int x1, int y1, int x2, int /*y2*/, bool down) {
  LayoutContext c = NotaLayoutContext(*this, 0);
  return notation::SetCurvePoints(c, start, end, x1, y1, x2, down);
}

int CScoreLayout::GetCurveSide(int cursor, int offset) {
  return notation::GetCurveSide(NotaLayoutContext(*this, cursor), offset);
}

int CScoreLayout::FindTieOfNote(int cursor, int noteOffset, bool start) {
  return notation::FindTieOfNote(NotaLayoutContext(*this, cursor), noteOffset, start);
}

int CScoreLayout::GetSlurStartLimit(int cursor, int slur) {
  // A named context is needed because the free function takes a non-const reference, which a
  // temporary cannot bind to.
  LayoutContext c = NotaLayoutContext(*this, cursor);
  return notation::GetSlurStartLimit(c, slur);
}

int CScoreLayout::GetSlurEndLimit(int cursor, int slur) {
  LayoutContext c = NotaLayoutContext(*this, cursor);
  return notation::GetSlurEndLimit(c, slur);
}

int CScoreLayout::SetSpannerVoice(int offset, int type, int voice) {
  return notation::SetSpannerVoice(NotaLayoutContext(*this, 0), offset, type, voice);
}

int CScoreLayout::FindPartnerNoteInNextSystem(int cursor, const TieNote& from, TieNote& out, bool sameVoice) {
  return notation::FindPartnerNoteInNextSystem(NotaLayoutContext(*this, cursor), from, out, sameVoice);
}

}  // namespace qv::notation
