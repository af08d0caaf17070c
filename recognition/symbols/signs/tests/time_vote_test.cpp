#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "page_painter.h"
#include "recognition/symbols/signs/key_signatures.h"
#include "recognition/symbols/signs/start_clefs.h"
#include "recognition/symbols/signs/time_digits.h"
#include "recognition/symbols/signs/time_signatures.h"
#include "sign_pages.h"

namespace qv::rec {
namespace {

struct VoteCase {
  const char* name;
  std::vector<int> results;
  bool accepted, symbol;
  int codeA, codeB;
};

TEST(TimeSignatureVote, SystemsAgreeOnOneSignature) {
  const VoteCase cases[] = {
      {"two 3/4 outvote an 8/4", {TimeCode(3, 4), TimeCode(3, 4), TimeCode(8, 4)}, true, false, 3, 4},
      {"8 and 3 tied: 3", {TimeCode(8, 4), TimeCode(3, 4)}, true, false, 3, 4},
      {"single staff reads both", {TimeCode(6, 8)}, true, false, 6, 8},
      {"nothing read", {0, 0, 0}, false, false, 0, 0},
      {"common time on most staves", {kCommonTime, kCommonTime, 0}, true, true, 0, kCommonTime},
      {"one cut C of three staves", {kAllaBreve, 0, 0}, false, true, 0, kAllaBreve},
      {"a lone 8/8 on two staves is too weak", {TimeCode(8, 8), 0}, false, false, 8, 8},
      {"a later index wins a tie", {TimeCode(2, 4), TimeCode(4, 4)}, true, false, 4, 4},
  };
  for (const VoteCase& c : cases) {
    const TimeVote v = RecVoteTimeSignatures(c.results);
    EXPECT_EQ(v.accepted, c.accepted) << c.name;
    if (!c.accepted) continue;
    EXPECT_EQ(v.symbol, c.symbol) << c.name;
    EXPECT_EQ(v.codeA, c.codeA) << c.name;
    EXPECT_EQ(v.codeB, c.codeB) << c.name;
  }
}

TEST(TimeSignatureVote, ReferenceStaffMatchesBothNumbersFirst) {
  const std::vector<int> r{TimeCode(8, 4), TimeCode(3, 8), TimeCode(3, 4)};
  EXPECT_EQ(RecReferenceStaff(r, {true, false, 3, 4}), 2);
  EXPECT_EQ(RecReferenceStaff(r, {true, false, 3, 2}), 1);
  EXPECT_EQ(RecReferenceStaff(r, {true, false, 5, 2}), -1);
  EXPECT_EQ(RecReferenceStaff({0, kAllaBreve}, {true, true, 0, kAllaBreve}), 1);
}

// A stave at 300 dpi (u = 4): lines at 200 .. 280, so H = 80 and the
// probe's bands are U 180..220, M 220..260, D 260..300. A clef box ends at
// x 100; what the key tracer found starts at x 150.
constexpr int kTop = 200, kSp = 20, kLeft = 50, kRight = 550;
const RecRect kClef{60, 160, 100, 320}, kFound{150, kTop, 166, kTop + 4 * kSp};

struct StampedStave {
  test::PagePainter paint{600, 500};
  PageAnalysis page;
  StampedStave() { paint.Staff(kLeft, kRight, kTop, kSp, 2); }
  PageAnalysis& Page() {
    page.BuildRuns(paint.Packed());
    AddLevelStave(page, kLeft, kRight, kTop, kSp);
    page.staves.Current = 0;
    return page;
  }
};

TEST(TimeSignatureProbe, StagesAtTheStaveStart) {
  struct Stroke {
    int left, top, right, bottom;
  };
  struct Case {
    const char* name;
    std::vector<Stroke> ink;
    int want;
  };
  const Case cases[] = {
      {"a wide mark within the middle spaces: a C", {{150, 221, 160, 260}}, kCommonTime},
      {"a thin stroke within the middle spaces", {{150, 221, 153, 260}}, 0},
      {"a lone stroke through the staff and beyond: a cut C", {{158, 180, 161, 300}}, kAllaBreve},
      {"two such strokes: a sharp's", {{152, 180, 155, 300}, {160, 180, 163, 300}}, 0},
      {"a stroke from the top line to the middle one", {{158, 200, 161, 245}}, 0},
  };
  for (const Case& c : cases) {
    StampedStave f;
    for (const Stroke& k : c.ink) f.paint.Box(k.left, k.top, k.right, k.bottom);
    EXPECT_EQ(RecProbeTimeSignatureAtStart(f.Page(), kClef, kFound), c.want) << c.name;
  }
}

// One or two thin strokes the stave's height after the clef (a barline, a
// double barline) are no time signature.
TEST(TimeSignatureProbe, BarlinesAreNoTimeSignature) {
  for (const std::vector<int>& xs : {std::vector<int>{150}, std::vector<int>{150, 156}}) {
    StampedStave f;
    for (int x : xs) f.paint.Box(x, kTop, x + 3, kTop + 4 * kSp + 2);
    RecRect box = kClef;
    EXPECT_EQ(RecRecognizeTimeSignature(f.Page(), box), 0) << xs.size() << " strokes";
  }
}

// On the engraved pages every time signature right after the clef is taken
// for one (no key starts there), and no key's first accidental is.
TEST(TimeSignatureProbe, EngravedSignaturesAndKeys) {
  const std::string pages = QV_SIGN_PAGES_DIR;
  PageAnalysis times;
  ASSERT_TRUE(AnalyseSignPage(pages + "times-300.tif", times));
  for (int s = 0; s < times.staves.Count; ++s) {
    times.staves.Current = s;
    RecRect clefBox{};
    ASSERT_NE(RecFindStartClef(times, s, clefBox), 0) << s;
    RecRect time = clefBox;
    const int code = RecRecognizeTimeSignature(times, time);
    ASSERT_NE(code, 0) << s;
    EXPECT_NE(RecProbeTimeSignatureAtStart(times, clefBox, time), 0) << "times stave " << s;
    std::array<RecRect, 9> rects{};
    rects[0] = clefBox;
    EXPECT_EQ(RecRecognizeKeySignature(times, true, RecFindStartClef(times, s, clefBox), rects), 0) << s;
  }
  PageAnalysis keys;
  ASSERT_TRUE(AnalyseSignPage(pages + "keys-300.tif", keys));
  for (int s = 0; s < keys.staves.Count; ++s) {
    keys.staves.Current = s;
    std::array<RecRect, 9> rects{};
    const int clefCode = RecFindStartClef(keys, s, rects[0]);
    const RecRect clefBox = rects[0];
    ASSERT_NE(RecRecognizeKeySignature(keys, true, clefCode, rects), 0) << s;
    EXPECT_EQ(RecProbeTimeSignatureAtStart(keys, clefBox, rects[1]), 0) << "keys stave " << s;
  }
}

// A digit group's box trimmed of the staff line below it and the paper
// between: also when a scanner speck has left a white pixel or two in the
// line, which then no longer runs unbroken across the box.
TEST(TimeDigits, RowsTrimmedOfALineWithWhiteSpecks) {
  struct Case {
    const char* what;
    std::vector<std::array<int, 2>> white;  // pixels cleared in the line
  };
  for (const Case& k :
       {Case{"clean line", {}}, Case{"one speck", {{132, 156}}}, Case{"two specks", {{132, 156}, {128, 157}}}}) {
    SCOPED_TRACE(k.what);
    test::PagePainter paint{300, 300};
    paint.Box(110, 120, 135, 154);  // the digit, rows 120..153
    paint.Box(60, 156, 200, 159);   // the middle staff line, rows 156..158
    for (const auto& [x, y] : k.white) paint.Set(x, y, false);
    PageAnalysis page;
    page.BuildRuns(paint.Packed());
    const RecRect r = RecTrimDigitRows(page, {109, 118, 136, 157});
    EXPECT_EQ(r.top, 120);
    EXPECT_EQ(r.bottom, 154);
  }
}

// A speck beside a digit, inked at the upper probe row only and parted
// from the digit by paper, is trimmed off with the paper.
TEST(TimeDigits, ColumnsTrimmedOfASpeckBesideTheDigit) {
  test::PagePainter paint{300, 300};
  paint.Box(113, 100, 140, 140);  // the digit
  paint.Box(109, 108, 111, 113);  // the speck, across the upper probe row
  PageAnalysis page;
  page.BuildRuns(paint.Packed());
  const RecRect r = RecTrimDigitColumns(page, {108, 100, 140, 140});
  EXPECT_EQ(r.left, 113);
  EXPECT_EQ(r.right, 140);
}

// Given a unit's reach, a digit's columns grow past the box to a digit a
// column or two wider than the box (the group's box is cut to the upper
// digit; a levelled page's lower digit may stand wider). Ink further out
// is a neighbouring sign's and stays out.
TEST(TimeDigits, ColumnsReachADigitJustOutsideTheBox) {
  struct Case {
    const char* what;
    int digitLeft, digitRight, neighbour, wantLeft, wantRight;  // neighbour: a stroke's left column, or 0
    int boxLeft = 112, boxRight = 140;
  };
  // The box is 112..140 unless said (u = 4 at 300 dpi).
  for (const Case& k : {Case{"two columns wider on the left", 110, 140, 0, 110, 140},
                        Case{"a column wider on the right", 112, 141, 0, 112, 141},
                        Case{"a sign a unit and more off on the left", 112, 140, 104, 112, 140},
                        // More columns than a fifth of the box, still narrower than high.
                        Case{"three columns wider on both sides", 110, 142, 0, 110, 142, 113, 139}}) {
    SCOPED_TRACE(k.what);
    test::PagePainter paint{300, 300};
    // The digit's strokes across both probe rows, paper between them.
    paint.Box(k.digitLeft, 100, k.digitLeft + 4, 140);
    paint.Box(k.digitRight - 4, 100, k.digitRight, 140);
    paint.Box(k.digitLeft, 100, k.digitRight, 104);
    paint.Box(k.digitLeft, 136, k.digitRight, 140);
    if (k.neighbour) paint.Box(k.neighbour, 100, k.neighbour + 3, 140);
    PageAnalysis page;
    page.BuildRuns(paint.Packed());
    const RecRect r = RecTrimDigitColumns(page, {k.boxLeft, 100, k.boxRight, 140}, page.U());
    EXPECT_EQ(r.left, k.wantLeft);
    EXPECT_EQ(r.right, k.wantRight);
  }
}

}  // namespace
}  // namespace qv::rec
