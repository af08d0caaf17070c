#pragma once

// Cuts the ink of a page, band by band (above, on and between the staves),
// into candidate boxes and hands every box to the classifiers chosen by the
// option bits: rests, whole notes, wavy strokes and marks. Boxes that no
// classifier takes can be tried again in pairs.

#include <cstdint>
#include <vector>

#include "recognition/engine/symbol_passes.h"
#include "recognition/layout/page_analysis.h"

namespace qv::rec {

namespace seg {
inline constexpr std::uint32_t kStaveBands = 0x1, kGapBands = 0x2, kRests = 0x4, kWholeNotes = 0x8, kWavy = 0x10,
                               kMarks = 0x40, kPairs = 0x4000;
// The first run over a page: gap bands, marks and pairs.
inline constexpr std::uint32_t kMarkRun = 0xC042;
// The engine's run over the staves: every option but the marks (and the
// unused 0x20), so a symbol reaching past its stave's band is put together
// with its part in the gap, and parts cut apart are tried in pairs.
inline constexpr std::uint32_t kStaveRun = ~std::uint32_t{0x20 | kMarks};
// Progress: a run starting below kProgressSplit takes the bar to 200 over
// its bands, 300 over its boxes and 500 over its pairs; a later run to 600,
// 700 and 800.
inline constexpr int kProgressSplit = 500, kProgressSegmented = 800;
}  // namespace seg

// A box in page pixels, right and bottom exclusive. A used box has its left
// edge negated.
struct SegBox {
  int left = 0, top = 0, right = 0, bottom = 0;
  bool Used() const { return left < 0; }
  int Left() const { return left < 0 ? -left : left; }
};

bool RecPointInBox(int x, int y, const SegBox& b);
// A corner of either lies inside the other, edges included.
bool RecBoxesMeet(const SegBox& a, const SegBox& b);
SegBox RecUniteBoxes(const SegBox& a, const SegBox& b);
bool RecBoxContains(const SegBox& outer, const SegBox& inner);
// Neither holds the other and their union is at most size each way.
bool RecCanJoinBoxes(const SegBox& a, const SegBox& b, int size);

// A run starts at the first entry from `from` above the threshold and ends
// before the next entry below it (one short of `to` when it reaches it).
// Returns where to go on; false in `found` when there is no run.
int RecFindProfileRun(int from, int to, int threshold, const std::vector<int>& profile, int& start, int& end,
                      bool& found);
// Each run of positive values summed into its first entry, each run of
// negative values into its last; a zero ends a run.
void RecCollapseSignRuns(std::vector<int>& d);

// What the classifiers do with a box; each answers whether it took it.
class ISegmentClassifiers {
 public:
  virtual ~ISegmentClassifiers() = default;
  // May change the box; kind 2..7 whole to thirty-second rest.
  virtual bool ClassifyRest(SegBox& /*box*/, int /*stave*/, int& /*kind*/) { return false; }
  // Asked again once every box has been tried, of a box no classifier
  // took: a rest the first look found too far from its prototype may match
  // the rests of the page's own font.
  virtual bool ClassifyRestAgain(SegBox& /*box*/, int /*stave*/, int& /*kind*/) { return false; }
  virtual bool FindWholeNote(const SegBox& /*box*/, int /*stave*/) { return false; }
  // May tighten the box to the stroke.
  virtual bool TestWavyStroke(SegBox& /*box*/, int /*stave*/) { return false; }
  virtual bool TryMark(const SegBox& /*box*/, int /*stave*/) { return false; }
};

class CLocSegmenter {
 public:
  // The rests and wavy strokes it takes go to the engine's lists.
  CLocSegmenter(CLocalizer& engine, const PageAnalysis& page, ISegmentClassifiers& classifiers, std::uint32_t flags)
      : options(flags), m_engine(engine), m_page(page), m_classify(classifiers) {}

  // Segments and classifies the page; false when there is no stave.
  bool Run(IRecProgress* progress);

  const std::vector<SegBox>& Boxes() const { return m_boxes; }
  // The band rectangles of the last run, in order.
  const std::vector<RecRect>& Bands() const { return m_bands; }
  std::uint32_t options;

  // Steps of a run, open for tests.
  void SegmentBand(const RecRect& band, int window);
  void AddBox(SegBox box, bool merge);
  bool ClassifyBox(SegBox& box);
  int NearestStave(const SegBox& box) const;

 private:
  void CutRows(const RecRect& range);
  void CutColumns(const RecRect& rows);
  void CutBoxes(const RecRect& columns);
  bool MergeBox(const SegBox& box);
  void ClassifyAll(IRecProgress* progress);
  void Compact();
  void ClassifyPairs(int size, IRecProgress* progress);
  void MarkContained(const SegBox& area);
  int FindBoxAbove(const SegBox& box) const;
  void AddRest(int stave, const SegBox& box, int kind);

  CLocalizer& m_engine;
  const PageAnalysis& m_page;
  ISegmentClassifiers& m_classify;
  std::vector<SegBox> m_boxes;
  std::vector<RecRect> m_bands;
  std::vector<int> m_columns, m_rows;
};

}  // namespace qv::rec
