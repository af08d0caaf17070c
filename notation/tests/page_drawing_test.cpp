#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>

#include "notation/tests/drawn_page.h"
#include "notation/tests/notation_fixture.h"
#include "platform/core/byte_order.h"
#include "platform/gdi/painter_dc.h"
#include "platform/gdi/tests/two_pages.h"
#include "score/objects/enf_document.h"
#include "score/objects/score_templates.h"
#include "score/objects/text_style.h"

namespace qv::notation::test {
namespace {

// A page a musician can read: scales, accidentals, dots, chords with ledger
// lines, flags both ways, a grace note and rests on a treble and a bass staff.
// With QV_WRITE_NOTATION_SAMPLE set the score is also written there as a
// score file (how tests/data/two_staves.enf was made).
struct SamplePage : NotationScore {
  int chords = 0;
  int cross = 0;  // the bass chord whose note is drawn on the treble staff

  // The stem of the chord just added.
  std::uint8_t* LastStem(int at) { return store->cursors[0].pStaff + kStaffHeaderSize + at + 24; }
  int Chord(int staff, const ChordSpec& c) {
    StoSeekStaff(store, 0, staff);
    const int at = qv::test::AddChord(store, c.x, 0, c.steps, false, c.value);
    std::uint8_t* stem = store->cursors[0].pStaff + kStaffHeaderSize + at + 24;
    stem[field::kStemDots] = static_cast<std::uint8_t>(c.dots);
    if (c.accidental) stem[36 + field::kNoteAccidental] = c.accidental;
    if (c.grace) kTagGrcn.WriteTo(stem - 24);
    ++chords;
    return at;
  }
  void Rest(int staff, int x, int value, int top) {
    StoSeekStaff(store, 0, staff);
    const int at = qv::test::AddChord(store, x, 0, {}, false, value);
    std::uint8_t* stem = store->cursors[0].pStaff + kStaffHeaderSize + at + 24;
    stem[field::kStemFlags] = 0;
    PutRect(stem, 8,
            Rect16{static_cast<std::int16_t>(x), static_cast<std::int16_t>(top), static_cast<std::int16_t>(x + 30),
                   static_cast<std::int16_t>(top + 20)});
    ++chords;
  }

  // A second system under the first, with one staff at y 900 to 980; left
  // open at that staff.
  void AddSecondSystem() {
    Open(0, 0, 0, -1);
    StoInsertSystem(header.get(), store, 1, Rect16{100, 880, 2400, 1100});
    StoBuildStavesFromLayout(store);
    Open(0, 0, 1, 0);
    PutRect(store->cursors[0].pStaff, layout::kStaffRect, Rect16{100, 900, 2400, 980});
  }

