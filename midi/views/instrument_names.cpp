/*
 * Turns instrument-set, program and key numbers into display names, and decides from the port
 * records whether a channel plays drums. A track channel is first mapped to a channel key, the key
 * selects a drum set or a melodic set, and the name then comes from string resources, a custom
 * table or plain number formatting. The custom tables, the custom drum set's key range, the
 * remembered path and the port records are process-wide state. Reading a file or resetting fills
 * both custom tables and then recomputes the drum range, which the label and key-group functions
 * rely on.
 */
#include "midi/views/instrument_names.h"
#include "midi/views/view_rules.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>

#include "midi/model/mid_track.h"
#include "platform/core/file.h"
#include "platform/core/resources.h"

namespace qv::midviews {

namespace {

// Each base is the string id of entry 0 in a block of consecutive strings; set 7, for example, is
// named by string 20756 + 7 = 20763.
constexpr std::uint32_t kSetNames = 20756;
constexpr std::uint32_t kProgramNames = 22001;
constexpr std::uint32_t kModuleProgramNames = 22129;
constexpr std::uint32_t kDrumNames = 22301;
constexpr std::uint32_t kCannotLoad = 24721;
// The named drum keys run from 35 to 81 inclusive (35 + 47 - 1).
constexpr int kDrumFirst = 35, kDrumCount = 47;
constexpr int kAll = 128;
// Larger than any instrument-name file: 256 names of 63 characters.
constexpr std::uintmax_t kMaxFileSize = 1 << 20;
constexpr const char* kInstrumentSection = "InstrumentNames";
constexpr const char* kDrumSection = "DrumNames";
constexpr const char* kWhite = " \t\r\n\f\v";

// The custom drum set's key range follows its names.
InstrumentSetEntry g_sets[kInstrumentSetCount] = {
    {0, kSetNames + 0, kProgramNames, 0, kAll, 0, 0, 0, true},
    {1, kSetNames + 1, kModuleProgramNames, 0, kAll, 0, 0, 0, true},
    {2, kSetNames + 2, kProgramNames, 0, kAll, 0, 0, 0, true},
    {3, kSetNames + 3, kProgramNames, 0, kAll, 0, 0, 0, true},
    {4, kSetNames + 4, 0, 0, 0, 0, 0, 0, true},
    {5, kSetNames + 5, 0, 0, kAll, 0, 0, 0, true},
    {6, kSetNames + 6, kProgramNames, 0, kAll, 0, 0, 0, true},
    {7, kSetNames + 7, kProgramNames, 0, kAll, kDrumNames, kDrumFirst, kDrumCount, true},
    {8, kSetNames + 8, kProgramNames, 0, kAll, kDrumNames, kDrumFirst, kDrumCount, true},
    {9, kSetNames + 9, kProgramNames, 0, kAll, kDrumNames, kDrumFirst, kDrumCount, true},
    {10, kSetNames + 10, kProgramNames, 0, kAll, 0, 0, 0, false},
    {11, kSetNames + 11, 0, 0, kAll, 0, 0, kAll, true},
};

// Unnamed slots hold empty strings. Callers test for emptiness to fall back to a number or a note
// name.
std::array<std::string, kNameSlots> g_customInstruments, g_customDrums;

// Counts bytes, not characters, so a multi-byte character can be split at the limit.
std::string Cut(std::string_view text) { return std::string(text.substr(0, kMaxNameLength)); }

std::string Trim(std::string_view s) {
  const auto b = s.find_first_not_of(kWhite);
  if (b == std::string_view::npos) return {};
  return std::string(s.substr(b, s.find_last_not_of(kWhite) - b + 1));
}

bool InSlots(int i) { return i >= 0 && i < kNameSlots; }

// Resolves in three stages: the custom table, the set's block of strings, then a blank or the
// 1-based number. Key 36 in the General MIDI drum set loads string 22301 + (36 - 35) = 22302; key
// 90 lies past the block and comes back blank.
std::string Lookup(int value, const InstrumentSetEntry& e, bool drum) {
  const auto& custom = drum ? g_customDrums : g_customInstruments;
  // Each custom table answers for one role: set 5 for programs, set 11 for drum keys. Asked for
  // the other role, these sets go on to the general rules below.
  if (e.setId == (drum ? kSetCustomDrums : kSetCustom)) return InSlots(value) ? custom[value] : std::string();
  const std::uint32_t base = drum ? e.drumNameBase : e.programNameBase;
  const int first = drum ? e.firstKey : e.firstProgram, count = drum ? e.keyCount : e.programCount;
  if (base != 0 && count != 0 && value >= first && value < first + count)
    return TryLoadResString(base + static_cast<std::uint32_t>(value - first)).value_or(std::string());
  // Blanking applies to drum keys alone. A program without a string block gets its number, so
  // program 0 of the numeric set reads "1".
  if (drum && e.blankUnnamedKeys) return {};
  return std::to_string(value + 1);
}

// Spans the lowest to the highest named slot; names at 35 and 81 alone give first key 35 and count
// 47, with the unnamed keys between them included.
void SetDrumRangeFromNames() {
  int lowest = kNameSlots - 1, highest = 0;
  for (int i = 0; i < kNameSlots; ++i)
    if (!g_customDrums[i].empty()) lowest = std::min(lowest, i), highest = std::max(highest, i);
  // The starting values 127 and 0 are still crossed when no slot has a name; the previous range
  // then stays. A single name at slot 127 or slot 0 passes this test with a count of 1.
  if (lowest > highest) return;
  g_sets[kSetCustomDrums].firstKey = lowest;
  g_sets[kSetCustomDrums].keyCount = highest - lowest + 1;
}

// The sections of an INI file, keys as written; nothing for text that is
// not one (a NUL byte, a line that is neither a section, a key nor a comment).
using Section = std::vector<std::pair<std::string, std::string>>;
// Works line by line and gives up on the first malformed line, so a caller gets the complete file
// or nothing. Sections and keys keep file order and duplicates, which lets the lookups take the
// first match.
std::optional<std::vector<std::pair<std::string, Section>>> ParseIni(const std::string& text) {
  if (text.find('\0') != std::string::npos) return std::nullopt;
  std::vector<std::pair<std::string, Section>> sections;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    // Trimming also drops the CR of a CR LF ending, so the closing bracket test below sees the
    // real last character.
    const std::string line = Trim(std::string_view(text).substr(at, end - at));
    at = end + 1;
    if (line.empty() || line[0] == ';' || line[0] == '#') continue;
    if (line.front() == '[') {
      if (line.back() != ']') return std::nullopt;
      sections.emplace_back(Trim(line.substr(1, line.size() - 2)), Section{});
      continue;
    }
    const auto eq = line.find('=');
    // A key ahead of the first section header has nowhere to go and makes the text invalid; this
    // check also keeps back() off an empty vector.
    if (eq == std::string::npos || sections.empty()) return std::nullopt;
    // Splits at the first equals sign, so a name may contain others. The value is stored raw and
    // trimmed when ValueOf reads it.
    sections.back().second.emplace_back(Trim(line.substr(0, eq)), line.substr(eq + 1));
  }
  return sections;
}

bool SameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// Returns a pointer into the given vector, valid while that vector lives unchanged.
const Section* FindSection(const std::vector<std::pair<std::string, Section>>& sections, std::string_view name) {
  for (const auto& [n, s] : sections)
    if (SameName(n, name)) return &s;
  return nullptr;
}

// The value of a key as a profile reader gives it: the first such key, at
// most 63 characters, trimmed.
std::string ValueOf(const Section* s, const std::string& key) {
  // A missing section reads as blank values for all its keys.
  if (!s) return {};
  // Keys must match exactly: "035" does not supply slot 35. The second trim removes blanks that
  // the cut at 63 may leave at the end.
  for (const auto& [k, v] : *s)
    if (k == key) return Trim(Cut(Trim(v)));
  return {};
}

// A name on one line of the file.
std::string OneLine(std::string name) {
  // A line break inside a name would split its entry, and the rest would be parsed as a line of
  // its own when the file is read back.
  std::replace_if(
      name.begin(), name.end(), [](char c) { return c == '\r' || c == '\n'; }, ' ');
  return name;
}

}  // namespace

