/*
 * Builds a MIDI song from a computed performance and writes it out as bytes or as a file.
 * PlayFillSong clears the document's song, puts tempos and signatures in first, then adds a track
 * per part and fills it with notes, controls and the opening program and pan. The order matters,
 * since later events are inserted ahead of those already at their tick. Both writers fill a
 * temporary document of their own and make it current again before saving.
 */
#include "midi/playback/score/performance_song.h"

#include <algorithm>

#include "midi/model/mid_doc_context.h"
#include "midi/model/mid_event.h"
#include "midi/model/mid_song.h"
#include "midi/model/mid_track.h"
#include "midi/model/smf_file.h"
#include "midi/playback/score/performance_tables.h"

namespace qv::playback {

namespace {

constexpr std::uint32_t kMicrosecondsPerMinute = 60'000'000;
constexpr int kPanController = 10;

}  // namespace

void PlayFillSong(const ScorePerformance& performance, midi::CMidDocContext& doc) {
  using namespace midi;
  MidScopedDocument scope(doc);
  // Journaling is off while the song is rebuilt, and the caller's setting is put back at the end.
  const bool journaling = doc.journaling;
  doc.journaling = false;
  CMidSong& song = doc.song;
  song.ClearSong();
  song.format = 1;
  song.division = static_cast<std::uint16_t>(kTicksPerQuarter);
  song.AddTrack(true, kNoTrack, false, false);
  // 120 beats per minute become 500000 microseconds per beat; the lower bound of 1 prevents a
  // division by zero.
  for (const PerformedTempo& t : performance.tempos)
    song.InsertTempo(kMicrosecondsPerMinute / static_cast<std::uint32_t>(std::max(t.beatsPerMinute, 1)), t.time);
  // Starting values that no ordinary measure carries, so the first measure writes both signatures;
  // later ones write only what changes.
  int numerator = 0, exponent = -1, key = 99;
  for (const PerformedMeasure& m : performance.measures) {
    if (m.numerator != numerator || m.denominatorExponent != exponent) {
      numerator = m.numerator, exponent = m.denominatorExponent;
      song.InsertTimeSignature(numerator, exponent, 0, 0, m.start);
    }
    if (m.key != key) {
      key = m.key;
      song.SetKeySignature(key, false, m.start);
    }
  }
  // The denominator is a power of two, so 4 and 2 mean 4/4.
  if (performance.measures.empty()) song.InsertTimeSignature(4, 2, 0, 0, 0);

  // Maps a part's index to its track. When a track cannot be added, that part and all after it
  // stay at kNoTrack, and the loops below skip their events.
  std::vector<int> trackOf(performance.parts.size(), kNoTrack);
  for (std::size_t p = 0; p < performance.parts.size(); ++p) {
    const int index = song.AddTrack(true, kNoTrack, false, false);
    if (index == kNoTrack) break;
    trackOf[p] = index;
  }
  for (const PerformedNote& n : performance.notes) {
    const int index = trackOf[static_cast<std::size_t>(n.part)];
    if (index == kNoTrack) continue;
    const PerformancePart& part = performance.parts[static_cast<std::size_t>(n.part)];
    // Muting drops only the notes; the part keeps its track, controls, program and name.
    if (part.muted) continue;
    CMidNoteEvent e(true, part.channel, n.key, n.velocity);
    e.SetTime(static_cast<std::uint32_t>(n.start));
    e.SetAbsoluteOffset(kNoPosition);
    // A length of 0 or less is raised to one tick.
    e.InsertIntoTrack(*song.GetTrack(index), false, false, 0, false, false, false,
                      static_cast<std::uint32_t>(std::max<std::int64_t>(n.length, 1)));
  }
  // Each inserted first among the events of its tick, so in reverse: the
  // controls of a tick come before its notes, in their own order.
  for (auto c = performance.controls.rbegin(); c != performance.controls.rend(); ++c) {
    const int index = trackOf[static_cast<std::size_t>(c->part)];
    if (index == kNoTrack) continue;
    const PerformancePart& part = performance.parts[static_cast<std::size_t>(c->part)];
    CMidControlEvent e(part.channel, c->controller, std::clamp(c->value, 0, 127));
    e.SetTime(static_cast<std::uint32_t>(c->time));
    e.InsertIntoTrack(*song.GetTrack(index), true, false, 0, false, false, false);
  }
  // These go in last and at the front: pan first, then the program ahead of it, so the instrument
  // is chosen before anything else in the track plays.
  for (std::size_t p = 0; p < performance.parts.size(); ++p) {
    if (trackOf[p] == kNoTrack) continue;
    const PerformancePart& part = performance.parts[p];
    CMidTrack& track = *song.GetTrack(trackOf[p]);
    CMidControlEvent pan(part.channel, kPanController, part.pan);
    pan.InsertIntoTrack(track, true, false, 0, false, false, false);
    CMidProgramEvent program(part.channel, part.program);
    program.InsertIntoTrack(track, true, false, 0, false, false, false);
    if (!part.name.empty()) track.SetTrackName(part.name, false);
  }
  doc.journaling = journaling;
  doc.UpdateSongExtent();
}

std::vector<std::uint8_t> PlayPerformanceMidiBytes(const ScorePerformance& performance) {
  midi::CMidDocContext doc;
  PlayFillSong(performance, doc);
  // The scope inside PlayFillSong has ended by now, and the writer takes no document argument, so
  // the document is made current again.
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
