#pragma once

// Horizontal re-spacing of a staff's records: mapping their x positions
// from one range onto another, opening a gap after a clef or signature
// that needs room, and lining the key and time signatures of a system's
// staves up in columns.
//
// Positions are staff-relative x values; products are truncated toward
// zero. Only x values change: no record moves inside the block, so record
// offsets stay valid across every call here.

#include <array>
#include <cstdint>
#include <span>

#include "score/store/store_types.h"

namespace qv {

// The editor's shaping of ties. After re-spacing moved the notes of the
// cursor's open staff, the ties at them are laid again between their heads,
// each on its side, so a tie keeps its shape instead of being stretched.
// The notation layer installs it; without one ties keep their scaled curves.
class TieShaping {
 public:
  virtual ~TieShaping() = default;
  // `notes`: offsets of note records in the cursor's open staff, ascending;
  // a tie is laid again when either of its notes is among them. False when
  // nothing could shape them.
  virtual bool RefitTiesOfNotes(ScoreStore* store, int cursor, std::span<const int> notes) = 0;
};
// Installs (or, with nullptr, removes) the shaping. Not owned.
void StoSetTieShaping(TieShaping* shaping);
TieShaping* StoTieShaping();

// One re-mapping of the staff open in a cursor.
struct RespaceRange {
  // Records at these offsets (-1 empty) keep their place during the walk;
  // with `final` they then move left into the gap taken from the left.
  std::array<int, 4> keep{-1, -1, -1, -1};
  int a = 0, b = 0;    // the source range
  int c = 0, d = 0;    // the target range
  int split = -1;      // extents left of it belong to the left zone (-1 none)
  int zone = -1;       // opens a gap at this x (-1: map a..b onto c..d)
  int gap = 0;         // the gap wanted ...
  int pad = 0;         // ... plus twice this
  bool final = false;  // move the kept records into the gap
};

// Without a zone, maps a..b linearly onto c..d (anchored at d when b = d).
// With one, opens a gap of gap + 2 pad at the zone's x, taking a share of
// it from the content left of it and the rest from the content right of
// it. 0 without an open staff, else 1.
int StoRespaceStaff(ScoreStore* store, int cursor, const RespaceRange& range);

// Re-maps the box and the four curve x values of a tie or slur record
// with the factors of the left and right zones.
void StoScaleCurveX(std::uint8_t* record, int a, int b, int split, int d, double leftFactor, double rightFactor);

// After the current record of the cursor's staff (a clef, key or time
// signature) changed size: moves it clear of what stands before it and
// compresses what follows it up to the next barline. 1 when the staff was
// touched, 0 when nothing was needed or nothing is open.
int StoMakeRoomAroundRecord(ScoreStore* store, int cursor);

// Makes room after the key and time signatures that are the current
// records of the staves of the cursor's open system; every staff of the
// system is re-spaced alike, so columns stay in line. 1 when anything was
// re-spaced. The current records are left as they were.
int StoMakeRoomAfterSignatures(ScoreStore* store, int cursor);

// Lines up, measure by measure, the key and the time signatures of all
// staves of the cursor's open system at common x positions and then makes
// room after them. The cursor's staff and record cursors are put back.
int StoAlignSignaturesInSystem(ScoreStore* store, int cursor);

}  // namespace qv
