/*
 * Works out, without touching a window, what the editing dialogs should enable, accept or show.
 * The plain functions take dialog values and return a result, while ProgramChoice and SelectChoice
 * hold fields that depend on one another. A setter there changes its own field first and then
 * repairs the rest. In SelectChoice the time setters finish in TimesShown and SetAllTracks
 * finishes in TracksChanged, so a time range and a track selection appear or vanish together.
 */
#include "midi/views/midi_edit_rules.h"

#include <algorithm>
#include <charconv>
#include <optional>

#include "midi/views/instrument_names.h"

namespace qv::midviews {

namespace {

std::optional<int> ParseInt(std::string_view text) {
  int v = 0;
  const char* end = text.data() + text.size();
  auto [p, ec] = std::from_chars(text.data(), end, v);
  // The whole text must be consumed, so "12a" fails, as do an empty text, a leading plus or space,
  // and a number too large for int.
  if (ec != std::errc() || p != end) return std::nullopt;
  return v;
}

}  // namespace

// ---- Track Properties ----

TrackPropertiesEnabled TrackPropertiesControls(const TrackPropertiesState& s) {
  TrackPropertiesEnabled e;
  e.pianoRoll = e.transpose = !s.tempoTrack;
  e.newTrack = !s.newTrackBlocked;
  e.deleteTrack = !s.tempoTrack && !s.newTrackBlocked && s.trackNumber != 0 && !s.transportBusy;
  // Tests the flag from when the dialog opened, so ticking the tempo box now disables deletion but
  // not duplication.
  e.duplicateTrack = !s.tempoTrackAtOpen && !s.newTrackBlocked && s.trackNumber != 0;
  return e;
}

bool AcceptTypedTransposition(std::string_view text) {
  if (text.empty() || text == "-") return true;
  const std::optional<int> v = ParseInt(text);
  return v && *v >= -kMaxTrackTransposition && *v <= kMaxTrackTransposition;
}

int StepTransposition(std::string_view text, int delta) {
  // Unfinished text such as "-" counts as 0, so a step of +1 from it gives 1.
  const int now = ParseInt(text).value_or(0);
  return std::clamp(now + delta, -kMaxTrackTransposition, kMaxTrackTransposition);
}

bool TranspositionKeepsKeys(int transpose, int lowest, int highest) {
  // With keys 20..100, +8 reaches 108 and passes, while -9 would put the lowest at 11 and fails.
  return transpose == 0 || lowest < 0 ||
         (lowest + transpose >= kLowestTransposedKey && highest + transpose <= kHighestTransposedKey);
}

// ---- File Settings ----

namespace {
// The position here is the item number in the dialog's list, so reordering the array changes both
// conversions.
constexpr int kIdentifiedSets[] = {kSetGeneralMidi, kSetSoundModule, kSetNumeric};
constexpr int kNoIdentification = 3;
}  // namespace

int IdentificationOfSet(int instrumentSet) {
  const auto* found = std::find(std::begin(kIdentifiedSets), std::end(kIdentifiedSets), instrumentSet);
  return found == std::end(kIdentifiedSets) ? kNoIdentification : static_cast<int>(found - std::begin(kIdentifiedSets));
}

int SetOfIdentification(int item) {
  return item >= 0 && item < static_cast<int>(std::size(kIdentifiedSets)) ? kIdentifiedSets[item] : -1;
}

// ---- Program Change ----

void ProgramChoice::ChooseProgram(int index) {
  program = std::clamp(index, 0, 127);
  // The mask keeps the index inside the 16 entries even if the public channel field was set
  // directly.
  if (!fixedProgram) programTable[static_cast<std::size_t>(channel & 15)] = static_cast<std::uint8_t>(program);
}

void ProgramChoice::ChooseChannel(int index) {
  channel = std::clamp(index, 0, 15);
  if (!fixedProgram) program = programTable[static_cast<std::size_t>(channel)] & 127;
}

// ---- Select ----

bool SelectChoice::AllTracks() const {
  // all_of is true for an empty list, hence the separate test.
  return !tracks.empty() && std::all_of(tracks.begin(), tracks.end(), [](bool b) { return b; });
}

bool SelectChoice::AnyTrack() const {
  return std::any_of(tracks.begin(), tracks.end(), [](bool b) { return b; });
}

void SelectChoice::TimesShown() {
  const bool empty = fromTime >= toTime;
  if (!empty && !AnyTrack()) {
    // If no listed number matches the current track, the range stays and nothing is selected.
    for (std::size_t i = 0; i < tracks.size(); ++i)
      tracks[i] = track == kEveryTrack || (i < trackNumbers.size() && trackNumbers[i] == track);
  } else if (empty && AnyTrack()) {
    std::fill(tracks.begin(), tracks.end(), false);
  }
}

void SelectChoice::TracksChanged() {
  const bool empty = fromTime >= toTime;
  if (AnyTrack() && empty) {
    fromTime = minTime;
    toTime = maxTime;
  } else if (!AnyTrack() && !empty) {
    toTime = fromTime;
  }
}

void SelectChoice::SetFull(bool on) {
  fromTime = minTime;
  // Turning it off makes both bounds minTime, an empty range, so TimesShown then clears the
  // tracks.
  toTime = on ? maxTime : minTime;
  TimesShown();
}

void SelectChoice::SetAllTracks(bool on) {
  std::fill(tracks.begin(), tracks.end(), on);
  TracksChanged();
}

void SelectChoice::SetFrom(std::int64_t t) {
  // The inner max keeps the upper bound from falling below the lower one, which std::clamp
  // requires.
  fromTime = std::clamp(t, minTime, std::max(minTime, maxTime));
  if (fromTime > toTime) toTime = fromTime;
  TimesShown();
}

void SelectChoice::SetTo(std::int64_t t) {
  toTime = std::clamp(t, minTime, std::max(minTime, maxTime));
  if (fromTime > toTime) fromTime = toTime;
  TimesShown();
}

std::uint32_t SelectVoiceMask(const std::vector<bool>& voices, bool allVoices) {
  std::uint32_t mask = 0;
  // Stops at 17 items, the bits of kAllVoices; items 0 and 2 give mask 5.
  for (std::size_t i = 0; i < voices.size() && i < 17; ++i)
    if (voices[i]) mask |= 1u << i;
  return allVoices || mask == 0 ? kAllVoices : mask;
}

// ---- New View ----

NewViewList FillNewViewList(int viewType, int trackCount, bool multiTrack, bool offerNewTrack, int& trackIndex) {
  NewViewList list;
  for (int i = 0; i < trackCount; ++i) {
    if (i == 0 && viewType != kViewEventList && multiTrack) {
      list.hiddenFirst = true;
      continue;
    }
    list.tracks.push_back(i);
  }
  if (offerNewTrack) list.tracks.push_back(-1);
  const int hidden = list.hiddenFirst ? 1 : 0;
  const int count = static_cast<int>(list.tracks.size());
  if (viewType == kViewOverview || viewType == kViewKaraoke) {
    trackIndex = -1;
    list.trackListEnabled = false;
    return list;
  }
  // trackIndex counts song tracks and items lag it by one when the first is hidden. With three
  // tracks, the first hidden, index 0 becomes 1, which is item 0.
  if (trackIndex - hidden < 0 || trackIndex - hidden >= count) trackIndex = std::min(1, hidden + count - 1);
  list.selected = count > 0 ? trackIndex - hidden : -1;
  return list;
}

}  // namespace qv::midviews
