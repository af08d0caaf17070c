#pragma once

// The measure checker: splits a staff into measures and tells which voices
// of a measure are longer or shorter than its time signature.

#include <cstdint>
#include <vector>

#include "notation/metrics/staff_access.h"

namespace qv::notation {

struct TimeSignature {
  int numerator = 4, denominator = 4;
};
// A time-signature record's value; common or cut time (numerator 0) counts
// as 2/2 over a denominator of 2, else 4/denominator.
TimeSignature NotaTimeSignatureOf(const std::uint8_t* tmsg);

// A stem's length as a fraction of a whole note, reduced: dots and the
// tuplets that follow it applied, a whole rest filling the measure, a
// multi-measure rest its measures; a value byte past the shortest value
// counts as the shortest. 0 for no stem.
struct StemDuration {
  std::int64_t numerator = 0, denominator = 1;
};
StemDuration NotaStemDuration(const StaffRecordView& view, int stemOffset, TimeSignature measure);

struct MeasureSpan {
  int first = -1, last = -1;  // record offsets, both inside the measure
};

// The measure starting at record offset `from` (0 the staff's start, else the
// record that ended the previous measure); time signatures met update `sig`.
// False when the staff has no more measures.
bool NotaNextMeasure(const StaffRecordView& view, int from, TimeSignature& sig, MeasureSpan& out);

struct MeasureVerdict {
  std::vector<int> tooLong, tooShort;  // voice numbers 0.., in voice order
  bool Faulty() const { return !tooLong.empty() || !tooShort.empty(); }
};

MeasureVerdict NotaCheckMeasure(const StaffRecordView& view, const MeasureSpan& m, TimeSignature sig);

// A measure's number for the report: the opening barline's number, else the
// closing one's minus one; 0 when unknown.
int NotaMeasureNumber(const StaffRecordView& view, const MeasureSpan& m);

}  // namespace qv::notation
