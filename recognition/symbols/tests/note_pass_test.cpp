#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "page_painter.h"
#include "recognition/engine/localizer.h"
#include "recognition/symbols/accidentals.h"
#include "recognition/symbols/chord_marks.h"
#include "recognition/symbols/head_search.h"
#include "recognition/symbols/note_pass.h"
#include "symbol_pages.h"

namespace qv::rec {
namespace {

using test::PagePainter;

const std::string kPages = QV_PAGES_DIR;

// One recognised chord of an engraved page: its notes from the highest,
// with their accidental codes.
struct Chord {
  int stave = 0, x = 0;
  std::vector<int> steps, codes;
  int dots = 0, flags = 0, marks = 0;
};

std::vector<Chord> RecogniseChords(const std::string& name) {
  std::vector<Chord> out;
  EXPECT_TRUE(test::RecogniseEngravedStaves(kPages + name, [&](int s, const StaveRecord& r) {
    for (std::uint32_t i = 0; i < r.stemCount; ++i) {
      const StemSlot& slot = r.stems[i];
      if (slot.heads.count <= 0) continue;
      Chord c;
      c.stave = s;
      c.x = slot.box.left;
      std::array<int, kNoteRecords> order{};
      int n = 0;
      RecNoteOrder(slot, order, n);
      for (int k = 0; k < n; ++k) {
        const NoteRecord& note = slot.heads.notes[static_cast<std::size_t>(order[static_cast<std::size_t>(k)])];
        c.steps.push_back(note.step);
        c.codes.push_back(note.accidentalCode < 0 ? 0 : note.accidentalCode);
      }
      c.dots = slot.dotCount;
      c.flags = slot.flagCount;
      c.marks = slot.markWord;
      out.push_back(c);
    }
  })) << name;
  std::sort(out.begin(), out.end(),
            [](const Chord& a, const Chord& b) { return a.stave != b.stave ? a.stave < b.stave : a.x < b.x; });
  return out;
}

// The chord of stave s whose top note has `step`, the n-th such from the
// left (nullptr when missing).
const Chord* Find(const std::vector<Chord>& chords, int stave, int step, int n = 0) {
  for (const Chord& c : chords)
    if (c.stave == stave && !c.steps.empty() && c.steps[0] == step && n-- == 0) return &c;
  return nullptr;
}

// accidentals.ly: the printed accidentals in front of single heads give
// their codes, dotted notes one dot, single eighths one flag; notes printed
// without an accidental get none.
TEST(EngravedChords, AccidentalsDotsAndFlagsOfTheAccidentalsPage) {
  const std::vector<Chord> chords = RecogniseChords("accidentals-300.tif");
  struct Case {
    int stave, step, nth, code, dots, flags;
  };
  const Case cases[] = {
      {0, 134, 0, kAccNone, 0, 0},                                      // d''
      {0, 133, 1, kAccNatural, 0, 0},                                   // c'' after cis'' in D major
      {0, 132, 1, kAccFlat, 1, 0},                                      // bes'4.
      {0, 131, 0, kAccNone, 0, 1},                                      // a'8
      {0, 130, 0, kAccSharp, 0, 0},                                     // gis'2
      {0, 129, 0, kAccNatural, 0, 0},                                   // f'-- in D major
      {1, 133, 1, kAccSharp, 0, 0},                                     // cis''
      {1, 135, 0, kAccFlat, 0, 0},                                      // es''
      {1, 135, 1, kAccNone, 1, 0},                                      // e''4.
      {1, 136, 0, kAccNone, 0, 1},                                      // f''8
      {1, 136, 1, kAccSharp, 0, 0},                                     // fis''2
      {1, 129, 0, kAccDoubleSharp, 0, 0}, {1, 132, 1, kAccFlat, 0, 0},  // bes'
      {1, 132, 2, kAccNatural, 0, 0},     {1, 133, 2, kAccFlat, 0, 0},  // ces''
      {1, 133, 3, kAccNatural, 0, 0},     {2, 130, 0, kAccNone, 1, 0},  // g'2.
  };
  for (const Case& k : cases) {
    const Chord* c = Find(chords, k.stave, k.step, k.nth);
    ASSERT_NE(c, nullptr) << "stave " << k.stave << " step " << k.step << " #" << k.nth;
    EXPECT_EQ(c->codes[0], k.code) << "stave " << k.stave << " step " << k.step << " #" << k.nth;
    EXPECT_EQ(c->dots, k.dots) << "stave " << k.stave << " step " << k.step << " #" << k.nth;
    EXPECT_EQ(c->flags, k.flags) << "stave " << k.stave << " step " << k.step << " #" << k.nth;
  }
  // No accidental is read into a stave of plain notes and chords: the key's
  // sharps and the barlines' strokes stay out.
  int invented = 0;
  for (const Chord& c : chords)
    if (c.stave == 0 && c.x > 1300 && c.x < 1800) invented += c.codes[0] != kAccNone && c.steps[0] != 129;
  EXPECT_EQ(invented, 0);
}

// accidentals.ly: the chords of seconds keep both heads, the one beside
// the stem's proper side and the one moved across it, up and down stems
// alike; so does the third whose heads touch through the staff line.
TEST(EngravedChords, SecondsKeepBothHeads) {
  const std::vector<Chord> chords = RecogniseChords("accidentals-300.tif");
  struct Case {
    int stave;
    std::vector<int> steps;
  };
  const Case cases[] = {
      {0, {135, 134}}, {0, {134, 133}}, {0, {131, 130}}, {0, {130, 129}},  // d''e'' cis''d'' g'a' fis'g'
      {1, {135, 133}}, {1, {135, 134}}, {1, {130, 129}}, {1, {132, 131}},  // c''e'' d''e'' f'g' a'b'
      {2, {134, 133}}, {2, {133, 132}}, {2, {129, 128}}, {2, {132, 131}},  // cis''dis'' bes'c'' e'fis' as'bes'
  };
  for (const Case& k : cases) {
    const Chord* c = Find(chords, k.stave, k.steps[0]);
    int n = 0;
    while (c && c->steps != k.steps) c = Find(chords, k.stave, k.steps[0], ++n);
    EXPECT_NE(c, nullptr) << "stave " << k.stave << " chord " << k.steps[0] << "/" << k.steps[1];
  }
}

// Staccato dots below and above, a tenuto above; no staccato is read on a
// note printed without one.
TEST(EngravedChords, StaccatoAndTenutoMarks) {
  const std::vector<Chord> chords = RecogniseChords("accidentals-300.tif");
  const Chord* e = Find(chords, 0, 128);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->marks, mark::kStaccatoBelow);
  const Chord* c = Find(chords, 2, 133, 1);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->marks, mark::kStaccatoAbove);
  const Chord* tenuto = Find(chords, 2, 133, 2);
  ASSERT_NE(tenuto, nullptr);
  EXPECT_EQ(tenuto->marks, mark::kTenutoAbove);
  const Chord* printed[] = {e, c, Find(chords, 2, 135), Find(chords, 1, 132, 1)};
  int found = 0, invented = 0;
  for (const Chord& k : chords) {
    if (!(k.marks & (mark::kStaccatoAbove | mark::kStaccatoBelow))) continue;
    (std::find(std::begin(printed), std::end(printed), &k) != std::end(printed) ? found : invented) += 1;
  }
  EXPECT_EQ(found, 4);
  EXPECT_EQ(invented, 0);
}

