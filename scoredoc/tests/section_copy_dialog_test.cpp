/*
 * Checks how chosen staves and voices of one score become a new score. The fixture loads a
 * two-staff source and leaves a second document empty. The first test drives the dialog to a
 * choice, the second hands a choice straight to the copy and compares stem records system by
 * system, and the third keeps no staff and expects a refusal. Reads and writes of staff records go
 * through cursor 2 of a store, so each walk has to place that cursor first.
 */
#include <gtest/gtest.h>
#include <QAbstractButton>
#include <QDialog>
#include <QPixmap>
#include <QWidget>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/ui/controls.h"
#include "platform/ui/tests/ui_test_util.h"
#include "score/store/cursors.h"
#include "score/store/record_fields.h"
#include "score/store/records.h"
#include "scoredoc/score_document.h"
#include "scoredoc/section_copy_dialog.h"
#include "tests/support/dialog_test_util.h"

namespace {

using qv::test::Click;

using namespace qv;
using namespace qv::scoredoc;

// Records message ids instead of showing them, so a test can check exactly which messages were
// raised.
struct Messages : IScoreDocumentServices {
  std::vector<int> shown;
  void ShowMessage(int id, const std::string&) override { shown.push_back(id); }
};

// The stem records of a staff in order, each as its bytes.
std::vector<std::vector<std::uint8_t>> Stems(ScoreStore* store, int system, int staff) {
  // This moves the store's cursor 2, so a caller using the same cursor must seek again afterwards.
  StoResetCursor(store, 2);
  std::vector<std::vector<std::uint8_t>> stems;
  // Looks at section 0, page 0 only; a failed seek yields an empty list, not an error.
  if (!StoSeekSection(store, 2, 0) || !StoSeekPage(store, 2, 0) || !StoSeekSystem(store, 2, system) ||
      !StoSeekStaff(store, 2, staff))
    return stems;
  const std::uint8_t* block = store->cursors[2].pStaff;
  const std::uint8_t* r = block + kStaffHeaderSize;
  // The byte at offset 4 is the record's length and the step to the next record. A zero length
  // ends the walk, which would otherwise never advance.
  for (int off = 0; off < Get16(block, layout::kStaffRecordBytes) && r[off + 4] > 0; off += r[off + 4])
    if (StoTagIs(r + off, kTagStem)) stems.emplace_back(r + off, r + off + r[off + 4]);
  return stems;
}

struct NewScoreFromPart : ::testing::Test {
  CScoreDocument source, made;
  Messages messages;
  void SetUp() override {
    // Both documents are fixture members, so they must not delete themselves.
    source.m_bAutoDelete = FALSE;
    made.m_bAutoDelete = FALSE;
    source.SetServices(&messages);
    ASSERT_TRUE(source.OnOpenDocument((std::filesystem::path(QV_NOTATION_DATA) / "piano_page.enf").c_str()));
  }
};

TEST_F(NewScoreFromPart, TheDialogListsTheStavesAndGivesTheChoice) {
  const std::vector<SectionStaffEntry> staves = SectionStaffEntries(source.Store(), 0);
  ASSERT_EQ(staves.size(), 2u);
  EXPECT_EQ(staves[1].position, 1);
  // Set up before DoModal, which blocks until this callback clicks OK.
  qv::test::WhenModalShown<CSectionCopyDlg>([](CSectionCopyDlg* d) {
    EXPECT_TRUE(d->IsDlgButtonChecked(CSectionCopyDlg::KeepId(0)));  // every staff kept at first
    EXPECT_FALSE(d->IsDlgButtonChecked(CSectionCopyDlg::VoiceId(0, 0)));
    Click(*d, CSectionCopyDlg::KeepId(0));
    // A ticked voice box means the voice is left out, the opposite sense of the keep boxes.
    Click(*d, CSectionCopyDlg::VoiceId(1, 1));
    if (const char* dir = std::getenv("QV_DIALOG_SHOTS"))
      d->Dialog()->grab().save(QString(dir) + "/section_copy_dialog.png");
    Click(*d, IDOK);
  });
  CSectionCopyDlg dialog(staves);
  ASSERT_EQ(dialog.DoModal(), IDOK);
  const SectionCopyChoice& c = dialog.Choice();
  EXPECT_EQ(c.count, 2);
  EXPECT_FALSE(c.keep[0]);
  EXPECT_TRUE(c.keep[1]);
  EXPECT_TRUE(c.dropVoice[1][1]);
  EXPECT_FALSE(c.dropVoice[1][0] || c.dropVoice[0][1]);
}

TEST_F(NewScoreFromPart, TheNewScoreHoldsTheKeptStaffsStemsByteForByteLessTheVoiceLeftOut) {
  // Every other stem of the lower staff becomes a second voice.
  ScoreStore* from = source.Store();
  StoResetCursor(from, 2);
  ASSERT_TRUE(StoSeekSection(from, 2, 0) && StoSeekPage(from, 2, 0));
  for (int y = 0; StoSeekSystem(from, 2, y) && StoSeekStaff(from, 2, 1); ++y) {
    std::uint8_t* block = from->cursors[2].pStaff;
    std::uint8_t* r = block + kStaffHeaderSize;
    int n = 0;
    // The counter advances on stems only, because the tag test comes first. Stems 0, 2, 4 keep
    // their voice and 1, 3, 5 get voice 1; counting restarts in each system.
    for (int off = 0; off < Get16(block, layout::kStaffRecordBytes) && r[off + 4] > 0; off += r[off + 4])
      if (StoTagIs(r + off, kTagStem) && n++ % 2 == 1) r[off + stem_field::kVoice] = 1;
    StoCloseSystem(from, 2);
  }
  SectionCopyChoice choice;
  choice.count = 2;
  choice.keep = {false, true};
  constexpr int kDropped = 1;
  choice.dropVoice[1][kDropped] = true;
  ASSERT_EQ(made.CopySectionFrom(source, choice), kSectionCopied);
  ASSERT_TRUE(made.HasScore());
  EXPECT_TRUE(made.IsModified());
  ScoreStore* store = made.Store();
  StoResetCursor(store, 2);
  ASSERT_TRUE(StoSeekSection(store, 2, 0) && StoSeekPage(store, 2, 0));
  const int systems = StoGetSystemCount(store, 2);
  StoResetCursor(source.Store(), 2);
  ASSERT_TRUE(StoSeekSection(source.Store(), 2, 0) && StoSeekPage(source.Store(), 2, 0));
  ASSERT_EQ(systems, StoGetSystemCount(source.Store(), 2));
  int kept = 0, dropped = 0;
  for (int y = 0; y < systems; ++y) {
    ASSERT_TRUE(StoSeekSystem(store, 2, y));
    EXPECT_EQ(StoGetStaffCount(store, 2), 1) << y;
    std::vector<std::vector<std::uint8_t>> want;
    // Source staff 1 is the only one kept, so its stems are expected at staff 0 of the new score.
    for (const auto& stem : Stems(source.Store(), y, 1)) {
      if ((stem[stem_field::kVoice] & 3) == kDropped) ++dropped;
      else want.push_back(stem);
    }
    const auto got = Stems(store, y, 0);
    EXPECT_EQ(got, want) << "system " << y;
    kept += static_cast<int>(got.size());
  }
  // Both counts must be above zero, or the comparisons could pass on empty lists or without any
  // voice being filtered.
  EXPECT_GT(kept, 0);
  EXPECT_GT(dropped, 0);
  // The source is untouched and stays the active score.
  EXPECT_EQ(ObjGetActiveHeaderBuffer(), source.Header());
  EXPECT_FALSE(source.IsModified());
}

TEST_F(NewScoreFromPart, NoStaffKeptShowsTheMessageAndMakesNoScore) {
  source.SetSectionCopyAsker([](const std::vector<SectionStaffEntry>& staves) {
    SectionCopyChoice none;
    none.count = static_cast<int>(staves.size());
    return std::optional<SectionCopyChoice>(none);
  });
  source.OnNewScoreFromPart();
  EXPECT_EQ(messages.shown, std::vector<int>{static_cast<int>(kMsgNoVisibleStaves)});
  SectionCopyChoice none;
  // The count covers both staves while no keep flag is set, so the refusal comes from the flags
  // and not from an empty list.
  none.count = 2;
  EXPECT_EQ(made.CopySectionFrom(source, none), kSectionNoStaves);
  EXPECT_FALSE(made.HasScore());
}

}  // namespace
