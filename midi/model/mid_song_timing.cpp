// Song timing: the tempo, time and key signature metas of track 0 and the
// measure map built from them.

#include <algorithm>

#include "midi/model/mid_doc_context.h"
#include "midi/model/mid_song.h"
#include "midi/model/mid_time.h"

namespace qv::midi {

namespace {
// Falls back to 384 ticks when there is no document or its value is 0. With the 192 from
// RateAtStart this amounts to 500000 microseconds per quarter note, or 120 beats per minute.
std::uint32_t WholeAtStart() {
  CMidDocContext* doc = MidCurrentDoc();
  return doc && doc->wholeNoteTicksStart ? doc->wholeNoteTicksStart : 384;
}
// Never returns 0, which GetTempoAt relies on because it divides by the result.
std::uint32_t RateAtStart() {
  CMidDocContext* doc = MidCurrentDoc();
  return doc && doc->ticksPerSecondStart ? doc->ticksPerSecondStart : 192;
}
}  // namespace

// Writes a tempo meta into track 0 and returns its position, or kNoPosition when there is no track
// 0, the value does not fit the three data bytes, or the insertion fails. A tempo of 0 is replaced
// by 500000 and a negative time by 0.
EventPos CMidSong::InsertTempo(std::uint32_t usPerQuarter, std::int64_t time, bool forward, bool replace,
                               EventPos startId, bool notify, std::uint8_t percent) {
  CMidTrack* track0 = GetTrack(0);
  if (!track0) return kNoPosition;
  if (usPerQuarter == 0) usPerQuarter = 500000;
  if (usPerQuarter > 0xFFFFFF) return kNoPosition;
  MidJournalGroup group(1);
  if (time < 0) time = 0;
  CMidMetaEvent e(CMidMetaEvent::kTempo,
                  {static_cast<std::uint8_t>(usPerQuarter >> 16), static_cast<std::uint8_t>(usPerQuarter >> 8),
                   static_cast<std::uint8_t>(usPerQuarter)});
  e.SetPercent(percent);
  e.SetTime(static_cast<std::uint32_t>(time));
  // Values below 4 microseconds are stored with kNoScoreOffset, and GetTempoAt passes over such
  // events. Others go in with offset 1 and are set to 0 once placed.
  const std::uint16_t level = usPerQuarter < 4 ? kNoScoreOffset : 0;
  e.SetAbsoluteOffset(usPerQuarter < 4 ? kNoScoreOffset : 1);
  EventPos id = e.InsertIntoTrack(*track0, forward, replace, startId, false, true, true);
  if (!id) return kNoPosition;
  if (CMidEvent* placed = track0->GetEventById(id)) placed->SetAbsoluteOffset(level);
  if (CMidDocContext* doc = MidCurrentDoc()) {
    // The song extent is refreshed even when notify is false; only the view update depends on
    // notify and on updates not being suspended.
    doc->UpdateSongExtent();
    if (notify && !doc->updatesSuspended) doc->UpdateViews(nullptr, 17, nullptr);
  }
  return id;
}

// The last usable tempo meta at or before time wins. Stopping at the first later event is right
// only while the chain of track 0 is in time order.
void CMidSong::GetTempoAt(std::uint32_t& usPerQuarter, std::int64_t time) const {
  // The starting value, used when no meta applies, comes from the document's ticks: 384 * 250000 /
  // 192 = 500000. The product is formed in 64 bits because it passes 32 bits from 17180 ticks per
  // whole note.
  usPerQuarter = static_cast<std::uint32_t>(std::uint64_t{WholeAtStart()} * 250000 / RateAtStart());
  CMidTrack* track0 = GetTrack(0);
  if (!track0) return;
  auto& chain = track0->Events();
  const CMidMetaEvent* found = nullptr;
  for (EventPos p = chain.Head(); p; p = chain.NextOf(p)) {
    const CMidEvent* ev = chain.At(p);
    if (ev->GetAbsoluteTime() > time) break;
    const CMidMetaEvent* m = MidCastToMetaEvent(ev);
    if (m && m->Type() == CMidMetaEvent::kTempo && m->GetDataLength() >= 3 && m->GetAbsoluteOffset() != kNoScoreOffset)
      found = m;
  }
  if (found) {
    const std::uint8_t* d = found->GetData();
    // The three bytes are big-endian, as InsertTempo wrote them: 07 A1 20 gives 500000.
    usPerQuarter = std::uint32_t{d[0]} << 16 | std::uint32_t{d[1]} << 8 | d[2];
  }
}

void CMidSong::InsertTimeSignature(int numerator, int denominatorPower, int clocks, int thirtySeconds,
                                   std::int64_t time) {
  CMidTrack* track0 = GetTrack(0);
  if (!track0) return;
  // A numerator of 0 means 4. The power becomes 2 along with it only if it is 0 too, so 0 and 0
  // give 4/4 while 0 and 3 give 4/8. GetTimeSignatureAt applies the same rule when reading.
  if (numerator == 0) {
    numerator = 4;
    if (denominatorPower == 0) denominatorPower = 2;
  }
  if (denominatorPower < 0) denominatorPower = 2;
  // The shift is held to 31 because shifting a 32-bit value by its full width or more is
  // undefined. With 384 ticks and power 2 the result is 96.
  if (clocks == 0) clocks = static_cast<int>(WholeAtStart() >> std::min(denominatorPower, 31));
  if (thirtySeconds == 0) thirtySeconds = 8;
  if (time < 0) time = 0;
  MidJournalGroup group(1);
  CMidMetaEvent e(CMidMetaEvent::kTimeSignature,
                  {static_cast<std::uint8_t>(numerator), static_cast<std::uint8_t>(denominatorPower),
                   static_cast<std::uint8_t>(clocks), static_cast<std::uint8_t>(thirtySeconds)});
  e.SetTime(static_cast<std::uint32_t>(time));
  // The song is lengthened before the insertion, so the signature does not land beyond the song's
  // end.
  if (MidCurrentDoc() && MidGetSongLength() < time) MidSetSongLength(time, true, true, nullptr);
  e.InsertIntoTrack(*track0, true, true, 0, false, true, true);
}

// Starts from 4/4 and takes the last four-byte signature at or before time; signature metas of
// another length are ignored. Zero or negative stored fields are replaced by the defaults, so
// callers get a usable signature even from odd data.
void CMidSong::GetTimeSignatureAt(int& numerator, int& denominatorPower, int& clocks, int& thirtySeconds,
                                  std::int64_t time) const {
  numerator = 4;
  denominatorPower = 2;
  thirtySeconds = 8;
  int storedClocks = 0;
  if (CMidTrack* track0 = GetTrack(0)) {
    auto& chain = track0->Events();
    for (EventPos p = chain.Head(); p; p = chain.NextOf(p)) {
      const CMidEvent* ev = chain.At(p);
      if (ev->GetAbsoluteTime() > time) break;
      const CMidMetaEvent* m = MidCastToMetaEvent(ev);
      if (m && m->Type() == CMidMetaEvent::kTimeSignature && m->GetDataLength() == 4) {
        const std::uint8_t* d = m->GetData();
        // The power byte is read as signed, so 0xFF is -1 and becomes 2 below.
        const int power = static_cast<std::int8_t>(d[1]);
        numerator = d[0] ? d[0] : 4;
        denominatorPower = (d[0] == 0 && d[1] == 0) || power < 0 ? 2 : power;
        storedClocks = d[2];
        thirtySeconds = d[3] ? d[3] : 8;
      }
    }
  }
  // The metronome clocks the signature carries; computed for one without.
  clocks = storedClocks ? storedClocks : static_cast<int>(WholeAtStart() >> std::min(denominatorPower, 31));
}

void CMidSong::SetKeySignature(int sharpsFlats, bool minor, std::int64_t time) {
  if (CMidTrack* track0 = GetTrack(0)) track0->SetKeySignature(sharpsFlats, minor, time);
}

void CMidSong::InsertSmpteOffset(int hours, int minutes, int seconds, int frames, int fractions) {
  CMidTrack* track0 = GetTrack(0);
  if (!track0) return;
  MidJournalGroup group;
  CMidMetaEvent e(CMidMetaEvent::kSmpteOffset, {static_cast<std::uint8_t>(hours), static_cast<std::uint8_t>(minutes),
                                                static_cast<std::uint8_t>(seconds), static_cast<std::uint8_t>(frames),
                                                static_cast<std::uint8_t>(fractions)});
  e.InsertIntoTrack(*track0, true, true, 0, false, true, true);
}

// Fills one measure from the timing in force at its start. If the old start or end of the measure
// coincided with a punch point, that point follows the new start or end. Both comparisons must
// therefore come before the fields are overwritten, and a measure whose start is kUnsetTime moves
// neither.
void MidInitMeasure(CMidMeasure& m, std::int32_t start, std::uint32_t usPerWhole, int numerator, int denominatorPower,
                    int key, bool minor) {
  CMidDocContext* doc = MidCurrentDoc();
  const bool startMatched = doc && m.start != kUnsetTime && m.start == doc->punchIn;
  const bool endMatched = doc && m.start != kUnsetTime && m.End() == doc->punchOut;
  if (usPerWhole == 0) usPerWhole = 2000000;
  std::uint64_t perWhole, perSecond;
  // With SMPTE timing the ticks per second are fixed and the tempo decides the ticks per whole
  // note; otherwise it is the reverse. At 2000000 microseconds per whole note, 192 per second
  // gives 384 per whole note, and 384 gives back 192.
  if (doc && doc->smpte) {
    perSecond = RateAtStart();
    perWhole = perSecond * usPerWhole / 1000000;
  } else {
    perWhole = WholeAtStart();
    perSecond = perWhole * 1000000 / usPerWhole;
  }
  denominatorPower = std::clamp(denominatorPower, 0, 7);
  // Multiplying before shifting keeps the precision: 3/4 with 384 ticks gives 384 * 3 >> 2 = 288.
  m.length = static_cast<std::uint32_t>(perWhole * static_cast<std::uint64_t>(numerator) >> denominatorPower);
  m.numerator = static_cast<std::uint8_t>(numerator);
  // The clamp to 0..7 keeps the power within the three low bits, clear of the 0x20 that marks
  // minor.
  m.signature = static_cast<std::uint8_t>(denominatorPower | (minor ? 0x20 : 0));
  m.key = static_cast<std::int8_t>(key);
  m.start = start;
  m.ticksPerSecond = static_cast<std::uint32_t>(perSecond);
  if (startMatched) doc->punchIn = m.start;
  if (endMatched) doc->punchOut = m.End();
}

// Lays measures end to end from tick 0, changing tempo, signature and key as the events of track 0
// require. Returns 1 when the map reaches past the song's end, and 0 when it fills up first, when
// updates are suspended or when there is no track 0.
int CMidSong::BuildMeasureMap(CMeasureMap& map) {
  CMidDocContext* doc = MidCurrentDoc();
  if (doc && doc->updatesSuspended) return 0;
  CMidTrack* track0 = GetTrack(0);
  if (!track0) return 0;
  std::uint32_t usPerWhole = 2000000;
  int numerator = 4, power = 2, key = 0, minor = 0;
  std::int64_t t = 0;
  int i = 0;
  const int n = map.Count();
  // Adds measures with the current settings until t reaches limit. Bars stay whole, so a change
  // inside a bar acts from the next one: in 4/4 at 384 ticks, a signature at tick 500 first
  // applies at 768.
  auto fillUpTo = [&](std::int64_t limit) {
    while (t < limit && i < CMeasureMap::kMaxCount) {
      CMidMeasure m = i < n ? map.GetMeasure(i) : CMidMeasure{};
      // Entries of the old map are reused, so the start is unset first to keep MidInitMeasure from
      // moving the punch points during a rebuild.
      m.start = kUnsetTime;
      MidInitMeasure(m, static_cast<std::int32_t>(t), usPerWhole, numerator ? numerator : 4, power, key, minor);
      if (m.length == 0) m.length = 1;  // a zero-length bar would never reach the limit
      map.SetAt(m, i);
      t += m.length;
      ++i;
    }
  };
  auto& chain = track0->Events();
  for (EventPos p = chain.Head(); p; p = chain.NextOf(p)) {
    const CMidEvent* e = chain.At(p);
    std::uint32_t when = 0, tempo = 0;
    // These values mean "not given by this event". The key uses 0x7F instead of -1 because
    // negative keys are valid flats.
    int num = -1, den = -1, sf = 0x7F, mi = -1;
    if (!e->GetTiming(&when, &tempo, &num, &den, &sf, &mi)) continue;
    // The measures before the event must be laid out with the old settings, so this precedes the
    // assignments below. For several events at one tick, only the first call can add measures.
    fillUpTo(when);
    if (tempo) usPerWhole = tempo;
    if (num >= 0) numerator = num ? num : 4;
    if (den >= 0) power = den;
    if (sf != 0x7F) key = sf;
    if (mi >= 0) minor = mi;
  }
  const std::int64_t songLength = doc ? doc->songLength : 0;
  const std::uint64_t whole = WholeAtStart();
  std::int64_t oneMeasure =
      static_cast<std::int64_t>(whole * static_cast<std::uint64_t>(numerator) >> std::clamp(power, 0, 7));
  // The map extends at least one measure past the song. In 4/4 at 384 ticks, a length of 1000
  // gives an end of 1384 and four measures, up to 1536.
  const std::int64_t end = songLength + std::max<std::int64_t>(oneMeasure, 1);
  fillUpTo(end);
  // Drops entries left from a longer earlier map.
  map.Truncate(i);
  map.SetEndTick(static_cast<std::int32_t>(t));
  // Too many measures: the map holds the first ones and does not reach the song's end.
  return t >= end ? 1 : 0;
}

// Gives the division word of a MIDI file header. For SMPTE the high byte is the negated frame rate
// and the low byte the ticks per frame: 25 frames and 1000 ticks per second give 0xE728. Otherwise
// it is ticks per quarter note, 384 / 4 = 96.
std::uint16_t CMidSong::ComputeDivision() const {
  CMidDocContext* doc = MidCurrentDoc();
  if (doc && doc->smpte && doc->smpteFps > 0) {
    return static_cast<std::uint16_t>(0x8000 | (static_cast<std::uint8_t>(-doc->smpteFps) << 8) |
                                      ((RateAtStart() / static_cast<std::uint32_t>(doc->smpteFps)) & 0xFF));
  }
  return static_cast<std::uint16_t>(WholeAtStart() / 4);
}

}  // namespace qv::midi