// The endings page has no articulations: the dot of an ending's number
// just above a note is no staccato.
TEST(EngravedChords, EndingNumbersAreNoStaccatos) {
  for (const Chord& c : RecogniseChords("endings-300.tif"))
    EXPECT_EQ(c.marks, 0) << "stave " << c.stave << " x " << c.x;
}

// The four accents, above or below as printed, and no other.
TEST(EngravedChords, AccentsAboveAndBelow) {
  const std::vector<Chord> chords = RecogniseChords("accidentals-300.tif");
  struct Case {
    int stave, step, nth, bits;
  };
  const Case cases[] = {{0, 130, 2, mark::kAccentBelow},   // g'->
                        {1, 133, 2, mark::kAccentAbove},   // ces''->
                        {2, 132, 1, mark::kAccentAbove},   // b'->
                        {2, 131, 0, mark::kAccentBelow}};  // as'->
  for (const Case& k : cases) {
    const Chord* c = Find(chords, k.stave, k.step, k.nth);
    ASSERT_NE(c, nullptr) << "stave " << k.stave << " step " << k.step << " #" << k.nth;
    EXPECT_EQ(c->marks & (mark::kAccentAbove | mark::kAccentBelow), k.bits)
        << "stave " << k.stave << " step " << k.step;
  }
  int accents = 0;
  for (const Chord& c : chords) accents += (c.marks & (mark::kAccentAbove | mark::kAccentBelow)) != 0;
  EXPECT_EQ(accents, 4);
}

// The beams page: its four single eighths have a flag each, its quarters
// and halves none.
TEST(EngravedChords, FlagsOnSingleEighthsOnly) {
  const std::vector<Chord> chords = RecogniseChords("beams-300.tif");
  struct Case {
    int stave, step, nth, flags;
  };
  const Case cases[] = {{1, 138, 1, 1}, {1, 135, 1, 1}, {1, 138, 3, 1}, {1, 135, 3, 1},  // a8 e8 a8 e8
                        {1, 134, 1, 0}, {1, 136, 1, 0}, {1, 134, 3, 0}, {1, 136, 3, 0},  // d4 f4
                        {0, 135, 1, 0}, {0, 135, 3, 0}};                                 // e2
  for (const Case& k : cases) {
    const Chord* c = Find(chords, k.stave, k.step, k.nth);
    ASSERT_NE(c, nullptr) << "stave " << k.stave << " step " << k.step << " #" << k.nth;
    EXPECT_EQ(c->flags, k.flags) << "stave " << k.stave << " step " << k.step << " #" << k.nth;
  }
}

TEST(AccidentalProfiles, PeakFinders) {
  struct Case {
    std::vector<int> p;
    int target, slack, first, last;
  };
  const Case cases[] = {
      {{9, 3, 2, 1}, 9, 2, 0, 0},     // the first entry is the maximum
      {{1, 2, 1, 2}, 9, 2, -1, -1},   // never above target - slack
      {{1, 8, 8, 2, 9}, 9, 2, 1, 4},  // the first fall ends the scan; the target wins from the end
      {{1, 8, 2, 1, 1}, 9, 2, 1, 1},  // the best above the threshold, once it falls
      {{1, 5, 6, 8, 8}, 9, 2, 3, 4},  // the profile ends first: the best so far
      {{}, 4, 1, -1, -1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RecFindFirstPeak(c.p, c.target, c.slack), c.first);
    EXPECT_EQ(RecFindLastPeak(c.p, static_cast<int>(c.p.size()) - 1, c.target, c.slack), c.last);
  }
  // A last index past the profile's end is held to it.
  const std::vector<int> p{1, 9, 1};
  EXPECT_EQ(RecFindLastPeak(p, 100, 9, 1), 1);
}

TEST(AccidentalProfiles, SinglePeakMinimumAndEmptyRows) {
  struct Case {
    std::vector<int> p;
    int count, single;
  };
  const Case peaks[] = {
      {{1, 3, 5, 3, 1}, 5, 1},   // one rise, one fall
      {{1, 4, 1, 4, 1}, 5, 0},   // two strokes: two falls
      {{4, 2, 2, 1, 0}, 5, 1},   // a level stretch inside a fall is the same fall
      {{4, 2, 3, 1, 0}, 5, 0},   // a rise between ends the first fall
      {{1, 4, 1, 4, 1}, 3, 1},   // only the first count entries
      {{1, 4, 1, 4, 1}, 40, 0},  // a count past the end is held to it
      {{7}, 1, 1},               // fewer than two entries
      {{}, 4, 1},
  };
  for (const Case& c : peaks) EXPECT_EQ(RecIsSinglePeak(c.p, c.count), c.single) << ::testing::PrintToString(c.p);

  const std::vector<int> p{5, 3, 7, 0, 9};
  EXPECT_EQ(RecProfileMin(p, 0, 3), 3);
  EXPECT_EQ(RecProfileMin(p, 2, 5), 0);
  EXPECT_EQ(RecProfileMin(p, 2, 2), 7);  // empty range: the entry at from
  EXPECT_EQ(RecProfileMin(p, 4, 1), 9);
  EXPECT_EQ(RecProfileMin(p, 1, 99), 0);  // held to the profile
  EXPECT_EQ(RecProfileMin(std::vector<int>{}, 0, 3), 0);

  // Rows past the profile (a box partly off the page) count as empty.
  EXPECT_EQ(RecCountEmptyProfileRows({0, 10, 5, 15}, p), 1);
  EXPECT_EQ(RecCountEmptyProfileRows({0, 10, 5, 13}, p), 0);
  EXPECT_EQ(RecCountEmptyProfileRows({0, 10, 5, 18}, p), 4);
  EXPECT_EQ(RecCountEmptyProfileRows({0, 10, 5, 8}, p), 0);
}

struct ShapePage : ::testing::Test {
  PagePainter paint{400, 300};
  PageAnalysis page;
  void Build() { page.BuildRuns(paint.Packed()); }
};

