/*
 * Pure arithmetic for the MIDI views: each function computes its answer from its arguments and the
 * document or measure map passed in, and keeps nothing between calls. Out-of-range input mostly
 * gives a neutral result (an empty name, 0, an unset time, the position unchanged) or is clamped.
 * The play-range and step-time functions share one lookup that ties any tick to a measure, so
 * ticks outside the map still get an answer. A step-time key first becomes a command number, which
 * then selects either a note value or a move.
 */
#include "midi/views/view_rules.h"

#include <algorithm>
#include <cmath>

#include "midi/model/mid_doc_context.h"
#include "midi/views/mid_dc.h"
#include "platform/ui/types.h"

namespace qv::midviews {

namespace {
constexpr std::int64_t kScrollMax = 32767;
constexpr int kMaxAmplitude = 170;
constexpr int kBallSize = 32;
constexpr int kLineGap = 5;
constexpr int kFadeTop = 238;
constexpr double kPi = 3.14;  // the ball's arc, as it always bounced
const char* const kNoteNames[12] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
const char* const kFlatNoteNames[12] = {"C", "Db", "D", "Eb", "E", "F", "Gb", "G", "Ab", "A", "Bb", "B"};
constexpr bool kBlack[12] = {false, true, false, true, false, false, true, false, true, false, true, false};
}  // namespace

std::int64_t SnapTimeNearest(const midi::CMidDocContext& doc, std::int64_t t) { return doc.SnapTimeInMeasure(t); }
std::int64_t SnapTimeUp(const midi::CMidDocContext& doc, std::int64_t t) { return doc.SnapTimeInMeasure(t, true); }

// Rounds an odd extent up (129 gives 65); the sum is 64-bit so the largest int32 cannot overflow.
// The result is not held to the zoom limits here.
std::int32_t ZoomHalf(std::int32_t e) { return static_cast<std::int32_t>((std::int64_t{e} + 1) / 2); }
std::int32_t ClampWindXExt(std::int64_t e) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(e, kMinExtent, kMaxWindXExt));
}
std::int32_t ClampWindYExt(std::int64_t e) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(e, kMinExtent, kMaxWindYExt));
}

// A max of 100000 needs two halvings (50000, then 25000). Thumb positions must be shifted back by
// the same amount, as HorzScrollTarget does.
int HorzShiftFor(std::int64_t max) {
  int shift = 0;
  while ((max >> shift) > kScrollMax) ++shift;
  return shift;
}

std::int64_t HorzScrollTarget(unsigned code, std::int64_t pos, std::int64_t o, std::int64_t step, std::int64_t w,
                              int horzShift, std::int64_t start, std::int64_t end) {
  if (step <= 0) step = 1;
  std::int64_t n = o;
  switch (code) {
    case kLineUp:
      n = o - step;
      break;
    case kLineDown:
      n = o + step;
      break;
    case kPageUp:
      n = o - (w / step) * step;
      break;
    case kPageDown:
      n = o + (w / step) * step;
      break;
    case kThumbPosition:
    case kThumbTrack:
      // Back to ticks, then down to a multiple of step counted from 0, not from start: position
      // 25000 with shift 2 and step 384 gives 100000, then 99840.
      n = ((pos << horzShift) / step) * step;
      break;
    case kTop:
      n = start;
      break;
    case kBottom:
      n = end - w;
      break;
    default:
      break;
  }
  // When the view is wider than the song, end - w lies below start; std::clamp must not be given
  // such crossed bounds, so min and max are nested.
  return std::min(std::max(n, start), end - w);
}

