/*
 * Carries MIDI events through their life in a track's chain: placing clones in time order,
 * overwriting equal ones, pairing notes, selecting, removing, and packing play messages. The chain
 * position returned by an insertion is stored as the event's id, and neighbour searches, twin
 * searches and removal start from it. The song, the selection, the cursor and the views are
 * reached through MidCurrentDoc(), so the result of many calls depends on which document is
 * current. Where a change is journaled, the journal call comes before the fields are altered, so
 * that it sees the former state. Notes build on the base methods by handling two linked events as
 * one, and tied notes are resolved by searching the chain rather than by stored pointers.
 */
#include "midi/model/mid_event.h"

#include <algorithm>
#include <cstdio>
#include <typeinfo>

#include "midi/model/mid_doc_context.h"
#include "midi/model/mid_journal.h"
#include "midi/model/mid_score_link.h"
#include "midi/model/mid_strings.h"
#include "midi/model/mid_time.h"
#include "midi/model/mid_track.h"

namespace qv::midi {

namespace {

CMidSong* CurrentSong() {
  CMidDocContext* doc = MidCurrentDoc();
  return doc ? &doc->song : nullptr;
}

void MarkModified() {
  if (CMidDocContext* doc = MidCurrentDoc()) doc->SetModifiedFlag();
}

// The record is a local, so it and its event list last only as long as the UpdateViews call. A
// null event gives an empty list, which InsertIntoTrack uses when its walk ran off the chain.
void SendHint(int hint, const void* sender, int track, const CMidEvent* e, const CMidEvent* partner = nullptr) {
  CMidDocContext* doc = MidCurrentDoc();
  if (!doc) return;
  CMidUpdateHint rec;
  rec.track = static_cast<std::int8_t>(track);
  if (e) rec.events.push_back(e);
  if (partner) rec.events.push_back(partner);
  doc->UpdateViews(sender, hint, &rec);
}

// Takes an event out of its track without journal or notification and
// deletes it (reading and pairing clean-up).
void DiscardFromTrack(CMidTrack& track, CMidEvent* e) {
  // The detach hook runs while the event is still in the chain and its channel is intact, because
  // a note-on gives back its channel use there. The id must be read before the delete.
  e->OnDetachFromTrack(track);
  track.Events().RemoveAt(e->GetEventId());
  delete e;
}

}  // namespace

// ---------------------------------------------------------------- CMidEvent

EventPos CMidEvent::GetEventId(int) const { return m_id; }

// Needs a parent; GetBaseTime checks for one. An own base time overrides the sum taken from the
// parent. Otherwise a parent with base 480 and time 240 gives its children base 720, and a child
// with m_time 10 sounds at 730.
std::uint32_t CMidEvent::BaseTimeUnderParent() const {
  std::uint32_t own = GetOwnBaseTime();
  if (own != kNoTime) return own;
  return m_parent->GetBaseTime() + m_parent->m_time;
}

// The subtraction is unsigned and may wrap, which lets an event lie before its parent's time: base
// 960 and t 480 store 2^32 - 480, and adding the base gives 480 again. The event keeps its place
// in the chain, so a caller that breaks the time order must reposition it, as SetDuration does.
void CMidEvent::SetAbsoluteTime(std::int64_t t) {
  if (t < 0) t = 0;
  if (t > 0x7FFFFFFE) t = 0x7FFFFFFE;
  m_time = static_cast<std::uint32_t>(t) - GetBaseTime();
  if (MidCurrentDoc() && t > MidGetSongLength()) MidSetSongLength(t, true, true, nullptr);
}

// Sums the offsets up the parent chain in 16-bit wrapping arithmetic. That lets kNoScoreOffset
// survive any base: under a base of 10, 0xFFFF is stored as 0xFFF5 and reads back as 0xFFFF.
std::uint16_t CMidEvent::GetBaseOffset() const {
  if (!m_parent) return 0;
  return static_cast<std::uint16_t>(m_parent->GetBaseOffset() + m_parent->m_scoreOffset);
}

void CMidEvent::SetParent(CMidEvent* parent, bool journal, bool keepAbsolute) {
  if (parent == m_parent) return;
  if (journal) JournalChange(nullptr);
  // Both absolute values have to be taken under the old parent. Without keepAbsolute the relative
  // time and offset stay as they are, so the event shifts by the difference between the two bases.
  std::uint32_t abs = GetAbsoluteTime();
  std::uint16_t off = GetAbsoluteOffset();
  m_parent = parent;
  if (keepAbsolute) {
    m_time = abs - GetBaseTime();
    SetAbsoluteOffset(off);
  }
}

// Folds the parent's base into m_time, so the event keeps its absolute time once the parent is
// gone. The track index and id stay. The selection position is cleared in this object alone,
// without touching the song's selection chain, which suits copies that were never selected
// themselves.
void CMidEvent::ResetLinks() {
  m_selPos = 0;
  if (m_parent) {
    std::uint32_t abs = GetAbsoluteTime();
    m_parent = nullptr;
    m_time = abs;
  }
  m_scoreOffset = 0;
}

void CMidEvent::CopyLinksTo(CMidEvent& other) const {
  other.m_track = m_track;
  other.m_id = m_id;
  other.m_selPos = m_selPos;
  other.m_parent = m_parent;
  // The copy's m_scoreOffset holds an absolute offset here, not the usual relative one.
  // RestoreLinksFrom reads it that way, so the two methods must be used as a pair.
  other.m_scoreOffset = GetAbsoluteOffset();
}

// Puts an event back in its place after AssignFrom has overwritten its links with those of the
// template. The time is not restored: the new one is kept and only re-expressed under the old
// parent. A parentless template at 1000 restored under a base of 960 ends with m_time 40.
void CMidEvent::RestoreLinksFrom(const CMidEvent& saved) {
  m_track = saved.m_track;
  m_id = saved.m_id;
  m_selPos = saved.m_selPos;
  m_scoreOffset = saved.m_scoreOffset;
  if (saved.m_parent != m_parent) {
    std::uint32_t abs = GetAbsoluteTime();
    std::uint16_t off = m_scoreOffset;
    m_parent = saved.m_parent;
    m_time = abs - GetBaseTime();
    SetAbsoluteOffset(off);
  } else {
    SetAbsoluteOffset(saved.m_scoreOffset);
  }
}

// The track is found by index in the current document's song, not by a stored pointer, so the
// answer is null without a document.
CMidTrack* CMidEvent::GetTrack() const {
  CMidSong* song = CurrentSong();
  return song && m_track != kNoTrack ? song->GetTrack(m_track) : nullptr;
}

EventPos CMidEvent::GetNextEventId() const {
  CMidTrack* t = GetTrack();
  return t ? t->Events().NextOf(m_id) : 0;
}

EventPos CMidEvent::GetPrevEventId() const {
  CMidTrack* t = GetTrack();
  return t ? t->Events().PrevOf(m_id) : 0;
}

// Adds a bare clone: no time ordering, journal entry, selection or hint, so the caller must name
// the right place.
EventPos CMidEvent::AttachToTrack(CMidTrack& track, bool after, EventPos position) const {
  CMidEvent* clone = Clone();
  clone->m_selPos = 0;
  auto& chain = track.Events();
  EventPos pos;
  // Without a position the flag is read against a missing neighbour: after nothing is the head,
  // before nothing is the tail.
  if (position == 0 || position == kNoPosition) pos = after ? chain.AddHead(clone) : chain.AddTail(clone);
  else pos = after ? chain.InsertAfter(position, clone) : chain.InsertBefore(position, clone);
  if (!pos) {
    delete clone;
    return 0;
  }
  clone->m_id = pos;
  clone->m_track = static_cast<std::int8_t>(track.Index());
  clone->OnAttachToTrack(track);
  return pos;
}

// Walks the chain to the tick of this event and either overwrites a matching event there or
// inserts a clone. The direction decides the order within a tick: with events at 0, 480, 480 and
// 960, a new one at 480 goes before the first 480 when walking forward and after the second when
// walking backward. A start id limits the walk to the events beyond it, so it must not lie past
// the right place.
EventPos CMidEvent::InsertIntoTrack(CMidTrack& track, bool forward, bool replace, EventPos startId, bool notifyRemoved,
                                    bool select, bool notify, std::uint32_t) {
  CMidSong* song = CurrentSong();
  if (select && song) song->ClearSelection(nullptr);
  auto& chain = track.Events();
  // An end-of-track event takes part with kNoTime instead of its real time, here and in timeOf
  // below, and so leaves the song length alone.
  const std::uint32_t t = IsEndOfTrack() ? kNoTime : GetAbsoluteTime();
  // Keeps a closing end-of-track from preceding the new event: with the end at 1920, inserting at
  // 2000 moves it to 2000.
  if (CMidEvent* tail = chain.TailObject();
      tail && tail->IsEndOfTrack() && !IsEndOfTrack() && tail->GetAbsoluteTime() <= t)
    tail->SetAbsoluteTime(t);
  if (t != kNoTime && MidCurrentDoc() && MidGetSongLength() < static_cast<std::int64_t>(t))
    MidSetSongLength(t, false, true, nullptr);

  auto timeOf = [](const CMidEvent* e) { return e->IsEndOfTrack() ? kNoTime : e->GetAbsoluteTime(); };
  EventPos point = 0, match = 0;
  // Stays false when the walk runs off the chain; hint 23 then goes out without an event.
  bool endedOnEvent = false;
  const bool fromEnd = startId == 0 || startId == kNoPosition;
  EventPos pos =
      forward ? (fromEnd ? chain.Head() : chain.NextOf(startId)) : (fromEnd ? chain.Tail() : chain.PrevOf(startId));
  while (pos) {
    CMidEvent* e = chain.At(pos);
    EventPos following = forward ? chain.NextOf(pos) : chain.PrevOf(pos);
    std::uint32_t et = timeOf(e);
    if (forward ? et < t : et > t) {
      pos = following;
      continue;
    }
    // The first event that is not skipped marks the insertion point: the clone goes before it
    // walking forward, after it walking backward.
    if (!point) point = pos;
    // A link of this time going backward heads the events after it: what
    // lies before it belongs to an earlier structure and is not replaced.
    if (et != t || (!forward && replace && e->Kind() == kKindScoreNoteLink)) {
      endedOnEvent = true;
      break;
    }
    // AssignFrom casts the source to its own class, so the exact types must agree as well as the
    // contents. Classes that keep the base Matches, notes among them, do not match and are
    // inserted as additional events.
    if (e->Matches(*this) && typeid(*e) == typeid(*this)) {
      // With several matches at one tick, the one found earlier is removed through the journal and
      // the latest one stays to be overwritten. The removed position lies behind the walk, so the
      // saved following position remains usable.
      if (replace && match) {
        CMidEvent* old = chain.At(match);
        if (point == match) point = pos;
        old->RemoveFromTrack(&track, notifyRemoved, nullptr);
      }
      match = pos;
      if (!replace) {
        endedOnEvent = true;
        break;
      }
    } else if (!replace) {
      endedOnEvent = true;
      break;
    }
    pos = following;
  }

  // Overwriting in place keeps the id, parent and selection, so positions held elsewhere stay
  // valid. The detach must come before the assignment and the attach after it, since they act on
  // the old and the new contents respectively. The links go through a temporary clone because
  // AssignFrom copies every field.
  if (replace && match) {
    CMidEvent* e = chain.At(match);
    e->OnDetachFromTrack(track);
    e->JournalChange(nullptr);
    CMidEvent* saved = e->Clone();
    e->CopyLinksTo(*saved);
    e->AssignFrom(*this);
    e->RestoreLinksFrom(*saved);
    delete saved;
    e->m_track = static_cast<std::int8_t>(track.Index());
    e->OnAttachToTrack(track);
    if (select) e->SetSelected(true, false, nullptr);
    MarkModified();
    if (notify) SendHint(19, nullptr, track.Index(), e);
    return match;
  }

  CMidEvent* clone = Clone();
  clone->m_selPos = 0;
  clone->m_id = 0;
  EventPos id;
  if (forward) id = point ? chain.InsertBefore(point, clone) : chain.AddTail(clone);
  else id = point ? chain.InsertAfter(point, clone) : chain.AddHead(clone);
  if (!id) {
    delete clone;
    return 0;
  }
  clone->m_id = id;
  clone->m_track = static_cast<std::int8_t>(track.Index());
  // Recorded before what attaching changes, so undo takes that back first.
  clone->JournalInsert(nullptr);
  clone->OnAttachToTrack(track);
  if (select) clone->SetSelected(true, false, nullptr);
  MarkModified();
  if (notify) SendHint(23, nullptr, track.Index(), endedOnEvent ? clone : nullptr);
  return id;
}

// Consumes the object: after a result of 0 the pointer is dead. An event that is not found at its
// id in the track is treated as a loose object and simply deleted.
int CMidEvent::RemoveFromTrack(CMidTrack* track, bool notify, const void* sender) {
  if (!track) track = GetTrack();
  if (!track || m_id == 0 || track->GetEventById(m_id) != this) {
    delete this;
    return 0;
  }
  // A non-null result means the journal has taken ownership. The hint below is sent once the event
  // has left the chain but before it can be deleted, so views can still read it.
  CMidEvent* kept = JournalRemove(nullptr);
  SetSelected(false, false, nullptr);
  OnDetachFromTrack(*track);
  track->Events().RemoveAt(m_id);
  if (notify) SendHint(22, sender, track->Index(), this);
  MarkModified();
  if (kept) return 1;
  delete this;
  return 0;
}

// Looks only at later events in the chain and stops at the first different time, so it depends on
// the time order. With all set it gives the last match of the tick, otherwise the nearest one.
const CMidEvent* CMidEvent::FindTwinAtSameTime(bool all) const {
  CMidTrack* track = GetTrack();
  if (!track) return nullptr;
  auto& chain = track->Events();
  const CMidEvent* result = nullptr;
  for (EventPos pos = chain.NextOf(m_id); pos; pos = chain.NextOf(pos)) {
    CMidEvent* e = chain.At(pos);
    if (e->GetAbsoluteTime() != GetAbsoluteTime()) break;
    if (e->Matches(*this)) {
      result = e;
      if (!all) break;
    }
  }
  return result;
}

int CMidEvent::SetSelected(bool select, bool notify, const void* sender) {
  CMidDocContext* doc = MidCurrentDoc();
  if (!doc) return 0;
  CMidSong& song = doc->song;
  if (select && !m_selPos) {
    EventPos pos = song.Selection().AddTail(this);
    if (!pos) return 0;
    m_selPos = pos;
    if (notify) SendHint(21, sender, m_track, this);
    // The cursor follows a newly selected event only when no range is set, and then only if the
    // event is the sole selection or lies before the cursor. With the cursor at 960, adding a
    // second event at 480 moves it there, snapped; one at 1440 does not. The count already
    // includes this event.
    if (doc->cursorStart >= doc->cursorEnd) {
      std::int64_t t = GetAbsoluteTime();
      if (!(song.Selection().InUse() > 1 && t >= doc->cursorStart)) {
        doc->cursorStart = doc->cursorEnd = static_cast<std::int32_t>(doc->SnapTimeInMeasure(t));
      }
    }
    return m_selPos;
  }
  if (!select && m_selPos) {
    if (song.RemoveFromSelectionChain(*this)) {
      m_selPos = 0;
      if (notify) SendHint(21, sender, m_track, this);
    }
  }
  return m_selPos;
}

void CMidEvent::NotifyViews(int hint, const void* sender, std::uint32_t) {
  SendHint(hint, sender, m_track, this);
  // Hint 21 is the one SetSelected sends for a change of selection, which leaves the document's
  // contents unmodified.
  if (hint != 21) MarkModified();
}

int CMidEvent::GetTiming(std::uint32_t*, std::uint32_t*, int*, int*, int*, int*) const { return 0; }

std::string CMidEvent::GetStatusText() const {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%2X", m_kind);
  return buf;
}

MidRect CMidEvent::GetDrawExtent() const {
  const auto t = static_cast<std::int32_t>(GetAbsoluteTime());
  return {t, 0, t, 0};
}

// ------------------------------------------------------------ channel group

void CMidChannelEvent::SetChannel(int c) { m_channel = static_cast<std::uint8_t>(c & 15); }

std::uint16_t CMidChannelEvent::GetChannelMapEntry() const {
  CMidTrack* t = GetTrack();
  // Without a track the channel stands for itself, which reads as port 0 in GetPlayMessage.
  return t ? t->ChannelMap(m_channel) : static_cast<std::uint16_t>(m_channel);
}

// Packs port, second data byte, first data byte and status from the top byte down. Map entry 0x23
// means port 2, channel 3, so a note-on with key 60 and velocity 100 becomes 0x02643C93. One-byte
// messages leave the third byte zero.
std::uint32_t CMidChannelEvent::GetPlayMessage() const {
  std::uint16_t entry = GetChannelMapEntry();
  std::uint32_t port = (entry >> 4) & 0x7F;
  std::uint32_t msg = port << 24 | std::uint32_t{m_kind} | (entry & 15u);
  msg |= std::uint32_t{m_data1} << 8;
  if (DataBytes() == 2) msg |= std::uint32_t{m_data2} << 16;
  return msg;
}

// The fields are overwritten even when the status does not fit and the answer is false, so a
// refused event must not be used as if unchanged.
bool CMidChannelEvent::SetFromMessage(std::uint32_t message) {
  m_channel = static_cast<std::uint8_t>(message & 15);
  m_data1 = static_cast<std::uint8_t>(message >> 8);
  if (DataBytes() == 2) m_data2 = static_cast<std::uint8_t>(message >> 16);
  return m_kind == (message & 0xF0);
}

std::string CMidKeyPressureEvent::GetStatusText() const { return MidString(kStrKeyPressure); }

CMidControlEvent::CMidControlEvent(int channel, int controller, int value) : CMidEventImpl(0xB0) {
  m_channel = static_cast<std::uint8_t>(channel & 15);
  m_data1 = static_cast<std::uint8_t>(controller);
  m_data2 = static_cast<std::uint8_t>(value);
}

// The value is left out of the comparison, so a replacing insert overwrites the same controller on
// the same channel whatever its value was.
bool CMidControlEvent::Matches(const CMidEvent& other) const {
  return other.IsController(m_data1) && other.GetChannel() == m_channel;
}

std::string CMidControlEvent::GetStatusText() const { return MidControllerName(m_data1); }

CMidProgramEvent::CMidProgramEvent(int channel, int program) : CMidEventImpl(0xC0) {
  m_channel = static_cast<std::uint8_t>(channel & 15);
  m_data1 = static_cast<std::uint8_t>(program);
}

bool CMidProgramEvent::Matches(const CMidEvent& other) const {
  return other.MatchesFilter(kFilterProgram) && other.GetChannel() == m_channel;
}

std::string CMidProgramEvent::GetStatusText() const { return MidString(kStrProgramChange); }
std::string CMidChannelPressureEvent::GetStatusText() const { return MidString(kStrChannelPressure); }
std::string CMidPitchWheelEvent::GetStatusText() const { return MidString(kStrPitchWheel); }
std::string CMidSystemEvent::GetStatusText() const { return MidString(kStrSimple); }

std::string CMidSystemCommonEvent::GetStatusText() const {
  return MidString(m_kind == 0xF1 ? kStrTimeCode : m_kind == 0xF2 ? kStrSongPosition : kStrSongSelect);
}

std::string CMidSysExEvent::GetStatusText() const { return MidString(kStrSysEx); }

// --------------------------------------------------------------------- meta

CMidMetaEvent::CMidMetaEvent(int type, std::vector<std::uint8_t> data) : CMidEventImpl(0xFF) {
  m_type = static_cast<std::uint8_t>(type);
  m_data = std::move(data);
}

bool CMidMetaEvent::IsPlayable() const {
  // When a score is linked and several time signatures share a tick, only the last in the chain
  // plays.
  if (m_type == kTimeSignature && MidCurrentDoc() && MidCurrentDoc()->scoreLinked && FindTwinAtSameTime(false))
    return false;
  return true;
}

bool CMidMetaEvent::Matches(const CMidEvent& other) const {
  if (!other.IsMetaType(m_type)) return false;
  if (m_type != kTempo) return true;
  // An offset of 0 matches any tempo. Two tempos without a place in the score match when the low
  // two bits of their third bytes overlap: 1 and 3 do, 1 and 2 do not. Otherwise both must have a
  // place.
  std::uint16_t a = GetAbsoluteOffset(), b = other.GetAbsoluteOffset();
  if (a == 0 || b == 0) return true;
  if (a == kNoScoreOffset && b == kNoScoreOffset) {
    const std::uint8_t* da = GetData();
    const std::uint8_t* db = other.GetData();
    if (GetDataLength() < 3 || other.GetDataLength() < 3) return false;
    return (da[2] & db[2] & 3) != 0;
  }
  return a != kNoScoreOffset && b != kNoScoreOffset;
}

int CMidMetaEvent::GetTiming(std::uint32_t* time, std::uint32_t* tempo, int* numerator, int* denominator,
                             int* sharpsFlats, int* minor) const {
  if (m_type != kTempo && m_type != kTimeSignature && m_type != kKeySignature) return 0;
  // The time is written before the data length is checked, so it may be set even when the answer
  // is 0. Any output pointer may be null.
  if (time) *time = GetAbsoluteTime();
  if (m_type == kTempo) {
    if (m_data.size() < 3) return 0;
    // The file's three bytes give microseconds per quarter note, high byte first, and the caller
    // receives them per whole note: 07 A1 20 is 500000 and comes out as 2000000.
    std::uint32_t us = std::uint32_t{m_data[0]} << 16 | std::uint32_t{m_data[1]} << 8 | m_data[2];
    CMidDocContext* doc = MidCurrentDoc();
    // In a linked score, a value below 4 on a tempo without a score place is a code, not a speed.
    // The song is asked for the tempo one tick earlier, or at 0 for an event at 0. Code 2 then
    // scales it: 500000 at 125 percent gives 400000. A percent of 0 skips the division.
    if (doc && doc->scoreLinked && GetAbsoluteOffset() == kNoScoreOffset && us < 4) {
      std::uint32_t code = us;
      doc->song.GetTempoAt(us, GetAbsoluteTime() ? GetAbsoluteTime() - 1 : 0);
      if (code == 2 && m_percent) us = us * 100 / m_percent;
    }
    if (tempo) *tempo = us * 4;
  } else if (m_type == kTimeSignature) {
    if (m_data.size() < 2) return 0;
    if (numerator) *numerator = m_data[0];
    // The denominator stays the power of two that MIDI stores, so 6/8 answers 6 and 3.
    if (denominator) *denominator = m_data[1];
  } else {
    if (m_data.size() < 2) return 0;
    // The cast restores the sign: 0xFD means -3, three flats.
    if (sharpsFlats) *sharpsFlats = static_cast<std::int8_t>(m_data[0]);
    if (minor) *minor = m_data[1] != 0;
  }
  return 1;
}

std::uint32_t CMidMetaEvent::GetPlayMessage() const {
  if (m_type == kTempo) {
    std::uint32_t tempo = 0;
    if (!GetTiming(nullptr, &tempo, nullptr, nullptr, nullptr, nullptr)) return 0;
    // Divides by 4 to return to the quarter-note value of GetTiming's source bytes: 2000000
    // becomes 0x8907A120. A result of 0 from this method means there is nothing to send.
    return 0x89000000u | ((tempo / 4) & 0xFFFFFF);
  }
  if (m_type == kTimeSignature && m_data.size() >= 4)
    return 0x93000000u | std::uint32_t{m_data[0]} << 16 | std::uint32_t{m_data[1]} << 8 | m_data[3];
  if (m_type == kLyric) return 0x9F000000u;
  return 0;
}

std::string CMidMetaEvent::GetStatusText() const { return MidMetaTypeName(m_type); }

// Passing 0 counts the pieces, since numbering starts at 1. The loop runs one step past the data
// to close the last piece, so empty data counts as one empty piece. For "la", 0x19, "di", piece 2
// has start 3 and length 2. When the piece is not found, length is left untouched.
int CMidMetaEvent::FindLyricSyllable(int n, std::size_t& start, std::size_t& length) const {
  int piece = 1;
  std::size_t s = 0;
  for (std::size_t i = 0; i <= m_data.size(); ++i) {
    if (i == m_data.size() || m_data[i] == 0x19) {
      if (piece == n) {
        start = s;
        length = i - s;
        return n;
      }
      if (i == m_data.size()) break;
      ++piece;
      s = i + 1;
    }
  }
  start = s;
  return piece;
}

std::vector<std::uint8_t> CMidMetaEvent::GetLyricVerse(int pass) const {
  std::size_t start = 0, length = 0;
  const int verses = FindLyricSyllable(0, start, length);
  pass = std::max(pass, 1);
  // There is at least one piece, so the modulo is defined. Pass 5 of 3 verses sings verse 2.
  if (pass > verses) pass = (pass - 1) % verses + 1;
  FindLyricSyllable(pass, start, length);
  return {m_data.begin() + static_cast<std::ptrdiff_t>(start),
          m_data.begin() + static_cast<std::ptrdiff_t>(start + length)};
}

// -------------------------------------------------------------------- notes

void CMidNoteEvent::SetNoteOn(bool on) {
  // Kind and flag must change together: casts and messages go by the kind, IsNoteOn by the flag.
  // Changing the role of a note already in a track would upset the channel use count, because
  // attach and detach both test the flag.
  m_kind = on ? 0x90 : 0x80;
  m_flags = static_cast<std::uint8_t>(on ? m_flags | kOn : m_flags & ~kOn);
}

EventPos CMidNoteEvent::GetEventId(int which) const {
  if (which < 0) return m_partner ? m_partner->m_id : 0;
  return m_id;
}

std::uint32_t CMidNoteEvent::GetDuration() const {
  if (!m_partner) return kNoTime;
  // Works from either end of the note, hence the absolute difference. Own times are used, so ties
  // do not lengthen it.
  std::int64_t d = static_cast<std::int64_t>(m_partner->OwnAbsoluteTime()) - OwnAbsoluteTime();
  return static_cast<std::uint32_t>(d < 0 ? -d : d);
}

// Finds a tied event with the wanted role, key and channel at this event's own tick. It must
// compare own times, because GetAbsoluteTime on a tied note would come back here through
// GetTiedNote.
CMidNoteEvent* CMidNoteEvent::TieScan(bool forward, bool wantOn) const {
  CMidTrack* track = GetTrack();
  if (!track) return nullptr;
  auto& chain = track->Events();
  const std::uint32_t t = OwnAbsoluteTime();
  // The given direction first, then the other: events of one tick may sit in
  // either order when they were inserted rather than read.
  for (bool dir : {forward, !forward}) {
    for (EventPos pos = dir ? chain.NextOf(m_id) : chain.PrevOf(m_id); pos;
         pos = dir ? chain.NextOf(pos) : chain.PrevOf(pos)) {
      CMidEvent* e = chain.At(pos);
      CMidNoteEvent* n = MidCastToNoteEvent(e);
      std::uint32_t et = n ? n->OwnAbsoluteTime() : e->GetAbsoluteTime();
      if (et != t) break;
      if (n && n != this && n->IsTied() && n->IsNoteOn() == wantOn && n->m_data1 == m_data1 &&
          n->m_channel == m_channel)
        return n;
    }
  }
  return nullptr;
}

// A tie is held as the tied flag on the first note's note-off and on the next note's note-on at
// the same tick. With A from 0 to 480 and B from 480 to 960, direction 0 on B's note-on finds A's
// note-off and answers A's note-on. Direction 1 on A's note-on goes by way of its note-off to B's
// note-off.
CMidNoteEvent* CMidNoteEvent::GetTiedNote(int direction) const {
  if (IsNoteOn()) {
    if (direction == 0) {  // the previous note's note-on
      if (!IsTied()) return nullptr;
      CMidNoteEvent* off = TieScan(false, false);
      return off ? off->m_partner : nullptr;
    }
    return m_partner ? m_partner->GetTiedNote(0) : nullptr;  // the next note's note-off
  }
  if (direction == 0) {  // the next note's note-off
    if (!IsTied()) return nullptr;
    CMidNoteEvent* on = TieScan(true, true);
    return on ? on->m_partner : nullptr;
  }
  return m_partner ? m_partner->GetTiedNote(0) : nullptr;
}

std::uint32_t CMidNoteEvent::GetTiedDuration() const {
  const CMidNoteEvent* on = IsNoteOn() ? this : m_partner;
  if (!on || !on->m_partner) return kNoTime;
  // Goes back to the first note-on, then forward to the last note-off, so two tied notes of 480
  // give 960 from any of their events. The step limit ends the walk if links form a loop.
  for (int guard = 0; guard < 65536 && on->IsTied(); ++guard) {
    const CMidNoteEvent* prev = on->GetTiedNote(0);
    if (!prev || prev == on) break;
    on = prev;
  }
  const CMidNoteEvent* off = on->m_partner;
  for (int guard = 0; guard < 65536 && off && off->IsTied(); ++guard) {
    const CMidNoteEvent* next = off->GetTiedNote(0);
    if (!next || next == off) break;
    off = next;
  }
  if (!off) return kNoTime;
  return off->OwnAbsoluteTime() - on->OwnAbsoluteTime();
}

// A tied event reports the far end of its chain: for notes 0-480 and 480-960, the second note-on
// answers 0 and the first note-off 960. Use OwnAbsoluteTime where the event's real tick matters.
std::uint32_t CMidNoteEvent::GetAbsoluteTime() const {
  if (!IsTied()) return OwnAbsoluteTime();
  const CMidNoteEvent* e = this;
  for (int guard = 0; guard < 65536 && e->IsTied(); ++guard) {
    const CMidNoteEvent* n = e->GetTiedNote(0);
    if (!n || n == e) break;
    e = n;
  }
  return e->OwnAbsoluteTime();
}

std::uint32_t CMidNoteEvent::GetPlayMessage() const {
  std::uint32_t msg = CMidChannelEvent::GetPlayMessage();
  // A tied event with a neighbour loses its key byte: 0x00643C90 becomes 0x00640090.
  if (IsTied() && GetTiedNote(0)) msg &= ~0xFF00u;
  return msg;
}

bool CMidNoteEvent::SetFromMessage(std::uint32_t message) {
  m_data1 = static_cast<std::uint8_t>(message >> 8);
  m_channel = static_cast<std::uint8_t>(message & 15);
  m_data2 = static_cast<std::uint8_t>(message >> 16);
  if ((message & 0xF0) != m_kind) return false;
  // MIDI treats a note-on with velocity 0 as a note-off. The event then has kind 0x80, so a later
  // note-on message to the same object is refused.
  if (m_data2 == 0) SetNoteOn(false);
  else SetNoteOn(m_kind == 0x90);
  return true;
}

void CMidNoteEvent::OnAttachToTrack(CMidTrack& track) {
  // Counts one use per note, through its note-on; the detach hook must mirror this test.
  if (IsNoteOn()) track.AddChannelUse(m_channel, false);
}

void CMidNoteEvent::OnDetachFromTrack(CMidTrack& track) {
  if (IsNoteOn()) track.ReleaseChannelUse(m_channel, false);
}

void CMidNoteEvent::ResetLinks() {
  CMidEvent::ResetLinks();
  m_partner = nullptr;
}

void CMidNoteEvent::SetParent(CMidEvent* parent, bool journal, bool keepAbsolute) {
  CMidEvent::SetParent(parent, journal, keepAbsolute);
  // The note-off follows its note-on to the new parent and keeps its absolute time whatever
  // keepAbsolute says. Moving a note-off alone leaves the note-on where it is.
  if (IsNoteOn() && m_partner) m_partner->CMidEvent::SetParent(parent, journal, true);
}

EventPos CMidNoteEvent::AttachToTrack(CMidTrack& track, bool after, EventPos position) const {
  EventPos pos = CMidEvent::AttachToTrack(track, after, position);
  if (!pos) return 0;
  auto* self = static_cast<CMidNoteEvent*>(track.GetEventById(pos));
  // The clone copied the template's partner pointer, which belongs to another note, so it is
  // cleared before pairing. A note-off must therefore be attached after its note-on.
  self->m_partner = nullptr;
  if (self->IsNoteOn()) return pos;
  return self->PairWithEarlierNoteOn(track);
}

// May delete this object, so the caller must go by the answer. With open note-ons of one key at 0
// and 240, a note-off at 480 ends the one at 240.
EventPos CMidNoteEvent::PairWithEarlierNoteOn(CMidTrack& track) {
  const EventPos pos = m_id;
  const bool raw = MidCurrentDoc() && MidCurrentDoc()->rawEventMode;
  auto& chain = track.Events();
  // The nearest open note-on, as a file is read; the note-ons passed over
  // keep their notes.
  for (EventPos p = chain.PrevOf(pos); p; p = chain.PrevOf(p)) {
    CMidNoteEvent* n = MidCastToNoteEvent(chain.At(p));
    if (!n || !n->IsNoteOn() || n->m_partner || n->m_data1 != m_data1 || n->m_channel != m_channel) continue;
    n->m_partner = this;
    m_partner = n;
    return pos;
  }
  // A note-off that ends no note stays alone only among raw events.
  if (!raw) {
    DiscardFromTrack(track, this);
    return 0;
  }
  return pos;
}

EventPos CMidNoteEvent::InsertIntoTrack(CMidTrack& track, bool forward, bool replace, EventPos startId,
                                        bool notifyRemoved, bool select, bool notify, std::uint32_t duration) {
  // An event that already has a partner is inserted alone. Otherwise both ends are built from this
  // one, and replace, startId and notifyRemoved have no effect.
  if (m_partner) return CMidEvent::InsertIntoTrack(track, forward, replace, startId, notifyRemoved, select, notify);
  CMidDocContext* doc = MidCurrentDoc();
  std::int64_t d = duration ? duration : (doc ? doc->snap : 0);
  if (d < 1) d = 1;
  const std::int64_t t = OwnAbsoluteTime();
  // Both ends are stack templates. ResetLinks frees them from the parent, so their m_time can be
  // set as an absolute tick.
  CMidNoteEvent other(*this);
  other.ResetLinks();
  other.SetNoteOn(!IsNoteOn());
  CMidNoteEvent self(*this);
  self.ResetLinks();
  if (IsNoteOn()) {
    other.m_time = static_cast<std::uint32_t>(t + d);
  } else {
    // Keeps the note-on from falling before tick 0: a note-off at 100 with duration 240 starts at
    // 0.
    if (d > t) d = t;
    other.m_time = static_cast<std::uint32_t>(t - d);
  }
  self.m_time = static_cast<std::uint32_t>(t);
  CMidNoteEvent& on = IsNoteOn() ? self : other;
  CMidNoteEvent& off = IsNoteOn() ? other : self;
  // The note-on goes before the events of its tick and the note-off after those of its own, so the
  // order holds even when both share tick 0. Hints are held back until the two are linked.
  EventPos onId = on.CMidEvent::InsertIntoTrack(track, true, false, 0, false, false, false);
  if (!onId) return 0;
  EventPos offId = off.CMidEvent::InsertIntoTrack(track, false, false, 0, false, false, false);
  auto* onEv = static_cast<CMidNoteEvent*>(track.GetEventById(onId));
  if (!offId) {
    onEv->RemoveFromTrack(&track, false, nullptr);
    return 0;
  }
  auto* offEv = static_cast<CMidNoteEvent*>(track.GetEventById(offId));
  onEv->m_partner = offEv;
  offEv->m_partner = onEv;
  if (select) onEv->SetSelected(true, false, nullptr);
  MarkModified();
  if (notify) SendHint(23, nullptr, track.Index(), onEv, offEv);
  return IsNoteOn() ? onId : offId;
}

int CMidNoteEvent::RemoveFromTrack(CMidTrack* track, bool notify, const void* sender) {
  CMidNoteEvent* partner = m_partner;
  if (!track) track = GetTrack();
  if (partner && track && partner->m_id && track->GetEventById(partner->m_id) == partner) {
    // The links are cut while the partner is journaled and taken out, then joined again so that a
    // kept pair stays linked. If the journal did not keep the partner, it is deleted and the
    // pointer cleared before the base method handles this end.
    partner->m_partner = nullptr;
    m_partner = nullptr;
    CMidEvent* kept = partner->JournalRemove(nullptr);
    partner->CMidEvent::SetSelected(false, false, nullptr);
    partner->OnDetachFromTrack(*track);
    track->Events().RemoveAt(partner->m_id);
    partner->m_partner = this;
    m_partner = partner;
    if (!kept) {
      m_partner = nullptr;
      delete partner;
    }
  }
  return CMidEvent::RemoveFromTrack(track, notify, sender);
}

int CMidNoteEvent::SetSelected(bool select, bool notify, const void* sender) {
  int r = CMidEvent::SetSelected(select, false, sender);
  // Calls the base method on the partner so that it does not call back here, and without a hint,
  // so that one hint carries both ends.
  if (m_partner && m_partner->IsSelected() != select) m_partner->CMidEvent::SetSelected(select, false, sender);
  if (notify) SendHint(21, sender, m_track, this, m_partner);
  return r;
}

void CMidNoteEvent::SetDuration(std::uint32_t duration) {
  if (!m_partner) return;
  m_partner->JournalChange(nullptr);
  std::int64_t t = OwnAbsoluteTime();
  // Called on a note-off, this moves the start instead of the end. A start before 0 is clamped, so
  // the note can come out shorter than asked. The move may break the time order, which
  // RepositionEvent restores.
  m_partner->SetAbsoluteTime(IsNoteOn() ? t + duration : t - static_cast<std::int64_t>(duration));
  if (CMidTrack* track = GetTrack()) track->RepositionEvent(m_partner->m_id);
}

std::string CMidNoteEvent::GetStatusText() const { return MidString(IsNoteOn() ? kStrNoteOn : kStrNoteOff); }

MidRect CMidNoteEvent::GetDrawExtent() const {
  if (!m_partner) return {};
  const CMidNoteEvent* on = IsNoteOn() ? this : m_partner;
  auto a = static_cast<std::int32_t>(OwnAbsoluteTime());
  auto b = static_cast<std::int32_t>(m_partner->OwnAbsoluteTime());
  if (a > b) std::swap(a, b);
  if (a == b) ++b;
  // Key 60 has its centre at 7744, and velocity 100 makes the bar reach from 7694 to 7794. The
  // velocity comes from the note-on even when asked of the note-off, and the bar stays at least
  // one tick wide and two units high.
  const std::int32_t centre = m_data1 * 128 + 64;
  const std::int32_t half = std::max<std::int32_t>(on->m_data2, 2) / 2;
  return {a, centre + half, b, centre - half};
}

// -------------------------------------------------------------------- casts

CMidControlEvent* MidCastToControlEvent(CMidEvent* e) {
  // The cast trusts the kind byte, so an event's kind must agree with its class.
  return e && (e->Kind() & 0xF0) == 0xB0 ? static_cast<CMidControlEvent*>(e) : nullptr;
}
CMidProgramEvent* MidCastToProgramEvent(CMidEvent* e) {
  return e && (e->Kind() & 0xF0) == 0xC0 ? static_cast<CMidProgramEvent*>(e) : nullptr;
}

std::uint32_t MidUnpairedNoteLength(std::uint32_t wholeNoteTicks) {
  constexpr std::uint32_t kSixteenths = 16;
  // A whole note of 1920 ticks gives 120; one of 8 ticks would give 0 and is raised to 1.
  return std::max<std::uint32_t>(1, wholeNoteTicks / kSixteenths);
}

// Channel messages are chosen by the high four bits, and the channel in the low bits is not
// stored, so the caller sets it. A status of 0xF0 or more needs the exact value. 0xF7 gives null,
// so a packet must be constructed directly.
std::unique_ptr<CMidEvent> MidCreateEventForStatus(std::uint8_t status) {
  switch (status & 0xF0) {
    case 0x80:
      return std::make_unique<CMidNoteEvent>(false);
    case 0x90:
      return std::make_unique<CMidNoteEvent>(true);
    case 0xA0:
      return std::make_unique<CMidKeyPressureEvent>();
    case 0xB0:
      return std::make_unique<CMidControlEvent>();
    case 0xC0:
      return std::make_unique<CMidProgramEvent>();
    case 0xD0:
      return std::make_unique<CMidChannelPressureEvent>();
    case 0xE0:
      return std::make_unique<CMidPitchWheelEvent>();
    case 0xF0:
      break;
    default:
      return nullptr;
  }
  switch (status) {
    case 0xF0:
      return std::make_unique<CMidSysExEvent>();
    case 0xF1:
    case 0xF2:
    case 0xF3:
      return std::make_unique<CMidSystemCommonEvent>(status);
    case 0xF4:
    case 0xF5:
    case 0xF7:
      return nullptr;
    case 0xFF:
      return std::make_unique<CMidMetaEvent>();
    default:
      return std::make_unique<CMidSystemEvent>(status);
  }
}

}  // namespace qv::midi
