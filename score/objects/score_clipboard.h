#pragma once

// The score clipboard block ("EMFD"): the selected part of a score with the
// score's text styles. Little-endian, no magic and no version:
//
//   u16 S, S text styles of 132 bytes, one content group, a final 0.
//
// Group kinds: 1 staff-record chunks (the marked records of the staves of
// one system, shifted so that the leftmost starts at x = 0), 3 whole
// systems (count word, a compacted copy of the score tables, then each
// system image with its staff images), 5 a whole section with its pages.
//
// Blocks come from other programs' clipboards too, so the reader checks
// every count, size and offset before anything in the score changes; a
// block it cannot vouch for is refused with a reason.

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "score/objects/score_access.h"
#include "score/store/geometry.h"

namespace qv {

inline constexpr const char* kScoreClipFormat = "EMFD";

namespace clip {
// Kind bytes.
inline constexpr std::uint8_t kKindEnd = 0, kKindRecords = 1, kKindStaff = 2, kKindSystem = 3, kKindPage = 4,
                              kKindSection = 5;
// The compacted score tables behind the first system or section entry.
inline constexpr std::size_t kContextScoreRecord = 0, kContextPartTable = 98, kContextLayout = 13418,
                             kContextAssignments = 13858, kContextVoices = 19114, kContextSize = 20554;
// A staff-record chunk: kind, staff height (u16), clef (u32), key (s32).
inline constexpr std::size_t kChunkHeight = 1, kChunkClef = 3, kChunkKey = 7, kChunkRecords = 11, kChunkTail = 16;
// Selection marks of blocks (flag byte) and records (flags at byte 5).
inline constexpr std::uint8_t kMarkWhole = 0x80, kMarkHolds = 0x40, kRecordMarked = 0x01;
// Style "used" mark: bit 0 of the flags word.
inline constexpr std::uint32_t kStyleUsed = 1;
// The document's messages.
inline constexpr std::uint32_t kMsgLastPart = 44, kMsgLastSystem = 45, kMsgSetupDiffers = 24697;
// The keep-lyrics option of the document settings: clear, pasted voice
// groups lose their lyrics.
inline constexpr std::size_t kKeepLyricsByte = 38;
inline constexpr std::uint8_t kKeepLyricsBit = 0x08;
}  // namespace clip

// Old to new index of the staff sizes, parts and section staff positions
// the copied systems use; unused entries map to 0.
struct ClipIndexMaps {
  std::array<std::uint8_t, 16> size{};
  std::array<std::uint8_t, 256> part{};
  std::array<std::uint8_t, 36> position{};
};

// Merges staff sizes (a score record's table) and parts (a part table) of
// another score into the store's tables, an equal entry taken for its
// twin, and gives each entry its index there (positions map to
// themselves); false when a table lacks room.
bool ClipMergeScoreTables(ScoreStore* store, const std::uint8_t* sizes, const std::uint8_t* parts, ClipIndexMaps& maps);
// The staff size and part indices of a staff layout's entries (and with
// `positions` their section positions) renumbered by the maps.
void ClipRemapLayout(std::uint8_t* layout, const ClipIndexMaps& maps, bool positions);
// Where a record keeps the id that joins it to the other records of its
// object (a beam, tie, slur, line mark); 0 for records without one.
std::size_t ClipLinkWordOf(const std::uint8_t* record);

// ---- Copying ----
// The block for the score's selection (styles from `score`'s table), or
// empty when nothing is selected or a staff is damaged. Cursor 0 keeps its
// place.
std::vector<std::uint8_t> ClipWriteSelection(CScoreAccess& score);
// Puts the selection on the program clipboard: its length, 0 when nothing
// was copied.
std::size_t ClipCopySelection(CScoreAccess& score);

// ---- Reading ----
struct ClipStaffImage {
  std::size_t offset = 0;  // of the image (behind its kind byte)
  std::size_t size = 0;
};
struct ClipSystemImage {
  std::size_t offset = 0;  // of the 596-byte SystemBlock image
  std::vector<ClipStaffImage> staves;
};
struct ClipChunk {
  std::size_t offset = 0;  // of the chunk's kind byte
  int height = 0;
  std::uint32_t clef = 1;
  std::int32_t key = 0;
  std::size_t recordsBegin = 0, recordsEnd = 0;  // the record bytes
};
struct ClipBlock {
  std::vector<std::uint8_t> bytes;
  int kind = 0;
  int styleCount = 0;
  std::size_t contextOffset = 0;         // kinds 3 and 5
  std::size_t sectionOffset = 0;         // kind 5
  int declaredSystems = 0;               // kind 3: the count word
  std::vector<ClipSystemImage> systems;  // kinds 3 and 5, in order
  std::vector<ClipChunk> chunks;         // kind 1
};
// Parses and checks a whole block; false with a reason when it is damaged
// or not a score block.
bool ClipParseBlock(std::span<const std::uint8_t> bytes, ClipBlock& out, std::string& why);

// ---- Pasting ----
enum class ClipPasteStatus {
  kPasted,
  kNoBlock,       // nothing on the clipboard
  kDamaged,       // the block was refused; `message` says why
  kKindMismatch,  // the selection is of another kind than the block
  kSetupDiffers,  // the systems need a staff setup the score lacks
  kNoTarget,      // no staff to paste into
  kFailed,        // an insertion failed part way (what was inserted stays)
};
// A pasted chord that joined a voice group already in its staff: the staff's
// index in the system and the group's place among the staff's groups.
struct ClipJoinedChord {
  int staff = 0, chord = 0;
};
struct ClipPasteResult {
  ClipPasteStatus status = ClipPasteStatus::kNoBlock;
  int kind = 0;
  std::string message;
  std::vector<BlockHandle> systems;     // the pasted systems' blocks
  bool cleared = false;                 // replacing deleted records in the pasted range
  bool renumber = false;                // a deleted rest spanned measures: number them again
  std::vector<ClipJoinedChord> joined;  // chords to lay out again
};

// What the selection of cursor 0's section is (0 none, 1 records, 3
// systems, 5 the section) and where a paste replacing it goes: the page
// point of the leftmost marked record, or the marked system's top left.
// Cursor 3 is left on the target staff (records) or system.
int ClipFindPasteTarget(CScoreAccess& score, Point16& point);

// Opens in cursor 0 the staff of the page open there under the page point:
// the staff holding y, else the nearer of the two around it (the lower on
// a tie), else the first or last. False when the page has no system.
bool ClipLocateStaffAtPoint(CScoreAccess& score, Point16 point);
// Pasted systems go before the system open in cursor 0 when y lies in its
// upper half, else after it.
bool ClipPasteGoesBefore(CScoreAccess& score, int y);

// Inserts the block's systems beside the system open in cursor 0: before
// it when `before`. With `replace`, the open system and the ones after it,
// as many as the block holds, are marked; once all are in, every marked
// system of the page is removed (after a failure the marks are cleared).
// Without `keepLyrics` the pasted voice groups lose their lyrics.
ClipPasteResult ClipPasteSystems(CScoreAccess& score, const ClipBlock& block, bool before, bool replace,
                                 bool keepLyrics = true);
// Places the pasted systems of cursor 0's page right below the system
// before them and moves the systems after them down where they would
// overlap, keeping the smallest gap the page had between systems. False
// when the last system then passes the page's bottom margin.
bool ClipStackSystems(CScoreAccess& score, const std::vector<BlockHandle>& pasted);

// Inserts the chunks' records into cursor 0's staff and the staves below
// it, the leftmost at page x `x`. Replacing clears the range they fill first.
// `staffDone` runs on each staff that took records, open in cursor 0 (the
// editor lays its lyrics out again there).
ClipPasteResult ClipPasteRecords(CScoreAccess& score, const ClipBlock& block, int x, bool keepLyrics = true,
                                 bool replace = false, const std::function<void()>& staffDone = {});

// ---- Deleting ----
enum class ClipDeleteStatus { kNothing, kDeleted, kLastSystem, kLastPart };
// Removes the marked systems of cursor 0's section (never its last one),
// else the marked records of its staves. Marks are cleared.
ClipDeleteStatus ClipDeleteSelection(CScoreAccess& score);
// Clears every selection mark of cursor 0's section.
void ClipClearMarks(CScoreAccess& score);

}  // namespace qv
