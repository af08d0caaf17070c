#pragma once

// Playback settings carried by chord records: the articulation bytes of a
// stem and its split-beam side, the trill setting byte, and the velocities of
// the notes of the whole score.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>

#include "score/store/record_tags.h"
#include "score/store/records/note.h"
#include "score/store/records/spans.h"
#include "score/store/records/stem.h"
#include "score/store/store_types.h"

namespace qv::notation {

class StaffRecordView;

// Articulation playback bytes of a stem: bits 0-6 the value, bit 7 "not played".
inline constexpr std::size_t kStemPlayFirst = stem_field::kPlayFirst;  // staccato, tenuto, fermata, accent
inline constexpr std::uint8_t kPlayDontUse = stem_field::kPlayDontUse, kPlayValueMask = stem_field::kPlayValueMask;
inline constexpr std::size_t kStemArticulations = stem_field::kArticulations;
inline constexpr std::uint8_t kStaccatoBits = stem_field::kStaccatoBits, kTenutoBits = stem_field::kTenutoBits,
                              kAccentBits = stem_field::kAccentBits, kFermataBits = stem_field::kFermataBits;

enum StemPlayKind { kPlayStaccato = 0, kPlayTenuto, kPlayFermata, kPlayAccent, kPlayBeam, kStemPlayKinds };
inline constexpr int kArticulationKinds = 4;

struct PercentRange {
  int min, max;
};
// The percentage range a kind's value is edited in.
PercentRange StemPlayRange(int kind);
// Percentage shown for a stored byte (tenuto and accent store percent - 100).
int StemPlayPercent(int kind, std::uint8_t stored);
// The byte stored for a percentage, clamped into the kind's range.
std::uint8_t StemPlayByte(int kind, int percent, bool dontUse);

struct StemPlayback {
  std::array<bool, kStemPlayKinds> present{};
  std::array<std::uint8_t, kArticulationKinds> bytes{};
  bool rightBeam = false;  // the high nibble holds the smaller beam count

  bool Any() const;
};

StemPlayback NotaLoadStemPlayback(const std::uint8_t* stem);
// Writes the articulation bytes and, when the beam side was offered, the
// beam counts ordered by `rightBeam`.
void NotaStoreStemPlayback(const StemPlayback& p, std::uint8_t* stem);

// Factory settings-block defaults of the four articulation bytes.
inline constexpr std::array<std::uint8_t, kArticulationKinds> kStemPlayFactory{72, 25, 50, 25};

// Trill setting byte: bits 0-5 the value, 0x80 variable duration (also with
// 0x40), 0x40 alone a fixed number of divisions, neither a fixed duration.
inline constexpr std::uint8_t kTrillValueMask = pair_field::kTrillValueMask,
                              kTrillVariable = pair_field::kTrillVariable,
                              kTrillDivisions = pair_field::kTrillDivisions;
inline constexpr std::uint8_t kTrillFactory = 0x84;
inline constexpr int kTrillMinValue = 1, kTrillMaxValue = 32;
enum TrillMode { kTrillFixedDuration = 0, kTrillVariableDuration = 1, kTrillFixedDivisions = 2 };
inline constexpr std::size_t kTrillSetting = pair_field::kPlayback;  // in the "tril" record

int TrillModeOf(std::uint8_t setting);
inline int TrillValueOf(std::uint8_t setting) { return setting & kTrillValueMask; }
std::uint8_t TrillSetting(int value, int mode);

// Note velocities ("not~" bytes 13 and 14; 14 is the one normalised).
inline constexpr std::size_t kNoteVelocityA = note_field::kPlayedVelocity, kNoteVelocity = note_field::kVelocity;
inline constexpr std::uint8_t kDefaultVelocity = 85;

// Called with the cursor on every staff of the score whose notes changed.
using StaffChanged = void (*)(ScoreStore* store, int cursor, void* context);

// Both velocities of every note back to 85; true when any note changed.
bool NotaResetVelocities(ScoreStore* store, int cursor, StaffChanged changed = nullptr, void* context = nullptr);
// Pulls every velocity toward the middle of the score's range by the factor;
// refused (false) unless 0 < factor < 1. True when any note changed.
bool NotaNormaliseVelocities(ScoreStore* store, int cursor, double factor, StaffChanged changed = nullptr,
                             void* context = nullptr);

// Runs `f(stem)` on every whole stem record of the score; the cursor's
// position is kept.
void NotaForEveryStem(ScoreStore* store, int cursor, const std::function<void(std::uint8_t*)>& f);

// Runs `f(record, staff, offset)` on every whole record of the tag in the
// score, the staff open in the cursor; the cursor's position is kept.
void NotaForEveryRecord(ScoreStore* store, int cursor, RecordTag tag, std::size_t size,
                        const std::function<void(std::uint8_t*, const StaffRecordView&, int)>& f);

// Every trill of the score gets the setting; the number changed.
int NotaSetAllTrillSettings(ScoreStore* store, int cursor, std::uint8_t setting);

}  // namespace qv::notation
