#pragma once

// The recognition options: bytes and bits of the score document's settings
// block, and their exchange with the controls of the two dialogs that show
// them (through a small control interface, so the mapping is tested without
// a window).

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace qv::rec {

// Offsets and bits in the settings block.
namespace opt {
inline constexpr std::size_t kBlockSize = 110;
inline constexpr std::size_t kMode = 40, kLyricsLanguage = 41, kFlags = 42, kFlags2 = 43, kJoinOffsetVoices = 46,
                             kPartLinking = 47, kFretboardStrings = 48, kHeavyBeams = 108, kArpeggioPlayback = 109;
// The document's articulation playback values a new chord takes: staccato,
// tenuto, fermata and accent, one byte each.
inline constexpr std::size_t kArticulationPlayback = 104, kArticulationPlaybackSize = 4;
// Byte 42.
inline constexpr std::uint8_t kAutoPreview = 0x01, kEndings = 0x02, kHymnalFonts = 0x08, kText = 0x10, kPedals = 0x20,
                              kTriplets = 0x80;
// The document's play options word, of which recognition reads one bit: a
// joined chord is laid out afresh.
inline constexpr std::size_t kPlayWord = 44;
inline constexpr std::uint16_t kAlignJoinedChords = 0x10;
// Byte 43.
inline constexpr std::uint8_t kBowings = 0x01, kImplied = 0x02, kUnifyAfter = 0x04, kLyricsUnderLast = 0x08;
}  // namespace opt

// The articulation playback values of the document's settings block; empty
// when the block is too short.
std::span<const std::uint8_t> RecArticulationPlayback(std::span<const std::uint8_t> settings);
// The playback byte new arpeggios take; 0 when the block is too short.
int RecArpeggioPlayback(std::span<const std::uint8_t> settings);

// Control ids shared by both dialogs.
namespace ctl {
inline constexpr int kAutoPreview = 1040, kText = 1041, kTriplets = 1043, kEndings = 1044, kHymnalFonts = 1046,
                     kJazzFonts = 1047, kPedals = 1048, kBowings = 1049, kImplied = 1050, kLyricsUnderLast = 1051,
                     kHeavyBeams = 1053, kJoinOffsetVoices = 1138, kPartLinking = 1139, kFretboard = 1140,
                     kLyricsLanguage = 1141, kJoinLabel = 1171, kPartLinkingLabel = 1172, kFretboardLabel = 1173;
}  // namespace ctl

// What the exchange needs of a dialog. A missing control reads as unchecked
// and without selection, and ignores what is written to it.
class IOptionControls {
 public:
  virtual ~IOptionControls() = default;
  virtual bool IsChecked(int id) const = 0;
  virtual void SetChecked(int id, bool on) = 0;
  // -1 when nothing is selected.
  virtual int Selection(int id) const = 0;
  virtual void Select(int id, int index) = 0;
  virtual int ItemCount(int id) const = 0;
  virtual std::string ItemText(int id, int index) const = 0;
  virtual void Show(int id, bool on) = 0;
  virtual void Enable(int id, bool on) = 0;
};

// The defaults of the option bytes (the rest of the block is left alone).
void RecSetDefaultOptions(std::span<std::uint8_t> block);
// save false: settings into the controls; true: controls into the settings.
// A block shorter than the options reach is left alone (false).
bool RecExchangeOptions(IOptionControls& dialog, std::span<std::uint8_t> block, bool save);
void RecUpdateOptionStates(IOptionControls& dialog);
void RecShowOptionControls(IOptionControls& dialog, std::span<const std::uint8_t> block, bool show);

// The five option values the page recogniser reads: mode, lyrics language,
// and 1 or 0 for Text, Triplets and Endings.
struct RecOptionFlags {
  std::uint32_t values[5] = {3, 1, 0, 1, 0};
  bool Endings() const { return values[4] != 0; }
};
RecOptionFlags RecPageOptionFlags(std::span<const std::uint8_t> block);
// The fretboard strings minus one; -1 when the option is not offered.
int RecFretboardStringsMinusOne(std::span<const std::uint8_t> block);
bool RecHeavyBeams(std::span<const std::uint8_t> block);
// Bow marks are looked for over the notes.
bool RecBowings(std::span<const std::uint8_t> block);
// Flags are counted as the thin, straight flags of hymnal fonts.
bool RecHymnalFonts(std::span<const std::uint8_t> block);

// The options as command-line flags, one per option: a switch sets or
// clears its bit, a valued flag stores a number in its byte.
struct RecCommandOption {
  std::string_view flag;
  std::string_view value;  // the value's name in the usage; empty for a switch
  std::size_t byte;
  std::uint8_t bit;  // 0 for a valued flag
  bool on;           // a switch sets (true) or clears its bit
  int low, high;     // the values a valued flag takes
};
std::span<const RecCommandOption> RecCommandOptions();
// The usage text of the flags: "[--endings] [--lyrics-language 0-3] ...".
std::string RecCommandOptionsUsage();
// The option named by flag, or null.
const RecCommandOption* RecFindCommandOption(std::string_view flag);
// The whole number value from low to high, or false with why ("takes 1 to
// 4") for anything else: empty, a sign or letters, out of range.
bool RecParseWholeNumber(std::string_view value, int low, int high, int& n, std::string& why);
// Sets the option into the block from the flag's value (ignored for a
// switch). False, with why, for a value that is not a whole number in the
// option's range, or a block too short.
bool RecSetCommandOption(std::span<std::uint8_t> block, const RecCommandOption& option, std::string_view value,
                         std::string& why);

}  // namespace qv::rec
