#pragma once

// Paints synthetic pages with known geometry: staff lines (thickness, tilt,
// gaps), barlines, filled boxes, brace and bracket shapes.

#include <cstdint>
#include <vector>

#include "recognition/layout/run_image.h"

namespace qv::rec::test {

class PagePainter {
 public:
  PagePainter(int width, int height, int dpi = 300);

  void Set(int x, int y, bool ink = true);
  bool Get(int x, int y) const;
  void Box(int left, int top, int right, int bottom);  // right, bottom exclusive
  // A line from (x0, y0) to (x1, y0 + drop), `thickness` rows downwards.
  void Line(int x0, int x1, int y0, int thickness, int drop = 0);
  // A ring about (cx, cy) between two radii (inner 0: a disc); half -1 its
  // upper half only, +1 its lower half, 0 all of it.
  void Ring(int cx, int cy, double outer, double inner, int half = 0);
  // Five lines from x0 to x1, top line at y, `space` apart.
  void Staff(int x0, int x1, int y, int space, int thickness = 3, int drop = 0);
  // A stroke 4 wide from top to bottom whose left and right edges swing by
  // `amp` with the given periods (an arpeggio's line when they agree).
  void Wavy(int x, int top, int bottom, double leftPeriod, double rightPeriod, double amp = 4);
  // A brace from top to bottom with its point to the left at x.
  void Brace(int x, int top, int bottom, int width);

  int Width() const { return m_width; }
  int Height() const { return m_height; }
  RecPageBitmap Bitmap() const;
  RecPackedPage Packed() const;

 private:
  int m_width, m_height, m_stride;
  std::uint32_t m_ppm;
  std::vector<std::uint8_t> m_bits;
};

}  // namespace qv::rec::test
