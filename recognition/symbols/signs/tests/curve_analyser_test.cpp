#include "recognition/symbols/signs/curve_analyser.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include "page_painter.h"
#include "recognition/options.h"
#include "sign_pages.h"

namespace qv::rec {
namespace {

using qv::rec::test::PagePainter;

// The stave's lines lie at y 200, 220, 240, 260 and 280, so kTop - 40 is two spaces above the
// stave and kTop + 30 is in the middle of its second space.
constexpr int kTop = 200, kSpace = 20, kHeight = 4 * kSpace;
constexpr int kHeadWidth = 24, kBeam = 10;

// Ignores the page and the stave: the painted pages hold no note heads to measure, and the run
// lengths below are chosen against these exact values.
CurveStaveScale FixedScale(const PageAnalysis&, int) {
  CurveStaveScale s;
  s.headWidthB = kHeadWidth;
  s.beamThickness = kBeam;
  s.lineMass = 10;
  s.lineSpacing = kSpace;
  s.staveHeight = kHeight;
  return s;
}

// Logs what the passes offer, in order: "<call> x1 y x2".
struct Recorder : ICurveRecognisers {
  std::vector<std::string> calls;
  // The answer FindCrescendo gives to every run it is offered.
  bool crescendo = false;
  void Log(const char* what, const CurveRun& r) {
    calls.push_back(std::string(what) + " " + std::to_string(r.x1) + " " + std::to_string(r.y) + " " +
                    std::to_string(r.x2));
  }
  // The bracket calls return nothing, so they cannot claim a run; the hairpin and curve calls can,
  // by returning true.
  void FindEnding(CLocCurveAnalyser&, const CurveRun& r) override { Log("ending", r); }
  void FindTuplet(CLocCurveAnalyser&, const CurveRun& r) override { Log("tuplet", r); }
  bool FindCrescendo(CLocCurveAnalyser&, const CurveRun& r) override {
    Log("cresc", r);
    return crescendo;
  }
  bool FindDecrescendo(CLocCurveAnalyser&, const CurveRun& r) override {
    Log("decresc", r);
    return false;
  }
  // The comma logs the run first and then returns false, declining it.
  bool FindInnerArch(CLocCurveAnalyser&, const CurveRun& r) override { return Log("inner-arch", r), false; }
  bool FindInnerCup(CLocCurveAnalyser&, const CurveRun& r) override { return Log("inner-cup", r), false; }
  bool FindOuterArch(CLocCurveAnalyser&, const CurveRun& r) override { return Log("outer-arch", r), false; }
  bool FindOuterCup(CLocCurveAnalyser&, const CurveRun& r) override { return Log("outer-cup", r), false; }
  void CompleteTuplets(CLocCurveAnalyser&) override { calls.push_back("complete-tuplets"); }
  void FindTupletNumbers(CLocCurveAnalyser&) override { calls.push_back("tuplet-numbers"); }

