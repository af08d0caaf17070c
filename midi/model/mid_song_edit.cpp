// Song edits: delete, move, quantize, re-channel and rescale the selected
// notes, transpose and shift a range, clear a range, and keep notes of one
// key and channel from overlapping.

#include <algorithm>

#include "midi/model/mid_doc_context.h"
#include "midi/model/mid_time.h"

namespace qv::midi {

namespace {

// A note addressed by track and ids, so that it can be found again after
// edits that may have removed it.
struct NoteRef {
  int track;
  // The ids serve as chain positions too, since ResolveMoved passes `on` straight to
  // ResolveNoteOverlaps. Both halves are kept so that a note-on which has meanwhile been paired
  // with another end is not taken for the same note.
  EventPos on, off;
};

CMidNoteEvent* Lookup(CMidSong& song, const NoteRef& r) {
  // Each step may fail after an edit: the track may be gone, the id may no longer give a note-on,
  // or its partner may differ. All of these give null, and callers skip the note instead of
  // working on a stale pointer.
  CMidTrack* t = song.GetTrack(r.track);
  CMidNoteEvent* on = t ? MidCastToNoteEvent(t->GetEventById(r.on)) : nullptr;
  if (!on || !on->IsNoteOn() || !on->GetPartner() || on->GetPartner()->GetEventId() != r.off) return nullptr;
  return on;
}

// Resolves the overlaps of the notes that an edit moved; the notes that
// survive are returned for the update hint.
std::vector<const CMidEvent*> ResolveMoved(CMidSong& song, const std::vector<NoteRef>& notes, const void* view) {
  std::vector<const CMidEvent*> kept;
  for (const NoteRef& ref : notes) {
    // Looked up afresh for each note, because resolving an earlier one may have removed this one.
    CMidNoteEvent* on = Lookup(song, ref);
    if (!on) continue;
    // 22 means that the note itself was taken out of the track, so `on` must not be used or kept
    // after it.
    if (CMidTrack* t = song.GetTrack(ref.track); t && t->ResolveNoteOverlaps(ref.on, view) == 22) continue;
    kept.push_back(on);
  }
  return kept;
}

// The selected notes as note-on references, each once.
std::vector<NoteRef> SelectedNotes(CMidSong& song) {
  std::vector<NoteRef> notes;
  auto& sel = song.Selection();
  for (EventPos p = sel.Head(); p; p = sel.NextOf(p)) {
    // A note-off selected alone still brings in its whole note. When both halves are selected only
    // the note-on adds an entry, so no note is moved or scaled twice. Notes without an end are
    // left out, as the edits need both times.
    CMidEvent* e = sel.At(p);
    if (!e->IsNote()) continue;
    CMidEvent* on = e->IsNoteOn() ? e : e->GetPartner();
    if (!on || !on->GetPartner()) continue;
    if (e->IsNoteOff() && on->IsSelected()) continue;  // handled through its note-on
    notes.push_back({on->GetTrackIndex(), on->GetEventId(), on->GetPartner()->GetEventId()});
  }
  return notes;
}

// The events of the tracks first..last whose channel bit is in mask and
// whose absolute time lies in [from, to].
std::vector<CMidEvent*> EventsInRange(CMidSong& song, int first, int last, std::uint32_t mask, std::int64_t from,
                                      std::int64_t to) {
  std::vector<CMidEvent*> out;
  // A negative first index is raised to 0, so structure tracks are never reached from here.
  for (int i = std::max(first, 0); i <= last && i < song.TrackSlots(); ++i) {
    CMidTrack* t = song.GetTrack(i);
    if (!t) continue;
    for (EventPos p = t->Events().Head(); p; p = t->Events().NextOf(p)) {
      CMidEvent* e = t->Events().At(p);
      const std::int64_t at = e->GetAbsoluteTime();
      // Leaving early relies on the chain being in time order. Callers therefore collect the
      // events first and change times afterwards, when the order may be broken for a while.
      if (at > to) break;
      // Both ends of the range count. Channels from 16 up share bit 16 of the mask, which also
      // keeps the shift within its 32 bits.
      if (at >= from && ((mask >> std::min(e->GetChannel(), 16)) & 1u)) out.push_back(e);
    }
  }
  return out;
}

void MoveTo(CMidEvent* e, std::int64_t t, bool journal) {
  // The journal entry has to come first, while the event still holds its old time. The chain is
  // not touched here, so the caller must call Reposition afterwards.
  if (journal) e->JournalChange(nullptr);
  e->SetAbsoluteTime(t);
}

void Reposition(CMidEvent* e) {
  if (CMidTrack* t = e->GetTrack()) t->RepositionEvent(e->GetEventId());
}

// Both halves of a note whose times changed to their places in the track.
// Each half may stand in the other's way (the end, moved on already, stops
// the start's walk forward), so the start goes again once the end is placed.
void RepositionNote(CMidEvent* on, CMidEvent* off) {
  Reposition(on);
  Reposition(off);
  Reposition(on);
}

// Folds the track indices of several events into one for the update hint. Starting from -1, tracks
// 3 and 3 give 3, while 3 and 5 give kNoTrack, which then stays whatever follows.
int CommonTrack(int common, int track) { return common < 0 || common == track ? track : kNoTrack; }

// The test for a positive step keeps a zero grid step out of the rounding calls.
bool SnapActive(const CMidDocContext& doc, bool snap) { return snap && doc.snapOn && doc.snap > 0; }

// Switches journaling off for a scope (replays must not record themselves).
class JournalPause {
 public:
  explicit JournalPause(bool pause) : m_doc(pause ? MidCurrentDoc() : nullptr) {
    // As m_saved starts out false, one swap both switches journaling off and remembers the former
    // state for the destructor. Without a pause or a document m_doc is null and neither end does
    // anything.
    if (m_doc) std::swap(m_saved, m_doc->journaling);
  }
  ~JournalPause() {
    if (m_doc) m_doc->journaling = m_saved;
  }
  // A copy would restore the saved state a second time, possibly after someone else has changed
  // it.
  JournalPause(const JournalPause&) = delete;
  JournalPause& operator=(const JournalPause&) = delete;

