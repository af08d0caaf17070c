// The score document's commands that open the check and settings dialogs
// and the velocity edits of the whole score.

#include <QDialog>
#include <QMdiArea>
#include <QMdiSubWindow>

#include <algorithm>
#include <memory>
#include <vector>

#include "notation/metrics/playback_properties.h"
#include "platform/ui/frame_wnd.h"
#include "platform/ui/win_app.h"
#include "score/store/cursors.h"
#include "score/store/store_services.h"
#include "scoredoc/error_check_dialog.h"
#include "scoredoc/score_dialog_commands.h"
#include "scoredoc/score_document.h"
#include "scoredoc/score_view.h"
#include "scoredoc/view_dialogs.h"

namespace qv::scoredoc {

namespace {

constexpr int kPercent = 100;

// One session serves the whole program. The dialog object can outlive its check: an ended check
// only hides it, so `open`, not a set pointer, tells whether a check is running.
struct ErrorCheckSession {
  std::unique_ptr<CErrorCheckDlg> dialog;
  // The score the dialog last attached to, which may have been replaced since the check was
  // started.
  CScoreDocument* doc = nullptr;
  // Every score the check was attached to: each keeps its own marker.
  std::vector<CScoreDocument*> visited;
  // When set, it takes the place of asking the main frame for the active document.
  ErrorCheckActiveSource active;
  bool open = false;
};
ErrorCheckSession& Session() {
  static ErrorCheckSession s;
  return s;
}

bool g_stepDrawing = false;

// Ends the check: the marker goes back to the start and the views lose it.
void EndCheck(bool completed) {
  // The dialog calls this as its end callback, so it may only be hidden here; destroying it would
  // pull the object from under its own running handler.
  ErrorCheckSession& s = Session();
  // Documents whose score is gone have no marker to reset and are passed over.
  for (CScoreDocument* d : s.visited)
    if (d->HasScore()) {
      d->Editor()->GetErrorMarker().Init();
      d->UpdateAllViews(nullptr);
    }
  s.visited.clear();
  if (s.dialog) s.dialog->ShowWindow(SW_HIDE);
  // Cleared before the message box, whose message loop can run other code: by then
  // ErrorCheckDialog() already answers none.
  s.open = false;
  if (completed) AfxMessageBox(ErrorCheckMessage(kMsgErrorCheckFinished), MB_OK | MB_ICONINFORMATION);
}

}  // namespace

CErrorCheckDlg* ErrorCheckDialog() { return Session().open ? Session().dialog.get() : nullptr; }

// Has to run before a document is destroyed, because the session keeps plain pointers that
// EndCheck follows. The dialog is detached only when it is on this very document.
void ErrorCheckForget(CScoreDocument* doc) {
  ErrorCheckSession& s = Session();
  std::erase(s.visited, doc);
  if (s.doc != doc) return;
  s.doc = nullptr;
  if (s.dialog) s.dialog->Detach();
}

void ErrorCheckSetActiveSource(ErrorCheckActiveSource source) { Session().active = std::move(source); }

// Gives null when a main frame exists but its active document is not a score.
CScoreDocument* ErrorCheckActiveScore() {
  if (Session().active) return Session().active();
  // Without a main frame the check stays with the score it started on.
  auto* frame = dynamic_cast<CFrameWnd*>(AfxGetMainWnd());
  return frame ? dynamic_cast<CScoreDocument*>(frame->GetActiveDocument()) : Session().doc;
}

void ErrorCheckFollowActive() {
  ErrorCheckSession& s = Session();
  if (s.open && s.dialog) s.dialog->Attach();
}

// While a check is open the argument is ignored and the existing dialog comes forward. The
// connection made at the end has the dialog's widget as its context, so Qt drops it together with
// that widget.
void ErrorCheckStart(CScoreDocument& doc) {
  ErrorCheckSession& s = Session();
  if (s.open && s.dialog) {
    s.dialog->ShowWindow(SW_SHOW);
    s.dialog->SetFocus();
    return;
  }
  // Set before Attach(), because without a main frame the target below is found through this
  // pointer.
  s.doc = &doc;
  // The dialog of an ended check is let go here, outside its own handlers.
  // It checks the score of the window that is active when it attaches.
  s.dialog = std::make_unique<CErrorCheckDlg>(
      [] {
        CErrorCheckDlg::Target t;
        CScoreDocument* d = ErrorCheckActiveScore();
        // Recorded even when the document holds no score, so that ErrorCheckForget still
        // recognises it.
        Session().doc = d;
        if (!d || !d->HasScore()) return t;
        // Each score is listed once however often its window is activated, so EndCheck resets its
        // marker once.
        if (std::find(Session().visited.begin(), Session().visited.end(), d) == Session().visited.end())
          Session().visited.push_back(d);
        t.store = d->Store();
        t.marker = &d->Editor()->GetErrorMarker();
        // A score whose numbering starts at 5 gets an offset of 4; the usual start of 1 gives 0.
        t.measureOffset = d->StartingMeasure() - 1;
        t.show = [d] {
          // Each view of the score goes to the marked measure.
          for (CView* v : d->Views())
            if (auto* view = dynamic_cast<CScoreView*>(v)) view->ShowErrorMarker();
          d->UpdateAllViews(nullptr);
        };
        return t;
      },
      EndCheck);
  s.dialog->Attach();
  // The first run comes before any window exists. If it returns false, the user sees just the
  // closing message.
  if (!s.dialog->Run()) {
    EndCheck(true);
    return;
  }
  s.open = true;
  s.dialog->Create(CErrorCheckDlg::kTemplate, AfxGetMainWnd());
  // Another score window made active takes the check over.
  if (auto* frame = dynamic_cast<CMDIFrameWnd*>(AfxGetMainWnd()); frame && frame->MdiArea() && s.dialog->Dialog())
    QObject::connect(frame->MdiArea(), &QMdiArea::subWindowActivated, s.dialog->Dialog(),
                     [] { ErrorCheckFollowActive(); });
  s.dialog->ShowWindow(SW_SHOW);
}

bool StepDrawingOn() { return g_stepDrawing; }
void SetStepDrawing(bool on) { g_stepDrawing = on; }

// After Cancel the flag is down, so later calls in the same drawing return at the first line
// without a dialog.
bool ShowStepDrawing(int offset, RecordTag tag) {
  if (!g_stepDrawing) return false;
  CStepDrawingDlg dlg(offset, tag);
  if (dlg.DoModal() != IDOK) g_stepDrawing = false;
  return g_stepDrawing;
}

bool ApplyVelocityCommand(CScoreDocument& doc, UINT id) {
  if (!doc.HasScore()) return false;
  notation::CScoreEditor& editor = *doc.Editor();
  ScoreStore* store = editor.GetStore();
  // Called with the cursor on a changed staff; its four indices tell the performance which staff's
  // MIDI to update.
  const auto changed = [](ScoreStore* s, int cursor, void*) {
    if (PerformanceLink* link = StoPerformanceLink())
      link->UpdateMidiForStaff(s, StoGetSectionIndex(s, cursor), StoGetPageIndex(s, cursor),
                               StoGetSystemIndex(s, cursor), StoGetStaffIndex(s, cursor));
  };
  editor.BeginEdit(kEditWholeStore);
  bool any = false;
  if (id == kCmdResetVelocity) {
    any = notation::NotaResetVelocities(store, 3, changed);
  } else if (id >= kCmdNormalizeVelocity20 && id <= kCmdNormalizeVelocity80) {
    // Id 33141 is one past the first, so 20 * 2 = 40 percent, passed on as 0.4.
    const int percent = kNormalizeStepPercent * static_cast<int>(id - kCmdNormalizeVelocity20 + 1);
    any = notation::NotaNormaliseVelocities(store, 3, static_cast<double>(percent) / kPercent, changed);
  }
  // Reached whether or not a note changed, which keeps the edit opened above balanced.
  editor.EndEdit(any);
  // The velocity controller draws the new values.
  if (any) editor.ResetControllers(false);
  if (any) {
    doc.NoteEdit();
    doc.UpdateAllViews(nullptr);
  }
  return any;
}

void CScoreDocument::MapDialogCommands() {
  MapCommand(kCmdErrorCheck, [this] { ErrorCheckStart(*this); });
  MapUpdate(kCmdErrorCheck, [this](CCmdUI* ui) { ui->Enable(HasScore()); });
  std::vector<UINT> velocityCommands{kCmdResetVelocity};
  for (UINT id = kCmdNormalizeVelocity20; id <= kCmdNormalizeVelocity80; ++id) velocityCommands.push_back(id);
  for (const UINT id : velocityCommands) {
    MapCommand(id, [this, id] { ApplyVelocityCommand(*this, id); });
    MapUpdate(id, [this](CCmdUI* ui) { ui->Enable(HasScore()); });
  }
  for (UINT id : {kCmdVoiceColors, kCmdHiddenColors}) {
    // The id is captured by value, since the loop variable is gone when the command runs.
    MapCommand(id, [this, id] {
      CVoiceColorsDlg dlg(ViewSettingsBlock(),
                          id == kCmdHiddenColors ? CVoiceColorsDlg::kHiddenTemplate : CVoiceColorsDlg::kVoiceTemplate,
                          AfxGetMainWnd());
      if (dlg.DoModal() != IDOK) return;
      ApplyViewColours(ViewSettingsBlock(), m_drawing);
      RedrawVoiceButtons(CurrentVoice());
      UpdateAllViews(nullptr);
    });
  }
  MapCommand(kCmdStepDrawing, [this] {
    SetStepDrawing(!StepDrawingOn());
    // The redraw is what starts the stepping, as the dialogs come up from within the drawing.
    UpdateAllViews(nullptr);
  });
  MapUpdate(kCmdStepDrawing, [](CCmdUI* ui) { ui->SetCheck(StepDrawingOn() ? 1 : 0); });
}

}  // namespace qv::scoredoc
