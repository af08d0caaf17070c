#pragma once

// The model side of LoadMidiFile, apart because the model and the play record
// header each define their own time constants in one namespace.

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace qv::tools::detail {

struct WalkResult {
  std::uint32_t ticksPerSecond = 0, wholeNoteTicks = 0;
  bool fixedRate = false;
  // time, forward and backward messages, forward and backward references
  std::vector<std::array<std::uint32_t, 5>> records;
};

// Reads the file as the model reads it, after the structure check every
// MIDI player shares (so that midiplay refuses the damaged files m2w refuses).
bool WalkMidiFile(const std::filesystem::path& path, WalkResult* out, std::string* error);

}  // namespace qv::tools::detail
