/*
 * Carries note data from a performance back into the score's note records, matching the two by
 * section, page, system, staff and record offset. One function moves velocities edited in a MIDI
 * track into the store and into the performance; the other collects notes marked to be heard once
 * and clears those marks. Both write through the record pointers that PlayFindNoteRecord returns.
 * Both save the walking cursor first and restore it at the end, or reset it when saving failed.
 */
#include "score/performance/score_write_back.h"

#include <algorithm>
#include <map>
#include <set>
#include <tuple>

#include "midi/model/mid_event.h"
#include "midi/model/mid_track.h"
#include "score/performance/score_follow.h"
#include "score/store/cursors.h"
#include "score/store/records/all.h"

namespace qv::playback {

namespace {

constexpr int kWalkCursor = 3;
constexpr int kLowestVelocity = 1, kHighestVelocity = 127;

using PlaceKey = std::tuple<int, int, int, int, int>;
PlaceKey KeyOf(const ScorePlace& p) { return {p.section, p.page, p.system, p.staff, p.offset}; }

}  // namespace

int PlayWriteTrackVelocitiesToScore(ScoreStore* store, ScorePerformance& performance, const midi::CMidTrack& track) {
  if (!store) return 0;
  std::map<PlaceKey, PerformedNote*> performed;
  // emplace keeps the first performed note of a place, so a repeated note is compared with its
  // first sounding.
  for (PerformedNote& n : performance.notes)
    if (n.place.offset >= 0) performed.emplace(KeyOf(n.place), &n);
  CursorPosition saved;
  const bool restore = StoSaveCursorPosition(store, kWalkCursor, saved) != 0;
  std::set<PlaceKey> seen;
  int written = 0;
  const auto& events = track.Events();
  for (midi::EventPos at = events.Head(); at; at = events.NextOf(at)) {
    const midi::CMidEvent& e = *events.At(at);
    if (!e.IsNoteOn()) continue;
    const std::optional<ScorePlace> place = PlayScorePlaceOfEvent(e);
    // The place counts as seen before velocities are compared, so an unchanged first note-on still
    // shuts out later ones of that place.
    if (!place || !seen.insert(KeyOf(*place)).second) continue;
    const auto it = performed.find(KeyOf(*place));
    if (it == performed.end() || it->second->velocity == e.GetVelocity()) continue;
    std::uint8_t* note = PlayFindNoteRecord(store, *place);
    if (!note) continue;
    // With 80 in the record, 90 performed and 100 in the event, the written velocity becomes 90
    // and the played one 100.
    const int moved = note[note_field::kVelocity] + e.GetVelocity() - it->second->velocity;
    note[note_field::kVelocity] = static_cast<std::uint8_t>(std::clamp(moved, kLowestVelocity, kHighestVelocity));
    note[note_field::kPlayedVelocity] = static_cast<std::uint8_t>(e.GetVelocity());
    it->second->velocity = e.GetVelocity();
    ++written;
  }
  if (restore) StoRestoreCursorPosition(store, kWalkCursor, saved);
  else StoResetCursor(store, kWalkCursor);
  return written;
}

std::vector<PerformedNote> PlayTakeAuditionNotes(ScoreStore* store, const ScorePerformance& performance) {
  std::vector<PerformedNote> heard;
  if (!store) return heard;
  CursorPosition saved;
  const bool restore = StoSaveCursorPosition(store, kWalkCursor, saved) != 0;
  std::set<PlaceKey> seen;
  for (const PerformedNote& n : performance.notes) {
    // Repeats and ornaments sound a record more than once; it is heard once.
    if (!n.audition || n.place.offset < 0 || !seen.insert(KeyOf(n.place)).second) continue;
    std::uint8_t* note = PlayFindNoteRecord(store, n.place);
    // An unmarked record is passed over, so a second call does not return notes already taken.
    if (!note || !(note[note_field::kByte15] & note_field::kInsertedMark)) continue;
    note[note_field::kByte15] &= static_cast<std::uint8_t>(~note_field::kInsertedMark);
    heard.push_back(n);
  }
  if (restore) StoRestoreCursorPosition(store, kWalkCursor, saved);
  else StoResetCursor(store, kWalkCursor);
  return heard;
}

}  // namespace qv::playback
