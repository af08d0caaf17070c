#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "notation/layout/score_layout.h"
#include "notation/metrics/notation_settings.h"
#include "page_painter.h"
#include "recognition/engine/localizer.h"
#include "recognition/symbols/signs/curve_analyser.h"
#include "recognition/symbols/signs/curve_writer.h"
#include "recognition/symbols/signs/curves.h"
#include "score/store/notes.h"
#include "score/store/records/note.h"
#include "score/store/records/stem.h"
#include "score/store/spanning.h"
#include "score/store/store.h"
#include "score/store/tests/store_fixture.h"
#include "sign_pages.h"

namespace qv::rec {
namespace {

using qv::rec::test::PagePainter;

constexpr int kTop = 200, kSpace = 20, kBottom = kTop + 4 * kSpace;

// A curved stroke from x0 to x1 with its tips at y0 and y1, bending by
// `bend` (negative: upwards, an arch), `thick` pixels at its middle and
// thinning towards the tips as engraved.
void PaintCurve(PagePainter& p, int x0, int x1, int y0, int y1, int bend, int thick) {
  for (int x = x0; x <= x1; ++x) {
    const double t = double(x - x0) / (x1 - x0);
    const double y = y0 + (y1 - y0) * t + bend * 4 * t * (1 - t);
    const int h = std::max(2, int(std::lround(thick * (0.4 + 0.6 * std::sin(t * 3.14159)))));
    for (int k = 0; k < h; ++k) p.Set(x, int(std::lround(y)) - h / 2 + k);
  }
}

// The arm tracers alone, without hairpins or brackets.
struct TracersOnly : ICurveRecognisers {
  bool FindInnerArch(CLocCurveAnalyser& a, const CurveRun& r) override { return RecFindInnerArch(a, r); }
  bool FindInnerCup(CLocCurveAnalyser& a, const CurveRun& r) override { return RecFindInnerCup(a, r); }
  bool FindOuterArch(CLocCurveAnalyser& a, const CurveRun& r) override { return RecFindOuterArch(a, r); }
  bool FindOuterCup(CLocCurveAnalyser& a, const CurveRun& r) override { return RecFindOuterCup(a, r); }
  bool FindCloseTie(CLocCurveAnalyser& a, const CurveRun& r, bool below, const CloseTieHeads& h) override {
    return RecFindCloseTie(a, r, below, h);
  }
};

struct CurvePage {
  PagePainter paint{1000, 500};
  PageAnalysis page;
  std::vector<CLocCurveAnalyser::GraceHead> graceHeads;
  std::vector<CLocCurveAnalyser::NoteHead> noteHeads;
  CurvePage() { paint.Staff(50, 950, kTop, kSpace, 2); }
  // The ties and slurs the analyser's row scan traces on the painted page.
  std::vector<Curve> Find() {
    page.BuildRuns(paint.Packed());
    page.staves.Count = 1;
    StaveEntry& e = page.staves.entries[0];
    e.SampleCount = 2;
    e.Spacing = kSpace;
    e.StartX = 50;
    e.EndX = 950;
    for (int i = 1; i <= 2; ++i) {
      e.Samples[static_cast<std::size_t>(i)].x = i == 1 ? 50 : 950;
      for (int l = 0; l < 5; ++l) e.Samples[static_cast<std::size_t>(i)].y[l] = kTop + kSpace * l;
    }
    TracersOnly tracers;
    CLocCurveAnalyser a;
    a.SetGraceHeads(graceHeads);
    a.SetNoteHeads(noteHeads);
    a.Analyse(page, {}, tracers, RecSeedCurveStaveScale);
    return a.curves;
  }
};

// Straight lines, beams, hairpins, brackets and short strokes bend too
// little, are too thick or hold two strokes a column: none is a curve.
TEST(CurveTracers, OtherShapesAreNoCurves) {
  CurvePage f;
  f.paint.Box(100, kBottom + 40, 300, kBottom + 43);                // a straight line
  f.paint.Box(350, kTop - 40, 500, kTop - 28);                      // a beam
  PaintCurve(f.paint, 550, 570, kTop - 30, kTop - 30, -8, 4);       // too short
  PaintCurve(f.paint, 620, 800, kBottom + 50, kBottom + 50, 2, 4);  // too flat
  f.paint.Box(820, kTop - 50, 900, kTop - 47);                      // an ending bracket...
  f.paint.Box(820, kTop - 50, 823, kTop - 20);                      // ...with its hook
  for (int x = 100; x < 400; ++x) {                                 // a hairpin
    const int open = (x - 100) / 25;
    f.paint.Box(x, kBottom + 90 - open, x + 1, kBottom + 92 - open);
    f.paint.Box(x, kBottom + 90 + open, x + 1, kBottom + 92 + open);
  }
  EXPECT_TRUE(f.Find().empty());
}

// A slur from a grace note to its principal is shorter than a head at its
// crest or trough: found beside a grace head on the side away from its
// stem (and never taken for a tie), not without a grace head, far from it,
// or on its stem's side, where its flag and slash are.
TEST(CurveTracers, ShortSlurFromAGraceHead) {
  struct Case {
    const char* name;
    bool arch;  // else a cup
    int headLeft, headTop;
    bool grace, stemDown, found;
  };
  const int under = kBottom - 4, over = kTop - 2;
  for (const Case& c : {Case{"cup under the grace head", false, 290, under, true, false, true},
                        Case{"no grace head", false, 290, under, false, false, false},
                        Case{"grace head far left", false, 200, under, true, false, false},
                        Case{"grace head far above", false, 290, kTop - 40, true, false, false},
                        Case{"cup on the stem's side", false, 290, under, true, true, false},
                        Case{"arch over a grace head, stem down", true, 290, over, true, true, true},
                        Case{"arch on the stem's side", true, 290, over, true, false, false}}) {
    CurvePage f;
    if (c.arch) PaintCurve(f.paint, 300, 340, kTop - 6, kTop - 6, -9, 4);
    else PaintCurve(f.paint, 300, 340, kBottom + 6, kBottom + 6, 9, 4);
    if (c.grace)
      f.graceHeads.push_back({0, RecRect{c.headLeft, c.headTop, c.headLeft + 14, c.headTop + 10}, c.stemDown});
    const std::vector<Curve> found = f.Find();
    ASSERT_EQ(found.size(), c.found ? 1u : 0u) << c.name;
    if (c.found) {
      EXPECT_EQ(found[0].below, !c.arch) << c.name;
      EXPECT_TRUE(found[0].grace) << c.name;
    }
  }
}

// A grace slur starting on a staff line and cut short by its principal's
// stem is shallow and reaches little past its trough: enough beside a
// grace head, not elsewhere.
TEST(CurveTracers, GraceSlurCutByAStaffLineAndAStem) {
  for (const bool grace : {true, false}) {
    CurvePage f;
    const int line = kTop + 3 * kSpace;
    PaintCurve(f.paint, 296, 344, line, line, 5, 3);
    f.paint.Box(321, line - 30, 323, line + 40);  // the principal's stem
    if (grace) f.graceHeads.push_back({0, RecRect{282, line - 14, 296, line - 4}, false});
    EXPECT_EQ(f.Find().size(), grace ? 1u : 0u) << grace;
  }
}

// Cups above the first stave belong to no note, but a grace note on ledger
// lines over the stave has its slur under it there.
TEST(CurveTracers, GraceSlurAboveTheFirstStave) {
  CurvePage f;
  PaintCurve(f.paint, 300, 340, kTop - 24, kTop - 24, 9, 4);
  f.graceHeads.push_back({0, RecRect{286, kTop - 40, 300, kTop - 30}, false});
  const std::vector<Curve> found = f.Find();
  ASSERT_EQ(found.size(), 1u);
  EXPECT_TRUE(found[0].below && found[0].grace);
}

// Heads on the middle line set close together (25 wide at this size) and
// a tie under them, or over them, whose trough (crest) is a third of a head
// wide: the row passes leave it, the heads find it as a tie only. Not
// without the heads, between heads of two steps, to a head with its own
// accidental, nor from a dot between heads of one step.
TEST(CurveTracers, CloseTieBetweenHeadsOfOneStep) {
  struct Case {
    const char* name;
    int tie;  // +1 under the heads, -1 over them, 0 none but a dot
    bool heads;
    int secondStep;
    bool accidental, found;
  };
  const Case cases[] = {
      {"tie under heads of one step", 1, true, 132, false, true},
      {"tie over heads of one step", -1, true, 132, false, true},
      {"no heads", 1, false, 132, false, false},
      {"heads of two steps", 1, true, 133, false, false},
      {"the second head with its accidental", 1, true, 132, true, false},
      {"a dot between heads of one step", 0, true, 132, false, false},
  };
  const int middle = kTop + 2 * kSpace;
  for (const Case& c : cases) {
    CurvePage f;
    for (const int x : {300, 346}) f.paint.Ring(x, middle, 9.5, 0);
    if (c.tie != 0) PaintCurve(f.paint, 311, 335, middle + 10 * c.tie, middle + 10 * c.tie, 6 * c.tie, 3);
    else f.paint.Ring(318, middle - 5, 3, 0);
    if (c.heads) {
      f.noteHeads.push_back({0, RecRect{291, middle - 9, 310, middle + 10}, 132, false});
      f.noteHeads.push_back({0, RecRect{337, middle - 9, 356, middle + 10}, c.secondStep, c.accidental});
    }
    const std::vector<Curve> found = f.Find();
    ASSERT_EQ(found.size(), c.found ? 1u : 0u) << c.name;
    if (!c.found) continue;
    const Curve& k = found[0];
    EXPECT_TRUE(k.tieOnly && k.level) << c.name;
    EXPECT_EQ(k.below, c.tie > 0) << c.name;
    EXPECT_NEAR(k.leftEnd.x, 311, 3) << c.name;
    EXPECT_NEAR(k.rightEnd.x, 335, 3) << c.name;
  }
}

// Through the analyser's row scan: the crest of the tie and the trough of
// the slur find them, the hairpin's runs find the hairpin and no curve.
TEST(CurveTracers, TieSlurAndHairpinThroughTheRowScan) {
  CurvePage f;
  PaintCurve(f.paint, 100, 180, kTop - 20, kTop - 20, -14, 5);       // a tie above
  PaintCurve(f.paint, 300, 600, kBottom + 40, kBottom + 10, 30, 5);  // a slur below
  for (int x = 650; x < 950; ++x) {                                  // a crescendo
    const int open = (x - 650) / 20;
    f.paint.Box(x, kBottom + 60 - open, x + 1, kBottom + 63 - open);
    f.paint.Box(x, kBottom + 60 + open, x + 1, kBottom + 63 + open);
  }
  f.Find();
  CBandShapeRecognisers shapes;
  CLocCurveAnalyser a;
  a.Analyse(f.page, {}, shapes, RecSeedCurveStaveScale);
  ASSERT_EQ(a.curves.size(), 2u);
  EXPECT_TRUE(a.curves[0].level);
  EXPECT_FALSE(a.curves[0].below);
  EXPECT_FALSE(a.curves[1].level);
  EXPECT_TRUE(a.curves[1].below);
  ASSERT_EQ(a.hairpins.size(), 1u);
  EXPECT_TRUE(a.hairpins[0].crescendo);
}

// Each curve is found once from its crest or trough, whichever side of the
// lines it lies on and however many lines it crosses; its tips at one height
// make a tie, tips a beam's thickness apart or more a slur.
TEST(CurveTracers, ArchesAndCupsInsideAndOutsideTheStave) {
  struct Case {
    const char* name;
    int x0, x1, y0, y1, bend;
    bool below, level;
  };
  const Case cases[] = {
      {"outer arch, a tie", 100, 200, kTop - 20, kTop - 20, -14, false, true},
      {"outer cup, a slur", 300, 600, kBottom + 40, kBottom + 10, 30, true, false},
      {"outer arch, tips apart", 300, 600, kTop - 30, kTop - 10, -30, false, false},
      {"inner arch in a space", 300, 420, kTop + 37, kTop + 37, -12, false, true},
      {"inner cup in a space", 300, 420, kTop + 23, kTop + 23, 12, true, true},
      {"cup across all the lines", 200, 700, kTop - 10, kTop - 10, 100, true, true},
  };
  for (const Case& c : cases) {
    CurvePage f;
    PaintCurve(f.paint, c.x0, c.x1, c.y0, c.y1, c.bend, 5);
    const std::vector<Curve> found = f.Find();
    ASSERT_EQ(found.size(), 1u) << c.name;
    const Curve& k = found[0];
    EXPECT_EQ(k.below, c.below) << c.name;
    EXPECT_EQ(k.level, c.level) << c.name;
    // A steep arm's last rows stand still and are left to the head there.
    EXPECT_NEAR(k.leftEnd.x, c.x0, kSpace) << c.name;
    EXPECT_NEAR(k.rightEnd.x, c.x1, kSpace) << c.name;
    EXPECT_NEAR(k.leftEnd.y, c.y0, kSpace / 2) << c.name;
    EXPECT_NEAR(k.rightEnd.y, c.y1, kSpace / 2) << c.name;
    // The writer's anchor spans the tips over the stroke's far edge.
    EXPECT_EQ(k.anchor.left, k.leftEnd.x) << c.name;
    EXPECT_EQ(k.anchor.right, k.rightEnd.x) << c.name;
  }
}

// A crest (a trough) one row thick, longer than a head but less than half
// as long as the row beyond it, as thresholding leaves a flat tie: the
// arms are traced on through that wider row instead of being handed over
// at the crest, so the curve is found from the crest itself.
TEST(CurveTracers, OneRowCrestOrTrough) {
  struct Case {
    const char* name;
    int y, bend, extreme;  // tips' row, bend, the crest's (trough's) row
    bool below;
  };
  // A 4-pixel stroke covers rows y + bend - 2 to y + bend + 1 at its middle.
  const Case cases[] = {
      {"tie over the stave", kTop - 20, -12, kTop - 20 - 12 - 3, false},
      {"tie in a space", kTop + 23, 10, kTop + 23 + 10 + 2, true},
  };
  for (const Case& c : cases) {
    CurvePage f;
    PaintCurve(f.paint, 200, 600, c.y, c.y, c.bend, 4);
    f.paint.Box(385, c.extreme, 415, c.extreme + 1);
    const std::vector<Curve> found = f.Find();
    ASSERT_EQ(found.size(), 1u) << c.name;
    const Curve& k = found[0];
    EXPECT_EQ(k.below, c.below) << c.name;
    EXPECT_TRUE(k.level) << c.name;
    EXPECT_NEAR(k.leftEnd.x, 200, kSpace) << c.name;
    EXPECT_NEAR(k.rightEnd.x, 600, kSpace) << c.name;
    EXPECT_EQ(c.below ? k.box.bottom - 1 : k.box.top, c.extreme) << c.name;
  }
}

// Between two staves a cup hangs under the upper stave's notes and an arch
// stands over the lower one's, whichever band they were met in.
TEST(CurveTracers, CurvesBetweenStavesBelongToTheirNotes) {
  constexpr int kLower = kTop + 200;
  CurvePage f;
  f.paint.Staff(50, 950, kLower, kSpace, 2);
  PaintCurve(f.paint, 100, 300, kLower - 30, kLower - 30, 20, 5);     // a cup in the lower band
  PaintCurve(f.paint, 500, 700, kBottom + 40, kBottom + 40, -20, 5);  // an arch in the upper band
  f.Find();
  f.page.staves.Count = 2;
  StaveEntry& e = f.page.staves.entries[1];
  e = f.page.staves.entries[0];
  for (int i = 1; i <= 2; ++i)
    for (int l = 0; l < 5; ++l) e.Samples[static_cast<std::size_t>(i)].y[l] = kLower + kSpace * l;
  TracersOnly tracers;
  CLocCurveAnalyser a;
  a.Analyse(f.page, {}, tracers, RecSeedCurveStaveScale);
  ASSERT_EQ(a.curves.size(), 2u);
  for (const Curve& c : a.curves) EXPECT_EQ(c.stave, c.below ? 0 : 1) << c.leftEnd.x;
}

// The writers' stave: lines at 100, 120, .. 180 from x 100 to 2400.
TEST(CurveWriter, StepsRoundHalfAwayFromTheBottomLine) {
  WriterPage w;
  struct Case {
    int y, step;
  };
  // A half space is (80 + 4) / 8 = 10 pixels.
  for (const Case& c : {Case{180, 128}, Case{176, 128}, Case{175, 129}, Case{100, 136}, Case{140, 132}, Case{184, 128},
                        Case{185, 127}, Case{215, 124}}) {
    int height = 0;
    EXPECT_EQ(RecStepAtY(500, c.y, height, w.page, 0), c.step) << c.y;
    EXPECT_EQ(height, 80);
  }
}

TEST(CurveWriter, StaffLineTouchedWithinTheTolerance) {
  StaveSample lines;
  for (int l = 0; l < 5; ++l) lines.y[l] = 100 + 20 * l;
  struct Case {
    int y1, y2, line;
  };
  for (const Case& c : {Case{99, 100, 0}, Case{103, 104, 0}, Case{104, 105, -1}, Case{117, 118, 1}, Case{90, 97, -1},
                        Case{183, 184, 4}, Case{184, 185, -1}, Case{110, 150, 1}})
    EXPECT_EQ(RecStaffLineAt(lines, c.y1, c.y2, 3), c.line) << c.y1 << ".." << c.y2;
}

struct CurveStore : OneStaffStore {
  WriterPage w;
  // An arch from staff x `from` to `to` over the notes, its tips 10 above
  // the middle line (the right one higher unless level).
  Curve Over(int from, int to, bool level) const {
    Curve c;
    c.spacing = 20;
    c.level = level;
    c.leftEnd = {staff.left + from, staff.top + 30};
    c.rightEnd = {staff.left + to, staff.top + (level ? 30 : 10)};
    c.box = {c.leftEnd.x, staff.top + 5, c.rightEnd.x, staff.top + 30};
    c.anchor = RecCurveAnchor(c);
    return c;
  }
  int Match(const Curve& c, int& a, int& b) {
    const CurvePoint tips[2] = {c.leftEnd, c.rightEnd};
    EXPECT_TRUE(RecSeekScoreX(store, 0, 0));
    return RecMatchCurveNotes(c.anchor, tips, store, w.page, 0, a, b, 0);
  }
  CurveWriteCount Write(std::vector<Curve> curves) {
    w.analyser.curves = std::move(curves);
    return w.Write(*this);
  }
  // Tags of the staff's records, with the tie bits of its notes.
  std::string Dump() {
    std::string out;
    Open(0, 0, 0, 0);
    std::uint8_t* recs = StoGetStaffRecords(store, 0);
    for (int off = 0; off < RecordBytes(); off += StoGetRecordLength(recs + off)) {
      const std::uint8_t* r = recs + off;
      if (StoTagIs(r, kTagTieb) || StoTagIs(r, kTagTieEnd)) out += "tie ";
      else if (StoTagIs(r, kTagSlur)) out += "slur ";
      else if (StoTagIs(r, kTagNote)) out += "note" + std::to_string(r[note_field::kTies]) + " ";
      else if (StoTagIs(r, kTagVrte)) {
        EXPECT_EQ(r[record_field::kFlags] & 1, 0) << "a chord kept its temporary mark";
      }
    }
    return out;
  }
};

// Equal notes in consecutive chords make a tie; other notes, or a bow
// deeper than half the stave, a slur.
TEST(CurveWriter, NotesDecideBetweenTieAndSlur) {
  struct Case {
    int secondY;
    int depth;  // of the anchor above its tips
    int result;
  };
  for (const Case& c : {Case{40, 25, kCurveIsTie}, Case{60, 25, kCurveIsSlur}, Case{40, 45, kCurveIsSlur}}) {
    CurveStore f;
    f.Note(200, 40);
    f.Note(400, c.secondY);
    Curve t = f.Over(215, 390, true);
    t.anchor.top = t.anchor.bottom - c.depth;
    int a = -1, b = -1;
    EXPECT_EQ(f.Match(t, a, b), c.result) << c.secondY << " " << c.depth;
    if (c.result == kCurveIsTie) {
      EXPECT_GE(a, 0);
      EXPECT_GT(b, a);
    }
  }
}

// Two notes of one pitch (their middle 40 below the staff's top, lines 20
// apart) whose chords take in their heads (24 wide): a curve from beside
// the first head to beside the second is a tie; one whose tips both stand
// over the heads, a space or a space and a half above their middle, is a
// slur, as engraved at any size; one tip over a head, or tips over the
// heads but as near their middle as a tie's (nineteen twentieths of a
// space, half a space), is not enough. Tips over the heads stay a tie's
// when they lean in from the heads' middles (a tie lifted off its heads by
// a staff line, or the outer tie of chords holding the second below the
// tied note, a head to each side of the stem); a slur over such chords
// stands over their middles.
TEST(CurveWriter, TipsOverTheHeadsMakeASlur) {
  struct Case {
    const char* name;
    int from, to, tipY, result;
    bool secondInA = false, secondInB = false;
  };
  const Case cases[] = {
      {"tips beside the heads", 215, 385, 10, kCurveIsTie},
      {"tips over the heads", 198, 402, 10, kCurveIsSlur},
      {"the left tip over its head only", 198, 385, 10, kCurveIsTie},
      {"tips in the heads' columns a space up", 198, 402, 20, kCurveIsSlur},
      {"tips in the heads' columns nineteen twentieths of a space up", 198, 402, 21, kCurveIsTie},
      {"tips in the heads' columns half a space up", 198, 402, 30, kCurveIsTie},
      {"tips over the heads leaning in from their middles", 203, 397, 10, kCurveIsTie},
      {"tips over the heads leaning in a little", 201, 399, 10, kCurveIsSlur},
      {"tips leaning in over chords holding a second", 218, 406, 10, kCurveIsTie, true, true},
      {"tips over the middles of chords holding a second", 212, 412, 10, kCurveIsSlur, true, true},
      {"tips over the heads, a second in the first chord only", 198, 402, 10, kCurveIsSlur, true, false},
  };
  for (const Case& c : cases) {
    CurveStore f;
    for (const int x : {200, 400}) {
      const bool second = x == 200 ? c.secondInA : c.secondInB;
      f.Note(x, 40);
      if (second) f.Note(x, 50);
      // The chord's box as the note writer leaves it: the head and its stem,
      // and a second's head right of the stem.
      f.Open(0, 0, 0, 0);
      std::uint8_t* recs = StoGetStaffRecords(f.store, 0);
      for (int off = 0; off < f.RecordBytes(); off += StoGetRecordLength(recs + off))
        if (StoTagIs(recs + off, kTagVrte) && Rect16::FromRecord({recs + off, 16}).left == x - 4)
          PutRect(recs + off, record_field::kBox,
                  Rect16{static_cast<std::int16_t>(x - 12), 0, static_cast<std::int16_t>(x + (second ? 36 : 12)), 80});
    }
    Curve t = f.Over(c.from, c.to, true);
    t.leftEnd.y = t.rightEnd.y = f.staff.top + c.tipY;
    t.box.top = f.staff.top + c.tipY - 10;
    t.box.bottom = f.staff.top + c.tipY;
    t.anchor = RecCurveAnchor(t);
    int a = -1, b = -1;
    EXPECT_EQ(f.Match(t, a, b), c.result) << c.name;
  }
}

TEST(CurveWriter, TieIsTiedThroughTheEditorOnItsSide) {
  struct Case {
    bool below;
    const char *start, *end;
  };
  for (const Case& c : {Case{false, "note128 ", "note8 "}, Case{true, "note192 ", "note12 "}}) {
    CurveStore f;
    f.Note(200, 40);
    f.Note(400, 40);
    f.Note(600, 40);
    Curve t = f.Over(215, 390, true);
    t.below = c.below;
    const CurveWriteCount n = f.Write({t});
    EXPECT_EQ(n.ties, 1);
    EXPECT_EQ(n.slurs, 0);
    const std::string d = f.Dump();
    // The first two notes, not the third.
    EXPECT_EQ(d.find(c.start), d.find("note")) << d;
    EXPECT_NE(d.find(c.end), std::string::npos) << d;
    EXPECT_NE(d.find("tie"), std::string::npos) << d;
    EXPECT_EQ(d.rfind("note0 "), d.rfind("note")) << d;
  }
}

// A slur goes in over its chords only when wider than a quarter of the
// staff: narrower ones are specks or are deleted again when not shaped.
TEST(CurveWriter, SlursOverTheirChordsUnlessNarrow) {
  struct Case {
    int from, to, slurs;
  };
  for (const Case& c : {Case{190, 610, 1}, Case{390, 398, 0}, Case{385, 400, 0}}) {
    CurveStore f;
    f.Note(200, 40);
    f.Note(400, 60);
    f.Note(600, 50);
    const CurveWriteCount n = f.Write({f.Over(c.from, c.to, false)});
    EXPECT_EQ(n.slurs, c.slurs) << c.to - c.from;
    const std::string d = f.Dump();
    EXPECT_EQ(d.find("slur") != std::string::npos, c.slurs == 1) << d;
    EXPECT_EQ(d.find("tie"), std::string::npos) << d;
  }
}

// A curve found between two close heads of one step goes in as their tie,
// or not at all: never as a slur over other notes, as a curve found by its
// crest alone would.
TEST(CurveWriter, CloseTieIsNeverASlur) {
  struct Case {
    const char* name;
    bool tieOnly;
    int secondY, ties, slurs;
  };
  for (const Case& c :
       {Case{"a curve over two pitches", false, 60, 0, 1}, Case{"a close tie over two pitches", true, 60, 0, 0},
        Case{"a close tie over one pitch", true, 40, 1, 0}}) {
    CurveStore f;
    f.Note(200, 40);
    f.Note(400, c.secondY);
    Curve t = f.Over(190, 410, true);
    t.tieOnly = c.tieOnly;
    const CurveWriteCount n = f.Write({t});
    EXPECT_EQ(n.ties, c.ties) << c.name;
    EXPECT_EQ(n.slurs, c.slurs) << c.name;
  }
}

// A curve between a higher and a lower tie over its notes is their inside
// edge, no slur; without the ties around it the same curve is one.
TEST(CurveWriter, CurveBetweenAHigherAndALowerTieIsNoSlur) {
  const auto between = [](const CurveStore& f) {
    // Its tips lie too far above the notes for a tie of theirs.
    Curve c = f.Over(215, 590, true);
    c.leftEnd.y = c.rightEnd.y = f.staff.top - 10;
    c.box.top += 5;
    c.box.bottom -= 5;
    c.anchor = {c.leftEnd.x, f.staff.top - 20, c.rightEnd.x, f.staff.top - 10};
    return c;
  };
  CurveStore f;
  f.Note(200, 40);
  f.Note(400, 40);
  f.Note(600, 40);
  const CurveWriteCount n = f.Write({between(f), f.Over(215, 390, true), f.Over(415, 590, true)});
  EXPECT_EQ(n.ties, 2);
  EXPECT_EQ(n.slurs, 0);
  CurveStore g;
  g.Note(200, 40);
  g.Note(400, 60);
  g.Note(600, 50);
  EXPECT_EQ(g.Write({between(g)}).slurs, 1);
}

// An arch no wider than a chord with a fermata over it is the fermata's
// arc: no slur, and no chord keeps its temporary mark.
TEST(CurveWriter, ArchOverAFermataIsItsArc) {
  for (bool fermata : {false, true}) {
    CurveStore f;
    f.Note(400, 60);
    f.Note(440, 40);
    f.Open(0, 0, 0, 0);
    std::uint8_t* recs = StoGetStaffRecords(f.store, 0);
    int width = 0;
    bool marked = false;
    for (int off = 0; off < f.RecordBytes(); off += StoGetRecordLength(recs + off)) {
      std::uint8_t* r = recs + off;
      if (StoTagIs(r, kTagVrte) && !width) {
        // As wide as a laid out head with its fermata.
        width = 30;
        Set16(r, record_field::kBoxRight, GetS16(r, record_field::kBoxLeft) + width);
      }
      if (StoTagIs(r, kTagStem) && fermata && !marked) {
        r[stem_field::kFermata] |= 1;  // above
        marked = true;
      }
    }
    // Over the stave, far from the notes' steps.
    Curve arc = f.Over(398, 398 + width, true);
    arc.leftEnd.y = arc.rightEnd.y = f.staff.top - 30;
    arc.box.top = f.staff.top - 45;
    arc.box.bottom = f.staff.top - 30;
    arc.anchor = RecCurveAnchor(arc);
    const CurveWriteCount n = f.Write({arc});
    EXPECT_EQ(n.slurs, fermata ? 0 : 1) << width;
    f.Dump();
  }
}

// A head at (cx, cy) and, by `ink`, nothing beside it (0), an arch
// ending at its upper left (1) or a stroke coming down to its lower left (2).
void PaintTieEnd(PagePainter& paint, int ink, int cx, int cy) {
  paint.Ring(cx, cy, 9.5, 0);
  if (ink == 1) PaintCurve(paint, cx - 120, cx - 13, cy - 4, cy - 4, -20, 3);
  if (ink == 2)
    for (int k = 0; k < 16; ++k) paint.Box(cx - 40 + k, cy + 2 + k / 2, cx - 38 + k, cy + 4 + k / 2);
}

// The side of a tie at the head it ends at, from the white left of the
// head: a tie's end above the head's row narrows it row by row towards the
// head (above); a stroke coming down to the head's lower left narrows it
// downwards (below); nothing beside the head, or no head, decides nothing.
TEST(CurveWriter, TieSideFromTheWhiteLeftOfTheHead) {
  constexpr int cx = 500, cy = 300, headWidth = 25;
  struct Case {
    const char* name;
    int ink;  // 0 none, 1 an arch ending above the row, 2 a stroke coming down
    int x, result;
  };
  const Case cases[] = {
      {"arch ending at the upper left", 1, cx, -1},
      {"stroke coming down to the lower left", 2, cx, 1},
      {"nothing beside the head", 0, cx, 0},
      {"no head at the point", 1, cx - 40, 0},
  };
  for (const Case& c : cases) {
    test::PagePainter paint{1000, 600};
    PaintTieEnd(paint, c.ink, cx, cy);
    PageAnalysis page;
    page.BuildRuns(paint.Packed());
    EXPECT_EQ(RecTieDirectionAt(page, c.x, cy, headWidth), c.result) << c.name;
  }
}

// Tie records the notes do not carry are tied to their notes again, once,
// on the side the printed head shows, or above a stem's highest note.
TEST(CurveWriter, LooseTieRecordsAreTiedToTheirNotes) {
  struct Case {
    int ink;  // 0 none, 1 an arch ending above the head's row, 2 a stroke coming down to it
    const char *start, *end;
  };
  for (const Case& c : {Case{0, "note128 ", "note8 "}, Case{1, "note128 ", "note8 "}, Case{2, "note192 ", "note12 "}}) {
    CurveStore f;
    f.Note(200, 40);
    f.Note(400, 40);
    const notation::NotationSettings settings = RecWriterSettings();
    notation::CScoreLayout layout(f.header.get(), f.store, &settings);
    ASSERT_TRUE(RecSeekScoreX(f.store, 0, 0));
    // A tie below, whose notes then forget it.
    std::vector<int> notes;
    {
      f.Open(0, 0, 0, 0);
      std::uint8_t* recs = StoGetStaffRecords(f.store, 0);
      for (int off = 0; off < f.RecordBytes(); off += StoGetRecordLength(recs + off))
        if (StoTagIs(recs + off, kTagNote)) notes.push_back(off);
    }
    ASSERT_EQ(notes.size(), 2u);
    ASSERT_TRUE(RecSeekScoreX(f.store, 0, 0));
    ASSERT_EQ(layout.AddTieAtNote(notes[0], notes[1], 1, false), 1);
    {
      f.Open(0, 0, 0, 0);
      std::uint8_t* recs = StoGetStaffRecords(f.store, 0);
      for (int off = 0; off < f.RecordBytes(); off += StoGetRecordLength(recs + off))
        if (StoTagIs(recs + off, kTagNote)) recs[off + note_field::kTies] = 0;
    }
    ASSERT_EQ(f.Dump(), "note0 tie note0 tie ");
    test::PagePainter paint{2500, 800};
    const int hx = f.staff.left + 400, hy = f.staff.top + 40;
    PaintTieEnd(paint, c.ink, hx, hy);
    PageAnalysis printed;
    printed.BuildRuns(paint.Packed());
    EXPECT_EQ(RecAttachTies(layout, f.w.page, printed, [](int) { return 25; }), 1);
    // Read from the printed head; without ink beside it the only note is
    // its stem's highest: above.
    EXPECT_EQ(f.Dump(), std::string(c.start) + "tie " + c.end + "tie ") << c.ink;
    // Tied now: nothing more to do.
    EXPECT_EQ(RecAttachTies(layout, f.w.page, printed, [](int) { return 25; }), 0);
  }
}

// A slur about as wide as an object of the driver's lists that it meets
// is that object's edge; beside a much narrower one it goes in.
TEST(CurveWriter, NoSlurOverAnObjectAsWide) {
  struct Case {
    int objectWidth, slurs;
  };
  for (const Case& c : {Case{0, 1}, Case{480, 0}, Case{100, 1}}) {
    CurveStore f;
    f.Note(200, 40);
    f.Note(400, 60);
    f.Note(600, 50);
    const Curve slur = f.Over(190, 610, false);
    if (c.objectWidth)
      f.w.analyser.SetObjectRects(
          {{slur.anchor.left - 20, slur.anchor.top - 10, slur.anchor.left - 20 + c.objectWidth, slur.anchor.bottom}});
    EXPECT_EQ(f.Write({slur}).slurs, c.slurs) << c.objectWidth;
  }
}

TEST(CurveWriter, NothingWithoutChordsOrStave) {
  CurveStore f;
  f.Note(200, 40);
  Curve elsewhere = f.Over(215, 390, true);
  elsewhere.stave = 5;  // a stave the score lacks
  const CurveWriteCount n = f.Write({f.Over(500, 700, false), elsewhere});
  EXPECT_EQ(n.ties + n.slurs, 0);
  EXPECT_EQ(f.Dump().find("slur"), std::string::npos);
}

}  // namespace
}  // namespace qv::rec
