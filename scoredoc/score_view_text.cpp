// A text typed in the score view: its editing ended or carried on as the
// tools change, its characters and keys, and the clipboard commands that
// take its characters while it is edited.

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdlib>
#include <string>

#include <QCursor>

#include "notation/edit/articulation_selection.h"
#include "notation/edit/drag_families.h"
#include "notation/edit/palette_dispatch.h"
#include "notation/edit/score_editor.h"
#include "notation/metrics/palette_set.h"
#include "notation/metrics/staff_access.h"
#include "notation/metrics/staff_metrics.h"
#include "platform/core/clipboard.h"
#include "platform/core/resources.h"
#include "platform/gdi/cdc.h"
#include "platform/ui/control_bars.h"
#include "platform/ui/frame_wnd.h"
#include "platform/ui/system.h"
#include "platform/ui/win_app.h"
#include "score/performance/voice_settings.h"
#include "score/store/cursors.h"
#include "score/store/record_fields.h"
#include "score/store/records.h"
#include "score/store/selection_marks.h"
#include "scoredoc/score_commands.h"
#include "scoredoc/score_dialog_commands.h"
#include "scoredoc/score_document.h"
#include "scoredoc/score_frame.h"
#include "scoredoc/score_keys.h"
#include "scoredoc/score_pages.h"
#include "scoredoc/score_play.h"
#include "scoredoc/score_view.h"
#include "scoredoc/view_dialogs.h"

