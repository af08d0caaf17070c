#include "scoredoc/score_play.h"

#include <gtest/gtest.h>

#include <string>

#include "scoredoc/score_document.h"

namespace {

using namespace qv;
using namespace qv::scoredoc;

const std::string kPiece = std::string(QV_TEST_DATA_DIR) + "/entered_piece.enf";

TEST(ScorePlayback, TheFollowMarkFramesThePlayedMeasureAndMovesThroughIt) {
  CScoreDocument doc;
  ASSERT_TRUE(doc.OnOpenDocument(kPiece.c_str()));
  CScorePlayback& playback = doc.Playback();
  playback.Rebuild();
  ASSERT_EQ(playback.Performance().measures.size(), 2u);
  ASSERT_EQ(playback.Performance().end, 768);

  const std::optional<FollowMark> first = playback.MarkAt(0);
  const std::optional<FollowMark> second = playback.MarkAt(384);
  const std::optional<FollowMark> later = playback.MarkAt(384 + 192);
  ASSERT_TRUE(first && second && later);
  // Side by side in one system, the first measure ending where the second
  // starts, both over the two staves.
  EXPECT_EQ(first->measure.right, second->measure.left);
  EXPECT_LT(first->measure.left, first->measure.right);
  EXPECT_LT(second->measure.left, second->measure.right);
  EXPECT_EQ(first->measure.top, second->measure.top);
  EXPECT_EQ(first->measure.bottom, second->measure.bottom);
  EXPECT_GT(first->measure.bottom - first->measure.top, 150);  // staff 0 top to staff 1 bottom
  EXPECT_EQ(first->x, first->measure.left);
  EXPECT_EQ(later->x, (second->measure.left + second->measure.right) / 2);
  EXPECT_FALSE(playback.MarkAt(768));
  EXPECT_FALSE(playback.MarkAt(-1));
}

TEST(ScorePlayback, ThePlayRangeCountsWrittenMeasuresFromOne) {
  CScoreDocument doc;
  ASSERT_TRUE(doc.OnOpenDocument(kPiece.c_str()));
  CScorePlayback& playback = doc.Playback();
  playback.Rebuild();
  struct Case {
    ScorePlayRange range, kept;
    std::pair<std::int64_t, std::int64_t> ticks;
  };
  const Case cases[] = {
      {{1, 0}, {1, 0}, {0, 768}},
      {{2, 0}, {2, 0}, {384, 768}},
      {{1, 1}, {1, 1}, {0, 384}},
      {{0, -3}, {1, 0}, {0, 768}},  // below the first measure: from the start to the end
      {{2, 1}, {2, 2}, {384, 768}},  // an end before the start plays the start measure
  };
  for (const Case& c : cases) {
    playback.SetRange(c.range);
    EXPECT_EQ(playback.Range(), c.kept) << c.range.first << ".." << c.range.last;
    EXPECT_EQ(playback.RangeTicks(), c.ticks) << c.range.first << ".." << c.range.last;
  }
}

}  // namespace
