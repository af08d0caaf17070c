#pragma once

// Records the stem recognisers keep on every stem slot: the beam segment
// measured at each stem end and where a beam is attached to each end.

namespace qv::rec {

// A straight band leaving a stem end: from (x1, y1) to (x2, y2), lying from
// y to y + thickness, with its number of beam lines.
struct StemEndRecord {
  int present = 0;
  int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  int thickness = 0;
  int lines = 0;
  double slope = 0.0;
  double intercept = 0.0;  // the line fit's second coefficient

  void Clear() { *this = StemEndRecord{}; }
};

// Where a beam meets a stem end: lines leaving on either side, the outer
// edge at the stem and the far edge of the last line counted per side.
struct BeamAttachment {
  int leftLines = 0, rightLines = 0;
  int outer = 0;
  int innerLeft = 0, innerRight = 0;
  int thickness = 0;  // positive at the upper end, negative at the lower
  double slope = 0.0;
};

}  // namespace qv::rec
