#include "recognition/writers/note_writer.h"

#include <algorithm>
#include <array>
#include <limits>
#include <span>

#include "recognition/engine/beam_groups.h"
#include "recognition/layout/stave_table.h"
#include "recognition/options.h"
#include "score/store/blocks.h"
#include "score/store/notes.h"
#include "score/store/record_fields.h"
#include "score/store/record_tags.h"
#include "score/store/records.h"

namespace qv::rec {

namespace {

// The most lines a side of the beam code holds.
constexpr int kMaxBeamNibble = 15;

std::int16_t Low16(int v) { return static_cast<std::int16_t>(v); }

// The width of the widest head left of the stem; 0 when none.
int WidestLeftHead(const StemSlot& s) {
  int widest = 0;
  for (int i = 0; i < std::clamp(s.heads.count, 0, kNoteRecords); ++i) {
    const NoteRecord& n = s.heads.notes[static_cast<std::size_t>(i)];
    if (n.left) widest = std::max(widest, n.head.right - n.head.left);
  }
  return widest;
}

// A staff's unit, about a 32nd of its height, as the drawing reckons it.
int StaffUnit(const qv::Rect16& staff) { return (staff.bottom - staff.top + 16) / 32; }

// The notes from the highest step to the lowest.
std::array<int, kNoteRecords> NoteOrder(const StemSlot& s, int& n) {
  std::array<int, kNoteRecords> order{};
  n = std::clamp(s.heads.count, 0, kNoteRecords);
  for (int i = 0; i < n; ++i) order[static_cast<std::size_t>(i)] = i;
  std::stable_sort(order.begin(), order.begin() + n, [&](int a, int b) {
    return s.heads.notes[static_cast<std::size_t>(a)].step > s.heads.notes[static_cast<std::size_t>(b)].step;
  });
  return order;
}

}  // namespace

void RecFillNoteRecord(ScoreStore* store, int cursor, int crossStaff, int stemCentreX, const NoteRecord& n) {
  std::uint8_t* recs = StoGetStaffRecords(store, cursor);
  const int at = StoGetCurrentNoteOffset(store, cursor);
  if (!recs || at < 0 || !StoTagIs(recs + at, kTagNote)) return;
  RecFillNoteBytes(std::span<std::uint8_t>(recs + at, qv::kNoteRecordSize), crossStaff, stemCentreX, n);
}

void RecFillStemRecord(ScoreStore* store, int cursor, const StemSlot& s, const qv::Rect16& box, int position,
                       bool oppositeEnd, std::span<const std::uint8_t> playback) {
  std::uint8_t* recs = StoGetStaffRecords(store, cursor);
  const int stemAt = StoGetCurrentStemOffset(store, cursor), voiceAt = StoGetCurrentVoiceOffset(store, cursor);
  if (!recs || stemAt < 0 || voiceAt < 0 || !StoTagIs(recs + stemAt, kTagStem) || !StoTagIs(recs + voiceAt, kTagVrte))
    return;
  std::uint8_t* stem = recs + stemAt;
  PutRect(stem, record_field::kBox, box);
  Set16(stem, record_field::kXOffset, position);
  if (oppositeEnd) stem[kStemBeamFlagsByte] |= kStemOppositeEnd;
  RecApplyMarkWord(std::span<std::uint8_t>(stem, qv::kStemRecordSize), s.markWord);
  // The marks read play as the document's current settings say.
  if (playback.size() == opt::kArticulationPlaybackSize)
    std::copy(playback.begin(), playback.end(), stem + stem_field::kPlayFirst);
  PutRect(recs + voiceAt, record_field::kBox, box);
}

int RecWriteStemSlot(ScoreStore* store, StemSlot& s, const StaveParams& params, int staveOffset,
                     const RecStemBeam& beam, std::span<const std::uint8_t> playback) {
  constexpr int cursor = 0;
  qv::Rect16 staff{};
  if (!StoGetStaffRect(store, cursor, staff) || s.heads.count <= 0) return 0;
  int count = 0;
  const std::array<int, kNoteRecords> order = NoteOrder(s, count);
  const bool down = s.heads.direction != 0;
  const int baseIndex = down ? 0 : count - 1;
  const NoteRecord& base = s.heads.notes[static_cast<std::size_t>(order[static_cast<std::size_t>(baseIndex)])];

  const ChordSummary summary = RecStemSummary(s);
  StemRequest rq;
  rq.code = RecChordValueCode(summary);
  rq.dots = s.dotCount;
  rq.stemFlags = RecChordFlags(summary);
  rq.isNote = true;
  rq.beamValue = RecChordBeamCode(summary);
  if (beam.beamed) {
    // The value stays the one counted above; only the flag and the lines
    // towards the group's neighbours change.
    ChordSummary beamed = summary;
    beamed.beamed = true;
    beamed.entryLeftLines = std::clamp(beam.leftLines, 0, kMaxBeamNibble);
    beamed.entryRightLines = std::clamp(beam.rightLines, 0, kMaxBeamNibble);
    rq.stemFlags = RecChordFlags(beamed);
    rq.beamValue = RecChordBeamCode(beamed);
  }
  const int x = (base.head.left + base.head.right) / 2;
  const qv::Point16 at{Low16(x), Low16(RecStepToY(base.step, staff.top, staff.bottom))};
  if (StoInsertNoteAt(store, at, rq) < 0) {
    s.written = 1;  // the store refused it: never tried again
    return 0;
  }
  if (!StoGetStaffRect(store, cursor, staff)) return 0;

  // The staff lines found on the page at the stem against the staff's box.
  int dy = 0;
  if (params.entry) {
    StaveSample lines;
    lines.x = (s.box.left + s.box.right + 1) / 2;
    RecStaveLinesAtX(lines, *params.entry);
    dy = ((staff.top + staff.bottom) - (lines.y[0] + lines.y[4]) + 1) / 2;
  }
  const RecRect& notes = s.heads.notesRect;
  int right = std::max(notes.right, s.box.right);
  if (s.flagCount > 0) right = std::max(right, s.flagsRect.right);
  // A beamed stem ends at its beam's outer edge as found on the page: the
  // group's layout keeps the line through its outer stems' ends.
  int stemTop = s.box.top, stemBottom = s.box.bottom;
  if (beam.beamed && (beam.end == 0 || beam.end == 1) && RecBeamLinesAtEnd(s, beam.end) > 0)
    (beam.end ? stemBottom : stemTop) = s.beams[static_cast<std::size_t>(beam.end)].outer;
  // The chord drawing sets a head left of an up stem one staff unit right
  // of the chord's x, its right edge on the stem line's right edge: the x
  // lies that unit left of the printed head, as the chord layout leaves it.
  const int unit = down ? 0 : StaffUnit(staff);
  const int left = std::min(notes.left, s.box.left) - unit;
  const qv::Rect16 box{Low16(left - staff.left), Low16(std::min(notes.top, stemTop) + dy - staff.top),
                       Low16(right - staff.left), Low16(std::max(notes.bottom, stemBottom) + dy - staff.top)};
  // Heads on both sides of the stem: the stem's place in the chord. The
  // drawing sets an up stem's line a head's width right of the chord's x,
  // so there x is the stem line less the widest head left of it.
  int position = RecChordPositionValue(s.box, notes);
  if (!down && position != 0) position = std::max(0, s.box.left - WidestLeftHead(s) - left);
  // Accidental distances count from the stem record's x (the chord's left
  // plus the position value), where the chord drawing measures them from;
  // the stem line of an up stem lies a head further right.
  const int stemX = left + position;
  RecFillStemRecord(store, cursor, s, box, position, beam.beamed && beam.oppositeEnd, playback);
  RecFillNoteRecord(store, cursor, staveOffset ? staveOffset : base.crossStaff, stemX, base);
  int written = 1;

  const int stepDir = down ? 1 : -1;
  for (int k = baseIndex + stepDir; k >= 0 && k < count; k += stepDir) {
    const NoteRecord& n = s.heads.notes[static_cast<std::size_t>(order[static_cast<std::size_t>(k)])];
    if (StoAddNoteToChord(store, qv::Point16{Low16(x), Low16(RecStepToY(n.step, staff.top, staff.bottom))}) < 0)
      continue;  // the chord goes on without it
    const int sign = staveOffset ? staveOffset : n.crossStaff;
    RecFillNoteRecord(store, cursor, sign, stemX, n);
    if (sign) RecFillStemRecord(store, cursor, s, box, position, beam.beamed && beam.oppositeEnd, playback);
    ++written;
  }
  if (beam.beamed && beam.pageLine) {
    const int stemAt = StoGetCurrentStemOffset(store, cursor);
    if (RecStartBeamRecord(store, cursor, stemAt) >= 0)
      RecFillBeamRecord(store, cursor, stemAt, *beam.pageLine, staff, dy);
  }
  s.written = 1;
  return written;
}

std::vector<RecStemBeam> RecStaveStemBeams(const StaveRecord& r) {
  const std::size_t n = std::min<std::size_t>(r.stemCount, kStemSlots);
  std::vector<RecStemBeam> out(n);
  const auto slots = std::span<const StemSlot>(r.stems.data(), n);
  for (const RecBeamGroup& g : RecStaveBeamGroups(r)) {
    std::vector<RecBeamStem> line;
    for (int i : g.stems)
      line.push_back({slots[static_cast<std::size_t>(i)].box, &slots[static_cast<std::size_t>(i)].beams[g.end & 1]});
    RecBeamLine fitted;
    if (RecGroupBeamLine(line, fitted)) out[static_cast<std::size_t>(g.stems.front())].pageLine = fitted;
    for (std::size_t k = 0; k < g.stems.size(); ++k) {
      const StemSlot& s = slots[static_cast<std::size_t>(g.stems[k])];
      const int lines = std::max(1, RecBeamLinesAtEnd(s, g.end));
      RecStemBeam& b = out[static_cast<std::size_t>(g.stems[k])];
      b.beamed = true;
      b.leftLines = k > 0 ? lines : 0;
      b.rightLines = k + 1 < g.stems.size() ? lines : 0;
      b.end = g.end;
    }
  }
  return out;
}

namespace {

// The left edge of the first barline of the stave right of x; past the page
// without one.
int NextBarlineX(const CLocObjectList& barlines, int stave, int x) {
  int next = std::numeric_limits<int>::max();
  for (int i = 0; i < barlines.GetCount(); ++i) {
    const LocItem& bar = barlines.GetItem(i);
    if (bar.stave == stave && bar.bounds.left > x) next = std::min(next, bar.bounds.left);
  }
  return next;
}

}  // namespace

int RecWriteCrossStaveGroups(CLocalizer& engine, ScoreStore* store) {
  int chords = 0;
  for (int lowerIndex = 1; lowerIndex < engine.CountStaves(); ++lowerIndex) {
    const int upperIndex = lowerIndex - 1;
    if (!engine.GetStaveLinks(upperIndex)->hasStaveBelow) continue;  // the staves of two systems
    StaveRecord* staves[2] = {engine.GetStave(upperIndex), engine.GetStave(lowerIndex)};
    if (!staves[0] || !staves[1] || !staves[0]->params.entry || !staves[1]->params.entry) continue;
    for (const RecCrossBeamGroup& g : RecCrossStaveBeamGroups(*staves[0], *staves[1])) {
      const RecCrossBeamGroup::Entry& last = g.stems.back();
      const RecRect& lastBox = staves[last.stave]->stems[static_cast<std::size_t>(last.slot)].box;
      const int stave =
          RecCrossGroupStave(g, *staves[0], *staves[1], NextBarlineX(engine.barlines, upperIndex, lastBox.right));
      if (!RecSeekScoreX(store, 0, upperIndex + stave)) continue;
      const StaveParams& main = staves[stave]->params;
      RecMatchOuterBeamLines(g, *staves[0], *staves[1]);
      // The beam's edge at the group's main end: the stems meeting it there.
      std::vector<RecBeamStem> edge;
      for (const RecCrossBeamGroup::Entry& at : g.stems) {
        const StemSlot& slot = staves[at.stave]->stems[static_cast<std::size_t>(at.slot)];
        edge.push_back({slot.box, at.end == g.mainEnd ? &slot.beams[at.end & 1] : nullptr});
      }
      RecBeamLine fitted;
      const bool printed = RecGroupBeamLine(edge, fitted);
      for (std::size_t k = 0; k < g.stems.size(); ++k) {
        const RecCrossBeamGroup::Entry& at = g.stems[k];
        StemSlot& slot = staves[at.stave]->stems[static_cast<std::size_t>(at.slot)];
        const int lines = std::max(1, RecBeamLinesAtEnd(slot, at.end));
        RecStemBeam beam;
        beam.beamed = true;
        beam.leftLines = k > 0 ? lines : 0;
        beam.rightLines = k + 1 < g.stems.size() ? lines : 0;
        beam.oppositeEnd = at.end != g.mainEnd;
        beam.end = at.end;
        if (k == 0 && printed) beam.pageLine = fitted;
        try {
          if (RecWriteStemSlot(store, slot, main, at.stave - stave, beam, RecArticulationPlayback(engine.settings)) > 0)
            ++chords;
        } catch (const CLocExc&) {
          // One bad slot is left out; what the store took stays.
        }
      }
    }
  }
  return chords;
}

int RecWriteRecognisedNotes(CLocalizer& engine, ScoreStore* store) {
  int chords = RecWriteCrossStaveGroups(engine, store);
  for (int st = 0; st < engine.CountStaves(); ++st) {
    StaveRecord* r = engine.GetStave(st);
    if (!r || r->stemCount == 0 || !RecSeekScoreX(store, 0, st)) continue;
    const std::vector<RecStemBeam> beams = RecStaveStemBeams(*r);
    for (std::uint32_t k = 0; k < r->stemCount && k < beams.size(); ++k) {
      StemSlot& slot = r->stems[k];
      if (slot.written || slot.heads.count <= 0) continue;
      try {
        if (RecWriteStemSlot(store, slot, r->params, 0, beams[k], RecArticulationPlayback(engine.settings)) > 0)
          ++chords;
      } catch (const CLocExc&) {
        // One bad slot is left out; what the store took stays.
      }
    }
  }
  return chords;
}

}  // namespace qv::rec
