#pragma once

// A Standard MIDI File (or RIFF MIDI file) turned into the records the
// program's player puts into the timer library's buffer: read by the MIDI
// model, walked in performance order by the event merger.

#include <filesystem>
#include <string>

#include "tools/midiplay/event_list.h"

namespace qv::tools {

// False with *error (naming the file and what is wrong) when it cannot be read.
bool LoadMidiFile(const std::filesystem::path& path, EventList* out, std::string* error);

}  // namespace qv::tools
