/*
 * Edits in place the byte images that tell how staves stack on a page. A size table holds the
 * staff heights, and a layout entry refers to it by index, so a height is looked up when a total
 * is taken. The StaffLayout functions change the layout image alone, while SectionLayout shifts a
 * section's layout entries, assignments and voice records together, because one index must name
 * the same staff in all three. Functions that add or remove a staff write the new count after
 * moving the slots.
 */
#include "score/objects/staff_layout.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "score/store/voices.h"

namespace qv {

namespace {
// Three 16-bit words: lines, height, extra. The entries follow the table's 2-byte count, so word 1
// of entry 2 lies at 2 + 2 * 6 + 2 = 16.
constexpr std::size_t kSizeEntry = 6;

// A null table counts as empty and a damaged count is clamped to 0..16, so the loops below stay
// inside the table.
int SizeCount(const std::uint8_t* table) { return table ? std::clamp<int>(GetS16(table, 0), 0, kMaxStaffSizes) : 0; }
int SizeWord(const std::uint8_t* table, int i, int w) {
  return GetS16(table, 2 + static_cast<std::size_t>(i) * kSizeEntry + 2 * static_cast<std::size_t>(w));
}

std::uint8_t* SectionStaffLayout(std::uint8_t* section) { return section + layout::kSectionLayout; }
std::uint8_t* Assignment(std::uint8_t* section, int i) {
  return section + layout::kSectionAssignments + static_cast<std::size_t>(i) * kStaffAssignmentSize;
}
std::uint8_t* VoiceRecord(std::uint8_t* section, int i) {
  return section + layout::kSectionVoices + static_cast<std::size_t>(i) * 4 * kVoiceEntrySize;
}
// A staff owns four voice entries in a row, which move and copy as one piece.
constexpr std::size_t kVoiceRecordSize = 4 * kVoiceEntrySize;

std::uint16_t Flags(const std::uint8_t* e) { return Get16(e, layout::kEntryWord); }
void SetFlags(std::uint8_t* e, int v) { Set16(e, layout::kEntryWord, v); }

// Moves entries, assignments and voice records from `position` on down by one.
void OpenSectionSlot(std::uint8_t* section, int position, int count) {
  // The caller must have checked that count is below kMaxStaves, since the last staff moves into
  // slot `count`. The count word is left alone, and the slot at `position` keeps its old bytes
  // until the caller fills it. With position 1 and count 3, slots 1 and 2 move to 2 and 3.
  std::uint8_t* l = SectionStaffLayout(section);
  const auto n = static_cast<std::size_t>(count - position);
  std::memmove(StaffLayout::Entry(l, position + 1), StaffLayout::Entry(l, position), n * kStaffLayoutEntrySize);
  std::memmove(Assignment(section, position + 1), Assignment(section, position), n * kStaffAssignmentSize);
  std::memmove(VoiceRecord(section, position + 1), VoiceRecord(section, position), n * kVoiceRecordSize);
}
}  // namespace

// ---- Staff-size table ----

int ObjFindStaffSize(const std::uint8_t* table, int lines, int height, int extra) {
  const int want[3] = {lines, height, extra};
  for (int i = 0, n = SizeCount(table); i < n; ++i) {
    bool match = true;
    // The first entry that fits wins, so a search with wildcards depends on table order.
    for (int w = 0; w < 3 && match; ++w) match = want[w] < 0 || SizeWord(table, i, w) == want[w];
    if (match) return i;
  }
  return -1;
}

int ObjAddStaffSize(std::uint8_t* table, int lines, int height, int extra) {
  if (!table || lines < 1 || height < 1) return -1;
  // Equal sizes share one entry, which keeps the 16 places for sizes that differ. A negative extra
  // accepts an entry with the same lines and height, whatever its extra is.
  const int found = ObjFindStaffSize(table, lines, height, extra);
  if (found >= 0) return found;
  const int n = SizeCount(table);
  if (n >= kMaxStaffSizes) return -1;
  std::uint8_t* e = table + 2 + static_cast<std::size_t>(n) * kSizeEntry;
  Set16(e, 0, lines);
  Set16(e, 2, height);
  Set16(e, 4, extra);
  // Indices already stored in layouts stay valid, because a new size goes behind the existing
  // ones.
  Set16(table, 0, n + 1);
  return n;
}

// The line count must match exactly; only the height may differ. On a tie the earlier entry stays:
// for height 100, entries of 90 and 110 are both 10 away and the one listed first is returned. The
// result is -1 when no entry has that line count.
int ObjFindNearestStaffSize(const std::uint8_t* table, int height, int lines) {
  int best = -1, bestDistance = 0;
  for (int i = 0, n = SizeCount(table); i < n; ++i) {
    if (SizeWord(table, i, 0) != lines) continue;
    const int d = std::abs(SizeWord(table, i, 1) - height);
    if (best < 0 || d < bestDistance) best = i, bestDistance = d;
  }
  return best;
}

int ObjGetStaffSizeHeight(const std::uint8_t* table, int i) {
  return i >= 0 && i < SizeCount(table) ? SizeWord(table, i, 1) : 0;
}

// ---- StaffLayout ----

int StaffLayout::Count(const std::uint8_t* l) {
  // The word is read unsigned, so only the upper bound needs a check. Null gives 0, which lets
  // callers ask for the count before they test the pointer.
  return l ? std::min<int>(Get16(l, layout::kLayoutCount), kMaxStaves) : 0;
}
std::uint8_t* StaffLayout::Entry(std::uint8_t* l, int i) {
  return l + layout::kLayoutEntries + static_cast<std::size_t>(i) * kStaffLayoutEntrySize;
}
const std::uint8_t* StaffLayout::Entry(const std::uint8_t* l, int i) {
  return l + layout::kLayoutEntries + static_cast<std::size_t>(i) * kStaffLayoutEntrySize;
}

// Clearing the entry first leaves it with size index 0, position 0 and no group flags. The count
// is not touched; that is the caller's step.
void StaffLayout::WriteDefaultEntry(std::uint8_t* l, int i, int staffNumber) {
  std::uint8_t* e = Entry(l, i);
  std::memset(e, 0, kStaffLayoutEntrySize);
  e[layout::kEntryNumber] = static_cast<std::uint8_t>(staffNumber);
  Set16(e, layout::kEntryGap, 100);
}

int StaffLayout::AppendStaff(std::uint8_t* l, int staffNumber, bool keepGaps) {
  const int n = Count(l);
  if (!l || n >= kMaxStaves) return -1;
  if (n == 0) {
    WriteDefaultEntry(l, 0, staffNumber);
  } else {
    std::uint8_t* last = Entry(l, n - 1);
    std::uint8_t* fresh = Entry(l, n);
    // The new staff starts as a copy of the last one and so joins its groups. The bottom bits then
    // leave the old staff and the top bits leave the new one: a barline group of one staff, 0x007,
    // becomes 0x003 above and 0x005 below.
    std::memcpy(fresh, last, kStaffLayoutEntrySize);
    SetFlags(last, Flags(last) & group::kClearBottoms);
    SetFlags(fresh, Flags(fresh) & group::kClearTops);
    fresh[layout::kEntryNumber] = static_cast<std::uint8_t>(staffNumber);
    // The old last staff now stands between two others and takes the gap used above it, while the
    // new last staff keeps the copied one. Gaps 80, 120 become 80, 80, 120.
    if (keepGaps && n >= 2) Set16(last, layout::kEntryGap, Get16(Entry(l, n - 2), layout::kEntryGap));
  }
  Set16(l, layout::kLayoutCount, n + 1);
  return n;
}

int StaffLayout::InsertStaff(std::uint8_t* l, int position, int staffNumber) {
  const int n = Count(l);
  if (!l || n >= kMaxStaves) return -1;
  if (position < 0) position = 0;
  if (position >= n) return AppendStaff(l, staffNumber, true);
  // The slot at `position` still holds its old bytes after the move, so the new staff inherits
  // size and flags from the staff it pushes down.
  std::memmove(Entry(l, position + 1), Entry(l, position),
               static_cast<std::size_t>(n - position) * kStaffLayoutEntrySize);
  Set16(l, layout::kLayoutCount, n + 1);
  std::uint8_t* e = Entry(l, position);
  e[layout::kEntryNumber] = static_cast<std::uint8_t>(staffNumber);
  if (position > 0) {
    std::uint8_t* above = Entry(l, position - 1);
    SetFlags(above, Flags(above) & group::kClearBottoms);
    Set16(e, layout::kEntryGap, Get16(above, layout::kEntryGap));
    e[layout::kEntryPosition] = above[layout::kEntryPosition];
  }
  // The new staff takes over the top bits of the staff it displaced, which in turn keeps the
  // bottom bits: 0x007 becomes 0x003 here and 0x005 below.
  SetFlags(e, Flags(e) & group::kClearBottoms);
  std::uint8_t* below = Entry(l, position + 1);
  SetFlags(below, Flags(below) & group::kClearTops);
  return position;
}

int StaffLayout::RemoveStaff(std::uint8_t* l, int index) {
  const int n = Count(l);
  if (!l || index < 0 || index >= n) return -1;
  std::memmove(Entry(l, index), Entry(l, index + 1), static_cast<std::size_t>(n - 1 - index) * kStaffLayoutEntrySize);
  std::memset(Entry(l, n - 1), 0, kStaffLayoutEntrySize);
  Set16(l, layout::kLayoutCount, n - 1);
  // Staff numbers are rewritten to equal the index, so numbers given by the caller on insertion do
  // not survive a removal.
  for (int i = 0; i < n - 1; ++i) Entry(l, i)[layout::kEntryNumber] = static_cast<std::uint8_t>(i);
  return index;
}

int StaffLayout::GetHeight(const std::uint8_t* l, const std::uint8_t* sizeTable, bool withoutLastGap) {
  if (!l || !sizeTable) return 0;
  int h = 0;
  const int n = Count(l);
  for (int i = 0; i < n; ++i) {
    const std::uint8_t* e = Entry(l, i);
    // A size index outside the table adds no height, but the gap still counts. Heights 40, 40 with
    // gaps 100, 120 give 300, or 180 without the last gap.
    h += ObjGetStaffSizeHeight(sizeTable, e[layout::kEntrySize]) + Get16(e, layout::kEntryGap);
  }
  if (withoutLastGap && n > 0) h -= Get16(Entry(l, n - 1), layout::kEntryGap);
  return h;
}

void StaffLayout::RaisePartNumbers(std::uint8_t* l, int position) {
  for (int i = 0, n = Count(l); i < n; ++i) {
    std::uint8_t& part = Entry(l, i)[layout::kEntryPosition];
    // The comparison is strict, so staves of the part at `position` keep their number: parts 0, 1,
    // 2 with position 0 become 0, 2, 3.
    if (part > position) ++part;
  }
}

// ---- SectionLayout ----

int SectionLayout::CopyStaffFrom(std::uint8_t* section, int position, const std::uint8_t* source, int sourceIndex) {
  // `source` must be a different block from `section`, because the slots are shifted before the
  // source staff is read. The result is the old staff count, not the position written, and -1
  // leaves the section unchanged.
  if (!section || !source) return -1;
  std::uint8_t* l = SectionStaffLayout(section);
  const int n = StaffLayout::Count(l);
  const std::uint8_t* sl = source + layout::kSectionLayout;
  if (n >= kMaxStaves || sourceIndex < 0 || sourceIndex >= StaffLayout::Count(sl)) return -1;
  position = std::clamp(position, 0, n);
  OpenSectionSlot(section, position, n);
  // The staves pushed down get their new index as position; those above the opening keep what they
  // have.
  for (int i = position + 1; i <= n; ++i)
    StaffLayout::Entry(l, i)[layout::kEntryPosition] = static_cast<std::uint8_t>(i);
  std::memcpy(StaffLayout::Entry(l, position), StaffLayout::Entry(sl, sourceIndex), kStaffLayoutEntrySize);
  std::memcpy(Assignment(section, position),
              source + layout::kSectionAssignments + static_cast<std::size_t>(sourceIndex) * kStaffAssignmentSize,
              kStaffAssignmentSize);
  std::memcpy(VoiceRecord(section, position),
              source + layout::kSectionVoices + static_cast<std::size_t>(sourceIndex) * kVoiceRecordSize,
              kVoiceRecordSize);
  // The copied entry brought the position it had in the source, which has to give way to its place
  // here.
  StaffLayout::Entry(l, position)[layout::kEntryPosition] = static_cast<std::uint8_t>(position);
  Set16(l, layout::kLayoutCount, n + 1);
  return n;
}

}  // namespace qv
