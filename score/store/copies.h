#pragma once

// Releasing, removing and copying blocks between store versions; the
// auxiliary store.

#include <cstdint>
#include <span>

#include "score/store/store_types.h"

namespace qv {

int StoCountBlockUsers(ScoreHeaderBuffer* header, BlockHandle staff);
int StoReleaseStaffBlock(ScoreHeaderBuffer* header, ScoreStore* store);
int StoReleaseSectionBlock(ScoreHeaderBuffer* header, ScoreStore* store);
int StoFreeStoreVersion(ScoreHeaderBuffer* header);
void StoFreeScoreBlob(ScoreStore* store);
// The tempo curve's bytes; empty when the score has none or its block
// cannot be read.
std::span<const std::uint8_t> StoGetTempoCurve(ScoreStore* store);
// Replaces the tempo curve with a copy of `bytes` (none when empty). False,
// and the curve held kept, when the bytes exceed its 16-bit size or no
// block can be had.
bool StoSetTempoCurve(ScoreStore* store, std::span<const std::uint8_t> bytes);
int StoRemoveStaff(ScoreHeaderBuffer* header, ScoreStore* store);
int StoRemoveSystem(ScoreHeaderBuffer* header, ScoreStore* store);
int StoRemovePage(ScoreHeaderBuffer* header, ScoreStore* store);
int StoRemoveSection(ScoreHeaderBuffer* header, ScoreStore* store);
int StoCopyScoreData(ScoreStore* target, ScoreStore* source);
int StoCopySectionFrom(ScoreHeaderBuffer* header, ScoreStore* target, int position, ScoreStore* source);
int StoCopyPageFrom(ScoreHeaderBuffer* header, ScoreStore* target, int position, ScoreStore* source);
int StoCopySystemFrom(ScoreHeaderBuffer* header, ScoreStore* target, int position, ScoreStore* source);
int StoShareStaffFrom(ScoreStore* target, int position, ScoreStore* source);
// The staff open in the source's cursor 3 as a block of its own, owned by
// `header`: the source may belong to another score.
int StoCopyStaffFrom(ScoreHeaderBuffer* header, ScoreStore* target, int position, ScoreStore* source);
// The tree open in the source's cursor 3 after the target's cursor 0 one.
// The staves are shared with the source (another version of the same
// score), or with `ownStaves` copied (a source of another score).
int StoCopySystemTree(ScoreHeaderBuffer* header, ScoreStore* target, ScoreStore* source, bool ownStaves = false);
int StoCopyPageTree(ScoreHeaderBuffer* header, ScoreStore* target, ScoreStore* source, bool ownStaves = false);
int StoCopySectionTree(ScoreHeaderBuffer* header, ScoreStore* target, ScoreStore* source, bool ownStaves = false);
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