// A plain block of ink has flat thirds: no sign at all. A box off the page
// finds nothing.
TEST_F(ShapePage, BlockAndOffPageBoxesAreNoSigns) {
  paint.Box(100, 100, 120, 140);
  Build();
  const RecRect box{100, 100, 120, 140};
  RecRect out{1, 2, 3, 4};
  EXPECT_EQ(RecScoreSharp(page, box, out, 120, 10, 16, 80), 0);
  EXPECT_EQ(RecScoreNatural(page, box, out, 120, 10, 16, 80), 0);
  EXPECT_EQ(RecScoreFlat(page, box, out, 120, 80), 0);
  EXPECT_EQ(out.left, 1);  // untouched on failure
  const RecRect off{390, 280, 420, 320};
  EXPECT_EQ(RecScoreSharp(page, off, out, 300, 15, 16, 80), 0);
  EXPECT_EQ(RecScoreFlat(page, off, out, 300, 80), 0);
}

TEST(AccidentalBoxes, OverlapPerMille) {
  EXPECT_EQ(RecOverlapPerMille({0, 0, 10, 10}, {20, 20, 30, 30}), 0);
  EXPECT_EQ(RecOverlapPerMille({0, 0, 10, 10}, {5, 0, 15, 10}), 500);
  EXPECT_EQ(RecOverlapPerMille({0, 0, 10, 10}, {-5, -5, 20, 20}), 1000);
  EXPECT_EQ(RecOverlapPerMille({0, 0, 0, 10}, {0, 0, 10, 10}), 0);  // no area
}

// A dot is round, between its sizes; a bar is not; a minimum size below one
// pixel finds nothing (and does not probe forever).
TEST_F(ShapePage, DotsAreRoundAndSized) {
  test::PaintEllipse(paint, 105, 105, 5, 5);
  paint.Box(150, 100, 180, 106);
  Build();
  RecRect out;
  EXPECT_EQ(RecFindDot(page, {90, 90, 130, 120}, 4, 14, 0, out), 105);
  EXPECT_EQ(out.left, 100);
  EXPECT_EQ(out.right, 110);
  EXPECT_EQ(RecFindDot(page, {90, 90, 130, 120}, 4, 8, 0, out), 0);  // larger than asked
  EXPECT_EQ(RecFindDot(page, {140, 90, 190, 120}, 4, 14, 0, out), 0);
  EXPECT_EQ(RecFindDot(page, {90, 90, 130, 120}, 0, 14, 0, out), 0);
  EXPECT_EQ(RecFindDot(page, {90, 90, 130, 120}, 4, 14, 24, out), 0);  // within the right margin
}

TEST(ChordDots, MostFrequentCountTheSmallerOnTies) {
  struct Case {
    std::vector<int> dots;
    int chord;
  };
  const Case cases[] = {{{1, 1, 2}, 1}, {{1, 2}, 1}, {{0, 0, 1}, 0}, {{2, 2, 0}, 2}, {{}, 0}};
  for (const Case& c : cases) {
    StemSlot s;
    s.heads.count = static_cast<int>(c.dots.size());
    for (std::size_t i = 0; i < c.dots.size(); ++i) s.heads.notes[i].dots = c.dots[i];
    EXPECT_EQ(RecDecideDots(s), c.chord);
    EXPECT_EQ(s.dotCount, c.chord);
  }
}

// The chord's dots reach as far as the dots of the chosen count (not those
// of a note with another count, nor less than the heads), and the symbol
// rectangle takes in the stem, heads, accidentals, dots, the up bow's box
// and the flags; flags and dots not counted add nothing.
TEST(ChordBoxes, DotsAndSymbolRectangle) {
  StemSlot s;
  s.box = RecRect{200, 100, 203, 220};
  s.extent = s.box;
  s.heads.count = 3;
  const RecRect heads[] = {{178, 200, 200, 220}, {178, 180, 200, 200}, {178, 160, 200, 180}};
  for (int i = 0; i < 3; ++i) {
    NoteRecord& n = s.heads.notes[static_cast<std::size_t>(i)];
    n.head = heads[i];
    n.left = 1;
    n.dots = i == 2 ? 2 : 1;
  }
  s.heads.notes[0].dotsRect = RecRect{206, 206, 212, 212};
  s.heads.notes[1].dotsRect = RecRect{206, 186, 214, 192};
  s.heads.notes[2].dotsRect = RecRect{206, 166, 230, 172};  // two dots: not the chord's count
  s.heads.notesRect = RecRect{178, 160, 200, 220};
  EXPECT_EQ(RecDecideDots(s), 1);
  EXPECT_EQ(s.dotsRight, 214);
  EXPECT_EQ(s.extent.right, 214);
  s.heads.notes[1].accidentalCode = 1;
  s.heads.notes[1].accidental = RecRect{160, 175, 172, 205};
  s.claims[0] = RecRect{190, 80, 210, 95};    // up bow
  s.claims[2] = RecRect{190, 60, 210, 70};    // another mark: not in the box
  s.flagsRect = RecRect{203, 100, 240, 150};  // no flags counted
  RecUpdateSymbolRect(s);
  EXPECT_EQ(s.extent.left, 160);
  EXPECT_EQ(s.extent.top, 80);
  EXPECT_EQ(s.extent.right, 214);
  EXPECT_EQ(s.extent.bottom, 220);
  s.flagCount = 1;
  s.dotCount = 0;
  RecUpdateSymbolRect(s);
  EXPECT_EQ(s.extent.right, 240);
}

// Rebuilding the notes rectangle widens the symbol rectangle by the heads
// and their accidentals, and never narrows it.
TEST(ChordBoxes, NotesRectangleWidensTheSymbolRectangle) {
  StemSlot s;
  s.box = s.extent = RecRect{200, 100, 203, 220};
  s.heads.count = 1;
  s.heads.notes[0].head = RecRect{178, 210, 200, 230};
  s.heads.notes[0].accidentalCode = 1;
  s.heads.notes[0].accidental = RecRect{160, 200, 172, 235};
  RecUpdateNotesRect(s);
  EXPECT_EQ(s.heads.notesRect.left, 178);
  EXPECT_EQ(s.extent.left, 160);
  EXPECT_EQ(s.extent.top, 100);
  EXPECT_EQ(s.extent.right, 203);
  EXPECT_EQ(s.extent.bottom, 235);
}

