// The zoom window's options and source list, apart from any window.
#include "imagedoc/zoom_window.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>

namespace qv {
namespace {

std::set<HWND> g_live;
bool IsLive(HWND h) { return g_live.count(h) != 0; }

TEST(ZoomStateTest, SelectingARecordReplacesOnlyItsGroup) {
  struct Case {
    std::uint32_t before;
    int record;
    std::uint32_t after;
    int result;
  };
  const Case cases[] = {
      {kZoomDefaultFlags, 4, 0x10102, 4},           // Zoom 2x keeps source and mouse bits
      {0x10102, 1, 0x10202, 1},                     // the notation source
      {0x10202, 8, 0x20202, 8},                     // follow clicks
      {0x10104 | kZoomSkipRefresh, 3, 0x18101, 3},  // the skip bit is in no group
      {0x10104, 2, 0x10104, -1},                    // a separator
      {0x10104, 10, 0x10104, -1},
      {0x10104, -1, 0x10104, -1},
  };
  for (const Case& c : cases) {
    ZoomState state;
    state.SetFlags(c.before);
    EXPECT_EQ(state.SelectRecord(c.record), c.result) << c.record;
    EXPECT_EQ(state.Flags(), c.after) << c.record;
  }
}

TEST(ZoomStateTest, FactorsAndRecordsFollowTheFlags) {
  ZoomState state;
  EXPECT_EQ(state.ZoomFactor(), 3);
  EXPECT_NE(state.IsRecordSet(0), 0u);
  EXPECT_EQ(state.IsRecordSet(1), 0u);
  EXPECT_EQ(state.IsRecordSet(2), 0u);  // separator
  EXPECT_EQ(state.IsRecordSet(42), 0u);
  state.SelectRecord(3);
  EXPECT_EQ(state.ZoomFactor(), 1);
  state.SelectRecord(4);
  EXPECT_EQ(state.ZoomFactor(), 2);
}

TEST(ZoomStateTest, ASkippedRefreshIsDroppedOnce) {
  ZoomState state;
  state.SkipNextRefresh();
  EXPECT_FALSE(state.TakeRefresh());
  EXPECT_EQ(state.Flags(), kZoomDefaultFlags);
  EXPECT_TRUE(state.TakeRefresh());
}

TEST(ZoomStateTest, SourcesKeepTheMostRecentFirst) {
  g_live = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  ZoomState state(IsLive);
  for (HWND h = 1; h <= 8; ++h) EXPECT_EQ(state.PushSource(h), static_cast<int>(h));
  // A ninth drops the oldest.
  EXPECT_EQ(state.PushSource(9), 8);
  EXPECT_EQ(state.SourceAt(0), 9u);
  EXPECT_EQ(state.SourceAt(7), 2u);
  // Pushing the first again changes nothing; one further back moves up
  // without being listed twice.
  EXPECT_EQ(state.PushSource(9), 8);
  EXPECT_EQ(state.PushSource(5), 8);
  EXPECT_EQ(state.SourceAt(0), 5u);
  EXPECT_EQ(state.SourceAt(1), 9u);
  std::set<HWND> listed;
  for (std::size_t i = 0; i < ZoomState::kMaxSources; ++i) listed.insert(state.SourceAt(i));
  EXPECT_EQ(listed.size(), ZoomState::kMaxSources);

  EXPECT_EQ(state.RemoveSource(9), 7);
  EXPECT_EQ(state.SourceAt(1), 8u);
  EXPECT_EQ(state.SourceAt(7), 0u);
  EXPECT_EQ(state.RemoveSource(42), 7);  // not listed: nothing changes

  state.RememberView(6);
  EXPECT_EQ(state.SourceAt(0), 6u);
  EXPECT_EQ(state.SourceAt(3), 5u);

  // A window that is gone ends the count and is passed over for painting.
  g_live.erase(6);
  EXPECT_EQ(state.PushSource(8), 1);
  EXPECT_EQ(state.FirstLiveSource(), 8u);
  state.RemoveSource(8);
  EXPECT_EQ(state.FirstLiveSource(), 7u);
}

TEST(ZoomStateTest, RectanglesMoveBackIntoTheWorkArea) {
  const CRect area{0, 30, 1400, 1000};
  struct Case {
    CRect in, out;
  };
  const Case cases[] = {
      {{1300, 100, 1556, 356}, {1144, 100, 1400, 356}},  // past the right edge
      {{100, 900, 356, 1156}, {100, 744, 356, 1000}},    // past the bottom
      {{-50, 0, 206, 256}, {0, 30, 256, 286}},           // left and above
      {{100, 100, 356, 356}, {100, 100, 356, 356}},      // inside
  };
  for (const Case& c : cases) {
    const CRect r = ZoomFitRect(c.in, area);
    EXPECT_EQ(r, c.out) << c.in.left << "," << c.in.top;
  }
  // Larger than the area: the left and top edges stay visible.
  EXPECT_EQ(ZoomFitRect({0, 0, 2000, 2000}, area).TopLeft(), CPoint(0, 30));
  EXPECT_EQ(ZoomDefaultRect(area), CRect(1144, 30, 1400, 286));
}

TEST(ZoomSettingsTest, PlaceAndOptionsComeBackAndOddValuesAreRefused) {
  const auto file = std::filesystem::temp_directory_path() /
                    ("qv-zoom-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + ".ini");
  {
    Profile profile(file);
    EXPECT_FALSE(ZoomLoadSettings(profile).rect.has_value());  // nothing kept yet
    EXPECT_EQ(ZoomLoadSettings(profile).flags, std::uint32_t{kZoomDefaultFlags});
    ZoomSaveSettings(profile, CRect{-40, 20, 216, 276}, 0x20201 | kZoomSkipRefresh);
    const ZoomStored back = ZoomLoadSettings(profile);
    ASSERT_TRUE(back.rect.has_value());
    EXPECT_EQ(*back.rect, (CRect{-40, 20, 216, 276}));
    EXPECT_EQ(back.flags, 0x20201u);

    const struct {
      int flags;
      std::uint32_t read;
    } flagCases[] = {{0x10103, 0x10104}, {0x30102, 0x10102}, {0x10002, 0x10102}, {-1, kZoomDefaultFlags}};
    for (const auto& c : flagCases) {
      profile.WriteInt("Settings", "ZoomWndFlags", c.flags);
      EXPECT_EQ(ZoomLoadSettings(profile).flags, c.read) << std::hex << c.flags;
    }
    const std::uint8_t shortRect[6] = {1, 0, 2, 0, 3, 0};
    profile.WriteBinary("Settings", "ZoomWndRect", shortRect, sizeof shortRect);
    EXPECT_FALSE(ZoomLoadSettings(profile).rect.has_value());
    ZoomSaveSettings(profile, CRect{10, 10, 10, 50}, kZoomDefaultFlags);
    EXPECT_FALSE(ZoomLoadSettings(profile).rect.has_value());
  }
  std::filesystem::remove(file);
}

}  // namespace
}  // namespace qv
