#pragma once

// The "MIDI_EDIT" clipboard block: the selected events of a song, carried
// between documents and running programs. Little-endian, written field by
// field: an 18-byte header, then per event its image size, its image and
// the data that does not fit inside the image.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace qv::midi {

class CMidSong;

inline constexpr const char* kMidiEditFormat = "MIDI_EDIT";

struct MidClipboardHeader {
  std::uint32_t count = 0;
  std::int32_t anchor = 0;
  std::int32_t firstTime = 0;
  std::int32_t lastTime = 0;
  std::int8_t lowestTrack = 127;
  std::int8_t highestTrack = 0;
};

// The block of the song's selection (notes as note-on, then note-off);
// anchor 0x7FFFFFFF takes the snapped earliest time.
std::vector<std::uint8_t> MidBuildClipboardBlock(CMidSong& song, std::uint32_t anchor);
// 1 when the block is on the program's clipboard.
int MidCopyToClipboard(CMidSong& song, std::uint32_t anchor);
// The header of the block on the clipboard, when there is a valid one.
std::optional<MidClipboardHeader> MidReadClipboardHeader();
// Inserts the clipboard's events at the time (0x7FFFFFFF: the cursor) into
// their own tracks or the target track (127: none), moved by the track
// offset. 1 pasted, 0 when there is no valid block.
int MidPasteFromClipboard(CMidSong& song, int targetTrack, std::uint32_t pasteTime, int trackOffset);
int MidPasteBlock(CMidSong& song, std::span<const std::uint8_t> block, int targetTrack, std::uint32_t pasteTime,
                  int trackOffset);

}  // namespace qv::midi
