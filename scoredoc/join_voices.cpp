/*
 * Joins offset voices across the score, within a horizontal distance given by the caller or asked
 * of the user. The menu command calls JoinVoices with -1, which asks through a hook or the dialog;
 * the chosen distance is remembered for the next time. The joining itself is done by the
 * recognition pass, run inside EditRecords with optional progress display.
 */
#include "scoredoc/join_voices.h"

#include <algorithm>

#include "platform/ui/cmd_target.h"
#include "platform/ui/controls.h"
#include "platform/ui/win_app.h"
#include "recognition/finish/join_voices_pass.h"
#include "score/objects/enf_services.h"
#include "score/objects/object_services.h"
#include "scoredoc/score_commands.h"
#include "scoredoc/score_document.h"

namespace qv::scoredoc {

namespace {

void RegisterTemplate() {
  if (FindDialogTemplate(CJoinVoicesDlg::kTemplate) != nullptr) return;
  using D = CJoinVoicesDlg;
  // The spin button must directly follow the edit box, since UDS_AUTOBUDDY pairs it with the
  // control before it.
  RegisterDialogTemplate(D::kTemplate,
                         {"Join Voices",
                          {200, 62},
                          {{0,
                            CtrlKind::Static,
                            "Set maximum horizontal\ndistance for offset voices\nto be joined (1-20).",
                            {7, 5, 136, 33}},
                           {D::kDistance, CtrlKind::Edit, "", {7, 37, 47, 49}, ES_NUMBER | WS_TABSTOP | WS_GROUP},
                           {D::kDistanceSpin, CtrlKind::Spin, "", {47, 37, 57, 49}, UDS_SETBUDDYINT | UDS_AUTOBUDDY},
                           {IDOK, CtrlKind::DefButton, "OK", {143, 7, 193, 21}, WS_TABSTOP},
                           {IDCANCEL, CtrlKind::Button, "Cancel", {143, 25, 193, 39}, WS_TABSTOP}}});
}

// The distance the dialog starts with: the last one chosen in this run.
int g_lastDistance = 6;

}  // namespace

// A start value out of range is pulled in, so the box opens with one that passes its own check.
CJoinVoicesDlg::CJoinVoicesDlg(int distance, CWnd* parent)
    : CDialog(kTemplate, parent), m_distance(std::clamp(distance, kMinDistance, kMaxDistance)) {
  RegisterTemplate();
}

BOOL CJoinVoicesDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  if (auto* spin = dynamic_cast<CSpinButtonCtrl*>(GetDlgItem(kDistanceSpin)))
    spin->SetRange(kMinDistance, kMaxDistance);
  return TRUE;
}

void CJoinVoicesDlg::DoDataExchange(CDataExchange* dx) {
  DDX_Text(dx, kDistance, m_distance);
  DDV_MinMaxInt(dx, m_distance, kMinDistance, kMaxDistance);
}

// A negative distance means ask; cancelling returns 0 and keeps the remembered distance. A
// distance from the caller skips both the question and the upper limit, but 0 is raised to 1.
int CScoreDocument::JoinVoices(int distance) {
  if (!HasScore()) return 0;
  if (distance < 0) {
    if (m_askJoinDistance) {
      const std::optional<int> chosen = m_askJoinDistance(g_lastDistance);
      if (!chosen) return 0;
      // The hook's answer has not been through the dialog's range check: 35 becomes 20 here, and
      // 20 is what gets remembered.
      distance = std::clamp(*chosen, CJoinVoicesDlg::kMinDistance, CJoinVoicesDlg::kMaxDistance);
    } else {
      CJoinVoicesDlg dlg(g_lastDistance, AfxGetMainWnd());
      if (dlg.DoModal() != IDOK) return 0;
      distance = dlg.Distance();
    }
    g_lastDistance = distance;
  }
  // A distance the caller gives (the joining after recognition, from the
  // staff spacing) may be wider than the dialog's.
  distance = std::max(distance, 1);

  notation::CScoreEditor& e = *m_editor;
  IObjectServices* services = ObjServices();
  IEnfProgress* dialog = services != nullptr ? services->ProgressDialog() : nullptr;
  rec::PassProgress progress;
  // Without services or a progress dialog the callbacks stay empty and the pass still runs.
  if (dialog != nullptr)
    progress = {[dialog](int message, int staves) {
                  dialog->Open(message, false);
                  dialog->SetRange(0, staves);
                  dialog->SetStep(1);
                },
                [dialog] { dialog->StepIt(); }, [dialog] { dialog->Close(); }};
  return EditRecords([&] {
    return rec::JoinVoicesInScore(e, Store(), distance, rec::AlignsJoinedChords(DocumentOptions()), &progress);
  });
}

void CScoreDocument::MapJoinVoicesCommand() {
  // Any negative value would do; it makes JoinVoices ask.
  MapCommand(kCmdJoinVoices, [this] { JoinVoices(-1); });
  MapUpdate(kCmdJoinVoices, [this](CCmdUI* ui) { ui->Enable(HasScore()); });
}

}  // namespace qv::scoredoc
