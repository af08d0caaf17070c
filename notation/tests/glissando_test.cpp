#include <gtest/gtest.h>

#include <algorithm>

#include "notation/edit/palette_dispatch.h"
#include "notation/metrics/palette_ids.h"
#include "notation/metrics/palette_set.h"
#include "notation/palette/inserter_registry.h"
#include "notation/tests/notation_fixture.h"
#include "score/objects/glissando.h"
#include "score/store/history.h"

namespace qv::notation::test {
namespace {

namespace em = edit_mode;

// The two-staff system and a second one under it on the page.
struct Glissandos : NotationScore {
  static constexpr std::size_t kState = 28;
  Glissandos() {
    NotaRegisterAllInserters();
    Open(0, 0, 0, -1);
    StoInsertSystem(header.get(), store, 1, Rect16{0, 500, 2000, 900});
    StoBuildStavesFromLayout(store);
    Open(0, 0, 0, 0);
  }
  ~Glissandos() override { NotaPalettes().SetFlagBits(em::kModeMask, em::kInsert); }
  int Stem(int vrte) { return vrte + static_cast<int>(field::kVrteSize); }
  // A click on the middle of the stem's box with the glissando tool.
  int Click(int stem, std::uint32_t mode) {
    NotaPalettes().SetFlagBits(em::kModeMask, mode);
    const Rect16 b = GetRect(Rec(stem), 8);
    const StaffMetrics m = Metrics();
    return ClickTool(palette::kGlissando, m.pageX + (b.left + b.right) / 2, m.pageY + (b.top + b.bottom) / 2);
  }
  // A note at the start and one at the end of system 0's upper staff, two
  // in system 1's, and a glissando from the last of system 0 to the first of
  // system 1. Cursor 0 back on system 0.
  void CrossSystemGlissando() {
    AddChord({300, {130}});
    AddChord({1800, {132}});
    LayOutStaff();
    for (int staff : {1, 0}) {  // system 1's staves under system 0's
      Open(0, 0, 1, staff);
      PutRect(store->cursors[0].pStaff, layout::kStaffRect,
              Rect16{100, static_cast<std::int16_t>(560 + 160 * staff), 2400,
                     static_cast<std::int16_t>(640 + 160 * staff)});
    }
    AddChord({200, {130}});
    AddChord({600, {134}});
    LayOutStaff();
    Open(0, 0, 0, 0);
    ASSERT_EQ(ObjLinkGlissando(&*editor, 0, Stems()[1]), kPartnerNextSystem);
  }
  std::uint32_t PackedOf(int system, int staff) {
    Open(0, 0, system, staff);
    const std::uint32_t packed = editor->GetPackedPosition(0);
    Open(0, 0, 0, 0);
    return packed;
  }
  // Both staves of both systems in the store now current.
  std::vector<std::vector<std::uint8_t>> Blocks() {
    std::vector<std::vector<std::uint8_t>> out;
    ScoreStore* s = StoGetCurrentStore(header.get());
    for (int system : {0, 1})
      for (int staff : {0, 1}) {
        StoResetCursor(s, 3);
        StoSeekSection(s, 3, 0), StoSeekPage(s, 3, 0), StoSeekSystem(s, 3, system), StoSeekStaff(s, 3, staff);
        const std::uint8_t* b = s->cursors[3].pStaff;
        out.emplace_back(b, b + Get16(b, layout::kStaffSize));
      }
    return out;
  }
  // The stems of cursor 0's staff in order.
  std::vector<int> Stems() {
    std::vector<int> out;
    StaffRecordView view(store, 0);
    for (int off = 0; off >= 0; off = view.Next(off))
      if (StoTagIs(view.At(off), kTagStem)) out.push_back(off);
    return out;
  }
};

TEST_F(Glissandos, TheToolLinksChordStemsAndTellsHowFarTheChangeReaches) {
  AddChord({300, {130}});
  AddChord({500, {130, 134}});  // a chord of two: no glissando
  AddChord({700, {130}});
  AddChord({900, {130}});
  AddRest(1100, 4, {0, 20, 30, 60});
  AddChord({1800, {132}});  // the staff's last note
  LayOutStaff();
  Open(0, 0, 1, 0);
  AddChord({200, {130}});  // the first note of the next system
  Open(0, 0, 0, 0);
  const std::vector<int> s = Stems();
  ASSERT_EQ(s.size(), 6u);
  EXPECT_EQ(editor->GetSystemGlissandoReach(0), 0) << "no glissando yet";

  struct Case {
    const char* what;
    int stem;
    int result;
    int reach;  // of the system afterwards
  } cases[] = {
      {"a chord of two notes", s[1], kToolNothing, 0},
      {"a rest", s[4], kToolNothing, 0},
      {"to the next note of the staff", s[2], kToolStaff, kPartnerInStaff},
      {"to the first note of the next system", s[5], kToolWholeView, kPartnerNextSystem},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Click(c.stem, em::kInsert), c.result) << c.what;
    EXPECT_EQ(editor->GetSystemGlissandoReach(0), c.reach) << c.what;
  }
  EXPECT_EQ(Rec(s[2])[kState], kGlissandoStart);
  EXPECT_EQ(Rec(s[3])[kState], kGlissandoEnd);
  EXPECT_EQ(Rec(s[5])[kState], kGlissandoStart);
  EXPECT_EQ(editor->GetStaffGlissandoReach(0), kPartnerNextSystem);
  // Cursor 0 stays where it was.
  EXPECT_EQ(editor->GetSystemIndex(0), 0);
  EXPECT_EQ(editor->GetStaffIndex(0), 0);

