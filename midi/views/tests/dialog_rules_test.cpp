#include <gtest/gtest.h>

#include "midi/views/drum_set.h"
#include "midi/views/midi_dialog_rules.h"

namespace qv::midviews {
namespace {

TEST(DialogRules, TypedAndLeftNumbers) {
  struct Typed {
    const char* text;
    bool nonZero, accepted;
  };
  const Typed typed[] = {
      {"", true, true},   {"12", true, true},   {"0", true, false},   {"000", true, false},
      {"0", false, true}, {"1a", false, false}, {"-3", false, false}, {"007", true, true},
  };
  for (const Typed& c : typed) EXPECT_EQ(AcceptTypedNumber(c.text, c.nonZero), c.accepted) << c.text;
  struct Left {
    const char* text;
    int min, max;
    std::optional<int> value;
  };
  const Left left[] = {
      {"6", 1, 5, std::nullopt},  // the on-pass edit refuses 6
      {"5", 1, 5, 5},
      {"", 1, 5, std::nullopt},
      {"x1", 1, 5, std::nullopt},
      {"12ab", 1, 100, 12},
      {"99999999999999", 1, 100, std::nullopt},
      {"0", 1, 10000, std::nullopt},
  };
  for (const Left& c : left) EXPECT_EQ(AcceptLeftNumber(c.text, c.min, c.max), c.value) << c.text;
}

TEST(DialogRules, PercentagesWidenTheirRange) {
  struct Case {
    int value;
    int shown;
    ScrollRange range;
  };
  const Case cases[] = {{0, 1, {0, 200}}, {250, 250, {0, 250}}, {150, 150, {0, 200}}, {-5, 1, {0, 200}}};
  for (const Case& c : cases) {
    ScrollRange range{0, 200};
    EXPECT_EQ(ShowPercentValue(c.value, range), c.shown);
    EXPECT_EQ(range.max, c.range.max) << c.value;
  }
  // The tempo bar of the measure settings: 350 widens 20..300.
  ScrollRange tempo{20, 300};
  EXPECT_EQ(ShowPercentValue(350, tempo), 350);
  EXPECT_EQ(tempo.max, 350);
  const ScrollRange r{0, 200};
  const std::pair<unsigned, int> moves[] = {{0, 99}, {1, 101}, {2, 90}, {3, 110}, {5, 7}, {6, 0}, {7, 200}};
  for (const auto& [code, result] : moves) EXPECT_EQ(ScrollValue(100, code, 7, r, 1, 10), result) << code;
  EXPECT_EQ(ScrollValue(199, 3, 0, r, 1, 10), 200);
  EXPECT_EQ(ScrollRepetitions(100, 1), 100);
  EXPECT_EQ(ScrollRepetitions(1, -1), 1);
}

TEST(DialogRules, MeasureJumpControls) {
  MeasureSettings m;
  m.SetJump(true);
  EXPECT_EQ(m.jumpKind, MeasureSettings::kToMeasure);
  EXPECT_EQ(m.toMeasure, 1);
  m.SetOnPass(true);
  EXPECT_EQ(m.onPassNumber, 1);
  // d. coda: al fine and al coda, not al segno; d. c.: al fine and al segno.
  m.SetJumpKind(MeasureSettings::kDaCoda);
  EXPECT_TRUE(m.AlFineEnabled());
  EXPECT_TRUE(m.AlCodaEnabled());
  EXPECT_FALSE(m.AlSegnoEnabled());
  EXPECT_EQ(m.toMeasure, -1);
  m.SetJumpKind(MeasureSettings::kDaCapo);
  EXPECT_TRUE(m.AlSegnoEnabled());
  EXPECT_FALSE(m.AlCodaEnabled());
  m.SetAlFine(true);
  m.SetAlSegno(true);
  EXPECT_FALSE(m.alFine);
  EXPECT_TRUE(m.alSegno);
  // al segno goes with a kind that does not allow it.
  m.SetJumpKind(MeasureSettings::kDalSegno);
  EXPECT_FALSE(m.alSegno);
  m.SetJump(false);
  EXPECT_FALSE(m.onPass);
  EXPECT_EQ(m.onPassNumber, 0);
  EXPECT_EQ(m.jumpKind, MeasureSettings::kJumpNone);
  EXPECT_FALSE(m.AlFineEnabled() || m.AlSegnoEnabled() || m.AlCodaEnabled());
  EXPECT_EQ(m.toMeasure, -1);
}

TEST(DialogRules, MeasureRepeatAndEnding) {
  MeasureSettings m;
  m.SetRepeatFirst(true);
  EXPECT_EQ(m.passes, 2);
  m.passes = 5;
  m.SetRepeatFirst(true);
  EXPECT_EQ(m.passes, 5);
  m.SetRepeatFirst(false);
  EXPECT_EQ(m.passes, 0);
  m.SetEndingFirst(true);
  EXPECT_EQ(m.endingPasses, 1u);
  m.endingPasses = 6;
  m.SetEndingFirst(true);
  EXPECT_EQ(m.endingPasses, 6u);
}

TEST(DialogRules, MetronomeExclusions) {
  MetronomeSettings s;
  s.SetMetronome(true);
  s.SetStep(true);
  EXPECT_FALSE(s.metronomeOn);
  s.SetMetronome(true);
  EXPECT_FALSE(s.stepOn);
  s.leadIn = 2;
  s.SetSynchro(true);
  EXPECT_EQ(s.leadIn, 0);
  s.leadIn = 3;  // typed: Synchro stays
  EXPECT_TRUE(s.synchroOn);
  s.leadIn = 0;
  s.ScrollLeadIn(1);
  EXPECT_FALSE(s.synchroOn);
  s.ScrollLeadIn(-5);
  EXPECT_EQ(s.leadIn, 0);
}

TEST(DrumMap, DefaultLinksAndGeometry) {
  const DrumMap map = DefaultDrumMap();
  CDrumMapModel m(map);
  ASSERT_EQ(m.Labels().size(), 47u);
  ASSERT_EQ(m.Positions().size(), 25u);
  EXPECT_EQ(m.Positions()[0].key, 36);
  EXPECT_EQ(m.Positions()[24].key, 81);
  // The right column counts from the staff picture's bottom (388), so each of
  // its 25 labels stands level with the staff position of the same row.
  EXPECT_EQ(m.LabelOf(35)->rect, (qv::gdi::Rect{358, 373, 458, 386}));
  EXPECT_EQ(m.Positions()[0].rect.bottom, 387);
  EXPECT_EQ(m.LabelOf(59)->rect, (qv::gdi::Rect{358, 13, 458, 26}));
  EXPECT_EQ(m.LabelOf(60)->rect, (qv::gdi::Rect{2, 351, 102, 364}));
  EXPECT_EQ(m.StaffRect(), (qv::gdi::Rect{162, 12, 297, 388}));
  // Position 0 (36, right column) links from its right end; position 24
  // (81, left column) from its left end.
  qv::gdi::Point a, b;
  ASSERT_TRUE(m.LinkEnds(0, a, b));
  EXPECT_EQ(a, m.LabelOf(36)->points[0]);
  EXPECT_EQ(b, m.Positions()[0].points[1]);
  ASSERT_TRUE(m.LinkEnds(24, a, b));
  EXPECT_EQ(b, m.Positions()[24].points[0]);
}

TEST(DrumMap, DragRelinksAndRightClickUnlinks) {
  CDrumMapModel m(DefaultDrumMap());
  const auto centre = [](const qv::gdi::Rect& r) {
    return qv::gdi::Point{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
  };
  // From the label of 38 onto position 12, and the other way round.
  m.BeginDrag(centre(m.LabelOf(38)->rect));
  m.MoveDrag(centre(m.Positions()[12].rect));
  ASSERT_NE(m.DragTarget(), nullptr);
  EXPECT_TRUE(m.EndDrag());
  EXPECT_EQ(m.Map()[12], 38);
  EXPECT_EQ(m.Map()[6], 38);  // a label may link several positions
  m.BeginDrag(centre(m.Positions()[3].rect));
  m.MoveDrag(centre(m.LabelOf(70)->rect));
  EXPECT_TRUE(m.EndDrag());
  EXPECT_EQ(m.Map()[3], 70);
  // A label onto a label links nothing.
  m.BeginDrag(centre(m.LabelOf(40)->rect));
  m.MoveDrag(centre(m.LabelOf(41)->rect));
  EXPECT_FALSE(m.EndDrag());
  // A right click during a drag cancels it; otherwise it unlinks.
  m.BeginDrag(centre(m.LabelOf(40)->rect));
  m.RightClick(centre(m.Positions()[5].rect));
  EXPECT_EQ(m.Map()[5], 37);
  EXPECT_TRUE(m.IsComplete());
  m.RightClick(centre(m.Positions()[5].rect));
  EXPECT_EQ(m.Map()[5], 0);
  EXPECT_FALSE(m.IsComplete());
  qv::gdi::Point a, b;
  EXPECT_FALSE(m.LinkEnds(5, a, b));
  m.SetDefault();
  EXPECT_EQ(m.Map(), DefaultDrumMap());
  EXPECT_EQ(m.HitTest({0, 0}), nullptr);
}

}  // namespace
}  // namespace qv::midviews