  SamplePage() {
    // Staves below the header: the page's top margin holds the title.
    Set16(store->imageRef.data(), layout::kImageTopMargin, 150);
    PutRect(store->cursors[0].pSystem, layout::kSystemRect, Rect16{100, 420, 2400, 820});
    for (int s : {0, 1}) {
      StoSeekStaff(store, 0, s);
      PutRect(store->cursors[0].pStaff, layout::kStaffRect,
              Rect16{100, static_cast<std::int16_t>(450 + 200 * s), 2400, static_cast<std::int16_t>(530 + 200 * s)});
    }
    std::strcpy(store->title.data(), "Little Study");
    std::strcpy(store->artist.data(), "Anonymous");
    // Shown, as a new score from the templates shows them.
    store->cursors[0].pSection[kSectionHeaderOptions] |= kHeaderShowTitle | kHeaderShowComposer;
    int x = 100;
    for (int step : {126, 128, 129, 130}) Chord(0, {x += 95, {step}, 4});
    LastStem(Chord(0, {x += 110, {132}, 4}))[21] = 0x80;     // staccato above
    LastStem(Chord(0, {x += 110, {128}, 4}))[21] = 0x0C;     // accent below
    LastStem(Chord(0, {x += 130, {131}, 3, 1}))[25] = 0x02;  // fermata above
    Chord(0, {x += 190, {133}, 5, 0, 0x80});
    Chord(0, {x += 100, {134}, 5});
    Chord(0, {x += 110, {137}, 6, 0, 0x20});
    Chord(0, {x += 100, {139}, 6});
    Chord(0, {x += 130, {126, 128, 130}, 3, 0, 0x08});
    Chord(0, {x += 170, {141}, 4, 1});
    LastStem(Chord(0, {x += 130, {132, 134, 137}, 2}))[22] = 0x84;  // mordent with a flat
    Chord(0, {x += 190, {131}, 5, 0, 0x80, true});
    Chord(0, {x += 60, {132}, 4});
    Rest(0, x += 100, 4, 20);
    Rest(0, x += 70, 5, 25);
    Rest(0, x += 70, 3, 25);
    x = 100;
    for (int step : {128, 132, 135}) Chord(1, {x += 160, {step}, 3});
    Chord(1, {x += 200, {124, 128, 131}, 2, 1});
    Rest(1, x += 260, 2, 15);
    Chord(1, {x += 200, {123}, 4, 0, 0x30});
    Chord(1, {x += 160, {136}, 5});
    // A voice crossing up into the treble staff and back.
    Chord(1, {x += 140, {132}, 4});
    cross = Chord(1, {x += 140, {128}, 4});
    store->cursors[0].pStaff[kStaffHeaderSize + cross + 24 + 36 + field::kNoteSide] |= field::kNoteOnPreviousStaff;
    Chord(1, {x += 140, {130}, 4});
    LayOutStaves({0, 1});
    WriteSampleIfAsked("QV_WRITE_NOTATION_SAMPLE");
  }
};

TEST_F(SamplePage, DrawsHeaderStavesAndEveryChordOnAnyContext) {
  if (!editor) GTEST_SKIP() << "written as a sample";
  const ScaleFactor one(1, 1);
  gdi::RecordingDC dc(2550, 1000);
  ASSERT_EQ(editor->DrawPage(0, dc, one), 1);
  EXPECT_EQ(Count(dc, "TextOut(1325,150,\"Little Study\")"), 1);  // centred between the margins
  // The composer ends with the first staff (the sample's page has no
  // margins) and clears the stems above it.
  EXPECT_EQ(Count(dc, "TextOut(2400,317,\"Anonymous\")"), 1);
  // Ten staff lines, then the stems and ledger lines of the chords.
  EXPECT_GE(Count(dc, "Rectangle("), 10);
  EXPECT_GE(Count(dc, "TextOut("), chords + 2);
  EXPECT_EQ(StoGetStaffIndex(store, 0), 0);  // the cursor is back where it was

  // The same drawing into a PDF page and a bitmap.
  const std::filesystem::path pdf = std::filesystem::temp_directory_path() / "sample.pdf";
  {
    gdi::PdfDocument doc(pdf.string(), 300);
    EXPECT_EQ(editor->DrawPage(0, doc.Page(), one), 1);
    EXPECT_TRUE(doc.Finish());
  }
  EXPECT_GT(std::filesystem::file_size(pdf), 1000u);
  gdi::MemoryDC bitmap(2550, 1000);
  bitmap.FillSolidRect({0, 0, 2550, 1000}, 0xFFFFFF);
  EXPECT_EQ(editor->DrawPage(0, bitmap, one), 1);
  const Rect ink = InkBox(bitmap.Bitmap());
  EXPECT_LE(ink.top, 190);  // the title, below its line's leading
  EXPECT_GE(ink.bottom, 730);
}

// Paper shows the music alone: drawn for printing with the system selected,
// a hidden chord, Hidden Symbols and Edit Shape on and a drag's handles
// shown, the page is the one drawn on screen with no editing state at all.
TEST_F(SamplePage, APrintedPageLeavesTheEditingStateOut) {
  if (!editor) GTEST_SKIP() << "written as a sample";
  const auto draw = [&](bool printing) {
    QImage image(2550, 1000, QImage::Format_RGB32);
    constexpr int kScreenDotsPerMeter = 3780;
    image.setDotsPerMeterX(kScreenDotsPerMeter);
    image.setDotsPerMeterY(kScreenDotsPerMeter);
    image.fill(Qt::white);
    gdi::PainterDC dc(&image, printing);
    editor->DrawPage(0, dc, ScaleFactor(1, 1));
    dc.End();
    return image;
  };
  Open(0, 0, 0, 0);
  StaffRecordView staff(store, 0);
  int hidden = 0;
  for (int off = 0; off >= 0 && !hidden; off = staff.Next(off))
    if (std::uint8_t* r = staff.At(off); r && StoTagIs(r, kTagVrte)) {
      r[field::kFlags] |= field::kFlagHidden;
      hidden = 1;
    }
  ASSERT_EQ(hidden, 1);
  const QImage plain = draw(false);

  store->cursors[0].pSystem[layout::kSystemFlags] |= 0x80;  // the system selected
  settings.editMode = kModeHiddenSymbols | kModeEditShape;
  editor->m_dragState = 2;
  editor->m_showShapeHandles = true;
  EXPECT_TRUE(draw(false) != plain) << "the screen shows the editing state";
  EXPECT_TRUE(draw(true) == plain) << "paper shows the music alone";
  // The editing state is the editor's again after the printing.
  EXPECT_EQ(editor->m_dragState, 2);
  EXPECT_TRUE(editor->m_showShapeHandles);
  EXPECT_EQ(editor->Settings().editMode, kModeHiddenSymbols | kModeEditShape);
}

// The section's header options choose the texts: title and composer each
// drawn only while its bit is set.
// A dotted note drawn on the neighbouring staff keeps its dot, beside the
// head on that staff.
TEST_F(SamplePage, ADotFollowsItsNoteOntoTheNeighbouringStaff) {
  if (!editor) GTEST_SKIP() << "written as a sample";
  constexpr int kTrebleTop = 450, kTrebleBottom = 530, kStaffLeft = 100, kCrossX = 1680, kNextX = 1820;
  StoSeekStaff(store, 0, 1);
  std::uint8_t* stem = store->cursors[0].pStaff + kStaffHeaderSize + cross + 24;
  ASSERT_TRUE(stem[36 + field::kNoteSide] & field::kNoteOnPreviousStaff);
  stem[field::kStemDots] = 1;
  const std::vector<DrawnBox> page = DrawPageBoxes(*editor);
  std::vector<gdi::Rect> dots;
  for (const DrawnBox& b : page)
    if (b.kind == DrawnKind::kDot && b.staff == 1 && b.box.left > kStaffLeft + kCrossX &&
        b.box.left < kStaffLeft + kNextX)
      dots.push_back(b.box);
  ASSERT_EQ(dots.size(), 1u);
  const int middle = (dots[0].top + dots[0].bottom) / 2;
  EXPECT_GT(middle, kTrebleTop);
  EXPECT_LT(middle, kTrebleBottom);
}

// A rest's dot hangs from the rest's top, in a space: wherever the top
// lies, the dot meets no staff line and stays beside the rest.
TEST_F(SamplePage, ARestsDotSitsInASpace) {
  if (!editor) GTEST_SKIP() << "written as a sample";
  StoSeekStaff(store, 0, 0);
  StaffRecordView staff(store, 0);
  std::uint8_t* rest = nullptr;
  for (int off = 0; off >= 0 && !rest; off = staff.Next(off))
    if (std::uint8_t* r = staff.At(off);
        r && StoTagIs(r, kTagStem) && r[field::kStemFlags] == 0 && r[field::kStemValue] == 4)
      rest = r;
  ASSERT_NE(rest, nullptr);
  rest[field::kStemDots] = 1;
  const Rect16 box = Rect16::FromRecord({rest, field::kStemSize});
  const int restLeft = 100 + box.left, restRight = 100 + box.right;
  for (int top : {-4, 5, 18, 20, 35, 60, 78}) {
    SCOPED_TRACE(top);
    PutRect(rest, 8, Rect16{box.left, static_cast<std::int16_t>(top), box.right, static_cast<std::int16_t>(top + 20)});
    const std::vector<DrawnBox> page = DrawPageBoxes(*editor);
    const std::vector<gdi::Rect> dots = BoxesOf(page, DrawnKind::kDot, 0, restRight, restRight + 40);
    ASSERT_EQ(dots.size(), 1u);
    for (const gdi::Rect& line : BoxesOf(page, DrawnKind::kStaffLine, 0))
      EXPECT_FALSE(dots[0].top < line.bottom && dots[0].bottom > line.top)
          << "dot " << dots[0].top << "-" << dots[0].bottom << " on the line at " << line.top;
    EXPECT_LE(std::abs(dots[0].top - (450 + top)), 20) << "the dot stays by the rest's top";
    EXPECT_GT(dots[0].left, restLeft);
  }
}

TEST_F(SamplePage, TheHeaderShowsTheTextsItsSectionChooses) {
  if (!editor) GTEST_SKIP() << "written as a sample";
  const struct {
    std::uint8_t shown;
    int texts;
  } cases[] = {{kHeaderShowTitle | kHeaderShowComposer, 2}, {kHeaderShowTitle, 1}, {kHeaderShowComposer, 1}, {0, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shown);
    Open(0, 0, 0, -1);
    store->cursors[0].pSection[kSectionHeaderOptions] = c.shown;
    const std::vector<gdi::Rect> texts = BoxesOf(DrawPageBoxes(*editor), DrawnKind::kText, -1);
    EXPECT_EQ(static_cast<int>(texts.size()), c.texts);
    if (c.shown == kHeaderShowComposer) {
      ASSERT_EQ(texts.size(), 1u);
      EXPECT_EQ(texts[0].right, 2400);  // the composer, right-aligned
    }
  }
}

// The header's texts hang from the section's stored header line, which the
// header drag moves; a score that stores none draws them from the top margin.
// The composer ends with the first staff (the sample's page has no margins:
// the paper's edge would cut it) and rises where the line leaves it no room
// over the staff, never above the line.
TEST_F(SamplePage, TheHeaderHangsFromTheStoredHeaderLine) {
  if (!editor) GTEST_SKIP() << "written as a sample";
  constexpr int kStaffTop = 450, kSpace = 20, kTitleAdvance = 200;
  // The first leaves the composer its line under the title.
  const struct { int stored, title; } cases[] = {{90, 90}, {0, 150}, {-40, 150}, {260, 260}};
  // The boxes are the texts' ink: it stands the same way in its line each
  // time, a little under the line's top.
  std::optional<int> inset, composerInset;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored);
    Open(0, 0, 0, -1);
    Set16(store->cursors[0].pSection, layout::kSectionWord, c.stored);
    EXPECT_EQ(editor->HeaderLine(0), c.title);
    const std::vector<DrawnBox> page = DrawPageBoxes(*editor);
    const std::vector<gdi::Rect> texts = BoxesOf(page, DrawnKind::kText, -1);
    ASSERT_EQ(texts.size(), 2u);
    const gdi::Rect& title = texts[0];
    const gdi::Rect& composer = texts[1];
    if (!inset) {
      inset = title.top - c.title, composerInset = composer.top - (c.title + kTitleAdvance);
      ASSERT_TRUE(*inset >= 0 && *inset < kSpace && *composerInset >= 0 && *composerInset < kSpace);
    }
    EXPECT_EQ(title.top - *inset, c.title);
    EXPECT_NEAR(title.left + title.right, 100 + 2550, 2);  // centred between the margins
    EXPECT_NEAR(composer.right, 2400, 2);
    // A line under the title, or as high as three spaces over the staff
    // allow, never over the header line.
    const int line = composer.top - *composerInset;
    EXPECT_GE(line, c.title);
    EXPECT_LE(line, c.title + kTitleAdvance);
    EXPECT_TRUE(line == c.title + kTitleAdvance || line == c.title || composer.bottom > kStaffTop - 4 * kSpace) << line;
    EXPECT_LE(composer.bottom, kStaffTop - 3 * kSpace);
  }
}

