/*
 * Fills note-less measures with whole rests, runs the clean-up passes over the store through one
 * shared editor, then sets up voice channels, voice tables and pans on the result.
 */
#include "recognition/finish/finish_score.h"

#include <algorithm>

#include "notation/edit/score_editor.h"
#include "recognition/finish/chord_passes.h"
#include "recognition/finish/join_voices_pass.h"
#include "recognition/finish/measure_length_pass.h"
#include "recognition/finish/signature_zone_passes.h"
#include "recognition/finish/slur_passes.h"
#include "recognition/finish/voice_lane_pass.h"
#include "recognition/options.h"
#include "score/store/cursors.h"
#include "score/store/store_services.h"
#include "score/store/voices.h"

namespace qv::rec {

void RunRecognitionPasses(notation::CScoreEditor& editor, ScoreStore* store, int joinDistance, bool alignJoined) {
  constexpr int kCursor = 0;
  CEmptyChordPass(editor, store, kCursor).Run();
  CSignatureZonePass(store, kCursor).Run();
  CClefAfterChordPass(store, kCursor).Run();
  // At 0 the onset check is skipped too, so no chord read of two voices is parted. Joining
  // precedes the length pass, which reads a measure holding a two-stem chord voice by voice.
  if (joinDistance > 0) JoinVoicesInScore(editor, store, joinDistance, alignJoined, nullptr, true);
  CMeasureLengthPass(editor, store, kCursor).Run();
  CPageTurnSlurPass(editor, store, kCursor).Run();
  CSlurBeamPass(store, kCursor).Run();
  CUnisonAccidentalPass(store, kCursor).Run();
  CVoiceLanePass(store, kCursor).Run();
  StoResetCursor(store, kCursor);
}

int RecFinishRecognisedScore(ScoreHeaderBuffer* header, ScoreStore* store, std::span<const std::uint8_t> options) {
  notation::CScoreEditor editor(header, store);
  CActiveScoreGuard active(header);
  // Whole rests laid out as the editor lays out what it inserts.
  const int rests = std::max(editor.FillStaffGaps(true), 0);
  // An options block too short to hold the setting counts as 0, no joining.
  const int join = options.size() > opt::kJoinOffsetVoices ? options[opt::kJoinOffsetVoices] : 0;
  // With a spacing unit of 16, setting 1 gives a distance of 2 and setting 3 gives 2 * 16 / 4 = 8.
  RunRecognitionPasses(editor, store, AutoJoinDistance(join, ScoreSpacingUnit(store)), AlignsJoinedChords(options));
  // Each used voice its own channel, default settings, and a piano's staves
  // panned apart.
  StoAssignVoiceChannels(store);
  StoResetAllVoiceTables(store);
  StoSetDefaultPans(store);
  // Counted before the passes ran; a negative result was raised to 0.
  return rests;
}

}  // namespace qv::rec
