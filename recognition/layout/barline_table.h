#pragma once

// Barline rectangles per stave (on the stave, and in the gap above it) and
// the run list of the profile under work.

#include <array>
#include <cstdint>
#include <vector>

#include "recognition/layout/run_image.h"

namespace qv::rec {

// Kinds on a stave: 1 accepted without width class, 2 thin, 4 thick, 8 at
// the system start; 0x10 repeat dots beside it; 0x20 too wide.
struct BarlineRecord {
  int left = 0, top = 0, right = 0, bottom = 0;
  int kind = 0;
};

// Slot 0 is the header: word 0 the next free slot (1 empty, 0 never
// written), words 1-4 counters of the system pass. Slots 1..149 hold records.
struct BarlineTable {
  static constexpr int kSlots = 150;
  std::array<int, 5> header{};
  std::array<BarlineRecord, kSlots> records{};

  int Next() const { return header[0]; }
  int Count() const { return header[0] > 1 ? header[0] - 1 : 0; }
  BarlineRecord& operator[](int i) { return records[i]; }
  const BarlineRecord& operator[](int i) const { return records[i]; }
};

// Column runs of a profile: (x, columns) pairs, at most 99.
struct RunList {
  static constexpr int kMaxRuns = 99;
  struct Run {
    int x = 0, width = 0;
  };
  std::vector<Run> runs;
};

// The runs of profile[0 .. right - left) whose values reach the level;
// returns 2 x the number of runs stored.
int RecProfileRuns(int level, const RecRect& r, const std::vector<int>& profile, RunList& out);

}  // namespace qv::rec
