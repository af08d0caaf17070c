#pragma once

// Shape of the ink inside a box of the page: pixel count, raw and central
// moments up to order three, normalised by half the box's diagonal and
// taken about the box's centre (integer halves), and the first six moment
// invariants (as square roots). Scale and amount of ink cancel out, so the
// mark and whole-note passes compare shapes of any size with these.

#include "recognition/layout/engine.h"

namespace qv::rec {

class CLocShapeMoments {
 public:
  explicit CLocShapeMoments(const PageAnalysis& page) : m_page(&page) {}

  // Measures the box (right and bottom exclusive).
  void Compute(int left, int top, int right, int bottom);

  double GetHu1() const;      // phi1
  double GetHu2Root() const;  // sqrt(phi2)
  double GetHu3Root() const;
  double GetHu4Root() const;
  double GetHu5Root() const;  // sqrt(|phi5|)
  double GetHu6Root() const;  // sqrt(|phi6|)

  int Count() const { return count; }

  double r = 0, cx = 0, cy = 0;
  int left = 0, top = 0, right = 0, bottom = 0;
  int count = 0;
  double m00 = 0, m11 = 0, m20 = 0, m02 = 0, m03 = 0, m30 = 0, m12 = 0, m21 = 0;
  double mu11 = 0, mu20 = 0, mu02 = 0, mu12 = 0, mu21 = 0, mu30 = 0, mu03 = 0;

 private:
  // Calls f(x, y) for every ink pixel of the box, box-relative; walks the
  // column runs instead of testing pixel by pixel.
  template <class F>
  void ForEachInk(F&& f) const;

  const PageAnalysis* m_page;
};

}  // namespace qv::rec
