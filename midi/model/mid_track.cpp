#include "midi/model/mid_track.h"

#include <cstdio>

#include "midi/model/mid_doc_context.h"
#include "midi/model/mid_journal.h"
#include "midi/model/mid_time.h"

namespace qv::midi {

namespace {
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
  for (int c = 0; c < 16; ++c) m_channelMap[static_cast<std::size_t>(c)] = static_cast<std::uint16_t>(c);
}

CMidTrack::~CMidTrack() {
  CMidDocContext* doc = MidCurrentDoc();
  while (CMidEvent* e = static_cast<CMidEvent*>(m_events.RemoveTail())) {
    if (e->IsSelected() && doc) doc->song.RemoveFromSelectionChain(*e);
    delete e;
  }
}

std::uint32_t CMidTrack::GetEndTime() const {
  CMidEvent* e = m_events.TailObject();
  return e ? e->GetAbsoluteTime() : kNoTime;
}

bool CMidTrack::RepositionEvent(std::uint16_t position) {
  CMidEvent* e = m_events.At(position);
  if (!e) return false;
  std::int64_t t = e->GetAbsoluteTime();
  if (t < 0) t = 0;
  if (!e->IsEndOfTrack()) {
    for (std::uint16_t p = m_events.Tail(); p; p = m_events.PrevOf(p)) {
      CMidEvent* eot = m_events.At(p);
      if (!eot->IsEndOfTrack()) continue;
      if (static_cast<std::int64_t>(eot->GetAbsoluteTime()) < t) {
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
  std::uint16_t last = 0;
  for (std::uint16_t p = m_events.NextOf(position); p; p = m_events.NextOf(p)) {
    CMidEvent* x = m_events.At(p);
    if (x->IsEndOfTrack() || timeOf(x) >= t) break;
    last = p;
  }
  if (last) {
    e->JournalChange(nullptr);
    m_events.MoveAfter(last, position);
    return true;
  }
  std::uint16_t first = 0;
  for (std::uint16_t p = m_events.PrevOf(position); p; p = m_events.PrevOf(p)) {
    CMidEvent* x = m_events.At(p);
    if (!(x->IsEndOfTrack() || timeOf(x) > t)) break;
    first = p;
  }
  if (first && !e->IsEndOfTrack()) {
    e->JournalChange(nullptr);
    m_events.MoveBefore(first, position);
    return true;
  }
  return false;
}

void CMidTrack::AddChannelUse(int channel, bool edited) {
  const auto c = static_cast<std::size_t>(channel & 15);
  CMidDocContext* doc = MidCurrentDoc();
  ++m_noteCounts[c];
  if (edited) ++m_editedCounts[c];
  if (doc) {
    ++doc->song.channelNotes[c];
    if (edited) ++doc->song.channelEdited[c];
    doc->song.channelMask |= 1u << c;
  }
  if (!(m_channelMask & (1u << c))) {
    m_channelMask |= 1u << c;
    if (doc && !doc->updatesSuspended) Hint(15, m_index, static_cast<std::uint32_t>(m_index) * 65536u + c);
  }
}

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

std::uint32_t CMidTrack::CountChannelNotes(int channel, bool includeEdited) const {
  std::uint32_t n = 0;
  for (int c = 0; c < 16; ++c) {
    if (channel < 16 && c != channel) continue;
    if (channel >= 16 && !(m_channelMask & (1u << c))) continue;
    const auto i = static_cast<std::size_t>(c);
    n += m_noteCounts[i] - (includeEdited ? 0 : std::min<std::uint32_t>(m_editedCounts[i], m_noteCounts[i]));
  }
  return n;
}

int CMidTrack::GetFirstChannel() const {
  for (int c = 0; c < 16; ++c)
    if (m_channelMask & (1u << c)) return c + 1;
  return 0;
}

std::uint16_t CMidTrack::PutAtTime(CMidEvent& e, std::int64_t time) {
  if (time < 0) time = 0;
  e.SetTime(static_cast<std::uint32_t>(time));
  if (MidCurrentDoc() && MidGetSongLength() < time) MidSetSongLength(time, true, true, nullptr);
  const bool fromTail = MidCurrentDoc() && time > MidGetSongLength() / 2;
  return e.InsertIntoTrack(*this, !fromTail, true, 0, false, true, true);
}

bool CMidTrack::SetTrackName(const std::string& name, bool notify) {
  MidJournalGroup group;
  CMidMetaEvent e(CMidMetaEvent::kTrackName, std::vector<std::uint8_t>(name.begin(), name.end()));
  std::uint16_t id = e.InsertIntoTrack(*this, true, true, 0, false, true, notify);
  if (id) m_nameEvent = id;
  if (notify) Hint(26, m_index, 0);
  return id != 0;
}

std::string CMidTrack::GetTrackName() const {
  for (std::uint16_t p = m_events.Head(); p; p = m_events.NextOf(p)) {
    const CMidMetaEvent* m = MidCastToMetaEvent(m_events.At(p));
    if (m && m->Type() == CMidMetaEvent::kTrackName) return m->Text();
    if (m_events.At(p)->GetAbsoluteTime() > 0) break;
  }
  return {};
}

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
  for (std::uint16_t p = m_events.Head(); p; p = m_events.NextOf(p)) {
    const CMidEvent* e = m_events.At(p);
    if (e->GetAbsoluteTime() > time) break;
    const CMidMetaEvent* m = MidCastToMetaEvent(e);
    if (m && m->Type() == CMidMetaEvent::kKeySignature) {
      if (m->GetDataLength() == 2) {
        sharpsFlats = static_cast<std::int8_t>(m->Data()[0]);
        minor = m->Data()[1] != 0;
      } else {
        sharpsFlats = minor = 0;
      }
    }
  }
}

int CMidTrack::GetProgramAt(int channel, std::int64_t time) const {
  if (!(m_channelMask & (1u << (channel & 15)))) return 0;
  int program = 0;
  for (std::uint16_t p = m_events.Head(); p; p = m_events.NextOf(p)) {
    CMidEvent* e = m_events.At(p);
    if (e->GetAbsoluteTime() > time) break;
    if (auto* pc = MidCastToProgramEvent(e); pc && pc->GetChannel() == channel) program = pc->Program();
  }
  return program;
}

int CMidTrack::GetControllerAt(int channel, int controller, std::int64_t time) const {
  if (!(m_channelMask & (1u << (channel & 15)))) return 0;
  int value = 0;
  for (std::uint16_t p = m_events.Head(); p; p = m_events.NextOf(p)) {
    CMidEvent* e = m_events.At(p);
    if (e->GetAbsoluteTime() > time) break;
    if (auto* cc = MidCastToControlEvent(e); cc && cc->GetChannel() == channel && cc->Controller() == controller)
      value = cc->Value();
  }
  return value;
}

std::uint16_t CMidTrack::SetProgram(int channel, std::int64_t time, int program) {
  CMidProgramEvent e(channel, program);
  return PutAtTime(e, time);
}

std::uint16_t CMidTrack::SetController(int channel, std::int64_t time, int controller, int value) {
  CMidControlEvent e(channel, controller, value);
  return PutAtTime(e, time);
}

std::string CMidTrack::GetDisplayName(unsigned flags) const {
  std::string out;
  char buf[32];
  if (flags & 2) {
    if (flags & 1) std::snprintf(buf, sizeof buf, "Track %2u", m_ordinal);
    else std::snprintf(buf, sizeof buf, "%2u", m_ordinal);
    out = buf;
  }
  if (flags & 4) {
    std::string name = GetTrackName();
    if (!name.empty()) {
      if (!out.empty()) out += " : ";
      out += name;
    }
  }
  return out;
}

}  // namespace qv::midi
