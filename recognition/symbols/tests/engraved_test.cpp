#include <gtest/gtest.h>

#include <string>

#include "recognition/file_pages.h"
#include "recognition/layout/page_image.h"
#include "recognition/layout/page_layout.h"
#include "recognition/localizer.h"
#include "recognition/symbols/stem_passes.h"

namespace qv::rec {
namespace {

const std::string kPages = QV_PAGES_DIR;

struct Found {
  int stems = 0, notes = 0, filled = 0, hollow = 0;
};

Found RecogniseStems(const std::string& name) {
  RecPageFile f;
  EXPECT_TRUE(RecReadPageFile(kPages + name, f)) << name;
  if (f.pages.empty()) return {};
  const RecPackedPage packed = RecCopyPage(f.pages[0]);
  PageAnalysis page;
  EXPECT_NE(RecAnalysePageLayout(page, packed), 0) << name;
  RecClearEngine();
  CLocStemFinder finder;
  Found out;
  for (int s = 0; s < page.staves.Count; ++s) {
    const StaveEntry& e = page.staves.entries[static_cast<std::size_t>(s)];
    const int h = e.First().y[4] - e.First().y[0];
    // The symbol stage's seeds of the head width means.
    RecInitStaveParams(s, &e, &page.info, ((h + 2) >> 2) + ((h + 16) >> 5), ((h + 2) >> 2) + ((h + 8) >> 4));
    RecFindStaveStems(page, s, finder);
    const StaveRecord& r = *RecEngine().GetStave(s);
    for (std::uint32_t i = 0; i < r.stemCount; ++i) {
      const StemNotes& n = r.stems[i].heads;
      ++out.stems;
      out.notes += n.count;
      for (int k = 0; k < n.count; ++k) (n.notes[static_cast<std::size_t>(k)].kind ? out.filled : out.hollow)++;
    }
  }
  RecClearEngine();
  return out;
}

// single.ly: 43 notes on stems, one head each, 8 of them halves.
TEST(EngravedPage, SingleStaffNotesAndTheirKinds) {
  const Found f = RecogniseStems("single-300.tif");
  EXPECT_GE(f.notes, 38) << f.stems << " stems, " << f.filled << " filled, " << f.hollow << " hollow";
  EXPECT_LE(f.notes, 46);
  EXPECT_GE(f.hollow, 6);
  EXPECT_LE(f.hollow, 10);
}

}  // namespace
}  // namespace qv::rec
