// The store walkers.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "score/store/tests/store_fixture.h"
#include "score/store/walkers.h"

namespace qv::test {
namespace {

// Writes each place as section.page.system.staff and a space, so expected strings end in a space;
// levels below the walked one show as -1.
std::string Places(const std::vector<StoPlace>& places) {
  std::string out;
  for (const StoPlace& p : places)
    out += std::to_string(p.section) + "." + std::to_string(p.page) + "." + std::to_string(p.system) + "." +
           std::to_string(p.staff) + " ";
  return out;
}

// The first system lands on page 0 with two staves, the second on page 1 with one.
struct TwoPagesFixture : StoreFixture {
  TwoPagesFixture() {
    BuildSystem({0, 1});
    BuildSystem({0});
  }
};

TEST(StoreWalkers, VisitEveryPlaceInOrderAndStop) {
  TwoPagesFixture f;
  std::vector<StoPlace> pages, systems, staves;
  EXPECT_TRUE(StoForEachPage(f.store, 1, [&](const StoPlace& p) { pages.push_back(p); }));
  EXPECT_EQ(Places(pages), "0.0.-1.-1 0.1.-1.-1 ");
  EXPECT_TRUE(StoForEachSystem(f.store, 1, [&](const StoPlace& p) { systems.push_back(p); }));
  EXPECT_TRUE(StoForEachStaff(f.store, 1, [&](const StoPlace& p) {
    // Cursor 1 must already stand on the staff while its visitor runs.
    EXPECT_EQ(StoGetStaffIndex(f.store, 1), p.staff);
    staves.push_back(p);
  }));
  EXPECT_EQ(Places(systems), "0.0.0.-1 0.1.0.-1 ");
  EXPECT_EQ(Places(staves), "0.0.0.0 0.0.0.1 0.1.0.0 ");

  // A visitor that answers false ends the walk where it stands.
  int visits = 0;
  // The visitor answers true at count 1 and false at 2, so the second staff of the first system is
  // the last one visited.
  EXPECT_FALSE(StoForEachStaff(f.store, 1, [&](const StoPlace&) { return ++visits < 2; }));
  EXPECT_EQ(visits, 2);
  EXPECT_EQ(StoGetStaffIndex(f.store, 1), 1);

  // One section by index, and the section the cursor has open.
  staves.clear();
  StoForEachStaff(
      f.store, 1, [&](const StoPlace& p) { staves.push_back(p); }, 0);
  EXPECT_EQ(staves.size(), 3u);
  // No section 1 exists, so the visitor's false is never given and the walk counts as complete.
  EXPECT_TRUE(StoForEachSystem(
      f.store, 1, [](const StoPlace&) { return false; }, 1));
  // A reset cursor has no open section, so nothing is visited.
  StoResetCursor(f.store, 2);
  systems.clear();
  StoForEachSystem(
      f.store, 2, [&](const StoPlace& p) { systems.push_back(p); }, kStoOpenSection);
  EXPECT_TRUE(systems.empty());
}

}  // namespace
}  // namespace qv::test
