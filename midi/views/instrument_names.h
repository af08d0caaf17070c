#pragma once

// Instrument and drum names by instrument set, the two custom name tables
// with their instrument-name files (".CIF": an INI file with the sections
// "InstrumentNames" and "DrumNames", keys "0" to "127"), and the records of
// the MIDI output ports with their per-bank instrument and drum sets.

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "midi/model/mid_doc_context.h"

namespace qv::midviews {

enum InstrumentSet : int {
  kSetGeneralMidi = 0,
  kSetSoundModule = 1,
  kSetGs = 2,
  kSetXg = 3,
  kSetNumeric = 4,
  kSetCustom = 5,
  kSetNoDrums = 6,
  kSetGeneralMidiDrums = 7,
  kSetGsDrums = 8,
  kSetXgDrums = 9,
  kSetNumericDrums = 10,
  kSetCustomDrums = 11,
};
constexpr int kInstrumentSetCount = 12;
constexpr int kFirstDrumSet = 6;
constexpr int kNameSlots = 128;
constexpr std::size_t kMaxNameLength = 63;

struct InstrumentSetEntry {
  int setId;
  std::uint32_t nameStringId;
  std::uint32_t programNameBase;  // 0: no program names
  int firstProgram, programCount;
  std::uint32_t drumNameBase;  // 0: no drum names
  int firstKey, keyCount;
  bool blankUnnamedKeys;
};
// The entry of a set; null for a set outside 0..11.
const InstrumentSetEntry* MviewInstrumentSet(int set);

// Names; an empty name for a set, program or key out of range.
std::string MviewGetInstrumentSetName(int set);
std::string MviewGetInstrumentName(int program, int set);
std::string MviewGetDrumName(int key, int set);
// The drum's name in the set, "- n -" (its 1-based number) where it has none.
std::string MviewDrumNameOrNumber(int key, int set);

// The custom tables: index 0..127, at most 63 characters kept.
void MviewSetCustomInstrumentName(int index, std::string_view text);
void MviewSetCustomDrumName(int index, std::string_view text);
// Both custom tables from the General MIDI names.
void MviewResetCustomNames();

// The file the custom tables were last read from or written to.
std::filesystem::path& CustomNamesPath();

// Writes the names of the two sets (through a temporary file: a failed write
// keeps the old file); false on failure.
bool MviewWriteCustomNames(int instrumentSet, int drumSet, const std::filesystem::path& path);
enum class CifRead { Read, CannotOpen, Damaged };
// Reads a file into the custom tables. A file that cannot be opened or is
// damaged (not an INI file, or one without either section) changes nothing.
CifRead MviewReadCustomNames(const std::filesystem::path& path);
// At start-up: the file, else the General MIDI names. A damaged file is
// reported with the message text; a missing one silently.
void MviewLoadInstrumentNames(const std::filesystem::path& path, const std::function<void(const std::string&)>& report);

// The names a document's fields and console show: the channel's instrument
// set for programs (General MIDI when it names none), drum names on the
// drum channel and note names elsewhere.
class DocInstrumentNames : public midi::MidInstrumentNames {
 public:
  explicit DocInstrumentNames(const midi::CMidDocContext& doc) : m_doc(doc) {}
  std::string KeyName(int track, int channel, int key) override;
  // Black keys are flats where the key signature then has flats.
  std::string KeyNameAt(int track, int channel, int key, std::int64_t time) override;
  std::string ProgramName(int track, int channel, int program) override;

 private:
  std::string NameOf(int track, int channel, int key, bool flats);
  const midi::CMidDocContext& m_doc;
};

// The set a track channel's keys are named by: the port's drum set where the
// channel is sent to a channel that port plays drums on, else the channel's
// melodic set (General MIDI where it names none).
int MviewKeySetOfChannel(const midi::CMidDocContext& doc, int track, int channel);
// Equal for two channels exactly when their keys are named alike: below 0
// for a set that names drum keys (one value per set), else the set's
// blank-unnamed-keys flag.
int MidGetKeyGroupOffset(const midi::CMidDocContext& doc, int track, int channel);
// A key's label in a set: its drum name, its number in the numeric drum set,
// else its note name.
std::string MidFormatKeyName(int key, int set);
// The keyboard strip labels C keys and every key the set has a drum name for.
bool MviewKeyLabelled(int key, int set);

// ---- MIDI output port records ----

// The capabilities of a port as the system reports them.
struct MidiOutCaps {
  std::uint16_t manufacturerId = 0, productId = 0;
  std::uint32_t driverVersion = 0;
  std::array<char, 32> name{};
  std::uint16_t technology = 0, voices = 0, notes = 0, channelMask = 0;
  std::uint32_t support = 0;
};

struct BankInstrumentSetting {
  std::uint32_t instrumentSet = kSetGeneralMidi;
  std::uint32_t drumSet = kSetGeneralMidiDrums;
  std::uint16_t drumChannels = 1u << 9;  // MIDI channel 10
  friend bool operator==(const BankInstrumentSetting&, const BankInstrumentSetting&) = default;
};

class MidiOutPortRecord {
 public:
  static constexpr int kMaxBank = 16383;
  static constexpr std::uint8_t kDefaultVolume = 80;

  MidiOutPortRecord() = default;
  MidiOutPortRecord(const MidiOutPortRecord&) = delete;
  // Copies the capabilities, volumes and default bank, and every bank the
  // source has; banks the source lacks stay as they are here.
  MidiOutPortRecord& operator=(const MidiOutPortRecord& source);

  // The setting of a bank: bank 0 is the default bank; null when the bank
  // has none of its own or lies outside 0..16383.
  BankInstrumentSetting* Bank(int bank);
  const BankInstrumentSetting* Bank(int bank) const;
  // The bank's own setting, made from the default when it has none; the bank
  // number is kept within 0..16383.
  BankInstrumentSetting& MakeBank(int bank);
  // What applies to a bank: its own setting, else the default.
  const BankInstrumentSetting& SettingFor(int bank) const;
  std::size_t BankSlots() const { return m_banks.size(); }

  MidiOutCaps caps;
  std::uint8_t leftVolume = kDefaultVolume, rightVolume = kDefaultVolume;
  BankInstrumentSetting defaultBank;

 private:
  // Index 0 stands for the default bank and stays empty.
  std::vector<std::unique_ptr<BankInstrumentSetting>> m_banks = std::vector<std::unique_ptr<BankInstrumentSetting>>(1);
};

// The process-wide records of the output ports.
constexpr int kMaxOutPorts = 32;
std::array<MidiOutPortRecord, kMaxOutPorts>& MviewOutPortRecords();
// The drum set that names the entries of a channel key (port * 16 +
// channel) from its port's default bank; -1 when the channel plays no drums.
int MviewDrumSetOfKey(int key);
// The name of entry `number` of a channel key: the drum set's name on a drum
// channel ("- n -" where the set has none), else the program's name.
std::string MviewChannelEntryName(const midi::CMidDocContext& doc, int track, int key, int number);

}  // namespace qv::midviews
