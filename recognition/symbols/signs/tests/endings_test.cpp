#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "page_painter.h"
#include "recognition/engine/localizer.h"
#include "recognition/symbols/signs/endings.h"
#include "score/store/record_fields.h"
#include "score/store/store.h"
#include "score/store/tests/store_fixture.h"
#include "sign_pages.h"

namespace qv::rec {
namespace {

constexpr CurveOptions kEndings{true, false, false};

std::vector<EndingBracket> EndingsOn(const std::string& file) { return BracketsOn(file, kEndings).endings; }

TEST(EngravedEndings, FirstAndSecondEndingsOverEachSystem) {
  const std::vector<EndingBracket> e = EndingsOn(std::string(QV_LAYOUT_PAGES_DIR) + "endings-300.tif");
  ASSERT_EQ(e.size(), 4u);
  for (std::size_t i = 0; i < e.size(); ++i) {
    EXPECT_EQ(e[i].stave, static_cast<int>(i / 2)) << i;
    EXPECT_EQ(e[i].number, static_cast<int>(i % 2) + 1) << i;
    EXPECT_TRUE(e[i].hasStart) << i;
    EXPECT_EQ(e[i].hasEnd, i % 2 == 0) << i;  // the second ones stay open
    EXPECT_GT(e[i].box.right - e[i].box.left, 300) << i;
  }
}

// Slurs, ties, beams, dynamics, text and tuplet brackets above the staves
// are no endings.
TEST(EngravedEndings, NoneOnPagesWithout) {
  for (const char* name :
       {"marks-300.tif", "piano-300.tif", "quartet-300.tif", "ledger-300.tif", "beams-300.tif", "tuplets-300.tif"})
    EXPECT_TRUE(EndingsOn(std::string(QV_LAYOUT_PAGES_DIR) + name).empty()) << name;
}

// Two staves of one stave each, 20 pixels a space, with brackets drawn
// around them.
struct EndingPage {
  static constexpr int kSpace = 20, kTop0 = 200, kTop1 = 600, kHook = 40;
  test::PagePainter paint{1200, 900};
  EndingPage() {
    paint.Staff(50, 1150, kTop0, kSpace, 2);
    paint.Staff(50, 1150, kTop1, kSpace, 2);
  }
  // A line from x0 to x1 on row y, hooks down at the ends asked for.
  void Bracket(int x0, int x1, int y, bool start, bool end, int thick = 3) {
    paint.Line(x0, x1, y, thick);
    if (start) paint.Box(x0, y, x0 + 3, y + kHook);
    if (end) paint.Box(x1 - 3, y, x1, y + kHook);
  }
  PageAnalysis Page() const {
    PageAnalysis page;
    page.BuildRuns(paint.Packed());
    AddLevelStave(page, 50, 1150, kTop0, kSpace);
    AddLevelStave(page, 50, 1150, kTop1, kSpace);
    return page;
  }
};

TEST(EndingFinder, FirstAndSecondEndingsAboveTheStave) {
  EndingPage f;
  f.Bracket(300, 596, EndingPage::kTop0 - 70, true, true);
  f.Bracket(604, 900, EndingPage::kTop0 - 70, true, false);
  // Midway between the staves: over the lower one.
  f.Bracket(200, 500, EndingPage::kTop1 - 80, true, true);
  const std::vector<EndingBracket> e = AnalyseBrackets(f.Page(), kEndings).endings;
  ASSERT_EQ(e.size(), 3u);
  const struct {
    int stave, left, number;
    bool hasEnd;
  } want[] = {{0, 300, 1, true}, {0, 604, 2, false}, {1, 200, 1, true}};
  for (std::size_t i = 0; i < e.size(); ++i) {
    EXPECT_EQ(e[i].stave, want[i].stave) << i;
    EXPECT_EQ(e[i].box.left, want[i].left) << i;
    EXPECT_EQ(e[i].number, want[i].number) << i;
    EXPECT_TRUE(e[i].hasStart) << i;
    EXPECT_EQ(e[i].hasEnd, want[i].hasEnd) << i;
    EXPECT_EQ(e[i].box.bottom - e[i].box.top, EndingPage::kHook) << i;
  }
}

// A line within a space of the stave, a beam, hooks shorter than one and a
// half spaces, a line shorter than five heads, a bracket below the last
// stave (no stave under it): none is an ending. Without the option
// nothing is looked for.
TEST(EndingFinder, NoEndingWhereTheTestsFail) {
  EndingPage f;
  f.Bracket(300, 600, EndingPage::kTop0 - 18, true, true);
  f.Bracket(700, 1000, EndingPage::kTop0 - 70, true, true, 10);
  f.paint.Line(300, 600, EndingPage::kTop1 - 90, 3);
  f.paint.Box(300, EndingPage::kTop1 - 90, 303, EndingPage::kTop1 - 65);
  f.Bracket(700, 800, EndingPage::kTop1 - 90, true, true);
  f.Bracket(300, 600, EndingPage::kTop1 + 4 * EndingPage::kSpace + 60, true, true);
  EXPECT_TRUE(AnalyseBrackets(f.Page(), kEndings).endings.empty());
  EndingPage g;
  g.Bracket(300, 596, EndingPage::kTop0 - 70, true, true);
  EXPECT_TRUE(AnalyseBrackets(g.Page(), {false, true, false}).endings.empty());
}

// The mask takes the hooks where they meet barlines: they are measured on
// the page as printed.
TEST(EndingFinder, HooksMeasuredOnThePageAsPrinted) {
  EndingPage printed, masked;
  printed.Bracket(300, 596, EndingPage::kTop0 - 70, true, true);
  masked.Bracket(300, 596, EndingPage::kTop0 - 70, false, false);
  const PageAnalysis page = masked.Page(), before = printed.Page();
  EXPECT_TRUE(AnalyseBrackets(page, kEndings).endings.empty());
  const std::vector<EndingBracket> e = AnalyseBrackets(page, kEndings, &before).endings;
  ASSERT_EQ(e.size(), 1u);
  EXPECT_TRUE(e[0].hasStart && e[0].hasEnd);
}

// Barlines in the first staff of a system of `staves` staves, each known by
// its x as the editor knows barlines by their measure's x.
struct EndingStore : qv::test::StoreFixture {
  Rect16 staff{};
  WriterPage w;
  explicit EndingStore(int staves = 1) : w(staves) {
    BuildSystem(staves == 1 ? std::initializer_list<int>{0} : std::initializer_list<int>{0, 1});
    SetStaffRects(0);
    StoCloseSystem(store, 0);
    EXPECT_TRUE(RecSeekScoreX(store, 0, 0));
    StoGetStaffRect(store, 0, staff);
  }
  void Barline(int x) {
    StoInsertRecordAtX(store, 0, x, 32, StoFindTagType(kTagBarl));
    const int off = StoGetCurrentRecordOffset(store, 0);
    std::uint8_t* r = StoGetStaffRecords(store, 0) + off;
    PutRect(r, 8, Rect16{static_cast<std::int16_t>(x - 1), 0, static_cast<std::int16_t>(x + 1), 80});
    Set16(r, barl_field::kMeasureX, x);
  }
  EndingBracket Over(int from, int to, bool closed, int stave = 0) const {
    EndingBracket b;
    b.stave = stave;
    b.spacing = 20;
    b.hasStart = true;
    b.hasEnd = closed;
    b.box = {staff.left + from, staff.top + 160 * stave - 60, staff.left + to, staff.top + 160 * stave - 25};
    return b;
  }
  int Write(std::vector<EndingBracket> endings) {
    w.analyser.endings = std::move(endings);
    return w.Write(*this).endings;
  }
  // (play nibbles, play kind) of each barline, in order.
  std::vector<std::pair<int, int>> Barlines() {
    std::vector<std::pair<int, int>> out;
    Open(0, 0, 0, 0);
    std::uint8_t* recs = StoGetStaffRecords(store, 0);
    for (int off = 0; off < RecordBytes(); off += StoGetRecordLength(recs + off))
      if (StoTagIs(recs + off, kTagBarl))
        out.emplace_back(recs[off + barl_field::kPlayNibbles], recs[off + barl_field::kPlayKind]);
    return out;
  }
};

TEST(EndingWriter, BarlinesCarryTheEndingsNumberedByTheEditor) {
  EndingStore f;
  for (int x : {300, 600, 900}) f.Barline(x);
  // A first ending 300-600 and a second 600-900: the shared barline ends
  // the first and starts the second.
  EXPECT_EQ(f.Write({f.Over(302, 596, true), f.Over(604, 880, true)}), 2);
  const auto b = f.Barlines();
  ASSERT_EQ(b.size(), 3u);
  EXPECT_EQ(b[0], std::make_pair(0x01, 1));
  EXPECT_EQ(b[1], std::make_pair(0x22, 1));
  EXPECT_EQ(b[2].first, 0x20);
}

// Nothing is written for a bracket on a system's second staff, on a stave
// the score lacks, with no barline near its start, or with both hooks over
// a measure more than twice its width.
TEST(EndingWriter, NothingForBracketsThatAreNoEndings) {
  struct Case {
    int staves, from, to, stave;
  };
  for (const Case& c : {Case{2, 302, 596, 1}, Case{1, 302, 596, 4}, Case{1, 402, 596, 0}, Case{1, 302, 420, 0}}) {
    EndingStore f(c.staves);
    for (int x : {300, 900}) f.Barline(x);
    EXPECT_EQ(f.Write({f.Over(c.from, c.to, true, c.stave)}), 0) << c.from << ".." << c.to << " on " << c.stave;
    for (const auto& b : f.Barlines()) EXPECT_EQ(b.first, 0);
  }
  // An open bracket over the same wide measure is the ending's start.
  EndingStore f;
  for (int x : {300, 900}) f.Barline(x);
  EXPECT_EQ(f.Write({f.Over(302, 420, false)}), 1);
  EXPECT_EQ(f.Barlines()[0].first, 0x01);
}

}  // namespace
}  // namespace qv::rec
