#pragma once

// The style list of a score's automatic drum track: the least the score file
// needs of the MIDI model's drum track (names and spans, in list order).

#include <cstdint>
#include <string>
#include <vector>

namespace qv {

inline constexpr std::uint32_t kDrumStyleOpenEnd = 0x7fffffff;

struct DrumStyleEntry {
  std::string name;  // UTF-8
  std::uint32_t first = 0;
  std::uint32_t last = kDrumStyleOpenEnd;
  bool operator==(const DrumStyleEntry&) const = default;
};

struct DrumTrackRequest {
  std::vector<DrumStyleEntry> styles;
  bool operator==(const DrumTrackRequest&) const = default;
};

// Appends an entry; the previous last entry then ends at first - 1.
void MidDrumRequestAddStyle(DrumTrackRequest& request, std::string name, std::uint32_t first, std::uint32_t last);
// Appends an open-ended entry one position after the last entry's first.
void MidDrumRequestAppendStyle(DrumTrackRequest& request, std::string name);
void MidDrumRequestClear(DrumTrackRequest& request);
int MidDrumRequestCountNamedStyles(const DrumTrackRequest& request);
std::string StoCopyFileName(const DrumStyleEntry& entry);

}  // namespace qv