// A stave of spaces 20 from row 100, its parameters seeded, for the dots
// beside heads painted on it.
struct DotStave : ::testing::Test {
  static constexpr int kSpace = 20, kTop = 100, kBottom = kTop + 4 * kSpace;
  PagePainter paint{400, 300};
  StaveEntry entry = test::MakeStaveEntry(kTop, kSpace, 40, 360);
  StaveParams params;
  void SetUp() override {
    paint.Staff(40, 360, kTop, kSpace, 2);
    test::SeedStaveParams(params, entry, kSpace);
  }
  // A filled head in the top space (step 135), centred on row y at columns
  // 177..200, with its stem down; its row.
  int PaintTopSpaceHead() {
    const int y = test::StepRow(135, kBottom, kSpace);
    test::PaintEllipse(paint, 188.5, y + 0.5, 12, 10);
    paint.Box(177, y, 180, y + 70);
    return y;
  }
  // The dots found for that head, alone on its stem.
  int DotsOfTopSpaceHead(int y) {
    PageAnalysis page;
    page.BuildRuns(paint.Packed());
    return DotsOfHead(page, 135, y);
  }
  // The dots found for a head of the step at columns 177..200 centred on
  // row y, alone on its stem.
  int DotsOfHead(const PageAnalysis& page, int step, int y) {
    StemSlot s;
    s.heads.filled = 1;
    NoteRecord& n = s.heads.notes[0];
    n.step = step;
    n.head = RecRect{177, y - 9, 200, y + 10};
    s.heads.count = 1;
    s.heads.notesRect = n.head;
    RecFindDots(NotePassContext{page, params}, s);
    EXPECT_EQ(s.dotCount, n.dots);
    return n.dots;
  }
};

// The last note before a repeat barline, its head in a middle space, has
// the repeat's dot close beside it: that dot is the barline's, not the
// note's, where the barline ends a repeat; beside a plain barline it is the
// note's own.
TEST_F(DotStave, RepeatDotsBesideTheLastHeadAreNoAugmentationDots) {
  constexpr int kSingle = 0x81, kEndRepeat = 0x89, kDoubleRepeat = 0x8b;
  const int y = test::StepRow(133, kBottom, kSpace);
  test::PaintEllipse(paint, 188.5, y + 0.5, 12, 10);
  paint.Box(197, y - 70, 200, y);
  for (const int step : {133, 131}) test::PaintEllipse(paint, 214.5, test::StepRow(step, kBottom, kSpace) + 1, 5, 5);
  paint.Box(226, kTop, 229, kBottom);
  paint.Box(235, kTop, 243, kBottom);
  PageAnalysis page;
  page.BuildRuns(paint.Packed());
  // The barlines are the second stave's, whatever stave the page was last
  // at: the reconcile stage builds chords without moving it.
  page.staves.Count = 2;
  page.staves.entries[1] = entry;
  page.staves.Current = 0;
  params.entry = &page.staves.entries[1];
  for (const auto& [kind, dots] : {std::pair{kEndRepeat, 0}, std::pair{kDoubleRepeat, 0}, std::pair{kSingle, 1}}) {
    BarlineTable& bars = page.staveBarlines[1];
    bars[1] = BarlineRecord{226, kTop, 243, kBottom, kind};
    bars.header.next = 2;
    EXPECT_EQ(DotsOfHead(page, 133, y), dots) << std::hex << kind;
  }
}

// A dotted chord in the top spaces of the stave and above it: each dot in
// its head's space, level with the head. Windows shifted up by half a head
// missed all but the highest, and the chord lost its dot.
TEST_F(DotStave, DotsLevelWithHighHeadsInSpaces) {
  StemSlot s;
  s.heads.filled = 1;
  const int steps[] = {139, 137, 135};
  for (int i = 0; i < 3; ++i) {
    const int y = test::StepRow(steps[i], kBottom, kSpace);
    test::PaintEllipse(paint, 188.5, y + 0.5, 12, 10);
    NoteRecord& n = s.heads.notes[static_cast<std::size_t>(i)];
    n.step = steps[i];
    n.head = RecRect{177, y - 9, 200, y + 10};
    test::PaintEllipse(paint, 214, y + 2.5, 5, 5);
  }
  s.heads.count = 3;
  s.heads.notesRect = RecRect{177, s.heads.notes[0].head.top, 200, s.heads.notes[2].head.bottom};
  PageAnalysis page;
  page.BuildRuns(paint.Packed());
  const NotePassContext c{page, params};
  RecFindDots(c, s);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(s.heads.notes[static_cast<std::size_t>(i)].dots, 1) << steps[i];
  EXPECT_EQ(s.dotCount, 1);
}

// A dotted eighth in the top space followed closely by its sixteenth on
// the top line, as a dotted pair is engraved: the next head reaches into
// the rows beside the dot, above it, and the dot is found all the same.
TEST_F(DotStave, DotBesideTheNextHeadAboveIt) {
  const int y = PaintTopSpaceHead();
  test::PaintEllipse(paint, 214.5, y + 1, 5, 5);
  test::PaintEllipse(paint, 245, y - kSpace / 2 + 0.5, 12, 10);
  paint.Box(233, y - kSpace / 2, 236, y + 60);
  EXPECT_EQ(DotsOfTopSpaceHead(y), 1);
}

// A tie leaving a dotted note's head over its dot, as a second engraver
// draws it, touches the dot: the dot is found all the same. The tie alone,
// or the next note's head close by, is no dot.
TEST_F(DotStave, DotATieTouches) {
  struct Case {
    const char* what;
    bool dot, tie, nextHead;
  };
  for (const Case& k : {Case{"dot and tie", true, true, false}, Case{"tie alone", false, true, false},
                        Case{"next head close by", false, false, true}}) {
    SCOPED_TRACE(k.what);
    paint = PagePainter(400, 300);
    SetUp();
    const int y = PaintTopSpaceHead();
    if (k.dot) test::PaintEllipse(paint, 214.5, y + 1, 5, 5);
    if (k.tie)
      for (int x = 198; x < 320; ++x) {
        // A flat arc 3 rows thick, rising from the head over the dot.
        const double top = y + 150 - std::sqrt(160.0 * 160.0 - (x - 260.0) * (x - 260.0));
        paint.Box(x, static_cast<int>(std::lround(top)), x + 1, static_cast<int>(std::lround(top)) + 3);
      }
    if (k.nextHead) test::PaintEllipse(paint, 228, y + 0.5, 12, 10);
    EXPECT_EQ(DotsOfTopSpaceHead(y), k.dot ? 1 : 0);
  }
}

