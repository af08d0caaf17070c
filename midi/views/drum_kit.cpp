/*
 * Maps computer keys to drum notes and plays them through the shared play timer. The table, from
 * key code to MIDI key, is filled from the defaults or from a stored block and turned back into a
 * block for saving. Once Activate has been called, PlayKey looks a key up, starts its note and
 * remembers it in m_held, which ReleaseKey uses to stop the same note. VdkCheckAssignments tests a
 * list of assignments before it becomes a table.
 */
#include "midi/views/drum_kit.h"

#include <cstdio>

#include "midi/playback/play_timer.h"
#include "midi/views/instrument_names.h"
#include "platform/core/byte_order.h"
#include "platform/core/profile.h"

namespace qv::midviews {

namespace {

constexpr unsigned kVkComma = 0xBC, kVkPeriod = 0xBE, kVkSpace = 0x20;
constexpr unsigned kVkF1 = 0x70, kVkF24 = 0x87;
constexpr unsigned kVkNumpad0 = 0x60, kVkNumpad9 = 0x69;
constexpr int kKeyShift = 8;
constexpr const char* kSettingsSection = "Settings";
constexpr const char* kVdkKey = "VDK";

// The default kit by the keys' characters on the keyboard.
struct DefaultKey {
  unsigned virtualKey;
  int drum;
};
// Letter virtual keys equal their capital ASCII codes, hence the plain characters. No drum appears
// twice, which matters because a saved block has one slot per drum.
constexpr DefaultKey kDefaultKit[] = {
    {'Z', 35}, {'X', 36}, {'C', 38}, {'V', 40}, {'B', 54}, {'N', 42}, {'M', 44}, {kVkComma, 46},
    {'A', 41}, {'S', 45}, {'D', 48}, {'F', 64}, {'G', 63}, {'H', 51}, {'J', 49}, {'K', 81},
};

constexpr const char* kShiftWord = "Shift";
constexpr const char* kCtrlWord = "Ctrl";
constexpr const char* kDuplicateKeys =
    "These keys are duplicated\n%s\nPlease change keys for some instruments or remove them.";
constexpr const char* kDuplicateDrums =
    "These instruments have more than one key assigned%s\nPlease remove some assignements - there can be only one "
    "assignment for each instrument.";

// Puts the argument in place of the first %s only; percent signs inside the argument stay as they
// are.
std::string Format(const char* pattern, const std::string& arg) {
  std::string out(pattern);
  const auto at = out.find("%s");
  if (at != std::string::npos) out.replace(at, 2, arg);
  return out;
}

}  // namespace

// The key is masked first so that stray high bits cannot pass for modifiers: 'A' (0x41) with Shift
// gives 0x4041.
std::uint16_t VdkKeyCode(unsigned virtualKey, bool shift, bool ctrl) {
  return static_cast<std::uint16_t>((virtualKey & kVdkKeyMask) | (shift ? kVdkShift : 0) | (ctrl ? kVdkCtrl : 0));
}

std::string VdkKeyName(std::uint16_t code) {
  const unsigned vk = code & kVdkKeyMask;
  std::string name;
  // Digits and letters are their own characters; 0x71 becomes "F2" and 0x65 "Num 5". Keys without
  // a name here show their number.
  if ((vk >= '0' && vk <= '9') || (vk >= 'A' && vk <= 'Z')) name = std::string(1, static_cast<char>(vk));
  else if (vk == kVkComma) name = ",";
  else if (vk == kVkPeriod) name = ".";
  else if (vk == kVkSpace) name = "Space";
  else if (vk >= kVkF1 && vk <= kVkF24) name = "F" + std::to_string(vk - kVkF1 + 1);
  else if (vk >= kVkNumpad0 && vk <= kVkNumpad9) name = "Num " + std::to_string(vk - kVkNumpad0);
  else name = "Key " + std::to_string(vk);
  if (code & kVdkShift) name += std::string(" + ") + kShiftWord;
  if (code & kVdkCtrl) name += std::string(" + ") + kCtrlWord;
  return name;
}

std::string VdkDrumName(int key) { return MviewDrumNameOrNumber(key, kSetGeneralMidiDrums); }

void CVirtualDrumKit::Activate(bool thru, std::uint32_t outputMask) {
  m_active = true;
  m_thru = thru;
  // A number ANDed with its two's complement keeps the lowest set bit: 6 (binary 110) gives 2, and
  // 0 stays 0.
  m_outputMask = outputMask & (~outputMask + 1);  // the lowest port only
}

bool CVirtualDrumKit::LoadBlock(std::span<const std::uint8_t> block) {
  if (block.size() != kVdkBlockBytes) return false;
  if (GetU16LE(block.data()) == kVdkUnset) {
    SetDefaults();
    return true;
  }
  table.clear();
  // The slot index is the drum and its word the key code, with 0 for no key. If two slots hold the
  // same code, the higher drum wins.
  for (std::size_t k = 0; k < kVdkKeys; ++k)
    if (const std::uint16_t code = GetU16LE(block.data() + 2 * k)) table[code] = static_cast<std::uint8_t>(k);
  return true;
}

std::array<std::uint8_t, kVdkBlockBytes> CVirtualDrumKit::SaveBlock() const {
  std::array<std::uint8_t, kVdkBlockBytes> block{};
  // Codes come in ascending order, so a drum with two codes keeps only the higher one. Slots not
  // written stay 0.
  for (const auto& [code, key] : table) PutU16LE(block.data() + 2 * (key & 127), code);
  return block;
}

void CVirtualDrumKit::LoadFromSettings() {
  const std::optional<std::vector<std::uint8_t>> stored = AppProfile().GetBinary(kSettingsSection, kVdkKey);
  // The size is tested before the first word is read, as a stored value may be shorter than two
  // bytes.
  const bool firstStart = !stored || (stored->size() >= 2 && GetU16LE(stored->data()) == kVdkUnset);
  if (firstStart) {
    SetDefaults();
    SaveToSettings();
    return;
  }
  // The unset mark was dealt with above, so a failure here means a wrong size; the defaults are
  // used without overwriting the setting.
  if (!LoadBlock(*stored)) SetDefaults();
}

void CVirtualDrumKit::SaveToSettings() const {
  const std::array<std::uint8_t, kVdkBlockBytes> block = SaveBlock();
  AppProfile().WriteBinary(kSettingsSection, kVdkKey, block.data(), block.size());
}

void CVirtualDrumKit::SetDefaults() {
  table.clear();
  for (const DefaultKey& k : kDefaultKit)
    table[VdkKeyCode(k.virtualKey, false, false)] = static_cast<std::uint8_t>(k.drum);
}

std::optional<int> CVirtualDrumKit::Lookup(std::uint16_t code) const {
  const auto it = table.find(code);
  if (it == table.end()) return std::nullopt;
  return it->second;
}

bool CVirtualDrumKit::PlayKey(unsigned virtualKey, unsigned flags, bool shift, bool ctrl, const VdkSink* sink) {
  // A repeat is not taken, so holding a key does not strike the drum again.
  if (!m_active || (flags & kKeyRepeatFlag)) return false;
  const std::optional<int> key = Lookup(VdkKeyCode(virtualKey, shift, ctrl));
  if (!key) return false;
  const auto k = static_cast<std::uint32_t>(*key);
  // Kept under the bare virtual key, since the modifiers may differ by the time it is released.
  m_held[virtualKey & kVdkKeyMask] = k;
  // The drum goes into the second byte: key 36 (0x24) makes the message 0x9E552490.
  if (m_thru && sink && sink->Recording()) playback::PlayTimer().MidiMessage(kVdkThruNoteOn | k << kKeyShift, 0);
  else playback::PlayTimer().StartNote(kDrumChannelIndex, k, kDrumVelocity, m_outputMask);
  return true;
}

bool CVirtualDrumKit::ReleaseKey(unsigned virtualKey, bool shift, bool ctrl, const VdkSink* sink) {
  if (!m_active) return false;
  std::optional<int> key;
  if (const auto held = m_held.find(virtualKey & kVdkKeyMask); held != m_held.end()) {
    key = static_cast<int>(held->second);
    m_held.erase(held);
  } else {
    // With no recorded press, the drum is found from the modifiers held now.
    key = Lookup(VdkKeyCode(virtualKey, shift, ctrl));
  }
  if (!key) return false;
  const auto k = static_cast<std::uint32_t>(*key);
  if (m_thru && sink && sink->Recording()) playback::PlayTimer().MidiMessage(kVdkThruNoteOff | k << kKeyShift, 0);
  else playback::PlayTimer().StopNote(kDrumChannelIndex, k, 0);
  return true;
}

std::string VdkCheckAssignments(const std::vector<VdkAssignment>& items) {
  std::map<std::uint16_t, int> keys;
  std::map<int, int> drums;
  for (const VdkAssignment& a : items) {
    ++keys[a.code];
    ++drums[a.drum];
  }
  std::string list;
  // This message has a line break before its %s, so the first entry brings none. The drum message
  // has no such break, so there every entry starts with one.
  for (const auto& [code, n] : keys)
    if (n > 1) list += (list.empty() ? "   " : "\n   ") + VdkKeyName(code);
  if (!list.empty()) return Format(kDuplicateKeys, list);
  for (const auto& [drum, n] : drums)
    if (n > 1) list += "\n   " + VdkDrumName(drum);
  return list.empty() ? std::string() : Format(kDuplicateDrums, list);
}

}  // namespace qv::midviews
