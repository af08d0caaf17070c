// Drawing ties and slurs: the stored curve as a band as thick as the staff
// asks, with its control points shown while a shape is dragged.

#include <algorithm>

#include "notation/draw/score_drawer.h"
#include "notation/layout/curve_geometry.h"
#include "notation/layout/tie_slur_records.h"
#include "notation/metrics/staff_access.h"
#include "score/store/records.h"

namespace qv::notation {
namespace {

constexpr int kHandleHalf = 3;  // pixels either side of a handle's centre

void DrawHandle(gdi::DeviceContext& dc, gdi::Point p) {
  dc.Rectangle({p.x - kHandleHalf, p.y - kHandleHalf, p.x + kHandleHalf + 1, p.y + kHandleHalf + 1});
}

}  // namespace

int CScoreDrawer::DrawCurve(int cursor, gdi::DeviceContext& dc, int offset, const StaffMetrics& m) {
  const std::uint8_t* r = StaffRecordView(GetStore(), cursor).At(offset, kCurveRecordSize);
  if (!r) return 1;
  const bool slur = StoTagIs(r, kTagSlur) || StoTagIs(r, kTagSlurEnd);
  std::int32_t p[8];
  Rect box{1 << 30, 1 << 30, -(1 << 30), -(1 << 30)};
  for (int i = 0; i < 4; ++i) {
    const std::size_t at = kCurvePointWords + 4 * static_cast<std::size_t>(i);
    const Point d = m.MapToDevice(GetS16(r, at), GetS16(r, at + 2));
    p[2 * i] = d.x + m.deviceX, p[2 * i + 1] = d.y + m.deviceY;
    box.left = std::min(box.left, p[2 * i]), box.right = std::max(box.right, p[2 * i] + 1);
    box.top = std::min(box.top, p[2 * i + 1]), box.bottom = std::max(box.bottom, p[2 * i + 1] + 1);
  }
  const int u = m.deviceUnit;
  // (u ± u/4) x 5/4 rounded once: rounding u/4 down first dropped the
  // quarter, and a slur came out no thicker than a staff line.
  const int thickness = std::max(1, ((slur ? 25 : 15) * u + 8) / 16);
  // The band reaches half its thickness beyond the points' box.
  const Rect reach{box.left - thickness, box.top - thickness, box.right + thickness, box.bottom + thickness};
  if (!dc.RectVisible(reach)) return 1;
  if (Settings().drawObjectFrames) NotaDrawObjectFrame(dc, GetRecordDeviceRect(cursor, offset, m), 0);
  const ColorRef colour = GetObjectColor(cursor, offset, m);
  const gdi::Pen old = dc.SelectPen({gdi::PenStyle::Solid, 0, colour});
  NotaDrawThickCurve(&dc, p, thickness, m_dragState == 0);
  if (m_drawnBoxes) ReportDrawn(slur ? DrawnKind::kSlur : DrawnKind::kTie, NotaCurveBox(p, thickness));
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
