/*
 * Constructs the editors, taking the initial drag state from the settings' shape-editing bit, and
 * finds a store's editor through its registered layout.
 */
#include "notation/edit/score_editor.h"

#include <chrono>

namespace qv::notation {

CScoreEditor::CScoreEditor(ScoreHeaderBuffer* header, ScoreStore* store, const NotationSettings* settings)
    : CScoreDrawer(header, store, settings) {
  m_dragState = (Settings().editMode & kModeEditShape) ? 1 : 0;
}

CScoreEditor::~CScoreEditor() = default;

CScoreDocEditor::CScoreDocEditor(ScoreHeaderBuffer* header, ScoreStore* store, const NotationSettings* settings)
    : CScoreEditor(header, store, settings) {
  using namespace std::chrono;
  // Minutes of a monotonic clock: comparable only with other steady-clock readings, not with the
  // time of day.
  m_autosaveMinute = static_cast<std::uint32_t>(duration_cast<minutes>(steady_clock::now().time_since_epoch()).count());
}

// Null when the layout found is not an editor.
CScoreEditor* NotaFindEditor(ScoreStore* store) { return dynamic_cast<CScoreEditor*>(NotaFindLayout(store)); }

}  // namespace qv::notation
