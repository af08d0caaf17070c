// The score's tempo curve as document edits: replacing its items as a new
// store version (so undo and redo restore the bytes), the Playback menu's
// Reset Tempo and Normalize Tempo, and the warning for a damaged curve.

#include <algorithm>

#include "platform/ui/win_app.h"
#include "score/performance/score_tempo.h"
#include "score/store/copies.h"
#include "scoredoc/score_controllers.h"
#include "scoredoc/score_document.h"

namespace qv::scoredoc {

StoreEditResult CScoreDocument::SetTempoCurve(std::span<const std::uint8_t> bytes) {
  if (!HasScore()) return StoreEditResult::kFailed;
  const std::span<const std::uint8_t> held = StoGetTempoCurve(Store());
  if (held.size() == Store()->tempoCurveSize && std::equal(held.begin(), held.end(), bytes.begin(), bytes.end()))
    return StoreEditResult::kFailed;
  m_storeEditFailed = false;
  ScoreStore* aux = BeginStoreEdit();
  if (aux == nullptr) return StoreEditResult::kFailed;
  if (!StoSetTempoCurve(aux, bytes)) return WithdrawStoreEdit();
  return CommitStoreEdit();
}

bool CScoreDocument::ResetTempoCurve() {
  return HasScore() && Store()->tempoCurveSize && SetTempoCurve({}) == StoreEditResult::kCommitted;
}

bool CScoreDocument::NormalizeTempoCurve(double factor) {
  if (!HasScore()) return false;
  playback::ScoreTempoCurve curve = playback::PlayReadTempoCurve(Store());
  if (curve.state != playback::TempoCurveState::kGood || !curve.items.NormalizeTempo(factor)) return false;
  const auto bytes = playback::PlayTempoCurveBytes(curve.items);
  return bytes && SetTempoCurve(*bytes) == StoreEditResult::kCommitted;
}

void CScoreDocument::CheckTempoCurve() {
  const playback::ScoreTempoCurve curve = playback::PlayReadTempoCurve(Store());
  if (curve.state != playback::TempoCurveState::kDamaged) return;
  ReportError("The tempo curve of this score is damaged: " + curve.problem +
              ".\nThe score plays by its tempo marks alone. The curve is kept unchanged until a new one is "
              "drawn or Reset Tempo clears it.");
}

void CScoreDocument::MapTempoCurveCommands() {
  constexpr int kPercentStep = 20;
  constexpr double kPercent = 100.0;
  MapCommand(kCmdResetTempo, [this] { ResetTempoCurve(); });
  MapCommand(kCmdDumpTempoBuffer, [this] {
    if (!HasScore()) return;
    // The buffer holds the store version of its last attach; undo and
    // later edits made new ones.
    Editor()->RebuildTempoBuffer();
    AfxMessageBox(Editor()->DumpTempoBuffer());
  });
  MapUpdate(kCmdResetTempo, [this](CCmdUI* ui) { ui->Enable(HasScore() && Store()->tempoCurveSize > 0); });
  for (UINT id = kCmdNormalizeTempo20; id <= kCmdNormalizeTempo80; ++id) {
    const double factor = kPercentStep * static_cast<int>(id - kCmdNormalizeTempo20 + 1) / kPercent;
    MapCommand(id, [this, factor] { NormalizeTempoCurve(factor); });
    MapUpdate(id, [this](CCmdUI* ui) { ui->Enable(HasScore() && Store()->tempoCurveSize > 0); });
  }
}

}  // namespace qv::scoredoc
