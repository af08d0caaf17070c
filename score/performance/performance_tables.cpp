/*
 * Turns notation values into performance numbers: staff positions into MIDI keys, note values into
 * durations, marks into levels, tempos and jump bits, and ornaments into lists of sounded notes.
 * Durations are computed in fine units and reach whole ticks through PlayFineToTicks, so rounding
 * comes late. The functions keep no changing state of their own; the accidental memory belongs to
 * the caller, and PlayGetNoteKey both reads and updates it. Notes sharing a memory must therefore
 * be passed in the order in which their accidentals take effect.
 */
#include "score/performance/performance_tables.h"

#include <algorithm>
#include <cstdlib>

#include "score/store/spanning.h"

namespace qv::playback {

namespace {

// Counts the percussion clef too; the offset table has one row fewer because that clef returns
// before the table is read.
constexpr int kClefKinds = 11;
constexpr int kStepsPerOctave = 7;
// Semitone offsets of the seven naturals from the staff position two above
// an octave boundary, per clef kind (row 0: no clef).
constexpr std::array<std::array<int, kStepsPerOctave>, kClefKinds - 1> kClefOffsets{{
    {1, 0, 1, 0, 1, 0, 1},
    {4, 5, 7, 9, 11, 12, 14},
    {-17, -15, -13, -12, -10, -8, -7},
    {-3, -1, 0, 2, 4, 5, 7},
    {-7, -5, -3, -1, 0, 2, 4},
    {-10, -8, -7, -5, -3, -1, 0},
    {16, 17, 19, 21, 23, 24, 26},
    {-8, -7, -5, -3, -1, 0, 2},
    {-5, -3, -1, 0, 2, 4, 5},
    {-29, -27, -25, -24, -22, -20, -19},
}};
// The step that the offsets count from, and the key of offset 0 in octave 0.
constexpr int kStepBase = 2;
// Thirteen octaves, so the offset brought into 0..11 is also the pitch class. Treble step 128: q =
// 126, octave 18, offset 4, key 4 + 216 - 156 = 64.
constexpr int kKeyBase = 156;

// Pitch classes of the sharps (F C G D A E B) and of the flats (B E A D G C F).
constexpr std::array<int, 7> kSharpOrder{5, 0, 7, 2, 9, 4, 11};
constexpr std::array<int, 7> kFlatOrder{11, 4, 9, 2, 7, 0, 5};
// Bounds the key value so that the searched prefix never runs past the seven entries of an order
// table.
constexpr int kMaxKey = 7;

}  // namespace

// The map is a local static, so the reference stays valid after the call, as the default argument
// of PlayGetNoteKey needs.
const PercussionMap& PlayDefaultPercussionMap() {
  // From the lowest position up: bass drums, floor toms, snare, toms, hi-hat,
  // ride and crash cymbals at the usual places of a drum staff.
  static const PercussionMap map{35, 36, 41, 36, 43, 45, 38, 47, 40, 48, 50, 42, 51,
                                 49, 46, 57, 52, 55, 53, 59, 56, 54, 39, 37, 44};
  return map;
}

// Searches only the first |key| entries of the order: key 2 raises pitch classes 5 and 0, key -2
// lowers 11 and 4. Negative pitch classes wrap, so -1 counts as 11.
int PlayKeySignatureAlteration(int key, int pitchClass) {
  key = std::clamp(key, -kMaxKey, kMaxKey);
  pitchClass = ((pitchClass % 12) + 12) % 12;
  if (key > 0)
    return std::find(kSharpOrder.begin(), kSharpOrder.begin() + key, pitchClass) != kSharpOrder.begin() + key ? 1 : 0;
  if (key < 0)
    return std::find(kFlatOrder.begin(), kFlatOrder.begin() - key, pitchClass) != kFlatOrder.begin() - key ? -1 : 0;
  return 0;
}

int PlayGetNoteKey(int step, int clef, int key, int accidental, AccidentalMemory& memory,
                   const PercussionMap& percussion) {
  clef &= 0x7f;
  // Percussion positions map straight to keys: accidentals, key signature and memory play no part,
  // and a position outside the table gives 0, not -1.
  if (clef == kClefPercussion) {
    const int i = step - kPercussionFirstStep;
    return i >= 0 && i < kPercussionSteps ? percussion[static_cast<std::size_t>(i)] : 0;
  }
  if (clef >= kClefKinds) clef = kClefNone;
  const int q = step - kStepBase;
  if (q < 0) return -1;
  int octave = q / kStepsPerOctave;
  int offset = kClefOffsets[static_cast<std::size_t>(clef)][static_cast<std::size_t>(q % kStepsPerOctave)];
  while (offset < 0) offset += 12, --octave;
  while (offset >= 12) offset -= 12, ++octave;
  const int natural = offset + 12 * octave - kKeyBase;
  if (natural < 0 || natural > 127) return -1;
  // The memory is indexed by the unaltered key, so a sharp on 65 leaves 77, the same note an
  // octave higher, alone.
  std::int8_t& entry = memory[static_cast<std::size_t>(natural)];
  switch (accidental) {
    case kAccSharp:
      entry = 1;
      break;
    case kAccDoubleSharp:
      entry = 2;
      break;
    case kAccFlat:
      entry = -1;
      break;
    case kAccDoubleFlat:
      entry = -2;
      break;
    case kAccNatural:
      entry = kMemoryNatural;
      break;
    default:
      break;
  }
  // Zero means that no accidental was seen yet, so the key signature decides. A written natural
  // needs its own nonzero mark to cancel the signature: with key 1, natural key 65 sounds as 66,
  // but as 65 after a natural.
  const int alteration = entry == kMemoryNatural ? 0 : entry ? entry : PlayKeySignatureAlteration(key, offset);
  return std::clamp(natural + alteration, 0, 127);
}

int PlayValueTicks(int code) { return kLongestValueTicks >> std::clamp(code, 0, kMaxValueCode); }

int PlayNominalMeasureTicks(int numerator, int denominatorExponent) {
  // The denominator's note value is two codes beyond its exponent: 6/8 has exponent 3, giving 1536
  // >> 5 = 48, times 6 = 288 ticks.
  return (kLongestValueTicks >> std::clamp(denominatorExponent + 2, 0, kMaxValueCode)) * numerator;
}

int PlayDenominatorExponent(int denominator) {
  for (int e = 0; e <= 6; ++e)
    if (denominator == 1 << e) return e;
  return -1;
}

std::int64_t PlayStemDurationFine(const StemValue& value, int numerator, int denominatorExponent,
                                  std::span<const TupletRatio> tuplets, bool* fullMeasure) {
  if (fullMeasure) *fullMeasure = false;
  const std::int64_t nominal = PlayNominalMeasureTicks(numerator, denominatorExponent);
  const std::int64_t beats = std::int64_t{1} << std::clamp(denominatorExponent, 0, kMaxValueCode);
  std::int64_t ticks;
  // A multi-measure rest with a count comes first and spans that many nominal measures; with a
  // zero count it falls through to the cases below.
  if (value.multiRest && value.multiRestCount) {
    ticks = value.multiRestCount * nominal;
  } else if (value.rest && value.code == 2 && numerator <= beats) {
    // In 3/4 a whole rest lasts 288 ticks rather than its written 384.
    ticks = nominal;
    if (fullMeasure) *fullMeasure = true;
  } else if (value.rest && value.code == 1 && 2 * numerator <= beats) {
    // A breve rest takes two nominal measures here: in 2/4, 2 x 192 = 384 ticks.
    ticks = 2 * nominal;
    if (fullMeasure) *fullMeasure = true;
  } else {
    ticks = value.multiRest ? kLongestValueTicks : PlayValueTicks(value.code);
  }
  const std::int64_t base = ticks * kFinePerTick;
  std::int64_t fine = 0;
  // Each dot adds half of the previous addition: a dotted quarter is 20160 + 10080 = 30240 fine
  // units, or 144 ticks.
  for (int i = 0; i <= std::clamp(value.dots, 0, kMaxValueCode); ++i) fine += base >> i;
  // Nested tuplets scale one after the other, each rounding to the nearest fine unit. A triplet
  // eighth is 10080 x 2 / 3 = 6720, or 32 ticks.
  for (const TupletRatio& t : tuplets)
    if (t.number > 0) fine = (t.base * fine + t.number / 2) / t.number;
  return fine;
}

int PlayJumpBitsOfMark(int kind) {
  static constexpr std::array<int, 13> kBits{0,
                                             kJumpDaCapo | kJumpAlCoda,
                                             kJumpDalSegno | kJumpAlCoda,
                                             kJumpDaCapo | kJumpAlFine,
                                             kJumpDaCapo | kJumpAlSegno,
                                             kJumpFine,
                                             kJumpSegno,
                                             kJumpDalSegno | kJumpAlFine,
                                             kJumpCoda,
                                             kJumpToCoda,
                                             kJumpRepeatLast,
                                             kJumpDaCapo,
                                             kJumpDalSegno};
  return kind > 0 && kind < static_cast<int>(kBits.size()) ? kBits[static_cast<std::size_t>(kind)] : 0;
}

bool PlayBarlineOpensRepeat(int kind) {
  switch (kind) {
    case 0x86:
    case 0x88:
    case 0x8A:
    case 0x8B:
    case 0x8C:
    case 0x8F:
    case 0x91:
      return true;
    default:
      return false;
  }
}

// Kinds 0x8A, 0x8B, 0x8C and 0x91 are also in the opening list, so one barline can end a repeat
// and start the next.
bool PlayBarlineClosesRepeat(int kind) {
  switch (kind) {
    case 0x87:
    case 0x89:
    case 0x8A:
    case 0x8B:
    case 0x8C:
    case 0x90:
    case 0x91:
      return true;
    default:
      return false;
  }
}

namespace {
// Kinds 0..2 are no level (none and the two hairpin signs).
constexpr int kFirstLevelKind = 3, kMaxLevel = 127, kMaxTempoBpm = 999;
}  // namespace

// The store keeps the factory tables: it fills new marks where no
// performance is linked.
int PlayFactoryDynamicLevel(int kind) { return StoFactoryDynamicVelocity(kind); }

int PlayFactoryTempoWordBpm(int kind) { return StoFactoryTempoMarkBpm(kind); }

int PlayDynamicLevel(std::span<const std::uint8_t> settings, int kind) {
  const int factory = PlayFactoryDynamicLevel(kind);
  if (kind < kFirstLevelKind || kind >= kDynamicKinds) return factory;
  const std::size_t at = kSettingsDynamicLevels + static_cast<std::size_t>(kind);
  if (at >= settings.size()) return factory;
  const int level = settings[at];
  return level > 0 && level <= kMaxLevel ? level : factory;
}

int PlayTempoWordBpm(std::span<const std::uint8_t> settings, int kind) {
  const int factory = PlayFactoryTempoWordBpm(kind);
  // Word 0 is never read: its place, byte 72, holds the level of dynamic kind 15. The first tempo
  // word starts at byte 74.
  if (kind < 1 || kind > kTempoWordKinds) return factory;
  const std::size_t at = kSettingsTempoWords + 2 * static_cast<std::size_t>(kind);
  if (at + 1 >= settings.size()) return factory;
  const int bpm = settings[at] | settings[at + 1] << 8;
  return bpm > 0 && bpm <= kMaxTempoBpm ? bpm : factory;
}

int PlayTrillDivisions(std::int64_t ticks, int divisionByte) {
  constexpr int kModeMask = 0xC0, kCountMask = 0x3F, kReferenceDigits = 9;
  constexpr int kFixedDuration = 0x00, kFixedCount = 0x40, kVariable = 0x80;
  int digits = 0;
  // Counts the binary digits of the length; the mask clears the sign, without which a negative
  // value would never shift down to zero.
  for (std::int64_t l = ticks & 0x7fffffff; l; l >>= 1) ++digits;
  const int r = kReferenceDigits - digits;
  const int n = divisionByte & kCountMask;
  int count = 1;
  switch (divisionByte & kModeMask) {
    case kFixedDuration:
      // Lengths of 384, 192 and 96 ticks have 9, 8 and 7 digits and give 12, 8 and 4 notes.
      count = r == 0 ? 12 : r == 1 ? 8 : (r >= 2 && r <= 4) ? 4 : (r >= 5 && r <= 7) ? 2 : 1;
      break;
    case kFixedCount:
      count = n;
      break;
    case kVariable:
      // The count holds as given for 64 to 127 ticks, doubles for each of the next two length
      // doublings and halves for each step shorter.
      count = r == 0 ? 4 * n : r == 1 ? 2 * n : (r >= 2 && r <= 7) ? n >> (r - 2) : n;
      break;
    default:
      count = 1;
      break;
  }
  return std::max(count, 1);
}

std::vector<TimedKey> PlayExpandOrnament(const OrnamentNote& o) {
  const int code = o.code & kOrnMask;
  const bool trill = (code & kOrnTrill) != 0;
  int lower = code == kOrnTremolo || code == kOrnInvertedMordent ? o.key : o.lower;
  int upper = code == kOrnTurn || code == kOrnInvertedMordent || (o.trillsUp && trill) ? o.upper : lower;
  // A trill has one neighbour, so both alternating slots get the same key.
  if (o.trillsUp && trill) lower = upper;
  constexpr int kTurnNotes = 5, kMordentNotes = 3, kMordentDivisor = 8, kMordentLast = 6;
  constexpr int kTremoloBaseShift = 6;
  std::int64_t n = 1, d = 1;
  const std::int64_t lengthTicks = PlayFineToTicks(o.start + o.duration) - PlayFineToTicks(o.start);
  if (trill) {
    n = d = PlayTrillDivisions(lengthTicks, o.trillDivision);
  } else if ((code & kOrnTurn) == kOrnTurn) {
    n = d = kTurnNotes;
  } else if ((code & 0x60) == kOrnInvertedMordent) {
    n = kMordentNotes, d = kMordentDivisor;
    lower = upper;
  } else if ((code & 0x60) == kOrnMordent) {
    n = kMordentNotes, d = kMordentDivisor;
  } else if (code == kOrnTremolo) {
    const std::int64_t unit =
        std::int64_t{kLongestValueTicks >> (kTremoloBaseShift + std::clamp(o.tremoloSpeed, 0, 3))} * kFinePerTick;
    // The count comes from the written duration, so staccato does not thin the tremolo; a
    // remainder of at least three quarters of a unit adds a note. A quarter at speed 0 has 24-tick
    // units and four notes.
    n = d = std::max<std::int64_t>((unit / 4 + o.written) / unit, 1);
  }
  std::vector<TimedKey> out;
  out.reserve(static_cast<std::size_t>(n));
  const std::int64_t base = PlayFineToTicks(o.start);
  const std::int64_t unitTicks = PlayFineToTicks(o.duration / d + o.start) - base;
  for (std::int64_t i = 0; i < n; ++i) {
    TimedKey k;
    // Each start is rounded from the exact position, so rounding errors do not add up over the
    // notes.
    k.start = PlayFineToTicks(i * o.duration / d + o.start);
    k.length = unitTicks;
    if (code == kOrnTremolo && n > 1) k.length = unitTicks * 3 / 4;
    // On 96 ticks the unit is 12, and the three notes last 12, 12 and 72.
    if (!trill && n == kMordentNotes && d == kMordentDivisor && i == n - 1) k.length = unitTicks * kMordentLast;
    // Even notes play the main key; notes 1, 5, 9 take the lower slot and 3, 7, 11 the upper.
    k.key = i % 2 == 0 ? o.key : (i & 2) ? upper : lower;
    k.length = std::max<std::int64_t>(k.length, 1);
    out.push_back(k);
  }
  return out;
}

std::int64_t PlayArpeggioDelay(int spread, std::int64_t ticks, int count, int index) {
  constexpr int kSpreadUnit = 128;
  std::int64_t power = 1;
  while (power < count) power *= 2;
  // Dividing before multiplying by the index keeps the steps equal: spread 64, 96 ticks and 3
  // notes give 48 / 4 = 12 per step.
  return spread * ticks / kSpreadUnit / power * index;
}

std::vector<GlissandoNote> PlayGlissandoNotes(int from, int to, std::int64_t start, std::int64_t ticks,
                                              int startVelocity, int endVelocity) {
  const int step = to >= from ? 1 : -1;
  const int count = std::abs(to - from) + 1;
  // At least one tick per note, so a glissando with more notes than ticks runs past its nominal
  // end.
  const std::int64_t each = std::max<std::int64_t>(ticks / count, 1);
  std::vector<GlissandoNote> out;
  std::int64_t at = start;
  for (int j = 0; j < count; ++j) {
    GlissandoNote g;
    g.key = from + j * step;
    // Dividing by the count stops one step short of the end velocity: 100 to 50 over five notes
    // gives 100, 90, 80, 70, 60.
    g.velocity = std::clamp(startVelocity - (startVelocity - endVelocity) * j / count, 1, 127);
    g.start = at;
    // From 60 to 64 over 96 ticks, four notes last 19 and the last one 20.
    g.length = j == count - 1 ? std::max<std::int64_t>(start + ticks - at, 1) : each;
    at += each;
    out.push_back(g);
  }
  return out;
}

}  // namespace qv::playback