// An eighth in the top space, its stem up, whose flag's tail curls down
// across the top line beside the head, as a grey scan leaves it: where the
// slanting tail crosses the line it makes a blob of a dot's size, but the
// stroke runs on from it up past a dot's height, and the eighth has no
// dot. A dot in the space with no stroke above it stays one.
TEST_F(DotStave, FlagTailAcrossTheTopLineIsNoDot) {
  // The tail's ink per row from 30 rows over the top line to 9 under it
  // (the line's two rows skipped), thin over the line and five pixels wide
  // just under it: first and last column, inclusive.
  constexpr std::array<std::array<int, 3>, 38> kTail{{
      {-30, 207, 216}, {-29, 209, 216}, {-28, 211, 217}, {-27, 212, 218}, {-26, 214, 218}, {-25, 214, 219},
      {-24, 216, 219}, {-23, 216, 219}, {-22, 217, 220}, {-21, 217, 220}, {-20, 218, 220}, {-19, 218, 221},
      {-18, 219, 221}, {-17, 219, 221}, {-16, 219, 221}, {-15, 219, 221}, {-14, 219, 221}, {-13, 219, 221},
      {-12, 219, 221}, {-11, 219, 220}, {-10, 219, 220}, {-9, 218, 220},  {-8, 218, 220},  {-7, 218, 220},
      {-6, 218, 219},  {-5, 217, 219},  {-4, 217, 218},  {-3, 217, 218},  {-2, 216, 218},  {-1, 216, 218},
      {2, 213, 218},   {3, 213, 217},   {4, 212, 217},   {5, 212, 216},   {6, 211, 216},   {7, 211, 215},
      {8, 211, 214},   {9, 211, 213},
  }};
  for (const bool tail : {true, false}) {
    SCOPED_TRACE(tail ? "flag tail" : "dot");
    paint = PagePainter(400, 300);
    SetUp();
    const int y = test::StepRow(135, kBottom, kSpace);
    test::PaintEllipse(paint, 188.5, y + 0.5, 12, 10);
    paint.Box(197, y - 70, 200, y);
    if (tail) {
      for (const auto& [dy, left, right] : kTail) paint.Box(left, kTop + dy, right + 1, kTop + dy + 1);
      // The flag from the stem's end down to the tail.
      for (int row = y - 70; row < kTop - 30; ++row) {
        const int left = 197 + (row - (y - 70)) * 10 / (kTop - 30 - (y - 70));
        paint.Box(left, row, left + 8, row + 1);
      }
    } else {
      test::PaintEllipse(paint, 214.5, y + 1, 5, 5);
    }
    PageAnalysis page;
    page.BuildRuns(paint.Packed());
    EXPECT_EQ(DotsOfHead(page, 135, y), tail ? 0 : 1);
  }
}

TEST(ChordOrder, HighestFirstLeftOnlyWhenStrictlyHigher) {
  StemSlot s;
  s.heads.count = 4;
  // Each side stored from its highest note down, the left side first.
  const int steps[] = {132, 130, 132, 131};
  const int left[] = {1, 1, 0, 0};
  for (int i = 0; i < 4; ++i) {
    s.heads.notes[static_cast<std::size_t>(i)].step = steps[i];
    s.heads.notes[static_cast<std::size_t>(i)].left = left[i];
  }
  std::array<int, kNoteRecords> order{};
  int n = 0;
  RecNoteOrder(s, order, n);
  ASSERT_EQ(n, 4);
  EXPECT_EQ(order[0], 2);  // 132 right before 132 left
  EXPECT_EQ(order[1], 0);
  EXPECT_EQ(order[2], 3);
  EXPECT_EQ(order[3], 1);
  EXPECT_EQ(order[4], -1);
}

// An engraved flag right of a stem at its free end (stem top when dir is 1,
// the row after its bottom when -1): a wedge widening along the stem to 13
// pixels, drawing back to it, and a tail three pixels thick drifting
// outwards; the body runs 36 rows from the end.
void PaintFlag(PagePainter& p, int stemRight, int freeEnd, int dir) {
  for (int k = 0; k < 36; ++k) {
    const int row = dir > 0 ? freeEnd + k : freeEnd - 1 - k;
    if (k < 14) p.Box(stemRight, row, stemRight + 1 + k * 12 / 13, row + 1);
    else if (k < 19) p.Box(stemRight, row, stemRight + 10 - 2 * (k - 14), row + 1);
    if (k >= 16) p.Box(stemRight + 10 + (k - 16) / 3, row, stemRight + 13 + (k - 16) / 3, row + 1);
  }
}

struct ChordPage : ::testing::Test {
  static constexpr int kSpace = 20, kTop = 100, kBottomLine = kTop + 4 * kSpace;
  PagePainter paint{400, 400};
  PageAnalysis page;
  StaveEntry stave = test::MakeStaveEntry(kTop, kSpace, 20, 380);
  StaveParams params;
  void SetUp() override {
    paint.Staff(20, 380, kTop, kSpace, 2);
    test::SeedStaveParams(params, stave, kSpace);
  }
  // A filled head at the stem's upper end, on the given side, the stem
  // running 70 pixels down from it.
  StemSlot HeadAtTop(bool left) {
    const int y = test::StepRow(134, kBottomLine, kSpace);
    const int stemX = 200;
    const double cx = left ? stemX - 11.5 : stemX + 3 + 11.5;
    test::PaintEllipse(paint, cx, y + 0.5, 12, 10);
    paint.Box(stemX, y, stemX + 3, y + 70);
    StemSlot s;
    s.box = {stemX, y, stemX + 3, y + 70};
    NoteRecord& n = s.heads.notes[0];
    n.head = {int(cx) - 12, y - 9, int(cx) + 12, y + 11};
    n.left = left ? 1 : 0;
    n.kind = 1;
    n.step = 134;
    s.heads.count = 1;
    s.heads.filled = 1;
    s.heads.notesRect = n.head;
    return s;
  }
};

// Heads at the upper end of a stem going on down: right of the stem they
// make a stem going down; left of it (a stem going up) they are refused.
TEST_F(ChordPage, HeadsAtTheWrongEndAreRefused) {
  StemSlot down = HeadAtTop(false);
  page.BuildRuns(paint.Packed());
  const NotePassContext c{page, params, 10};
  EXPECT_EQ(RecCompleteChord(c, down), 1);
  EXPECT_EQ(down.heads.direction, 1);
  EXPECT_EQ(down.heads.count, 1);

  StemSlot up = down;
  up.heads.notes[0].left = 1;
  up.heads.notes[0].head.left -= 27;
  up.heads.notes[0].head.right -= 27;
  up.heads.notesRect = up.heads.notes[0].head;
  EXPECT_EQ(RecCompleteChord(c, up), 0);
  EXPECT_EQ(up.heads.count, 0);
}

// A blob left of a stem going down, by its lower end (a rest's head), is
// taken for a head at first and stands between the chord and its flag;
// the chord keeps its one head and the flag is found once the blob goes.
TEST_F(ChordPage, FlagFoundOnceAHeadOnTheWrongSideGoes) {
  StemSlot s = HeadAtTop(false);
  const int y = s.box.top;
  PaintFlag(paint, 203, y + 70, -1);  // the flag at the lower end
  test::PaintEllipse(paint, 188.5, y + 60.5, 12, 10);
  NoteRecord& blob = s.heads.notes[1];
  blob = s.heads.notes[0];
  blob.head = {176, y + 51, 200, y + 71};
  blob.left = 1;
  blob.step = 128;
  s.heads.count = 2;
  s.heads.notesRect = {176, s.heads.notes[0].head.top, s.heads.notes[0].head.right, y + 71};
  page.BuildRuns(paint.Packed());
  const NotePassContext c{page, params, 10};
  ASSERT_EQ(RecCompleteChord(c, s), 1);
  EXPECT_EQ(RecFinishChord(c, s), 0);
  ASSERT_EQ(s.heads.count, 1);
  EXPECT_EQ(s.heads.notes[0].step, 134);
  EXPECT_EQ(s.flagCount, 1);
  EXPECT_EQ(s.flagsRect.bottom, s.box.bottom);  // the flags' box reaches the free end
}

