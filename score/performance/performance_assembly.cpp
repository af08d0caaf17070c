#include "score/performance/performance_conversion.h"

// Writing the song: the measures in played order assembled into the
// performance's notes, controls and tempos, then transposed.

namespace qv::playback::conversion {

// The measure number the page gives each written frame. A barline opens
// the measure it is numbered for; a system's first stretch goes on with
// the measure the last barline of the system before opened (its empty
// stretch after that barline takes no time). Sets the page's last measure.
std::vector<int> Converter::PageNumbers(const std::vector<std::int64_t>& lengths) {
  std::vector<int> numbers(m_frames.size());
  int last = 0;
  for (std::size_t w = 0; w < m_frames.size(); ++w) {
    const Frame& f = m_frames[w];
    const bool afterSystemEnd = w > 0 && f.opensSystem && !m_frames[w - 1].opensSystem && lengths[w - 1] == 0;
    if (f.number) numbers[w] = f.number;
    else if (w == 0) numbers[w] = 1;
    else numbers[w] = afterSystemEnd ? numbers[w - 1] : numbers[w - 1] + 1;
    // The stretch after a system's last barline is no measure of its own
    // unless notes stand there.
    const bool systemEnd = w + 1 == m_frames.size() || m_frames[w + 1].opensSystem;
    if (lengths[w] > 0 || !systemEnd || f.opensSystem) last = std::max(last, numbers[w]);
  }
  m_out.pageMeasures = std::max(last, 1);
  return numbers;
}

void Converter::Assemble() {
  const std::vector<int> order = PlayOrder();
  m_out.writtenMeasures = static_cast<int>(m_frames.size());
  m_out.failedMeasures = static_cast<int>(m_failed.size());
  std::set<int> failedWritten;
  for (const auto& f : m_failed) failedWritten.insert(f.second);
  m_out.failedWritten.assign(failedWritten.begin(), failedWritten.end());
  // Length of each written measure: the longest staff. A stretch without
  // chords or rests in any staff (before a system's opening barline, after
  // its last one) takes no time; a measure that could not be laid out is
  // a silent measure of its time signature.
  const std::size_t count = m_frames.size();
  std::vector<std::int64_t> lengths(count, 0), contents(count, -1), nominals(count, 0);
  for (std::size_t w = 0; w < count; ++w) {
    std::int64_t fine = 0;
    for (const PartTrack& t : m_tracks) {
      auto it = t.measures.find(static_cast<int>(w));
      if (it != t.measures.end()) fine = std::max(fine, it->second.lengthFine);
    }
    const Frame& f = m_frames[w];
    nominals[w] = PlayNominalMeasureTicks(f.numerator, f.denominatorExponent);
    if (fine) contents[w] = PlayFineToTicks(fine);
  }
  const std::vector<bool> written = WrittenShortMeasures(order, contents, nominals, failedWritten);
  for (std::size_t w = 0; w < count; ++w) {
    if (contents[w] < 0) lengths[w] = failedWritten.count(static_cast<int>(w)) ? nominals[w] : 0;
    else if (m_options.lockToTimeSignature && !written[w]) lengths[w] = std::max(contents[w], nominals[w]);
    else lengths[w] = contents[w];
  }
  // Each staff's barline keeps the length its measure plays and the time
  // signature in force where it stands.
  int groups = 0;
  for (const PartTrack& t : m_tracks)
    for (const auto& [w, m] : t.measures) {
      m_out.writes.insert(m_out.writes.end(), m.writes.begin(), m.writes.end());
      for (BeamRecordWrite b : m.beamRecords) {
        if (b.group >= 0) b.group += groups;
        m_out.beamRecords.push_back(b);
      }
      groups += m.beamGroups;
      // A measure of a damaged score may lie past the written frames.
      if (m.opening.offset < 0 || w < 0 || static_cast<std::size_t>(w) >= lengths.size()) continue;
      const auto ticks = static_cast<std::uint32_t>(lengths[static_cast<std::size_t>(w)]);
      const auto denominator =
          static_cast<std::uint32_t>(m.openingExponent > 0 && m.openingExponent < 31 ? 1u << m.openingExponent : 0u);
      m_out.writes.push_back({m.opening, RecordWrite::kBarline, barl_field::kMeasureTicks, 4, ticks});
      m_out.writes.push_back({m.opening, RecordWrite::kBarline, barl_field::kTimeDenominator, 1, denominator});
      m_out.writes.push_back({m.opening, RecordWrite::kBarline, barl_field::kTimeNumerator, 1,
                              static_cast<std::uint32_t>(m.openingNumerator)});
    }

  // Channels: a part's own when it has one, else the next free one that
  // is not the drum channel; a voice without its own plays on the part's.
  std::array<bool, kChannels> taken{};
  // Parts without a channel play on the first port.
  for (const PerformancePart& p : m_out.parts)
    for (const VoiceOutput& v : p.voices)
      if (v.channel >= 0 && v.port == 0) taken[static_cast<std::size_t>(v.channel)] = true;
  int next = 0;
  for (PerformancePart& p : m_out.parts) {
    if (p.channel < 0) {
      while (next < kChannels && (taken[static_cast<std::size_t>(next)] || next == kDrumChannel)) ++next;
      p.channel = next < kChannels ? next : (static_cast<int>(&p - m_out.parts.data()) % kChannels);
      if (next < kChannels) taken[static_cast<std::size_t>(next++)] = true;
      p.voices[0].port = 0;
    }
    p.voices[0].channel = p.channel;
  }
  // A voice that has no channel, or no notes, sounds on its part's.
  for (const PartTrack& t : m_tracks) {
    std::array<bool, kVoices> used{};
    for (const auto& [w, m] : t.measures)
      for (const PerformedNote& n : m.notes) used[static_cast<std::size_t>(n.voice % kVoices)] = true;
    PerformancePart& p = m_out.parts[static_cast<std::size_t>(t.part)];
    for (std::size_t v = 1; v < p.voices.size(); ++v)
      if (p.voices[v].channel < 0 || !used[v]) {
        p.voices[v].channel = p.channel;
        p.voices[v].port = p.voices[0].port;
      }
  }
  Transpose();

  const int tempo = std::abs(m_store->tempo) ? std::abs(m_store->tempo) : m_options.defaultTempo;
  m_out.tempos.push_back({0, tempo});
  // Unnumbered measures follow the one before; the tempo curve finds its
  // items by these numbers.
  std::vector<int> numbers(m_frames.size());
  for (std::size_t w = 0; w < m_frames.size(); ++w)
    numbers[w] = m_frames[w].number ? m_frames[w].number : (w ? numbers[w - 1] + 1 : 1);
  const std::vector<int> pageNumbers = PageNumbers(lengths);
  std::multimap<int, midi::GrCtTempoItem> curve;
  if (const ScoreTempoCurve read = PlayReadTempoCurve(m_store); read.state == TempoCurveState::kGood)
    for (const midi::GrCtTempoItem& item : read.items.Items()) curve.emplace(item.measure, item);
  for (const PerformancePart& p : m_out.parts)
    for (int v = 0; v < kVoices; ++v)
      m_out.controls.push_back({0, static_cast<int>(&p - m_out.parts.data()), kVolumeController,
                                p.voices[static_cast<std::size_t>(v)].volume, v});

  struct OpenSpan {
    std::int64_t time;
    int level, id, parts;
  };
  std::map<std::pair<int, int>, OpenSpan> open;  // (part, voice)
  std::vector<Ramp> ramps;
  std::vector<StaffMeasure::Hold> holds;

  std::size_t total = 0;
  for (int w : order)
    for (const PartTrack& t : m_tracks)
      if (auto it = t.measures.find(w); it != t.measures.end()) total += it->second.notes.size();
  m_out.notes.reserve(total);
  m_out.measures.reserve(order.size());
  std::int64_t at = 0;
  std::map<int, std::int64_t> playedAt;  // written measure -> its latest start
  std::map<int, int> passes;             // written measure -> times played so far
  // A repeat-last-measure sign plays the measure played before it again,
  // with its length (and that measure's own source when it is one too).
  int previousSource = -1;
  std::int64_t previousLength = 0;
  for (int w : order) {
    playedAt[w] = at;
    const Frame& f = m_frames[static_cast<std::size_t>(w)];
    const bool repeatsLast = ((f.startJumps | f.endJumps) & kJumpRepeatLast) && previousSource >= 0;
    const int source = repeatsLast ? previousSource : w;
    PerformedMeasure pm;
    pm.written = w;
    pm.number = numbers[static_cast<std::size_t>(w)];
    pm.pageNumber = pageNumbers[static_cast<std::size_t>(w)];
    pm.start = at;
    pm.length = repeatsLast ? previousLength : lengths[static_cast<std::size_t>(w)];
    previousSource = source;
    previousLength = pm.length;
    pm.numerator = f.numerator;
    pm.denominatorExponent = f.denominatorExponent;
    pm.key = f.key;
    pm.place = f.place;
    pm.part = f.part;
    pm.repeatFlags = (f.opens ? kRepeatOpensBit : 0) | (f.closes ? kRepeatClosesBit : 0) |
                     (f.endingFirst ? kEndingOpensBit : 0) | (f.endingEnds ? kEndingClosesBit : 0);
    pm.pass = passes[w]++;
    pm.repeatsLast = repeatsLast;
    const int index = static_cast<int>(m_out.measures.size());
    m_out.measures.push_back(pm);
    for (const PartTrack& t : m_tracks) {
      auto it = t.measures.find(source);
      if (it == t.measures.end()) continue;
      const StaffMeasure& m = it->second;
      for (PerformedNote n : m.notes) {
        n.start += at;
        n.measure = index;
        m_out.notes.push_back(n);
      }
      if (!repeatsLast) PlaceGlides(t.part, w, m, at, pm.length, index, playedAt);
      // Holds change the tempo, which only the first section has.
      if (m_out.parts[static_cast<std::size_t>(t.part)].section == 0)
        for (const StaffMeasure::Hold& h : m.holds) holds.push_back({at + h.start, at + h.end, h.percent});
      for (const StaffMeasure::Lyric& l : m.lyrics) m_out.lyrics.push_back({at + l.time, t.part, l.text, l.place});
      for (const StaffMeasure::Change& c : m.changes)
        ramps.push_back({t.part, -1, at + c.start, at + c.end, c.from, c.to, true});
      for (const StaffMeasure::Volume& v : m.volumes)
        m_out.controls.push_back({at + v.time, t.part, kVolumeController, v.level});
      for (const StaffMeasure::Volume& v : m.tempos) m_out.tempos.push_back({at + v.time, v.level});
      const auto partners = m_pedalPartners.find(t.part);
      for (const StaffMeasure::Volume& v : m.pedals) {
        m_out.controls.push_back({at + v.time, t.part, kSustainController, v.level});
        if (partners != m_pedalPartners.end())
          for (int other : partners->second)
            m_out.controls.push_back({at + v.time, other, kSustainController, v.level});
      }
      for (const StaffMeasure::Span& span : m.spans) {
        const Column::Span& s = span.mark;
        for (int v = 0; v < kVoices; ++v) {
          if (s.voice < kAllVoices && s.voice != v) continue;
          const auto key = std::make_pair(t.part, v);
          if (s.start) {
            open[key] = {at + span.time, s.level, s.id, s.parts};
          } else if (auto o = open.find(key); o != open.end()) {
            // A line goes on over the systems to its last part.
            if (s.sequence > 0 && s.sequence + 1 < o->second.parts) continue;
            // An end without a level of its own turns the start's around.
            const int level = s.level ? s.level : o->second.level == kSpanLowLevel ? kSpanHighLevel : kSpanLowLevel;
            ramps.push_back({t.part, v, o->second.time, at + span.time, o->second.level, level, false});
            open.erase(o);
          }
        }
      }
    }
    for (auto [it, end] = curve.equal_range(pm.number); it != end; ++it) {
      const std::int64_t offset = std::min<std::int64_t>(PlayFineToTicks(it->second.offset), pm.length);
      m_out.tempos.push_back({at + offset, it->second.value, true});
    }
    at += pm.length;
  }
  m_out.end = at;
  // A legato note sounds on at most to the end of the measure after its own.
  for (PerformedNote& n : m_out.notes) {
    const auto after = static_cast<std::size_t>(n.measure) + 2;
    if (n.legato && after < m_out.measures.size())
      n.length = std::max<std::int64_t>(std::min(n.start + n.length, m_out.measures[after].start) - n.start, 1);
  }
  if (m_options.tempoMarks && PlayScoreHoldsRamps(m_store)) PlaceTempoRamps(tempo);
  // A curve item after a mark at the same time wins.
  std::stable_sort(m_out.tempos.begin(), m_out.tempos.end(),
                   [](const PerformedTempo& a, const PerformedTempo& b) { return a.time < b.time; });
  std::stable_sort(m_out.notes.begin(), m_out.notes.end(), [](const PerformedNote& a, const PerformedNote& b) {
    if (a.start != b.start) return a.start < b.start;
    if (a.part != b.part) return a.part < b.part;
    return a.key < b.key;
  });
  PlaceHolds(holds);
  JoinTies();
  EndRepeatedKeys();
  ApplyRamps(ramps);
  std::stable_sort(m_out.controls.begin(), m_out.controls.end(),
                   [](const PerformedControl& a, const PerformedControl& b) { return a.time < b.time; });
  std::stable_sort(m_out.lyrics.begin(), m_out.lyrics.end(),
                   [](const PerformedLyric& a, const PerformedLyric& b) { return a.time < b.time; });
}

// Every note moves by its voice's transposition (its own or its part's)
// and the score's general one; the drum channel keeps its keys. The staff
// measures are moved before they are placed, so ties still meet.
void Converter::Transpose() {
  m_out.transposition = static_cast<std::int8_t>(StoGetScorePlaybackByte(m_store) & 0xff);
  auto moved = [&](int part, int voice, int key) {
    const VoiceOutput& v =
        m_out.parts[static_cast<std::size_t>(part)].voices[static_cast<std::size_t>(voice % kVoices)];
    return v.channel == kDrumChannel ? key : key + v.transposition + m_out.transposition;
  };
  auto inRange = [](int key) { return key >= 0 && key <= 127; };
  for (PartTrack& t : m_tracks)
    for (auto& [w, m] : t.measures) {
      std::vector<PerformedNote> kept;
      kept.reserve(m.notes.size());
      for (PerformedNote n : m.notes) {
        n.key = moved(t.part, n.voice, n.key);
        if (inRange(n.key)) kept.push_back(n);
      }
      m.notes = std::move(kept);
      for (StaffMeasure::GlideStart& g : m.glideStarts) g.key = moved(t.part, g.voice, g.key);
      for (StaffMeasure::GlideEnd& g : m.glideEnds) {
        g.key = moved(t.part, g.voice, g.key);
        g.from.key = moved(t.part, g.voice, g.from.key);
      }
    }
}

}  // namespace qv::playback::conversion
