#pragma once

// Standard MIDI Files (formats 0 and 1) and RIFF MIDI files, read into and
// written from the current document's song.

#include <cstdint>
#include <filesystem>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace qv::midi {

// A file that cannot be read or written; the message names the file and
// what is wrong with it.
class MidFileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

enum class MidSaveType { Format0 = 1, Format1 = 2, RiffFormat0 = 3, RiffFormat1 = 4 };

// Replaces the current document's song with the file's contents. Throws
// MidFileError; the song is then left empty rather than half read. A file cut
// short is read as far as it goes: the answer then says what is missing (it
// is empty for a whole file), for the user to be told.
std::string MidReadMidiFile(const std::filesystem::path& path);
// The bytes of a MIDI file, judged by its first bytes and read no further
// than its header claims (never a pipe, a folder or more than a song holds).
// Throws MidFileError.
std::vector<std::uint8_t> MidLoadMidiFileBytes(const std::filesystem::path& path);
std::string MidReadMidiBytes(std::span<const std::uint8_t> bytes, const std::string& name);

// The save type that matches how the song was read.
MidSaveType MidMatchingSaveType();
std::vector<std::uint8_t> MidWriteMidiBytes(MidSaveType type);
// Writes beside the target and renames, so a failed save keeps the old file.
void MidWriteMidiFile(const std::filesystem::path& path, MidSaveType type);

}  // namespace qv::midi
