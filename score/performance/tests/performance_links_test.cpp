/*
 * Fills the shared table of links between scores and MIDI documents to its limit, then removes one
 * link, refills the gap and searches by key and by store. Each step relies on the table the one
 * before left.
 */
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
    // Made-up addresses, good for comparing but not for dereferencing.
    for (std::size_t i = 0; i < stores.size(); ++i) stores[i] = reinterpret_cast<ScoreStore*>(0x1000 + 0x10 * i);
  }
  ~Scores() {
    // The table outlives this object, so a link left in it would point at a destroyed document.
    for (const int& k : keys) PlayUnlinkMidiDoc(&k);
  }
};

TEST(PerformanceLinks, TwentyScoresAtMostAndOrderKeptOnRemoval) {
  Scores s;
  for (std::size_t i = 0; i < kMaxPerformanceLinks; ++i)
    ASSERT_EQ(PlayLinkMidiDoc(&s.keys[i], s.stores[i], s.docs[i]), LinkResult::Linked);
  EXPECT_EQ(PlayLinkMidiDoc(&s.keys[20], s.stores[20], s.docs[20]), LinkResult::TableFull);
  // The table is full here, so a known key has to be recognised before the limit counts.
  EXPECT_EQ(PlayLinkMidiDoc(&s.keys[3], s.stores[3], s.docs[3]), LinkResult::AlreadyLinked);
  EXPECT_EQ(PlayFindMidiDoc(&s.keys[20], nullptr), nullptr);

  EXPECT_TRUE(PlayUnlinkMidiDoc(&s.keys[5]));
  EXPECT_FALSE(PlayUnlinkMidiDoc(&s.keys[5]));
  const std::vector<PerformanceLink> links = PlayListMidiDocLinks();
  ASSERT_EQ(links.size(), 19u);
  // With key 5 gone, links[5] holds key 6 and links[18] holds key 19.
  for (std::size_t i = 0; i < links.size(); ++i) EXPECT_EQ(links[i].key, &s.keys[i < 5 ? i : i + 1]);
  EXPECT_EQ(PlayLinkMidiDoc(&s.keys[20], s.stores[20], s.docs[20]), LinkResult::Linked);
  EXPECT_EQ(PlayFindMidiDoc(&s.keys[20], nullptr), &s.docs[20]);
  EXPECT_EQ(PlayFindMidiDocOfStore(s.stores[7]), &s.docs[7]);

  // A lookup with a store moves the link to it (a new store version).
  EXPECT_EQ(PlayFindMidiDoc(&s.keys[0], s.stores[20] + 1), &s.docs[0]);
  EXPECT_EQ(PlayFindMidiDocOfStore(s.stores[20] + 1), &s.docs[0]);
  EXPECT_EQ(PlayLinkMidiDoc(nullptr, s.stores[1], s.docs[1]), LinkResult::Invalid);
}

}  // namespace
}  // namespace qv::playback
