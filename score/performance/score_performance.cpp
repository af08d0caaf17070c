/*
 * Converts a score into a performance: it walks the store staff by staff, cuts the records into
 * measures of columns, stems and notes, and hands these to Layout and at last to Assemble. The
 * first staff of a system fills the shared measure frames, while each part's track carries clef,
 * key, time, slurs and trills on to its next system. Staves that depend on a neighbour are read
 * twice. Changes meant for the score are collected with their record offsets, and
 * PlayWriteConversionToScore applies them later, so the records must not move in between.
 */
#include "score/performance/score_performance.h"

#include "score/performance/performance_conversion.h"

namespace qv::playback::conversion {

// A converter is good for one run, as the result is moved out at the end. The walk cursor is
// borrowed: its position is saved before the first step that moves it and put back before
// Assemble, or reset when there was none to save.
ScorePerformance Converter::Run() {
  CursorPosition saved;
  const bool restore = StoSaveCursorPosition(m_store, kWalkCursor, saved) != 0;
  // A large score shows its progress, a staff a step.
  if (m_progress && CountStaves() < kProgressStaves) m_progress = nullptr;
  // The total is the number of staves found. Walk takes one step for each staff it converts and
  // none for the second reading of a staff, so the steps cannot exceed it.
  if (m_progress) m_progress->Begin(kMsgMidiCreation, CountStaves());
  Walk();
  if (m_progress) m_progress->End();
  if (restore) StoRestoreCursorPosition(m_store, kWalkCursor, saved);
  else StoResetCursor(m_store, kWalkCursor);
  Assemble();
  return std::move(m_out);
}

// The staves of every system of the score.
int Converter::CountStaves() {
  // The loops give up at the first section, page or system that cannot be sought, just as Walk
  // does, so both cover the same systems. The walk cursor is left moved, and Walk resets it before
  // it starts.
  int count = 0;
  StoResetCursor(m_store, kWalkCursor);
  for (int sec = 0; sec < StoGetSectionCount(m_store) && StoSeekSection(m_store, kWalkCursor, sec); ++sec) {
    for (int pg = 0; pg < StoGetPageCount(m_store, kWalkCursor) && StoSeekPage(m_store, kWalkCursor, pg); ++pg) {
      for (int sy = 0; sy < StoGetSystemCount(m_store, kWalkCursor) && StoSeekSystem(m_store, kWalkCursor, sy); ++sy) {
        count += StoGetStaffCount(m_store, kWalkCursor);
        StoCloseSystem(m_store, kWalkCursor);
      }
      StoClosePage(m_store, kWalkCursor);
    }
    StoCloseSection(m_store, kWalkCursor);
  }
  return count;
}

void Converter::Walk() {
  StoResetCursor(m_store, kWalkCursor);
  const int sections = StoGetSectionCount(m_store);
  for (int sec = 0; sec < sections; ++sec) {
    if (!StoSeekSection(m_store, kWalkCursor, sec)) break;
    // The voices a staff of the section may take: 1 to 4, else 4.
    const std::uint8_t* section = m_store->cursors[kWalkCursor].pSection;
    // The top bit is not part of the number: 0x83 allows 3 voices, and 0 or 0x80 falls back to the
    // default.
    const int limit = section ? section[layout::kSectionVoiceLimit] & 0x7f : 0;
    m_laneLimit = limit >= 1 && limit <= kVoices ? limit : kDefaultLaneLimit;
    const int pages = StoGetPageCount(m_store, kWalkCursor);
    for (int pg = 0; pg < pages; ++pg) {
      if (!StoSeekPage(m_store, kWalkCursor, pg)) break;
      const int systems = StoGetSystemCount(m_store, kWalkCursor);
      for (int sy = 0; sy < systems; ++sy) {
        if (!StoSeekSystem(m_store, kWalkCursor, sy)) break;
        // The frames gathered so far number the measures of the whole score. Each staff of the
        // system counts from this same start, so that equal indexes mean the same measure in every
        // part.
        const int firstMeasure = static_cast<int>(m_frames.size());
        int systemMeasures = 0;
        const int staves = StoGetStaffCount(m_store, kWalkCursor);
        for (int st = 0; st < staves; ++st) {
          if (!StoSeekStaff(m_store, kWalkCursor, st)) break;
          const int count = ConvertStaff(sec, pg, sy, st, firstMeasure);
          if (st == 0) systemMeasures = count;
          if (m_progress) m_progress->Step();
        }
        // This seeks the staves of the system again, so it must come before the system is closed.
        NoteGrandStaffPedals(sec, staves);
        // Staves with notes on a neighbouring staff again, now that every
        // staff of the system has told its clefs.
        std::vector<Redo> redo = std::move(m_redo);
        // A moved-from vector has no promised contents, hence the clear before the list is used
        // again.
        m_redo.clear();
        for (const Redo& r : redo) {
          if (!StoSeekStaff(m_store, kWalkCursor, r.staff)) continue;
          PartTrack& track = TrackOf(sec, r.position);
          // The second reading starts from the state the staff had before its first one. Otherwise
          // slurs and trills still open at its end would count from its beginning, and its first
          // notes would take its last clef and key.
          track.state = r.state;
          track.glides = r.glides;
          // While this is set, ConvertStaff does not ask for yet another reading of the staff.
          m_redoing = true;
          ConvertStaff(sec, pg, sy, r.staff, firstMeasure);
          m_redoing = false;
        }
        // Staves below the first that hold more measures than it do not
        // add measures of their own.
        m_frames.resize(static_cast<std::size_t>(firstMeasure + systemMeasures));
        StoCloseSystem(m_store, kWalkCursor);
      }
      StoClosePage(m_store, kWalkCursor);
    }
    StoCloseSection(m_store, kWalkCursor);
  }
}

// The staves of a grand-staff group are one instrument: the pedal marked
// under any of them sustains the parts of all of them.
void Converter::NoteGrandStaffPedals(int sec, int staves) {
  const std::uint8_t* l = StoFindStaffLayout(m_store, kWalkCursor);
  if (!l) return;
  // The layout may list more staves than the system has, or fewer; the smallest of the three
  // numbers keeps both the entries and the seeks in range.
  const int count = std::min({static_cast<int>(Get16(l, layout::kLayoutCount)), staves, kMaxStaves});
  std::vector<int> group;
  for (int i = 0; i < count; ++i) {
    const std::uint8_t* e = l + layout::kLayoutEntries + static_cast<std::size_t>(i) * kStaffLayoutEntrySize;
    const int word = Get16(e, layout::kEntryWord);
    // A staff outside a group, or the top staff of a new one, drops what was gathered before. A
    // group that never reaches its bottom staff therefore makes no partners.
    if (!(word & kGrandStaff) || (word & kGrandStaffTop)) group.clear();
    if (!(word & kGrandStaff) || !StoSeekStaff(m_store, kWalkCursor, i)) continue;
    // The staff must be sought first, since its part index is read at the cursor. A staff without
    // one counts as position 0, as it does in ConvertStaff.
    group.push_back(TrackOf(sec, std::max(StoStaffPartIndex(m_store, kWalkCursor), 0)).part);
    if (!(word & kGrandStaffBottom)) continue;
    // Partners are noted in both directions and never with the part itself: a group of parts 0, 1
    // and 2 gives part 0 the partners 1 and 2, part 1 the partners 0 and 2, and so on.
    for (int a : group)
      for (int b : group)
        if (a != b) m_pedalPartners[a].insert(b);
    group.clear();
  }
}

// The staff layout entry of the part's position names each voice's score
// part, modulo the number of parts; a score without parts has none.
void Converter::ReadVoiceParts(PerformancePart& part) const {
  // The layout is that of the section the walk cursor stands in, so the cursor must be in the
  // part's own section.
  const std::uint8_t* sec = m_store->cursors[kWalkCursor].pSection;
  if (!sec) return;
  const std::uint8_t* l = sec + layout::kSectionLayout;
  const int parts =
      std::min<int>(static_cast<std::int16_t>(Get16(m_store->partTable.data(), layout::kPartCount)), kMaxParts);
  // The count is read as a signed word: a negative one means no entries, and a large one is cut to
  // what the layout can hold.
  const int n = std::clamp<int>(static_cast<std::int16_t>(Get16(l, layout::kLayoutCount)), 0, kMaxStaves);
  for (int i = 0; i < n; ++i) {
    const std::uint8_t* e = l + layout::kLayoutEntries + static_cast<std::size_t>(i) * kStaffLayoutEntrySize;
    // The first entry of the position decides. With 3 score parts an entry of 4 names part 1; with
    // none the numbers keep their defaults, which also avoids a division by zero.
    if (e[layout::kEntryPosition] != part.position) continue;
    for (std::size_t v = 0; v < part.scoreParts.size() && parts > 0; ++v)
      part.scoreParts[v] = e[layout::kEntryParts + v] % parts;
    return;
  }
}

// The key a part's notes of fixed pitch play.
int Converter::FixedKey(int scorePart) const {
  // The low seven bits keep the key within the MIDI range 0 to 127. The number must be that of an
  // existing score part, as it is not checked here.
  return m_store->partTable[layout::kPartEntries + static_cast<std::size_t>(scorePart) * kPartEntrySize +
                            layout::kPartFixedKey] &
         0x7f;
}

// Finds the track of a staff position in a section, or makes it at first sight. The first call for
// a pair reads the part's outputs and names at the walk cursor, which must then stand in that
// section. Positions must stay below 256 to keep the keys apart: section 2, position 3 gives 515.
PartTrack& Converter::TrackOf(int section, int position) {
  const int key = section * 256 + position;
  auto it = m_partIndex.find(key);
  if (it != m_partIndex.end()) return m_tracks[static_cast<std::size_t>(it->second)];
  // Tracks and performance parts are added together, one of each, so this index serves for both
  // lists.
  const int index = static_cast<int>(m_tracks.size());
  m_partIndex[key] = index;
  m_tracks.emplace_back();
  m_tracks.back().part = index;
  PerformancePart part;
  part.section = section;
  part.position = position;
  PlayReadVoiceOutputs(m_store, kWalkCursor, part);
  ReadVoiceParts(part);
  char name[128] = {}, label[16] = {};
  // The length is bounded, so a name that fills the buffer without a closing zero is still read
  // within it.
  if (StoGetStaffPartTexts(m_store, kWalkCursor, position, name, label)) part.name.assign(name, strnlen(name, 127));
  m_out.parts.push_back(part);
  return m_tracks.back();
}

// Cuts one staff into measures; answers how many it opened.
int Converter::ConvertStaff(int sec, int pg, int sy, int st, int firstMeasure) {
  // Works on the staff at the walk cursor in one pass over its records. Clef, key, slurs and the
  // like change the running state, which each column copies as it begins. Marks that stand in
  // front of their chord wait in the pending lists until the next column takes them, and a measure
  // edge sends the finished columns to Layout. A staff without records opens no measure and
  // answers 0.
  const std::uint8_t* block = m_store->cursors[kWalkCursor].pStaff;
  const std::uint8_t* records = StoGetStaffRecords(m_store, kWalkCursor);
  if (!block || !records) return 0;
  const int bytes = Get16(block, layout::kStaffRecordBytes);
  const int position = std::max(StoStaffPartIndex(m_store, kWalkCursor), 0);
  PartTrack& track = TrackOf(sec, position);
  StaffState& state = track.state;
  // Copied before any record is read, for the case that the staff must be read again.
  const StaffState stateBefore = state;
  const std::array<Glide, kVoices> glidesBefore = track.glides;
  bool otherStaff = false;

  RecordWalk walk(records, bytes);
  int offset = 0, length = 0;
  int measure = -1;  // local index of the open measure
  bool closed = false;
  bool firstAfterOpen = false;
  std::vector<Column> columns;
  // Points into the stem list of the last column. Adding a stem may move that list, so the pointer
  // is set anew after each one, and it is cleared when a new column or measure begins.
  StemRec* stem = nullptr;
  int endJumps = 0, startJumps = 0;
  // A sforzato or sforzando accents the notes after it up to the end of
  // the first column that has notes.
  bool accent = false, accentTaken = false;
  std::vector<int> pendingVolumes;
  std::vector<int> pendingChanges;
  std::vector<int> pendingTempos;
  std::vector<PedalAction> pendingPedals;
  std::map<int, int> pedalLineParts;  // link id -> part count of the staff's first line
  std::vector<Column::Span> pendingSpans;
  int pendingSpread = -1;  // an arpeggio waiting for its column
  bool pendingDown = false;
  int pendingOther = -1;
  auto place = [&](int off) { return ScorePlace{sec, pg, sy, st, off}; };
  // An offset of -1 says that no barline record opens the measure, as at the start of a system.
  ScorePlace opening = place(-1);
  int openingNumerator = state.numerator, openingExponent = state.denominatorExponent;

  // Ends the open measure: lays out its columns, puts the marks that found no column at its end,
  // and empties the lists for the next one. The first edge of a staff has no measure to end.
  // Without a closing record, repeat and ending flags stay as they are.
  auto closeMeasure = [&](const std::uint8_t* closing, int closingLength) {
    if (measure < 0) return;
    const int global = firstMeasure + measure;
    StaffMeasure& out = track.measures[global];
    // A second reading of the staff replaces the measure stored by the first.
    out = Layout(columns, track, global, place(0));
    // A measure with too many columns or stems is left empty rather than converted in part. It
    // keeps its number, so the measures after it stay in step with the other staves.
    if (m_failed.count({track.part, global})) {
      out = StaffMeasure{};
    } else {
      out.opening = opening;
      out.openingNumerator = openingNumerator;
      out.openingExponent = openingExponent;
    }
    // Marks after the last column sound at the measure's end.
    for (int level : pendingVolumes) out.volumes.push_back({PlayFineToTicks(out.lengthFine), level});
    for (int bpm : pendingTempos) out.tempos.push_back({PlayFineToTicks(out.lengthFine), bpm});
    pendingTempos.clear();
    AddPedals(out, PlayFineToTicks(out.lengthFine), pendingPedals);
    pendingPedals.clear();
    for (const Column::Span& s : pendingSpans) out.spans.push_back({PlayFineToTicks(out.lengthFine), s});
    pendingVolumes.clear();
    // A crescendo or decrescendo sign with no column after it in its measure has nothing to act on
    // and is dropped, unlike the levels, tempos, pedals and spans above.
    pendingChanges.clear();
    pendingSpans.clear();
    // Frames belong to the system and not to a staff, so the first staff alone fills them.
    if (st == 0) {
      Frame& f = FrameAt(global);
      f.startJumps |= startJumps;
      f.endJumps |= endJumps;
      // A barline serves both its sides: the high nibble speaks for the measure it closes and the
      // low nibble for the one it opens. With 0x12 the ending before it ends and the measure after
      // it has 2 as endingFirst.
      if (closing && StoTagIs(closing, kTagBarl) && Has(closing, closingLength, barl_field::kPlayKind)) {
        const int kind = closing[barl_field::kKind];
        f.closes = PlayBarlineClosesRepeat(kind);
        f.endingEnds = (closing[barl_field::kPlayNibbles] & 0xf0) != 0;
      }
    }
    columns.clear();
    stem = nullptr;
    startJumps = endJumps = 0;
  };

  while (const std::uint8_t* r = walk.Next(offset, length)) {
    if (PlayIsMeasureEdge(r)) {
      // The old measure is closed first, while the index and the gathered marks are still its own.
      // The id written to the edge is one more than the index of the measure behind it: after 10
      // earlier measures, the system's first edge gets 11.
      closeMeasure(r, length);
      // The edge keeps the id of the measure it opens.
      m_out.writes.push_back(
          {place(offset), RecordWrite::kEdge, record_field::kLinkId, 2, PlayMeasureId(firstMeasure + measure + 1)});
      // The end of the system opens no measure. The flag keeps the measure just closed from being
      // closed again after the loop.
      if (StoTagIs(r, kTagSend)) {
        closed = true;
        break;
      }
      ++measure;
      firstAfterOpen = true;
      const bool barline = StoTagIs(r, kTagBarl) && Has(r, length, barl_field::kTimeNumerator);
      opening = place(barline ? offset : -1);
      // The time signature is noted as it stands at the edge, so a change inside the measure does
      // not alter the opening one. The frame below does follow such a change.
      openingNumerator = state.numerator;
      openingExponent = state.denominatorExponent;
      if (st == 0) {
        Frame& f = FrameAt(firstMeasure + measure);
        f.place = place(offset);
        f.part = position;
        f.numerator = state.numerator;
        f.denominatorExponent = state.denominatorExponent;
        f.key = state.key;
        if (StoTagIs(r, kTagBarl) && Has(r, length, barl_field::kMeasureNumber + 1)) {
          // The sign is dropped: -12 gives measure number 12.
          f.number = std::abs(GetS16(r, barl_field::kMeasureNumber));
        }
        f.opensSystem = StoTagIs(r, kTagSbeg);
        if (StoTagIs(r, kTagBarl) && Has(r, length, barl_field::kPlayKind)) {
          f.opens = PlayBarlineOpensRepeat(r[barl_field::kKind]);
          f.endingFirst = r[barl_field::kPlayNibbles] & 0x0f;
          f.endingCount = std::max<int>(r[barl_field::kPlayKind], 1);
        }
      }
      continue;
    }
    // Records in front of the first edge belong to no measure and are skipped.
    if (measure < 0) continue;
    // True for the one record right behind the edge. A repeat or jump mark there acts at the start
    // of the measure, and one further on acts at its end.
    const bool first = firstAfterOpen;
    firstAfterOpen = false;
    if (StoTagIs(r, kTagClef) && Has(r, length, clef_field::kCode)) {
      state.clef = r[clef_field::kCode] & clef_field::kCodeMask;
    } else if (StoTagIs(r, kTagKysg)) {
      state.key = ReadKey(r, length);
      // Before the measure's first chord it is the measure's own key.
      if (st == 0 && columns.empty()) FrameAt(firstMeasure + measure).key = state.key;
    } else if (StoTagIs(r, kTagTmsg)) {
      ReadTimeSignature(r, length, state.numerator, state.denominatorExponent);
      if (st == 0) {
        Frame& f = FrameAt(firstMeasure + measure);
        f.numerator = state.numerator;
        f.denominatorExponent = state.denominatorExponent;
      }
    } else if (StoTagIs(r, kTagVrte) || StoTagIs(r, kTagGrcn)) {
      // A column that has no stems yet is taken over by the next column record, so that columns
      // without content do not pile up.
      if (columns.empty() || !columns.back().stems.empty()) {
        if (static_cast<int>(columns.size()) >= kMaxColumns) {
          m_failed.insert({track.part, firstMeasure + measure});
          continue;
        }
        columns.emplace_back();
      }
      Column& c = columns.back();
      c.grace = StoTagIs(r, kTagGrcn);
      c.offset = offset;
      if (!c.grace) c.lyric = LyricAt(r, length, offset);
      // The column takes copies, so a clef, key or time change further on leaves it as it is.
      c.clef = state.clef, c.key = state.key;
      c.numerator = state.numerator, c.denominatorExponent = state.denominatorExponent;
      c.ottava = state.ottava;
      // Copied before the ending trills are cleared below: this column still has a trill whose end
      // stood in front of it, and the next column no longer does.
      c.trills = state.trills;
      for (int v = 0; v < kVoices; ++v)
        c.legato[static_cast<std::size_t>(v)] = state.slurs[static_cast<std::size_t>(v)].Value();
      if (pendingSpread >= 0) {
        c.arpeggioSpread = pendingSpread;
        c.arpeggioDown = pendingDown;
        c.arpeggioOther = pendingOther;
        pendingSpread = -1;
      }
      // A trill sounds up to the column after its end.
      for (TrillState& t : state.trills)
        if (t.ending) t = {};
      c.volumes = std::move(pendingVolumes);
      c.changes = std::move(pendingChanges);
      pendingChanges.clear();
      c.tempos = std::move(pendingTempos);
      pendingTempos.clear();
      c.pedals = std::move(pendingPedals);
      pendingPedals.clear();
      c.spans = std::move(pendingSpans);
      pendingVolumes.clear();
      pendingSpans.clear();
      if (accentTaken) accent = accentTaken = false;
      stem = nullptr;
    } else if (StoTagIs(r, kTagStem) && !columns.empty() && Has(r, length, stem_field::kPlayAccent)) {
      Column& c = columns.back();
      // A column holds at most kLanes stems. One more gives up the whole measure, and the notes of
      // that stem are skipped because there is no current stem for them.
      if (static_cast<int>(c.stems.size()) >= kLanes) {
        m_failed.insert({track.part, firstMeasure + measure});
        stem = nullptr;
        continue;
      }
      StemRec s;
      s.offset = offset;
      s.value.code = r[stem_field::kValue] & stem_field::kValueMask;
      // The same byte holds either a note value or, with this bit set, a number of measures of
      // rest, so the count below means something only together with the bit.
      s.value.multiRest = (r[stem_field::kValue] & stem_field::kMultiRest) != 0;
      s.value.multiRestCount = r[stem_field::kValue] & 0x7f;
      s.value.dots = r[stem_field::kDots] & 0x0f;
      // The high bits of the direction byte count the stem's notes, and a stem with none is a
      // rest.
      s.value.rest = (r[stem_field::kDirection] >> stem_field::kNoteCountShift) == 0;
      s.writtenLane = r[stem_field::kVoice] & kExplicitLaneMask;
      s.voiceByte = r[stem_field::kVoice];
      s.directionByte = r[stem_field::kDirection];
      s.beamsByte = r[stem_field::kBeams];
      s.jointsByte = r[stem_field::kJoints];
      if (r[stem_field::kVoice] & kExplicitLane) s.explicitLane = s.writtenLane;
      const int direction = r[stem_field::kDirection];
      s.upStem = (direction & stem_field::kUp) != 0;
      // When both direction bits are set, up wins.
      s.downStem = !s.upStem && (direction & stem_field::kDown) != 0;
      const bool flipped = (r[stem_field::kFlipped] & stem_field::kFlippedBit) != 0;
      // A stem turned against its voice's usual direction still tells the voice: a flipped
      // down-stem belongs to the upper one, just like an up-stem.
      s.upperVoice = s.upStem || (s.downStem && flipped);
      // A melody's stems turn with its notes and it stays one voice.
      if (!s.value.rest && flipped && (s.upStem || s.downStem)) s.pairing = s.upStem ? kPairLower : kPairUpper;
      s.top = GetS16(r, record_field::kBoxTop);
      s.bottom = GetS16(r, record_field::kBoxBottom);
      const int art = r[stem_field::kArticulations];
      const std::uint8_t staccato = r[stem_field::kPlayStaccato], tenuto = r[stem_field::kPlayTenuto];
      // The accent's playback byte raises the velocity.
      const std::uint8_t raise = r[stem_field::kPlayAccent];
      // Each of the three needs both its printed sign and a usable playback byte. A byte of
      // kNoValue or more sets nothing, and the stem keeps its default.
      if ((art & stem_field::kStaccatoBits) && staccato < kNoValue) s.staccato = staccato;
      if ((art & stem_field::kAccentBits) && raise < kNoValue) s.raise = raise;
      if ((art & stem_field::kTenutoBits) && tenuto < kNoValue) s.tenuto = tenuto;
      // The first ornament found stays: mordent, inverted mordent, turn, and then the tremolo. Of
      // several accidental bits the lowest counts, so bits 4 and 8 together give 4, while bit 8
      // alone gives 6.
      auto pick = [&](std::size_t slot, int code) {
        if (s.ornament || !(r[slot] & stem_field::kOrnamentSlotBits)) return;
        s.ornament = code;
        s.ornamentAccidental = (r[slot] & 2) ? 2 : (r[slot] & 4) ? 4 : (r[slot] & 8) ? 6 : 0;
      };
      pick(stem_field::kMordent, kOrnMordent);
      pick(stem_field::kInvertedMordent, kOrnInvertedMordent);
      pick(stem_field::kTurn, kOrnTurn);
      if (const int t = r[stem_field::kTremolo] & stem_field::kTremoloMask; !s.ornament && t) {
        s.ornament = kOrnTremolo;
        // The speed repeats after four: mask values 1 to 4 give 0 to 3, and 5 gives 0 again.
        s.tremoloSpeed = (t - 1) & 3;
      }
      const std::uint8_t glissando = r[stem_field::kGlissando];
      if (glissando == stem_field::kGlissandoStart || glissando == stem_field::kGlissandoEnd) s.glissando = glissando;
      // A fermata slows the music while its chord sounds unless its
      // playback byte's top bit says it holds nothing; a glissando's
      // stems hold only when that bit is set.
      const std::uint8_t hold = r[stem_field::kPlayFermata];
      if ((r[stem_field::kFermata] & stem_field::kFermataBits) &&
          ((hold & stem_field::kPlayDontUse) != 0) == (s.glissando != 0))
        s.hold = hold & stem_field::kPlayValueMask;
      s.arpeggio = (r[stem_field::kArpeggioFlags] & stem_field::kInArpeggio) != 0;
      c.stems.push_back(std::move(s));
      stem = &c.stems.back();
    } else if (StoTagIs(r, kTagNote) && stem && Has(r, length, note_field::kVelocity)) {
      NoteRec n;
      n.step = r[note_field::kStep];
      n.accidental = r[note_field::kAccidental];
      n.velocity = r[note_field::kVelocity];
      n.tie = (r[note_field::kTies] & note_field::kTieForward) != 0;
      n.tiedBack = (r[note_field::kTies] & kTieEndsHere) != 0;
      n.audition = Has(r, length, note_field::kByte15) && (r[note_field::kByte15] & note_field::kInsertedMark) != 0;
      n.fixedKey = r[note_field::kByte8] != 0;
      n.offset = offset;
      const int placement = r[note_field::kPlacement];
      n.otherStaff = (placement & note_field::kOnStaffAbove) ? -1 : (placement & note_field::kOnStaffBelow) ? 1 : 0;
      // One such note is enough to have the whole staff read again after its system.
      otherStaff = otherStaff || n.otherStaff;
      stem->notes.push_back(n);
      if (accent) stem->accent = accentTaken = true;
    } else if ((StoTagIs(r, kTagTupl) && Has(r, length, tupl_field::kBase)) ||
               (StoTagIs(r, kTagTuplCont) && Has(r, length, tupl_field::kContBase))) {
      // A first part and a continuation keep the same data at different places in their records.
      // The joint remembers the tuplet's id and whether it starts here.
      if (stem) {
        const bool start = StoTagIs(r, kTagTupl);
        stem->tuplets.push_back({r[start ? tupl_field::kNumber : tupl_field::kContNumber],
                                 r[start ? tupl_field::kBase : tupl_field::kContBase]});
        stem->tupletJoints.push_back({Get16(r, start ? tupl_field::kId : tupl_field::kContId), start, false});
      }
    } else if (StoTagIs(r, kTagBeam) && Has(r, length, beam_field::kId + 1)) {
      if (stem) stem->beam = Get16(r, beam_field::kId);
    } else if (StoTagIs(r, kTagBeamCont) && Has(r, length, beam_field::kContId + 1)) {
      if (stem) {
        stem->beam = Get16(r, beam_field::kContId);
        stem->beamFromPrevious = true;
      }
    } else if (StoTagIs(r, kTagArpg) && Has(r, length, arpg_field::kPlayback)) {
      // It stands in front of its chord, inside the column or before it.
      pendingSpread = r[arpg_field::kPlayback];
      pendingDown = r[arpg_field::kStyle] == kArpeggioDescending;
      // Over two staves it spreads the notes of both: this staff is read
      // again once the other has told its notes.
      const int firstStaff = r[arpg_field::kFirstStaff], secondStaff = r[arpg_field::kSecondStaff];
      // The partner is whichever of the two staves is not this one: on staff 1, the fields 0 and 1
      // give 0. Equal fields mean an arpeggio on one staff, marked by -1.
      pendingOther = firstStaff == secondStaff ? -1 : firstStaff == st ? secondStaff : firstStaff;
      if (pendingOther >= 0) otherStaff = true;
      // Inside a column whose stems are still to come it applies at once. The waiting value is
      // then taken back, or the next column would be spread too.
      if (!columns.empty() && columns.back().stems.empty()) {
        columns.back().arpeggioSpread = pendingSpread;
        columns.back().arpeggioDown = pendingDown;
        columns.back().arpeggioOther = pendingOther;
        columns.back().arpeggioSteps = CollectedArpeggio(offset, columns.back().offset);
        pendingSpread = -1;
      }
    } else if (StoTagIs(r, kTagDyns) && Has(r, length, mark_field::kVelocity)) {
      const MarkView mark(r);
      const int kind = mark.Code();
      if (kind == kSforzato || kind == kSforzando) accent = true;
      else if (kind == kCrescendoSign || kind == kDecrescendoSign) pendingChanges.push_back(kind);
      else if (kind >= kFirstLevelMark && kind <= kLastLevelMark)
        pendingVolumes.push_back(std::min(mark.Velocity(), 127));
    } else if (st == 0 && m_options.tempoMarks && StoTagIs(r, kTagTemp) && Has(r, length, kTempoWordBpm + 3)) {
      // Tempos are taken from the first staff alone, so one printed over several staves counts
      // once. Zero and values over the limit are ignored.
      const std::uint32_t bpm = Get32(r, kTempoWordBpm);
      if (bpm > 0 && bpm <= kMaxTempo) pendingTempos.push_back(static_cast<int>(bpm));
    } else if (st == 0 && m_options.tempoMarks && StoTagIs(r, kTagTemk) && Has(r, length, kMetronomeCount + 1)) {
      const int bpm = ObjTempoFromBeats(GetS16(r, kMetronomeCount), Get16(r, kMetronomeCode));
      if (bpm > 0 && bpm <= kMaxTempo) pendingTempos.push_back(bpm);
    } else if (StoTagIs(r, kTagRepe) && Has(r, length, mark_field::kCode)) {
      (first ? startJumps : endJumps) |= PlayJumpBitsOfMark(r[mark_field::kCode]);
    } else if ((StoTagIs(r, kTagDyna) || StoTagIs(r, kTagDynaEnd)) && Has(r, length, pair_field::kVoice + 1)) {
      const bool start = StoTagIs(r, kTagDyna);
      const PairView hairpin(r);
      // Starts and ends travel in one list, in the order they stand in the score. Both carry the
      // link id and the voice, and the flag in front tells them apart.
      pendingSpans.push_back({start, hairpin.Voice(),
                              SpanLevel(r[pair_field::kHairpinLevel], r[pair_field::kHairpinKind], start),
                              hairpin.Id()});
    } else if (StoTagIs(r, kTagCres) && Has(r, length, span_field::kLineVoice + 1)) {
      const LineStartView line(r);
      pendingSpans.push_back(
          {true, line.Voice(), SpanLevel(line.Value(), line.Style(), true), line.LinkId(), line.PartCount(), 0});
    } else if (StoTagIs(r, kTagCresEnd) && Has(r, length, span_field::kPartVoice + 1)) {
      const LinePartView part(r);
      // An end has no part count of its own and gives its sequence number instead.
      pendingSpans.push_back(
          {false, part.Voice(), SpanLevel(part.Value(), part.Style(), false), part.LinkId(), 0, part.Sequence()});
    } else if ((StoTagIs(r, kTagTril) || StoTagIs(r, kTagTrilEnd)) && Has(r, length, pair_field::kVoice)) {
      // The low byte of the voice word.
      const int voice = r[pair_field::kVoice];
      for (int v = 0; v < kVoices; ++v) {
        // A voice number below kAllVoices names a single voice; that value or a higher one means
        // each of them.
        if (voice < kAllVoices && voice != v) continue;
        TrillState& t = state.trills[static_cast<std::size_t>(v)];
        if (StoTagIs(r, kTagTril))
          t = {true, false, r[pair_field::kSubtype] & pair_field::kTrillAccidentalBits, r[pair_field::kPlayback]};
        else if (t.on) t.ending = true;
      }
    } else if ((StoTagIs(r, kTagSlur) || StoTagIs(r, kTagSlurEnd)) && Has(r, length, curve_field::kVoice)) {
      const bool open = StoTagIs(r, kTagSlur);
      const int legato = r[curve_field::kLegato];
      const int value = legato < kNoValue ? legato : 0;
      // The low byte of the voice word.
      const int voice = r[curve_field::kVoice];
      for (int v = 0; v < kVoices; ++v) {
        if (voice < kAllVoices && voice != v) continue;
        SlurState& slur = state.slurs[static_cast<std::size_t>(v)];
        // Open slurs are stacked in a ring of four. From an empty stack the first goes to slot 1,
        // the fourth to slot 0, and the fifth over the first. An end lowers the count to the slur
        // before it, and a surplus end leaves it at 0.
        if (open) slur.values[static_cast<std::size_t>(++slur.count % 4)] = value;
        else slur.count = std::max(slur.count - 1, 0);
      }
    } else if (StoTagIs(r, kTagAll8) && Has(r, length, span_field::kLineVoice)) {
      const int value = Get16(r, span_field::kLineStyle) == kOttavaAltaWord ? 3 : 1;
      SetVoices(state.ottava, r[span_field::kLineVoice], value);
    } else if (StoTagIs(r, kTagAll8End) && Has(r, length, 16)) {
      state.ottava.fill(0);
    } else if (StoTagIs(r, kTagPedl) && Has(r, length, mark_field::kCode)) {
      pendingPedals.push_back(r[mark_field::kCode] == kPedalMarkPress ? kPedalPress : kPedalRelease);
    } else if (StoTagIs(r, kTagPedd) && Has(r, length, span_field::kPartCount + 1)) {
      pedalLineParts.emplace(Get16(r, span_field::kLinkId), Get16(r, span_field::kPartCount));
      pendingPedals.push_back(kPedalPress);
    } else if ((StoTagIs(r, kTagPeddEnd) || StoTagIs(r, kTagPeddEndOld)) &&
               Has(r, length, span_field::kPartSequence + 1)) {
      // The line's last part ends it; the parts before are change points.
      // A part without its line only lifts the pedal.
      const auto line = pedalLineParts.find(Get16(r, span_field::kPartLink));
      // In a line of 3 parts the end with sequence 1 is a change, as 2 <= 1 fails, and the one
      // with sequence 2 releases the pedal. The lines are known within this staff only.
      const bool ends = line == pedalLineParts.end() || line->second - 1 <= Get16(r, span_field::kPartSequence);
      pendingPedals.push_back(ends ? kPedalRelease : kPedalChange);
    }
  }
  // The staff-end record lies past the counted record bytes.
  if (!closed) closeMeasure(nullptr, 0);
  // The request holds the state from before this reading. Walk answers it after the last staff of
  // the system, when the neighbours' notes and clefs are known.
  if (otherStaff && !m_redoing) m_redo.push_back({st, position, stateBefore, glidesBefore});
  // The index starts at -1, so a staff without any edge answers 0.
  return measure + 1;
}

// The syllables of a chord column; an access to the score is made for
// the first column that has any.
std::string Converter::LyricAt(const std::uint8_t* r, int length, int offset) {
  // The text number must lie inside the record and be above zero; otherwise the column has no
  // lyric, and no access is made for it.
  if (!Has(r, length, vrte_field::kTextNumber + 1) || GetS16(r, vrte_field::kTextNumber) <= 0) return {};
  if (!m_access) m_access = std::make_unique<CScoreAccess>(m_store->header, m_store);
  return ObjDupVoiceGroupText(m_access.get(), kWalkCursor, offset).value_or(std::string{});
}

// The arpeggio list of the record at the offset, as the store collects
// it; empty unless it is that of the column's vertical.
std::vector<int> Converter::CollectedArpeggio(int offset, int column) {
  if (!m_access) m_access = std::make_unique<CScoreAccess>(m_store->header, m_store);
  // Going to the arpeggio's record moves the walk cursor, which Walk and the lyrics still use for
  // this staff, so its position is put back afterwards.
  CursorPosition saved;
  const bool restore = StoSaveCursorPosition(m_store, kWalkCursor, saved) != 0;
  ArpeggioSteps list;
  std::vector<int> steps;
  if (StoSetCurrentRecord(m_store, kWalkCursor, offset) >= 0 &&
      StoCollectArpeggioSteps(list, m_access.get(), kWalkCursor) && list.vertical == column)
    steps.assign(list.steps.begin(), list.steps.begin() + list.count);
  if (restore) StoRestoreCursorPosition(m_store, kWalkCursor, saved);
  return steps;
}

Frame& Converter::FrameAt(int global) {
  // The list grows to the index asked for, with default frames in any gap. Growing may move the
  // frames, so a reference should not be kept over another call.
  if (static_cast<int>(m_frames.size()) <= global) m_frames.resize(static_cast<std::size_t>(global + 1));
  return m_frames[static_cast<std::size_t>(global)];
}

// The clef and key in force at a time of the measure in the part above
// (-1) or below (1); unchanged when that part has no such measure.
void Converter::OtherStaffClef(int part, int direction, int global, std::int64_t at, int& clef, int& key) const {
  // The neighbour is found by its position within the same section, one above or below.
  const PerformancePart& info = m_out.parts[static_cast<std::size_t>(part)];
  const auto it = m_clefTimes.find({info.section, info.position + direction, global});
  if (it == m_clefTimes.end() || it->second.empty()) return;
  // The last entry that starts at or before the time wins, which relies on the list being in time
  // order. With entries at 0 and 480, time 500 takes the second; a time before the first entry
  // takes the first.
  const ClefAt* in = &it->second.front();
  for (const ClefAt& c : it->second)
    if (c.start <= at) in = &c;
  clef = in->clef;
  key = in->key;
}

}  // namespace qv::playback::conversion

