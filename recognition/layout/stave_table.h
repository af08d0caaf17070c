#pragma once

// The staves found on a page: five staff lines sampled at a few x positions,
// the stave ends, and the flags that join staves into systems. Filled by the
// stave assembly, refined by system grouping, read by barline detection and
// by every symbol recogniser through RecStaveLinesAtX.

#include <array>
#include <cstdint>

namespace qv::rec {

inline constexpr int kMaxStaves = 36;
inline constexpr int kMaxSamples = 9;

struct StaveSample {
  int x = 0;
  int y[5] = {0, 0, 0, 0, 0};  // top line first
};

// Bits of the StaveEntry flag words. kFlagBelow and kFlagAbove name the
// neighbouring stave in every word: JoinFlags joined at the start into one
// system, GapFlags joined at the ends (and, before the barline search, the
// gap above to be searched), BarlineFlags barlines cross that gap,
// BracketFlags and BraceFlags a bracket or brace ties the two staves,
// StartGapFlags the stave was moved to a start line it did not reach.
inline constexpr int kFlagBelow = 4;
inline constexpr int kFlagAbove = 8;
inline constexpr int kFlagNeighbours = kFlagBelow | kFlagAbove;
inline constexpr int kFlagTallStart = 2;       // JoinFlags: a tall stroke at the start
inline constexpr int kFlagGapBarline = 2;      // GapFlags: an end barline runs on into a gap
inline constexpr int kFlagEndsJoined = 0x10;   // GapFlags: the system's staves are joined at their ends
inline constexpr int kFlagBarlinesPlaced = 2;  // BarlineFlags: placed by the system pass
// LineDrop of a level stave after the gap merge (no drop to divide by).
inline constexpr int kLevelLineDrop = 32767;

struct StaveEntry {
  int JoinFlags = 0;
  int GapFlags = 0;
  int BarlineFlags = 0;
  int BracketFlags = 0;
  int StartGapFlags = 0;
  int BraceFlags = 0;
  int ColumnLevel = 0;
  int Spacing = 0;
  int LineDrop = 0;
  int StartX = 0;
  int EndX = 0;
  int LeftOffset = 0, RightOffset = 0, AlignMode = 0;
  int EndMarkOuter = 0, EndMarkInner = 0;
  int SampleCount = 0;
  // Samples[1..SampleCount] are in use, ordered by x; Samples[0] is spare.
  std::array<StaveSample, kMaxSamples + 1> Samples{};

  const StaveSample& First() const { return Samples[1]; }
  const StaveSample& Last() const { return Samples[SampleCount]; }
  StaveSample& First() { return Samples[1]; }
  StaveSample& Last() { return Samples[SampleCount]; }
};

struct PageStaveTable {
  int Count = 0;
  int Current = 0;
  int InverseSlant = 0;
  std::array<StaveEntry, kMaxStaves> entries{};

  StaveEntry& CurrentEntry() { return entries[Current]; }
  void Clear() { *this = PageStaveTable{}; }
};

// The five line rows at out.x: interpolated strictly inside the stave (1),
// else the end sample whole, its x included (0). Never allocates.
int RecStaveLinesAtX(StaveSample& out, const StaveEntry& entry);
int RecCurrentStaveLinesAtX(StaveSample& out, const PageStaveTable& table);
// The index 0..4 of the first staff line touched by the rows [y1, y2]
// within `tolerance` (line i: y1 <= line + tolerance and y2 > line -
// tolerance); -1 when no line is.
int RecStaffLineAt(const StaveSample& lines, int y1, int y2, int tolerance);

// Removes samples whose x does not increase; EndX follows the last sample.
void RecPruneStaveSamples(PageStaveTable& table);
// Page slant in horizontal pixels per pixel of drift (InverseSlant), 0 when
// the staves do not agree on a direction. span = dpi / 6.
int RecMeasurePageSlant(PageStaveTable& table, int span);

}  // namespace qv::rec
