#pragma once

// Spanning symbols (pairs of a start and an end record) and single marks.

#include <cstdint>
#include <vector>

#include "score/store/geometry.h"
#include "score/store/store_types.h"

namespace qv {

// Types of the marks and pairs; a pair is a start of type t and its end of
// type t + 1 in one staff with one link id.
inline constexpr int kTypeDynamics = 16, kTypeTempoWord = 17, kTypeRepeatWord = 18, kTypeTie = 19, kTypeTrill = 21,
                     kTypeSlur = 23, kTypeHairpin = 25, kTypeRepeatBracket = 29, kTypePedalLine = 34,
                     kTypeTempoChange = 37, kTypeLastSpan = 47;
int StoStaffHeight(ScoreStore* store, int cursor);
// The staff's line spacing (a quarter of its height, at least 1).
int StoStaffLineSpace(ScoreStore* store, int cursor);
// The line count of the cursor's staff from its size (5 when unknown), and
// its line spacing: the height shared among the gaps between the lines.
int StoStaffLineCount(ScoreStore* store, int cursor);
int StoStaffSpacing(ScoreStore* store, int cursor);
// The section staff position of the cursor's open staff (its index when the
// layout has none).
int StoStaffPartIndex(ScoreStore* store, int cursor);
// The program's own velocity of a dynamic mark code (85 above 15) and beats
// per minute of a tempo word code (120 for 0 and above 8).
int StoFactoryDynamicVelocity(int code);
int StoFactoryTempoMarkBpm(int code);
// The same from the performance's settings when one is linked.
int StoDynamicVelocity(int code);
int StoTempoMarkBpm(int code);
// A zeroed record at the staff-relative x with the box (x - d, 0, x + d, h)
// and x offset d; it becomes the cursor's current record.
std::uint8_t* StoInsertRecordAtX(ScoreStore* store, int cursor, int x, int size, int type);
// The first top-level record of the type (any for 48 or above) whose box
// holds the staff-relative point, made current; -1 when none.
int StoFindRecordOfTypeAtPoint(ScoreStore* store, int cursor, Point16 point, int type);
int StoPlaceHairpinPair(ScoreStore* store, bool above, int start, int end);
// Pairs come back as (end offset << 16) | start offset, or -1. Points and
// rectangles are page coordinates; a rectangle (-1, -1, -1, n) names the
// start at offset n.
int StoInsertSpanningSymbol(ScoreStore* store, const Point16 (&points)[2], int type, int value, bool render,
                            bool wholeStaff, bool hairpinAbove);
int StoFindSpanningPair(ScoreStore* store, const Rect16& rect, int type);
// For cursor 0's current record: -1 below type 19 or without a partner, 0
// when cursor 0 is above staff level.
int StoFindSpanPartner(ScoreStore* store);
int StoDeleteSpanningSymbol(ScoreStore* store, const Rect16& rect, int type);
int StoMoveSpanningSymbol(ScoreStore* store, const Rect16& rect, int type, int value, bool render);
// Objects of a start and "^" parts (line marks, pedal lines; fields in
// span_field), on cursor 0's open staff. The start's part count and the
// parts' sequence numbers are kept by the operations below.
// The start and its parts in staff order; empty when `start` is none.
std::vector<int> StoSpanParts(ScoreStore* store, int cursor, int start);
// Writes the part count into the start and numbers the parts; the count.
int StoNumberSpanParts(ScoreStore* store, int start);
// Change points of a notched pedal line: the parts between its start and
// its end. A point lies at least one line spacing inside the line and
// from every other point. Offsets count from the line's left edge.
// The new point's record offset, or -1.
int StoAddPedalPoint(ScoreStore* store, int start, int offset);
// The part (1 .. count - 2) whose point lies within `tolerance` of the
// staff x, or -1.
int StoFindPedalPointAt(ScoreStore* store, int start, int staffX, int tolerance);
// The removed record's offset, or -1; the line stays.
int StoDeletePedalPoint(ScoreStore* store, int start, int part);
// A pedal line of the style over the page rectangle, its parts numbered;
// the start's offset or -1.
int StoInsertPedalLine(ScoreStore* store, const Rect16& pageRect, int style);
std::uint8_t* StoFindMarkAt(ScoreStore* store, Point16 staffPoint, int type);
// Page points; (-1, n) names the record at offset n. The deleted offset or -1.
int StoDeleteMarkAt(ScoreStore* store, Point16 pagePoint, int type);
int StoDeleteDynamicMarkAt(ScoreStore* store, Point16 pagePoint);
int StoDeleteTempoMarkAt(ScoreStore* store, Point16 pagePoint);
int StoDeleteRepeatWordAt(ScoreStore* store, Point16 pagePoint);
int StoInsertDynamicMark(ScoreStore* store, Point16 pagePoint, int code);
int StoInsertTempoMark(ScoreStore* store, Point16 pagePoint, int code);
int StoSetDynamicMarkAt(ScoreStore* store, Point16 pagePoint, int code);
int StoSetTempoMarkAt(ScoreStore* store, Point16 pagePoint, int code);
int StoSetRepeatWordAt(ScoreStore* store, Point16 pagePoint, int code);
// Refuses the measure-repeat sign (code 10) in a measure that holds a chord,
// a rest or another measure-repeat sign.
int StoInsertRepeatWord(ScoreStore* store, Point16 pagePoint, int code);

}  // namespace qv
