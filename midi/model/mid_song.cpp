/*
 * Keeps a song's tracks in two slot arrays, one for indices from 0 up and one for the negative
 * indices of structure tracks, and edits and selects over them. Slots may be empty, so a track's
 * index is its slot while its ordinal counts only the occupied slots before it. Adding or removing
 * a track drops the selection, renumbers the later ordinals and, when journaling is on, leaves an
 * undo record. The selection is a chain of event pointers, built from the cursor range that the
 * current document holds. Views learn of changes through numbered hints sent to that document.
 */
#include "midi/model/mid_song.h"

#include <algorithm>
#include <array>

#include "midi/model/event_merger.h"
#include "midi/model/mid_doc_context.h"
#include "midi/model/mid_time.h"

namespace qv::midi {

namespace {

// Without a current document the hint is dropped, so a song can be edited with no views behind it.
void Hint(int hint, int track) {
  CMidDocContext* doc = MidCurrentDoc();
  if (!doc) return;
  CMidUpdateHint rec;
  rec.track = static_cast<std::int8_t>(track);
  doc->UpdateViews(nullptr, hint, &rec);
}

// Undo record of a track added to or removed from the song. A track comes
// back with the output channels it had, so that its events play and are
// saved on them again.
class CMidTrackUndoOp : public CMidSnapshot {
 public:
  // A removed track is passed in while it still exists, since its channel map is copied here; for
  // an added track the pointer is null and the map stays the identity.
  CMidTrackUndoOp(bool added, int index, const CMidTrack* removed) : m_added(added), m_index(index) {
    if (removed) Keep(*removed);
  }
  // One record serves both directions because the flag flips first. A record made for an added
  // track turns to false and removes it; the next call turns it back to true and adds the track
  // again. Both calls pass journal as false, so replaying a record files no new one.
  void UndoSnapshot() override {
    CMidDocContext* doc = MidCurrentDoc();
    if (!doc) return;
    m_added = !m_added;
    if (m_added) {
      doc->song.AddTrack(false, m_index, true, false);
      if (CMidTrack* t = doc->song.GetTrack(m_index)) {
        for (int c = 0; c < 16; ++c) t->SetChannelMap(c, m_channelMap[static_cast<std::size_t>(c)]);
        t->SetChannelsFromFile(m_channelsFromFile);
      }
    } else {
      // The channels are read before the removal, which destroys the track.
      if (const CMidTrack* t = doc->song.GetTrack(m_index)) Keep(*t);
      doc->song.RemoveTrack(m_index, true, false);
    }
  }

