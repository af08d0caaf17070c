#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "notation/layout/score_layout.h"
#include "page_painter.h"
#include "recognition/engine/localizer.h"
#include "recognition/symbols/signs/clef_shapes.h"
#include "recognition/symbols/signs/clefs.h"
#include "recognition/symbols/signs/curve_writer.h"
#include "recognition/symbols/signs/profiles.h"
#include "recognition/symbols/signs/sign_passes.h"
#include "recognition/symbols/signs/start_clefs.h"
#include "score/store/record_tags.h"
#include "score/store/records.h"
#include "score/store/store.h"
#include "score/store/tests/store_fixture.h"
#include "sign_pages.h"

namespace qv::rec {
namespace {

const std::string kLayoutPages = QV_LAYOUT_PAGES_DIR;

TEST(ClefShapes, TrapezoidGrades) {
  const ClefFeature f{1.0, 0.0, 1.0, 0.25, 0.5};
  const struct {
    double x, want;
  } cases[] = {
      {-0.1, 0.0}, {0.0, 0.0}, {0.125, 0.5}, {0.25, 1.0}, {0.4, 1.0}, {0.5, 1.0}, {0.75, 0.5}, {1.0, 0.0}, {1.2, 0.0},
  };
  for (const auto& c : cases) EXPECT_NEAR(RecGradeClefFeatures(&f, &c.x, 1), c.want, 1e-9) << c.x;
  // A shoulder of no width grades its edge by half.
  const ClefFeature step{1.0, 0.0, 1.0, 0.0, 0.5};
  const double edge = 0.0;
  EXPECT_NEAR(RecGradeClefFeatures(&step, &edge, 1), 1.0, 1e-9);
  // A measure that could not be taken grades 0 but keeps its weight.
  const ClefFeature two[] = {f, {3.0, 0.0, 1.0, 0.25, 0.5}};
  const double x[] = {0.3, RecMissingFeature(two[1])};
  EXPECT_NEAR(RecGradeClefFeatures(two, x, 2), 0.25, 1e-9);
  // No weight at all: no score.
  const ClefFeature none{0.0, 0.0, 1.0, 0.25, 0.5};
  EXPECT_EQ(RecGradeClefFeatures(&none, &x[0], 1), 0.0);
}

TEST(ClefShapes, TablesAsGiven) {
  EXPECT_EQ(kTrebleClefTable[8].w, 1.5);
  EXPECT_EQ(kTrebleClefTable[8].c, 0.75);
  EXPECT_EQ(kBassClefTable[8].c, 1.75);
  EXPECT_EQ(kCClefTable[3].c, 0.93);
  // A treble clef whose top reaches 0.4 H above the top line: full marks
  // at a stave start, only part inside a stave.
  const double top = -0.4;
  EXPECT_EQ(RecGradeClefFeatures(&kTrebleStartTop, &top, 1), 1.0);
  const double inside = RecGradeClefFeatures(&kTrebleClefTable[0], &top, 1);
  EXPECT_GT(inside, 0.0);
  EXPECT_LT(inside, 1.0);
}

TEST(ClefShapes, NarrowOrLowBassCandidatesScoreNothing) {
  PageAnalysis page;
  ASSERT_TRUE(AnalyseSignPage(kLayoutPages + "piano-300.tif", page));
  page.staves.Current = 1;
  const RecRect bass{135, 319, 171, 402};  // the bass clef of the second stave
  EXPECT_GT(RecScoreBassClef(page, bass, true), kStartBassScore);
  const int H = bass.bottom - bass.top;
  EXPECT_EQ(RecScoreBassClef(page, {bass.left, bass.top, bass.left + H / 4 - 1, bass.bottom}, true), 0.0);
  EXPECT_EQ(RecScoreBassClef(page, {bass.left, bass.top, bass.left + 2 * H + 1, bass.bottom}, true), 0.0);
  EXPECT_EQ(RecScoreBassClef(page, {bass.left, bass.top, bass.right, bass.top + 7}, true), 0.0);
}

TEST(ClefShapes, StaffSpacesLeaveTheLinesOut) {
  PageAnalysis page;
  page.info.width = 400;
  page.info.height = 400;
  page.scale.unit = 4;
  AddLevelStave(page, 10, 390, 100, 20);
  page.staves.Current = 0;
  const std::array<int, 8> sp = RecStaffSpacesInRect(page, {50, 100, 80, 181});
  const std::array<int, 8> want{4, 16, 24, 36, 44, 56, 64, 76};
  EXPECT_EQ(sp, want);
}

TEST(ClefRecognition, StartDecisionOrder) {
  const RecRect t{1, 0, 2, 0}, b{2, 0, 3, 0}, c{3, 0, 4, 0};
  const struct {
    double treble, bass, cScore;
    int want;
    int wantLeft;
  } cases[] = {
      {0.64, 0.66, 0.55, 0, 0},             // none past its threshold
      {0.8, 0.8, 0.8, clef::kTreble, 1},    // treble wins ties
      {0.7, 0.8, 0.5, clef::kBass, 2},      // the better of two
      {0.5, 0.8, 0.8, clef::kBass, 2},      // bass wins a tie with C
      {0.7, 0.6, 0.8, clef::kTenor, 3},     // C above both
      {0.65, 0.2, 0.64, clef::kTreble, 1},  // treble above C
      {0.60, 0.65, 0.56, clef::kTenor, 3},  // only C past its threshold
  };
  for (const auto& k : cases) {
    StartClefTests r;
    r.treble = {t, k.treble, clef::kTreble};
    r.bass = {b, k.bass, clef::kBass};
    r.c = {c, k.cScore, clef::kTenor};
    RecRect box{};
    EXPECT_EQ(RecDecideStartClef(r, box), k.want) << k.treble << " " << k.bass << " " << k.cScore;
    EXPECT_EQ(box.left, k.wantLeft);
  }
}

TEST(ClefRecognition, CClefLineFromItsPlace) {
  const RecRect lines{0, 100, 30, 180};  // 80 high: a quarter is 20
  const struct {
    int top, bottom, want;
  } cases[] = {
      {100, 180, clef::kAlto}, {106, 180, clef::kAlto},  {100, 171, clef::kAlto},  // a few pixels off
      {80, 160, clef::kTenor}, {120, 200, clef::kMezzo},
  };
  for (const auto& c : cases)
    EXPECT_EQ(RecCClefCode(lines, {0, c.top, 30, c.bottom}), c.want) << c.top << ".." << c.bottom;
}

TEST(ClefRecognition, OverlappingChangesGiveOneClef) {
  std::vector<ClefFound> out;
  std::optional<ClefFound> held;
  RecHoldClef(held, {{100, 0, 140, 80}, 0.90, clef::kTreble}, out);
  RecHoldClef(held, {{120, 0, 160, 80}, 0.95, clef::kBass}, out);    // better, overlapping
  RecHoldClef(held, {{130, 0, 170, 80}, 0.88, clef::kTreble}, out);  // worse, overlapping
  EXPECT_TRUE(out.empty());
  ASSERT_TRUE(held);
  EXPECT_EQ(held->code, clef::kBass);
  RecHoldClef(held, {{300, 0, 340, 80}, 0.87, clef::kTreble}, out);  // apart
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].box.left, 120);
  EXPECT_EQ(held->box.left, 300);
}

