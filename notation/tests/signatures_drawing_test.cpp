/*
 * Draws barlines, endings, keys, times and clefs of small scores and checks the marks that reach
 * the page. Three ways of looking are used: parsing the Rectangle and TextOut lines a recording
 * device context logs, measuring the ink in its bitmap, and asking DrawPageBoxes for boxes in page
 * units. The store's cursor is shared state, so a staff has to be sought before records are
 * inserted or drawn. Table rows that insert a record of their own build a new Fresh score, so that
 * no row sees another's records.
 */
#include <gtest/gtest.h>

#include "notation/edit/bounded_records.h"
#include "notation/metrics/clef_tables.h"
#include "notation/palette/inserter_registry.h"
#include "notation/tests/drawn_page.h"
#include "notation/tests/notation_fixture.h"
#include "notation/tests/signatures_fixture.h"
#include "platform/gdi/music_font_selector.h"
#include "score/objects/measure_walkers.h"
#include "score/objects/object_services.h"
#include "score/store/measures.h"
#include "score/store/record_fields.h"
#include "score/store/signatures.h"

namespace qv::notation::test {
namespace {

using namespace signatures;

struct TextCall {
  int x, y;
  std::string text;
};

// What a staff's drawing wrote and filled, read back from the log.
struct Drawn {
  std::vector<TextCall> texts;
  std::vector<Rect> fills;
};

struct StaffDrawing : Signatures {
  // Moves the store's cursor to the staff, draws it, and parses the log into texts and fills in
  // the order they were drawn. A test can call it repeatedly, changing settings or record bytes in
  // between.
  Drawn DrawStaff(int staff = 0) {
    StoSeekStaff(store, 0, staff);
    const StaffMetrics m = Metrics();
    gdi::RecordingDC dc(2600, 700);
    editor->DrawStaffObjects(0, dc, m);
    Drawn out;
    for (const std::string& c : dc.Calls()) {
      Rect r;
      int x = 0, y = 0;
      // The width 63 leaves room for the terminating null. The pattern needs at least one
      // character before the closing quote, so an empty text doesn't match and no TextCall ever
      // holds one.
      char text[64] = {};
      if (std::sscanf(c.c_str(), "Rectangle(%d,%d,%d,%d)", &r.left, &r.top, &r.right, &r.bottom) == 4)
        out.fills.push_back(r);
      else if (std::sscanf(c.c_str(), "TextOut(%d,%d,\"%63[^\"]\")", &x, &y, text) == 3)
        out.texts.push_back({x, y, text});
    }
    // Puts the cursor back on staff 0, where the tests' later record lookups expect it after
    // another staff was drawn.
    StoSeekStaff(store, 0, 0);
    return out;
  }
  static int CountText(const Drawn& d, const std::string& logged) {
    return static_cast<int>(
        std::count_if(d.texts.begin(), d.texts.end(), [&](const TextCall& t) { return t.text == logged; }));
  }
  // Inserts a barline at a page x and lays it out, returning its record offset. The staff's left
  // edge is at 100, so pageX 100 is the very start of the staff. A failed insert is reported with
  // EXPECT because gtest's ASSERT macros need a function returning void.
  int Bar(int pageX, int kind) {
    StoSeekStaff(store, 0, 0);
    const int at = StoInsertSystemBarline(store, Point16{pageX, 120}, kind);
    EXPECT_GE(at, 0);
    editor->LayoutBarline(at);
    return at;
  }
};

// A barline is drawn as rectangles one device unit wide, and the table lists their distances from
// the line's x in those units. Kind 132 is a thin column at 0, two empty units, then a thick
// stroke made of columns 3, 4 and 5; kind 136 is its mirror image.
TEST_F(StaffDrawing, BarlineColumnsFollowTheStrokePattern) {
  const int u = Metrics().deviceUnit;
  struct Case {
    int kind;
    std::vector<int> inked;  // columns from the line's x
  };
  const Case cases[] = {{129, {0}}, {131, {0, 3}}, {132, {0, 3, 4, 5}}, {136, {0, 1, 2, 5}}, {140, {0, 3, 4, 5, 8}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    Fresh fresh;
    StoSeekStaff(fresh.store, 0, 0);
    const int at = StoInsertSystemBarline(fresh.store, Point16{1100, 120}, c.kind);
    ASSERT_GE(at, 0);
    fresh.editor->LayoutBarline(at);
    const BarlineView bar(fresh.Rec(at));
    // The record's box counts from the staff's left edge, which is at 100, so that has to be added
    // to get a device x.
    const int line = 100 + bar.XOffset() + bar.Box().left;
    std::vector<int> columns;
    for (const std::string& call : fresh.DrawCalls(&CScoreEditor::DrawBarline, at)) {
      Rect b;
      if (std::sscanf(call.c_str(), "Rectangle(%d,%d,%d,%d)", &b.left, &b.top, &b.right, &b.bottom) == 4) {
        EXPECT_EQ(b.right - b.left, u);
        EXPECT_EQ(b.top, 100);  // the first staff starts at its top line
        // The vector keeps drawing order, so the comparison below also requires the columns to be
        // drawn from left to right.
        columns.push_back((b.left - line) / u);
      }
    }
    EXPECT_EQ(columns, c.inked);
  }
}

TEST_F(StaffDrawing, AFinalBarlineAtTheEndStaysInsideTheStaff) {
  PutRect(store->cursors[0].pSystem, layout::kSystemRect, Rect16{0, 0, 2500, 600});
  const StaffMetrics m = Metrics();
  Bar(100 + 2300 - 5, kBarFinal);
  const Drawn d = DrawStaff();
  // The thin column comes first and the three of the thick stroke follow, which makes index 1 the
  // thick stroke's left column.
  ASSERT_EQ(d.fills.size(), 4u);
  // The thick column starts two units before the staff's right edge.
  EXPECT_EQ(d.fills[1].left, 100 + m.deviceWidth - 2 * m.deviceUnit);
}

TEST_F(StaffDrawing, RepeatDotsSitInTheMiddleSpacesExceptOnNominalStaves) {
  Bar(900, kBarDoubleRepeat);
  const std::string dot = Logged(NotaGlyphText(kGlyphRepeatDot));
  // Two dots on each side of the double repeat.
  EXPECT_EQ(CountText(DrawStaff(), dot), 4);
  std::uint8_t* l = store->cursors[0].pSection + layout::kSectionLayout;
  StoSeekStaff(store, 0, 0);
  std::uint8_t* own = editor->FindStaffLayout(0);
  ASSERT_TRUE(own);
  // Staff 0's entry starts right at kLayoutEntries; a later staff's would need
  // kStaffLayoutEntrySize added for each entry before it.
  own[layout::kLayoutEntries + layout::kEntryFlag] = 1;  // staff 0 at nominal size
  (void)l;
  EXPECT_EQ(CountText(DrawStaff(), dot), 0);
}

TEST_F(StaffDrawing, MeasureNumbersAtSystemStartsOrOnEveryBarline) {
  Bar(100, kBarSingle);
  Bar(800, kBarSingle);
  Bar(1500, kBarSingle);
  // Counts texts that begin with a digit. The row for setting 0 expects none, which also shows
  // that nothing else on this staff writes digits.
  auto numbers = [&] {
    int n = 0;
    // Binding the loop to a member of the returned Drawn keeps the whole temporary alive until the
    // loop ends. The cast to unsigned char matters because isdigit is undefined for negative
    // values, which glyph bytes above 127 can give.
    for (const TextCall& t : DrawStaff().texts)
      n += !t.text.empty() && std::isdigit(static_cast<unsigned char>(t.text[0]));
    return n;
  };
  struct Case {
    int setting, shown;
  };
  // The barline at 100 opens the system, so setting 1 numbers that one alone, while setting 2
  // numbers the three at 100, 800 and 1500.
  for (const Case c : {Case{0, 0}, Case{1, 1}, Case{2, 3}}) {
    settings.measureNumbers = c.setting;
    EXPECT_EQ(numbers(), c.shown) << c.setting;
  }
  // Only the top staff numbers its barlines.
  settings.measureNumbers = 2;
  int below = 0;
  for (const TextCall& t : DrawStaff(1).texts) below += std::isdigit(static_cast<unsigned char>(t.text[0])) != 0;
  EXPECT_EQ(below, 0);
}

TEST_F(StaffDrawing, EndingsDrawTheirNumbersOverTheTopStaff) {
  const int first = Bar(700, kBarSingle), second = Bar(1200, kBarSingle);
  // In kPlayNibbles a nonzero low nibble starts an ending at this barline and a nonzero high
  // nibble ends one there. kPlayKind sets how many passes the text lists, so 2 gives "1. 2.".
  Rec(first)[barl_field::kPlayNibbles] = 0x01;
  Rec(first)[barl_field::kPlayKind] = 2;
  Rec(second)[barl_field::kPlayNibbles] = 0x30;
  bool sawText = false;
  const Drawn drawn = DrawStaff();
  for (const TextCall& t : drawn.texts) sawText |= t.text == "1. 2.";
  EXPECT_TRUE(sawText);
  // The bracket's hooks stop half a space over the staff's top line.
  const StaffMetrics m = Metrics();
  // A hook is told from the other fills by shape: it ends above the top line, unlike a barline,
  // and is taller than a staff space, unlike the bracket's thin horizontal line.
  int hooks = 0;
  for (const Rect& f : drawn.fills)
    if (f.bottom <= m.deviceY && f.bottom - f.top > m.deviceSpacing) {
      ++hooks;
      EXPECT_LE(f.bottom, m.deviceY - m.deviceSpacing / 2) << f.left;
    }
  EXPECT_EQ(hooks, 2);
  // The number's whole text cell stays half a space over the top line too.
  const std::vector<DrawnBox> page = DrawPageBoxes(*editor);
  // These boxes are in page units, so the limit below uses pageSpacing where the hooks above were
  // measured with deviceSpacing.
  const std::vector<Rect> staves = BoxesOf(page, DrawnKind::kStaff, 0), numbers = BoxesOf(page, DrawnKind::kText, 0);
  ASSERT_EQ(staves.size(), 1u);
  ASSERT_EQ(numbers.size(), 1u);
  EXPECT_LE(numbers[0].bottom, staves[0].top - m.pageSpacing / 2);
  // A pass count from a damaged file is cut to ten numbers.
  Rec(first)[barl_field::kPlayKind] = 250;
  for (const TextCall& t : DrawStaff().texts)
    if (t.text.rfind("1.", 0) == 0) {
      EXPECT_EQ(t.text, "1. 2. 3. 4. 5. 6. 7. 8. 9. 10.");
    }
}

// Endings that follow one another share one bracket line, and the barline
// that ends one and starts the next keeps it whole. The line rises to stand
// half a space over what stands under its run (a fermata over a high note
// too), its numbers over the notes under them, and the hooks keep their
// length; a run over notes in the staff keeps its hooks half a space over it.
TEST_F(StaffDrawing, AnEndingRunRisesOverWhatStandsUnderIt) {
  constexpr std::uint8_t kFermataAbove = 0x02;
  // Under the first run: A5, then C6 with a fermata, then B5; under the
  // second run a note inside the staff.
  const struct {
    // A step is one staff position: A5 is 138, B5 is 139 and C6 is 140, which puts 132 six
    // positions below A5, on B4.
    int x, step;
    std::uint8_t fermata;
  } chords[] = {{760, 138, 0}, {900, 140, kFermataAbove}, {1200, 139, 0}, {1700, 132, 0}};
  for (const auto& c : chords) {
    const int at = AddChord({c.x, {c.step}, 4});
    ASSERT_EQ(editor->LayoutChord(at, 1, 0), at);
    // The stem record, which holds the fermata byte, lies 24 bytes after the chord's offset.
    Rec(at + 24)[stem_field::kFermata] = c.fermata;
  }
  for (int x : {700, 1100, 1400, 1600, 1800}) Bar(x, kBarSingle);
  // One byte for each barline from left to right. 0x01 starts at 700, 0x22 both ends and starts at
  // 1100, and 0x20 ends at 1400: the first run. 0x03 and 0x30 start and end the second at 1600 and
  // 1800.
  const std::uint8_t endings[] = {0x01, 0x22, 0x20, 0x03, 0x30};
  for (int i = 0; i < 5; ++i) Rec(FindTag(kTagBarl, i))[barl_field::kPlayNibbles] = endings[i];

  const StaffMetrics m = Metrics();
  const int s = m.pageSpacing, u = m.pageUnit;
  const std::vector<DrawnBox> page = DrawPageBoxes(*editor);
  const std::vector<Rect> staves = BoxesOf(page, DrawnKind::kStaff, 0);
  ASSERT_EQ(staves.size(), 1u);
  // Lies between the first run's end at 1400 and the second run's start at 1600.
  const int split = 1500;  // between the runs
  const std::vector<Rect> first = BoxesOf(page, DrawnKind::kEnding, 0, 0, split),
                          second = BoxesOf(page, DrawnKind::kEnding, 0, split);
  // Starts at 700 and 1100, ends at 1100 and 1400; a start and an end.
  ASSERT_EQ(first.size(), 4u);
  ASSERT_EQ(second.size(), 2u);
  // The second run has nothing above the staff under it, so it keeps the resting height and serves
  // as the measure for the first.
  const int hook = second[0].bottom - second[0].top;
  EXPECT_EQ(second[0].bottom, staves[0].top - s / 2);
  for (const std::vector<Rect>* run : {&first, &second})
    for (const Rect& r : *run) {
      // Equal tops make the run one unbroken line, and equal heights show that the hooks moved up
      // with it instead of stretching down.
      EXPECT_EQ(r.top, (*run)[0].top) << r.left;
      EXPECT_EQ(r.bottom - r.top, hook) << r.left;
    }
  EXPECT_LT(first[0].top, second[0].top);
  // The line (one unit thick) and the numbers stand over every head, stem
  // and mark under the first run.
  const std::vector<Rect> numbers = BoxesOf(page, DrawnKind::kText, 0, 0, split);
  ASSERT_EQ(numbers.size(), 2u);
  int inkUnder = 0;
  for (DrawnKind kind : {DrawnKind::kHead, DrawnKind::kStem, DrawnKind::kArticulation})
    for (const Rect& r : BoxesOf(page, kind, 0, first[0].left, first.back().right)) {
      ++inkUnder;
      EXPECT_GE(r.top - (first[0].top + u), s / 2) << NotaDrawnKindName(kind) << " " << r.left;
      for (const Rect& n : numbers) {
        // A number has to clear just the ink it overlaps horizontally.
        if (n.left < r.right && r.left < n.right) {
          EXPECT_LE(n.bottom, r.top) << NotaDrawnKindName(kind) << r.left;
        }
      }
    }
  // Guards against the loops passing because they found no boxes. The chord at 1700 is outside the
  // run and is not counted.
  EXPECT_EQ(inkUnder, 7);  // three heads, three stems, the fermata
}

// kPreviousKind and kNaturals describe the naturals that cancel the old key, kKind and kCount the
// new accidentals. Going from three flats to two sharps gives three naturals and two sharps. With
// both counts at 99 the seven sharps fill the row and no natural is drawn.
TEST_F(StaffDrawing, KeysDrawNaturalsThenAccidentals) {
  const std::string natural = Logged(NotaGlyphText(kGlyphNatural)), sharp = Logged(NotaGlyphText(kGlyphSharp)),
                    flat = Logged(NotaGlyphText(kGlyphFlat));
  struct Case {
    int previousKind, naturals, kind, count;
    int naturalsDrawn, sharpsDrawn, flatsDrawn;
  };
  const Case cases[] = {
      {kKeySharps, 3, kKeySharps, 0, 3, 0, 0},  // count 0 draws only its naturals
      {kKeySharps, 2, kKeySharps, 2, 2, 2, 0},   {kKeyFlats, 3, kKeySharps, 2, 3, 2, 0}, {0, 0, kKeyFlats, 7, 0, 0, 7},
      {kKeySharps, 99, kKeySharps, 99, 0, 7, 0},  // damaged counts stop at the row's end
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.naturals << " " << c.count);
    Fresh fresh;
    StoSeekStaff(fresh.store, 0, 0);
    // Read before Append, when the end of the records is still the offset the new one will get.
    const int at = fresh.RecordBytes();
    std::uint8_t* r = fresh.Append(kTagKysg);
    r[kysg_field::kPreviousKind] = static_cast<std::uint8_t>(c.previousKind);
    r[kysg_field::kNaturals] = static_cast<std::uint8_t>(c.naturals);
    r[kysg_field::kKind] = static_cast<std::uint8_t>(c.kind);
    r[kysg_field::kCount] = static_cast<std::uint8_t>(c.count);
    r[kysg_field::kClef] = kClefTreble;
    fresh.editor->UpdateKeySignatureRect(at, 300, 0);
    int counts[3] = {};
    for (const std::string& call : fresh.DrawCalls(&CScoreEditor::DrawKeySignature, at)) {
      // The quotes around the glyph make this match a whole logged text, not a part of a longer
      // one.
      counts[0] += call.find("\"" + natural + "\"") != std::string::npos;
      counts[1] += call.find("\"" + sharp + "\"") != std::string::npos;
      counts[2] += call.find("\"" + flat + "\"") != std::string::npos;
    }
    EXPECT_EQ(counts[0], c.naturalsDrawn);
    EXPECT_EQ(counts[1], c.sharpsDrawn);
    EXPECT_EQ(counts[2], c.flatsDrawn);
  }
}

// Seven accidentals drawn at a reduced zoom stay inside the key's box, so a
// time signature laid out just after the box is not drawn over them.
TEST_F(StaffDrawing, KeysStayInsideTheirBoxesAtReducedZooms) {
  for (const int kind : {kKeySharps, kKeyFlats})
    for (const int divisor : {1, 2, 3}) {
      SCOPED_TRACE(testing::Message() << kind << " at 1/" << divisor);
      Fresh fresh;
      StoSeekStaff(fresh.store, 0, 0);
      const int at = fresh.RecordBytes();
      std::uint8_t* r = fresh.Append(kTagKysg);
      r[kysg_field::kKind] = static_cast<std::uint8_t>(kind);
      r[kysg_field::kCount] = 7;
      r[kysg_field::kClef] = kClefTreble;
      fresh.editor->UpdateKeySignatureRect(at, 300, 0);
      // The box was laid out in page units before any zoom; only the metrics used for drawing and
      // for the device box are scaled.
      const ScaleFactor zoom(1, divisor);
      const StaffMetrics m = fresh.Metrics(&zoom);
      gdi::RecordingDC dc(2600, 700);
      MusicFontSelector font(dc, 0, m.deviceSpacing, 0, gdi::TRANSPARENT);
      // A white ground first, so that the measured ink is the key's own.
      dc.Inner().FillSolidRect({0, 0, 2600, 700}, 0xFFFFFF);
      fresh.editor->DrawKeySignature(0, dc, at, m);
      const Rect ink = InkBox(dc.Inner().Bitmap().convertToFormat(QImage::Format_RGB32));
      const Rect box = fresh.editor->GetRecordDeviceRect(0, at, m);
      EXPECT_GE(ink.left, box.left - 1);
      EXPECT_LE(ink.right, box.right + 1);
    }
}

// Each digit is a text of its own, so 12/8 logs "1", "2", "8". A numerator of 0 asks for a symbol,
// chosen by the denominator: 4 for common time, 2 for cut time.
TEST_F(StaffDrawing, TimesStackTheirNumbersOrDrawTheSymbol) {
  struct Case {
    int numerator, denominator;
    std::vector<std::string> texts;
  };
  const Case cases[] = {{3, 4, {"3", "4"}},
                        {12, 8, {"1", "2", "8"}},
                        {0, 4, {Logged(NotaGlyphText(kGlyphCommonTime))}},
                        {0, 2, {Logged(NotaGlyphText(kGlyphCutTime))}}};
  // 12/8 fills wideBox and 3/4 fills narrowBox; the symbol rows assign narrowBox to itself and so
  // leave it alone.
  int wideBox = 0, narrowBox = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.numerator * 100 + c.denominator);
    Fresh fresh;
    // Staff 1 gets its clef first so that the cursor ends on staff 0, where the time signature
    // goes.
    StoSeekStaff(fresh.store, 0, 1);
    ASSERT_GE(StoInsertClef(fresh.store, Point16{120, 280}, kClefBass), 0);
    StoSeekStaff(fresh.store, 0, 0);
    ASSERT_GE(StoInsertClef(fresh.store, Point16{120, 120}, kClefTreble), 0);
    const int at = StoInsertTimeSignature(fresh.store, Point16{400, 120}, c.numerator, c.denominator, 0);
    ASSERT_GE(at, 0);
    const Rect16 box = Box(fresh.Rec(at));
    (c.numerator > 9 ? wideBox : narrowBox) = c.numerator ? box.right - box.left : narrowBox;
    gdi::RecordingDC dc(2600, 700);
    const StaffMetrics m = fresh.Metrics();
    MusicFontSelector font(dc, 0, m.deviceSpacing, 0, gdi::TRANSPARENT);
    dc.Inner().FillSolidRect({0, 0, 2600, 700}, 0xFFFFFF);
    fresh.editor->DrawTimeSignature(0, dc, at, m);
    std::vector<std::string> texts;
    for (const std::string& call : dc.Calls()) {
      int tx = 0, ty = 0;
      char t[64] = {};
      if (std::sscanf(call.c_str(), "TextOut(%d,%d,\"%63[^\"]\")", &tx, &ty, t) == 3) texts.push_back(t);
    }
    EXPECT_EQ(texts, c.texts);
    // Centred on the box and on the staff, within it.
    const Rect ink = InkBox(dc.Inner().Bitmap().convertToFormat(QImage::Format_RGB32));
    EXPECT_NEAR((ink.left + ink.right) / 2, 100 + (box.left + box.right) / 2, 2);
    EXPECT_NEAR((ink.top + ink.bottom) / 2, 100 + m.deviceHeight / 2, 3);
    EXPECT_GE(ink.left, 100 + box.left);
    EXPECT_LE(ink.right, 100 + box.right);
  }
  EXPECT_GT(wideBox, narrowBox);
}

