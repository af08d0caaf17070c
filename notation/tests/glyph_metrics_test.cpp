/*
 * Checks how music and word glyphs are sized, measured, placed and drawn on a staff. The fixture
 * registers the music font, empties the shared ink cache and builds staves of a chosen height, to
 * which each test attaches its glyph metrics. Most drawing tests use a recording DC and compare
 * its calls as text, so the font has to be selected before ink is measured, and the log cleared
 * before the call under test. The last test draws into real bitmaps instead and scans the pixels
 * for ink.
 */
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QImage>

#include "notation/metrics/glyph_metrics.h"
#include "platform/gdi/fonts.h"
#include "platform/gdi/music_font_selector.h"
#include "platform/gdi/recording_dc.h"
#include "score/store/records/note.h"
#include "tests/support/test_env.h"

namespace qv::notation {
namespace {

class GlyphMetricsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(gdi::RegisterFontFile(QV_MUSIC_FONT_FILE));
    // The ink cache belongs to the class, not to one object, so without this sizes measured by an
    // earlier test would carry over into the next.
    GlyphMetrics::ResetInkCache();
  }
  // The staff is always 1000 units wide; only its height scales the glyphs. With no map, page and
  // device units are the same.
  static StaffMetrics Staff(int height, int x = 0, int y = 0, const ScaleFactor* map = nullptr) {
    StaffMetrics m;
    m.Load({{x, y, x + 1000, y + height}, std::nullopt, std::nullopt, false}, map);
    return m;
  }
};

// The cases take both sides of each id range: 138 is known and 139 is not, 1000 and 1036 are words
// while 999 and 1037 are nothing. An unknown id, negative ones included, gives size 0 rather than
// an error.
TEST_F(GlyphMetricsTest, RawTablesAndUnknownIds) {
  struct Case {
    int id, w, h;
  } cases[] = {{0, 43, 52},     {13, 30, 25},   {24, 62, 172}, {91, 153, 19}, {138, 66, 66}, {1000, 127, 36},
               {1021, 250, 60}, {1036, 92, 37}, {139, 0, 0},   {999, 0, 0},   {1037, 0, 0},  {-1, 0, 0}};
  for (auto c : cases) {
    EXPECT_EQ(NotaGetRawGlyphWidth(c.id), c.w) << c.id;
    EXPECT_EQ(NotaGetRawGlyphHeight(c.id), c.h) << c.id;
  }
  EXPECT_EQ(NotaGlyphCharCode(32), 0xA0);
  EXPECT_EQ(NotaGlyphCharCode(139), 0);
  EXPECT_EQ(NotaGlyphText(1020), "d.s al fine");
  EXPECT_EQ(NotaGlyphText(2000), "");
}

// Table sizes hold for a staff 100 units high; others follow as (raw * height + 50) / 100. On the
// mapped staff a line space of 25 * 2 / 3 = 16.67 rounds to 17 before it is multiplied by four,
// hence 68 and not 67.
TEST_F(GlyphMetricsTest, ScalingRoundsToNearestAndTruncatesNegatives) {
  StaffMetrics page = Staff(100);
  GlyphMetrics g(&page);
  EXPECT_EQ(g.GetGlyphWidth(13, 0), 30);
  EXPECT_EQ(g.GetGlyphHeight(24, 1), 172);
  ScaleFactor map(2, 3);
  StaffMetrics mapped = Staff(100, 0, 0, &map);  // device height 4 * 17 = 68
  GlyphMetrics m(&mapped);
  EXPECT_EQ(m.GetGlyphWidth(13, 1), 20);  // (30 * 68 + 50) / 100
  EXPECT_EQ(m.GetGlyphWidth(1004, 1), 114);
  EXPECT_EQ(m.GetGlyphSize(13), (gdi::Size{30, 25}));  // page units whatever the mapping
  EXPECT_EQ(GlyphMetrics().GetGlyphWidth(13, 0), 0);   // not attached

  // A word's offset of -8 on a 40-unit staff: (-320 + 50) / 100 = -2, so the
  // word is drawn 2 units right of x.
  StaffMetrics small = Staff(40, 100, 200);
  GlyphMetrics w(&small);
  gdi::RecordingDC dc;
  w.DrawGlyph(dc, 10, 20, 1022);  // "pppp", dx -8, dy 12: (480 + 50) / 100 = 5
  // x is 100 + 10 + 2 and y is 200 + 20 - 5. The division must truncate towards zero: rounding
  // down would make the offset -3 and x 113.
  EXPECT_EQ(dc.Calls().back(), "TextOut(112,215,\"pppp\")");
}