// A header line set low, close over the first staff or into it, would put
// the title and composer over the music: they rise to stand three spaces
// clear of the staff, as far as the paper's top edge allows.
TEST_F(SamplePage, TheTitleStandsClearOfALowFirstStaff) {
  if (!editor) GTEST_SKIP() << "written as a sample";
  constexpr int kStaffTop = 450, kSpace = 20;
  for (int stored : {400, 440, 500}) {
    SCOPED_TRACE(stored);
    Open(0, 0, 0, -1);
    Set16(store->cursors[0].pSection, layout::kSectionWord, stored);
    const std::vector<gdi::Rect> texts = BoxesOf(DrawPageBoxes(*editor), DrawnKind::kText, -1);
    ASSERT_EQ(texts.size(), 2u);
    // The texts' ink: their cells end three spaces over the staff.
    const gdi::Rect& title = texts[0];
    EXPECT_LE(title.bottom, kStaffTop - 3 * kSpace);
    EXPECT_GT(title.bottom, kStaffTop - 4 * kSpace);
    EXPECT_NEAR(title.left + title.right, 100 + 2550, 2);
    EXPECT_LE(texts[1].bottom, kStaffTop - 3 * kSpace);  // the composer too
    EXPECT_GT(texts[1].bottom, kStaffTop - 4 * kSpace);
    if (stored != 440) continue;
    WriteSampleIfAsked("QV_WRITE_LOW_TITLE");
    if (!editor) return;
  }
  // No room at all: the title stays on the paper.
  Open(0, 0, 0, 0);
  PutRect(store->cursors[0].pStaff, layout::kStaffRect, Rect16{100, 40, 2400, 120});
  const std::vector<gdi::Rect> texts = BoxesOf(DrawPageBoxes(*editor), DrawnKind::kText, -1);
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_GE(texts[0].top, 0);
  EXPECT_LT(texts[0].top, kSpace);
}