TEST(ClefRecognition, ProfileRuns) {
  // t = 12: dips down to 11 (above 5t/6 = 10) are taken while few.
  const std::vector<int> p{0, 20, 30, 25, 11, 11, 18, 9, 40, 0};
  int start = 3, end = 0, peak = 0;
  EXPECT_EQ(RecGrowProfileRun(p, 12, start, end, peak), 30);
  EXPECT_EQ(start, 1);
  EXPECT_EQ(end, 6);  // 9 is at or below 5t/6
  EXPECT_EQ(peak, 2);
  start = 4;
  EXPECT_EQ(RecGrowProfileRun(p, 12, start, end, peak), -1);
  start = 8;  // at the end of the profile
  EXPECT_EQ(RecGrowProfileRun(p, 12, start, end, peak), 40);
  EXPECT_EQ(end, 8);
  start = 10;
  EXPECT_EQ(RecGrowProfileRun(p, 12, start, end, peak), -1);
}

// clefs.ly: a treble stave changing to bass and back (inside a measure and
// before barlines), an alto, a tenor and an octave treble stave, in two
// systems.
TEST(EngravedClefs, StartClefsAndChanges) {
  PageAnalysis page;
  ASSERT_TRUE(AnalyseSignPage(kLayoutPages + "clefs-300.tif", page));
  ASSERT_EQ(page.staves.Count, 8);
  const int want[4] = {clef::kTreble, clef::kAlto, clef::kTenor, clef::kTrebleOctaveDown};
  for (int s = 0; s < page.staves.Count; ++s) {
    page.staves.Current = s;
    RecRect box{};
    EXPECT_EQ(RecFindStartClef(page, s, box), want[s % 4]) << "stave " << s;
  }
  // The changes of the first stave of each system, in order; the other
  // staves have none.
  const std::vector<int> changes{clef::kSmall | clef::kBass, clef::kSmall | clef::kTreble};
  for (int s = 0; s < page.staves.Count; ++s) {
    page.staves.Current = s;
    RecRect box{};
    RecFindStartClef(page, s, box);
    std::vector<int> found;
    const StaveEntry& e = page.staves.entries[static_cast<std::size_t>(s)];
    // Measure by measure, as the page driver asks: between the barlines.
    const BarlineTable& bars = page.staveBarlines[static_cast<std::size_t>(s)];
    int a = box.right + 60;  // past the time signature
    for (int k = 1; k <= bars.Next(); ++k) {
      const int b = k < bars.Next() ? bars[k].left : e.EndX;
      if (b - a > (e.First().y[4] - e.First().y[0]) * 3 / 4)
        for (const ClefFound& f : RecFindClefChanges(page, s, a, b)) found.push_back(f.code);
      if (k < bars.Next()) a = std::max(a, bars[k].right);
    }
    EXPECT_EQ(found, s % 4 == 0 ? changes : std::vector<int>{}) << "stave " << s;
  }
}

