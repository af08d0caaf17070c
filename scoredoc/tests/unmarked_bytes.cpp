/*
 * Parses the bytes into a document of its own, clears the selection marks there through a
 * temporary editor, and serialises that copy, so the caller's bytes stay as they were.
 */
#include "scoredoc/tests/unmarked_bytes.h"

#include "notation/edit/score_editor.h"
#include "score/objects/enf_document.h"
#include "score/store/cursors.h"
#include "score/store/selection_marks.h"
#include "score/store/store_types.h"

namespace qv::scoredoc {

std::vector<std::uint8_t> EnfBytesWithoutMarks(const std::vector<std::uint8_t>& bytes) {
  CEnfDocument copy;
  // Bytes that cannot be read give an empty vector.
  if (!copy.ReadEnfBytes(bytes)) return {};
  notation::CScoreEditor editor(copy.Header(), copy.Store());
  editor.Activate();
  ScoreStore* store = copy.Store();
  StoResetCursor(store, 0);
  StoSeekSection(store, 0, 0);
  StoSetSelectionMark(store, kLevelSection, false);
  editor.TakeInvalidRect(0, nullptr);
  return copy.WriteEnfBytes();
}

}  // namespace qv::scoredoc
