/*
 * Records edits to the current document and plays them back for undo and redo. An event's
 * JournalInsert, JournalRemove and JournalChange append records through Target, so nothing is
 * recorded without a current document that has journaling on. ReplayLastGroup pops the newest
 * group off one list, and while Replay reverses each record, the same journaling calls write the
 * inverse into the opposite list. The order of calls matters: a change is journaled before the
 * edit, a removal while the event still has its neighbours, and an insertion once the event is in
 * place.
 */
#include "midi/model/mid_journal.h"

#include <algorithm>

#include "midi/model/mid_doc_context.h"
#include "midi/model/mid_event.h"

namespace qv::midi {

namespace {

// A counter rather than a flag, so a replay nested in another does not end the outer one's state;
// each thread has its own.
thread_local int g_replaying = 0;

// The list to record into, or null when journaling is off. Without an
// explicit list, a new edit clears the redo list.
CMidJournalList* Target(CMidJournalList* list) {
  CMidDocContext* doc = MidCurrentDoc();
  // Checked before the explicit list, so with journaling off even a caller that names its list
  // records nothing.
  if (!doc || !doc->journaling) return nullptr;
  if (list) return list;
  doc->song.Redo().Clear();
  return &doc->song.Undo();
}

// The neighbour ids are read at the time of the call; Replay later uses them to put the event back
// between the same events.
std::unique_ptr<CMidJournalRecord> EventRecord(CMidJournalRecord::Kind kind, const CMidEvent& e) {
  auto r = std::make_unique<CMidJournalRecord>();
  r->kind = kind;
  r->track = e.GetTrackIndex();
  r->id = e.GetEventId(1);
  r->prevId = e.GetPrevEventId();
  r->nextId = e.GetNextEventId();
  return r;
}

}  // namespace

bool MidJournalReplaying() { return g_replaying > 0; }

// Replay sets event to null once the track has it back, so this frees only what the record still
// owns.
CMidJournalRecord::~CMidJournalRecord() {
  if (kind == kRemoved || kind == kChanged) delete event;
}

void CMidJournalList::Clear() {
  while (CMidJournalRecord* r = static_cast<CMidJournalRecord*>(m_chain.RemoveTail())) delete r;
  m_chain.Clear();
}

bool CMidJournalList::Add(std::unique_ptr<CMidJournalRecord> record) {
  if (!m_chain.AddTail(record.get())) return false;
  // Ownership passes only after the chain accepted the pointer; on failure the unique_ptr still
  // frees the record.
  record.release();
  return true;
}

// Walks back from the tail until the begin marker that balances the last end. Begin, End holds no
// content, so both records are deleted and the result is 0; Begin, Inserted, End stays and gives
// the position of End. Nested markers alone do not count as content.
EventPos CMidJournalList::CloseGroup() {
  int depth = 0;
  bool content = false;
  EventPos pos = m_chain.Tail();
  EventPos end = pos;
  int walked = 0;
  while (pos) {
    CMidJournalRecord* r = m_chain.At(pos);
    ++walked;
    if (r->kind == CMidJournalRecord::kEnd) ++depth;
    else if (r->kind == CMidJournalRecord::kBegin) --depth;
    else content = true;
    if (depth < 1) break;
    pos = m_chain.PrevOf(pos);
  }
  if (content) return end;
  for (int i = 0; i < walked; ++i) delete static_cast<CMidJournalRecord*>(m_chain.RemoveTail());
  return 0;
}

int MidJournalBeginGroup(CMidJournalList* list, std::uint16_t tag) {
  CMidJournalList* target = Target(list);
  if (!target) return 0;
  auto r = std::make_unique<CMidJournalRecord>();
  r->kind = CMidJournalRecord::kBegin;
  r->tag = tag;
  return target->Add(std::move(r)) ? 1 : 0;
}

int MidJournalEndGroup(CMidJournalList* list, std::uint16_t tag) {
  CMidJournalList* target = Target(list);
  if (!target) return 0;
  auto r = std::make_unique<CMidJournalRecord>();
  r->kind = CMidJournalRecord::kEnd;
  // The end marker has its own tag because MidJournalGroup gathers bits while the group is open;
  // ReplayLastGroup ORs the tags of all markers.
  r->tag = tag;
  if (!target->Add(std::move(r))) return 0;
  return target->CloseGroup();
}

void MidJournalSnapshot(CMidJournalList* list, std::unique_ptr<CMidSnapshot> snapshot) {
  CMidJournalList* target = Target(list);
  if (!target) return;
  auto r = std::make_unique<CMidJournalRecord>();
  // The record's track stays -1, so a snapshot has no say in the track that ReplayLastGroup
  // reports.
  r->kind = CMidJournalRecord::kSnapshot;
  r->snapshot = std::move(snapshot);
  target->Add(std::move(r));
}

void CMidEvent::JournalInsert(CMidJournalList* list) {
  CMidJournalList* target = Target(list);
  if (!target) return;
  auto r = EventRecord(CMidJournalRecord::kInserted, *this);
  r->event = this;
  target->Add(std::move(r));
}

CMidEvent* CMidEvent::JournalRemove(CMidJournalList* list) {
  CMidJournalList* target = Target(list);
  if (!target) return nullptr;
  auto r = EventRecord(CMidJournalRecord::kRemoved, *this);
  CMidJournalRecord* raw = r.get();
  if (!target->Add(std::move(r))) return nullptr;  // not recorded: the caller keeps the event
  // Set only after Add succeeded: a rejected record is destroyed, and its destructor would delete
  // the event with it.
  raw->event = this;
  return this;
}

void CMidEvent::JournalChange(CMidJournalList* list) {
  CMidJournalList* target = Target(list);
  if (!target) return;
  auto r = EventRecord(CMidJournalRecord::kChanged, *this);
  // The copy holds the state before the edit, so the call must come first. If Add fails, the
  // record's destructor frees the copy.
  r->event = Clone();
  target->Add(std::move(r));
}

// What one group's replay tells the views afterwards.
struct CMidJournalList::ReplayLists {
  std::vector<const CMidEvent*> putBack, takenOut, changed;
  std::vector<MidRect> rects;
  std::vector<int> namedTracks;
};

int CMidJournalList::Replay(CMidJournalRecord& r, CMidJournalList* opposite, ReplayLists& lists) {
  std::vector<int>& namedTracks = lists.namedTracks;
  CMidDocContext* doc = MidCurrentDoc();
  CMidTrack* track = doc ? doc->song.GetTrack(r.track) : nullptr;
  auto noteName = [&](const CMidEvent* e) {
    if (e->IsMetaType(3) && std::find(namedTracks.begin(), namedTracks.end(), r.track) == namedTracks.end())
      namedTracks.push_back(r.track);
  };
  // Prefers the old predecessor, then the old successor, and moves to the front only if there was
  // no predecessor. Neighbours no longer in use are skipped; if none fits, the event stays where
  // it is.
  auto relink = [&](CMidEvent* e) {
    auto& chain = track->Events();
    if (r.prevId && chain.IsUsed(r.prevId) && r.prevId != r.id) chain.MoveAfter(r.prevId, r.id);
    else if (r.nextId && chain.IsUsed(r.nextId) && r.nextId != r.id) chain.MoveBefore(r.nextId, r.id);
    else if (!r.prevId) chain.MoveAfter(0, r.id);
    (void)e;
  };
  switch (r.kind) {
    case CMidJournalRecord::kInserted: {
      CMidEvent* e = track ? track->GetEventById(r.id) : nullptr;
      if (!e) return 0;
      // Journaled before the detach and RemoveAt, while the neighbours can still be read. If the
      // opposite list does not take the event, it is deleted below.
      bool taken = opposite && e->JournalRemove(opposite);
      noteName(e);
      e->SetSelected(false, false, nullptr);
      e->OnDetachFromTrack(*track);
      track->Events().RemoveAt(r.id);
      if (taken) lists.takenOut.push_back(e);
      else delete e;
      return 1;
    }
    case CMidJournalRecord::kRemoved: {
      CMidEvent* e = r.event;
      // The event returns under its old id, since other records refer to events by id.
      if (!track || !track->Events().SetAt(r.id, e)) return 0;  // the record still owns and frees it
      r.event = nullptr;
      e->SetSelectionPosition(0);
      e->SetEventId(r.id);
      e->SetTrackIndex(r.track);
      // In its place first: a link indexes itself by its neighbours.
      relink(e);
      e->OnAttachToTrack(*track);
      noteName(e);
      if (opposite) {
        // Follows relink, so the new record stores the final neighbours.
        e->JournalInsert(opposite);
        lists.putBack.push_back(e);
      }
      return 1;
    }
    case CMidJournalRecord::kChanged: {
      CMidEvent* e = track ? track->GetEventById(r.id) : nullptr;
      if (!e || !r.event) return 0;
      const MidRect extent = e->GetDrawExtent();
      if (opposite) e->JournalChange(opposite);
      e->SetSelected(false, false, nullptr);
      // Detach comes before the assignment because a score link finds its page slot and system by
      // its current key, which AssignFrom replaces.
      e->OnDetachFromTrack(*track);
      bool wasSelected = r.event->IsSelected();
      e->AssignFrom(*r.event);
      delete r.event;
      r.event = nullptr;
      e->SetSelectionPosition(0);
      e->SetEventId(r.id);
      relink(e);
      e->OnAttachToTrack(*track);
      if (wasSelected) e->SetSelected(true, false, nullptr);
      noteName(e);
      if (opposite) {
        if (extent.left < extent.right && extent.bottom < extent.top) lists.rects.push_back(extent);
        lists.changed.push_back(e);
      }
      return 1;
    }
    case CMidJournalRecord::kSnapshot: {
      if (!r.snapshot) return 0;
      r.snapshot->UndoSnapshot();
      // UndoSnapshot has made the snapshot its own inverse, so the same object serves the opposite
      // list.
      if (opposite) MidJournalSnapshot(opposite, std::move(r.snapshot));
      return 1;
    }
    default:
      return 1;
  }
}

int CMidJournalList::ReplayLastGroup(CMidJournalList* opposite) {
  if (IsEmpty()) return 0;
  // Find the group and its tags.
  int depth = 0;
  std::uint16_t tag = 0;
  int groupTrack = -1;
  std::size_t records = 0;
  for (EventPos pos = m_chain.Tail(); pos; pos = m_chain.PrevOf(pos)) {
    CMidJournalRecord* r = m_chain.At(pos);
    ++records;
    if (r->kind == CMidJournalRecord::kEnd) {
      ++depth;
      tag |= r->tag;
    } else if (r->kind == CMidJournalRecord::kBegin) {
      --depth;
      tag |= r->tag;
    } else if (r->track != -1) {
      if (groupTrack == -1) groupTrack = r->track;
      else if (groupTrack != r->track) groupTrack = kNoTrack;
    }
    if (depth < 1) break;
  }
  if (opposite) MidJournalBeginGroup(opposite, tag);
  ReplayLists lists;
  // Lives until the function returns, so the view updates below also run with
  // MidJournalReplaying() true.
  struct Replaying {
    Replaying() { ++g_replaying; }
    ~Replaying() { --g_replaying; }
  } replaying;
  // Newest first, which leaves the opposite list in reverse order; replaying that list then
  // repeats the edits in their first order.
  for (std::size_t i = 0; i < records; ++i) {
    std::unique_ptr<CMidJournalRecord> r(static_cast<CMidJournalRecord*>(m_chain.RemoveTail()));
    if (!r) break;
    // The last record popped from a bracketed group is its begin marker, which needs no replay.
    if (i + 1 < records) Replay(*r, opposite, lists);
  }
  if (opposite) MidJournalEndGroup(opposite, tag);
  CMidDocContext* doc = MidCurrentDoc();
  if (doc) {
    if (tag & 1) {
      doc->UpdateSongExtent();
      doc->UpdateViews(nullptr, 17, nullptr);
    }
    // Views get a track only when all records that name one agree; a group over several tracks
    // sends kNoTrack.
    const auto groupHint = static_cast<std::int8_t>(groupTrack < 0 ? kNoTrack : groupTrack);
    auto send = [&](int code, std::vector<const CMidEvent*>& events, std::vector<MidRect>* rects) {
      if (events.empty()) return;
      CMidUpdateHint hint;
      hint.track = groupHint;
      hint.events = std::move(events);
      if (rects) {
        hint.value = static_cast<std::uint32_t>(rects->size());
        hint.valuePresent = !rects->empty();
        hint.rects = std::move(*rects);
      }
      doc->UpdateViews(nullptr, code, &hint);
    };
    send(23, lists.putBack, nullptr);
    send(22, lists.takenOut, nullptr);
    send(20, lists.changed, &lists.rects);
    for (int t : lists.namedTracks) {
      CMidUpdateHint hint;
      hint.track = static_cast<std::int8_t>(t);
      doc->UpdateViews(nullptr, 26, &hint);
    }
  }
  return 1;
}

}  // namespace qv::midi
