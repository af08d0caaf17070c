#pragma once

// The pure rules of a score's performance: note keys from staff positions,
// clefs, key signatures and accidentals; stem durations from note values,
// dots and tuplets. Times inside a measure are fine units of 1/210 tick, so
// triplets, quintuplets and septuplets divide exactly.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace qv::playback {

inline constexpr int kTicksPerQuarter = 96;
inline constexpr int kFinePerTick = 210;
inline constexpr int kWholeTicks = 4 * kTicksPerQuarter;
// Value code c lasts kLongestValueTicks >> c ticks: 1 breve .. 9 a 128th.
inline constexpr int kLongestValueTicks = 1536;
inline constexpr int kMaxValueCode = 15;

// Clef kinds of a "clef" record.
enum ClefKind : int {
  kClefNone = 0,
  kClefTreble = 1,
  kClefBass = 2,
  kClefMezzoSoprano = 3,
  kClefAlto = 4,
  kClefTenor = 5,
  kClefTrebleOttavaAlta = 6,
  kClefTrebleOttavaBassa = 7,
  kClefBassOttavaAlta = 8,
  kClefBassOttavaBassa = 9,
  kClefPercussion = 10,
};

// Accidental codes of a note record.
inline constexpr int kAccSharp = 0x80, kAccDoubleSharp = 0xC0, kAccFlat = 0x20, kAccDoubleFlat = 0x30,
                     kAccNatural = 0x08;

// One signed alteration per natural key, zeroed at each measure and shared by
// the voices of a staff; kMemoryNatural stands for a written natural.
using AccidentalMemory = std::array<std::int8_t, 128>;
inline constexpr std::int8_t kMemoryNatural = 15;

// The percussion clef's keys for staff positions 120..144.
inline constexpr int kPercussionFirstStep = 120;
inline constexpr int kPercussionSteps = 25;
using PercussionMap = std::array<std::uint8_t, kPercussionSteps>;
const PercussionMap& PlayDefaultPercussionMap();

// The MIDI key of a note at staff position `step` (128 the treble staff's
// bottom line E4) under a clef and a key value (-7 flats .. 7 sharps). The
// accidental, when given, is remembered for later notes of the same natural
// key in the measure. Positions whose natural key falls outside 0..127 give
// -1 and touch no memory.
int PlayGetNoteKey(int step, int clef, int key, int accidental, AccidentalMemory& memory,
                   const PercussionMap& percussion = PlayDefaultPercussionMap());

// The alteration (-1, 0, 1) a key signature gives a pitch class 0..11.
int PlayKeySignatureAlteration(int key, int pitchClass);

// 1536 >> code ticks; codes beyond 15 count as 15.
int PlayValueTicks(int code);
// The length of a measure of n/2^d: (1536 >> (d + 2)) x n ticks.
int PlayNominalMeasureTicks(int numerator, int denominatorExponent);
// The base-2 logarithm of a stored denominator (1, 2, 4 .. 64); -1 when it is
// not a power of two in that range.
int PlayDenominatorExponent(int denominator);

// A tuplet a stem belongs to: `number` notes in the time of `base`.
struct TupletRatio {
  int number = 0;
  int base = 0;
};

// What a stem's duration depends on.
struct StemValue {
  int code = 4;            // note value code (low four bits of stem byte 16)
  int dots = 0;            // low four bits of stem byte 17
  bool multiRest = false;  // stem byte 16 bit 7
  int multiRestCount = 0;  // its low seven bits
  bool rest = false;       // no notes
};

// Duration in fine units. A whole rest fills a measure that is no longer than
// a whole note, a breve rest one no longer than half a breve; `fullMeasure`
// tells the caller such a rest was found. A tuplet with a zero number is
// ignored.
std::int64_t PlayStemDurationFine(const StemValue& value, int numerator, int denominatorExponent,
                                  std::span<const TupletRatio> tuplets, bool* fullMeasure = nullptr);

// Fine units to ticks, rounded to the nearest tick.
inline std::int64_t PlayFineToTicks(std::int64_t fine) {
  // Grace notes before the beat lie before their measure's start.
  return fine >= 0 ? (fine + kFinePerTick / 2) / kFinePerTick : -((kFinePerTick / 2 - fine) / kFinePerTick);
}

