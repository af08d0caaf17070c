#include "score/objects/drum_track_request.h"

#include <algorithm>

namespace qv {

void MidDrumRequestAddStyle(DrumTrackRequest& request, std::string name, std::uint32_t first, std::uint32_t last) {
  // Files keep the named sections only: an earlier one that ends before this
  // one leaves a silent gap, which must stay.
  if (!request.styles.empty() && request.styles.back().last >= first) request.styles.back().last = first - 1;
  request.styles.push_back({std::move(name), first, last});
}

void MidDrumRequestAppendStyle(DrumTrackRequest& request, std::string name) {
  const std::uint32_t first = request.styles.empty() ? 0 : request.styles.back().first + 1;
  request.styles.push_back({std::move(name), first, kDrumStyleOpenEnd});
}

void MidDrumRequestClear(DrumTrackRequest& request) { request.styles.clear(); }

int MidDrumRequestCountNamedStyles(const DrumTrackRequest& request) {
  return static_cast<int>(
      std::count_if(request.styles.begin(), request.styles.end(), [](const auto& e) { return !e.name.empty(); }));
}

std::string StoCopyFileName(const DrumStyleEntry& entry) { return entry.name; }

}  // namespace qv
