#include "score/performance/performance_links.h"

#include <gtest/gtest.h>

#include <array>

#include "midi/model/mid_doc_context.h"

namespace qv::playback {
namespace {

// Scores are named by their header buffers; these stand in for them.
struct Scores {
  std::array<int, kMaxPerformanceLinks + 1> keys{};
  std::array<ScoreStore*, kMaxPerformanceLinks + 1> stores{};
  std::array<midi::CMidDocContext, kMaxPerformanceLinks + 1> docs;
  Scores() {
    for (std::size_t i = 0; i < stores.size(); ++i) stores[i] = reinterpret_cast<ScoreStore*>(0x1000 + 0x10 * i);
  }
  ~Scores() {
    for (const int& k : keys) PlayUnlinkMidiDoc(&k);
    PlaySetMidiUpdateFlag(true);
  }
};

TEST(PerformanceLinks, TwentyScoresAtMostAndOrderKeptOnRemoval) {
  Scores s;
  for (std::size_t i = 0; i < kMaxPerformanceLinks; ++i)
    ASSERT_EQ(PlayLinkMidiDoc(&s.keys[i], s.stores[i], s.docs[i]), LinkResult::Linked);
  EXPECT_EQ(PlayLinkMidiDoc(&s.keys[20], s.stores[20], s.docs[20]), LinkResult::TableFull);
  EXPECT_EQ(PlayLinkMidiDoc(&s.keys[3], s.stores[3], s.docs[3]), LinkResult::AlreadyLinked);
  EXPECT_EQ(PlayFindMidiDoc(&s.keys[20], nullptr), nullptr);

  EXPECT_TRUE(PlayUnlinkMidiDoc(&s.keys[5]));
  EXPECT_FALSE(PlayUnlinkMidiDoc(&s.keys[5]));
  const std::vector<PerformanceLink> links = PlayListMidiDocLinks();
  ASSERT_EQ(links.size(), 19u);
  for (std::size_t i = 0; i < links.size(); ++i) EXPECT_EQ(links[i].key, &s.keys[i < 5 ? i : i + 1]);
  EXPECT_EQ(PlayLinkMidiDoc(&s.keys[20], s.stores[20], s.docs[20]), LinkResult::Linked);
  EXPECT_EQ(PlayFindMidiDoc(&s.keys[20], nullptr), &s.docs[20]);
  EXPECT_EQ(PlayFindMidiDocOfStore(s.stores[7]), &s.docs[7]);

  // A lookup with a store moves the link to it (a new store version).
  EXPECT_EQ(PlayFindMidiDoc(&s.keys[0], s.stores[20] + 1), &s.docs[0]);
  EXPECT_EQ(PlayGetScoreStore(&s.keys[0]), s.stores[20] + 1);
}

TEST(PerformanceLinks, BridgeOffAnswersNothing) {
  Scores s;
  ASSERT_EQ(PlayLinkMidiDoc(&s.keys[0], s.stores[0], s.docs[0]), LinkResult::Linked);
  EXPECT_TRUE(PlaySetMidiUpdateFlag(false));
  EXPECT_EQ(PlayFindMidiDoc(&s.keys[0], nullptr), nullptr);
  EXPECT_EQ(PlayFindMidiDocOfStore(s.stores[0]), nullptr);
  EXPECT_EQ(PlayLinkMidiDoc(&s.keys[1], s.stores[1], s.docs[1]), LinkResult::BridgeOff);
  EXPECT_EQ(PlayGetScoreStore(&s.keys[0]), s.stores[0]);  // no side effects, no switch
  EXPECT_FALSE(PlaySetMidiUpdateFlag(true));
  EXPECT_EQ(PlayFindMidiDoc(&s.keys[0], nullptr), &s.docs[0]);
  EXPECT_EQ(PlayLinkMidiDoc(nullptr, s.stores[1], s.docs[1]), LinkResult::Invalid);
}

TEST(PerformanceLinks, ChannelsStepOverTheDrumChannelAndAcrossPorts) {
  struct Case {
    PortChannel from;
    int ports;
    PortChannel to;
  };
  const Case cases[] = {
      {{0, 8, 1}, 1, {0, 10, 1}},   {{0, 10, -1}, 1, {0, 8, -1}}, {{0, 15, 1}, 1, {0, 14, -1}},
      {{0, 15, 1}, 2, {1, 0, 1}},   {{1, 0, -1}, 2, {0, 15, -1}}, {{0, 0, -1}, 1, {0, 1, 1}},
      {{1, 15, 1}, 2, {1, 14, -1}}, {{0, 3, 2}, 1, {0, 5, 2}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(PlayStepChannel(c.from, c.ports), c.to) << c.from.port << ":" << c.from.channel << "+" << c.from.step;
}

TEST(PerformanceLinks, ExtensionsAreReplacedOnceWithoutCase) {
  const std::vector<std::string> score = PlayFilterExtensions("*.enf");
  const std::vector<std::string> midi = PlayFilterExtensions("*.mid; *.rmi");
  EXPECT_EQ(midi, (std::vector<std::string>{".mid", ".rmi"}));
  struct Case {
    const char *in, *out;
  };
  const Case cases[] = {{"/home/a/My.Song.ENF", "/home/a/My.Song.mid"},
                        {"My.enf.enf", "My.mid.enf"},
                        {"Untitled", "Untitled"},
                        {"Song.enfx", "Song.midx"}};
  for (const Case& c : cases) EXPECT_EQ(PlayReplaceExtension(c.in, score, midi.front()), c.out) << c.in;
  EXPECT_EQ(PlayReplaceExtension("Take.RMI", midi, score.front()), "Take.enf");
}

}  // namespace
}  // namespace qv::playback