// Key units grow upwards while scroll positions grow downwards, so line up adds and the thumb
// position is mirrored: kLogYMin becomes kLogYMax.
std::int64_t VertScrollTarget(unsigned code, std::int64_t pos, std::int64_t o, std::int64_t h) {
  const std::int64_t half = h / 2;
  const std::int64_t page = (h / kKeyHeight) * kKeyHeight;
  std::int64_t n = o;
  switch (code) {
    case kLineUp:
      n = o + kKeyHeight;
      break;
    case kLineDown:
      n = o - kKeyHeight;
      break;
    case kPageUp:
      n = o + page;
      break;
    case kPageDown:
      n = o - page;
      break;
    case kThumbPosition:
    case kThumbTrack:
      n = kLogYMax - pos + kLogYMin;
      break;
    case kTop:
      n = kLogYMax - half;
      break;
    case kBottom:
      n = kLogYMin + half;
      break;
    default:
      break;
  }
  return std::min(std::max(n, kLogYMin + half), kLogYMax - half);
}

std::string KeyName(int note, bool flats) {
  if (note < 0 || note > 127) return {};
  const int pitch = note % 12, octave = note / 12;
  std::string name = (flats ? kFlatNoteNames : kNoteNames)[pitch];
  name += '-';
  name += std::to_string(octave);
  return name;
}

// A negative note would index before the table, as % keeps the sign.
bool IsBlackKey(int note) { return note >= 0 && kBlack[note % 12]; }

// Reaches its cap of 170 at height 404 (202 - 32); at 65 or less nothing is left for the ball.
int KaraokeAmplitude(int height) { return std::min(height / 2 - kBallSize, kMaxAmplitude); }

std::int64_t KaraokeBallPeriod(std::int64_t beat, int ballNote, int denominator) {
  if (ballNote <= 0 || denominator <= 0) return 0;
  // The ratio is taken in floating point because it may be below 1: a 240-tick beat over 8 with
  // ball note 4 gives 240 / 0.5 = 480.
  return static_cast<std::int64_t>(static_cast<double>(beat) / (static_cast<double>(ballNote) / denominator));
}

// Half a sine wave over one period, so phase should run from 0 to period. The cast drops the
// fraction: amplitude 170 peaks at 169.
int KaraokeLift(std::int64_t phase, std::int64_t period, int amplitude) {
  if (period <= 0 || amplitude <= 0) return 0;
  return static_cast<int>(std::sin(static_cast<double>(phase) * kPi / static_cast<double>(period)) * amplitude);
}

int KaraokeLineTop(int amplitude, int line, int textSize) {
  // Without a ball its room is given up, and the first line starts at 16 instead of amplitude +
  // 48.
  const int a = amplitude > 0 ? amplitude : -kBallSize;
  return a + 48 + line * (textSize + kLineGap);
}

int KaraokeFade(int right, int ballX) {
  if (ballX <= 0) return kFadeTop;
  // Multiplied before dividing to keep precision: right 50 with the ball at 200 gives 59.
  return std::clamp(kFadeTop * right / ballX, 0, kFadeTop);
}

}  // namespace qv::midviews

