/*
 * Checks the classes that search a score for records, notes and measures, then the tie states and
 * the table of played notes. WalkFixture gives staff 0 of its four systems the same records with
 * rising measure numbers, and the expected offsets, points and numbers follow from that pattern.
 * Searches work from a cursor's staff, and several tests confirm that the cursor hasn't moved
 * afterwards.
 */
#include <gtest/gtest.h>

#include "score/objects/measure_walkers.h"
#include "score/store/played_notes.h"
#include "score/store/record_tags.h"
#include "score/store/records/beam.h"
#include "score/store/records/note.h"
#include "score/store/records/stem.h"
#include "score/store/tests/store_fixture.h"

namespace qv {
namespace {

// Two pages of two systems of two staves; every staff 0 holds a measure of
// records built by Measure().
struct WalkFixture : test::StoreFixture {
  // Measure gets 1, 3, 5 and 7, so page 0 holds measures 1 to 4 and page 1 holds 5 to 8, two to a
  // system. Staff 0 has its corner at (100, 200), the offset to add to record boxes. The last seek
  // returns to staff 0, since the loop over staves ends on staff 1 and Append writes at the
  // cursor.
  WalkFixture() {
    StoInsertSection(header.get(), store, 0, "Main", "M");
    SetSectionLayout({0, 1});
    for (int p = 0; p < 2; ++p) {
      StoInsertPage(header.get(), store, p == 0 ? 0 : 1);
      for (int s = 0; s < 2; ++s) {
        StoInsertSystem(header.get(), store, s == 0 ? 0 : 1, Rect16{0, 0, 2000, 400});
        StoBuildStavesFromLayout(store);
        for (int k = 0; k < 2; ++k) {
          StoSeekStaff(store, 0, k);
          PutRect(
              store->cursors[0].pStaff, layout::kStaffRect,
              Rect16{100, static_cast<std::int16_t>(200 + 300 * k), 2000, static_cast<std::int16_t>(280 + 300 * k)});
        }
        StoSeekStaff(store, 0, 0);
        Measure(2 * (2 * p + s) + 1);
      }
    }
  }
  // Holds only while cursor 0 is on the staff that r points into.
  int Off(const std::uint8_t* r) { return static_cast<int>(r - store->cursors[0].pStaff - kStaffHeaderSize); }
  // A rest, a barline, a chord of two notes and a barline: measures n, n+1.
  void Measure(int n) {
    Append(kTagVrte);
    std::uint8_t* rest = Append(kTagStem);
    // No note follows this stem, which makes it a rest. The box centre (100, 30) plus the staff
    // corner gives the point (200, 230) that NoteLocator expects.
    PutRect(rest, 8, Rect16{90, 10, 110, 50});
    Set16(Append(kTagBarl), 20, n);
    Append(kTagVrte);
    std::uint8_t* stem = Append(kTagStem);
    PutRect(stem, 8, Rect16{200, 0, 210, 80});
    stem[stem_field::kDirection] = 0x20;
    Append(kTagNote)[9] = 132;
    Append(kTagNote)[9] = 134;
    Set16(Append(kTagBarl), 20, -(n + 1));  // a courtesy end counts by its absolute value
  }
};

TEST(ObjectFinder, WalksRecordsAndReadsSignatures) {
  WalkFixture f;
  f.Open(0, 0, 0, 0);
  CScoreAccess a(f.header.get(), f.store);
  CObjectFinder find(&a, 0);
  EXPECT_EQ(find.GetKey(), 0);
  EXPECT_EQ(find.GetClef(), 1);
  EXPECT_EQ(find.GetTimeSignatureLength(), 1024);

  // Signatures ahead of the first measure of the staff.
  auto afterBegin = [&](RecordTag tag, int size) {
    // Insertion is always at offset 18, right behind the begin record, so a later signature pushes
    // the earlier ones back. The final order is clef, key, time.
    StoRewindStaff(f.store, 0);
    StoSetCurrentRecord(f.store, 0, 18);
    return StoInsertRecord(f.store, 0, size, StoFindTagType(tag));
  };
  Set16(afterBegin(kTagTmsg, 20), 18, 768);
  std::uint8_t* key = afterBegin(kTagKysg, 24);
  // Byte 21 is the number of accidentals, and a 1 in byte 20 makes it negative: three flats read
  // as -3.
  key[20] = 1;
  key[21] = 3;
  afterBegin(kTagClef, 18)[16] = 0x83;
  EXPECT_EQ(find.GetKey(), -3);
  EXPECT_EQ(find.GetClef(), 3);
  EXPECT_EQ(find.GetTimeSignatureLength(), 768);
  EXPECT_EQ(a.GetPackedPosition(0), 0x00000000u);

  // An empty tag matches any record. The clef inserted last is at 18 and is 18 bytes long, so the
  // next record starts at 36.
  const int first = find.FindNext(0, RecordTag());
  EXPECT_EQ(first, 18);  // the record after the staff begin
  EXPECT_EQ(find.FindNext(first, RecordTag()), 36);
  // Leaves the finder on the second barline, whose stored -2 is read as measure 2.
  const int barline = find.FindNext(find.FindNext(0, kTagBarl), kTagBarl);
  ASSERT_GT(barline, 0);
  EXPECT_EQ(find.Measure(), 2);
  // The chord's stem box in staff terms is 200 to 210 by 0 to 80, hence 300 to 310 by 200 to 280
  // on the page; y = 280 is exactly its bottom edge.
  const int stem = find.FindStemAt(305, 200 + 80);  // edges count
  ASSERT_GT(stem, 0);
  EXPECT_EQ(find.FindStemAt(400, 250), -1);
  EXPECT_EQ(find.FindNext(barline, kTagBarl), -1);

  EXPECT_EQ(a.GetPackedPosition(0), 0x00000000u);

  f.Open(1, 1, 1, 1);
  CObjectFinder other(&a, 1);
  // Cursor 1 is on the last system, while the key stands in the first one, so the search must go
  // back over systems and pages.
  EXPECT_EQ(other.GetKeyOfPart(0), -3);
  EXPECT_EQ(other.GetClefOfPart(1), 1);  // part 1 has no clef
  EXPECT_EQ(a.GetPackedPosition(1), 0x00010101u);
}

TEST(NoteLocator, RestsThenNotesAcrossMeasures) {
  WalkFixture f;
  f.Open(0, 0, 0, 0);
  CScoreAccess a(f.header.get(), f.store);
  CNoteLocator n = CNoteLocator::AtPoint(&a, 0, -1000, -1000);  // nothing there
  EXPECT_EQ(n.m_stem, -1);
  ASSERT_EQ(n.LocateFrom(0), 1);
  EXPECT_EQ(n.m_note, -1);  // a voice that starts with a rest
  EXPECT_EQ(n.m_x, 100 + 100);
  EXPECT_EQ(n.m_y, 200 + 30);
  EXPECT_EQ(n.m_measure, -1);
  // A rest leaves m_note at -1, so the search resumes one byte past its stem; after a note it
  // resumes past the note. The barline crossed on the way sets the measure to 1.
  ASSERT_EQ(n.LocateFrom(n.m_stem + 1), 1);
  EXPECT_EQ(n.m_position, 132);
  EXPECT_EQ(n.m_measure, 1);
  ASSERT_EQ(n.LocateFrom(n.m_note + 1), 1);
  EXPECT_EQ(n.m_position, 134);
  EXPECT_EQ(n.LocateFrom(n.m_note + 1), 0);
  EXPECT_EQ(n.m_voice, -1);

  CNoteLocator hit = CNoteLocator::AtPoint(&a, 0, 305, 240);
  EXPECT_EQ(hit.m_position, 132);
}

TEST(StaffLocator, MeasuresAcrossSystemsAndPages) {
  WalkFixture f;
  f.Open(0, 0, 1, 0);
  CScoreAccess a(f.header.get(), f.store);
  CStaffLocator l(&a, 0);
  EXPECT_EQ(l.Measure(), 3);
  EXPECT_EQ(l.SeekLastMeasure(-1, -1, -1), 4);
  EXPECT_EQ(l.SeekPageEnd(0, 1), 8);
  EXPECT_EQ(l.System(), 1);
  EXPECT_EQ(l.GoToSection(-4), 8);
  // The barline of measure 6 stores -6 and is passed over, so the search runs on to 7 in the last
  // system.
  EXPECT_EQ(l.FindMeasure(6, 0, 0, 0), 7);  // the first positive number not below 6
  EXPECT_EQ(l.Page(), 1);
  EXPECT_EQ(l.System(), 1);
  EXPECT_EQ(l.FindMeasure(50, 0, 0, 0), -1);
  EXPECT_EQ(a.GetPackedPosition(0), 0x00000100u);  // the cursor stays where it was
}

TEST(TieStates, NotesStemsAndMarkedChords) {
  struct Case {
    int marks, state;
  };
  // A half byte counts only if its top bit is set together with a lower one: 0x80 and 0x02 give
  // nothing, 0x90 starts a tie, 0x09 ends one and 0xbb does both.
  for (Case c : {Case{0, kTieNone}, Case{0x80, kTieNone}, Case{0x90, kTieStarts}, Case{0xa0, kTieStarts},
                 Case{0x09, kTieEnds}, Case{0x02, kTieNone}, Case{0xbb, kTieBoth}}) {
    std::uint8_t note[18] = {'n', 'o', 't', '~', 18};
    note[note_field::kTies] = static_cast<std::uint8_t>(c.marks);
    EXPECT_EQ(StoGetNoteTieState(note), c.state) << c.marks;
  }
  EXPECT_EQ(StoGetNoteTieState(nullptr), kTieNone);
  EXPECT_EQ(StoCombineTieState(kTieBoth, kTieStarts), kTieBoth);  // stays both

  WalkFixture f;
  f.Open(0, 0, 0, 1);
  f.Append(kTagVrte);
  std::uint8_t* s = f.Append(kTagStem);
  s[18] = 0x30;
  // Kept as an offset, because the address is worked out again once the remaining records are in.
  const int stem = f.Off(s);
  f.Append(kTagTupl);
  f.Append(kTagNote)[11] = 0x90;
  f.Append(kTagTieb);
  f.Append(kTagNote)[11] = 0x00;
  f.Append(kTagNote)[11] = 0x09;
  std::uint8_t* records = f.store->cursors[0].pStaff + kStaffHeaderSize;
  // The first note starts a tie and the third ends one, which combine to both. The walk has to
  // step over the tuplet and tie records between the notes.
  EXPECT_EQ(StoGetStemTieState(records + stem, f.RecordBytes() - stem), kTieBoth);
  EXPECT_EQ(StoGetStemTieState(records + stem, 20), kTieNone);  // cut short: no notes read

  EXPECT_EQ(StoGetStaffIndex(f.store, 0), 1);
}

TEST(PlayedNoteTable, QueueOverwritesAndTakesOut) {
  CPlayedNoteTable t;
  auto note = [](int key, int page = 0) {
    return PlayedNote{10, static_cast<std::uint16_t>(key), static_cast<std::uint32_t>(page << 16), 2};
  };
  // Counters run on without wrapping at the queue's 64 places: 65 written less 1 read leaves 64
  // held.
  for (int k = 1; k <= 65; ++k) t.Update(note(k), true);
  EXPECT_EQ(t.WriteCounter(), 65);
  EXPECT_EQ(t.ReadCounter(), 1);  // the 65th overwrote the oldest
  EXPECT_FALSE(t.Contains(note(1)));
  EXPECT_TRUE(t.Contains(note(65)));
  EXPECT_EQ(t.Update(note(65), true), 0);  // the newest again: nothing queued

  t.Reset();
  for (int k = 1; k <= 4; ++k) t.Update(note(k), true);
  // Notes taken from the middle leave the read counter alone until the oldest goes as well; it
  // then jumps from 0 to 3, with note 4 still queued.
  EXPECT_EQ(t.Update(note(2), false), 1);
  EXPECT_EQ(t.Update(note(3), false), 1);
  EXPECT_EQ(t.Update(note(1), false), 1);  // the oldest: the read counter skips 2 and 3
  EXPECT_EQ(t.ReadCounter(), 3);
  t.Update(note(5, 1), true);
  // Note 5 is the newest and the only one on page 1, so the write counter falls back from 5 to 4.
  t.RemovePage(1);
  EXPECT_EQ(t.WriteCounter(), 4);
  PlayedNote out;
  ASSERT_EQ(t.Pop(out), 1);
  EXPECT_EQ(out.key, 4);
  EXPECT_EQ(t.Pop(out), 0);

  // Cells: a later position moves the sounding voice to the held cell.
  t.Reset();
  EXPECT_EQ(t.SetCell(note(1), 3), 1);
  EXPECT_EQ(t.GetCellVoice(note(1)), 3);
  // Same key, but 0x100 places it in system 1, after the cell's position. Voice 3 moves to the
  // held cell, which TakeHeld hands out once and so empties.
  t.Update(PlayedNote{10, 1, 0x100, 2}, true);
  EXPECT_EQ(t.GetCellVoice(note(1)), -1);
  PlayedCell held;
  ASSERT_TRUE(t.TakeHeld(&held));
  EXPECT_EQ(held.number, 3);
  EXPECT_FALSE(t.TakeHeld(nullptr));
  EXPECT_EQ(t.SetCell(PlayedNote{10, 1, 0x40000000u, 2}, 1), 0);  // no section 64
}

}  // namespace
}  // namespace qv
