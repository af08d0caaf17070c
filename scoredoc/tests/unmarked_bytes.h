#pragma once

// A score file's bytes as Undo leaves the score: no record, staff, system,
// page or section marked.

#include <cstdint>
#include <vector>

namespace qv::scoredoc {

std::vector<std::uint8_t> EnfBytesWithoutMarks(const std::vector<std::uint8_t>& bytes);

}  // namespace qv::scoredoc
