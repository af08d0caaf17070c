/*
 * Gathers the pieces of arpeggio strokes into whole rectangles and notes the staves each one
 * reaches. Reset empties the collector; AddStroke then takes one piece at a time.
 */
#include "recognition/arpeggios.h"

#include <cstdlib>

namespace qv::rec {

void CLocArpeggioCollector::Reset() {
  m_count = 0;
  m_widthMean = m_heightMean = 0.0;
}

int CLocArpeggioCollector::AddStroke(const Rect16& r, int stave, const PageStaveTable& table) {
  const int n = m_count;
  // Both tolerances follow twice the strokes' mean width.
  m_widthMean = n / (n + 1.0) * m_widthMean + 2.0 * (r.right - r.left) / (n + 1.0);
  m_heightMean = m_widthMean;
  int k = 0;
  for (; k < m_count; ++k) {
    Rect16& c = m_rects[static_cast<std::size_t>(k)];
    // Only left edges are compared across; the first rectangle that fits takes the piece.
    if (std::abs(c.left - r.left) >= m_widthMean) continue;
    if (std::abs(c.top - r.bottom) < m_heightMean) {
      c.top = r.top;  // continues it upwards
      break;
    }
    if (std::abs(c.bottom - r.top) < m_heightMean) {
      c.bottom = r.bottom;  // and downwards
      break;
    }
  }
  if (k == m_count) {
    if (m_count >= kMaxStrokes) return 0;
    m_rects[static_cast<std::size_t>(m_count++)] = r;
  }
  const Rect16& c = m_rects[static_cast<std::size_t>(k)];
  const int count = std::min(table.Count, kMaxStaves);
  auto linesAt = [&](int s) {
    StaveSample at;
    at.x = c.left;
    RecStaveLinesAtX(at, table.entries[static_cast<std::size_t>(s)]);
    return at;
  };
  // Worked out again after a join, since the longer rectangle may now reach a neighbour: above the
  // last line of the stave before, or below the first line of the next.
  m_top[static_cast<std::size_t>(k)] = stave > 0 && stave <= count && c.top < linesAt(stave - 1).y[4] ? stave - 1 : stave;
  m_bottom[static_cast<std::size_t>(k)] = stave + 1 < count && c.bottom > linesAt(stave + 1).y[0] ? stave + 1 : stave;
  return 1;
}

}  // namespace qv::rec