// clefs-300-copy.tif: the first system of that page photocopied, the small
// bass clef's dots joined to its curve. The change is found where it is
// drawn, the second stave keeps its alto clef throughout.
TEST(EngravedClefs, BassChangeOfACopy) {
  PageAnalysis page;
  ASSERT_TRUE(AnalyseSignPage(kLayoutPages + "clefs-300-copy.tif", page));
  ASSERT_EQ(page.staves.Count, 2);
  for (int s = 0; s < page.staves.Count; ++s) {
    page.staves.Current = s;
    RecRect box{};
    ASSERT_EQ(RecFindStartClef(page, s, box), s == 0 ? clef::kTreble : clef::kAlto) << "stave " << s;
    // Measure by measure from past the time signature, as the page driver asks.
    const BarlineTable& bars = page.staveBarlines[static_cast<std::size_t>(s)];
    std::vector<ClefFound> found;
    int a = box.right + 60;
    for (int k = 1; k < bars.Next(); ++k) {
      for (const ClefFound& f : RecFindClefChanges(page, s, a, bars[k].left)) found.push_back(f);
      a = std::max(a, bars[k].right);
    }
    if (s == 1) {
      EXPECT_TRUE(found.empty());
      continue;
    }
    ASSERT_FALSE(found.empty());
    EXPECT_EQ(found[0].code, clef::kSmall | clef::kBass);
    EXPECT_GT(found[0].box.left, 750);
    EXPECT_LT(found[0].box.right, 860);
  }
}

