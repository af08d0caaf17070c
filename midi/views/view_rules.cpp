#include "midi/views/view_rules.h"

#include <algorithm>
#include <cmath>

#include "midi/model/mid_doc_context.h"
#include "midi/views/mid_dc.h"

namespace qv::midviews {

namespace {
constexpr std::int64_t kScrollMax = 32767;
constexpr int kMaxAmplitude = 170;
constexpr int kBallSize = 32;
constexpr int kLineGap = 5;
constexpr int kFadeTop = 238;
constexpr double kPi = 3.14;  // the ball's arc, as it always bounced
const char* const kNoteNames[12] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
constexpr bool kBlack[12] = {false, true, false, true, false, false, true, false, true, false, true, false};
}  // namespace

std::int64_t SnapTimeNearest(const midi::CMidDocContext& doc, std::int64_t t) { return doc.SnapTimeInMeasure(t); }
std::int64_t SnapTimeUp(const midi::CMidDocContext& doc, std::int64_t t) { return doc.SnapTimeInMeasure(t, true); }

std::int32_t ZoomHalf(std::int32_t e) { return static_cast<std::int32_t>((std::int64_t{e} + 1) / 2); }
std::int32_t ClampWindXExt(std::int64_t e) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(e, kMinExtent, kMaxWindXExt));
}
std::int32_t ClampWindYExt(std::int64_t e) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(e, kMinExtent, kMaxWindYExt));
}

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
  return std::min(std::max(n, start), end - w);
}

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

std::string KeyName(int note) {
  if (note < 0 || note > 127) return {};
  return std::string(kNoteNames[note % 12]) + "-" + std::to_string(note / 12);
}

bool IsBlackKey(int note) { return note >= 0 && kBlack[note % 12]; }

int KaraokeAmplitude(int height) { return std::min(height / 2 - kBallSize, kMaxAmplitude); }

std::int64_t KaraokeBallPeriod(std::int64_t beat, int ballNote, int denominator) {
  if (ballNote <= 0 || denominator <= 0) return 0;
  return static_cast<std::int64_t>(static_cast<double>(beat) / (static_cast<double>(ballNote) / denominator));
}

int KaraokeLift(std::int64_t phase, std::int64_t period, int amplitude) {
  if (period <= 0 || amplitude <= 0) return 0;
  return static_cast<int>(std::sin(static_cast<double>(phase) * kPi / static_cast<double>(period)) * amplitude);
}

int KaraokeLineTop(int amplitude, int line, int textSize) {
  const int a = amplitude > 0 ? amplitude : -kBallSize;
  return a + 48 + line * (textSize + kLineGap);
}

int KaraokeFade(int right, int ballX) {
  if (ballX <= 0) return kFadeTop;
  return std::clamp(kFadeTop * right / ballX, 0, kFadeTop);
}

}  // namespace qv::midviews
