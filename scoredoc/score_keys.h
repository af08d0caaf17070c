#pragma once

// The score view's keys: which command a key posts, by the key and the
// Shift and Ctrl states. Shift wins over Ctrl.

#include <cstdint>

namespace qv::scoredoc {

// Commands of the keys that are no palette symbol.
inline constexpr std::uint32_t kCmdNextBeamKind = 32850, kCmdBeamNotes = 32895, kCmdInsertOrChange = 32845,
                               kCmdDot = 32848, kCmdBeamOnOff = 32880, kCmdDeleteSelectedArticulations = 32900,
                               kCmdSplitVoices = 32936, kCmdSwapStems = 61472, kCmdDefaultVoices = 32892,
                               kCmdSelectMode = 32855, kCmdFlipStem = 32837, kCmdUnifySignatures = 32853,
                               kCmdMultipleTie = 32849, kCmdDeleteModes = 32878, kCmdVerticalAlignment = 32901,
                               kCmdCluster = 32879;

// Keys that move a whole-system selection through the score: Ctrl+Up and
// Ctrl+Down to the system before or after, Ctrl+Home and Ctrl+End to the
// first or last one.
inline constexpr std::uint32_t kCmdSelectPreviousSystem = 33212, kCmdSelectNextSystem = 33213,
                               kCmdSelectFirstSystem = 33214, kCmdSelectLastSystem = 33215;
std::uint32_t ScoreNavigationCommand(unsigned vk, bool shift, bool ctrl);

// The command the key posts, 0 for none. `vk` is the virtual key; the
// numeric keypad's 1 to 9 count as the digits.
std::uint32_t ScoreKeyCommand(unsigned vk, bool shift, bool ctrl);

}  // namespace qv::scoredoc
