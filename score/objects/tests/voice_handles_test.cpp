#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "score/objects/arpeggio.h"
#include "score/objects/glissando.h"
#include "score/objects/object_services.h"
#include "score/objects/tests/staff_fixture.h"
#include "score/store/notes.h"
#include "score/store/record_tags.h"
#include "score/store/records/arpeggio.h"
#include "score/store/records/marks.h"
#include "score/store/records/note.h"
#include "score/store/records/stem.h"
#include "score/store/records/tie_slur.h"
#include "score/store/store_services.h"
#include "score/store/tests/store_fixture.h"

namespace qv {
namespace {

struct ChordSpec {
  int x = 500;
  std::vector<int> stems{1};  // notes per stem
  bool arpeggio = false;
  int arpgRight = 0;  // staff-relative right edge of the arpeggio
  int link = 0, first = 0, last = 0, style = 0;
  bool grace = false;
};

// Appends a vertical group to cursor 0's staff: the group record, an
// optional arpeggio, then the stems (covered when there is an arpeggio)
// with notes at steps 130, 131, ...; returns the group's offset.
int AppendChord(test::StoreFixture& f, const ChordSpec& c) {
  const int at = f.RecordBytes();
  std::uint8_t* g = f.Append(c.grace ? kTagGrcn : kTagVrte);
  g[16] = static_cast<std::uint8_t>(c.stems.size());
  PutRect(g, 8, Rect16{static_cast<std::int16_t>(c.x), 0, static_cast<std::int16_t>(c.x + 20), 80});
  if (c.arpeggio) {
    std::uint8_t* a = f.Append(kTagArpg);
    PutRect(a, 8, Rect16{static_cast<std::int16_t>(c.arpgRight - 18), 0, static_cast<std::int16_t>(c.arpgRight), 20});
    Set16(a, 16, c.link);
    a[18] = static_cast<std::uint8_t>(c.first);
    a[19] = static_cast<std::uint8_t>(c.last);
    a[20] = static_cast<std::uint8_t>(c.style);
    a[22] = 9;
  }
  int step = 130;
  for (std::size_t i = 0; i < c.stems.size(); ++i) {
    std::uint8_t* s = f.Append(kTagStem);
    const int top = 10 + 5 * static_cast<int>(i);
    PutRect(s, 8,
            Rect16{static_cast<std::int16_t>(c.x), static_cast<std::int16_t>(top), static_cast<std::int16_t>(c.x + 8),
                   static_cast<std::int16_t>(top + 50)});
    s[18] = static_cast<std::uint8_t>(c.stems[i] << 4 | 8);
    if (c.arpeggio) s[27] = 0x80;
    for (int n = 0; n < c.stems[i]; ++n) f.Append(kTagNote)[9] = static_cast<std::uint8_t>(step++);
  }
  return at;
}

struct Services : IObjectServices {
  CScoreAccess* access = nullptr;
  std::vector<int> chordsLaidOut;
  int CollectBracketGroups(CScoreAccess&, int) override { return 0; }
  int ControllerModeByte() override { return 0; }
  std::uint32_t ApplicationSettingsWord() override { return 0; }
  void SetApplicationSettingsWord(std::uint32_t) override {}
  int CheckMessageBox(int, int, int, int, int&) override { return 0; }
  int RawGlyphWidth(int id) override { return id == 128 ? 10 : 0; }
  int RawGlyphHeight(int id) override { return id == 128 ? 24 : 0; }
  CScoreAccess* EditorAccessOfScore(ScoreStore*) override { return access; }
  void LayoutChord(CScoreAccess& a, int cursor, int vrte) override {
    chordsLaidOut.push_back(a.GetStaffIndex(cursor) << 16 | vrte);
  }
  // The editor's tie removal, reduced to its records in cursor 0's staff.
  int DeleteTie(ScoreStore* store, int id) override {
    int removed = 0;
    for (int off = 0; off < Get16(store->cursors[0].pStaff, layout::kStaffRecordBytes);) {
      const std::uint8_t* r = store->cursors[0].pStaff + kStaffHeaderSize + off;
      if ((StoTagIs(r, kTagTieb) || StoTagIs(r, kTagTieEnd)) && Get16(r, curve_field::kId) == id) {
        StoRewindStaff(store, 0);
        StoSetCurrentRecord(store, 0, off);
        StoDeleteBytes(store, 0, r[record_field::kLength]);
        ++removed;
      } else {
        off += r[record_field::kLength];
      }
    }
    return removed;
  }
};

struct Performance : test::QuietPerformance {
  void UpdateMidiAtPosition(ScoreStore*, int, int position) override { positions.push_back(position); }
  std::vector<int> positions;
};

// Three staves with real rectangles, services installed; cursor 0 on staff 0.
struct SystemFixture : test::StoreFixture {
  CScoreAccess acc{header.get(), store};
  Services services;
  SystemFixture() {
    BuildSystem({0, 1, 2});
    SetStaffRects(0);
    services.access = &acc;
    ObjSetServices(&services);
  }
  ~SystemFixture() { ObjSetServices(nullptr); }
  int Chord(int staff, const ChordSpec& c) {
    StoSeekStaff(store, 0, staff);
    return AppendChord(*this, c);
  }
  std::uint8_t* Rec(int staff, int offset) {
    StoSeekStaff(store, 0, staff);
    return store->cursors[0].pStaff + kStaffHeaderSize + offset;
  }
  std::vector<int> Arpeggios(int staff) {
    StoSeekStaff(store, 0, staff);
    std::vector<int> found;
    CObjectHandle walk(&acc, 0, -1);
    while (walk.FindNextMatch(kTagArpg)) found.push_back(walk.GetOffset());
    return found;
  }
};

TEST(VoiceHandles, StemAndNoteIterationRestartsAfterTheLastStem) {
  test::StaffFixture f;
  const int g = AppendChord(f, {.stems = {2, 1}});
  const int empty = AppendChord(f, {.x = 900, .stems = {}});
  CVrteHandle v(&f.acc, 0, g);
  const int s1 = g + 24, s2 = s1 + 36 + 2 * 18;
  EXPECT_EQ(v.NextStem(0), s1);
  EXPECT_EQ(v.NextStem(32767), s2);
  EXPECT_EQ(v.NextStem(32767), -1);
  EXPECT_EQ(v.NextStem(32767), s1);  // the next walk starts again
  EXPECT_EQ(v.GetOffset(), g);

  CStemHandle stem(&f.acc, 0, s1);
  EXPECT_EQ(CStemHandle(&f.acc, 0, s1 + 54).GetOffset(), s1);  // built on a note: its stem
  EXPECT_EQ(CStemHandle(&f.acc, 0, g).GetOffset(), -1);
  EXPECT_EQ(stem.FindGoverningGroup(), g);

  CVrteHandle none(&f.acc, 0, empty);
  EXPECT_EQ(none.NextStem(0), -1);
  EXPECT_EQ(none.SetMarkWithStems(1), -1);

  EXPECT_EQ(v.SetMarkWithStems(1), 0);
  EXPECT_EQ(f.rec(s1 + 54)[5] & 2, 2);  // notes are marked with their stems
}

TEST(VoiceHandles, SingleNotesAndDirectionFlip) {
  test::StaffFixture f;
  const int chord = AppendChord(f, {.stems = {2}});
  const int single = AppendChord(f, {.x = 700, .stems = {1}});
  const int grace = AppendChord(f, {.x = 900, .stems = {1}, .grace = true});
  EXPECT_FALSE(CStemHandle(&f.acc, 0, chord + 24).IsSingleNoteOfVoice());
  EXPECT_TRUE(CStemHandle(&f.acc, 0, single + 24).IsSingleNoteOfVoice());
  EXPECT_FALSE(CStemHandle(&f.acc, 0, grace + 24).IsSingleNoteOfVoice());

  CStemHandle stem(&f.acc, 0, chord + 24);
  std::uint8_t* s = f.rec(chord + 24);
  f.rec(chord + 60)[10] = 0x40;
  EXPECT_EQ(stem.FlipDirection(true), 1);
  EXPECT_EQ(s[18] & 12, 4);
  EXPECT_EQ(s[29], 8);
  EXPECT_EQ(f.rec(chord + 60)[10], 0x80);
  EXPECT_EQ(f.rec(chord + 78)[10], 0xC0);
  s[18] &= ~12;
  EXPECT_EQ(stem.FlipDirection(true), 0);  // no direction: nothing changes
  EXPECT_EQ(s[29], 8);
}

TEST(VoiceHandles, MoveLimitsTextAndWrittenForm) {
  test::StaffFixture f;
  std::uint8_t* bar = f.Append(kTagBarl);
  PutRect(bar, 8, Rect16{300, 0, 310, 80});
  const int g = AppendChord(f, {.x = 400});
  const int next = AppendChord(f, {.x = 700, .arpeggio = true, .arpgRight = 660});
  std::int32_t limits[2] = {0, 5000};
  CVrteHandle v(&f.acc, 0, g);
  EXPECT_TRUE(v.GetMoveLimits(limits));
  EXPECT_EQ(limits[0], 310);  // the barline's right edge
  EXPECT_EQ(limits[1], 642);  // the next group's arpeggio
  EXPECT_EQ(CVrteHandle(&f.acc, 0, next).GetLeftWithArpeggio(), 642);

  std::uint8_t buffer[64];
  EXPECT_EQ(v.WriteRecord(buffer), 25);
  EXPECT_EQ(v.GetWrittenSize(buffer), 25);
  EXPECT_GT(v.SetText("la"), 0);
  EXPECT_STREQ(v.GetText(), "la");
  EXPECT_EQ(v.WriteRecord(buffer), 27);
  EXPECT_STREQ(reinterpret_cast<const char*>(buffer + 24), "la");
  EXPECT_EQ(v.GetWrittenSize(buffer), 27);
  EXPECT_EQ(v.SetText(nullptr), 0);
  EXPECT_EQ(GetS16(v.GetRecord(), 22), 0);
  EXPECT_EQ(v.GetText(), nullptr);
}

TEST(Arpeggios, FittingToTheChord) {
  struct Case {
    int gap, left, right;
  } cases[] = {{3, 485, 495}, {30, 470, 480}, {12, 470, 480}};
  for (const Case& c : cases) {
    SystemFixture f;
    const int g = f.Chord(0, {.stems = {2}, .arpeggio = true, .arpgRight = 500 - c.gap});
    if (c.gap == 12) PutRect(f.Rec(0, g + 24), 8, Rect16{470, 0, 488, 20});
    CArpgHandle a(&f.acc, 0, g + 24);
    EXPECT_TRUE(a.FitToStems()) << c.gap;
    const std::uint8_t* r = f.Rec(0, g + 24);
    EXPECT_EQ(GetRect(r, 8), (Rect16{static_cast<std::int16_t>(c.left), 10, static_cast<std::int16_t>(c.right), 60}))
        << c.gap;
    EXPECT_EQ(GetS16(r, record_field::kXOffset), 500 - c.left) << c.gap;
  }
  SystemFixture f;
  const int g = f.Chord(0, {.stems = {2}, .arpeggio = true, .arpgRight = 497});
  f.Rec(0, g + 48)[27] = 0;  // no covered stem
  CArpgHandle a(&f.acc, 0, g + 24);
  EXPECT_TRUE(a.FitToStems());
  EXPECT_EQ(GetS16(f.Rec(0, g + 24), 12), 497);
  EXPECT_FALSE(CArpgHandle(&f.acc, 0, g).FitToStems());  // no arpeggio record
}

// The list the performance spreads: the chord's covered notes, a mark per
// note of the partner's chord (0 below the first staff, 255 above the
// second), in playing order; every cursor stays where it was.
TEST(Arpeggios, TheStepsOfAnArpeggioMarkThePartnersNotes) {
  SystemFixture f;
  const int top = f.Chord(1, {.stems = {2, 1}, .arpeggio = true, .arpgRight = 480, .link = 77, .first = 1, .last = 2});
  const int low = f.Chord(2, {.stems = {2}, .arpeggio = true, .arpgRight = 480, .link = 77, .first = 1, .last = 2});
  const int lone = f.Chord(0, {.stems = {8, 8, 8, 7}, .arpeggio = true, .arpgRight = 480});
  struct Case {
    const char* what;
    int staff, group, style, cursor;
    std::vector<int> steps;
  };
  std::vector<int> first30;
  for (int step = 130; step < 160; ++step) first30.push_back(step);
  const Case cases[] = {
      {"first staff", 1, top, 0, 0, {0, 0, 130, 131, 132}},
      {"second staff", 2, low, 0, 0, {130, 131, 255, 255, 255}},
      {"descending", 1, top, 1, 0, {132, 131, 130, 0, 0}},
      {"through cursor 3", 2, low, 0, 3, {130, 131, 255, 255, 255}},
      {"31 notes keep the first 30", 0, lone, 0, 0, first30},
  };
  for (const Case& c : cases) {
    f.Rec(c.staff, c.group + 24)[arpg_field::kStyle] = static_cast<std::uint8_t>(c.style);
    StoSeekStaff(f.store, 0, 0);
    StoSetCurrentRecord(f.store, 0, lone);
    StoCopyCursor(f.store, 0, 1);
    if (c.cursor != 0) StoCopyCursor(f.store, 0, c.cursor);
    StoSeekStaff(f.store, c.cursor, c.staff);
    StoSetCurrentRecord(f.store, c.cursor, c.group + 24);
    ArpeggioSteps list;
    ASSERT_EQ(StoCollectArpeggioSteps(list, &f.acc, c.cursor), 1) << c.what;
    EXPECT_EQ(list.vertical, c.group) << c.what;
    EXPECT_EQ(list.arpeggio, c.group + 24) << c.what;
    EXPECT_EQ(list.playback, 9) << c.what;
    EXPECT_EQ(std::vector<int>(list.steps.begin(), list.steps.begin() + list.count), c.steps) << c.what;
    // A cursor the call does not name (cursor 0 among them) stays put.
    const int other = c.cursor == 0 ? 1 : 0;
    EXPECT_EQ(f.acc.GetStaffIndex(other), 0) << c.what;
    EXPECT_EQ(StoGetCurrentRecordOffset(f.store, other), lone) << c.what;
    EXPECT_EQ(f.acc.GetStaffIndex(c.cursor), c.staff) << c.what;
    EXPECT_EQ(StoGetCurrentRecordOffset(f.store, c.cursor), c.group + 24) << c.what;
  }
  // A record that is no arpeggio gives no list.
  StoSeekStaff(f.store, 0, 1);
  StoSetCurrentRecord(f.store, 0, top);
  ArpeggioSteps none;
  EXPECT_EQ(StoCollectArpeggioSteps(none, &f.acc, 0), 0);
  EXPECT_EQ(none.count, 0);
}

TEST(Arpeggios, RelinkingPairsOrphansAndLoneNotes) {
  SystemFixture f;
  const int pairTop = f.Chord(1, {.stems = {2}, .arpeggio = true, .arpgRight = 480, .link = 77, .first = 0, .last = 1});
  const int pairLow = f.Chord(2, {.stems = {1}, .arpeggio = true, .arpgRight = 480, .link = 77, .first = 0, .last = 1});
  const int orphan =
      f.Chord(1, {.x = 900, .stems = {2}, .arpeggio = true, .arpgRight = 880, .link = 5, .first = 1, .last = 2});
  const int lone = f.Chord(0, {.stems = {1}, .arpeggio = true, .arpgRight = 480, .link = 6});
  StoSeekStaff(f.store, 0, 0);
  ObjRelinkArpeggios(&f.acc, 0);
  EXPECT_EQ(StoGetStaffIndex(f.store, 0), 0);  // the cursor comes back

  const std::uint8_t* top = f.Rec(1, pairTop + 24);
  const std::uint8_t* low = f.Rec(2, pairLow + 24);
  EXPECT_EQ(Get16(top, arpg_field::kLinkId), 77);
  EXPECT_EQ(Get16(low, arpg_field::kLinkId), 77);
  for (const std::uint8_t* r : {top, low}) {
    EXPECT_EQ(r[arpg_field::kFirstStaff], 1);
    EXPECT_EQ(r[arpg_field::kSecondStaff], 2);
    EXPECT_EQ(r[arpg_field::kFlags], 0);
  }
  EXPECT_EQ(GetS16(low, 10), GetS16(top, 10) - 160);  // one page rectangle, 160 further down
  EXPECT_EQ(GetS16(low, 14), GetS16(top, 14) - 160);
  EXPECT_EQ(GetS16(top, 10), 10);
  // Staff 2's stem bottom (page 480) grown by (480 - 270) % 12, in staff 1's terms.
  EXPECT_EQ(GetS16(top, 14), 486 - 260);

  const std::uint8_t* o = f.Rec(1, orphan + 24);
  EXPECT_EQ(o[18], 1);
  EXPECT_EQ(o[19], 1);
  EXPECT_EQ(Get16(o, 16), 5);

  // One stem of one note: left for the chord's own layout to remove.
  EXPECT_EQ(f.Arpeggios(0).size(), 1u);
  EXPECT_TRUE(StoTagIs(f.Rec(0, lone + 24), kTagArpg));
}

// An undo or redo of an edit in one staff brings back that staff's records
// as they were, its arpeggio half with the id it had then; relinking after
// it finds the other half again. Likewise the half a removed staff left
// alone pairs again when the staff comes back.
TEST(Arpeggios, RelinkingKeepsPairsThroughOneStaffComingBack) {
  SystemFixture f;
  const int top = f.Chord(1, {.stems = {2}, .arpeggio = true, .arpgRight = 480, .link = 77, .first = 1, .last = 2});
  const int low = f.Chord(2, {.stems = {1}, .arpeggio = true, .arpgRight = 480, .link = 77, .first = 1, .last = 2});
  StoSeekStaff(f.store, 0, 2);
  const std::vector<std::uint8_t> lowBefore(
      f.store->cursors[0].pStaff, f.store->cursors[0].pStaff + Get16(f.store->cursors[0].pStaff, layout::kStaffSize));
  ObjRelinkArpeggios(&f.acc, 0);
  StoSeekStaff(f.store, 0, 2);
  std::memcpy(f.store->cursors[0].pStaff, lowBefore.data(), lowBefore.size());
  ObjRelinkArpeggios(&f.acc, 0);
  for (const std::uint8_t* r : {f.Rec(1, top + 24), f.Rec(2, low + 24)}) {
    EXPECT_EQ(Get16(r, arpg_field::kLinkId), 77);
    EXPECT_EQ(r[arpg_field::kFirstStaff], 1);
    EXPECT_EQ(r[arpg_field::kSecondStaff], 2);
  }
}

// Selects the chord: its staff, its group record and its stems.
void Select(SystemFixture& f, int staff, int vrte) {
  std::uint8_t* g = f.Rec(staff, vrte);
  f.store->cursors[0].pStaff[layout::kStaffFlags] |= 0x80;
  g[5] |= 1;
  for (int off = vrte + g[4];; off += f.Rec(staff, off)[4]) {
    std::uint8_t* r = f.Rec(staff, off);
    if (!StoTagIs(r, kTagStem) && !StoTagIs(r, kTagNote)) break;
    r[record_field::kFlags] |= record_field::kFlagSelected;
  }
}

std::vector<std::uint8_t> StaffBytes(SystemFixture& f, int staff) {
  StoSeekStaff(f.store, 0, staff);
  const std::uint8_t* b = f.store->cursors[0].pStaff;
  return {b, b + Get16(b, layout::kStaffSize)};
}

TEST(Arpeggios, OverTheSelectedChordsOfOneOrTwoStaves) {
  Performance perf;
  StoSetPerformanceLink(&perf);
  {
    SystemFixture f;
    const int top = f.Chord(0, {.stems = {2}});
    const int low = f.Chord(1, {.stems = {1}});
    f.Chord(2, {.stems = {3}});  // not selected
    Select(f, 0, top);
    Select(f, 1, low);
    StoSeekStaff(f.store, 0, 2);
    const std::int32_t r = CArpgHandle(&f.acc, 0, -1).InsertOverSelection(1, true, 7);
    ASSERT_NE(r, -1);
    EXPECT_EQ(r & 0xFFFF, top + 24);
    EXPECT_EQ(static_cast<std::uint32_t>(r) >> 16, static_cast<std::uint32_t>(low + 24));
    EXPECT_EQ(StoGetStaffIndex(f.store, 0), 0);  // the cursor on the first record's staff
    const std::uint8_t* a = f.Rec(0, top + 24);
    const std::uint8_t* b = f.Rec(1, low + 24);
    ASSERT_TRUE(StoTagIs(a, kTagArpg));
    ASSERT_TRUE(StoTagIs(b, kTagArpg));
    EXPECT_EQ(Get16(a, 16), Get16(b, 16));
    for (const std::uint8_t* x : {a, b}) {
      EXPECT_EQ(x[18], 0);
      EXPECT_EQ(x[19], 1);
      EXPECT_EQ(x[20], 1);
      EXPECT_EQ(x[22], 7);
    }
    EXPECT_EQ(f.Rec(0, top + 48)[27], 0x80);  // the stems are covered
    EXPECT_EQ(f.Rec(1, low + 48)[27], 0x80);
    EXPECT_EQ(perf.positions, (std::vector<int>{-(top + 24), -(low + 24)}));
    EXPECT_TRUE(f.Arpeggios(2).empty());
  }
  struct Refusal {
    const char* what;
    std::vector<int> staves;  // selected chords, one a staff
    std::vector<int> notes;
  } refusals[] = {
      {"nothing selected", {}, {}},
      {"a single note", {0}, {1}},
      {"staves two apart", {0, 2}, {2, 2}},
  };
  for (const Refusal& c : refusals) {
    SystemFixture f;
    std::vector<std::vector<std::uint8_t>> before;
    for (int staff : {0, 1, 2}) {
      auto at = std::find(c.staves.begin(), c.staves.end(), staff);
      const int notes = at == c.staves.end() ? 2 : c.notes[static_cast<std::size_t>(at - c.staves.begin())];
      const int g = f.Chord(staff, {.stems = {notes}});
      if (at != c.staves.end()) Select(f, staff, g);
      before.push_back(StaffBytes(f, staff));
    }
    StoSeekStaff(f.store, 0, 1);
    EXPECT_EQ(CArpgHandle(&f.acc, 0, -1).InsertOverSelection(0, false, 0), -1) << c.what;
    EXPECT_EQ(StoGetStaffIndex(f.store, 0), 1) << c.what;
    for (int staff : {0, 1, 2}) EXPECT_EQ(StaffBytes(f, staff), before[static_cast<std::size_t>(staff)]) << c.what;
  }
  StoSetPerformanceLink(nullptr);
}

TEST(Arpeggios, DeleteSplitAndTheRemovalPosition) {
  Performance perf;
  StoSetPerformanceLink(&perf);
  {
    SystemFixture f;
    const int a = f.Chord(0, {.stems = {2}, .arpeggio = true, .arpgRight = 480, .link = 9, .first = 0, .last = 1});
    f.Chord(1, {.stems = {2}, .arpeggio = true, .arpgRight = 480, .link = 9, .first = 0, .last = 1});
    StoSeekStaff(f.store, 0, 0);
    CArpgHandle h(&f.acc, 0, -1);
    // Page point inside the arpeggio of staff 0 (staff rectangles start at 100, 100).
    EXPECT_EQ(h.DeleteAt(100 + 470, 100 + 10), -1);  // staff 1's record is not there at this point
    EXPECT_EQ(StoGetStaffIndex(f.store, 0), 0);
    EXPECT_EQ(f.Arpeggios(1).size(), 1u);
    StoSeekStaff(f.store, 0, 0);
    EXPECT_TRUE(f.Arpeggios(0).empty());
    EXPECT_EQ(perf.positions, std::vector<int>{-(a + 24)});  // where the record stood
  }
  {
    SystemFixture f;
    const int a = f.Chord(0, {.stems = {2}, .arpeggio = true, .arpgRight = 480, .link = 9, .first = 0, .last = 1});
    const int b = f.Chord(1, {.stems = {2}, .arpeggio = true, .arpgRight = 480, .link = 9, .first = 0, .last = 1});
    StoSeekStaff(f.store, 0, 1);
    EXPECT_NE(CArpgHandle(&f.acc, 0, b + 24).UpdateStaffLink(3), -1);
    StoSeekStaff(f.store, 0, 0);
    CArpgHandle h(&f.acc, 0, -1);
    const Rect16 common = GetRect(f.Rec(0, a + 24), 8);
    StoSeekStaff(f.store, 0, 0);
    EXPECT_EQ(h.DeleteAt(100 + common.left + 1, 100 + common.top + 1), 2);
    EXPECT_TRUE(f.Arpeggios(0).empty());
    EXPECT_TRUE(f.Arpeggios(1).empty());
    EXPECT_EQ(f.Rec(1, b + 24)[27], 0);  // the partner's stems are uncovered too
  }
  {
    SystemFixture f;
    const int a =
        f.Chord(0, {.stems = {2}, .arpeggio = true, .arpgRight = 480, .link = 9, .first = 0, .last = 1, .style = 4});
    const int b = f.Chord(1, {.stems = {2}, .arpeggio = true, .arpgRight = 480, .link = 9, .first = 0, .last = 1});
    StoSeekStaff(f.store, 0, 0);
    EXPECT_TRUE(CArpgHandle(&f.acc, 0, a + 24).Split());
    const std::uint8_t* x = f.Rec(0, a + 24);
    const std::uint8_t* y = f.Rec(1, b + 24);
    EXPECT_NE(Get16(x, 16), Get16(y, 16));
    EXPECT_NE(Get16(x, 16), 9);
    EXPECT_EQ(x[18] | x[19] << 8, 0x0000);
    EXPECT_EQ(y[18] | y[19] << 8, 0x0101);
    EXPECT_EQ(y[20], 4);
    EXPECT_EQ(f.services.chordsLaidOut, std::vector<int>{1 << 16 | b});
    StoSeekStaff(f.store, 0, 1);
    EXPECT_TRUE(CArpgHandle(&f.acc, 0, b + 24).RemoveWithPartner());  // single now: itself only
    EXPECT_EQ(f.Arpeggios(0).size(), 1u);
  }
  StoSetPerformanceLink(nullptr);
}

// A vertical holds four stems at most; its arpeggio, standing between the
// group record and the first stem, does not hide them from the count.
TEST(Arpeggios, AFifthStemIsRefusedBehindAnArpeggioToo) {
  test::QuietPerformance perf;
  StoSetPerformanceLink(&perf);
  for (bool arpeggio : {false, true}) {
    SystemFixture f;
    f.Chord(0, {.stems = {1, 1, 1, 1}, .arpeggio = arpeggio, .arpgRight = 480});
    const std::vector<std::uint8_t> before = StaffBytes(f, 0);
    StemRequest quarter;
    quarter.code = 4;
    quarter.stemFlags = 1 | 8;
    quarter.isNote = true;
    EXPECT_EQ(StoInsertNoteAt(f.store, Point16{100 + 504, 100 + 70}, quarter), kInsertVerticalFull) << arpeggio;
    EXPECT_EQ(StaffBytes(f, 0), before) << arpeggio;
  }
  StoSetPerformanceLink(nullptr);
}

// A measure holding a multi-measure rest or a measure-repeat sign takes no
// note; the measure after its closing barline does.
TEST(ChordEntry, NoNoteJoinsAMeasureRestOrARepeatedMeasure) {
  test::QuietPerformance perf;
  StoSetPerformanceLink(&perf);
  enum Filler { kNothing, kMeasureRest, kRepeatSign };
  struct Case {
    Filler filler;
    int x;  // staff-relative
    bool accepted;
  } cases[] = {{kNothing, 500, true},
               {kMeasureRest, 500, false},
               {kRepeatSign, 500, false},
               {kMeasureRest, 800, true},
               {kRepeatSign, 800, true}};
  for (const Case& c : cases) {
    SystemFixture f;
    StoSeekStaff(f.store, 0, 0);
    PutRect(f.Append(kTagBarl), 8, Rect16{300, 0, 302, 80});
    if (c.filler == kMeasureRest) {
      const int g = AppendChord(f, {.x = 450, .stems = {0}});
      f.Rec(0, g + 24)[stem_field::kValue] = kMultiMeasureRestBit | 2;
    } else if (c.filler == kRepeatSign) {
      std::uint8_t* sign = f.Append(kTagRepe);
      PutRect(sign, 8, Rect16{440, 20, 460, 60});
      sign[mark_field::kCode] = mark_field::kMeasureRepeat;
    }
    StoSeekStaff(f.store, 0, 0);
    PutRect(f.Append(kTagBarl), 8, Rect16{700, 0, 702, 80});
    const std::vector<std::uint8_t> before = StaffBytes(f, 0);
    StemRequest quarter;
    quarter.code = 4;
    quarter.stemFlags = 1 | 8;
    quarter.isNote = true;
    const int done = StoInsertNoteAt(f.store, Point16{static_cast<std::int16_t>(100 + c.x), 100 + 40}, quarter);
    EXPECT_EQ(done >= 0, c.accepted) << c.filler << " at " << c.x;
    if (!c.accepted) {
      EXPECT_EQ(StaffBytes(f, 0), before) << c.filler;
    }
  }
  StoSetPerformanceLink(nullptr);
}

// A tied note dragged to another step moves without its tie, which goes at
// both ends; the step a chord already holds refuses the move.
TEST(ChordEntry, MovingATiedNoteLetsItsTieGo) {
  test::QuietPerformance perf;
  StoSetPerformanceLink(&perf);
  StoSetEditorLink(&ObjStoreEditorLink());
  SystemFixture f;
  StoSeekStaff(f.store, 0, 0);
  const int first = AppendChord(f, {.x = 500, .stems = {2}});  // steps 130 and 131
  Set16(f.Append(kTagTieb), curve_field::kId, 7);              // from the note at 131
  AppendChord(f, {.x = 900, .stems = {1}});
  Set16(f.Append(kTagTieEnd), curve_field::kId, 7);
  auto ties = [&] {
    int n = 0;
    for (int off = 0; off < f.RecordBytes(); off += f.Rec(0, off)[record_field::kLength])
      n += StoTagIs(f.Rec(0, off), kTagTieb) || StoTagIs(f.Rec(0, off), kTagTieEnd);
    return n;
  };
  // Staff height 80: step 128 on the bottom line, 10 units a step.
  const auto at = [](int x, int step) {
    return Point16{static_cast<std::int16_t>(100 + x), static_cast<std::int16_t>(100 + 80 - 10 * (step - 128))};
  };
  const std::vector<std::uint8_t> before = StaffBytes(f, 0);
  EXPECT_EQ(StoMoveNoteAt(f.store, at(504, 131), at(504, 130)), -1);  // the chord holds 130
  EXPECT_EQ(StaffBytes(f, 0), before);
  EXPECT_EQ(StoMoveNoteAt(f.store, at(504, 131), at(504, 134)), first);
  EXPECT_EQ(ties(), 0);
  std::vector<int> steps;
  for (int off = first; off < f.RecordBytes(); off += f.Rec(0, off)[record_field::kLength])
    if (StoTagIs(f.Rec(0, off), kTagNote)) steps.push_back(f.Rec(0, off)[note_field::kStep]);
  EXPECT_EQ(steps, (std::vector<int>{134, 130, 130}));  // highest first in its stem
  StoSetEditorLink(nullptr);
  StoSetPerformanceLink(nullptr);
}

// A head dragged onto the staff above or below is kept there by its flags
// and counted by that staff; dragged home again it is counted no more.
// A note added on a neighbouring staff is kept and counted the same way.
TEST(ChordEntry, ANoteMovesOntoANeighbouringStaffAndBack) {
  test::QuietPerformance perf;
  StoSetPerformanceLink(&perf);
  StoSetEditorLink(&ObjStoreEditorLink());
  SystemFixture f;
  const int chord = f.Chord(1, {.x = 500, .stems = {2}});  // steps 130 and 131 on the middle staff
  // Staves 160 apart and 80 high: step 128 on the bottom line, 10 units a step.
  const auto at = [](int staff, int step) {
    return Point16{604, static_cast<std::int16_t>(100 + 160 * staff + 80 - 10 * (step - 128))};
  };
  const auto count = [&](int staff, std::size_t field) {
    StoSeekStaff(f.store, 0, staff);
    return static_cast<int>(Get16(f.store->cursors[0].pStaff, field));
  };
  struct Head {
    int step, flags;
    bool operator==(const Head&) const = default;
  };
  const auto heads = [&] {
    std::vector<Head> found;
    for (int off = chord; off < f.RecordBytes(); off += f.Rec(1, off)[record_field::kLength])
      if (StoTagIs(f.Rec(1, off), kTagNote))
        found.push_back(
            {f.Rec(1, off)[note_field::kStep],
             f.Rec(1, off)[note_field::kPlacement] & (note_field::kOnStaffAbove | note_field::kOnStaffBelow)});
    return found;
  };
  struct Case {
    Point16 from, to;
    int result;
    std::vector<Head> heads;
    int fromBelowOnTop, fromAboveOnBottom;
  } cases[] = {
      {at(1, 131), at(0, 132), chord, {{132, 32}, {130, 0}}, 1, 0},  // onto the staff above
      {at(0, 132), at(1, 134), chord, {{134, 0}, {130, 0}}, 0, 0},   // and home again
      {at(1, 130), at(2, 129), chord, {{134, 0}, {129, 16}}, 0, 1},  // onto the staff below
      {at(1, 134), at(2, 129), -1, {{134, 0}, {129, 16}}, 0, 1},     // the step is held there
      {at(2, 129), at(2, 136), chord, {{134, 0}, {136, 16}}, 0, 1},  // along the staff below
  };
  for (const Case& c : cases) {
    StoSeekStaff(f.store, 0, 1);
    EXPECT_EQ(StoMoveNoteAt(f.store, c.from, c.to), c.result) << c.to.y;
    EXPECT_EQ(heads(), c.heads) << c.to.y;
    EXPECT_EQ(count(0, layout::kStaffFromBelow), c.fromBelowOnTop) << c.to.y;
    EXPECT_EQ(count(2, layout::kStaffFromAbove), c.fromAboveOnBottom) << c.to.y;
  }
  // A note added on the staff below is counted there, and a head deleted
  // there is counted no more.
  StoSeekStaff(f.store, 0, 1);
  EXPECT_EQ(StoAddNoteToChord(f.store, at(2, 135)), chord);
  EXPECT_EQ(heads(), (std::vector<Head>{{134, 0}, {136, 16}, {135, 16}}));
  EXPECT_EQ(count(2, layout::kStaffFromAbove), 2);
  // The stem and its vertical reach over the new head: 170 below the middle
  // staff's top, and (80 + 4) / 8 more.
  EXPECT_EQ(GetS16(f.Rec(1, chord + 24), record_field::kBoxBottom), 180);
  EXPECT_EQ(GetS16(f.Rec(1, chord), record_field::kBoxBottom), 180);
  StoSeekStaff(f.store, 0, 1);
  EXPECT_EQ(StoDeleteNoteAt(f.store, at(2, 136)), chord);
  EXPECT_EQ(heads(), (std::vector<Head>{{134, 0}, {135, 16}}));
  EXPECT_EQ(count(2, layout::kStaffFromAbove), 1);
  StoSetEditorLink(nullptr);
  StoSetPerformanceLink(nullptr);
}

// Deleting the note of a chord's only stem takes the whole vertical, and
// with it one half of a cross-staff arpeggio: the other half stands alone
// in its own staff afterwards. A vertical that keeps a stem keeps its pair.
TEST(Arpeggios, DeletingTheLastNoteSplitsAPairAcrossStaves) {
  test::QuietPerformance perf;
  StoSetPerformanceLink(&perf);
  StoSetEditorLink(&ObjStoreEditorLink());
  struct Case {
    std::vector<int> stems;
    bool split;
  } cases[] = {{{1}, true}, {{1, 1}, false}};
  for (const Case& c : cases) {
    SystemFixture f;
    f.Chord(0, {.stems = c.stems, .arpeggio = true, .arpgRight = 480, .link = 9, .first = 0, .last = 1, .style = 4});
    const int b = f.Chord(1, {.stems = {2}, .arpeggio = true, .arpgRight = 480, .link = 9, .first = 0, .last = 1});
    StoSeekStaff(f.store, 0, 0);
    // Page point on the chord's stem (staff 0's rectangle starts at 100, 100).
    EXPECT_GE(StoDeleteNoteAt(f.store, Point16{100 + 504, 100 + 30}), 0) << c.stems.size();
    const std::uint8_t* other = f.Rec(1, b + 24);
    ASSERT_TRUE(StoTagIs(other, kTagArpg));
    EXPECT_EQ(f.Arpeggios(0).size(), c.split ? 0u : 1u) << c.stems.size();
    if (c.split) {
      EXPECT_NE(Get16(other, arpg_field::kLinkId), 9);
      EXPECT_EQ(other[arpg_field::kFirstStaff], 1);
      EXPECT_EQ(other[arpg_field::kSecondStaff], 1);
      EXPECT_EQ(other[arpg_field::kStyle], 4);  // the pair's look is kept
      EXPECT_EQ(f.services.chordsLaidOut, std::vector<int>{1 << 16 | b});
    } else {
      EXPECT_EQ(Get16(other, arpg_field::kLinkId), 9);
      EXPECT_EQ(other[arpg_field::kFirstStaff], 0);
      EXPECT_EQ(other[arpg_field::kSecondStaff], 1);
    }
  }
  StoSetEditorLink(nullptr);
  StoSetPerformanceLink(nullptr);
}

}  // namespace
}  // namespace qv
