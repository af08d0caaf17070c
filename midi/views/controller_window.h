#pragma once

// A controller window: a curve of integer values over an x axis, drawn in a
// plot beside a value ruler and redrawn with the mouse. The owner places it
// in its client area, hands it mouse positions in the window's own
// coordinates and applies the edited curve when `Apply` runs.

#include <vector>

#include "midi/model/grct_points.h"
#include "platform/gdi/device_context.h"

class CDC;

namespace qv::midviews {

// Cursors over a controller window.
enum GrCtCursor : int {
  kGrCtCursorDraw = 0,
  kGrCtCursorArrow = 1,
  kGrCtCursorSizeNS = 10,
  kGrCtCursorSizeWE = 11,
  kGrCtCursorZoom = 20,
};

// The colour pairs of a window, each {normal, highlighted}.
enum GrCtColour : int {
  kGrCtMargin = 0,
  kGrCtCurve = 1,
  kGrCtRulerPen = 2,
  kGrCtRulerBack = 4,
  kGrCtPlotBack = 6,
  kGrCtMarker = 7,
  kGrCtColourCount = 8,
};

class CGrCtWindow {
 public:
  virtual ~CGrCtWindow();

  // Configuration.
  void SetOptions(bool vertScroll, int leftMargin, int topMargin, double minSpacing);
  void SetStyle(bool showPoints, bool bars, bool highlight, bool addMode, bool autoMarkerSize,
                bool horizontalByDefault);
  void SetLimits(double xMin, double xMax, int vMin, int vMax);
  void SetValueScale(int stepPixels, double valuePerStep, double topValue);
  void SetXScale(int stepPixels, double xPerStep, double xOrigin);
  void SetColours(int column, const qv::gdi::ColorRef (&colours)[kGrCtColourCount]);
  void SetXRange(int leftMargin, double xStart, double xEnd);
  void ResetValueRange();
  void SetActive(bool on) { m_active = on; }
  // Lays the window out for a client size.
  void Layout(int cx, int cy);

  // Coordinates; false outside the plot.
  bool PixelToData(int px, int py, double& x, int& value) const;
  bool DataToPixel(double x, int value, int& px, int& py) const;
  bool IsInPlot(int px, int py) const;
  qv::gdi::Rect Plot() const { return m_plot; }
  double XStart() const { return m_x0; }
  double XEnd() const { return m_x1; }
  double ValueBottom() const { return m_vb; }
  double ValueTop() const { return m_vt; }
  double ValuePerStep() const { return m_valuePerStep; }
  int PenWidth() const { return m_penWidth; }
  int MarkerRadius() const { return m_markerRadius; }

  // Draws the window with its top left at (x, y) of the context.
  void Paint(CDC& dc, int x, int y);

  // Mouse, in window coordinates; `shift` as the key is held.
  void OnLButtonDown(int px, int py, bool shift);
  void OnMouseMove(int px, int py, bool shift);
  void OnLButtonUp(int px, int py, bool shift);
  void OnRButtonDown(int px, int py);
  int CursorKind() const { return m_cursor; }
  void SetCursorKind(int kind) { m_cursor = kind; }
  bool Drawing() const { return m_drawing || m_rulerDrag; }
  // The user point the last stroke began on (index), -1 none; `Apply`
  // clears it.
  int SelectedPoint() const;
  // The user point whose marker column lies nearest to px, within the
  // marker radius; -1 none.
  int PointNearPixel(int px) const;

  // Zooms the value axis around a value by f (2 halves the span).
  bool ZoomValues(double value, double f);
  // The value scroll bar, in tenths of a value: the top of the bar shows
  // the highest values; a line is a tenth of the visible span, a page nine
  // tenths; disabled while every value is in sight.
  struct ValueScroll {
    int min = 0, max = 0, pos = 0, line = 1, page = 1;
    bool enabled = false;
  };
  ValueScroll GetValueScroll() const;
  // Moves the visible values by a scroll code (the thumb's to `pos`),
  // kept inside the limits; false when nothing moved.
  bool ScrollValues(unsigned code, int pos);
  // The value ticks' y positions of the last painting.
  const std::vector<int>& RulerTicks() const { return m_ticks; }

  // Windows that mirror this one's curve.
  void Link(CGrCtWindow& other);
  void Unlink(CGrCtWindow& other);

  bool IsModified() const { return m_modified; }
  void ClearModified() { m_modified = false; }

  // The MIDI curve's own points.
  void AddDefaultPoint() { points.AddPoint(0.0, defaultValue, midi::kGrCtMarkValue); }
  void AddPointAt(double x, int value) { points.AddPoint(x, value, 0); }
  // The next point after `index` that is not derived, x to the whole tick.
  bool NextStoredPoint(int& index, std::int64_t& x, int& value) const;
  int CountStoredPoints() const;

  midi::CGrCtPointArray points;
  int defaultValue = 0;
  // A new size keeps the visible value span, filling the new height.
  bool keepSpanOnResize = false;

 protected:
  virtual double SnapX(double x) const { return x; }
  // Copies the curve into the linked windows; owners add their writing.
  virtual void Apply();
  virtual void DrawBackground(CDC& dc, int x, int y);

 private:
  void DrawCurve(CDC& dc, int x, int y);
  void DrawRuler(CDC& dc, int x, int y);
  void Segment(int px, int py, bool shift);
  int TickAt(int px, int py) const;
  void UpdateCursor(int px, int py);
  qv::gdi::ColorRef Colour(int which) const { return m_colours[which][m_active && m_highlight ? 1 : 0]; }

  bool m_vertScroll = false;
  int m_leftMargin = 0, m_topMargin = 0;
  bool m_showPoints = false, m_bars = false, m_highlight = false, m_addMode = false, m_autoMarker = false;
  bool m_horizontalByDefault = false;
  double m_xMin = 0, m_xMax = 1, m_x0 = 0, m_x1 = 1;
  int m_vMin = 0, m_vMax = 127;
  double m_vb = 0, m_vt = 127;
  int m_valueStepPixels = 1;
  double m_valuePerStep = 1, m_valueTopDefault = 127;
  int m_xStepPixels = 1;
  double m_xPerStep = 1, m_xOrigin = 0;
  qv::gdi::Rect m_client{}, m_plot{};
  qv::gdi::ColorRef m_colours[kGrCtColourCount][2]{};
  int m_markerRadius = 2, m_penWidth = 4;
  bool m_created = false, m_active = false, m_modified = false;
  std::vector<CGrCtWindow*> m_links;
  std::vector<int> m_ticks;
  int m_cursor = kGrCtCursorDraw;
  bool m_drawing = false;
  int m_lastX = 0, m_lastY = 0;
  bool m_rulerDrag = false;
  int m_dragTick = -1, m_dragY = 0;
  // By x: later segments of the stroke move the points' indexes.
  bool m_selected = false;
  double m_selectedX = 0;
};

}  // namespace qv::midviews
