#pragma once

// The little the renderer must know of a MIDI file before FluidSynth plays
// it: that it is a Standard MIDI File FluidSynth can play, how many ticks and
// seconds long it is, and the file itself when it comes wrapped in RIFF
// (".rmi"). Every length is checked against the bytes that are there.

#include <cstdint>
#include <limits>
#include <span>
#include <string>

#include "platform/core/byte_order.h"
#include "platform/core/chunk_walker.h"

namespace qv::m2w {

// The longest song the renderer takes: its WAVE file (10.6 MB a minute)
// stays well inside the 4 GB a WAVE file can hold, and its rendering time
// is bounded with it.
constexpr int kMaxSongHours = 6;

struct MidiSongInfo {
  int format = 0;
  int tracks = 0;
  int division = 0;           // ticks per quarter note
  std::uint64_t endTick = 0;  // the last track's end
  double seconds = 0;         // endTick in time, after the tempo changes
  int tempoChanges = 0;
  // The earliest channel message (a note, a controller...), or none.
  std::uint64_t firstChannelTick = std::numeric_limits<std::uint64_t>::max();
  // The first meta event of a kind with a fixed length whose length is wrong,
  // or a tempo of 0, with its offset; empty when there is none.
  std::string badMeta;
};

// The Standard MIDI File inside a RIFF "RMID" file, or `file` itself when it
// is not RIFF. FormatError for a RIFF file without a sound "data" chunk.
std::span<const std::uint8_t> M2wUnwrapRiffMidi(std::span<const std::uint8_t> file);

// Walks every track of a Standard MIDI File of any format and time base:
// the check of a file's structure that every player of MIDI files shares,
// so that they all refuse the same damaged files. FormatError names what is
// wrong and where. `seconds` is left 0 for a file without metrical time.
MidiSongInfo M2wWalkMidi(std::span<const std::uint8_t> smf);
// The same, refusing what the renderer cannot play: a format 2 file, one
// without metrical time, one with a bad meta event (for which the synthesizer
// refuses the whole song), or a song longer than kMaxSongHours.
MidiSongInfo M2wScanMidi(std::span<const std::uint8_t> smf);

}  // namespace qv::m2w
