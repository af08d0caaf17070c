#pragma once

// One track of the CD writer's list: the file, its status, its audio format
// and the texts the list and the property pages show of it.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qv::cdw {

// A path cut into folder, name and extension. The extension is the text after
// the last dot and the name the text before it (after the last separator),
// unless the dot is the first character; the folder is the text before the
// last separator unless that is the first character.
struct SplitPathResult {
  std::string folder;
  std::string name;
  std::string extension;
};
SplitPathResult CdwSplitPath(std::string_view path);

// The kind of a file by its extension, compared without case.
enum class FileKind { Audio, Midi, Score };
FileKind CdwFileKind(std::string_view path);
// Whether a folder search tries the file at all.
bool CdwIsListedExtension(std::string_view path);

struct TrackItem {
  bool statusOk = false;
  std::string path;
  std::uint64_t size = 0;
  std::int64_t modificationTime = 0;  // seconds since 1970, UTC

  bool formatOk = false;
  int bitrate = 0;
  int bitsPerSample = 0;
  int durationMs = 0;
  std::string format;
  int frequency = 0;
  int channels = 0;
  std::int64_t samples = 0;      // sample frames
  std::uint64_t dataOffset = 0;  // where the PCM samples start in the file
  std::uint64_t dataBytes = 0;

  // The texts of the file's LIST INFO chunk.
  bool tagsOk = false;
  std::string title, artist, album, genre, copyright, comments;
  int year = 0;

  // Reads the file's status; false when the file is not there or not a file.
  bool ReadFileStatus();
  // Reads the PCM WAVE header; false with `error` set for anything else.
  bool ReadAudioFormat(std::string* error);
  // Reads the INFO texts, before or after the samples; false without any.
  bool ReadTags();
  // The tags are read too, though a file without them is as good.
  bool ReadAll(std::string* error) {
    if (!ReadFileStatus() || !ReadAudioFormat(error)) return false;
    ReadTags();
    return true;
  }

  // Texts, empty when the format was not read.
  std::string FileName() const;
  std::string FormatSize() const;
  std::string FormatDuration() const;
  std::string FormatBitrate() const;
  std::string FormatFrequency() const;
  std::string FormatChannels() const;
  std::string FormatModificationTime() const;  // local time
};

// One page of a track's read-only property sheet: label and value rows.
struct TrackPropertyPage {
  std::string caption;
  std::vector<std::pair<std::string, std::string>> rows;
};
// The pages a track has: File when its status was read, Wave when its
// format was, Info when it has tags. A track whose file is gone has none.
std::vector<TrackPropertyPage> CdwTrackPropertyPages(const TrackItem& item);

std::string CdwFormatSize(std::uint64_t bytes);
std::string CdwFormatDuration(int durationMs);
std::string CdwFormatFrequency(int hz);

}  // namespace qv::cdw
