// Accidentals as drawn beside their heads, measured on the page's boxes.

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "notation/metrics/palette_ids.h"
#include "notation/metrics/palette_set.h"
#include "notation/tests/drawn_page.h"
#include "notation/tests/note_entry_fixture.h"

namespace qv::notation::test {
namespace {

using namespace note_entry;
using namespace palette;

constexpr int kSpace = 20;  // the fixture's staff space in pixels

// Each accidental ends 0.15 to 0.35 of a space before the head of its own
// step, whichever way the stem points; a chord's accidentals stand in
// columns that clear one another by no more than that gap. Accidentals in
// parentheses, narrower than the width the layout reserves, keep that gap too.
TEST_F(NoteEntry, AccidentalsSitJustBeforeTheirHeads) {
  const struct {
    int x;
    std::initializer_list<int> steps;  // 136 the top line
    int accidental;
    std::uint8_t code;
  } chords[] = {
      {400, {129}, kSharp, 0x80},             // stem up
      {700, {135}, kSharp, 0x80},             // stem down
      {1000, {133}, kFlat, 0x20},             // stem down, a flat
      {1300, {130}, kNatural, 0x08},          // stem up
      {1600, {133, 132, 131}, kSharp, 0x80},  // a cluster: columns
      {1900, {136, 132, 128}, kFlat, 0x20},   // spread: one column
      {2200, {130}, 0, 0x0C},                 // a natural in parentheses
      {2500, {133}, 0, 0x24},                 // a flat in parentheses
  };
  for (const auto& c : chords) {
    if (c.steps.size() == 1 && c.accidental) {
      // Entered as a user enters them.
      const int p = 136 - *c.steps.begin();
      ASSERT_GT(Insert(kNoteQuarter, c.x, p), 0) << c.x;
      NotaPalettes().SelectSymbol(c.accidental);
      ASSERT_EQ(editor->InsertAccidentalAt(0, c.accidental, Point{c.x, YOf(p)}), 2) << c.x;
      NotaPalettes().Reset();
      Mode(edit_mode::kInsert);
      continue;
    }
    const int at = AddChord({c.x, c.steps, 4, 0, c.code});
    ASSERT_EQ(editor->LayoutChord(at, 1, 0), at);
  }
  const std::vector<DrawnBox> page = DrawPageBoxes(*editor);
  for (const auto& c : chords) {
    SCOPED_TRACE(c.x);
    const std::vector<gdi::Rect> heads = BoxesOf(page, DrawnKind::kHead, 0, c.x - 150, c.x + 150);
    const std::vector<gdi::Rect> accidentals = BoxesOf(page, DrawnKind::kAccidental, 0, c.x - 200, c.x + 150);
    ASSERT_EQ(accidentals.size(), c.steps.size());
    ASSERT_EQ(heads.size(), c.steps.size());
    int left = heads.front().left;
    for (const gdi::Rect& h : heads) left = std::min(left, h.left);
    // The column nearest the heads, then each column to its left.
    EXPECT_GE(left - accidentals.back().right, kSpace * 15 / 100);
    EXPECT_LE(left - accidentals.back().right, kSpace * 35 / 100);
    for (std::size_t i = 1; i < accidentals.size(); ++i) {
      if (accidentals[i].left == accidentals[i - 1].left) continue;
      const int gap = accidentals[i].left - accidentals[i - 1].right;
      EXPECT_GE(gap, 0);
      EXPECT_LE(gap, kSpace * 35 / 100);
    }
  }
}

}  // namespace
}  // namespace qv::notation::test
