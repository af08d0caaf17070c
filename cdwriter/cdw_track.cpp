/*
 * Reads what the CD writer needs to know of a track's file and turns it into display text.
 * TrackItem is filled in steps: ReadFileStatus gives the size, ReadAudioFormat needs that to find
 * the PCM data, and ReadTags needs the size and, for tags behind the samples, the data's position.
 * Each step clears its own ok flag first and sets it on success, and the Format methods and
 * property pages show only what those flags vouch for. The path helpers sort files by extension
 * alone, without opening them.
 */
#include "cdwriter/cdw_track.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <ctime>
#include <utility>

#include "platform/core/byte_order.h"
#include "platform/core/chunk_walker.h"
#include "platform/core/file.h"
#include "platform/core/text_codec.h"

namespace qv::cdw {
namespace {

constexpr std::uint16_t kWaveFormatPcm = 1;
constexpr std::uint16_t kWaveFormatExtensible = 0xFFFE;
constexpr std::size_t kFmtMinBytes = 16;
constexpr std::size_t kMaxHeaderRead = 1 << 20;  // fmt and data headers lie near the start

// The characters go through unsigned char because toupper is undefined for negative values, which
// bytes above 127 may be in a plain char.
std::string Upper(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return char(std::toupper(c)); });
  return out;
}

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

}  // namespace

// Takes both slash kinds as separators. "/a/b.tar.gz" gives folder "/a", name "b.tar" and
// extension "gz".
SplitPathResult CdwSplitPath(std::string_view path) {
  SplitPathResult r;
  const auto dot = path.rfind('.');
  std::size_t sep = std::string_view::npos;
  for (std::size_t i = path.size(); i-- > 0;) {
    if (IsSeparator(path[i])) {
      sep = i;
      break;
    }
  }
  // A dot counts only after the last separator, so "/a.b/song" has no extension. A path that
  // begins with its only dot, such as ".wav", is all name.
  if (dot != std::string_view::npos && dot != 0 && (sep == std::string_view::npos || sep < dot)) {
    r.extension = path.substr(dot + 1);
    const std::size_t start = sep == std::string_view::npos ? 0 : sep + 1;
    r.name = path.substr(start, dot - start);
  } else if (sep != std::string_view::npos) {
    r.name = path.substr(sep + 1);
  } else {
    r.name = path;
  }
  // A separator at the very start gives no folder: "/x.wav" leaves it empty.
  if (sep != std::string_view::npos && sep != 0) r.folder = path.substr(0, sep);
  return r;
}

// Everything not known as MIDI or score counts as audio, even a path without an extension; whether
// it can be burned shows in ReadAudioFormat.
FileKind CdwFileKind(std::string_view path) {
  const std::string ext = Upper(CdwSplitPath(path).extension);
  if (ext == "MIDI" || ext == "MID" || ext == "RMI") return FileKind::Midi;
  if (ext == "ENF") return FileKind::Score;
  return FileKind::Audio;
}

bool CdwIsListedExtension(std::string_view path) {
  static constexpr std::array<std::string_view, 8> kListed = {"MIDI", "MID", "RMI", "WAVE", "WAV", "WMA", "ENF", "AVI"};
  const std::string ext = Upper(CdwSplitPath(path).extension);
  // The second test accepts any extension that begins with MP, such as MP3 or MPG.
  return std::find(kListed.begin(), kListed.end(), ext) != kListed.end() || ext.rfind("MP", 0) == 0;
}

// Must come before the other two readers, which return false at once without it. Folders and
// devices are refused; a link is followed to its target.
bool TrackItem::ReadFileStatus() {
  statusOk = false;
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  size = std::uint64_t(st.st_size);
  modificationTime = st.st_mtime;
  statusOk = true;
  return true;
}

// Why a file cannot be a track: the file cannot be opened, cannot be read,
// or holds no PCM sound we can burn.
constexpr const char* kAccessFailed = "Error during accessing to the file";
constexpr const char* kReadFailed = "Error during reading from the file";
constexpr const char* kFormatNotSupported = "File corrupted or format not supported";