// A note far above the first staff (ledger lines, its stem higher still)
// rises past the three spaces the header keeps off the staff: the title and
// the composer stand half a space clear of what is drawn under them.
TEST_F(SamplePage, TheHeaderClearsTheHighestNoteUnderIt) {
  if (!editor) GTEST_SKIP() << "written as a sample";
  constexpr int kStaffTop = 450, kSpace = 20;
  Open(0, 0, 0, -1);
  Set16(store->cursors[0].pSection, layout::kSectionWord, 300);
  // Under the centred title and under the composer at the right.
  Chord(0, {1225, {152}, 5});
  Chord(0, {2250, {150}, 5});
  LayOutStaves({0, 1});
  const std::vector<DrawnBox> page = DrawPageBoxes(*editor);
  const std::vector<gdi::Rect> texts = BoxesOf(page, DrawnKind::kText, -1);
  ASSERT_EQ(texts.size(), 2u);
  for (const gdi::Rect& text : texts) {
    int highest = 1 << 30;
    for (DrawnKind kind : {DrawnKind::kHead, DrawnKind::kStem})
      for (const gdi::Rect& b : BoxesOf(page, kind, 0))
        if (b.left < text.right && b.right > text.left) highest = std::min(highest, b.top);
    ASSERT_LT(highest, kStaffTop - 3 * kSpace) << text.left;  // higher than three spaces reach
    EXPECT_LE(text.bottom, highest - kSpace / 2) << text.left;
  }
}

