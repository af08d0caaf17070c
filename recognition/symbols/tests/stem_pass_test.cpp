#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <memory>
#include <string>

#include "recognition/engine/beam_groups.h"
#include "recognition/symbols/beam_attachment.h"
#include "recognition/symbols/beam_grouping.h"
#include "recognition/symbols/stem_pass.h"
#include "symbol_pages.h"

namespace qv::rec {
namespace {

using test::PagePainter;

constexpr int kSpace = 20, kTop = 200, kBeam = 10;

// A stave of height 80 (H / 3 = 26 traced columns needed, drift limit 10),
// B 10, filled heads 23 wide.
struct BeamPage : ::testing::Test {
  PagePainter paint{600, 600};
  PageAnalysis page;
  StaveEntry stave = test::MakeStaveEntry(kTop, kSpace, 40, 560);
  StaveParams params;

  void SetUp() override {
    paint.Staff(40, 560, kTop, kSpace, 2);
    test::SeedStaveParams(params, stave, kSpace);
  }
  // A beam from x0 to x1 (exclusive) whose top edge drops by `slope`.
  void Beam(int x0, int x1, int y0, double slope, int thickness = kBeam) {
    for (int x = x0; x < x1; ++x) {
      const int y = y0 + static_cast<int>(std::lround((x - x0) * slope));
      paint.Box(x, y, x + 1, y + thickness);
    }
  }
  StemSlot Stem(int x, int top, int bottom) {
    paint.Box(x, top, x + 3, bottom);
    StemSlot s;
    s.box = s.extent = RecRect{x, top, x + 3, bottom};
    return s;
  }
  StemPassContext Context() {
    page.BuildRuns(paint.Packed());
    return StemPassContext{page, params};
  }
};

TEST_F(BeamPage, LevelBeamOfOneLineAddsThreeThicknessSamples) {
  StemSlot a = Stem(200, 150, 250), b = Stem(300, 150, 250);
  Beam(200, 303, 150, 0);
  const StemPassContext c = Context();
  EXPECT_EQ(RecAnalyseStem(c, a), 1);
  const StemEndRecord& e = a.ends[0];
  EXPECT_EQ(e.present, 1);
  EXPECT_FALSE(a.ends[1].present);
  EXPECT_EQ(e.lines, 1);
  EXPECT_EQ(e.thickness, kBeam);
  EXPECT_EQ(e.x1, 203);
  EXPECT_EQ(e.x2, 302);
  EXPECT_EQ(e.y2, 150);
  EXPECT_NEAR(e.slope, 0.0, 1e-9);
  EXPECT_EQ(params.beamEstimate.count, 4);
  EXPECT_EQ(RecAnalyseStem(c, b), 1);
  EXPECT_EQ(b.ends[0].x1, 200);  // traced leftwards across the other stem, then ordered
  EXPECT_EQ(b.ends[0].x2, 299);
  EXPECT_EQ(params.beamEstimate.count, 7);
}

// Each stem of a steep beam measures only its own part of it: two parts
// with a gap between them join when the beam runs on across the gap, though
// their nearest ends lie a gap's drop apart.
TEST_F(BeamPage, PartsOfASteepBeamAcrossAGapMerge) {
  const auto part = [](int x1, int y1, int x2, int y2) {
    StemEndRecord r;
    r.present = 1;
    r.x1 = x1, r.y1 = y1, r.x2 = x2, r.y2 = y2, r.thickness = kBeam, r.lines = 1;
    r.slope = double(y2 - y1) / (x2 - x1);
    return r;
  };
  for (const bool gapInked : {true, false}) {
    PagePainter fresh{600, 600};
    paint = fresh;
    Beam(203, 236, 209, -0.32);
    Beam(291, 320, 180, -0.32);
    if (gapInked) Beam(236, 291, 198, -0.32);
    const StemPassContext c = Context();
    StemEndRecord a = part(203, 209, 235, 199);
    EXPECT_EQ(RecMergeSegment(c.page, a, part(291, 180, 319, 170), c.H() / 6), gapInked ? 1 : 0) << gapInked;
    if (gapInked) {
      EXPECT_EQ(a.x1, 203);
      EXPECT_EQ(a.x2, 319);
    }
  }
}

TEST_F(BeamPage, TwoTouchingLinesCountTwoAndAddTwoSamples) {
  StemSlot a = Stem(200, 150, 250);
  Stem(300, 150, 250);
  Beam(200, 303, 150, 0, 2 * kBeam);
  EXPECT_EQ(RecAnalyseStem(Context(), a), 1);
  EXPECT_EQ(a.ends[0].lines, 2);
  EXPECT_EQ(a.ends[0].thickness, kBeam);
  EXPECT_EQ(params.beamEstimate.count, 3);
}

// A copy's thickened beam resting on a staff line: beam and line are one
// run as tall as two of the stave's beam lines, and counted as two they
// would halve the stave's beam thickness for every beam after it.
TEST_F(BeamPage, BeamJoinedToAStaffLineCountsOneLine) {
  StemSlot a = Stem(200, 187, 280);
  Stem(300, 187, 280);
  Beam(200, 303, 187, 0, kBeam + 3);
  EXPECT_EQ(RecAnalyseStem(Context(), a), 1);
  EXPECT_EQ(a.ends[0].lines, 1);
  EXPECT_GE(params.beamEstimate.mean, kBeam);
}

TEST_F(BeamPage, SlopedBeamUnderALowerStemEnd) {
  // Stems going down to a beam below the stave that rises to the right.
  StemSlot a = Stem(200, 250, 340), b = Stem(280, 240, 324);
  Beam(200, 283, 330, -0.2);
  const StemPassContext c = Context();
  ASSERT_EQ(RecAnalyseStem(c, a), 1);
  const StemEndRecord& e = a.ends[1];
  EXPECT_EQ(e.present, 1);
  EXPECT_NEAR(e.slope, -0.2, 0.03);
  EXPECT_GT(e.thickness, 0);  // made positive, the y values moved up
  EXPECT_LE(e.y1, 330);
  EXPECT_FALSE(a.ends[0].present);
  ASSERT_EQ(RecAnalyseStem(c, b), 1);
  EXPECT_NEAR(b.ends[1].slope, -0.2, 0.03);
}

TEST_F(BeamPage, StemTopAboveAShortGapIsCutWhenTheBeamIsFoundBelowIt) {
  StemSlot a = Stem(200, 130, 250);
  Stem(300, 150, 250);
  for (int y = 146; y < 150; ++y)
    for (int x = 200; x < 203; ++x) paint.Set(x, y, false);
  Beam(200, 303, 150, 0);
  ASSERT_EQ(RecAnalyseStem(Context(), a), 1);
  EXPECT_EQ(a.box.top, 149);
  EXPECT_EQ(a.ends[0].present, 1);
}

// A tuplet bracket's hook standing on the beam in line with the group's
// last stem carries the stroke up to the bracket: the stem is cut where it
// meets the beam, whose end is measured there. A stem whose beams lie at
// its lower end keeps its upper end, where its head is, whatever lines it
// crosses on its way down.
TEST_F(BeamPage, StemCarriedOnByABracketHookIsCutAtItsBeam) {
  StemSlot a = Stem(300, 130, 250);
  Stem(200, 150, 250);
  Beam(200, 303, 150, 0);
  paint.Box(240, 130, 303, 133);  // the bracket's line, over to its number
  ASSERT_EQ(RecAnalyseStem(Context(), a), 1);
  EXPECT_EQ(a.box.top, 150);
  EXPECT_EQ(a.ends[0].present, 1);
  EXPECT_EQ(a.ends[0].lines, 1);
}

// A copy's stem down from its head through the stave, its beams below not
// found: the head's rows above the narrow stroke are no bracket line, and
// a line it crosses is no beam to cut it at.
TEST_F(BeamPage, StemDownFromAHeadIsNotCutAtALineItCrosses) {
  StemSlot a = Stem(300, 130, 250);
  Stem(200, 160, 250);
  paint.Box(277, 130, 300, 146);  // the head, against the stem's top
  Beam(200, 303, 160, 0);
  RecAnalyseStem(Context(), a);
  EXPECT_EQ(a.box.top, 130);
  EXPECT_FALSE(a.ends[0].present);
}

TEST_F(BeamPage, StemBeamedAtItsLowerEndKeepsItsUpperEnd) {
  StemSlot a = Stem(300, 170, 250);
  Stem(200, 195, 250);
  for (const int y : {195, 210, 225, 240}) Beam(200, 303, y, 0);
  ASSERT_EQ(RecAnalyseStem(Context(), a), 1);
  EXPECT_EQ(a.box.top, 170);
  EXPECT_FALSE(a.ends[0].present);
  EXPECT_EQ(a.ends[1].present, 1);
}

TEST(StemEnds, SidesCombineOnlyWhenTheirSlopesAgree) {
  StemEndRecord right, left, out;
  right = {1, 203, 150, 260, 160, 10, 1, 0.2, 0.0};
  left = {1, 199, 150, 140, 140, 10, 2, -0.6, 0.0};
  EXPECT_EQ(RecCombineSides(right, left, out), 1);  // slopes 0.8 apart
  EXPECT_EQ(out.lines, 2);
  EXPECT_EQ(out.x1, 260);
  EXPECT_EQ(out.x2, 140);
  left.slope = -0.8;
  EXPECT_EQ(RecCombineSides(right, left, out), 0);
  EXPECT_EQ(out.present, 0);
  left.present = 0;
  EXPECT_EQ(RecCombineSides(right, left, out), 1);
  EXPECT_EQ(out.x2, 260);
}

TEST(StemEnds, LineOperations) {
  StemEndRecord r{1, 100, 50, 200, 70, 10, 1, 0.0, 0.0};
  EXPECT_EQ(RecUpdateSlope(r), 100);
  EXPECT_DOUBLE_EQ(r.slope, 0.2);
  EXPECT_EQ(RecEndYAtX(r, 150), 60);
  RecSetXRange(r, 100, 150);
  EXPECT_EQ(r.y1, 50);
  EXPECT_EQ(r.y2, 60);
  StemEndRecord other{1, 0, 0, 150, 0, 10, 1, 0.5, 3.0};
  RecBlendSlope(r, other);  // lengths 50 and 150: a quarter of its own
  EXPECT_DOUBLE_EQ(r.slope, 0.75 * 0.5 + 0.25 * 0.2);
  EXPECT_EQ(RecPointLineDistance(10, 5, 0, 0, 0.5), 0);
  EXPECT_TRUE(RecSlopesAgree(0.1, 0.99));
  EXPECT_FALSE(RecSlopesAgree(0.1, 1.0));
  StemSlot s;
  EXPECT_THROW(RecGetEnd(s, 1), CLocExc);
}

// A partial beam beside one stem of a beamed pair, half a line under the
// beam: that side counts two lines, the other stem keeps one; a staff line
// where the next line would be, or ink joined to the beam without paper
// between, adds none.
TEST_F(BeamPage, PartialBeamAddsALineOnItsSideOnly) {
  struct Case {
    const char* what;
    int top, bottom, expected;
  };
  for (const Case& k : {Case{"partial beam", 165, 175, 2}, Case{"staff line", 166, 168, 1},
                        Case{"ink joined to the beam", 160, 172, 1}}) {
    SCOPED_TRACE(k.what);
    paint = PagePainter{600, 600};
    paint.Staff(40, 560, kTop, kSpace, 2);
    StemSlot a = Stem(200, 150, 250), b = Stem(300, 150, 250);
    Beam(200, 303, 150, 0);
    paint.Box(278, k.top, 300, k.bottom);
    const StemPassContext c = Context();
    ASSERT_EQ(RecAttachBeam(a, 150, 200, 303, kBeam, 0.0, 0), 1);
    ASSERT_EQ(RecAttachBeam(b, 150, 200, 303, kBeam, 0.0, 0), 1);
    EXPECT_EQ(RecCountBeamLines(c, a, 0), 0);
    EXPECT_EQ(a.beams[0].rightLines, 1);
    EXPECT_EQ(RecCountBeamLines(c, b, 0), k.expected - 1);
    EXPECT_EQ(b.beams[0].leftLines, k.expected);
    EXPECT_EQ(b.beams[0].rightLines, 0);
    EXPECT_EQ(RecCountBeamLines(c, b, 1), 0);  // no beam at the lower end
  }
}

// A further line the probe along the beam's slope misses, because it bends
// steeply away from the stem, is still counted when it runs on as a band
// of its own, beside the stem's upper or lower end; a thin stroke or a
// band shorter than a head and a half is no line.
TEST_F(BeamPage, ALineBendingOffTheSlopeIsFollowedFromTheStem) {
  struct Case {
    const char* what;
    int thickness, length, expected;
  };
  constexpr int kPitch = kBeam + kBeam / 2;
  for (int e = 0; e < 2; ++e) {
    for (const Case& k :
         {Case{"beam line", kBeam, 45, 1}, Case{"thin stroke", 3, 45, 0}, Case{"short band", kBeam, 25, 0}}) {
      SCOPED_TRACE(std::string(k.what) + (e ? ", lower end" : ", upper end"));
      paint = PagePainter{600, 600};
      paint.Staff(40, 560, kTop, kSpace, 2);
      const int near = e ? 340 : 150;  // top of the line the stem meets
      StemSlot s = e ? Stem(300, 240, near + kBeam) : Stem(300, near, 260);
      Beam(200, 303, near, 0.0);
      // The second line, leaving the stem's left edge, falls (upper end) or
      // rises (lower end) by three rows a column.
      const int second = e ? near - kPitch : near + kPitch;
      for (int i = 0; i < k.length; ++i) {
        const int y = e ? second + kBeam - k.thickness - 3 * i / 2 : second + 3 * i / 2;
        paint.Box(299 - i, y, 300 - i, y + k.thickness);
      }
      const StemPassContext c = Context();
      ASSERT_EQ(RecAttachBeam(s, near, 200, 303, kBeam, 0.0, e), 1);
      EXPECT_EQ(RecCountBeamLines(c, s, e), k.expected);
      EXPECT_EQ(s.beams[static_cast<std::size_t>(e)].leftLines, 1 + k.expected);
      EXPECT_EQ(s.beams[static_cast<std::size_t>(e)].rightLines, 0);
    }
  }
}

// A photocopy thickens two beam lines and the gap between them into one
// band: a band as thick as two lines of the page's beam and half a gap
// counts two, a single line thickened (or joined to a staff line) one, and
// a blob far thicker than two lines is no pair of beam lines.
TEST_F(BeamPage, TwoLinesMergedIntoOneBandCountTwo) {
  struct Case {
    const char* what;
    int band, expected;
  };
  for (int e = 0; e < 2; ++e) {
    for (const Case& k : {Case{"two lines and their gap", 2 * kBeam + kBeam / 2, 1},
                          Case{"one thickened line", kBeam + kBeam / 2, 0}, Case{"blob", 4 * kBeam + 2, 0}}) {
      SCOPED_TRACE(std::string(k.what) + (e ? ", lower end" : ", upper end"));
      paint = PagePainter{600, 600};
      paint.Staff(40, 560, kTop, kSpace, 2);
      const int outer = e ? 420 : 100;
      StemSlot s = e ? Stem(300, 300, outer) : Stem(300, outer, 220);
      Beam(200, 303, e ? outer - k.band : outer, 0.0, k.band);
      const StemPassContext c = Context();
      ASSERT_EQ(RecAttachBeam(s, e ? outer - kBeam : outer, 200, 303, kBeam, 0.0, e), 1);
      EXPECT_EQ(RecCountBeamLines(c, s, e), k.expected);
      EXPECT_EQ(s.beams[static_cast<std::size_t>(e)].leftLines, 1 + k.expected);
    }
  }
}

// The outer edge is where the beam's ink covers the stem: a pointed stem
// end above or below it is passed over.
TEST_F(BeamPage, OuterEdgeWhereTheBeamCoversTheStem) {
  for (int e = 0; e < 2; ++e) {
    for (const int pointed : {0, 3}) {
      SCOPED_TRACE(std::to_string(pointed) + (e ? " pointed rows, lower end" : " pointed rows, upper end"));
      paint = PagePainter{600, 600};
      paint.Staff(40, 560, kTop, kSpace, 2);
      const int near = e ? 340 : 150;
      StemSlot s = e ? Stem(300, 240, near + kBeam) : Stem(300, near, 260);
      Beam(303, 400, near, 0.0);
      // The stem's end rows narrowed to its middle column, the beam held off.
      for (int i = 0; i < pointed; ++i) {
        const int y = e ? near + kBeam - 1 - i : near + i;
        for (int x = 300; x < 304; ++x) paint.Set(x, y, x == 301);
      }
      const StemPassContext c = Context();
      ASSERT_EQ(RecAttachBeam(s, near, 300, 400, kBeam, 0.0, e), 1);
      RecCountBeamLines(c, s, e);
      EXPECT_EQ(s.beams[static_cast<std::size_t>(e)].outer, e ? near + kBeam - pointed : near + pointed);
    }
  }
}

// A stem meeting a beam between two staves at its nearest line, from below
// (its upper end, the beam over the stave) or from above (its lower end,
// the beam under the stave): the further lines lie beyond its end. Each one
// found adds a line on both sides and moves the outer edge to it, also
// after lines towards the heads were counted; ink joined to the line
// without paper between adds none.
TEST_F(BeamPage, LinesBeyondTheStemEndAreCountedThere) {
  struct Case {
    const char* what;
    int lines, towardsHeads;
    bool joinedInk;
    int added;
  };
  constexpr int kPitch = kBeam + kBeam / 2;
  for (int e = 0; e < 2; ++e) {
    const int away = e ? 1 : -1;     // from the heads towards the stem's end
    const int near = e ? 320 : 160;  // top of the line the stem meets
    const int outer = e ? near + kBeam : near;
    for (const Case& k :
         {Case{"one line", 1, 0, false, 0}, Case{"two lines", 2, 0, false, 1}, Case{"three lines", 3, 0, false, 2},
          Case{"one beyond, one towards the heads", 2, 1, false, 1}, Case{"ink joined to the line", 1, 0, true, 0}}) {
      SCOPED_TRACE(std::string(k.what) + (e ? ", lower end" : ", upper end"));
      paint = PagePainter{600, 600};
      paint.Staff(40, 560, kTop, kSpace, 2);
      StemSlot s = e ? Stem(300, 200, outer) : Stem(300, outer, 280);
      for (int l = 0; l < k.lines; ++l) Beam(200, 400, near + away * l * kPitch, 0.0);
      for (int l = 1; l <= k.towardsHeads; ++l) Beam(200, 400, near - away * l * kPitch, 0.0);
      if (k.joinedInk) paint.Box(200, e ? outer : outer - 2 * kBeam, 400, e ? outer + 2 * kBeam : outer);
      const StemPassContext c = Context();
      ASSERT_EQ(RecAttachBeam(s, near, 200, 400, kBeam, 0.0, e), 1);
      EXPECT_EQ(RecCountBeamLines(c, s, e), k.towardsHeads);
      EXPECT_EQ(RecExtendBeamLines(c, s, e), k.added);
      const BeamAttachment& at = s.beams[static_cast<std::size_t>(e)];
      EXPECT_EQ(at.leftLines, 1 + k.towardsHeads + k.added);
      EXPECT_EQ(at.rightLines, 1 + k.towardsHeads + k.added);
      EXPECT_EQ(at.outer, outer + away * k.added * kPitch);
    }
  }
}

TEST(StemEnds, AttachBeamRefusesABeamEndingAtTheStem) {
  StemSlot s;
  s.box = RecRect{200, 150, 203, 250};
  EXPECT_EQ(RecAttachBeam(s, 140, 199, 204, 10, 0.0, 0), 0);
  EXPECT_EQ(s.box.top, 150);
  EXPECT_EQ(RecAttachBeam(s, 146, 150, 203, 10, 0.0, 0), 1);
  EXPECT_EQ(s.box.top, 146);
  EXPECT_EQ(s.beams[0].outer, 148);  // within 7 of the stem end: the mean
  int x = 0, yt = 0, yb = 0;
  EXPECT_EQ(RecGetBeamAttachment(s, 0, 0, x, yt, yb), 1);
  EXPECT_EQ(x, 200);
  EXPECT_EQ(yb - yt, 10);
  EXPECT_EQ(RecGetBeamAttachment(s, 0, 1, x, yt, yb), 0);
  RecClearBeamAttachment(s, 0);
  EXPECT_EQ(RecGetBeamAttachment(s, 0, 0, x, yt, yb), 0);
}

TEST(StemEnds, LineCountFollowsTheThickness) {
  StemSlot s;
  s.ends[1] = {1, 0, 0, 50, 0, 15, 2, 0.0, 0.0};  // 30 of ink at B 10: three lines
  RecUpdateEndLineCount(s, 10, 1);
  EXPECT_EQ(s.ends[1].lines, 3);
  EXPECT_EQ(s.ends[1].thickness, 10);
}

}  // namespace
}  // namespace qv::rec

