/*
 * Keeps the recognition settings in a block of bytes and moves them between that block, the option
 * controls and command line flags. Defaults, a save from the controls and a command option each
 * write the same bytes, which small readers then turn into values for the recognisers. Most
 * functions first check the block's size, and on a short one they change nothing or return a
 * neutral answer. Command options are driven by one table that serves lookup, usage text and
 * setting alike.
 */
#include "recognition/options.h"

#include <array>
#include <cctype>
#include <charconv>
#include <cstdlib>

namespace qv::rec {

// The result is a view into the caller's block, not a copy, so it lives only as long as that
// block. The check covers just the range it needs; a shorter block gives an empty span.
std::span<const std::uint8_t> RecArticulationPlayback(std::span<const std::uint8_t> settings) {
  if (settings.size() < opt::kArticulationPlayback + opt::kArticulationPlaybackSize) return {};
  return settings.subspan(opt::kArticulationPlayback, opt::kArticulationPlaybackSize);
}

// Needs only its own byte to be present, and a block ending before it reads as 0.
int RecArpeggioPlayback(std::span<const std::uint8_t> settings) {
  return settings.size() > opt::kArpeggioPlayback ? settings[opt::kArpeggioPlayback] : 0;
}

namespace {

bool Big(std::span<const std::uint8_t> block) { return block.size() >= opt::kBlockSize; }

void SetBit(std::uint8_t& byte, std::uint8_t bit, bool on) {
  byte = static_cast<std::uint8_t>(on ? (byte | bit) : (byte & ~bit));
}

// The casts to unsigned char matter: tolower is undefined for negative values, which a plain char
// outside ASCII can have.
bool StartsWithNoCase(const std::string& text, const std::string& prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(text[i])) != std::tolower(static_cast<unsigned char>(prefix[i])))
      return false;
  return true;
}

// The item whose text starts with the number, searched from the second item
// round to the first.
int FindFretboardItem(const IOptionControls& d, int strings) {
  const int n = d.ItemCount(ctl::kFretboard);
  const std::string wanted = std::to_string(strings);
  // Four items are tried in the order 1, 2, 3, 0. An empty list never enters the loop, so there is
  // no remainder by zero, and -1 comes back.
  for (int k = 0; k < n; ++k) {
    const int i = (k + 1) % n;
    if (StartsWithNoCase(d.ItemText(ctl::kFretboard, i), wanted)) return i;
  }
  return -1;
}

// A list without a selection keeps the stored value: 255 would be read by
// the recognisers and could not be selected again.
void StoreSelection(const IOptionControls& d, int id, std::uint8_t& byte) {
  const int sel = d.Selection(id);
  // The upper bound keeps the cast from wrapping: 256 would otherwise be stored as 0.
  if (sel >= 0 && sel <= 255) byte = static_cast<std::uint8_t>(sel);
}

}  // namespace

void RecSetDefaultOptions(std::span<std::uint8_t> b) {
  if (!Big(b)) return;
  b[opt::kMode] = 3;
  b[opt::kLyricsLanguage] = 1;
  // Clears six flags, then sets pedals and triplets again, so those two end up on and the other
  // four off. Bits of the byte not named here keep their value.
  b[opt::kFlags] = static_cast<std::uint8_t>((b[opt::kFlags] & ~(opt::kAutoPreview | opt::kEndings | opt::kHymnalFonts |
                                                                 opt::kText | opt::kPedals | opt::kTriplets)) |
                                             opt::kPedals | opt::kTriplets);
  b[opt::kFlags2] =
      static_cast<std::uint8_t>(b[opt::kFlags2] & ~(opt::kBowings | opt::kImplied | opt::kLyricsUnderLast));
  b[opt::kJoinOffsetVoices] = 2;
  b[opt::kPartLinking] = 0;
  b[opt::kFretboardStrings] = 0;
  b[opt::kHeavyBeams] = 0;
}