TEST_F(GlyphMetricsTest, PlaceGlyphRectExtendsLeftWithBit6) {
  StaffMetrics m = Staff(100);
  GlyphMetrics g(&m);
  std::vector<std::uint8_t> rec(NoteView::kSize, 0);
  // The view writes straight into rec, so the steps and placements set through it are what the
  // calls below read.
  const MutNoteView note(rec.data());
  note.SetStep(132);  // middle line: y = 50
  // Only the left edge is input; the call works out the rest. The sharp is centred on the step: 50
  // - 70 / 2 = 15 down to 85. With the left-of-stem placement, 200 becomes the right edge and the
  // left is 200 - 27 = 173.
  Rect r{200, 0, 0, 0};
  g.PlaceGlyphRect(rec, 31, r, m);  // sharp 27 x 70
  EXPECT_EQ(r, (Rect{200, 15, 227, 85}));
  note.SetPlacement(note_field::kLeftOfStem);
  r = {200, 0, 0, 0};
  g.PlaceGlyphRect(rec, 31, r, m);
  EXPECT_EQ(r, (Rect{173, 15, 200, 85}));
}

TEST_F(GlyphMetricsTest, MissingGlyphDrawsAtTheUnadjustedPoint) {
  StaffMetrics m = Staff(40, 100, 200);
  GlyphMetrics g(&m);
  gdi::RecordingDC dc;
  gdi::LogFont text;
  text.faceName = "Arial";  // has no character at code 0x81 (glyph 105)
  text.height = -24;
  dc.SelectFont(text);
  EXPECT_EQ(g.PrepareGlyph(&dc, 105), 0);
  EXPECT_EQ(g.GetInkSize(&dc, 105), (gdi::Size{0, 0}));
  EXPECT_EQ(g.PrepareGlyph(nullptr, 13), 0);
  // The whole call list is compared below, so anything logged while measuring has to go first.
  dc.ClearCalls();
  g.DrawGlyph(dc, 5, 6, 105);
  // With no ink to measure there is no correction: the point is just the staff's origin plus (5,
  // 6). The character 0x81 is logged as its two UTF-8 bytes.
  EXPECT_EQ(dc.Calls(), std::vector<std::string>{"TextOut(105,206,\"\\xC2\\x81\")"});
  g.DrawGlyph(dc, 5, 6, 500);  // no such glyph: nothing drawn
  EXPECT_EQ(dc.Calls().size(), 1u);
}

TEST_F(GlyphMetricsTest, InkCacheTellsFontsApart) {
  StaffMetrics m = Staff(40);
  GlyphMetrics g(&m);
  gdi::RecordingDC dc;
  gdi::LogFont sans;
  sans.faceName = "Arial";
  sans.height = -30;
  gdi::LogFont serif = sans;
  serif.faceName = "Times New Roman";
  dc.SelectFont(sans);
  int wide = g.GetInkWidth(&dc, 1004);
  dc.SelectFont(serif);
  int narrow = g.GetInkWidth(&dc, 1004);
  EXPECT_NE(wide, narrow);  // the same staff size, another font: measured again
  // A word's ink width is its plain text extent and its ink origin is zero, unlike a music glyph,
  // whose origin shifts the drawing point.
  EXPECT_EQ(narrow, dc.GetTextExtent("Allegro").cx);
  EXPECT_EQ(g.GetInkOrigin(&dc, 1004), (Point{0, 0}));
}

TEST_F(GlyphMetricsTest, DrawGlyphClipsToTheShiftedRectangle) {
  StaffMetrics m = Staff(40, 100, 200);
  GlyphMetrics g(&m);
  gdi::RecordingDC dc;
  MusicFontSelector font(dc, 0, m.deviceSpacing, 0, gdi::TRANSPARENT);
  Point origin = g.GetInkOrigin(&dc, 13);
  dc.ClearCalls();
  Rect clip{0, 0, 50, 20};
  g.DrawGlyph(dc, 10, 20, 13, &clip);
  char want[96];
  // The ink origin is subtracted from x but added to y, which brings the ink's corner to the
  // requested point. The clip rectangle moves with the staff: (0, 0, 50, 20) becomes (100, 200,
  // 150, 220).
  std::snprintf(want, sizeof want, "ExtTextOut(%d,%d,4,100,200,150,220,\"M\")", 110 - origin.x, 220 + origin.y);
  EXPECT_EQ(dc.Calls(), std::vector<std::string>{want});
}

