#pragma once

// Hairpins in the band below each stave: two thin lines opening from a
// point, to the right (crescendo) or to the left (decrescendo).

#include <vector>

#include "recognition/layout/page_analysis.h"

namespace qv {
struct ScoreStore;
}

namespace qv::rec {

struct Hairpin {
  int stave = 0;
  RecRect box;
  bool crescendo = true;
};

// The hairpins below stave `stave`.
std::vector<Hairpin> RecFindHairpins(const PageAnalysis& page, int stave);

// Writes each hairpin as a start and end pair on its staff with its
// playback levels; the hairpins written. Hairpins of a stave that cannot be
// opened are skipped.
int RecWriteHairpins(ScoreStore* store, int cursor, const std::vector<Hairpin>& hairpins);

}  // namespace qv::rec
