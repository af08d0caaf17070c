#pragma once

// PCM WAVE files made in code for the CD writer's tests.

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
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

// A "LIST" chunk of `type` holding text chunks (each text with its zero,
// padded to even).
inline std::vector<std::uint8_t> ListChunk(const char* type,
                                           const std::vector<std::pair<const char*, std::string>>& texts) {
  ByteWriter body(ByteOrder::Little);
  body.bytes(type, 4);
  for (const auto& [id, text] : texts) {
    const std::uint32_t size = static_cast<std::uint32_t>(text.size() + 1);
    body.bytes(id, 4);
    body.u32(size);
    body.bytes(text.c_str(), size);
    if (size & 1) body.u8(0);
  }
  std::vector<std::uint8_t> b = body.take();
  ByteWriter w(ByteOrder::Little);
  w.bytes("LIST", 4);
  w.u32(static_cast<std::uint32_t>(b.size()));
  w.bytes(b.data(), b.size());
  return w.take();
}

// A mono 8-bit WAVE file of `frames` frames with `list` before or after its
// samples (an odd frame count pads the data chunk).
inline void WriteWaveWithList(const std::filesystem::path& path, std::uint32_t frames,
                              const std::vector<std::uint8_t>& list, bool listFirst) {
  ByteWriter w(ByteOrder::Little);
  const std::uint32_t padded = frames + (frames & 1);
  w.bytes("RIFF", 4);
  w.u32(static_cast<std::uint32_t>(36 + padded + list.size()));
  w.bytes("WAVEfmt ", 8);
  w.u32(16);
  w.u16(1);
  w.u16(1);
  w.u32(8000);
  w.u32(8000);
  w.u16(1);
  w.u16(8);
  if (listFirst) w.bytes(list.data(), list.size());
  w.bytes("data", 4);
  w.u32(frames);
  for (std::uint32_t f = 0; f < padded; ++f) w.u8(f < frames ? 0x80 : 0);
  if (!listFirst) w.bytes(list.data(), list.size());
  auto bytes = w.take();
  WriteWholeFileAtomic(path, bytes.data(), bytes.size());
}

}  // namespace qv::cdw::test
