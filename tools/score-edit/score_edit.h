#pragma once

// One palette action on a score, as a click in the score view applies it:
// the page point picks the staff, the edit mode and the palette id go to the
// insertion dispatcher.

#include <cstdint>
#include <string>
#include <vector>

#include "notation/edit/score_editor.h"

namespace qv::tools {

struct ScoreEditRequest {
  int paletteId = 0;
  std::uint32_t mode = 0;  // edit-mode bits
  int page = 1;            // from 1
  gdi::Rect at{};          // a click: left and top; a drag: the whole rectangle
  // Typed (UTF-8) into a text or lyric the click opens; the edit is then ended.
  std::string text;
  std::vector<int> pressed;  // further palette buttons held down (beams, dots, grace notes)
};

struct ScoreEditResult {
  int toolResult = -1;  // the inserter's result, -1 when nothing applies
  bool changed = false;
  gdi::Rect repaint{};
  std::string error;  // set when the request could not be applied at all
};

// The edit-mode bits of "insert", "change", "delete" or "delete-any"; 0 for
// any other name.
std::uint32_t ScoreEditModeByName(const std::string& name);

// Opens in cursor 0 the staff of the page whose band holds the point's y, or
// the nearest one; false when the page has no staff.
bool ScoreEditOpenStaffAt(notation::CScoreEditor& editor, int page, gdi::Point point);

ScoreEditResult ScoreEditApply(notation::CScoreEditor& editor, const ScoreEditRequest& request);

}  // namespace qv::tools
