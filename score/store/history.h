#pragma once

// The edit history of a score and the snapshot files it keeps whole scores
// in. Recorders return 1 (or a pointer) when they recorded, 0 when nothing
// was recorded; StoUndo and StoRedo return the entry type they undid or
// redid, 0 when they did nothing.

#include <filesystem>
#include <memory>

#include "score/store/store_types.h"

namespace qv {

// ---- Snapshot files: every staff block's image, back to back ----
// Writes a new file in the private temporary folder and returns its path in
// `path`. File errors are thrown as FileException.
int StoWriteSnapshot(ScoreStore* store, std::filesystem::path& path);
// Reads a snapshot back into a store of the same structure. A file that does
// not match (short, long, or a bad block size) changes nothing and gives 0.
int StoReadSnapshot(ScoreStore* store, const std::filesystem::path& path);

// ---- Switches ----
void StoSetHistoryEnabled(ScoreHeaderBuffer* header, int value);
int StoSetHistoryRecording(ScoreHeaderBuffer* header, int value);
bool StoCanUndo(const ScoreHeaderBuffer* header);
bool StoCanRedo(const ScoreHeaderBuffer* header);

// ---- Recording ----
int StoTakeInitialSnapshot(ScoreHeaderBuffer* header);
int StoRecordScoreFile(ScoreHeaderBuffer* header);
ScoreStore* StoPushStoreVersion(ScoreHeaderBuffer* header);
// Copies cursor 0's open staff block.
int StoSaveBlockToHistory(ScoreHeaderBuffer* header);
int StoRecordStaff(ScoreHeaderBuffer* header);
int StoRecordSystem(ScoreHeaderBuffer* header, int type);
int StoRecordEdit(ScoreHeaderBuffer* header, int kind);
int StoRecordCursors(ScoreHeaderBuffer* header, int kind);
int StoCancelEdit(ScoreHeaderBuffer* header);

// ---- Undo and redo; `storeField` follows the store version made current ----
int StoUndo(ScoreHeaderBuffer* header, ScoreStore** storeField);
int StoRedo(ScoreHeaderBuffer* header, ScoreStore** storeField);

// ---- Dropping ----
int StoDropOldestHistoryEntry(ScoreHeaderBuffer* header);
int StoDropNewestEntry(ScoreHeaderBuffer* header);
void StoClearHistory(ScoreHeaderBuffer* header);
// Empties the history, frees every store version and the buffer.
void StoFreeHeaderBuffer(std::unique_ptr<ScoreHeaderBuffer>& header);

// Number of live history entries (after oldest up to newest).
int StoHistoryLength(const ScoreHeaderBuffer* header);

}  // namespace qv
