#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "notation/clef_tables.h"
#include "notation/inserter_registry.h"
#include "notation/palette_dispatch.h"
#include "notation/palette_ids.h"
#include "notation/palette_set.h"
#include "notation/tests/notation_fixture.h"
#include "score/objects/object_services.h"
#include "score/store/history.h"

namespace qv::notation::test {
namespace {

constexpr int kLento = 16518, kAllegro = 16522, kPrestissimo = 16525;
constexpr std::size_t kSubtype = 16;

// Counts the tempo-graph reminders; the graphical tempo controller is shown
// in the background with its reminder on.
struct TempoServices : IObjectServices {
  int shown = 0;
  int CollectBracketGroups(CScoreAccess&, int) override { return 0; }
  int ControllerModeByte() override { return 0x21; }
  std::uint32_t ApplicationSettingsWord() override { return 0x4000; }
  void SetApplicationSettingsWord(std::uint32_t) override {}
  int CheckMessageBox(int, int message, int, int, int& checked) override {
    EXPECT_EQ(message, 122);
    ++shown;
    checked = 0;
    return 1;
  }
};

struct TempoWords : NotationScore {
  Rect staff;
  TempoServices services;
  TempoWords() {
    editor->GetStaffRect(0, &staff);
    ObjSetServices(&services);
  }
  ~TempoWords() override { ObjSetServices(nullptr); }
  Rect BoxAt(int off) {
    const Rect16 b = Rect16::FromRecord({Rec(off), Rec(off)[4]});
    return {b.left, b.top, b.right, b.bottom};
  }
  Point Page(int x, int y) const { return {staff.left + x, staff.top + y}; }
  Point CentreOf(int off) {
    const Rect b = BoxAt(off);
    return Page((b.left + b.right) / 2, (b.top + b.bottom) / 2);
  }
  std::vector<std::uint8_t> StaffBytes() {
    const std::uint8_t* b = store->cursors[0].pStaff;
    return {b, b + kStaffHeaderSize + Get16(b, layout::kStaffRecordBytes)};
  }
  // The music-font texts one DrawTempoWord call puts out.
  std::vector<std::string> Texts(int off) {
    gdi::RecordingDC dc(2550, 600);
    editor->DrawTempoWord(0, dc, off, Metrics());
    std::vector<std::string> out;
    for (const std::string& c : dc.Calls())
      if (c.rfind("TextOut", 0) == 0 || c.rfind("ExtTextOut", 0) == 0) out.push_back(c.substr(c.find('"')));
    return out;
  }
};

struct Fresh : TempoWords {
  void TestBody() override {}
};

TEST_F(TempoWords, InsertedWordsStandCentredOnTheClick) {
  struct Case {
    int id;
    int result;
  };
  // The ids beside the tempo words belong to other families.
  for (const Case c : {Case{kLento, 1}, Case{kAllegro, 1}, Case{kPrestissimo, 1}, Case{kLento - 1, 0},
                       Case{kPrestissimo + 1, 0}}) {
    Fresh f;
    f.settings.editMode = kModeInsert;
    const std::vector<std::uint8_t> before = f.StaffBytes();
    const int history = StoHistoryLength(f.header.get());
    ASSERT_EQ(f.editor->InsertTempoWordAt(0, c.id, f.Page(600, -60)), c.result) << c.id;
    if (c.result == 0) {
      EXPECT_EQ(f.StaffBytes(), before) << c.id;
      EXPECT_EQ(StoHistoryLength(f.header.get()), history) << c.id;
      EXPECT_EQ(f.services.shown, 0) << c.id;
      continue;
    }
    const int off = f.FindTag(kTagTemp);
    ASSERT_GE(off, 0) << c.id;
    EXPECT_EQ(f.Rec(off)[kSubtype], c.id - kLento + 1) << c.id;
    const Rect b = f.BoxAt(off);
    EXPECT_EQ(b.left, 600) << c.id;
    EXPECT_GT(b.right, b.left) << c.id;
    EXPECT_NEAR((b.top + b.bottom) / 2, -60, 1) << c.id;
    EXPECT_EQ(f.services.shown, 1) << c.id;
  }
}

TEST_F(TempoWords, ChangeKeepsThePlaceAndResizesTheWord) {
  settings.editMode = kModeInsert;
  ASSERT_EQ(editor->InsertTempoWordAt(0, kLento, Page(600, -60)), 1);
  const int off = FindTag(kTagTemp);
  const Rect lento = BoxAt(off);
  settings.editMode = kModeChange;
  const int history = StoHistoryLength(header.get());
  EXPECT_EQ(editor->InsertTempoWordAt(0, kPrestissimo, Page(1600, 200)), 0);  // nothing there
  EXPECT_EQ(StoHistoryLength(header.get()), history);
  EXPECT_EQ(editor->InsertTempoWordAt(0, kPrestissimo, CentreOf(off)), 2);
  const int changed = FindTag(kTagTemp);
  EXPECT_EQ(Rec(changed)[kSubtype], 8);
  const Rect prestissimo = BoxAt(changed);
  EXPECT_EQ(prestissimo.left, lento.left);
  EXPECT_EQ(prestissimo.top, lento.top);
  EXPECT_GT(prestissimo.right, lento.right);  // the longer word
}

TEST_F(TempoWords, DeletingNothingIsNoEdit) {
  settings.editMode = kModeInsert;
  ASSERT_EQ(editor->InsertTempoWordAt(0, kAllegro, Page(600, -60)), 1);
  const int off = FindTag(kTagTemp);
  settings.editMode = kModeDeleteGroup;
  const std::vector<std::uint8_t> before = StaffBytes();
  const int history = StoHistoryLength(header.get());
  const int shown = services.shown;
  EXPECT_EQ(editor->InsertTempoWordAt(0, kAllegro, Page(1600, 200)), 0);
  EXPECT_EQ(StaffBytes(), before);
  EXPECT_EQ(StoHistoryLength(header.get()), history);
  EXPECT_EQ(services.shown, shown);
  EXPECT_EQ(editor->InsertTempoWordAt(0, kAllegro, CentreOf(off)), 2);
  EXPECT_EQ(CountTag(kTagTemp), 0);
  EXPECT_EQ(services.shown, shown + 1);
}

TEST_F(TempoWords, UnknownSubtypeDrawsTheFirstWord) {
  settings.editMode = kModeInsert;
  ASSERT_EQ(editor->InsertTempoWordAt(0, kLento, Page(600, -60)), 1);
  const int off = FindTag(kTagTemp);
  const std::vector<std::string> lento = Texts(off);
  ASSERT_EQ(lento.size(), 1u);
  Rec(off)[kSubtype] = 8;
  EXPECT_NE(Texts(off), lento);
  for (std::uint8_t odd : {0, 9, 255}) {
    Rec(off)[kSubtype] = odd;
    EXPECT_EQ(Texts(off), lento) << int{odd};
  }
}

TEST_F(TempoWords, PaletteInsertChangeDeleteUndoesByteForByte) {
  NotaRegisterAllInserters();
  NotaPalettes().Reset();
  ASSERT_EQ(StoTakeInitialSnapshot(header.get()), 1);
  const std::vector<std::uint8_t> empty = StaffBytes();
  const auto click = [&](std::uint32_t mode, int id, Point p) {
    NotaPalettes().SetFlagBits(edit_mode::kModeMask, mode);
    Rect at{p.x, p.y, p.x, p.y};
    int result = -1;
    editor->ApplyToolAndInvalidate(id, &at, nullptr, &result);
    return result;
  };
  EXPECT_EQ(click(edit_mode::kInsert, kLento + 3, Page(500, -60)), 1);
  EXPECT_EQ(click(edit_mode::kChange, kAllegro, CentreOf(FindTag(kTagTemp))), 2);
  EXPECT_EQ(Rec(FindTag(kTagTemp))[kSubtype], 5);
  EXPECT_EQ(click(edit_mode::kDeleteGroup, kAllegro, CentreOf(FindTag(kTagTemp))), 2);
  EXPECT_EQ(CountTag(kTagTemp), 0);
  ScoreStore* field = StoGetCurrentStore(header.get());
  for (int guard = 0; StoCanUndo(header.get()) && guard < 10; ++guard) ASSERT_NE(StoUndo(header.get(), &field), 0);
  store = StoGetCurrentStore(header.get());
  editor->SetStore(store);
  Open(0, 0, 0, 0);
  EXPECT_EQ(StaffBytes(), empty);
  NotaPalettes().Reset();
}

}  // namespace
}  // namespace qv::notation::test
