/*
 * A fixed-capacity queue of play records, kept encoded in one byte array.
 */
#include "timerlib/circular_buffer.h"

namespace qv::timer {

bool CircularBuffer::Put(const PlayRecord& r) {
  if (Full()) return false;
  // With capacity 4, head 3 and count 2, the slot is 1.
  const std::size_t slot = (m_head + m_count) % m_capacity;
  midi::EncodePlayRecord(r, m_bytes.data() + slot * midi::kPlayRecordSize);
  ++m_count;
  m_lastPut = r;
  return true;
}

std::optional<PlayRecord> CircularBuffer::Front() const {
  if (Empty()) return std::nullopt;
  return midi::DecodePlayRecord(m_bytes.data() + m_head * midi::kPlayRecordSize);
}

std::optional<PlayRecord> CircularBuffer::Take() {
  std::optional<PlayRecord> r = Front();
  if (r) {
    m_head = (m_head + 1) % m_capacity;
    --m_count;
  }
  return r;
}

void CircularBuffer::Clear() {
  // The bytes and m_lastPut stay; a zero count alone makes it empty.
  m_head = 0;
  m_count = 0;
}

}  // namespace qv::timer
