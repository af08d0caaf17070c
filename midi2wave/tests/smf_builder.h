#pragma once

// Small MIDI files made in code for the tests, tools and benchmarks.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/core/byte_order.h"

namespace qv::m2w::test {

inline void PutVarLen(std::vector<std::uint8_t>& out, std::uint32_t v) {
  std::uint8_t tmp[4];
  int n = 0;
  do {
    tmp[n++] = static_cast<std::uint8_t>(v & 0x7F);
    v >>= 7;
  } while (v);
  while (n--) out.push_back(static_cast<std::uint8_t>(tmp[n] | (n ? 0x80 : 0)));
}

inline std::vector<std::uint8_t> Chunk(const char* id, const std::vector<std::uint8_t>& body, ByteOrder order) {
  ByteWriter w(order);
  w.bytes(id, 4);
  w.u32(static_cast<std::uint32_t>(body.size()));
  w.bytes(body.data(), body.size());
  if (order == ByteOrder::Little && body.size() % 2) w.u8(0);
  return w.take();
}

// A format 0 file of one track's events.
inline std::vector<std::uint8_t> FormatZeroFile(std::uint16_t division, const std::vector<std::uint8_t>& events) {
  ByteWriter h(ByteOrder::Big);
  h.bytes("MThd", 4);
  h.u32(6);
  h.u16(0);
  h.u16(1);
  h.u16(division);
  std::vector<std::uint8_t> file = h.take();
  auto track = Chunk("MTrk", events, ByteOrder::Big);
  file.insert(file.end(), track.begin(), track.end());
  return file;
}

// A format 0 song at 480 ticks per quarter and `bpm`: a piano plays one note
// of `noteTicks` after another for `notes` notes, then the track ends.
inline std::vector<std::uint8_t> MakeSong(int notes, std::uint32_t noteTicks = 480, int bpm = 120) {
  std::vector<std::uint8_t> t;
  std::uint32_t usPerQuarter = 60000000u / static_cast<std::uint32_t>(bpm);
  t.insert(t.end(), {0x00, 0xFF, 0x51, 0x03, static_cast<std::uint8_t>(usPerQuarter >> 16),
                     static_cast<std::uint8_t>(usPerQuarter >> 8), static_cast<std::uint8_t>(usPerQuarter)});
  t.insert(t.end(), {0x00, 0xC0, 0x00});
  for (int i = 0; i < notes; ++i) {
    auto key = static_cast<std::uint8_t>(60 + (i * 5) % 24);
    t.insert(t.end(), {0x00, 0x90, key, 100});
    PutVarLen(t, noteTicks);
    t.insert(t.end(), {0x80, key, 0});
  }
  t.insert(t.end(), {0x00, 0xFF, 0x2F, 0x00});
  return FormatZeroFile(480, t);
}

// A format 0 song at `division` ticks per quarter whose track begins with
// `meta` (FF, type, length, data) and then plays `notes` notes of `noteTicks`.
inline std::vector<std::uint8_t> MakeSongWithMeta(const std::vector<std::uint8_t>& meta, std::uint16_t division = 96,
                                                  std::uint32_t noteTicks = 96, int notes = 1) {
  std::vector<std::uint8_t> t{0x00};
  t.insert(t.end(), meta.begin(), meta.end());
  for (int i = 0; i < notes; ++i) {
    t.insert(t.end(), {0x00, 0x90, 60, 100});
    PutVarLen(t, noteTicks);
    t.insert(t.end(), {0x80, 60, 0});
  }
  t.insert(t.end(), {0x00, 0xFF, 0x2F, 0x00});
  return FormatZeroFile(division, t);
}

// The song wrapped as a RIFF MIDI (".rmi") file, with a chunk before the data.
inline std::vector<std::uint8_t> WrapRmi(const std::vector<std::uint8_t>& smf) {
  std::vector<std::uint8_t> body{'R', 'M', 'I', 'D'};
  auto info = Chunk("INFO", {'x', 'y', 'z'}, ByteOrder::Little);
  auto data = Chunk("data", smf, ByteOrder::Little);
  body.insert(body.end(), info.begin(), info.end());
  body.insert(body.end(), data.begin(), data.end());
  ByteWriter w(ByteOrder::Little);
  w.bytes("RIFF", 4);
  w.u32(static_cast<std::uint32_t>(body.size()));
  w.bytes(body.data(), body.size());
  return w.take();
}

}  // namespace qv::m2w::test
