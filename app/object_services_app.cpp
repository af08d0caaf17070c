/*
 * Passes requests from the score's object layer on to the rest of the program: the settings block,
 * the shell's message boxes and progress dialog, and the editor that belongs to a score store.
 * Many calls just convert argument types on the way. Setting the controller display does more: it
 * updates the stored byte, the entry mode and a tool bar, in that order. The service object and
 * its progress object are function statics, so callers share them and must not delete them.
 */
#include "app/object_services_app.h"

#include <algorithm>
#include <climits>

#include "app/dialogs/app_shell.h"
#include "app/main_frame.h"
#include "app/settings.h"
#include "notation/edit/score_editor.h"
#include "notation/layout/score_layout.h"
#include "platform/dialogs/check_message_box.h"
#include "platform/dialogs/progress_dlg.h"
#include "platform/ui/win_app.h"
#include "score/objects/enf_services.h"
#include "score/objects/score_access.h"
#include "scoredoc/bracket_groups.h"

namespace {
// The graphical-controller byte of the view settings block.
constexpr std::size_t kControllerModeByte = 104;
// The byte holds two values: the kind in the high four bits, the mode in the low four. 0x23 is
// kind 0x20 with mode 3.
constexpr int kKindMask = 0xF0, kModeMask = 0x0F;
constexpr int kModeFilled = 2, kModeLine = 3;
// The Text and Controllers tool bar.
constexpr UINT kControllersBar = 131;
}  // namespace

int AppObjectServices::CollectBracketGroups(qv::CScoreAccess& access, int cursor) {
  return qv::scoredoc::CollectBracketGroups(access.GetStore(), cursor) ? 1 : 0;
}

int AppObjectServices::ControllerModeByte() { return AppSettings().enfView[kControllerModeByte]; }

void AppObjectServices::SetControllerDisplay(int byte) {
  std::uint8_t& held = AppSettings().enfView[kControllerModeByte];
  // The new kind is stored beside the old mode before the entry mode changes, and the whole byte
  // follows afterwards. With 0x12 held and 0x23 passed, the setting reads 0x22 during the call and
  // 0x23 after it.
  held = static_cast<std::uint8_t>((held & kModeMask) | (byte & kKindMask));
  qv::AppSetScoreEntryMode(byte & kModeMask);
  // The mode is stored even without a shell to hand it to.
  held = static_cast<std::uint8_t>(byte);
  const int mode = byte & kModeMask;
  // Other modes leave the tool bar as it is; it is shown for these two and not hidden for the
  // rest.
  if (mode != kModeFilled && mode != kModeLine) return;
  // A missing main window, or one of another class, gives null here and the bar is skipped.
  auto* frame = dynamic_cast<CMainFrame*>(AfxGetMainWnd());
  CControlBar* bar = frame != nullptr ? frame->GetControlBarById(kControllersBar) : nullptr;
  if (bar != nullptr) frame->ShowControlBar(bar, TRUE);
}

std::uint32_t AppObjectServices::ApplicationSettingsWord() { return AppSettings().AppFlags(); }

void AppObjectServices::SetApplicationSettingsWord(std::uint32_t word) { AppSettings().SetAppFlags(word); }

int AppObjectServices::CheckMessageBox(int captionId, int messageId, int checkTextId, int style, int& checked) {
  return AppCheckMessageBox(static_cast<UINT>(captionId), static_cast<UINT>(messageId), static_cast<UINT>(checkTextId),
                            static_cast<UINT>(style), &checked);
}

namespace {

// The program's progress dialog for the score layers.
class AppProgress : public qv::IEnfProgress {
 public:
  void Open(int messageId, bool cancellable) override {
    AppBeginProgress(static_cast<UINT>(messageId), cancellable ? TRUE : FALSE);
  }
  void SetRange(int low, int high) override {
    // The dialog takes 16-bit limits, so both ends are clamped before the cast: 40000 becomes
    // 32767 instead of wrapping to a negative number.
    AppSetProgressRange(static_cast<short>(std::clamp(low, 0, SHRT_MAX)),
                        static_cast<short>(std::clamp(high, 0, SHRT_MAX)));
  }
  void SetStep(int step) override { AppSetProgressStep(step); }
  bool StepIt() override { return AppStepProgress() != 0; }
  bool SetPos(int position) override { return AppSetProgressPos(position) != 0; }
  void Close() override { AppEndProgress(); }
};

}  // namespace

qv::IEnfProgress* AppObjectServices::ProgressDialog() {
  static AppProgress progress;
  return &progress;
}

int AppObjectServices::CheckMessageBoxChoice(int captionId, int messageId, int checkTextId, int firstId, int secondId,
                                             int style, int defaultButton, int& checked) {
  const int answer = AppCheckMessageBoxButtonIds(
      static_cast<UINT>(captionId), static_cast<UINT>(messageId), static_cast<UINT>(checkTextId),
      static_cast<UINT>(firstId), static_cast<UINT>(secondId), 0, static_cast<UINT>(style), &checked, defaultButton);
  // Any answer but Yes counts as the second choice, so the caller gets 1 or 2 and no separate
  // value for a dismissed box.
  return answer == IDYES ? 1 : 2;
}

bool AppObjectServices::AskOkCancel(int /*messageId*/, const std::string& text) {
  return AfxMessageBox(text, MB_OKCANCEL | MB_ICONEXCLAMATION) == IDOK;
}

AppObjectServices& AppGetObjectServices() {
  static AppObjectServices services;
  return services;
}

// Object-layer look-ups (note hits, arpeggio pairs) work through the score's editor.
qv::CScoreAccess* AppObjectServices::EditorAccessOfScore(qv::ScoreStore* store) {
  // The editor itself serves as the access object, so changes made through the result act on that
  // editor.
  return qv::notation::NotaFindEditor(store);
}

int AppObjectServices::DeleteTie(qv::ScoreStore* store, int id) { return qv::notation::NotaDeleteTie(store, id); }

void AppObjectServices::LayoutChord(qv::CScoreAccess& access, int cursor, int vrteOffset) {
  // A chord a store edit changed (a stem deleted, a beam taken away) is laid
  // out by the score's editor; the stems keep the directions they were given.
  constexpr int kKeepDirections = 4;
  // A store for which no editor is found is left without a new layout. Note that the cursor comes
  // last in the editor's call but second in this one.
  if (qv::notation::CScoreEditor* editor = qv::notation::NotaFindEditor(access.GetStore()))
    editor->LayoutChord(vrteOffset, kKeepDirections, cursor);
}