// Loads the controls from the block, or with save set writes them back; false means the block is
// too short and nothing was touched. Text, hymnal fonts and heavy beams are loaded unticked
// whatever is stored, so a load and save without a click turns them off.
bool RecExchangeOptions(IOptionControls& d, std::span<std::uint8_t> b, bool save) {
  if (!Big(b)) return false;
  // References into the block, so the SetBit calls below change the stored bytes directly.
  std::uint8_t& f = b[opt::kFlags];
  std::uint8_t& f2 = b[opt::kFlags2];
  if (!save) {
    d.SetChecked(ctl::kEndings, f & opt::kEndings);
    d.Select(ctl::kJoinOffsetVoices, b[opt::kJoinOffsetVoices]);
    d.Select(ctl::kLyricsLanguage, b[opt::kLyricsLanguage]);
    d.SetChecked(ctl::kText, false);  // text recognition is asked for per run
    d.SetChecked(ctl::kTriplets, f & opt::kTriplets);
    d.SetChecked(ctl::kHymnalFonts, false);
    d.SetChecked(ctl::kPedals, f & opt::kPedals);
    d.SetChecked(ctl::kBowings, f2 & opt::kBowings);
    d.Select(ctl::kPartLinking, b[opt::kPartLinking]);
    d.SetChecked(ctl::kImplied, f2 & opt::kImplied);
    d.SetChecked(ctl::kLyricsUnderLast, f2 & opt::kLyricsUnderLast);
    // A stored 0 means there is no fretboard choice: the list and its label are hidden, and a save
    // skips them, leaving the 0 in place.
    if (b[opt::kFretboardStrings] != 0) {
      d.Select(ctl::kFretboard, FindFretboardItem(d, b[opt::kFretboardStrings]));
    } else {
      d.Show(ctl::kFretboardLabel, false);
      d.Show(ctl::kFretboard, false);
    }
    d.SetChecked(ctl::kHeavyBeams, false);  // heavy beams are asked for per run
    return true;
  }
  SetBit(f, opt::kEndings, d.IsChecked(ctl::kEndings));
  b[opt::kHeavyBeams] = d.IsChecked(ctl::kHeavyBeams) ? 1 : 0;
  StoreSelection(d, ctl::kJoinOffsetVoices, b[opt::kJoinOffsetVoices]);
  StoreSelection(d, ctl::kLyricsLanguage, b[opt::kLyricsLanguage]);
  SetBit(f, opt::kText, d.IsChecked(ctl::kText));
  SetBit(f2, opt::kLyricsUnderLast, d.IsChecked(ctl::kLyricsUnderLast));
  SetBit(f, opt::kTriplets, d.IsChecked(ctl::kTriplets));
  SetBit(f2, opt::kImplied, d.IsChecked(ctl::kImplied));
  SetBit(f, opt::kHymnalFonts, d.IsChecked(ctl::kHymnalFonts));
  SetBit(f, opt::kPedals, d.IsChecked(ctl::kPedals));
  SetBit(f2, opt::kBowings, d.IsChecked(ctl::kBowings));
  // Saving sets the mode to 0, where the defaults put 3; RecPageOptionFlags hands on whichever is
  // stored.
  b[opt::kMode] = 0;
  StoreSelection(d, ctl::kPartLinking, b[opt::kPartLinking]);
  if (b[opt::kFretboardStrings] != 0) {
    const int sel = d.Selection(ctl::kFretboard);
    if (sel >= 0) {
      // The count is the number the item's text starts with, not its index. Text without one gives
      // 0, which is refused, so the stored count stays nonzero.
      const int n = std::atoi(d.ItemText(ctl::kFretboard, sel).c_str());
      if (n > 0 && n <= 255) b[opt::kFretboardStrings] = static_cast<std::uint8_t>(n);
    }
  }
  return true;
}

// Works from the ticks at the time of the call, so it has to run again after a load or a click. It
// changes neither ticks nor stored bytes.
void RecUpdateOptionStates(IOptionControls& d) {
  d.Enable(ctl::kImplied, d.IsChecked(ctl::kTriplets));
  const bool text = d.IsChecked(ctl::kText);
  d.Enable(ctl::kLyricsUnderLast, text);
  d.Enable(ctl::kLyricsLanguage, text);
}

void RecShowOptionControls(IOptionControls& d, std::span<const std::uint8_t> b, bool show) {
  // Showing all controls must not bring back a fretboard list that has no stored count.
  const bool fretboard = show && Big(b) && b[opt::kFretboardStrings] != 0;
  for (int id : {ctl::kText, ctl::kTriplets, ctl::kHymnalFonts, ctl::kPedals, ctl::kBowings, ctl::kImplied,
                 ctl::kLyricsUnderLast, ctl::kLyricsLanguage, ctl::kHeavyBeams, ctl::kPartLinking,
                 ctl::kPartLinkingLabel, ctl::kJoinLabel, ctl::kEndings, ctl::kJoinOffsetVoices})
    d.Show(id, show);
  d.Show(ctl::kFretboard, fretboard);
  d.Show(ctl::kFretboardLabel, fretboard);
}

// The order of values is fixed: mode, language, then text, triplets and endings as 0 or 1. A short
// block gives a default-constructed result.
RecOptionFlags RecPageOptionFlags(std::span<const std::uint8_t> b) {
  RecOptionFlags o;
  if (!Big(b)) return o;
  o.values[0] = b[opt::kMode];
  o.values[1] = b[opt::kLyricsLanguage];
  o.values[2] = (b[opt::kFlags] & opt::kText) ? 1 : 0;
  o.values[3] = (b[opt::kFlags] & opt::kTriplets) ? 1 : 0;
  o.values[4] = (b[opt::kFlags] & opt::kEndings) ? 1 : 0;
  return o;
}