const InstrumentSetEntry* MviewInstrumentSet(int set) {
  return set >= 0 && set < kInstrumentSetCount ? &g_sets[set] : nullptr;
}

std::string MviewGetInstrumentSetName(int set) {
  const InstrumentSetEntry* e = MviewInstrumentSet(set);
  return e ? TryLoadResString(e->nameStringId).value_or(std::string()) : std::string();
}

std::string MviewGetInstrumentName(int program, int set) {
  const InstrumentSetEntry* e = MviewInstrumentSet(set);
  return e ? Lookup(program, *e, false) : std::string();
}

std::string MviewGetDrumName(int key, int set) {
  const InstrumentSetEntry* e = MviewInstrumentSet(set);
  return e ? Lookup(key, *e, true) : std::string();
}

namespace {
constexpr int kChannelsPerPort = 16;
constexpr std::uint16_t kChannelKeyBits = 0x7FF;  // port * 16 + channel

// The channel key (port * 16 + channel) a track's channel is sent to; a
// channel outside a track stands for itself.
int TrackChannelKey(const midi::CMidDocContext& doc, int track, int channel) {
  // The mask keeps 11 bits, 4 for the channel and 7 for the port. A mapped value of 25 means port
  // 1, channel 9.
  if (const midi::CMidTrack* t = doc.song.GetTrack(track); t && channel >= 0 && channel < kChannelsPerPort)
    return t->ChannelMap(channel) & kChannelKeyBits;
  return channel;
}

int MelodicSetOfKey(const midi::CMidDocContext& doc, int channelKey) {
  // Guards the index into the channel settings. A drum set stored as the channel's choice is also
  // replaced by General MIDI, since this result must name a melodic set.
  if (channelKey < 0 || channelKey >= static_cast<int>(midi::kChannelKeys)) return kSetGeneralMidi;
  const int chosen = static_cast<int>(doc.channelSettings[static_cast<std::size_t>(channelKey)].instrumentSet);
  return chosen < kFirstDrumSet ? chosen : kSetGeneralMidi;
}

}  // namespace

