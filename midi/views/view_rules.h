#pragma once

// The arithmetic rules of the MIDI views, kept apart from the windows so
// they can be checked one by one: snapping, zoom limits, scroll targets,
// key names and the karaoke geometry.

#include <cstdint>
#include <string>

namespace qv::midi {
class CMidDocContext;
}

namespace qv::midviews {

// The time on the snap grid counted from its measure's start; unchanged with
// snapping off, a zero step, or before the first measure.
std::int64_t SnapTimeNearest(const midi::CMidDocContext& doc, std::int64_t t);
std::int64_t SnapTimeUp(const midi::CMidDocContext& doc, std::int64_t t);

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

// "C-5" for key 60, "C#-5" for 61: the note and the key's twelfth.
std::string KeyName(int note);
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

}  // namespace qv::midviews
