#pragma once

// A Standard MIDI File (or RIFF MIDI file) turned into the records the
// program's player puts into the timer library's buffer: read by the MIDI
// model, walked in performance order by the event merger.

#include <cstdint>
#include <filesystem>
#include <string>

#include "tools/midiplay/event_list.h"

namespace qv::tools {

// False with *error (naming the file and what is wrong) when it cannot be read.
bool LoadMidiFile(const std::filesystem::path& path, EventList* out, std::string* error);

// midiplay's input: a MIDI file (by its first bytes, or by a MIDI file's
// extension, so that a damaged one is not taken for text) or an event list.
// Only a regular file is opened (a pipe would wait for ever) and an event
// list is read only up to kMaxEventListBytes. False with *error naming the
// file and what is wrong.
inline constexpr std::uint64_t kMaxEventListBytes = 16u << 20;
bool LoadPlayInput(const std::filesystem::path& path, EventList* out, std::string* error);

}  // namespace qv::tools
