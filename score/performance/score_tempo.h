#pragma once

// The tempo curve a user draws under a score: tempo items kept with the
// score (10 bytes each, by measure number and an offset into the measure in
// score time units), read by the performance and edited a system at a time
// as a curve over the x of the system's first staff.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "midi/model/grct_points.h"
#include "score/performance/score_performance.h"
#include "score/store/store_services.h"
#include "score/store/store_types.h"

namespace qv::midi {
class CMidSong;
}

namespace qv::playback {

enum class TempoCurveState { kNone, kGood, kDamaged };

struct ScoreTempoCurve {
  TempoCurveState state = TempoCurveState::kNone;
  midi::CGrCtTempoItems items;  // the user items; empty unless kGood
  std::string problem;          // what is wrong with a damaged curve
};

// Tempo values a curve may hold.
inline constexpr int kCurveTempoMin = 30, kCurveTempoMax = 200;

// The store's tempo curve. A curve that is not whole items, holds a value
// outside kCurveTempoMin..kCurveTempoMax, a negative measure or items out
// of order is damaged: nothing of it is used, and the store keeps its bytes.
ScoreTempoCurve PlayReadTempoCurve(ScoreStore* store);

// The user items as the store's bytes; none when they do not fit.
std::optional<std::vector<std::uint8_t>> PlayTempoCurveBytes(const midi::CGrCtTempoItems& items);

// The curve's items follow their measures to the numbers a renumbering gave
// them; the items of a measure that is gone go with it. A damaged curve is
// kept as it is. False when the moved curve could not be stored.
bool PlayRenumberTempoCurve(ScoreStore* store, std::span<const MeasureRenumber> moves);

// The left and right x of a record's box in its staff, or nothing when the
// record is not wholly inside the staff's record bytes.
std::optional<std::pair<int, int>> PlayRecordSpan(const std::uint8_t* records, int bytes, int offset);

// From now on the curve of every score follows its renumbered measures.
void PlayFollowMeasuresWithTempoCurve();

// One system of the score laid out in written time (ticks, every measure
// once, in the order written) against the x of its first staff.
struct SystemTempoMap {
  struct Anchor {
    int x = 0;
    std::int64_t time = 0;
  };
  struct Measure {
    int written = 0;  // index in the score's order
    int number = 0;
    std::int64_t start = 0, length = 0;
  };
  int width = 0;                  // of the first staff
  std::vector<Anchor> anchors;    // by x; barlines, notes and the staff end
  std::vector<Measure> measures;  // the system's written measures in order
  bool Empty() const { return measures.empty() || anchors.size() < 2; }
};

// The map of a system; empty when the performance has no measure there.
// Uses cursor 3 and leaves it reset.
SystemTempoMap PlayMapSystemTempo(ScoreStore* store, const ScorePerformance& performance, int section, int page,
                                  int system);

// The curve shown for a system: every tempo the performance plays while
// the system sounds the first time, user items as plain points, tempo marks
// as derived points; its start value is the tempo in force before it.
void PlaySystemTempoPoints(const SystemTempoMap& map, const ScorePerformance& performance,
                           midi::CGrCtPointArray& points);

// The items after a curve edited over a system: the user items of the
// system's measures give way to the curve's points that are not derived.
midi::CGrCtTempoItems PlayApplySystemTempoPoints(const midi::CGrCtTempoItems& items, const SystemTempoMap& map,
                                                 const midi::CGrCtPointArray& points);

// The first track's tempo events of `performance`'s song, edited on the
// MIDI side, become the score's tempo curve: an event the performance gave
// for a tempo mark, where and as it gave it, stays the mark's; every other
// event is a user item at its played measure and offset (a measure played
// twice takes the items of both passes; the later wins a place). Items of
// measures the song does not play are kept, and an item the song sounds
// where and as it was keeps its bytes. Writes the store's curve only when
// its bytes change (a damaged curve never); true when written.
bool PlayCopyTempoCurveToScore(ScoreStore* store, const ScorePerformance& performance, const midi::CMidSong& song);

}  // namespace qv::playback
