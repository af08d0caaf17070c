/*
 * Walks the store's staves with one cursor, setting m_place before each ProcessStaff call, and
 * gives subclasses the open staff's box and height; the cursor's old position is saved first and
 * restored after.
 */
#include "recognition/finish/score_pass.h"

#include <algorithm>
#include <cstddef>

#include "score/store/cursors.h"

namespace qv::rec {

int CScorePass::Run(const PassProgress* progress) {
  CursorPosition saved;
  StoSaveCursorPosition(m_store, m_cursor, saved);
  const bool shown = progress != nullptr && progress->begin && progress->step && progress->end;
  if (shown) {
    constexpr int kMostSteps = 32767;
    int staves = 0;
    // A separate walk counts the staves first, since begin needs the total; counting stops at
    // 32767.
    StoForEachStaff(m_store, m_cursor, [&](const StoPlace&) { return ++staves < kMostSteps; });
    progress->begin(kMsgProcessing, staves);
  }
  // Stays 1 for a score without staves.
  int result = 1;
  StoForEachStaff(m_store, m_cursor, [&](const StoPlace& at) {
    m_place = at;
    if (shown) progress->step();
    result = ProcessStaff();
    return result != 0;
  });
  if (shown) progress->end();
  StoRestoreCursorPosition(m_store, m_cursor, saved);
  return result;
}

Rect16 CScorePass::StaffBox() const {
  const std::uint8_t* staff = m_store->cursors[static_cast<std::size_t>(m_cursor)].pStaff;
  return staff ? GetRect(staff, layout::kStaffRect) : Rect16{};
}

int CScorePass::StaffHeight() const {
  const Rect16 box = StaffBox();
  return std::max(box.bottom - box.top, 0);
}

}  // namespace qv::rec
