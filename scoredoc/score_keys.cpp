/*
 * Turns a virtual key with its Shift and Ctrl states into a command number, with 0 for no command.
 * KeyIndex finds the key's place in kKeys, and ScoreKeyCommand uses that place as the index into
 * one of three tables. ScoreNavigationCommand is a separate lookup for the Ctrl moves between
 * systems.
 */
#include "scoredoc/score_keys.h"

#include <array>
#include <string_view>

namespace qv::scoredoc {
namespace {

// The order here is the index into the tables below: 1 is at 0 and B at 10, so kPlain[10] must be
// the command for B. A key inserted here needs its entry at the same place in kPlain; one
// forgotten at the end would silently be 0.
constexpr std::string_view kKeys = "123456789ABCDFGHILOPRSTUVXYZ";
constexpr unsigned kNumpad1 = 0x61, kNumpad9 = 0x69;

constexpr std::array<std::uint32_t, kKeys.size()> kPlain{16401,
                                                         16402,
                                                         16403,
                                                         16404,
                                                         16405,
                                                         16406,
                                                         16407,
                                                         16408,
                                                         16400,  // 1 ... 9
                                                         kCmdNextBeamKind,
                                                         kCmdBeamNotes,
                                                         kCmdInsertOrChange,
                                                         kCmdDot,
                                                         kCmdBeamOnOff,
                                                         kCmdDeleteSelectedArticulations,
                                                         kCmdSplitVoices,
                                                         16456,  // I: barline
                                                         kCmdSwapStems,
                                                         kCmdSelectMode,
                                                         16510,  // P: piano
                                                         16425,  // R: quarter rest
                                                         kCmdFlipStem,
                                                         16499,  // T: triplet
                                                         kCmdUnifySignatures,
                                                         kCmdMultipleTie,
                                                         kCmdDeleteModes,
                                                         kCmdVerticalAlignment,
                                                         kCmdCluster};
// Rests 1/1 to 1/32.
constexpr std::array<std::uint32_t, 6> kShifted{16423, 16424, 16425, 16426, 16427, 16428};
// Natural, flat, sharp.
constexpr std::array<std::uint32_t, 3> kControl{16420, 16418, 16416};

// Letters and digits have their upper-case ASCII codes as virtual keys, so they can be searched as
// characters. Keypad 3 is 0x63 - 0x61 = 2, the same place as the digit 3.
int KeyIndex(unsigned vk) {
  if (vk >= kNumpad1 && vk <= kNumpad9) return static_cast<int>(vk - kNumpad1);
  // Narrowing to char would drop the high bits and turn 0x131 into the digit 1.
  if (vk > 0xFF) return -1;
  const std::size_t at = kKeys.find(static_cast<char>(vk));
  return at == std::string_view::npos ? -1 : static_cast<int>(at);
}

// Virtual keys of the selection moves.
constexpr unsigned kKeyEnd = 0x23, kKeyHome = 0x24, kKeyUp = 0x26, kKeyDown = 0x28;

}  // namespace

std::uint32_t ScoreNavigationCommand(unsigned vk, bool shift, bool ctrl) {
  if (!ctrl || shift) return 0;
  switch (vk) {
    case kKeyUp:
      return kCmdSelectPreviousSystem;
    case kKeyDown:
      return kCmdSelectNextSystem;
    case kKeyHome:
      return kCmdSelectFirstSystem;
    case kKeyEnd:
      return kCmdSelectLastSystem;
    default:
      return 0;
  }
}

// Shift reaches the first six places and Ctrl the first three, all digits. Shift+1 gives 16423,
// Ctrl+3 gives 16416, and Shift+7 or Ctrl+Z gives 0.
std::uint32_t ScoreKeyCommand(unsigned vk, bool shift, bool ctrl) {
  const int i = KeyIndex(vk);
  if (i < 0) return 0;
  const auto index = static_cast<std::size_t>(i);
  if (shift) return index < kShifted.size() ? kShifted[index] : 0;
  if (ctrl) return index < kControl.size() ? kControl[index] : 0;
  return kPlain[index];
}

}  // namespace qv::scoredoc
