/*
 * Stores drum patterns as small binary style files and plays them back measure by measure. Notes
 * keep their place and length as fractions of a beat, so one pattern fits songs of differing tick
 * resolution. Saving goes through ToBytes to the user's style folder; loading finds the file in
 * the user's or the shipped folder, checks its header and size, then hands the bytes to FromBytes.
 * For playback, StartMeasure maps a song measure onto the repeating pattern and rewinds a cursor
 * that NextNote then advances.
 */
#include "midi/model/drum_style.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <map>
#include <system_error>

#include "platform/core/byte_order.h"
#include "platform/core/data_folder.h"
#include "platform/core/file.h"
#include "platform/core/shared_library.h"

namespace qv::midi {

namespace {

constexpr char kTag[4] = {'K', 'V', 'D', 'P'};
// Files with a higher number are refused by ReadHeader, while lower ones are read with this same
// layout.
constexpr std::uint16_t kVersion = 1;
// Must equal the bytes ToBytes writes per note: 2 + 1 + 2 + 1 + 2 + 1 = 9. The size checks divide
// by it, so a new note field has to change it too.
constexpr std::size_t kNoteSize = 9;
constexpr std::size_t kHeaderSize = 11;  // tag, version, category, beats, measures
constexpr std::size_t kCountSize = 4;
constexpr const char* kExtension = ".kvd";

// The category byte in a style file indexes this table, so reordering entries would relabel saved
// styles. Too few entries would compile but leave null pointers at the end.
constexpr std::array<const char*, kDrumStyleCategories> kCategories = {
    "Rock",
    "Pop",
    "Rock & Roll",
    "Rhytm & Blues",
    "Blues",
    "Dance",
    "Disco",
    "Triad Jazz",
    "Contemp Jazz",
    "Latin",
    "Caribbean",
    "Country & Western",
    "World Music",
    "Ballroom Standard",
    "Ballroom Latin",
    "Classic",
    "Swing",
    "Easy Jazz",
    "Rap",
    "House",
    "Trance",
    "AfroCuban",
    "New Country",
    "Waltz",
};

// Ticks in one beat, for example 1920 / 4 = 480. Both clamps to 1 matter: the first keeps zero
// beats from dividing by zero here, the second lets callers divide by the result.
std::int64_t BeatTicks(std::uint32_t measureLength, int beats) {
  return std::max<std::int64_t>(measureLength / static_cast<std::uint32_t>(std::max(beats, 1)), 1);
}

struct Header {
  std::uint8_t category;
  std::uint16_t beats, measures;
};

// Throws FormatError for a foreign or newer file. The length test covers just the tag and version;
// the category is passed on without a range check.
Header ReadHeader(ByteReader& r) {
  if (r.remaining() < 6) throw FormatError("the file is too short for a drum style");
  auto tag = r.bytes(4);
  if (!std::equal(tag.begin(), tag.end(), kTag)) throw FormatError("not a drum style file");
  const std::uint16_t version = r.u16();
  if (version > kVersion) throw FormatError("drum style version " + std::to_string(version) + " is not known");
  Header h;
  h.category = r.u8();
  h.beats = r.u16();
  h.measures = r.u16();
  return h;
}

// Reads only what a style file says it holds: the header, and with the notes
// the count and as many hits as the count gives, each checked against the
// file's size before anything more is read.
std::vector<std::uint8_t> ReadStyleFile(const std::filesystem::path& path, bool withNotes) {
  File file(path, File::modeRead);
  const std::uint64_t length = file.Length();
  // Takes at most 15 bytes at first, enough for the header and the note count. A listing of many
  // styles thus never loads their notes.
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(std::min<std::uint64_t>(length, kHeaderSize + kCountSize)));
  bytes.resize(file.Read(bytes.data(), bytes.size()));
  {
    ByteReader r(bytes, ByteOrder::Little);
    ReadHeader(r);  // the tag and version first
  }
  if (!withNotes || bytes.size() < kHeaderSize + kCountSize) return bytes;
  const std::uint64_t count = GetU32LE(bytes.data() + kHeaderSize);
  // Whole notes that fit in the rest of the file. With 35 bytes, (35 - 15) / 9 gives 2, so a count
  // of 3 is refused before the buffer grows.
  const std::uint64_t available = (length - bytes.size()) / kNoteSize;
  if (count > available)
    throw FormatError("the file holds " + std::to_string(available) + " of its " + std::to_string(count) +
                      " drum hits");
  const std::size_t start = bytes.size();
  bytes.resize(start + static_cast<std::size_t>(count) * kNoteSize);
  file.ReadExact(bytes.data() + start, bytes.size() - start);
  return bytes;
}

}  // namespace

// ----------------------------------------------------------------- notes

