#pragma once

// Shared by the files of the score's clipboard: the block's sizes and the
// record walks and table merges that writing, reading and pasting all use.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "score/objects/score_access.h"
#include "score/objects/score_clipboard.h"
#include "score/store/cursors.h"
#include "score/store/record_fields.h"
#include "score/store/records/barline.h"
#include "score/store/records/clef.h"
#include "score/store/records/key.h"

namespace qv::clip::detail {

constexpr int kScratch = 3;
constexpr std::size_t kStyleCountSize = 2;
constexpr std::size_t kStaffSizeEntry = 6, kStaffSizeSlots = 16;
constexpr std::size_t kSectionTablesSize = kStaffLayoutSize + kMaxStaves * kStaffAssignmentSize + 1440;
constexpr std::size_t kRecordFlags = record_field::kFlags, kRecordLength = record_field::kLength;
constexpr std::size_t kBarlineWordA = barl_field::kLinkId, kBarlineWordB = barl_field::kMeasureNumber;
constexpr std::size_t kTextStyleWord = 20, kTextWritten = 22;
constexpr std::size_t kClefCode = clef_field::kCode, kKeyKind = kysg_field::kKind, kKeyCount = kysg_field::kCount;
constexpr std::uint8_t kKeyFlats = kysg_field::kFlats, kClefCodeMask = clef_field::kCodeMask;
constexpr int kMinStaffBlock = static_cast<int>(kStaffHeaderSize) + 36;
// A copied cross-staff arpeggio: it came from the first or the last staff.
constexpr std::uint8_t kArpgCopiedFirst = 0x40, kArpgCopiedLast = 0x80;
constexpr int kStaffEndRecordSize = 18;

// The records of a staff block from offset 0 to the staff-end record, each a
// known tag of its own length; false when the chain is broken.
struct RecordRef {
  int offset, length;
};
bool WalkStaffRecords(const std::uint8_t* block, std::size_t blockSize, std::vector<RecordRef>* out);

int LayoutCount(const std::uint8_t* layout);
bool IsStaffFrame(const std::uint8_t* r);
int FirstMarkedWithBox(const StoreCursor& c);
void RemapLayout(std::uint8_t* layout, const ClipIndexMaps& maps, bool positions);
std::size_t WrittenSize(const std::uint8_t* p, std::size_t room);
std::vector<int> MergeStyles(CScoreAccess& score, const ClipBlock& block);
std::size_t LinkWordOf(const std::uint8_t* r);

}  // namespace qv::clip::detail
