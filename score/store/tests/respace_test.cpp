#include <gtest/gtest.h>

#include <span>
#include <vector>

#include "score/store/blocks.h"
#include "score/store/cursors.h"
#include "score/store/record_fields.h"
#include "score/store/records.h"
#include "score/store/refit.h"
#include "score/store/respace.h"
#include "score/store/signatures.h"
#include "score/store/tests/store_fixture.h"

namespace qv {
namespace {

constexpr int kStaffWidth = 2300;  // the fixture's staves
constexpr int kClefCode = 1;

// One system of staves 2300 wide and 80 high; records are appended with
// their boxes and remembered by offset.
struct Respace : ::testing::Test, test::StoreFixture {
  explicit Respace(std::initializer_list<int> positions = {0, 1}) {
    BuildSystem(positions);
    SetStaffRects(0);
  }
  // Appends a record to staff `staff` with the box left..right; its offset.
  int Add(int staff, RecordTag tag, int left, int right) {
    Open(0, 0, 0, staff);
    const int offset = RecordBytes();
    std::uint8_t* r = Append(tag);
    if (StoHasRect(r))
      PutRect(r, record_field::kBox, Rect16{static_cast<std::int16_t>(left), 0, static_cast<std::int16_t>(right), 40});
    if (StoTagIs(r, kTagClef)) r[clef_field::kCode] = kClefCode;
    return offset;
  }
  std::uint8_t* Rec(int staff, int offset) {
    Open(3, 0, 0, staff);
    return store->cursors[3].pStaff + kStaffHeaderSize + offset;
  }
  int Left(int staff, int offset) { return GetRect(Rec(staff, offset), record_field::kBox).left; }
  int Right(int staff, int offset) { return GetRect(Rec(staff, offset), record_field::kBox).right; }
};

// Clef, key, two chords, a barline, two chords, a barline: the same music
// on two staves, one column of records per x.
struct TwoStaves : Respace {
  struct Staff {
    int clef, key, chord1, stem1, chord2, bar1, chord3, chord4, bar2;
  };
  std::vector<Staff> staves;
  TwoStaves() {
    for (int k = 0; k < 2; ++k) {
      Staff s{};
      s.clef = Add(k, kTagClef, 10, 60);
      s.key = Add(k, kTagKysg, 70, 90);
      s.chord1 = Add(k, kTagVrte, 150, 190);
      s.stem1 = Add(k, kTagStem, 160, 170);
      s.chord2 = Add(k, kTagVrte, 300, 340);
      s.bar1 = Add(k, kTagBarl, 600, 604);
      s.chord3 = Add(k, kTagVrte, 700, 740);
      s.chord4 = Add(k, kTagVrte, 900, 940);
      s.bar2 = Add(k, kTagBarl, 1200, 1204);
      staves.push_back(s);
    }
  }
  std::vector<int> Columns(int k) {
    const Staff& s = staves[static_cast<std::size_t>(k)];
    std::vector<int> lefts;
    for (int off : {s.chord1, s.stem1, s.chord2, s.bar1, s.chord3, s.chord4, s.bar2}) lefts.push_back(Left(k, off));
    return lefts;
  }
};

TEST_F(TwoStaves, AWiderKeyPushesTheMusicOfEveryStaffAlikeSoColumnsStayInLine) {
  const std::vector<int> before = Columns(0);
  ASSERT_EQ(before, Columns(1));
  // Five sharps in the top staff now reach over its first chord.
  PutRect(Rec(0, staves[0].key), record_field::kBox, Rect16{70, 0, 170, 40});

  Open(0, 0, 0, 1);
  ASSERT_EQ(StoAlignSignaturesInSystem(store, 0), 1);
  EXPECT_EQ(StoGetStaffIndex(store, 0), 1);  // the cursor's staff is back

  const std::vector<int> top = Columns(0), bottom = Columns(1);
  EXPECT_EQ(top, bottom);  // every chord, stem and barline in one column
  EXPECT_EQ(Left(0, staves[0].key), Left(1, staves[1].key));
  EXPECT_LT(Right(0, staves[0].key), Left(0, staves[0].chord1));  // clear of the key
  for (std::size_t i = 0; i < top.size(); ++i) {
    EXPECT_GE(top[i], before[i]) << i;  // the music only makes room
    EXPECT_LE(top[i], kStaffWidth) << i;
    if (i > 0) {
      EXPECT_LT(top[i - 1], top[i]) << i;  // in order
    }
  }
  // Each chord keeps its stem where it was inside it.
  EXPECT_NEAR(Left(0, staves[0].stem1) - Left(0, staves[0].chord1), 10, 1);
  // The clef at the start stays.
  EXPECT_EQ(Left(0, staves[0].clef), 10);

  // Nothing more to do a second time.
  const std::vector<int> settled = Columns(0);
  ASSERT_EQ(StoAlignSignaturesInSystem(store, 0), 1);
  EXPECT_EQ(Columns(0), settled);
}

TEST_F(TwoStaves, KeysOfAMeasureAreLinedUpAtTheRightmost) {
  PutRect(Rec(1, staves[1].key), record_field::kBox, Rect16{80, 0, 100, 40});
  Open(0, 0, 0, 0);
  StoAlignSignaturesInSystem(store, 0);
  EXPECT_EQ(Left(0, staves[0].key), 80);
  EXPECT_EQ(Left(1, staves[1].key), 80);
  EXPECT_EQ(Columns(0), Columns(1));
}

// The staves are 80 high: a quarter of that is the room a signature keeps.
TEST_F(TwoStaves, AKeyTouchingTheChordAfterItGetsRoomOneAQuarterOfTheStaffAwayIsLeft) {
  const struct {
    int keyRight;
    bool moves;
  } cases[] = {{145, true}, {149, true}, {130, false}, {100, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.keyRight);
    for (int k = 0; k < 2; ++k) {
      const TwoStaves::Staff& s = staves[static_cast<std::size_t>(k)];
      PutRect(Rec(k, s.key), record_field::kBox, Rect16{70, 0, static_cast<std::int16_t>(c.keyRight), 40});
      PutRect(Rec(k, s.chord1), record_field::kBox, Rect16{150, 0, 190, 40});
      PutRect(Rec(k, s.stem1), record_field::kBox, Rect16{160, 0, 170, 40});
    }
    Open(0, 0, 0, 0);
    ASSERT_EQ(StoAlignSignaturesInSystem(store, 0), 1);
    const int clearance = Left(0, staves[0].chord1) - Right(0, staves[0].key);
    if (c.moves) {
      EXPECT_GE(clearance, 20);
    } else {
      EXPECT_EQ(Left(0, staves[0].chord1), 150);
      EXPECT_EQ(Left(0, staves[0].key), 70);
    }
    EXPECT_EQ(Columns(0), Columns(1));
  }
}

TEST_F(TwoStaves, ASectionThatHoldsItsSignaturesLeavesThemWhereTheyStand) {
  const struct {
    std::uint8_t options, hold;
    bool aligned;
  } cases[] = {
      {0x00, kHoldChanged, true}, {0x40, kHoldChanged, false},  {0x80, kHoldChanged, false},
      {0x10, kHoldChanged, true}, {0x10, kHoldInserted, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.options));
    PutRect(Rec(0, staves[0].key), record_field::kBox, Rect16{70, 0, 90, 40});
    PutRect(Rec(1, staves[1].key), record_field::kBox, Rect16{80, 0, 100, 40});
    Open(0, 0, 0, 0);
    store->cursors[0].pSection[layout::kSectionOptions] = c.options;
    EXPECT_EQ(StoAlignSignaturesUnlessHeld(store, 0, c.hold), c.aligned ? 1 : 0);
    EXPECT_EQ(Left(0, staves[0].key), c.aligned ? 80 : 70);
  }
}

struct OneStaff : Respace {
  OneStaff() : Respace({0}) {}
};

TEST_F(OneStaff, AClosingBarlineMovesByTheGrowthAndTheSignaturesBehindItFollow) {
  const int chord = Add(0, kTagVrte, 500, 540);
  const int bar = Add(0, kTagBarl, 1000, 1004);
  const int key = Add(0, kTagKysg, 1010, 1030);
  const int time = Add(0, kTagTmsg, 1040, 1060);
  Open(0, 0, 0, 0);
  RespaceRange r;
  r.a = 0;
  r.b = 1000;
  r.c = 0;
  r.d = 1100;
  ASSERT_EQ(StoRespaceStaff(store, 0, r), 1);
  EXPECT_EQ(Left(0, bar), 1100);
  EXPECT_EQ(Left(0, key), 1110);
  EXPECT_EQ(Left(0, time), 1140);
  EXPECT_EQ(Left(0, chord), 550);  // scaled by 1100 / 1000
}

TEST_F(OneStaff, AGapTakingTheWholeLeftZoneLeavesItAsItIs) {
  const int left = Add(0, kTagVrte, 10, 30);
  const int right = Add(0, kTagVrte, 1500, 1540);
  Open(0, 0, 0, 0);
  RespaceRange r;
  r.b = r.d = kStaffWidth;
  r.zone = r.split = 40;
  r.gap = 400;  // the left share reaches past x = 40: its factor falls below 0.001
  ASSERT_EQ(StoRespaceStaff(store, 0, r), 1);
  EXPECT_EQ(Left(0, left), 10);
  EXPECT_GT(Left(0, right), 1500);
  EXPECT_LE(Right(0, right), kStaffWidth);
}

TEST_F(OneStaff, ASpannerEndWithoutItsStartInTheStaffStays) {
  const int chord = Add(0, kTagVrte, 500, 540);
  const int end = Add(0, kTagCresEnd, 0, 0);
  Set16(Rec(0, end), 8, 700);
  Set16(Rec(0, end), 10, 4242);  // no start with this link
  Open(0, 0, 0, 0);
  RespaceRange r;
  r.b = 1000;
  r.d = 2000;
  ASSERT_EQ(StoRespaceStaff(store, 0, r), 1);
  EXPECT_EQ(Left(0, chord), 1000);
  EXPECT_EQ(Get16(Rec(0, end), 8), 700);
  EXPECT_EQ(Get16(Rec(0, end), 10), 4242);
}

TEST_F(OneStaff, AWiderClefChangeIsMovedClearAndTheMeasureAfterItCompressed) {
  const int chord1 = Add(0, kTagVrte, 100, 140);
  const int clef = Add(0, kTagClef, 130, 180);  // overlaps the chord before it
  Rec(0, clef)[clef_field::kCode] = kClefCode | clef_field::kChange;
  const int chord2 = Add(0, kTagVrte, 190, 230);
  const int chord3 = Add(0, kTagVrte, 400, 440);
  const int bar = Add(0, kTagBarl, 600, 604);
  const int after = Add(0, kTagVrte, 700, 740);
  Open(0, 0, 0, 0);
  StoSetCurrentRecord(store, 0, clef);
  ASSERT_EQ(StoMakeRoomAroundRecord(store, 0), 1);
  EXPECT_EQ(StoGetCurrentRecordOffset(store, 0), clef);
  EXPECT_GE(Left(0, clef), Right(0, chord1));   // clear of the chord before
  EXPECT_GT(Left(0, chord2), Right(0, clef));   // and of the one after
  EXPECT_LT(Left(0, chord2), Left(0, chord3));  // order kept
  EXPECT_LT(Right(0, chord3), Left(0, bar));    // still inside the measure
  EXPECT_EQ(Left(0, bar), 600);                 // the barline stays
  EXPECT_EQ(Left(0, after), 700);               // the next measure too
  EXPECT_EQ(Left(0, chord1), 100);
}

// Records the notes whose ties re-spacing asks the editor to lay again.
struct RecordingTieShaping : TieShaping {
  std::vector<std::vector<int>> calls;
  bool RefitTiesOfNotes(ScoreStore*, int, std::span<const int> notes) override {
    calls.emplace_back(notes.begin(), notes.end());
    return true;
  }
};

// Two tied chords in each of two measures.
struct TiedMeasures : OneStaff {
  struct Tie {
    int firstNote, start, secondNote, end;
  };
  Tie early{}, late{};
  RecordingTieShaping shaping;
  TieShaping* before = StoTieShaping();
  TiedMeasures() {
    early = AddTie(100, 300);
    Add(0, kTagBarl, 600, 604);
    late = AddTie(700, 900);
    StoSetTieShaping(&shaping);
  }
  ~TiedMeasures() override { StoSetTieShaping(before); }
  // A chord with its stem and note, then its tie record.
  int AddNote(int x, RecordTag tie, int tieLeft, int tieRight) {
    Add(0, kTagVrte, x, x + 40);
    Add(0, kTagStem, x + 10, x + 20);
    const int note = Add(0, kTagNote, 0, 0);
    const int curve = Add(0, tie, tieLeft, tieRight);
    for (std::size_t i = 0; i < 4; ++i)
      Set16(Rec(0, curve), 22 + 4 * i, tieLeft + (tieRight - tieLeft) * static_cast<int>(i) / 3);
    return note;
  }
  Tie AddTie(int from, int to) {
    Tie t{};
    t.firstNote = AddNote(from, kTagTieb, from + 20, to + 20);
    t.start = t.firstNote + Rec(0, t.firstNote)[record_field::kLength];
    t.secondNote = AddNote(to, kTagTieEnd, from + 20, to + 20);
    t.end = t.secondNote + Rec(0, t.secondNote)[record_field::kLength];
    return t;
  }
};

TEST_F(TiedMeasures, TheNotesOfTheTiesThatMovedAreHandedToTheEditorToLayTheirTiesAgain) {
  Open(0, 0, 0, 0);
  RespaceRange r;
  r.a = 650;  // the second measure only
  r.b = r.d = 1200;
  r.c = 800;
  ASSERT_EQ(StoRespaceStaff(store, 0, r), 1);
  ASSERT_EQ(shaping.calls.size(), 1u);
  EXPECT_EQ(shaping.calls[0], (std::vector<int>{late.firstNote, late.secondNote}));

  // Nothing tied in the range: the editor is not asked.
  shaping.calls.clear();
  r.a = 1000;
  ASSERT_EQ(StoRespaceStaff(store, 0, r), 1);
  EXPECT_TRUE(shaping.calls.empty());
}

TEST_F(TiedMeasures, WithoutAnEditorTiesAreScaledWithTheirNotes) {
  StoSetTieShaping(nullptr);
  Open(0, 0, 0, 0);
  RespaceRange r;
  r.b = 1000;
  r.d = 2000;
  ASSERT_EQ(StoRespaceStaff(store, 0, r), 1);
  EXPECT_EQ(Left(0, late.start), 1440);  // 720 x 2
  EXPECT_EQ(Right(0, late.end), 1840);
  EXPECT_EQ(GetS16(Rec(0, early.start), 22), 240);
}

// A hairpin is a start and an end record carrying one box; lines such as
// a crescendo line store their end from their start.
TEST_F(OneStaff, HairpinsAndLinesFollowTheirChordsWhereverTheRangeCutsThem) {
  struct Case {
    const char* what;
    int hairpinLeft, hairpinRight;
    RespaceRange range;
    int wantLeft, wantRight;
  };
  RespaceRange gap;  // a gap of 200 opened at x = 1000
  gap.b = gap.d = kStaffWidth;
  gap.zone = gap.split = 1000;
  gap.gap = 200;
  RespaceRange wide = gap;  // more than the whole left zone
  wide.zone = wide.split = 300;
  wide.gap = 1600;
  RespaceRange measure;  // the part of a measure after a wider clef squeezed
  measure.a = 400;
  measure.b = measure.d = 1200;
  measure.c = 600;
  const Case cases[] = {
      // left by the left factor (0.905), right by the right one (0.919)
      {"across the gap", 500, 1500, gap, 452, 1565},
      {"left of a gap wider than its zone", 100, 250, wide, 100, 250},
      {"into the next measure", 800, 1500, measure, 900, 1500},
      {"before the range", 100, 300, measure, 100, 300},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Open(0, 0, 0, 0);
    const int start = Add(0, kTagDyna, c.hairpinLeft, c.hairpinRight);
    const int end = Add(0, kTagDynaEnd, c.hairpinLeft, c.hairpinRight);
    Open(0, 0, 0, 0);
    ASSERT_EQ(StoRespaceStaff(store, 0, c.range), 1);
    EXPECT_EQ(Left(0, start), c.wantLeft);
    EXPECT_EQ(Right(0, start), c.wantRight);
    EXPECT_EQ(Left(0, end), c.wantLeft);  // both records keep one box
    EXPECT_EQ(Right(0, end), c.wantRight);
    Open(0, 0, 0, 0);
    StoSetCurrentRecord(store, 0, start);
    StoDeleteBytes(store, 0, Rec(0, start)[record_field::kLength] + Rec(0, end)[record_field::kLength]);
  }
}

TEST_F(OneStaff, ALineEndPastTheRangeStaysWhenItsStartMoves) {
  constexpr int kLink = 77, kStartLeft = 800, kEndAt = 1500;
  const int start = Add(0, kTagCres, kStartLeft, kStartLeft + 40);
  Set16(Rec(0, start), record_field::kLinkId, kLink);
  const int end = Add(0, kTagCresEnd, 0, 0);
  Set16(Rec(0, end), 8, kEndAt - kStartLeft);
  Set16(Rec(0, end), 10, kLink);
  Open(0, 0, 0, 0);
  RespaceRange r;
  r.a = 400;
  r.b = r.d = 1200;
  r.c = 600;
  ASSERT_EQ(StoRespaceStaff(store, 0, r), 1);
  EXPECT_EQ(Left(0, start), 900);
  EXPECT_EQ(Left(0, start) + GetS16(Rec(0, end), 8), kEndAt);
}

}  // namespace
}  // namespace qv