  // Delete by Group takes the one across systems off both ends.
  EXPECT_EQ(Click(s[5], em::kDeleteGroup), kToolWholeView);
  EXPECT_EQ(Rec(s[5])[kState], 0);
  EXPECT_EQ(editor->GetSystemGlissandoReach(0), kPartnerInStaff);
  EXPECT_EQ(Click(s[0], em::kDeleteGroup), kToolNothing) << "no glissando there";
}

// A chord moved sideways repaints the glissando lines that meet its stem,
// whichever end of them it holds, besides its own records.
TEST_F(Glissandos, AShiftedChordRepaintsTheGlissandoLinesAtItsStem) {
  const int first = AddChord({300, {130}});
  const int second = AddChord({900, {130}});
  const int third = AddChord({1500, {134}});
  LayOutStaff();
  const std::vector<int> s = Stems();
  ASSERT_EQ(ObjLinkGlissando(&*editor, 0, s[0]), kPartnerInStaff);
  gdi::Point from, to;
  ASSERT_EQ(ObjGetGlissandoLine(&*editor, 0, s[0], from, to), kPartnerInStaff);
  const StaffMetrics m = Metrics();
  struct Case {
    const char* what;
    int chord;
    int reach;  // page x the repaint must take in
  } cases[] = {
      {"the chord the glissando starts at", first, m.pageX + std::max(from.x, to.x)},
      {"the chord it ends at", second, m.pageX + std::min(from.x, to.x)},
  };
  for (const Case& c : cases) {
    Rect repaint{};
    editor->ShiftChordRecords(0, c.chord, 10, 0, repaint);
    EXPECT_LE(repaint.left, c.reach) << c.what;
    EXPECT_GE(repaint.right, c.reach) << c.what;
    editor->ShiftChordRecords(0, c.chord, -10, 0, repaint);
  }
  // A chord without a glissando repaints only its own records.
  Rect repaint{};
  editor->ShiftChordRecords(0, third, 10, 0, repaint);
  EXPECT_GT(repaint.left, m.pageX + std::max(from.x, to.x));
}

TEST_F(Glissandos, RepairClearsEndsWhosePartnerIsGone) {
  AddChord({300, {130}});
  AddChord({500, {130}});
  AddChord({700, {130}});
  LayOutStaff();
  const std::vector<int> s = Stems();
  ASSERT_EQ(ObjLinkGlissando(&*editor, 0, s[0]), kPartnerInStaff);
  // A stray end without a start, and a start whose end was lost.
  Rec(s[2])[kState] = kGlissandoEnd;
  Open(0, 0, 1, 0);
  AddChord({200, {130}});
  AddChord({400, {130}});
  const std::vector<int> t = Stems();
  Rec(t[0])[kState] = kGlissandoStart;
  Rec(t[1])[kState] = 0x40;  // no state at all
  Open(0, 0, 0, 0);

  editor->RefreshInScope(32);
  EXPECT_EQ(editor->GetSystemIndex(0), 0);
  EXPECT_EQ(Rec(s[0])[kState], kGlissandoStart);
  EXPECT_EQ(Rec(s[1])[kState], kGlissandoEnd);
  EXPECT_EQ(Rec(s[2])[kState], 0);
  Open(0, 0, 1, 0);
  EXPECT_EQ(Rec(t[0])[kState], 0);
  EXPECT_EQ(Rec(t[1])[kState], 0x40);
}

TEST_F(Glissandos, NeighboursAreTheStavesAGlissandoCrossesInto) {
  CrossSystemGlissando();
  const std::uint32_t upper0 = PackedOf(0, 0), lower0 = PackedOf(0, 1), upper1 = PackedOf(1, 0);
  struct Case {
    const char* what;
    std::uint32_t staff;
    std::int32_t before, after;
    int result;
  } cases[] = {
      {"the start's staff", upper0, -1, static_cast<std::int32_t>(upper1), 1},
      {"the end's staff", upper1, static_cast<std::int32_t>(upper0), -1, 1},
      {"a staff without stems", lower0, -1, -1, 0},
  };
  for (const Case& c : cases) {
    std::int32_t before = 7, after = 7;
    EXPECT_EQ(editor->FindGlissandoNeighbours(0, c.staff, before, after), c.result) << c.what;
    EXPECT_EQ(before, c.before) << c.what;
    EXPECT_EQ(after, c.after) << c.what;
    EXPECT_EQ(editor->GetSystemIndex(0), 0) << c.what;
  }
  // A start whose end was lost is cleared by the search and reaches nothing.
  Open(0, 0, 1, 0);
  const int end = Stems()[0];
  Rec(end)[kState] = 0;
  Open(0, 0, 0, 0);
  std::int32_t before = 0, after = 0;
  EXPECT_EQ(editor->FindGlissandoNeighbours(0, upper0, before, after), 1);
  EXPECT_EQ(after, -1);
  EXPECT_EQ(Rec(Stems()[1])[kState], 0);
}

// A note added with the Cluster tool to a stem whose glissando runs into the
// next system takes the glissando off both ends and reaches beyond the staff.
TEST_F(Glissandos, AClusterNoteOnAGlissandoStemTakesTheGlissandoOff) {
  CrossSystemGlissando();
  const int start = Stems()[1];
  const Rect16 b = GetRect(Rec(start), 8);
  const StaffMetrics m = Metrics();
  NotaPalettes().SetFlagBits(em::kModeMask, em::kInsert);
  // Two steps above the stem's head.
  const int x = m.pageX + (b.left + b.right) / 2, y = m.pageY + (b.top + b.bottom) / 2 - 20;
  EXPECT_EQ(editor->ApplyClusterAt(palette::kCluster, Rect{x, y, x, y}), 4);
  EXPECT_EQ(Rec(Stems()[1])[kState], 0);
  Open(0, 0, 1, 0);
  EXPECT_EQ(Rec(Stems()[0])[kState], 0) << "the end in the next system goes too";
}

// Deleting the note a glissando from the system before ends on takes the
// start with it, and one undo brings back both systems byte for byte.
TEST_F(Glissandos, AnEditBreakingAGlissandoRecordsAndRepairsBothSystems) {
  CrossSystemGlissando();
  const int start = Stems()[1];
  ASSERT_EQ(StoTakeInitialSnapshot(header.get()), 1);
  const auto before = Blocks();
  const int entries = StoHistoryLength(header.get());

  Open(0, 0, 1, 0);
  NotaPalettes().SetFlagBits(em::kModeMask, em::kDeleteGroup);
  const Rect16 b = GetRect(Rec(Stems()[0]), 8);
  const StaffMetrics m = Metrics();
  EXPECT_EQ(editor->InsertNoteOrRest(0, palette::kNoteQuarter,
                                     Point{m.pageX + (b.left + b.right) / 2, m.pageY + (b.top + b.bottom) / 2}),
            4)
      << "the change reaches the system before";
  EXPECT_EQ(Stems().size(), 1u);
  Open(0, 0, 0, 0);
  EXPECT_EQ(Rec(start)[kState], 0) << "no start is left without its end";
  EXPECT_GT(StoHistoryLength(header.get()), entries);

  ScoreStore* field = store;
  ASSERT_NE(StoUndo(header.get(), &field), 0);
  EXPECT_EQ(Blocks(), before);
}

}  // namespace
}  // namespace qv::notation::test