// An ending over a note that high rises over it, and the title then stands
// half a space over the ending's bracket.
TEST_F(SamplePage, TheHeaderClearsAnEndingRisenUnderIt) {
  if (!editor) GTEST_SKIP() << "written as a sample";
  constexpr int kSpace = 20;
  Open(0, 0, 0, -1);
  Set16(store->cursors[0].pSection, layout::kSectionWord, 300);
  Chord(0, {1225, {150}, 5});
  LayOutStaves({0, 1});
  StoSeekStaff(store, 0, 0);
  for (int x : {1100, 1400}) editor->LayoutBarline(StoInsertSystemBarline(store, Point16{x, 470}, 129));
  StoSeekStaff(store, 0, 0);
  Rec(FindTag(kTagBarl, 0))[barl_field::kPlayNibbles] = 0x01;
  Rec(FindTag(kTagBarl, 1))[barl_field::kPlayNibbles] = 0x10;
  const std::vector<DrawnBox> page = DrawPageBoxes(*editor);
  const std::vector<gdi::Rect> texts = BoxesOf(page, DrawnKind::kText, -1),
                               endings = BoxesOf(page, DrawnKind::kEnding, 0);
  ASSERT_EQ(texts.size(), 2u);
  ASSERT_EQ(endings.size(), 2u);
  const gdi::Rect& title = texts[0];
  ASSERT_LT(endings[0].left, title.right);
  ASSERT_GT(endings[0].right, title.left);
  EXPECT_LE(title.bottom, endings[0].top - kSpace / 2);
}

// The score's initial tempo stands over the first staff of the first page
// when it is shown (positive) and the staff leaves room above it.
TEST_F(SamplePage, TheInitialTempoStandsOverTheFirstStaffWhenShown) {
  if (!editor) GTEST_SKIP() << "written as a sample";
  const ScaleFactor one(1, 1);
  const struct {
    const char* what;
    int tempo, staffTop;
    bool suppressed, drawn;
  } cases[] = {
      {"shown", 96, 450, false, true},
      {"none", 0, 450, false, false},
      {"hidden", -96, 450, false, false},
      {"no room above the staff", 96, 140, false, false},
      {"the section shows no header", 96, 450, true, false},
  };
  for (const auto& c : cases) {
    store->tempo = static_cast<std::int16_t>(c.tempo);
    Open(0, 0, 0, 0);
    PutRect(store->cursors[0].pStaff, layout::kStaffRect,
            Rect16{100, static_cast<std::int16_t>(c.staffTop), 2400, static_cast<std::int16_t>(c.staffTop + 80)});
    std::uint8_t& flags = store->cursors[0].pSection[layout::kSectionFlags];
    flags = static_cast<std::uint8_t>(c.suppressed ? flags | 0x08 : flags & ~0x08);
    gdi::RecordingDC dc(2550, 1000);
    ASSERT_EQ(editor->DrawPage(0, dc, one), 1) << c.what;
    int marks = 0;
    for (const std::string& call : dc.Calls()) marks += call.find("\"= 96\")") != std::string::npos ? 1 : 0;
    EXPECT_EQ(marks, c.drawn ? 1 : 0) << c.what;
  }
}

