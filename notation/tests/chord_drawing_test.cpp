#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>

#include "notation/metrics/chord_glyphs.h"
#include "notation/tests/drawn_page.h"
#include "notation/tests/notation_fixture.h"
#include "platform/gdi/music_font_selector.h"

namespace qv::notation::test {
namespace {

struct ChordDrawing : NotationScore {
  static constexpr int kWidth = 2600, kHeight = 400;
  // Draws one chord alone on a white page with the music font selected.
  Rect DrawAlone(int at, gdi::RecordingDC& dc) {
    dc.Inner().FillSolidRect({0, 0, kWidth, kHeight}, 0xFFFFFF);
    const StaffMetrics m = Metrics();
    MusicFontSelector font(dc, 0, m.deviceSpacing, 0, gdi::TRANSPARENT);
    editor->DrawVoice(0, dc, at, m);
    return InkBox(dc.Inner().Bitmap());
  }
};

TEST_F(ChordDrawing, InkStaysInsideTheBoxTheLayoutGives) {
  struct Case {
    const char* name;
    ChordSpec chord;
    int mode;
  } cases[] = {
      {"quarter with a sharp, stem up", {400, {130}, 4, 0, 0x80}, 3},
      {"eighth with a flat, stem down and flag", {600, {134}, 5, 0, 0x20}, 2},
      {"dotted half, two dots", {800, {131}, 3, 2}, 1},
      {"chord with naturals and ledger lines below", {1000, {122, 124, 126}, 4, 0, 0x08}, 1},
      {"sixteenth above the staff", {1200, {141, 143}, 6}, 1},
      {"grace eighth with a sharp", {1400, {133}, 5, 0, 0x80, true}, 3},
      {"second between neighbours", {1600, {130, 131}, 4, 1}, 1},
  };
  const int slack = Metrics().deviceSpacing / 2 + 2;  // ledger lines reach half a space past the heads
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    const int at = AddChord(c.chord);
    ASSERT_EQ(editor->LayoutChord(at, c.mode, 0), at);
    gdi::RecordingDC dc(kWidth, kHeight);
    const Rect ink = DrawAlone(at, dc);
    ASSERT_GT(ink.right, ink.left);
    const Rect box = editor->GetRecordDeviceRect(0, at, Metrics());
    EXPECT_TRUE(Inside(ink, box, slack)) << "ink " << ink.left << "," << ink.top << "," << ink.right << ","
                                         << ink.bottom << " box " << box.left << "," << box.top << "," << box.right
                                         << "," << box.bottom;
  }
}

TEST_F(ChordDrawing, LedgerLinesOnlyOutsideTheStaff) {
  struct Case {
    int step, lines;
  } cases[] = {{125, 1}, {126, 1}, {127, 0}, {132, 0}, {137, 0}, {138, 1}, {139, 1}, {122, 3}, {143, 3}};
  int x = 300;
  for (auto c : cases) {
    const int at = AddChord({x += 120, {c.step}, 2});  // whole notes: no stem rectangle
    ASSERT_EQ(editor->LayoutChord(at, 1, 0), at);
    gdi::RecordingDC dc(kWidth, kHeight);
    DrawAlone(at, dc);
    EXPECT_EQ(Count(dc, "Rectangle("), c.lines) << c.step;
  }
}

// While a note is placed the ledger lines it would need follow the mouse,
// inverted: each call takes back the lines of the call before. Lines stand
// every spacing from the staff out to the point, two spacings wide; none
// for a point inside the staff or past one staff height and a spacing.
TEST_F(ChordDrawing, LedgerLinesFollowTheMouseInverted) {
  const StaffMetrics m = Metrics();
  const int s = m.deviceSpacing, top = m.deviceY, bottom = m.deviceY + m.deviceHeight;
  gdi::RecordingDC dc(2600, 700);
  dc.Inner().FillSolidRect({0, 0, 2600, 700}, 0xFFFFFF);
  const QImage blank = dc.Inner().Bitmap().copy();
  const auto patBlts = [&] {
    std::vector<std::string> out;
    for (const std::string& c : dc.Calls())
      if (c.rfind("PatBlt(", 0) == 0) out.push_back(c);
    dc.ClearCalls();
    return out;
  };
  const auto at = [&](int x, int y) {
    return "PatBlt(" + std::to_string(x - s) + "," + std::to_string(y) + "," + std::to_string(2 * s) + "," +
           std::to_string(m.deviceUnit) + ",00550009)";
  };
  NotaDrawStaffLines(dc, {}, nullptr);
  // Two spacings over the top line: two lines.
  EXPECT_EQ(NotaDrawStaffLines(dc, {500, top - 2 * s}, &m), 1);
  EXPECT_EQ(patBlts(), (std::vector<std::string>{at(500, top - s), at(500, top - 2 * s)}));
  const QImage drawn = dc.Inner().Bitmap().copy();
  EXPECT_NE(drawn, blank);
  // Again at that point: the page stays as it is.
  NotaDrawStaffLines(dc, {500, top - 2 * s}, &m);
  EXPECT_EQ(dc.Inner().Bitmap(), drawn);
  patBlts();
  // Below the staff after it: the lines above go, one below comes.
  NotaDrawStaffLines(dc, {700, bottom + s + s / 2}, &m);
  EXPECT_EQ(patBlts(), (std::vector<std::string>{at(500, top - s), at(500, top - 2 * s), at(700, bottom + s)}));
  // Inside the staff, and too far out: nothing new, the last lines go.
  NotaDrawStaffLines(dc, {900, top + s}, &m);
  NotaDrawStaffLines(dc, {900, top - m.deviceHeight - 2 * s}, &m);
  EXPECT_EQ(dc.Inner().Bitmap(), blank);
  // Forgetting draws nothing; a staff at nominal size gets no lines.
  patBlts();
  EXPECT_EQ(NotaDrawStaffLines(dc, {}, nullptr), 0);
  StaffMetrics nominal = m;
  nominal.nominalSize = 1;
  EXPECT_EQ(NotaDrawStaffLines(dc, {500, top - s}, &nominal), 1);
  EXPECT_TRUE(patBlts().empty());
}

TEST_F(ChordDrawing, HalfAndWholeNotesAndStems) {
  struct Case {
    int value, stems;
  } cases[] = {{1, 0}, {2, 0}, {3, 1}, {4, 1}, {7, 1}};
  int x = 300;
  for (auto c : cases) {
    const int at = AddChord({x += 150, {132}, c.value});
    ASSERT_EQ(editor->LayoutChord(at, 1, 0), at);
    gdi::RecordingDC dc(kWidth, kHeight);
    DrawAlone(at, dc);
    EXPECT_EQ(Count(dc, "Rectangle("), c.stems) << c.value;
  }
}

TEST_F(ChordDrawing, RestsSnapToTheirLines) {
  const StaffMetrics m = Metrics();
  const int Sd = m.deviceSpacing, Hd = m.deviceHeight, Ud = m.deviceUnit;
  struct Case {
    int value, top;
    bool snaps;
  } cases[] = {{2, Sd / 2 + 1, true}, {2, (Hd - Sd) / 2 - 1, true}, {2, Sd / 2, false}, {2, (Hd - Sd) / 2, false},
               {3, Sd + 1, true},     {3, Hd / 2 - 1, true},        {3, Sd, false},     {3, Hd / 2, false}};
  int x = 300;
  for (auto c : cases) {
    SCOPED_TRACE(std::to_string(c.value) + " at " + std::to_string(c.top));
    x += 150;  // before the call: its arguments are read in no set order
    const int at = AddRest(x, c.value,
                           Rect16{static_cast<std::int16_t>(x), static_cast<std::int16_t>(c.top),
                                  static_cast<std::int16_t>(x + 20), static_cast<std::int16_t>(c.top + 10)});
    gdi::RecordingDC dc(kWidth, kHeight);
    const Rect ink = DrawAlone(at, dc);
    GlyphMetrics g(&m);
    MusicFontSelector font(dc, 0, m.deviceSpacing, 0, gdi::TRANSPARENT);
    const int h = g.GetInkHeight(&dc, NotaRestGlyph(c.value));
    int expected = c.top;
    if (c.snaps) expected = c.value == 2 ? Sd : Ud + 2 * Sd - h;
    EXPECT_NEAR(ink.top, m.deviceY + expected, 1);
  }
}

// A rest is drawn in its printed proportions, no wider than engravers print
// it at this staff size (in hundredths of the staff height), in the middle of
// the box the layout reserves: a wide eighth rest meets the rest beside it, a
// half rest's ledger stroke runs into the barline before it.
TEST_F(ChordDrawing, RestsKeepTheirPrintedWidthInTheMiddleOfTheirBox) {
  const StaffMetrics m = Metrics();
  struct Case {
    int value, printedWidth;
  } cases[] = {{2, 38}, {3, 38}, {5, 26}, {6, 33}, {7, 38}};
  int x = 300;
  for (auto c : cases) {
    SCOPED_TRACE(c.value);
    x += 200;
    const int at = AddRest(x, c.value, Rect16{static_cast<std::int16_t>(x), 40, static_cast<std::int16_t>(x + 20), 50});
    ASSERT_EQ(editor->LayoutChord(at, 1, 0), at);
    gdi::RecordingDC dc(kWidth, kHeight);
    const Rect ink = DrawAlone(at, dc);
    const Rect box = editor->GetRecordDeviceRect(0, at, m);
    EXPECT_LE(ink.right - ink.left, (c.printedWidth * m.deviceHeight + 50) / 100 + 1);
    EXPECT_GE(ink.left, box.left);
    EXPECT_LE(ink.right, box.right);
    EXPECT_NEAR(ink.left - box.left, box.right - ink.right, 2)
        << "ink " << ink.left << "," << ink.right << " box " << box.left << "," << box.right;
  }
}

// A whole or half rest outside the staff hangs from, or sits on, a ledger
// line of its own, longer than the rest; inside the staff it has none.
TEST_F(ChordDrawing, WholeAndHalfRestsOutsideTheStaffStandOnALedgerLine) {
  const StaffMetrics m = Metrics();
  const int Sd = m.deviceSpacing, Hd = m.deviceHeight;
  struct Case {
    int value, top, ledgers;
  } cases[] = {{2, Sd, 0}, {2, -2 * Sd, 1}, {2, Hd + Sd, 1}, {3, 2 * Sd - Sd / 2, 0}, {3, -2 * Sd, 1}, {3, Hd + Sd, 1}};
  int x = 300;
  for (auto c : cases) {
    SCOPED_TRACE(std::to_string(c.value) + " at " + std::to_string(c.top));
    x += 150;
    const int at = AddRest(x, c.value,
                           Rect16{static_cast<std::int16_t>(x), static_cast<std::int16_t>(c.top),
                                  static_cast<std::int16_t>(x + 40), static_cast<std::int16_t>(c.top + 10)});
    gdi::RecordingDC dc(kWidth, kHeight);
    const Rect ink = DrawAlone(at, dc);
    EXPECT_EQ(Count(dc, "Rectangle("), c.ledgers);
    GlyphMetrics g(&m);
    MusicFontSelector font(dc, 0, m.deviceSpacing, 0, gdi::TRANSPARENT);
    EXPECT_EQ(ink.right - ink.left - g.GetInkWidth(&dc, NotaRestGlyph(c.value)), c.ledgers * 2 * (Sd / 2));
  }
}

// A grace sixteenth's or thirty-second's flag starts at its stem, up or down:
// one standing left of the stem reads as a flag turned the wrong way.
TEST_F(ChordDrawing, GraceFlagsStartAtTheirStem) {
  struct Case {
    int value, mode;
  } cases[] = {{6, 3}, {6, 2}, {7, 3}, {7, 2}};
  int x = 300;
  for (auto c : cases) {
    x += 200;
    const int at = AddChord({x, {132}, c.value, 0, 0, true});
    ASSERT_EQ(editor->LayoutChord(at, c.mode, 0), at);
  }
  const std::vector<DrawnBox> page = DrawPageBoxes(*editor);
  x = 300;
  for (auto c : cases) {
    SCOPED_TRACE(std::to_string(c.value) + (c.mode == 3 ? " up" : " down"));
    x += 200;
    const std::vector<Rect> stems = BoxesOf(page, DrawnKind::kStem, 0, x, x + 200),
                            flags = BoxesOf(page, DrawnKind::kFlag, 0, x, x + 200);
    ASSERT_EQ(stems.size(), 1u);
    ASSERT_EQ(flags.size(), 1u);
    EXPECT_GE(flags[0].left, stems[0].left) << "flag " << flags[0].left << " stem " << stems[0].left;
    EXPECT_LE(flags[0].left, stems[0].right);
  }
}

TEST_F(ChordDrawing, DotsFollowTheHeadsAndTheirLine) {
  const StaffMetrics m = Metrics();
  const int Hd = m.deviceHeight, Sd = m.deviceSpacing;
  for (int step : {132, 133}) {
    SCOPED_TRACE(step);
    const int at = AddChord({500, {step}, 2, 2});  // whole note, two dots
    ASSERT_EQ(editor->LayoutChord(at, 3, 0), at);
    gdi::RecordingDC dc(kWidth, kHeight);
    DrawAlone(at, dc);
    ASSERT_EQ(Count(dc, "TextOut("), 3);  // the head and two dots
    GlyphMetrics g(&m);
    MusicFontSelector font(dc, 0, m.deviceSpacing, 0, gdi::TRANSPARENT);
    // An up stem's head ends where the stem line (a unit wide) ends.
    const int headRight = 500 - 4 + m.deviceUnit + g.GetInkWidth(&dc, 11);
    const int firstDot = headRight + (10 * Hd + 50) / 100;
    const int y = m.StepToY(step, 1) - (2 * Sd + 1) / 3 + ((step & 1) ? Sd / 2 : 0);
    const int from = m.deviceX + firstDot - 1;
    QImage image = dc.Inner().Bitmap().copy(from, 0, kWidth - from, kHeight);
    const Rect dots = InkBox(image);
    EXPECT_NEAR(dots.top, m.deviceY + y, 1);
    EXPECT_NEAR(dots.right, 1 + (16 * Hd + 50) / 100 + g.GetInkWidth(&dc, kGlyphDot), 2);
    Rec(at)[0] = 'x';  // leave the next round its own chord
  }
}

TEST_F(ChordDrawing, PlayedNotesAreMagentaUnlessOneColourIsAsked) {
  const int at = AddChord({500, {132}, 4});
  ASSERT_EQ(editor->LayoutChord(at, 1, 0), at);
  PlayedNote played;
  played.key = static_cast<std::uint16_t>(at + 24);
  played.position = editor->GetPackedPosition(0);
  editor->m_followRing.Update(played, true);
  for (bool single : {false, true}) {
    editor->m_singleColour = single;
    gdi::RecordingDC dc(kWidth, kHeight);
    DrawAlone(at, dc);
    EXPECT_EQ(Count(dc, "SetTextColor(FF00FF)"), single ? 0 : 1) << single;
  }
}

TEST_F(ChordDrawing, ColoursFollowTheirPrecedence) {
  const int at = AddChord({500, {132}, 4});
  std::uint8_t* stem = Rec(at + 24);
  stem[field::kStemVoice] = 2;
  const StaffMetrics m = Metrics();
  struct Case {
    const char* name;
    ColourMode mode;
    std::uint8_t flags;
    std::uint32_t edit;
    int cursorThree, singleStaff;
    ColorRef expected;
  } cases[] = {
      {"black", ColourMode::Black, 0, 0, 0, 0, settings.normal},
      {"by voice", ColourMode::ByVoice, 0, 0, 0, 0, settings.voiceColours[2]},
      {"hidden in hidden mode, by voice", ColourMode::ByVoice, field::kFlagHidden, kModeHiddenSymbols, 0, 0,
       settings.hiddenVoiceColours[2]},
      {"hidden in hidden mode, black", ColourMode::Black, field::kFlagHidden, kModeHiddenSymbols, 0, 0,
       settings.hidden},
      {"selected beats hidden", ColourMode::ByVoice, field::kFlagHidden | field::kFlagSelected, kModeHiddenSymbols, 0,
       0, kSelectedColour},
      {"single staff drawing dims all", ColourMode::ByVoice, field::kFlagSelected, 0, 0, 1, settings.dimmed},
  };
  for (auto& c : cases) {
    settings.colourMode = c.mode;
    settings.editMode = c.edit;
    stem[field::kFlags] = c.flags;
    editor->m_singleStaffDrawing = c.singleStaff;
    EXPECT_EQ(editor->GetStemColor(0, at + 24, m), c.expected) << c.name;
  }
  editor->m_singleStaffDrawing = 0;
  settings.colourMode = ColourMode::ByPart;
  Set32(store->partTable.data(), layout::kPartEntries + layout::kPartSettings, 0x123456);
  stem[field::kFlags] = 0;
  EXPECT_EQ(editor->GetStemColor(0, at + 24, m), 0x123456u);  // the staff's layout names part 0
}

TEST_F(ChordDrawing, HiddenStemsAreNeverPrinted) {
  const int at = AddChord({500, {132}, 4});
  ASSERT_EQ(editor->LayoutChord(at, 1, 0), at);
  Rec(at + 24)[field::kFlags] = field::kFlagHidden | field::kFlagSelected;
  for (bool printing : {false, true}) {
    gdi::RecordingDC dc(kWidth, kHeight);
    dc.SetPrinting(printing);
    DrawAlone(at, dc);
    EXPECT_EQ(Count(dc, "TextOut("), printing ? 0 : 1) << printing;
  }
}

TEST_F(ChordDrawing, ADamagedRecordEndsTheWalkButNotTheStaff) {
  for (int x : {400, 700, 1000}) ASSERT_GE(editor->LayoutChord(AddChord({x, {130}, 4}), 1, 0), 0);
  const StaffMetrics m = Metrics();
  {
    gdi::RecordingDC dc(kWidth, kHeight);
    EXPECT_EQ(editor->DrawStaffObjects(0, dc, m), 1);
    EXPECT_EQ(Count(dc, "TextOut("), 3);
  }
  // The second chord's stem claims to run far past the staff's bytes.
  const int second = 24 + 36 + 18;
  Rec(second + 24)[4] = 250;
  gdi::RecordingDC dc(kWidth, kHeight);
  EXPECT_EQ(editor->DrawStaffObjects(0, dc, m), 1);
  EXPECT_GE(Count(dc, "TextOut("), 1);
  const ScaleFactor one(1, 1);
  gdi::RecordingDC page(kWidth, kHeight);
  EXPECT_EQ(editor->DrawPage(0, page, one), 1);
  EXPECT_GE(Count(page, "Rectangle("), 10);  // both staves' lines
}

TEST_F(ChordDrawing, SlurEndGuideOnlyWithFrames) {
  std::uint8_t* end = Append(kTagSlurEnd);
  PutRect(end, 8, Rect16{300, 0, 340, 40});
  Set16(end, field::kValue, 5);
  const StaffMetrics m = Metrics();
  for (bool frames : {false, true}) {
    settings.drawObjectFrames = frames;
    gdi::RecordingDC dc(kWidth, kHeight);
    editor->DrawStaffObjects(0, dc, m);
    EXPECT_EQ(Count(dc, "SelectPen(2,0,0000FF)"), frames ? 1 : 0);
    if (frames) {
      EXPECT_EQ(Count(dc, "MoveTo(" + std::to_string(m.deviceX + 305) + ","), 1);
    }
  }
}

}  // namespace
}  // namespace qv::notation::test

