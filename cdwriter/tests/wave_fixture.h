#pragma once

// PCM WAVE files made in code for the CD writer's tests.

#include <cstdint>
#include <filesystem>
#include <vector>

#include "platform/core/byte_order.h"
#include "platform/core/file.h"

namespace qv::cdw::test {

// `frames` frames of a rising ramp, so each sample's place can be checked.
inline void WriteWave(const std::filesystem::path& path, std::uint32_t rate, std::uint16_t channels, std::uint16_t bits,
                      std::uint32_t frames) {
  const std::uint32_t frameBytes = channels * bits / 8u;
  const std::uint32_t dataBytes = frames * frameBytes;
  ByteWriter w(ByteOrder::Little);
  w.bytes("RIFF", 4);
  w.u32(36 + dataBytes);
  w.bytes("WAVEfmt ", 8);
  w.u32(16);
  w.u16(1);
  w.u16(channels);
  w.u32(rate);
  w.u32(rate * frameBytes);
  w.u16(static_cast<std::uint16_t>(frameBytes));
  w.u16(bits);
  w.bytes("data", 4);
  w.u32(dataBytes);
  for (std::uint32_t f = 0; f < frames; ++f)
    for (std::uint16_t c = 0; c < channels; ++c) {
      if (bits == 8) w.u8(static_cast<std::uint8_t>(f & 0xFF));
      else w.u16(static_cast<std::uint16_t>(f + c * 1000));
    }
  auto bytes = w.take();
  WriteWholeFileAtomic(path, bytes.data(), bytes.size());
}

}  // namespace qv::cdw::test
