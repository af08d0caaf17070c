#pragma once

// The numbers that place staves on a page: the score's staff-size table, the
// StaffLayout image of a section or system (top to bottom: size, gap, part,
// voices and group flags of each staff) and the section's staff area, where
// the layout, the staff assignments and the voice-playback records move in
// step. All work on the byte images in place.

#include <cstdint>

#include "score/store/store_types.h"

namespace qv {

// Staff-size table: a count (0 to 16) and 16 entries of lines, height, extra.
inline constexpr int kMaxStaffSizes = 16;
// A negative argument matches any value of that word.
int ObjFindStaffSize(const std::uint8_t* table, int lines, int height, int extra);
int ObjAddStaffSize(std::uint8_t* table, int lines, int height, int extra);
int ObjFindNearestStaffSize(const std::uint8_t* table, int height, int lines);
// Height of size entry i, 0 for an index outside the table.
int ObjGetStaffSizeHeight(const std::uint8_t* table, int i);

// Group flags: barline, bracket and brace groups of member, top and bottom bits.
namespace group {
inline constexpr std::uint16_t kBarline = 0x001, kBarlineTop = 0x002, kBarlineBottom = 0x004;
inline constexpr std::uint16_t kBracket = 0x010, kBracketTop = 0x020, kBracketBottom = 0x040;
inline constexpr std::uint16_t kBrace = 0x100, kBraceTop = 0x200, kBraceBottom = 0x400;
inline constexpr std::uint16_t kAll = 0x777, kClearTops = 0xfddd, kClearBottoms = 0xfbbb, kClearAll = 0xf888;
}  // namespace group

struct StaffLayout {
  static int Count(const std::uint8_t* l);
  static std::uint8_t* Entry(std::uint8_t* l, int i);
  static const std::uint8_t* Entry(const std::uint8_t* l, int i);
  static void WriteDefaultEntry(std::uint8_t* l, int i, int staffNumber);

  // Each returns the index it wrote or -1 when the layout would pass 36.
  static int AppendStaff(std::uint8_t* l, int staffNumber, bool keepGaps);
  static int InsertStaff(std::uint8_t* l, int position, int staffNumber);
  static int RemoveStaff(std::uint8_t* l, int index);
  static int GetHeight(const std::uint8_t* l, const std::uint8_t* sizeTable, bool withoutLastGap);
  static void RaisePartNumbers(std::uint8_t* l, int position);
};

// The staff area of a SectionBlock (`section` is the block image).
struct SectionLayout {
  static int CopyStaffFrom(std::uint8_t* section, int position, const std::uint8_t* source, int sourceIndex);
};

}  // namespace qv
