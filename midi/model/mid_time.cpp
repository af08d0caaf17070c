/*
 * Converts between ticks and the texts shown to the user, rounds ticks to the edit grid, and
 * changes the song length and tick rates of the current document. Measure texts are formatted and
 * parsed through the document's measure map, so they are only as current as that map. The rate
 * setters store the value in the document first and then pass it to the timer, if there is one.
 */
#include "midi/model/mid_time.h"

#include <cctype>
#include <cstdio>

#include "midi/model/mid_doc_context.h"

namespace qv::midi {

MidDisplaySettings& MidDisplay() {
  static MidDisplaySettings settings;
  return settings;
}

std::int32_t MidGetSongLength() {
  CMidDocContext* doc = MidCurrentDoc();
  return doc ? doc->songLength : 0;
}

// Clamps the length to 0..0x7FFFFFFE and does nothing if it is unchanged. Without adjust it only
// stores the value: the measure map is left alone and notify has no effect.
void MidSetSongLength(std::int64_t length, bool adjust, bool notify, const void* sender) {
  CMidDocContext* doc = MidCurrentDoc();
  if (!doc) return;
  if (length < 0) length = 0;
  if (length > 0x7FFFFFFE) length = 0x7FFFFFFE;
  if (length == doc->songLength) return;
  const std::int32_t old = doc->songLength;
  doc->songLength = static_cast<std::int32_t>(length);
  if (!adjust) return;
  // A shorter song has its extent worked out again, while a longer one only needs more measures.
  if (doc->songLength <= old) doc->UpdateSongExtent();
  else doc->ExtendMeasureMap();
  if (notify) {
    CMidUpdateHint rec;
    // The hint carries the old length; views can read the new one from the document.
    rec.value = static_cast<std::uint32_t>(old);
    rec.valuePresent = true;
    doc->UpdateViews(sender, 17, &rec);
  }
}

std::uint32_t MidGetSnap() {
  CMidDocContext* doc = MidCurrentDoc();
  return doc ? doc->snap : 0;
}

void MidSetSnap(std::uint32_t snap) {
  if (CMidDocContext* doc = MidCurrentDoc()) doc->snap = snap;
}

namespace {
// A grid of 0 stands for the document's snap, and that counts only while snapOn is set. A result
// of 0 makes both rounding functions return the time unchanged.
std::int64_t GridOrSnap(std::int64_t grid) {
  if (grid) return grid;
  CMidDocContext* doc = MidCurrentDoc();
  return doc && doc->snapOn ? doc->snap : 0;
}
}  // namespace

// Rounds to the nearest grid line counted from origin, with halves going up: on a grid of 96 from
// 0, 143 gives 96 and 144 gives 192.
std::int64_t MidTicksToGrid(std::int64_t t, std::int64_t origin, std::int64_t grid) {
  grid = GridOrSnap(grid);
  if (grid <= 0) return t;
  return ((grid / 2 - origin + t) / grid) * grid + origin;
}

// Rounds up but keeps times already on a line: on a grid of 96 from 0, 96 stays and 97 gives 192.
std::int64_t MidTicksToGridUp(std::int64_t t, std::int64_t origin, std::int64_t grid) {
  grid = GridOrSnap(grid);
  if (grid <= 0) return t;
  return ((t - origin + grid - 1) / grid) * grid + origin;
}

// Returns an empty string when the time cannot be placed in a measure. With 4/4 bars of 384 ticks,
// tick 500 is 116 ticks into the second bar and reads "2:2:020", or "1:1:020" when zeroBased.
// Ticks count from 0 in both cases.
std::string MidFormatTime(std::int64_t t, MidTimeFormat format, bool zeroBased) {
  if (format == MidTimeFormat::Document) format = MidDisplay().timeFormat;
  char buf[64];
  if (format == MidTimeFormat::Ticks) {
    std::snprintf(buf, sizeof buf, "%lld", static_cast<long long>(t));
    return buf;
  }
  if (format != MidTimeFormat::MeasureBeatTick && format != MidTimeFormat::MeasureBeat) return {};
  CMidDocContext* doc = MidCurrentDoc();
  if (!doc) return {};
  int m = doc->measureMap.FindMeasure(t);
  if (m < 0) return {};
  const CMidMeasure& rec = doc->measureMap.GetMeasure(m);
  // A bar with fewer ticks than beats would make perBeat 0 and the divisions below would fail.
  if (rec.numerator == 0 || rec.length / rec.numerator == 0) return {};
  const std::int64_t perBeat = rec.length / rec.numerator;
  const std::int64_t rel = t - rec.start;
  long long measure = m, beat = rel / perBeat, tick = rel % perBeat;
  if (!zeroBased) {
    ++measure;
    ++beat;
  }
  if (format == MidTimeFormat::MeasureBeatTick) std::snprintf(buf, sizeof buf, "%lld:%lld:%03lld", measure, beat, tick);
  else std::snprintf(buf, sizeof buf, "%lld : %lld", measure, beat);
  return buf;
}

namespace {
// Reads a decimal number at i; false when no digit.
bool ReadNumber(const std::string& s, std::size_t& i, long long& out) {
  std::size_t start = i;
  out = 0;
  while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) {
    out = out * 10 + (s[i] - '0');
    // Stopping here keeps a long run of digits from overflowing out.
    if (out > 0x7FFFFFFF) return false;
    ++i;
  }
  return i > start;
}
void SkipBlanks(const std::string& s, std::size_t& i) {
  while (i < s.size() && s[i] == ' ') ++i;
}
}  // namespace

