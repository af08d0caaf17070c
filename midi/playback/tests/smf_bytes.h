#pragma once

// Small Standard MIDI Files built in memory for the playback and document
// tests: each track is a list of (delta, bytes) events, closed with an end
// of track.

#include <cstdint>
#include <utility>
#include <vector>

namespace qv::playback::test {

using Bytes = std::vector<std::uint8_t>;
using TrackEvents = std::vector<std::pair<std::uint32_t, Bytes>>;

inline void PutVlq(Bytes& out, std::uint32_t v) {
  Bytes rev{static_cast<std::uint8_t>(v & 0x7F)};
  while (v >>= 7) rev.push_back(static_cast<std::uint8_t>(0x80 | (v & 0x7F)));
  out.insert(out.end(), rev.rbegin(), rev.rend());
}

inline void PutBig(Bytes& out, std::uint32_t v, int n) {
  for (int i = n - 1; i >= 0; --i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

inline Bytes SmfFile(std::uint16_t format, const std::vector<TrackEvents>& tracks, std::uint16_t division = 96) {
  Bytes out{'M', 'T', 'h', 'd'};
  PutBig(out, 6, 4);
  PutBig(out, format, 2);
  PutBig(out, static_cast<std::uint32_t>(tracks.size()), 2);
  PutBig(out, division, 2);
  for (const TrackEvents& t : tracks) {
    Bytes body;
    for (const auto& [delta, bytes] : t) {
      PutVlq(body, delta);
      body.insert(body.end(), bytes.begin(), bytes.end());
    }
    body.insert(body.end(), {0, 0xFF, 0x2F, 0});
    out.insert(out.end(), {'M', 'T', 'r', 'k'});
    PutBig(out, static_cast<std::uint32_t>(body.size()), 4);
    out.insert(out.end(), body.begin(), body.end());
  }
  return out;
}

// 120 beats a minute in 4/4 (192 ticks a second at 96 ticks a quarter), then
// C, E and G of a quarter, a quarter and a half on channel 1.
inline Bytes ThreeNoteSong() {
  return SmfFile(0, {{{0, {0xFF, 0x51, 3, 0x07, 0xA1, 0x20}},
                      {0, {0xFF, 0x58, 4, 4, 2, 24, 8}},
                      {0, {0x90, 60, 100}},
                      {96, {0x80, 60, 0}},
                      {0, {0x90, 64, 100}},
                      {96, {0x80, 64, 0}},
                      {0, {0x90, 67, 100}},
                      {192, {0x80, 67, 0}}}});
}

}  // namespace qv::playback::test
