#pragma once

// A circular buffer of 20-byte event records, kept as their byte images.

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/midi/play_record.h"

namespace qv::timer {

using midi::PlayRecord;

class CircularBuffer {
 public:
  explicit CircularBuffer(std::size_t capacity) : m_bytes(capacity * midi::kPlayRecordSize), m_capacity(capacity) {}

  std::size_t Capacity() const { return m_capacity; }
  std::size_t Count() const { return m_count; }
  bool Full() const { return m_count == m_capacity; }
  bool Empty() const { return m_count == 0; }

  // False when full.
  bool Put(const PlayRecord& r);
  std::optional<PlayRecord> Take();
  std::optional<PlayRecord> Front() const;
  // The record put last, while the buffer has seen one since the last Clear.
  const std::optional<PlayRecord>& LastPut() const { return m_lastPut; }
  void SetLastPut(std::optional<PlayRecord> r) { m_lastPut = r; }
  // Drops what is not taken yet.
  void Clear();

  int Direction() const { return m_direction; }
  void SetDirection(int d) { m_direction = d < 0 ? -1 : 1; }

 private:
  std::vector<std::uint8_t> m_bytes;
  std::size_t m_capacity;
  std::size_t m_head = 0;
  std::size_t m_count = 0;
  std::optional<PlayRecord> m_lastPut;
  int m_direction = 1;
};

}  // namespace qv::timer