// A note on a stem going up with a dot's ink right of the stem, and a head
// on the wrong side `rise` pixels higher (a blob taken for one); finished,
// the blob set aside.
StemSlot FinishDottedNoteBesideBlob(ChordPage& t, int rise) {
  const int y = test::StepRow(131, ChordPage::kBottomLine, ChordPage::kSpace), stemX = 200;
  test::PaintEllipse(t.paint, stemX - 11.5, y + 0.5, 12, 10);
  t.paint.Box(stemX, y - 70, stemX + 3, y + 1);
  test::PaintEllipse(t.paint, stemX + 10.5, y + 0.5, 5, 5);
  StemSlot s;
  s.box = {stemX, y - 70, stemX + 3, y + 1};
  NoteRecord& n = s.heads.notes[0];
  n.head = {stemX - 24, y - 9, stemX, y + 11};
  n.left = 1;
  n.kind = 1;
  n.step = 131;
  NoteRecord& blob = s.heads.notes[1];
  blob = n;
  blob.head = {stemX + 1, y - rise - 12, stemX + 25, y - rise + 12};
  blob.left = 0;
  blob.step = 131 + 2 * rise / ChordPage::kSpace;
  s.heads.count = 2;
  s.heads.filled = 1;
  s.heads.notesRect = {n.head.left, std::min(n.head.top, blob.head.top), blob.head.right, n.head.bottom};
  t.page.BuildRuns(t.paint.Packed());
  const NotePassContext c{t.page, t.params, 10};
  EXPECT_EQ(RecCompleteChord(c, s), 1);
  RecFinishChord(c, s);
  EXPECT_EQ(s.heads.count, 1);
  EXPECT_EQ(s.heads.notes[0].step, 131);
  return s;
}

// The blob two spaces higher (staff lines thickened on a levelled page):
// its column kept the dot search past the dot. Once the blob goes, the dot
// is found.
TEST_F(ChordPage, DotFoundOnceAHeadOnTheWrongSideGoes) {
  EXPECT_EQ(FinishDottedNoteBesideBlob(*this, 2 * kSpace).dotCount, 1);
}

// The blob in the note's own rows is that ink: the chord's dot search began
// right of it, and once it goes it is still no dot of the note.
TEST_F(ChordPage, BlobSetAsideInTheNotesRowsIsNoDot) { EXPECT_EQ(FinishDottedNoteBesideBlob(*this, 0).dotCount, 0); }

// The row widths right of a stem: staff lines and beams (wider than a fifth
// of the stave), the row after a jump of more than 5 and an unbacked width
// beside them go, and are filled in from the rows around them.
TEST(FlagProfile, CleaningDropsWideRowsAndFillsThem) {
  struct Case {
    const char* name;
    std::vector<int> in, out;
  };
  const Case cases[] = {
      {"a staff line across a plain stem", {2, 2, 2, 30, 30, 2, 2, 2}, {2, 2, 2, 2, 2, 2, 2, 2}},
      {"filled in along a straight line", {2, 2, 30, 8, 8, 8}, {2, 2, 4, 6, 8, 8}},
      {"a width half again above its neighbour goes too", {2, 2, 5, 30, 8, 8, 8}, {2, 2, 3, 5, 6, 8, 8}},
      {"so does one whose other neighbour went", {2, 5, 30, 8, 8, 8}, {8, 8, 8, 8, 8, 8}},
      {"nothing valid after: the last valid width", {4, 4, 4, 30, 6, 12, 12}, {4, 4, 4, 4, 4, 4, 4}},
      {"nothing valid at all", {30, 30}, {0, 0}},
  };
  for (const Case& c : cases) {
    std::vector<int> w = c.in;
    RecCleanWidthProfile(w, 50);
    EXPECT_EQ(w, c.out) << c.name;
  }
}

// Flags by the peaks of the width profile, confirmed along their curved
// body: one at either end; none on a plain stem crossed by staff lines; a
// beam band the grouping left at the free end counts as a flag.
TEST(FlagProfile, FlagsFromTheWidthPeaks) {
  constexpr int kH = 80, kLeft = 200, kRight = 203, kTop = 100, kBottom = 200;
  struct Case {
    const char* name;
    bool atTop;
    int flags;
    std::function<void(PagePainter&)> draw;
  };
  const Case cases[] = {
      {"a flag at the top", true, 1, [](PagePainter& p) { PaintFlag(p, kRight, kTop, 1); }},
      {"a flag at the bottom", false, 1, [](PagePainter& p) { PaintFlag(p, kRight, kBottom, -1); }},
      {"staff lines only", true, 0,
       [](PagePainter& p) {
         for (int y = kTop + 10; y < kBottom; y += 20) p.Box(100, y, 300, y + 2);
       }},
      {"a flag across a staff line", true, 1,
       [](PagePainter& p) {
         PaintFlag(p, kRight, kTop, 1);
         p.Box(100, kTop + 20, 300, kTop + 22);
       }},
      {"a flag whose tail a turned staff line swallows", false, 1,
       [](PagePainter& p) {
         PaintFlag(p, kRight, kBottom, -1);
         // Where the tail leaves the body the line's lower step joins them;
         // a row up it steps again right of the stem, leaving only the
         // body's last ink beside the stem.
         p.Box(100, kBottom - 17, kRight + 13, kBottom - 16);
         p.Box(100, kBottom - 18, 300, kBottom - 17);
         p.Box(kRight + 3, kBottom - 19, 300, kBottom - 18);
       }},
      {"a beam band left at the free end", true, 1, [](PagePainter& p) { p.Box(kRight, kTop, kRight + 60, kTop + 8); }},
      {"a beam band at the other end", false, 0, [](PagePainter& p) { p.Box(kRight, kTop, kRight + 60, kTop + 8); }},
  };
  for (const Case& c : cases) {
    PagePainter paint{400, 320};
    paint.Box(kLeft, kTop, kRight, kBottom);
    c.draw(paint);
    PageAnalysis page;
    page.BuildRuns(paint.Packed());
    RecRect flags;
    EXPECT_EQ(RecCountFlags(page, {kLeft, kTop, kRight, kBottom}, c.atTop, flags, kH), c.flags) << c.name;
    if (c.flags > 0) {
      EXPECT_TRUE(c.atTop ? flags.top >= kTop : flags.bottom <= kBottom) << c.name;
    }
  }
}