TEST_F(GlyphMetricsTest, NoteGlyphSitsOnItsStep) {
  StaffMetrics m = Staff(80, 50, 60);  // s = 20, u = 3
  gdi::RecordingDC dc;
  MusicFontSelector font(dc, 0, m.deviceSpacing, 0, gdi::TRANSPARENT);
  GlyphMetrics g(&m);
  gdi::Size ink = g.GetInkSize(&dc, 13);
  ASSERT_GT(ink.cx, 0);
  std::vector<std::uint8_t> note(NoteView::kSize, 0);
  const MutNoteView head(note.data());
  head.SetStep(131);  // between the third and fourth line
  Rect out;
  NotaDrawNoteGlyph(note, dc, m, 13, 100, out, 0, 0);
  // Step 131 is odd: (136 - 131) / 2 = 2 whole spaces give 40, and the half space adds 10. The
  // result is relative to the staff, so its origin (50, 60) does not appear. By default the head
  // ends u = 3 past x = 100; placed right of the stem it starts at 100.
  int top = (136 - 131) / 2 * 20 + 10 - (ink.cy - 3) / 2;
  EXPECT_EQ(out, (Rect{103 - ink.cx, top, 103, top + ink.cy}));
  head.SetPlacement(note_field::kRightOfStem);
  NotaDrawNoteGlyph(note, dc, m, 13, 100, out, 0, 0);
  EXPECT_EQ(out.left, 100);
  // Steps above the staff shift arithmetically.
  head.SetStep(139);
  NotaDrawNoteGlyph(note, dc, m, 13, 100, out, 0, 0);
  // C++ division makes -3 / 2 = -1, so the extra -20 supplies the -2 of an arithmetic shift: -40 +
  // 10 = -30.
  EXPECT_EQ(out.top, (136 - 139) / 2 * 20 - 20 + 10 - (ink.cy - 3) / 2);
}

