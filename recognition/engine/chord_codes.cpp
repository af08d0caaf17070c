#include "recognition/engine/chord_codes.h"

#include <algorithm>

#include "recognition/engine/localizer.h"

namespace qv::rec {

namespace {

constexpr int kWholeCode = 2, kHalfCode = 3, kQuarterCode = 4;
constexpr int kFlagsFlagged = 1, kFlagsDown = 4, kFlagsUp = 8, kFlagsBeamed = 2;
constexpr int kMarkFields = 6, kMarkBowing = 0;
constexpr int kCrossNext = 16, kCrossPrevious = 32;

// Per field: the byte it goes to and its bits for values 1 and 2 or 3.
struct MarkBits {
  int byte;
  std::uint8_t one, more;
};
constexpr MarkBits kMarks[kMarkFields] = {
    {kStemOrnamentByte, 64, 128},       // bowing: up, down (see below)
    {kStemOrnamentByte, 2, 3},          // fermata
    {kStemArticulationByte, 8, 12},     // accent
    {kStemArticulationByte, 2, 3},      // soft accent
    {kStemArticulationByte, 32, 48},    // tenuto
    {kStemArticulationByte, 128, 192},  // staccato
};

void OrByte(std::span<std::uint8_t> r, int at, std::uint8_t bits) {
  if (static_cast<std::size_t>(at) < r.size()) r[static_cast<std::size_t>(at)] |= bits;
}

}  // namespace

int RecChordValueCode(const ChordSummary& c) {
  if (c.whole) return kWholeCode;
  if (!c.filled) return kHalfCode;
  if (c.beamed && (c.entryLeftLines > 0 || c.entryRightLines > 0))
    return kQuarterCode + std::max(c.entryLeftLines, c.entryRightLines);
  return kQuarterCode + c.flagCount;
}

int RecChordFlags(const ChordSummary& c) {
  // A stem carrying flags draws them only when it says so.
  const int own = c.beamed ? kFlagsBeamed : (RecChordValueCode(c) > kQuarterCode ? kFlagsFlagged : 0);
  return (c.direction ? kFlagsDown : kFlagsUp) + own;
}

int RecChordBeamCode(const ChordSummary& c) {
  if (!c.beamed) return 0;
  return ((c.entryLeftLines << 4) | c.entryRightLines) & 0xFF;
}

int RecStepToY(int step, int top, int bottom) {
  return static_cast<int>(bottom - (bottom - top) * 0.125 * (step - kStaveBottomStep) + 0.5);
}

void RecApplyMarkWord(std::span<std::uint8_t> stem, int markWord) {
  for (int f = 0; f < kMarkFields; ++f) {
    const int v = (markWord >> (2 * f)) & 3;
    if (!v) continue;
    const MarkBits& m = kMarks[f];
    // Bowing: only a down bow alone is 128; up, and both, are an up bow.
    const std::uint8_t bits = f == kMarkBowing ? (v == 2 ? m.more : m.one) : (v == 1 ? m.one : m.more);
    OrByte(stem, m.byte, bits);
  }
}

void RecFillNoteBytes(std::span<std::uint8_t> note, int crossSign, int stemCentreX, const NoteRecord& n) {
  if (note.size() < static_cast<std::size_t>(kNoteRecordSize)) return;
  if (crossSign) note[kNoteCrossByte] |= crossSign > 0 ? kCrossNext : kCrossPrevious;
  note[kNoteStepByte] = static_cast<std::uint8_t>(n.step & 0xFF);
  if (n.accidentalCode == -1) return;
  note[kNoteAccidentalByte] = static_cast<std::uint8_t>(n.accidentalCode & 0xFF);
  // The field holds 0..255 (little-endian, high byte 0): a farther
  // accidental is held at 255 rather than wrapped to a near one.
  const int distance = std::clamp(stemCentreX - n.accidental.left, 0, 0xFF);
  note[kNoteAccidentalDistance] = static_cast<std::uint8_t>(distance & 0xFF);
  note[kNoteAccidentalDistance + 1] = 0;
}

int RecChordPositionValue(const RecRect& stem, const RecRect& notes) {
  if (notes.left < stem.left && notes.right > stem.right)
    return static_cast<std::int16_t>((stem.left + stem.right) / 2 - notes.left);
  return 0;
}

}  // namespace qv::rec
