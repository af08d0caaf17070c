/*
 * Decodes the header of a WAVE file into plain fields that a test can compare, reading
 * little-endian values in file order.
 */
#pragma once

// Reading back what the capture object wrote, and making writes fail.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/core/byte_order.h"
#include "platform/core/file.h"
#include "tests/support/file_size_limit.h"

namespace qv::cap::test {

struct WaveFields {
  std::uint32_t riffSize, fmtSize, factValue, dataSize;
  std::uint16_t tag, channels, blockAlign, bits;
  std::uint32_t rate, avgBytes;
  std::string riff, wave, fmt, fact, data;
};

// The layout is fixed: a 16-byte fmt body ends at offset 36, where fact must start, and the last
// field ends at 56. fmtSize is stored but not used for skipping.
inline WaveFields ReadWaveFields(const std::vector<std::uint8_t>& b) {
  ByteReader r(b, ByteOrder::Little);
  WaveFields f{};
  f.riff = r.fixedString(4);
  f.riffSize = r.u32();
  f.wave = r.fixedString(4);
  f.fmt = r.fixedString(4);
  f.fmtSize = r.u32();
  f.tag = r.u16();
  f.channels = r.u16();
  f.rate = r.u32();
  f.avgBytes = r.u32();
  f.blockAlign = r.u16();
  f.bits = r.u16();
  f.fact = r.fixedString(4);
  // Skips the fact chunk's size so that the next read gets its body.
  r.u32();
  f.factValue = r.u32();
  f.data = r.fixedString(4);
  f.dataSize = r.u32();
  return f;
}

using FileSizeLimit = ::qv::test::FileSizeLimit;

}  // namespace qv::cap::test
