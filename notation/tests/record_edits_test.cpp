/*
 * Runs clipboard, split and delete commands on one small score and checks what each leaves behind.
 * The fixture's constructor builds the staff, links its beams, triplet and glissando, and only
 * then starts the undo history. Each case gets a fresh score: a band selects records, a command
 * changes them, a check looks at the expected result, and the whole staff is tested for
 * consistency. Undoing everything must then restore the staff's bytes. Record offsets shift with
 * each edit, so the checks find their stems again by x position.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "notation/metrics/palette_set.h"
#include "notation/palette/inserter_registry.h"
#include "notation/tests/notation_fixture.h"
#include "score/objects/glissando.h"
#include "score/objects/score_clipboard.h"
#include "score/store/history.h"
#include "score/store/record_fields.h"

namespace qv::notation::test {
namespace {

// Staff 0: a note, a three-note chord, a glissando between two notes, a
// triplet, a grace stem of two notes before a chord. Every voice count
// matches its stems.
struct RecordEdits : NotationScore {
  // Staff x positions, far enough apart for a band of a few units to catch one chord. The tightest
  // pair is the grace stem and the chord 50 units after it.
  static constexpr int kNote = 300, kChord = 500, kGlissFrom = 700, kGlissTo = 900, kGrace = 1450, kAfterGrace = 1500;
  static constexpr int kTriplet[3] = {1100, 1200, 1300};
  static constexpr int kBeamed[3] = {1700, 1800, 1900};

  RecordEdits() {
    NotaRegisterAllInserters();
    NotaPalettes().Reset();
    AddChord({kNote, {130}});
    AddChord({kChord, {128, 132, 136}});
    for (int x : {kGlissFrom, kGlissTo}) AddChord({x, {130}});
    for (int x : kTriplet) AddChord({x, {132}, 5});
    AddChord({kGrace, {130, 134}, 5, 0, 1, true});
    AddChord({kAfterGrace, {132}});
    for (int x : kBeamed) AddChord({x, {130, 134}, 5});
    // Counting, layout and beaming come after the last AddChord, since they work on stems that
    // must already be there.
    CountVoices();
    LayOutStaff();
    BeamStems({StemAt(kBeamed[0]), StemAt(kBeamed[1]), StemAt(kBeamed[2])}, 1, 77);
    const StaffMetrics m = Metrics();
    // The drag runs from x 1050 to 1350, around the triplet at 1100 to 1300 but clear of the
    // glissando's end at 900 and the grace stem at 1450.
    EXPECT_EQ(editor->InsertTuplet({m.pageX + 1050, m.pageY - 60}, {m.pageX + 1350, m.pageY + 140}, 3, 2), 2);
    EXPECT_EQ(ObjLinkGlissando(&*editor, 0, StemAt(kGlissFrom)), kPartnerInStaff);
    StoSetHistoryRecording(header.get(), 1);
    // The snapshot is taken once the score is complete, so UndoAll leads back to this state and
    // not to a half-built staff.
    EXPECT_EQ(StoTakeInitialSnapshot(header.get()), 1);
    Open(0, 0, 0, 0);
  }
  // The palettes are shared by the whole process, so a tool or mode left set here would reach the
  // next test.
  ~RecordEdits() override { NotaPalettes().Reset(); }

  void CountVoices() {
    std::uint8_t* block = store->cursors[0].pStaff;
    // Clearing the four counters first makes this a full recount. The voice is the low two bits of
    // a stem's byte 19, and its 16-bit counter sits two bytes further on for each voice: voice 2
    // is at offset 4.
    for (std::size_t v = 0; v < 4; ++v) Set16(block, layout::kStaffVoiceCounts + 2 * v, 0);
    StaffRecordView staff(store, 0);
    for (int off = 0; off >= 0; off = staff.Next(off))
      if (StoTagIs(staff.At(off), kTagStem)) {
        const std::size_t at = layout::kStaffVoiceCounts + 2 * static_cast<std::size_t>(Rec(off)[19] & 3);
        Set16(block, at, Get16(block, at) + 1);
      }
  }
  // The first stem whose box holds the staff x.
  int StemAt(int x) {
    StaffRecordView staff(store, 0);
    for (int off = 0; off >= 0; off = staff.Next(off))
      if (StoTagIs(staff.At(off), kTagStem)) {
        const Rect16 b = GetRect(Rec(off), record_field::kBox);
        if (b.left <= x && x <= b.right) return off;
      }
    // The Delete Any case on the chord takes this -1 as the sign that the chord is gone.
    return -1;
  }
  Point Page(int x, int y) {
    const StaffMetrics m = Metrics();
    return {m.pageX + x, m.pageY + y};
  }
  // A band over staff x from..to and y top..bottom, as the mouse drags it.
  void Band(int from, int to, int top = -20, int bottom = 100) {
    // The band is given in page coordinates, while callers think in staff units. Selecting may
    // leave cursor 0 elsewhere, so it is opened again for the lookups that follow.
    const Point a = Page(from, top), b = Page(to, bottom);
    Rect band{a.x, a.y, b.x, b.y};
    editor->SelectInRect(0, band, true, 4);
    Open(0, 0, 0, 0);
  }
  std::vector<std::uint8_t> Copy() { return ClipWriteSelection(*editor); }
  void Edit(const std::function<void()>& change) {
    // The change runs between BeginEdit and EndEdit so that Undo can take it back as a step.
    editor->BeginEdit(kEntryScoreFile);
    change();
    editor->EndEdit(true);
    Open(0, 0, 0, 0);
  }
  void Paste(const std::vector<std::uint8_t>& bytes, int x, bool replace = false) {
    ClipBlock block;
    std::string why;
    // A failed ASSERT leaves only this helper; the calling case goes on to its check.
    ASSERT_TRUE(ClipParseBlock(bytes, block, why)) << why;
    // The copied bytes are already in a block of their own, so the old selection can be dropped
    // before the paste.
    ClipClearMarks(*editor);
    Open(0, 0, 0, 0);
    Edit([&] {
      EXPECT_EQ(ClipPasteRecords(*editor, block, Page(x, 0).x, true, replace).status, ClipPasteStatus::kPasted);
    });
  }
  void DeleteAny(int x, int step) {
    NotaPalettes().SetFlagBits(edit_mode::kModeMask, edit_mode::kDeleteAny);
    const StaffMetrics m = Metrics();
    // Steps count half spaces up to 136 on the top line: step 132 gives four half spaces, a click
    // two spaces below it.
    const Point at = Page(x, (136 - step) * m.pageSpacing / 2);
    // EXPECT rather than ASSERT, so a failed click still reaches the line that puts the insert
    // mode back.
    EXPECT_GT(ClickTool(palette::kNoteQuarter, at.x, at.y), 0);
    NotaPalettes().SetFlagBits(edit_mode::kModeMask, edit_mode::kInsert);
    Open(0, 0, 0, 0);
  }
  // The staff's records as tags, chords with their stem counts.
  std::string Shape() {
    std::string out;
    StaffRecordView staff(store, 0);
    for (int off = 0; off >= 0; off = staff.Next(off)) {
      const std::uint8_t* r = staff.At(off);
      out.append(reinterpret_cast<const char*>(r), 4);
      // The low four bits are the stem count, so a selected chord with two stems reads as its tag,
      // then 2, then a star.
      if (StoTagIs(r, kTagVrte) || StoTagIs(r, kTagGrcn)) out += std::to_string(r[vrte_field::kStems] & 0x0F);
      if (r[record_field::kFlags] & record_field::kFlagSelected) out += '*';
      out += ' ';
    }
    return out;
  }
  // The staff's bytes without the selection marks, which are no part of
  // what Undo gives back.
  std::vector<std::uint8_t> Unmarked() {
    ClipClearMarks(*editor);
    return StaffBlocks({0}).front();
  }
  std::string Problems() {
    std::string p = qv::test::ScoreProblem(store);
    // The voice counts are compared only when the records themselves are in order, so the first
    // problem found is the one reported.
    if (p.empty()) p = qv::test::VoiceCountProblem(store->cursors[0].pStaff);
    return p;
  }
};

// Each record command on the small score: what it leaves is whole (no
// record pointing at one that went, counts that match), and Undo gives the
// staves back byte for byte.
TEST_F(RecordEdits, EachCommandLeavesWholeRecordsAndUndoesToTheSameBytes) {
  struct Case {
    const char* name;
    std::function<void(RecordEdits&)> run;
    std::function<void(RecordEdits&)> check;
  } cases[] = {
      {"Delete the glissando's end",
       [](RecordEdits& f) {
         // Only the note at 900 is caught. The start stem stays and must lose its glissando mark,
         // or it would refer to a partner that no longer exists.
         f.Band(RecordEdits::kGlissTo - 5, RecordEdits::kGlissTo + 5);
         f.Edit([&] { EXPECT_EQ(ClipDeleteSelection(*f.editor), ClipDeleteStatus::kDeleted); });
       },
       [](RecordEdits& f) { EXPECT_EQ(f.Rec(f.StemAt(RecordEdits::kGlissFrom))[stem_field::kGlissando], 0); }},
      {"Cut the glissando's start",
       [](RecordEdits& f) {
         f.Band(RecordEdits::kGlissFrom - 5, RecordEdits::kGlissFrom + 5);
         // A cut is a copy and then a delete, so the copy has to be taken while the note is still
         // there.
         EXPECT_FALSE(f.Copy().empty());
         f.Edit([&] { EXPECT_EQ(ClipDeleteSelection(*f.editor), ClipDeleteStatus::kDeleted); });
       },
       [](RecordEdits& f) { EXPECT_EQ(f.Rec(f.StemAt(RecordEdits::kGlissTo))[stem_field::kGlissando], 0); }},
      {"Paste Replace over the glissando's end",
       [](RecordEdits& f) {
         f.Band(RecordEdits::kNote - 5, RecordEdits::kNote + 5);
         // Pasting from 890 puts the copied note over the glissando's end at 900.
         f.Paste(f.Copy(), RecordEdits::kGlissTo - 10, true);
       },
       [](RecordEdits& f) { EXPECT_EQ(f.Rec(f.StemAt(RecordEdits::kGlissFrom))[stem_field::kGlissando], 0); }},
      {"Delete a band touching only the triplet's bracket",
       [](RecordEdits& f) {
         const Rect16 bracket = GetRect(f.Rec(f.FindTag(kTagTupl)), record_field::kBox);
         // A strip ten units wide and one high on the bracket's top edge touches no note, so the
         // triplet must keep its start record and both continuations.
         f.Band(bracket.left + 30, bracket.left + 40, bracket.top, bracket.top + 1);
         f.Edit([&] { ClipDeleteSelection(*f.editor); });
       },
       [](RecordEdits& f) {
         EXPECT_EQ(f.CountTag(kTagTupl), 1);
         EXPECT_EQ(f.CountTag(kTagTuplCont), 2);
       }},
      {"Delete the triplet's first note",
       [](RecordEdits& f) {
         // The band reaches up to -100 and so takes in the bracket as well; the next case stays
         // between 30 and 50 and misses it.
         f.Band(RecordEdits::kTriplet[0] - 5, RecordEdits::kTriplet[0] + 5, -100, 100);
         f.Edit([&] { EXPECT_EQ(ClipDeleteSelection(*f.editor), ClipDeleteStatus::kDeleted); });
       },
       [](RecordEdits& f) { EXPECT_EQ(f.CountTag(kTagTupl) + f.CountTag(kTagTuplCont), 0); }},
      {"Delete the triplet's first note without its bracket",
       [](RecordEdits& f) {
         f.Band(RecordEdits::kTriplet[0] - 5, RecordEdits::kTriplet[0] + 5, 30, 50);
         f.Edit([&] { EXPECT_EQ(ClipDeleteSelection(*f.editor), ClipDeleteStatus::kDeleted); });
       },
       [](RecordEdits&) {}},
      {"Delete the triplet's last note",
       [](RecordEdits& f) {
         f.Band(RecordEdits::kTriplet[2] - 5, RecordEdits::kTriplet[2] + 5, 30, 50);
         f.Edit([&] { EXPECT_EQ(ClipDeleteSelection(*f.editor), ClipDeleteStatus::kDeleted); });
       },
       [](RecordEdits&) {}},
      {"Copy and Paste the triplet",
       [](RecordEdits& f) {
         f.Band(RecordEdits::kTriplet[0] - 20, RecordEdits::kTriplet[2] + 20, -100, 100);
         // The copy lands where the beamed group begins, and the tuplet records must double from
         // one start and two continuations to two and four.
         f.Paste(f.Copy(), 1700);
       },
       [](RecordEdits& f) {
         EXPECT_EQ(f.CountTag(kTagTupl), 2);
         EXPECT_EQ(f.CountTag(kTagTuplCont), 4);
       }},
      {"Copy and Paste the triplet's first two notes",
       [](RecordEdits& f) {
         // The band ends at 1205, after the second note, so the copy holds an incomplete triplet.
         // With an empty check, the case rests on the consistency and undo tests.
         f.Band(RecordEdits::kTriplet[0] - 20, RecordEdits::kTriplet[1] + 5, -100, 100);
         f.Paste(f.Copy(), 2100);
       },
       [](RecordEdits&) {}},
      {"Copy the glissando's start and Paste it alone",
       [](RecordEdits& f) {
         f.Band(RecordEdits::kGlissFrom - 5, RecordEdits::kGlissFrom + 5);
         // The pasted note comes from a linked stem, but its partner was not copied.
         f.Paste(f.Copy(), 1600);
       },
       [](RecordEdits&) {}},
      {"Paste into the middle of the glissando",
       [](RecordEdits& f) {
         f.Band(RecordEdits::kNote - 5, RecordEdits::kNote + 5);
         f.Paste(f.Copy(), (RecordEdits::kGlissFrom + RecordEdits::kGlissTo) / 2);
       },
       [](RecordEdits&) {}},
      {"Split Voices on the grace stem",
       [](RecordEdits& f) {
         f.Band(RecordEdits::kGrace - 3, RecordEdits::kGrace + 3);
         // One selected stem is split, which leaves the grace chord with two.
         f.Edit([&] { EXPECT_EQ(f.editor->SplitSelectedStems(), 1); });
       },
       [](RecordEdits& f) {
         EXPECT_EQ(f.Rec(f.FindTag(kTagGrcn))[vrte_field::kStems] & vrte_field::kStemCountMask, 2);
       }},
      {"Delete the beam group's first chord",
       [](RecordEdits& f) {
         f.Band(RecordEdits::kBeamed[0] - 3, RecordEdits::kBeamed[0] + 3, 30, 50);
         f.Edit([&] { EXPECT_EQ(ClipDeleteSelection(*f.editor), ClipDeleteStatus::kDeleted); });
       },
       [](RecordEdits& f) {
         // The two chords left are no group: they are drawn with flags.
         EXPECT_EQ(f.CountTag(kTagBeam) + f.CountTag(kTagBeamCont), 0);
         EXPECT_EQ(f.Rec(f.StemAt(RecordEdits::kBeamed[1]))[stem_field::kDirection] & stem_field::kBeamed, 0);
       }},
      {"Split Voices on a beamed chord",
       [](RecordEdits& f) {
         f.Band(RecordEdits::kBeamed[1] - 3, RecordEdits::kBeamed[1] + 3, 30, 50);
         f.Edit([&] { EXPECT_EQ(f.editor->SplitSelectedStems(), 1); });
       },
       [](RecordEdits&) {}},
      {"Paste Replace of the beam group over the triplet",
       [](RecordEdits& f) {
         f.Band(RecordEdits::kBeamed[0] - 20, RecordEdits::kBeamed[2] + 20, -100, 100);
         // The three beamed chords go in from 1090, just before the triplet's first note, so one
         // group has to give way to the other.
         f.Paste(f.Copy(), RecordEdits::kTriplet[0] - 10, true);
       },
       [](RecordEdits&) {}},
      {"Delete Any on the grace chord", [](RecordEdits& f) { f.DeleteAny(RecordEdits::kGrace, 130); },
       [](RecordEdits& f) { EXPECT_EQ(f.CountTag(kTagGrcn), 0); }},
      {"Delete Any on the chord", [](RecordEdits& f) { f.DeleteAny(RecordEdits::kChord, 132); },
       [](RecordEdits& f) {
         EXPECT_EQ(f.StemAt(RecordEdits::kChord), -1);
         // The staff starts with 18 notes: 1 + 3 + 2 + 3 + 2 + 1 + 6. One click on the middle note
         // removes the whole chord of three.
         EXPECT_EQ(f.CountTag(kTagNote), 15);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fixture made by hand needs a TestBody, which is pure virtual in the base, and does not get
    // the SetUp call of the test runner. That is why RecordEdits builds its score in the
    // constructor.
    struct Fresh : RecordEdits {
      void TestBody() override {}
    } f;
    const auto before = f.Unmarked();
    c.run(f);
    c.check(f);
    // Checked before the undo, which would otherwise hide whatever damage the command did.
    EXPECT_EQ(f.Problems(), "") << f.Shape();
    f.UndoAll();
    EXPECT_EQ(f.Unmarked(), before);
  }
}

}  // namespace
}  // namespace qv::notation::test
