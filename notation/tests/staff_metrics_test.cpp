/*
 * Checks the staff measurements that drawing and editing rely on: loading line counts and
 * spacings, scaling to the device, turning steps into y positions, placing note heads, and a few
 * record, rounding and painting helpers. Most tests load a StaffMetrics from a rectangle with
 * optional layout and score bytes, then compare its numbers with values worked out by hand.
 * Painting is checked through a recording device context whose calls must match in content and
 * order.
 */
#include <cmath>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "notation/metrics/staff_metrics.h"
#include "platform/gdi/recording_dc.h"
#include "score/store/records/note.h"
#include "score/store/records/stem.h"

namespace qv::notation {
namespace {

// A score record whose staff-kind table holds the given {lines, spacing} kinds.
std::vector<std::uint8_t> ScoreRecord(std::initializer_list<std::pair<int, int>> kinds) {
  std::vector<std::uint8_t> rec(2, 0);
  for (auto [lines, spacing] : kinds) {
    // Each kind takes three 16-bit words, low byte first, after a two-byte head, so kind k starts
    // at 2 + 6 * k. The pair {3, 30} becomes 3, 0, 0, 0, 30, 0.
    for (int v : {lines, 0, spacing}) {
      rec.push_back(static_cast<std::uint8_t>(v & 0xFF));
      rec.push_back(static_cast<std::uint8_t>((v >> 8) & 0xFF));
    }
  }
  return rec;
}

TEST(StaffMetrics, LoadsKindsAndFallsBackToFiveLines) {
  std::vector<std::uint8_t> layout = {1, 7, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0};  // nominal-size, kind 1
  auto score = ScoreRecord({{5, 0}, {1, 0}, {3, 30}});
  struct Case {
    std::optional<Bytes> layout, score;
    int kind;
    // The unit column follows (gaps * nominal + 16) / 32 in every row: 4 * 25 and 1 * 100 both
    // give 116 / 32 = 3, and 2 * 30 gives 76 / 32 = 2.
    int lines, gaps, spacing, unit, nominal;
  } cases[] = {
      {std::nullopt, std::nullopt, 0, 5, 4, 25, 3, 25},     // nothing known: five lines
      {Bytes(layout), Bytes(score), 1, 1, 1, 100, 3, 100},  // one line: gaps 1, spacing = height
      {Bytes(layout), Bytes(score), 2, 3, 2, 50, 2, 30},    // kind spacing 30: unit (2*30+16)/32
      {Bytes(layout), Bytes(score), 9, 5, 4, 25, 3, 25},    // kind past the table: treated as missing
  };
  for (auto& c : cases) {
    // Bytes refers to the vector's storage, so changing the kind byte here reaches the view
    // already held in the case.
    if (c.layout) layout[3] = static_cast<std::uint8_t>(c.kind);
    StaffMetrics m;
    m.Load({{10, 200, 510, 300}, c.layout, c.score, true}, nullptr);
    EXPECT_EQ(m.lineCount, c.lines) << c.kind;
    EXPECT_EQ(m.gaps, c.gaps) << c.kind;
    EXPECT_EQ(m.pageSpacing, c.spacing) << c.kind;
    EXPECT_EQ(m.pageUnit, c.unit) << c.kind;
    EXPECT_EQ(m.pageNominalSpacing, c.nominal) << c.kind;
    EXPECT_EQ(m.deviceHeight, 100);
    EXPECT_EQ(m.currentStaff, 1);
    // Depends on the layout being present, not on its kind: kind 9 falls back to five lines and
    // still reports 1.
    EXPECT_EQ(m.nominalSize, c.layout ? 1 : 0);
  }
}

TEST(StaffMetrics, MappingKeepsTheHeightAWholeNumberOfSpacings) {
  ScaleFactor map(2, 3);
  StaffMetrics m;
  m.Load({{30, 60, 330, 160}, std::nullopt, std::nullopt, false}, &map);
  EXPECT_TRUE(m.IsMapped());
  EXPECT_EQ(m.deviceX, 20);
  EXPECT_EQ(m.deviceY, 40);
  EXPECT_EQ(m.deviceSpacing, 17);  // 25 * 2 / 3 = 16.7
  EXPECT_EQ(m.deviceHeight, 68);   // 4 * 17, not the mapped 67
  EXPECT_EQ(m.deviceWidth, 200);
  EXPECT_EQ(m.deviceUnit, 2);
  // A factor of 5 to 5 changes nothing, so the metrics count as unmapped and device values equal
  // page values.
  ScaleFactor same(5, 5);
  StaffMetrics s;
  s.Load({{30, 60, 330, 160}, std::nullopt, std::nullopt, false}, &same);
  EXPECT_FALSE(s.IsMapped());
  EXPECT_EQ(s.deviceHeight, s.pageHeight);
  EXPECT_EQ(s.deviceX, s.pageX);
  EXPECT_EQ(s.deviceUnit, s.pageUnit);
  Rect r{3, 4, 5, 6};
  s.MapRectToDevice(r);
  EXPECT_EQ(r, (Rect{3, 4, 5, 6}));
}

TEST(StaffMetrics, StepsAndLinearMapping) {
  StaffMetrics m;
  m.Load({{0, 0, 400, 100}, std::nullopt, std::nullopt, false}, nullptr);
  // Step 136 is the top line and 128 the bottom one, each step being half a spacing. The y is
  // ((136 - step) * height + 4) / 8, so step 135 gives 104 / 8 = 13.
  EXPECT_EQ(m.StepToY(136, 0), 0);
  EXPECT_EQ(m.StepToY(128, 0), 100);
  EXPECT_EQ(m.StepToY(132, 1), 50);
  EXPECT_EQ(m.StepToY(135, 0), 13);   // 12.5 rounds to nearest
  EXPECT_EQ(m.StepToY(140, 0), -49);  // above the staff: (-400 + 4) / 8 truncates
  StaffMetrics empty;
  EXPECT_EQ(empty.StepToY(128, 0), 0);  // a cleared staff does not divide by zero
  EXPECT_EQ(empty.ScaleY(7), 7);
}

TEST(StaffMetrics, NoteHeadPointAndStemSides) {
  StaffMetrics m;
  m.Load({{0, 0, 400, 100}, std::nullopt, std::nullopt, false}, nullptr);
  std::vector<std::uint8_t> stem(StemView::kSize, 0), note(NoteView::kSize, 0);
  const MutStemView s(stem.data());
  const MutNoteView n(note.data());
  s.SetXOffset(5);
  stem[record_field::kBoxLeft] = 40;
  n.SetStep(130);
  // Head width of glyph 13 on a 100-high staff: 30.
  EXPECT_EQ(NotaGetNoteHeadPoint(note, stem, m), (Point{45 - 15, 75}));
  s.SetDirectionBits(stem_field::kUp);  // the head sits left of the stem line
  EXPECT_EQ(NotaGetNoteHeadPoint(note, stem, m), (Point{45 + 30 - 15, 75}));
  n.SetPlacement(note_field::kRightOfStem);  // head on the other side
  EXPECT_EQ(NotaGetNoteHeadPoint(note, stem, m), (Point{45 + 30 - 15 + 25, 75}));
  EXPECT_EQ(NotaApplyStemSideOffset(stem, 10, 3), 13);
  ScaleFactor half(1, 2);
  m.mapping = &half;
  // Only the stem's position is scaled: 45 / 2 rounds up to 23, and the 3 is added unscaled.
  // Without metrics the position stays 45.
  EXPECT_EQ(NotaApplyStemSideOffsetMapped(stem, 3, &m), 23 + 3);
  EXPECT_EQ(NotaApplyStemSideOffsetMapped(stem, 3, nullptr), 45 + 3);
  // A short record reads missing bytes as 0.
  EXPECT_EQ(NotaApplyStemSideOffset(Bytes(stem.data(), 10), 10, 3), 10);
}

TEST(StaffMetrics, RecordHelpers) {
  Rect16 r{0, 0, 10, 5};
  EXPECT_TRUE(r.ContainsInclusive(10, 5));
  EXPECT_TRUE(r.ContainsInclusive(0, 0));
  EXPECT_FALSE(r.ContainsInclusive(11, 5));
  std::vector<std::uint8_t> rec(20, 0xEE);
  // The box shrinks to a single point, the position minus the origin: 100 - 30 = 70 and 50 - 70 =
  // -20. The 0xEE filling shows that these fields are really written.
  NotaInitPointRecord(rec, 100, 50, 30, 70, -2);
  Rect16 p = Rect16::FromRecord(rec);
  EXPECT_EQ(RecordWord(rec, 6), -2);
  EXPECT_EQ(p.left, 70);
  EXPECT_EQ(p.top, -20);
  EXPECT_EQ(p.right, 70);
  EXPECT_EQ(p.bottom, -20);
  std::vector<std::uint8_t> stem(StemView::kSize, 0);
  EXPECT_FALSE(NotaStemHasMarks(stem));
  stem[stem_field::kFermata] = 1;
  EXPECT_TRUE(NotaStemHasMarks(stem));
  std::vector<std::uint8_t> beam = {'b', 'e', 'a', 'm', 24, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x20};
  EXPECT_EQ(NotaIsSlopeReversed(beam), 1);
  // The slope bit in the last byte is still set; the changed tag alone makes the answer 0.
  beam[3] = '~';
  EXPECT_EQ(NotaIsSlopeReversed(beam), 0);
}

TEST(StaffMetrics, RoundWithCarry) {
  struct Case {
    double value;
    int want;
  } cases[] = {{2.5, 3}, {2.4, 2}, {-2.7, -2}, {-0.2, 0}, {7.0, 7}};
  // The results fit adding 0.5 and cutting towards zero, so -2.7 becomes -2.2 and then -2, not -3.
  for (auto c : cases) EXPECT_EQ(NotaRoundWithCarry(c.value, nullptr), c.want) << c.value;
  // The carry goes in added to the value and comes out as result - value.
  double carry = 0.2;
  // 2.4 + 0.2 = 2.6 rounds to 3, and the new carry is 3 - 2.4 = 0.6, measured from the value
  // without the old carry. The next call then rounds 2.4 + 0.6 = 3.
  EXPECT_EQ(NotaRoundWithCarry(2.4, &carry), 3);
  EXPECT_NEAR(carry, 0.6, 1e-9);
  EXPECT_EQ(NotaRoundWithCarry(2.4, &carry), 3);
  EXPECT_EQ(NotaRoundWithCarry(std::nan(""), nullptr), 0);
  EXPECT_EQ(NotaRoundWithCarry(1e300, nullptr), std::numeric_limits<int>::max() - 1);
}

TEST(StaffMetrics, PaintersPinTheirCalls) {
  StaffMetrics m;
  m.Load({{100, 50, 500, 90}, std::nullopt, std::nullopt, false}, nullptr);
  gdi::RecordingDC dc(600, 200);
  // Coordinates are relative to the staff at (100, 50), so {1, 2, 3, 4} is painted at (101, 52) to
  // (103, 54). Each filled shape afterwards selects a white brush and a black pen, and DrawLine
  // selects no pen of its own.
  m.FillRect(dc, {1, 2, 3, 4}, 0x0000FF);
  NotaDrawLedgerLine(dc, m, {20, 0, 32, 0}, 140, 0x00FF00, 1, 2);
  m.DrawLine(dc, 0, 0, 10, 0);
  std::vector<std::string> expected = {"SelectPen(0,0,0000FF)", "SelectBrush(0000FF)", "Rectangle(101,52,103,54)",
                                       "SelectBrush(FFFFFF)", "SelectPen(0,0,000000)",
                                       // s = 10, u = 1: from 20 - 5 to 32 + 5, two spaces above the top line
                                       "SelectPen(0,0,00FF00)", "SelectBrush(00FF00)", "Rectangle(116,32,138,33)",
                                       "SelectBrush(FFFFFF)", "SelectPen(0,0,000000)", "MoveTo(100,50)",
                                       "LineTo(110,50)"};
  EXPECT_EQ(dc.Calls(), expected);
}

}  // namespace
}  // namespace qv::notation