namespace qv::playback {

using namespace conversion;

// Ids are one higher than the index, since 0 is kept for no measure: index 0 gives 1 and 0xFFFD
// gives 0xFFFE. A negative index or one from 0xFFFE on has no id.
std::uint32_t PlayMeasureId(int written) {
  constexpr int kLastId = 0xFFFE;  // 0xFFFF, like 0, names no measure
  return written >= 0 && written < kLastId ? static_cast<std::uint32_t>(written + 1) : 0;
}

// The start of a system counts as well, because its first measure may have no barline in front,
// and so does its end, which closes the last one.
bool PlayIsMeasureEdge(const std::uint8_t* record) {
  return StoTagIs(record, kTagBarl) || StoTagIs(record, kTagSbeg) || StoTagIs(record, kTagSend);
}

int ScorePerformance::MeasureAt(std::int64_t tick) const {
  // Finds the first measure that starts after the tick and steps back by one, so the measures must
  // be in order of start. With starts 0 and 1920 and lengths of 1920, tick 1920 is in the second
  // measure and 3840 in none, which gives -1.
  auto it = std::upper_bound(measures.begin(), measures.end(), tick,
                             [](std::int64_t t, const PerformedMeasure& m) { return t < m.start; });
  if (it == measures.begin()) return -1;
  --it;
  return tick < it->start + it->length ? static_cast<int>(it - measures.begin()) : -1;
}

// The early stop needs the notes in order of start. A note no longer sounds at the tick where it
// ends. The pointers lead into this performance and last only while its notes are left unchanged.
std::vector<const PerformedNote*> ScorePerformance::NotesAt(std::int64_t tick) const {
  std::vector<const PerformedNote*> out;
  for (const PerformedNote& n : notes) {
    if (n.start > tick) break;
    if (tick < n.start + n.length) out.push_back(&n);
  }
  return out;
}

VoiceOutput PlayReadVoiceOutput(ScoreStore* store, int cursor, int position, int voice) {
  VoiceOutput out;
  VoicePlayback playback;
  if (!StoGetVoicePlayback(store, cursor, position, voice, playback)) {
    // Channel -1 marks a voice without an output, here for want of playback data and below for a
    // channel number out of range.
    out.channel = -1;
    return out;
  }
  out.program = std::clamp(playback.program, 0, 127);
  // Zero and values over 127 count as no volume given. The pan below is stored as a distance from
  // the centre and is moved to the range 0 to 127.
  out.volume = playback.volume > 0 && playback.volume < 128 ? playback.volume : kDefaultVolume;
  out.pan = std::clamp(playback.pan + kCentrePan, 0, 127);
  out.muted = playback.silent != 0;
  out.channel = playback.channel < kChannels ? playback.channel : -1;
  // A port is looked up only for a voice that has a channel and a row in range; otherwise it keeps
  // its default.
  if (out.channel >= 0 && playback.row < kOutputRows)
    out.port = std::clamp(StoGetVoicePort(store, cursor, position, voice), 0, kOutputRows - 1);
  // A signed byte: the part's or the voice's own.
  out.transposition = static_cast<std::int8_t>(playback.second & 0xff);
  return out;
}

void PlayReadVoiceOutputs(ScoreStore* store, int cursor, PerformancePart& part) {
  for (int v = 0; v < kVoices; ++v)
    part.voices[static_cast<std::size_t>(v)] = PlayReadVoiceOutput(store, cursor, part.position, v);
  // The first voice speaks for the part as a whole.
  part.channel = part.voices[0].channel;
}

ScorePerformance PlayConvertScore(ScoreStore* store, const PerformanceOptions& options, IConversionProgress* progress) {
  store = StoResolveStore(store);
  if (!store) return {};
  return Converter(store, options, progress).Run();
}

// Applies the collected record changes and answers how many records changed, with what
// PlayMatchBeamRecords reports added. The writes are grouped by staff and by record offset, so
// that each staff is sought once and walked once. The score must still be the one converted, as
// the offsets lead to its records. A staff that cannot be reached is skipped with its writes.
int PlayWriteConversionToScore(ScoreStore* store, const ScorePerformance& performance,
                               std::vector<ScorePlace>* relayout) {
  store = StoResolveStore(store);
  if (!store || (performance.writes.empty() && performance.beamRecords.empty())) return 0;
  struct StaffWrites {
    std::map<int, std::vector<const RecordWrite*>> fields;  // by record offset
    std::vector<const BeamRecordWrite*> beams;
  };
  using StaffKey = std::tuple<int, int, int, int>;
  auto keyOf = [](const ScorePlace& p) { return StaffKey{p.section, p.page, p.system, p.staff}; };
  std::map<StaffKey, StaffWrites> byStaff;
  // Writes to the same record keep the order in which they were made. The map holds pointers into
  // the performance, which is not changed here.
  for (const RecordWrite& w : performance.writes) byStaff[keyOf(w.place)].fields[w.place.offset].push_back(&w);
  for (const BeamRecordWrite& b : performance.beamRecords) byStaff[keyOf(b.stem)].beams.push_back(&b);
  CursorPosition saved;
  const bool restore = StoSaveCursorPosition(store, kWalkCursor, saved) != 0;
  int changed = 0;
  for (const auto& [key, staff] : byStaff) {
    const auto [sec, pg, sy, st] = key;
    StoResetCursor(store, kWalkCursor);
    if (!StoSeekSection(store, kWalkCursor, sec) || !StoSeekPage(store, kWalkCursor, pg) ||
        !StoSeekSystem(store, kWalkCursor, sy) || !StoSeekStaff(store, kWalkCursor, st))
      continue;
    std::uint8_t* block = store->cursors[kWalkCursor].pStaff;
    std::uint8_t* area = StoGetStaffRecords(store, kWalkCursor);
    if (!block || !area) continue;
    RecordWalk walk(area, Get16(block, layout::kStaffRecordBytes));
    int offset = 0, length = 0;
    // Chords whose stems change their beam counts are laid out again.
    std::vector<int> chords;
    int chord = -1;
    while (const std::uint8_t* found = walk.Next(offset, length)) {
      // Remembers the column whose stems follow. An edge ends it, so a stem is never counted to a
      // chord of the measure before.
      if (StoTagIsAnyOf(found, {kTagVrte, kTagGrcn})) chord = offset;
      else if (PlayIsMeasureEdge(found)) chord = -1;
      const auto it = staff.fields.find(offset);
      if (it == staff.fields.end()) continue;
      std::uint8_t* r = area + offset;
      bool any = false;
      for (const RecordWrite* w : it->second) {
        // The record found must be of the kind the write was made for. If something else stands at
        // the offset, the write is dropped rather than put into a foreign record.
        const bool kind = w->kind == RecordWrite::kColumn    ? StoTagIsAnyOf(found, {kTagVrte, kTagGrcn})
                          : w->kind == RecordWrite::kBarline ? StoTagIs(found, kTagBarl)
                          : w->kind == RecordWrite::kEdge    ? PlayIsMeasureEdge(found)
                          : w->kind == RecordWrite::kStem    ? StoTagIs(found, kTagStem)
                                                             : StoTagIs(found, kTagNote);
        // The field must lie wholly inside the record, or the write would run into the next one.
        if (!kind || w->field + w->width > length) continue;
        if (w->width == 4) {
          // A value that is already there is no change, so these writes count nothing when the
          // same performance is applied a second time.
          if (Get32(r, w->field) == w->value) continue;
          Set32(r, w->field, w->value);
        } else if (w->width == 2) {
          if (Get16(r, w->field) == w->value) continue;
          Set16(r, w->field, static_cast<std::uint16_t>(w->value));
        } else if (r[w->field] == w->value) {
          continue;
        } else if (w->kind == RecordWrite::kStem && w->field == stem_field::kVoice) {
          // The staff counts its stems by voice.
          StoSetStemVoice(block, r, static_cast<int>(w->value));
        } else {
          r[w->field] = static_cast<std::uint8_t>(w->value);
          if (w->kind == RecordWrite::kStem && w->field == stem_field::kBeams && chord >= 0) chords.push_back(chord);
        }
        any = true;
      }
      // A record counts once, however many of its fields changed.
      changed += any;
    }
    // The beam records last: they move the records after them.
    changed += PlayMatchBeamRecords(store, kWalkCursor, staff.beams, relayout ? &chords : nullptr);
    if (!relayout) continue;
    // Last first: laying a chord out moves the records after it.
    std::sort(chords.rbegin(), chords.rend());
    // Several stems of a chord may each have added it. Sorting has put equal offsets side by side,
    // as unique needs: 40, 120, 40 becomes 120, 40.
    chords.erase(std::unique(chords.begin(), chords.end()), chords.end());
    for (int at : chords) relayout->push_back({sec, pg, sy, st, at});
  }
  if (restore) StoRestoreCursorPosition(store, kWalkCursor, saved);
  else StoResetCursor(store, kWalkCursor);
  return changed;
}

}  // namespace qv::playback
