#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "score/store/cursors.h"
#include "score/store/geometry.h"
#include "score/store/notes.h"
#include "score/store/record_fields.h"
#include "score/store/record_tags.h"
#include "score/store/records.h"
#include "score/store/records/marks.h"
#include "score/store/records/spans.h"
#include "score/store/records/stem.h"
#include "score/store/spanning.h"
#include "score/store/store_types.h"
#include "score_check.h"
#include "store_fixture.h"

namespace qv {
namespace {

struct FakePerformance : PerformanceLink {
  bool EnsurePartTrack(ScoreHeaderBuffer*, ScoreStore*, int, int) override { return true; }
  std::uint16_t RebuildTrackEvents(ScoreHeaderBuffer*, ScoreStore*, const TrackEventRequest& r) override {
    requests.push_back(r);
    return static_cast<std::uint16_t>(500 + requests.size());
  }
  bool BeginMidiEdit(ScoreHeaderBuffer*, ScoreStore*) override { return true; }
  int OutputRowCount() override { return 1; }
  int PortOfRow(int) override { return 0; }
  int RowOfPort(int) override { return 0; }
  void UpdateMidiForObjectRange(ScoreStore*, int, int first, int last) override { ranges.push_back({first, last}); }
  void UpdateMidiForStaff(ScoreStore*, int, int, int, int staff) override { staves.push_back(staff); }
  int DynamicVelocity(int code) override { return 10 + code; }
  int TempoMarkBpm(int code) override { return 40 + code; }
  int SlurSetting() override { return 77; }
  std::vector<TrackEventRequest> requests;
  std::vector<std::pair<int, int>> ranges;
  std::vector<int> staves;
};

struct SpanFixture : test::OneStaffFixture {
  Point16 Page(int x, int y) const { return {x + staff.left, y + staff.top}; }
  int Insert(int type, int x0, int x1, bool whole = false) {
    const Point16 p[2] = {Page(x0, 10), Page(x1, 30)};
    return StoInsertSpanningSymbol(store, p, type, 3, true, whole, false);
  }
};

TEST(SpanningPairs, SlurTakesItsSpanAndVoiceFromTwoSelectedChords) {
  FakePerformance perf;
  StoSetPerformanceLink(&perf);
  struct Case {
    int secondVoice;
    bool secondSelected;
    int result;  // 0: refused, else the voice written
  } cases[] = {{0, false, 0}, {0, true, 1000}, {2, true, -1}};
  for (const Case& c : cases) {
    SpanFixture f;
    test::AddChord(f.store, 200, 0, {120}, true);
    test::AddChord(f.store, 400, c.secondVoice, {124}, c.secondSelected);
    const int before = f.RecordBytes();
    const int pair = f.Insert(kTypeSlur, 190, 400);
    if (c.result == 0) {
      EXPECT_EQ(pair, -1);
      EXPECT_EQ(f.RecordBytes(), before);  // nothing left behind
      continue;
    }
    ASSERT_NE(pair, -1);
    const int start = pair & 0xffff, end = pair >> 16;
    EXPECT_TRUE(StoTagIs(f.rec(start), kTagSlur));
    EXPECT_TRUE(StoTagIs(f.rec(end), kTagSlurEnd));
    EXPECT_LT(start, end);
    for (int off : {start, end}) {
      EXPECT_EQ(GetRect(f.rec(off), 8).left, 196);   // the first chord's left edge
      EXPECT_EQ(GetRect(f.rec(off), 8).right, 404);  // the last chord's right edge
      EXPECT_EQ(GetS16(f.rec(off), pair_field::kVoice), c.result == 1000 ? 0 : -1);
      EXPECT_EQ(f.rec(off)[19], 77);
      EXPECT_EQ(f.rec(off)[18], 3);
    }
    EXPECT_EQ(Get16(f.rec(start), record_field::kLinkId), Get16(f.rec(end), record_field::kLinkId));
    EXPECT_EQ(test::ScoreProblem(f.store), "");
  }
  StoSetPerformanceLink(nullptr);
}

TEST(SpanningPairs, EndOnTheStaffEndLandsBeforeTheFinalBarline) {
  SpanFixture f;
  const int endX = StoGetRecordX(f.store, 0, f.RecordBytes());
  ASSERT_TRUE(StoInsertRecordAtX(f.store, 0, endX - 40, 32, 1));  // the final barline
  const int barline = StoGetCurrentRecordOffset(f.store, 0);
  const int barLeft = GetS16(f.rec(barline), record_field::kBoxLeft);
  // A hairpin without the chord rule (section option bit 3) and a trill.
  for (int type : {kTypeHairpin, kTypeTrill}) {
    f.store->cursors[0].pSection[layout::kSectionOptions] = type == kTypeHairpin ? 8 : 0;
    const int pair = f.Insert(type, 100, endX - 2 * (type == kTypeHairpin ? 4 : 0));
    ASSERT_NE(pair, -1) << type;
    const int end = pair >> 16;
    EXPECT_TRUE(StoTagIs(f.rec(end + 22), kTagBarl)) << type;  // the end sits right before it
    EXPECT_EQ(GetS16(f.rec(barline + 44 * (type == kTypeTrill ? 2 : 1)), 8), barLeft) << type;
  }
  // The hairpin went below the staff: 7 to 9 staff spaces.
  const Rect16 below{static_cast<std::int16_t>(f.staff.left + 150), static_cast<std::int16_t>(f.staff.top + 150),
                     static_cast<std::int16_t>(f.staff.left + 160), static_cast<std::int16_t>(f.staff.top + 160)};
  const int pair = StoFindSpanningPair(f.store, below, kTypeHairpin);
  ASSERT_NE(pair, -1);
  EXPECT_EQ(GetRect(f.rec(pair >> 16), 8).top, 7 * 20);
  EXPECT_EQ(GetRect(f.rec(pair & 0xffff), 8).bottom, 9 * 20);
  EXPECT_EQ(test::ScoreProblem(f.store), "");
}

// A hairpin below the staff stands 7 to 9 of the staff's own line spacings
// down: the staff's height over its gaps, however many lines it has.
TEST(SpanningPairs, HairpinsKeepTheSpacingOfTheirStaff) {
  const struct Case { int lines, spacing; } cases[] = {{0, 20}, {5, 20}, {4, 27}, {3, 40}};
  for (const Case& c : cases) {
    SpanFixture f;
    // One staff size (c.lines lines, 80 high) that the staff's layout entry names.
    Set16(f.store->scoreRecord.data(), 0, 1);
    Set16(f.store->scoreRecord.data(), 2, c.lines);
    Set16(f.store->scoreRecord.data(), 4, 80);
    f.store->cursors[0].pSection[layout::kSectionOptions] = 8;
    const int pair = f.Insert(kTypeHairpin, 100, 300);
    ASSERT_NE(pair, -1) << c.lines;
    for (int off : {pair & 0xffff, pair >> 16}) {
      EXPECT_EQ(GetRect(f.rec(off), 8).top, 7 * c.spacing) << c.lines;
      EXPECT_EQ(GetRect(f.rec(off), 8).bottom, 9 * c.spacing) << c.lines;
    }
  }
}

TEST(SpanningPairs, RefusalsAndRepeats) {
  SpanFixture f;
  EXPECT_NE(f.Insert(kTypeTie, 100, 200), -1);
  EXPECT_EQ(f.Insert(kTypeTie, 100, 200), -1);  // a second tie at the same place
  EXPECT_EQ(f.Insert(18, 100, 200), -1);        // not a pair type
  EXPECT_EQ(f.Insert(48, 100, 200), -1);
  f.store->cursors[0].pSection[layout::kSectionOptions] = 8;  // slurs without the chord rule
  EXPECT_NE(f.Insert(kTypeSlur, 300, 400), -1);
  EXPECT_NE(f.Insert(kTypeSlur, 300, 400), -1);  // slurs may double
  StoCloseStaff(f.store, 0);
  EXPECT_EQ(f.Insert(kTypeTie, 500, 600), -1);  // not at staff level
}

TEST(SpanningPairs, PartnersFoundDeletedAndMoved) {
  SpanFixture f;
  const int cres = f.Insert(46, 100, 300);
  ASSERT_NE(cres, -1);
  // The line mark's end is a "^" record: its offset counts from the start.
  const int cresStart = cres & 0xffff, cresEnd = (cres >> 16) + 84;  // the tie goes between them
  EXPECT_TRUE(StoTagIs(f.rec(cres >> 16), kTagCresEnd));
  EXPECT_EQ(StoGetRecordX(f.store, 0, cres >> 16), 300);
  EXPECT_EQ(Get16(f.rec(cres >> 16), span_field::kPartLink), Get16(f.rec(cresStart), span_field::kLinkId));
  ASSERT_NE(f.Insert(kTypeTie, 120, 220), -1);

  ObjSetActiveHeaderBuffer(f.header.get());
  auto pageRect = [&](int l, int r) {
    return Rect16{static_cast<std::int16_t>(f.staff.left + l), static_cast<std::int16_t>(f.staff.top),
                  static_cast<std::int16_t>(f.staff.left + r), static_cast<std::int16_t>(f.staff.top + 40)};
  };
  const int tieNow = StoFindSpanningPair(nullptr, pageRect(150, 160), kTypeTie);
  ASSERT_NE(tieNow, -1);
  EXPECT_TRUE(StoTagIs(f.rec(tieNow & 0xffff), kTagTieb));
  EXPECT_EQ(StoFindSpanningPair(nullptr, pageRect(900, 960), kTypeTie), -1);
  struct Probe {
    int offset;
    int expected;
  } probes[] = {{tieNow >> 16, tieNow},
                {tieNow & 0xffff, tieNow},
                {cresStart, cresEnd << 16 | cresStart},
                {cresEnd, -1},
                {0, -1}};
  for (const Probe& p : probes) {
    StoSetCurrentRecord(f.store, 0, p.offset);
    EXPECT_EQ(StoFindSpanPartner(nullptr), p.expected) << p.offset;
  }
  StoCloseStaff(f.store, 0);
  EXPECT_EQ(StoFindSpanPartner(nullptr), 0);
  f.Open(0, 0, 0, 0);

  // Deleting the crescendo takes both records; the tie moves down by both.
  const int before = f.RecordBytes();
  const int cresNow = StoFindSpanningPair(f.store, Rect16{-1, -1, -1, static_cast<std::int16_t>(cresStart)}, 46);
  EXPECT_EQ(StoDeleteSpanningSymbol(f.store, pageRect(100, 110), 46), cresNow);
  EXPECT_EQ(f.RecordBytes(), before - 46);
  const int tieAfter = StoFindSpanningPair(f.store, pageRect(150, 160), kTypeTie);
  EXPECT_EQ(tieAfter & 0xffff, (tieNow & 0xffff) - 26);
  EXPECT_EQ(tieAfter >> 16, (tieNow >> 16) - 26);
  // Moving the tie leaves one pair at the new corners.
  EXPECT_NE(StoMoveSpanningSymbol(f.store, pageRect(150, 160), kTypeTie, 5, false), -1);
  EXPECT_EQ(StoFindSpanningPair(f.store, pageRect(120, 140), kTypeTie), -1);
  const int moved = StoFindSpanningPair(f.store, pageRect(155, 156), kTypeTie);
  ASSERT_NE(moved, -1);
  EXPECT_EQ(f.rec(moved & 0xffff)[18], 5);
  EXPECT_EQ(StoMoveSpanningSymbol(f.store, pageRect(900, 960), kTypeTie, 5, false), -1);
  EXPECT_EQ(test::ScoreProblem(f.store), "");
  ObjSetActiveHeaderBuffer(nullptr);
}

// A notched pedal line from 100 to 700 (staff x) with its parts numbered.
struct PedalFixture : SpanFixture {
  int line = -1;
  PedalFixture() {
    staff = Rect16{100, 100, 2400, 180};
    PutRect(block(), layout::kStaffRect, staff);
    const int pair = Insert(kTypePedalLine, 100, 700);
    line = pair & 0xffff;
    f_end = pair >> 16;
    rec(line)[span_field::kPedalStyle] = span_field::kPedalNotched;
    rec(f_end)[span_field::kPartStyle] = span_field::kPedalNotched;
    StoNumberSpanParts(store, line);
  }
  int f_end = -1;
  std::vector<int> Offsets() {
    std::vector<int> out;
    for (int off : StoSpanParts(store, 0, line))
      out.push_back(off == line ? -1 : Get16(rec(off), span_field::kPartOffset));
    return out;
  }
  std::vector<std::uint8_t> Bytes() { return {rec(0), rec(0) + RecordBytes() + 18}; }
  int PedalRecords() {
    int n = 0;
    for (int off = 0; off <= RecordBytes(); off += rec(off)[4])
      n += StoTagIs(rec(off), kTagPedd) || StoTagIs(rec(off), kTagPeddEnd);
    return n;
  }
};

TEST(PedalPoints, AddedPointsAreNumberedSortedAndFiledByTheirX) {
  PedalFixture f;
  ASSERT_GE(f.line, 0);
  EXPECT_EQ(Get16(f.rec(f.line), span_field::kPartCount), 2);
  EXPECT_EQ(Get16(f.rec(f.f_end), span_field::kPartSequence), 1);
  f.Append(kTagDyns);  // a record after the line, which must not move into it
  // Out of order: each point lands between its neighbours in the staff.
  for (int offset : {400, 200}) EXPECT_GE(StoAddPedalPoint(f.store, f.line, offset), 0) << offset;
  EXPECT_EQ(f.Offsets(), (std::vector<int>{-1, 200, 400, 600}));
  const std::vector<int> parts = StoSpanParts(f.store, 0, f.line);
  ASSERT_EQ(parts.size(), 4u);
  EXPECT_EQ(Get16(f.rec(f.line), span_field::kPartCount), 4);
  for (std::size_t n = 1; n < parts.size(); ++n) {
    const std::uint8_t* p = f.rec(parts[n]);
    EXPECT_TRUE(StoTagIs(p, kTagPeddEnd));
    EXPECT_EQ(Get16(p, span_field::kPartSequence), n);
    EXPECT_EQ(Get16(p, span_field::kPartLink), Get16(f.rec(f.line), span_field::kLinkId));
    EXPECT_EQ(p[span_field::kPartStyle], span_field::kPedalNotched);
    EXPECT_EQ(StoGetRecordX(f.store, 0, parts[n]), 100 + f.Offsets()[n]);
    if (n > 1) {
      EXPECT_GT(StoGetRecordX(f.store, 0, parts[n]), StoGetRecordX(f.store, 0, parts[n - 1]));
    }
  }
  EXPECT_EQ(test::ScoreProblem(f.store), "");
  EXPECT_EQ(StoFindPedalPointAt(f.store, f.line, 100 + 205, 10), 1);
  EXPECT_EQ(StoFindPedalPointAt(f.store, f.line, 100 + 300, 10), -1);
  EXPECT_EQ(StoFindPedalPointAt(f.store, f.line, 100 + 600, 10), -1);  // the end is no change point

  // Refused: too near an end or another point, a slanted line, no line.
  const std::vector<std::uint8_t> before = f.Bytes();
  struct Case {
    int start, offset;
    const char* why;
  } refused[] = {{f.line, 10, "at the start"},    {f.line, 590, "at the end"}, {f.line, 700, "past the end"},
                 {f.line, 410, "on a point"},     {f.line, -50, "before it"},  {0, 300, "on the staff begin"},
                 {f.f_end + 32, 300, "on a part"}};
  for (const Case& c : refused) EXPECT_EQ(StoAddPedalPoint(f.store, c.start, c.offset), -1) << c.why;
  f.rec(f.line)[span_field::kPedalStyle] = span_field::kPedalSlanted;
  EXPECT_EQ(StoAddPedalPoint(f.store, f.line, 300), -1);
  f.rec(f.line)[span_field::kPedalStyle] = span_field::kPedalNotched;
  EXPECT_EQ(f.Bytes(), before);
}

TEST(PedalPoints, AStartOrPointUnderAChordIsFiledBeforeIt) {
  // Pressed under a chord's head, the pedal acts as that chord sounds.
  SpanFixture f;
  const int first = test::AddChord(f.store, 300, 0, {124});
  test::AddChord(f.store, 500, 0, {124});
  const int pair = f.Insert(kTypePedalLine, 302, 700);
  ASSERT_NE(pair, -1);
  const int line = pair & 0xffff;
  EXPECT_EQ(line, first);
  EXPECT_EQ(GetRect(f.rec(line), 8).left, 302);  // drawn where it was pressed
  f.rec(line)[span_field::kPedalStyle] = span_field::kPedalNotched;
  StoNumberSpanParts(f.store, line);
  const int point = StoAddPedalPoint(f.store, line, 500 + 2 - 302);
  ASSERT_GE(point, 0);
  EXPECT_TRUE(StoTagIs(f.rec(point + 16), kTagVrte));
  EXPECT_EQ(StoGetRecordX(f.store, 0, point + 16), 500);
  EXPECT_EQ(test::ScoreProblem(f.store), "");
}

TEST(PedalPoints, DeletingPointsKeepsTheLineWhole) {
  PedalFixture f;
  for (int offset : {200, 400}) ASSERT_GE(StoAddPedalPoint(f.store, f.line, offset), 0);
  // Deleting a point keeps the line and renumbers the rest.
  EXPECT_EQ(StoDeletePedalPoint(f.store, f.line, 3), -1);
  EXPECT_GE(StoDeletePedalPoint(f.store, f.line, 1), 0);
  EXPECT_EQ(f.Offsets(), (std::vector<int>{-1, 400, 600}));
  EXPECT_EQ(Get16(f.rec(f.line), span_field::kPartCount), 3);
  EXPECT_EQ(test::ScoreProblem(f.store), "");
  // Deleting the line takes every part with it; what follows moves down.
  f.Append(kTagDyns);
  const int dynamic = f.RecordBytes() - 18;
  EXPECT_GE(StoAddPedalPoint(f.store, f.line, 300), 0);
  const int pair =
      StoDeleteSpanningSymbol(f.store, Rect16{-1, -1, -1, static_cast<std::int16_t>(f.line)}, kTypePedalLine);
  ASSERT_NE(pair, -1);
  EXPECT_EQ(f.PedalRecords(), 0);
  EXPECT_TRUE(StoTagIs(f.rec(dynamic + 16 - 22 - 3 * 16), kTagDyns));
  EXPECT_EQ(test::ScoreProblem(f.store), "");
}

TEST(SingleMarks, InsertSetAndDeleteOnTheGivenStore) {
  FakePerformance perf;
  StoSetPerformanceLink(&perf);
  SpanFixture f;
  SpanFixture other;  // the active score is another one
  ObjSetActiveHeaderBuffer(other.header.get());
  struct Case {
    int type, code, byteValue, bpm;
  } cases[] = {{kTypeDynamics, 8, 18, 0},
               {kTypeDynamics, 16, 85, 0},
               {kTypeTempoWord, 3, 0, 43},
               {kTypeTempoWord, 9, 0, 120},
               {kTypeTempoWord, 0, 0, 120}};
  for (const Case& c : cases) {
    const int off = c.type == kTypeDynamics ? StoInsertDynamicMark(f.store, f.Page(300, 40), c.code)
                                            : StoInsertTempoMark(f.store, f.Page(300, 40), c.code);
    ASSERT_NE(off, -1);
    EXPECT_EQ(f.rec(off)[16], c.code);
    if (c.type == kTypeDynamics) EXPECT_EQ(f.rec(off)[17], c.byteValue);
    else EXPECT_EQ(Get32(f.rec(off), tempo_mark_field::kWordBpm), static_cast<std::uint32_t>(c.bpm));
    EXPECT_EQ(StoDeleteMarkAt(f.store, Point16{-1, off}, c.type), off);
  }
  const int dyn = StoInsertDynamicMark(f.store, f.Page(300, 40), 3);
  EXPECT_EQ(StoSetDynamicMarkAt(f.store, f.Page(300, 40), 9), dyn);
  EXPECT_EQ(f.rec(dyn)[17], 19);
  EXPECT_EQ(StoSetTempoMarkAt(f.store, f.Page(300, 40), 2), -1);  // no tempo word there
  EXPECT_EQ(StoDeleteTempoMarkAt(f.store, f.Page(300, 40)), -1);
  EXPECT_EQ(StoDeleteDynamicMarkAt(f.store, f.Page(300, 40)), dyn);
  EXPECT_EQ(f.RecordBytes(), 18);
  EXPECT_EQ(other.RecordBytes(), 18);
  ObjSetActiveHeaderBuffer(nullptr);
  StoSetPerformanceLink(nullptr);
}

// Where no performance answers (a recognition worker's store, a tool), new
// marks take the factory velocities and tempos, not one value for all.
TEST(SingleMarks, WithoutAPerformanceMarksTakeTheFactoryValues) {
  ASSERT_EQ(StoPerformanceLink(), nullptr);
  SpanFixture f;
  struct Case {
    int type, code, value;
  } cases[] = {{kTypeDynamics, 3, 45},  {kTypeDynamics, 5, 65},   {kTypeDynamics, 12, 110}, {kTypeDynamics, 13, 35},
               {kTypeDynamics, 15, 80}, {kTypeDynamics, 1, 0},    {kTypeDynamics, 16, 85},  {kTypeTempoWord, 1, 30},
               {kTypeTempoWord, 3, 90}, {kTypeTempoWord, 8, 240}, {kTypeTempoWord, 9, 120}, {kTypeTempoWord, 0, 120}};
  for (const Case& c : cases) {
    const int off = c.type == kTypeDynamics ? StoInsertDynamicMark(f.store, f.Page(300, 40), c.code)
                                            : StoInsertTempoMark(f.store, f.Page(300, 40), c.code);
    ASSERT_NE(off, -1);
    if (c.type == kTypeDynamics) EXPECT_EQ(f.rec(off)[17], c.value) << c.code;
    else EXPECT_EQ(Get32(f.rec(off), tempo_mark_field::kWordBpm), static_cast<std::uint32_t>(c.value)) << c.code;
    EXPECT_EQ(StoDeleteMarkAt(f.store, Point16{-1, off}, c.type), off);
  }
}

TEST(SingleMarks, MeasureRepeatSignOnlyInAnEmptyMeasure) {
  // Measures: ..600 with a chord, 600..1000 empty, 1000.. the last.
  struct Case {
    const char* name;
    int x, code;
    bool inserted;
  } cases[] = {
      {"empty measure", 800, 10, true}, {"measure with a chord", 400, 10, false},
      {"second sign", 900, 10, false},  {"other words are not checked", 450, 11, true},
      {"last measure", 1200, 10, true}, {"on its barline's right", 1000, 10, true},
  };
  FakePerformance perf;
  StoSetPerformanceLink(&perf);
  SpanFixture f;
  test::AddChord(f.store, 300, 0, {120}, false);
  for (int x : {600, 1000}) {
    std::uint8_t* b = StoInsertRecordAtX(f.store, 0, x, 32, StoFindTagType(kTagBarl));
    ASSERT_NE(b, nullptr);
    b[22] = 129;
  }
  std::vector<int> words;
  for (const Case& c : cases) {
    if (std::string(c.name) == "on its barline's right") {  // the sign of "last measure" is in that measure
      ASSERT_EQ(StoDeleteRepeatWordAt(f.store, f.Page(1200, 40)), words.back());
      words.pop_back();
    }
    const int before = f.RecordBytes();
    const int off = StoInsertRepeatWord(f.store, f.Page(c.x, 40), c.code);
    EXPECT_EQ(off >= 0, c.inserted) << c.name;
    if (!c.inserted) {
      EXPECT_EQ(f.RecordBytes(), before) << c.name;
      continue;
    }
    EXPECT_EQ(f.rec(off)[16], c.code) << c.name;
    words.push_back(off);
  }
  EXPECT_EQ(perf.staves.size(), 5u);  // four insertions and a deletion re-render the staff
  // A measure holding the sign takes no notes or rests; the others do.
  f.SetStaffRects(0);
  f.staff = GetRect(f.block(), layout::kStaffRect);
  StemRequest note;
  note.code = 4;
  note.isNote = true;
  for (int x : {800, 1100}) EXPECT_EQ(StoInsertNoteAt(f.store, f.Page(x, 40), note), kInsertRefused) << x;
  EXPECT_GE(StoInsertNoteAt(f.store, f.Page(450, 40), note), 0);
  StoResetCursor(f.store, 0);
  EXPECT_EQ(StoInsertRepeatWord(f.store, f.Page(800, 40), 11), -1);  // not at staff level
  StoSetPerformanceLink(nullptr);
}

// Measures ..600 and 1000.. hold chords; only the empty one between takes a
// multi-measure rest, centred between its barlines, and only once.
TEST(SingleMarks, MultiMeasureRestOnlyInAnEmptyMeasureWhateverTheOthersHold) {
  FakePerformance perf;
  StoSetPerformanceLink(&perf);
  SpanFixture f;
  test::AddChord(f.store, 300, 0, {120}, false);
  test::AddChord(f.store, 1200, 0, {124}, false);
  for (int x : {600, 1000}) ASSERT_NE(StoInsertRecordAtX(f.store, 0, x, 32, StoFindTagType(kTagBarl)), nullptr);
  f.SetStaffRects(0);
  f.staff = GetRect(f.block(), layout::kStaffRect);
  const struct {
    int x;
    bool inserted;
  } cases[] = {{400, false}, {1100, false}, {800, true}, {900, false}};
  for (const auto& c : cases) {
    const int before = f.RecordBytes();
    const int vertical = StoInsertMultiMeasureRest(f.store, f.Page(c.x, 40), kMultiMeasureRestBit | 3, 20);
    ASSERT_EQ(vertical >= 0, c.inserted) << c.x;
    if (!c.inserted) {
      EXPECT_EQ(f.RecordBytes(), before) << c.x;
      continue;
    }
    const Rect16 box = GetRect(f.rec(vertical), record_field::kBox);
    EXPECT_GT(box.left, 600);
    EXPECT_LT(box.left + 20, 1000);
    EXPECT_EQ(f.rec(vertical + kVerticalRecordSize)[stem_field::kValue], kMultiMeasureRestBit | 3);
  }
  EXPECT_EQ(test::ScoreProblem(f.store), "");
  StoSetPerformanceLink(nullptr);
}

}  // namespace
// The stems of a chord stand from top to bottom whatever order they are
// entered in: an up-stem note entered above a down-stem one goes first, a
// rest below both goes last.
TEST(NoteEntry, StemsOfAChordStandFromTopToBottom) {
  FakePerformance perf;
  StoSetPerformanceLink(&perf);
  SpanFixture f;
  f.SetStaffRects(0);
  f.staff = GetRect(f.block(), layout::kStaffRect);
  StemRequest down;
  down.code = 4;
  down.isNote = true;
  down.stemFlags = stem_field::kDown;
  StemRequest up = down;
  up.stemFlags = stem_field::kUp;
  const int vertical = StoInsertNoteAt(f.store, f.Page(500, 60), down);
  ASSERT_GE(vertical, 0);
  ASSERT_EQ(StoInsertNoteAt(f.store, f.Page(500, 10), up), vertical);
  const std::uint8_t* first = f.rec(vertical + kVerticalRecordSize);
  ASSERT_TRUE(StoTagIs(first, kTagStem));
  EXPECT_NE(first[stem_field::kDirection] & stem_field::kUp, 0) << "the up stem above stands first";
  // An up note on a step the up stem holds has no place.
  EXPECT_EQ(StoInsertNoteAt(f.store, f.Page(500, 10), up), kInsertRefused);
  StoSetPerformanceLink(nullptr);
}

}  // namespace qv