// Takes one to three numbers separated by colons, and missing ones count as the start: "3" is the
// first tick of the third measure. With 4/4 bars of 384 ticks, "2:2:20" gives 384 + 96 + 20 = 500.
// A trailing colon is rejected because a number must follow it.
std::uint32_t MidParseTime(const std::string& text, bool zeroBased) {
  const MidTimeFormat format = MidDisplay().timeFormat;
  std::size_t i = 0;
  long long v[3] = {0, 0, 0};
  if (format == MidTimeFormat::Ticks) {
    if (!ReadNumber(text, i, v[0]) || i != text.size()) return kNoTime;
    return static_cast<std::uint32_t>(v[0]);
  }
  if (format != MidTimeFormat::MeasureBeatTick) return 0;
  SkipBlanks(text, i);
  int parts = 0;
  for (; parts < 3; ++parts) {
    if (!ReadNumber(text, i, v[parts])) return kNoTime;
    SkipBlanks(text, i);
    if (i == text.size()) {
      ++parts;
      break;
    }
    if (parts == 2 || text[i] != ':') return kNoTime;
    ++i;
    SkipBlanks(text, i);
  }
  if (i != text.size()) return kNoTime;
  long long measure = v[0], beat = v[1];
  if (!zeroBased) {
    // In one-based input a 0 is taken as 1, which also covers a beat that was left out.
    measure = measure < 1 ? 0 : measure - 1;
    beat = beat < 1 ? 0 : beat - 1;
  }
  CMidDocContext* doc = MidCurrentDoc();
  if (!doc || measure >= doc->measureMap.Count()) return kNoTime;
  const CMidMeasure& rec = doc->measureMap.GetMeasure(static_cast<int>(measure));
  if (rec.numerator == 0) return kNoTime;
  long long result = rec.start + static_cast<long long>(rec.length / rec.numerator) * beat + v[2];
  return result > 0x7FFFFFFE ? kNoTime : static_cast<std::uint32_t>(result);
}

std::string MidFormatVelocity(int velocity) {
  char buf[32];
  // Adding 63, half of 127, rounds to the nearest percent: 64 shows as 50, and MidParseVelocity
  // turns 50 back into 64.
  if (MidDisplay().velocityPercent) std::snprintf(buf, sizeof buf, "%d %%", (velocity * 100 + 63) / 127);
  else std::snprintf(buf, sizeof buf, "%d", velocity);
  return buf;
}

int MidParseVelocity(const std::string& text) {
  std::size_t i = 0;
  long long v = 0;
  if (!ReadNumber(text, i, v)) return -1;
  SkipBlanks(text, i);
  if (MidDisplay().velocityPercent) {
    if (i < text.size() && text[i] == '%') ++i;
    // The upper bound only keeps the scaling small; the last check rejects results above 127, as
    // for 101 percent, which gives 128.
    if (i != text.size() || v < 1 || v > 127 * 100) return -1;
    v = (v * 127 + 50) / 100;
  } else if (i != text.size()) {
    return -1;
  }
  return v >= 1 && v <= 127 ? static_cast<int>(v) : -1;
}

namespace {
void SendTimerCommand(std::uint32_t top, std::uint32_t value) {
  CMidDocContext* doc = MidCurrentDoc();
  if (!doc || !doc->timer) return;
  // The command sits in the top byte, the low 16 bits of the value in the middle, and the SMPTE
  // flag in bit 0. Command 0x87 with 480 and no SMPTE gives 0x8701E000.
  doc->timer->MidiMessage(top << 24 | (value & 0xFFFF) << 8 | (doc->smpte ? 1u : 0u), 0);
}
}  // namespace

void MidSetTickRate(std::uint32_t value) {
  // The current and the starting rate are set together, so a rate changed during the song is
  // replaced as well.
  if (CMidDocContext* doc = MidCurrentDoc()) doc->ticksPerSecond = doc->ticksPerSecondStart = value;
  SendTimerCommand(0x87, value);
}

void MidSetWholeNoteTicks(std::uint32_t value) {
  if (CMidDocContext* doc = MidCurrentDoc()) doc->wholeNoteTicks = doc->wholeNoteTicksStart = value;
  SendTimerCommand(0x88, value);
}

}  // namespace qv::midi
