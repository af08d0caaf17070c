#pragma once

// What laying out one staff works from: the score access, its store, the
// cursor whose staff is open, that staff's metrics and the notation
// settings. The free layout functions take a context; the CScoreLayout
// methods of the same names build one and forward to them.

#include "notation/metrics/notation_settings.h"
#include "notation/metrics/staff_metrics.h"
#include "score/store/store_types.h"

namespace qv::notation {

class CScoreLayout;

struct LayoutContext {
  CScoreLayout& score;
  ScoreStore* store;
  int cursor;
  const NotationSettings& settings;
  // Empty until LoadMetrics (or the caller) fills it.
  StaffMetrics metrics{};

  // The metrics of the cursor's staff, unscaled; false when the staff cannot be read.
  bool LoadMetrics();
};

// A context on the cursor's staff, its metrics not loaded yet.
LayoutContext NotaLayoutContext(CScoreLayout& score, int cursor);

}  // namespace qv::notation
