#pragma once

// Hairpins outside the staves: two thin lines opening from a point, to the
// right (crescendo) or to the left (decrescendo).

#include <vector>

#include "recognition/layout/page_analysis.h"

namespace qv {
struct ScoreStore;
}

namespace qv::rec {

struct Hairpin {
  int stave = 0;
  RecRect box;
  bool crescendo = true;
};

class CLocCurveAnalyser;
struct CurveRun;
// A hairpin whose upper line's topmost run is `run` (a row run of the
// analyser's scan, outside the stave): the open end at the run's right
// (crescendo) or left (decrescendo), the point traced down the line's edge
// and the lower line from there. Added to the analyser's hairpins; true
// when one was found (or was there already).
bool RecFindCrescendo(CLocCurveAnalyser& a, const CurveRun& run);
bool RecFindDecrescendo(CLocCurveAnalyser& a, const CurveRun& run);

// Marks the chords of the cursor's staff whose boxes meet [left, right]
// (staff-relative) for a spanning pair to take, or clears every mark.
void RecMarkSpannedChords(ScoreStore* store, int cursor, int left, int right, bool set);

// The chords' marks for one pair, cleared on every way out.
class SpannedChordMarks {
 public:
  SpannedChordMarks(ScoreStore* store, int cursor, int left, int right) : m_store(store), m_cursor(cursor) {
    RecMarkSpannedChords(store, cursor, left, right, true);
  }
  ~SpannedChordMarks() { RecMarkSpannedChords(m_store, m_cursor, 0, 0, false); }
  SpannedChordMarks(const SpannedChordMarks&) = delete;
  SpannedChordMarks& operator=(const SpannedChordMarks&) = delete;

 private:
  ScoreStore* m_store;
  int m_cursor;
};

}  // namespace qv::rec
