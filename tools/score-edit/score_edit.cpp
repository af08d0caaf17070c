#include "tools/score-edit/score_edit.h"

#include <algorithm>
#include <climits>
#include <cstdlib>

#include <QList>
#include <QString>

#include "notation/metrics/palette_set.h"
#include "score/store/cursors.h"

namespace qv::tools {

using notation::edit_mode::kChange;
using notation::edit_mode::kDeleteAny;
using notation::edit_mode::kDeleteGroup;
using notation::edit_mode::kInsert;

// The tracking-style bit of a live selection, and the filter taking every voice.
constexpr int kTrackLiveSelect = 0x02, kAnyVoice = 4;

std::uint32_t ScoreEditModeByName(const std::string& name) {
  if (name == "insert") return kInsert;
  if (name == "change") return kChange;
  if (name == "delete") return kDeleteGroup;
  if (name == "delete-any") return kDeleteAny;
  return 0;
}

bool ScoreEditOpenStaffAt(notation::CScoreEditor& editor, int page, gdi::Point point) {
  ScoreStore* store = editor.GetStore();
  editor.Activate();
  StoResetCursor(store, 0);
  if (page < 1 || !StoSeekSection(store, 0, 0) || !StoSeekPage(store, 0, page - 1)) return false;
  return editor.OpenStaffAt(0, point) != 0;
}

ScoreEditResult ScoreEditApply(notation::CScoreEditor& editor, const ScoreEditRequest& request) {
  ScoreEditResult result;
  if (request.mode == 0) {
    result.error = "unknown edit mode";
    return result;
  }
  if (!ScoreEditOpenStaffAt(editor, request.page, {request.at.left, request.at.top})) {
    result.error = "the score has no staff on page " + std::to_string(request.page);
    return result;
  }
  notation::SymbolPaletteSet& palettes = notation::NotaPalettes();
  palettes.ResetStates(true);
  palettes.SetFlagBits(notation::edit_mode::kModeMask, request.mode);
  // Buttons such as the beams are enabled by the symbol they go with.
  if (!request.pressed.empty() && !palettes.IsPressed(request.paletteId)) palettes.SelectSymbol(request.paletteId);
  for (int id : request.pressed) palettes.SelectSymbol(id);
  Rect rect = request.at;
  // A drag of a symbol placed over the chords it covers (hairpins, slurs)
  // selects them on its way, as the view's rubber band does.
  if ((editor.GetTrackingStyle(request.paletteId) & kTrackLiveSelect) && rect.left != rect.right) {
    Rect band{std::min(rect.left, rect.right), std::min(rect.top, rect.bottom), std::max(rect.left, rect.right),
              std::max(rect.top, rect.bottom)};
    editor.SelectInRect(0, band, true, kAnyVoice);
  }
  result.changed = editor.ApplyToolAndInvalidate(request.paletteId, &rect, nullptr, &result.toolResult) != 0;
  if (result.changed) result.repaint = rect;
  // Nothing is left half edited: what is typed goes in, then the edit ends.
  if (editor.m_textEdit.IsActive()) {
    for (char32_t c : QString::fromUtf8(request.text.data(), static_cast<qsizetype>(request.text.size())).toUcs4())
      editor.TextEditChar(c);
    editor.EndTextEdit(0);
  }
  return result;
}

}  // namespace qv::tools
