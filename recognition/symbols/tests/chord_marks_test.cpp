#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "page_painter.h"
#include "recognition/engine/localizer.h"
#include "recognition/options.h"
#include "recognition/symbols/accidentals.h"
#include "recognition/symbols/chord_marks.h"
#include "recognition/symbols/thin_flags.h"
#include "symbol_pages.h"

namespace qv::rec {
namespace {

using test::PagePainter;

// A note box (head and stem) on a stave whose outer lines run at its top
// and bottom, with the stave's units: line mass 12, head width 23.
struct MarkPage : ::testing::Test {
  PagePainter paint{400, 400};
  PageAnalysis page;
  MarkSearch search{{190, 200, 214, 220}, 12, 23, 200, 220};
  void Build() { page.BuildRuns(paint.Packed()); }
  // The same note dx to the right.
  MarkSearch Moved(int dx) const {
    MarkSearch m = search;
    m.note.left += dx;
    m.note.right += dx;
    return m;
  }
  // A stroke `width` wide from (x0, y0) to (x1, y1), y0 < y1.
  void Stroke(double x0, int y0, double x1, int y1, int width) {
    for (int y = y0; y <= y1; ++y) {
      const int x = static_cast<int>(std::lround(x0 + (x1 - x0) * (y - y0) / (y1 - y0)));
      paint.Box(x, y, x + width, y + 1);
    }
  }
};

// A fermata is a bow with its dot: above the note opening downward, below
// opening upward; the bow alone is no fermata.
TEST_F(MarkPage, FermataIsABowWithItsDot) {
  paint.Ring(202, 188, 22, 17, -1);
  paint.Ring(202, 180, 4, 0);
  paint.Ring(202, 232, 22, 17, 1);
  paint.Ring(202, 240, 4, 0);
  paint.Ring(102, 188, 22, 17, -1);  // no dot
  Build();
  RecRect above, below;
  EXPECT_EQ(RecFindFermata(page, search, above, below), mark::kFermataAbove | mark::kFermataBelow);
  EXPECT_LE(above.top, 167);
  EXPECT_GE(above.bottom, 184);  // down to the dot at least
  EXPECT_GE(below.bottom, 253);
  EXPECT_EQ(RecFindFermata(page, Moved(-100), above, below), 0);
}

// Wedges with straight arms: tip on top above the note, tip at the bottom
// below it, each a soft accent; over the note a wedge with its tip at the
// bottom is an up bow. A vertical stroke (both arms one) is neither.
TEST_F(MarkPage, WedgesAreSoftAccentsAndUpBows) {
  Stroke(202, 160, 191, 184, 3);
  Stroke(202, 160, 213, 184, 3);
  Stroke(191, 236, 202, 260, 3);
  Stroke(213, 236, 202, 260, 3);
  Build();
  RecRect above, below;
  EXPECT_EQ(RecFindSoftAccent(page, search, above, below), mark::kSoftAccentAbove | mark::kSoftAccentBelow);
  EXPECT_EQ(above.top, 160);
  EXPECT_EQ(RecFindBowing(page, search, above, below), 0);  // tip on top: no up bow

  PagePainter v{400, 400};
  paint = v;
  Stroke(191, 160, 202, 184, 3);
  Stroke(213, 160, 202, 184, 3);
  Build();
  RecRect down, up;
  EXPECT_EQ(RecFindBowing(page, search, down, up), mark::kUpBow);
  EXPECT_EQ(up.bottom, 185);

  PagePainter stroke{400, 400};
  paint = stroke;
  paint.Box(200, 160, 204, 185);
  paint.Box(200, 236, 204, 261);
  Build();
  EXPECT_EQ(RecFindSoftAccent(page, search, above, below), 0);
  EXPECT_EQ(RecFindBowing(page, search, down, up), 0);
}

// A down bow is a bar with a leg at each end; a plain bar is not one.
TEST_F(MarkPage, DownBowIsABarWithTwoLegs) {
  paint.Box(190, 170, 216, 177);
  paint.Box(190, 177, 194, 191);
  paint.Box(212, 177, 216, 191);
  paint.Box(90, 170, 116, 177);
  Build();
  RecRect down, up;
  EXPECT_EQ(RecFindBowing(page, search, down, up), mark::kDownBow);
  EXPECT_EQ(down.left, 190);
  EXPECT_EQ(down.top, 170);
  EXPECT_EQ(down.bottom, 191);
  EXPECT_EQ(RecFindBowing(page, Moved(-100), down, up), 0);
}

// A staccato is pushed past a staff line next to the head: it is found
// there, above or below; the same dot as far out with no line between is
// another sign's.
TEST_F(MarkPage, StaccatoBeyondAStaffLine) {
  paint.Box(150, 190, 350, 192);
  paint.Box(150, 228, 350, 230);
  paint.Ring(202, 180, 4.5, 0);
  paint.Ring(302, 240, 4.5, 0);
  paint.Ring(102, 180, 4.5, 0);
  Build();
  RecRect above, below;
  EXPECT_EQ(RecFindStaccato(page, search, above, below), mark::kStaccatoAbove);
  EXPECT_EQ(above.top, 176);
  EXPECT_EQ(RecFindStaccato(page, Moved(100), above, below), mark::kStaccatoBelow);
  EXPECT_EQ(below.bottom, 245);
  EXPECT_EQ(RecFindStaccato(page, Moved(-100), above, below), 0);
}

// A tenuto line over a note (a = 9, expected length 24): found alone; not
// when a stroke leaving an end of it turns outwards past that end (a
// bracket's corner), while one turning inwards is no matter; nor with a
// bar as long just beyond it (a tempo mark's equals sign).
TEST(TenutoLine, NoneWhereACornerTurnsOutwards) {
  struct TenutoCase {
    const char* name;
    RecRect hook;  // more ink at the line's left end (empty: none)
    bool found;
    RecRect bar{};  // a second bar (empty: none)
  };
  const TenutoCase cases[] = {
      {"the line alone", {}, true},
      {"a stroke up from its left end turning left", {93, 107, 105, 108}, false},
      {"a stroke up from its left end turning right", {103, 107, 111, 108}, true},
      {"an equals sign's two bars", {}, false, {103, 104, 127, 107}},
      {"a longer line beyond it", {}, true, {90, 104, 140, 107}},
  };
  for (const TenutoCase& c : cases) {
    PagePainter paint{300, 300};
    paint.Box(103, 110, 127, 113);  // the line
    if (c.hook.right > c.hook.left) {
      paint.Box(103, 107, 105, 110);
      paint.Box(c.hook.left, c.hook.top, c.hook.right, c.hook.bottom);
    }
    if (c.bar.right > c.bar.left) paint.Box(c.bar.left, c.bar.top, c.bar.right, c.bar.bottom);
    PageAnalysis page;
    page.BuildRuns(paint.Packed());
    RecRect out;
    EXPECT_EQ(RecFindTenutoLine(page, {100, 98, 130, 125}, 24, 9, false, out), c.found) << c.name;
  }
}

// Thin straight flags beside the stem count a quarter stave apart each; a
// solid block there (a beam, a head) holds none.
TEST_F(MarkPage, ThinFlagsCountByTheirRows) {
  const RecRect stem{200, 100, 203, 180};
  paint.Box(stem.left, stem.top, stem.right, stem.bottom);
  paint.Box(203, 100, 215, 112);
  paint.Box(203, 122, 215, 134);
  paint.Box(303, 100, 326, 130);  // solid, beside a second stem
  paint.Box(300, 100, 303, 180);
  Build();
  RecRect flags;
  EXPECT_EQ(RecCountFlagsThin(page, stem, true, flags, 80, 23), 2);
  EXPECT_EQ(flags.top, 100);
  EXPECT_EQ(flags.bottom, 134);
  RecRect none;
  EXPECT_EQ(RecCountFlagsThin(page, {300, 100, 303, 180}, true, none, 80, 23), 0);
  EXPECT_EQ(RecCountFlagsThin(page, stem, true, none, 0, 23), 0);  // no stave height
}

// The mark words of an engraved page's chords, stave by stave from the left;
// codes: the accidental code of each chord's first note.
std::vector<std::vector<int>> PageMarks(const std::string& name, bool bowings,
                                        std::vector<std::vector<int>>* codes = nullptr) {
  std::vector<std::uint8_t> settings(opt::kBlockSize, 0);
  RecSetDefaultOptions(settings);
  if (bowings) settings[opt::kFlags2] |= opt::kBowings;
  std::vector<std::vector<int>> out;
  EXPECT_TRUE(test::RecogniseEngravedStaves(
      std::string(QV_PAGES_DIR) + name,
      [&](int, const StaveRecord& r) {
        std::vector<std::tuple<int, int, int>> chords;
        for (std::uint32_t i = 0; i < r.stemCount; ++i)
          if (r.stems[i].heads.count > 0)
            chords.emplace_back(r.stems[i].box.left, r.stems[i].markWord, r.stems[i].heads.notes[0].accidentalCode);
        std::sort(chords.begin(), chords.end());
        out.emplace_back();
        if (codes) codes->emplace_back();
        for (const auto& [x, word, code] : chords) {
          out.back().push_back(word);
          if (codes) codes->back().push_back(code);
        }
      },
      settings))
      << name;
  return out;
}

// Bows, wedges, fermatas, tenutos and accents of an engraved page, each at
// its chord (a fermata's dot taken for no staccato); bows only with the
// Bowings option on.
TEST(EngravedMarks, MarksOfTheBowingsPage) {
  using namespace mark;
  struct Expected {
    int stave, chord, word;
  };
  const Expected table[] = {
      {0, 0, kDownBow},
      {0, 1, kUpBow},
      {0, 2, kDownBow},
      {0, 3, kUpBow},
      {0, 4, kDownBow},  // the right leg in line with the stem below it
      {0, 5, kDownBow},
      {0, 6, kUpBow},
      {0, 7, kUpBow},
      {0, 8, kSoftAccentAbove},
      {0, 9, kSoftAccentAbove},
      {0, 10, kFermataAbove},
      {0, 11, kSoftAccentBelow},
      {0, 12, kSoftAccentBelow},
      {0, 13, kFermataAbove},
      {1, 0, kSoftAccentBelow},
      {1, 1, kSoftAccentBelow},
      {1, 2, kFermataBelow},
      {1, 3, kTenutoBelow},
      {1, 4, kTenutoBelow},
      {1, 5, kTenutoAbove},
      {1, 6, kTenutoAbove},
      {1, 7, kStaccatoAbove},  // past the top line over a stem going down
      {1, 8, kAccentAbove},
      {1, 9, 0},
      {1, 10, 0},
      {1, 11, 0},
      {2, 0, kUpBow},
      {2, 1, kDownBow},
      {2, 2, kSoftAccentBelow},
      {2, 3, kTenutoBelow},
      {2, 4, 0},
      {2, 5, 0},
      {2, 6, kFermataAbove},
      {2, 7, kFermataBelow},
      {2, 8, kStaccatoBelow},
      {2, 9, kTenutoBelow},
      {2, 10, kAccentBelow},
      {2, 11, kSoftAccentBelow},
  };
  std::vector<std::vector<int>> codes;
  const auto on = PageMarks("bowings-300.tif", true, &codes);
  const auto off = PageMarks("bowings-300.tif", false);
  // Double flats, the second flat's bowl joined to the first one's stem,
  // before notes with their stems down and up.
  ASSERT_EQ(codes.size(), 3u);
  for (const auto& [stave, chord] : {std::pair{1, 9}, {1, 10}, {2, 5}}) {
    ASSERT_GT(codes[static_cast<std::size_t>(stave)].size(), static_cast<std::size_t>(chord));
    EXPECT_EQ(codes[static_cast<std::size_t>(stave)][static_cast<std::size_t>(chord)], kAccDoubleFlat)
        << "stave " << stave << " chord " << chord;
  }
  ASSERT_EQ(on.size(), 3u);
  ASSERT_EQ(off.size(), 3u);
  for (const Expected& e : table) {
    const auto& words = on[static_cast<std::size_t>(e.stave)];
    ASSERT_LT(static_cast<std::size_t>(e.chord), words.size()) << e.stave;
    EXPECT_EQ(words[static_cast<std::size_t>(e.chord)], e.word) << "stave " << e.stave << " chord " << e.chord;
    EXPECT_EQ(off[static_cast<std::size_t>(e.stave)][static_cast<std::size_t>(e.chord)], e.word & ~(kUpBow | kDownBow))
        << "without bowings: stave " << e.stave << " chord " << e.chord;
  }
}

}  // namespace
}  // namespace qv::rec
