#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "recognition/file_pages.h"
#include "recognition/layout/page_image.h"
#include "recognition/layout/page_layout.h"
#include "recognition/symbols/grace_notes.h"

namespace qv::rec {
namespace {

// The grace notes of the engraved page's staves, untouched by the note
// passes, as the staff steps of each group (128 the bottom line).
std::vector<std::vector<int>> GraceSteps(const std::string& file) {
  RecPageFile f;
  std::vector<std::vector<int>> steps;
  if (!RecReadPageFile(file, f) || f.pages.empty()) return steps;
  PageAnalysis page;
  const RecPackedPage packed = RecCopyPage(f.pages[0]);
  if (!RecAnalysePageLayout(page, packed)) return steps;
  for (int s = 0; s < page.staves.Count; ++s)
    for (const RecGraceGroup& g : RecFindGraceNotes(page, s, 0)) {
      steps.emplace_back();
      for (const RecGraceNote& n : g.notes) steps.back().push_back(n.step);
    }
  return steps;
}

// Treble staff: acciaccaturas and appoggiaturas (eighths) and beamed groups
// of sixteenths before quarters and halves: d'' b' (d'' e'') a'' (c'' d''
// e'') d'' d'' b' f'' (d'' e'' f''), printed at 300 dpi. The full-size
// notes beside them are no grace notes.
TEST(GraceNotes, EveryGraceOfAnEngravedPageAndNoFullSizeNote) {
  const std::vector<std::vector<int>> expected = {{134}, {132}, {134, 135}, {138}, {133, 134, 135},
                                                  {134}, {134}, {132},      {136}, {134, 135, 136}};
  EXPECT_EQ(GraceSteps(QV_GRACE_PAGE), expected);
}

}  // namespace
}  // namespace qv::rec
