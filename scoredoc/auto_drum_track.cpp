/*
 * Edits the score's drum track in a modal dialog on an unpacked copy, so only OK packs it back,
 * rebuilds existing playback and marks the document modified.
 */
#include "midi/views/auto_drum_dialog.h"
#include "platform/ui/win_app.h"
#include "score/performance/performance_song.h"
#include "scoredoc/score_document.h"
#include "scoredoc/score_play.h"

namespace qv::scoredoc {

void CScoreDocument::RunAutoDrumTrackDialog() {
  if (!HasScore()) return;
  midviews::CAutoDrumTrackDlg dlg(AfxGetMainWnd());
  dlg.request = playback::PlayDrumTrackOfScore(File().DrumTrack());
  // Starts on the choice last accepted with OK.
  dlg.request.SelectIndex(m_drumSelection);
  if (dlg.DoModal() != IDOK) return;
  File().DrumTrack() = playback::PlayDrumTrackForScore(dlg.request);
  m_drumSelection = dlg.request.SelectedIndex();
  if (m_playback) m_playback->Rebuild();
  SetModifiedFlag(TRUE);
}

}  // namespace qv::scoredoc
