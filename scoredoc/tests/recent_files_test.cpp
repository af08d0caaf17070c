/*
 * Checks the list of recently opened files and its menu entries: files are added to a list backed
 * by a profile in the temporary directory, then read back through a second profile or through the
 * menu update.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/ui/cmd_target.h"
#include "scoredoc/recent_files.h"

namespace {

using namespace qv;
using namespace qv::scoredoc;
namespace fs = std::filesystem;

// The list holds four paths and compares them in normal form. After five files it is e, d, c, b,
// with a pushed out; /s/../s/c.enf is then taken as c and moves to the front, giving c, e, d, b.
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
    // The removal has to reach the file before the second profile reads it.
    profile.Sync();
  }
  Profile again(ini);
  CRecentFileList list(again);
  const std::vector<std::string> expected = {"/s/c.enf", "/s/e.enf", "/s/b.enf"};
  EXPECT_EQ(list.Items(), expected);
  fs::remove(ini);
}

// The File menu shows the files there are, else one greyed placeholder.
TEST(RecentFiles, MenuShowsTheFilesOrOneGreyedPlaceholder) {
  const fs::path ini = fs::temp_directory_path() / ("scoredoc_recent_menu_" + std::to_string(::getpid()) + ".ini");
  fs::remove(ini);  // a profile of an earlier run writes its file when it goes
  Profile profile(ini);
  CRecentFileList list(profile);
  struct Item {
    bool enabled;
    std::string text;
    bool operator==(const Item&) const = default;
  };
  // A menu item's state; one given no text is not shown.
  struct MenuItemUI : CCmdUI {
    std::string shown;
    void SetText(const std::string& text) override { shown = text; }
  };
  auto menu = [&list] {
    std::vector<Item> items;
    // Every id of the range is asked, as a menu would do; entries left without text drop out, so
    // an empty list yields just the placeholder.
    for (UINT id = kCmdRecentFirst; id <= kCmdRecentLast; ++id) {
      MenuItemUI ui;
      ui.m_nID = id;
      UpdateRecentFileItem(list, &ui);
      if (!ui.shown.empty()) items.push_back({ui.enabled(), ui.shown});
    }
    return items;
  };
  EXPECT_EQ(menu(), (std::vector<Item>{{false, "Recent File"}}));
  list.Add("/s/a.enf");
  list.Add("/s/b.enf");
  EXPECT_EQ(menu(), (std::vector<Item>{{true, "&1 b.enf"}, {true, "&2 a.enf"}}));
  fs::remove(ini);
}

}  // namespace
