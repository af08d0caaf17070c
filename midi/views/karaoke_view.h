#pragma once

// The lyrics view: the lyric lines of the song on black, each scrolling so
// that the syllable being sung passes under a ball bouncing a quarter of the
// way across; the sung syllable red, the coming ones light, the past ones
// fading towards the left. A score's repeat-last-measure signs pass under
// the ball while the measures they repeat play.

#include <cstdint>
#include <vector>

#include "midi/views/mid_view.h"

namespace qv::midviews {

// Options > Text size (largest to smallest), Ball frequency (quarter,
// eighth, sixteenth) and Show dashes and underlines.
enum KaraokeCommand : UINT {
  kCmdTextSizeFirst = 57394,
  kCmdTextSizeLast = 57398,
  kCmdBallFirst = 57399,
  kCmdBallLast = 57401,
  kCmdShowDashes = 57402,
};

class CKaraokeView : public CMidViewCore {
 public:
  CKaraokeView();
  static constexpr int kTextSizes[] = {60, 50, 40, 30, 20};
  static constexpr int kBallNotes[] = {4, 8, 16};
  int textSize = 40;
  int ballNote = 4;  // 4, 8 or 16
  static bool& ShowDashes();

  void SetPlayPosition(std::int32_t time);
  std::int32_t LastTime() const { return m_lastTime; }
  // Where the ball and the lines go in the current window: filled by the
  // last drawing.
  struct Geometry {
    int amplitude = 0, ballX = 0, ballY = 0;
    std::vector<int> lineTops;
  };
  const Geometry& LastGeometry() const { return m_geometry; }
  void InvalidateMeasures() { m_measured = false; }

  void OnInitialUpdate() override;
  void OnDraw(CDC* dc) override;
  void OnUpdate(CView* sender, LPARAM hint, CObject* hintObject) override;

 private:
  void Measure(CDC& dc);
  // A score's repeat-last-measure signs in the ball's lane [0, laneBottom),
  // each over the stretch it repeats.
  void DrawRepeatSigns(CDC& dc, int ballCentre, int measureWidth, std::int64_t measureLength, int laneBottom);

  std::int32_t m_lastTime = 0;
  std::int64_t m_drawnTime = 0;
  int m_measureIndex = 0;
  bool m_measured = false;
  std::vector<std::vector<int>> m_widths;
  Geometry m_geometry;
};

}  // namespace qv::midviews
