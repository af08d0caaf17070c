#include <gtest/gtest.h>

#include "notation/inserter_registry.h"
#include "notation/palette_dispatch.h"
#include "notation/palette_ids.h"
#include "notation/palette_set.h"
#include "notation/tests/notation_fixture.h"
#include "score/objects/glissando.h"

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

}  // namespace
}  // namespace qv::notation::test
