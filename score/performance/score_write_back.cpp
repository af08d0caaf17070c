#include "score/performance/score_write_back.h"

#include <algorithm>
#include <map>
#include <set>
#include <tuple>
#include <vector>

#include "midi/model/mid_event.h"
#include "midi/model/mid_track.h"
#include "platform/core/byte_order.h"
#include "score/performance/score_follow.h"
#include "score/store/cursors.h"
#include "score/store/record_tags.h"
#include "score/store/records.h"
#include "score/store/records/all.h"

namespace qv::playback {

namespace {

constexpr int kWalkCursor = 3;
constexpr int kLowestVelocity = 1, kHighestVelocity = 127;

using PlaceKey = std::tuple<int, int, int, int, int>;
PlaceKey KeyOf(const ScorePlace& p) { return {p.section, p.page, p.system, p.staff, p.offset}; }

// The note record at a place, or null when the place holds none.
std::uint8_t* NoteRecordAt(ScoreStore* store, const ScorePlace& p) {
  StoResetCursor(store, kWalkCursor);
  if (!StoSeekSection(store, kWalkCursor, p.section) || !StoSeekPage(store, kWalkCursor, p.page) ||
      !StoSeekSystem(store, kWalkCursor, p.system) || !StoSeekStaff(store, kWalkCursor, p.staff))
    return nullptr;
  std::uint8_t* records = StoGetStaffRecords(store, kWalkCursor);
  const std::uint8_t* block = store->cursors[kWalkCursor].pStaff;
  if (!records || !block) return nullptr;
  const int bytes = Get16(block, layout::kStaffRecordBytes);
  // Walked from the first record: an offset is trusted only where a record starts.
  for (int off = 0; off + static_cast<int>(record_field::kBox) <= bytes;) {
    std::uint8_t* r = records + off;
    const int length = r[record_field::kLength];
    if (length < static_cast<int>(record_field::kBox) || off + length > bytes) return nullptr;
    if (off == p.offset) return StoTagIs(r, kTagNote) && length > static_cast<int>(note_field::kVelocity) ? r : nullptr;
    if (off > p.offset) return nullptr;
    off += length;
  }
  return nullptr;
}

}  // namespace

int PlayWriteTrackVelocitiesToScore(ScoreStore* store, ScorePerformance& performance, const midi::CMidTrack& track) {
  if (!store) return 0;
  std::map<PlaceKey, PerformedNote*> performed;
  for (PerformedNote& n : performance.notes)
    if (n.place.offset >= 0) performed.emplace(KeyOf(n.place), &n);
  CursorPosition saved;
  const bool restore = StoSaveCursorPosition(store, kWalkCursor, saved) != 0;
  std::set<PlaceKey> seen;
  int written = 0;
  const auto& events = track.Events();
  for (std::uint16_t at = events.Head(); at; at = events.NextOf(at)) {
    const midi::CMidEvent& e = *events.At(at);
    if (!e.IsNoteOn()) continue;
    const std::optional<ScorePlace> place = PlayScorePlaceOfEvent(e);
    if (!place || !seen.insert(KeyOf(*place)).second) continue;
    const auto it = performed.find(KeyOf(*place));
    if (it == performed.end() || it->second->velocity == e.GetVelocity()) continue;
    std::uint8_t* note = NoteRecordAt(store, *place);
    if (!note) continue;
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

}  // namespace qv::playback
