#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "page_painter.h"
#include "recognition/symbols/signs/key_signatures.h"
#include "recognition/symbols/signs/start_clefs.h"
#include "recognition/symbols/signs/time_signatures.h"
#include "sign_pages.h"

namespace qv::rec {
namespace {

const std::string kPages = QV_SIGN_PAGES_DIR;

bool Analyse(const std::string& name, PageAnalysis& page) { return AnalyseSignPage(kPages + name, page); }

struct StaveSigns {
  int clef;
  int time;
  int key = 0;
};

// times.ly: one stave per system, each starting with its own signature.
const std::vector<StaveSigns> kTimes{
    {clef::kTreble, TimeCode(2, 4)}, {clef::kTreble, TimeCode(3, 4)},  {clef::kBass, TimeCode(4, 4)},
    {clef::kTreble, TimeCode(6, 8)}, {clef::kTreble, TimeCode(12, 8)}, {clef::kBass, TimeCode(3, 8)},
    {clef::kTreble, TimeCode(2, 2)}, {clef::kTreble, kCommonTime},     {clef::kTreble, kAllaBreve},
};

TEST(EngravedSigns, StaveStartClefsAndTimeSignatures) {
  PageAnalysis page;
  ASSERT_TRUE(Analyse("times-300.tif", page));
  ASSERT_EQ(page.staves.Count, static_cast<int>(kTimes.size()));
  for (int s = 0; s < page.staves.Count; ++s) {
    page.staves.Current = s;
    RecRect box{};
    const int clefCode = RecFindStartClef(page, s, box);
    EXPECT_EQ(clefCode, kTimes[static_cast<std::size_t>(s)].clef) << "stave " << s;
    const int time = RecRecognizeTimeSignature(page, box, true);
    EXPECT_EQ(time, kTimes[static_cast<std::size_t>(s)].time)
        << "stave " << s << ": " << (time >> 8) << "/" << (time & 0xFF);
  }
}

// Each stave of the page opens with a treble clef and the time signature
// `want` gives it (none asked where it is kAnyTime).
constexpr int kAnyTime = -1;
void ExpectTrebleStaveTimes(const std::string& name, const std::vector<int>& want) {
  PageAnalysis page;
  ASSERT_TRUE(Analyse(name, page));
  ASSERT_EQ(page.staves.Count, static_cast<int>(want.size()));
  for (int s = 0; s < page.staves.Count; ++s) {
    page.staves.Current = s;
    RecRect box{};
    ASSERT_EQ(RecFindStartClef(page, s, box), clef::kTreble) << name << " stave " << s;
    if (want[static_cast<std::size_t>(s)] == kAnyTime) continue;
    const int time = RecRecognizeTimeSignature(page, box, true);
    EXPECT_EQ(time, want[static_cast<std::size_t>(s)])
        << name << " stave " << s << ": " << (time >> 8) << "/" << (time & 0xFF);
  }
}

// times-more.ly: the numerators 8 and 9; a lower group engraved as 6 or 3
// is taken for a misread 8, and 1 and 12 are no beat unit. Over 3/3 the
// digit box grows over the 3s' arms left of their open side.
TEST(EngravedSigns, NumeratorsAndBeatUnitsBeyondTheCommon) {
  ExpectTrebleStaveTimes("times-more-300.tif", {TimeCode(8, 4), TimeCode(9, 8), TimeCode(6, 8), 0, 0, TimeCode(3, 8)});
}

// times-abc.abc, drawn by a second engraver in its own font (bold serif
// digits, a C of other proportions): one stave per metre.
TEST(EngravedSigns, TimeSignaturesInAnotherFont) {
  // At 600 dpi the cut C's stroke stands apart from the C's back by more
  // than the gaps between a symbol's columns.
  for (const char* name : {"times-abc-300.tif", "times-abc-600.tif"})
    ExpectTrebleStaveTimes(name, {TimeCode(2, 4), TimeCode(3, 4), TimeCode(6, 8), TimeCode(3, 8), TimeCode(9, 8),
                                  TimeCode(2, 2), kCommonTime, kAllaBreve, TimeCode(12, 8)});
}

// times-fonts.musicxml, one stave per metre (7/8, 9/8, 3/4, 3/8), drawn by
// the third engraver (Bravura, Emmentaler, Gonville) and the fourth
// (Leland, Leipzig, Bravura; systems broken as the source says): sevens
// whose stem leans thick close to the right edge or whose foot a two's test
// takes for its own, a nine whose bowl thickens low on the right as a
// three's middle stroke does, and threes whose ball closes the upper bowl
// as a nine's loop.
TEST(EngravedSigns, SevensAndNinesOfOtherFonts) {
  const std::vector<int> all{TimeCode(7, 8), TimeCode(9, 8), TimeCode(3, 4), TimeCode(3, 8)};
  const std::vector<int> noNine{TimeCode(7, 8), kAnyTime, TimeCode(3, 4), TimeCode(3, 8)};
  const std::vector<std::pair<const char*, const std::vector<int>*>> pages{
      {"bravura-mscore", &all},    {"emmentaler-mscore", &all},  {"gonville-mscore", &noNine},
      {"leland-verovio", &noNine}, {"leipzig-verovio", &noNine}, {"bravura-verovio", &noNine}};
  for (const auto& [font, want] : pages) ExpectTrebleStaveTimes(std::string("times-fonts-") + font + "-300.tif", *want);
}

// times-fonts.musicxml, numbers-fonts.musicxml and times-nines.musicxml
// drawn by the fourth engraver in its handwritten-style font (Petaluma):
// digits standing past the staff, read cell by cell from the middle line
// out, the staff lines lifted out: a 3 with a flat top, an open 4 whose
// stem runs on below the staff (over a 4, cut at the middle line), a 7
// whose stem reaches the 8, a 6, a 9 whose tail curls back.
TEST(EngravedSigns, TallDigitsOfAHandwrittenStyleFont) {
  ExpectTrebleStaveTimes("times-fonts-petaluma-verovio-300.tif",
                         {TimeCode(7, 8), kAnyTime, TimeCode(3, 4), TimeCode(3, 8)});
  ExpectTrebleStaveTimes("numbers-fonts-petaluma-verovio-300.tif",
                         {TimeCode(3, 4), kAnyTime, TimeCode(6, 8), kAnyTime, kAnyTime});
  ExpectTrebleStaveTimes("times-nines-petaluma-verovio-300.tif",
                         {TimeCode(9, 8), kAnyTime, kAnyTime, TimeCode(9, 8), TimeCode(4, 4)});
}

// times-fives.musicxml, one stave per metre (5/4, 6/4, 5/8, 6/8), drawn by
// the fourth engraver (systems broken as the source says): Leland's five,
// whose lower bowl curls round to a ball that nearly meets its stem, is
// no six, and the sixes of each font stay sixes.
TEST(EngravedSigns, FivesAndSixesOfTheFourthEngraver) {
  for (const char* font : {"leland", "leipzig", "bravura"})
    ExpectTrebleStaveTimes(std::string("times-fives-") + font + "-verovio-300.tif",
                           {TimeCode(5, 4), TimeCode(6, 4), TimeCode(5, 8), TimeCode(6, 8)});
}

// times-jazz.mscx (2/2, 2/4, 3/4, 5/4, 6/8) drawn by the third engraver in
// its hand-written font (MuseJazz): the lower 2 of 2/2 touches the upper
// one, its top no nine's loop, and a thin 5 joins the 4 under it.
TEST(EngravedSigns, TimeSignaturesOfAHandWrittenFont) {
  ExpectTrebleStaveTimes("times-jazz-musejazz-300.tif",
                         {TimeCode(2, 2), TimeCode(2, 4), TimeCode(3, 4), TimeCode(5, 4), TimeCode(6, 8)});
}

// The first line of a specked page of the second engraver: white specks
// break the middle staff line under the 6 of 6/8, which still ends the
// upper digit's box there.
TEST(EngravedSigns, SpeckedLineUnderAnUpperDigit) {
  ExpectTrebleStaveTimes("jig-specked-abc-300.tif", {TimeCode(6, 8)});
}

// elevens-specked.musicxml drawn by the third engraver in its default font
// and specked: the lines come out two rows thin and leave the eight's top
// and foot rows apart from them, the eight taller than its sides' columns.
TEST(EngravedSigns, EightsTallerThanTheirSidesOnThinLines) {
  ExpectTrebleStaveTimes("elevens-specked-300.tif", std::vector<int>(8, TimeCode(11, 8)));
}

// chords-abc.abc: whole-note chords of stacked thirds right after the clef,
// as tall and confined as a C or a cut C, are no time signature.
TEST(EngravedSigns, StackedWholeNotesAreNoTimeSymbol) {
  PageAnalysis page;
  ASSERT_TRUE(Analyse("chords-abc-300.tif", page));
  ASSERT_EQ(page.staves.Count, 3);
  for (int s = 0; s < page.staves.Count; ++s) {
    page.staves.Current = s;
    RecRect box{};
    ASSERT_EQ(RecFindStartClef(page, s, box), clef::kTreble) << "stave " << s;
    EXPECT_EQ(RecRecognizeTimeSignature(page, box, true), 0) << "stave " << s;
  }
}

// Thin strokes before the clef: a barline, or what is left of one where a
// straightened page's lines part from it, is passed over; a short stroke
// close to the clef's body is the clef's own.
TEST(StartClefs, ThinStrokesBeforeTheClef) {
  constexpr int kLeft = 50, kTop = 200, kSp = 20, kClef = 70;
  struct Case {
    const char* name;
    int strokeTop, strokeBottom, strokeX;
    int wantLeft;
  };
  const Case cases[] = {
      {"a barline", kTop, kTop + 4 * kSp + 1, 55, kClef},
      {"a barline cut short", kTop + 20, kTop + 60, 55, kClef},
      {"a short stroke close to the clef, its own", kTop + 10, kTop + 70, kClef - 5, kClef - 5},
  };
  for (const Case& c : cases) {
    test::PagePainter paint{600, 500};
    paint.Staff(kLeft, 550, kTop, kSp, 2);
    paint.Box(c.strokeX, c.strokeTop, c.strokeX + 2, c.strokeBottom);
    paint.Box(kClef, kTop - 40, kClef + 26, kTop + 4 * kSp + 40);
    PageAnalysis page;
    page.BuildRuns(paint.Packed());
    AddLevelStave(page, kLeft, 550, kTop, kSp);
    RecRect box{};
    EXPECT_EQ(RecFindStartClef(page, 0, box), clef::kTreble) << c.name;
    EXPECT_EQ(box.left, c.wantLeft) << c.name;
  }
}

TEST(EngravedSigns, OctaveTrebleClefOfATenorStave) {
  // choir4.ly of the layout pages: soprano, alto, tenor (treble_8), bass.
  PageAnalysis page;
  ASSERT_TRUE(Analyse("../../../../layout/tests/data/pages/choir4-300.tif", page));
  ASSERT_EQ(page.staves.Count, 8);
  const int want[4] = {clef::kTreble, clef::kTreble, clef::kTrebleOctaveDown, clef::kBass};
  for (int s = 0; s < page.staves.Count; ++s) {
    RecRect box{};
    EXPECT_EQ(RecFindStartClef(page, s, box), want[s % 4]) << "stave " << s;
  }
}

// The C of the piano page at 600 dpi: its hollow runs wider on the finer
// page. On the tuplets page the C's arcs lie on the staff lines, so its
// hollow's columns hold no more ink than the lines beside it; so they do on
// the dynamics page at 200 dpi, where the hollow is wider than the gaps
// allowed between a symbol's columns there and a note stands close after.
TEST(EngravedSigns, CommonTimeWithAHollowOfLinesOnly) {
  const struct {
    const char* name;
    int staves;  // of the first system
  } pages[] = {{"piano-600.tif", 2}, {"tuplets-300.tif", 1}, {"dynamics-200.tif", 1}};
  for (const auto& p : pages) {
    PageAnalysis page;
    ASSERT_TRUE(Analyse(std::string("../../../../layout/tests/data/pages/") + p.name, page));
    ASSERT_GE(page.staves.Count, p.staves) << p.name;
    for (int s = 0; s < p.staves; ++s) {
      page.staves.Current = s;
      RecRect box{};
      ASSERT_NE(RecFindStartClef(page, s, box), 0) << p.name << " stave " << s;
      EXPECT_EQ(RecRecognizeTimeSignature(page, box, true), kCommonTime) << p.name << " stave " << s;
    }
  }
}

// keys.ly: a key and a time signature after each clef.
const std::vector<StaveSigns> kKeys{
    {clef::kTreble, TimeCode(3, 4), kKeySharps | 3}, {clef::kBass, TimeCode(4, 4), kKeyFlats | 2},
    {clef::kTreble, TimeCode(2, 4), kKeyFlats | 1},  {clef::kAlto, TimeCode(3, 4), kKeySharps | 4},
    {clef::kBass, TimeCode(6, 8), kKeySharps | 5},   {clef::kTreble, TimeCode(3, 4), kKeyFlats | 6},
    {clef::kTreble, TimeCode(2, 4), kKeySharps | 7}, {clef::kBass, TimeCode(3, 4), kKeyFlats | 7},
};

// keys-spaced.ly: keys whose accidentals stand well apart; the time
// signature after the last is no further accidental, nor is the sharp of a
// note standing where the next accidental would.
const std::vector<StaveSigns> kSpacedKeys{
    {clef::kTreble, TimeCode(3, 4), kKeySharps | 2}, {clef::kBass, TimeCode(4, 4), kKeyFlats | 2},
    {clef::kTreble, TimeCode(2, 4), kKeySharps | 1}, {clef::kBass, TimeCode(6, 8), kKeyFlats | 3},
    {clef::kTreble, TimeCode(4, 4), kKeyFlats | 1},  {clef::kTreble, TimeCode(3, 4), kKeySharps | 3},
    {clef::kBass, TimeCode(2, 4), kKeySharps | 4},   {clef::kBass, 0, kKeySharps | 4},
};

// keys-abc.abc: a second engraver's keys, whose accidentals stand closer
// than their width and overlap; no time signatures.
const std::vector<StaveSigns> kPackedKeys{
    {clef::kTreble, 0, kKeySharps | 2}, {clef::kTreble, 0, kKeySharps | 3}, {clef::kTreble, 0, kKeySharps | 4},
    {clef::kTreble, 0, kKeySharps | 5}, {clef::kTreble, 0, kKeySharps | 6}, {clef::kTreble, 0, kKeySharps | 7},
    {clef::kTreble, 0, kKeyFlats | 2},  {clef::kTreble, 0, kKeyFlats | 3},  {clef::kTreble, 0, kKeyFlats | 4},
    {clef::kTreble, 0, kKeyFlats | 7},
};

// hand-six-eight-small.musicxml: a piano system in the handwritten-style
// font on a small staff, four flats and 6/8; the 6's bowl rises into its
// top quarter, where only its stem stands, and its stem above the staff.
const std::vector<StaveSigns> kHandSixEight{{clef::kTreble, TimeCode(6, 8), kKeyFlats | 4},
                                            {clef::kBass, TimeCode(6, 8), kKeyFlats | 4}};

// hand-flats-metres(-small).musicxml from the third engraver's PDF in the
// handwritten-style font, four flats and 7/8, 9/8, 3/4, 6/8: flats packed
// so close their bowls touch the next stem; a seven's curled bar over an
// upright stem, its middle a thin stroke as low as the eight's waist; a
// nine whose thin tail leans down from its loop; a six as above.
const std::vector<StaveSigns> kHandFlatsMetres{{clef::kTreble, TimeCode(7, 8), kKeyFlats | 4},
                                               {clef::kTreble, TimeCode(9, 8), kKeyFlats | 4},
                                               {clef::kTreble, TimeCode(3, 4), kKeyFlats | 4},
                                               {clef::kTreble, TimeCode(6, 8), kKeyFlats | 4}};

// keys-abc-300-copy.tif: the two flats of that page as a photocopy, its
// staff lines thick enough to fill most of a flat's stem rows.
const std::vector<StaveSigns> kCopiedKey{{clef::kTreble, 0, kKeyFlats | 2}};

// times-copy-300.tif: times-copy.musicxml photocopied as the generated
// pages are, a key and a metre at each stave's start. The thickened four's
// diagonal runs into its stem, one stroke under the tip; the two of the
// twelve is as heavy as the one beside it, but its right edge draws back
// down its middle as a one's upright never does.
const std::vector<StaveSigns> kCopiedMetres{{clef::kTreble, TimeCode(3, 4), kKeySharps | 2},
                                            {clef::kTreble, TimeCode(5, 4), 0},
                                            {clef::kTreble, TimeCode(9, 8), kKeyFlats | 1},
                                            {clef::kTreble, TimeCode(12, 8), 0},
                                            {clef::kTreble, TimeCode(7, 8), kKeySharps | 3},
                                            {clef::kTreble, TimeCode(3, 8), 0},
                                            {clef::kTreble, TimeCode(6, 8), kKeyFlats | 2},
                                            {clef::kTreble, TimeCode(2, 2), 0},
                                            {clef::kTreble, TimeCode(11, 8), 0},
                                            {clef::kTreble, TimeCode(4, 4), kKeySharps | 1}};

// keys-150.tif is keys.ly at 150 dpi, keys-packed.abc the second engraver's
// packed keys there: a flat's bowl is hollow, its strokes a pixel or two
// over the lines, and a packed sharp's bars reach under the next one.
const std::vector<StaveSigns> kPackedKeys150{
    {clef::kTreble, 0, kKeySharps | 2}, {clef::kTreble, 0, kKeySharps | 3}, {clef::kTreble, 0, kKeySharps | 4},
    {clef::kTreble, 0, kKeySharps | 5}, {clef::kTreble, 0, kKeyFlats | 2},  {clef::kTreble, 0, kKeyFlats | 3},
    {clef::kTreble, 0, kKeyFlats | 4},  {clef::kTreble, 0, kKeyFlats | 7},
};

TEST(EngravedSigns, KeySignaturesBetweenClefAndTime) {
  const struct {
    const char* name;
    const std::vector<StaveSigns>& staves;
  } pages[] = {{"keys-300.tif", kKeys},
               {"keys-spaced-300.tif", kSpacedKeys},
               {"keys-abc-300.tif", kPackedKeys},
               {"hand-six-eight-small-300.tif", kHandSixEight},
               {"hand-flats-metres-300.tif", kHandFlatsMetres},
               {"hand-flats-metres-small-300.tif", kHandFlatsMetres},
               {"keys-abc-300-copy.tif", kCopiedKey},
               {"times-copy-300.tif", kCopiedMetres},
               {"keys-150.tif", kKeys},
               {"keys-packed-150.tif", kPackedKeys150}};
  for (const auto& p : pages) {
    PageAnalysis page;
    ASSERT_TRUE(Analyse(p.name, page));
    ASSERT_EQ(page.staves.Count, static_cast<int>(p.staves.size())) << p.name;
    for (int s = 0; s < page.staves.Count; ++s) {
      const StaveSigns& want = p.staves[static_cast<std::size_t>(s)];
      page.staves.Current = s;
      std::array<RecRect, 9> rects{};
      EXPECT_EQ(RecFindStartClef(page, s, rects[0]), want.clef) << p.name << " stave " << s;
      const int key = RecRecognizeKeySignature(page, true, want.clef, rects);
      EXPECT_EQ(key, want.key) << p.name << " stave " << s << ": " << (key & 0xFF)
                               << (key & kKeyFlats ? " flats" : " sharps");
      const int n = key & 0xFF;
      // The accidentals stand left to right, after the clef.
      for (int i = 1; i <= n; ++i)
        EXPECT_GT(rects[static_cast<std::size_t>(i)].left, rects[static_cast<std::size_t>(i - 1)].left) << s;
      RecRect after = rects[static_cast<std::size_t>(n <= 7 ? n : 0)];
      EXPECT_EQ(RecRecognizeTimeSignature(page, after, true), want.time) << p.name << " stave " << s;
    }
  }
}

// key-time-abc-300-copy.tif: key-time-abc.abc photocopied as the generated
// pages are, its lines a third of their spaces thick: the bass staff's
// sharps run into one another, the three-eights' digits into the lines and
// the treble's three into its eight, unread but on the page thinned as a
// copy is.
TEST(EngravedSigns, ThickenedCopyIsReadThinned) {
  PageAnalysis page;
  ASSERT_TRUE(Analyse("key-time-abc-300-copy.tif", page));
  ASSERT_EQ(page.staves.Count, 2);
  for (int s = 0; s < page.staves.Count; ++s) {
    page.staves.Current = s;
    const int clef = s == 0 ? clef::kTreble : clef::kBass;
    std::array<RecRect, 9> rects{};
    EXPECT_EQ(RecFindStartClef(page, s, rects[0]), clef) << "stave " << s;
    EXPECT_EQ(RecRecognizeKeySignature(page, true, clef, rects), kKeySharps | 3) << "stave " << s;
    EXPECT_EQ(RecRecognizeTimeSignature(page, rects[3], true), TimeCode(3, 8)) << "stave " << s;
  }
}

// twelve-leipzig-copy-300.tif: twelve-leipzig-copy.musicxml drawn by the
// fourth engraver and photocopied, its first stave closed by a 12/8 after
// the barline at 2234-2246. The copy's two is as heavy as the one beside
// it, and its bowl crosses two heavy strokes where a one stands alone.
TEST(EngravedSigns, CopiedTwelveAfterABarline) {
  PageAnalysis page;
  ASSERT_TRUE(Analyse("twelve-leipzig-copy-300.tif", page));
  ASSERT_EQ(page.staves.Count, 2);
  page.staves.Current = 0;
  RecRect barline{2234, 183, 2246, 267};
  const int time = RecRecognizeTimeSignature(page, barline);
  EXPECT_EQ(time, TimeCode(12, 8)) << (time >> 8) << "/" << (time & 0xFF);
}

// twelve-eight-leipzig-150.tif: twelve-eight.musicxml drawn by the fourth
// engraver at 150 dpi (tools/rec-quality/data/make-150.sh), its second line
// going back from 9/8 to 12/8 after the barline at 539-541. The 12 is wider
// than the box centred on the one and the eight: cut at the box's edge, its
// two read as a second one.
TEST(EngravedSigns, SmallTwelveAfterABarline) {
  PageAnalysis page;
  ASSERT_TRUE(Analyse("twelve-eight-leipzig-150.tif", page));
  ASSERT_EQ(page.staves.Count, 6);
  const struct { int stave, top, bottom; } barlines[] = {{2, 288, 330}, {3, 394, 437}};
  for (const auto& b : barlines) {
    page.staves.Current = b.stave;
    RecRect barline{539, b.top, 542, b.bottom};
    const int time = RecRecognizeTimeSignature(page, barline);
    EXPECT_EQ(time, TimeCode(12, 8)) << "stave " << b.stave << ": " << (time >> 8) << "/" << (time & 0xFF);
  }
}

// keys-300-copy.tif: the clefs and keys of keys.ly photocopied, the staves'
// rough line ends reaching left of their lines. Each clef's box ends before
// the key's first accidental, and the key is read whole.
TEST(EngravedSigns, CopiedClefsLeaveTheirKeys) {
  PageAnalysis page;
  ASSERT_TRUE(Analyse("keys-300-copy.tif", page));
  ASSERT_EQ(page.staves.Count, static_cast<int>(kKeys.size()));
  for (int s = 0; s < page.staves.Count; ++s) {
    const StaveSigns& want = kKeys[static_cast<std::size_t>(s)];
    page.staves.Current = s;
    std::array<RecRect, 9> rects{};
    EXPECT_EQ(RecFindStartClef(page, s, rects[0]), want.clef) << "stave " << s;
    const RecRect clef = rects[0];
    EXPECT_EQ(RecRecognizeKeySignature(page, true, want.clef, rects), want.key) << "stave " << s;
    EXPECT_LE(clef.right, rects[1].left) << "stave " << s;
  }
}

// Each accidental of a key read from the page is traced again from just
// before it: its own tracer confirms it with a confidence and the same box,
// and the sharp's tracer refuses every flat. (The flat's test is looser; the
// two kinds' competition settles a sharp key.) Accidentals packed into the
// one before are left to the packed page of the test above.
TEST(EngravedSigns, KeyTracersConfirmTheirAccidentals) {
  PageAnalysis page;
  ASSERT_TRUE(Analyse("keys-300.tif", page));
  ASSERT_EQ(page.staves.Count, static_cast<int>(kKeys.size()));
  const int u = page.U();
  int traced = 0;
  for (int s = 0; s < page.staves.Count; ++s) {
    const StaveSigns& want = kKeys[static_cast<std::size_t>(s)];
    page.staves.Current = s;
    std::array<RecRect, 9> rects{};
    ASSERT_EQ(RecFindStartClef(page, s, rects[0]), want.clef) << s;
    ASSERT_EQ(RecRecognizeKeySignature(page, true, want.clef, rects), want.key) << s;
    const bool flats = want.key & kKeyFlats;
    std::array<int, 7> steps{};
    ASSERT_TRUE(RecKeySteps(want.clef, flats, steps));
    const int H = rects[0].bottom - rects[0].top;
    for (int i = 1; i <= (want.key & 0xFF); ++i) {
      const RecRect& found = rects[static_cast<std::size_t>(i)];
      if (i > 1 && found.left < rects[static_cast<std::size_t>(i - 1)].right) continue;
      const int step = steps[static_cast<std::size_t>(i - 1)];
      // A flat's tracer looks u further left by itself.
      const int x = flats ? found.left : found.left - u;
      RecRect own{x, found.top, x + H / 4, found.bottom};
      const int confidence = flats ? RecTraceKeyFlat(page, own, step) : RecTraceKeySharp(page, own, step);
      EXPECT_GT(confidence, 0) << "stave " << s << " #" << i;
      EXPECT_LE(confidence, 1000) << "stave " << s << " #" << i;
      EXPECT_EQ(own.left, found.left) << "stave " << s << " #" << i;
      EXPECT_EQ(own.right, found.right) << "stave " << s << " #" << i;
      if (flats) {
        RecRect other{x - u, found.top, x + H / 4, found.bottom};
        EXPECT_EQ(RecTraceKeySharp(page, other, step), 0) << "stave " << s << " #" << i;
      }
      ++traced;
    }
  }
  EXPECT_GE(traced, 30);
}

// A window that starts on the stroke of the sign before (a natural's, on a
// turned page) still finds the flat after it: the stem is sought past that
// stroke. Here the window starts on the stem of the flat before.
TEST(EngravedSigns, FlatTracerLooksPastTheStrokeBefore) {
  PageAnalysis page;
  ASSERT_TRUE(Analyse("keys-300.tif", page));
  const int u = page.U();
  int traced = 0;
  for (int s = 0; s < page.staves.Count; ++s) {
    const StaveSigns& want = kKeys[static_cast<std::size_t>(s)];
    if (!(want.key & kKeyFlats)) continue;
    page.staves.Current = s;
    std::array<RecRect, 9> rects{};
    ASSERT_EQ(RecFindStartClef(page, s, rects[0]), want.clef) << s;
    ASSERT_EQ(RecRecognizeKeySignature(page, true, want.clef, rects), want.key) << s;
    std::array<int, 7> steps{};
    ASSERT_TRUE(RecKeySteps(want.clef, true, steps));
    const int H = rects[0].bottom - rects[0].top;
    for (int i = 2; i <= (want.key & 0xFF); ++i) {
      const RecRect& before = rects[static_cast<std::size_t>(i - 1)];
      const RecRect& found = rects[static_cast<std::size_t>(i)];
      if (found.left < before.right) continue;
      const int x = before.left + 1 + u;
      RecRect r{x, found.top, x + (H + 4) / 8 + (H + 2) / 4, found.bottom};
      EXPECT_GT(RecTraceKeyFlat(page, r, steps[static_cast<std::size_t>(i - 1)]), 0) << "stave " << s << " #" << i;
      EXPECT_EQ(r.left, found.left) << "stave " << s << " #" << i;
      ++traced;
    }
  }
  EXPECT_GE(traced, 10);
}

}  // namespace
}  // namespace qv::rec
