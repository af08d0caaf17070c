#pragma once

// Store functions. Those that stand on a place take the store and a cursor
// number 0..3. Seeks and closes return the level reached or 0; other
// functions return 1 (or a pointer) on success and 0 (or null) on failure.
// Record offsets count from the start of the staff's record area.

#include <cstdint>
#include <memory>
#include <string_view>

#include "score/store/store_services.h"
#include "score/store/store_types.h"

namespace qv {

// ---- Header buffer, stores and blocks ----
std::unique_ptr<ScoreHeaderBuffer> StoAllocHeaderBuffer();
ScoreStore* StoCreateStore(ScoreHeaderBuffer* header);
BlockHandle StoAllocSectionBlock();
BlockHandle StoAllocPageBlock();
BlockHandle StoAllocSystemBlock();
BlockHandle StoAllocStaffBlock();
std::uint8_t* StoLockBlock(BlockHandle h);

ScoreStore* StoGetCurrentStore(ScoreHeaderBuffer* header);
ScoreStore* StoGetPreviousStore(ScoreHeaderBuffer* header);
ScoreStore* StoGetAuxStore(ScoreHeaderBuffer* header);
std::uint8_t* StoGetScoreRecord(ScoreStore* store);
std::uint8_t* StoGetPartTable(ScoreStore* store);
std::uint8_t* StoGetLevelImageRef(ScoreStore* store, int cursor);
std::uint8_t* StoFindLevelImageRef(ScoreStore* store, int cursor);
std::uint8_t* StoGetStaffLayout(ScoreStore* store, int cursor);
std::uint8_t* StoFindStaffLayout(ScoreStore* store, int cursor);
const char* StoGetSectionName(ScoreStore* store, int cursor);
const char* StoGetSectionLabel(ScoreStore* store, int cursor);
bool StoGetSystemRect(ScoreStore* store, int cursor, Rect16& out);
bool StoGetStaffRect(ScoreStore* store, int cursor, Rect16& out);
std::uint8_t* StoGetStaffHeader(ScoreStore* store, int cursor);
const char* StoGetPageImagePath(ScoreStore* store, int cursor);
int StoGetPageImageNumber(ScoreStore* store, int cursor);
int StoSetPageImageNumber(ScoreStore* store, int cursor, int number);
int StoGetImageWidth(const std::uint8_t* imageRef);
int StoGetImageHeight(const std::uint8_t* imageRef);
bool StoIsAtFirstPage(ScoreStore* store, int cursor);
bool StoIsAtLastPage(ScoreStore* store, int cursor);
const char* StoGetBeamTag();

// Insertion through cursor 0: position 0 first, > 0 after the open child,
// < 0 before it.
int StoInsertSection(ScoreHeaderBuffer* header, ScoreStore* store, int position, std::string_view name,
                     std::string_view label);
int StoInsertPage(ScoreHeaderBuffer* header, ScoreStore* store, int position);
int StoInsertSystem(ScoreHeaderBuffer* header, ScoreStore* store, int position, const Rect16& rect);
int StoInsertStaff(ScoreStore* store, int position, const Rect16& rect);
int StoBuildStavesFromLayout(ScoreStore* store);
int StoSetImageRefBelow(ScoreStore* store, int cursor, const std::uint8_t* imageRef);
int StoSetStaffLayoutBelow(ScoreHeaderBuffer* header, ScoreStore* store, int cursor, const std::uint8_t* layout);
int StoApplyStaffLayoutToSystem(ScoreHeaderBuffer* header, ScoreStore* store, std::uint8_t* current,
                                const std::uint8_t* wanted);
int StoInitStaffBlock(ScoreStore* store);

// ---- Cursors ----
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

// ---- Object records ----
inline constexpr int kObjectTypeCount = 48;
struct ObjectType {
  char tag[5];
  std::uint8_t length;
};
const ObjectType& StoObjectType(int type);
int StoFindObjectType(const std::uint8_t* record);
int StoFindTagType(std::string_view tag);
bool StoIsKnownTag(const std::uint8_t* p);
void StoInitRecordHeader(std::uint8_t* record, int type);
int StoGetRecordLength(const std::uint8_t* record);
bool StoTagIs(const std::uint8_t* record, std::string_view tag);
bool StoHasRect(const std::uint8_t* record);

// Sizes of the nested runs of a chord, bounded by `end` (the record bytes of
// the staff, measured from `record`): 0 when the record is not of the kind.
int StoGetNoteItemSize(const std::uint8_t* note, int end);
int StoGetStemGroupSize(const std::uint8_t* stem, int end);
int StoGetVoiceRecordSize(const std::uint8_t* vertical, int end);
int StoGetRecordSize(const std::uint8_t* record, int end);

int StoGetRecordRight(const std::uint8_t* record);
int StoGetRecordX(ScoreStore* store, int cursor, int offset);
int StoFindSpanStart(const std::uint8_t* staffBlock, std::string_view tag, int linkId);

std::uint8_t* StoGetStaffRecords(ScoreStore* store, int cursor);
std::uint8_t* StoRewindStaff(ScoreStore* store, int cursor);
std::uint8_t* StoGetCurrentRecord(ScoreStore* store, int cursor);
std::uint8_t* StoNextRecord(ScoreStore* store, int cursor);
std::uint8_t* StoNextTopRecord(ScoreStore* store, int cursor);
int StoAdvanceRecord(ScoreStore* store, int cursor);
int StoAdvanceTopRecord(ScoreStore* store, int cursor);
int StoSetCurrentRecord(ScoreStore* store, int cursor, int offset);
int StoSetCurrentNote(ScoreStore* store, int cursor, int voice, int stem, int note);
int StoGetCurrentRecordOffset(ScoreStore* store, int cursor);
int StoGetCurrentVoiceOffset(ScoreStore* store, int cursor);
int StoGetCurrentStemOffset(ScoreStore* store, int cursor);
int StoGetCurrentNoteOffset(ScoreStore* store, int cursor);
int StoNearestRecordOffset(ScoreStore* store, int cursor, int offset);
int StoFindVoiceOfStem(ScoreStore* store, int cursor, int offset);
int StoFindVoiceAtPoint(ScoreStore* store, int cursor, Point16 point);
std::uint8_t* StoSeekRecordNearX(ScoreStore* store, int cursor, int x);
std::uint8_t* StoSeekRecordAtX(ScoreStore* store, int cursor, int x);

std::uint8_t* StoInsertBytes(ScoreStore* store, int cursor, int n);
std::uint8_t* StoDeleteBytes(ScoreStore* store, int cursor, int n);
std::uint8_t* StoInsertRecord(ScoreStore* store, int cursor, int size, int type);
int StoGrowStaffBlock(ScoreStore* store, int cursor);
void StoMarkStaffRecords(std::uint8_t* staffBlock, bool on);

// Records whose first body word (offset 16) is an object or link id.
bool StoCarriesObjectId(const std::uint8_t* record);
// Object ids come from one counter but skip the ids that any record of the
// score (the store given, or the active score's with null) still names, so a
// stale link can never meet a new object. StoNextObjectId advances and then
// hands out; StoTakeBeamId hands out the counter and then advances. 0 only
// when all 65535 ids are in use.
std::uint16_t StoNextObjectId(ScoreStore* store);
std::uint16_t StoTakeBeamId(ScoreStore* store);
void StoSetObjectIdCounter(std::uint16_t value);
std::uint16_t StoGetObjectIdCounter();

void StoSetRect(Rect16& r, int left, int top, int right, int bottom);
int StoOffsetRect(Rect16& r, int dx, int dy);
bool StoIsRectEmpty(const Rect16& r);
bool StoInRange(int v, int low, int high);
bool StoRangesOverlap(int a0, int a1, int b0, int b1);
bool StoPtInRect(const Rect16& r, Point16 p);
bool StoRectsOverlapX(const Rect16& a, const Rect16& b);
bool StoRectsTouch(const Rect16& a, const Rect16& b);
bool StoIntersectRect(Rect16& out, const Rect16& a, const Rect16& b);
bool StoUnionRect(Rect16& out, const Rect16& a, const Rect16& b);
bool StoCenterRectIn(const Rect16& outer, Rect16& inner);
bool StoClipRectToImage(Rect16& out, const Rect16& r);
bool StoInflateRectClipped(Rect16& r, int dx, int dy);

int StoCountCrossStaffNotes(ScoreStore* store, int cursor, int& down, int& up);
int StoUpdateCrossStaffCounts(ScoreStore* store, int cursor);
int StoUpdateNeighbourCrossCounts(ScoreStore* store, int cursor);
int StoAdjustCrossStaffCount(ScoreStore* store, int cursor, int oldFlags, int newFlags);

// ---- Voice, stem, note, beam and tuplet records ----
inline constexpr int kTypeBeam = 2, kTypeBeamCont = 3, kTypeTuplet = 13, kTypeTupletCont = 14;
int StoNextStemInVoice(ScoreStore* store, int cursor, int mode);
int StoNextNoteInStem(ScoreStore* store, int cursor, int mode);
int StoSeekStemAppendPoint(ScoreStore* store, int cursor);
void StoInitStemVoice(std::uint8_t* staffBlock, std::uint8_t* stem, int voice);
void StoSetStemVoice(std::uint8_t* staffBlock, std::uint8_t* stem, int voice);
// Step of a staff-relative point: 128 the bottom line, one per half space.
int StoGetStaffStep(ScoreStore* store, int cursor, Point16 point);
// Effective step of a note: counted on this staff for heads drawn on a
// neighbouring one.
int StoGetEffectiveStep(const std::uint8_t* note);
int StoFindStemBeamRecord(ScoreStore* store, int cursor);
int StoAttachBeamRecord(ScoreStore* store, int cursor, std::uint8_t* staffBlock, int stemOffset, int type, int id,
                        int a, int b, int c);
int StoSetBeamRecordFields(std::uint8_t* staffBlock, int offset, int type, int id, int a, int b, int c);
int StoGetBeamRecordId(const std::uint8_t* staffBlock, int offset, int type);
struct BeamPair {
  int stem = -1, record = -1;
};
int StoCollectBeamGroup(const std::uint8_t* staffBlock, int from, int type, int id, BeamPair* pairs, int max);
int StoRemoveBeamRecord(ScoreStore* store, int cursor, std::uint8_t* staffBlock, int stemOffset, int recordOffset);
int StoMakeTupletInRect(ScoreStore* store, const Rect16& pageRect, int number, int base);
int StoDeleteTupletAt(ScoreStore* store, Point16 pagePoint);
int StoLayoutNoteHeads(ScoreStore* store, int cursor);
// Adds the dot moves of a run of notes (note 0 and r more, each under two
// steps from the one before) to their placement bytes.
void StoSpreadDotPlacement(const std::uint8_t* stem, std::uint8_t* const* notes, int r);

// ---- Tie states ----
inline constexpr int kTieNone = 512, kTieStarts = 256, kTieEnds = -256, kTieBoth = 32;
int StoGetNoteTieState(const std::uint8_t* note);
int StoCombineTieState(int state, int note);
// `end`: the record bytes from the stem on.
int StoGetStemTieState(const std::uint8_t* stem, int end);
// Over the marked stems of the open system, starting at 128.
int StoGetMarkedTieState(ScoreStore* store, int cursor);

// ---- Spanning symbols and single marks ----
// Types of the marks and pairs; a pair is a start of type t and its end of
// type t + 1 in one staff with one link id.
inline constexpr int kTypeDynamics = 16, kTypeTempoWord = 17, kTypeRepeatWord = 18, kTypeTie = 19,
                     kTypeTrill = 21, kTypeSlur = 23, kTypeHairpin = 25, kTypeRepeatBracket = 29,
                     kTypeTempoChange = 37, kTypeLastSpan = 47;
// The store given, or the active score's current store when null.
ScoreStore* StoResolveStore(ScoreStore* store);
int StoStaffHeight(ScoreStore* store, int cursor);
// The section staff position of the cursor's open staff (its index when the
// layout has none).
int StoStaffPartIndex(ScoreStore* store, int cursor);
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
std::uint8_t* StoFindMarkAt(ScoreStore* store, Point16 staffPoint, int type);
// Page points; (-1, n) names the record at offset n. The deleted offset or -1.
int StoDeleteMarkAt(ScoreStore* store, Point16 pagePoint, int type);
int StoDeleteDynamicMarkAt(ScoreStore* store, Point16 pagePoint);
int StoDeleteTempoMarkAt(ScoreStore* store, Point16 pagePoint);
int StoDeleteRepeatWordAt(ScoreStore* store, Point16 pagePoint);
int StoDeleteTempoChangeMarkAt(ScoreStore* store, Point16 pagePoint);
int StoInsertDynamicMark(ScoreStore* store, Point16 pagePoint, int code);
int StoInsertTempoMark(ScoreStore* store, Point16 pagePoint, int code);
int StoSetDynamicMarkAt(ScoreStore* store, Point16 pagePoint, int code);
int StoSetTempoMarkAt(ScoreStore* store, Point16 pagePoint, int code);
int StoSetRepeatWordAt(ScoreStore* store, Point16 pagePoint, int code);
// Refuses the measure-repeat sign (code 10) in a measure that holds a chord,
// a rest or another measure-repeat sign.
int StoInsertRepeatWord(ScoreStore* store, Point16 pagePoint, int code);

// ---- Barlines, measures, clefs, key and time signatures ----
// Barline kinds 129 plain .. 140 double repeat; clef codes 1..10 with bit 7
// on clef changes; key kinds 16 sharps and 1 flats. Points are page
// coordinates unless named otherwise; results are offsets or -1.
int StoRenumberMeasures(ScoreStore* store, int section);
int StoRefreshStaffAttributes(ScoreStore* store, int cursor);
// Re-renders the staves that draw notes in the staff of the section staff
// position, in the systems from (fromPage, fromSystem) up to, not including,
// (toPage, toSystem). The cursor's position is kept.
int StoRerenderCrossStaffNeighbours(ScoreStore* store, int cursor, int fromSystem, int fromPage, int toSystem,
                                    int toPage, int staffPosition);
int StoInsertClef(ScoreStore* store, Point16 pagePoint, int code);
int StoDeleteClefAt(ScoreStore* store, Point16 pagePoint);
int StoSetClefAt(ScoreStore* store, Point16 pagePoint, int code);
int StoInsertKeySignature(ScoreStore* store, Point16 staffPoint, int kind, int count);
// Widths and offsets by staff index, kinds and counts by section staff
// position (36 each).
int StoInsertSystemKeySignature(ScoreStore* store, Point16 pagePoint, const int* widths, const int* offsets,
                                const int* kinds, const int* counts);
int StoInsertUniformKeySignature(ScoreStore* store, Point16 pagePoint, int kind, int count);
int StoInsertTimeSignatureRecord(ScoreStore* store, Point16 pagePoint, const int* offsets, int numerator,
                                 int denominator, int headerFlags);
int StoInsertTimeSignature(ScoreStore* store, Point16 pagePoint, int numerator, int denominator, int headerFlags);
int StoInsertSystemBarline(ScoreStore* store, Point16 pagePoint, int kind);
int StoSetSystemBarlineKind(ScoreStore* store, Point16 pagePoint, int kind);
int StoDeleteSystemBarline(ScoreStore* store, Point16 pagePoint);
int StoNormalizeSystemBarlines(ScoreStore* store, int mode);
int StoNormalizeBarlinesInRange(ScoreStore* store, int level, int mode);
// Carrying leading clefs and times from system to system on the active
// score, from the open section's first system (or, for clefs without the
// flag, from the open system). 0, or -1 when the start cannot be opened.
int StoPropagateClefs(bool fromSectionStart);
int StoPropagateTimeSignatures(int mode);
// Mode 0: staff 0's key for every staff; other modes: each staff's own.
int StoPropagateKeySignatures(int mode);
// Steps: leading clef codes by section staff position (0 none) of the open
// system; every staff given a leading clef of its position's code.
void StoCollectLeadingClefs(ScoreStore* store, int* codes);
void StoFixLeadingClefs(ScoreStore* store, int* codes);
int StoFindLeadingTimeSignature(ScoreStore* store);
// A key in force by section staff position; kind kNoKey marks none.
inline constexpr int kNoKey = 255;
struct KeyInForce {
  int kind = kNoKey, count = 0, x = 0, width = 0;
};
// Reads the leading keys of the open system for positions not yet known.
void StoCollectLeadingKeys(ScoreStore* store, KeyInForce* keys);
int StoPropagateKeysInSystem(ScoreStore* store, KeyInForce* keys, int mode);
// The time in force and whether it still has to open a system.
int StoApplyTimeSignatureToSystem(ScoreStore* store, int& numerator, int& denominator, bool& pending);
// The bytes of a staff's leading clef, key and time (0 when it has none);
// leaves the cursor on the first of them.
int StoGetLeadingAttributeBytes(ScoreStore* store, int cursor);
int StoSetKeySignatureAt(ScoreStore* store, Point16 pagePoint, int kind, int count);
int StoReplaceTimeSignatureAt(ScoreStore* store, Point16 pagePoint, int numerator, int denominator, int headerFlags);
int StoDeleteSystemKeySignatureAt(ScoreStore* store, Point16 pagePoint);
int StoDeleteSystemTimeSignatureAt(ScoreStore* store, Point16 pagePoint);

// ---- Release, removal, copies, auxiliary store ----
int StoCountBlockUsers(ScoreHeaderBuffer* header, BlockHandle staff);
int StoReleaseStaffBlock(ScoreHeaderBuffer* header, ScoreStore* store);
int StoReleaseSystemBlock(ScoreHeaderBuffer* header, ScoreStore* store);
int StoReleasePageBlock(ScoreHeaderBuffer* header, ScoreStore* store);
int StoReleaseSectionBlock(ScoreHeaderBuffer* header, ScoreStore* store);
int StoFreeStoreVersion(ScoreHeaderBuffer* header);
void StoFreeScoreBlob(ScoreStore* store);
int StoRemoveStaff(ScoreHeaderBuffer* header, ScoreStore* store);
int StoRemoveSystem(ScoreHeaderBuffer* header, ScoreStore* store);
int StoRemovePage(ScoreHeaderBuffer* header, ScoreStore* store);
int StoRemoveSection(ScoreHeaderBuffer* header, ScoreStore* store);
int StoCopyScoreData(ScoreStore* target, ScoreStore* source);
int StoCopySectionFrom(ScoreHeaderBuffer* header, ScoreStore* target, int position, ScoreStore* source);
int StoCopyPageFrom(ScoreHeaderBuffer* header, ScoreStore* target, int position, ScoreStore* source);
int StoCopySystemFrom(ScoreHeaderBuffer* header, ScoreStore* target, int position, ScoreStore* source);
int StoShareStaffFrom(ScoreStore* target, int position, ScoreStore* source);
int StoCopySystemTree(ScoreHeaderBuffer* header, ScoreStore* target, ScoreStore* source);
int StoCopyPageTree(ScoreHeaderBuffer* header, ScoreStore* target, ScoreStore* source);
int StoCopySectionTree(ScoreHeaderBuffer* header, ScoreStore* target, ScoreStore* source);
int StoDuplicateBlock(BlockHandle& outHandle, std::uint8_t*& outPointer, BlockHandle handle,
                      const std::uint8_t* pointer, std::size_t size);
ScoreStore* StoCreateAuxStore(ScoreHeaderBuffer* header);
int StoFillAuxStore(ScoreHeaderBuffer* header);
int StoCopyScoreDataFromAux(ScoreHeaderBuffer* header);
int StoFreeAuxStore(ScoreHeaderBuffer* header);
int StoPlaceCursorsLike(ScoreStore* target, ScoreStore* source);
int StoFollowPreviousStore(ScoreHeaderBuffer* header);
int StoFollowIntoAux(ScoreHeaderBuffer* header);
// Frees the staff blocks of the buffer that no store and no holder names.
int StoCollectStaffBlocks(ScoreHeaderBuffer* header);

}  // namespace qv
