#pragma once

// The chord record fields under the names the drawing and layout use; the
// offsets themselves live in score/store/records/.

#include "score/store/records/all.h"

namespace qv::notation::field {

// Every record.
inline constexpr std::size_t kFlags = record_field::kFlags;
inline constexpr std::uint8_t kFlagSelected = record_field::kFlagSelected, kFlagHidden = record_field::kFlagHidden;
inline constexpr std::size_t kValue = record_field::kXOffset;  // 16-bit: x offset of a stem, anchor of an end record

// Voice ("vrte") and grace ("grcn") records.
inline constexpr std::size_t kVrteSize = vrte_field::kSize;
inline constexpr std::size_t kVrteStemCount = vrte_field::kStems;

// Stem records.
inline constexpr std::size_t kStemSize = stem_field::kSize;
inline constexpr std::size_t kStemValue = stem_field::kValue;
inline constexpr std::uint8_t kStemMultiRest = stem_field::kMultiRest;
inline constexpr std::size_t kStemDots = stem_field::kDots;
inline constexpr std::size_t kStemFlags = stem_field::kDirection;
inline constexpr std::uint8_t kStemFlagged = stem_field::kFlagged, kStemBeamed = stem_field::kBeamed,
                              kStemDown = stem_field::kDown, kStemUp = stem_field::kUp;
inline constexpr std::size_t kStemVoice = stem_field::kVoice;
inline constexpr std::size_t kStemMarksFirst = stem_field::kMarksFirst, kStemMarksLast = stem_field::kMarksLast;
inline constexpr std::size_t kStemFermata = stem_field::kFermata;
inline constexpr std::uint8_t kStemUpBow = stem_field::kUpBow, kStemDownBow = stem_field::kDownBow;
inline constexpr std::size_t kStemArpeggio = stem_field::kArpeggioFlags;
inline constexpr std::size_t kStemGlissando = stem_field::kGlissando;
inline constexpr std::size_t kStemBeams = stem_field::kBeams;
inline constexpr std::uint8_t kBeamsLeft = stem_field::kBeamsLeft, kBeamsRight = stem_field::kBeamsRight;
inline constexpr std::size_t kStemFlipped = stem_field::kFlipped;
inline constexpr std::uint8_t kStemFlippedBit = stem_field::kFlippedBit;
inline constexpr std::size_t kStemJoints = stem_field::kJoints;

// Note records ("not~", no box).
inline constexpr std::size_t kNoteSize = note_field::kSize;
inline constexpr std::size_t kNoteStep = note_field::kStep;
inline constexpr std::size_t kNoteSide = note_field::kPlacement;
inline constexpr std::uint8_t kNoteLeftOfStem = note_field::kLeftOfStem, kNoteRightOfStem = note_field::kRightOfStem,
                              kNoteOnNextStaff = note_field::kOnStaffBelow,
                              kNoteOnPreviousStaff = note_field::kOnStaffAbove,
                              kNoteDotPosition = note_field::kDotPosition;
inline constexpr std::size_t kNoteAccidental = note_field::kAccidental;
inline constexpr std::size_t kNoteAccidentalOffset = note_field::kAccidentalOffset;

// Beam records: "beam" after the group's first stem, "bea~" after each later one.
inline constexpr std::size_t kBeamSize = beam_field::kSize, kBeamContSize = beam_field::kContSize;
inline constexpr std::size_t kBeamId = beam_field::kId, kBeamStems = beam_field::kCount;
inline constexpr std::size_t kBeamLines = beam_field::kLevels;
inline constexpr std::uint8_t kBeamLinesMask = beam_field::kLinesMask, kSlopeMask = beam_field::kSlopeMask,
                              kSlopeDown = beam_field::kSlopeDown, kSlopeUp = beam_field::kSlopeUp,
                              kBeamFromPage = beam_field::kFromPage;
inline constexpr std::size_t kBeamLeftY = beam_field::kLeftY, kBeamRightY = beam_field::kRightY;
inline constexpr std::size_t kBeamContId = beam_field::kContId, kBeamContStems = beam_field::kContStems,
                             kBeamContIndex = beam_field::kContSequence;
inline constexpr std::uint8_t kBeamMadeByStart = beam_field::kMadeByStart;

// Ties, slurs, trills and hairpins: the voice word of every spanning pair.
inline constexpr std::size_t kSpannerVoice = curve_field::kVoice;
static_assert(kSpannerVoice == pair_field::kVoice);

// Tuplet records.
inline constexpr std::size_t kTupletRatio = tupl_field::kRatio;
inline constexpr std::size_t kTupletContRatio = tupl_field::kContRatio;

}  // namespace qv::notation::field
