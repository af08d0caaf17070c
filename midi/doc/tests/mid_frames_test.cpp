#include <gtest/gtest.h>

#include "midi/doc/mid_frames.h"

namespace qv::mididoc {
namespace {

TEST(PaneLayout, ControllerPaneTakesAQuarterAndKeepsItsShare) {
  EXPECT_EQ(MidSplitPaneHeights(403).top, 303);
  EXPECT_EQ(MidSplitPaneHeights(403).bottom, 100);
  EXPECT_EQ(MidSplitPaneHeights(3).bottom, 0);
  // Growing by 100 pixels: the piano roll takes about three quarters.
  const int top = MidResizedTopPane(303, 100, 403, 503);
  EXPECT_NEAR(top, 378, 1);
  EXPECT_EQ(MidResizedTopPane(303, 0, 403, 503), 403) << "no controller pane: the top takes it all";
  EXPECT_EQ(MidResizedTopPane(10, 10, 400, 0), 0) << "never negative";
}

}  // namespace
}  // namespace qv::mididoc
