#pragma once

// Walks over the pages, systems or staves of a store with one cursor:
// section, page, system and staff in order, the cursor standing on each place when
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

// Calls perSection(section index) with the cursor in each section the walk
// covers; false from it stops the walk.
template <class F>
bool ForEachSection(ScoreStore* store, int cursor, int section, F&& perSection) {
  if (section == kStoOpenSection) return perSection(StoGetSectionIndex(store, cursor));
  StoResetCursor(store, cursor);
  if (section >= 0) return !StoSeekSection(store, cursor, section) || perSection(section);
  for (int s = 0; StoSeekSection(store, cursor, s); ++s)
    if (!perSection(s)) return false;
  return true;
}
}  // namespace detail

template <class F>
bool StoForEachPage(ScoreStore* store, int cursor, F&& visit, int section = kStoAllSections) {
  return detail::ForEachSection(store, cursor, section, [&](int s) {
    for (int p = 0; StoSeekPage(store, cursor, p); ++p)
      if (!detail::VisitPlace(visit, StoPlace{s, p, -1, -1})) return false;
    return true;
  });
}

template <class F>
bool StoForEachSystem(ScoreStore* store, int cursor, F&& visit, int section = kStoAllSections) {
  return StoForEachPage(
      store, cursor,
      [&](const StoPlace& at) {
        for (int y = 0; StoSeekSystem(store, cursor, y); ++y)
          if (!detail::VisitPlace(visit, StoPlace{at.section, at.page, y, -1})) return false;
        return true;
      },
      section);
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
