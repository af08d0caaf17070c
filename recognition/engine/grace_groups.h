#pragma once

// Grace notes the recognisers found: small heads on short stems, alone
// (flagged, perhaps slashed) or beamed in a group, before a full-size note.
// Kept apart from the stem slots, which hold full-size chords only.

#include <vector>

#include "recognition/layout/run_image.h"

namespace qv::rec {

struct RecGraceNote {
  RecRect head;
  RecRect stem;
  int step = 0;   // staff step (128 the bottom line)
  int down = 0;   // 1: the stem goes down from the head
  int lines = 1;  // flags, or beam lines at the stem
  bool slashed = false;
  int accidental = 0;  // the note record's accidental code, 0 none
  RecRect accidentalBox;
};

struct RecGraceGroup {
  int stave = 0;
  bool beamed = false;              // the notes share a beam
  std::vector<RecGraceNote> notes;  // left to right
};

}  // namespace qv::rec
