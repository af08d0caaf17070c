/*
 * Keeps a staff block's strings in a pool that grows down from the block's end towards the
 * records. A string's number is its distance from that end, so it stays valid when strings are
 * added or the block grows, but deleting one shifts all later strings and the records naming them
 * must be renumbered. Lookups go through Find, which checks the entry against the pool. Add may
 * replace the block, so pointers taken before it must be fetched again.
 */
#include "score/objects/staff_strings.h"

#include <algorithm>
#include <cstring>

#include "score/store/record_tags.h"
#include "score/store/store_internal.h"

namespace qv {

namespace {

int Size(const std::uint8_t* block) { return Get16(block, layout::kStaffSize); }
int PoolSize(const std::uint8_t* block) { return Get16(block, layout::kStaffPoolSize); }

// Pool words are signed: a damaged pool size outside the area counts as none.
bool PoolSane(const std::uint8_t* block) {
  // Even an empty pool holds 4 bytes, the two words that the next string will take over.
  const int pool = PoolSize(block);
  return pool >= 4 && pool <= Size(block) - static_cast<int>(kStaffHeaderSize);
}

}  // namespace

std::uint8_t* CStaffStrings::GetBlock() const {
  if (!m_access || m_cursor < 0 || m_cursor > 3) return nullptr;
  return m_access->GetStaffBlock(m_cursor);
}

std::uint8_t* CStaffStrings::Find(int n) const {
  std::uint8_t* block = GetBlock();
  // Below 4 the entry's own words would pass the block's end.
  if (!block || !PoolSane(block) || n < 4 || n > PoolSize(block)) return nullptr;
  std::uint8_t* entry = block + Size(block) - n;
  // The entry's text must lie inside the pool, below its own words.
  const int length = Get16(entry, 0);
  // A length covers the text, its closing zero and the two words, so 5 is the least. The spare
  // words at the pool's lower end are refused too, as any length there would pass the pool size.
  if (length < 5 || n + length > PoolSize(block)) return nullptr;
  return entry;
}

const char* CStaffStrings::GetText(int n) const {
  std::uint8_t* entry = Find(n);
  if (!entry) return nullptr;
  return reinterpret_cast<const char*>(entry - Get16(entry, 0) + 4);
}

int CStaffStrings::Add(std::string_view text) {
  std::uint8_t* block = GetBlock();
  if (!block || !PoolSane(block) || text.size() > 0x7fff) return 0;
  const int length = static_cast<int>(text.size()) + 5;
  ScoreStore* store = m_access->GetStore();
  // The free space must stay larger than the entry, and growing repeats until it is or fails.
  // Sizes are read after the loop because they belong to the final block.
  while (Get16(block, layout::kStaffFree) <= length) {
    if (!StoGrowStaffBlock(store, m_cursor)) break;
    block = GetBlock();
  }
  if (!block || length >= Get16(block, layout::kStaffFree)) return 0;
  const int pool = PoolSize(block);
  std::uint8_t* p = block + Size(block) - pool;
  // The spare words move down to make room and their old place becomes the new entry's words. In a
  // pool of 4, "ab" has length 7, gets number 4 and leaves a pool of 11, so the next string is
  // number 11. As numbers start at 4, 0 can mean failure.
  std::memmove(p - length, p, 4);
  Set16(p, 0, length);
  Set16(p, 2, 0);
  std::memcpy(p - length + 4, text.data(), text.size());
  p[-1] = 0;
  Set16(block, layout::kStaffFree, Get16(block, layout::kStaffFree) - length);
  Set16(block, layout::kStaffPoolSize, pool + length);
  return pool;
}

int CStaffStrings::Delete(int n) {
  std::uint8_t* entry = Find(n);
  if (!entry) return 0;
  std::uint8_t* block = GetBlock();
  const int length = Get16(entry, 0);
  const int pool = PoolSize(block);
  std::uint8_t* start = block + Size(block) - pool;
  // Moves the later strings and the spare words up over the deleted entry. With strings 4 (length
  // 7) and 11 (length 6) in a pool of 17, deleting 4 moves 10 bytes up by 7, and string 11 becomes
  // 4.
  std::memmove(start + length, start, static_cast<std::size_t>(pool - length - n + 4));
  std::memset(start, 0, static_cast<std::size_t>(length));
  Set16(block, layout::kStaffFree, Get16(block, layout::kStaffFree) + length);
  Set16(block, layout::kStaffPoolSize, pool - length);
  RenumberAfter(n, length);
  return length;
}

int CStaffStrings::RenumberAfter(int n, int length) {
  std::uint8_t* block = GetBlock();
  if (!block) return 0;
  detail::StaffView view(block);
  int changed = 0;
  detail::ForEachRecord(view, [&](int off, const std::uint8_t* rec) {
    std::size_t field = 0;
    if (detail::TagEq(rec, kTagText)) field = 16;
    else if (detail::TagEq(rec, kTagVrte) || detail::TagEq(rec, kTagGrcn)) field = 22;
    if (!field || off + static_cast<int>(field) + 2 > view.used) return;
    std::uint8_t* w = view.records + off + field;
    const int number = GetS16(w, 0);
    // A record naming the deleted string itself is not changed; its owner must clear or replace
    // that number.
    if (number > n) {
      Set16(w, 0, number - length);
      ++changed;
    }
  });
  return changed;
}

int CStaffStrings::ReplaceText(int n, const char* text) {
  int number = 0;
  if (text) number = n > 0 ? SetText(n, text) : Add(text);
  else if (n > 0) Delete(n);
  return number > 0 ? number : 0;
}

int CStaffStrings::SetText(int n, std::string_view text) {
  if (n < 1) return 0;
  if (text.empty()) {
    Delete(n);
    return 0;
  }
  std::uint8_t* entry = Find(n);
  if (!entry) return 0;
  const int length = Get16(entry, 0);
  // Text of equal length is overwritten in place, so number, style and closing zero all stay.
  if (static_cast<int>(text.size()) + 5 == length) {
    std::memcpy(entry - length + 4, text.data(), text.size());
    return n;
  }
  const int style = Get16(entry, 2);
  // The new string goes in first, so that a failure keeps the old one, and
  // the record goes on naming it.
  const int added = Add(text);
  if (!added) return n;
  Delete(n);
  // With strings 4 (length 7) and 11 in a pool of 17, replacing 4 adds number 17, which the
  // deletion turns into 10. The caller must store this result, as its record still holds the old
  // number.
  const int number = added - length;  // moved up by the deleted entry
  if (std::uint8_t* fresh = Find(number)) Set16(fresh, 2, style);
  return number;
}

// A 0 may mean style 0, no such string or, with rangeCheck, a style outside the style table.
int CStaffStrings::GetStyle(int n, bool rangeCheck) const {
  const std::uint8_t* entry = Find(n);
  if (!entry) return 0;
  const int style = GetS16(entry, 2);
  if (rangeCheck && (style < 0 || style >= m_access->GetTextStyles().GetSize())) return 0;
  return style;
}

int CStaffStrings::SetStyle(int n, int style) {
  std::uint8_t* entry = Find(n);
  if (!entry || style < 0 || style >= m_access->GetTextStyles().GetSize()) return 0;
  Set16(entry, 2, style);
  return style;
}

}  // namespace qv
