#include "recognition/engine/pixel_mask.h"

#include <algorithm>

#include "recognition/layout/page_analysis.h"

namespace qv::rec {

namespace {

constexpr int kNoStep = 65535;

struct Pt {
  int x, y;
};

// The 2^level pieces of the segment, cut by repeated midpoints.
void Split(Pt a, Pt b, int level, std::vector<std::pair<Pt, Pt>>& out) {
  if (level == 0) {
    out.push_back({a, b});
    return;
  }
  const Pt m{(a.x + b.x) / 2, (a.y + b.y) / 2};
  Split(a, m, level - 1, out);
  Split(m, b, level - 1, out);
}

}  // namespace

void CLocPixelMask::Init(RecPageOptions* options, const PageStaveTable& table, int level) {
  Reset();
  m_options = options;
  m_step = kNoStep;
  unprotected = false;
  level = std::clamp(level, 0, 6);
  std::vector<std::pair<Pt, Pt>> pieces;
  for (int s = 0; s < std::clamp(table.Count, 0, kMaxStaves); ++s) {
    const StaveEntry& e = table.entries[static_cast<std::size_t>(s)];
    const int band = e.ColumnLevel / 10;
    for (int line = 0; line < 5; ++line) {
      for (int i = 1; i < std::min(e.SampleCount, kMaxSamples); ++i) {
        pieces.clear();
        const StaveSample& a = e.Samples[static_cast<std::size_t>(i)];
        const StaveSample& b = e.Samples[static_cast<std::size_t>(i) + 1];
        Split({a.x, a.y[line]}, {b.x, b.y[line]}, level, pieces);
        for (const auto& [p, q] : pieces) {
          m_protected.push_back({p.x, std::min(p.y, q.y) - band, q.x, std::max(p.y, q.y) + band});
          m_step = std::min(m_step, q.x - p.x);
        }
      }
    }
  }
  m_step = std::max(m_step, 1);
  for (std::size_t i = 0; i < m_protected.size(); ++i) {
    const Box& p = m_protected[i];
    if (p.bottom < 0 || p.top > p.bottom) continue;
    const auto last = static_cast<std::size_t>(p.bottom / kBandRows);
    if (m_bands.size() <= last) m_bands.resize(last + 1);
    for (std::size_t b = static_cast<std::size_t>(std::max(p.top, 0) / kBandRows); b <= last; ++b)
      m_bands[b].push_back(static_cast<int>(i));
  }
  m_ready = true;
}

void CLocPixelMask::Reset() {
  m_protected.clear();
  m_bands.clear();
  m_built.clear();
  m_ready = false;
}

void CLocPixelMask::PaintRun(int y, int x0, int x1, bool white) {
  RecPackedPage* page = m_options ? m_options->page : nullptr;
  if (!page) return;
  const PageRasterInfo& info = page->info;
  if (y < 0 || y >= info.height) return;
  x0 = std::max(x0, 0);
  x1 = std::min(x1, info.width);
  if (x1 <= x0) return;
  const std::size_t row = static_cast<std::size_t>(info.height - 1 - y) * static_cast<std::size_t>(info.bytesPerRow);
  if (row + static_cast<std::size_t>(info.bytesPerRow) > page->bits.size()) return;
  // A set bit is paper under polarity 1.
  const bool setBit = white == (info.polarity != 0);
  std::uint8_t* bytes = page->bits.data() + row;
  const int first = x0 >> 3, last = (x1 - 1) >> 3;
  for (int b = first; b <= last; ++b) {
    // The bits of [x0, x1) in byte b, leftmost pixel in the top bit.
    const int from = b == first ? x0 & 7 : 0, to = b == last ? ((x1 - 1) & 7) + 1 : 8;
    const auto bits = static_cast<std::uint8_t>((0xFF >> from) & (0xFF << (8 - to)));
    bytes[b] = static_cast<std::uint8_t>(setBit ? (bytes[b] | bits) : (bytes[b] & ~bits));
  }
}

void CLocPixelMask::PaintRowSpan(int y, int x0, int x1) {
  if (unprotected || m_protected.empty()) {
    PaintRun(y, x0, x1, true);
    return;
  }
  // Nothing is painted above the page.
  const int from = std::max(x0, 0);
  if (y < 0 || from >= x1) return;
  // A strip wholly left or right of [from, x1) could only act once a piece
  // has nothing left to paint, so only the strips reaching into it count;
  // they are taken in list order, as each cut feeds the next.
  m_near.clear();
  if (static_cast<std::size_t>(y / kBandRows) < m_bands.size())
    for (const int i : m_bands[static_cast<std::size_t>(y / kBandRows)]) {
      const Box& p = m_protected[static_cast<std::size_t>(i)];
      if (y >= p.top && y <= p.bottom && p.right > from && p.left < x1) m_near.push_back(i);
    }
  for (int s = from; s < x1; s += m_step) {
    int a = s, b = std::min(s + m_step, x1);
    for (const int i : m_near) {
      const Box& p = m_protected[static_cast<std::size_t>(i)];
      if (a >= p.left && a < p.right) a = p.right;
      if (b > p.left && b <= p.right) b = p.left;
    }
    if (b > a) PaintRun(y, a, b, true);
  }
}

bool CLocPixelMask::Ink(int x, int y) const {
  const RecPackedPage* page = m_options ? m_options->page : nullptr;
  if (!page || x < 0 || y < 0 || x >= page->info.width || y >= page->info.height) return false;
  const std::size_t at = static_cast<std::size_t>(page->info.height - 1 - y) * page->info.bytesPerRow + (x >> 3);
  if (at >= page->bits.size()) return false;
  const bool set = (page->bits[at] >> (7 - (x & 7))) & 1;
  return set != (page->info.polarity != 0);  // a set bit is paper under polarity 1
}

void CLocPixelMask::PaintUncrossedRect(int left, int top, int right, int bottom) {
  if (right <= left || bottom <= top) return;
  const int h = m_options && m_options->page ? m_options->page->info.height : 0;
  // A barline leaning on a page turned and levelled again runs a column or
  // two past the rectangle found for it, and a thin line beside a thick one
  // may stand just outside it: such a column holds ink in most of the rows,
  // a tie or slur crossing in a few. Left outside, that ink would mark every
  // row as crossed and keep the whole barline.
  auto ownColumn = [&](int x) {
    int rows = 0, inked = 0;
    for (int y = std::max(top, 0); y < std::min(bottom, h); ++y, ++rows) inked += Ink(x, y) ? 1 : 0;
    return 2 * inked > rows;
  };
  for (int k = 0; k < kLeaningColumns && ownColumn(left - 1); ++k) --left;
  for (int k = 0; k < kLeaningColumns && ownColumn(right); ++k) ++right;
  for (int y = std::max(top, 0); y < std::min(bottom, h); ++y)
    if (!Ink(left - 1, y) || !Ink(right, y)) PaintRowSpan(y, left, right);
}

void CLocPixelMask::PaintRect(int left, int top, int right, int bottom) {
  if (right <= left || bottom <= top) return;
  const int h = m_options && m_options->page ? m_options->page->info.height : 0;
  for (int y = std::max(top, 0); y < std::min(bottom, h); ++y) PaintRowSpan(y, left, right);
}

void CLocPixelMask::PaintBand(int x0, int top0, int bottom0, int x1, int top1, int bottom1) {
  if (x1 <= x0) return;
  const int dx = x1 - x0;
  auto topAt = [&](int x) { return top0 + (top1 - top0) * (x - x0) / dx; };
  auto bottomAt = [&](int x) { return bottom0 + (bottom1 - bottom0) * (x - x0) / dx; };
  const int yTop = std::min(top0, top1), yBottom = std::max(bottom0, bottom1);
  const int h = m_options && m_options->page ? m_options->page->info.height : 0;
  for (int y = std::max(yTop, 0); y < std::min(yBottom, h); ++y) {
    // Both edges are straight, so the columns inside form one span.
    int first = -1, last = -1;
    for (int x = x0; x < x1; ++x) {
      if (topAt(x) <= y && y < bottomAt(x)) {
        if (first < 0) first = x;
        last = x;
      }
    }
    if (first >= 0) PaintRowSpan(y, first, last + 1);
  }
}

void CLocPixelMask::RedrawProtected() {
  for (const Box& p : m_protected)
    for (int y = p.top; y <= p.bottom; ++y) PaintRun(y, p.left, p.right, false);
}

std::vector<std::uint8_t> CLocPixelMask::CopyPage() const {
  if (!m_options || !m_options->page) return {};
  return m_options->page->bits;
}

void CLocPixelMask::SwapPage(std::vector<std::uint8_t>& bits) {
  if (m_options && m_options->page) m_options->page->bits.swap(bits);
}

void CLocPixelMask::RebuildRunImages(PageAnalysis& page) {
  if (!m_options || !m_options->page) return;
  const RecPackedPage& p = *m_options->page;
  auto same = [](const PageRasterInfo& a, const PageRasterInfo& b) {
    return a.width == b.width && a.height == b.height && a.bytesPerRow == b.bytesPerRow && a.byteSize == b.byteSize &&
           a.polarity == b.polarity;
  };
  ++m_builds;
  for (BuiltRuns& b : m_built)
    if (same(b.source, p.info) && b.bits == p.bits) {
      page.info = b.info;
      page.rows = b.rows;
      page.columns = b.columns;
      b.lastUse = m_builds;
      return;
    }
  page.BuildRuns(p);
  BuiltRuns& kept = m_built.size() < kKeptRuns
                        ? m_built.emplace_back()
                        : *std::min_element(m_built.begin(), m_built.end(), [](const BuiltRuns& a, const BuiltRuns& b) {
                            return a.lastUse < b.lastUse;
                          });
  kept.bits = p.bits;
  kept.source = p.info;
  kept.info = page.info;
  kept.rows = page.rows;
  kept.columns = page.columns;
  kept.lastUse = m_builds;
}

}  // namespace qv::rec