// The drum choice of the port wins over the instrument set stored for the channel.
int MviewKeySetOfChannel(const midi::CMidDocContext& doc, int track, int channel) {
  const int channelKey = TrackChannelKey(doc, track, channel);
  const int drums = MviewDrumSetOfKey(channelKey);
  return drums >= 0 ? drums : MelodicSetOfKey(doc, channelKey);
}

// The General MIDI, GS and XG drum sets share one string block and so all give -22301, while the
// custom drum set gives -(128 + 11) = -139. The numeric drum set gives 0, and the sets whose keys
// read as note names give 1.
int MidGetKeyGroupOffset(const midi::CMidDocContext& doc, int track, int channel) {
  const InstrumentSetEntry* e = MviewInstrumentSet(MviewKeySetOfChannel(doc, track, channel));
  if (!e) return 1;
  // The custom drum names come from a file, not from a block of strings:
  // their own value below every string base.
  if (e->keyCount > 0) return e->drumNameBase ? -static_cast<int>(e->drumNameBase) : -(kNameSlots + e->setId);
  return e->blankUnnamedKeys ? 1 : 0;
}

// Differs from MviewGetDrumName in its fallbacks: keys outside a drum block get a note name, and a
// custom drum slot is returned even when blank.
std::string MidFormatKeyName(int key, int set) {
  if (key < 0 || key >= kNameSlots) return {};
  if (set == kSetCustomDrums) return g_customDrums[static_cast<std::size_t>(key)];
  if (set == kSetGeneralMidiDrums || set == kSetGsDrums || set == kSetXgDrums) {
    const InstrumentSetEntry& e = g_sets[set];
    if (key >= e.firstKey && key < e.firstKey + e.keyCount) return Lookup(key, e, true);
  }
  if (set == kSetNumericDrums) {
    char text[8];
    // Shows the key 0-based and padded to three places, so key 36 reads " 36", whereas Lookup
    // would number it "37".
    std::snprintf(text, sizeof text, "%3u", static_cast<unsigned>(key));
    return text;
  }
  return midviews::KeyName(key);
}

bool MviewKeyLabelled(int key, int set) {
  constexpr int kOctave = 12;
  if (key % kOctave == 0) return true;
  const InstrumentSetEntry* e = MviewInstrumentSet(set);
  // The test is on the range, not on the name itself: an unnamed key between two named custom
  // drums counts as labelled too.
  return e && set >= kFirstDrumSet && e->keyCount > 0 && key >= e->firstKey && key < e->firstKey + e->keyCount;
}

std::string DocInstrumentNames::KeyName(int track, int channel, int key) { return NameOf(track, channel, key, false); }

std::string DocInstrumentNames::KeyNameAt(int track, int channel, int key, std::int64_t time) {
  const midi::CMeasureMap& measures = m_doc.measureMap;
  // Times before the start use the first measure's lookup. With no measures the index stays -1 and
  // sharps are used.
  const int m = measures.Count() > 0 ? measures.FindMeasure(std::max<std::int64_t>(time, 0)) : -1;
  return NameOf(track, channel, key, m >= 0 && m < measures.Count() && measures.GetMeasure(m).key < 0);
}

