/*
 * Turns the transport's running, paused and armed flags into toolbar button states, and a spring
 * slider's position into a tempo command word. The button rule depends on the passed state alone,
 * while the slider object remembers its last position so that a repeated scroll message gives no
 * second word.
 */
#include "midi/playback/transport_bar.h"

#include <algorithm>

namespace qv::playback {

namespace {
constexpr std::uint32_t kCmdSpringTempo = 0x9D000000;
constexpr int kPercentAtRest = 100, kPercentPerStep = 4;
}  // namespace

TransportButtonStates PlayTransportButtonStates(const TransportState& s) {
  const bool running = (s.playerRunning && !s.playerPaused) || (s.recorderRunning && !s.recorderPaused);
  const bool paused = (s.playerRunning && s.playerPaused) || s.recorderPaused;
  // Running is tested first, so a paused player beside a running recorder still shows the second
  // button as running (2).
  return {running || paused ? 1 : 0, running ? 2 : (paused ? 1 : 0), s.recordArmed ? 1 : 0};
}

std::uint32_t PlaySpringTempoWord(int position) {
  const int p = std::clamp(position, 0, kSpringMax);
  // One percentage at most leaves 100: one step above rest gives a = 104 and b = 100, one step
  // below gives a = 100 and b = 104.
  const int a = kPercentAtRest + (p > kSpringRest ? kPercentPerStep * (p - kSpringRest) : 0);
  const int b = kPercentAtRest + (p < kSpringRest ? kPercentPerStep * (kSpringRest - p) : 0);
  return kCmdSpringTempo | static_cast<std::uint32_t>(a) << 12 | static_cast<std::uint32_t>(b);
}

std::optional<std::uint32_t> CSpringTempo::OnScroll(UINT code, int thumb) {
  int next;
  if (code == SB_THUMBTRACK) next = std::clamp(thumb, 0, kSpringMax);
  else if (code == SB_THUMBPOSITION) next = kSpringRest;
  else return std::nullopt;  // clicks on the track do not move a spring
  if (next == m_position) return std::nullopt;
  m_position = next;
  return PlaySpringTempoWord(next);
}

}  // namespace qv::playback