namespace qv::rec {
namespace {

// Stems of a stave record analysed and grouped as the note pass does.
struct GroupPage : BeamPage {
  StaveRecord record;
  void Add(const StemSlot& s) { record.stems[record.stemCount++] = s; }
  int Group() {
    const StemPassContext c = Context();
    for (std::uint32_t i = 0; i < record.stemCount; ++i) RecAnalyseStem(c, record.stems[i]);
    return RecGroupBeams(c, record);
  }
  int Lines(int i, int e) {
    const BeamAttachment& b = record.stems[static_cast<std::size_t>(i)].beams[static_cast<std::size_t>(e)];
    return std::max(b.leftLines, b.rightLines) > 0 ? record.stems[static_cast<std::size_t>(i)].ends[e].lines : 0;
  }
};

TEST_F(GroupPage, BeamsOfOneAndTwoLinesJoinTheirStems) {
  struct Case {
    const char* what;
    int lines;
    double slope;
  };
  for (const Case& k : {Case{"one line, level", 1, 0.0}, Case{"two lines apart, rising", 2, -0.1},
                        Case{"two lines apart, falling", 2, 0.1}}) {
    paint = PagePainter(600, 600);
    SetUp();
    record = StaveRecord{};
    // Three stems down from their heads to a beam under them; the second
    // line lies a half line above the first.
    for (int x : {200, 260, 320}) {
      const int y = 330 + static_cast<int>(std::lround((x - 200) * k.slope));
      Add(Stem(x, 250, y + kBeam));
    }
    for (int l = 0; l < k.lines; ++l) Beam(200, 323, 330 - l * (kBeam + kBeam / 2), k.slope);
    EXPECT_EQ(Group(), 3) << k.what;
    for (int i = 0; i < 3; ++i) EXPECT_EQ(Lines(i, 1), k.lines) << k.what << " stem " << i;
  }
}

// The beam attaches its outer line; the lines towards the heads are counted
// at each stem, so an eighth beside sixteenths keeps one line, also when it
// measured no segment of its own (a sign hid it) and joins the sixteenths'
// two-line segment, and a thirty-second's short line beside its stem counts
// for it alone.
TEST_F(GroupPage, LinesAreCountedAtEachStem) {
  struct Case {
    const char* what;
    int beamletLeft;  // 0: none
    bool eighthHidden;
    int a, b, c;
  };
  for (const Case& k :
       {Case{"sixteenths then an eighth", 0, false, 2, 2, 1}, Case{"the eighth without a segment", 0, true, 2, 2, 1},
        Case{"sixteenth, thirty-second, eighth", 280, false, 2, 3, 1}}) {
    SCOPED_TRACE(k.what);
    paint = PagePainter(600, 600);
    SetUp();
    record = StaveRecord{};
    for (int x : {200, 300, 400}) Add(Stem(x, 250, 330 + kBeam));
    Beam(200, 403, 330, 0.0);
    Beam(200, 303, 315, 0.0);
    if (k.beamletLeft) Beam(k.beamletLeft, 303, 300, 0.0);
    const StemPassContext c = Context();
    for (std::uint32_t i = 0; i < record.stemCount; ++i) RecAnalyseStem(c, record.stems[i]);
    if (k.eighthHidden) record.stems[2].ends[1] = StemEndRecord{};
    EXPECT_EQ(RecGroupBeams(c, record), 3);
    for (std::uint32_t i = 0; i < record.stemCount; ++i) RecCountBeamLines(c, record.stems[i], 1);
    EXPECT_EQ(RecBeamLinesAtEnd(record.stems[0], 1), k.a);
    EXPECT_EQ(RecBeamLinesAtEnd(record.stems[1], 1), k.b);
    EXPECT_EQ(RecBeamLinesAtEnd(record.stems[2], 1), k.c);
  }
}

// A beam ends at its last stem: ink running on a little past it (a flag
// beside it, the next group's beam start) leaves it no line on that side,
// and a band between two stems too close for a beam joins nothing. A
// second stem whose own part of the beam was hidden (a staff line along
// it) still holds a short beam by fitting its band.
TEST_F(GroupPage, BeamIsCutToItsStemsAndAShortOneIsNone) {
  struct Case {
    const char* what;
    int second, beamEnd;
    bool secondHidden;
    int beamed;
  };
  for (const Case& k :
       {Case{"beam running on past the last stem", 260, 290, false, 2},
        Case{"stems too close for a beam", 222, 255, false, 0}, Case{"stems far enough", 240, 243, false, 2},
        Case{"close stems, the second's part hidden", 232, 235, true, 2},
        Case{"too close, the second's part hidden", 222, 225, true, 0}}) {
    SCOPED_TRACE(k.what);
    paint = PagePainter(600, 600);
    SetUp();
    record = StaveRecord{};
    for (int x : {200, k.second}) Add(Stem(x, 250, 330 + kBeam));
    Beam(200, k.beamEnd, 330, 0.0);
    const StemPassContext c = Context();
    for (std::uint32_t i = 0; i < record.stemCount; ++i) RecAnalyseStem(c, record.stems[i]);
    if (k.secondHidden) record.stems[1].ends[1] = StemEndRecord{};
    EXPECT_EQ(RecGroupBeams(c, record), k.beamed);
    if (!k.beamed) continue;
    const BeamAttachment& first = record.stems[0].beams[1];
    const BeamAttachment& last = record.stems[1].beams[1];
    EXPECT_EQ(first.leftLines, 0);
    EXPECT_EQ(first.rightLines, 1);
    EXPECT_EQ(last.leftLines, 1);
    EXPECT_EQ(last.rightLines, 0);
  }
}

TEST_F(GroupPage, SteepBeamMeasuredInPartsAtEachStemJoinsBoth) {
  // Over 90 columns the beam leaves each stem's row by more than the trace
  // allows, so each stem measures only the part of it near itself.
  for (double slope : {0.15, -0.15}) {
    paint = PagePainter(600, 600);
    SetUp();
    record = StaveRecord{};
    for (int x : {200, 290}) {
      const int y = 330 + static_cast<int>(std::lround((x - 200) * slope));
      Add(Stem(x, 230, y + kBeam));
    }
    Beam(200, 293, 330, slope);
    EXPECT_EQ(Group(), 2) << slope;
    EXPECT_EQ(Lines(0, 1), 1) << slope;
    EXPECT_EQ(Lines(1, 1), 1) << slope;
  }
}

// A beam steep enough that the parts each stem measures stop well short of
// one another (the trace leaves the stem's row after some 45 columns) still
// joins the stems where the beam runs on between the parts; two steep
// strokes on one line with paper between them stay apart.
TEST_F(GroupPage, SteepBeamWithAGapBetweenItsPartsJoinsBoth) {
  struct Case {
    const char* what;
    double slope;
    bool broken;
    int beamed;
  };
  for (const Case& k : {Case{"falling", 0.22, false, 2}, Case{"rising", -0.22, false, 2},
                        Case{"falling, paper between", 0.22, true, 0}}) {
    SCOPED_TRACE(k.what);
    paint = PagePainter(600, 600);
    SetUp();
    record = StaveRecord{};
    for (int x : {200, 320}) {
      const int y = 330 + static_cast<int>(std::lround((x - 200) * k.slope));
      Add(Stem(x, y, y + 80));
    }
    if (k.broken) {
      Beam(200, 250, 330, k.slope);
      Beam(273, 323, 330 + static_cast<int>(std::lround(73 * k.slope)), k.slope);
    } else {
      Beam(200, 323, 330, k.slope);
    }
    EXPECT_EQ(Group(), k.beamed);
    EXPECT_EQ(Lines(0, 0), k.beamed / 2);
    EXPECT_EQ(Lines(1, 0), k.beamed / 2);
  }
}

TEST_F(GroupPage, AStrokeReachingNoStemIsNoBeam) {
  // A lone stem with a straight stroke leaving it, as a flag or a tie
  // touching it might: no other stem meets it.
  Add(Stem(200, 150, 250));
  Beam(200, 280, 150, 0);
  Add(Stem(400, 150, 250));
  EXPECT_EQ(Group(), 0);
  EXPECT_EQ(Lines(0, 0), 0);
}

// Stems down to a beam between the two lowest staff lines (200 + 20k, two
// thick) that leaves line 4 at the left and sinks into line 5 at the right,
// as engraved. The stem finder bridges the short gaps under the beam: the
// right stem ends at line 5's bottom, the middle one in a sign under it.
struct BeamOnLinePage : GroupPage {
  static constexpr double kSlope = 0.08;
  static constexpr int kLine5Bottom = 282;
  int BeamBottom(int x) const { return 260 + static_cast<int>(std::lround((x - 200) * kSlope)) + kBeam; }
  void SetUp() override {
    GroupPage::SetUp();
    Beam(200, 323, 260, kSlope);
    paint.Box(254, 285, 269, 300);
    for (int x : {200, 260, 320}) {
      StemSlot s = Stem(x, 150, BeamBottom(x));
      if (x > 200) s.box.bottom = s.extent.bottom = x == 260 ? 292 : kLine5Bottom;
      Add(s);
    }
  }
};

TEST_F(BeamOnLinePage, StemEndingOnTheLineMeasuresTheBeamBesideIt) {
  StemSlot right = record.stems[2];
  ASSERT_EQ(RecAnalyseStem(Context(), right), 1);
  const StemEndRecord& e = right.ends[1];
  EXPECT_EQ(e.present, 1);
  EXPECT_LT(e.x1, 280);  // traced along the beam, not along the line
  EXPECT_NEAR(e.slope, kSlope, 0.04);
  EXPECT_EQ(e.lines, 1);
}

TEST_F(BeamOnLinePage, StemsWhoseEndsTheLineHidesJoinTheBeam) {
  EXPECT_EQ(Group(), 3);
  const std::array<std::array<int, 2>, 3> sides{{{0, 1}, {1, 1}, {1, 0}}};
  for (int i = 0; i < 3; ++i) {
    const StemSlot& s = record.stems[static_cast<std::size_t>(i)];
    EXPECT_EQ(s.beams[1].leftLines, sides[static_cast<std::size_t>(i)][0]) << "stem " << i;
    EXPECT_EQ(s.beams[1].rightLines, sides[static_cast<std::size_t>(i)][1]) << "stem " << i;
    // The stem ends at the beam's outer edge again.
    EXPECT_NEAR(s.box.bottom, BeamBottom(s.box.left), 2) << "stem " << i;
  }
}

TEST_F(GroupPage, StemWithoutASegmentFitsTheBeamOnlyWhereItMeetsIt) {
  Add(Stem(200, 150, 250));
  Beam(200, 303, 150, 0);
  // The segment stops short of the painted beam's end (303).
  const StemEndRecord beam{1, 203, 150, 270, 150, 10, 1, 0.0, 0.0};
  const StemPassContext c = Context();
  struct Case {
    const char* what;
    RecRect stem;
    int fits, end;
  };
  for (const Case& k :
       {Case{"under the beam", {260, 150, 263, 240}, 1, 0}, Case{"beam runs on to it", {290, 152, 293, 240}, 1, 0},
        Case{"paper between", {185, 150, 188, 240}, 0, 0}, Case{"ends far short", {260, 185, 263, 260}, 0, 0},
        Case{"lower end in the band", {250, 60, 253, 158}, 1, 1},
        Case{"beyond the tolerance", {330, 150, 333, 240}, 0, 0}}) {
    int end = -1;
    EXPECT_EQ(RecFitsStem(c, beam, k.stem, c.H() / 4, end), k.fits) << k.what;
    if (k.fits) {
      EXPECT_EQ(end, k.end) << k.what;
    }
  }
}

// A stem down to a beam that rises to the left of it, on a stave of lines
// four thick (the lowest at rows 280 to 283) as a second engraver draws it:
// the beam's end meets that line in a foot of a few columns, or stops one
// row above the line while the stem reaches past the line. The stem's end
// is traced along the beam with its slope all the same, a scanner's speck
// on the line's edge beside the stem or not.
TEST_F(BeamPage, BeamEndingAtAThickStaffLineIsTracedAlongItsOwnEdge) {
  constexpr double kSlope = 0.09;
  constexpr int kBeamBottom = 279, kLineBottom = 284;
  struct Case {
    const char* what;
    int footColumns;
    bool speck;
  };
  for (const Case& k :
       {Case{"foot down to the line's bottom", 4, false}, Case{"one row of paper above the line", 0, false},
        Case{"foot with a speck under the line beside the stem", 4, true}}) {
    paint = PagePainter(600, 600);
    paint.Staff(40, 560, kTop, kSpace, 4);
    stave.ColumnLevel = 20;
    test::SeedStaveParams(params, stave, kSpace);
    StemSlot s = Stem(320, 200, kLineBottom);
    for (int x = 200; x < 320; ++x) {
      const int bottom = kBeamBottom + static_cast<int>(std::lround((x - 319) * kSlope));
      paint.Box(x, bottom - kBeam, x + 1, bottom);
    }
    if (k.footColumns) paint.Box(320 - k.footColumns, kBeamBottom - kBeam, 320, kLineBottom);
    if (k.speck) paint.Box(319, kLineBottom, 320, kLineBottom + 1);
    ASSERT_EQ(RecAnalyseStem(Context(), s), 1) << k.what;
    const StemEndRecord& e = s.ends[1];
    EXPECT_EQ(e.present, 1) << k.what;
    EXPECT_NEAR(e.slope, kSlope, 0.03) << k.what;
    EXPECT_EQ(e.lines, 1) << k.what;
  }
}

}  // namespace
}  // namespace qv::rec

