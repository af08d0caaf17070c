#include "score/performance/performance_song.h"

#include <algorithm>
#include <map>
#include <utility>

#include "midi/model/drum_track.h"
#include "midi/model/mid_doc_context.h"
#include "midi/model/mid_event.h"
#include "midi/model/mid_score_link.h"
#include "midi/model/mid_song.h"
#include "midi/model/mid_track.h"
#include "midi/model/smf_file.h"
#include "score/performance/performance_tables.h"

namespace qv::playback {

namespace {

constexpr std::uint32_t kMicrosecondsPerMinute = 60'000'000;
constexpr int kPanController = 10;
constexpr int kChannelsPerPort = 16;  // a channel key is port * 16 + channel
constexpr int kKeys = 128;
constexpr std::int64_t kLastTick = 0x7FFFFFFE;

// What stands at one tick, in this order: the ends of notes, then controls,
// lyrics, then the notes that start (each behind the link of its score note
// or column).
enum ItemKind { kNoteEnd, kControl, kLyric, kNoteStart };

struct Item {
  std::int64_t time;
  ItemKind kind;
  std::size_t index;  // into notes or controls
};

// The signature the song's measure map needs so that a measure whose played
// length differs from its written signature still starts where it is played:
// the written one when it fits, else the same count of a shorter unit.
std::pair<int, int> SignatureForLength(int numerator, int exponent, std::int64_t length) {
  constexpr int kFinestExponent = 7;  // 128ths: 3 ticks
  constexpr int kMaxNumerator = 255;
  if (length <= 0 || length == std::int64_t{kWholeTicks} * numerator >> std::clamp(exponent, 0, kFinestExponent))
    return {numerator, exponent};
  for (int e = std::clamp(exponent, 0, kFinestExponent); e <= kFinestExponent; ++e) {
    const std::int64_t unit = kWholeTicks >> e;
    if (length % unit == 0 && length / unit <= kMaxNumerator) return {static_cast<int>(length / unit), e};
  }
  return {numerator, exponent};
}

bool HasPlace(const ScorePlace& p) {
  return p.section >= 0 && p.page >= 0 && p.system >= 0 && p.staff >= 0 && p.offset >= 0;
}

// Appends in time order before the end of the track, so a part of any
// length is filled in one pass; each note hangs on a link to its record.
void FillPartTrack(const ScorePerformance& performance, int part, midi::CMidTrack& track) {
  using namespace midi;
  const PerformancePart& info = performance.parts[static_cast<std::size_t>(part)];
  // Each channel of the part's voices gets the program and pan of the first
  // voice that plays on it; a named part names its instrument on each, the
  // name led by the channel it belongs to. All at the start, in this order.
  std::vector<int> channels;
  for (const VoiceOutput& v : info.voices) {
    if (std::find(channels.begin(), channels.end(), v.channel) != channels.end()) continue;
    channels.push_back(v.channel);
    // The channel sounds on the port of the voice's row.
    track.SetChannelMap(v.channel, static_cast<std::uint16_t>(v.port * kChannelsPerPort + v.channel));
    if (!info.name.empty()) {
      CMidMetaEvent prefix(CMidMetaEvent::kChannelPrefix, {static_cast<std::uint8_t>(v.channel)});
      prefix.InsertIntoTrack(track, false, false, 0, false, false, false);
      CMidMetaEvent instrument(CMidMetaEvent::kInstrument,
                               std::vector<std::uint8_t>(info.name.begin(), info.name.end()));
      instrument.InsertIntoTrack(track, false, false, 0, false, false, false);
    }
    CMidProgramEvent program(v.channel, v.program);
    program.InsertIntoTrack(track, false, false, 0, false, false, false);
    CMidControlEvent pan(v.channel, kPanController, v.pan);
    pan.InsertIntoTrack(track, false, false, 0, false, false, false);
  }
  if (!info.name.empty()) track.SetTrackName(info.name, false);
  auto voiceOf = [&](int voice) -> const VoiceOutput& {
    return info.voices[static_cast<std::size_t>(std::clamp(voice, 0, static_cast<int>(info.voices.size()) - 1))];
  };

  std::vector<std::size_t> heard;
  std::vector<std::int64_t> starts(performance.notes.size()), ends(performance.notes.size());
  for (std::size_t i = 0; i < performance.notes.size(); ++i) {
    const PerformedNote& n = performance.notes[i];
    if (n.part != part || voiceOf(n.voice).muted) continue;
    starts[i] = std::clamp<std::int64_t>(n.start, 0, kLastTick - 1);
    ends[i] = std::min(starts[i] + std::max<std::int64_t>(n.length, 1), kLastTick);
    heard.push_back(i);
  }
  // A note of the same key on the same channel that starts inside an
  // earlier one ends it there, as played, when it is a grace note before
  // the beat or the earlier note would outlast it: else a file's reader
  // would pair the later start with one of the two ends and keep only one
  // of the two strikes.
  const auto keyOf = [&](std::size_t i) {
    return voiceOf(performance.notes[i].voice).channel * kKeys + performance.notes[i].key;
  };
  std::map<int, std::vector<std::size_t>> byKey;  // by channel and key
  for (std::size_t i : heard) byKey[keyOf(i)].push_back(i);
  for (auto& [key, notes] : byKey) {
    std::stable_sort(notes.begin(), notes.end(), [&](std::size_t a, std::size_t b) { return starts[a] < starts[b]; });
    for (std::size_t a = 0; a < notes.size(); ++a) {
      const std::size_t m = notes[a];
      for (std::size_t b = a + 1; b < notes.size() && starts[notes[b]] < ends[m]; ++b) {
        const std::size_t g = notes[b];
        if (starts[g] > starts[m] && (performance.notes[g].grace || ends[m] >= ends[g])) {
          ends[m] = starts[g];
          break;
        }
      }
    }
  }
  std::vector<Item> items;
  for (std::size_t i : heard) {
    items.push_back({starts[i], kNoteStart, i});
    items.push_back({ends[i], kNoteEnd, i});
  }
  for (std::size_t i = 0; i < performance.controls.size(); ++i)
    if (performance.controls[i].part == part)
      items.push_back({std::clamp<std::int64_t>(performance.controls[i].time, 0, kLastTick), kControl, i});
  bool lyricAtStart = true;
  for (std::size_t i = 0; i < performance.lyrics.size(); ++i)
    if (performance.lyrics[i].part == part) {
      const std::int64_t at = std::clamp<std::int64_t>(performance.lyrics[i].time, 0, kLastTick);
      if (lyricAtStart && at > 0) {
        // The lyrics of a track open with an empty one at its start.
        CMidMetaEvent empty(CMidMetaEvent::kLyric, {});
        empty.InsertIntoTrack(track, false, false, 0, false, false, false);
      }
      lyricAtStart = false;
      items.push_back({at, kLyric, i});
    }
  std::stable_sort(items.begin(), items.end(),
                   [](const Item& a, const Item& b) { return a.time != b.time ? a.time < b.time : a.kind < b.kind; });

  auto& chain = track.Events();
  CMidEvent* end = chain.TailObject();
  if (!end || !end->IsEndOfTrack()) return;
  const EventPos endId = end->GetEventId();
  std::vector<CMidNoteEvent*> started(performance.notes.size(), nullptr);
  CMidScoreNoteLink* link = nullptr;
  const PerformedNote* linked = nullptr;
  std::int64_t last = 0;
  auto linkAt = [&](const ScorePlace& place, std::int64_t time) -> CMidScoreNoteLink* {
    CMidScoreNoteLink l;
    l.SetTime(static_cast<std::uint32_t>(time));
    l.SetScoreKey(place.section, place.page, place.system, place.staff);
    l.SetAbsoluteOffset(static_cast<std::uint16_t>(place.offset));
    return MidCastToScoreNoteLink(track.GetEventById(l.AttachToTrack(track, false, endId)));
  };
  for (const Item& item : items) {
    last = std::max(last, item.time);
    if (item.kind == kLyric) {
      const PerformedLyric& l = performance.lyrics[item.index];
      CMidScoreNoteLink* at = HasPlace(l.place) ? linkAt(l.place, item.time) : nullptr;
      CMidMetaEvent meta(CMidMetaEvent::kLyric, std::vector<std::uint8_t>(l.text.begin(), l.text.end()));
      meta.SetTime(static_cast<std::uint32_t>(item.time));
      meta.SetAbsoluteOffset(at ? static_cast<std::uint16_t>(l.place.offset) : kNoScoreOffset);
      CMidEvent* e = track.GetEventById(meta.AttachToTrack(track, false, endId));
      if (e && at) e->SetParent(at, false, true);
      continue;
    }
    if (item.kind == kControl) {
      const PerformedControl& c = performance.controls[item.index];
      // A control of every voice goes once to each of their channels; a
      // voice's own control goes to its channel unless an earlier voice of
      // that channel has already set it.
      std::vector<int> sent;
      for (int v = 0; v < static_cast<int>(info.voices.size()); ++v) {
        const int channel = info.voices[static_cast<std::size_t>(v)].channel;
        if (std::find(sent.begin(), sent.end(), channel) != sent.end()) continue;
        sent.push_back(channel);
        if (c.voice >= 0 && c.voice != v) continue;
        CMidControlEvent e(channel, c.controller, std::clamp(c.value, 0, 127));
        e.SetTime(static_cast<std::uint32_t>(item.time));
        e.AttachToTrack(track, false, endId);
      }
      continue;
    }
    const PerformedNote& n = performance.notes[item.index];
    if (item.kind == kNoteStart) {
      // Ornament notes of one score note share its link.
      const bool samePlace = linked && linked->place == n.place;
      if (HasPlace(n.place) && !samePlace) {
        link = linkAt(n.place, item.time);
        linked = link ? &n : nullptr;
      } else if (!HasPlace(n.place)) {
        link = nullptr;
        linked = nullptr;
      }
      CMidNoteEvent on(true, voiceOf(n.voice).channel, n.key, n.velocity);
      on.SetTime(static_cast<std::uint32_t>(item.time));
      on.SetAbsoluteOffset(HasPlace(n.place) ? static_cast<std::uint16_t>(n.place.offset) : kNoScoreOffset);
      auto* e = MidCastToNoteEvent(track.GetEventById(on.AttachToTrack(track, false, endId)));
      if (e && link) e->SetParent(link, false, true);
      started[item.index] = e;
      continue;
    }
    CMidNoteEvent* on = started[item.index];
    if (!on) continue;
    CMidNoteEvent off(false, voiceOf(n.voice).channel, n.key, n.velocity);
    off.SetTime(static_cast<std::uint32_t>(item.time));
    off.SetAbsoluteOffset(on->GetAbsoluteOffset());
    auto* e = MidCastToNoteEvent(track.GetEventById(off.AttachToTrack(track, false, endId)));
    if (!e) {
      on->RemoveFromTrack(&track, false, nullptr);
      started[item.index] = nullptr;
      continue;
    }
    // Unison notes of two voices overlap: the track may have paired this end
    // with the other voice's start, which must stay open for its own end.
    if (CMidEvent* paired = e->GetPartner(); paired && paired != on) paired->SetPartner(nullptr);
    e->CMidEvent::SetParent(on->Parent(), false, true);
    on->SetPartner(e);
    e->SetPartner(on);
  }
  if (end->GetAbsoluteTime() < static_cast<std::uint32_t>(last)) end->SetAbsoluteTime(last);
}

// One structure link a played measure in its section's structure track
// (track 0 for the first section): the measure's place in the first staff,
// its signature, length and repeat marks, and the pass it is played in.
void AddStructureLinks(const ScorePerformance& performance, midi::CMidSong& song) {
  using namespace midi;
  constexpr int kMaxPass = 32;
  for (const PerformedMeasure& m : performance.measures) {
    if (!HasPlace(m.place)) continue;
    const int section = m.place.section;
    if (section != 0 && song.CreateTrackAt(true, section) == kNoTrack) continue;
    CMidTrack* track = song.GetTrack(-section);
    if (!track) continue;
    CMidScoreNoteLinkEx link;
    link.SetTime(static_cast<std::uint32_t>(std::clamp<std::int64_t>(m.start, 0, kLastTick)));
    link.SetScoreKey(section, m.place.page, m.place.system, m.part);
    link.SetAbsoluteOffset(static_cast<std::uint16_t>(m.place.offset));
    link.SetSignature(m.numerator, m.denominatorExponent);
    link.SetExtent(static_cast<std::int32_t>(std::clamp<std::int64_t>(m.length, 0, kLastTick)));
    link.SetRepeatFlags(static_cast<std::uint8_t>(m.repeatFlags));
    // The MIDI views draw the sign over the measure by this mark; the first
    // track's links replay nothing, the notes are already in the parts.
    if (m.repeatsLast) link.SetLinkFlags(link.GetLinkFlags() | kLinkRepeatLastMeasure);
    if (m.pass < kMaxPass) link.AddPass(m.pass + 1);
    link.InsertIntoTrack(*track, true, false, 0, false, false, false);
  }
}

}  // namespace

midi::DrumTrackRequest PlayDrumTrackOfScore(const DrumTrackRequest& drums) {
  midi::DrumTrackRequest request;
  for (const DrumStyleEntry& e : drums.styles)
    request.InsertSection(e.name, e.first, e.last >= kDrumStyleOpenEnd ? midi::kOpenEnd : e.last);
  return request;
}

DrumTrackRequest PlayDrumTrackForScore(const midi::DrumTrackRequest& request) {
  DrumTrackRequest drums;
  for (const midi::DrumStyle& s : request.Sections())
    drums.styles.push_back({s.Name(),
                            static_cast<std::uint32_t>(std::clamp<std::int64_t>(s.firstMeasure, 0, kDrumStyleOpenEnd)),
                            static_cast<std::uint32_t>(std::clamp<std::int64_t>(s.lastMeasure, 0, kDrumStyleOpenEnd))});
  return drums;
}

int PlayRenderDrumTrack(const DrumTrackRequest& drums, midi::CMidDocContext& doc) {
  if (MidDrumRequestCountNamedStyles(drums) == 0) return midi::kNoTrack;
  // The drums run up to the song's last event: the extent must be current.
  doc.UpdateSongExtent();
  midi::DrumTrackRequest request = PlayDrumTrackOfScore(drums);
  return midi::MidRenderDrumPattern(request, doc);
}

void PlayFillSong(const ScorePerformance& performance, midi::CMidDocContext& doc) {
  using namespace midi;
  MidScopedDocument scope(doc);
  const bool journaling = doc.journaling, raw = doc.rawEventMode;
  doc.journaling = false;
  // Overlapping notes of one key are all kept; the fill pairs each end itself.
  doc.rawEventMode = true;
  CMidSong& song = doc.song;
  song.ClearSong();
  song.format = 1;
  song.division = static_cast<std::uint16_t>(kTicksPerQuarter);
  song.AddTrack(true, kNoTrack, false, false);
  for (const PerformedTempo& t : performance.tempos)
    song.InsertTempo(kMicrosecondsPerMinute / static_cast<std::uint32_t>(std::max(t.beatsPerMinute, 1)), t.time);
  int numerator = 0, exponent = -1, key = 99;
  for (const PerformedMeasure& m : performance.measures) {
    const auto [n, e] = SignatureForLength(m.numerator, m.denominatorExponent, m.length);
    if (n != numerator || e != exponent) {
      numerator = n, exponent = e;
      song.InsertTimeSignature(numerator, exponent, 0, 0, m.start);
    }
    if (m.key != key) {
      key = m.key;
      song.SetKeySignature(key, false, m.start);
    }
  }
  if (performance.measures.empty()) song.InsertTimeSignature(4, 2, 0, 0, 0);

  std::vector<int> trackOf(performance.parts.size(), kNoTrack);
  for (std::size_t p = 0; p < performance.parts.size(); ++p) {
    const int index = song.AddTrack(true, kNoTrack, false, false);
    if (index == kNoTrack) break;
    trackOf[p] = index;
  }
  for (std::size_t p = 0; p < performance.parts.size(); ++p)
    if (trackOf[p] != kNoTrack) FillPartTrack(performance, static_cast<int>(p), *song.GetTrack(trackOf[p]));
  AddStructureLinks(performance, song);
  PlayRenderDrumTrack(performance.drums, doc);
  doc.journaling = journaling;
  doc.rawEventMode = raw;
  doc.UpdateSongExtent();
}

int PlaySetVoiceChannel(midi::CMidSong& song, int part, int channel, int scorePart, int colourMode) {
  // Track 0 holds the tempo; the parts follow in order.
  midi::CMidTrack* track = song.GetTrack(part + 1);
  if (!track) return -1;
  return track->SetChannelRow(channel, scorePart, colourMode);
}

void PlaySetChannelRows(const ScorePerformance& performance, midi::CMidSong& song, int colourMode) {
  for (std::size_t p = 0; p < performance.parts.size(); ++p) {
    const PerformancePart& part = performance.parts[p];
    for (std::size_t v = 0; v < part.voices.size(); ++v)
      if (part.voices[v].channel >= 0 && part.scoreParts[v] >= 0)
        PlaySetVoiceChannel(song, static_cast<int>(p), part.voices[v].channel, part.scoreParts[v], colourMode);
  }
}

std::vector<std::uint8_t> PlayPerformanceMidiBytes(const ScorePerformance& performance) {
  midi::CMidDocContext doc;
  PlayFillSong(performance, doc);
  midi::MidScopedDocument scope(doc);
  return midi::MidWriteMidiBytes(midi::MidSaveType::Format1);
}

void PlayWritePerformanceMidi(const ScorePerformance& performance, const std::filesystem::path& path, bool format0) {
  midi::CMidDocContext doc;
  PlayFillSong(performance, doc);
  midi::MidScopedDocument scope(doc);
  midi::MidWriteMidiFile(path, format0 ? midi::MidSaveType::Format0 : midi::MidSaveType::Format1);
}

}  // namespace qv::playback
