/*
 * Checks the command words that the spring tempo slider produces and how player and recorder
 * states map to button states, both without creating a window.
 */
#include <gtest/gtest.h>

#include "midi/views/transport_bar.h"

namespace qv::playback {
namespace {

TEST(SpringTempo, DraggingScalesAndReleasingSpringsBack) {
  // One spring runs through all the calls below, so each expectation depends on the position the
  // previous call left.
  CSpringTempo spring;
  EXPECT_EQ(spring.OnScroll(SB_LINEDOWN, 80), std::nullopt) << "a click on the track does not move it";
  EXPECT_EQ(spring.OnScroll(SB_PAGEDOWN, 80), std::nullopt);
  // A sits in bits 12 to 23 and B in the low 12 bits: 100 is 0x064 and 300 is 0x12C, which gives
  // 06412C below the 9D byte.
  EXPECT_EQ(spring.OnScroll(SB_THUMBTRACK, 0), 0x9D06412Cu) << "thumb at 0: A 100, B 300";
  EXPECT_EQ(spring.OnScroll(SB_THUMBTRACK, 100), 0x9D12C064u) << "thumb at 100: A 300, B 100";
  EXPECT_EQ(spring.OnScroll(SB_THUMBTRACK, 100), std::nullopt) << "no move, no message";
  EXPECT_EQ(spring.OnScroll(SB_THUMBPOSITION, 100), 0x9D064064u) << "released: back to 100 and 100";
  EXPECT_EQ(spring.Position(), kSpringRest);
  EXPECT_EQ(spring.OnScroll(SB_THUMBPOSITION, 50), std::nullopt) << "already resting";
}

TEST(TransportButtons, StatesFollowThePlayerAndRecorder) {
  const struct {
    TransportState state;
    TransportButtonStates shown;
  } cases[] = {
      {{}, {0, 0, 0}},
      {{true, false, false, false, false}, {1, 2, 0}},
      {{true, true, false, false, false}, {1, 1, 0}},
      {{false, false, true, false, true}, {1, 2, 1}},
      {{false, false, true, true, true}, {1, 1, 1}},
      {{false, false, false, false, true}, {0, 0, 1}},
  };
  for (const auto& c : cases) EXPECT_EQ(PlayTransportButtonStates(c.state), c.shown);
}

}  // namespace
}  // namespace qv::playback