 private:
  CMidDocContext* m_doc;
  bool m_saved = false;
};

// Undo record of a transposition or shift: replays the inverse.
class CMidShiftUndoOp : public CMidSnapshot {
 public:
  CMidShiftUndoOp(int dk, std::int64_t dt, int first, int last, std::uint32_t mask, std::int64_t from, std::int64_t to)
      : m_dk(dk), m_dt(dt), m_first(first), m_last(last), m_mask(mask), m_from(from), m_to(to) {}
  void UndoSnapshot() override {
    CMidDocContext* doc = MidCurrentDoc();
    if (!doc) return;
    // The shifted events now lie in the shifted range, so the inverse has to look for them there.
    // A shift of 100..200 by 50 is replayed over 150..250 by -50. The fields are changed in place,
    // so another call covers 100..200 by 50 again and the same record serves both directions.
    m_from = std::max<std::int64_t>(m_from + m_dt, 0);
    m_to = std::min<std::int64_t>(m_to + m_dt, kNoTime);
    m_dk = -m_dk;
    m_dt = -m_dt;
    // The last argument marks a replay, which neither journals its changes nor adds a new undo
    // record.
    doc->song.TransposeAndShift(m_dk, m_dt, m_first, m_last, m_mask, m_from, m_to, true);
  }

