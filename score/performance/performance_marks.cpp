#include "score/performance/performance_conversion.h"

// Marks and articulations: a measure's stems turned into notes with their
// ties, ornaments, arpeggios, glissandos, pedals and dynamics.

namespace qv::playback::conversion {

// A change lifts the pedal a tick before the time and presses it at the
// time (at a measure's start: lifts at it and presses a tick later).
void Converter::AddPedals(StaffMeasure& out, std::int64_t at, const std::vector<PedalAction>& pedals) {
  for (PedalAction p : pedals) {
    if (p == kPedalChange) {
      const std::int64_t lift = std::max<std::int64_t>(at - 1, 0);
      out.pedals.push_back({lift, kPedalUp});
      out.pedals.push_back({std::max(at, lift + 1), kPedalDown});
    } else {
      out.pedals.push_back({at, p == kPedalPress ? kPedalDown : kPedalUp});
    }
  }
}

StaffMeasure::GlideStart Converter::GlideStartOf(const Glide& g, int voice) {
  return {voice, g.key, std::clamp(g.velocity, 1, 127), PlayFineToTicks(g.start), g.place};
}

// The staff positions of the arpeggiated notes of a column, in playing
// order; `others` notes of the arpeggio's other staff stand in as
// `otherStep` (below all of this staff's when it holds the arpeggio,
// above them when the other does).
std::vector<int> Converter::ArpeggioList(const Column& c, bool down, int others, int otherStep) {
  constexpr std::size_t kMaxArpeggioNotes = 30;
  std::vector<int> list;
  for (const StemRec& s : c.stems)
    if (s.arpeggio)
      for (const NoteRec& n : s.notes)
        if (list.size() < kMaxArpeggioNotes) list.push_back(n.step);
  for (int i = 0; i < others && list.size() < kMaxArpeggioNotes; ++i) list.push_back(otherStep);
  std::sort(list.begin(), list.end());
  if (down) std::reverse(list.begin(), list.end());
  return list;
}

int Converter::ArpeggiatedNotes(const Column& c) {
  int count = 0;
  for (const StemRec& s : c.stems)
    if (s.arpeggio) count += static_cast<int>(s.notes.size());
  return count;
}

// The spread, direction and played list of a column's arpeggio.
std::optional<std::pair<Converter::SharedArpeggio, std::vector<int>>> Converter::ArpeggioOf(const Column& c,
                                                                                            int section, int global,
                                                                                            int staffIndex) {
  constexpr int kOwnStaffOther = 0, kOtherStaffOwn = 255;
  const int mine = ArpeggiatedNotes(c);
  if (!mine) return std::nullopt;
  // Over one staff, or with a partner record in the other staff (its
  // notes are marked in the list), the store's list is the whole one.
  const bool partnered = static_cast<int>(c.arpeggioSteps.size()) > mine;
  if (c.arpeggioSpread && !c.arpeggioSteps.empty() && (c.arpeggioOther < 0 || partnered))
    return std::pair{SharedArpeggio{c.arpeggioSpread, c.arpeggioDown, mine}, c.arpeggioSteps};
  if (c.arpeggioSpread && c.arpeggioOther >= 0) {
    m_arpeggios[{section, global, c.arpeggioOther, c.start}] = {c.arpeggioSpread, c.arpeggioDown, mine};
    const auto it = m_arpeggioNotes.find({section, global, c.arpeggioOther, c.start});
    const int others = it == m_arpeggioNotes.end() ? 0 : it->second;
    return std::pair{SharedArpeggio{c.arpeggioSpread, c.arpeggioDown, mine},
                     ArpeggioList(c, c.arpeggioDown, others, kOwnStaffOther)};
  }
  if (c.arpeggioSpread)
    return std::pair{SharedArpeggio{c.arpeggioSpread, c.arpeggioDown, mine}, ArpeggioList(c, c.arpeggioDown, 0, 0)};
  m_arpeggioNotes[{section, global, staffIndex, c.start}] = mine;
  const auto it = m_arpeggios.find({section, global, staffIndex, c.start});
  if (it == m_arpeggios.end()) return std::nullopt;
  return std::pair{it->second, ArpeggioList(c, it->second.down, it->second.notes, kOtherStaffOwn)};
}

StaffMeasure Converter::Layout(std::vector<Column>& columns, PartTrack& track, int global, ScorePlace staff) {
  const int part = track.part;
  StaffMeasure out;
  for (Column& c : columns)
    for (StemRec& s : c.stems) {
      s.duration = PlayStemDurationFine(s.value, c.numerator, c.denominatorExponent, s.tuplets, &s.fullMeasure);
      if (c.grace) s.duration = std::max<std::int64_t>(s.duration / 4, 1);
    }
  // Grace notes after the measure's last chord have no chord to lean on.
  while (!columns.empty() && columns.back().grace) columns.pop_back();
  JoinStems(columns);
  MeasureLayout layout(columns, m_options, global > 0, m_laneLimit);
  out.lengthFine = layout.Place();
  if (layout.Overflowed()) m_out.laneOverflow = true;
  ChordWrites(columns, out, staff);
  const PerformancePart& info = m_out.parts[static_cast<std::size_t>(part)];
  const std::array<int, kVoices> scoreParts = info.scoreParts;
  std::vector<ClefAt>& clefs = m_clefTimes[{info.section, info.position, global}];
  clefs.clear();
  for (const Column& c : columns)
    if (!c.grace) clefs.push_back({c.start, c.clef, c.key});
  // A measure without chords still has a clef: the notes the neighbouring
  // staves draw in it are read with it, not with their own staff's.
  if (clefs.empty()) clefs.push_back({0, track.state.clef, track.state.key});
  AccidentalMemory memory{};
  std::array<Glide, kVoices>& glides = track.glides;
  auto shift = [](int key, int ottava) { return ottava == 3 ? key + 12 : ottava == 1 ? key - 12 : key; };
  auto emit = [&](PerformedNote note, int velocity, const NoteRec& n) {
    note.part = part;
    note.velocity = std::clamp(velocity, 1, 127);
    note.place = staff;
    note.place.offset = n.offset;
    note.audition = n.audition;
    if (note.key < 0 || note.key > 127) return;
    out.notes.push_back(note);
  };
  for (std::size_t ci = 0; ci < columns.size(); ++ci) {
    const Column& c = columns[ci];
    const std::int64_t at = PlayFineToTicks(c.start);
    const auto arpeggio = ArpeggioOf(c, staff.section, global, staff.staff);
    for (int level : c.volumes) out.volumes.push_back({at, level});
    if (!c.grace && !c.lyric.empty() && c.start < out.lengthFine) {
      ScorePlace place = staff;
      place.offset = c.offset;
      out.lyrics.push_back({at, place, c.lyric});
    }
    // A crescendo sign runs to the next column (the measure's end after
    // the last).
    if (!c.changes.empty()) {
      std::int64_t to = out.lengthFine;
      for (std::size_t k = ci + 1; k < columns.size(); ++k)
        if (!columns[k].grace && columns[k].start > c.start) {
          to = columns[k].start;
          break;
        }
      for (int kind : c.changes)
        out.changes.push_back({at, PlayFineToTicks(to), kind == kCrescendoSign ? kSpanLowLevel : kSpanHighLevel,
                               kind == kCrescendoSign ? kSpanHighLevel : kSpanLowLevel});
    }
    for (int bpm : c.tempos) out.tempos.push_back({at, bpm});
    AddPedals(out, at, c.pedals);
    for (const Column::Span& s : c.spans) out.spans.push_back({at, s});
    for (const StemRec& s : c.stems) {
      std::int64_t duration = s.duration;
      if (!c.grace) duration = std::min(duration, std::max<std::int64_t>(out.lengthFine - c.start, 0));
      if (s.hold >= 0) out.holds.push_back({PlayFineToTicks(c.start), PlayFineToTicks(c.start + duration), s.hold});
      // Staccato and tenuto leave a chord tied on alone.
      const bool tiedOn = !s.notes.empty() && s.notes.front().tie;
      if (s.staccato && !m_options.plain && !tiedOn) duration = duration * s.staccato / 100;
      const std::int64_t start = PlayFineToTicks(c.start);
      const std::int64_t end = PlayFineToTicks(c.start + duration);
      const int voice = s.lane % kVoices;
      const int ottava = c.ottava[static_cast<std::size_t>(voice)];
      const TrillState& trill = c.trills[static_cast<std::size_t>(voice)];
      Glide& glide = glides[static_cast<std::size_t>(voice)];
      bool first = true;
      for (const NoteRec& n : s.notes) {
        int clef = c.clef, keySignature = c.key;
        if (n.otherStaff) OtherStaffClef(part, n.otherStaff, global, c.start, clef, keySignature);
        const int key = n.fixedKey && scoreParts[static_cast<std::size_t>(voice)] >= 0
                            ? FixedKey(scoreParts[static_cast<std::size_t>(voice)])
                            : PlayGetNoteKey(n.step, clef, keySignature, n.accidental, memory, m_options.percussion);
        if (key < 0) continue;
        int velocity = n.velocity ? n.velocity : kDefaultVelocity;
        if (s.accent) velocity = SforzandoLevel();
        if (s.raise) velocity += velocity * s.raise / 100;
        if (!s.glissando) {
          ScorePlace record = staff;
          record.offset = n.offset;
          out.writes.push_back({record, RecordWrite::kNote, note_field::kPlayedVelocity, 1,
                                static_cast<std::uint32_t>(std::clamp(velocity, 1, 127))});
          // A note of fixed pitch keeps the key it plays (never 0, which
          // would free it).
          if (n.fixedKey && key > 0 && scoreParts[static_cast<std::size_t>(voice)] >= 0)
            out.writes.push_back({record, RecordWrite::kNote, note_field::kByte8, 1, static_cast<std::uint32_t>(key)});
        }
        PerformedNote note;
        note.voice = voice;
        note.grace = c.grace;
        // A glissando starts silent and sounds every semitone up to the
        // first note of the stem that ends it.
        if (first && s.glissando == stem_field::kGlissandoStart) {
          glide = {true, shift(key, ottava), velocity, n.offset, c.start, global, staff};
          glide.place.offset = n.offset;
          first = false;
          break;
        }
        if (first && s.glissando == stem_field::kGlissandoEnd && glide.on && glide.measure != global) {
          // Started in an earlier measure: placed once the measures are.
          ScorePlace to = staff;
          to.offset = n.offset;
          out.glideEnds.push_back({voice, glide.measure, GlideStartOf(glide, voice), shift(key, ottava),
                                   std::clamp(velocity, 1, 127), start, end, to});
          m_endedGlides.insert({part, glide.measure, voice, PlayFineToTicks(glide.start)});
          glide.on = false;
          break;
        }
        if (first && s.glissando == stem_field::kGlissandoEnd && glide.on) {
          const std::int64_t from = PlayFineToTicks(glide.start);
          for (const GlissandoNote& g :
               PlayGlissandoNotes(glide.key, shift(key, ottava), from, end - from, glide.velocity, velocity)) {
            note.key = g.key;
            note.start = g.start;
            note.length = g.length;
            emit(note, g.velocity, n);
          }
          glide.on = false;
          break;
        }
        first = false;
        const int code = m_options.plain ? 0 : ((trill.on ? kOrnTrill : 0) | s.ornament) & kOrnMask;
        if (code) {
          const int accidental = (trill.on ? trill.accidental : s.ornamentAccidental);
          const int accCode = accidental == 2   ? kAccSharp
                              : accidental == 4 ? kAccFlat
                              : accidental == 6 ? kAccNatural
                                                : 0;
          OrnamentNote o;
          o.code = code;
          o.key = key;
          o.trillsUp = m_options.trillsUp;
          const bool trilled = (code & kOrnTrill) != 0;
          o.lower = code == kOrnTremolo || code == kOrnInvertedMordent
                        ? key
                        : PlayGetNoteKey(n.step - 1, clef, keySignature, accCode, memory, m_options.percussion);
          o.upper = code == kOrnTurn || code == kOrnInvertedMordent || (m_options.trillsUp && trilled)
                        ? PlayGetNoteKey(n.step + 1, clef, keySignature, accCode, memory, m_options.percussion)
                        : o.lower;
          if (o.lower < 0) o.lower = key;
          if (o.upper < 0) o.upper = key;
          o.start = c.start;
          o.duration = duration;
          o.written = s.duration;
          o.trillDivision = trill.division;
          o.tremoloSpeed = s.tremoloSpeed;
          const std::vector<TimedKey> keys = PlayExpandOrnament(o);
          for (std::size_t i = 0; i < keys.size(); ++i) {
            note.key = shift(keys[i].key, ottava);
            note.start = keys[i].start;
            note.length = keys[i].length;
            // A tie carries on from the ornament's last note.
            if (n.tie && i + 1 == keys.size()) note.length = -note.length;
            emit(note, velocity, n);
          }
          continue;
        }
        note.key = shift(key, ottava);
        note.start = start;
        note.length = std::max<std::int64_t>(end - start, 1);
        note.tiedBack = n.tiedBack;
        // Under a slur (or a tenuto) an untied note sounds longer by its
        // legato percentage; a grace note keeps its short time.
        const int legato = s.tenuto >= 0 && !s.staccato && !m_options.plain && !tiedOn
                               ? s.tenuto
                               : c.legato[static_cast<std::size_t>(voice)];
        if (legato > 0 && !n.tie && !c.grace) {
          note.length += note.length * legato / 100;
          note.legato = true;
        }
        if (s.arpeggio && arpeggio) {
          const std::vector<int>& list = arpeggio->second;
          const auto found = std::find(list.begin(), list.end(), n.step);
          const int index = found == list.end() ? -1 : static_cast<int>(found - list.begin());
          const std::int64_t delay =
              PlayArpeggioDelay(arpeggio->first.spread, note.length, static_cast<int>(list.size()), index);
          note.start = std::max<std::int64_t>(note.start + delay, 0);
          note.length = std::max<std::int64_t>(note.length - delay, 1);
        }
        // The tie bit rides on the length's sign until ties are joined.
        if (n.tie) note.length = -note.length;
        emit(note, velocity, n);
      }
    }
  }
  // A glissando still open goes on into the next measures; if its end
  // never comes it sounds its first note to the end of this one.
  for (int v = 0; v < kVoices; ++v)
    if (const Glide& g = glides[static_cast<std::size_t>(v)]; g.on && g.measure == global)
      out.glideStarts.push_back(GlideStartOf(g, v));
  return out;
}

// Hairpins move the velocity of their voice's notes from the start's level
// to the end's, reaching it at the last note that starts under the hairpin;
// crescendo signs move every voice's notes up to the next column's. A level
// moves a note's velocity by level - 85.
void Converter::ApplyRamps(const std::vector<Ramp>& ramps) {
  std::vector<int> written(m_out.notes.size());
  for (std::size_t i = 0; i < m_out.notes.size(); ++i) written[i] = m_out.notes[i].velocity;
  for (const Ramp& r : ramps) {
    if (r.to <= r.from || !r.fromLevel || !r.toLevel) continue;
    std::int64_t end = -1, start = -1;
    for (const PerformedNote& n : m_out.notes) {
      if (n.part != r.part || n.start < r.from) continue;
      if (r.change ? n.start > r.to || n.start == r.from : n.start >= r.to) continue;
      end = std::max(end, n.start);
    }
    if (r.change && end < 0) end = r.to;
    if (end < 0) continue;
    for (const PerformedNote& n : m_out.notes)
      if (n.part == r.part && (r.change || n.voice == r.voice) && n.start >= r.from && n.start <= end &&
          (start < 0 || n.start < start))
        start = n.start;
    if (r.change) start = r.from;
    // A hairpin whose voice has no note under it changes nothing.
    if (start < 0) continue;
    for (std::size_t i = 0; i < m_out.notes.size(); ++i) {
      PerformedNote& n = m_out.notes[i];
      if (n.part != r.part || (!r.change && n.voice != r.voice) || n.start < start || n.start > end) continue;
      const std::int64_t level =
          end > start ? r.fromLevel + (r.toLevel - r.fromLevel) * (n.start - start) / (end - start) : r.fromLevel;
      n.velocity = std::clamp(static_cast<int>(written[i] + level - kNeutralLevel), 1, 127);
    }
  }
}

// Glissandos across barlines: from the start's latest play to the end
// stem's end; a start whose end never comes sounds its first note to the
// end of its measure, an end met before its start plays as written.
void Converter::PlaceGlides(int part, int written, const StaffMeasure& m, std::int64_t at, std::int64_t length,
                            int index, const std::map<int, std::int64_t>& playedAt) {
  auto add = [&](int voice, int key, int velocity, std::int64_t start, std::int64_t ticks, const ScorePlace& place) {
    PerformedNote n;
    n.part = part;
    n.voice = voice;
    n.key = key;
    n.velocity = std::clamp(velocity, 1, 127);
    n.start = start;
    n.length = std::max<std::int64_t>(ticks, 1);
    n.measure = index;
    n.place = place;
    if (key >= 0 && key <= 127) m_out.notes.push_back(n);
  };
  for (const StaffMeasure::GlideStart& g : m.glideStarts)
    if (!m_endedGlides.count({part, written, g.voice, g.start}))
      add(g.voice, g.key, g.velocity, at + g.start, length - g.start, g.place);
  for (const StaffMeasure::GlideEnd& g : m.glideEnds) {
    const auto from = playedAt.find(g.fromMeasure);
    if (from == playedAt.end() || g.fromMeasure == written) {
      add(g.voice, g.key, g.velocity, at + g.start, g.end - g.start, g.place);
      continue;
    }
    const std::int64_t start = from->second + g.from.start;
    const std::vector<GlissandoNote> notes =
        PlayGlissandoNotes(g.from.key, g.key, start, at + g.end - start, g.from.velocity, g.velocity);
    // The first half belongs to the starting note, the rest to the last.
    for (std::size_t i = 0; i < notes.size(); ++i)
      add(g.voice, notes[i].key, notes[i].velocity, notes[i].start, notes[i].length,
          i < notes.size() / 2 ? g.from.place : g.place);
  }
}

// A note tied forward takes in the note of the same part and key that
// starts where it ends; a tie that meets nothing just sounds as written.
// A note whose end falls inside a later note of the same key on the same
// port and channel ends where that note starts: the player would end the
// later note with it.
void Converter::EndRepeatedKeys() {
  std::map<std::tuple<int, int, int>, std::vector<std::size_t>> sounding;  // port, channel, key
  for (std::size_t i = 0; i < m_out.notes.size(); ++i) {
    const PerformedNote& n = m_out.notes[i];
    const VoiceOutput& v =
        m_out.parts[static_cast<std::size_t>(n.part)].voices[static_cast<std::size_t>(n.voice % kVoices)];
    std::vector<std::size_t>& earlier = sounding[{v.port, v.channel, n.key}];
    std::erase_if(earlier, [&](std::size_t e) {
      PerformedNote& before = m_out.notes[e];
      const std::int64_t end = before.start + before.length;
      if (end <= n.start) return true;
      if (before.start < n.start && end < n.start + n.length) before.length = n.start - before.start;
      return false;
    });
    earlier.push_back(i);
  }
}

void Converter::JoinTies() {
  auto& notes = m_out.notes;
  if (std::none_of(notes.begin(), notes.end(), [](const PerformedNote& n) { return n.length < 0; })) return;
  std::vector<bool> gone(notes.size(), false);
  for (std::size_t i = 0; i < notes.size(); ++i) {
    if (gone[i]) continue;
    PerformedNote& n = notes[i];
    while (n.length < 0) {
      const std::int64_t end = n.start - n.length;
      n.length = -n.length;
      // The note the tie ends on: of the same key, else (written after a
      // barline without its accidental) one a semitone below, then above.
      auto continues = [&](std::size_t j, int key, bool tiedBackOnly) {
        const PerformedNote& m = notes[j];
        return !gone[j] && m.part == n.part && m.key == key && std::llabs(m.start - end) <= 1 &&
               (!tiedBackOnly || m.tiedBack);
      };
      std::size_t found = notes.size();
      for (const auto& [key, tiedBackOnly] : {std::pair{n.key, false}, {n.key - 1, true}, {n.key + 1, true}}) {
        for (std::size_t j = i + 1; j < notes.size() && notes[j].start <= end + 1 && found == notes.size(); ++j)
          if (continues(j, key, tiedBackOnly)) found = j;
        if (found != notes.size()) break;
      }
      if (found != notes.size()) {
        const PerformedNote& m = notes[found];
        gone[found] = true;
        const bool more = m.length < 0;
        n.length = (m.start - n.start) + std::llabs(m.length);
        if (more) n.length = -n.length;
      }
    }
  }
  std::vector<PerformedNote> kept;
  kept.reserve(notes.size());
  for (std::size_t i = 0; i < notes.size(); ++i)
    if (!gone[i]) kept.push_back(notes[i]);
  notes = std::move(kept);
}

}  // namespace qv::playback::conversion