namespace qv::notation::test {
namespace {

TEST_F(ChordDrawing, FramesOnlyWithTheOptionAndBoxesNeverVanish) {
  const int at = AddChord({500, {132}, 4});
  ASSERT_EQ(editor->LayoutChord(at, 1, 0), at);
  for (bool frames : {false, true}) {
    settings.drawObjectFrames = frames;
    gdi::RecordingDC dc(kWidth, kHeight);
    DrawAlone(at, dc);
    EXPECT_EQ(Count(dc, "InvertRect("), frames ? 1 : 0);
  }
  // A tiny box at a tenth of the size still covers a pixel; an empty one is empty.
  PutRect(Rec(at), 8, Rect16{500, 10, 503, 12});
  const ScaleFactor tenth(1, 10);
  const Rect r = editor->GetRecordDeviceRect(0, at, Metrics(&tenth));
  EXPECT_EQ(r.right - r.left, 1);
  EXPECT_EQ(r.bottom - r.top, 1);
  PutRect(Rec(at), 8, Rect16{500, 10, 500, 12});
  EXPECT_EQ(editor->GetRecordDeviceRect(0, at, Metrics()), Rect{});
}

// Staccato and tenuto inside the staff stand in a space, never on a line,
// clear of their head: for notes on every line and in every space.
TEST_F(ChordDrawing, SmallMarksInTheStaffSitInASpace) {
  constexpr std::uint8_t kTenutoAbove = 0x20, kTenutoBelow = 0x30, kStaccatoAbove = 0x80, kStaccatoBelow = 0xC0;
  const StaffMetrics m = Metrics();
  const int S = m.deviceSpacing, u = std::max(m.deviceUnit, 1);
  int x = 200;
  for (int step = 128; step <= 136; ++step)
    for (bool tenuto : {true, false}) {
      const int at = AddChord({x += 100, {step}, 4});
      ASSERT_EQ(editor->LayoutChord(at, 1, 0), at);
      const bool down = Rec(at + 24)[field::kStemFlags] & field::kStemDown;
      Rec(at + 24)[stem_field::kArticulations] =
          tenuto ? (down ? kTenutoAbove : kTenutoBelow) : (down ? kStaccatoAbove : kStaccatoBelow);
    }
  WriteSampleIfAsked("QV_WRITE_SMALL_MARKS");
  if (!editor) return;
  const std::vector<DrawnBox> page = DrawPageBoxes(*editor);
  const std::vector<Rect> marks = BoxesOf(page, DrawnKind::kArticulation, 0);
  const std::vector<Rect> heads = BoxesOf(page, DrawnKind::kHead, 0);
  const std::vector<Rect> staff = BoxesOf(page, DrawnKind::kStaff, 0);
  ASSERT_EQ(marks.size(), 18u);
  ASSERT_EQ(heads.size(), 18u);
  ASSERT_EQ(staff.size(), 1u);
  for (std::size_t i = 0; i < marks.size(); ++i) {
    SCOPED_TRACE(i);
    const Rect& mark = marks[i];
    for (int line = 0; line < 5; ++line) {
      const int y = staff[0].top + line * S;
      EXPECT_TRUE(mark.bottom <= y || mark.top >= y + u) << "line " << line;
    }
    EXPECT_TRUE(mark.bottom <= heads[i].top || mark.top >= heads[i].bottom);
  }
}

// A fermata over or under a note, on either side of its stem and for notes
// from below the staff to above it, never meets a head or a stem.
TEST_F(ChordDrawing, FermatasStandClearOfHeadsAndStems) {
  constexpr std::uint8_t kFermataAbove = 0x02, kFermataBelow = 0x03;
  int x = 200;
  for (int step = 120; step <= 144; step += 3)
    for (std::uint8_t side : {kFermataAbove, kFermataBelow}) {
      const int at = AddChord({x += 100, {step}, 4});
      ASSERT_EQ(editor->LayoutChord(at, 1, 0), at);
      Rec(at + 24)[stem_field::kFermata] = side;
    }
  const std::vector<DrawnBox> page = DrawPageBoxes(*editor);
  const std::vector<Rect> marks = BoxesOf(page, DrawnKind::kArticulation, 0);
  ASSERT_EQ(marks.size(), 18u);
  for (const DrawnKind kind : {DrawnKind::kHead, DrawnKind::kStem})
    for (const Rect& r : BoxesOf(page, kind, 0))
      for (const Rect& mark : marks) {
        const bool apart = mark.right <= r.left || r.right <= mark.left || mark.bottom <= r.top || r.bottom <= mark.top;
        EXPECT_TRUE(apart) << NotaDrawnKindName(kind) << " " << r.left << "," << r.top << " mark " << mark.left << ","
                           << mark.top;
      }
}

// The marks stacked on one side of a stem stand apart, each a quarter space
// clear of the next: an accent, then an ornament with its accidental, whose
// tall glyph would reach down into (or up into) the ornament if set a space
// from it by its middle.
TEST_F(ChordDrawing, MarksStackedOnAStemStandApart) {
  constexpr std::uint8_t kAbove = 0x80, kBelow = 0xC0, kAccentAbove = 0x08, kAccentBelow = 0x0C;
  const int clear = (Metrics().deviceSpacing + 3) / 4;
  int x = 100;
  std::size_t chords = 0;
  for (int step : {130, 137})
    for (std::size_t ornament : {stem_field::kMordent, stem_field::kInvertedMordent, stem_field::kTurn})
      for (std::uint8_t accidental : {0x02, 0x04, 0x08})
        for (std::uint8_t side : {kAbove, kBelow}) {
          const int at = AddChord({x += 60, {step}, 4});
          ASSERT_EQ(editor->LayoutChord(at, 1, 0), at);
          Rec(at + 24)[ornament] = static_cast<std::uint8_t>(side | accidental);
          Rec(at + 24)[stem_field::kArticulations] = side == kAbove ? kAccentAbove : kAccentBelow;
          ++chords;
        }
  const std::vector<DrawnBox> page = DrawPageBoxes(*editor);
  std::map<int, std::vector<Rect>> marks;
  for (const DrawnBox& b : page)
    if (b.kind == DrawnKind::kArticulation) marks[b.record].push_back(b.box);
  ASSERT_EQ(marks.size(), chords);
  const std::vector<Rect> staff = BoxesOf(page, DrawnKind::kStaff, 0);
  ASSERT_EQ(staff.size(), 1u);
  for (const auto& [record, stack] : marks) {
    ASSERT_EQ(stack.size(), 3u) << record;
    // The top that headers and ending brackets keep clear of holds them.
    const int top = staff[0].top + NotaStemMarksTop({Rec(record), field::kStemSize}, Metrics().pageSpacing);
    for (const Rect& mark : stack) EXPECT_GE(mark.top, top) << "stem " << record;
    for (std::size_t i = 0; i < stack.size(); ++i)
      for (std::size_t j = i + 1; j < stack.size(); ++j) {
        const Rect& a = stack[i];
        const Rect& b = stack[j];
        const int gap = std::max({a.left - b.right, b.left - a.right, a.top - b.bottom, b.top - a.bottom});
        EXPECT_GE(gap, clear) << "stem " << record << ": " << a.left << "," << a.top << "-" << a.right << ","
                              << a.bottom << " and " << b.left << "," << b.top << "-" << b.right << "," << b.bottom;
      }
  }
}

}  // namespace
}  // namespace qv::notation::test