namespace qv::rec {
namespace {

TEST(InnerBeam, APartOnTheLineWithinTheColumns) {
  const auto seg = [](int x1, int y1, int x2, int y2, int t) {
    StemEndRecord r;
    r.present = 1;
    r.x1 = x1, r.y1 = y1, r.x2 = x2, r.y2 = y2, r.thickness = t, r.lines = 1;
    r.slope = x2 > x1 ? double(y2 - y1) / (x2 - x1) : 0.0;
    return r;
  };
  const StemEndRecord beam = seg(100, 200, 300, 240, 10);
  // The beam's stems: one over the parts, or only its outer two.
  const std::vector<RecRect> over{{98, 200, 102, 300}, {163, 212, 167, 312}},
      outer{{98, 200, 102, 300}, {298, 240, 302, 340}}, near{{186, 212, 189, 312}}, beyond{{191, 212, 194, 312}};
  constexpr int kWiden = 10;
  struct Case {
    const char* what;
    StemEndRecord part;
    const std::vector<RecRect>* stems;
    int inner;
  };
  for (const Case& k : {Case{"on the line", seg(150, 210, 180, 216, 10), &over, 1},
                        Case{"a thickness off the line", seg(150, 225, 180, 231, 10), &over, 1},
                        Case{"the next line's row", seg(150, 232, 180, 238, 10), &over, 0},
                        Case{"past the beam's end", seg(280, 236, 320, 244, 10), &over, 0},
                        Case{"crossing it steeply", seg(150, 185, 180, 241, 10), &over, 0},
                        Case{"no stem of the beam over it", seg(150, 210, 180, 216, 10), &outer, 0},
                        Case{"a stem within the widening", seg(150, 210, 180, 216, 10), &near, 1},
                        Case{"a stem beyond the widening", seg(150, 210, 180, 216, 10), &beyond, 0}})
    EXPECT_EQ(RecIsInnerBeam(beam, k.part, *k.stems, kWiden), k.inner) << k.what;
}

}  // namespace
}  // namespace qv::rec