  // Matches at the start of the entry only, so "cresc" does not count "decresc", and "outer-"
  // counts arches and cups together.
  int Count(const std::string& prefix) const {
    int n = 0;
    for (const std::string& c : calls) n += c.rfind(prefix, 0) == 0;
    return n;
  }
};

struct ScanPage {
  PagePainter paint{1000, 700};
  PageAnalysis page;
  ScanPage() { paint.Staff(50, 950, kTop, kSpace, 2); }
  // Reads the pixels as they are now, so a test must paint its shapes before calling this.
  CLocCurveAnalyser Run(ICurveRecognisers& r, CurveOptions o = {}) {
    page.BuildRuns(paint.Packed());
    // Starts the stave list afresh, as AddLevelStave adds to it.
    page.staves.Count = 0;
    AddLevelStave(page, 50, 950, kTop, kSpace);
    CLocCurveAnalyser a;
    a.Analyse(page, o, r, FixedScale);
    return a;
  }
};

TEST(CurveAnalyser, OffersRunsLongerThanAHeadOffTheLinesToEachPass) {
  ScanPage f;
  // Above the stave: a run one head long (never offered), one a pixel
  // longer; in the second space a longer one.
  f.paint.Box(100, kTop - 40, 100 + kHeadWidth, kTop - 39);
  // Right edges are exclusive: 300 to 325 is 25 pixels against a head of 24, while the box before
  // it has exactly 24.
  f.paint.Box(300, kTop - 40, 301 + kHeadWidth, kTop - 39);
  // Row 230 lies between the lines at 220 and 240, so this run goes to the inner recognisers and
  // the one at 160 to the outer ones.
  f.paint.Box(500, kTop + 30, 600, kTop + 31);
  Recorder r;
  const CLocCurveAnalyser a = f.Run(r);
  const std::vector<std::string> expected = {
      "cresc 300 160 325", "decresc 300 160 325", "outer-arch 300 160 325",  // downward pass
      "cresc 500 230 600", "decresc 500 230 600", "inner-arch 500 230 600",
      "cresc 500 230 600", "decresc 500 230 600", "inner-cup 500 230 600",  // upward pass
      "cresc 300 160 325", "decresc 300 160 325", "outer-cup 300 160 325"};
  // Comparing the whole list also proves that the run at 100 was not offered and that the upward
  // pass meets the rows in reverse.
  EXPECT_EQ(r.calls, expected);
  EXPECT_EQ(a.MinEndOverhang(), kHeadWidth / 2);
}

TEST(CurveAnalyser, BracketsOnlyWithTheirOptionsAndOnlyGoingDown) {
  struct Case {
    CurveOptions options;
    // Posts adds up the two calls that follow the passes, complete-tuplets and tuplet-numbers, so
    // it is 2 or 0.
    int endings, tuplets, posts;
  };
  const Case cases[] = {{{false, false, false}, 0, 0, 0},
                        {{true, false, false}, 1, 0, 0},
                        {{false, true, false}, 0, 1, 2},
                        {{true, true, true}, 1, 1, 2}};
  for (const Case& c : cases) {
    ScanPage f;
    f.paint.Box(300, kTop - 40, 400, kTop - 39);
    Recorder r;
    f.Run(r, c.options);
    EXPECT_EQ(r.Count("ending"), c.endings) << c.options.endings << c.options.triplets;
    // The space after "tuplet" keeps "tuplet-numbers" out of this count.
    EXPECT_EQ(r.Count("tuplet "), c.tuplets) << c.options.endings << c.options.triplets;
    EXPECT_EQ(r.Count("complete-tuplets") + r.Count("tuplet-numbers"), c.posts);
    // The brackets' runs still reach the curve recognisers.
    EXPECT_EQ(r.Count("outer-"), 2);
  }
}

TEST(CurveAnalyser, AcceptedHairpinsAndSolidShapesEndTheExamination) {
  ScanPage f;
  // A hairpin line, and a block as thick as three beams (no thin run).
  f.paint.Box(300, kTop - 40, 400, kTop - 39);
  f.paint.Box(600, kTop - 60, 700, kTop - 30);
  Recorder r;
  r.crescendo = true;
  f.Run(r);
  EXPECT_EQ(r.Count("decresc"), 0);
  EXPECT_EQ(r.Count("outer-"), 0);
  // The first recorder accepts everything as a crescendo, which would hide why the block gets no
  // curve call; this one declines, so the block's thickness alone must keep it out.
  Recorder plain;
  ScanPage g;
  g.paint.Box(600, kTop - 60, 700, kTop - 30);
  g.Run(plain);
  EXPECT_EQ(plain.Count("outer-"), 0);
  // Shows that the block's runs were offered at all, without which the zero above would prove
  // nothing.
  EXPECT_GT(plain.Count("cresc"), 0);
}

TEST(CurveAnalyser, BandsReachHalfwayToTheNeighbours) {
  PagePainter paint(1000, 1400);
  PageAnalysis page;
  page.BuildRuns(paint.Packed());
  AddLevelStave(page, 50, 950, 100, kSpace);
  AddLevelStave(page, 50, 950, 400, kSpace);
  AddLevelStave(page, 50, 950, 1200, kSpace);
  Recorder r;
  CLocCurveAnalyser a;
  a.Analyse(page, {}, r, FixedScale);
  // 100 - 2 * 80 is -60, hence 0.
  EXPECT_EQ(a.Band(0).top, 0);  // two stave heights above, cut at the page
  EXPECT_EQ(a.Band(0).bottom, (180 + 400) / 2);
  EXPECT_EQ(a.Band(1).top, (180 + 400) / 2);
  EXPECT_EQ(a.Band(1).bottom, (480 + 1200) / 2);
  // 1200 + 240 is 1440, past the page's 1400 rows, so the page's height is expected.
  EXPECT_EQ(a.Band(2).bottom, 1200 + 3 * kHeight > 1400 ? 1400 : 1200 + 3 * kHeight);
  EXPECT_EQ(a.Band(2).left, 50);
  EXPECT_EQ(a.Band(2).right, 950);
}

Curve Tips(int x0, int y0, int x1, int y1, bool below) {
  Curve c;
  c.leftEnd = {x0, y0};
  c.rightEnd = {x1, y1};
  c.below = below;
  // The box reaches 10 pixels beyond the tips both ways whatever the curve's side; tests that
  // depend on its depth set the edges themselves.
  c.box = {x0, std::min(y0, y1) - 10, x1 + 1, std::max(y0, y1) + 10};
  return c;
}

TEST(CurveAnalyser, MergeDropsOppositeCurvesMeetingAtATip) {
  ScanPage f;
  Recorder r;
  // The recorder adds no curves, so this run only prepares the analyser for the lists assigned
  // below.
  CLocCurveAnalyser a = f.Run(r);
  struct Case {
    const char* name;
    int dx, dy;
    bool below;
    // The number of curves left after the merge, not a side.
    std::size_t left;
  };
  const Case cases[] = {
      {"opposite, 9.9 apart", 7, 7, true, 0},
      {"opposite, 10.0 apart", 6, 8, true, 2},
      {"same way, 0 apart", 0, 0, false, 2},
  };
  for (const Case& c : cases) {
    // Only the left tips come close: the right ones are about 45 apart. An offset of 7, 7 gives
    // 9.9 and drops both curves, while 6, 8 gives exactly 10 and keeps both, so the limit itself
    // is excluded.
    a.curves = {Tips(100, 400, 300, 400, false), Tips(100 + c.dx, 400 + c.dy, 280, 440, c.below)};
    a.MergeCurves();
    EXPECT_EQ(a.curves.size(), c.left) << c.name;
  }
  // A third curve elsewhere survives the pair's removal.
  a.curves = {Tips(100, 400, 300, 400, false), Tips(500, 400, 600, 400, true), Tips(101, 401, 250, 430, true)};
  // The pair stands first and third in the list, so the merge has to compare more than neighbours.
  a.MergeCurves();
  ASSERT_EQ(a.curves.size(), 1u);
  EXPECT_EQ(a.curves[0].leftEnd.x, 500);
}

TEST(CurveAnalyser, MergeDropsCupsAboveTheFirstStaveWithTheArchesTheyHold) {
  ScanPage f;
  Recorder r;
  CLocCurveAnalyser a = f.Run(r);
  // The cup's box spans x 100 to 501 and y 130 to 170, and the held arch's box, 200 to 401 and 150
  // to 165, lies wholly inside it.
  Curve cup = Tips(100, kTop - 60, 500, kTop - 60, true);
  cup.box.bottom = kTop - 30;
  Curve held = Tips(200, kTop - 40, 400, kTop - 40, false);
  held.box.bottom = kTop - 35;
  Curve outside = Tips(600, kTop - 40, 700, kTop - 40, false);
  Curve onLines = Tips(100, kTop + 10, 500, kTop + 10, true);
  a.curves = {cup, held, outside, onLines};
  a.MergeCurves();
  ASSERT_EQ(a.curves.size(), 2u);
  EXPECT_EQ(a.curves[0].leftEnd.x, 600);
  // The dropped cup also starts at 100, but it stood before the arch at 600; in second place this
  // can only be the cup on the lines.
  EXPECT_EQ(a.curves[1].leftEnd.x, 100);
}

TEST(CurveOptionsTest, DefaultsAndBits) {
  std::vector<std::uint8_t> block(opt::kBlockSize, 0);
  RecSetDefaultOptions(block);
  const CurveOptions d = RecCurveOptions(block);
  EXPECT_FALSE(d.endings);
  EXPECT_TRUE(d.triplets);
  EXPECT_FALSE(d.implied);
  // An empty block gives the defaults.
  const CurveOptions none = RecCurveOptions({});
  EXPECT_EQ(none.endings, d.endings);
  EXPECT_EQ(none.triplets, d.triplets);
  // Assigning replaces the whole byte instead of adding a bit, which is why triplets, on by
  // default, reads as off below.
  block[opt::kFlags] = opt::kEndings;
  block[opt::kFlags2] = opt::kImplied;
  const CurveOptions set = RecCurveOptions(block);
  EXPECT_TRUE(set.endings);
  EXPECT_FALSE(set.triplets);
  EXPECT_TRUE(set.implied);
}

// The engraved brackets reach the analyser's lists only with their options.
TEST(CurveAnalyser, EngravedBracketsFollowTheirOptions) {
  struct Case {
    const char* page;
    CurveOptions options;
    std::size_t endings, tuplets;
  };
  const Case cases[] = {{"endings-300.tif", {true, true, false}, 4, 0},
                        {"endings-300.tif", {false, true, false}, 0, 0},
                        {"tuplets-300.tif", {false, true, false}, 0, 14},
                        {"tuplets-300.tif", {false, false, false}, 0, 0}};
  for (const Case& c : cases) {
    // The folder and file name are joined as they are, so the folder must end with its separator.
    const PageBrackets b = BracketsOn(std::string(QV_LAYOUT_PAGES_DIR) + c.page, c.options);
    EXPECT_EQ(b.endings.size(), c.endings) << c.page;
    EXPECT_EQ(b.tuplets.size(), c.tuplets) << c.page;
  }
}

// Curved brackets with their number inside, two of them side by side over
// and under neighbouring groups: each is its own tuplet, none is left as a
// slur, and neighbours' boxes do not overlap (each would take the other's
// outer note).
TEST(CurveAnalyser, CurvedTupletsSideBySide) {
  PageAnalysis page;
  ASSERT_TRUE(AnalyseSignPage(std::string(QV_LAYOUT_PAGES_DIR) + "curved-tuplets-300.tif", page));
  CBandShapeRecognisers shapes;
  CLocCurveAnalyser a;
  // Real recognisers and the library's own scale here, in place of the recorder and FixedScale.
  a.Analyse(page, {false, true, false}, shapes, RecSeedCurveStaveScale);
  EXPECT_TRUE(a.curves.empty());
  // A curve's tip may stand as a lone half until the brackets are finished.
  std::vector<TupletBracket> complete;
  std::copy_if(a.tuplets.begin(), a.tuplets.end(), std::back_inserter(complete),
               [](const TupletBracket& t) { return t.Complete(); });
  ASSERT_EQ(complete.size(), 10u);
  for (std::size_t i = 0; i < complete.size(); ++i) {
    const TupletBracket& t = complete[i];
    EXPECT_EQ(t.number, 3);
    for (std::size_t j = i + 1; j < complete.size(); ++j) {
      const TupletBracket& o = complete[j];
      // Only brackets of one stave and one side are compared, and boxes that merely touch, one's
      // right edge equal to the other's left, do not overlap.
      const bool overlap =
          o.stave == t.stave && o.below == t.below && o.box.left < t.box.right && t.box.left < o.box.right;
      EXPECT_FALSE(overlap) << t.box.left << " and " << o.box.left;
    }
  }
}

}  // namespace
}  // namespace qv::rec