 private:
  void Keep(const CMidTrack& t) {
    for (int c = 0; c < 16; ++c) m_channelMap[static_cast<std::size_t>(c)] = t.ChannelMap(c);
    m_channelsFromFile = t.ChannelsFromFile();
  }
  bool m_added;
  int m_index;
  std::array<std::uint16_t, 16> m_channelMap{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
  bool m_channelsFromFile = false;
};

}  // namespace

CMidSong::CMidSong() = default;

CMidSong::~CMidSong() {
  // Records and selection go before the tracks, as the selection chain points at events that the
  // tracks hold.
  m_undo.Clear();
  m_redo.Clear();
  m_selection.Clear();
  m_tracks.clear();
  m_structure.clear();
}

// Index -1 is structure slot 0 and -3 is slot 2. An index out of range and an empty slot both give
// null.
CMidTrack* CMidSong::GetTrack(int index) const {
  if (index >= 0 && index < static_cast<int>(m_tracks.size())) return m_tracks[static_cast<std::size_t>(index)].get();
  if (index < 0 && -index <= static_cast<int>(m_structure.size()))
    return m_structure[static_cast<std::size_t>(-index - 1)].get();
  return nullptr;
}

int CMidSong::CountTracks() const {
  return static_cast<int>(std::count_if(m_tracks.begin(), m_tracks.end(), [](auto& t) { return t != nullptr; }));
}

// Starting from a negative index scans from slot 0; kNoTrack marks the end of the walk.
int CMidSong::GetNextTrackIndex(int i) const {
  for (int j = std::max(i + 1, 0); j < static_cast<int>(m_tracks.size()); ++j)
    if (m_tracks[static_cast<std::size_t>(j)]) return j;
  return kNoTrack;
}

// With a track, finds its first channel without notes, the drum channel included. Without one, the
// song-wide counts decide and the drum channel is passed over.
int CMidSong::FreeRecordChannel(const CMidTrack* track, int limit) const {
  constexpr int kDrumChannel = 9;
  const int channels = std::clamp(limit, 0, static_cast<int>(channelNotes.size()));
  for (int c = 0; c < channels; ++c) {
    const auto i = static_cast<std::size_t>(c);
    const bool free =
        track ? track->CountChannelNotes(c, false) == 0 : c != kDrumChannel && channelNotes[i] <= channelEdited[i];
    if (free) return c;
  }
  // Channel 0 is also the answer when nothing is free, so a caller cannot tell the two cases
  // apart.
  return 0;
}

// A key is port * 16 + channel, so port 2, channel 3 is key 35. Keys come back in ascending order,
// from ports whose bit is set in the output mask, until max is reached.
std::vector<std::uint16_t> CMidSong::FindFreeChannelKeys(std::uint32_t outputMask, const CMidTrack::RowDisplay& display,
                                                         std::size_t max) const {
  constexpr int kPorts = 32, kChannels = 16, kDrumChannel = 9;
  std::array<bool, kPorts * kChannels> taken{};
  // Marking keys 9, 25, 41 and so on as taken keeps the drum channel of each port out of the
  // result.
  for (int p = 0; p < kPorts; ++p) taken[static_cast<std::size_t>(p * kChannels + kDrumChannel)] = true;
  for (int i = GetFirstTrackIndex(); i != kNoTrack; i = GetNextTrackIndex(i)) {
    const CMidTrack* t = GetTrack(i);
    const int rows = std::min(t->GetRowCount(display), kChannels);
    for (int r = 0; r < rows; ++r) {
      const std::size_t key = t->ChannelMap(r);
      // A row whose key lies outside the table blocks nothing. A row without notes blocks its key
      // only when the track claims all its rows.
      if (key < taken.size() && ((t->Flags() & CMidTrack::kAllRowsTaken) || t->CountChannelNotes(r, false) != 0))
        taken[key] = true;
    }
  }
  std::vector<std::uint16_t> free;
  for (int p = 0; p < kPorts && free.size() < max; ++p) {
    if (!(outputMask >> p & 1)) continue;
    for (int c = 0; c < kChannels && free.size() < max; ++c)
      if (const int key = p * kChannels + c; !taken[static_cast<std::size_t>(key)])
        free.push_back(static_cast<std::uint16_t>(key));
  }
  return free;
}

int CMidSong::GetLastTrackIndex() const { return GetPrevTrackIndex(static_cast<int>(m_tracks.size())); }

// The clamp lets an index past the end start at the last slot, which is how the last track is
// found.
int CMidSong::GetPrevTrackIndex(int i) const {
  for (int j = std::min(i, static_cast<int>(m_tracks.size())) - 1; j >= 0; --j)
    if (m_tracks[static_cast<std::size_t>(j)]) return j;
  return kNoTrack;
}

// With slots 0 and 2 filled and slot 1 empty, index 2 has ordinal 1. An empty slot has no ordinal.
int CMidSong::GetTrackOrdinal(int i) const {
  if (i < 0 || i >= static_cast<int>(m_tracks.size()) || !m_tracks[static_cast<std::size_t>(i)]) return kNoTrack;
  return static_cast<int>(std::count_if(m_tracks.begin(), m_tracks.begin() + i, [](auto& t) { return t != nullptr; }));
}

// Structure tracks do not count here, and a song without events ends at 0.
std::uint32_t CMidSong::GetEndTime() const {
  std::uint32_t end = 0;
  for (auto& t : m_tracks)
    if (t && t->EventCount()) end = std::max(end, t->GetEndTime());
  return end;
}

// Counting starts at slot 0 to get the right ordinal, but only tracks from the given index on are
// changed, and only those whose ordinal differs send a hint.
void CMidSong::RenumberFrom(int index) {
  std::uint32_t ordinal = 0;
  for (int j = 0; j < static_cast<int>(m_tracks.size()); ++j) {
    CMidTrack* t = m_tracks[static_cast<std::size_t>(j)].get();
    if (!t) continue;
    if (j >= index && t->Ordinal() != ordinal) {
      t->SetOrdinal(ordinal);
      Hint(26, j);
    }
    ++ordinal;
  }
}

// An index that already has a track is returned untouched, without init or hint. kNoTrack appends;
// an index beyond the end grows the array and leaves empty slots between.
int CMidSong::AddTrack(bool init, int index, bool notify, bool journal) {
  CMidDocContext* doc = MidCurrentDoc();
  journal = journal && doc && doc->journaling;
  if (index != kNoTrack && index >= 0 && GetTrack(index)) return index;
  if (index != kNoTrack && (index < 0 || index >= kNoTrack)) return kNoTrack;
  if (index == kNoTrack && m_tracks.size() >= static_cast<std::size_t>(kNoTrack)) return kNoTrack;
  ClearSelection(nullptr);
  if (journal) MidJournalBeginGroup(nullptr, 0);
  if (index == kNoTrack) index = static_cast<int>(m_tracks.size());
  if (static_cast<std::size_t>(index) >= m_tracks.size()) m_tracks.resize(static_cast<std::size_t>(index) + 1);
  auto& slot = m_tracks[static_cast<std::size_t>(index)];
  slot = std::make_unique<CMidTrack>();
  CMidTrack& track = *slot;
  track.SetIndex(index);
  // The slot must be filled by now, because an empty one yields no ordinal.
  track.SetOrdinal(static_cast<std::uint32_t>(GetTrackOrdinal(index)));
  if (index == 0 && format == 1) track.SetFlags(track.Flags() | CMidTrack::kTempoTrack);
  // Filed ahead of the initial events, so a group undone from its last record to its first takes
  // the events out before the track.
  if (journal) MidJournalSnapshot(nullptr, std::make_unique<CMidTrackUndoOp>(true, index, nullptr));
  if (init) {
    CMidMetaEvent key(CMidMetaEvent::kKeySignature, {0, 0});
    key.InsertIntoTrack(track, true, true, 0, false, false, false);
    CMidMetaEvent eot(CMidMetaEvent::kEndOfTrack, {});
    eot.InsertIntoTrack(track, true, false, 0, false, false, false);
    if (doc && doc->newTrackPorts) doc->newTrackPorts(index);
  }
  ++fileTrackCount;
  if (notify) Hint(25, index);
  RenumberFrom(index + 1);
  if (journal) MidJournalEndGroup(nullptr, 0);
  return index;
}

// A negative index just empties its structure slot and trims the tail: no journal, hint or
// renumbering applies there.
int CMidSong::RemoveTrack(int index, bool notify, bool journal) {
  CMidDocContext* doc = MidCurrentDoc();
  journal = journal && doc && doc->journaling;
  if (index < 0) {
    auto slot = static_cast<std::size_t>(-index - 1);
    if (slot >= m_structure.size() || !m_structure[slot]) return kNoTrack;
    m_structure[slot].reset();
    while (!m_structure.empty() && !m_structure.back()) m_structure.pop_back();
    return index;
  }
  if (!GetTrack(index)) return kNoTrack;
  if (journal) MidJournalBeginGroup(nullptr, 0);
  ClearSelection(nullptr);
  // Sent while the track still exists, unlike the hint in ClearSong.
  if (notify) Hint(24, index);
  CMidTrack* track = GetTrack(index);
  std::unique_ptr<CMidTrackUndoOp> op;
  if (journal) {
    while (CMidEvent* e = track->Events().TailObject()) e->RemoveFromTrack(track, false, nullptr);
    // Built now because it copies the channels of the living track, but filed after the event
    // removals, so that undoing in reverse brings the track back before its events.
    op = std::make_unique<CMidTrackUndoOp>(false, index, track);
  }
  m_tracks[static_cast<std::size_t>(index)].reset();
  if (fileTrackCount) --fileTrackCount;
  while (!m_tracks.empty() && !m_tracks.back()) m_tracks.pop_back();
  RenumberFrom(index);
  if (journal) {
    MidJournalSnapshot(nullptr, std::move(op));
    MidJournalEndGroup(nullptr, 0);
  }
  if (doc) doc->SetModifiedFlag();
  return index;
}

// Here n is not a track index: 0 means track 0, while n above 0 means structure slot n - 1, whose
// track has index -n. The return value is n, so GetTrack needs it negated.
int CMidSong::CreateTrackAt(bool init, int n) {
  if (n < 0 || n >= kNoTrack) return kNoTrack;
  std::unique_ptr<CMidTrack>* slot;
  if (n == 0) {
    if (m_tracks.empty()) m_tracks.resize(1);
    slot = &m_tracks[0];
  } else {
    if (m_structure.size() < static_cast<std::size_t>(n)) m_structure.resize(static_cast<std::size_t>(n));
    slot = &m_structure[static_cast<std::size_t>(n - 1)];
  }
  if (*slot) return n;
  *slot = std::make_unique<CMidTrack>();
  (*slot)->SetIndex(n == 0 ? 0 : -n);
  if (init) {
    CMidMetaEvent key(CMidMetaEvent::kKeySignature, {0, 0});
    key.InsertIntoTrack(**slot, true, true, 0, false, false, false);
    CMidMetaEvent eot(CMidMetaEvent::kEndOfTrack, {});
    eot.InsertIntoTrack(**slot, true, false, 0, false, false, false);
  }
  return n;
}

void CMidSong::ClearSong() {
  CMidDocContext* doc = MidCurrentDoc();
  while (CMidEvent* e = static_cast<CMidEvent*>(m_selection.RemoveTail())) e->SetSelectionPosition(0);
  m_selection.Clear();
  m_undo.Clear();
  m_redo.Clear();
  // The array keeps its size until the loop ends, so each hint carries the slot's own index.
  for (int i = 0; i < static_cast<int>(m_tracks.size()); ++i) {
    if (!m_tracks[static_cast<std::size_t>(i)]) continue;
    m_tracks[static_cast<std::size_t>(i)].reset();
    if (doc && !doc->updatesSuspended) Hint(24, i);
  }
  m_tracks.clear();
  m_structure.clear();
  format = 0;
  fileTrackCount = 0;
  riff = false;
  channelNotes.fill(0);
  channelEdited.fill(0);
  channelMask = 0;
  if (doc) {
    doc->smpte = false;
    doc->smpteFps = 0;
    doc->wholeNoteTicks = doc->wholeNoteTicksStart = 384;
    doc->ticksPerSecond = doc->ticksPerSecondStart = 192;
    doc->snap = 24;
    doc->cursorStart = doc->cursorEnd = 0;
    doc->playRangeStart = doc->playRangeEnd = kUnsetTime;
    doc->songLength = 0;
    // 384 / 4 gives 96 ticks per quarter note, the same value as without a document.
    division = static_cast<std::uint16_t>(doc->wholeNoteTicks / 4);
  } else {
    division = 96;
  }
}

int CMidSong::InitNewSong() {
  CMidDocContext* doc = MidCurrentDoc();
  if (doc) doc->songLength = 10000;
  // Set before the first AddTrack, which marks track 0 as the tempo track only in format 1.
  format = 1;
  if (AddTrack(true, kNoTrack, false, true) == kNoTrack) return 0;
  if (AddTrack(true, kNoTrack, false, true) == kNoTrack) return 0;
  InsertSmpteOffset(0, 0, 0, 0, 0);
  InsertTempo(0, 0);
  InsertTimeSignature(4, 2, 0, 8, 0);
  // Emptying both lists makes the new song the starting point, so its setup cannot be undone.
  m_undo.Clear();
  m_redo.Clear();
  return 1;
}

// ---------------------------------------------------------------- selection

bool CMidSong::RemoveFromSelectionChain(CMidEvent& e) {
  // The event stores its own chain position. The entry there must point back to the event,
  // otherwise nothing is removed.
  EventPos pos = e.SelectionPosition();
  if (!pos || m_selection.At(pos) != &e) return false;
  m_selection.RemoveAt(pos);
  return true;
}

int CMidSong::ClearSelection(const void* sender) {
  if (!m_selection.Tail()) return 1;
  CMidUpdateHint rec;
  while (CMidEvent* e = m_selection.TailObject()) {
    // The qualified call runs the base version even where a subclass overrides it.
    e->CMidEvent::SetSelected(false, false, sender);
    if (e->SelectionPosition()) {  // not in the chain where it said: drop the entry anyway
      m_selection.RemoveTail();
      e->SetSelectionPosition(0);
    }
    rec.events.push_back(e);
    // Overwritten on each pass, so the single hint at the end names the track of the last event
    // handled.
    rec.track = static_cast<std::int8_t>(e->GetTrackIndex());
  }
  if (CMidDocContext* doc = MidCurrentDoc()) doc->UpdateViews(sender, 21, &rec);
  return 1;
}

void CMidSong::CollectSelection(std::uint32_t mask) {
  CMidDocContext* doc = MidCurrentDoc();
  if (!doc || doc->cursorEnd <= doc->cursorStart) return;
  const std::int32_t from = doc->cursorStart, to = doc->cursorEnd;
  CMidEventMerger merger(this, 0, 0x7FFF, mask, from, from, to, CMidTrack::kSelected, CMidTrack::kSelected, false);
  // A merger started after tick 0 already holds the first event of the range,
  // chosen among every channel, so it is read before the first step.
  const std::uint32_t channels = mask ? mask : kAllEvents;
  for (bool more = merger.GetCurrentEvent() || merger.MoveNext(); more; more = merger.MoveNext()) {
    CMidEvent* e = merger.GetCurrentEvent();
    // The channel is tested again because that first event may lie outside the mask.
    if (!e || e->IsNoteOff() || !((channels >> e->GetChannel()) & 1u)) continue;
    // An event with a partner needs both ends in the range, limits included. For 100 to 200, a
    // note from 150 to 200 is taken and one from 150 to 240 is not.
    if (CMidEvent* partner = e->GetPartner()) {
      std::int64_t pt = partner->GetAbsoluteTime();
      if (pt < from || pt > to) continue;
    }
    e->SetSelected(true, false, nullptr);
  }
}

namespace {
void RangeHint(int track, std::vector<MidRect> rects) {
  CMidDocContext* doc = MidCurrentDoc();
  if (!doc) return;
  CMidUpdateHint rec;
  rec.track = static_cast<std::int8_t>(track);
  rec.rects = std::move(rects);
  doc->UpdateViews(nullptr, 28, &rec);
}
}  // namespace

// kNoTime for either limit means the document's cursor limit, and reversed limits are swapped.
int CMidSong::SelectRange(std::int64_t from, std::int64_t to, std::uint32_t mask, int viewTrack) {
  CMidDocContext* doc = MidCurrentDoc();
  if (!doc) return 0;
  if (from == kNoTime) from = doc->cursorStart;
  if (to == kNoTime) to = doc->cursorEnd;
  if (to < from) std::swap(from, to);
  // The old flags are kept so that tracks which lose their selection are redrawn too.
  std::vector<bool> wasSelected(m_tracks.size());
  bool anySelected = false;
  for (std::size_t i = 0; i < m_tracks.size(); ++i) {
    wasSelected[i] = m_tracks[i] && (m_tracks[i]->Flags() & CMidTrack::kSelected);
    anySelected = anySelected || wasSelected[i];
  }
  CMidTrack* own = viewTrack >= 0 && viewTrack != kNoTrack ? GetTrack(viewTrack) : nullptr;
  for (auto& t : m_tracks) {
    if (!t) continue;
    // An empty range deselects every track. Otherwise existing track choices stand, and only when
    // there are none is the view's track selected, or all tracks if no view track is given.
    if (to <= from) t->SetFlags(t->Flags() & ~CMidTrack::kSelected);
    else if (!anySelected && (!own || own == t.get())) t->SetFlags(t->Flags() | CMidTrack::kSelected);
  }
  const MidRect before{doc->cursorStart, 0, doc->cursorEnd, 0};
  // The cursor must move before CollectSelection, which reads its range from the document.
  doc->cursorStart = static_cast<std::int32_t>(from);
  doc->cursorEnd = static_cast<std::int32_t>(to);
  CollectSelection(mask);
  const MidRect after{doc->cursorStart, 0, doc->cursorEnd, 0};
  std::vector<MidRect> rects;
  // Touching ranges merge into one rectangle: 0 to 100 and 50 to 200 give 0 to 200. Separate
  // ranges are redrawn as two, sparing the gap.
  if (after.left <= before.right && before.left <= after.right)
    rects.push_back({std::min(before.left, after.left), 0, std::max(before.right, after.right), 0});
  else rects = {before, after};
  for (std::size_t i = 0; i < m_tracks.size(); ++i) {
    const bool now = m_tracks[i] && (m_tracks[i]->Flags() & CMidTrack::kSelected);
    if (now || wasSelected[i]) RangeHint(static_cast<int>(i), rects);
  }
  return 1;
}

int CMidSong::SelectAtCursor(const void* sender) {
  CMidDocContext* doc = MidCurrentDoc();
  // Passing the start twice makes an empty range, which deselects the tracks and collects no
  // events; the events are then dropped by ClearSelection.
  if (doc) SelectRange(doc->cursorStart, doc->cursorStart, kAllEvents);
  return ClearSelection(sender);
}

int CMidSong::SelectAllEvents(int first, int last, std::uint32_t mask) {
  SelectAtCursor(nullptr);
  // Raising first to 0 keeps structure tracks out.
  for (int i = std::max(first, 0); i <= last && i < TrackSlots(); ++i) {
    CMidTrack* t = GetTrack(i);
    if (!t) continue;
    for (EventPos p = t->Events().Head(); p; p = t->Events().NextOf(p)) {
      CMidEvent* e = t->Events().At(p);
      if (e->MatchesFilter(mask)) e->CMidEvent::SetSelected(true, false, nullptr);
    }
  }
  if (first == last) RangeHint(first, {});
  return 1;
}

// Returns the earlier state, or false for a missing track. Views are told only if the state
// changed and the cursor range is not empty.
bool CMidSong::SetTrackSelected(int index, bool on) {
  CMidTrack* t = GetTrack(index);
  if (!t) return false;
  const bool was = t->Flags() & CMidTrack::kSelected;
  t->SetFlags(on ? t->Flags() | CMidTrack::kSelected : t->Flags() & ~CMidTrack::kSelected);
  CMidDocContext* doc = MidCurrentDoc();
  if (was != on && doc && doc->cursorStart < doc->cursorEnd)
    RangeHint(index, {{doc->cursorStart, 0, doc->cursorEnd, 0}});
  return was;
}

// Selected tracks 2, 5 and 7 give 2 and 7 with a count of 3, so the range can hold unselected
// tracks. With none selected both limits are kNoTrack.
int CMidSong::GetSelectedTrackRange(int& lowest, int& highest) const {
  int n = 0;
  lowest = highest = kNoTrack;
  for (std::size_t i = 0; i < m_tracks.size(); ++i) {
    if (!m_tracks[i] || !(m_tracks[i]->Flags() & CMidTrack::kSelected)) continue;
    if (n++ == 0) lowest = static_cast<int>(i);
    highest = static_cast<int>(i);
  }
  return n;
}

}  // namespace qv::midi