// Jump marks ("repe" kinds 1..12) as measure jump bits.
inline constexpr int kJumpFine = 0x01, kJumpSegno = 0x02, kJumpCoda = 0x04, kJumpRepeatLast = 0x08, kJumpAlFine = 0x10,
                     kJumpAlSegno = 0x20, kJumpAlCoda = 0x40, kJumpDaCapo = 0x80, kJumpDalSegno = 0x100,
                     kJumpToCoda = 0x200;
int PlayJumpBitsOfMark(int kind);

// Barline kinds that open and close a repeat.
bool PlayBarlineOpensRepeat(int kind);
bool PlayBarlineClosesRepeat(int kind);

// The level of each kind of dynamic mark (0..15) and the beats per minute
// of each tempo word (1..8) are kept in the document settings, where the
// mark properties store the user's choice: byte kSettingsDynamicLevels + kind
// and the 16-bit word at kSettingsTempoWords + 2 * kind (little-endian).
inline constexpr std::size_t kSettingsDynamicLevels = 57, kSettingsTempoWords = 72;
inline constexpr int kDynamicKinds = 16, kTempoWordKinds = 8;
inline constexpr int kFallbackTempoBpm = 120;
int PlayFactoryDynamicLevel(int kind);
int PlayFactoryTempoWordBpm(int kind);
// A level or tempo that the settings do not hold (short block, a level kind
// stored as 0 or above 127, a tempo of 0 or above 999) is the factory one:
// a profile or an old block never makes a mark silent or stop the music.
int PlayDynamicLevel(std::span<const std::uint8_t> settings, int kind);
int PlayTempoWordBpm(std::span<const std::uint8_t> settings, int kind);

// Ornament codes of a chord (the voice's trill state and the stem's
// ornament byte, masked).
inline constexpr int kOrnTrill = 0x08, kOrnMordent = 0x20, kOrnInvertedMordent = 0x40, kOrnTremolo = 0x80,
                     kOrnTurn = 0xA0, kOrnMask = 0xE8;

// The number of notes of a trill on a note of `ticks` under a division byte
// (bits 6-7 the mode, 0-5 a count); at least 1.
int PlayTrillDivisions(std::int64_t ticks, int divisionByte);

// A sounded note of an ornament, in ticks.
struct TimedKey {
  int key = 0;
  std::int64_t start = 0, length = 0;
  bool operator==(const TimedKey&) const = default;
};

// What an ornamented chord note needs: its ornament code, its own key and
// the keys a step below and above, its start and duration in fine units
// (`written`: the lane's duration before any staccato), the trill division
// byte and the tremolo speed 0..3.
struct OrnamentNote {
  int code = 0;
  int key = 60, lower = 60, upper = 60;
  bool trillsUp = true;
  std::int64_t start = 0, duration = 0, written = 0;
  int trillDivision = 0;
  int tremoloSpeed = 0;
};
// The notes an ornament sounds: a trill alternates the key with its upper
// (trills up) or lower neighbour, a turn plays key, lower, key, upper, key,
// a mordent key, lower, key (the last taking six eighths), a tremolo repeats
// the key at its speed; no ornament gives the note itself.
std::vector<TimedKey> PlayExpandOrnament(const OrnamentNote& note);

// The shift that swings a pair of notes of fine durations a and b: the
// first lasts a + shift, the second b - shift and starts that much later.
inline std::int64_t PlaySwingShift(std::int64_t a, std::int64_t b) { return (a + b) * 3 / 4 - a; }

// How much later the note at `index` of an arpeggio's list of `count` notes
// starts (and how much shorter it is), for a spread byte and a note of
// `ticks`: ((spread x ticks) / 128) / P x index, P the smallest power of two
// not below the count. Index -1 (a note not in the list) starts earlier.
std::int64_t PlayArpeggioDelay(int spread, std::int64_t ticks, int count, int index);

// A glissando from `from` to `to` over `ticks` from `start`: one note per
// semitone, the last taking the remainder, velocities going from the
// start's to the end's.
struct GlissandoNote {
  int key = 0, velocity = 0;
  std::int64_t start = 0, length = 0;
  bool operator==(const GlissandoNote&) const = default;
};
std::vector<GlissandoNote> PlayGlissandoNotes(int from, int to, std::int64_t start, std::int64_t ticks,
                                              int startVelocity, int endVelocity);

}  // namespace qv::playback
