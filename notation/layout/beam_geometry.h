#pragma once

// The sizes a beam is built from and the line it lies on. A beam's line is
// the outer edge of its stack of beam lines, where the stems of the first
// stem's direction end; the lines stack from it towards those stems' notes.

#include <cstdint>

#include "platform/gdi/gdi_types.h"

namespace qv::notation {

struct StaffMetrics;

// Lengths in the units of the height they were made from; p% of H is
// (p * H + 50) / 100.
struct BeamSizes {
  int stem = 0;       // L, the normal stem length
  int thickness = 0;  // T, one beam line
  int gap = 0;        // G, between beam lines

  static BeamSizes ForHeight(int height, bool grace);
  // Stem length from the note to the outer edge of b lines; b > 2 lines
  // lengthen the stem, two fit into the normal length.
  int Outer(int lines) const;
  // From the note to the innermost of b lines.
  int Inner(int lines) const;
  // Height of a stack of n lines: (T + G) * n - G, 0 for none.
  int Depth(int lines) const;
};

// What the beam line routine is asked and tells; the caller clears it and
// fills the inputs.
struct BeamLayoutRecord {
  const StaffMetrics* metrics = nullptr;  // input
  int unit = 0;                           // input: 0 page, 1 device
  int cursor = 0;                         // input
  int beamOffset = -1;                    // input: the "beam" record
  gdi::Rect* line = nullptr;              // input: receives the line
  int voiceOffset = -1;                   // the voice or grace record owning the beam
  int firstStem = -1;
  int stemBits = -1;  // the first stem's direction bits, -1 without a line
  int thickness = 0, gap = 0, lines = 0;
  std::uint32_t flags = 0;
};
inline constexpr std::uint32_t kBeamStoreEnds = 0x1, kBeamGrace = 0x100;
// A 256th has six beam lines; a stored count above that is damage.
inline constexpr int kMaxBeamLines = 6;
// The group layout mode that keeps the line through the outer stems' ends.
inline constexpr int kBeamOnStemEnds = 5;
// The lines a stem's beam byte asks for on its busier side, at most six and
// at most the note value's own (valueLines, when above 0): a started beam
// holds its side mask, 15 lines, there.
int BeamLinesOfStem(std::uint8_t beams, int valueLines);

// The line's y at x; the end's y at either end, truncating in between.
int BeamLineY(const gdi::Rect& line, int x);

}  // namespace qv::notation
