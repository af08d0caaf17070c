#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "notation/clef_tables.h"
#include "notation/tests/notation_fixture.h"
#include "score/store/history.h"

namespace qv::notation::test {
namespace {

constexpr int kDot = 16432, kDoubleDot = 16433, kStaccato = 16434, kAccent = 16437, kTremolo3 = 16445, kUpBow = 16550;

struct Articulations : NotationScore {
  int stem = -1;
  Rect staff;
  Articulations() {
    editor->GetStaffRect(0, &staff);
    const int chord = AddChord({400, {132}});
    editor->LayoutChord(chord, 1, 0);
    stem = chord + 24;
  }
  std::uint8_t* Stem() { return Rec(stem); }
  // A point on the stem's box, `part` quarters down from its top.
  Point On(int part) {
    const Rect16 b = Rect16::FromRecord({Stem(), Stem()[4]});
    return {staff.left + (b.left + b.right) / 2, staff.top + b.top + (b.bottom - b.top) * part / 4};
  }
  std::array<std::uint8_t, 36> Bytes() {
    std::array<std::uint8_t, 36> b{};
    std::copy(Stem(), Stem() + 36, b.begin());
    return b;
  }
};

struct Fresh : Articulations {
  void TestBody() override {}
};

TEST_F(Articulations, DotsGrowUntilSix) {
  struct Case {
    int dots, id, expected;
  };
  for (const Case c : {Case{0, kDot, 1}, Case{1, kDot, 2}, Case{0, kDoubleDot, 2}, Case{1, kDoubleDot, 2},
                       Case{2, kDoubleDot, 4}, Case{6, kDot, 6}, Case{6, kDoubleDot, 6}}) {
    for (std::uint32_t mode : {kModeInsert, kModeChange}) {
      Fresh f;
      f.Stem()[field::kStemDots] = static_cast<std::uint8_t>(c.dots);
      f.settings.editMode = mode;
      const int result = f.editor->InsertArticulation(c.id, f.On(1));
      EXPECT_EQ(f.Stem()[field::kStemDots] & 0x0F, c.expected) << c.dots << " " << c.id << " mode " << mode;
      EXPECT_EQ(result, c.expected == c.dots ? 0 : 2) << c.dots << " " << c.id;
    }
  }
}

TEST_F(Articulations, PlacementFollowsTheHalfOfTheStemClicked) {
  settings.editMode = kModeInsert;
  ASSERT_EQ(editor->InsertArticulation(kStaccato, On(1)), 2);
  EXPECT_EQ(Stem()[21] >> 6, 2);
  ASSERT_EQ(editor->InsertArticulation(kStaccato, On(3)), 2);
  EXPECT_EQ(Stem()[21] >> 6, 3);
  // Marks stack: the accent joins the staccato.
  ASSERT_EQ(editor->InsertArticulation(kAccent, On(1)), 2);
  EXPECT_EQ(Stem()[21], 0xC0 | 0x08);
  ASSERT_EQ(editor->InsertArticulation(kTremolo3, On(1)), 2);
  EXPECT_EQ(Stem()[26] & 0x0F, 3);
  ASSERT_EQ(editor->InsertArticulation(kUpBow, On(1)), 2);
  EXPECT_EQ(Stem()[25], 0x40);
  settings.editMode = kModeDeleteGroup;
  ASSERT_EQ(editor->InsertArticulation(kStaccato, On(1)), 2);
  EXPECT_EQ(Stem()[21], 0x08);
}

TEST_F(Articulations, ChangeLeavesOnlyTheNewMarkAndTheTopStrokeBits) {
  Stem()[21] = 0x30;
  Stem()[22] = 0x80;
  Stem()[25] = 0x82;
  Stem()[26] = 0xC3;
  Stem()[field::kStemDots] = 1;
  settings.editMode = kModeChange;
  ASSERT_EQ(editor->InsertArticulation(kAccent, On(1)), 2);
  EXPECT_EQ(Stem()[21], 0x08);
  EXPECT_EQ(Stem()[22], 0);
  EXPECT_EQ(Stem()[25], 0);
  EXPECT_EQ(Stem()[26], 0xC0);
  EXPECT_EQ(Stem()[field::kStemDots], 1);
}

TEST_F(Articulations, MissesAndRefusalsLeaveNoTrace) {
  struct Case {
    const char* name;
    std::uint32_t mode;
    bool multiMeasureRest, onStem;
    int id;
  };
  for (const Case c : {Case{"insert beside the chord", kModeInsert, false, false, kStaccato},
                       Case{"change beside the chord", kModeChange, false, false, kStaccato},
                       Case{"delete of an absent mark", kModeDeleteGroup, false, true, kStaccato},
                       Case{"multi-measure rest", kModeInsert, true, true, kStaccato},
                       Case{"no edit mode", 0, false, true, kStaccato}}) {
    Fresh f;
    if (c.multiMeasureRest) f.Stem()[field::kStemValue] |= 0x80;
    f.settings.editMode = c.mode;
    const auto before = f.Bytes();
    const int history = StoHistoryLength(f.header.get());
    const Point p = c.onStem ? f.On(1) : Point{f.staff.left + 1500, f.On(1).y};
    EXPECT_EQ(f.editor->InsertArticulation(c.id, p), 0) << c.name;
    EXPECT_EQ(f.Bytes(), before) << c.name;
    EXPECT_EQ(StoHistoryLength(f.header.get()), history) << c.name;
  }
}

}  // namespace
}  // namespace qv::notation::test
