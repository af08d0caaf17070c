#pragma once

// The hit areas the piano roll registers for the events of a track: a note
// is moved and its end dragged, a program change's marker moves in time.
// Each finds its event again by id when used: it may have gone meanwhile.

#include <cstdint>
#include <memory>

#include "midi/model/mid_track.h"
#include "midi/views/graphic_items.h"

namespace qv::midviews {

class CMidLayoutView;

// The key range shown for a track without notes.
constexpr int kNoNotesLow = 51, kNoNotesHigh = 68;

std::unique_ptr<CMidGraphicItem> MakeNoteItem(CMidLayoutView& view, int track, midi::EventPos id);
std::unique_ptr<CMidGraphicItem> MakeProgramItem(CMidLayoutView& view, int track, midi::EventPos id);
// The note of a note's item; null for other items and for a note that went.
midi::CMidNoteEvent* NoteOfItem(CMidGraphicItem& item);

// Every note of a track as (on event, its id, start, end, key). A tied
// chain is one note, from its first note-on to its last note-off.
template <class F>
void ForEachNote(const midi::CMidTrack& t, F&& f) {
  const auto& events = t.Events();
  for (midi::EventPos p = events.Head(); p; p = events.NextOf(p)) {
    midi::CMidEvent* e = events.At(p);
    if (!e->IsNoteOn()) continue;
    const midi::CMidEvent* off = e->GetPartner();
    if (!off) continue;
    if (const midi::CMidNoteEvent* n = midi::MidCastToNoteEvent(e); n && n->IsTied() && n->GetTiedNote(0)) continue;
    f(*e, p, std::int64_t{e->GetAbsoluteTime()}, std::int64_t{off->GetAbsoluteTime()}, e->GetKey());
  }
}

}  // namespace qv::midviews
