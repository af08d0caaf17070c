#pragma once

// Walks over the systems or staves of a store with one cursor: section,
// page, system (and staff) in order, the cursor standing on each place when
// the visitor runs. A visitor returns nothing, or false to stop the walk;
// the walk returns false when a visitor stopped it. The cursor is left
// where the walk ended.

#include <type_traits>
#include <utility>

#include "score/store/cursors.h"
#include "score/store/store_types.h"

namespace qv {

struct StoPlace {
  int section = 0, page = 0, system = 0, staff = -1;
};

// The sections a walk covers: every one (the cursor is reset first), the one
// the cursor has open (kept open), or the one of that index (>= 0).
inline constexpr int kStoAllSections = -1, kStoOpenSection = -2;

namespace detail {
template <class F>
bool VisitPlace(F& visit, const StoPlace& place) {
  if constexpr (std::is_void_v<std::invoke_result_t<F&, const StoPlace&>>) {
    visit(place);
    return true;
  } else {
    return static_cast<bool>(visit(place));
  }
}

// The systems of the section the cursor stands in or below.
template <class F>
bool ForEachSystemOfSection(ScoreStore* store, int cursor, F& visit, int section) {
  for (int p = 0; StoSeekPage(store, cursor, p); ++p)
    for (int y = 0; StoSeekSystem(store, cursor, y); ++y)
      if (!VisitPlace(visit, StoPlace{section, p, y, -1})) return false;
  return true;
}
}  // namespace detail

template <class F>
bool StoForEachSystem(ScoreStore* store, int cursor, F&& visit, int section = kStoAllSections) {
  if (section == kStoOpenSection)
    return detail::ForEachSystemOfSection(store, cursor, visit, StoGetSectionIndex(store, cursor));
  StoResetCursor(store, cursor);
  if (section >= 0)
    return !StoSeekSection(store, cursor, section) || detail::ForEachSystemOfSection(store, cursor, visit, section);
  for (int s = 0; StoSeekSection(store, cursor, s); ++s)
    if (!detail::ForEachSystemOfSection(store, cursor, visit, s)) return false;
  return true;
}

template <class F>
bool StoForEachStaff(ScoreStore* store, int cursor, F&& visit, int section = kStoAllSections) {
  return StoForEachSystem(
      store, cursor,
      [&](const StoPlace& at) {
        for (int k = 0; StoSeekStaff(store, cursor, k); ++k)
          if (!detail::VisitPlace(visit, StoPlace{at.section, at.page, at.system, k})) return false;
        return true;
      },
      section);
}

}  // namespace qv