// The page number stands in the band at the page's foot unless the last
// system reaches into it (its bottom, 820 here, plus 80 must stay above the
// height less 160), and by its mode not on the first page or on none.
TEST_F(SamplePage, ThePageNumberByModeAndRoom) {
  if (!editor) GTEST_SKIP() << "written as a sample";
  const ScaleFactor one(1, 1);
  Set16(store->imageRef.data(), layout::kImageLeftMargin, 100);
  const struct {
    int mode, position, height;
    bool drawn;
    int x;  // where the text starts, when not centred
  } cases[] = {
      {0, 4, 1061, true, 100}, {0, 4, 1060, false, 0}, {1, 4, 1200, false, 0},
      {2, 4, 1200, false, 0},  {3, 0, 1200, false, 0}, {0, 0, 1200, true, -1},
  };
  for (const auto& c : cases) {
    settings.pageNumberMode = c.mode;
    settings.pageNumberPosition = c.position;
    Set16(store->imageRef.data(), layout::kImageHeight, static_cast<std::uint16_t>(c.height));
    Open(0, 0, 0, 0);
    gdi::RecordingDC dc(2550, 1300);
    ASSERT_EQ(editor->DrawPage(0, dc, one), 1);
    int found = 0, x = -1, y = -1;
    for (const std::string& call : dc.Calls()) {
      int cx = 0, cy = 0;
      if (call.find(",\"- 1 -\")") != std::string::npos && std::sscanf(call.c_str(), "TextOut(%d,%d,", &cx, &cy) == 2)
        ++found, x = cx, y = cy;
    }
    EXPECT_EQ(found, c.drawn ? 1 : 0) << c.mode << " " << c.height;
    if (!c.drawn) continue;
    EXPECT_EQ(y, c.height - 160);
    if (c.x >= 0) {
      EXPECT_EQ(x, c.x);
    }
  }
}

// The title, the composer and the part labels are drawn in the colours of
// their text styles.
TEST_F(SamplePage, HeaderTextsAndLabelsInTheirStylesColours) {
  if (!editor) GTEST_SKIP() << "written as a sample";
  CTextStyleTable& styles = editor->GetTextStyles();
  PutU32LE(styles[2].data() + text_style::kColour, 0x0000C0);
  PutU32LE(styles[3].data() + text_style::kColour, 0x00C000);
  PutU32LE(styles[4].data() + text_style::kColour, 0xC00000);
  // A second system, whose labels are the staff numbers.
  settings.partLabelMode = 1;
  AddSecondSystem();
  Open(0, 0, 0, 0);
  gdi::RecordingDC dc(2550, 1200);
  ASSERT_EQ(editor->DrawPage(0, dc, ScaleFactor(1, 1)), 1);
  // Each text with the colour last set before it.
  std::string colour, title, composer, label;
  for (const std::string& call : dc.Calls()) {
    if (call.rfind("SetTextColor(", 0) == 0) colour = call;
    if (call.find("\"Little Study\"") != std::string::npos) title = colour;
    if (call.find("\"Anonymous\"") != std::string::npos) composer = colour;
    if (call.find(",\"1.\")") != std::string::npos || call.find(",\"2.\")") != std::string::npos) label = colour;
  }
  EXPECT_EQ(title, "SetTextColor(0000C0)");
  EXPECT_EQ(composer, "SetTextColor(00C000)");
  EXPECT_EQ(label, "SetTextColor(C00000)");
}

