/*
 * Maps a plot rectangle to an x range and a value range, paints a curve of points there beside a
 * value ruler, and turns mouse strokes into changes of those points. Layout derives the plot and
 * both visible ranges from the stored options and scales; painting, hit tests and drawing then
 * share them. A stroke passes through Segment on press, move and release, and ends with one Apply.
 * Ruler drags, zooming and scrolling change only the visible values. Nothing here asks for a
 * repaint, so the owner redraws after a change.
 */
#include "midi/views/controller_window.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "midi/views/view_rules.h"
#include "platform/gdi/cdc.h"

namespace qv::midviews {

namespace {

using qv::gdi::Rect;

constexpr int kRulerTickPixels = 15;  // a value tick at most this often
constexpr int kRulerSteps[] = {1, 2, 5, 10, 20, 50, 100};
constexpr int kRulerLabelGap = 10;
constexpr int kRulerLabelHeight = 14;
constexpr int kTickTolerance = 1;
// Marker radius and pen width are the shorter client side divided by 10, kept within 2..4: 25
// pixels give 2, 100 give 4.
constexpr int kMinMarker = 2, kMaxMarker = 4, kMarkerDivisor = 10;
constexpr int kWideBar = 5;  // bars this wide are filled rectangles
constexpr double kMinSpan = 0.00001, kMinValuePerStep = 0.01, kSameFactor = 0.001;
constexpr double kZoomIn = 2.0, kZoomOut = 0.5;
constexpr int kRulerFontHeight = 10;
constexpr const char* kRulerFace = "Arial";
// The value scroll bar counts tenths of a value.
constexpr int kTenthsPerValue = 10;
// The line and page shares serve both GetValueScroll and ScrollValues, so the bar's steps match
// the real movement. The slack absorbs rounding when a span is compared with the whole range.
constexpr double kTenths = kTenthsPerValue, kLineShare = 0.1, kPageShare = 0.9, kWholeRangeSlack = 0.001;

// Cuts toward zero, so callers add 0.5 first to round a non-negative number to the nearest
// integer.
int Truncate(double v) { return static_cast<int>(v); }

}  // namespace

// Links are kept on both sides, so removing this window from its partners' lists leaves them no
// dangling pointer to it.
CGrCtWindow::~CGrCtWindow() {
  for (CGrCtWindow* other : m_links) std::erase(other->m_links, this);
}

void CGrCtWindow::SetOptions(bool vertScroll, int leftMargin, int topMargin, double minSpacing) {
  m_vertScroll = vertScroll;
  m_leftMargin = leftMargin;
  m_topMargin = topMargin;
  points.spacing = minSpacing;
}

void CGrCtWindow::SetStyle(bool showPoints, bool bars, bool highlight, bool addMode, bool autoMarkerSize,
                           bool horizontalByDefault) {
  m_showPoints = showPoints;
  m_bars = bars;
  m_highlight = highlight;
  m_addMode = addMode;
  m_autoMarker = autoMarkerSize;
  m_horizontalByDefault = horizontalByDefault;
}

// Leaves the visible value range as it is; ResetValueRange or the next Layout brings that in line
// with new limits.
void CGrCtWindow::SetLimits(double xMin, double xMax, int vMin, int vMax) {
  m_xMin = xMin;
  m_xMax = xMax;
  m_vMin = vMin;
  m_vMax = vMax;
  points.SetRanges(xMin, xMax, vMin, vMax);
}

// The top value takes effect only in the first Layout; later layouts keep the top then in sight.
// The step is at least one pixel because it serves as a divisor.
void CGrCtWindow::SetValueScale(int stepPixels, double valuePerStep, double topValue) {
  m_valueStepPixels = std::max(stepPixels, 1);
  m_valuePerStep = valuePerStep;
  m_valueTopDefault = topValue;
}

void CGrCtWindow::SetXScale(int stepPixels, double xPerStep, double xOrigin) {
  m_xStepPixels = std::max(stepPixels, 1);
  m_xPerStep = xPerStep;
  m_xOrigin = xOrigin;
}

void CGrCtWindow::SetColours(int column, const qv::gdi::ColorRef (&colours)[kGrCtColourCount]) {
  for (int i = 0; i < kGrCtColourCount; ++i) m_colours[i][column & 1] = colours[i];
}

// Shows every value between the limits. Before the first Layout this has no lasting effect, as
// that call sets the top from SetValueScale and works out the bottom anew.
void CGrCtWindow::ResetValueRange() {
  m_vb = m_vMin;
  m_vt = m_vMax;
  const int h = m_plot.Height();
  if (h > 0) m_valuePerStep = (m_vt - m_vb) / h * m_valueStepPixels;
}

void CGrCtWindow::Layout(int cx, int cy) {
  m_client = {0, 0, std::max(cx, 0), std::max(cy, 0)};
  const int vstep = m_valueStepPixels;
  const int oldHeight = m_plot.Height();
  m_plot = {m_leftMargin, m_topMargin, std::max(cx, m_leftMargin + 1), 0};
  // The height is cut to whole value steps: with 4-pixel steps and no top margin, 103 pixels give
  // a plot of 100. At least one pixel remains, since the height is a divisor below.
  m_plot.bottom = std::max(m_topMargin + ((cy - m_topMargin) / vstep) * vstep, m_topMargin + 1);
  // Must come before the bottom value is computed: rescaling the step first makes that computation
  // return the old span. Without the flag the step keeps its worth and the span follows the
  // height: at 1.27 per pixel with top 127, shrinking from 100 to 50 pixels raises the bottom from
  // 0 to 63.5.
  if (m_created && keepSpanOnResize && m_plot.Height() != oldHeight)
    m_valuePerStep = (m_vt - m_vb) / m_plot.Height() * vstep;
  m_x0 = m_xOrigin;
  m_x1 = std::min(m_xOrigin + static_cast<double>(m_plot.Width()) / m_xStepPixels * m_xPerStep, m_xMax);
  if (m_x1 <= m_x0) m_x1 = m_x0 + points.spacing;
  if (!m_created) m_vt = m_valueTopDefault;
  m_vb = m_vt - ((m_plot.Height() + vstep / 2) / vstep) * m_valuePerStep;
  // The bottom stays at or above the lower limit but at least one value under the top, so the span
  // is never zero when pixels are mapped. The per-step scales are then recomputed from the ranges
  // really shown.
  m_vb = std::min(std::max(m_vb, static_cast<double>(m_vMin)), m_vt - 1);
  m_valuePerStep = (m_vt - m_vb) / m_plot.Height() * vstep;
  m_xPerStep = (m_x1 - m_x0) / m_plot.Width() * m_xStepPixels;
  if (m_autoMarker) m_markerRadius = m_penWidth = std::clamp(std::min(cx, cy) / kMarkerDivisor, kMinMarker, kMaxMarker);
  m_created = true;
}

// Takes the x range from outside instead of from the scale. Origin and scale are rewritten too, at
// one pixel per step, because Layout rebuilds the range from them and would otherwise restore the
// old one.
void CGrCtWindow::SetXRange(int leftMargin, double xStart, double xEnd) {
  if (leftMargin == m_leftMargin && xStart == m_x0 && xEnd == m_x1) return;
  m_leftMargin = leftMargin;
  m_plot.left = leftMargin;
  if (m_plot.right <= m_plot.left) m_plot.right = m_plot.left + 1;
  m_x0 = m_xOrigin = xStart;
  m_x1 = std::max(xEnd, xStart + points.spacing);
  m_xStepPixels = 1;
  m_xPerStep = (m_x1 - m_x0) / m_plot.Width();
}

bool CGrCtWindow::IsInPlot(int px, int py) const {
  return px >= m_plot.left && px <= m_plot.right && py >= m_plot.top && py <= m_plot.bottom;
}

// Maps the left edge to the range's start and the bottom edge to the lowest visible value. With
// values 0..127 on a plot from y 0 to 127, y 27 gives 100. The results are clamped to the limits;
// outside the plot x and value stay untouched.
bool CGrCtWindow::PixelToData(int px, int py, double& x, int& value) const {
  if (!IsInPlot(px, py) || m_plot.Width() <= 0 || m_plot.Height() <= 0) return false;
  x = (m_x1 - m_x0) * (px - m_plot.left) / m_plot.Width() + m_x0;
  value = Truncate((m_vt - m_vb) * (m_plot.bottom - py) / m_plot.Height() + m_vb + 0.5);
  x = std::clamp(x, m_xMin, m_xMax);
  value = std::clamp(value, m_vMin, m_vMax);
  return true;
}

// Inverse of PixelToData. A point out of range still gets coordinates, two pen widths beyond the
// plot's edge, so lines drawn towards it leave the plot and are clipped there.
bool CGrCtWindow::DataToPixel(double x, int value, int& px, int& py) const {
  bool inside = true;
  if (x < m_x0) {
    px = m_plot.left - 2 * m_penWidth;
    inside = false;
  } else if (x > m_x1) {
    px = m_plot.right + 2 * m_penWidth;
    inside = false;
  } else {
    px = Truncate(m_plot.Width() * (x - m_x0) / (m_x1 - m_x0) + m_plot.left + 0.5);
  }
  if (value < m_vb) {
    py = m_plot.bottom + 2 * m_penWidth;
    inside = false;
  } else if (value > m_vt) {
    py = m_plot.top - 2 * m_penWidth;
    inside = false;
  } else {
    // The top margin is added before truncating and taken off again after it, so it affects only
    // the rounding. With values 0..127 on a plot from y 0 to 127, value 100 lands on y 27.
    py = m_plot.bottom - Truncate((value - m_vb) * m_plot.Height() / (m_vt - m_vb) + m_plot.top + 0.5) + m_plot.top;
  }
  return inside;
}

// ---- painting ----

void CGrCtWindow::DrawBackground(CDC& dc, int x, int y) {
  Rect client = m_client, plot = m_plot;
  client.Offset(x, y);
  plot.Offset(x, y);
  dc.FillSolidRect(client, Colour(kGrCtMargin));
  dc.FillSolidRect(plot, Colour(kGrCtPlotBack));
}

void CGrCtWindow::Paint(CDC& dc, int x, int y) {
  DrawBackground(dc, x, y);
  if (m_plot.IsEmpty()) return;
  DrawCurve(dc, x, y);
  if (m_leftMargin > 0) DrawRuler(dc, x, y);
}

void CGrCtWindow::DrawCurve(CDC& dc, int x, int y) {
  Rect clip = m_plot;
  clip.Offset(x, y);
  dc.SetClipRect(clip);
  const auto& pts = points.Points();
  if (m_bars) {
    const int w = m_penWidth / 2 + 1;
    for (const midi::GrCtPoint& p : pts) {
      if ((p.flags & midi::kGrCtDerivedMask) || p.x < m_x0 || p.x > m_x1) continue;
      int px = 0, py = 0;
      DataToPixel(p.x, p.value, px, py);
      if (w >= kWideBar) {
        dc.FillSolidRect({x + px - w / 2, y + py, x + px - w / 2 + w, y + m_plot.bottom + 1}, Colour(kGrCtCurve));
      } else {
        const qv::gdi::Pen old = dc.SelectPen(qv::gdi::Pen{qv::gdi::PenStyle::Solid, w, Colour(kGrCtCurve)});
        dc.MoveTo(x + px, y + m_plot.bottom);
        dc.LineTo(x + px, y + py);
        dc.SelectPen(old);
      }
    }
  } else {
    const qv::gdi::Pen old = dc.SelectPen(qv::gdi::Pen{qv::gdi::PenStyle::Solid, m_penWidth, Colour(kGrCtCurve)});
    int px = m_plot.left, py = 0;
    // The line starts at the left edge with the value the curve has there, which may come from a
    // point left of the visible range.
    DataToPixel(m_x0, points.ValueAt(m_x0, defaultValue), px, py);
    px = m_plot.left;
    dc.MoveTo(x + px, y + py);
    for (const midi::GrCtPoint& p : pts) {
      if (p.x < m_x0) continue;
      if (p.x > m_x1) break;
      int qx = 0, qy = 0;
      DataToPixel(p.x, p.value, qx, qy);
      // Values hold until the next point, so the curve is a staircase: across at the old height,
      // then straight up or down to the new one.
      dc.LineTo(x + qx, y + py);
      dc.LineTo(x + qx, y + qy);
      py = qy;
    }
    dc.LineTo(x + m_plot.right, y + py);
    dc.SelectPen(old);
  }
  if (m_showPoints) {
    const qv::gdi::Pen oldPen = dc.SelectPen(qv::gdi::Pen{qv::gdi::PenStyle::Solid, 0, Colour(kGrCtMarker)});
    const qv::gdi::Brush oldBrush = dc.SelectBrush(qv::gdi::Brush::Solid(Colour(kGrCtMarker)));
    for (int i = 0; i < static_cast<int>(points.Count()); ++i) {
      midi::GrCtPoint* p = points.GetPointPtr(i);
      // Stopping here relies on the points being sorted by x.
      if (p->x > m_x1) break;
      if ((p->flags & midi::kGrCtDerivedMask) || p->x < m_x0) continue;
      DataToPixel(p->x, p->value, p->px, p->py);
      const int r = m_markerRadius;
      // The extra pixel makes up for the excluded right and bottom edges: radius 2 covers five
      // pixels, centred on the point.
      dc.Ellipse({x + p->px - r, y + p->py - r, x + p->px + r + 1, y + p->py + r + 1});
    }
    dc.SelectBrush(oldBrush);
    dc.SelectPen(oldPen);
  }
  dc.SetClipRect(std::nullopt);
}

void CGrCtWindow::DrawRuler(CDC& dc, int x, int y) {
  // The positions are collected anew at each painting; TickAt finds a tick only through this list.
  m_ticks.clear();
  dc.FillSolidRect({x, y + m_plot.top, x + m_leftMargin, y + m_plot.bottom + 1}, Colour(kGrCtRulerBack));
  const double perPixel = (m_vt - m_vb) / std::max(m_plot.Height(), 1);
  // Values covered by 15 pixels, rounded up; the first table step at least as large is taken, or
  // 100 if none is. With 127 values on 100 pixels, 19.05 becomes 20, so ticks stand at every 20.
  const int need = static_cast<int>(std::ceil(kRulerTickPixels * perPixel));
  int step = kRulerSteps[std::size(kRulerSteps) - 1];
  for (int s : kRulerSteps)
    if (s >= need) {
      step = s;
      break;
    }
  qv::gdi::LogFont font;
  font.faceName = kRulerFace;
  font.height = -kRulerFontHeight;
  const qv::gdi::LogFont oldFont = dc.SelectFont(font);
  const qv::gdi::Pen oldPen = dc.SelectPen(qv::gdi::Pen{qv::gdi::PenStyle::Solid, 0, Colour(kGrCtRulerPen)});
  const unsigned oldAlign = dc.SetTextAlign(qv::gdi::TA_RIGHT | qv::gdi::TA_TOP);
  dc.SetBkMode(qv::gdi::TRANSPARENT);
  dc.SetTextColor(Colour(kGrCtRulerPen));
  const int labelArea = std::max(m_leftMargin - dc.GetTextExtent(std::to_string(m_vMax)).cx - kRulerLabelGap, 0);
  // First multiple of the step not below the visible bottom: from 13.5 with step 5 it is 15.
  const int first = static_cast<int>(std::ceil(std::ceil(m_vb) / step)) * step;
  for (int v = first; v < m_vt; v += step) {
    int px = 0, py = 0;
    DataToPixel(m_plot.left, v, px, py);
    m_ticks.push_back(py);
    dc.MoveTo(x + 1, y + py);
    dc.LineTo(x + labelArea, y + py);
    const qv::gdi::Size s = dc.GetTextExtent(std::to_string(v));
    dc.TextOut(x + m_leftMargin - 3, y + py - std::min(s.cy, kRulerLabelHeight) / 2, std::to_string(v));
  }
  if (m_rulerDrag) {
    // Inverts the pixels under the line that follows the drag; the previous mode must be restored
    // afterwards, or later drawing in this context would invert too.
    const int old = dc.SetROP2(qv::gdi::R2_NOT);
    dc.MoveTo(x, y + m_dragY);
    dc.LineTo(x + m_leftMargin, y + m_dragY);
    dc.SetROP2(old);
  }
  dc.SetTextAlign(oldAlign);
  dc.SelectPen(oldPen);
  dc.SelectFont(oldFont);
}

// ---- mouse ----

int CGrCtWindow::TickAt(int px, int py) const {
  if (px < 0 || px >= m_plot.left || py < m_plot.top || py > m_plot.bottom) return -1;
  for (std::size_t i = 0; i < m_ticks.size(); ++i)
    if (std::abs(m_ticks[i] - py) <= kTickTolerance) return static_cast<int>(i);
  return -1;
}

void CGrCtWindow::UpdateCursor(int px, int py) {
  // The zoom cursor is a mode set from outside through SetCursorKind; mouse moves must not replace
  // it, since the button handlers test it to choose zooming over drawing.
  if (m_cursor == kGrCtCursorZoom) return;
  if (TickAt(px, py) >= 0) m_cursor = kGrCtCursorSizeNS;
  else m_cursor = IsInPlot(px, py) ? kGrCtCursorDraw : kGrCtCursorArrow;
}

void CGrCtWindow::OnLButtonDown(int px, int py, bool shift) {
  if (m_cursor == kGrCtCursorZoom) {
    double x = 0;
    int v = 0;
    if (PixelToData(px, py, x, v)) ZoomValues(v, kZoomIn);
    return;
  }
  if (const int tick = TickAt(px, py); tick >= 0) {
    m_rulerDrag = true;
    m_dragTick = m_ticks[static_cast<std::size_t>(tick)];
    m_dragY = py;
    return;
  }
  if (!IsInPlot(px, py)) return;
  m_drawing = true;
  m_lastX = px;
  m_lastY = py;
  // A segment from the press point to itself lets a plain click edit the curve. It runs before the
  // search for a nearby point, so a point it has just created can become the selected one.
  Segment(px, py, shift);
  const int hit = PointNearPixel(px);
  m_selected = hit >= 0;
  if (m_selected) m_selectedX = points.GetX(hit);
}

void CGrCtWindow::OnMouseMove(int px, int py, bool shift) {
  if (m_drawing) {
    Segment(px, py, shift);
  } else if (m_rulerDrag) {
    m_dragY = std::clamp(py, static_cast<int>(m_plot.top), static_cast<int>(m_plot.bottom));
  } else {
    UpdateCursor(px, py);
  }
}

void CGrCtWindow::OnLButtonUp(int px, int py, bool shift) {
  if (m_drawing) {
    Segment(px, py, shift);
    // The stroke is over before Apply runs, so Drawing() already returns false for whatever Apply
    // calls.
    m_drawing = false;
    if (m_modified) Apply();
    return;
  }
  if (!m_rulerDrag) return;
  m_rulerDrag = false;
  // Stretches the values so that the grabbed tick ends up where the mouse was released, with the
  // bottom value fixed. On a 100-pixel plot, a tick 50 pixels above the bottom dropped at 75 gives
  // 50/75, so a span of 127 becomes about 84.7.
  const double ratio =
      static_cast<double>(m_plot.bottom - m_dragTick) / std::max(m_plot.bottom - std::min(py, m_plot.bottom), 1);
  const double steps = static_cast<double>(m_plot.Height()) / m_valueStepPixels;
  const double span = m_valuePerStep * ratio * steps;
  m_vt = m_vb + span;
  // A top beyond the limit is pinned to it, and the bottom moves down instead to make room for the
  // span.
  if (m_vt > m_vMax) {
    m_vt = m_vMax;
    m_vb = std::max(m_vt - span, static_cast<double>(m_vMin));
  }
  m_valuePerStep = (m_vt - m_vb) / steps;
  UpdateCursor(px, py);
}

void CGrCtWindow::OnRButtonDown(int px, int py) {
  double x = 0;
  int v = 0;
  if (m_cursor == kGrCtCursorZoom && PixelToData(px, py, x, v)) ZoomValues(v, kZoomOut);
}

bool CGrCtWindow::ZoomValues(double value, double f) {
  const double span = m_vt - m_vb;
  if (span < kMinSpan || std::fabs(f - 1) < kSameFactor) return false;
  const double ns = span / f;
  const double steps = static_cast<double>(std::max(m_plot.Height(), 1)) / m_valueStepPixels;
  if (ns / steps < kMinValuePerStep) return false;
  double top = std::min(value + ns / 2, static_cast<double>(m_vMax));
  const double bottom = std::max(top - ns, static_cast<double>(m_vMin));
  top = std::min(bottom + ns, static_cast<double>(m_vMax));
  m_vb = bottom;
  m_vt = top;
  m_valuePerStep = (m_vt - m_vb) / steps;
  return true;
}

CGrCtWindow::ValueScroll CGrCtWindow::GetValueScroll() const {
  const double span = m_vt - m_vb;
  ValueScroll s;
  s.min = m_vMin * kTenthsPerValue;
  s.max = std::max(m_vMax * kTenthsPerValue - static_cast<int>(span * kTenths + 0.5), s.min);
  s.line = std::max(static_cast<int>(span * kTenths * kLineShare), 1);
  s.page = std::max(static_cast<int>(span * kTenths * kPageShare), 1);
  s.enabled = span < m_vMax - m_vMin - kWholeRangeSlack;
  // The bar runs opposite to the values: with 63.5..127 shown out of 0..127, the range is 0..635
  // and the position 0, its top end.
  s.pos = std::clamp(s.min + s.max - static_cast<int>(std::lround(m_vb * kTenths)), s.min, s.max);
  return s;
}

bool CGrCtWindow::ScrollValues(unsigned code, int pos) {
  const double span = m_vt - m_vb;
  const ValueScroll s = GetValueScroll();
  if (!s.enabled) return false;
  double bottom = m_vb;
  switch (code) {
    case kLineUp:
      bottom += span * kLineShare;
      break;
    case kLineDown:
      bottom -= span * kLineShare;
      break;
    case kPageUp:
      bottom += span * kPageShare;
      break;
    case kPageDown:
      bottom -= span * kPageShare;
      break;
    case kThumbPosition:
    case kThumbTrack:
      // Undoes the reversal in GetValueScroll: position 0 of 0..635 gives the bottom value 63.5.
      bottom = (s.min + s.max - std::clamp(pos, s.min, s.max)) / kTenths;
      break;
    case kTop:
      bottom = m_vMax - span;
      break;
    case kBottom:
      bottom = m_vMin;
      break;
    default:
      return false;
  }
  bottom = std::clamp(bottom, static_cast<double>(m_vMin), std::max(m_vMax - span, static_cast<double>(m_vMin)));
  if (std::fabs(bottom - m_vb) < kWholeRangeSlack) return false;
  m_vb = bottom;
  m_vt = bottom + span;
  return true;
}

void CGrCtWindow::Segment(int px, int py, bool shift) {
  const auto clampX = [&](int v) {
    return std::clamp(v, static_cast<int>(m_plot.left), static_cast<int>(m_plot.right));
  };
  const auto clampY = [&](int v) {
    return std::clamp(v, static_cast<int>(m_plot.top), static_cast<int>(m_plot.bottom));
  };
  int x0 = clampX(m_lastX), y0 = clampY(m_lastY);
  int x1 = clampX(px), y1 = clampY(py);
  // Shift reverses the window's default: exactly one of the two being set keeps the segment level
  // at the height where the previous one ended.
  if (shift != m_horizontalByDefault) y1 = y0;
  // Stored before the swap below, so the next segment continues from the mouse's end and not from
  // the right-hand end.
  m_lastX = x1;
  m_lastY = y1;
  if (x1 < x0) {
    std::swap(x0, x1);
    std::swap(y0, y1);
  }
  double xa = 0, xb = 0;
  int va = 0, vb = 0;
  if (!PixelToData(x0, y0, xa, va) || !PixelToData(x1, y1, xb, vb)) return;
  m_modified = true;
  if (!m_addMode) {
    points.SetRangeLinear(xa, xb, va, vb);
    return;
  }
  const double sa = SnapX(xa), sb = SnapX(xb);
  points.RemoveRange(sa, sb);
  // Read after the removal, so it reflects the points that remain and not one just taken out.
  int previous = points.ValueAt(sa, defaultValue);
  // A level stretch needs at most one point, and none if the curve already has that value. Equal
  // columns must also be caught here, because the loop below divides by their distance.
  if (va == vb || x0 == x1) {
    if (previous != va) points.AddPoint(sa, va, midi::kGrCtJustDrawn);
    return;
  }
  // Walks the line column by column and adds a point only where the value changes. At one value
  // per pixel, a rise from 50 to 52 over four columns reads 50, 50, 51, 51, 52 and stores at most
  // three points.
  for (int k = 0; k <= x1 - x0; ++k) {
    const int y = Truncate(static_cast<double>(y1 - y0) * k / (x1 - x0) + y0 + 0.5);
    double x = 0;
    int v = 0;
    if (!PixelToData(x0 + k, y, x, v) || v == previous) continue;
    points.AddPoint(SnapX(x), v, midi::kGrCtJustDrawn);
    previous = v;
  }
}

// ---- curve ----

void CGrCtWindow::Apply() {
  for (CGrCtWindow* other : m_links) {
    other->points.CopyRescaled(points);
    other->m_modified = true;
  }
  for (int i = 0; i < static_cast<int>(points.Count()); ++i) points.GetPointPtr(i)->flags &= ~midi::kGrCtJustDrawn;
  m_selected = false;
}

// The exact comparison works because the stored x was copied from the point itself. If a later
// segment removed that point, the result is -1.
int CGrCtWindow::SelectedPoint() const {
  if (!m_selected) return -1;
  for (int i = 0; i < static_cast<int>(points.Count()); ++i)
    if (!points.IsDerived(i) && points.GetX(i) == m_selectedX) return i;
  return -1;
}

int CGrCtWindow::PointNearPixel(int px) const {
  // Starting one above the radius with a strict comparison accepts distances up to the radius
  // itself; of equally near points the first wins.
  int best = -1, bestDistance = m_markerRadius + 1;
  for (int i = 0; i < static_cast<int>(points.Count()); ++i) {
    if (points.IsDerived(i)) continue;
    const midi::GrCtPoint p = points.GetPoint(i);
    int x = 0, y = 0;
    if (p.x < m_x0 || p.x > m_x1) continue;
    DataToPixel(p.x, p.value, x, y);
    if (const int d = std::abs(x - px); d < bestDistance) {
      best = i;
      bestDistance = d;
    }
  }
  return best;
}

void CGrCtWindow::Link(CGrCtWindow& other) {
  if (&other == this) return;
  if (std::find(m_links.begin(), m_links.end(), &other) == m_links.end()) m_links.push_back(&other);
  if (std::find(other.m_links.begin(), other.m_links.end(), this) == other.m_links.end()) other.m_links.push_back(this);
}

void CGrCtWindow::Unlink(CGrCtWindow& other) {
  std::erase(m_links, &other);
  std::erase(other.m_links, this);
}

// Start with index -1 and pass the same variable again to walk the points. At the end it returns
// false and leaves all three arguments unchanged.
bool CGrCtWindow::NextStoredPoint(int& index, std::int64_t& x, int& value) const {
  for (int i = std::max(index + 1, 0); i < static_cast<int>(points.Count()); ++i) {
    if (points.IsDerived(i)) continue;
    const midi::GrCtPoint p = points.GetPoint(i);
    index = i;
    x = std::llround(p.x);
    value = p.value;
    return true;
  }
  return false;
}

int CGrCtWindow::CountStoredPoints() const {
  int n = 0;
  for (int i = 0; i < static_cast<int>(points.Count()); ++i) n += points.IsDerived(i) ? 0 : 1;
  return n;
}

}  // namespace qv::midviews
