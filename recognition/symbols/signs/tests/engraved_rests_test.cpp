#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <string>
#include <vector>

#include "recognition/engine/localizer.h"
#include "recognition/symbols/signs/rests.h"
#include "recognition/symbols/signs/start_clefs.h"
#include "recognition/symbols/signs/time_signatures.h"
#include "sign_pages.h"

namespace qv::rec {
namespace {

struct FoundRest {
  int stave = 0;
  RecRect box;
  int kind = 0;
};

// The rests the segmenter finds on the first page of the file, analysed
// into `page`: in the staves' bands, and with `gaps` in the gaps between
// them too (as the program cuts the page).
std::vector<FoundRest> FindRests(const std::string& file, PageAnalysis& page, bool gaps = false) {
  std::vector<FoundRest> found;
  if (!AnalyseSignPage(file, page)) return found;
  CLocalizer engine;
  for (int s = 0; s < page.staves.Count; ++s) engine.GetStave(s);
  // Music starts right of the clef and the time signature.
  std::vector<int> starts;
  for (int s = 0; s < page.staves.Count; ++s) {
    page.staves.Current = s;
    RecRect box{};
    RecFindStartClef(page, s, box);
    RecRect time = box;
    starts.push_back(RecRecognizeTimeSignature(page, time) ? time.right : box.right);
  }
  CRecRestClassifiers rests(page, starts);
  CLocSegmenter(engine, page, rests, seg::kStaveBands | (gaps ? seg::kGapBands : 0) | seg::kRests).Run(nullptr);
  for (int i = 0; i < engine.rests.GetCount(); ++i) {
    const LocItem& item = engine.rests.GetItem(i);
    found.push_back({item.stave, item.bounds, item.extra});
  }
  return found;
}

// Rests found on an engraved page, counted by kind (whole .. thirty-second).
std::array<int, 8> RestsOn(const std::string& file) {
  std::array<int, 8> counts{};
  PageAnalysis page;
  for (const FoundRest& r : FindRests(file, page))
    if (r.kind >= 0 && r.kind < 8) ++counts[static_cast<std::size_t>(r.kind)];
  return counts;
}

TEST(EngravedRests, EveryValueFromWholeToThirtySecond) {
  const std::array<int, 8> want{0, 0, 2, 6, 9, 4, 3, 2};
  EXPECT_EQ(RestsOn(std::string(QV_SIGN_PAGES_DIR) + "rests-300.tif"), want);
}

// The layout pages' rest page: each value alone, among notes, and moved up
// and down by a second voice.
TEST(EngravedRests, EveryValueAloneAndInTwoVoices) {
  const std::array<int, 8> want{0, 0, 5, 6, 14, 13, 10, 9};
  EXPECT_EQ(RestsOn(std::string(QV_LAYOUT_PAGES_DIR) + "rest-values-300.tif"), want);
}

// Every value is read on the middle of the stave and moved a space or more
// up or down by a second voice.
TEST(EngravedRests, EveryValueOnAndOffTheMiddleLine) {
  PageAnalysis page;
  const std::vector<FoundRest> found = FindRests(std::string(QV_LAYOUT_PAGES_DIR) + "rest-values-300.tif", page);
  std::array<int, 8> middle{}, moved{};
  for (const FoundRest& r : found) {
    StaveSample l;
    l.x = (r.box.left + r.box.right) / 2;
    RecStaveLinesAtX(l, page.staves.entries[static_cast<std::size_t>(r.stave)]);
    const int space = (l.y[4] - l.y[0]) / 4, centre = (r.box.top + r.box.bottom) / 2;
    if (r.kind < 0 || r.kind >= 8) continue;
    ++(std::abs(centre - l.y[2]) >= space ? moved : middle)[static_cast<std::size_t>(r.kind)];
  }
  for (int kind = rest::kWhole; kind <= rest::kThirtySecond; ++kind) {
    EXPECT_GT(middle[static_cast<std::size_t>(kind)], 0) << "kind " << kind;
    EXPECT_GT(moved[static_cast<std::size_t>(kind)], 0) << "kind " << kind;
  }
}

// Whole and half rests of a second voice pushed off the stave onto ledger
// lines, above and below, by the other voice's notes: each comes cut with
// its line and is read, where it stands (measures 1-5: a whole rest above,
// a half above, a whole below, a half below, a half above), also a
// handwritten-style font's, two spaces wide.
TEST(EngravedRests, BlockRestsOnLedgerLines) {
  for (const char* name : {"ledger-rests-300.tif", "ledger-rests-mscore-300.tif", "ledger-rests-verovio-300.tif",
                           "ledger-rests-petaluma-300.tif"}) {
    PageAnalysis page;
    std::vector<FoundRest> found = FindRests(std::string(QV_SIGN_PAGES_DIR) + name, page, true);
    std::sort(found.begin(), found.end(),
              [](const FoundRest& a, const FoundRest& b) { return a.box.left < b.box.left; });
    std::string read;
    for (const FoundRest& r : found) {
      StaveSample l;
      l.x = (r.box.left + r.box.right) / 2;
      RecStaveLinesAtX(l, page.staves.entries[static_cast<std::size_t>(r.stave)]);
      const int centre = (r.box.top + r.box.bottom) / 2;
      read += r.kind == rest::kWhole ? 'w' : r.kind == rest::kHalf ? 'h' : '?';
      read += centre < l.y[0] ? '^' : centre > l.y[4] ? 'v' : '-';
    }
    EXPECT_EQ(read, "w^h^wvhvh^") << name;
  }
}

// A box is classified alike by a fresh classifier and by one that has
// just measured other boxes (in another order than the segmenter's).
TEST(EngravedRests, ResultsDoNotDependOnTheBoxesBefore) {
  PageAnalysis page;
  const std::vector<FoundRest> found = FindRests(std::string(QV_LAYOUT_PAGES_DIR) + "rest-values-300.tif", page);
  ASSERT_FALSE(found.empty());
  CLocRestClassifier shared(page);
  for (auto it = found.rbegin(); it != found.rend(); ++it) {
    CLocRestClassifier fresh(page);
    RecRect a = it->box, b = it->box;
    int kindA = 0, kindB = 0, confidenceA = 0, confidenceB = 0;
    EXPECT_EQ(fresh.Classify(a, it->stave, kindA, confidenceA), shared.Classify(b, it->stave, kindB, confidenceB));
    EXPECT_EQ(kindA, kindB);
    EXPECT_EQ(confidenceA, confidenceB);
    EXPECT_TRUE(a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom);
  }
}

// A specked 300-dpi line: specks touch the sixteenth rest's thin slanted
// stem, one beside a row narrower than the rows around it, and the rest is
// still a sixteenth rest, the only rest of the line.
TEST(EngravedRests, SpeckBesideAFlagRestsStem) {
  std::array<int, 8> want{};
  want[rest::kSixteenth] = 1;
  EXPECT_EQ(RestsOn(std::string(QV_LAYOUT_PAGES_DIR) + "sixteenth-rest-specked-abc-300.tif"), want);
}

// flag-rests-copy.ly photocopied as the generated pages are: the thickened
// tail of a flag rest's lowest hook runs on as a strip down to the staff
// line under it, which made the hook tall and hollow and the rest unread.
// Sixteenth rests on both staves and a thirty-second rest, each read where
// it stands (not yet: the rests whose upper hooks run on the same way).
TEST(EngravedRests, CopiedLowestHookEndsAtItsTail) {
  PageAnalysis page;
  const std::vector<FoundRest> found = FindRests(std::string(QV_SIGN_PAGES_DIR) + "flag-rests-copy-300.tif", page);
  struct Want {
    int x, y, kind;
  };
  for (const Want& w :
       {Want{669, 362, rest::kSixteenth}, Want{1360, 175, rest::kSixteenth}, Want{1707, 788, rest::kThirtySecond}}) {
    const bool read = std::any_of(found.begin(), found.end(), [&](const FoundRest& r) {
      return r.kind == w.kind && r.box.left <= w.x && w.x < r.box.right && r.box.top <= w.y && w.y < r.box.bottom;
    });
    EXPECT_TRUE(read) << "rest at " << w.x << "," << w.y;
  }
}

// high-rests-copy.ly photocopied the same way: thirty-second rests of an
// upper voice whose stems cross the top line, which the thickened ink left
// out of both the stem's trace and the lowest hook's, so the two seemed
// apart and the rest went unread (not yet: the four at the lines' starts).
TEST(EngravedRests, CopiedStemRunsOnThroughTheTopLine) {
  PageAnalysis page;
  const std::vector<FoundRest> found = FindRests(std::string(QV_SIGN_PAGES_DIR) + "high-rests-copy-300.tif", page);
  // The middle of each rest, on both lines of the page.
  const int want[][2] = {{1032, 427}, {1076, 167}, {1310, 427}, {1347, 167}, {1563, 427}, {1840, 427},
                         {1867, 167}, {307, 167},  {502, 427},  {555, 167},  {778, 427},  {827, 167}};
  for (const auto& [x, y] : want) {
    const bool read = std::any_of(found.begin(), found.end(), [&](const FoundRest& r) {
      return r.kind == rest::kThirtySecond && r.box.left <= x && x < r.box.right && r.box.top <= y && y < r.box.bottom;
    });
    EXPECT_TRUE(read) << "rest at " << x << "," << y;
  }
}

// Pages of notes, beams, accidentals and clefs hold no rest.
TEST(EngravedRests, NotesAreNotRests) {
  for (const char* name : {"single-300.tif", "piano-300.tif", "quartet-300.tif", "ledger-300.tif"})
    EXPECT_EQ(RestsOn(std::string(QV_LAYOUT_PAGES_DIR) + name), (std::array<int, 8>{})) << name;
}

}  // namespace
}  // namespace qv::rec
