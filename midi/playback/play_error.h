#pragma once

// The plain error box of the MIDI side (timer library and file failures).
// The player links no widgets: the program installs the box at start-up.

#include <functional>
#include <string>

namespace qv::playback {

// At most this many bytes are shown; longer texts are cut at a character
// boundary.
constexpr std::size_t kErrorTextLimit = 131;

// Control characters are dropped and the text is cut to the limit without
// splitting a UTF-8 sequence; other characters (file names in any script)
// stay as they are.
std::string PlayFormatErrorText(const std::string& text);

// Shows the formatted text in the installed box (with no box, on stderr);
// returns 0.
int PlayShowErrorBox(const std::string& text);

using PlayErrorSink = std::function<void(const std::string&)>;

// The program's box: the stop icon and an empty caption.
void PlaySetErrorBox(PlayErrorSink box);

// Tests and tools take the texts instead of a box (null restores the box).
void PlaySetErrorSink(PlayErrorSink sink);

}  // namespace qv::playback
