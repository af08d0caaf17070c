/*
 * Sets or clears bit 7 of the first byte of section, page, system and staff blocks, together with
 * the marks on staff records, and also finds staves and systems by position. Marking runs from a
 * chosen level down to the staves: each helper expects its parent level open in the cursor, visits
 * the children by index until a seek fails, and closes what it opened. The marking walk uses a
 * second cursor copied from the edit cursor, whose position is saved first and restored last.
 */
#include "score/store/selection_marks.h"

#include "platform/core/byte_order.h"
#include "score/store/cursors.h"
#include "score/store/records.h"
#include "score/store/records/record_view.h"
#include "score/store/store_internal.h"
#include "score/store/walkers.h"

namespace qv {
namespace {

constexpr int kEdit = 0, kWalk = 3;
constexpr std::uint8_t kMarkWhole = 0x80;

// Changes bit 7 alone, so the other seven bits of the block's first byte survive both setting and
// clearing.
void Mark(std::uint8_t* block, bool set) {
  if (block == nullptr) return;
  block[0] = static_cast<std::uint8_t>(set ? block[0] | kMarkWhole : block[0] & ~kMarkWhole);
}

// The staves of the system open in the cursor: bit 7 and every record.
void MarkStaves(ScoreStore* store, int cursor, bool set) {
  for (int k = 0; StoSeekStaff(store, cursor, k); ++k) {
    Mark(store->cursors[cursor].pStaff, set);
    StoMarkStaffRecords(store->cursors[cursor].pStaff, set);
  }
  StoCloseStaff(store, cursor);
}

void MarkSystems(ScoreStore* store, int cursor, bool set, int from = 0) {
  for (int y = from; StoSeekSystem(store, cursor, y); ++y) {
    Mark(store->cursors[cursor].pSystem, set);
    MarkStaves(store, cursor, set);
    StoCloseSystem(store, cursor);
  }
}

void MarkPages(ScoreStore* store, int cursor, bool set) {
  for (int p = 0; StoSeekPage(store, cursor, p); ++p) {
    Mark(store->cursors[cursor].pPage, set);
    MarkSystems(store, cursor, set);
    StoClosePage(store, cursor);
  }
}

}  // namespace

// Offset of the first selected record, or -1. Selected barlines, signatures of key, repeats and
// the staff's begin and end records are passed over. The walk isn't stopped at a hit, so the test
// on `first` keeps later records from replacing it.
int StoFindFirstMarkedRecord(std::uint8_t* staffBlock) {
  int first = -1;
  detail::ForEachRecord(detail::StaffView(staffBlock), [&](int off, const std::uint8_t* rec) {
    if (first >= 0 || !(rec[record_field::kFlags] & record_field::kFlagSelected)) return;
    for (RecordTag left : {kTagBarl, kTagRepe, kTagKysg, kTagRept, kTagReptEnd, kTagSbeg, kTagSend})
      if (StoTagIs(rec, left)) return;
    first = off;
  });
  return first;
}

// Returns 0 before touching anything when `level` is deeper than what the edit cursor has open.
// The walking cursor ends up reset, not put back.
int StoSetSelectionMark(ScoreStore* store, int level, bool set) {
  const int open = StoGetCursorLevel(store, kEdit);
  if (level == kMarkToSectionEnd ? open < kLevelSystem : level > open) return 0;
  CursorPosition saved;
  StoSaveCursorPosition(store, kEdit, saved);
  StoCopyCursor(store, kEdit, kWalk);
  if (level == kMarkToSectionEnd) {
    // Both indexes must be read before the page is closed.
    const int page = StoGetPageIndex(store, kWalk), system = StoGetSystemIndex(store, kWalk);
    StoClosePage(store, kWalk);
    for (int p = page; StoSeekPage(store, kWalk, p); ++p) {
      // Only the starting page begins at the cursor's system: from page 2, system 3, page 2 is
      // marked from system 3 and page 3 from system 0. The pages' own marks stay unchanged.
      MarkSystems(store, kWalk, set, p == page ? system : 0);
      StoClosePage(store, kWalk);
    }
  } else if (level <= kLevelScore) {
    StoResetCursor(store, kWalk);
    for (int s = 0; StoSeekSection(store, kWalk, s); ++s) {
      Mark(store->cursors[kWalk].pSection, set);
      MarkPages(store, kWalk, set);
      StoCloseSection(store, kWalk);
    }
  } else if (level == kLevelSection) {
    Mark(store->cursors[kWalk].pSection, set);
    StoClosePage(store, kWalk);
    MarkPages(store, kWalk, set);
  } else if (level == kLevelPage) {
    Mark(store->cursors[kWalk].pPage, set);
    StoCloseSystem(store, kWalk);
    MarkSystems(store, kWalk, set);
  } else if (level == kLevelSystem) {
    Mark(store->cursors[kWalk].pSystem, set);
    MarkStaves(store, kWalk, set);
  } else {
    Mark(store->cursors[kWalk].pStaff, set);
    StoMarkStaffRecords(store->cursors[kWalk].pStaff, set);
  }
  StoResetCursor(store, kWalk);
  StoRestoreCursorPosition(store, kEdit, saved);
  return 1;
}

// Opens just the missing levels, top down, at index 0; a cursor on a page keeps that page.
int StoOpenFirstStaff(ScoreStore* store, int cursor) {
  const int level = StoGetCursorLevel(store, cursor);
  if (level < kLevelScore) return 0;
  if (level < kLevelSection && !StoSeekSection(store, cursor, 0)) return 0;
  if (level < kLevelPage && !StoSeekPage(store, cursor, 0)) return 0;
  if (level < kLevelSystem && !StoSeekSystem(store, cursor, 0)) return 0;
  if (level < kLevelStaff && !StoSeekStaff(store, cursor, 0)) return 0;
  return 1;
}

// With pages of 3 and 4 systems, n = 5 becomes 2 on the second page. Past the last system the
// result is 0, and the edit cursor's former position is gone.
int StoSeekSystemInScore(ScoreStore* store, int n) {
  if (n < 0) return 0;
  StoResetCursor(store, kEdit);
  for (int s = 0; StoSeekSection(store, kEdit, s); ++s) {
    for (int p = 0; StoSeekPage(store, kEdit, p); ++p) {
      const int count = StoGetSystemCount(store, kEdit);
      if (n < count) return StoSeekSystem(store, kEdit, n) && StoSeekStaff(store, kEdit, 0) ? 1 : 0;
      n -= count;
      StoClosePage(store, kEdit);
    }
    StoCloseSection(store, kEdit);
  }
  return 0;
}

// Zero-based, the inverse of StoSeekSystemInScore; the edit cursor doesn't move.
int StoGetSystemNumberInScore(ScoreStore* store) {
  if (StoGetCursorLevel(store, kEdit) < kLevelSystem) return -1;
  const int section = StoGetSectionIndex(store, kEdit), page = StoGetPageIndex(store, kEdit);
  int number = StoGetSystemIndex(store, kEdit);
  CursorPosition saved;
  StoSaveCursorPosition(store, kWalk, saved);
  StoResetCursor(store, kWalk);
  for (int s = 0; s <= section && StoSeekSection(store, kWalk, s); ++s) {
    // Earlier sections count in full, the cursor's own section only up to the page before its own.
    for (int p = 0; (s < section || p < page) && StoSeekPage(store, kWalk, p); ++p) {
      number += StoGetSystemCount(store, kWalk);
      StoClosePage(store, kWalk);
    }
    StoCloseSection(store, kWalk);
  }
  StoResetCursor(store, kWalk);
  StoRestoreCursorPosition(store, kWalk, saved);
  return number;
}

}  // namespace qv