TEST_F(StaffDrawing, OttavaClefsCarryTheirEight) {
  const std::string eight = Logged(NotaGlyphText(86));
  struct Case {
    int code;
    int eights;
  };
  for (const Case c : {Case{1, 0}, Case{6, 1}, Case{7, 1}, Case{8, 1}, Case{9, 1}, Case{138, 0}}) {
    Fresh fresh;
    StoSeekStaff(fresh.store, 0, 0);
    const int at = StoInsertClef(fresh.store, Point16{140, 120}, kClefTreble);
    ASSERT_GE(at, 0);
    // The clef goes in as a treble and its code is then overwritten, so the box must be updated
    // for the new code. The x of 40 is the page x of 140 less the staff's left edge at 100.
    fresh.Rec(at)[clef_field::kCode] = static_cast<std::uint8_t>(c.code);
    fresh.editor->UpdateClefRect(at, 40, 0);
    int eights = 0, glyphs = 0;
    for (const std::string& call : fresh.DrawCalls(&CScoreEditor::DrawClef, at))
      if (call.rfind("TextOut", 0) == 0) ++glyphs, eights += call.find("\"" + eight + "\"") != std::string::npos;
    EXPECT_EQ(eights, c.eights) << c.code;
    // One glyph for the clef plus one for the eight if it has one, so a stray extra glyph fails
    // too.
    EXPECT_EQ(glyphs, 1 + c.eights) << c.code;
  }
}

