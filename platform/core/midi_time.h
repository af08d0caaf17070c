#pragma once

// The one "no time" value that the MIDI model and the ports share, so that
// code using both sees a single definition.

#include <cstdint>

namespace qv::midi {

inline constexpr std::uint32_t kNoTime = 0x7FFFFFFF;

}  // namespace qv::midi
