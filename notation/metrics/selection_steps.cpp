/*
 * Turns a step into an absolute system number, checks it against the score's total, and only then
 * clears the old marks, seeks with cursor 0 and marks the target. Counting uses cursor 3, so a
 * refused step leaves the edit position alone.
 */
#include "notation/metrics/selection_steps.h"

#include "score/objects/score_clipboard.h"
#include "score/store/cursors.h"
#include "score/store/selection_marks.h"
#include "score/store/walkers.h"

namespace qv::notation {

namespace {

constexpr int kEdit = 0, kWalk = 3;

// The systems of the whole score, counted with the walking cursor.
int CountSystems(ScoreStore* store) {
  CursorPosition saved;
  StoSaveCursorPosition(store, kWalk, saved);
  int n = 0;
  StoForEachPage(store, kWalk, [&](const StoPlace&) { n += StoGetSystemCount(store, kWalk); });
  StoRestoreCursorPosition(store, kWalk, saved);
  return n;
}

}  // namespace

int NotaStepSystemSelection(CScoreAccess& score, int step) {
  ScoreStore* store = score.GetStore();
  if (store == nullptr) return -1;
  const int total = CountSystems(store);
  const int here = StoGetCursorLevel(store, kEdit) >= kLevelSystem ? StoGetSystemNumberInScore(store) : -1;
  long target = 0;
  if (step == kSelectFirstSystem) target = 0;
  else if (step == kSelectLastSystem) target = total - 1;
  else if (here < 0) target = step > 0 ? 0 : total - 1;
  else target = static_cast<long>(here) + step;
  if (total <= 0 || target < 0 || target >= total) return -1;
  // Clearing works on the part cursor 0 has open, so it must come before the seek moves that
  // cursor.
  if (StoGetCursorLevel(store, kEdit) >= kLevelSection) ClipClearMarks(score);
  if (!StoSeekSystemInScore(store, static_cast<int>(target))) return -1;
  StoSetSelectionMark(store, kLevelSystem, true);
  // The page tells the drawing that it holds a selection.
  score.GetPageBlock(kEdit)[layout::kPageFlags] |= clip::kMarkHolds;
  return static_cast<int>(target);
}

}  // namespace qv::notation