// Renders every glyph with its nominal box outlined, on staves of 40 and 80
// device units, and checks that the drawn ink sits in that box. With
// QV_GLYPH_SHEET set the sheet is written there.
TEST_F(GlyphMetricsTest, EveryGlyphInksItsNominalBox) {
  std::vector<int> ids;
  for (int id = 0; id < kGlyphCount; ++id) ids.push_back(id);
  for (int id = kFirstWordGlyph; id <= kLastWordGlyph; ++id) ids.push_back(id);
  const int perRow = 12;
  const int heights[] = {40, 80};
  int sheetHeight = 0;
  // Rows are rounded up, so 13 ids would take (13 + 11) / 12 = 2. The advance of sheetY below uses
  // the same sum and must stay in step with it, or the second block runs off the sheet.
  for (int h : heights) sheetHeight += ((static_cast<int>(ids.size()) + perRow - 1) / perRow) * h * 3 + 40;
  gdi::MemoryDC sheet(perRow * 80 * 3 + 40, sheetHeight);
  int sheetY = 20;
  int misplaced = 0;
  for (int h : heights) {
    const int cellW = 3 * h, cellH = 3 * h;
    for (std::size_t i = 0; i < ids.size(); ++i) {
      int id = ids[i];
      int cx = 20 + static_cast<int>(i % perRow) * cellW;
      int cy = sheetY + static_cast<int>(i / perRow) * cellH;
      // The staff: five lines from cy + h/2.
      StaffMetrics m = Staff(h, cx, cy + h / 2);
      GlyphMetrics g(&m);
      gdi::Size box{g.GetGlyphWidth(id, 1), g.GetGlyphHeight(id, 1)};
      // Centres the box on the staff. gy goes negative for tall glyphs: glyph 24 is 69 high on a
      // staff of 40, so gy is -14, and the half staff of room above keeps it inside the cell.
      int gx = 4, gy = (h - box.cy) / 2;
      sheet.SelectPen({gdi::PenStyle::Solid, 0, gdi::Rgb(190, 190, 190)});
      for (int line = 0; line < 5; ++line) m.DrawLine(sheet, 0, line * h / 4, cellW - 8, line * h / 4);

      // Draw the glyph alone first to find its ink.
      gdi::MemoryDC cell(cellW, cellH + h);
      // No staff lines are drawn in this cell, so every dark pixel found belongs to the glyph.
      StaffMetrics local = Staff(h, 0, h / 2);
      MusicFontSelector font(cell, id >= kFirstWordGlyph ? 1 : 0, local.deviceSpacing, 0, gdi::TRANSPARENT);
      GlyphMetrics lg(&local);
      lg.DrawGlyph(cell, gx, gy, id);
      QImage img = cell.TakeBitmap();
      // The bounds start inside out; x1 still at -1 after the scan means no ink was found, which
      // fails the check below.
      int x0 = img.width(), y0 = img.height(), x1 = -1, y1 = -1;
      for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
          if (qGray(img.pixel(x, y)) < 224) {
            x0 = std::min(x0, x);
            y0 = std::min(y0, y);
            x1 = std::max(x1, x);
            y1 = std::max(y1, y);
          }
      // Words are drawn on the sheet but not measured here.
      if (id < kFirstWordGlyph) {
        // The ink starts at the drawing point and fills the nominal box;
        // rests, flags, parenthesised accidentals and stem marks keep their
        // shape and only fit inside it.
        int tol = std::max(2, box.cx / 8), tolY = std::max(2, box.cy / 8);
        const int w = x1 - x0 + 1, hh = y1 - y0 + 1;
        const bool keepsShape = (id >= 14 && id <= 23) || (id >= 124 && id <= 127) || (id >= 44 && id <= 45) ||
                                (id >= 47 && id <= 51) || (id >= 101 && id <= 104) || (id >= 54 && id <= 57) ||
                                (id >= 120 && id <= 122) || id == 89 || id == 90 || id == 34 || id == 36 || id == 39 ||
                                id == 40 || id == 12;
        const bool fits = keepsShape ? w <= box.cx + 2 && hh <= box.cy + 2
                                     : std::abs(w - box.cx) <= tol && std::abs(hh - box.cy) <= tolY;
        bool ok = x1 >= 0 && std::abs(x0 - gx) <= 1 && std::abs(y0 - (gy + h / 2)) <= 1 && fits;
        if (!ok) {
          ++misplaced;
          ADD_FAILURE() << "glyph " << id << " at staff " << h << ": ink " << x0 << "," << y0 << " to " << x1 << ","
                        << y1 << " box " << gx << "," << gy + h / 2 << " " << box.cx << "x" << box.cy;
        }
      }
      // Onto the sheet: the glyph, its nominal box and its id.
      MusicFontSelector sheetFont(sheet, id >= kFirstWordGlyph ? 1 : 0, m.deviceSpacing, 0, gdi::TRANSPARENT);
      g.DrawGlyph(sheet, gx, gy, id);
      // Gives up the glyph font before the label's font is selected on the same sheet.
      sheetFont.Restore();
      sheet.SelectBrush(gdi::Brush::Hollow());
      sheet.SelectPen({gdi::PenStyle::Solid, 0, gdi::Rgb(230, 0, 0)});
      // One unit wider on each side, so the outline frames the ink instead of covering its edge.
      sheet.Rectangle({cx + gx - 1, m.deviceY + gy - 1, cx + gx + box.cx + 1, m.deviceY + gy + box.cy + 1});
      gdi::LogFont label;
      label.faceName = "Arial";
      label.height = -10;
      sheet.SelectFont(label);
      sheet.SetTextColor(gdi::Rgb(0, 0, 200));
      sheet.SetBkMode(gdi::TRANSPARENT);
      sheet.TextOut(cx, cy, std::to_string(id));
      // The sheet is shared by all glyphs, so the label's blue must not stay for the next one.
      sheet.SetTextColor(0);
    }
    sheetY += ((static_cast<int>(ids.size()) + perRow - 1) / perRow) * 3 * h + 40;
  }
  // Failures so far do not stop the test, so the sheet is still written for looking at misplaced
  // glyphs.
  EXPECT_EQ(misplaced, 0);
  QImage out = sheet.TakeBitmap();
  const char* path = std::getenv("QV_GLYPH_SHEET");
  std::string file = path && *path ? path : (test::MakeTempDir("sheet") / "glyph-sheet.png").string();
  EXPECT_TRUE(out.save(QString::fromStdString(file)));
}

}  // namespace
}  // namespace qv::notation
