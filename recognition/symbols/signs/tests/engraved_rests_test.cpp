#include <gtest/gtest.h>

#include <array>
#include <string>

#include "recognition/localizer.h"
#include "recognition/symbols/signs/rests.h"
#include "recognition/symbols/signs/start_clefs.h"
#include "recognition/symbols/signs/time_signatures.h"
#include "sign_pages.h"

namespace qv::rec {
namespace {

// Rests found on an engraved page, counted by kind (whole .. thirty-second).
std::array<int, 8> RestsOn(const std::string& file) {
  std::array<int, 8> counts{};
  PageAnalysis page;
  if (!AnalyseSignPage(file, page)) return counts;
  RecClearEngine();
  for (int s = 0; s < page.staves.Count; ++s) RecEngine().GetStave(s);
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
  CLocSegmenter(page, rests, seg::kStaveBands | seg::kRests).Run(nullptr);
  for (int i = 0; i < RecEngine().rests.GetCount(); ++i) {
    const int kind = RecEngine().rests.GetItem(i).extra;
    if (kind >= 0 && kind < 8) ++counts[static_cast<std::size_t>(kind)];
  }
  RecClearEngine();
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

// Pages of notes, beams, accidentals and clefs hold no rest.
TEST(EngravedRests, NotesAreNotRests) {
  for (const char* name : {"single-300.tif", "piano-300.tif", "quartet-300.tif", "ledger-300.tif"})
    EXPECT_EQ(RestsOn(std::string(QV_LAYOUT_PAGES_DIR) + name), (std::array<int, 8>{})) << name;
}

}  // namespace
}  // namespace qv::rec