void DrumStyleNote::Encode(std::int64_t offset, std::int64_t duration, std::uint32_t measureLength, int beats) {
  // With 480 ticks per beat, offset 600 becomes beat 1 and position 120 * 1000 / 480 = 250, in
  // thousandths of a beat. Duration 240 becomes length 500. Negative input counts as zero, and
  // beat and length are capped to fit their fields.
  const std::int64_t bt = BeatTicks(measureLength, beats);
  offset = std::max<std::int64_t>(offset, 0);
  duration = std::max<std::int64_t>(duration, 0);
  beat = static_cast<std::uint8_t>(std::min<std::int64_t>(offset / bt, 255));
  position = static_cast<std::uint16_t>(offset % bt * 1000 / bt);
  length = static_cast<std::uint16_t>(std::min<std::int64_t>(duration * 1000 / bt, 0xFFFF));
}

// Inverse of Encode up to rounding: beat 1, position 250 at 480 ticks gives 480 + 120 = 600. Both
// divisions round down, so offset 601 also comes back as 600.
std::int64_t DrumStyleNote::GetOffset(std::uint32_t measureLength, int beats) const {
  const std::int64_t bt = BeatTicks(measureLength, beats);
  return beat * bt + position * bt / 1000;
}

std::int64_t DrumStyleNote::GetLength(std::uint32_t measureLength, int beats) const {
  // A length that rounds down to nothing still lasts one tick.
  return std::max<std::int64_t>(length * BeatTicks(measureLength, beats) / 1000, 1);
}

// ----------------------------------------------------------------- style

void DrumStyle::SetNameFromFile(const std::string& fileName) {
  // Cuts at the last dot only: "a.b.kvd" gives "a.b". A bare name that contains a dot would lose
  // its tail, so pass a file name with its extension.
  const std::size_t dot = fileName.rfind('.');
  m_name = dot == std::string::npos ? fileName : fileName.substr(0, dot);
}

// Category, beats, pattern length and the song measure range keep their values.
void DrumStyle::Clear() {
  m_name.clear();
  m_notes.clear();
  m_cursor = 0;
}

// Measures and beats count from zero, so a note in measure 4 of a 4-measure pattern extends it to
// 5. Notes stay in the order they are added.
void DrumStyle::AddNote(const DrumStyleNote& note) {
  m_notes.push_back(note);
  if (note.measure >= patternLength) patternLength = static_cast<std::uint16_t>(note.measure + 1);
  if (note.beat >= beatsPerMeasure) beatsPerMeasure = static_cast<std::uint16_t>(note.beat + 1);
}

std::filesystem::path DrumStyle::GetFilePath(bool createFolder) const {
  const std::filesystem::path folder = MidGetDrumStyleFolder();
  if (createFolder) {
    // The error code keeps a failed folder creation from throwing here.
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
  }
  return folder / (m_name + kExtension);
}

std::filesystem::path DrumStyle::FindFile() const {
  if (!MidIsValidDrumStyleName(m_name)) return {};
  std::error_code ec;
  // The user's folder is searched first, so a user's style hides a shipped one of the same name.
  // An empty path means an invalid name or no file.
  for (const auto& folder : {MidGetDrumStyleFolder(), MidGetShippedDrumStyleFolder()}) {
    std::filesystem::path p = folder / (m_name + kExtension);
    if (std::filesystem::is_regular_file(p, ec)) return p;
  }
  return {};
}

// Little-endian layout: 15 bytes of header and count, then 9 per note, so two notes take 33 bytes.
// FromBytes must read the fields in this same order. The style's name is not stored inside; it is
// the file name.
std::vector<std::uint8_t> DrumStyle::ToBytes() const {
  ByteWriter w(ByteOrder::Little);
  w.bytes(kTag, 4);
  w.u16(kVersion);
  w.u8(category);
  w.u16(beatsPerMeasure);
  w.u16(patternLength);
  w.u32(static_cast<std::uint32_t>(m_notes.size()));
  for (const DrumStyleNote& n : m_notes) {
    w.u16(n.measure);
    w.u8(n.beat);
    w.u16(n.position);
    w.u8(n.key);
    w.u16(n.length);
    w.u8(n.velocity);
  }
  return w.take();
}

void DrumStyle::FromBytes(std::span<const std::uint8_t> bytes, bool withNotes) {
  ByteReader r(bytes, ByteOrder::Little);
  const Header h = ReadHeader(r);
  // Parsing goes into a separate object, so an exception leaves this style as it was. Name and
  // song measure range are not touched in either case.
  DrumStyle read;
  read.category = h.category;
  read.beatsPerMeasure = h.beats;
  read.patternLength = h.measures;
  if (withNotes) {
    const std::uint32_t count = r.u32();
    // The count is checked against the file before anything is allocated.
    if (count > r.remaining() / kNoteSize)
      throw FormatError("the file holds " + std::to_string(r.remaining() / kNoteSize) + " of its " +
                        std::to_string(count) + " drum hits");
    for (std::uint32_t i = 0; i < count; ++i) {
      DrumStyleNote n;
      n.measure = r.u16();
      n.beat = r.u8();
      n.position = r.u16();
      n.key = r.u8();
      n.length = r.u16();
      n.velocity = r.u8();
      // Going through AddNote raises beats or pattern length when the header gives less than the
      // notes need.
      read.AddNote(n);
    }
  }
  category = read.category;
  beatsPerMeasure = read.beatsPerMeasure;
  patternLength = read.patternLength;
  m_notes = std::move(read.m_notes);
  m_cursor = 0;
}

