#pragma once

// The four cursors of a store: the block path each has open.
// Functions that stand on a place take the store and a cursor number 0..3.
// Seeks and closes return the level reached or 0; other functions return 1
// (or a pointer) on success and 0 (or null) on failure.

#include <cstdint>

#include "score/store/store_types.h"

namespace qv {

// Four bytes into one value, the first in the highest byte: how a staff's
// section, page, system and staff indexes travel as one position.
constexpr std::uint32_t StoPackBytes(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d) {
  return static_cast<std::uint32_t>(a) << 24 | static_cast<std::uint32_t>(b) << 16 |
         static_cast<std::uint32_t>(c) << 8 | d;
}

int StoGetCursorLevel(ScoreStore* store, int cursor);
int StoGetSectionCount(ScoreStore* store);
int StoGetPageCount(ScoreStore* store, int cursor);
int StoGetSystemCount(ScoreStore* store, int cursor);
int StoGetStaffCount(ScoreStore* store, int cursor);
int StoGetSectionIndex(ScoreStore* store, int cursor);
int StoGetPageIndex(ScoreStore* store, int cursor);
int StoGetSystemIndex(ScoreStore* store, int cursor);
int StoGetStaffIndex(ScoreStore* store, int cursor);
int StoSeekSection(ScoreStore* store, int cursor, int n);
int StoSeekPage(ScoreStore* store, int cursor, int n);
int StoSeekSystem(ScoreStore* store, int cursor, int n);
int StoSeekStaff(ScoreStore* store, int cursor, int n);
int StoCloseStaff(ScoreStore* store, int cursor);
int StoCloseSystem(ScoreStore* store, int cursor);
int StoClosePage(ScoreStore* store, int cursor);
int StoCloseSection(ScoreStore* store, int cursor);
int StoResetCursor(ScoreStore* store, int cursor);
int StoCopyCursor(ScoreStore* store, int from, int to);
int StoSaveCursorPosition(ScoreStore* store, int cursor, CursorPosition& out);
int StoRestoreCursorPosition(ScoreStore* store, int cursor, const CursorPosition& pos);
int StoSeekCursorTo(ScoreStore* store, int cursor, const StoreCursor& image);
int StoStepSystem(ScoreStore* store, int cursor, int direction);
StaffRecordCursor* StoGetStaffRecordCursor(ScoreStore* store, int cursor);

}  // namespace qv
