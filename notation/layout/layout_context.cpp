/*
 * Binds a layout to one cursor, taking its store and settings once, and loads staff metrics on
 * request.
 */
#include "notation/layout/layout_context.h"

#include "notation/layout/score_layout.h"

namespace qv::notation {

bool LayoutContext::LoadMetrics() { return score.LoadStaffMetrics(cursor, nullptr, metrics); }

LayoutContext NotaLayoutContext(CScoreLayout& score, int cursor) {
  return LayoutContext{score, score.GetStore(), cursor, score.Settings()};
}

}  // namespace qv::notation