// Writes to the user's folder even if the style was loaded from the shipped one; FindFile then
// prefers the new copy. The error pointer may be null.
bool DrumStyle::Write(std::string* error) const {
  if (!MidIsValidDrumStyleName(m_name)) {
    if (error) *error = "\"" + m_name + "\" cannot be the name of a style file";
    return false;
  }
  const std::vector<std::uint8_t> bytes = ToBytes();
  try {
    WriteWholeFileAtomic(GetFilePath(true), bytes.data(), bytes.size());
  } catch (const FileException& e) {
    if (error) *error = e.what();
    return false;
  }
  return true;
}

bool DrumStyle::Read(bool withNotes, std::string* error) {
  // Notes are dropped before the file is looked for, so a failed read leaves the style without
  // notes. A silent style needs no file and succeeds.
  m_notes.clear();
  m_cursor = 0;
  if (IsSilent()) return true;
  const std::filesystem::path path = FindFile();
  if (path.empty()) {
    if (error) *error = "no style file \"" + m_name + kExtension + "\"";
    return false;
  }
  try {
    FromBytes(ReadStyleFile(path, withNotes), withNotes);
  } catch (const FormatError& e) {
    // Format errors do not name the file, so the path is added here.
    if (error) *error = path.string() + ": " + e.what();
    return false;
  } catch (const FileException& e) {
    if (error) *error = e.what();
    return false;
  }
  return true;
}

std::string DrumStyle::GetListText() const {
  char buf[64];
  // Measures are stored from zero and shown from one: 0 to 7 reads "1 - 8". The tab separates the
  // range from the name.
  if (lastMeasure >= kOpenEnd)
    std::snprintf(buf, sizeof buf, "%3lld - ...\t", static_cast<long long>(firstMeasure + 1));
  else
    std::snprintf(buf, sizeof buf, "%3lld - %-3lld\t", static_cast<long long>(firstMeasure + 1),
                  static_cast<long long>(lastMeasure + 1));
  return buf + m_name;
}

void DrumStyle::StartMeasure(std::int64_t songMeasure) {
  const std::int64_t length = std::max<std::int64_t>(patternLength, 1);
  // With firstMeasure 2 and a 4-measure pattern, song measure 5 plays pattern measure 3. The
  // remainder is negative before firstMeasure, so -2 is wrapped to 2.
  const std::int64_t m = (songMeasure - firstMeasure) % length;
  m_patternMeasure = static_cast<std::uint32_t>(m < 0 ? m + length : m);
  m_cursor = 0;
}

// Call StartMeasure first, then repeat until null. The pointer refers into m_notes and must not be
// kept across a change to the notes.
const DrumStyleNote* DrumStyle::NextNote() {
  while (m_cursor < m_notes.size()) {
    const DrumStyleNote& n = m_notes[m_cursor++];
    if (m_patternMeasure == kAllPatternMeasures || n.measure == m_patternMeasure) return &n;
  }
  return nullptr;
}

// --------------------------------------------------------------- folders

std::string MidGetDrumStyleCategoryName(int index) {
  return index >= 0 && index < kDrumStyleCategories ? kCategories[static_cast<std::size_t>(index)] : "Unknown";
}

std::filesystem::path MidGetDrumStyleFolder() { return UserDataFolder() / "Style"; }
std::filesystem::path MidGetShippedDrumStyleFolder() { return ProgramFolder() / "Style"; }

bool MidIsValidDrumStyleName(const std::string& name) {
  if (name.empty() || name == "." || name == ".." || name.size() > 200) return false;
  return std::none_of(name.begin(), name.end(), [](char c) {
    // Without the unsigned cast, bytes from 0x80 up could be negative and be rejected as control
    // characters, which would rule out UTF-8 names.
    const auto u = static_cast<unsigned char>(c);
    return u < 0x20 || u == 0x7F || c == '/' || c == '\\';
  });
}

std::vector<DrumStyleListEntry> MidListDrumStyles() {
  // The map keeps one path per name and sorts the list by name.
  std::map<std::string, std::filesystem::path> files;
  for (const auto& folder : {MidGetShippedDrumStyleFolder(), MidGetDrumStyleFolder()}) {
    std::error_code ec;
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
      const std::filesystem::path& p = it->path();
      // The extension match is case-sensitive, so "X.KVD" is skipped.
      if (p.extension() != kExtension || !it->is_regular_file(ec)) continue;
      DrumStyle s;
      s.SetNameFromFile(p.filename().string());
      files[s.Name()] = p;  // the user's folder comes second and wins
    }
  }
  std::vector<DrumStyleListEntry> list;
  for (const auto& [name, path] : files) {
    DrumStyleListEntry entry;
    entry.name = name;
    DrumStyle s;
    try {
      s.FromBytes(ReadStyleFile(path, false), false);
      entry.category = MidGetDrumStyleCategoryName(s.category);
      entry.beats = s.beatsPerMeasure;
      entry.measures = s.patternLength;
      entry.readable = true;
    } catch (const std::exception&) {
      // listed under its name with blank values
    }
    list.push_back(std::move(entry));
  }
  return list;
}

}  // namespace qv::midi
