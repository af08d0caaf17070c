#pragma once

// The two voices of a measure of one staff, as the recogniser leaves them:
// every stem in a chord of its own unless two voices share one.

#include <cstdint>
#include <map>

#include "notation/metrics/measure_check.h"
#include "notation/metrics/staff_access.h"

namespace qv::rec {

// A time from the measure's start, in wholes.
struct VoiceTime {
  std::int64_t num = 0, den = 1;
  friend bool operator==(VoiceTime a, VoiceTime b) { return a.num * b.den == b.num * a.den; }
  friend bool operator<(VoiceTime a, VoiceTime b) { return a.num * b.den < b.num * a.den; }
};

inline constexpr int kUpperVoice = 0, kLowerVoice = 1;

struct StemInVoice {
  int voice = kUpperVoice;
  VoiceTime onset;
  bool even = false;  // both voices of its measure last as long
  // Neither voice runs past the time signature's measure, and where a chord's
  // stems start apart in their voices, the one behind ends short of the
  // measure (a rest it lost) while the other fills it.
  bool settled = false;
};

// In a measure of two voices (a chord of it holds an up stem and a down
// one, or a stemmed note and a stemless one) the up stems are the upper
// voice and the down ones the lower; a
// rest or stemless note takes the voice its chord's other stem leaves, else
// its side of the staff's middle line (unless that voice already fills the
// measure and the other does not), else the voice that is behind. Each
// stem of the measure's chords (grace chords left out) by offset, with its
// voice and its onset in that voice; empty for a measure of one voice or
// one whose chords put two stems in one voice.
std::map<int, StemInVoice> MeasureVoices(const notation::StaffRecordView& view, const notation::MeasureSpan& span,
                                         notation::TimeSignature sig, int staffHeight);

}  // namespace qv::rec
