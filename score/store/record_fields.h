#pragma once

// Byte offsets of the fields of staff records, counted from the record's
// first byte, one namespace per record kind. Words are 16-bit little-endian.

#include <cstddef>
#include <cstdint>

namespace qv {

// Every record: the tag, then the length and flag bytes; records with a box
// (tags not ending in '~' or '^') then carry an x offset word and the box.
namespace record_field {
inline constexpr std::size_t kLength = 4, kFlags = 5, kXOffset = 6, kBox = 8, kBoxRight = 12;
// The object or link id of the records that carry one (StoCarriesObjectId).
inline constexpr std::size_t kLinkId = 16;
}  // namespace record_field

// A vertical group (vrte, grcn): the low nibble of byte 16 counts its stems.
namespace vrte_field {
inline constexpr std::size_t kStems = 16;
inline constexpr std::uint8_t kStemCountMask = 15;
// The staff pool entry of the group's text (its lyric).
inline constexpr std::size_t kTextNumber = 22;
}  // namespace vrte_field

namespace stem_field {
// Low nibble: direction and beam bits; high nibble: its note count.
inline constexpr std::size_t kDirection = 18;
inline constexpr std::uint8_t kBeamed = 2, kDown = 4, kUp = 8;
inline constexpr int kNoteCountShift = 4;
// The low nibble of byte 17: the stem has dots.
inline constexpr std::size_t kDots = 17;
inline constexpr std::size_t kVoice = 19;
inline constexpr std::size_t kArpeggioFlags = 27;
}  // namespace stem_field

namespace note_field {
inline constexpr std::size_t kStep = 9;
// kOnStaffBelow / kOnStaffAbove: the head is drawn on the neighbouring staff;
// the low nibble is the dot placement, bits 6 and 7 the head's side.
inline constexpr std::size_t kPlacement = 10;
inline constexpr std::uint8_t kOnStaffBelow = 16, kOnStaffAbove = 32, kHeadSide = 0xc0;
}  // namespace note_field

// beam and tupl starts; their continuations (bea~, tup~) carry the id and
// their two counters in the short header.
namespace beam_field {
inline constexpr std::size_t kId = 16, kCount = 18, kLevels = 19;
inline constexpr std::size_t kContId = 8, kContIndex = 10, kContLast = 11;
}  // namespace beam_field
namespace tupl_field {
inline constexpr std::size_t kId = 16, kCount = 18, kNumber = 24, kBase = 25;
inline constexpr std::size_t kContId = 8, kContIndex = 10, kContLast = 11;
// The placement byte: its high bit puts the bracket below the notes.
inline constexpr std::size_t kPlace = 29;
inline constexpr std::uint8_t kPlaceBelow = 0x80;
}  // namespace tupl_field

namespace arpg_field {
// The two staves the arpeggio joins (equal for one staff), its style (1:
// descending), flags and playback byte.
inline constexpr std::size_t kLinkId = 16, kFirstStaff = 18, kSecondStaff = 19, kStyle = 20, kFlags = 21,
                             kPlayback = 22;
}  // namespace arpg_field

// Objects of a start and "^" parts (line marks, pedal lines): the start
// holds the link id and the part count, the start included; each part holds
// its x offset from the start's left edge, the link id and its sequence
// number (1 for the first part after the start). Pedal starts and parts
// also carry the line's style.
namespace span_field {
inline constexpr std::size_t kLinkId = 16, kPartCount = 18, kPedalStyle = 20;
inline constexpr std::size_t kPartOffset = 8, kPartLink = 10, kPartSequence = 12, kPartStyle = 14;
// The pedal style whose lines hold change points (a release notch each).
inline constexpr int kPedalNotched = 16, kPedalSlanted = 32;
}  // namespace span_field

namespace barl_field {
// The performance link; the x the measure starts at and its number; the
// barline kind (129 plain .. 140 double repeat); the playback bytes handed
// to the performance.
inline constexpr std::size_t kLinkId = 16, kMeasureX = 18, kMeasureNumber = 20, kKind = 22, kPlayNibbles = 24,
                             kPlayKind = 25;
}  // namespace barl_field

namespace clef_field {
// Code 1..10 in the low seven bits; kChange marks a clef change.
inline constexpr std::size_t kCode = 16;
inline constexpr std::uint8_t kChange = 0x80, kCodeMask = 0x7f;
}  // namespace clef_field

namespace kysg_field {
// The key before it (kind, naturals to cancel), its own kind (16 sharps, 1
// flats) and count, and the clef in force.
inline constexpr std::size_t kX = 16, kPreviousKind = 18, kNaturals = 19, kKind = 20, kCount = 21, kClef = 22;
}  // namespace kysg_field

namespace tmsg_field {
inline constexpr std::size_t kX = 16, kNumerator = 18, kDenominator = 19;
}

}  // namespace qv
