#pragma once

// The rules that tie the controls of the MIDI editing dialogs together,
// apart from the windows: what a number edit accepts while typing and when
// left, how a value widens its scroll range, and the dependent check boxes
// of the measure settings and the metronome.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qv::midviews {

// While typing: only digits; with `nonZero` at least one digit other than
// 0. An empty text is accepted (the user is still typing).
bool AcceptTypedNumber(std::string_view text, bool nonZero);
// When the edit is left: the number the text starts with, when it starts
// with a digit and lies within [min, max].
std::optional<int> AcceptLeftNumber(std::string_view text, int min, int max);

// A scroll bar's range, widened to show any value.
struct ScrollRange {
  int min = 0, max = 0;
};
// The value a percentage or tempo edit shows: below 1 it becomes 1, and the
// range grows to include it.
int ShowPercentValue(int value, ScrollRange& range);
// A scroll move (SB_ code) of `value` by `line` and `page` steps within the
// range; `thumb` for the thumb codes.
int ScrollValue(int value, unsigned code, int thumb, const ScrollRange& range, int line, int page);

// The measure settings dialog's values.
struct MeasureSettings {
  static constexpr int kJumpNone = -1, kDaCapo = 0, kDalSegno = 1, kDaCoda = 2, kToMeasure = 3;
  static constexpr int kMaxPasses = 100, kMaxOnPass = 5, kMaxMeasure = 10000, kEndingPassCount = 10;
  int keyIndex = -1, denominatorIndex = -1, numeratorIndex = -1;
  int tempo = 0;
  int minor = -1;
  bool punchIn = false, punchOut = false;
  bool repeatFirst = false, repeatLast = false, endingFirst = false, endingLast = false;
  bool fine = false, segno = false, coda = false;
  bool jump = false, onPass = false, alFine = false, alSegno = false, alCoda = false;
  int onPassNumber = 0, toMeasure = 1, passes = 0, jumpKind = kJumpNone;
  std::uint32_t endingPasses = 0;

  void SetRepeatFirst(bool on);
  void SetEndingFirst(bool on);
  void SetJump(bool on);
  void SetOnPass(bool on);
  void SetJumpKind(int kind);
  // al fine, al segno and al coda exclude each other.
  void SetAlFine(bool on);
  void SetAlSegno(bool on);
  void SetAlCoda(bool on);
  // The jump controls brought up to date after any change among them.
  void UpdateJump();
  bool AlFineEnabled() const { return jump && jumpKind >= kDaCapo && jumpKind <= kDaCoda; }
  bool AlSegnoEnabled() const { return jump && jumpKind == kDaCapo; }
  bool AlCodaEnabled() const { return jump && jumpKind == kDaCoda; }
};

// The metronome dialog's values.
struct MetronomeSettings {
  static constexpr int kMaxValue = 127;
  bool metronomeOn = false, stepOn = false, synchroOn = false, primaryOn = false, secondaryOn = false;
  int leadIn = 0, primaryVolume = 0, secondaryVolume = 0;
  int channelIndex = -1, port = 0, primaryKey = 0, secondaryKey = 0;

  // Metronome and step exclude each other.
  void SetMetronome(bool on);
  void SetStep(bool on);
  // Synchro clears the lead-in; a lead-in raised by its scroll bar clears
  // Synchro (a typed one does not).
  void SetSynchro(bool on);
  void ScrollLeadIn(int delta);
};

// The repetitions of Paste Special move by 1 within 1..100 on the bar.
int ScrollRepetitions(int value, int delta);

}  // namespace qv::midviews
