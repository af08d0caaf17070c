#pragma once

// Named byte offsets and bits of the chord records the drawing and layout
// read: the voice or grace record, the stem and the note. Offsets count from
// the record's first byte.

#include <cstddef>
#include <cstdint>

namespace qv::notation::field {

// Every record.
inline constexpr std::size_t kFlags = 5;
inline constexpr std::uint8_t kFlagSelected = 0x01, kFlagHidden = 0x02;
inline constexpr std::size_t kValue = 6;  // 16-bit: x offset of a stem, anchor of an end record

// Voice ("vrte") and grace ("grcn") records.
inline constexpr std::size_t kVrteSize = 24;
inline constexpr std::size_t kVrteStemCount = 16;  // low 4 bits

// Stem records.
inline constexpr std::size_t kStemSize = 36;
inline constexpr std::size_t kStemValue = 16;  // 1..9 breve..128th; bit 7 a multi-measure rest
inline constexpr std::uint8_t kStemMultiRest = 0x80;
inline constexpr std::size_t kStemDots = 17;  // low 4 bits
inline constexpr std::size_t kStemFlags = 18;
inline constexpr std::uint8_t kStemFlagged = 0x01, kStemBeamed = 0x02, kStemDown = 0x04, kStemUp = 0x08;
inline constexpr std::size_t kStemVoice = 19;  // low 6 bits
inline constexpr std::size_t kStemMarksFirst = 21, kStemMarksLast = 25;
inline constexpr std::size_t kStemFermata = 25;                        // bits 0-1
inline constexpr std::uint8_t kStemUpBow = 0x40, kStemDownBow = 0x80;  // in the fermata byte
inline constexpr std::size_t kStemArpeggio = 27;                       // bit 7
inline constexpr std::size_t kStemGlissando = 28;
// Beam lines at the stem: high nibble towards the previous stem, low nibble
// towards the next.
inline constexpr std::size_t kStemBeams = 20;
inline constexpr std::uint8_t kBeamsLeft = 0xF0, kBeamsRight = 0x0F;
inline constexpr std::size_t kStemFlipped = 29;  // bit 3: flipped with the direction
inline constexpr std::uint8_t kStemFlippedBit = 0x08;
// Beam joints: 0xF0 a group starts here after a barline, 0x0F it goes on past one.
inline constexpr std::size_t kStemJoints = 31;

// Note records ("not~", no box).
inline constexpr std::size_t kNoteSize = 18;
inline constexpr std::size_t kNoteStep = 9;  // 128 bottom line, 136 top line of five
inline constexpr std::size_t kNoteSide = 10;
inline constexpr std::uint8_t kNoteLeftOfStem = 0x40, kNoteRightOfStem = 0x80, kNoteOnNextStaff = 0x10,
                              kNoteOnPreviousStaff = 0x20, kNoteDotPosition = 0x0F;
inline constexpr std::size_t kNoteAccidental = 12;
inline constexpr std::size_t kNoteAccidentalOffset = 16;  // 16-bit: stem x - accidental left

// Beam records: "beam" after the group's first stem, "bea~" after each later one.
inline constexpr std::size_t kBeamSize = 24, kBeamContSize = 12;
inline constexpr std::size_t kBeamId = 16, kBeamStems = 18;
inline constexpr std::size_t kBeamLines = 19;  // low nibble the beam lines, high nibble the slope
inline constexpr std::uint8_t kBeamLinesMask = 0x0F, kSlopeMask = 0xF0, kSlopeDown = 0x10, kSlopeUp = 0x20;
inline constexpr std::size_t kBeamLeftY = 20, kBeamRightY = 22;  // both 0: placed automatically
inline constexpr std::size_t kBeamContId = 8, kBeamContStems = 10, kBeamContIndex = 11;
inline constexpr std::uint8_t kBeamMadeByStart = 1;

// Tuplet records.
inline constexpr std::size_t kTupletRatio = 24;      // 16-bit: count low byte, replaced count high byte
inline constexpr std::size_t kTupletContRatio = 12;  // the same in a "tup~"

}  // namespace qv::notation::field
