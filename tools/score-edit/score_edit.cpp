#include "tools/score-edit/score_edit.h"

#include <climits>
#include <cstdlib>

#include <QList>
#include <QString>

#include "notation/palette_set.h"
#include "score/store/cursors.h"

namespace qv::tools {

using notation::edit_mode::kChange;
using notation::edit_mode::kDeleteAny;
using notation::edit_mode::kDeleteGroup;
using notation::edit_mode::kInsert;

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
  int bestSystem = -1, bestStaff = -1, bestDistance = INT_MAX;
  const int systems = StoGetSystemCount(store, 0);
  for (int sys = 0; sys < systems; ++sys) {
    if (!StoSeekSystem(store, 0, sys)) continue;
    const int staves = StoGetStaffCount(store, 0);
    for (int st = 0; st < staves; ++st) {
      if (!StoSeekStaff(store, 0, st)) continue;
      Rect r{};
      editor.GetStaffRect(0, &r);
      const int distance = point.y < r.top ? r.top - point.y : point.y >= r.bottom ? point.y - r.bottom + 1 : 0;
      if (distance < bestDistance) bestDistance = distance, bestSystem = sys, bestStaff = st;
    }
  }
  if (bestSystem < 0) return false;
  StoResetCursor(store, 0);
  return StoSeekSection(store, 0, 0) && StoSeekPage(store, 0, page - 1) && StoSeekSystem(store, 0, bestSystem) &&
         StoSeekStaff(store, 0, bestStaff);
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
  Rect rect = request.at;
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
