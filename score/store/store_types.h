#pragma once

// The score store: a tree of movable blocks in five levels (score, section,
// page, system, staff). Section, page, system and staff blocks are byte
// images with fixed layouts (they go into snapshots and clipboard blocks);
// the offsets below are those of the images, little-endian.

#include <array>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/core/byte_order.h"
#include "platform/core/global_block.h"
#include "score/store/geometry.h"

namespace qv {

// Cursor levels.
inline constexpr int kLevelNone = 0;
inline constexpr int kLevelScore = 16;
inline constexpr int kLevelSection = 32;
inline constexpr int kLevelPage = 64;
inline constexpr int kLevelSystem = 128;
inline constexpr int kLevelStaff = 256;

inline constexpr int kMaxSections = 32;
inline constexpr int kMaxPages = 64;
inline constexpr int kMaxSystems = 36;
inline constexpr int kMaxStaves = 36;
inline constexpr int kSeekNext = 32767;

inline constexpr int kStoreRingSize = 8;

// Fixed image sizes.
inline constexpr std::size_t kScoreRecordSize = 98;
inline constexpr std::size_t kPartTableSize = 13320;
inline constexpr std::size_t kPartEntrySize = 52;
inline constexpr int kMaxParts = 256;
inline constexpr std::size_t kImageRefSize = 24;
inline constexpr std::size_t kStaffLayoutSize = 440;
inline constexpr std::size_t kStaffLayoutEntrySize = 12;
inline constexpr std::size_t kStaffAssignmentSize = 146;
inline constexpr std::size_t kVoiceEntrySize = 10;
inline constexpr std::size_t kSectionBlockSize = 7570;
inline constexpr std::size_t kPageBlockSize = 430;
inline constexpr std::size_t kSystemBlockSize = 596;
inline constexpr std::size_t kStaffHeaderSize = 44;
inline constexpr std::size_t kStaffBlockInitialSize = 1024;
inline constexpr std::size_t kStaffBlockGrowth = 1024;

namespace layout {
// PartTable
inline constexpr std::size_t kPartCount = 0, kPartTemplateSet = 4, kPartEntries = 8;
// Part entry
inline constexpr std::size_t kPartNumber = 0, kPartName = 2, kPartAbbrev = 28, kPartProgram = 40, kPartSecond = 42,
                             kPartSettings = 44, kPartByte = 48;
// The key that notes of fixed pitch play (inside the settings word).
inline constexpr std::size_t kPartFixedKey = 46;
// StaffLayout
inline constexpr std::size_t kLayoutInUse = 0, kLayoutWord1 = 2, kLayoutWord2 = 4, kLayoutCount = 6, kLayoutEntries = 8;
// StaffLayout entry
inline constexpr std::size_t kEntryFlag = 0, kEntryPosition = 1, kEntryNumber = 2, kEntrySize = 3, kEntryParts = 4,
                             kEntryGap = 8, kEntryWord = 10;
// Staff assignment
inline constexpr std::size_t kAssignPart = 0, kAssignName = 2, kAssignLabel = 130;
// SectionBlock
inline constexpr std::size_t kSectionFlags = 0, kSectionOptions = 3, kSectionImageRef = 4, kSectionLayout = 28,
                             kSectionAssignments = 468, kSectionVoices = 5724, kSectionWord = 7164, kSectionByte = 7166,
                             kSectionVoiceLimit = 7167, kSectionName = 7168, kSectionLabel = 7296,
                             kSectionPageCount = 7312, kSectionPages = 7314;
// PageBlock
inline constexpr std::size_t kPageFlags = 0, kPageImageRef = 2, kPageImagePath = 26, kPageImageNumber = 282,
                             kPageSystemCount = 284, kPageSystems = 286;
// SystemBlock
inline constexpr std::size_t kSystemFlags = 0, kSystemLayout = 2, kSystemRect = 442, kSystemStaffCount = 450,
                             kSystemStaves = 452;
// StaffBlock header
inline constexpr std::size_t kStaffFlags = 0, kStaffRect = 8, kStaffWord16 = 16, kStaffWord18 = 18, kStaffWord20 = 20,
                             kStaffVoiceCounts = 22, kStaffFromAbove = 30, kStaffFromBelow = 32, kStaffSize = 34,
                             kStaffFree = 36, kStaffUsed = 38, kStaffRecordBytes = 40, kStaffPoolSize = 42;
// ImageRef words
inline constexpr std::size_t kImageInUse = 0, kImageDescribed = 2, kImageResolution = 8, kImageWidth = 12,
                             kImageHeight = 14, kImageTopMargin = 16, kImageBottomMargin = 18, kImageLeftMargin = 20,
                             kImageRightMargin = 22;
}  // namespace layout

// Little-endian field access inside block images whose bounds the caller knows.
inline std::uint8_t Get8(const std::uint8_t* p, std::size_t off) { return p[off]; }
inline std::uint16_t Get16(const std::uint8_t* p, std::size_t off) { return GetU16LE(p + off); }
inline std::int16_t GetS16(const std::uint8_t* p, std::size_t off) {
  return static_cast<std::int16_t>(GetU16LE(p + off));
}
inline std::uint32_t Get32(const std::uint8_t* p, std::size_t off) { return GetU32LE(p + off); }
inline void Set16(std::uint8_t* p, std::size_t off, int v) { PutU16LE(p + off, static_cast<std::uint16_t>(v)); }
inline void Set32(std::uint8_t* p, std::size_t off, std::uint32_t v) { PutU32LE(p + off, v); }

// Offsets count from the start of the staff's record area (block byte 44).
struct StaffRecordCursor {
  std::int16_t prevVoice = 0;
  std::int16_t voice = 0;
  std::int16_t stem = 0;
  std::int16_t note = 0;
  std::int16_t prevRecord = 0;
  std::int16_t current = 0;
  std::uint8_t* address = nullptr;
};

struct StoreCursor {
  int level = kLevelNone;
  int section = -1, page = -1, system = -1, staff = -1;
  BlockHandle hSection = 0, hPage = 0, hSystem = 0, hStaff = 0;
  std::uint8_t* pSection = nullptr;
  std::uint8_t* pPage = nullptr;
  std::uint8_t* pSystem = nullptr;
  std::uint8_t* pStaff = nullptr;
  std::array<StaffRecordCursor, kMaxStaves> records{};
};

// Eleven words: four indexes, the six offsets of the open staff's record
// cursor, the current record offset once more.
struct CursorPosition {
  std::int16_t section = -1, page = -1, system = -1, staff = -1;
  std::int16_t prevVoice = 0, voice = 0, stem = 0, note = 0, prevRecord = 0, current = 0;
  std::int16_t current2 = 0;
};

struct ChannelState {
  std::uint8_t nextRow = 0;
  std::uint8_t nextChannel = 0;
  std::int16_t direction = 0;
  std::uint8_t spare = 0;
  std::int8_t soloRow = -1;
  std::uint8_t soloChannel = 255;
  std::array<std::array<std::uint8_t, 16>, 32> cellUse{};
  std::array<std::uint8_t, 32> rowSettings{};
  std::uint8_t playbackByte = 0;
};

struct ScoreHeaderBuffer;

// The edit history's rings. Each data ring's live slots are those after its
// tail up to its newest; the first live slot is the baseline the oldest
// change is compared against and is not undone itself.
inline constexpr int kHistorySize = 150;
inline constexpr int kBlockRingSize = 128;
inline constexpr int kCursorRingSize = 64;
inline constexpr int kFileRingSize = 16;

// History entry types.
inline constexpr int kEntryStoreVersion = 16;
inline constexpr int kEntryScoreFile = 32;
inline constexpr int kEntryCursors = 64;
inline constexpr int kEntrySystem = 128;
inline constexpr int kEntryTwoSystems = 256;
inline constexpr int kEntryStaff = 512;

struct RingIndex {
  std::int16_t tail = 0, current = 0, newest = 0;
};

struct HistoryBlockCopy {
  std::vector<std::uint8_t> image;  // the whole staff block as it was
  int storeSlot = -1;
  StoreCursor cursor0;  // cursor 0 standing on that staff
};

struct HistoryCursorCopy {
  bool used = false;
  std::array<CursorPosition, 3> cursors{};
  // The tempo curve on the other side of the edit: before it while the edit
  // is done, after it while undone (a renumbering inside the edit moves it).
  std::vector<std::uint8_t> tempoCurve;
  // Every section's voice table and the channel state as the edit found and
  // as it left them; empty when not taken.
  std::vector<std::uint8_t> voicesBefore, voicesAfter;
};

// A fresh history holds one entry (type 16, the first store version) and
// empty baseline slots in the data rings.
struct EditHistory {
  EditHistory() { types[0] = kEntryStoreVersion; }
  std::array<std::uint16_t, kHistorySize> types{};
  std::int16_t oldest = kHistorySize - 1, current = 0, newest = 0;
  bool canUndo = false, canRedo = false;
  RingIndex blockRing{kBlockRingSize - 1, 0, 0};
  RingIndex cursorRing{kCursorRingSize - 1, 0, 0};
  RingIndex fileRing{kFileRingSize - 1, 0, 0};
  std::array<HistoryBlockCopy, kBlockRingSize> blocks;
  std::array<HistoryCursorCopy, kCursorRingSize> cursors;
  std::array<std::string, kFileRingSize> files;
  std::array<std::vector<std::uint8_t>, kFileRingSize> fileTempoCurves;  // the curve as each file was written
  std::array<std::vector<std::uint8_t>, kFileRingSize> fileVoiceTables;  // and the voice tables
};

struct ScoreStore {
  ScoreStore();
  ~ScoreStore();
  ScoreStore(const ScoreStore&) = delete;
  ScoreStore& operator=(const ScoreStore&) = delete;