// Engraved clefs scored by each scorer: above the threshold in their own
// and higher there than in the others; clef changes below the threshold
// in the others. A C clef may still pass as a treble clef at a stave start,
// where the start clef finder tells them apart by extent.
TEST(EngravedClefs, EachScorerPrefersItsOwnClef) {
  PageAnalysis page;
  ASSERT_TRUE(AnalyseSignPage(kLayoutPages + "clefs-300.tif", page));
  ASSERT_EQ(page.staves.Count, 8);
  struct Box {
    int stave;
    RecRect r;
    bool start;
    int code;
  };
  const Box boxes[] = {
      {0, {117, 116, 173, 199}, true, clef::kTreble},    {1, {150, 303, 188, 386}, true, clef::kAlto},
      {2, {150, 490, 189, 573}, true, clef::kTenor},     {0, {790, 116, 825, 200}, false, clef::kBass},
      {0, {1621, 116, 1664, 200}, false, clef::kTreble}, {4, {1698, 926, 1741, 1010}, false, clef::kTreble},
  };
  for (const Box& b : boxes) {
    page.staves.Current = b.stave;
    const double treble = RecScoreTrebleClef(page, b.r, b.start), bass = RecScoreBassClef(page, b.r, b.start);
    RecRect shape = b.r;
    const double c = RecScoreCClef(page, shape);
    const double own = b.code == clef::kTreble ? treble : b.code == clef::kBass ? bass : c;
    const double pass = !b.start                  ? kInsideScore
                        : b.code == clef::kTreble ? kStartTrebleScore
                        : b.code == clef::kBass   ? kStartBassScore
                                                  : kStartCScore;
    EXPECT_GT(own, pass) << "stave " << b.stave << " at " << b.r.left;
    if (b.code != clef::kBass) {
      EXPECT_LT(bass, b.start ? kStartBassScore : kInsideScore) << b.r.left;
      EXPECT_GT(own, bass) << b.r.left;
    }
    if (b.code == clef::kTreble || b.code == clef::kBass) {
      EXPECT_GT(own, c) << b.r.left;
    } else {
      EXPECT_EQ(RecCClefCode(b.r, shape), b.code) << b.r.left;
    }
    if (b.code == clef::kBass) {
      EXPECT_LT(treble, kInsideScore) << b.r.left;
      EXPECT_LT(c, kInsideScore) << b.r.left;
    }
  }
  // The bass clef of the piano page's lower stave.
  PageAnalysis piano;
  ASSERT_TRUE(AnalyseSignPage(kLayoutPages + "piano-300.tif", piano));
  piano.staves.Current = 1;
  const RecRect bass{135, 319, 171, 402};
  EXPECT_GT(RecScoreBassClef(piano, bass, true), kStartBassScore);
  EXPECT_LT(RecScoreTrebleClef(piano, bass, true), kStartTrebleScore);
  RecRect shape = bass;
  EXPECT_LT(RecScoreCClef(piano, shape), kStartCScore);
}

// The alto and tenor staves of the clefs page: the C clef test outscores
// the bass clef test and tells the line from where the shape sits. The
// engraved bars end on the top and bottom lines; measured through those
// lines' rows they would stand taller than the shape and fail their
// measure.
TEST(EngravedClefs, StartCClefsByTheirShapes) {
  PageAnalysis page;
  ASSERT_TRUE(AnalyseSignPage(kLayoutPages + "clefs-300.tif", page));
  ASSERT_EQ(page.staves.Count, 8);
  for (const auto& [stave, code] : {std::pair{1, clef::kAlto}, std::pair{2, clef::kTenor}}) {
    page.staves.Current = stave;
    const StartClefTests t = RecTestStartClef(page, stave);
    EXPECT_GT(t.c.score, kStartCScore) << stave;
    EXPECT_GT(t.c.score, t.bass.score) << stave;
    EXPECT_EQ(t.c.code, code) << stave;
    RecRect shape = t.c.box;
    std::vector<double> m;
    RecScoreCClef(page, shape, &m);
    ASSERT_EQ(m.size(), static_cast<std::size_t>(kCFeatures));
    EXPECT_EQ(RecGradeClefFeatures(&kCClefTable[3], &m[3], 1), 1.0) << "bar " << m[3];
    RecRect box{};
    EXPECT_EQ(RecFindStartClef(page, stave, box), code);
  }
  // The alto clef stays inside the staff: the scores alone decide it.
  page.staves.Current = 1;
  RecRect box{};
  EXPECT_EQ(RecDecideStartClef(RecTestStartClef(page, 1), box), clef::kAlto);
}

