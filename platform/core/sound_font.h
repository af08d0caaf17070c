#pragma once

// The General MIDI SoundFont used where no other is configured, shared by
// the built-in synthesizer and the MIDI-to-wave renderer.

#include <filesystem>

namespace qv {

// Debian's General MIDI SoundFont (timgm6mb-soundfont), else the system's
// default-GM link.
std::filesystem::path DefaultSoundFont();

}  // namespace qv
