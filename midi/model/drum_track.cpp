/*
 * Keeps a list of measure ranges with one drum style each, and converts between such styles and
 * note events. Edits change m_sections loosely and then call Normalize, which leaves ordered
 * ranges without overlap from measure 0 to kOpenEnd. The selection is a plain index into that
 * list, so code that shrinks the list clamps it through SelectIndex. Rendering looks up the
 * section for one song measure after another and writes its hits as notes; collecting fills a
 * style from the drum notes of a range.
 */
#include "midi/model/drum_track.h"

#include <algorithm>

#include "midi/model/mid_doc_context.h"
#include "midi/model/mid_strings.h"

namespace qv::midi {

namespace {

constexpr std::int64_t kLastDialogMeasure = 998;
// Channels count from 0 here, so 9 is MIDI channel 10.
constexpr int kDrumChannel = 9;

DrumStyle Silent(std::int64_t first, std::int64_t last) {
  DrumStyle s;
  s.firstMeasure = first;
  s.lastMeasure = last;
  return s;
}

}  // namespace

void DrumTrackRequest::SelectIndex(int i) {
  const int n = static_cast<int>(m_sections.size());
  m_selected = i < 0 || n == 0 ? -1 : std::min(i, n - 1);
}

DrumStyle* DrumTrackRequest::GetSectionAfterSelected() {
  if (m_selected < 0 || m_selected + 1 >= static_cast<int>(m_sections.size())) return nullptr;
  return &m_sections[static_cast<std::size_t>(m_selected + 1)];
}

DrumStyle* DrumTrackRequest::FindSection(std::int64_t measure) {
  for (DrumStyle& s : m_sections)
    if (s.firstMeasure <= measure && measure <= s.lastMeasure) return &s;
  return nullptr;
}

// Skips silence back to the nearest named section and leaves it at least its first measure: if
// that one starts at 4, the limit is 5. Without such a section it is 0.
std::int64_t DrumTrackRequest::GetBeginLowerLimit() const {
  for (int i = m_selected - 1; i >= 0; --i) {
    const DrumStyle& s = m_sections[static_cast<std::size_t>(i)];
    if (!s.IsSilent()) return s.firstMeasure + 1;
  }
  return 0;
}

// Skips silence forward and leaves the next named section at least its last measure: if that one
// covers 8 to 11, the limit is 10.
std::int64_t DrumTrackRequest::GetEndUpperLimit() const {
  if (m_selected < 0) return kLastDialogMeasure;
  const DrumStyle& selected = m_sections[static_cast<std::size_t>(m_selected)];
  if (selected.lastMeasure >= kOpenEnd) return kLastDialogMeasure;
  for (std::size_t i = static_cast<std::size_t>(m_selected) + 1; i < m_sections.size(); ++i) {
    const DrumStyle& s = m_sections[i];
    if (s.lastMeasure >= kOpenEnd) return kLastDialogMeasure;
    if (!s.IsSilent()) return s.lastMeasure - 1;
  }
  return selected.lastMeasure;
}

bool DrumTrackRequest::HasPatternData() {
  for (DrumStyle& s : m_sections) {
    if (!s.IsSilent() && !s.IsLoaded()) s.Read(true);
    if (s.IsLoaded()) return true;
  }
  return false;
}

void DrumTrackRequest::RemoveSilent() {
  std::erase_if(m_sections, [](const DrumStyle& s) { return s.IsSilent(); });
  SelectIndex(m_selected);
}

// First after last marks a dead section: Normalize puts sections into this state when it merges
// them away or cuts them to nothing.
void DrumTrackRequest::RemoveInvalid() {
  std::erase_if(m_sections, [](const DrumStyle& s) { return s.firstMeasure > s.lastMeasure; });
  SelectIndex(m_selected);
}

// Stable, so of two sections with the same start the one added later stays behind; Normalize then
// cuts the earlier one to nothing and the new one wins.
void DrumTrackRequest::SortByFirstMeasure() {
  std::stable_sort(m_sections.begin(), m_sections.end(),
                   [](const DrumStyle& a, const DrumStyle& b) { return a.firstMeasure < b.firstMeasure; });
}

bool DrumTrackRequest::FillGaps() {
  if (m_sections.empty()) {
    m_sections.push_back(Silent(0, kOpenEnd));
    return true;
  }
  SortByFirstMeasure();
  std::vector<DrumStyle> gaps;
  if (m_sections.front().firstMeasure > 0) gaps.push_back(Silent(0, m_sections.front().firstMeasure - 1));
  for (std::size_t i = 0; i + 1 < m_sections.size(); ++i) {
    const DrumStyle &a = m_sections[i], &b = m_sections[i + 1];
    if (a.lastMeasure < kOpenEnd && a.lastMeasure + 1 < b.firstMeasure)
      gaps.push_back(Silent(a.lastMeasure + 1, b.firstMeasure - 1));
  }
  if (m_sections.back().lastMeasure < kOpenEnd) gaps.push_back(Silent(m_sections.back().lastMeasure + 1, kOpenEnd));
  if (gaps.empty()) return false;
  m_sections.insert(m_sections.end(), gaps.begin(), gaps.end());
  SortByFirstMeasure();
  return true;
}

// The sections must already be in order of first measure, as only neighbours are compared. With
// removeSilent false, silent sections take part in the first round and cut what they overlap.
// Returns whether FillGaps added silence.
bool DrumTrackRequest::Normalize(bool removeSilent) {
  // Each round that changes something shortens or drops a section, so a few
  // rounds always settle; the bound only guards against a logic slip.
  for (int round = 0; round < 10000; ++round) {
    if (removeSilent) RemoveSilent();
    if (m_sections.size() <= 1) break;
    bool changed = false;
    for (std::size_t i = 0; i + 1 < m_sections.size(); ++i) {
      DrumStyle &a = m_sections[i], &b = m_sections[i + 1];
      // The later section wins and the earlier keeps only its front: 0-9 before 4-6 becomes 0-3,
      // and 7-9 does not come back.
      if (a.lastMeasure >= b.firstMeasure) {
        a.lastMeasure = b.firstMeasure - 1;
        changed = true;
      }
      // b takes over a's start, and a is made invalid for RemoveInvalid to drop: 0-3 and 4-7
      // become 0-7. Growing b rather than a lets the next pair merge with the whole run.
      if (a.Name() == b.Name() && a.lastMeasure + 1 == b.firstMeasure) {
        b.firstMeasure = a.firstMeasure;
        a.lastMeasure = a.firstMeasure - 1;
        changed = true;
      }
    }
    RemoveInvalid();
    if (!changed) return FillGaps();
    // From the second round on the old silence is dropped, and FillGaps rebuilds it around the
    // named sections.
    removeSilent = true;
  }
  RemoveInvalid();
  return FillGaps();
}

void DrumTrackRequest::DeleteSelected() {
  DrumStyle* s = Selected();
  if (!s) return;
  // FillGaps would put open silence at the end straight back, so the section before it takes over
  // the open end: 0-7 becomes 0 to kOpenEnd.
  if (s->IsSilent() && s->lastMeasure >= kOpenEnd && m_selected > 0)
    m_sections[static_cast<std::size_t>(m_selected - 1)].lastMeasure = kOpenEnd;
  s->Clear();
  Normalize(true);
  SelectIndex(m_selected);
}

// Leaves one silent section over everything and no selection, since RemoveInvalid sets the index
// to -1 while the list is still empty.
void DrumTrackRequest::DeleteAll() {
  m_sections.clear();
  Normalize(false);
  SelectIndex(m_selected);
}

// Exchanges the ranges and lets the sort reorder the list: Rock 0-3 and Jazz 4-11 become Jazz 0-3
// and Rock 4-11. Selecting other follows the moved section as long as no merge changes the
// indexes.
bool DrumTrackRequest::Swap(int other) {
  if (m_selected < 0 || other < 0 || other >= static_cast<int>(m_sections.size())) return false;
  DrumStyle &a = m_sections[static_cast<std::size_t>(m_selected)], &b = m_sections[static_cast<std::size_t>(other)];
  std::swap(a.firstMeasure, b.firstMeasure);
  std::swap(a.lastMeasure, b.lastMeasure);
  SortByFirstMeasure();
  Normalize(false);
  SelectIndex(other);
  return true;
}

bool DrumTrackRequest::SwapWithNext() { return Swap(m_selected + 1); }
bool DrumTrackRequest::SwapWithPrevious() { return m_selected > 0 && Swap(m_selected - 1); }

void DrumTrackRequest::Add(const std::string& name, std::int64_t first, std::int64_t last) {
  DrumStyle s;
  s.SetName(name);
  s.Read(true);  // a style whose file cannot be read plays nothing
  s.firstMeasure = std::max<std::int64_t>(first, 0);
  s.lastMeasure = last;
  m_sections.push_back(std::move(s));
  SortByFirstMeasure();
  // An added silence has to survive the first round to cut its neighbours: silence at 4-7 inside a
  // style running from 0 to kOpenEnd leaves that style at 0-3.
  Normalize(!name.empty());
  SelectIndex(m_selected);
}

// The last section is made to end right before the new one, which may also stretch it: 0-3 becomes
// 0-7 when first is 8.
void DrumTrackRequest::InsertSection(const std::string& name, std::int64_t first, std::int64_t last) {
  if (!m_sections.empty()) m_sections.back().lastMeasure = first - 1;
  Add(name, first, last);
}

void DrumTrackRequest::AppendSection(const std::string& name, std::int64_t first) { Add(name, first, kOpenEnd); }

// ----------------------------------------------------------------- render

int MidRenderDrumPattern(DrumTrackRequest& request, CMidDocContext& doc) {
  if (!request.HasPatternData()) return kNoTrack;
  MidScopedDocument scope(doc);
  CMidSong& song = doc.song;
  std::uint32_t last = 0;
  bool any = false;
  for (int i = song.GetFirstTrackIndex(); i != kNoTrack; i = song.GetNextTrackIndex(i))
    if (song.GetTrack(i)->EventCount()) {
      last = any ? std::max(last, song.GetTrack(i)->GetEndTime()) : song.GetTrack(i)->GetEndTime();
      any = true;
    }
  const int index = song.AddTrack(false, kNoTrack, false, true);
  if (index == kNoTrack) return kNoTrack;
  CMidTrack& track = *song.GetTrack(index);
  doc.ExtendMeasureMap();
  const CMeasureMap& map = doc.measureMap;
  // The measure that holds the last event itself gets no drums.
  const int lastMeasure = any ? std::max(map.FindMeasure(last), 0) : 0;
  for (int m = 0; m < lastMeasure; ++m) {
    DrumStyle* section = request.FindSection(m);
    if (!section || !section->IsLoaded()) continue;
    section->StartMeasure(m);
    const std::int64_t start = map.GetMeasureStart(m);
    const std::uint32_t length = map.GetMeasureLength(m);
    const int beats = map.GetBeatsPerMeasure(m);
    while (const DrumStyleNote* note = section->NextNote()) {
      // The style may have more beats than this measure: beat 3, counted from 0, is left out of a
      // measure of 3 beats.
      if (note->beat >= beats) continue;
      const std::int64_t time = std::max<std::int64_t>(start + note->GetOffset(length, beats), 0);
      std::int64_t duration = note->GetLength(length, beats);
      // Ends the hit one tick before the next measure: in a measure from 1920 to 3840, a hit at
      // 3600 lasting 480 is cut to 239. One at 3839 gets 0 and is skipped.
      if (time + duration >= start + length) duration = start + length - time - 1;
      if (duration <= 0) continue;
      CMidNoteEvent hit(true, kDrumChannel, note->key, note->velocity);
      hit.SetTime(static_cast<std::uint32_t>(time));
      hit.SetAbsoluteOffset(kNoScoreOffset);
      hit.InsertIntoTrack(track, false, false, 0, false, false, false, static_cast<std::uint32_t>(duration));
    }
  }
  // Inserted last, these go first among the events of tick 0: the name
  // heads the track, as a performance writes header metas only there.
  CMidControlEvent pan(kDrumChannel, 10, 64);
  pan.InsertIntoTrack(track, true, false, 0, false, false, false);
  track.SetTrackName(MidString(kStrDrums), false);
  return index;
}

int MidCollectDrumPattern(CMidDocContext& doc, int trackIndex, std::int64_t begin, std::int64_t length,
                          DrumStyle& style) {
  MidScopedDocument scope(doc);
  const CMeasureMap& map = doc.measureMap;
  if (begin < 0 || length < 1 || !map.IsValid(static_cast<int>(begin))) return 0;
  const std::int64_t from = map.GetMeasureStart(static_cast<int>(begin));
  const std::int64_t endIndex = begin + length;
  // A range that runs past the last measure takes what the map still has.
  const std::int64_t to = map.IsValid(static_cast<int>(endIndex)) ? map.GetMeasureStart(static_cast<int>(endIndex))
                                                                  : map.GetMeasureEnd(map.Count() - 1);
  style.beatsPerMeasure = static_cast<std::uint16_t>(std::max(map.GetBeatsPerMeasure(static_cast<int>(begin)), 1));
  style.patternLength = 1;
  int hits = 0;
  CMidSong& song = doc.song;
  for (int i = song.GetFirstTrackIndex(); i != kNoTrack; i = song.GetNextTrackIndex(i)) {
    if (trackIndex != kNoTrack && i != trackIndex) continue;
    const auto& chain = song.GetTrack(i)->Events();
    for (EventPos p = chain.Head(); p; p = chain.NextOf(p)) {
      const CMidEvent* e = chain.At(p);
      const std::int64_t t = e->GetAbsoluteTime();
      if (!e->IsNoteOn() || t < from || t >= to || (e->GetChannelMapEntry() & 15) != kDrumChannel) continue;
      const int m = map.FindMeasure(t, static_cast<int>(begin));
      if (m < 0) continue;
      DrumStyleNote note;
      const std::uint32_t duration = e->GetDuration();
      // A note without a known duration is stored with length 0, which GetLength turns into at
      // least one tick.
      note.Encode(t - map.GetMeasureStart(m), duration == kNoTime ? 0 : duration, map.GetMeasureLength(m),
                  map.GetBeatsPerMeasure(m));
      note.measure = static_cast<std::uint16_t>(m - begin);
      note.key = static_cast<std::uint8_t>(e->GetKey());
      note.velocity = static_cast<std::uint8_t>(e->GetVelocity());
      style.AddNote(note);
      ++hits;
    }
  }
  return hits;
}

}  // namespace qv::midi
