#pragma once

// The rules of the MIDI document's editing dialogs (Select, Track
// Properties, Program Change, New View), apart from the
// windows so each can be checked on its own.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qv::midviews {

// ---- Track Properties ----

constexpr int kMaxTrackTransposition = 64;
// A track name typed in Track Properties.
constexpr int kMaxTrackNameLength = 128;

// What the caller knows about the track when the dialog opens.
struct TrackPropertiesState {
  bool tempoTrack = false;        // the check box now
  bool tempoTrackAtOpen = false;  // the track's flag when the dialog opened
  bool newTrackBlocked = false;   // the song holds one track only
  bool transportBusy = false;     // playing or recording
  int trackNumber = 0;
};
struct TrackPropertiesEnabled {
  bool pianoRoll = false, transpose = false, newTrack = false, deleteTrack = false, duplicateTrack = false;
  bool operator==(const TrackPropertiesEnabled&) const = default;
};
TrackPropertiesEnabled TrackPropertiesControls(const TrackPropertiesState& s);
// While typing the transposition: a whole decimal number within
// -64..64; an empty text or a lone sign is still being typed.
bool AcceptTypedTransposition(std::string_view text);
// The transposition after a line step of the bar (+1 or -1), kept in range.
int StepTransposition(std::string_view text, int delta);
// Keys a track is transposed within: a key pushed further would be clamped
// onto a neighbour's key and that note lost.
constexpr int kLowestTransposedKey = 12, kHighestTransposedKey = 108;
// Whether a transposition keeps every key of lowest..highest in that range
// (lowest < 0: the track has no keys, any transposition does).
bool TranspositionKeepsKeys(int transpose, int lowest, int highest);

// ---- File Settings ----

// The instruments identification list: General MIDI, the sound module and
// numbers, then an empty item that names no set. The item of an instrument
// set (the empty one for a set the list lacks), and the set of an item (-1
// for the empty one).
int IdentificationOfSet(int instrumentSet);
int SetOfIdentification(int item);

// ---- Program Change ----

// The voice and instrument choice of the dialog: unless the program is
// fixed, each voice remembers its program.
struct ProgramChoice {
  int channel = 0, program = 0;
  bool fixedProgram = false;
  std::array<std::uint8_t, 16> programTable{};

  void ChooseProgram(int index);
  void ChooseChannel(int index);
};
// The time after a scroll step: moved by `snap` ticks (a whole note when
// snapping is off), snapped upwards by `snapUp` and kept in min..max.
template <typename SnapUp>
std::int64_t StepTime(std::int64_t t, int direction, std::int64_t snap, std::int64_t min, std::int64_t max,
                      SnapUp snapUp) {
  std::int64_t next = snapUp(t + direction * snap);
  if (next < min) next = min;
  if (next > max) next = max;
  return next;
}

// ---- Select ----

constexpr std::uint8_t kEveryTrack = 127;
constexpr std::uint32_t kAllVoices = 0x1FFFF;

// The time range and track choice of the Select dialog.
struct SelectChoice {
  std::int64_t fromTime = 0, toTime = 0, minTime = 0, maxTime = 0;
  std::vector<bool> tracks;       // selected per listed track
  std::vector<int> trackNumbers;  // the track number of each item
  int track = kEveryTrack;        // the caller's current track

  bool Full() const { return fromTime == minTime && toTime == maxTime; }
  bool AllTracks() const;
  bool AnyTrack() const;
  // After a time changed: an empty range leaves no track selected, a range
  // without tracks selects the current one (every track for 127).
  void TimesShown();
  // After the track selection changed: tracks without a range take the
  // whole song, a range without tracks collapses to its start.
  void TracksChanged();
  void SetFull(bool on);
  void SetAllTracks(bool on);
  // A typed or scrolled bound: From pushes To forward, To pulls From back.
  void SetFrom(std::int64_t t);
  void SetTo(std::int64_t t);
};
// The voice mask of selected voice items (bit i for item i); every voice
// when none is chosen or All voices is on.
std::uint32_t SelectVoiceMask(const std::vector<bool>& voices, bool allVoices);

// ---- New View ----

enum NewViewType : int { kViewPianoRoll = 0, kViewEventList = 1, kViewOverview = 2, kViewKaraoke = 3 };
struct NewViewList {
  std::vector<int> tracks;  // the track index of each item; -1 the new track
  bool hiddenFirst = false;
  bool trackListEnabled = true;
  int selected = -1;  // the item selected, -1 none
};
// The Track list for a view type, given the song's tracks and whether the
// first one is the tempo track of a multi-track song; `trackIndex` is
// updated as the dialog does.
NewViewList FillNewViewList(int viewType, int trackCount, bool multiTrack, bool offerNewTrack, int& trackIndex);

}  // namespace qv::midviews
