/*
 * Turns what a dialog's controls report into values the dialog can keep. The free functions take a
 * text or a scroll move, return the accepted or clamped number and hold no state. The setters of
 * MeasureSettings and MetronomeSettings store the changed field and then correct the fields that
 * depend on it, so a dialog calls one setter and redraws from the struct. The jump setters end in
 * UpdateJump, which can undo the change just made.
 */
#include "midi/views/midi_dialog_rules.h"

#include <algorithm>
#include <cctype>
#include <limits>

namespace qv::midviews {

namespace {

// Scroll codes (the horizontal names; a vertical bar sends the same values).
enum : unsigned {
  kLineLeft = 0,
  kLineRight = 1,
  kPageLeft = 2,
  kPageRight = 3,
  kThumbPosition = 4,
  kThumbTrack = 5,
  kLeft = 6,
  kRight = 7,
};
constexpr int kDefaultPasses = 2;
constexpr int kMinRepetitions = 1, kMaxRepetitions = 100;

bool IsDigit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }

}  // namespace

bool AcceptTypedNumber(std::string_view text, bool nonZero) {
  if (!std::all_of(text.begin(), text.end(), IsDigit)) return false;
  // With `nonZero`, 0 and 000 are refused but 05 passes, since one digit other than 0 is enough.
  return !nonZero || text.empty() || text.find_first_not_of('0') != std::string_view::npos;
}

std::optional<int> AcceptLeftNumber(std::string_view text, int min, int max) {
  if (text.empty() || !IsDigit(text.front())) return std::nullopt;
  long long value = 0;
  // Reading stops at the first non-digit, so 12ab gives 12. The check after each digit keeps
  // `value` within int before the next multiplication, so a long run of digits cannot overflow the
  // long long.
  for (char c : text) {
    if (!IsDigit(c)) break;
    value = value * 10 + (c - '0');
    if (value > std::numeric_limits<int>::max()) return std::nullopt;  // beyond any range
  }
  if (value < min || value > max) return std::nullopt;
  return static_cast<int>(value);
}

int ShowPercentValue(int value, ScrollRange& range) {
  value = std::max(value, 1);
  range.min = std::min(range.min, value);
  range.max = std::max(range.max, value);
  return value;
}

int ScrollValue(int value, unsigned code, int thumb, const ScrollRange& range, int line, int page) {
  switch (code) {
    case kLineLeft:
      value -= line;
      break;
    case kLineRight:
      value += line;
      break;
    case kPageLeft:
      value -= page;
      break;
    case kPageRight:
      value += page;
      break;
    case kThumbPosition:
    case kThumbTrack:
      value = thumb;
      break;
    case kLeft:
      value = range.min;
      break;
    case kRight:
      value = range.max;
      break;
    default:
      break;
  }
  // A line or page step may overshoot: 5 less a page of 10 is -5, which becomes 0 in a range of
  // 0..200.
  return std::clamp(value, range.min, range.max);
}

// ---- measure settings ----

void MeasureSettings::SetRepeatFirst(bool on) {
  repeatFirst = on;
  passes = on ? (passes == 0 ? kDefaultPasses : passes) : 0;
}

void MeasureSettings::SetEndingFirst(bool on) {
  endingFirst = on;
  if (on && endingPasses == 0) endingPasses = 1;
}

void MeasureSettings::SetJump(bool on) {
  jump = on;
  UpdateJump();
}

void MeasureSettings::SetOnPass(bool on) {
  onPass = on;
  if (on && onPassNumber == 0) onPassNumber = 1;
  UpdateJump();
}

void MeasureSettings::SetJumpKind(int kind) {
  jumpKind = kind;
  UpdateJump();
}

void MeasureSettings::SetAlFine(bool on) {
  alFine = on;
  if (on) alSegno = alCoda = false;
  UpdateJump();
}

void MeasureSettings::SetAlSegno(bool on) {
  alSegno = on;
  if (on) alFine = alCoda = false;
  UpdateJump();
}

void MeasureSettings::SetAlCoda(bool on) {
  alCoda = on;
  if (on) alFine = alSegno = false;
  UpdateJump();
}

void MeasureSettings::UpdateJump() {
  onPass = onPass && jump;
  if (!onPass) onPassNumber = 0;
  // The kind is settled before the Enabled tests below, which read it. A jump turned on without a
  // kind becomes kToMeasure. Other kinds set toMeasure to -1, so coming back to kToMeasure starts
  // again at 1.
  if (jump) jumpKind = jumpKind < 0 ? kToMeasure : jumpKind;
  else jumpKind = kJumpNone;
  alFine = alFine && AlFineEnabled();
  alSegno = alSegno && AlSegnoEnabled();
  alCoda = alCoda && AlCodaEnabled();
  toMeasure = jumpKind == kToMeasure ? std::max(toMeasure, 1) : -1;
}

// ---- metronome ----

void MetronomeSettings::SetMetronome(bool on) {
  metronomeOn = on;
  if (on) stepOn = false;
}

void MetronomeSettings::SetStep(bool on) {
  stepOn = on;
  if (on) metronomeOn = false;
}

void MetronomeSettings::SetSynchro(bool on) {
  synchroOn = on;
  if (on) leadIn = 0;
}

void MetronomeSettings::ScrollLeadIn(int delta) {
  leadIn = std::clamp(leadIn + delta, 0, kMaxValue);
  if (leadIn > 0) synchroOn = false;
}

int ScrollRepetitions(int value, int delta) { return std::clamp(value + delta, kMinRepetitions, kMaxRepetitions); }

}  // namespace qv::midviews