TEST_F(StaffDrawing, BrokenBarlinesStartAtTheirOwnStaffExceptAtTheSystemStart) {
  PutRect(store->cursors[0].pSystem, layout::kSystemRect, Rect16{0, 0, 2500, 600});
  Bar(100, kBarSingle);  // the system's opening barline
  Bar(900, kBarSingle);
  StoSeekStaff(store, 0, 1);
  std::uint8_t* l = editor->FindStaffLayout(0);
  ASSERT_TRUE(l);
  Set16(l + layout::kLayoutEntries + kStaffLayoutEntrySize, layout::kEntryWord, 0x002);
  // The tops come in drawing order: the opening barline at 100, then the one at 900.
  auto tops = [&] {
    std::vector<int> out;
    for (const Rect& r : DrawStaff(1).fills) out.push_back(r.top);
    return out;
  };
  const std::vector<int> joined = tops();
  ASSERT_EQ(joined.size(), 2u);
  // Staff 1's top line is at 260, so a smaller top means the barline reaches up towards the staff
  // above.
  EXPECT_LT(joined[1], 260);
  settings.breakBarlines = true;
  const std::vector<int> broken = tops();
  ASSERT_EQ(broken.size(), 2u);
  // Breaking barlines leaves the opening one as it was, while the one at 900 now starts at its own
  // staff's top line.
  EXPECT_EQ(broken[0], joined[0]);
  EXPECT_EQ(broken[1], 260);
}

}  // namespace
}  // namespace qv::notation::test