namespace qv::scoredoc {

namespace em = notation::edit_mode;

namespace {

constexpr UINT kRewindKey = ',';
// Around an edited text: room for its caret and selection.
constexpr int kTextMargin = 10;

bool IsClipboardCommand(UINT id) {
  return id == kCmdEditCopy || id == kCmdEditCut || id == kCmdEditPaste || id == kCmdPasteReplace;
}

}  // namespace

bool CScoreView::IsEditingText() const {
  CScoreDocument* doc = GetScoreDocument();
  return doc != nullptr && doc->HasScore() && doc->Editor()->m_textEdit.IsActive();
}

bool CScoreView::EndTextEditing() {
  CScoreDocument* doc = GetScoreDocument();
  return doc != nullptr && doc->EndTextEdit();
}

std::optional<CScoreView::EditedText> CScoreView::EditedTextArea() const {
  if (!IsEditingText()) return std::nullopt;
  const notation::CScoreTextEdit& edit = GetScoreDocument()->Editor()->m_textEdit;
  // The packed position names the edited text's section and page.
  const std::uint32_t at = edit.position;
  gdi::Rect area = notation::NotaJoinRects(edit.rect, edit.repaint);
  area.Inflate(kTextMargin, kTextMargin);
  return EditedText{
      {static_cast<int>(at >> 24 & 0xFF), static_cast<int>(at >> 16 & 0xFF)}, area, edit.position, edit.recordOffset};
}

bool CScoreView::SameTextEdited(const EditedText& before) const {
  const std::optional<EditedText> now = EditedTextArea();
  return now && now->position == before.position && now->offset == before.offset;
}

void CScoreView::AfterTextEnded(const EditedText& ended) {
  CScoreDocument* doc = GetScoreDocument();
  // What was typed is now one step of the history; an empty new text is none.
  if (doc->Editor()->m_textEditKept) doc->NoteEdit();
  NoteChange(ended.key, ended.area);
}

void CScoreView::EndTextOfAnotherTool() {
  const std::optional<EditedText> edited = EditedTextArea();
  if (!edited) return;
  const notation::SymbolPaletteSet& palettes = notation::NotaPalettes();
  notation::CScoreDocEditor& editor = *GetScoreDocument()->Editor();
  // A text stays open while its tool is chosen in the mode it is typed in.
  const bool kept =
      editor.m_textEdit.lyricMode
          ? palettes.IsPressedAndEnabled(notation::palette::kLyric) && palettes.Has(em::kInsert | em::kChange)
          : palettes.IsPressedAndEnabled(notation::palette::kText) && palettes.Has(em::kChange);
  if (kept) return;
  editor.Activate();
  editor.FinishTextEdit();
  AfterTextEnded(*edited);
}

void CScoreView::AfterTextKey(bool wasEditing) {
  CScoreDocument* doc = GetScoreDocument();
  if (doc == nullptr || !doc->HasScore()) return;
  const notation::CScoreTextEdit& edit = doc->Editor()->m_textEdit;
  if (wasEditing && !edit.IsActive()) {
    // The edit ended: what was typed is now one step of the history.
    if (doc->Editor()->m_textEditKept) doc->NoteEdit();
    NoteChange(m_pressKey, {});
    return;
  }
  gdi::Rect area = notation::NotaJoinRects(edit.rect, edit.repaint);
  area.Inflate(kTextMargin, kTextMargin);
  NoteChange(m_pressKey, area);
}

void CScoreView::OnChar(UINT ch, UINT /*repeat*/, UINT /*flags*/) {
  if (!IsEditingText()) {
    // The comma key rewinds the music; no menu item names it.
    if (ch == kRewindKey) PostMessage(WM_COMMAND, kCmdPlayRewind, 0);
    return;
  }
  constexpr UINT kFirstPrintable = 0x20;
  if (ch < kFirstPrintable) return;  // keys such as Backspace came as key downs
  if (!GetScoreDocument()->Editor()->TextEditChar(static_cast<char32_t>(ch))) {
    // A character the score's text cannot hold.
    MessageBeep(0);
    return;
  }
  AfterTextKey(true);
}

BOOL CScoreView::PreTranslateMessage(MSG* msg) {
  if (msg->message != WM_KEYDOWN || !IsEditingText() || AfxGetApp() == nullptr)
    return CScrollView::PreTranslateMessage(msg);
  const UINT command = AfxGetApp()->FindAccelerator(*msg);
  // No accelerator: the key reaches the view, and the text, as usual.
  if (command == 0) return FALSE;
  if (IsClipboardCommand(command)) {
    SendMessage(WM_COMMAND, command, 0);
    return TRUE;
  }
  // Another accelerator's key (Space, Ctrl+Z) belongs to the text.
  const UINT vk = static_cast<UINT>(msg->wParam);
  OnKeyDown(vk, 1, 0);
  const bool plain = GetKeyState(VK_CONTROL) >= 0 && GetKeyState(VK_MENU) >= 0;
  if (plain && IsEditingText() && (vk == VK_SPACE || std::isalnum(static_cast<int>(vk)))) {
    const bool shift = GetKeyState(VK_SHIFT) < 0;
    OnChar(std::isalpha(static_cast<int>(vk)) && !shift ? static_cast<UINT>(std::tolower(static_cast<int>(vk))) : vk, 1,
           0);
  }
  return TRUE;
}

BOOL CScoreView::OnCmdMsg(UINT id, int code, void* extra) {
  // The tool buttons are brought up to date while the program idles: a text
  // whose tool is no longer chosen ends there.
  if (code == CN_UPDATE_COMMAND_UI &&
      (id == static_cast<UINT>(notation::palette::kText) || id == static_cast<UINT>(notation::palette::kLyric)))
    EndTextOfAnotherTool();
  if (!IsClipboardCommand(id) || !IsEditingText() || (code != CN_COMMAND && code != CN_UPDATE_COMMAND_UI))
    return CScrollView::OnCmdMsg(id, code, extra);
  // While a text is edited the clipboard commands take its characters.
  notation::CScoreDocEditor& editor = *GetScoreDocument()->Editor();
  notation::CScoreTextEdit& edit = editor.m_textEdit;
  if (code == CN_UPDATE_COMMAND_UI) {
    auto* ui = static_cast<CCmdUI*>(extra);
    // Paste Replace has no meaning in a text.
    ui->Enable(id == kCmdEditCopy || id == kCmdEditCut ? edit.HasSelection()
               : id == kCmdPasteReplace                ? FALSE
                                                       : notation::CScoreTextEdit::CanPaste(AppClipboard()));
    return TRUE;
  }
  if (extra != nullptr) return TRUE;
  if (id == kCmdEditCopy) {
    edit.CopyToClipboard(AppClipboard());
    return TRUE;
  }
  if (id == kCmdEditCut) edit.Cut(AppClipboard());
  else edit.PasteFromClipboard(AppClipboard());
  editor.RefreshEditedText();
  AfterTextKey(true);
  return TRUE;
}

}  // namespace qv::scoredoc
