#include "recognition/layout/page_layout.h"

#include "recognition/layout/barline_detection.h"
#include "recognition/layout/stave_assembly.h"

namespace qv::rec {

namespace {

// A stave's drop over its length beyond which the stave table calls it
// steeply tilted (RecMeasurePageSlant): a page turned by a degree or more.
constexpr int kSteepDrop = 40;

// Some long stave drops steeply the way the long line candidates lean.
bool SomeStaveLeans(const PageStaveTable& table, int slant, int span) {
  for (int k = 0; k < table.Count; ++k) {
    const StaveEntry& e = table.entries[k];
    if (e.EndX - e.StartX <= 16 * span) continue;
    const int drop = e.Last().y[0] - e.First().y[0];
    if (slant < 0 ? drop < -kSteepDrop : drop > kSteepDrop) return true;
  }
  return false;
}

}  // namespace

int RecFindStaves(PageAnalysis& page) {
  StaffLineCandidateList list;
  const int n = RecFindStaffLineCandidates(page, list);
  if (n <= 0) return 0;
  const int W = page.W();
  RecExtendCandidateEnds(page, list, 3);
  RecDropShortCandidates(list, list.LengthLevel >> 3);
  RecMergeCloseCandidates(page, list);
  RecExtendCandidateEnds(page, list, 3);
  RecExtendCandidateEnds(page, list, 3);
  const int m = list.LengthLevel;
  const int t = m < static_cast<int>(static_cast<unsigned>(W) >> 1) ? m / 5 : m < (2 * W) / 3 ? m / 3 : m / 2;
  RecDropShortCandidates(list, t);
  RecDropIsolatedCandidates(page, list);
  RecAddShortStaves(page, list);
  const int slant = RecCandidateSlant(list, page.S());
  RecAssembleStaves(page, list);
  // A turned page whose lines the staves could not be built from still
  // says how far it is turned, so that it can be straightened and tried
  // again.
  if (page.staves.Count <= 0) page.staves.InverseSlant = slant;
  // So does one whose staves disagree: on a turned page a stave built
  // level out of lines drifting through notes hides the turn the others
  // show, and the page would be read turned.
  if (page.staves.InverseSlant == 0 && slant != 0 && SomeStaveLeans(page.staves, slant, page.S()))
    page.staves.InverseSlant = slant;
  page.staves.Current = 0;
  return 1;
}

int RecAnalysePageLayout(PageAnalysis& page, const RecPageView& view) {
  page.scale = view.scale;
  page.BuildRuns(view);
  if (page.rows.Empty()) return 0;
  page.staves.Clear();
  for (auto& t : page.staveBarlines) t = {};
  for (auto& t : page.gapBarlines) t = {};
  if (!RecFindStaves(page)) return 0;
  return RecDetectBarlines(page);
}

}  // namespace qv::rec
