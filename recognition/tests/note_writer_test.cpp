#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <span>
#include <string>
#include <vector>

#include "recognition/options.h"
#include "recognition/writers/note_writer.h"
#include "score/store/notes.h"
#include "score/store/records.h"
#include "score/store/store.h"
#include "score/store/tests/store_fixture.h"
#include "stave_fixture.h"

namespace qv::rec {
namespace {

// One staff at (100, 100) .. (2400, 180): lines 20 pixels apart, the bottom
// line (step 128) at y 180, the top (step 136) at y 100.
struct NoteStaff : test::StoreFixture {
  NoteStaff() {
    BuildSystem({0});
    SetStaffRects(0);
    entry = fixture::LevelStave(100, 20, 100, 2400);
    params.entry = &entry;
  }
  struct Written {
    std::vector<std::string> tags;
    std::vector<int> steps;
    std::vector<const std::uint8_t*> notes;
    const std::uint8_t* stem = nullptr;
  };
  Written Read() {
    Open(0, 0, 0, 0);
    Written w;
    std::uint8_t* recs = StoGetStaffRecords(store, 0);
    for (int off = 0; off < RecordBytes(); off += StoGetRecordLength(recs + off)) {
      w.tags.emplace_back(reinterpret_cast<const char*>(recs + off), 4);
      if (StoTagIs(recs + off, kTagNote)) {
        w.steps.push_back(recs[off + 9]);
        w.notes.push_back(recs + off);
      }
      if (StoTagIs(recs + off, kTagStem)) w.stem = recs + off;
    }
    return w;
  }
  // The page x the drawing starts a written stem's chord from.
  int StemX(const Written& w) {
    qv::Rect16 staff{};
    EXPECT_TRUE(StoGetStaffRect(store, 0, staff));
    return staff.left + static_cast<std::int16_t>(Get16(w.stem, record_field::kBox)) +
           static_cast<std::int16_t>(Get16(w.stem, record_field::kXOffset));
  }
  StaveEntry entry;
  StaveParams params;
};

// A head 20 wide around x centred on the step's line or space.
NoteRecord Head(int step, int left, int kind = 1) {
  NoteRecord n;
  n.step = step;
  const int y = RecStepToY(step, 100, 180);
  n.head = RecRect{left, y - 8, left + 20, y + 8};
  n.kind = kind;
  return n;
}

StemSlot Chord(std::initializer_list<NoteRecord> notes, int direction, RecRect stem) {
  StemSlot s;
  s.box = stem;
  s.heads.direction = direction;
  s.heads.filled = 0;
  RecRect all{};
  bool first = true;
  for (const NoteRecord& n : notes) {
    s.heads.notes[static_cast<std::size_t>(s.heads.count++)] = n;
    s.heads.filled |= n.kind;
    if (first) all = n.head;
    all = RecRect{std::min(all.left, n.head.left), std::min(all.top, n.head.top), std::max(all.right, n.head.right),
                  std::max(all.bottom, n.head.bottom)};
    first = false;
  }
  s.heads.notesRect = all;
  return s;
}

TEST(NoteWriting, StepsMapToStaffRows) {
  struct Case {
    int step, y;
  } cases[] = {{128, 180}, {136, 100}, {132, 140}, {129, 170}, {126, 200}, {140, 60}};
  for (const Case& c : cases) EXPECT_EQ(RecStepToY(c.step, 100, 180), c.y) << c.step;
}

TEST(NoteWriting, ValueCodeFollowsHeadsFlagsAndTheBeamAwayFromTheHeads) {
  struct Case {
    const char* what;
    int whole, filled, flags, direction, beamEnd, beamLines, expected;
  } cases[] = {
      {"stemless hollow", 1, 0, 0, 0, -1, 0, 2},
      {"hollow with flags", 0, 0, 2, 0, -1, 0, 3},
      {"quarter", 0, 1, 0, 0, -1, 0, 4},
      {"two flags", 0, 1, 2, 0, -1, 0, 6},
      {"stem up, one beam line on top", 0, 1, 0, 0, 0, 1, 5},
      {"stem down, two lines below", 0, 1, 0, 1, 1, 2, 6},
      {"a beam at the heads' end is not this stem's", 0, 1, 0, 0, 1, 2, 4},
  };
  for (const Case& c : cases) {
    StemSlot s;
    s.whole = c.whole;
    s.heads.filled = c.filled;
    s.flagCount = c.flags;
    s.heads.direction = c.direction;
    if (c.beamEnd >= 0) {
      // The lines counted at the stem; the segment measured beside it may
      // run on under a neighbour's further lines and counts none.
      s.beams[static_cast<std::size_t>(c.beamEnd)].rightLines = c.beamLines;
      StemEndRecord& e = s.ends[static_cast<std::size_t>(c.beamEnd)];
      e.present = 1;
      e.lines = 3;
    }
    EXPECT_EQ(RecChordValueCode(RecStemSummary(s)), c.expected) << c.what;
  }
}

TEST(NoteWriting, MarkWordFieldsLandInTheirBytes) {
  struct Case {
    int shift, value;
    std::uint8_t articulations, ornaments;
  } cases[] = {
      {mark_shift::kBowing, 1, 0, 64},    {mark_shift::kBowing, 2, 0, 128},   {mark_shift::kBowing, 3, 0, 64},
      {mark_shift::kFermata, 1, 0, 2},    {mark_shift::kFermata, 2, 0, 3},    {mark_shift::kAccent, 1, 8, 0},
      {mark_shift::kAccent, 3, 12, 0},    {mark_shift::kSoftAccent, 1, 2, 0}, {mark_shift::kTenuto, 2, 48, 0},
      {mark_shift::kStaccato, 1, 128, 0}, {mark_shift::kStaccato, 2, 192, 0},
  };
  for (const Case& c : cases) {
    std::array<std::uint8_t, kStemRecordSize> stem{};
    RecApplyMarkWord(stem, c.value << c.shift);
    EXPECT_EQ(stem[kStemArticulationByte], c.articulations) << c.shift << " " << c.value;
    EXPECT_EQ(stem[kStemOrnamentByte], c.ornaments) << c.shift << " " << c.value;
  }
  // Bits already there stay.
  std::array<std::uint8_t, kStemRecordSize> stem{};
  stem[kStemArticulationByte] = 1;
  stem[kStemOrnamentByte] = 4;
  RecApplyMarkWord(stem, 1 << mark_shift::kStaccato);
  EXPECT_EQ(stem[kStemArticulationByte], 129);
  EXPECT_EQ(stem[kStemOrnamentByte], 4);
}

TEST(NoteWriting, ChordIsWrittenFromItsStemEndNoteWithEveryStep) {
  struct Case {
    const char* what;
    int direction;
  } cases[] = {{"stem down", 1}, {"stem up", 0}};
  for (const Case& c : cases) {
    NoteStaff f;
    // Heads at steps 130, 132, 134 left of a stem at x 620.
    StemSlot s = Chord({Head(130, 600), Head(134, 600), Head(132, 600)}, c.direction,
                       c.direction ? RecRect{620, 110, 622, 220} : RecRect{620, 60, 622, 160});
    f.Open(0, 0, 0, 0);
    EXPECT_EQ(RecWriteStemSlot(f.store, s, f.params, 0), 3) << c.what;
    EXPECT_EQ(s.written, 1);
    const NoteStaff::Written w = f.Read();
    std::vector<int> steps = w.steps;
    std::sort(steps.begin(), steps.end());
    EXPECT_EQ(steps, (std::vector<int>{130, 132, 134})) << c.what;
    ASSERT_NE(w.stem, nullptr);
    EXPECT_EQ(w.stem[stem_field::kValue], 4);
    EXPECT_EQ(w.stem[stem_field::kDirection] & 0x0F, c.direction ? 4 : 8) << c.what;
    // Heads on one side: no position value.
    EXPECT_EQ(Get16(w.stem, record_field::kXOffset), 0);
  }
}

TEST(NoteWriting, HeadsOnBothSidesGiveThePositionValue) {
  NoteStaff f;
  // A second: the lower head right of the down stem at 620..622.
  StemSlot s = Chord({Head(132, 600), Head(131, 622)}, 1, RecRect{620, 130, 622, 220});
  f.Open(0, 0, 0, 0);
  ASSERT_EQ(RecWriteStemSlot(f.store, s, f.params, 0), 2);
  const NoteStaff::Written w = f.Read();
  ASSERT_NE(w.stem, nullptr);
  EXPECT_EQ(Get16(w.stem, record_field::kXOffset), 621 - 600);
}

// The drawing puts an up stem's line a head's width right of the chord's x
// and the heads left of it a unit right of x: a second on an up stem keeps
// its stem line and its left head where they were printed.
TEST(NoteWriting, UpStemSecondIsDrawnWherePrinted) {
  constexpr int kUnit = (80 + 16) / 32, kHead = 20;
  NoteStaff f;
  StemSlot s = Chord({Head(132, 600), Head(131, 617)}, 0, RecRect{617, 60, 620, 150});
  s.heads.notes[0].left = 1;
  f.Open(0, 0, 0, 0);
  ASSERT_EQ(RecWriteStemSlot(f.store, s, f.params, 0), 2);
  const NoteStaff::Written w = f.Read();
  ASSERT_NE(w.stem, nullptr);
  const int x = f.StemX(w);
  EXPECT_EQ(x + kHead, 617);  // the stem line
  EXPECT_EQ(x + kUnit, 600);  // the head left of it
}

// A beamed stem's record ends at its beam's outer edge as found at that end,
// which the group's layout keeps; otherwise at the stem's own end.
TEST(NoteWriting, BeamedStemEndsAtItsBeamsOuterEdge) {
  struct Case {
    const char* what;
    bool beamed;
    int end, lines, expectTop;
  } cases[] = {{"beamed at its upper end", true, 0, 2, 48},
               {"not beamed", false, 0, 2, 60},
               {"beam end unknown", true, -1, 2, 60},
               {"no lines at that end", true, 0, 0, 60}};
  for (const Case& c : cases) {
    NoteStaff f;
    StemSlot s = Chord({Head(130, 600)}, 0, RecRect{618, 60, 620, 160});
    s.beams[0].rightLines = c.lines;
    s.beams[0].outer = 48;
    RecStemBeam beam;
    beam.beamed = c.beamed;
    beam.rightLines = c.lines;
    beam.end = c.end;
    f.Open(0, 0, 0, 0);
    qv::Rect16 staff{};
    ASSERT_TRUE(StoGetStaffRect(f.store, 0, staff));
    ASSERT_EQ(RecWriteStemSlot(f.store, s, f.params, 0, beam), 1) << c.what;
    const NoteStaff::Written w = f.Read();
    ASSERT_NE(w.stem, nullptr);
    EXPECT_EQ(static_cast<std::int16_t>(Get16(w.stem, record_field::kBox + 2)), c.expectTop - staff.top) << c.what;
  }
}

// The beam's edge runs through its outer stems' measured edges, from the
// first stem's left edge to the last one's right; one stem keeps its slope.
TEST(NoteWriting, GroupBeamLineRunsThroughTheOuterStemsEdges) {
  BeamAttachment a, b, c, none;
  a.rightLines = b.leftLines = b.rightLines = c.leftLines = 1;
  a.outer = 50, b.outer = 20, c.outer = 30, a.thickness = 6, a.slope = 0.5;
  const RecBeamStem stems[] = {{RecRect{98, 0, 102, 90}, &a},
                               {RecRect{148, 0, 152, 90}, &b},
                               {RecRect{198, 0, 202, 90}, &c},
                               {RecRect{250, 0, 254, 90}, &none}};
  RecBeamLine line;
  ASSERT_TRUE(RecGroupBeamLine(std::span(stems, 3), line));
  EXPECT_EQ(line.x1, 98);
  EXPECT_EQ(line.x2, 202);
  EXPECT_EQ(line.y1, 50);  // 50.4: the middle stem's edge does not bend it
  EXPECT_EQ(line.y2, 30);
  EXPECT_EQ(line.thickness, 6);
  ASSERT_TRUE(RecGroupBeamLine(std::span(stems, 1), line));
  EXPECT_EQ(line.y2, 50 + 1);
  EXPECT_FALSE(RecGroupBeamLine(std::span(stems + 3, 1), line));
}

// The group's first stem is written with a beam record that holds the
// printed line, marked for the group's layout; without it none is made.
TEST(NoteWriting, FirstStemOfAGroupGetsABeamRecordWithThePrintedLine) {
  for (const bool printed : {true, false}) {
    NoteStaff f;
    StemSlot s = Chord({Head(130, 600)}, 0, RecRect{618, 60, 620, 160});
    s.beams[0].rightLines = 1;
    s.beams[0].outer = 48;
    RecStemBeam beam;
    beam.beamed = true;
    beam.rightLines = 1;
    beam.end = 0;
    if (printed) beam.pageLine = RecBeamLine{610, 48, 720, 36, 6};
    f.Open(0, 0, 0, 0);
    qv::Rect16 staff{};
    ASSERT_TRUE(StoGetStaffRect(f.store, 0, staff));
    ASSERT_EQ(RecWriteStemSlot(f.store, s, f.params, 0, beam), 1);
    const NoteStaff::Written w = f.Read();
    const auto at = std::find(w.tags.begin(), w.tags.end(), "stem");
    ASSERT_NE(at, w.tags.end());
    ASSERT_NE(at + 1, w.tags.end());
    if (!printed) {
      EXPECT_EQ(std::count(w.tags.begin(), w.tags.end(), "beam"), 0);
      continue;
    }
    ASSERT_EQ(*(at + 1), "beam");
    const std::uint8_t* record = w.stem + StoGetRecordLength(w.stem);
    EXPECT_EQ(record[beam_field::kLevels] & beam_field::kSlopeMask, kBeamFromPage | beam_field::kSlopeUp);
    EXPECT_EQ(static_cast<std::int16_t>(Get16(record, beam_field::kLeftY)), 48 - staff.top);
    EXPECT_EQ(static_cast<std::int16_t>(Get16(record, beam_field::kRightY)), 36 - staff.top);
    const qv::Rect16 box = GetRect(record, record_field::kBox);
    EXPECT_EQ(box,
              (qv::Rect16{static_cast<std::int16_t>(610 - staff.left), static_cast<std::int16_t>(36 - staff.top),
                          static_cast<std::int16_t>(720 - staff.left), static_cast<std::int16_t>(54 - staff.top)}));
    EXPECT_NE(Get16(record, beam_field::kId), 0);
  }
}

TEST(NoteWriting, AccidentalDistanceIsHeldToOneByteAndNoAccidentalLeavesTheBytes) {
  NoteStaff f;
  NoteRecord sharp = Head(130, 600);
  sharp.accidentalCode = 2;
  sharp.accidental = RecRect{600 - 260, 140, 600 - 250, 170};
  StemSlot s = Chord({sharp, Head(134, 600)}, 0, RecRect{620, 60, 622, 160});
  f.Open(0, 0, 0, 0);
  ASSERT_EQ(RecWriteStemSlot(f.store, s, f.params, 0), 2);
  const NoteStaff::Written w = f.Read();
  ASSERT_EQ(w.notes.size(), 2u);
  for (const std::uint8_t* n : w.notes) {
    if (n[note_field::kStep] == 130) {
      EXPECT_EQ(n[note_field::kAccidental], 2);
      EXPECT_EQ(Get16(n, note_field::kAccidentalOffset), 255);  // 260 pixels held at the byte's top, not wrapped to 4
    } else {
      EXPECT_EQ(n[note_field::kAccidental], 0);
      EXPECT_EQ(Get16(n, note_field::kAccidentalOffset), 0);
    }
  }
}

// The chord drawing puts a head left of an up stem one staff unit right of
// the stem record's x (its right edge on the stem line's right edge), a
// head right of a down stem at x; an accidental at x minus its distance.
// Either way the head and its accidental land where they were printed.
TEST(NoteWriting, ChordIsDrawnWhereItsHeadsAndAccidentalsWerePrinted) {
  constexpr int kUnit = (80 + 16) / 32;  // the staff is 80 high
  const struct {
    const char* what;
    int direction;
    RecRect stem;
    int headFromX;
  } cases[] = {{"stem up", 0, RecRect{617, 60, 620, 150}, kUnit}, {"stem down", 1, RecRect{600, 130, 603, 220}, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    NoteStaff f;
    NoteRecord sharp = Head(130, 600);
    sharp.accidentalCode = 2;
    sharp.accidental = RecRect{580, 140, 594, 170};
    StemSlot s = Chord({sharp}, c.direction, c.stem);
    f.Open(0, 0, 0, 0);
    ASSERT_EQ(RecWriteStemSlot(f.store, s, f.params, 0), 1);
    const NoteStaff::Written w = f.Read();
    ASSERT_NE(w.stem, nullptr);
    ASSERT_EQ(w.notes.size(), 1u);
    const int x = f.StemX(w);
    EXPECT_EQ(x + c.headFromX, 600);
    EXPECT_EQ(x - Get16(w.notes[0], note_field::kAccidentalOffset), 580);
  }
}

// A chord takes the document's articulation playback values (staccato,
// tenuto, fermata, accent) from its settings block, so the marks read play
// as the document says; a block too short to hold them leaves the bytes.
TEST(NoteWriting, ChordTakesTheDocumentsArticulationPlayback) {
  std::vector<std::uint8_t> settings(110, 0);
  const std::array<std::uint8_t, 4> values{60, 30, 40, 20};
  std::copy(values.begin(), values.end(), settings.begin() + 104);
  const struct {
    const char* what;
    std::size_t size;
    std::array<std::uint8_t, 4> want;
  } cases[] = {{"a full settings block", 110, values}, {"a short block", 100, {0, 0, 0, 0}}};
  for (const auto& c : cases) {
    NoteStaff f;
    StemSlot s = Chord({Head(130, 600)}, 0, RecRect{620, 60, 622, 160});
    s.markWord = 1 << 10;  // a staccato above
    f.Open(0, 0, 0, 0);
    ASSERT_EQ(RecWriteStemSlot(f.store, s, f.params, 0, {},
                               RecArticulationPlayback(std::span<const std::uint8_t>(settings.data(), c.size))),
              1)
        << c.what;
    const NoteStaff::Written w = f.Read();
    ASSERT_NE(w.stem, nullptr);
    EXPECT_NE(w.stem[stem_field::kArticulations] & stem_field::kStaccatoBits, 0) << c.what;
    for (std::size_t i = 0; i < 4; ++i)
      EXPECT_EQ(w.stem[stem_field::kPlayFirst + i], c.want[i]) << c.what << " byte " << i;
  }
}

TEST(NoteWriting, NothingWrittenWithoutAStaffOrHeads) {
  NoteStaff f;
  StemSlot empty;
  f.Open(0, 0, 0, 0);
  EXPECT_EQ(RecWriteStemSlot(f.store, empty, f.params, 0), 0);
  EXPECT_EQ(empty.written, 0);
  StemSlot one = Chord({Head(130, 600)}, 0, RecRect{620, 60, 622, 160});
  f.Open(0, 0, -1, -1);
  StoCloseSystem(f.store, 0);
  EXPECT_EQ(RecWriteStemSlot(f.store, one, f.params, 0), 0);
  EXPECT_EQ(one.written, 0);
  EXPECT_TRUE(f.Read().steps.empty());
}

TEST(NoteWriting, EngineWritesEachSlotOnce) {
  NoteStaff f;
  CLocalizer engine;
  StaveRecord* r = engine.GetStave(0);
  r->params.entry = &f.entry;
  r->stems[0] = Chord({Head(130, 600)}, 0, RecRect{620, 60, 622, 160});
  r->stems[1] = Chord({Head(133, 800, 0)}, 0, RecRect{820, 40, 822, 140});
  r->stemCount = 2;
  f.Open(0, 0, -1, -1);
  StoCloseSystem(f.store, 0);
  EXPECT_EQ(RecWriteRecognisedNotes(engine, f.store), 2);
  EXPECT_EQ(RecWriteRecognisedNotes(engine, f.store), 0);
  const NoteStaff::Written w = f.Read();
  EXPECT_EQ(w.steps, (std::vector<int>{130, 133}));
  RecClearEngine(engine);
}

TEST(NoteWriting, ChordBeyondTheStoreLimitKeepsWhatFits) {
  NoteStaff f;
  // Ten heads alternating sides from step 124 up: the store keeps eight.
  StemSlot s;
  s.box = RecRect{620, 40, 622, 240};
  s.heads.filled = 1;
  for (int i = 0; i < 10; ++i) {
    NoteRecord n = Head(124 + i, i % 2 ? 622 : 600);
    s.heads.notes[static_cast<std::size_t>(s.heads.count++)] = n;
  }
  s.heads.notesRect = RecRect{600, 30, 642, 250};
  f.Open(0, 0, 0, 0);
  EXPECT_EQ(RecWriteStemSlot(f.store, s, f.params, 0), qv::kMaxNotesInStem);
  EXPECT_EQ(s.written, 1);
  std::vector<int> steps = f.Read().steps;
  std::sort(steps.begin(), steps.end());
  EXPECT_EQ(steps, (std::vector<int>{124, 125, 126, 127, 128, 129, 130, 131}));
}

TEST(NoteWriting, CrossStaffNotesAreMarked) {
  struct Case {
    int staveOffset, crossStaff;
    std::uint8_t mark;
  } cases[] = {{0, 0, 0}, {0, 1, 16}, {0, -1, 32}, {1, -1, 16}, {-1, 0, 32}};
  for (const Case& c : cases) {
    NoteStaff f;
    NoteRecord n = Head(130, 600);
    n.crossStaff = c.crossStaff;
    StemSlot s = Chord({n}, 0, RecRect{620, 60, 622, 160});
    f.Open(0, 0, 0, 0);
    ASSERT_EQ(RecWriteStemSlot(f.store, s, f.params, c.staveOffset), 1);
    const NoteStaff::Written w = f.Read();
    ASSERT_EQ(w.notes.size(), 1u);
    EXPECT_EQ(w.notes[0][note_field::kPlacement] & 0x30, c.mark) << c.staveOffset << " " << c.crossStaff;
  }
}

TEST(NoteWriting, ChordTheStoreRefusesIsNotTriedAgain) {
  NoteStaff f;
  CLocalizer engine;
  StaveRecord* r = engine.GetStave(0);
  r->params.entry = &f.entry;
  // A fifth stem at one x: the vertical holds four.
  for (int i = 0; i <= qv::kMaxStemsInVertical; ++i)
    r->stems[static_cast<std::size_t>(i)] = Chord({Head(128 + i, 600)}, 0, RecRect{620, 60, 622, 160});
  r->stemCount = qv::kMaxStemsInVertical + 1;
  f.Open(0, 0, -1, -1);
  StoCloseSystem(f.store, 0);
  EXPECT_EQ(RecWriteRecognisedNotes(engine, f.store), qv::kMaxStemsInVertical);
  EXPECT_EQ(r->stems[qv::kMaxStemsInVertical].written, 1);
  EXPECT_EQ(RecWriteRecognisedNotes(engine, f.store), 0);
  EXPECT_EQ(f.Read().steps.size(), static_cast<std::size_t>(qv::kMaxStemsInVertical));
  RecClearEngine(engine);
}

}  // namespace
}  // namespace qv::rec