// Labels that need no room of their own are centred in the page's margin;
// otherwise they start one gap from the page's edge. (A first system always
// makes room for its names; a later one shows numbers here.)
TEST_F(SamplePage, PartLabelsStandCentredInAWideMargin) {
  if (!editor) GTEST_SKIP() << "written as a sample";
  settings.partLabelMode = 1;
  AddSecondSystem();
  const ScaleFactor one(1, 1);
  gdi::RecordingDC measure(2550, 1200);
  const struct {
    const char* what;
    int margin;
    bool wide;
  } cases[] = {{"a wide margin", 600, false}, {"a narrow margin", 20, true}};
  for (const auto& c : cases) {
    Open(0, 0, 1, 0);
    std::uint8_t* ref = editor->FindImageRef(0);
    ASSERT_NE(ref, nullptr);
    Set16(ref, layout::kImageLeftMargin, static_cast<std::uint16_t>(c.margin));
    EXPECT_EQ(editor->MeasurePartLabelWidth(0, measure) > 0, c.wide) << c.what;
    gdi::RecordingDC dc(2550, 1200);
    ASSERT_EQ(editor->DrawPage(0, dc, one), 1) << c.what;
    int x = -1;
    for (const std::string& call : dc.Calls()) {
      int cx = 0, cy = 0;
      if (std::sscanf(call.c_str(), "TextOut(%d,%d,\"1.\")", &cx, &cy) == 2 && cy == 980 - 20) x = cx;
    }
    ASSERT_GE(x, 0) << c.what;
    if (c.wide) EXPECT_EQ(x, 12) << c.what;
    else EXPECT_TRUE(x > 12 + (c.margin - 12) / 4 && x < c.margin) << c.what << " " << x;
  }
}

}  // namespace
}  // namespace qv::notation::test

namespace qv::notation::test {
namespace {

using FontScaling = NotationScore;

TEST_F(FontScaling, ScreenPixelsBecomeScoreUnitsWhateverThePrinter) {
  Set16(store->imageRef.data(), layout::kImageResolution, 300);
  gdi::LogFont in;
  in.height = 24;
  in.width = 10;
  gdi::LogFont out;
  gdi::RecordingDC screen(4, 4);
  ASSERT_EQ(screen.LogPixelsY(), 96);
  EXPECT_EQ(editor->ScaleLogFont(out, in, 0, screen, nullptr).height, 75);
  EXPECT_EQ(out.width, 10);
  gdi::RecordingDC printer(4, 4);
  printer.SetPrinting(true);
  EXPECT_EQ(editor->ScaleLogFont(out, in, 0, printer, nullptr).height, 75);
  const ScaleFactor half(1, 2);
  editor->ScaleLogFont(out, in, 0, screen, &half);
  EXPECT_EQ(out.height, 38);
  EXPECT_EQ(out.width, 5);
  in.height = 0;
  EXPECT_EQ(editor->ScaleLogFont(out, in, 0, screen, nullptr).height, -1);
  // Without a resolution in force the score counts 300 units per inch.
  Set16(store->imageRef.data(), layout::kImageResolution, 0);
  in.height = -48;
  EXPECT_EQ(editor->ScaleLogFont(out, in, 0, screen, nullptr).height, -150);
}

}  // namespace
}  // namespace qv::notation::test

namespace qv::notation::test {
namespace {

TEST_F(SamplePage, ASmallScaleKeepsStemsAndLines) {
  if (!editor) GTEST_SKIP() << "written as a sample";
  const ScaleFactor third(1, 3);
  gdi::RecordingDC dc(850, 400);
  dc.Inner().FillSolidRect({0, 0, 850, 400}, 0xFFFFFF);
  ASSERT_EQ(editor->DrawPage(0, dc, third), 1);
  const QImage& image = dc.Inner().Bitmap();
  int thin = 0, inked = 0, lines = 0;
  for (const std::string& c : dc.Calls()) {
    if (c.rfind("Rectangle(", 0) != 0) continue;
    int l, t, r, b;
    ASSERT_EQ(std::sscanf(c.c_str(), "Rectangle(%d,%d,%d,%d)", &l, &t, &r, &b), 4) << c;
    if (r - l > 500 && b - t == 1) ++lines;  // a staff line one unit high
    if (r - l != 1 || b - t <= 5) continue;  // a stem one pixel wide
    ++thin;
    inked += (image.pixel(l, (t + b) / 2) & 0xFFFFFF) != 0xFFFFFF ? 1 : 0;
  }
  EXPECT_GE(thin, 20);
  EXPECT_EQ(inked, thin);
  EXPECT_EQ(lines, 10);
}

}  // namespace
}  // namespace qv::notation::test
