#pragma once

// The virtual drum kit: computer keys (with Shift or Ctrl) that sound
// General MIDI percussion keys on channel 10 while held, or feed the
// recorder's input while a take runs with MIDI thru. The table is stored
// program-wide as 128 key codes indexed by MIDI key number.

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace qv::midviews {

// Key codes: the virtual key in the low 14 bits, plus the modifiers.
constexpr std::uint16_t kVdkKeyMask = 0x3FFF, kVdkShift = 0x4000, kVdkCtrl = 0x8000;
constexpr std::size_t kVdkKeys = 128;
constexpr std::size_t kVdkBlockBytes = kVdkKeys * 2;
constexpr std::uint16_t kVdkUnset = 0xFFFF;  // first word of a block never saved
constexpr std::uint32_t kDrumChannelIndex = 9;
constexpr std::uint32_t kDrumVelocity = 85;
// Recorder input commands of the timer library: a note on or off of
// channel 10 at velocity 85 with the key in bits 8-15.
constexpr std::uint32_t kVdkThruNoteOn = 0x9E550090, kVdkThruNoteOff = 0x9E550080;
constexpr unsigned kKeyRepeatFlag = 0x4000;  // the key was already down

std::uint16_t VdkKeyCode(unsigned virtualKey, bool shift, bool ctrl);
// "A", "A + Shift + Ctrl".
std::string VdkKeyName(std::uint16_t code);

// Where the kit's notes go.
struct VdkSink {
  virtual ~VdkSink() = default;
  // Whether a take is recording now (thru notes go to its input).
  virtual bool Recording() const = 0;
};

class CVirtualDrumKit {
 public:
  void Activate(bool thru, std::uint32_t outputMask);
  void Clear() { m_active = false; }
  void Reset() {
    m_active = false;
    table.clear();
  }
  bool IsActive() const { return m_active; }

  // The stored block: a first word of 0xFFFF gives the default kit; a block
  // of another size is refused and the table stays.
  bool LoadBlock(std::span<const std::uint8_t> block);
  std::array<std::uint8_t, kVdkBlockBytes> SaveBlock() const;
  void SetDefaults();
  // The program-wide kit of the profile ("Settings", "VDK"). The first start
  // (no setting, or its first word 0xFFFF) gets the default kit and keeps it
  // there; a stored block of another size is left alone and the defaults
  // play.
  void LoadFromSettings();
  void SaveToSettings() const;

  // Key messages; true when the kit took the key. `flags` as the key-down
  // message carries them (the repeat bit). A key ends the drum it started
  // even when Shift or Ctrl changed while it was held.
  bool PlayKey(unsigned virtualKey, unsigned flags, bool shift, bool ctrl, const VdkSink* sink = nullptr);
  bool ReleaseKey(unsigned virtualKey, bool shift, bool ctrl, const VdkSink* sink = nullptr);

  std::optional<int> Lookup(std::uint16_t code) const;
  std::map<std::uint16_t, std::uint8_t> table;  // key code -> MIDI key

 private:
  bool m_active = false, m_thru = false;
  std::uint32_t m_outputMask = 0;
  std::map<unsigned, std::uint32_t> m_held;  // virtual key -> drum sounding
};

// An assignment as the definition dialog lists it.
struct VdkAssignment {
  int drum = 0;
  std::uint16_t code = 0;
};
// The refusal of a set of assignments: message 300 for keys used twice,
// else 301 for drums with more than one key; empty when they are sound.
std::string VdkCheckAssignments(const std::vector<VdkAssignment>& items);
// The name of a drum (key number) in the General MIDI drum set, "- n+1 -"
// for a number without one.
std::string VdkDrumName(int key);

}  // namespace qv::midviews
