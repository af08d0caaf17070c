#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "notation/selection_steps.h"
#include "score/store/cursors.h"
#include "scoredoc/score_document.h"
#include "scoredoc/score_keys.h"

namespace {

using namespace qv;
using namespace qv::scoredoc;

constexpr unsigned kUp = 0x26, kDown = 0x28, kHome = 0x24, kEnd = 0x23;
constexpr std::uint8_t kMarkedWhole = 0x80;

TEST(SelectionKeys, CtrlWithTheArrowsHomeAndEndMoveTheSystemSelection) {
  struct Case {
    unsigned vk;
    bool shift, ctrl;
    std::uint32_t command;
  };
  for (const Case& c : {Case{kUp, false, true, kCmdSelectPreviousSystem}, Case{kDown, false, true, kCmdSelectNextSystem},
                        Case{kHome, false, true, kCmdSelectFirstSystem}, Case{kEnd, false, true, kCmdSelectLastSystem},
                        Case{kDown, false, false, 0}, Case{kDown, true, true, 0}, Case{'B', false, true, 0}})
    EXPECT_EQ(ScoreNavigationCommand(c.vk, c.shift, c.ctrl), c.command) << c.vk << c.shift << c.ctrl;
  // The letters keep their commands.
  EXPECT_EQ(ScoreKeyCommand('B', false, false), kCmdBeamNotes);
}

struct SystemSelection : ::testing::Test {
  CScoreDocument doc;
  void SetUp() override {
    doc.m_bAutoDelete = FALSE;
    ASSERT_TRUE(doc.OnOpenDocument(QV_TEST_DATA_DIR "/three_pages.enf"));
  }
  // (page, system) of every system marked whole, in score order.
  std::vector<std::pair<int, int>> Marked() {
    ScoreStore* s = doc.Store();
    std::vector<std::pair<int, int>> marked;
    StoResetCursor(s, 2);
    for (int sec = 0; StoSeekSection(s, 2, sec); ++sec)
      for (int p = 0; StoSeekPage(s, 2, p); ++p)
        for (int y = 0; StoSeekSystem(s, 2, y); ++y)
          if (s->cursors[2].pSystem[0] & kMarkedWhole) marked.emplace_back(p, y);
    return marked;
  }
  int Systems() {
    ScoreStore* s = doc.Store();
    int n = 0;
    StoResetCursor(s, 2);
    for (int sec = 0; StoSeekSection(s, 2, sec); ++sec)
      for (int p = 0; StoSeekPage(s, 2, p); ++p) n += StoGetSystemCount(s, 2);
    return n;
  }
};

TEST_F(SystemSelection, StepsThroughTheScoreOneSystemAtATimeAcrossPages) {
  const int total = Systems();
  ASSERT_GT(total, 3);
  ASSERT_EQ(doc.StepSystemSelection(notation::kSelectFirstSystem), 0);
  EXPECT_EQ(Marked(), (std::vector<std::pair<int, int>>{{0, 0}}));
  EXPECT_EQ(doc.SelectionKind(), 3);
  int page = 0;
  for (int n = 1; n < total; ++n) {
    ASSERT_EQ(doc.StepSystemSelection(1), n);
    const std::vector<std::pair<int, int>> marked = Marked();
    ASSERT_EQ(marked.size(), 1u) << n;  // the one before is let go
    EXPECT_GE(marked[0].first, page);
    page = marked[0].first;
    EXPECT_EQ(StoGetPageIndex(doc.Store(), 0), page);  // cursor 0 went with it
    EXPECT_EQ(StoGetSystemIndex(doc.Store(), 0), marked[0].second);
  }
  EXPECT_GT(page, 0);
  // Past the end nothing moves; the last one stays selected.
  const std::vector<std::pair<int, int>> last = Marked();
  EXPECT_EQ(doc.StepSystemSelection(1), -1);
  EXPECT_EQ(Marked(), last);
  EXPECT_EQ(doc.StepSystemSelection(notation::kSelectLastSystem), total - 1);
  EXPECT_EQ(doc.StepSystemSelection(-(total - 1)), 0);
  EXPECT_EQ(Marked(), (std::vector<std::pair<int, int>>{{0, 0}}));
  EXPECT_EQ(doc.StepSystemSelection(-1), -1);
}

}  // namespace
