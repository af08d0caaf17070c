#pragma once

// The score's header buffer, its store versions and the blocks of the tree:
// allocation, lookup and insertion.
// Functions that stand on a place take the store and a cursor number 0..3.
// Seeks and closes return the level reached or 0; other functions return 1
// (or a pointer) on success and 0 (or null) on failure.

#include <cstdint>

#include "score/store/geometry.h"
#include "score/store/record_tags.h"
#include "score/store/store_types.h"

namespace qv {

std::unique_ptr<ScoreHeaderBuffer> StoAllocHeaderBuffer();
ScoreStore* StoCreateStore(ScoreHeaderBuffer* header);
BlockHandle StoAllocSectionBlock();
BlockHandle StoAllocPageBlock();
BlockHandle StoAllocSystemBlock();
std::uint8_t* StoLockBlock(BlockHandle h);

ScoreStore* StoGetCurrentStore(ScoreHeaderBuffer* header);
ScoreStore* StoGetPreviousStore(ScoreHeaderBuffer* header);
ScoreStore* StoGetAuxStore(ScoreHeaderBuffer* header);
// The store given, or the active score's current store when null.
ScoreStore* StoResolveStore(ScoreStore* store);
std::uint8_t* StoGetScoreRecord(ScoreStore* store);
std::uint8_t* StoGetPartTable(ScoreStore* store);
std::uint8_t* StoGetLevelImageRef(ScoreStore* store, int cursor);
std::uint8_t* StoFindLevelImageRef(ScoreStore* store, int cursor);
std::uint8_t* StoGetStaffLayout(ScoreStore* store, int cursor);
std::uint8_t* StoFindStaffLayout(ScoreStore* store, int cursor);
bool StoGetSystemRect(ScoreStore* store, int cursor, Rect16& out);
bool StoGetStaffRect(ScoreStore* store, int cursor, Rect16& out);
const char* StoGetPageImagePath(ScoreStore* store, int cursor);
int StoGetPageImageNumber(ScoreStore* store, int cursor);
int StoSetPageImageNumber(ScoreStore* store, int cursor, int number);
int StoGetImageWidth(const std::uint8_t* imageRef);
int StoGetImageHeight(const std::uint8_t* imageRef);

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

}  // namespace qv
