#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "score/objects/glissando.h"
#include "score/objects/object_services.h"
#include "score/objects/record_deletion.h"
#include "score/objects/score_access.h"
#include "score/objects/voice_handles.h"
#include "score/objects/voice_text.h"
#include "score/store/blocks.h"
#include "score/store/cursors.h"
#include "score/store/notes.h"
#include "score/store/record_fields.h"
#include "score/store/store_services.h"
#include "score/store/tests/score_check.h"
#include "score/store/tests/store_fixture.h"

namespace qv {
namespace {

// Two systems of one staff on page 0.
struct Glissandi : ::testing::Test, test::StoreFixture {
  CScoreAccess access{header.get(), store};

  Glissandi() {
    BuildSystem({0});
    Open(0, 0, 0, -1);
    StoInsertSystem(header.get(), store, 1, Rect16{0, 500, 2000, 900});
    StoBuildStavesFromLayout(store);
    Open(0, 0, 0, 0);
  }
  std::uint8_t* Rec(int offset) { return store->cursors[0].pStaff + kStaffHeaderSize + offset; }
  // Single-note stems (or chords of `notes`) at the xs of cursor 0's staff;
  // their stem offsets, found again once all are in.
  std::vector<int> Stems(std::vector<int> xs, int notes = 1) {
    for (int x : xs) {
      if (notes == 1) test::AddChord(store, x, 0, {130});
      else test::AddChord(store, x, 0, {130, 134});
    }
    return All();
  }
  std::vector<int> All() {
    std::vector<int> out;
    for (int off = 0; off < Get16(store->cursors[0].pStaff, layout::kStaffRecordBytes); off += Rec(off)[4])
      if (StoTagIs(Rec(off), kTagStem)) out.push_back(off);
    return out;
  }
  void Barline(int x) {
    ASSERT_NE(StoInsertRecordAtX(store, 0, x, StoObjectType(StoFindTagType(kTagBarl)).length, StoFindTagType(kTagBarl)),
              nullptr);
  }
  std::vector<int> States() {
    std::vector<int> out;
    for (int s : All()) out.push_back(Rec(s)[28]);
    return out;
  }
};

TEST_F(Glissandi, LinkInTheStaffAcrossAtMostOneBarline) {
  struct Case {
    const char* name;
    std::vector<int> barlines;
    int notes;
    int code;
  } cases[] = {{"next stem", {}, 1, kPartnerInStaff},
               {"one barline", {400}, 1, kPartnerInStaff},
               {"two barlines", {350, 450}, 1, 0},
               {"a chord is no partner", {}, 2, 0}};
  int x = 100;
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    Open(0, 0, 0, 0);
    std::vector<int> before = All();
    test::AddChord(store, x + 200, 0, {130});
    if (c.notes == 1) test::AddChord(store, x + 500, 0, {130});
    else test::AddChord(store, x + 500, 0, {130, 134});
    for (int b : c.barlines) Barline(x + b);
    const std::vector<int> stems = All();
    const int a = stems[before.size()], b = stems[before.size() + 1];
    EXPECT_EQ(ObjLinkGlissando(&access, 0, a), c.code);
    EXPECT_EQ(Rec(a)[28], c.code ? kGlissandoStart : 0);
    EXPECT_EQ(Rec(b)[28], c.code ? kGlissandoEnd : 0);
    gdi::Point from, to;
    EXPECT_EQ(ObjGetGlissandoLine(&access, 0, a, from, to), c.code);
    if (c.code) {
      EXPECT_EQ(from, ObjGetGlissandoAnchor(Rec(a)));
      EXPECT_EQ(to, ObjGetGlissandoAnchor(Rec(b)));
      EXPECT_EQ(ObjGetGlissandoAnchor(Rec(a)).x, GetRect(Rec(a), 8).right);
      EXPECT_EQ(ObjGetGlissandoAnchor(Rec(b)).x, GetRect(Rec(b), 8).left);
      // Unlinking from either end clears both.
      EXPECT_EQ(ObjUnlinkGlissando(&access, 0, b, true), kPartnerInStaff);
      EXPECT_EQ(Rec(a)[28], 0);
      EXPECT_EQ(Rec(b)[28], 0);
    }
    EXPECT_EQ(ObjUnlinkGlissando(&access, 0, a, false), 0);  // nothing to unlink
    // Two barlines keep the next case apart from this one.
    Barline(x + 520);
    Barline(x + 530);
    x += 550;
  }
}

// Deleting the note a glissando leaves lets its end go too, through the
// editor of the score that the program installs for the store.
TEST_F(Glissandi, DeletingAStemLetsItsPartnerGo) {
  struct Services : IObjectServices {
    CScoreAccess* access = nullptr;
    int CollectBracketGroups(CScoreAccess&, int) override { return 0; }
    int ControllerModeByte() override { return 0; }
    std::uint32_t ApplicationSettingsWord() override { return 0; }
    void SetApplicationSettingsWord(std::uint32_t) override {}
    int CheckMessageBox(int, int, int, int, int&) override { return 0; }
    CScoreAccess* EditorAccessOfScore(ScoreStore*) override { return access; }
  } services;
  services.access = &access;
  ObjSetServices(&services);
  StoSetEditorLink(&ObjStoreEditorLink());
  const auto erase = [&](int stem) {
    const Rect16 box = GetRect(Rec(stem), 8), staff = GetRect(store->cursors[0].pStaff, layout::kStaffRect);
    return StoDeleteNoteAt(store, Point16{static_cast<std::int16_t>(staff.left + (box.left + box.right) / 2),
                                          static_cast<std::int16_t>(staff.top + (box.top + box.bottom) / 2)});
  };
  std::vector<int> s = Stems({200, 400, 600, 800});
  ASSERT_EQ(ObjLinkGlissando(&access, 0, s[0]), kPartnerInStaff);
  ASSERT_EQ(ObjLinkGlissando(&access, 0, s[2]), kPartnerInStaff);
  ASSERT_GE(erase(s[0]), 0);  // a start
  EXPECT_EQ(States(), (std::vector<int>{0, kGlissandoStart, kGlissandoEnd}));
  ASSERT_GE(erase(All()[2]), 0);  // an end
  EXPECT_EQ(States(), (std::vector<int>{0, 0}));
  StoSetEditorLink(nullptr);
  ObjSetServices(nullptr);
}

// Deleting marked stems (Delete, Cut, the range Paste Replace clears) lets
// the glissandi at them go at both ends, also into the next system; a
// partner left with its half would ring on or silence the next glissando.
TEST_F(Glissandi, DeletedMarkedStemsLetTheirGlissandiGo) {
  struct Case {
    const char* name;
    std::vector<int> marked;     // indexes of the staff's stems
    std::vector<int> remaining;  // the states of the stems left
  } cases[] = {
      {"the end", {1}, {0, kGlissandoStart, kGlissandoEnd, kGlissandoStart}},
      {"the start", {0}, {0, kGlissandoStart, kGlissandoEnd, kGlissandoStart}},
      {"both ends", {0, 1}, {kGlissandoStart, kGlissandoEnd, kGlissandoStart}},
      {"into the next system", {4}, {kGlissandoStart, kGlissandoEnd, kGlissandoStart, kGlissandoEnd}},
  };
  struct Fresh : Glissandi {
    void TestBody() override {}
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fresh f;
    f.Open(0, 0, 1, 0);
    const int next = f.Stems({200})[0];
    f.Open(0, 0, 0, 0);
    const std::vector<int> s = f.Stems({200, 400, 600, 800, 1800});
    for (int i : {0, 2, 4}) ASSERT_NE(ObjLinkGlissando(&f.access, 0, s[static_cast<std::size_t>(i)]), 0) << i;
    for (int i : c.marked) f.Rec(s[static_cast<std::size_t>(i)])[record_field::kFlags] |= record_field::kFlagSelected;
    bool renumber = false;
    EXPECT_GT(StoDeleteMarkedRecords(f.access, 0, renumber), 0);
    EXPECT_EQ(f.States(), c.remaining);
    EXPECT_EQ(test::ScoreProblem(f.store), "");
    f.Open(0, 0, 1, 0);
    EXPECT_EQ(f.Rec(next)[stem_field::kGlissando], c.remaining.back() == kGlissandoStart ? kGlissandoEnd : 0);
  }
}

// A link asked through cursor 3 is made at the stem of cursor 3's staff,
// and cursor 0 stays where it was.
TEST_F(Glissandi, ALinkAskedThroughCursorThreeIsMadeThere) {
  const std::vector<int> s = Stems({200, 400});
  StoCopyCursor(store, 0, 3);
  Open(0, 0, 1, 0);
  ASSERT_EQ(ObjLinkGlissando(&access, 3, s[0]), kPartnerInStaff);
  EXPECT_EQ(store->cursors[0].system, 1);
  Open(0, 0, 0, 0);
  EXPECT_EQ(States(), (std::vector<int>{kGlissandoStart, kGlissandoEnd}));
}

TEST_F(Glissandi, EachStemKeepsOnlyItsNewLink) {
  std::vector<int> s = Stems({200, 400, 600});
  ASSERT_EQ(ObjLinkGlissando(&access, 0, s[0]), kPartnerInStaff);
  // Linking the middle stem onwards drops the glissando that ended on it.
  ASSERT_EQ(ObjLinkGlissando(&access, 0, s[1]), kPartnerInStaff);
  EXPECT_EQ(States(), (std::vector<int>{0, kGlissandoStart, kGlissandoEnd}));
  // Linking the first stem to the middle one drops the middle one's onward link.
  ASSERT_EQ(ObjLinkGlissando(&access, 0, s[0]), kPartnerInStaff);
  EXPECT_EQ(States(), (std::vector<int>{kGlissandoStart, kGlissandoEnd, 0}));
  // A start whose partner no longer ends it is dropped; a sound one stays.
  ObjDropBrokenGlissando(&access, 0, s[0]);
  EXPECT_EQ(Rec(s[0])[28], kGlissandoStart);
  Rec(s[1])[28] = 0;
  ObjDropBrokenGlissando(&access, 0, s[0]);
  EXPECT_EQ(Rec(s[0])[28], 0);
  EXPECT_EQ(ObjGetGlissandoAnchor(Rec(s[0])).x, -1);
}

TEST_F(Glissandi, FromTheLastNoteOfASystemToTheFirstOfTheNext) {
  const int last = Stems({1800})[0];
  Open(0, 0, 1, 0);
  const int first = Stems({200})[0];
  Open(0, 0, 0, 0);
  ASSERT_EQ(ObjLinkGlissando(&access, 0, last), kPartnerNextSystem);
  EXPECT_EQ(Rec(last)[28], kGlissandoStart);
  Open(0, 0, 1, 0);
  EXPECT_EQ(Rec(first)[28], kGlissandoEnd);
  int partner = -1;
  EXPECT_EQ(ObjFindPreviousGlissandoPartner(&access, 0, first, 3, partner), kPartnerNextSystem);
  EXPECT_EQ(partner, last);
  // Each half is drawn to its staff's edge at the partner's height.
  gdi::Point from, to;
  ASSERT_EQ(ObjGetGlissandoLine(&access, 0, first, from, to), kPartnerNextSystem);
  EXPECT_EQ(from, ObjGetGlissandoAnchor(Rec(first)));
  EXPECT_EQ(to.x, 0);
  Open(0, 0, 0, 0);
  ASSERT_EQ(ObjGetGlissandoLine(&access, 0, last, from, to), kPartnerNextSystem);
  EXPECT_EQ(to.x, GetRect(store->cursors[0].pStaff, layout::kStaffRect).right -
                      GetRect(store->cursors[0].pStaff, layout::kStaffRect).left);
  Open(0, 0, 1, 0);
  EXPECT_EQ(ObjUnlinkGlissando(&access, 0, first, false), kPartnerNextSystem);
  Open(0, 0, 0, 0);
  EXPECT_EQ(Rec(last)[28], 0);
  // Cursor 3 is handed back as it was.
  EXPECT_EQ(StoGetStaffIndex(store, 0), 0);
}

// Records coming in between a glissando's notes across a system break (a
// paste) break it: both halves go, whichever staff took the records.
TEST_F(Glissandi, ANoteComingBetweenTheSystemsLetsBothHalvesGo) {
  struct Fresh : Glissandi {
    void TestBody() override {}
  };
  for (const int system : {0, 1}) {
    SCOPED_TRACE(system);
    Fresh f;
    const int last = f.Stems({1800})[0];
    f.Open(0, 0, 1, 0);
    const int first = f.Stems({200})[0];
    f.Open(0, 0, 0, 0);
    ASSERT_EQ(ObjLinkGlissando(&f.access, 0, last), kPartnerNextSystem);
    f.Open(0, 0, system, 0);
    test::AddChord(f.store, system == 0 ? 1900 : 100, 0, {130});
    ObjDropBrokenGlissandiOfStaff(&f.access, 0);
    EXPECT_EQ(f.store->cursors[0].system, system);
    f.Open(0, 0, 0, 0);
    EXPECT_EQ(f.Rec(last)[stem_field::kGlissando], 0);
    f.Open(0, 0, 1, 0);
    EXPECT_EQ(f.Rec(first + (system == 1 ? 24 + 36 + 18 : 0))[stem_field::kGlissando], 0);
  }
}

// The lyric text of a voice group, for the performance.
TEST_F(Glissandi, VoiceGroupTextAndItsCopy) {
  const int group = test::AddChord(store, 400, 0, {130});
  EXPECT_EQ(ObjGetVoiceGroupText(&access, 0, group), nullptr);
  EXPECT_FALSE(ObjDupVoiceGroupText(&access, 0, group).has_value());
  ASSERT_GT(CVrteHandle(&access, 0, group).SetText("ah"), 0);
  EXPECT_STREQ(ObjGetVoiceGroupText(&access, 0, group), "ah");
  EXPECT_EQ(ObjDupVoiceGroupText(&access, 0, group), std::optional<std::string>("ah"));
  // Only a voice record has a text: not its stem, nor a missing record.
  EXPECT_EQ(ObjGetVoiceGroupText(&access, 0, group + 24), nullptr);
  EXPECT_EQ(ObjGetVoiceGroupText(&access, 0, 30000), nullptr);
  EXPECT_EQ(ObjGetVoiceGroupText(nullptr, 0, group), nullptr);
}

}  // namespace
}  // namespace qv
