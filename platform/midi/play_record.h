#pragma once

// The 20-byte event record exchanged with the timer library's circular
// buffers: five little-endian 32-bit fields.

#include <cstdint>

#include "platform/core/byte_order.h"
#include "platform/core/midi_time.h"

namespace qv::midi {

constexpr std::uint32_t kNoReference = 0xFFFFFFFF;
constexpr std::size_t kPlayRecordSize = 20;

struct PlayRecord {
  std::int32_t time = 0;  // ticks, the lead-in offset included
  std::uint32_t forwardMessage = 0;
  std::uint32_t backwardMessage = 0;
  std::uint32_t forwardReference = kNoReference;
  std::uint32_t backwardReference = kNoReference;
  bool operator==(const PlayRecord&) const = default;
};

inline void EncodePlayRecord(const PlayRecord& r, std::uint8_t* out) {
  PutU32LE(out, static_cast<std::uint32_t>(r.time));
  PutU32LE(out + 4, r.forwardMessage);
  PutU32LE(out + 8, r.backwardMessage);
  PutU32LE(out + 12, r.forwardReference);
  PutU32LE(out + 16, r.backwardReference);
}

inline PlayRecord DecodePlayRecord(const std::uint8_t* in) {
  return {static_cast<std::int32_t>(GetU32LE(in)), GetU32LE(in + 4), GetU32LE(in + 8), GetU32LE(in + 12),
          GetU32LE(in + 16)};
}

// Message word: bit 31 set means a library command in bits 24-31.
inline bool IsCommand(std::uint32_t word) { return (word & 0x80000000u) != 0; }
inline std::uint8_t CommandOf(std::uint32_t word) { return static_cast<std::uint8_t>(word >> 24); }
inline int PortOf(std::uint32_t word) { return static_cast<int>(word >> 24 & 0x7F); }
constexpr int kMaskPort = 127;  // "the devices of the second argument"

}  // namespace qv::midi
