// Drawing ties and slurs: the stored curve as a band as thick as the staff
// asks, with its control points shown while a shape is dragged.

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "notation/draw/chord_dots.h"
#include "notation/draw/score_drawer.h"
#include "notation/layout/curve_geometry.h"
#include "notation/layout/tie_slur_records.h"
#include "notation/metrics/staff_access.h"
#include "notation/record_fields.h"
#include "score/store/records.h"

namespace qv::notation {
namespace {

constexpr int kHandleHalf = 3;  // pixels either side of a handle's centre
// A tie inside the staff that would meet the next line is flattened to keep
// a fifth of a space (the line's half weight and a gap) off it while 0.4
// space of bend remains (flatter, it reads as a line); else it crosses the
// line, clear of it by as much on the far side.
constexpr double kTieLineClearance = 0.2, kTieLeastBend = 0.4;
// A cubic whose two control points stand h off its ends bends 3h/4.
constexpr double kBendOfControl = 0.75;

// Keeps a tie whose ends lie inside the staff from running along a staff
// line, where the line hides it (the upper tie of a chord on the middle
// line): its bend is held inside its space or carried across the line.
// The points are staff-relative page units; the lines lie `spacing` apart
// from 0.
void KeepTieOffLines(std::int32_t (&q)[8], double spacing, int lines, double halfBand) {
  if (spacing <= 0 || lines < 2) return;
  const double ends = (q[1] + q[7]) / 2.0, bend = (q[3] + q[5]) / 2.0 - ends;
  const double bottom = spacing * (lines - 1);
  if (bend == 0 || ends <= 0 || ends >= bottom) return;
  const int k = bend < 0 ? -1 : 1;
  // The first line beyond the ends on the side the tie bends to.
  const double line = k < 0 ? std::ceil(ends / spacing - 1) * spacing : std::floor(ends / spacing + 1) * spacing;
  const double gap = std::abs(line - ends), clearance = kTieLineClearance * spacing + halfBand;
  const double apex = kBendOfControl * std::abs(bend);
  double wanted = apex;
  if (apex + clearance > gap) wanted = gap - clearance >= kTieLeastBend * spacing ? gap - clearance : gap + clearance;
  if (wanted == apex) return;
  const auto h = static_cast<std::int32_t>(std::lround(k * wanted / kBendOfControl));
  q[3] = q[1] + h, q[5] = q[7] + h;
}

// The sampling thickness a slur's height is read at, in page units.
constexpr int kSampleThickness = 5;

// The marks of the chords under a slur stand between their notes and the
// slur (staccato and accent inside, the slur outside): its ends move out
// past the marks of its first and last chords, its bend past the marks of
// those between, with `clear` to spare. Staff-relative page units.
void KeepSlurOutsideMarks(const StaffRecordView& staff, std::int32_t (&q)[8], const StaffMetrics& m, int clear) {
  const int s = m.pageSpacing, x0 = q[0], x3 = q[6];
  if (s < 1 || x3 <= x0) return;
  const bool above = q[3] + q[5] < q[1] + q[7];
  // A mark's ink reaches about half a space past its stem's box either side.
  struct Reach {
    int left, right, edge;
  };
  std::vector<Reach> marks;
  for (int off = 0; off >= 0; off = staff.Next(off)) {
    const std::uint8_t* r = staff.At(off, field::kStemSize);
    if (!r || !StoTagIs(r, kTagStem)) continue;
    const Bytes stem{r, field::kStemSize};
    const Rect16 box = Rect16::FromRecord(stem);
    if (box.right < x0 || box.left > x3) continue;
    const int edge = above ? NotaStemMarksTop(stem, s) : NotaStemMarksBottom(stem, s, m.pageHeight);
    if (edge != (above ? box.top : box.bottom))
      marks.push_back({std::max<int>(box.left - s / 2, x0), std::min<int>(box.right + s / 2, x3),
                       above ? edge - clear : edge + clear});
  }
  // How far the curve over a mark lies inside it at most; 0 when outside.
  const auto inside = [&](const Reach& r) {
    int most = 0;
    for (int x : {r.left, (r.left + r.right) / 2, r.right}) {
      const int y = NotaCurveYAtX(x, q, kSampleThickness);
      most = std::max(most, above ? y - r.edge : r.edge - y);
    }
    return most;
  };
  const int k = above ? -1 : 1;
  // The ends first, each with its control point so its shape holds.
  int start = 0, end = 0;
  const auto at = [&](const Reach& r) { return static_cast<double>((r.left + r.right) / 2 - x0) / (x3 - x0); };
  for (const Reach& r : marks) {
    const double t = at(r);
    if (t < 0.25) start = std::max(start, inside(r));
    if (t > 0.75) end = std::max(end, inside(r));
  }
  q[1] += k * start, q[3] += k * start, q[7] += k * end, q[5] += k * end;
  // Then the bend: both control points lift a cubic by 3t(1 - t) of their
  // move at t.
  int lift = 0;
  for (const Reach& r : marks) {
    const double t = at(r);
    if (const int in = t >= 0.25 && t <= 0.75 ? inside(r) : 0; in > 0)
      lift = std::max(lift, static_cast<int>(std::ceil(in / (3 * t * (1 - t)))));
  }
  q[3] += k * lift, q[5] += k * lift;
}

// The note a tie record follows, and its stem; -1 when none.
std::pair<int, int> NoteBeforeTie(const StaffRecordView& staff, int tie) {
  const int stem = staff.LastBefore(tie, [&](int at) { return StoTagIs(staff.At(at), kTagStem); });
  int note = -1;
  for (int at = stem >= 0 ? staff.Next(stem) : -1; at >= 0 && at < tie; at = staff.Next(at))
    if (StoTagIs(staff.At(at), kTagNote)) note = at;
  return {stem, note};
}

// A tie laid from a dotted note's head would run over the dot: drawn from a
// quarter space right of the dots instead, its shape kept by stretching the
// points' x towards its far end. Device points, absolute.
void StartClearOfDots(const StaffRecordView& staff, int tie, gdi::DeviceContext& dc, const StaffMetrics& m,
                      std::int32_t (&p)[8]) {
  const auto [stemOffset, noteOffset] = NoteBeforeTie(staff, tie);
  const std::uint8_t* stem = stemOffset >= 0 ? staff.At(stemOffset, field::kStemSize) : nullptr;
  const std::uint8_t* note = noteOffset >= 0 ? staff.At(noteOffset, field::kNoteSize) : nullptr;
  if (!stem || !note || !stem[field::kStemFlags]) return;
  if (note[field::kNoteSide] & (field::kNoteOnNextStaff | field::kNoteOnPreviousStaff)) return;
  const int dots = stem[field::kStemDots] & 0x0F;
  if (dots == 0) return;
  const int headsRight = NotaChordHeadsRight(staff, stemOffset, dc, m);
  Rect row = NotaDotBox(note, dc, m, m, headsRight, 0);
  row.right = NotaDotBox(note, dc, m, m, headsRight, dots - 1).right;
  row.Offset(m.deviceX, m.deviceY);
  const int clear = row.right + m.deviceSpacing / 4;
  // Only a start beside the dots and level with them; a tie shorter than
  // the room it would keep is left as laid.
  const int top = std::min({p[1], p[3]}), bottom = std::max({p[1], p[3]});
  if (p[0] >= clear || p[0] < row.left - m.deviceSpacing || top > row.bottom || bottom < row.top) return;
  const int length = p[6] - p[0];
  if (p[6] - clear < length / 2) return;
  for (int i = 0; i < 3; ++i)
    p[2 * i] = p[6] - static_cast<int>(std::lround(static_cast<double>(p[6] - p[2 * i]) * (p[6] - clear) / length));
}

void DrawHandle(gdi::DeviceContext& dc, gdi::Point p) {
  dc.Rectangle({p.x - kHandleHalf, p.y - kHandleHalf, p.x + kHandleHalf + 1, p.y + kHandleHalf + 1});
}

}  // namespace

int NotaCurveThickness(bool slur, const StaffMetrics& m) {
  // (u ± u/4) x 5/4 rounded once: rounding u/4 down first dropped the
  // quarter, and a slur came out no thicker than a staff line.
  return std::max(1, ((slur ? 25 : 15) * m.deviceUnit + 8) / 16);
}

bool CScoreDrawer::CurveDrawnPoints(int cursor, int offset, const StaffMetrics& m, std::int32_t (&q)[8]) {
  const std::uint8_t* r = StaffRecordView(GetStore(), cursor).At(offset, kCurveRecordSize);
  if (!r) return false;
  const bool slur = StoTagIs(r, kTagSlur) || StoTagIs(r, kTagSlurEnd);
  for (int i = 0; i < 8; ++i) q[i] = GetS16(r, kCurvePointWords + 2 * static_cast<std::size_t>(i));
  // Shown as stored while its shape is dragged.
  if (m_dragState != 0) return true;
  const int thickness = NotaCurveThickness(slur, m);
  // Page units to a device pixel.
  const double scale = m.deviceHeight > 0 ? static_cast<double>(m.pageHeight) / m.deviceHeight : 1.0;
  if (!slur && m.gaps > 0)
    KeepTieOffLines(q, static_cast<double>(m.pageHeight) / m.gaps, m.lineCount, thickness * scale / 2);
  // In Edit Shape a slur is grabbed by its stored points: it shows there.
  if (slur && !m_showShapeHandles)
    KeepSlurOutsideMarks(StaffRecordView(GetStore(), cursor), q, m,
                         m.pageSpacing / 8 + static_cast<int>(std::lround(thickness * scale / 2)));
  return true;
}

int CScoreDrawer::DrawCurve(int cursor, gdi::DeviceContext& dc, int offset, const StaffMetrics& m) {
  const std::uint8_t* r = StaffRecordView(GetStore(), cursor).At(offset, kCurveRecordSize);
  std::int32_t q[8];
  if (!r || !CurveDrawnPoints(cursor, offset, m, q)) return 1;
  const bool slur = StoTagIs(r, kTagSlur) || StoTagIs(r, kTagSlurEnd);
  const int thickness = NotaCurveThickness(slur, m);
  std::int32_t p[8];
  for (int i = 0; i < 4; ++i) {
    const Point d = m.MapToDevice(q[2 * i], q[2 * i + 1]);
    p[2 * i] = d.x + m.deviceX, p[2 * i + 1] = d.y + m.deviceY;
  }
  if (!slur && m_dragState == 0 && !(r[kCurveFlags] & kCurveAcrossBreak) && StoTagIs(r, kTagTieb))
    StartClearOfDots(StaffRecordView(GetStore(), cursor), offset, dc, m, p);
  Rect box{1 << 30, 1 << 30, -(1 << 30), -(1 << 30)};
  for (int i = 0; i < 4; ++i) {
    box.left = std::min(box.left, p[2 * i]), box.right = std::max(box.right, p[2 * i] + 1);
    box.top = std::min(box.top, p[2 * i + 1]), box.bottom = std::max(box.bottom, p[2 * i + 1] + 1);
  }
  // The band reaches half its thickness beyond the points' box.
  const Rect reach{box.left - thickness, box.top - thickness, box.right + thickness, box.bottom + thickness};
  if (!dc.RectVisible(reach)) return 1;
  if (Settings().drawObjectFrames) NotaDrawObjectFrame(dc, GetRecordDeviceRect(cursor, offset, m), 0);
  const ColorRef colour = GetObjectColor(cursor, offset, m);
  const gdi::Pen old = dc.SelectPen({gdi::PenStyle::Solid, 0, colour});
  {
    const DrawnObject drawn(*this, slur ? DrawnKind::kSlur : DrawnKind::kTie);
    NotaDrawThickCurve(&dc, p, thickness, m_dragState == 0, NotaCurveTipWidth(m));
  }
  if (m_dragState != 0) {
    const gdi::Brush oldBrush = dc.SelectBrush(gdi::Brush::Hollow());
    dc.MoveTo(p[0], p[1]);
    dc.LineTo(p[2], p[3]);
    dc.MoveTo(p[6], p[7]);
    dc.LineTo(p[4], p[5]);
    DrawHandle(dc, {p[2], p[3]});
    DrawHandle(dc, {p[4], p[5]});
    if (slur) DrawHandle(dc, {p[0], p[1]}), DrawHandle(dc, {p[6], p[7]});
    dc.SelectBrush(oldBrush);
  }
  dc.SelectPen(old);
  return 1;
}

}  // namespace qv::notation
