#pragma once

// The beam record after a stem of cursor 0's staff: finding it, boxing it,
// putting one in and turning a stem that loses its beam back to a flag.

#include <cstdint>

#include "notation/metrics/staff_metrics.h"

namespace qv {
struct ScoreStore;
}

namespace qv::notation {

// Beam lines of a value code: 1 for an eighth up to 6 for a 256th, else 0.
int NotaBeamCount(Bytes stem);

namespace beam_records {

inline constexpr int kEditCursor = 0;

// The stem of cursor 0's staff with its beam count, or null.
struct BeamableStem {
  std::uint8_t* stem = nullptr;
  int lines = 0;
};
BeamableStem OpenStem(ScoreStore* store, int offset);

// The record attached after the stem, when it is a beam record that fits.
std::uint8_t* AttachedBeam(ScoreStore* store, int stemOffset);

// A stem that cannot keep its beam goes back to a flag.
void MakeFlagged(std::uint8_t* s);

// The beam box of a stem: its box widened to the right, cut to the quarter at
// the stem's end.
void PutBeamBox(std::uint8_t* beam, const std::uint8_t* stem);

// A "beam" or "bea~" record right after the stem; its size, 0 refused.
int InsertBeamRecord(ScoreStore* store, int stemOffset, bool continuation);

}  // namespace beam_records
}  // namespace qv::notation
