#include "score/performance/performance_tables.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <utility>
#include <vector>

namespace qv::playback {
namespace {

struct KeyCase {
  int step, clef, key, accidental, expected;
};

TEST(NoteKey, ClefKeyAndAccidentalTable) {
  const KeyCase cases[] = {
      {128, kClefTreble, 0, 0, 64},  // E4 on the treble staff's bottom line
      {129, kClefTreble, 0, 0, 65},  // F4
      {134, kClefTreble, 0, 0, 74},  // D5
      {126, kClefTreble, 0, 0, 60},  // middle C below the staff
      {128, kClefBass, 0, 0, 43},    // G2
      {136, kClefBass, 0, 0, 57},    // A3 on the top line
      {132, kClefAlto, 0, 0, 60},    // the alto clef's middle line
      {134, kClefTenor, 0, 0, 60},   // the tenor clef's fourth line
      {128, kClefTrebleOttavaAlta, 0, 0, 76},
      {128, kClefTrebleOttavaBassa, 0, 0, 52},
      {128, kClefBassOttavaBassa, 0, 0, 31},
      {128, kClefTreble, -2, 0, 63},  // E flat in B flat major
      {132, kClefTreble, -2, 0, 70},  // B flat
      {132, kClefTreble, -2, kAccSharp, 72},
      {132, kClefTreble, -2, kAccNatural, 71},
      {129, kClefTreble, 1, 0, 66},  // F sharp in G major
      {129, kClefTreble, 0, kAccDoubleSharp, 67},
      {133, kClefTreble, 0, kAccDoubleFlat, 70},
      {130, kClefTreble, 7, 0, 68},   // G sharp in C sharp major
      {133, kClefTreble, -7, 0, 71},  // C flat in C flat major
  };
  for (const KeyCase& c : cases) {
    AccidentalMemory memory{};
    EXPECT_EQ(PlayGetNoteKey(c.step, c.clef, c.key, c.accidental, memory), c.expected)
        << "step " << c.step << " clef " << c.clef << " key " << c.key << " accidental " << c.accidental;
  }
}

TEST(NoteKey, AccidentalsHoldForTheSameNaturalKeyUntilTheMemoryIsCleared) {
  AccidentalMemory memory{};
  // In B flat major a sharp on B holds for later B's of that octave only.
  EXPECT_EQ(PlayGetNoteKey(132, kClefTreble, -2, kAccSharp, memory), 72);
  EXPECT_EQ(PlayGetNoteKey(132, kClefTreble, -2, 0, memory), 72);
  EXPECT_EQ(PlayGetNoteKey(125, kClefTreble, -2, 0, memory), 58);  // the B flat an octave down
  // A natural cancels the sharp and the signature for the rest.
  EXPECT_EQ(PlayGetNoteKey(132, kClefTreble, -2, kAccNatural, memory), 71);
  EXPECT_EQ(PlayGetNoteKey(132, kClefTreble, -2, 0, memory), 71);
  // A new measure starts from the signature again.
  memory = {};
  EXPECT_EQ(PlayGetNoteKey(132, kClefTreble, -2, 0, memory), 70);
}

TEST(NoteKey, PercussionAndOutOfRangePositions) {
  AccidentalMemory memory{};
  EXPECT_EQ(PlayGetNoteKey(119, kClefPercussion, 0, 0, memory), 0);
  EXPECT_EQ(PlayGetNoteKey(145, kClefPercussion, 0, 0, memory), 0);
  EXPECT_EQ(PlayGetNoteKey(120, kClefPercussion, 0, kAccSharp, memory), PlayDefaultPercussionMap()[0]);
  EXPECT_EQ(memory, AccidentalMemory{});
  // Positions whose key would fall outside 0..127 have none and leave the
  // memory alone; the clef byte's change bit is ignored.
  EXPECT_EQ(PlayGetNoteKey(0, kClefTreble, 0, kAccSharp, memory), -1);
  EXPECT_EQ(PlayGetNoteKey(1, kClefBass, 0, 0, memory), -1);
  EXPECT_EQ(PlayGetNoteKey(255, kClefTreble, 0, kAccSharp, memory), -1);
  EXPECT_EQ(memory, AccidentalMemory{});
  EXPECT_EQ(PlayGetNoteKey(128, 0x80 | kClefBass, 0, 0, memory), 43);
}

struct DurationCase {
  StemValue value;
  int numerator, exponent;
  std::vector<TupletRatio> tuplets;
  std::int64_t fine;
  bool full;
};

TEST(StemDuration, ValuesDotsTupletsAndMeasureRests) {
  constexpr int F = kFinePerTick;
  const DurationCase cases[] = {
      {{.code = 4}, 4, 2, {}, 96 * F, false},
      {{.code = 4, .dots = 1}, 4, 2, {}, 144 * F, false},
      {{.code = 4, .dots = 2}, 4, 2, {}, 168 * F, false},
      {{.code = 4}, 4, 2, {{3, 2}}, 64 * F, false},
      {{.code = 6}, 4, 2, {{5, 4}}, 24 * F * 4 / 5, false},  // 19.2 ticks
      {{.code = 5}, 4, 2, {{3, 2}, {3, 2}}, 48 * F * 4 / 9, false},
      {{.code = 4}, 4, 2, {{0, 2}}, 96 * F, false},  // a tuplet of no notes is ignored
      {{.code = 2, .rest = true}, 3, 2, {}, 288 * F, true},
      {{.code = 2, .rest = true}, 4, 2, {}, 384 * F, true},
      {{.code = 2, .rest = true}, 6, 3, {}, 288 * F, true},
      {{.code = 2, .rest = true}, 5, 2, {}, 384 * F, false},  // longer than a whole note: a plain whole rest
      {{.code = 2}, 3, 2, {}, 384 * F, false},                // a whole note is not a rest
      {{.code = 1, .rest = true}, 2, 2, {}, 384 * F, true},
      {{.code = 1, .rest = true}, 4, 2, {}, 768 * F, false},
      {{.multiRest = true, .multiRestCount = 3}, 3, 2, {}, 3 * 288 * F, false},
      {{.multiRest = true, .multiRestCount = 0}, 4, 2, {}, 1536 * F, false},
  };
  for (const DurationCase& c : cases) {
    bool full = !c.full;
    EXPECT_EQ(PlayStemDurationFine(c.value, c.numerator, c.exponent, c.tuplets, &full), c.fine)
        << "code " << c.value.code << " dots " << c.value.dots << " in " << c.numerator << "/" << (1 << c.exponent);
    EXPECT_EQ(full, c.full) << "code " << c.value.code << " in " << c.numerator << "/" << (1 << c.exponent);
  }
  // Five sixteenths under a quintuplet start and end on rounded ticks that
  // add up to the beat.
  const std::int64_t d = PlayStemDurationFine({.code = 6}, 4, 2, std::vector<TupletRatio>{{5, 4}});
  std::vector<std::int64_t> starts;
  for (int i = 0; i <= 5; ++i) starts.push_back(PlayFineToTicks(i * d));
  EXPECT_EQ(starts, (std::vector<std::int64_t>{0, 19, 38, 58, 77, 96}));
}

TEST(MeasureRules, NominalLengthsDenominatorsJumpsAndRepeatBarlines) {
  EXPECT_EQ(PlayNominalMeasureTicks(4, 2), 384);
  EXPECT_EQ(PlayNominalMeasureTicks(3, 3), 144);
  EXPECT_EQ(PlayNominalMeasureTicks(6, 3), 288);
  EXPECT_EQ(PlayDenominatorExponent(8), 3);
  EXPECT_EQ(PlayDenominatorExponent(3), -1);
  EXPECT_EQ(PlayDenominatorExponent(0), -1);
  EXPECT_EQ(PlayJumpBitsOfMark(3), kJumpDaCapo | kJumpAlFine);
  EXPECT_EQ(PlayJumpBitsOfMark(7), kJumpDalSegno | kJumpAlFine);
  EXPECT_EQ(PlayJumpBitsOfMark(9), kJumpToCoda);
  EXPECT_EQ(PlayJumpBitsOfMark(0), 0);
  EXPECT_EQ(PlayJumpBitsOfMark(13), 0);
  for (int kind : {0x8A, 0x8B, 0x8C, 0x91}) {
    EXPECT_TRUE(PlayBarlineOpensRepeat(kind)) << kind;
    EXPECT_TRUE(PlayBarlineClosesRepeat(kind)) << kind;
  }
  EXPECT_TRUE(PlayBarlineOpensRepeat(0x88));
  EXPECT_FALSE(PlayBarlineClosesRepeat(0x88));
  EXPECT_TRUE(PlayBarlineClosesRepeat(0x89));
  EXPECT_FALSE(PlayBarlineOpensRepeat(0x81));
}

TEST(Ornaments, TrillDivisionsByLengthAndMode) {
  struct Case {
    int ticks, division, notes;
  };
  const Case cases[] = {
      {384, 0x00, 12},  {192, 0x00, 8},    {96, 0x00, 4}, {24, 0x00, 4},       {12, 0x00, 2},
      {768, 0x00, 1},   {1, 0x00, 1},      {0, 0x00, 1},  {192, 0x80 | 8, 16}, {48, 0x80 | 8, 4},
      {6, 0x80 | 8, 1}, {96, 0x40 | 5, 5}, {96, 0x40, 1}, {96, 0xC0 | 9, 1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(PlayTrillDivisions(c.ticks, c.division), c.notes) << c.ticks << " ticks, division " << c.division;
}

std::vector<int> Keys(const std::vector<TimedKey>& notes) {
  std::vector<int> out;
  for (const TimedKey& n : notes) out.push_back(n.key);
  return out;
}

TEST(Ornaments, TrillsTurnsMordentsAndTremolos) {
  constexpr std::int64_t kQuarter = 96 * kFinePerTick;
  const int E = 64, D = 62, F = 65, C = 60, B = 59, Dn = 62;
  // A trill on a quarter E alternates with F going up, with D going down.
  OrnamentNote trill{.code = kOrnTrill, .key = E, .lower = D, .upper = F, .duration = kQuarter, .written = kQuarter};
  EXPECT_EQ(Keys(PlayExpandOrnament(trill)), (std::vector<int>{E, F, E, F}));
  trill.trillsUp = false;
  EXPECT_EQ(Keys(PlayExpandOrnament(trill)), (std::vector<int>{E, D, E, D}));

  const OrnamentNote turn{.code = kOrnTurn, .key = C, .lower = B, .upper = Dn, .duration = 5 * 24 * kFinePerTick};
  const std::vector<TimedKey> turned = PlayExpandOrnament(turn);
  EXPECT_EQ(Keys(turned), (std::vector<int>{C, B, C, Dn, C}));
  for (std::size_t i = 0; i < turned.size(); ++i) {
    EXPECT_EQ(turned[i].start, static_cast<std::int64_t>(i) * 24);
    EXPECT_EQ(turned[i].length, 24);
  }

  // Mordents: two short notes, the last taking six eighths of the chord.
  const std::vector<TimedKey> mordent = PlayExpandOrnament(
      {.code = kOrnMordent, .key = C, .lower = B, .upper = Dn, .start = 96 * kFinePerTick, .duration = kQuarter});
  EXPECT_EQ(mordent, (std::vector<TimedKey>{{C, 96, 12}, {B, 108, 12}, {C, 120, 72}}));
  EXPECT_EQ(
      Keys(PlayExpandOrnament({.code = kOrnInvertedMordent, .key = C, .lower = B, .upper = Dn, .duration = kQuarter})),
      (std::vector<int>{C, Dn, C}));

  // A tremolo of speed 0 on a quarter: four repeated notes of 18 ticks.
  const std::vector<TimedKey> tremolo =
      PlayExpandOrnament({.code = kOrnTremolo, .key = C, .duration = kQuarter, .written = kQuarter});
  EXPECT_EQ(tremolo, (std::vector<TimedKey>{{C, 0, 18}, {C, 24, 18}, {C, 48, 18}, {C, 72, 18}}));
  // No ornament: the note itself.
  EXPECT_EQ(PlayExpandOrnament({.key = C, .duration = kQuarter}), (std::vector<TimedKey>{{C, 0, 96}}));
}

TEST(Ornaments, SwingAndGlissando) {
  constexpr std::int64_t kEighth = 48 * kFinePerTick, kSixteenth = 24 * kFinePerTick;
  const std::int64_t shift = PlaySwingShift(kEighth, kEighth);
  EXPECT_EQ(PlayFineToTicks(kEighth + shift), 72);
  EXPECT_EQ(PlayFineToTicks(kEighth - shift), 24);
  EXPECT_EQ(PlaySwingShift(kEighth + kSixteenth, kSixteenth), 0);  // dotted eighth and sixteenth stay

  const std::vector<GlissandoNote> up = PlayGlissandoNotes(60, 67, 0, 192, 80, 80);
  ASSERT_EQ(up.size(), 8u);
  for (int j = 0; j < 8; ++j) {
    EXPECT_EQ(up[static_cast<std::size_t>(j)].key, 60 + j);
    EXPECT_EQ(up[static_cast<std::size_t>(j)].start, 24 * j);
    EXPECT_EQ(up[static_cast<std::size_t>(j)].length, 24);
  }
  const std::vector<GlissandoNote> down = PlayGlissandoNotes(64, 62, 96, 100, 90, 60);
  EXPECT_EQ(down, (std::vector<GlissandoNote>{{64, 90, 96, 33}, {63, 80, 129, 33}, {62, 70, 162, 34}}));
  EXPECT_EQ(PlayGlissandoNotes(60, 60, 0, 10, 64, 64), (std::vector<GlissandoNote>{{60, 64, 0, 10}}));
}

// The settings block as the mark properties leave it: one level byte per
// dynamic kind, one little-endian word per tempo word.
std::vector<std::uint8_t> SettingsWith(std::initializer_list<std::pair<int, int>> levels,
                                       std::initializer_list<std::pair<int, int>> tempos, std::size_t size = 110) {
  std::vector<std::uint8_t> block(size, 0);
  for (auto [kind, level] : levels)
    block[kSettingsDynamicLevels + static_cast<std::size_t>(kind)] = static_cast<std::uint8_t>(level);
  for (auto [kind, bpm] : tempos) {
    block[kSettingsTempoWords + 2 * static_cast<std::size_t>(kind)] = static_cast<std::uint8_t>(bpm);
    block[kSettingsTempoWords + 2 * static_cast<std::size_t>(kind) + 1] = static_cast<std::uint8_t>(bpm >> 8);
  }
  return block;
}

TEST(SettingsTables, DynamicLevelsFromTheBlockWithFactoryFallbacks) {
  // pp 33, p 64, fp 100 stored; f stored as 0 and ff as 200 are unusable.
  const auto block = SettingsWith({{4, 33}, {5, 64}, {8, 0}, {9, 200}, {15, 100}}, {});
  struct Case {
    int kind, expected;
  } const cases[] = {
      {4, 33},  {5, 64},  {15, 100},  // stored
      {8, 95},  {9, 105},             // factory f and ff
      {3, 45},  {13, 35}, {14, 125},  // never stored
      {0, 0},   {1, 0},   {2, 0},     // no level kinds
      {16, 85}, {-1, 85}, {255, 85},
  };
  for (const Case& c : cases) EXPECT_EQ(PlayDynamicLevel(block, c.kind), c.expected) << "kind " << c.kind;
  // A block too short to hold the table gives the factory levels.
  EXPECT_EQ(PlayDynamicLevel(std::vector<std::uint8_t>(62, 99), 4), 99);
  EXPECT_EQ(PlayDynamicLevel(std::vector<std::uint8_t>(62, 99), 5), 65);
  EXPECT_EQ(PlayDynamicLevel({}, 6), 75);
}

TEST(SettingsTables, TempoWordsFromTheBlockWithFactoryFallbacks) {
  // Kind 1 stored as 44, kind 8 as 300 (high byte used), kind 5 as 0 and
  // kind 6 as 5000 unusable. Entry 0 shares its low byte with the last level.
  const auto block = SettingsWith({{15, 80}}, {{1, 44}, {8, 300}, {5, 0}, {6, 5000}});
  struct Case {
    int kind, expected;
  } const cases[] = {
      {1, 44}, {8, 300}, {5, 150}, {6, 180}, {2, 60}, {0, 120}, {9, 120}, {-3, 120},
  };
  for (const Case& c : cases) EXPECT_EQ(PlayTempoWordBpm(block, c.kind), c.expected) << "kind " << c.kind;
  EXPECT_EQ(PlayDynamicLevel(block, 15), 80);
  // The last word reaches byte 89: a block of 89 bytes cannot hold it.
  auto cut = SettingsWith({}, {{8, 77}, {7, 70}});
  cut.resize(89);
  EXPECT_EQ(PlayTempoWordBpm(cut, 8), 240);
  EXPECT_EQ(PlayTempoWordBpm(cut, 7), 70);
}

}  // namespace
}  // namespace qv::playback