// The track's format fields are written only after every check has passed, so on failure they keep
// their earlier values and formatOk alone tells that they do not count. If the file status was not
// read, it returns false without setting an error text.
bool TrackItem::ReadAudioFormat(std::string* error) {
  formatOk = false;
  if (!statusOk) return false;
  auto fail = [&](const char* why) {
    if (error) *error = why;
    return false;
  };
  std::vector<std::uint8_t> head;
  try {
    File f(path, File::modeRead);
    // Only the first megabyte is read, however large the file; the samples themselves are not
    // needed here.
    head.resize(std::size_t(std::min<std::uint64_t>(size, kMaxHeaderRead)));
    if (!head.empty() && f.Read(head.data(), head.size()) != head.size()) return fail(kReadFailed);
  } catch (const FileException&) {
    return fail(kAccessFailed);
  }
  const auto form = ReadRiffForm(head);
  if (!form || form->form != "WAVE") return fail(kFormatNotSupported);
  const auto fmt = FindRiffChunk(form->chunks, "fmt ");
  // The fields read below end at byte 15, so 16 bytes are enough.
  if (!fmt || fmt->body.size() < kFmtMinBytes) return fail(kFormatNotSupported);
  const auto* b = fmt->body.data();
  const std::uint16_t tag = GetU16LE(b);
  if (tag != kWaveFormatPcm && tag != kWaveFormatExtensible) return fail(kFormatNotSupported);
  const int ch = GetU16LE(b + 2);
  const std::uint32_t rate = GetU32LE(b + 4);
  const int bits = GetU16LE(b + 14);
  // Mono or stereo, 8 or 16 bits. Refusing a zero rate here also protects the division by it
  // below.
  if (ch < 1 || ch > 2 || rate == 0 || (bits != 8 && bits != 16)) return fail(kFormatNotSupported);
  // The data chunk's header must lie in what was read; its body may go on.
  ChunkWalker walker(form->chunks, ByteOrder::Little, ChunkWalker::Padding::Even);
  std::optional<Chunk> data;
  while (auto c = walker.Next()) {
    if (c->Is("data")) {
      data = c;
      break;
    }
  }
  if (!data) return fail(kFormatNotSupported);
  // `head` begins at the first byte of the file, so the distance within it is also the file
  // offset.
  const std::uint64_t offset = std::uint64_t(data->body.data() - head.data());
  const std::uint64_t available = size - offset;
  // A header that declares more than the file holds is cut to what is there.
  const std::uint64_t bytes = std::min<std::uint64_t>(data->declared, available);
  const int frameBytes = ch * bits / 8;
  // Whole frames only. For 16-bit stereo a frame is 4 bytes, so 176,400 bytes give 44,100 frames
  // and, at 44.1 kHz, 1000 ms.
  const std::uint64_t frames = bytes / std::uint64_t(frameBytes);
  const std::uint64_t ms = frames * 1000 / rate;
  // Also refuses an empty data chunk, and sound shorter than one millisecond.
  if (ms == 0) return fail(kFormatNotSupported);
  channels = ch;
  frequency = int(rate);
  bitsPerSample = bits;
  samples = std::int64_t(frames);
  // Capped because the field is an int; the count was made in 64 bits.
  durationMs = int(std::min<std::uint64_t>(ms, std::uint64_t(INT32_MAX)));
  bitrate = int(rate) * ch * bits;
  format = "PCM";
  dataOffset = offset;
  // Leaves out a partial frame at the end: 1001 bytes of 4-byte frames count as 1000.
  dataBytes = frames * std::uint64_t(frameBytes);
  formatOk = true;
  return true;
}

