#pragma once

// Records the stem recognisers keep on every stem slot: the beam segment
// measured at each stem end, where a beam is attached to each end, and the
// notes found on the stem.

#include <array>

#include "recognition/layout/run_image.h"

namespace qv::rec {

// A straight band leaving a stem end: from (x1, y1) to (x2, y2), lying from
// y to y + thickness, with its number of beam lines.
struct StemEndRecord {
  int present = 0;
  int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  int thickness = 0;
  int lines = 0;
  double slope = 0.0;
  double intercept = 0.0;  // the line fit's second coefficient

  void Clear() { *this = StemEndRecord{}; }
};

// Where a beam meets a stem end: lines leaving on either side, the outer
// edge at the stem and the far edge of the last line counted per side.
struct BeamAttachment {
  int leftLines = 0, rightLines = 0;
  int outer = 0;
  int innerLeft = 0, innerRight = 0;
  int thickness = 0;  // positive at the upper end, negative at the lower
  double slope = 0.0;
};

// One note head of a stem. The step is 128 on the bottom staff line, one
// per half space upwards.
struct NoteRecord {
  int taken = 0;
  RecRect head;
  int left = 0;  // 1: the head lies left of the stem
  int kind = 0;  // 1 filled, 0 hollow
  double score = 0.0;
  int step = 0;
  RecRect accidental;
  int accidentalCode = -1;
  int accidentalSource = 0;
  int dots = 0;
  RecRect dotsRect;
  int crossStaff = 0;  // > 0 the next stave's, < 0 the previous stave's
};

inline constexpr int kHeadCandidates = 56;
inline constexpr int kNoteRecords = 16;
inline constexpr int kMaxStemNotes = 15;

// A place beside a stem where a head may sit.
struct HeadCandidate {
  RecRect r;
  int step = 0;
  int side = 0;  // 0 left of the stem, 1 right
};

// The head search's state on one stem.
struct StemNotes {
  std::array<HeadCandidate, kHeadCandidates> candidates{};
  int candidateCount = 0;
  std::array<NoteRecord, kNoteRecords> notes{};
  int count = 0;
  std::array<int, 2> perSide{};  // left, right
  int ledgerCount = 0;
  RecRect ledgerRect;
  RecRect notesRect;
  int filled = 1;     // until the head search says otherwise
  int direction = 0;  // 1: the stem goes down from its notes
};

}  // namespace qv::rec
