#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "recognition/file_pages.h"
#include "recognition/layout/page_image.h"
#include "recognition/layout/page_layout.h"
#include "recognition/symbols/signs/start_clefs.h"
#include "recognition/symbols/signs/time_signatures.h"

namespace qv::rec {
namespace {

const std::string kPages = QV_SIGN_PAGES_DIR;

bool Analyse(const std::string& name, PageAnalysis& page) {
  RecPageFile f;
  if (!RecReadPageFile(kPages + name, f) || f.pages.empty()) return false;
  const RecPackedPage packed = RecCopyPage(f.pages[0]);
  return RecAnalysePageLayout(page, packed) != 0;
}

struct StaveSigns {
  int clef;
  int time;
};

// times.ly: one stave per system, each starting with its own signature.
const std::vector<StaveSigns> kTimes{
    {clef::kTreble, TimeCode(2, 4)}, {clef::kTreble, TimeCode(3, 4)},  {clef::kBass, TimeCode(4, 4)},
    {clef::kTreble, TimeCode(6, 8)}, {clef::kTreble, TimeCode(12, 8)}, {clef::kBass, TimeCode(3, 8)},
    {clef::kTreble, TimeCode(2, 2)}, {clef::kTreble, kCommonTime},     {clef::kTreble, kAllaBreve},
};

TEST(EngravedSigns, StaveStartClefsAndTimeSignatures) {
  PageAnalysis page;
  ASSERT_TRUE(Analyse("times-300.tif", page));
  ASSERT_EQ(page.staves.Count, static_cast<int>(kTimes.size()));
  for (int s = 0; s < page.staves.Count; ++s) {
    page.staves.Current = s;
    RecRect box{};
    const int clefCode = RecFindStartClef(page, s, box);
    EXPECT_EQ(clefCode, kTimes[static_cast<std::size_t>(s)].clef) << "stave " << s;
    const int time = RecRecognizeTimeSignature(page, box);
    EXPECT_EQ(time, kTimes[static_cast<std::size_t>(s)].time)
        << "stave " << s << ": " << (time >> 8) << "/" << (time & 0xFF);
  }
}

}  // namespace
}  // namespace qv::rec