// The treble clef change set before the barline of the first stave's
// fourth measure: found in that measure's stretch up to the barline, in
// its last stave height, and only there.
TEST(EngravedClefs, ChangeBeforeABarline) {
  PageAnalysis page;
  ASSERT_TRUE(AnalyseSignPage(kLayoutPages + "clefs-300.tif", page));
  page.staves.Current = 0;
  const StaveEntry& e = page.staves.entries[0];
  const int h = e.First().y[4] - e.First().y[0];
  const BarlineTable& bars = page.staveBarlines[0];
  const int clefRight = 1664;  // the change's ink ends here
  int k = 1;
  while (k < bars.Next() && bars[k].left < clefRight) ++k;
  ASSERT_LT(k, bars.Next());
  ASSERT_LT(k + 1, bars.Next());
  ASSERT_LT(bars[k].left - clefRight, h / 2);
  const std::vector<ClefFound> found = RecFindClefChanges(page, 0, bars[k - 1].right, bars[k].left);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].code, clef::kSmall | clef::kTreble);
  EXPECT_GE(found[0].box.left, bars[k].left - h);
  EXPECT_LE(found[0].box.right, bars[k].left);
  // The next measure holds notes only.
  EXPECT_TRUE(RecFindClefChanges(page, 0, bars[k].right, bars[k + 1].left).empty());
}

// The sign passes record a clef change found in a measure in the stave's
// clef rectangles, in x order whichever measure is searched first, and in
// the engine's clef list; a stretch searched again adds nothing.
TEST(EngravedClefs, ChangesRecordedForTheStave) {
  PageAnalysis page;
  ASSERT_TRUE(AnalyseSignPage(kLayoutPages + "clefs-300.tif", page));
  CLocalizer engine;
  RecPageOptions options;
  SymbolContext ctx{page, nullptr, options, engine, {}, {}, {}, {}, {}, {}, {}};
  ctx.clefRects.assign(kMaxStaves, RecRectList());
  ISymbolPasses none;
  CRecSignPasses passes(none);
  const BarlineTable& bars = page.staveBarlines[0];
  // The measures holding the bass change (at x 790) and the treble change
  // before a barline (ending at x 1664).
  auto measureAt = [&](int x) {
    int k = 1;
    while (k < bars.Next() && bars[k].left < x) ++k;
    return k;
  };
  const int trebleAt = measureAt(1664), bassAt = measureAt(825);
  ASSERT_LT(trebleAt, bars.Next());
  ASSERT_GT(bassAt, 1);
  EXPECT_EQ(passes.FindClefChange(ctx, 0, trebleAt, bars[trebleAt - 1].right, bars[trebleAt].left),
            clef::kSmall | clef::kTreble);
  EXPECT_EQ(passes.FindClefChange(ctx, 0, bassAt, bars[bassAt - 1].right, bars[bassAt].left),
            clef::kSmall | clef::kBass);
  const RecRectList& rects = ctx.clefRects[0];
  ASSERT_EQ(rects.Count(), 2);
  EXPECT_LT(rects[0].left, 900);  // the bass change first
  EXPECT_GT(rects[1].left, 1500);
  EXPECT_EQ(rects.Last(), 0);
  ASSERT_EQ(engine.clefs.GetCount(), 2);
  EXPECT_EQ(engine.clefs.GetItem(1).extra, static_cast<std::uint32_t>(clef::kSmall | clef::kBass));
  EXPECT_EQ(passes.FindClefChange(ctx, 0, bassAt, bars[bassAt - 1].right, bars[bassAt].left), 0);
  EXPECT_EQ(rects.Count(), 2);
  EXPECT_EQ(engine.clefs.GetCount(), 2);
}

