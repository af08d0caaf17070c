#pragma once

// The voice tables beside the staff blocks: an edit that gives a voice a
// channel is undone with the staves it changed.

#include <cstdint>
#include <vector>

#include "score/store/store_types.h"

namespace qv::detail {

// Every section's voice entries, then the channel state.
std::vector<std::uint8_t> StoVoiceTablesOf(ScoreStore* store);
// Each voice entry, and the channel state, that still reads as in `from`
// takes its bytes from `to`; what changed since (the console) is kept. Tables
// of another shape change nothing.
void StoRestoreVoiceTables(ScoreStore* store, const std::vector<std::uint8_t>& from,
                           const std::vector<std::uint8_t>& to);

}  // namespace qv::detail
