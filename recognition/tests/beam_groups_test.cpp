#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "recognition/engine/beam_groups.h"

namespace qv::rec {
namespace {

// A stem at x (3 pixels wide, rows 100..200) whose beam at end e leaves to
// the left and/or right, its outer edge at y with the slope; the segment
// measured at that end spans x1..x2.
struct Beamed {
  int x;
  int e;
  bool left, right;
  int y;
  double slope = 0.0;
  int x1 = 0, x2 = 0;
};

StemSlot MakeStem(const Beamed& b) {
  StemSlot s;
  s.box = RecRect{b.x, 100, b.x + 3, 200};
  s.heads.count = 1;
  BeamAttachment& at = s.beams[static_cast<std::size_t>(b.e)];
  at.leftLines = b.left ? 1 : 0;
  at.rightLines = b.right ? 1 : 0;
  at.outer = b.y;
  at.slope = b.slope;
  StemEndRecord& end = s.ends[static_cast<std::size_t>(b.e)];
  end.present = 1;
  end.x1 = b.x1 ? b.x1 : (b.left ? b.x - 40 : b.x);
  end.x2 = b.x2 ? b.x2 : (b.right ? b.x + 40 : b.x + 3);
  end.lines = 1;
  return s;
}

// The groups as text: "e:i,j;" per group.
std::string Groups(const std::vector<StemSlot>& slots, const std::vector<bool>& beamable = {}) {
  std::string out;
  const auto ok = [&](const StemSlot& s) {
    const auto i = static_cast<std::size_t>(&s - slots.data());
    return beamable.empty() || beamable[i];
  };
  for (const RecBeamGroup& g : RecFindBeamGroups(slots, 8, ok)) {
    out += std::to_string(g.end) + ":";
    for (std::size_t k = 0; k < g.stems.size(); ++k) out += (k ? "," : "") + std::to_string(g.stems[k]);
    out += ";";
  }
  return out;
}

TEST(BeamGroups, StemsJoinWhereTheirBeamsMeet) {
  struct Case {
    const char* what;
    std::vector<Beamed> stems;
    std::vector<bool> beamable;
    const char* expected;
  };
  const std::vector<Case> cases = {
      {"two stems, one beam", {{100, 0, false, true, 100}, {140, 0, true, false, 100}}, {}, "0:0,1;"},
      {"slots out of page order come out left to right",
       {{180, 1, true, false, 210}, {100, 1, false, true, 200}, {140, 1, true, true, 205, 0.125}},
       {},
       "1:1,2,0;"},
      {"a sloped beam follows its slope",
       {{100, 0, false, true, 100, 0.25}, {140, 0, true, true, 110, 0.25}, {180, 0, true, false, 120, 0.25}},
       {},
       "0:0,1,2;"},
      {"a beam leaving right that meets no left beam stays alone",
       {{100, 0, false, true, 100}, {140, 0, false, true, 100}},
       {},
       ""},
      {"beams at different ends do not join", {{100, 0, false, true, 100}, {140, 1, true, false, 200}}, {}, ""},
      {"a beam off the next stem's end by more than the tolerance",
       {{100, 0, false, true, 100}, {140, 0, true, false, 130}},
       {},
       ""},
      {"a gap no segment spans",
       {{100, 0, false, true, 100, 0, 100, 130}, {300, 0, true, false, 100, 0, 280, 303}},
       {},
       ""},
      {"a gap the two segments span between them, each measured short of the other stem",
       {{100, 0, false, true, 100, 0, 100, 200}, {300, 0, true, false, 100, 0, 195, 303}},
       {},
       "0:0,1;"},
      {"a stem that cannot be beamed breaks the group",
       {{100, 0, false, true, 100}, {140, 0, true, true, 100}, {180, 0, true, true, 100}, {220, 0, true, false, 100}},
       {true, true, false, true},
       "0:0,1;"},
      {"two groups side by side",
       {{100, 0, false, true, 100}, {140, 0, true, false, 100}, {200, 0, false, true, 90}, {240, 0, true, false, 90}},
       {},
       "0:0,1;0:2,3;"},
  };
  for (const Case& c : cases) {
    std::vector<StemSlot> slots;
    for (const Beamed& b : c.stems) slots.push_back(MakeStem(b));
    EXPECT_EQ(Groups(slots, c.beamable), c.expected) << c.what;
  }
}

TEST(BeamGroups, AStemJoinsOneGroupOnly) {
  // Beamed at both ends: the upper group takes it, the lower one is left
  // with a single stem and is no group.
  std::vector<StemSlot> slots = {MakeStem({100, 0, false, true, 100}), MakeStem({140, 0, true, false, 100})};
  const StemSlot lower = MakeStem({140, 1, false, true, 200});
  slots[1].beams[1] = lower.beams[1];
  slots[1].ends[1] = lower.ends[1];
  slots.push_back(MakeStem({180, 1, true, false, 200}));
  EXPECT_EQ(Groups(slots), "0:0,1;");
}

TEST(BeamGroups, ABeamOverMoreStemsThanAGroupHoldsIsSplit) {
  std::vector<StemSlot> slots;
  const int n = kMaxBeamStems + 3;
  for (int i = 0; i < n; ++i) slots.push_back(MakeStem({100 + 40 * i, 0, i > 0, i + 1 < n, 100}));
  const std::vector<RecBeamGroup> groups = RecFindBeamGroups(slots, 8, [](const StemSlot&) { return true; });
  ASSERT_EQ(groups.size(), 2u);
  EXPECT_EQ(static_cast<int>(groups[0].stems.size()), kMaxBeamStems);
  EXPECT_EQ(groups[1].stems.size(), 3u);
  EXPECT_EQ(groups[1].stems.front(), kMaxBeamStems);
}

// Stems of two staves on one beam between them: the upper stave's stems
// meet it at their lower ends (stems down), the lower stave's at their
// upper ends (stems up). Each stem: stave 'u' or 'l', x, the sides the
// beam leaves to, and whether it measured a segment of its own there.
TEST(CrossStaveBeamGroups, StemsOfBothStavesOnOneBeam) {
  struct Stem {
    char stave;
    int x;
    bool left, right;
    bool segment = true;
    int band = 5;  // the beam's lines, outer edge to the inner line's far edge
  };
  struct Case {
    const char* what;
    std::vector<Stem> stems;
    const char* expected;  // per group: the main stave and end, then stave/slot/end left to right
  };
  const std::vector<Case> cases = {
      {"lower, upper, lower, upper: a tie goes to the first stem's stave; the ends tie, so the main end is the lower",
       {{'l', 100, false, true}, {'u', 140, true, true}, {'l', 180, true, true}, {'u', 220, true, false}},
       "l1:l0/0,u0/1,l1/0,u1/1;"},
      {"two upper stems and one lower: the upper stave holds it",
       {{'u', 100, false, true}, {'l', 140, true, true}, {'u', 180, true, false}},
       "u1:u0/1,l0/0,u1/1;"},
      {"two lower stems and one upper: more upper ends, so the main end is the upper",
       {{'l', 100, false, true}, {'u', 140, true, true}, {'l', 180, true, false}},
       "l0:l0/0,u0/1,l1/0;"},
      {"a beam of the lower stave alone is its own stave's", {{'l', 100, false, true}, {'l', 140, true, false}}, ""},
      {"sixteenths: the upper stems end at the lower edge of a band of two lines, the lower stems at its upper",
       {{'l', 100, false, true, true, 25},
        {'l', 140, true, true, true, 25},
        {'u', 180, true, true, true, 25},
        {'u', 220, true, false, true, 25}},
       "l1:l0/0,l1/0,u0/1,u1/1;"},
      {"an upper stem without a segment of its own does not carry the beam on",
       {{'l', 100, false, true}, {'u', 140, true, true, false}, {'l', 180, true, false}},
       ""},
  };
  for (const Case& c : cases) {
    auto upper = std::make_unique<StaveRecord>();
    auto lower = std::make_unique<StaveRecord>();
    upper->params.height = lower->params.height = 40;
    for (const Stem& stem : c.stems) {
      const bool up = stem.stave == 'u';
      StaveRecord& r = up ? *upper : *lower;
      // The beam's band from row 150 down: the upper stems' outer edge its
      // lower edge, the lower stems' its upper edge.
      StemSlot s = MakeStem({stem.x, up ? 1 : 0, stem.left, stem.right, up ? 150 + stem.band : 150});
      BeamAttachment& at = s.beams[up ? 1u : 0u];
      at.innerLeft = at.innerRight = up ? 150 : 150 + stem.band;
      s.heads.filled = 1;
      s.heads.direction = up ? 1 : 0;
      s.ends[up ? 1u : 0u].present = stem.segment ? 1 : 0;
      r.stems[r.stemCount++] = s;
    }
    std::string out;
    for (const RecCrossBeamGroup& g : RecCrossStaveBeamGroups(*upper, *lower)) {
      out += std::string(1, g.mainStave ? 'l' : 'u') + std::to_string(g.mainEnd) + ":";
      for (std::size_t k = 0; k < g.stems.size(); ++k)
        out += std::string(k ? "," : "") + (g.stems[k].stave ? 'l' : 'u') + std::to_string(g.stems[k].slot) + "/" +
               std::to_string(g.stems[k].end);
      out += ";";
    }
    EXPECT_EQ(out, c.expected) << c.what;
  }
}

TEST(CrossStaveBeamGroups, StemsReachingTheBeamOnlyBySlackAreReleased) {
  // A beam between the staves over lower stems at 100 and 180 and upper
  // stems at 140 and 220; one more upper stem meets its band at its lower
  // end without a segment of its own.
  struct Case {
    const char* what;
    int x;
    bool segment;
    int released;
    std::size_t grouped;  // the group's stems
    int lines = 1;        // the extra stem's beam lines on either side
    int bottom = 200;     // its lower end (the band's lower edge at 155)
  };
  const std::vector<Case> cases = {
      {"a quarter's stem inside the beam, short of it", 160, false, 1, 4},
      {"the same right of the beam's last stem", 260, false, 0, 4},
      {"a stem inside it bringing its own segment", 160, true, 0, 5},
      {"one line ending on its lower edge: as likely a quarter's by the slack", 160, false, 1, 4, 1, 155},
      {"two lines a side, crossing the band to its lower edge (a head beside it hid its segment)", 160, false, 0, 5, 2,
       155},
      {"two lines a side, ending past the band", 160, false, 1, 4, 2, 200},
      {"two lines a side on the band's lower edge, just beside a stem of the group: another voice's", 143, false, 1, 4,
       2, 155},
  };
  for (const Case& c : cases) {
    auto upper = std::make_unique<StaveRecord>();
    auto lower = std::make_unique<StaveRecord>();
    upper->params.height = lower->params.height = 40;
    const auto add = [](StaveRecord& r, StemSlot s, int dir) {
      s.heads.filled = 1;
      s.heads.direction = dir;
      r.stems[r.stemCount++] = s;
    };
    add(*lower, MakeStem({100, 0, false, true, 150}), 0);
    add(*upper, MakeStem({140, 1, true, true, 155}), 1);
    add(*lower, MakeStem({180, 0, true, true, 150}), 0);
    add(*upper, MakeStem({220, 1, true, false, 155}), 1);
    StemSlot extra = MakeStem({c.x, 1, true, true, 155});
    extra.ends[1].present = c.segment ? 1 : 0;
    extra.beams[1].leftLines = extra.beams[1].rightLines = c.lines;
    extra.box.bottom = c.bottom;
    add(*upper, extra, 1);
    const std::vector<RecCrossBeamGroup> groups = RecCrossStaveBeamGroups(*upper, *lower);
    ASSERT_EQ(groups.size(), 1u) << c.what;
    EXPECT_EQ(groups[0].stems.size(), c.grouped) << c.what;
    EXPECT_EQ(RecReleaseStemsUnderCrossBeams(*upper, *lower, groups), c.released) << c.what;
    const BeamAttachment& at = upper->stems[2].beams[1];
    EXPECT_EQ(at.leftLines + at.rightLines == 0, c.released == 1) << c.what;
    EXPECT_EQ(RecStemSummary(upper->stems[2]).flagCount, c.released ? 0 : c.lines) << c.what;
  }
}

// The beam of the test above over lower stems at 100 and 180 and upper ones
// at 140 and 220 (a tie: the lower stave is its main stave), with more
// chords of either stave.
struct CrossGroupStaves {
  std::unique_ptr<StaveRecord> upper = std::make_unique<StaveRecord>(), lower = std::make_unique<StaveRecord>();
  CrossGroupStaves() {
    upper->params.height = lower->params.height = 40;
    Add(*lower, MakeStem({100, 0, false, true, 150}), 0);
    Add(*upper, MakeStem({140, 1, true, true, 155}), 1);
    Add(*lower, MakeStem({180, 0, true, true, 150}), 0);
    Add(*upper, MakeStem({220, 1, true, false, 155}), 1);
  }
  static void Add(StaveRecord& r, StemSlot s, int dir) {
    s.heads.filled = 1;
    s.heads.direction = dir;
    r.stems[r.stemCount++] = s;
  }
  // An unbeamed quarter of the stave at x.
  void Chord(bool up, int x) {
    StemSlot s;
    s.box = RecRect{x, 100, x + 3, 200};
    s.heads.count = 1;
    Add(up ? *upper : *lower, s, up ? 1 : 0);
  }
};

TEST(CrossStaveBeamGroups, AGroupGoesIntoTheStaveWhoseChordsFollowItInTheMeasure) {
  struct Case {
    const char* what;
    std::vector<std::pair<bool, int>> chords;  // upper stave?, x
    int stave;                                 // 0 upper, 1 lower
  };
  // The measure ends at 400.
  const std::vector<Case> cases = {
      {"no chord after it: its main stave", {}, 1},
      {"only the upper stave's chords after it", {{true, 260}, {true, 320}}, 0},
      {"chords of both staves after it", {{true, 260}, {false, 320}}, 1},
      {"the upper stave's chord under it as well", {{true, 160}, {true, 260}}, 1},
      {"the upper stave's chord in the next measure", {{true, 420}}, 1},
  };
  for (const Case& c : cases) {
    CrossGroupStaves staves;
    for (const auto& [up, x] : c.chords) staves.Chord(up, x);
    const std::vector<RecCrossBeamGroup> groups = RecCrossStaveBeamGroups(*staves.upper, *staves.lower);
    ASSERT_EQ(groups.size(), 1u) << c.what;
    ASSERT_EQ(groups[0].mainStave, 1) << c.what;
    EXPECT_EQ(RecCrossGroupStave(groups[0], *staves.upper, *staves.lower, 400), c.stave) << c.what;
  }
}

TEST(CrossStaveBeamGroups, OuterStemsCountNoMoreLinesThanTheirNeighbours) {
  CrossGroupStaves staves;
  // The first stem's steep beam read as four lines, the last one's as two;
  // its neighbour counts one line back. A middle stem keeps its count.
  staves.lower->stems[0].beams[0].rightLines = 4;
  staves.upper->stems[1].beams[1].leftLines = 2;
  staves.upper->stems[0].beams[1].rightLines = 2;
  const std::vector<RecCrossBeamGroup> groups = RecCrossStaveBeamGroups(*staves.upper, *staves.lower);
  ASSERT_EQ(groups.size(), 1u);
  EXPECT_EQ(RecMatchOuterBeamLines(groups[0], *staves.upper, *staves.lower), 2);
  EXPECT_EQ(staves.lower->stems[0].beams[0].rightLines, 1);
  EXPECT_EQ(staves.upper->stems[1].beams[1].leftLines, 1);
  EXPECT_EQ(staves.upper->stems[0].beams[1].rightLines, 2);
  EXPECT_EQ(RecMatchOuterBeamLines(groups[0], *staves.upper, *staves.lower), 0);
}

}  // namespace
}  // namespace qv::rec
