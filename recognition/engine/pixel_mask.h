#pragma once

// Paints recognised objects white out of the page so that later passes see
// only what is still unexplained, while strips along the staff lines are
// protected; afterwards the strips are redrawn black. Rows are counted from
// the top; the page is stored bottom-up.

#include <cstdint>
#include <vector>

#include "recognition/engine/page_options.h"
#include "recognition/layout/stave_table.h"

namespace qv::rec {

class PageAnalysis;

inline constexpr int kMaskLevel = 3;  // 8 pieces per pair of line samples

class CLocPixelMask {
 public:
  struct Box {
    int left = 0, top = 0, right = 0, bottom = 0;
  };

  // Protects the staff lines of the table on the options' page, each line
  // between neighbouring samples cut into 2^level pieces.
  void Init(RecPageOptions* options, const PageStaveTable& table, int level);
  void Reset();

  // [left, right) x [top, bottom).
  void PaintRect(int left, int top, int right, int bottom);
  // The slanted band between x0 and x1 whose top runs from top0 to top1 and
  // bottom from bottom0 to bottom1 (a beam).
  void PaintBand(int x0, int top0, int bottom0, int x1, int top1, int bottom1);
  void PaintRowSpan(int y, int x0, int x1);
  // [left, right) x [top, bottom) but for the rows where ink stands just
  // outside it on both sides: what crosses a barline (a tie, a slur) stays.
  // Up to kLeaningColumns columns beside it whose ink fills most of its rows
  // are the barline's own and painted with it.
  void PaintUncrossedRect(int left, int top, int right, int bottom);
  static constexpr int kLeaningColumns = 2;
  // Every protected strip black, top to bottom inclusive.
  void RedrawProtected();

  std::vector<std::uint8_t> CopyPage() const;
  // Exchanges the page's pixels with `bits` (same size expected).
  void SwapPage(std::vector<std::uint8_t>& bits);
  // Both run images of the analysis rebuilt from the painted page; the
  // images of a page read before (the stages swap the untouched page in and
  // out) are taken again without building them.
  void RebuildRunImages(PageAnalysis& page);

  bool Ready() const { return m_ready; }
  const std::vector<Box>& Protected() const { return m_protected; }
  int Step() const { return m_step; }
  bool unprotected = false;

 private:
  void PaintRun(int y, int x0, int x1, bool white);
  bool Ink(int x, int y) const;
  bool m_ready = false;
  RecPageOptions* m_options = nullptr;
  std::vector<Box> m_protected;
  // Per kBandRows rows from the page top, the protected strips meeting
  // them, in list order: a span looks only at strips near its row.
  static constexpr int kBandRows = 32;
  std::vector<std::vector<int>> m_bands;
  std::vector<int> m_near;  // scratch of PaintRowSpan
  // The last few pages the run images were built from, and what was built.
  struct BuiltRuns {
    std::vector<std::uint8_t> bits;
    PageRasterInfo source, info;
    RunImage rows, columns;
    std::uint64_t lastUse = 0;
  };
  static constexpr std::size_t kKeptRuns = 3;
  std::vector<BuiltRuns> m_built;
  std::uint64_t m_builds = 0;
  int m_step = 65535;
};

}  // namespace qv::rec
