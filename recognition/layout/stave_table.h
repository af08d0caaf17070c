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

// JoinFlags: 2 tall stroke at the start, 4 joined below, 8 joined above.
// GapFlags: 2 barlines in the gap, 4 joined below, 8 joined above, 0x10 the
// system's staves are joined at their ends. BarlineFlags: 2 barlines placed by
// the system pass, 4 barlines cross the gap below, 8 the gap above.
// BracketFlags, BraceFlags: 4 with the stave below, 8 with the stave above.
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

// Removes samples whose x does not increase; EndX follows the last sample.
void RecPruneStaveSamples(PageStaveTable& table);
// Page slant in horizontal pixels per pixel of drift (InverseSlant), 0 when
// the staves do not agree on a direction. span = dpi / 6.
int RecMeasurePageSlant(PageStaveTable& table, int span);

}  // namespace qv::rec
