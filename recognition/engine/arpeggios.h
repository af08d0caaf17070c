#pragma once

// Collects the wavy vertical strokes the segmentation finds, joining pieces
// that continue each other across the gap between staves, for the
// arpeggios written in front of the chords right of them.

#include <array>
#include <cstdint>

#include "recognition/layout/run_image.h"
#include "recognition/layout/stave_table.h"

namespace qv {
struct ScoreStore;
}

namespace qv::rec {

// Joins the arpeggios of neighbouring staves of the open system that share
// an id into one reaching over both: each takes the two staves, the mean
// of both left and both right edges, and reaches to the other's far end.
// The cursor's position is kept. The records changed.
int RecJoinStaffArpeggios(ScoreStore* store, int cursor);

class CLocArpeggioCollector {
 public:
  static constexpr int kMaxStrokes = 100;

  void Reset();
  // 1 when added or joined to a stroke it continues; 0 when full.
  int AddStroke(const RecRect& r, int stave, const PageStaveTable& table);

  // Writes an arpeggio in front of the stems of every chord just right of a
  // stroke, over the staves of the open page; the records written. `playback`
  // is the playback byte new arpeggios take from the score's settings.
  int WriteToScore(ScoreStore* store, int cursor, int playback);

  int Count() const { return m_count; }
  const RecRect& Stroke(int k) const { return m_rects[static_cast<std::size_t>(k)]; }
  int TopStave(int k) const { return m_top[static_cast<std::size_t>(k)]; }
  int BottomStave(int k) const { return m_bottom[static_cast<std::size_t>(k)]; }
  double WidthMean() const { return m_widthMean; }

 private:
  int m_count = 0;
  double m_widthMean = 0.0, m_heightMean = 0.0;
  std::array<RecRect, kMaxStrokes> m_rects{};
  std::array<int, kMaxStrokes> m_top{}, m_bottom{};
  std::array<std::uint16_t, kMaxStrokes> m_ids{};
};

}  // namespace qv::rec