 private:
  int m_dk;
  std::int64_t m_dt;
  int m_first, m_last;
  std::uint32_t m_mask;
  std::int64_t m_from, m_to;
};

}  // namespace

int CMidSong::DeleteSelectedEvents(bool notify) {
  CMidDocContext* doc = MidCurrentDoc();
  if (!doc || !m_selection.Tail()) return 0;
  MidJournalGroup group;
  std::vector<const CMidEvent*> kept;
  int common = -1;
  // Takes the last entry until the chain is empty, so every pass must shorten the chain.
  while (CMidEvent* e = m_selection.TailObject()) {
    const int ti = e->GetTrackIndex();
    common = CommonTrack(common, ti);
    e->SetSelected(false, false, nullptr);
    // If deselecting left the event with a chain position, its entry is removed by hand. Otherwise
    // the loop would meet the same event again and never end.
    if (e->SelectionPosition()) {  // not where the chain says: drop the entry
      m_selection.RemoveTail();
      e->SetSelectionPosition(0);
    }
    // The journal keeps removed events; without it they are deleted here.
    if (e->RemoveFromTrack(GetTrack(ti), false, nullptr)) kept.push_back(e);
  }
  if (notify) MidNotify(nullptr, 22, common < 0 ? kNoTrack : common, std::move(kept));
  doc->SetModifiedFlag();
  return 1;
}

int CMidSong::MoveSelectedNotes(bool notify, const void* view, std::int64_t dt, int dk, bool snap) {
  CMidDocContext* doc = MidCurrentDoc();
  if (!doc || !m_selection.Tail()) return 0;
  // With both deltas zero and snapping on, this method quantizes the selected notes where they
  // stand; MidSnapTo uses it that way.
  const bool snapping = SnapActive(*doc, snap);
  std::vector<NoteRef> notes = SelectedNotes(*this);
  MidJournalGroup group;
  std::int64_t earliest = -1;
  bool timesMoved = false;
  std::vector<NoteRef> moved;
  for (const NoteRef& ref : notes) {
    CMidNoteEvent* on = Lookup(*this, ref);
    if (!on) continue;
    CMidEvent* off = on->GetPartner();
    const std::int64_t oldStart = on->OwnAbsoluteTime(), oldEnd = off->GetAbsoluteTime();
    // Start and end are held at 0 separately, so a shift past the beginning of the song shortens a
    // note: 10..50 moved by -30 becomes 0..20.
    std::int64_t start = std::max<std::int64_t>(oldStart + dt, 0);
    std::int64_t end = std::max<std::int64_t>(oldEnd + dt, 0);
    if (snapping) {
      start = doc->SnapTimeInMeasure(start);
      // The end is first pushed to at least one step after the snapped start and then rounded on a
      // grid counted from that start. With a step of 24, a start at 48 and an end at 60, the value
      // that gets rounded is 72, so a short note does not collapse.
      end = MidTicksToGrid(std::max<std::int64_t>(end, start + doc->snap), start, doc->snap);
    }
    // Keys stay inside the MIDI range whatever the caller asks.
    const int key = std::clamp(on->GetKey() + dk, 0, 127);
    // Taken before the unchanged notes are skipped, so the cursor goes to the first selected note
    // even if that note did not move.
    if (earliest < 0 || start < earliest) earliest = start;
    if (start == oldStart && end == oldEnd && key == on->GetKey()) continue;
    timesMoved = timesMoved || start != oldStart || end != oldEnd;
    // Both halves are recorded before either is changed, so that undo gets back the old times and
    // keys of the whole note.
    on->JournalChange(nullptr);
    off->JournalChange(nullptr);
    on->SetAbsoluteTime(start);
    off->SetAbsoluteTime(end);
    on->SetKey(key);
    // The note-off must carry the same key as its note-on, because the overlap search compares the
    // key of both kinds of event.
    off->SetKey(key);
    RepositionNote(on, off);
    moved.push_back(ref);
  }
  // Overlaps wait until every note has moved. Take 0..10 and 10..20 of one key, both moved by 5:
  // resolving the first at once would cut the second to 15..20, and its own move would then give
  // 20..25 instead of 15..25.
  std::vector<const CMidEvent*> changed = ResolveMoved(*this, moved, view);
  if (earliest >= 0) SelectRange(earliest, earliest, kAllEvents);
  // Hint 20 tells the views that times changed, 19 that only keys did.
  if (notify && !moved.empty()) MidNotify(view, timesMoved ? 20 : 19, kNoTrack, std::move(changed));
  if (!moved.empty()) doc->SetModifiedFlag();
  return 1;
}

int CMidSong::ScaleSelectedNotes(bool notify, const void* view, int velocityPercent, int durationPercent,
                                 ScaleAnchor anchor, bool snap) {
  CMidDocContext* doc = MidCurrentDoc();
  if (!doc || !m_selection.Tail()) return 0;
  const bool snapping = SnapActive(*doc, snap);
  std::vector<NoteRef> notes = SelectedNotes(*this);
  MidJournalGroup group;
  std::int64_t lo = -1, hi = -1;
  bool timesMoved = false;
  std::vector<NoteRef> changedRefs;
  // Integer percentage held to 1..127, since a note-on with velocity 0 means a note-off in MIDI.
  // At 150 percent 100 becomes 127, and at 50 percent 1 stays 1.
  auto scaled = [&](int v) { return std::clamp(v * velocityPercent / 100, 1, 127); };
  for (const NoteRef& ref : notes) {
    CMidNoteEvent* on = Lookup(*this, ref);
    if (!on) continue;
    CMidEvent* off = on->GetPartner();
    const std::int64_t s = on->OwnAbsoluteTime(), e = off->GetAbsoluteTime();
    std::int64_t start = s, end = e;
    if (durationPercent != 100) {
      // A note at 100..200 scaled to 50 percent has length 50. It becomes 100..150 with the Start
      // anchor, 125..175 with Centre and 150..200 with End.
      const std::int64_t len = (e - s) * durationPercent / 100;
      if (anchor == ScaleAnchor::Centre) start = (e - len + s) / 2;
      else if (anchor == ScaleAnchor::End) start = e - len;
      // A start held at 0 keeps the new length unless the anchor is End. Centred at 400 percent,
      // 100..200 would start at -50 and becomes 0..400; with End the end stays put and the note
      // comes out shorter.
      start = std::max<std::int64_t>(start, 0);
      end = anchor == ScaleAnchor::End ? e : start + len;
      if (snapping) {
        start = doc->SnapTimeInMeasure(start);
        end = doc->SnapTimeInMeasure(end);
      }
      // Scaling or snapping can bring both ends to one tick, and the overlap pass removes notes
      // without length. Such a note is given one snap step, or one tick without snapping.
      if (end - start < 1) end = start + (snapping ? doc->snap : 1);
    }
    const bool spanChanged = start != s || end != e;
    if (!spanChanged && velocityPercent == 100) continue;
    on->JournalChange(nullptr);
    off->JournalChange(nullptr);
    on->SetAbsoluteTime(start);
    off->SetAbsoluteTime(end);
    on->SetVelocity(scaled(on->GetVelocity()));
    off->SetVelocity(scaled(off->GetVelocity()));
    if (spanChanged) {
      timesMoved = true;
      // Only notes whose span changed count towards lo and hi, and -1 stands for none yet. A pure
      // velocity change therefore leaves the cursor alone.
      lo = lo < 0 ? start : std::min(lo, start);
      hi = std::max(hi, end);
      RepositionNote(on, off);
    }
    changedRefs.push_back(ref);
  }
  std::vector<const CMidEvent*> changed = ResolveMoved(*this, changedRefs, view);
  if (timesMoved) {
    std::int64_t from = doc->cursorStart, to = doc->cursorEnd;
    // Without a time range the cursor goes to the earliest changed start. An existing range
    // changes only at an end which a scaled note now passes.
    if (to <= from) {
      from = to = doc->SnapTimeInMeasure(lo);
    } else {
      if (lo < from) from = doc->SnapTimeInMeasure(lo);
      if (hi > to) to = doc->SnapTimeInMeasure(hi, true);
    }
    if (from != doc->cursorStart || to != doc->cursorEnd) SelectRange(from, to, kAllEvents);
  }
  if (notify && !changedRefs.empty()) MidNotify(view, timesMoved ? 20 : 19, kNoTrack, std::move(changed));
  if (!changedRefs.empty()) doc->SetModifiedFlag();
  return 1;
}

void CMidSong::TransposeAndShift(int dk, std::int64_t dt, int first, int last, std::uint32_t mask, std::int64_t from,
                                 std::int64_t to, bool replaying) {
  CMidDocContext* doc = MidCurrentDoc();
  if (!doc || (dk == 0 && dt == 0)) return;
  // A replay must not record itself, as the record being replayed already holds what is needed to
  // go back.
  JournalPause pause(replaying);
  MidJournalGroup group(1);
  // When the range reaches the end of the song, the length follows the shift: a length of 960 with
  // a shift of 96 becomes 1056.
  if (MidGetSongLength() <= to) MidSetSongLength(MidGetSongLength() + dt, true, false, nullptr);
  // Collected before any change, because the loop below alters times without moving the events,
  // and the chain is out of order until they are repositioned.
  std::vector<CMidEvent*> events = EventsInRange(*this, first, last, mask, from, to);
  std::vector<CMidEvent*> moved;
  for (CMidEvent* e : events) {
    // An event with a start partner gets its key from that partner's pass through the inner loop,
    // so the halves of a note never part, even if one lies outside the range. Key 105 raised by 12
    // is held at 108, and lowering that by 12 gives 96, hence the journal entry. Events with key 0
    // are not transposed.
    if (dk != 0 && e->GetKey() != 0 && !e->GetStartPartner()) {
      // Clamped keys cannot be found again by transposing back: the journal
      // keeps the old ones.
      const int key = std::clamp(e->GetKey() + dk, 12, 108);
      for (CMidEvent* x : {e, e->GetEndPartner()}) {
        if (!x) continue;
        if (!replaying) x->JournalChange(nullptr);
        x->SetKey(key);
      }
    }
    if (dt == 0) continue;
    const std::int64_t t = e->GetAbsoluteTime();
    CMidEvent* partner = e->GetPartner();
    if (dt > 0 && partner && static_cast<std::int64_t>(partner->GetAbsoluteTime()) < from) {
      // A note that starts before the insertion point ends there.
      MoveTo(e, from, !replaying);
      moved.push_back(e);
      continue;
    }
    if (CMidEvent* end = e->GetEndPartner(); end && static_cast<std::int64_t>(end->GetAbsoluteTime()) > to) {
      MoveTo(end, to, !replaying);
      moved.push_back(end);
    }
    e->SetAbsoluteTime(t + dt);
    moved.push_back(e);
  }
  // Later events first, so that a shift forward never passes an unmoved one.
  if (dt > 0) std::reverse(moved.begin(), moved.end());
  for (CMidEvent* e : moved) Reposition(e);
  CMidUpdateHint rec;
  rec.track = static_cast<std::int8_t>(first == last ? first : kNoTrack);
  // The first tick the views have to refresh: for a range from 100 it is 70 after a shift of -30,
  // and 100 after a shift of 50.
  rec.value = static_cast<std::uint32_t>(std::clamp<std::int64_t>(std::min(from, from + dt), 0, kNoTime));
  rec.valuePresent = true;
  doc->UpdateViews(nullptr, 27, &rec);
  // The plain shift is not journalled event by event; this one record stands for it. Changed keys
  // and cut ends were journalled singly above, because the inverse arithmetic cannot restore them.
  if (!replaying) MidJournalSnapshot(nullptr, std::make_unique<CMidShiftUndoOp>(dk, dt, first, last, mask, from, to));
  doc->SetModifiedFlag();
}

void CMidSong::ClearTimeRange(int first, int last, std::uint32_t mask, std::int64_t from, std::int64_t to,
                              bool notify) {
  CMidDocContext* doc = MidCurrentDoc();
  // An empty or reversed range leaves the song untouched and unmodified.
  if (!doc || from >= to) return;
  MidJournalGroup group;
  std::vector<CMidEvent*> doomed;
  for (CMidEvent* e : EventsInRange(*this, first, last, mask, from, to)) {
    CMidEvent* moved = nullptr;
    // Notes crossing an edge are trimmed, not removed. For the range 100..200, a note at 80..150
    // now ends at 100, one at 150..260 now starts at 200, and one at 120..180 is removed through
    // its note-on.
    if (CMidEvent* on = e->GetStartPartner(); on && static_cast<std::int64_t>(on->GetAbsoluteTime()) < from) {
      MoveTo(e, from, true);
      moved = e;
    } else if (CMidEvent* off = e->GetEndPartner(); off && static_cast<std::int64_t>(off->GetAbsoluteTime()) > to) {
      MoveTo(e, to, true);
      moved = e;
    } else if (e->IsEndOfTrack()) {
      // The end of track is never removed. If it lies in the range, it is pulled back to where the
      // cleared part begins.
      MoveTo(e, from, true);
      moved = e;
    } else if (!e->IsNoteOff()) {
      // Only noted here, since the loop still holds pointers to later events, among them possibly
      // the partners of this one. Removal waits until the walk is over.
      doomed.push_back(e);
    }
    if (moved) {
      Reposition(moved);
      if (notify) MidNotify(nullptr, 20, moved->GetTrackIndex(), {moved});
    }
  }
  for (CMidEvent* e : doomed) {
    e->SetSelected(false, false, nullptr);
    e->RemoveFromTrack(e->GetTrack(), false, nullptr);
  }
  if (notify) {
    CMidUpdateHint rec;
    rec.track = static_cast<std::int8_t>(first == last ? first : kNoTrack);
    rec.value = static_cast<std::uint32_t>(from);
    rec.valuePresent = true;
    doc->UpdateViews(nullptr, 18, &rec);
  }
  doc->SetModifiedFlag();
}

void CMidSong::ResolveAllNoteOverlaps() {
  MidJournalGroup group;
  for (int i = GetFirstTrackIndex(); i != kNoTrack; i = GetNextTrackIndex(i)) {
    // Must come before the overlap pass, which removes a note-on that has no end.
    GetTrack(i)->EndUnpairedNotes();
    GetTrack(i)->ResolveAllNoteOverlaps(nullptr);
  }
}

void CMidTrack::EndUnpairedNotes() {
  CMidDocContext* doc = MidCurrentDoc();
  if (!doc) return;
  const std::int64_t length = MidUnpairedNoteLength(doc->wholeNoteTicks);
  // The ids are gathered first, because the loop below inserts note-offs into the same chain.
  std::vector<EventPos> open;
  for (EventPos p = m_events.Head(); p; p = m_events.NextOf(p))
    if (m_events.At(p)->IsNoteOn() && !m_events.At(p)->GetPartner()) open.push_back(p);
  for (const EventPos id : open) {
    const CMidEvent* on = m_events.At(id);
    const int key = on->GetKey(), channel = on->GetChannel();
    const std::int64_t start = on->GetAbsoluteTime();
    // The note gets the default length unless its key starts again sooner on the same channel.
    // With a length of 96 and a start at 0, a repeat at 48 ends it at 48, while one at 120 leaves
    // it at 96.
    std::int64_t end = start + length;
    for (EventPos p = m_events.NextOf(id); p; p = m_events.NextOf(p)) {
      const CMidEvent* e = m_events.At(p);
      const std::int64_t t = e->GetAbsoluteTime();
      if (t >= end) break;
      if (e->IsNoteOn() && e->GetKey() == key && e->GetChannel() == channel) {
        end = t;
        break;
      }
    }
    CMidNoteEvent off(false, channel, key, 0);
    off.SetTime(static_cast<std::uint32_t>(end));
    // Put in just after its note-on, which it pairs with, then moved to its
    // time; undo gives the note-on back without it.
    m_events.At(id)->JournalChange(nullptr);
    const EventPos pos = off.AttachToTrack(*this, true, id);
    // A zero position means that nothing was attached. From here on the event in the track is
    // reached through `pos`, not through the local `off`.
    if (!pos) continue;
    m_events.At(pos)->JournalInsert(nullptr);
    RepositionEvent(pos);
  }
}

// ------------------------------------------------------------------ overlaps

int CMidTrack::ResolveNoteOverlaps(EventPos position, const void* sender) {
  // The note at `position`, called B, wins over other notes of its key and channel, called A,
  // which are cut, split or removed. Returns 0 if no note was changed, 19 if others were, and 22
  // if B itself was removed for having no end or no length. Raw event mode switches all this off.
  CMidDocContext* doc = MidCurrentDoc();
  if (!doc || doc->rawEventMode) return 0;
  CMidNoteEvent* b = MidCastToNoteEvent(m_events.At(position));
  if (!b || !b->IsNoteOn()) return 0;
  CMidEvent* bOff = b->GetPartner();
  const std::int64_t bs = b->OwnAbsoluteTime();
  if (!bOff || static_cast<std::int64_t>(bOff->GetAbsoluteTime()) == bs) {
    b->SetSelected(false, false, nullptr);
    b->RemoveFromTrack(this, false, nullptr);
    doc->SetModifiedFlag();
    MidNotify(sender, 22, m_index);
    // Leave at once, since b may have been deleted by the removal and must not be touched again.
    return 22;
  }
  const std::int64_t be = bOff->GetAbsoluteTime();
  const int key = b->GetKey(), channel = b->GetChannel();
  auto sameNote = [&](CMidEvent* e) {
    return e->IsNote() && e->GetKey() == key && e->GetChannel() == channel && e != b && e != bOff;
  };
  // Earlier note-ons of B's tick may sit before it in the chain.
  EventPos start = position;
  for (EventPos p = m_events.PrevOf(position); p; p = m_events.PrevOf(p)) {
    CMidEvent* e = m_events.At(p);
    if (static_cast<std::int64_t>(e->GetAbsoluteTime()) != bs) break;
    if (sameNote(e) && e->IsNoteOn()) start = p;
  }
  std::vector<CMidNoteEvent*> others;
  // A note that began before B is found through its note-off. With B at 100..200 and A at 50..300,
  // the walk meets A's end at 300, adds A and stops. The stop test comes after the add and looks
  // only at events of this key and channel, so the first one at or past B's end still counts.
  for (EventPos p = start; p; p = m_events.NextOf(p)) {
    CMidEvent* e = m_events.At(p);
    if (!sameNote(e)) continue;
    auto* on = MidCastToNoteEvent(e->IsNoteOn() ? e : e->GetPartner());
    if (on && on->GetPartner() && std::find(others.begin(), others.end(), on) == others.end()) others.push_back(on);
    if (static_cast<std::int64_t>(e->GetAbsoluteTime()) >= be) break;
  }
  // Where one note ends and the next of its key starts at one tick, the end
  // goes first in the track, as in a file: a note-on while the key still
  // sounds would be read as a repeat of it and dropped.
  auto endFirst = [this](CMidEvent* off, CMidEvent* on) {
    const std::uint32_t t = on->GetAbsoluteTime();
    if (off->GetAbsoluteTime() != t) return;
    // The walk goes forward from the note-on and stays within its tick. An end that already stands
    // before the note-on is not met, so nothing is journalled or moved.
    for (EventPos p = m_events.NextOf(on->GetEventId()); p; p = m_events.NextOf(p)) {
      if (m_events.At(p)->GetAbsoluteTime() != t) return;
      if (m_events.At(p) != off) continue;
      off->JournalChange(nullptr);
      m_events.MoveBefore(on->GetEventId(), p);
      return;
    }
  };
  int result = 0;
  for (CMidNoteEvent* a : others) {
    CMidEvent* aOff = a->GetPartner();
    // Both times are copied before any change; the split needs A's old end after aOff has been
    // moved.
    const std::int64_t as = a->OwnAbsoluteTime(), ae = aOff->GetAbsoluteTime();
    if (as < bs && bs < ae) {
      if (be < ae) {
        // Split A around B: its first part ends where B starts, the rest
        // starts where B ends.
        aOff->JournalChange(nullptr);
        aOff->SetAbsoluteTime(bs);
        RepositionEvent(aOff->GetEventId());
        endFirst(aOff, b);
        // With B at 100..200, A at 50..300 becomes 50..100 plus a new note at 200..300. The new
        // note takes over A's velocities, and its length is the old end less B's end, here 100.
        CMidNoteEvent rest(true, channel, key, a->GetVelocity());
        rest.SetTime(static_cast<std::uint32_t>(be));
        rest.SetOffVelocity(aOff->GetVelocity());
        const EventPos restId =
            rest.InsertIntoTrack(*this, false, false, 0, false, false, false, static_cast<std::uint32_t>(ae - be));
        if (CMidEvent* restOn = restId ? m_events.At(restId) : nullptr) endFirst(bOff, restOn);
        MidNotify(sender, 23, m_index, {a});
      } else {
        // A at 50..150, or ending exactly with B, just stops at 100 where B starts.
        aOff->JournalChange(nullptr);
        aOff->SetAbsoluteTime(bs);
        RepositionEvent(aOff->GetEventId());
        endFirst(aOff, b);
        MidNotify(sender, 20, m_index, {a});
      }
      result = 19;
    } else if (as >= bs && as < be) {
      if (ae > be) {
        // A at 150..300 loses its beginning and now starts at 200, where B ends.
        a->JournalChange(nullptr);
        a->SetAbsoluteTime(be);
        RepositionEvent(a->GetEventId());
        endFirst(bOff, a);
        MidNotify(sender, 20, m_index, {a});
      } else {
        // A lies wholly within B, the same span included, so nothing of it would be left to sound.
        a->SetSelected(false, false, nullptr);
        a->RemoveFromTrack(this, false, nullptr);
        MidNotify(sender, 22, m_index);
      }
      result = 19;
    } else if (ae == bs) {
      endFirst(aOff, b);  // a note just before: untouched
    } else if (as == be) {
      endFirst(bOff, a);  // and just after
    }
  }
  if (result) doc->SetModifiedFlag();
  return result;
}

void CMidTrack::ResolveAllNoteOverlaps(const void* sender) {
  // Gathered first, because resolving one note may remove, move or add others in the chain being
  // walked.
  std::vector<std::pair<EventPos, CMidEvent*>> ons;
  for (EventPos p = m_events.Head(); p; p = m_events.NextOf(p))
    if (m_events.At(p)->IsNoteOn()) ons.emplace_back(p, m_events.At(p));
  // An entry counts only while its id still gives the same event. Notes are taken in their
  // original order, so the earlier one keeps its length: 0..100 and 50..150 become 0..100 and
  // 100..150.
  for (auto& [pos, e] : ons)
    if (m_events.At(pos) == e && e->IsNoteOn()) ResolveNoteOverlaps(pos, sender);
}

// --------------------------------------------------------------------- snap

void MidSnapTo(int divisions) {
  CMidDocContext* doc = MidCurrentDoc();
  if (!doc) return;
  // Zero or less only switches snapping off; the step and the notes stay as they are.
  if (divisions <= 0) {
    doc->snapOn = false;
    return;
  }
  // The step is a whole note divided by `divisions`, rounded down: 384 ticks by 16 give 24. The
  // lower limit of 1 keeps a very fine division from giving a zero step.
  MidSetSnap(std::max<std::uint32_t>(doc->wholeNoteTicks / static_cast<std::uint32_t>(divisions), 1));
  // Must be set before the move below, which snaps only while the document's snapping is on.
  doc->snapOn = true;
  doc->song.MoveSelectedNotes(true, nullptr, 0, 0, true);
}

}  // namespace qv::midi
