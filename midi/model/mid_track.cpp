/*
 * Keeps the events of one track in time order, together with note counts per channel, the key each
 * channel is mapped to, and the rows used to display channels. Setters build a temporary event and
 * hand it to InsertIntoTrack, while RepositionEvent restores the order after an event's time has
 * changed. Readers walk from the head and stop at the first later event, so they depend on that
 * order. Channel counts are mirrored in the current song, and the first note on a channel can also
 * give it settings copied from a neighbouring channel.
 */
#include "midi/model/mid_track.h"

#include <algorithm>
#include <array>
#include <cstdio>

#include "midi/model/mid_doc_context.h"
#include "midi/model/mid_journal.h"
#include "midi/model/mid_strings.h"
#include "midi/model/mid_time.h"

namespace qv::midi {

namespace {
constexpr int kHintInstrumentChanged = 9;

void Hint(int hint, int track, std::uint32_t value) {
  CMidDocContext* doc = MidCurrentDoc();
  if (!doc) return;
  CMidUpdateHint rec;
  rec.track = static_cast<std::int8_t>(track);
  rec.value = value;
  rec.valuePresent = true;
  doc->UpdateViews(nullptr, hint, &rec);
}
}  // namespace

CMidTrack::CMidTrack() {
  // Each channel starts on the key of the same number; InheritChannelSettings may move it later.
  for (int c = 0; c < 16; ++c) m_channelMap[static_cast<std::size_t>(c)] = static_cast<std::uint16_t>(c);
}

CMidTrack::~CMidTrack() {
  CMidDocContext* doc = MidCurrentDoc();
  // The chain goes with the track: its entries need no unlinking one by one.
  // An event a few places on is fetched while this one is freed.
  constexpr int kAhead = 8;
  EventPos ahead = m_events.Tail();
  for (int i = 0; i < kAhead && ahead; ++i) ahead = m_events.PrevOf(ahead);
  for (EventPos p = m_events.Tail(); p;) {
    CMidEvent* e = m_events.At(p);
    // The walk steps back before the event is deleted, so it does not need the freed entry.
    p = m_events.PrevOf(p);
    if (ahead) {
      __builtin_prefetch(m_events.At(ahead));
      ahead = m_events.PrevOf(ahead);
    }
    // The selection chain belongs to the song and would otherwise keep pointing at a deleted
    // event.
    if (e->IsSelected() && doc) doc->song.RemoveFromSelectionChain(*e);
    delete e;
  }
}

// Reads the time of the last event, which is the latest one only while the chain is in order. An
// empty track gives kNoTime.
std::uint32_t CMidTrack::GetEndTime() const {
  CMidEvent* e = m_events.TailObject();
  return e ? e->GetAbsoluteTime() : kNoTime;
}

// Moves an event to the place its time calls for and returns true if its position in the chain
// changed. It also pushes out the end-of-track event, the song length and m_endTime when the event
// lies beyond them, and these can grow even when the result is false.
bool CMidTrack::RepositionEvent(EventPos position) {
  CMidEvent* e = m_events.At(position);
  if (!e) return false;
  std::int64_t t = e->GetAbsoluteTime();
  if (t < 0) t = 0;
  if (!e->IsEndOfTrack()) {
    // Only the end-of-track event nearest the tail is examined. If it would come before the moved
    // event, it takes the same time and goes to the end of the chain.
    for (EventPos p = m_events.Tail(); p; p = m_events.PrevOf(p)) {
      CMidEvent* eot = m_events.At(p);
      if (!eot->IsEndOfTrack()) continue;
      if (static_cast<std::int64_t>(eot->GetAbsoluteTime()) < t) {
        // The journal call comes before the change here and in the moves below, while the event
        // still has its old state.
        eot->JournalChange(nullptr);
        eot->SetAbsoluteTime(t);
        if (p != m_events.Tail()) m_events.MoveBefore(0, p);
      }
      break;
    }
  }
  if (MidCurrentDoc() && MidGetSongLength() < t) MidSetSongLength(t, true, true, nullptr);
  if (m_endTime < t) m_endTime = static_cast<std::int32_t>(t);

  auto timeOf = [](const CMidEvent* x) -> std::int64_t { return x->GetAbsoluteTime(); };
  // Forward: past later-placed events that are earlier in time.
  EventPos last = 0;
  // Stops at the first event of equal or later time, so the event moves no further than needed:
  // with t = 30 and followers at 20, 25 and 30, it lands after 25.
  for (EventPos p = m_events.NextOf(position); p; p = m_events.NextOf(p)) {
    CMidEvent* x = m_events.At(p);
    if (x->IsEndOfTrack() || timeOf(x) >= t) break;
    last = p;
  }
  if (last) {
    e->JournalChange(nullptr);
    m_events.MoveAfter(last, position);
    return true;
  }
  EventPos first = 0;
  for (EventPos p = m_events.PrevOf(position); p; p = m_events.PrevOf(p)) {
    CMidEvent* x = m_events.At(p);
    // Only strictly later events and end-of-track events are passed, so an event already behind
    // others of the same time stays there.
    if (!(x->IsEndOfTrack() || timeOf(x) > t)) break;
    first = p;
  }
  // An end-of-track event is never moved towards the head.
  if (first && !e->IsEndOfTrack()) {
    e->JournalChange(nullptr);
    m_events.MoveBefore(first, position);
    return true;
  }
  return false;
}

void CMidTrack::AddChannelUse(int channel, bool edited) { AddUses(channel, 1, edited); }

void CMidTrack::AddChannelUses(int channel, std::uint32_t count) { AddUses(channel, count, false); }

// Adds notes to the counts of the track and, with a document, of the song. A count of 0 returns at
// once, so a channel bit is not set for a channel without notes.
void CMidTrack::AddUses(int channel, std::uint32_t count, bool edited) {
  if (count == 0) return;
  const auto c = static_cast<std::size_t>(channel & 15);
  CMidDocContext* doc = MidCurrentDoc();
  m_noteCounts[c] += count;
  if (edited) m_editedCounts[c] = static_cast<std::uint8_t>(m_editedCounts[c] + count);
  if (doc) {
    doc->song.channelNotes[c] += count;
    if (edited) doc->song.channelEdited[c] = static_cast<std::uint8_t>(doc->song.channelEdited[c] + count);
    doc->song.channelMask |= 1u << c;
  }
  if (!(m_channelMask & (1u << c))) {
    m_channelMask |= 1u << c;
    // Runs only when the track begins to use the channel, and after the counts are raised.
    // Channels whose setup came from the file keep it.
    if (!m_channelsFromFile) InheritChannelSettings(static_cast<int>(c));
    // The hint value holds the track in the upper half and the channel in the lower: track 2 with
    // channel 9 gives 131081.
    if (doc && !doc->updatesSuspended) Hint(15, m_index, static_cast<std::uint32_t>(m_index) * 65536u + c);
  }
}

// Undoes one use counted by AddUses. Counts stop at 0 instead of wrapping, and a channel bit is
// cleared once its count is 0, separately for song and track. The mapped key is kept, so a channel
// that gets notes again starts from it.
void CMidTrack::ReleaseChannelUse(int channel, bool edited) {
  const auto c = static_cast<std::size_t>(channel & 15);
  CMidDocContext* doc = MidCurrentDoc();
  if (m_noteCounts[c]) --m_noteCounts[c];
  if (edited && m_editedCounts[c]) --m_editedCounts[c];
  if (doc) {
    if (doc->song.channelNotes[c]) --doc->song.channelNotes[c];
    if (edited && doc->song.channelEdited[c]) --doc->song.channelEdited[c];
    if (!doc->song.channelNotes[c]) doc->song.channelMask &= ~(1u << c);
  }
  if (m_noteCounts[c] == 0 && (m_channelMask & (1u << c))) {
    m_channelMask &= ~(1u << c);
    if (doc && !doc->updatesSuspended) Hint(16, m_index, static_cast<std::uint32_t>(m_index) * 65536u + c);
  }
}

// A channel of 16 or more asks for the sum over all channels in use; a smaller one asks for that
// channel alone. Edited notes are left out unless includeEdited is set.
std::uint32_t CMidTrack::CountChannelNotes(int channel, bool includeEdited) const {
  std::uint32_t n = 0;
  for (int c = 0; c < 16; ++c) {
    if (channel < 16 && c != channel) continue;
    if (channel >= 16 && !(m_channelMask & (1u << c))) continue;
    const auto i = static_cast<std::size_t>(c);
    // The minimum keeps the unsigned subtraction from going below 0 when the edited count is the
    // larger one.
    n += m_noteCounts[i] - (includeEdited ? 0 : std::min<std::uint32_t>(m_editedCounts[i], m_noteCounts[i]));
  }
  return n;
}

// Numbers channels from 1 so that 0 can mean none: a mask of 0x0008 gives 4.
int CMidTrack::GetFirstChannel() const {
  for (int c = 0; c < 16; ++c)
    if (m_channelMask & (1u << c)) return c + 1;
  return 0;
}

// Finds or creates the row for a pair of values and returns its index. Black mode uses row 0 for
// everything and keeps the first value given; by-part and default modes with a mapped value
// overwrite row 0. Otherwise an equal pair shares its row, and kMaxRows is returned when the table
// is full.
int CMidTrack::SetChannelRow(int first, int second, int mode, int mapped) {
  const auto f = static_cast<std::uint8_t>(first), sec = static_cast<std::uint8_t>(second);
  if (mode == kRowsBlack) {
    if (m_rowCount == 0) {
      m_rows[0].second = sec;
      m_rowCount = 1;
    }
    return 0;
  }
  if ((mode == kRowsByPart || mode == kRowsDefault) && mapped >= 0) {
    m_rows[0] = {static_cast<std::uint8_t>(mapped), sec};
    m_rowCount = 1;
    return 0;
  }
  for (int r = 0; r < m_rowCount; ++r)
    if (m_rows[static_cast<std::size_t>(r)].first == f && m_rows[static_cast<std::size_t>(r)].second == sec) return r;
  if (m_rowCount >= kMaxRows) return kMaxRows;
  m_rows[m_rowCount] = {f, sec};
  return m_rowCount++;
}

// The modes that count assigned rows fall back to four until there are some, so an empty track
// still has rows to show.
int CMidTrack::GetRowCount(const RowDisplay& d) const {
  if (!d.performance) return kMaxRows;
  constexpr int kFewRows = 4;
  switch (d.mode) {
    case kRowsByPart:
      return m_rowCount ? std::min<int>(m_rowCount, d.colours) : kFewRows;
    case kRowsByVoice:
      return std::min(d.colours, kFewRows);
    case kRowsDefault:
      return m_rowCount ? m_rowCount : kFewRows;
    case kRowsFour:
      return kFewRows;
    default:
      return d.colours;
  }
}

CMidTrack::RowColour CMidTrack::GetRowColor(int row, const RowDisplay& d) const {
  // The second modulo handles negative rows, for which C++ gives a negative remainder: -1 becomes
  // kMaxRows - 1.
  const int display = ((row % kMaxRows) + kMaxRows) % kMaxRows;
  if (!d.performance) return {false, display};
  if (d.mode == kRowsBlack || d.mode == kRowsFour || d.mode == kRowsDefault) return {false, 0};
  if (row < 0 || row >= m_rowCount) return {false, display};
  const ChannelRow r = m_rows[static_cast<std::size_t>(row)];
  // Only this case sets the flag, marking the index as one into the part colours instead of the
  // display colours.
  if (d.mode == kRowsByPart) return {true, r.second == kNoRow ? 0 : r.second};
  return {false, r.first == kNoRow ? 0 : (r.first & 15)};
}

std::uint32_t MidDisplayColour(int index) {
  static constexpr std::array<std::uint32_t, CMidTrack::kMaxRows> kDisplayColours = {
      0x000000, 0x0000FF, 0x00FF00, 0xFF0000, 0xFFFF00, 0xFF00FF, 0x00FFFF, 0x0080FF,
      0x808080, 0x000080, 0x008000, 0x800000, 0x808000, 0x800080, 0x008080, 0xC0C0C0};
  // The mask wraps any index into the table, which works only while kMaxRows is a power of two.
  return kDisplayColours[static_cast<std::size_t>(index) & (CMidTrack::kMaxRows - 1)];
}

// Prepares the colours once for GetRowBrush. The display settings are stored with them, so both
// use the same mode. If there are no part colours the loop does not run, and the modulo by their
// size is never reached.
CMidTrack::RowBrushes CMidTrack::MakeRowBrushes(const RowDisplay& d, const std::vector<std::uint32_t>& partColours) {
  RowBrushes out{d, {}};
  const bool byPart = d.performance && d.mode == kRowsByPart;
  // A score without parts has no part colours: its rows keep the display ones.
  const int count = !d.performance ? kMaxRows : byPart ? static_cast<int>(partColours.size()) : d.colours;
  for (int i = 0; i < count; ++i)
    out.brushes.push_back(byPart ? partColours[static_cast<std::size_t>(i) % partColours.size()] : MidDisplayColour(i));
  return out;
}

std::uint32_t CMidTrack::GetRowBrush(int row, const RowBrushes& b) const {
  const RowColour colour = GetRowColor(row, b.display);
  if (colour.index >= 0 && colour.index < static_cast<int>(b.brushes.size()))
    return b.brushes[static_cast<std::size_t>(colour.index)];
  // Reached when the prepared list has no entry for the index.
  return MidDisplayColour(colour.index);
}

// Looks for the channel among the rows that are shown. If it has none, the result is kMaxRows plus
// the channel, which lies above every real row and still tells channels apart.
int CMidTrack::GetChannelRow(int channel, const RowDisplay& d) const {
  if (!d.performance) return channel;
  const int rows = std::min<int>(m_rowCount, GetRowCount(d));
  for (int r = 0; r < rows; ++r)
    if (m_rows[static_cast<std::size_t>(r)].first == channel) return r;
  return kMaxRows + (channel & (kMaxRows - 1));
}

// Gives a newly used channel a key no other sounding channel holds, and then, if that key has no
// program yet, copies program, volume and pan from the nearest channel before it. The timer
// receives the matching MIDI messages, so playback agrees with the stored settings.
void CMidTrack::InheritChannelSettings(int channel) {
  CMidDocContext* doc = MidCurrentDoc();
  if (!doc) return;
  const auto c = static_cast<std::size_t>(channel & 15);
  CMidSong& song = doc->song;
  // A key counts as taken only if a channel with notes uses it, in any track. The channel being
  // set up is skipped, since its own count has already been raised.
  auto taken = [&](std::uint16_t key) {
    for (int i = song.GetFirstTrackIndex(); i != kNoTrack; i = song.GetNextTrackIndex(i)) {
      const CMidTrack* t = song.GetTrack(i);
      for (std::size_t o = 0; o < 16; ++o) {
        if (t == this && o == c) continue;
        if (t->m_noteCounts[o] && t->m_channelMap[o] == key) return true;
      }
    }
    return false;
  };
  std::uint16_t k = m_channelMap[c];
  while (taken(k) && (k & 15) < 15) ++k;
  m_channelMap[c] = k;

  // Keys beyond the settings table (ports from 32 on) have no record.
  if (k >= kChannelKeys) return;
  MidChannelSettings& target = doc->channelSettings[k];
  // A program other than 255 means the key is already set up, and its settings must not be
  // overwritten.
  if (target.program != 255) return;
  const MidChannelSettings* source = nullptr;
  auto recordOf = [&](const CMidTrack& t, std::size_t o) -> const MidChannelSettings* {
    const std::uint16_t key = t.m_channelMap[o];
    return key < kChannelKeys ? &doc->channelSettings[key] : nullptr;
  };
  // Counts down from c - 1 to 0, testing before the decrement because the index is unsigned.
  // Channel 0 has nothing below it and goes straight to the previous track.
  for (std::size_t o = c; o-- > 0;) {
    if (m_noteCounts[o]) {
      source = recordOf(*this, o);
      break;
    }
  }
  if (!source && m_index > 0) {
    if (const CMidTrack* prev = song.GetTrack(m_index - 1)) {
      for (std::size_t o = 16; o-- > 0;) {
        if (prev->m_noteCounts[o]) {
          source = recordOf(*prev, o);
          break;
        }
      }
    }
  }
  // Also stops at a source that still holds 255, so an unset program is not passed on.
  if (!source || source->program >= 128) return;
  // The port goes in the top byte and the channel in the low four bits. For key 0x12 and program 5
  // the program change becomes 0x010005C2.
  const std::uint32_t head = static_cast<std::uint32_t>((k >> 4) & 0x7F) << 24 | (k & 15u);
  auto send = [&](std::uint32_t message) {
    if (doc->timer) doc->timer->MidiMessage(message, 0);
  };
  std::uint8_t flags = MidChannelSettings::kProgramKept;
  target.program = source->program;
  send(head | 0xC0u | std::uint32_t{target.program} << 8);
  // Volume, and pan below, are copied and sent only where they differ; controllers 7 and 10 are
  // the standard MIDI ones for them.
  if (source->volume != target.volume) {
    target.volume = source->volume;
    flags |= MidChannelSettings::kVolumeKept;
    send(head | 0xB0u | 7u << 8 | std::uint32_t{target.volume} << 16);
  }
  if (source->pan != target.pan) {
    target.pan = source->pan;
    flags |= MidChannelSettings::kPanKept;
    send(head | 0xB0u | 10u << 8 | std::uint32_t{target.pan} << 16);
  }
  target.flags |= flags;
  // The timer is told only the flags set in this call, while the record keeps its earlier ones
  // too.
  if (doc->timer) doc->timer->ChannelSetUp(k, flags);
}

EventPos CMidTrack::PutAtTime(CMidEvent& e, std::int64_t time) {
  if (time < 0) time = 0;
  e.SetTime(static_cast<std::uint32_t>(time));
  if (MidCurrentDoc() && MidGetSongLength() < time) MidSetSongLength(time, true, true, nullptr);
  // The length has already been raised to cover time, so the comparison uses the new value. An
  // event in the later half is inserted from the tail, which shortens the search: with a length of
  // 1000, tick 600 starts there.
  const bool fromTail = MidCurrentDoc() && time > MidGetSongLength() / 2;
  return e.InsertIntoTrack(*this, !fromTail, true, 0, false, true, true);
}

bool CMidTrack::SetTrackName(const std::string& name, bool notify) {
  MidJournalGroup group;
  CMidMetaEvent e(CMidMetaEvent::kTrackName, std::vector<std::uint8_t>(name.begin(), name.end()));
  EventPos id = e.InsertIntoTrack(*this, true, true, 0, false, true, notify);
  // The stored name event changes only when the insertion succeeds.
  if (id) m_nameEvent = id;
  if (notify) Hint(26, m_index, 0);
  return id != 0;
}

// Returns the first text of the given type and ends the walk once it is past tick 0; without a
// match the text is empty.
std::string CMidTrack::MetaTextAtStart(int type) const {
  for (EventPos p = m_events.Head(); p; p = m_events.NextOf(p)) {
    const CMidMetaEvent* m = MidCastToMetaEvent(m_events.At(p));
    if (m && m->Type() == type) return m->Text();
    if (m_events.At(p)->GetAbsoluteTime() > 0) break;
  }
  return {};
}

std::string CMidTrack::GetTrackName() const { return MetaTextAtStart(CMidMetaEvent::kTrackName); }

bool CMidTrack::SetKeySignature(int sharpsFlats, bool minor, std::int64_t time) {
  MidJournalGroup group(1);
  CMidMetaEvent e(CMidMetaEvent::kKeySignature,
                  {static_cast<std::uint8_t>(static_cast<std::int8_t>(sharpsFlats)), std::uint8_t(minor ? 1 : 0)});
  if (time < 0) time = 0;
  e.SetTime(static_cast<std::uint32_t>(time));
  return e.InsertIntoTrack(*this, true, true, 0, false, false, true) != 0;
}

void CMidTrack::GetKeySignature(int& sharpsFlats, int& minor, std::int64_t time) const {
  sharpsFlats = 0;
  minor = 0;
  for (EventPos p = m_events.Head(); p; p = m_events.NextOf(p)) {
    const CMidEvent* e = m_events.At(p);
    if (e->GetAbsoluteTime() > time) break;
    const CMidMetaEvent* m = MidCastToMetaEvent(e);
    if (m && m->Type() == CMidMetaEvent::kKeySignature) {
      if (m->GetDataLength() == 2) {
        sharpsFlats = static_cast<std::int8_t>(m->Data()[0]);
        minor = m->Data()[1] != 0;
      } else {
        // A key meta of the wrong length counts as C major and cancels an earlier key instead of
        // being skipped.
        sharpsFlats = minor = 0;
      }
    }
  }
}

int CMidTrack::GetProgramAt(int channel, std::int64_t time) const {
  // The mask follows notes, so a channel without any reports 0 even if the track holds program
  // changes for it.
  if (!(m_channelMask & (1u << (channel & 15)))) return 0;
  int program = 0;
  for (EventPos p = m_events.Head(); p; p = m_events.NextOf(p)) {
    CMidEvent* e = m_events.At(p);
    if (e->GetAbsoluteTime() > time) break;
    if (auto* pc = MidCastToProgramEvent(e); pc && pc->GetChannel() == channel) program = pc->Program();
  }
  return program;
}

// The last matching change at or before time wins. A result of 0 can mean a stored 0, no change so
// far, or a channel without notes.
int CMidTrack::GetControllerAt(int channel, int controller, std::int64_t time) const {
  if (!(m_channelMask & (1u << (channel & 15)))) return 0;
  int value = 0;
  for (EventPos p = m_events.Head(); p; p = m_events.NextOf(p)) {
    CMidEvent* e = m_events.At(p);
    if (e->GetAbsoluteTime() > time) break;
    if (auto* cc = MidCastToControlEvent(e); cc && cc->GetChannel() == channel && cc->Controller() == controller)
      value = cc->Value();
  }
  return value;
}

EventPos CMidTrack::SetProgram(int channel, std::int64_t time, int program) {
  CMidProgramEvent e(channel, program);
  return PutAtTime(e, time);
}

EventPos CMidTrack::SetController(int channel, std::int64_t time, int controller, int value) {
  CMidControlEvent e(channel, controller, value);
  return PutAtTime(e, time);
}

// Builds a group at tick 0 in the order channel prefix, instrument name, program change. It works
// backwards, because each meta is looked for or inserted just before the event placed previously.
// An empty name sets only the program.
bool CMidTrack::SetChannelInstrument(int channel, const std::string& name, int program, bool notify) {
  MidJournalGroup group;
  const EventPos programId = SetProgram(channel, 0, program);
  if (!programId) return false;
  if (!name.empty()) {
    const std::vector<std::uint8_t> text(name.begin(), name.end());
    // The meta at tick 0 just before a given event, of a type; null when none.
    const auto metaBefore = [&](EventPos id, int type) -> CMidMetaEvent* {
      const EventPos before = m_events.PrevOf(id);
      CMidMetaEvent* m = before ? MidCastToMetaEvent(m_events.At(before)) : nullptr;
      return m && m->Type() == type && m->GetAbsoluteTime() == 0 ? m : nullptr;
    };
    EventPos nameId = 0;
    // An instrument name already in front of the program change gets the new text in place, so
    // repeated calls do not pile up names.
    if (CMidMetaEvent* old = metaBefore(programId, CMidMetaEvent::kInstrument)) {
      old->JournalChange(nullptr);
      old->SetData(text);
      nameId = old->GetEventId();
    } else {
      CMidMetaEvent e(CMidMetaEvent::kInstrument, text);
      nameId = e.InsertIntoTrack(*this, true, false, m_events.PrevOf(programId), false, false, false);
    }
    if (!nameId) return false;
    const CMidMetaEvent* prefix = metaBefore(nameId, CMidMetaEvent::kChannelPrefix);
    // A one-byte prefix for the same channel is reused; otherwise a new one goes directly before
    // the name.
    if (!prefix || prefix->Data().size() != 1 || prefix->Data()[0] != channel) {
      CMidMetaEvent e(CMidMetaEvent::kChannelPrefix, {static_cast<std::uint8_t>(channel)});
      if (!e.InsertIntoTrack(*this, true, false, m_events.PrevOf(nameId), false, false, false)) return false;
    }
  }
  if (notify) Hint(kHintInstrumentChanged, m_index, static_cast<std::uint32_t>(channel));
  return true;
}

std::string CMidTrack::GetInstrumentMetaName() const { return MetaTextAtStart(CMidMetaEvent::kInstrument); }

// Joins the parts chosen by flags: 2 for the number, 1 for its resource pattern, 4 for the name
// and 8 for the instrument. Track 3 named Bass with instrument Slap and flags 14 gives " 3 : Bass
// / Slap".
std::string CMidTrack::GetDisplayName(unsigned flags, std::size_t size) const {
  std::string out;
  // The size counts a terminating zero, as for a C buffer: a size of 6 leaves five characters, and
  // 0 leaves an empty result.
  const std::size_t room = size ? size - 1 : 0;
  auto append = [&](const std::string& piece) {
    if (out.size() < room) out += piece.substr(0, room - out.size());
  };
  if (flags & 2) {
    append(MidFormatUnsigned(flags & 1 ? MidString(kStrTrackNumber) : std::string("%2u"), m_ordinal));
  }
  const std::string name = flags & 4 ? GetTrackName() : std::string();
  if (!name.empty()) {
    if (!out.empty()) append(" : ");
    append(name);
  }
  if (flags & 8) {
    const std::string instrument = GetInstrumentMetaName();
    if (!instrument.empty()) {
      append(name.empty() ? " : " : " / ");
      append(instrument);
    }
  }
  return out;
}

}  // namespace qv::midi