  std::array<std::uint8_t, kScoreRecordSize> scoreRecord{};
  std::array<std::uint8_t, kPartTableSize> partTable{};
  std::array<StoreCursor, 4> cursors{};
  std::array<std::uint8_t, kImageRefSize> imageRef{};
  std::int16_t sectionCount = 0;
  std::array<BlockHandle, kMaxSections> sections{};
  std::array<char, 48> title{};
  std::array<char, 48> artist{};
  std::int16_t tempo = 0;
  std::int16_t measureNumberOffset = 0;
  std::int16_t pageOffset = 0;  // added to page numbers for display
  std::uint16_t tempoBeatUnit = 4;
  std::uint16_t tempoCurveSize = 0;
  BlockHandle tempoCurve = 0;
  std::uint8_t* tempoCurvePtr = nullptr;
  ChannelState channels;

  ScoreHeaderBuffer* header = nullptr;  // the buffer whose ring holds this store

  // Object ids the score's records named when last looked at, with those
  // handed out since (one bit per id), and the staff blocks' print then.
  std::vector<std::uint64_t> idsInUse;
  std::uint64_t idsPrint = 0;
};

struct ScoreHeaderBuffer {
  ScoreHeaderBuffer();
  ~ScoreHeaderBuffer();
  ScoreHeaderBuffer(const ScoreHeaderBuffer&) = delete;
  ScoreHeaderBuffer& operator=(const ScoreHeaderBuffer&) = delete;

  std::int32_t historyEnabled = 0;
  std::int32_t recordNow = 0;

  // Store ring (modulo 8).
  std::int16_t storeFreeing = 0;
  std::int16_t storeTail = 0;
  std::int16_t storeCurrent = 0;
  std::int16_t storeNewest = 0;
  std::array<std::unique_ptr<ScoreStore>, kStoreRingSize> stores;
  std::unique_ptr<ScoreStore> aux;
  std::array<std::string, kStoreRingSize> versionFiles;

  EditHistory history;

  std::uint16_t state = 0;  // 16: freeing the auxiliary store; 512: clearing the history

  // Every staff block made for this score; blocks that no store names any
  // more are freed by StoCollectStaffBlocks and the rest with the buffer.
  std::set<BlockHandle> staffBlocks;
  // Staff blocks some other holder (the edit history) keeps alive.
  std::multiset<BlockHandle> heldStaffBlocks;
};

inline constexpr std::uint16_t kStateFreeingAux = 16;
inline constexpr std::uint16_t kStateClearingHistory = 512;

}  // namespace qv
