#include <gtest/gtest.h>

#include "page_painter.h"
#include "recognition/layout/stave_ends.h"
#include "recognition/layout/stave_lines.h"
#include "recognition/layout/stroke_measures.h"

namespace qv::rec {
namespace {

using test::PagePainter;

PageAnalysis PageOf(const PagePainter& p) {
  PageAnalysis page;
  const RecPackedPage packed = p.Packed();
  page.scale = packed.scale;
  page.BuildRuns(packed);
  return page;
}

TEST(BridgedRunLength, JoinsShortGapsOnlyAt300Dpi) {
  struct Case {
    int gap;
    int expect;
  } cases[] = {{5, 27}, {20, 10}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.gap);
    PagePainter p(400, 4);
    p.Box(100, 1, 112, 2);                       // 12 pixels on the left
    p.Box(112 + c.gap, 1, 112 + c.gap + 10, 2);  // the 10-pixel run at x
    PageAnalysis page = PageOf(p);
    int end = 0;
    EXPECT_EQ(RecBridgedRunLengthAt(page.Row(1), 112 + c.gap + 3, end, 400, 300), c.expect);
    EXPECT_EQ(end, 112 + c.gap + 10);
  }
}

TEST(RunLengthAt, ClipsToTheWidthWithoutChangingTheRecord) {
  PagePainter p(40, 2);
  p.Box(30, 0, 40, 1);  // ink runs into the row padding? no: padding is paper
  PageAnalysis page = PageOf(p);
  RunRecord row = page.Row(0);
  const std::uint16_t before = row[kRunPairs + 1];  // the first run's end
  int end = 0;
  EXPECT_EQ(RecRunLengthAt(row, 35, end, 36), 6);
  EXPECT_EQ(end, 36);
  EXPECT_EQ(row[kRunPairs + 1], before);
  EXPECT_EQ(RecRunLengthAt(row, 36, end, 36), 0);
  EXPECT_EQ(RecRunLengthAt(row, 10, end, 36), 0);
}

TEST(ProfileHistogram, LevelAndItsLimits) {
  ProfileHistogram h;
  std::vector<int> values(100, 0);
  for (int i = 0; i < 100; ++i) values[i] = i < 80 ? 15 : 40;
  const RecRect r{0, 0, 100, 50};
  const int peak = RecProfileHistogram(r, values, h);
  EXPECT_EQ(peak, 80);
  h.Length() = 10;
  h.Peak() = peak;
  // The level lands one above the most common count.
  EXPECT_EQ(RecHistogramLevel(h), 16);
  h.Length() = 4000;
  EXPECT_EQ(RecHistogramLevel(h), 4087);
  // A reused histogram keeps no counts from the last profile.
  std::vector<int> shorter(10, 3);
  RecProfileHistogram({0, 0, 10, 50}, shorter, h);
  EXPECT_EQ(h.words[40 + 8], 0);
  // A peak below 8 cannot lower the level; the search still ends.
  std::vector<int> few{12, 12, 12, 12, 12, 30};
  h.Peak() = RecProfileHistogram({0, 0, 6, 50}, few, h);
  h.Length() = 2;
  EXPECT_EQ(RecHistogramLevel(h), 13);
}

TEST(Fits, LineParabolaAndDegenerateSamples) {
  std::vector<int> zeros(40, 0);
  float a = 0, b = 0, c = 0, res = 0;
  EXPECT_EQ(RecFitLine(zeros, 40, 4, a, b, res), 0);
  std::vector<int> line(40, 0);
  for (int i = 1; i < 40; ++i) line[i] = 50 - i;
  const int n = RecFitLine(line, 40, 4, a, b, res);
  EXPECT_EQ(n, 40);
  // The count includes one sample more than was taken, which pulls the
  // slope towards 0 (the brace limits are tuned with it).
  EXPECT_NEAR(a, -0.817f, 0.001f);
  std::vector<int> par(40, 0);
  for (int i = 1; i < 40; ++i) par[i] = 30 - i + (i * i) / 20;
  EXPECT_EQ(RecFitParabola(par, 40, 4, a, b, c, res), 40);
  EXPECT_GT(a, 0.0f);
  EXPECT_LT(b, 0.0f);
  std::vector<int> few(40, 0);
  few[1] = few[2] = 5;
  EXPECT_EQ(RecFitParabola(few, 40, 4, a, b, c, res), 0);
}

TEST(WeightedPositionRatio, TrapezoidMembership) {
  std::vector<MembershipSample> s(4);
  s[0] = {1, 0, 10, 2, 8, 2, 0};   // at innerLow: 1
  s[1] = {1, 0, 10, 2, 8, 1, 0};   // on the ramp: 0.5
  s[2] = {2, 0, 10, 2, 8, 11, 0};  // outside: 0
  EXPECT_DOUBLE_EQ(RecWeightedPositionRatio(s), 1.5 / 4);
  EXPECT_DOUBLE_EQ(s[0].ratio, 1.0);
  EXPECT_DOUBLE_EQ(s[3].value, 1.5 / 4);
  std::vector<MembershipSample> none(2);
  EXPECT_EQ(RecWeightedPositionRatio(none), 0);
}

// Every run is kept, the 250 of a profile inked every other column too.
TEST(ProfileRuns, KeepsEveryRun) {
  std::vector<int> prof(500);
  for (int i = 0; i < 500; ++i) prof[i] = i % 2 ? 5 : 0;
  RunList runs;
  EXPECT_EQ(RecProfileRuns(5, {100, 0, 600, 10}, prof, runs), 500);
  EXPECT_EQ(runs.runs.front().x, 101);
  EXPECT_EQ(runs.runs.front().width, 1);
  EXPECT_EQ(runs.runs.back().x, 599);
  std::vector<int> flat(30, 9);
  EXPECT_EQ(RecProfileRuns(10, {0, 0, 30, 10}, flat, runs), 0);
  EXPECT_EQ(RecProfileRuns(9, {0, 0, 30, 10}, flat, runs), 2);
  EXPECT_EQ(runs.runs[0].width, 30);
  // A profile shorter than the rectangle (one left from an earlier window
  // when the new one could not be measured) is read only as far as it goes.
  std::vector<int> shortProf(10, 9);
  EXPECT_EQ(RecProfileRuns(9, {0, 0, 1000000, 10}, shortProf, runs), 2);
  EXPECT_EQ(runs.runs[0].width, 10);
}

TEST(StaveLines, LookupPruningAndSlant) {
  StaveEntry e;
  e.SampleCount = 3;
  e.Samples[1] = {100, {10, 20, 30, 40, 50}};
  e.Samples[2] = {200, {20, 30, 40, 50, 60}};
  e.Samples[3] = {300, {20, 30, 40, 50, 60}};
  e.StartX = 100;
  e.EndX = 300;
  StaveSample out;
  out.x = 50;
  EXPECT_EQ(RecStaveLinesAtX(out, e), 0);
  EXPECT_EQ(out.x, 100);
  EXPECT_EQ(out.y[4], 50);
  out.x = 150;
  EXPECT_EQ(RecStaveLinesAtX(out, e), 1);
  EXPECT_EQ(out.y[0], 15);
  // Two samples at one x before pruning: no division by zero.
  e.Samples[2].x = 100;
  out.x = 101;
  EXPECT_EQ(RecStaveLinesAtX(out, e), 1);
  PageStaveTable t;
  t.Count = 1;
  t.entries[0] = e;
  RecPruneStaveSamples(t);
  EXPECT_EQ(t.entries[0].SampleCount, 2);
  EXPECT_EQ(t.entries[0].Samples[2].x, 300);
  EXPECT_EQ(t.entries[0].EndX, 300);

  struct Case {
    std::vector<int> drops;
    bool slanted;
  } cases[] = {{{30, 30, 30, 30, 0}, true}, {{30, 30, 0, 0}, false}, {{-50, -50}, true}, {{0, 0, 0}, false}};
  for (const Case& c : cases) {
    PageStaveTable table;
    table.Count = static_cast<int>(c.drops.size());
    for (int k = 0; k < table.Count; ++k) {
      StaveEntry& s = table.entries[k];
      s.SampleCount = 2;
      s.StartX = s.Samples[1].x = 100;
      s.EndX = s.Samples[2].x = 2100;
      s.Samples[1].y[0] = 500;
      s.Samples[2].y[0] = 500 + c.drops[k];
    }
    const int slant = RecMeasurePageSlant(table, 50);
    EXPECT_EQ(slant != 0, c.slanted);
    if (c.slanted) {
      EXPECT_EQ(slant, (2000 + std::abs(c.drops[0] >> 1)) / c.drops[0]);
    }
  }
}

TEST(StaveLineSet, PaddingEndsWhenNoLineFits) {
  PagePainter p(200, 40);
  PageAnalysis page = PageOf(p);
  StaveLineSet set;
  set.FirstSlot = 2;
  set.EndSlot = 4;
  set.LineSpacing = 30;
  for (int k = 2; k < 4; ++k) {
    set.lines[k].first = StaveLinePolyline::kNewFirst;
    set.lines[k].end = StaveLinePolyline::kNewEnd;
    for (int i = 7; i <= 10; ++i) set.lines[k].p[i] = {20 * i, 5 + 20 * (k - 2)};
  }
  // No room above (5 - 30 < U) and none below (25 + 30 > 40 - U).
  EXPECT_EQ(RecNormaliseLineCount(page, set, true), 2);
}

// A padded seven-line set whose outer copies meet short ink: the search
// drops them before it judges the five staff lines, whose ink (70 of the
// window's 160 columns) falls short of half the window. The dropped lines'
// counts must not lift the average over the mark: the ends stay put.
TEST(StaveEnds, DroppedLinesDoNotCountTowardsTheAverage) {
  constexpr int kSp = 20, kOff = 3;
  PagePainter p(400, 320);
  const int rows[] = {80, 100, 120, 140, 160, 180, 200};
  // The window runs from x 110 to 270.
  for (int i = 1; i <= 5; ++i) p.Box(200, rows[i], 390, rows[i] + 2);
  p.Box(200, rows[0], 230, rows[0] + 2);  // 30 pixels above
  p.Box(200, rows[6], 250, rows[6] + 2);  // 50 pixels below
  PageAnalysis page = PageOf(p);
  StaveLineSet set;
  set.FirstSlot = 1;
  set.EndSlot = 8;
  set.LineSpacing = kSp;
  set.LeftSlot1 = 2;
  set.RightSlot1 = 2;
  for (int k = 1; k < 8; ++k) {
    StaveLinePolyline& l = set.lines[static_cast<std::size_t>(k)];
    l.first = StaveLinePolyline::kNewFirst;
    l.end = StaveLinePolyline::kNewEnd;
    const int xs[] = {150, 200, 300, 390};
    for (int i = 0; i < 4; ++i) l.p[static_cast<std::size_t>(7 + i)] = {xs[i], rows[k - 1] + kOff};
  }
  std::vector<int> work(5000);
  RecReachStaveEnd(page, set, 0, 0, work);
  for (int k = 1; k < 8; ++k) {
    EXPECT_EQ(set.lines[static_cast<std::size_t>(k)].Front().x, 150) << k;
    EXPECT_EQ(set.lines[static_cast<std::size_t>(k)].Front().y, rows[k - 1] + kOff) << k;
  }
}

}  // namespace
}  // namespace qv::rec
