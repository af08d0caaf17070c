/*
 * Keeps the measures of a song in a vector and finds them by index, tick or flag. Tick lookup
 * relies on the records being in time order. SetAt stores a record as given, while the extend
 * methods continue from the last record and also set the end tick; growth stops at kMaxCount in
 * each of them.
 */
#include "midi/model/measure_map.h"

#include <algorithm>

namespace qv::midi {

namespace {

// Room for `count` records, growing twice over (up to the cap) so that
// maps extended a measure at a time stay linear.
void Reserve(std::vector<CMidMeasure>& records, std::int64_t count) {
  const auto wanted = static_cast<std::size_t>(count);
  const auto cap = static_cast<std::size_t>(CMeasureMap::kMaxCount);
  // Reserving only the wanted count could reallocate and copy the whole map for every measure
  // added.
  if (wanted > records.capacity()) records.reserve(std::max(wanted, std::min(2 * records.capacity(), cap)));
}

}  // namespace

const CMidMeasure& CMeasureMap::GetMeasure(int i) const {
  static const CMidMeasure kDefault{};
  return IsValid(i) ? m_records[static_cast<std::size_t>(i)] : kDefault;
}

int CMeasureMap::FindMeasure(std::int64_t tick, int fromIndex) const {
  if (fromIndex < 0) fromIndex = 0;
  // A measure's end belongs to the next one: with measures 0-96 and 96-192, tick 96 gives index 1.
  int i = fromIndex;
  while (i < Count() && m_records[static_cast<std::size_t>(i)].End() <= tick) ++i;
  if (i >= Count() || m_records[static_cast<std::size_t>(i)].start > tick) return -1;
  return i;
}

int CMeasureMap::FindFlag(std::uint8_t mask) const {
  for (int i = 0; i < Count(); ++i)
    if (m_records[static_cast<std::size_t>(i)].flags & mask) return i;
  return -1;
}

int CMeasureMap::SetAt(const CMidMeasure& record, int index) {
  if (index < 0) index = Count();
  if (index >= kMaxCount) return -1;
  // An index past the end fills the gap with default records, whose start is kUnsetTime.
  if (index >= Count()) m_records.resize(static_cast<std::size_t>(index) + 1);
  m_records[static_cast<std::size_t>(index)] = record;
  return index;
}

bool CMeasureMap::Truncate(int newCount) {
  if (newCount < 0 || newCount >= Count()) return false;
  m_records.resize(static_cast<std::size_t>(newCount));
  return true;
}

bool CMeasureMap::ExtendToTime(std::int64_t tick) {
  if (m_records.empty()) return false;
  CMidMeasure c = m_records.back();
  c.visits = 0;
  std::int64_t s = c.start;
  bool any = false;
  // A far tick appends up to kMaxCount measures: room for them at once.
  if (s < tick && c.length > 0)
    Reserve(m_records, std::min<std::int64_t>(Count() + (tick - s) / c.length + 1, kMaxCount));
  while (s < tick && c.length > 0 && Count() < kMaxCount) {
    // With a last start of 192, length 96 and tick 400, this appends starts 288, 384 and 480.
    s += c.length;
    // Keeps start plus length within 32 bits and below kUnsetTime.
    if (s > 0x7FFFFFFE - static_cast<std::int64_t>(c.length)) break;
    c.start = static_cast<std::int32_t>(s);
    m_records.push_back(c);
    any = true;
  }
  m_endTick = static_cast<std::int32_t>(s + c.length);
  return any;
}

bool CMeasureMap::ExtendToCount(int n) {
  n = std::min(n, kMaxCount);
  if (m_records.empty() || n <= Count()) return false;
  CMidMeasure c = m_records.back();
  c.visits = 0;
  Reserve(m_records, n);
  while (Count() < n) {
    c.start += static_cast<std::int32_t>(c.length);
    m_records.push_back(c);
  }
  m_endTick = c.End();
  return true;
}

void CMeasureMap::ResetPlayState() {
  for (CMidMeasure& m : m_records) {
    m.passCounter = 0;
    // kNoJump contains the kTaken bit, so clearing it there would turn "no jump" into the target
    // 0x7FFF.
    if (m.jumpTarget < CMidMeasure::kNoJump) m.jumpTarget &= static_cast<std::uint16_t>(~CMidMeasure::kTaken);
  }
}

}  // namespace qv::midi
