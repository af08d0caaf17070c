#include <gtest/gtest.h>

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

}  // namespace
}  // namespace qv::rec