namespace {

// The INFO texts a track shows, by chunk id.
constexpr std::size_t kMaxTagBytes = 1 << 16;  // a LIST chunk after the samples is read this far

// The INFO texts of a "LIST" chunk whose type is "INFO"; false for any other.
bool ReadInfoList(const Chunk& list, TrackItem& item) {
  // The size is tested first, since the type takes up the first four bytes of the body.
  if (list.body.size() < 4 || std::string_view(reinterpret_cast<const char*>(list.body.data()), 4) != "INFO")
    return false;
  ChunkWalker walker(list.body.subspan(4), ByteOrder::Little, ChunkWalker::Padding::Even);
  bool any = false;
  while (auto c = walker.Next()) {
    // Texts end at their first zero; a text cut short keeps what is there.
    std::string_view raw(reinterpret_cast<const char*>(c->body.data()), c->body.size());
    // With no zero in the text, find returns npos and substr keeps all of it.
    raw = raw.substr(0, raw.find('\0'));
    // The bytes are taken as Windows-1252, whatever the file was written in.
    const std::string text = Cp1252ToUtf8(raw);
    std::string* target = c->Is("INAM")   ? &item.title
                          : c->Is("IART") ? &item.artist
                          : c->Is("IPRD") ? &item.album
                          : c->Is("IGNR") ? &item.genre
                          : c->Is("ICOP") ? &item.copyright
                          : c->Is("ICMT") ? &item.comments
                                          : nullptr;
    if (target) {
      *target = text;
      // An empty text still replaces the field but does not count as a tag found.
      any = any || !text.empty();
    } else if (c->Is("ICRD")) {
      // The year is the date's first number.
      int y = 0;
      // "2004-05-01" stops at the dash and gives 2004. "20040501" reaches 20040 at its fifth
      // digit, where the loop ends, and is then refused; leaving there also keeps a long run of
      // digits from overflowing.
      for (char ch : text) {
        if (ch < '0' || ch > '9') break;
        y = y * 10 + (ch - '0');
        if (y > 9999) break;
      }
      if (y > 0 && y <= 9999) {
        item.year = y;
        any = true;
      }
    }
  }
  return any;
}

// The first LIST INFO chunk among the chunks.
bool FindInfo(std::span<const std::uint8_t> chunks, TrackItem& item) {
  // A list without any usable text is passed over, and the search goes on to the next chunk.
  ChunkWalker walker(chunks, ByteOrder::Little, ChunkWalker::Padding::Even);
  while (auto c = walker.Next())
    if (c->Is("LIST") && ReadInfoList(*c, item)) return true;
  return false;
}

}  // namespace

// Looks among the chunks in the first megabyte, then, if nothing was found, behind the samples.
// The second search needs ReadAudioFormat to have succeeded, as it starts from the data position
// stored there.
bool TrackItem::ReadTags() {
  tagsOk = false;
  if (!statusOk) return false;
  try {
    File f(path, File::modeRead);
    std::vector<std::uint8_t> head(std::size_t(std::min<std::uint64_t>(size, kMaxHeaderRead)));
    if (head.empty() || f.Read(head.data(), head.size()) != head.size()) return false;
    const auto form = ReadRiffForm(head);
    if (!form || form->form != "WAVE") return false;
    if (FindInfo(form->chunks, *this)) return tagsOk = true;
    // After the samples: where the data chunk ends, padded to even.
    if (!formatOk || dataOffset + dataBytes >= size) return false;
    // RIFF chunks begin at even offsets from one another, so data of odd length is followed by one
    // filler byte: 1001 bytes from offset 44 put the tail at 1046.
    const std::uint64_t tailStart = dataOffset + dataBytes + ((dataBytes & 1) ? 1 : 0);
    if (tailStart >= size) return false;
    // The check above guarantees at least one byte to read here.
    std::vector<std::uint8_t> tail(std::size_t(std::min<std::uint64_t>(size - tailStart, kMaxTagBytes)));
    f.Seek(static_cast<std::int64_t>(tailStart));
    if (f.Read(tail.data(), tail.size()) != tail.size()) return false;
    tagsOk = FindInfo(tail, *this);
  } catch (const FileException&) {
    tagsOk = false;
  }
  return tagsOk;
}

// Keeps the extension, unlike the name CdwSplitPath gives. A path that ends in a separator gives
// an empty name.
std::string TrackItem::FileName() const {
  for (std::size_t i = path.size(); i-- > 0;)
    if (IsSeparator(path[i])) return path.substr(i + 1);
  return path;
}

