#include "midi/views/piano_roll_gestures.h"

#include <algorithm>

#include "midi/model/mid_doc_context.h"
#include "midi/views/mid_view.h"
#include "midi/views/view_rules.h"

namespace qv::midviews {

bool ZoomGesture::Press(unsigned, CPoint p) {
  std::int32_t lx = 0, ly = 0;
  const Region region = m_view.HitRegion(p.x, p.y, &lx, &ly);
  const ViewLayout& l = m_view.RollLayout();
  const std::int64_t ex = m_in ? ZoomHalf(l.windXExt) : 2 * std::int64_t{l.windXExt};
  const std::int64_t ey = m_in ? ZoomHalf(l.windYExt) : 2 * std::int64_t{l.windYExt};
  if (region == kRegionNotes) m_view.ZoomTo(ex, ey, lx, ly);
  else if (region == kRegionKeyboard) m_view.ZoomTo(l.windXExt, ey, lx, ly);
  else if (region == kRegionRuler) m_view.ZoomTo(ex, l.windYExt, lx, ly);
  return false;
}

bool ShuttleGesture::Press(unsigned, CPoint p) {
  IMidViewDocument* d = m_view.RollDocument();
  const CMidDC& dc = m_view.RollMapping();
  const bool shuttle = d->ViewShuttleOn();
  if (shuttle) m_view.ShowShuttleCursor(true);
  d->ViewShuttleTo(static_cast<std::int32_t>(std::max<std::int64_t>(dc.PixelToX(p.x), 0)), true);
  return shuttle;
}

void ShuttleGesture::Move(unsigned flags, CPoint p) {
  if (!(flags & MK_LBUTTON)) return;
  const std::int64_t t = m_view.RollMapping().PixelToX(p.x);
  const midi::CMidDocContext& ctx = m_view.RollContext();
  if (IMidViewDocument* d = m_view.RollDocument(); d && t >= 0 && t <= std::max(ctx.extent, ctx.songLength))
    d->ViewShuttleTo(static_cast<std::int32_t>(t), false);
}

void ShuttleGesture::Release(unsigned, CPoint) {
  m_view.ShowShuttleCursor(false);
  if (IMidViewDocument* d = m_view.RollDocument()) d->ViewShuttleEnd();
}

void RowScaleGesture::Release(unsigned, CPoint p) {
  const int moved = m_grip.top ? m_grip.pressY - p.y : p.y - m_grip.pressY;
  m_view.ScaleKeyRows(std::max(m_grip.rowHeight + moved, 1), m_grip.rowHeight);
}

void MeasureEdgeGesture::Release(unsigned, CPoint p) {
  const midi::CMeasureMap& map = m_view.RollContext().measureMap;
  const int measure = m_grip;
  if (measure >= map.Count()) return;
  const CMidDC& dc = m_view.RollMapping();
  ViewLayout& layout = m_view.RollLayout();
  const std::int64_t start = map.GetMeasureStart(measure);
  const int x0 = dc.XToPixel(start);
  const int oldWidth = dc.XToPixel(start + map.GetMeasureLength(measure)) - x0;
  const int newWidth = p.x - x0;
  if (oldWidth <= 0 || newWidth <= 0 || newWidth == oldWidth) return;
  const std::int32_t ext = ClampWindXExt(std::int64_t{layout.windXExt} * oldWidth / newWidth);
  const std::int64_t origin = start - std::int64_t{x0 - layout.viewXOrg} * ext / std::max(layout.viewXExt, 1);
  layout.windXExt = ext;
  layout.windXOrg = static_cast<std::int32_t>(std::max<std::int64_t>(origin, 0));
  m_view.TimeAxisChanged();
}

bool StripEdgeGesture::Press(unsigned, CPoint p) {
  m_grab = p.x - m_view.RollLayout().keybWidth;
  return true;
}

void StripEdgeGesture::Release(unsigned, CPoint p) {
  const qv::gdi::Rect c = m_view.RollClient();
  // The edge moves as far as the mouse did.
  m_view.SetKeyboardWidth(std::clamp(p.x - m_grab, kMinStripWidth, std::max(c.right - kMinStripWidth, kMinStripWidth)));
}

bool KeyPlayGesture::Press(unsigned, CPoint) {
  m_view.SoundKey(m_key);
  return true;
}

void KeyPlayGesture::Move(unsigned flags, CPoint p) {
  std::int32_t ly = 0;
  if ((flags & MK_LBUTTON) && m_view.HitRegion(p.x, p.y, nullptr, &ly) == kRegionKeyboard)
    m_view.SoundKey(MviewKeyFromY(ly) + kLowestNote);
}

void KeyPlayGesture::Release(unsigned, CPoint) { m_view.SoundKey(-1); }

}  // namespace qv::midviews
