#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "scoredoc/recent_files.h"

namespace {

using namespace qv;
using namespace qv::scoredoc;
namespace fs = std::filesystem;

TEST(RecentFiles, NewestFirstWithoutRepeatsKeptInTheProfile) {
  const fs::path ini = fs::temp_directory_path() / ("scoredoc_recent_" + std::to_string(::getpid()) + ".ini");
  {
    Profile profile(ini);
    CRecentFileList list(profile);
    EXPECT_TRUE(list.Items().empty());
    EXPECT_EQ(list.MenuText(0), "");
    for (const char* p : {"/s/a.enf", "/s/b.enf", "/s/c.enf", "/s/d.enf", "/s/e.enf", "/s/../s/c.enf"}) list.Add(p);
    const std::vector<std::string> expected = {"/s/c.enf", "/s/e.enf", "/s/d.enf", "/s/b.enf"};
    EXPECT_EQ(list.Items(), expected);
    EXPECT_EQ(list.MenuText(0), "&1 c.enf");
    EXPECT_EQ(list.MenuText(4), "");
    list.Remove("/s/d.enf");
    profile.Sync();
  }
  Profile again(ini);
  CRecentFileList list(again);
  const std::vector<std::string> expected = {"/s/c.enf", "/s/e.enf", "/s/b.enf"};
  EXPECT_EQ(list.Items(), expected);
  fs::remove(ini);
}

}  // namespace
