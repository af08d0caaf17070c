#pragma once

// Settings entries and blocks: every persistent setting is named by a string
// of three lines (section, key, default); values live in the program's
// profile. The blocks are loaded once at start-up and written once at exit.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/ui/types.h"

class CWnd;

// The entry ids of the settings that the shell reads and writes.
enum : UINT {
  kSetINIVersion = 2,
  kSetENFDocument = 3,
  kSetWindowRect = 4,
  kSetPalettes = 6,
  kSetApplication = 10,
  kSetImageDocument = 13,
  kSetENFView = 14,
  kSetImageView = 15,
  kSetScanner = 20,
  kSetAutoSaveFile = 23,
  kSetLastAutoSavedFile = 74,
  kSetDirSaveEMF = 93,
  kSetInstrNamesFile = 94,
  kSetMIDIView = 96,
  kSetVDK = 106,
  kSetDrumSet = 107,
  kSetDirSaveMIDI = 108,
  kSetDirSaveImage = 109,
  kSetDirRecog = 164,
  kSetOpenAtStartup = 269,
  kSetNewDocument = 271,
  kSetDirManual = 63005,
};

// The MIDIView block's bytes: the controller pane's list index and the
// karaoke view's "Show dashes and underlines".
inline constexpr std::size_t kMidiViewController = 0;
inline constexpr std::size_t kMidiViewShowDashes = 1;

// The profile version this program writes.
constexpr int kIniVersion = 93;
// The warning bits of the Application flags.
constexpr std::uint32_t kWarningMask = 0x047DF0B7;

// The values held for the run.
struct AppSettingsData {
  std::array<std::uint8_t, 28> application{};
  std::array<std::uint8_t, 12> imageDocument{};
  std::array<std::uint8_t, 2> imageView{};
  std::array<std::uint8_t, 110> enfDocument{};
  std::array<std::uint8_t, 176> enfView{};
  std::array<std::uint8_t, 2> midiView{};
  std::array<std::uint8_t, 256> vdk{};
  std::array<std::uint8_t, 25> drumSet{};
  std::array<std::uint8_t, 10> scanner{};
  std::array<std::uint8_t, 14> newDocument{};  // what the next new score starts from
  std::string autoSaveFile, lastAutoSavedFile, instrNamesFile, dirSaveEMF, dirSaveMIDI, dirSaveImage, dirRecog,
      dirManual;
  std::string programFolder;  // without a trailing separator
  std::string recentFirst;    // the first entry of the recent-file list

  // Fields of the Application block (little-endian).
  std::uint32_t AppFlags() const;
  void SetAppFlags(std::uint32_t flags);
  std::uint16_t StartCounter() const;
  void SetStartCounter(std::uint16_t count);
  std::uint32_t TotalSeconds() const;
  void SetTotalSeconds(std::uint32_t seconds);
  std::uint32_t MidiInputDevice() const;
  std::uint16_t EnfDocOptions() const;  // the option word at byte 44
};

AppSettingsData& AppSettings();

// Entry access; all take the entry's string id.
int AppSplitSettingEntry(UINT id, std::string& section, std::string& key, std::string& def);
std::string AppGetSettingString(UINT id);
int AppGetSettingInt(UINT id);
int AppGetSettingBinary(UINT id, void* buffer, std::size_t size);
int AppWriteSettingInt(UINT id, int value);
int AppWriteSettingString(UINT id, const std::string& text);
int AppWriteSettingBinary(UINT id, const void* bytes, std::size_t size);
int AppGetSettingRect(UINT id, CRect* rect);
int AppWriteSettingRect(UINT id, const CRect& rect);
int AppSaveWindowRect(UINT id, CWnd* window);
int AppRestoreWindowRect(UINT id, CWnd* window);
// The default of an integer entry: parsed from its last character back; a
// minus sign negates the sum so far and ends the parse.
int AppParseIntDefault(const std::string& text);

// Loading needs the temporary folder and the program folder. The VDK and
// DrumSet blocks keep their "unset" marks: the drum kit and the drum set
// give their own defaults for them.
int AppLoadSettings();
// `runMilliseconds` is this run's time; its whole seconds are added.
int AppSaveSettings(std::uint64_t runMilliseconds);
// The version rule: the whole profile is deleted when its "INIVersion" is
// neither 0 nor 93, or when `shiftCtrlHeld`. 0 when it was deleted.
int AppDiscardForeignSettings(bool shiftCtrlHeld);
// Where File Open looks for MIDI files: the folder the MIDI document last
// opened or saved a file in, else the one loaded at start-up.
std::string AppMidiFolder();
// The folder of the first recent file, or the program folder (no trailing
// separator either way).
std::string AppGetRecentFolder();
// The autosave path from its stored value: a leading "%s" stands for the
// temporary folder (with its separator); nothing else in it is a format.
std::string AppExpandTempFolderValue(const std::string& value, const std::string& tempFolder);