// An eighth's flag on a turned page straightened (its width profile as
// measured there, staff height 75): a staff line crosses the flag just
// below its widest row, and the row after the line is still the flag's
// body. The widths filled in over those rows fall off to the stem's; the
// last of them is no second flag.
TEST(FlagProfile, FilledInFallAfterAFlagIsNoSecondFlag) {
  constexpr int kH = 75, kLeft = 200, kRight = 203, kTop = 100, kBottom = 160;
  PagePainter paint{400, 260};
  paint.Box(kLeft, kTop, kRight, kBottom);
  for (int k = 0; k < 16; ++k) paint.Box(kRight, kTop + k, kRight + k * 11 / 15, kTop + k + 1);
  paint.Box(100, kTop + 16, 300, kTop + 18);
  paint.Box(kRight, kTop + 18, kRight + 11, kTop + 19);
  // The tail, apart from the stem.
  for (int k = 19; k < 36; ++k) paint.Box(kRight + 5 + (k - 19) / 3, kTop + k, kRight + 8 + (k - 19) / 3, kTop + k + 1);
  PageAnalysis page;
  page.BuildRuns(paint.Packed());
  RecRect flags;
  EXPECT_EQ(RecCountFlags(page, {kLeft, kTop, kRight, kBottom}, true, flags, kH), 1);
}

// A tenuto whose box meets a neighbour's ledger lines, grown by a tenth of
// the stave height, is withdrawn; one clear of them stays.
TEST(ChordMarks, TenutoAtANeighboursLedgerLinesIsWithdrawn) {
  StemSlot s;
  s.markWord = s.claimFlags = mark::kTenutoBelow | mark::kStaccatoAbove;
  s.claims[9] = {100, 200, 120, 203};  // the tenuto below
  const RecRect ledgers{90, 210, 140, 212};
  EXPECT_EQ(RecClearOverlapFlags(s, {90, 230, 140, 232}, 80), 0);
  EXPECT_EQ(s.markWord & mark::kTenutoBelow, mark::kTenutoBelow);
  EXPECT_EQ(RecClearOverlapFlags(s, ledgers, 80), 1);
  EXPECT_EQ(s.markWord, mark::kStaccatoAbove);
  EXPECT_EQ(s.claimFlags, mark::kStaccatoAbove);
}

// A one-note chord: head box and step, the stem's box, the head's side.
StemSlot OneNote(RecRect stem, RecRect head, int step, bool left, int kind = 1) {
  StemSlot s;
  s.box = stem;
  NoteRecord& n = s.heads.notes[0];
  n.head = head;
  n.step = step;
  n.left = left ? 1 : 0;
  n.kind = kind;
  s.heads.count = 1;
  s.heads.notesRect = head;
  s.heads.filled = kind;
  return s;
}

// A chord whose one head, left of its stem, has an accidental in front.
StemSlot ChordWithSign(int step, int code, RecRect sign) {
  StemSlot s = OneNote({200, 100, 203, 180}, {176, 170, 200, 190}, step, true);
  s.heads.notes[0].accidentalCode = code;
  s.heads.notes[0].accidental = sign;
  return s;
}

// The vertical stroke of a sharp in front of a chord, taken for a stem of its
// own: that stem goes, the chord keeps its sharp. A stroke standing clear of
// the sharp is left alone. A beamed stem with its head, close before the
// chord, is no sign's stroke: the flat read off it and the chord's head at
// its foot goes, and the stem keeps its length and head.
TEST(StemPairs, AccidentalStrokeTakenForAStemIsRemoved) {
  constexpr int H = 80;
  StemSlot chord = ChordWithSign(130, kAccSharp, {150, 150, 168, 205});
  StemSlot stroke = OneNote({160, 150, 163, 205}, {163, 170, 187, 190}, 130, false);
  int o = -1;
  EXPECT_EQ(RecCompareStemNotes(chord, stroke, o, H), 1);
  EXPECT_EQ(o, 0);  // the other one, the stroke
  StemSlot clear = OneNote({100, 60, 103, 180}, {103, 170, 127, 190}, 130, false);
  EXPECT_EQ(RecCompareStemNotes(chord, clear, o, H), 0);
  EXPECT_EQ(clear.heads.count, 1);

  StemSlot flat = ChordWithSign(142, kAccFlat, {158, 110, 176, 192});
  StemSlot beamed = OneNote({160, 110, 163, 180}, {136, 170, 160, 190}, 142, true);
  beamed.beams[0].rightLines = 2;
  EXPECT_EQ(RecCompareStemNotes(flat, beamed, o, H), 0);
  EXPECT_EQ(beamed.heads.count, 1);
  EXPECT_EQ(beamed.box.top, 110);
  EXPECT_LE(flat.heads.notes[0].accidentalCode, 0);
}

// A flag reaching over the next stem's hollow head takes it; a filled head
// under it stays.
TEST(StemPairs, FlagTakesAHollowHeadOnly) {
  constexpr int H = 80;
  StemSlot flagged = OneNote({100, 60, 103, 150}, {76, 140, 100, 160}, 128, true);
  flagged.flagCount = 1;
  flagged.flagsRect = {100, 60, 140, 110};
  StemSlot hollow = OneNote({150, 40, 153, 120}, {126, 90, 150, 110}, 134, true, 0);
  hollow.heads.count = 2;
  hollow.heads.notes[1] = hollow.heads.notes[0];
  hollow.heads.notes[1].head = {126, 20, 150, 40};
  hollow.heads.notes[1].step = 138;
  hollow.heads.notesRect = {126, 20, 150, 110};
  hollow.box = {150, 20, 153, 120};
  int o = -1;
  EXPECT_EQ(RecCompareFlagsWithStem(flagged, hollow, o, H), 0);
  EXPECT_EQ(hollow.heads.count, 1);
  EXPECT_EQ(hollow.heads.notes[0].step, 138);
  StemSlot filled = OneNote({150, 20, 153, 120}, {126, 90, 150, 110}, 134, true, 1);
  EXPECT_EQ(RecCompareFlagsWithStem(flagged, filled, o, H), 0);
  EXPECT_EQ(filled.heads.count, 1);
}

// The same across two staves: a sharp of one stave's chord reaching over
// the gap was taken by the other stave for a stem; that stem goes, from
// the stave below or the stave above, and a stem clear of it stays.
TEST(StemPairs, AccidentalStrokeTakenForAStemOfTheOtherStave) {
  constexpr int H = 80;
  for (const bool chordAbove : {true, false}) {
    SCOPED_TRACE(chordAbove ? "chord in the upper stave" : "chord in the lower stave");
    auto upper = std::make_unique<StaveRecord>(), lower = std::make_unique<StaveRecord>();
    upper->params.height = lower->params.height = H;
    StaveRecord& chordStave = chordAbove ? *upper : *lower;
    StaveRecord& strokeStave = chordAbove ? *lower : *upper;
    StemSlot chord = OneNote({200, 100, 203, 180}, {176, 170, 200, 190}, 130, true);
    chord.heads.notes[0].accidentalCode = kAccSharp;
    chord.heads.notes[0].accidental = {150, 150, 168, 205};
    chordStave.stems[chordStave.stemCount++] = chord;
    strokeStave.stems[strokeStave.stemCount++] = OneNote({400, 60, 403, 180}, {403, 170, 427, 190}, 130, false);
    strokeStave.stems[strokeStave.stemCount++] = OneNote({160, 150, 163, 205}, {163, 170, 187, 190}, 130, false);
    RecCheckCrossStaveStems(*upper, *lower);
    ASSERT_EQ(chordStave.stemCount, 1u);
    EXPECT_EQ(chordStave.stems[0].heads.notes[0].accidentalCode, kAccSharp);
    ASSERT_EQ(strokeStave.stemCount, 1u);
    EXPECT_EQ(strokeStave.stems[0].box.left, 400);
  }
}

