#pragma once

// Barline rectangles per stave (on the stave, and in the gap above it) and
// the run list of the profile under work.

#include <array>
#include <cstdint>
#include <vector>

#include "recognition/layout/run_image.h"

namespace qv::rec {

// What a record of a stave table is: bit values, combined. A thin or thick
// line may carry RepeatDots; a system barline placed away from the stave
// ends carries Stroke besides its width class. Gap tables hold the gap
// test's codes 1..6 instead (RecTestGapBarline), TooWide for strokes left of
// the stave start, and the merged system barlines.
enum class BarlineKind : int {
  None = 0,    // rejected: the slot is skipped and later removed
  Stroke = 1,  // accepted without a width class
  Thin = 2,
  Thick = 4,
  SystemStart = 8,  // at the left edge of the stave
  RepeatDots = 0x10,
  TooWide = 0x20,  // wider than any barline
};
// The bits a width class replaces.
inline constexpr int kBarlineClassBits = 0x3F;

constexpr int KindBits(BarlineKind k) { return static_cast<int>(k); }
constexpr bool HasKind(int kind, BarlineKind k) { return (kind & KindBits(k)) != 0; }

// A barline's repeat dots stand within this many units of its lines.
inline constexpr int kRepeatDotsReachUnits = 5;

// Once the layout is written into the score a stave table's records hold
// the kinds written (0x80 plain .. 0x91): those with repeat dots after
// their lines start a repeat, those with dots before them end one.
constexpr bool RecWrittenKindStartsRepeat(int k) {
  return k == 0x86 || k == 0x88 || k == 0x8a || k == 0x8b || k == 0x8c || k == 0x8f || k == 0x91;
}
constexpr bool RecWrittenKindEndsRepeat(int k) {
  return k == 0x87 || k == 0x89 || k == 0x8a || k == 0x8b || k == 0x8c || k == 0x90 || k == 0x91;
}

// A barline rectangle (right and bottom exclusive) and its kind bits.
struct BarlineRecord {
  int left = 0, top = 0, right = 0, bottom = 0;
  int kind = 0;
};

struct BarlineTableHeader {
  int next = 0;         // next free slot: records are 1..next-1; 1 empty, 0 never written
  int mergeCursor = 0;  // gap tables: the gap merge's next unread slot
  // Stave tables: committed system barlines that stop short of the gap
  // above and of the gap below, and the same two findings for the system
  // barline under test.
  int stopShortAbove = 0, stopShortBelow = 0;
  int pendingStopShortAbove = 0, pendingStopShortBelow = 0;
};

// Records fill slots 1..149; slot 0 is not used.
struct BarlineTable {
  static constexpr int kSlots = 150;
  BarlineTableHeader header;
  std::array<BarlineRecord, kSlots> records{};

  int Next() const { return header.next; }
  int Count() const { return header.next > 1 ? header.next - 1 : 0; }
  BarlineRecord& operator[](int i) { return records[i]; }
  const BarlineRecord& operator[](int i) const { return records[i]; }
};

// Once the system pass is done with its stop-short counters, the barline
// writer and the symbol stage keep their slots in those header words.
// The first column the writer kept: columns before it lie left of the staves.
template <class Table>
auto& StartColumn(Table& t) {
  return t.header.stopShortBelow;
}
// The symbol stage's first and last measure slots of a stave.
template <class Table>
auto& FirstMeasureSlot(Table& t) {
  return t.header.pendingStopShortAbove;
}
template <class Table>
auto& LastMeasureSlot(Table& t) {
  return t.header.pendingStopShortBelow;
}

// Column runs of a profile: (x, columns) pairs, every one of them (a beam
// crossing a gap's level on and off makes a hundred before the barlines
// right of it), so no more than half the profile's columns.
struct RunList {
  struct Run {
    int x = 0, width = 0;
  };
  std::vector<Run> runs;
};

// The runs of profile[0 .. right - left) whose values reach the level;
// returns 2 x the number of runs stored.
int RecProfileRuns(int level, const RecRect& r, const std::vector<int>& profile, RunList& out);

}  // namespace qv::rec