// The engraved small bass clef set on a stave that drops by half its
// height along its length: the candidate follows the lines where it
// stands, not the search window's mean.
TEST(EngravedClefs, ChangeOnATiltedStave) {
  PageAnalysis engraved;
  ASSERT_TRUE(AnalyseSignPage(kLayoutPages + "clefs-300.tif", engraved));
  const RecRect clefInk{788, 100, 837, 216};  // the first stave's bass clef change
  const int sourceTop = 116, space = 21;
  constexpr int kLeft = 50, kRight = 1050, kTop = 200, kDrop = 42, kAt = 700;
  test::PagePainter paint{1200, 500};
  paint.Staff(kLeft, kRight, kTop, space, 3, kDrop);
  const int drop = static_cast<int>(std::lround(double(kDrop) * (kAt - kLeft) / (kRight - 1 - kLeft)));
  // The clef's ink without the source's lines: on a line only where a
  // stroke crosses it.
  const StaveSample& lines = engraved.staves.entries[0].First();
  auto lineOnly = [&](int x, int y) {
    for (const int ly : lines.y)
      if (y >= ly - 1 && y <= ly + 3) return !RecInk(engraved, x, ly - 2) || !RecInk(engraved, x, ly + 4);
    return false;
  };
  for (int y = clefInk.top; y < clefInk.bottom; ++y)
    for (int x = clefInk.left; x < clefInk.right; ++x)
      if (RecInk(engraved, x, y) && !lineOnly(x, y)) paint.Set(kAt + x - clefInk.left, kTop + drop + y - sourceTop);
  PageAnalysis page;
  page.BuildRuns(paint.Packed());
  StaveEntry& e = page.staves.entries[0];
  page.staves.Count = 1;
  e.SampleCount = 2;
  e.Spacing = space;
  e.StartX = kLeft;
  e.EndX = kRight;
  for (int i = 1; i <= 2; ++i) {
    e.Samples[static_cast<std::size_t>(i)].x = i == 1 ? kLeft : kRight - 1;
    for (int l = 0; l < 5; ++l) e.Samples[static_cast<std::size_t>(i)].y[l] = kTop + space * l + (i == 2 ? kDrop : 0);
  }
  page.staves.Current = 0;
  const std::vector<ClefFound> found = RecFindClefChanges(page, 0, kLeft + 20, kRight - 20);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].code, clef::kSmall | clef::kBass);
  EXPECT_NEAR(found[0].box.left, kAt, 4);
  EXPECT_NEAR(found[0].box.top, kTop + drop, 2);
}

// Written into a staff while the editor's layout is open, a clef change is
// boxed by its small glyph where it was found; a stave's opening clef keeps
// the box read from the page, pulled in to the staff's clef column.
TEST(ClefWriter, AClefChangeIsBoxedByItsGlyph) {
  qv::test::StoreFixture f;
  BuildOneStaffScore(f);  // staff 0 at (100, 100)-(2400, 180)
  const notation::NotationSettings settings = RecWriterSettings();
  notation::CScoreLayout layout(f.header.get(), f.store, &settings);
  CLocalizer engine;
  engine.clefs.AddItem(0, {110, 80, 150, 200}, clef::kTreble);
  const RecRect change{900, 110, 980, 215};  // as read: wider and taller than the glyph
  engine.clefs.AddItem(0, change, clef::kSmall | clef::kBass);
  engine.clefs.WriteToScore(f.store, 0);

  ASSERT_TRUE(RecSeekScoreX(f.store, 0, 0));
  std::vector<int> clefs;
  const std::uint8_t* recs = StoGetStaffRecords(f.store, 0);
  for (int off = 0; off < f.RecordBytes(); off += StoGetRecordLength(recs + off))
    if (StoTagIs(recs + off, kTagClef)) clefs.push_back(off);
  ASSERT_EQ(clefs.size(), 2u);
  EXPECT_EQ(Rect16::FromRecord({recs + clefs[0], 16}), (Rect16{10, -20, 50, 100}));
  const Rect16 written = Rect16::FromRecord({recs + clefs[1], 16});
  EXPECT_EQ(written.left, change.left - 100);
  EXPECT_NE(written, (Rect16{800, 10, 880, 115})) << "the box read from the page";
  // The box is the layout's own: laying the clef out again keeps it.
  layout.UpdateClefRect(clefs[1], change.left - 100, 0);
  EXPECT_EQ(Rect16::FromRecord({StoGetStaffRecords(f.store, 0) + clefs[1], 16}), written);
}

}  // namespace
}  // namespace qv::rec
