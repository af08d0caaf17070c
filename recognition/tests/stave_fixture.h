#pragma once

// Staves for tests: level, lines `spacing` apart from `top`, samples evenly
// spread from `left` to `right`.

#include "recognition/layout/stave_table.h"

namespace qv::rec::fixture {

inline StaveEntry LevelStave(int top, int spacing, int left, int right, int samples = 2) {
  StaveEntry e;
  e.SampleCount = samples;
  e.Spacing = spacing;
  e.StartX = left;
  e.EndX = right;
  for (int i = 1; i <= samples; ++i) {
    StaveSample& s = e.Samples[static_cast<std::size_t>(i)];
    s.x = left + (right - left) * (i - 1) / (samples - 1);
    for (int l = 0; l < 5; ++l) s.y[l] = top + spacing * l;
  }
  return e;
}

inline PageStaveTable StaveTable(std::initializer_list<StaveEntry> staves) {
  PageStaveTable t;
  for (const StaveEntry& e : staves) t.entries[static_cast<std::size_t>(t.Count++)] = e;
  return t;
}

}  // namespace qv::rec::fixture
