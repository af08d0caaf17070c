#pragma once

// What a grab takes hold of: the family of the grabbed object (the first
// palette id of its family, which also picks the inserter its drop runs)
// and the record fields the drag rules read.

#include <cstddef>
#include <cstdint>

#include "notation/layout/tuplet_records.h"
#include "notation/metrics/palette_ids.h"
#include "platform/gdi/gdi_types.h"
#include "score/store/records/beam.h"
#include "score/store/records/record_view.h"
#include "score/store/records/spans.h"
#include "score/store/records/tuplet.h"

namespace qv::notation {

namespace drag_family {
inline constexpr int kChord = palette::kNoteBreve, kBeam = palette::kLeftBeam, kTie = palette::kTie,
                     kSlur = palette::kSlur, kTrill = palette::kTrill, kClef = palette::kClefTreble,
                     kBarline = palette::kBarlineSingle, kRepeatWord = 16462, kTime = 16474, kKey = palette::kKeyFirst,
                     kTuplet = palette::kTuplet2in3, kTupletBracket = palette::kTriplet,
                     kHairpin = palette::kHairpinCresc, kDynamic = 16508, kTempoWord = palette::kTempoWordFirst,
                     kMetronome = palette::kMetronomeMark, kText = palette::kText, kGuitarChord = palette::kGuitarChord,
                     kPedal = palette::kPedalLineA, kArpeggio = palette::kArpeggio;
}  // namespace drag_family

// The subtype byte of marks (hairpin direction, trill sign).
inline constexpr std::size_t kMarkSubtype = pair_field::kSubtype;
inline constexpr std::size_t kHairpinSubtype = pair_field::kHairpinKind;
inline constexpr std::uint8_t kHairpinCrescendo = 1, kHairpinDecrescendo = 2;
// The subtype of a record, 0 for one too short to hold it.
inline int NotaMarkSubtype(const std::uint8_t* record) {
  return RecordView(record).Length() > static_cast<int>(kMarkSubtype) ? record[kMarkSubtype] : 0;
}
// Beams and tuplet brackets share the slope byte and the two end heights.
inline constexpr std::size_t kSlopeByte = beam_field::kLevels, kLeftHeight = beam_field::kLeftY,
                             kRightHeight = beam_field::kRightY;
inline constexpr std::uint8_t kLeftHigher = tupl_field::kSlopeLeftHigher, kRightHigher = tupl_field::kSlopeRightHigher,
                              kSlopeBits = kLeftHigher | kRightHigher;
// Tuplets: the placement bit puts the bracket below the notes.
inline constexpr std::size_t kTupletPlacement = tupl_field::kPlace;
// kTupletBelow, the bit set there, comes with the tuplet records.
// A manual height of 0 would read as automatic placement: stored as -1.
inline constexpr std::int16_t kManualZeroHeight = -1;

// The family a record of the staff is grabbed as; kNoGrabFamily (-1) for a
// record that cannot be grabbed. A stem counts as its chord.
int NotaDragFamilyOfTag(const std::uint8_t* record);
// The family whose drag and drop rules apply: the line and technique marks'
// own palette ids count as the line pedal, which places all of them.
int NotaDragRuleFamily(int family);
// The smallest rectangle holding both; unlike Rect::Union a rectangle of no
// width (a barline's) still counts.
gdi::Rect NotaJoinRects(const gdi::Rect& a, const gdi::Rect& b);

}  // namespace qv::notation