// A stored 0 and a short block both give -1; a stored 6 gives 5.
int RecFretboardStringsMinusOne(std::span<const std::uint8_t> b) { return Big(b) ? b[opt::kFretboardStrings] - 1 : -1; }

bool RecHeavyBeams(std::span<const std::uint8_t> b) { return Big(b) && b[opt::kHeavyBeams] == 1; }

bool RecBowings(std::span<const std::uint8_t> b) { return Big(b) && (b[opt::kFlags2] & opt::kBowings) != 0; }

bool RecHymnalFonts(std::span<const std::uint8_t> b) { return Big(b) && (b[opt::kFlags] & opt::kHymnalFonts) != 0; }

namespace {

// An empty second field marks a switch, whose fifth field says whether it sets or clears its bit,
// so --no-pedals clears kPedals. Other rows take a number within the last two fields; keep those
// in step with the range text, and at most 255, since the number is stored in one byte.
constexpr std::array kCommandOptions{
    RecCommandOption{"--endings", "", opt::kFlags, opt::kEndings, true, 0, 0},
    RecCommandOption{"--hymnal-fonts", "", opt::kFlags, opt::kHymnalFonts, true, 0, 0},
    RecCommandOption{"--text", "", opt::kFlags, opt::kText, true, 0, 0},
    RecCommandOption{"--no-pedals", "", opt::kFlags, opt::kPedals, false, 0, 0},
    RecCommandOption{"--no-triplets", "", opt::kFlags, opt::kTriplets, false, 0, 0},
    RecCommandOption{"--bowings", "", opt::kFlags2, opt::kBowings, true, 0, 0},
    RecCommandOption{"--implied", "", opt::kFlags2, opt::kImplied, true, 0, 0},
    RecCommandOption{"--lyrics-under-last", "", opt::kFlags2, opt::kLyricsUnderLast, true, 0, 0},
    RecCommandOption{"--heavy-beams", "", opt::kHeavyBeams, 0, true, 0, 0},
    RecCommandOption{"--lyrics-language", "0-3", opt::kLyricsLanguage, 0, true, 0, 3},
    RecCommandOption{"--join-offset-voices", "0-4", opt::kJoinOffsetVoices, 0, true, 0, 4},
    RecCommandOption{"--part-linking", "0-1", opt::kPartLinking, 0, true, 0, 1},
    RecCommandOption{"--fretboard-strings", "N", opt::kFretboardStrings, 0, true, 0, 255},
};

}  // namespace

std::span<const RecCommandOption> RecCommandOptions() { return kCommandOptions; }

// Gives, for example, "[--endings]" for a switch and "[--lyrics-language 0-3]" for an option with
// a value, separated by spaces.
std::string RecCommandOptionsUsage() {
  std::string usage;
  for (const RecCommandOption& o : kCommandOptions) {
    if (!usage.empty()) usage += ' ';
    usage += '[';
    usage += o.flag;
    if (!o.value.empty()) {
      usage += ' ';
      usage += o.value;
    }
    usage += ']';
  }
  return usage;
}

// Matches the whole flag, case included. The pointer leads into the static table, so the caller
// does not own it; an unknown flag gives nullptr.
const RecCommandOption* RecFindCommandOption(std::string_view flag) {
  for (const RecCommandOption& o : kCommandOptions)
    if (o.flag == flag) return &o;
  return nullptr;
}

// On failure the block is unchanged and why holds the reason. A switch ignores value.
bool RecSetCommandOption(std::span<std::uint8_t> b, const RecCommandOption& o, std::string_view value,
                         std::string& why) {
  if (!Big(b) || o.byte >= b.size()) {
    why = "no settings to set";
    return false;
  }
  if (o.value.empty()) {
    // Without a bit the option owns the whole byte, as --heavy-beams does; SetBit with an empty
    // mask would change nothing.
    if (o.bit == 0) b[o.byte] = o.on ? 1 : 0;
    else SetBit(b[o.byte], o.bit, o.on);
    return true;
  }
  int n = 0;
  if (!RecParseWholeNumber(value, o.low, o.high, n, why)) return false;
  b[o.byte] = static_cast<std::uint8_t>(n);
  return true;
}

// The whole text must be the number: "3x", " 3" and "+3" are refused, as is one too large for int.
// An out-of-range number still lands in n, so use n only after true: "7" for 0 to 3 leaves 7 there
// and returns false.
bool RecParseWholeNumber(std::string_view value, int low, int high, int& n, std::string& why) {
  const char* end = value.data() + value.size();
  const auto [at, ec] = std::from_chars(value.data(), end, n);
  if (value.empty() || ec != std::errc{} || at != end || n < low || n > high) {
    why = "takes " + std::to_string(low) + " to " + std::to_string(high);
    return false;
  }
  return true;
}

}  // namespace qv::rec
