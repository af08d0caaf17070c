#pragma once

// Commands of the score document that open the check and settings dialogs,
// and the velocity edits of the whole score.

#include "platform/ui/types.h"
#include "score/store/record_tags.h"

namespace qv::scoredoc {

class CScoreDocument;

// Edit > Error Check.
inline constexpr UINT kCmdErrorCheck = 57351;
// Playback > Graphical Controller: Reset Velocity and Normalize Velocity by
// 20, 40, 60 and 80 percent, in that order.
inline constexpr UINT kCmdResetVelocity = 32991, kCmdNormalizeVelocity20 = 33140, kCmdNormalizeVelocity80 = 33143;
inline constexpr int kNormalizeStepPercent = 20;
// Options > Voice Colors and Hidden Symbols Color; the Step Drawing switch.
inline constexpr UINT kCmdVoiceColors = 32933, kCmdHiddenColors = 32944, kCmdStepDrawing = 33227;

// One undo step over every note of the score; true when a note changed.
bool ApplyVelocityCommand(CScoreDocument& doc, UINT id);

// Step Drawing: while on, the staff drawing stops after each object with
// the dialog naming it; Cancel switches it off. True to go on stepping.
bool StepDrawingOn();
void SetStepDrawing(bool on);
bool ShowStepDrawing(int offset, RecordTag tag);

}  // namespace qv::scoredoc