// A drum key without a name, such as key 90 in the General MIDI drum set, falls through to its
// note name. Out-of-range keys are shown as the bare number, without adding 1.
std::string DocInstrumentNames::NameOf(int track, int channel, int key, bool flats) {
  if (key < 0 || key >= kNameSlots) return std::to_string(key);
  // Drums are the port's choice for the channel the track's channel is sent to.
  const int channelKey = TrackChannelKey(m_doc, track, channel);
  if (const int drums = MviewDrumSetOfKey(channelKey); drums >= 0) {
    std::string drum = MviewGetDrumName(key, drums);
    if (!drum.empty()) return drum;
  }
  // The qualifier is needed: inside the class, the member KeyName hides the free function.
  return midviews::KeyName(key, flats);
}

// A blank name, for instance an empty custom slot, becomes the 1-based program number, so the
// result is not empty.
std::string DocInstrumentNames::ProgramName(int track, int channel, int program) {
  // A track's channel plays on the port its channel map gives it.
  const int set = channel >= 0 ? MelodicSetOfKey(m_doc, TrackChannelKey(m_doc, track, channel)) : kSetGeneralMidi;
  std::string name = MviewGetInstrumentName(program, set);
  return name.empty() ? std::to_string(program + 1) : name;
}

void MviewSetCustomInstrumentName(int index, std::string_view text) {
  if (InSlots(index)) g_customInstruments[index] = Cut(text);
}

void MviewSetCustomDrumName(int index, std::string_view text) {
  if (InSlots(index)) g_customDrums[index] = Cut(text);
}

// Keys outside the General MIDI drum block come back blank and clear their slots, so the
// recomputed range shrinks to the keys whose names loaded.
void MviewResetCustomNames() {
  for (int i = 0; i < kNameSlots; ++i) {
    g_customInstruments[i] = Cut(MviewGetInstrumentName(i, kSetGeneralMidi));
    g_customDrums[i] = Cut(MviewGetDrumName(i, kSetGeneralMidiDrums));
  }
  SetDrumRangeFromNames();
}

std::filesystem::path& CustomNamesPath() {
  static std::filesystem::path path;
  return path;
}

// Takes names through the same lookups the views use, so fallback numbers are written as names:
// the numeric instrument set yields "0=1" to "127=128".
bool MviewWriteCustomNames(int instrumentSet, int drumSet, const std::filesystem::path& path) {
  std::string text = std::string("[") + kInstrumentSection + "]\r\n";
  for (int i = 0; i < kNameSlots; ++i)
    text += std::to_string(i) + "=" + OneLine(MviewGetInstrumentName(i, instrumentSet)) + "\r\n";
  text += std::string("[") + kDrumSection + "]\r\n";
  for (int i = 0; i < kNameSlots; ++i) text += std::to_string(i) + "=" + OneLine(MviewGetDrumName(i, drumSet)) + "\r\n";
  try {
    AtomicFileWriter writer(path);
    writer.Write(text.data(), text.size());
    writer.Commit();
  } catch (const FileException&) {
    return false;
  }
  // Reached after a successful commit; a failed write leaves the remembered path alone.
  CustomNamesPath() = path;
  return true;
}

// Reads and validates the entire text before touching the tables, which is what keeps them intact
// on failure. A file with one of the two sections is accepted, and the table of the absent section
// is blanked.
CifRead MviewReadCustomNames(const std::filesystem::path& path) {
  std::string text;
  try {
    File file(path, File::modeRead);
    const std::uint64_t size = file.Length();
    // Checked before the buffer is sized, so an oversized file costs no large allocation.
    if (size > kMaxFileSize) return CifRead::Damaged;
    text.resize(static_cast<std::size_t>(size));
    if (!text.empty()) file.ReadExact(text.data(), text.size());
  } catch (const FileException&) {
    return CifRead::CannotOpen;
  }
  const auto sections = ParseIni(text);
  if (!sections) return CifRead::Damaged;
  const Section* instruments = FindSection(*sections, kInstrumentSection);
  const Section* drums = FindSection(*sections, kDrumSection);
  if (!instruments && !drums) return CifRead::Damaged;
  for (int i = 0; i < kNameSlots; ++i) {
    g_customInstruments[i] = ValueOf(instruments, std::to_string(i));
    g_customDrums[i] = ValueOf(drums, std::to_string(i));
  }
  SetDrumRangeFromNames();
  CustomNamesPath() = path;
  return CifRead::Read;
}

