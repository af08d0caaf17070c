/*
 * Turns a path given to midiplay into an EventList. LoadPlayInput sorts the input by file kind,
 * size, first bytes and extension, then hands it either to LoadMidiFile, which copies the walked
 * records, or to ParseEventList as text. Failures come back as false with a message in *error.
 */
#include "tools/midiplay/smf_source.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <sstream>
#include <string_view>

#include "platform/core/file.h"
#include "tools/midiplay/smf_walk.h"

namespace qv::tools {

bool LoadMidiFile(const std::filesystem::path& path, EventList* out, std::string* error) {
  detail::WalkResult walk;
  if (!detail::WalkMidiFile(path, &walk, error)) return false;
  out->ticksPerSecond = walk.ticksPerSecond;
  out->wholeNoteTicks = walk.wholeNoteTicks;
  out->fixedRate = walk.fixedRate;
  out->records.clear();
  // The walk keeps times as unsigned words below 0x7FFFFFFF, so the cast to a signed time loses
  // nothing.
  for (const auto& r : walk.records) out->records.push_back({static_cast<std::int32_t>(r[0]), r[1], r[2], r[3], r[4]});
  return true;
}

namespace {

constexpr std::array<std::string_view, 2> kMidiMagic = {"MThd", "RIFF"};
constexpr std::array<std::string_view, 5> kMidiExtensions = {".mid", ".midi", ".rmi", ".kar", ".smf"};

bool HasMidiExtension(const std::filesystem::path& path) {
  std::string ext = path.extension().string();
  // The lambda takes unsigned char because tolower is undefined for negative values other than
  // EOF.
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  return std::find(kMidiExtensions.begin(), kMidiExtensions.end(), ext) != kMidiExtensions.end();
}

}  // namespace

bool LoadPlayInput(const std::filesystem::path& path, EventList* out, std::string* error) {
  const std::string name = path.string();
  std::error_code ec;
  const std::filesystem::file_status status = std::filesystem::status(path, ec);
  if (!ec && std::filesystem::exists(status) && !std::filesystem::is_regular_file(status)) {
    *error = name + ": not a regular file";
    return false;
  }
  std::string text;
  try {
    File file(path, File::modeRead);
    char magic[4] = {};
    // The view is only as long as the read, so a file shorter than four bytes matches neither
    // magic.
    const std::string_view head(magic, file.Read(magic, sizeof magic));
    if (std::find(kMidiMagic.begin(), kMidiMagic.end(), head) != kMidiMagic.end() || HasMidiExtension(path))
      return LoadMidiFile(path, out, error);
    const std::uint64_t length = file.Length();
    // Checked before the resize, so a huge file never claims memory; exactly 16777216 bytes still
    // passes.
    if (length > kMaxEventListBytes) {
      *error = name + ": not a MIDI file, and too long for an event list (" + std::to_string(length) + " bytes)";
      return false;
    }
    text.resize(static_cast<std::size_t>(length));
    // The magic test consumed up to four bytes; without the seek the text would lose its
    // beginning.
    file.Seek(0);
    text.resize(file.Read(text.data(), text.size()));
  } catch (const FileException& e) {
    *error = e.what();
    return false;
  }
  // A NUL byte marks binary data, which is refused before the parser sees it.
  if (text.find('\0') != std::string::npos) {
    *error = name + ": neither a MIDI file nor an event list";
    return false;
  }
  std::istringstream in(text);
  if (!ParseEventList(in, out, error)) {
    *error = name + ": " + *error;
    return false;
  }
  return true;
}

}  // namespace qv::tools
