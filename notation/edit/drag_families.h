#pragma once

// What a grab takes hold of: the family of the grabbed object (the first
// palette id of its family, which also picks the inserter its drop runs)
// and the record fields the drag rules read.

#include <cstddef>
#include <cstdint>

#include "notation/metrics/palette_ids.h"
#include "platform/gdi/gdi_types.h"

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

// Byte 18 of marks: the subtype (hairpin direction, trill sign).
inline constexpr std::size_t kMarkSubtype = 18;
inline constexpr std::size_t kHairpinSubtype = kMarkSubtype;
inline constexpr std::uint8_t kHairpinCrescendo = 1, kHairpinDecrescendo = 2;
// Beams and tuplet brackets: slope bits in byte 19, end heights at 20 and 22.
inline constexpr std::size_t kSlopeByte = 19, kLeftHeight = 20, kRightHeight = 22;
inline constexpr std::uint8_t kLeftHigher = 0x10, kRightHigher = 0x20, kSlopeBits = 0x30;
// Tuplets: byte 29 bit 7 puts the bracket below the notes.
inline constexpr std::size_t kTupletPlacement = 29;
inline constexpr std::uint8_t kTupletBelow = 0x80;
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