// Both failures end in the General MIDI reset; they differ only in the report, which is skipped
// when no callback is given. An empty path is treated like a file that cannot be opened.
void MviewLoadInstrumentNames(const std::filesystem::path& path,
                              const std::function<void(const std::string&)>& report) {
  const CifRead result = path.empty() ? CifRead::CannotOpen : MviewReadCustomNames(path);
  if (result == CifRead::Read) return;
  if (result == CifRead::Damaged && report) report(FormatResString(kCannotLoad, {path.string()}));
  MviewResetCustomNames();
}

// ---- port records ----

MidiOutPortRecord& MidiOutPortRecord::operator=(const MidiOutPortRecord& source) {
  if (this == &source) return *this;
  caps = source.caps;
  leftVolume = source.leftVolume;
  rightVolume = source.rightVolume;
  defaultBank = source.defaultBank;
  // Starts at 1 because slot 0 stands for the default bank, copied above. Assigning through
  // MakeBank copies the values, so the two records share no bank objects.
  for (std::size_t b = 1; b < source.m_banks.size(); ++b)
    if (source.m_banks[b]) MakeBank(static_cast<int>(b)) = *source.m_banks[b];
  return *this;
}

// The result is owned by the record. Null covers both a number past the stored slots and a slot
// that was never filled, so callers need a check for any bank but 0.
BankInstrumentSetting* MidiOutPortRecord::Bank(int bank) {
  if (bank == 0) return &defaultBank;
  if (bank < 0 || static_cast<std::size_t>(bank) >= m_banks.size()) return nullptr;
  return m_banks[static_cast<std::size_t>(bank)].get();
}

const BankInstrumentSetting* MidiOutPortRecord::Bank(int bank) const {
  return const_cast<MidiOutPortRecord*>(this)->Bank(bank);
}

// Grows the table just far enough: bank 5 on a fresh record gives six slots, with 1 to 4 still
// null. Growth moves the pointers and not the settings, so references handed out earlier remain
// valid.
BankInstrumentSetting& MidiOutPortRecord::MakeBank(int bank) {
  bank = std::clamp(bank, 0, kMaxBank);
  if (bank == 0) return defaultBank;
  const auto b = static_cast<std::size_t>(bank);
  if (b >= m_banks.size()) m_banks.resize(b + 1);
  // The new setting is a snapshot; later changes to the default bank do not reach it.
  if (!m_banks[b]) m_banks[b] = std::make_unique<BankInstrumentSetting>(defaultBank);
  return *m_banks[b];
}

const BankInstrumentSetting& MidiOutPortRecord::SettingFor(int bank) const {
  const BankInstrumentSetting* own = Bank(bank);
  return own ? *own : defaultBank;
}

std::array<MidiOutPortRecord, kMaxOutPorts>& MviewOutPortRecords() {
  static std::array<MidiOutPortRecord, kMaxOutPorts> records;
  return records;
}

std::string MviewDrumNameOrNumber(int key, int set) {
  std::string name = MviewGetDrumName(key, set);
  if (name.empty()) {
    char text[16];
    std::snprintf(text, sizeof text, "- %d -", key + 1);
    name = text;
  }
  return name;
}

// Splits the key into port and channel: key 25 is port 1, channel 9, and bit 9 of that port's drum
// channel mask decides.
int MviewDrumSetOfKey(int key) {
  if (key < 0) return -1;
  const std::size_t port = static_cast<std::size_t>(key / kChannelsPerPort);
  // A channel key can carry a port number beyond the 32 records; such a port gets the built-in
  // defaults, with drums on channel index 9. The conditional yields a copy whose life the
  // reference extends.
  const BankInstrumentSetting& s =
      port < MviewOutPortRecords().size() ? MviewOutPortRecords()[port].SettingFor(0) : BankInstrumentSetting{};
  return s.drumChannels >> (key % kChannelsPerPort) & 1 ? static_cast<int>(s.drumSet) : -1;
}

// The document's name provider may be null; programs are then named from the General MIDI set.
std::string MviewChannelEntryName(const midi::CMidDocContext& doc, int track, int key, int number) {
  if (const int drums = MviewDrumSetOfKey(key); drums >= 0) return MviewDrumNameOrNumber(number, drums);
  const std::string name = doc.names ? doc.names->ProgramName(track, key, number) : std::string();
  return name.empty() ? MviewGetInstrumentName(number, kSetGeneralMidi) : name;
}

}  // namespace qv::midviews