namespace qv {
namespace {

// A tied pair of chords: stem boxes at x 500 and 800 (staff 100..180 on
// the page, left edge 100), notes on the middle line.
struct TiedPair : Respace {
  int stem1 = 0, note1 = 0, stem2 = 0, note2 = 0, tieStart = 0, tieEnd = 0;
  TiedPair() {
    Add(0, kTagVrte, 496, 504);
    stem1 = Add(0, kTagStem, 496, 504);
    note1 = Add(0, kTagNote, 0, 0);
    tieStart = Add(0, kTagTieb, 500, 800);
    Add(0, kTagVrte, 796, 804);
    stem2 = Add(0, kTagStem, 796, 804);
    note2 = Add(0, kTagNote, 0, 0);
    tieEnd = Add(0, kTagTieEnd, 500, 800);
    for (int n : {note1, note2}) Rec(0, n)[note_field::kStep] = 132;
    for (int t : {tieStart, tieEnd}) Set16(Rec(0, t), curve_field::kId, 7);
    Open(0, 0, 0, 0);
  }
};

TEST_F(TiedPair, TheTieAnchorFollowsStemDirectionAndHeadSide) {
  struct Case {
    std::uint8_t direction, placement;
    int x;
  } cases[] = {
      {stem_field::kUp, note_field::kRightOfStem, 100 + 496 + (80 + 2) / 4 + 1},
      {stem_field::kUp, note_field::kLeftOfStem, 100 + 496 + (80 + 2) / 4 - 1},
      {stem_field::kDown, note_field::kRightOfStem, 100 + 496 + 1},
  };
  for (const Case& c : cases) {
    Rec(0, stem1)[stem_field::kDirection] = c.direction;
    Rec(0, note1)[note_field::kPlacement] = c.placement;
    Open(0, 0, 0, 0);
    const Point16 p = StoGetTieAnchor(store, 0, stem1, note1);
    EXPECT_EQ(p.x, c.x) << int{c.direction} << " " << int{c.placement};
    EXPECT_EQ(p.y, 180 - (80 * 4) / 8);  // step 132: the middle line
  }
}

TEST_F(TiedPair, ARescaledStaffLaysItsTiesBetweenTheirNotes) {
  std::uint8_t* staffBlock = store->cursors[0].pStaff;
  PutRect(staffBlock, layout::kStaffRect, Rect16{100, 100, 2400, 200});
  ASSERT_EQ(StoScaleStaffHeight(store, 0, 20), 1);
  const Point16 from = StoGetTieAnchor(store, 0, stem1, note1), to = StoGetTieAnchor(store, 0, stem2, note2);
  for (int t : {tieStart, tieEnd}) {
    const std::uint8_t* r = Rec(0, t);
    EXPECT_EQ(GetS16(r, curve_field::kPointX[0]), from.x - 100);
    EXPECT_EQ(GetS16(r, curve_field::kPointY[0]), from.y - 100);
    EXPECT_EQ(GetS16(r, curve_field::kPointX[3]), to.x - 100);
    EXPECT_EQ(GetS16(r, curve_field::kPointY[3]), to.y - 100);
  }
}

}  // namespace
}  // namespace qv
