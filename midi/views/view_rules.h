#pragma once

// The arithmetic rules of the MIDI views, kept apart from the windows so
// they can be checked one by one: snapping, zoom limits, scroll targets,
// key names and the karaoke geometry.

#include <cstdint>
#include <string>

namespace qv::midi {
class CMidDocContext;
class CMeasureMap;
}  // namespace qv::midi

namespace qv::midviews {

// The time on the snap grid counted from its measure's start; unchanged with
// snapping off, a zero step, or before the first measure.
std::int64_t SnapTimeNearest(const midi::CMidDocContext& doc, std::int64_t t);
std::int64_t SnapTimeUp(const midi::CMidDocContext& doc, std::int64_t t);

// The measure length taken when a song has no measures.
constexpr std::int32_t kFallbackMeasure = 384;

// Zoom: extents stay within these limits.
constexpr std::int32_t kMinExtent = 128;
constexpr std::int32_t kMaxWindXExt = 32768;
constexpr std::int32_t kMaxWindYExt = 16384;
std::int32_t ZoomHalf(std::int32_t e);
std::int32_t ClampWindXExt(std::int64_t e);
std::int32_t ClampWindYExt(std::int64_t e);

// The scroll-bar codes.
enum ScrollCode : unsigned {
  kLineUp = 0,
  kLineDown = 1,
  kPageUp = 2,
  kPageDown = 3,
  kThumbPosition = 4,
  kThumbTrack = 5,
  kTop = 6,
  kBottom = 7,
};

// Halvings that bring max into a 16-bit scroll range.
int HorzShiftFor(std::int64_t max);

// The new left time of a horizontal scroll (clamped to [start, end - width],
// the upper bound winning); `step` is a measure's length.
std::int64_t HorzScrollTarget(unsigned code, std::int64_t pos, std::int64_t origin, std::int64_t step,
                              std::int64_t width, int horzShift, std::int64_t start, std::int64_t end);
// The new vertical middle of a scroll over the key range, for a visible
// height of `height` key units.
std::int64_t VertScrollTarget(unsigned code, std::int64_t pos, std::int64_t origin, std::int64_t height);

// "C-5" for key 60, "C#-5" (with flats "Db-5") for 61: the note and the
// key's twelfth.
std::string KeyName(int note, bool flats = false);
bool IsBlackKey(int note);

// Karaoke: the ball's amplitude in a window `height` pixels high (<= 0: no
// ball), the ball's period in ticks for a beat of `beat` ticks, a ball note
// of 4, 8 or 16 and a time-signature denominator (0: no bounce), and the top
// of lyric line `line`.
int KaraokeAmplitude(int height);
std::int64_t KaraokeBallPeriod(std::int64_t beat, int ballNote, int denominator);
int KaraokeLift(std::int64_t phase, std::int64_t period, int amplitude);
int KaraokeLineTop(int amplitude, int line, int textSize);
// The grey of a past syllable whose right edge is at `right` with the ball at
// x `ballX` (238 when the ball has no room).
int KaraokeFade(int right, int ballX);

// Step-time input: the keys' commands (kStepFirst..kStepLast), the note
// value of a value command, and where a move command takes the step position.
enum StepCommand : int {
  kStepFirst = 310,
  kStepLastValue = 322,  // 310..322 choose the note value
  kStepDelete = 323,
  kStepBeatBack = 324,
  kStepBeatOn = 325,
  kStepMeasureBack = 326,
  kStepMeasureOn = 327,
  kStepLast = 327,
};
// The command of a key (virtual key code) in step time, 0 for none.
int StepKeyCommand(unsigned key, bool ctrl);
struct StepValue {
  int numerator, denominator;
  friend bool operator==(const StepValue&, const StepValue&) = default;
};
StepValue StepValueOf(int command);
// The step position after a beat or measure move from `position`.
std::int64_t StepMoveTarget(const midi::CMeasureMap& map, std::int64_t position, int command);

// The play range in measure numbers counted from 1: `first` 0 when no range
// is set (the whole song), `last` 0 when the range runs to the song's end.
struct PlayRangeMeasures {
  int first = 0, last = 0;
  friend bool operator==(const PlayRangeMeasures&, const PlayRangeMeasures&) = default;
};
PlayRangeMeasures MviewPlayRangeMeasures(const midi::CMeasureMap& map, std::int32_t start, std::int32_t end);
// The ticks of measures first..last (kUnsetTime for an open side): from the
// start of `first` to the end of `last`.
struct PlayRangeTimes {
  std::int32_t start, end;
  friend bool operator==(const PlayRangeTimes&, const PlayRangeTimes&) = default;
};
PlayRangeTimes MviewPlayRangeTimes(const midi::CMeasureMap& map, PlayRangeMeasures measures);

}  // namespace qv::midviews
