#pragma once

// Object records of a staff: the type table, sizes, walking, insertion,
// object ids and cross-staff counts. Record offsets count from the start of
// the staff's record area.

#include <cstdint>
#include <initializer_list>

#include "score/store/geometry.h"
#include "score/store/record_tags.h"
#include "score/store/store_types.h"

namespace qv {

inline constexpr int kObjectTypeCount = 48;
struct ObjectType {
  RecordTag tag;
  std::uint8_t length;
};
const ObjectType& StoObjectType(int type);
int StoFindObjectType(const std::uint8_t* record);
int StoFindTagType(RecordTag tag);
bool StoIsKnownTag(const std::uint8_t* p);
void StoInitRecordHeader(std::uint8_t* record, int type);
int StoGetRecordLength(const std::uint8_t* record);
bool StoTagIs(const std::uint8_t* record, RecordTag tag);
// The record carries one of the tags.
bool StoTagIsAnyOf(const std::uint8_t* record, std::initializer_list<RecordTag> tags);
bool StoHasRect(const std::uint8_t* record);

// Sizes of the nested runs of a chord, bounded by `end` (the record bytes of
// the staff, measured from `record`): 0 when the record is not of the kind.
int StoGetNoteItemSize(const std::uint8_t* note, int end);
int StoGetStemGroupSize(const std::uint8_t* stem, int end);
int StoGetVoiceRecordSize(const std::uint8_t* vertical, int end);
int StoGetRecordSize(const std::uint8_t* record, int end);

int StoGetRecordRight(const std::uint8_t* record);
int StoGetRecordX(ScoreStore* store, int cursor, int offset);
// The x of the start (same first three tag characters) with the link id.
int StoFindSpanStart(const std::uint8_t* staffBlock, RecordTag endTag, int linkId);

std::uint8_t* StoGetStaffRecords(ScoreStore* store, int cursor);
std::uint8_t* StoRewindStaff(ScoreStore* store, int cursor);
std::uint8_t* StoGetCurrentRecord(ScoreStore* store, int cursor);
std::uint8_t* StoNextRecord(ScoreStore* store, int cursor);
std::uint8_t* StoNextTopRecord(ScoreStore* store, int cursor);
int StoAdvanceRecord(ScoreStore* store, int cursor);
int StoSetCurrentRecord(ScoreStore* store, int cursor, int offset);
int StoSetCurrentNote(ScoreStore* store, int cursor, int voice, int stem, int note);
int StoGetCurrentRecordOffset(ScoreStore* store, int cursor);
int StoGetCurrentVoiceOffset(ScoreStore* store, int cursor);
int StoGetCurrentStemOffset(ScoreStore* store, int cursor);
int StoGetCurrentNoteOffset(ScoreStore* store, int cursor);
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

int StoUpdateCrossStaffCounts(ScoreStore* store, int cursor);
int StoUpdateNeighbourCrossCounts(ScoreStore* store, int cursor);
int StoAdjustCrossStaffCount(ScoreStore* store, int cursor, int oldFlags, int newFlags);

}  // namespace qv