namespace qv::midviews {

namespace {

// The measure holding a tick; ticks past the map's end fall in its last
// measure, before its start in the first.
int MeasureHolding(const midi::CMeasureMap& map, std::int64_t tick) {
  // The map must have at least one measure; the callers check that first.
  const int m = map.FindMeasure(tick);
  if (m >= 0) return m;
  return tick >= map.GetMeasureStart(0) ? map.Count() - 1 : 0;
}

}  // namespace

PlayRangeMeasures MviewPlayRangeMeasures(const midi::CMeasureMap& map, std::int32_t start, std::int32_t end) {
  PlayRangeMeasures r;
  const bool startSet = start != midi::kUnsetTime, endSet = end != midi::kUnsetTime;
  if (map.Count() == 0 || (!startSet && !endSet)) return r;
  if (!startSet) {
    r.first = 1;
  } else {
    const int m = MeasureHolding(map, start);
    // A start inside a measure moves on to the next one: tick 400 in a second measure starting at
    // 384 gives 3.
    r.first = m + (start > map.GetMeasureStart(m) ? 1 : 0) + 1;
  }
  if (endSet && (!startSet || end > start)) {
    const int m = MeasureHolding(map, end);
    // Only measures completely before the end count: an end on the fourth measure's first tick
    // gives 3.
    r.last = m - (end < map.GetMeasureEnd(m) ? 1 : 0) + 1;
  }
  return r;
}

PlayRangeTimes MviewPlayRangeTimes(const midi::CMeasureMap& map, PlayRangeMeasures measures) {
  PlayRangeTimes t{midi::kUnsetTime, midi::kUnsetTime};
  const int count = map.Count();
  if (count == 0) return t;
  if (measures.first > 1) t.start = map.GetMeasureStart(std::min(measures.first, count) - 1);
  // A last below first, including 0, leaves the end open; numbers beyond the map use its final
  // measure.
  if (measures.last >= measures.first && measures.last >= 1)
    t.end = map.GetMeasureEnd(std::min(measures.last, count) - 1);
  return t;
}

int StepKeyCommand(unsigned key, bool ctrl) {
  // Keypad 0..6: whole to 64th; 7..9 (and the main 9): dotted half, quarter
  // and eighth; / * -: the triplets.
  static constexpr int kKeypadDigit[] = {316, 317, 318, 319, 320, 321, 322, 313, 314, 315};
  if (key >= VK_NUMPAD0 && key <= VK_NUMPAD0 + 9) return kKeypadDigit[key - VK_NUMPAD0];
  switch (key) {
    case '9':
      return 315;
    case VK_DIVIDE:
      return 310;
    case VK_MULTIPLY:
      return 311;
    case VK_SUBTRACT:
      return 312;
    case VK_RETURN:
      return kStepBeatOn;
    case VK_RIGHT:
      return ctrl ? kStepMeasureOn : kStepBeatOn;
    case VK_ADD:
      return kStepMeasureOn;
    case VK_LEFT:
      return ctrl ? kStepMeasureBack : kStepBeatBack;
    case VK_DELETE:
    case VK_DECIMAL:
      return kStepDelete;
    default:
      return 0;
  }
}

StepValue StepValueOf(int command) {
  // In command order from kStepFirst, so both must change together: keypad 3 gives 319, index 9,
  // an eighth.
  static constexpr StepValue kValues[] = {{2, 12}, {2, 24}, {2, 48}, {3, 4},  {3, 8},  {3, 16}, {1, 1},
                                          {1, 2},  {1, 4},  {1, 8},  {1, 16}, {1, 32}, {1, 64}};
  if (command < kStepFirst || command > kStepLastValue) return {1, 4};
  return kValues[command - kStepFirst];
}

std::int64_t StepMoveTarget(const midi::CMeasureMap& map, std::int64_t position, int command) {
  if (map.Count() == 0) return position;
  const int m = MeasureHolding(map, position);
  const std::int64_t start = map.GetMeasureStart(m), length = map.GetMeasureLength(m);
  // Both lower limits of 1 prevent a division by zero here and in the beat moves below.
  const std::int64_t beat = std::max<std::int64_t>(length / std::max(map.GetBeatsPerMeasure(m), 1), 1);
  const bool atStart = position <= start;
  switch (command) {
    case kStepMeasureBack:
      return atStart && m > 0 ? map.GetMeasureStart(m - 1) : start;
    case kStepMeasureOn:
      // Past the map's end the last measure's length keeps being added, so input can run on beyond
      // the song.
      return position >= start + length ? position + length : start + length;
    case kStepBeatBack: {
      // The - 1 makes a position already on a beat go to the one before: with start 384 and beat
      // 96, both 576 and 500 give 480.
      if (!atStart) return start + (position - start - 1) / beat * beat;
      if (m == 0) return start;
      // The last beat of the measure before.
      const std::int64_t before = map.GetMeasureStart(m - 1), len = map.GetMeasureLength(m - 1);
      const std::int64_t b = std::max<std::int64_t>(len / std::max(map.GetBeatsPerMeasure(m - 1), 1), 1);
      return before + (len - 1) / b * b;
    }
    case kStepBeatOn:
      if (position >= start + length) return position + beat;
      // Goes to the next beat line, not a beat further: 500 in that same measure gives 576.
      return start + ((position - start) / beat + 1) * beat;
    default:
      return position;
  }
}

}  // namespace qv::midviews
