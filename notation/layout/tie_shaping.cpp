// The store's re-spacing lays the ties of the notes it moved again through
// the editor of the score, so each tie is shaped between its heads as the
// editor would shape a new one.

#include "notation/layout/tie_shaping.h"

#include <algorithm>
#include <span>

#include "notation/layout/score_layout.h"
#include "score/store/respace.h"
#include "score/store/store_services.h"

namespace qv::notation {
namespace {

class EditorTieShaping final : public TieShaping {
 public:
  bool RefitTiesOfNotes(ScoreStore* store, int cursor, std::span<const int> notes) override {
    // The editor shapes curves in the staff open in cursor 0.
    if (cursor != 0 || notes.empty()) return false;
    CScoreLayout* editor = NotaFindLayout(store);
    if (editor == nullptr || (store != nullptr && editor->GetStore() != store)) return false;
    // The editor makes its score active; the caller's active score stays.
    const CActiveScoreSwitch restore;
    return editor->RefitTies([notes](int note) { return std::binary_search(notes.begin(), notes.end(), note); },
                             false) >= 0;
  }
};

}  // namespace

void NotaInstallTieShaping() {
  static EditorTieShaping shaping;
  if (!StoTieShaping()) StoSetTieShaping(&shaping);
}

}  // namespace qv::notation