// Kilobytes are 1024 bytes, rounded down: 1536 gives "1 KB   [1536 B]".
std::string CdwFormatSize(std::uint64_t bytes) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%llu KB   [%llu B]", static_cast<unsigned long long>(bytes / 1024),
                static_cast<unsigned long long>(bytes));
  return buf;
}

// Minutes are not carried into hours and parts of a second are dropped: 3,725,900 ms gives
// "62:05".
std::string CdwFormatDuration(int durationMs) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%d:%02d", durationMs / 60000, (durationMs % 60000) / 1000);
  return buf;
}

// Only exact rates have a text; any other, such as 44,056, gives an empty one.
std::string CdwFormatFrequency(int hz) {
  static constexpr std::array<std::pair<int, const char*>, 12> kRates = {{{6000, "6 kHz"},
                                                                          {8000, "8 kHz"},
                                                                          {11025, "11 kHz"},
                                                                          {12000, "12 kHz"},
                                                                          {16000, "16 kHz"},
                                                                          {22050, "22 kHz"},
                                                                          {24000, "24 kHz"},
                                                                          {32000, "32 kHz"},
                                                                          {44100, "44 kHz"},
                                                                          {48000, "48 kHz"},
                                                                          {88200, "88 kHz"},
                                                                          {96000, "96 kHz"}}};
  for (const auto& [rate, text] : kRates)
    if (rate == hz) return text;
  return {};
}

std::string TrackItem::FormatSize() const { return statusOk ? CdwFormatSize(size) : std::string(); }
std::string TrackItem::FormatDuration() const { return formatOk ? CdwFormatDuration(durationMs) : std::string(); }
// Kilobits are thousands here: 44.1 kHz 16-bit stereo has 1,411,200 bits a second and shows "1411
// kbit".
std::string TrackItem::FormatBitrate() const {
  return formatOk ? std::to_string(bitrate / 1000) + " kbit" : std::string();
}
std::string TrackItem::FormatFrequency() const { return formatOk ? CdwFormatFrequency(frequency) : std::string(); }
std::string TrackItem::FormatChannels() const {
  if (!formatOk) return {};
  return channels == 1 ? "Mono" : channels == 2 ? "Stereo" : std::to_string(channels);
}

// Local time, through localtime_r, which fills the caller's structure and so does not share a
// static buffer between threads.
std::string TrackItem::FormatModificationTime() const {
  if (!statusOk) return {};
  const std::time_t t = static_cast<std::time_t>(modificationTime);
  std::tm local{};
  if (!localtime_r(&t, &local)) return {};
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &local);
  return buf;
}

// One page for each step that succeeded, in the order file, wave, tags; an item that was not read
// gives no pages.
std::vector<TrackPropertyPage> CdwTrackPropertyPages(const TrackItem& item) {
  std::vector<TrackPropertyPage> pages;
  if (item.statusOk)
    pages.push_back(
        {"File",
         {{"Full path:", item.path}, {"Size:", item.FormatSize()}, {"Modified:", item.FormatModificationTime()}}});
  if (item.formatOk)
    pages.push_back({"Wave",
                     {{"Bitrate:", item.FormatBitrate()},
                      {"Bits per sample:", std::to_string(item.bitsPerSample)},
                      {"Duration:", item.FormatDuration()},
                      {"Format:", item.format},
                      {"Frequency:", item.FormatFrequency()},
                      {"Channels:", item.FormatChannels()},
                      {"Samples:", std::to_string(item.samples)}}});
  // Fields the file did not fill keep their row with an empty value, and a year of 0 is shown as
  // empty too.
  if (item.tagsOk)
    pages.push_back({"Info",
                     {{"Title:", item.title},
                      {"Artist:", item.artist},
                      {"Album:", item.album},
                      {"Year:", item.year ? std::to_string(item.year) : std::string()},
                      {"Genre:", item.genre},
                      {"Copyright:", item.copyright},
                      {"Comments:", item.comments}}});
  return pages;
}

}  // namespace qv::cdw
