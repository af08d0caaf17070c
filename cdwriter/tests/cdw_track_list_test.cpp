/*
 * Builds small lists, marks rows as selected and compares the resulting order as one string. The
 * paths double as row labels, so a string such as "1* 3* 2 4 " shows order and selection together.
 * Several checks act on the same list in turn, so a later one builds on the result of an earlier
 * one.
 */
#include "cdwriter/cdw_track_list.h"

#include <gtest/gtest.h>

#include <string>

namespace qv::cdw {
namespace {

TrackList MakeList(std::initializer_list<const char*> paths) {
  TrackList list;
  for (const char* p : paths) {
    auto item = std::make_unique<TrackItem>();
    item->path = p;
    list.Append(std::move(item));
  }
  return list;
}

// A star follows each selected path and a space ends each entry, the last one too.
std::string Order(const TrackList& list) {
  std::string s;
  for (std::size_t i = 0; i < list.Count(); ++i) s += list.Item(i).path + (list.Selected(i) ? "*" : "") + " ";
  return s;
}

void SelectRows(TrackList& list, std::initializer_list<std::size_t> rows) {
  for (std::size_t r : rows) list.Select(r, true);
}

TEST(CdwTrackList, MovesEachSelectedBlockByOneRow) {
  struct Case {
    std::initializer_list<std::size_t> selected;
    bool up;
    const char* once;
    const char* twice;
  };
  const Case cases[] = {
      // The first selected row stays at the top, the other moves up once.
      {{0, 2}, true, "1* 3* 2 4 ", "1* 3* 2 4 "},  {{1, 2}, true, "2* 3* 1 4 ", "2* 3* 1 4 "},
      {{3}, true, "1 2 4* 3 ", "1 4* 2 3 "},       {{1, 3}, false, "1 3 2* 4* ", "1 3 2* 4* "},
      {{0, 1}, false, "3 1* 2* 4 ", "3 4 1* 2* "},
  };
  for (const Case& c : cases) {
    TrackList list = MakeList({"1", "2", "3", "4"});
    SelectRows(list, c.selected);
    c.up ? list.MoveUp() : list.MoveDown();
    EXPECT_EQ(Order(list), c.once);
    // The second move starts from the first one's result: with rows 0 and 2 selected, 3 already
    // sits right below 1, which cannot rise, so nothing changes.
    c.up ? list.MoveUp() : list.MoveDown();
    EXPECT_EQ(Order(list), c.twice);
  }
}

TEST(CdwTrackList, CanMoveOnlyWhenARowHasSomewhereToGo) {
  TrackList list = MakeList({"1", "2", "3"});
  EXPECT_FALSE(list.CanMoveUp());
  EXPECT_FALSE(list.CanMoveDown());
  SelectRows(list, {0});
  EXPECT_FALSE(list.CanMoveUp());
  EXPECT_TRUE(list.CanMoveDown());
  // Select adds to the rows already marked, so now all three are selected and there is no
  // unselected row to pass.
  SelectRows(list, {1, 2});
  EXPECT_FALSE(list.CanMoveUp());
  EXPECT_FALSE(list.CanMoveDown());
  // With 1 and 3 left marked, 3 can rise past 2 and 1 can sink past it.
  list.Select(1, false);
  EXPECT_TRUE(list.CanMoveUp());
  EXPECT_TRUE(list.CanMoveDown());
  TrackList empty;
  EXPECT_FALSE(empty.CanMoveUp());
  empty.MoveUp();
  empty.MoveDown();
  empty.SortByPath();
  EXPECT_TRUE(empty.Empty());
}

TEST(CdwTrackList, SortAlternatesAndCarriesTheSelection) {
  TrackList list = MakeList({"/m/a.wav", "/m/c.wav", "/m/b.wav", "/m/B.wav"});
  SelectRows(list, {0});
  list.SortByPath();
  // The first sort runs downwards and case counts, so B (0x42) lands after a (0x61).
  EXPECT_EQ(Order(list), "/m/c.wav /m/b.wav /m/a.wav* /m/B.wav ");
  list.SortByPath();
  EXPECT_EQ(Order(list), "/m/B.wav /m/a.wav* /m/b.wav /m/c.wav ");
  list.SortByPath();
  EXPECT_EQ(Order(list), "/m/c.wav /m/b.wav /m/a.wav* /m/B.wav ");
}

TEST(CdwTrackList, RemovesSelectedAndFindsPathsExactly) {
  TrackList list = MakeList({"/a.wav", "/b.wav", "/c.wav"});
  EXPECT_TRUE(list.Contains("/b.wav"));
  EXPECT_FALSE(list.Contains("/B.wav"));
  SelectRows(list, {0, 2});
  EXPECT_EQ(list.SelectedCount(), 2u);
  list.RemoveSelected();
  EXPECT_EQ(Order(list), "/b.wav ");
  EXPECT_FALSE(list.Contains("/a.wav"));
  list.RemoveAll();
  EXPECT_TRUE(list.Empty());
}

}  // namespace
}  // namespace qv::cdw
