#pragma once

// Binding the MIDI-to-wave renderer library by name.

#include <string>

#include "cdwriter/cdw_add_file.h"
#include "platform/core/shared_library.h"

namespace qv::cdw {

inline constexpr const char* kRendererLibrary = "DORN_M2W";
inline constexpr const char* kRendererEntry = "Midi2Wave";

// Loads the renderer and registers the capture object it renders through when
// the class registry lacks it. Returns the entry point, or null with
// `message` saying why conversions of MIDI files are off.
Midi2WaveFn CdwBindRenderer(SharedLibrary& library, std::string& message);

}  // namespace qv::cdw
