/*
 * Cuts a column profile into its stretches of columns that reach a level, each kept as page x and
 * width.
 */
#include "recognition/layout/barline_table.h"

#include <algorithm>

namespace qv::rec {

int RecProfileRuns(int level, const RecRect& r, const std::vector<int>& profile, RunList& out) {
  out.runs.clear();
  // Never past the profile, whatever the rectangle says.
  const int n = std::min(r.right - r.left, static_cast<int>(profile.size()));
  int i = 0;
  while (i < n) {
    if (profile[i] < level) {
      ++i;
      continue;
    }
    RunList::Run run{r.left + i, 0};
    while (i < n && profile[i] >= level) {
      ++run.width;
      ++i;
    }
    out.runs.push_back(run);
    // Column i ended the run or lies past the end, so it needs no second test.
    ++i;
  }
  return 2 * static_cast<int>(out.runs.size());
}

}  // namespace qv::rec