// The chord with one ledger line whose box is `ledgers`.
StemSlot WithLedgers(StemSlot s, const RecRect& ledgers) {
  s.heads.ledgerCount = 1;
  s.heads.ledgerRect = ledgers;
  return s;
}

// A chord with a tenuto under it, its box 100..120 by 200..203.
StemSlot TenutoBelowChord() {
  StemSlot s = OneNote({105, 100, 108, 190}, {81, 180, 105, 198}, 128, true);
  s.markWord = s.claimFlags = mark::kTenutoBelow;
  s.claims[9] = {100, 200, 120, 203};
  return s;
}

// A tenuto under a chord of the upper stave that meets the ledger lines of
// a chord of the lower stave is withdrawn, though the chords stand apart.
TEST(StemPairs, TenutoAtTheOtherStavesLedgerLinesIsWithdrawn) {
  auto upper = std::make_unique<StaveRecord>(), lower = std::make_unique<StaveRecord>();
  upper->params.height = lower->params.height = 80;
  const StemSlot above = TenutoBelowChord();
  const StemSlot below =
      WithLedgers(OneNote({137, 215, 140, 300}, {113, 215, 137, 235}, 140, true), {90, 210, 140, 212});
  upper->stems[upper->stemCount++] = above;
  lower->stems[lower->stemCount++] = below;
  RecCheckCrossStaveStems(*upper, *lower);
  ASSERT_EQ(upper->stemCount, 1u);
  ASSERT_EQ(lower->stemCount, 1u);
  EXPECT_EQ(upper->stems[0].markWord, 0);
}

// Finishing a chord looks for its marks again: the tenutos a neighbour's
// ledger lines explain are withdrawn once more from the finished chords, in
// the stave (where the chords stand within a stave height) and across it.
TEST(StemPairs, TenutosAtLedgerLinesStayWithdrawnFromFinishedChords) {
  auto upper = std::make_unique<StaveRecord>(), lower = std::make_unique<StaveRecord>();
  upper->params.height = lower->params.height = 80;
  const StemSlot ledgers =
      WithLedgers(OneNote({167, 100, 170, 230}, {143, 215, 167, 235}, 120, true), {112, 210, 170, 212});
  StemSlot far = ledgers;  // the same chord more than a stave height off
  far.box.left += 400, far.box.right += 400, far.heads.notesRect.left += 400, far.heads.notesRect.right += 400;
  far.heads.ledgerRect.left -= 100;  // its ledger lines' box reaching back
  // Slots stand right to left.
  upper->stems[upper->stemCount++] = far;
  upper->stems[upper->stemCount++] = TenutoBelowChord();
  EXPECT_EQ(RecClearNeighbourTenutos(*upper, 80), 0);
  EXPECT_EQ(upper->stems[1].markWord, mark::kTenutoBelow);
  upper->stems[0] = ledgers;
  EXPECT_EQ(RecClearNeighbourTenutos(*upper, 80), 1);
  EXPECT_EQ(upper->stems[1].markWord, 0);
  EXPECT_EQ(upper->stems[1].claimFlags, 0);
  // Across the staves every pair is taken.
  upper->stems[1] = TenutoBelowChord();
  upper->stemCount = 2;
  upper->stems[0] = far;
  lower->stems[lower->stemCount++] = ledgers;
  EXPECT_EQ(RecClearCrossStaveTenutos(*upper, *lower), 1);
  EXPECT_EQ(upper->stems[1].markWord, 0);
}

TEST(StemPairs, OverlappingAccidentalsStayWithOneChord) {
  constexpr int H = 80;
  StemSlot a = OneNote({200, 100, 203, 180}, {176, 170, 200, 190}, 130, true);
  StemSlot b = OneNote({230, 100, 233, 180}, {206, 170, 230, 190}, 130, true);
  a.heads.notes[0].accidentalCode = b.heads.notes[0].accidentalCode = kAccFlat;
  a.heads.notes[0].accidental = {150, 150, 170, 195};
  b.heads.notes[0].accidental = {155, 152, 172, 196};
  RecUpdateSymbolRect(a);
  EXPECT_EQ(a.extent.left, 150);
  EXPECT_EQ(RecDropSharedAccidentals(a, b, H), 1);
  EXPECT_EQ(a.heads.notes[0].accidentalCode, -1);
  EXPECT_EQ(a.extent.left, 176);  // the chord's box no longer holds the sign
  EXPECT_EQ(b.heads.notes[0].accidentalCode, kAccFlat);
  b.heads.notes[0].accidental = {100, 152, 130, 196};  // side by side
  a.heads.notes[0].accidentalCode = kAccFlat;
  EXPECT_EQ(RecDropSharedAccidentals(a, b, H), 0);
}

// Finishing: a chord of filled and hollow heads keeps the filled ones; a
// stem of at most 3H/8 goes whatever its notes; the stem is cut to its heads.
TEST_F(ChordPage, FinishingKeepsFilledHeadsAndDropsShortStems) {
  page.BuildRuns(paint.Packed());
  const NotePassContext c{page, params, 10};
  StemSlot mixed = OneNote({200, 60, 203, 190}, {176, 160, 200, 180}, 129, true, 1);
  mixed.heads.count = 2;
  mixed.heads.notes[1] = mixed.heads.notes[0];
  mixed.heads.notes[1].head = {176, 140, 200, 160};
  mixed.heads.notes[1].step = 131;
  mixed.heads.notes[1].kind = 0;
  mixed.heads.notesRect = {176, 140, 200, 180};
  EXPECT_EQ(RecFinishChord(c, mixed), 0);
  ASSERT_EQ(mixed.heads.count, 1);
  EXPECT_EQ(mixed.heads.notes[0].kind, 1);
  EXPECT_EQ(mixed.box.bottom, 180);
  EXPECT_EQ(mixed.extent.bottom, 180);  // the chord's box follows the cut stem
  StemSlot shortStem = OneNote({200, 150, 203, 180}, {176, 170, 200, 190}, 129, true);
  EXPECT_EQ(RecFinishChord(c, shortStem), 1);
}

}  // namespace
}  // namespace qv::rec
