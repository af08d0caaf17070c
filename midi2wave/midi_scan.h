#pragma once

// The little the renderer must know of a MIDI file before FluidSynth plays
// it: that it is a Standard MIDI File FluidSynth can play, how many ticks and
// seconds long it is, and the file itself when it comes wrapped in RIFF
// (".rmi"). Every length is checked against the bytes that are there.

#include <cstdint>
#include <span>

#include "platform/core/byte_order.h"
#include "platform/core/chunk_walker.h"

namespace qv::m2w {

struct MidiSongInfo {
  int format = 0;
  int tracks = 0;
  int division = 0;           // ticks per quarter note
  std::uint64_t endTick = 0;  // the last track's end
  double seconds = 0;         // endTick in time, after the tempo changes
};

// The Standard MIDI File inside a RIFF "RMID" file, or `file` itself when it
// is not RIFF. FormatError for a RIFF file without a sound "data" chunk.
std::span<const std::uint8_t> M2wUnwrapRiffMidi(std::span<const std::uint8_t> file);

// Walks every track of a Standard MIDI File of any format and time base:
// the check of a file's structure that every player of MIDI files shares,
// so that they all refuse the same damaged files. FormatError names what is
// wrong and where. `seconds` is left 0 for a file without metrical time.
MidiSongInfo M2wWalkMidi(std::span<const std::uint8_t> smf);
// The same, refusing what the renderer cannot play: a format 2 file or one
// without metrical time.
MidiSongInfo M2wScanMidi(std::span<const std::uint8_t> smf);

}  // namespace qv::m2w
