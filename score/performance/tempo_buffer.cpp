/*
 * Derives a score's tempo items from its staff records and joins them with the user's stored
 * curve. For one staff, FrameOf builds anchors that tie record offsets and x to musical time,
 * MarksOf places the tempo marks between them, and PlayScanStaffItems turns the marks into items
 * and ramps. The buffer class runs that scan over the whole score, timed by a performance that it
 * converts itself when given none. SetStave only notes the score; the accessors trigger the load.
 * Walks over the score use cursor 3 and put it back afterwards.
 */
#include "score/performance/tempo_buffer.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <tuple>
#include <vector>

#include "score/objects/typed_handles.h"
#include "score/performance/performance_tables.h"
#include "score/performance/score_tempo.h"
#include "score/store/cursors.h"
#include "score/store/geometry.h"
#include "score/store/record_fields.h"
#include "score/store/record_tags.h"
#include "score/store/records.h"
#include "score/store/spanning.h"

namespace qv::playback {

namespace {

constexpr int kWalkCursor = 3;
constexpr int kMinRecord = 8;
// A tempo word's value is kept within these.
constexpr int kWordTempoMin = 20, kWordTempoMax = 400;
constexpr int kKinds = 16;
constexpr unsigned kNoStaff = 0xFFFFFFFF;  // packed position when no staff is attached

// The records of a staff, one at a time; a record that does not fit ends
// the walk.
template <class Visit>
void ForEachRecord(const std::uint8_t* records, int bytes, Visit visit) {
  if (!records) return;
  for (int at = 0; at + kMinRecord <= bytes;) {
    const std::uint8_t* r = records + at;
    const int length = r[record_field::kLength];
    // The length check also keeps the walk moving: a length byte of 0 would leave the offset
    // unchanged and loop forever.
    if (length < kMinRecord || at + length > bytes) return;
    visit(at, r, length);
    at += length;
  }
}

// Record lengths vary, so a field is read only after this check: a 2-byte field at offset 10 needs
// a length of at least 12.
bool Fits(int length, std::size_t field, std::size_t size) { return static_cast<std::size_t>(length) >= field + size; }

// The sign of the stored number is dropped, so -12 reads as measure 12. A record too short for the
// field gives 0, the same as an unnumbered barline.
int BarlineNumber(const std::uint8_t* r, int length) {
  if (!Fits(length, barl_field::kMeasureNumber, 2)) return 0;
  return std::abs(static_cast<int>(GetS16(r, barl_field::kMeasureNumber)));
}

bool IsRampStart(const std::uint8_t* r) { return StoTagIs(r, kTagRitt) || StoTagIs(r, kTagAcct); }
bool IsRampEnd(const std::uint8_t* r) { return StoTagIs(r, kTagRittEnd) || StoTagIs(r, kTagAcctEnd); }
// A start that is not a rit. is taken as an accel., so callers must pass a record that IsRampStart
// accepted.
bool Pairs(const std::uint8_t* start, const std::uint8_t* end) {
  return StoTagIs(start, kTagRitt) ? StoTagIs(end, kTagRittEnd) : StoTagIs(end, kTagAcctEnd);
}

struct PlacedAnchor {
  // Anchors are matched to marks by this offset and not by x, so they must be kept in record order
  // for Around to work.
  int at = 0;  // record offset
  midi::GrCtAnchor anchor;
};

// The time frame of one staff: its anchors in record order, the start of
// each measure in accumulated time and the lengths by measure.
struct StaffFrame {
  bool scanned = false;
  int firstBar = 0;
  midi::GrCtAnchor origin;  // x 0, the measure before the first barline
  std::vector<PlacedAnchor> anchors;
  std::map<int, std::int64_t> measureStart;
  std::map<int, std::int64_t> lengths;

  // An unknown measure has length 0: it adds no time in FrameOf, and PlayScanStaffItems takes 0 as
  // the sign that a length is missing.
  std::int64_t LengthOf(int m) const {
    const auto it = lengths.find(m);
    return it == lengths.end() ? 0 : it->second;
  }
  // The anchors before and after the record at `at`.
  std::pair<midi::GrCtAnchor, midi::GrCtAnchor> Around(int at) const {
    midi::GrCtAnchor before = origin;
    for (const PlacedAnchor& a : anchors) {
      if (a.at < at) {
        before = a.anchor;
        continue;
      }
      return {before, a.anchor};
    }
    // Past the last anchor there is nothing to the right, so the same anchor is returned on both
    // sides.
    return {before, before};
  }
};

// Works in two passes, because the measure before the first barline can be numbered only once that
// barline's number is known. The second pass then adds an anchor for each barline, each staff end
// and each chord that has a known offset.
StaffFrame FrameOf(const TempoStaff& staff) {
  StaffFrame f;
  ForEachRecord(staff.records, staff.bytes, [&](int, const std::uint8_t* r, int length) {
    if (!f.firstBar && StoTagIs(r, kTagBarl)) f.firstBar = BarlineNumber(r, length);
  });
  // Without a numbered barline the frame stays unscanned, and PlayScanStaffItems then adds nothing
  // for the staff.
  if (f.firstBar < 1) return f;
  f.scanned = true;
  if (staff.timing) f.lengths = staff.timing->measureLength;
  // Records ahead of the first numbered barline belong to the measure before it: with a first
  // barline of 5, the frame opens in measure 4 at time 0.
  int measure = f.firstBar - 1;
  std::int64_t time = 0;
  f.measureStart[measure] = 0;
  f.origin = {measure, 0, 0, f.LengthOf(measure), 0};
  auto xOf = [&](int at) {
    // An anchor stands at the middle of its record's box, limited to the staff: a box from 40 to
    // 60 gives 50. A record without a usable box falls to 0.
    const auto span = PlayRecordSpan(staff.records, staff.bytes, at);
    return std::clamp(span ? (span->first + span->second) / 2 : 0, 0, staff.width);
  };
  auto advance = [&](int to) {
    // Skipped numbers are charged at the length of the measure being left: going from 4 to 6 with
    // measure 4 at 1000 units adds 2000. A number that runs backwards changes the measure but
    // never takes time away.
    if (to > measure) time += f.LengthOf(measure) * (to - measure);
    // emplace keeps the first start time when a measure number comes up again.
    if (to != measure) f.measureStart.emplace(to, time);
    measure = to;
  };
  ForEachRecord(staff.records, staff.bytes, [&](int at, const std::uint8_t* r, int length) {
    if (StoTagIs(r, kTagBarl)) {
      // An unnumbered barline opens the measure after the one before.
      const int n = BarlineNumber(r, length);
      advance(n ? n : measure + 1);
      f.anchors.push_back({at, {measure, 0, time, f.LengthOf(measure), xOf(at)}});
    } else if (StoTagIs(r, kTagSend)) {
      // The staff end closes the last measure. If chords follow barline 8, lastMeasure is 9, so
      // the length of measure 8 is added before the anchor is placed; with -1 the end stays in the
      // current measure.
      advance(staff.lastMeasure >= 0 ? staff.lastMeasure : measure);
      f.anchors.push_back({at, {measure, 0, time, f.LengthOf(measure), xOf(at)}});
    } else if (StoTagIs(r, kTagVrte) && staff.timing) {
      // A chord missing from the timing gives no anchor, so marks near it are placed from the
      // neighbouring anchors instead.
      const auto it = staff.timing->chordOffset.find(at);
      if (it != staff.timing->chordOffset.end())
        f.anchors.push_back({at, {measure, it->second, time, f.LengthOf(measure), xOf(at)}});
    }
  });
  return f;
}

struct RampStart {
  const std::uint8_t* record = nullptr;
  midi::GrCtMeasureTime at;
  int left = 0, right = 0;
};

// The marks of a staff where they stand in time, in record order.
struct StaffMark {
  enum Kind { kValue, kRampStart, kRampEnd } kind = kValue;
  midi::GrCtMeasureTime at;
  int x = 0;                                            // where it stands
  int value = 0;                                        // tempo of a value mark
  const std::uint8_t *start = nullptr, *end = nullptr;  // a ramp's records
  midi::GrCtMeasureTime startAt;                        // of a ramp's end
  bool matched = false;                                 // an end whose start was found
};

// Places each tempo mark in time by its x between the anchors around its record. A ramp's start
// must come before its end in the records, since ends look up the starts collected so far.
std::vector<StaffMark> MarksOf(const TempoStaff& staff, StaffFrame& frame) {
  std::vector<StaffMark> marks;
  // Starts by link id; only the staff's own starts can be found.
  std::map<int, RampStart> starts;
  auto limit = [&](int x) { return std::clamp(x, 0, staff.width); };
  auto timeAt = [&](int at, int x) {
    const auto [a, b] = frame.Around(at);
    return midi::GrCtMarkPositionToTime(a, b, x);
  };
  ForEachRecord(staff.records, staff.bytes, [&](int at, const std::uint8_t* r, int length) {
    const bool word = StoTagIs(r, kTagTemp) && Fits(length, tempo_mark_field::kWordBpm, 4);
    const bool metronome = StoTagIs(r, kTagTemk) && Fits(length, tempo_mark_field::kMetronomeCount, 2);
    if (word || metronome) {
      const auto span = PlayRecordSpan(staff.records, staff.bytes, at);
      const int x = limit(span ? span->first : 0);
      int value = 0;
      if (word) {
        const auto stored = static_cast<std::int32_t>(Get32(r, tempo_mark_field::kWordBpm));
        // Only word marks are clamped here, so a stored 500 becomes 400 and a stored 0 becomes 20.
        // A metronome mark's value comes from ObjTempoFromBeats and is dropped below if it is not
        // positive.
        value = std::clamp<std::int32_t>(stored, kWordTempoMin, kWordTempoMax);
      } else {
        value =
            ObjTempoFromBeats(GetS16(r, tempo_mark_field::kMetronomeCount), Get16(r, tempo_mark_field::kMetronomeCode));
      }
      if (value > 0) marks.push_back({StaffMark::kValue, timeAt(at, x), x, value});
    } else if (IsRampStart(r) && Fits(length, tempo_mark_field::kRampStartPercent, 2)) {
      const auto span = PlayRecordSpan(staff.records, staff.bytes, at);
      if (!span) return;
      const int left = limit(span->first);
      RampStart s{r, timeAt(at, left), left, limit(span->second)};
      // A later start with the same link id replaces the earlier one, so an end pairs with the
      // nearest start before it.
      starts[Get16(r, span_field::kLinkId)] = s;
      StaffMark m{StaffMark::kRampStart, s.at, left};
      m.start = r;
      marks.push_back(m);
    } else if (IsRampEnd(r) && Fits(length, tempo_mark_field::kRampEndPercent, 2)) {
      const auto it = starts.find(Get16(r, span_field::kPartLink));
      // The link id alone is not enough: a rit. start must meet a rit. end, and an accel. start an
      // accel. end.
      const bool found = it != starts.end() && Pairs(it->second.record, r);
      StaffMark m{StaffMark::kRampEnd};
      // The ramp closes at the right edge of its start record's box, not at the end record's own
      // box. An unmatched end has no such edge and takes x 0.
      m.x = found ? it->second.right : 0;
      m.at = timeAt(at, m.x);
      m.end = r;
      if (found) {
        m.matched = true;
        m.start = it->second.record;
        m.startAt = it->second.at;
      }
      marks.push_back(m);
    }
  });
  return marks;
}

// The bytes of a staff's records with its staff end, which follows the
// counted record bytes.
int ScanBytes(const std::uint8_t* block, const std::uint8_t* records) {
  // The staff end is included only if it exactly fills the gap between the two sizes: with 200
  // counted and 212 used, a staff end record of length 12 at offset 200 gives 212. In other cases
  // the counted size is kept, so stray bytes are not scanned.
  const int counted = Get16(block, layout::kStaffRecordBytes);
  const int used = Get16(block, layout::kStaffUsed);
  if (used <= counted || used - counted < kMinRecord) return counted;
  const std::uint8_t* end = records + counted;
  return StoTagIs(end, kTagSend) && end[record_field::kLength] == used - counted ? used : counted;
}

// The upper bound is exclusive: from 3 to 5 takes measures 3 and 4.
bool InRange(int measure, int from, int to) { return (from == -1 || measure >= from) && (to == -1 || measure < to); }

}  // namespace

// Chords before barline 5 make the first measure 4; chords after barline 8 make the last 9, the
// number the staff end then carries. Unnumbered barlines are passed over and do not clear the
// chords seen since the last numbered one.
StaffMeasureRange PlayStaffMeasureRange(const std::uint8_t* records, int bytes) {
  StaffMeasureRange out;
  bool before = false, after = false;
  ForEachRecord(records, bytes, [&](int, const std::uint8_t* r, int length) {
    if (StoTagIs(r, kTagBarl)) {
      const int n = BarlineNumber(r, length);
      if (n < 1) return;
      out.last = n;
      if (out.first < 0) out.first = n;
      after = false;
    } else if (StoTagIs(r, kTagVrte)) {
      (out.first < 0 ? before : after) = true;
    } else if (IsRampStart(r)) {
      out.holdsRamp = true;
    }
  });
  if (out.first < 0) return out;
  if (before) --out.first;
  if (after) ++out.last;
  return out;
}

namespace {

// The timing of a staff from the notes the performance placed in it.
StaffTiming TimingOf(const ScorePerformance& performance, const std::vector<const PerformedNote*>& notes,
                     const std::uint8_t* records, int bytes) {
  StaffTiming out;
  // Only the first pass gives lengths, so a repeated measure is not measured again. Ticks are
  // scaled to score units here and for the chord offsets below, and the two must stay in the same
  // unit.
  for (const PerformedMeasure& m : performance.measures)
    if (m.pass == 0) out.measureLength.emplace(m.number, m.length * kFinePerTick);
  // Each note belongs to the chord record before it.
  std::map<int, int> chordOfNote;
  int chord = -1;
  ForEachRecord(records, bytes, [&](int at, const std::uint8_t* r, int) {
    if (StoTagIs(r, kTagVrte)) chord = at;
    else if (StoTagIs(r, kTagGrcn) || PlayIsMeasureEdge(r)) chord = -1;
    else if (StoTagIs(r, kTagNote) && chord >= 0) chordOfNote[at] = chord;
  });
  for (const PerformedNote* note : notes) {
    const PerformedNote& n = *note;
    if (n.grace || n.measure < 0 || n.measure >= static_cast<int>(performance.measures.size())) continue;
    const PerformedMeasure& m = performance.measures[static_cast<std::size_t>(n.measure)];
    const auto it = chordOfNote.find(n.place.offset);
    // Notes of later passes, notes outside a known chord and notes that start ahead of their
    // measure give no offset.
    if (m.pass != 0 || it == chordOfNote.end() || n.start < m.start) continue;
    const auto offset = static_cast<std::uint32_t>((n.start - m.start) * kFinePerTick);
    const auto [slot, added] = out.chordOffset.emplace(it->second, offset);
    // The earliest note sets the chord's offset: notes at 480 and 470 place the chord at 470,
    // whatever their order in the performance.
    if (!added) slot->second = std::min(slot->second, offset);
  }
  return out;
}

using StaffKey = std::tuple<int, int, int, int>;
// The lists hold pointers into performance.notes, so the performance must outlive the map and its
// notes must not be moved meanwhile.
std::map<StaffKey, std::vector<const PerformedNote*>> NotesByStaff(const ScorePerformance& performance) {
  std::map<StaffKey, std::vector<const PerformedNote*>> out;
  for (const PerformedNote& n : performance.notes)
    out[{n.place.section, n.place.page, n.place.system, n.place.staff}].push_back(&n);
  return out;
}

}  // namespace

bool PlayScoreHoldsRamps(ScoreStore* store) {
  if (!store) return false;
  CursorPosition saved;
  const bool restore = StoSaveCursorPosition(store, kWalkCursor, saved) != 0;
  StoResetCursor(store, kWalkCursor);
  bool found = false;
  // The found flag is tested before each seek, so the walk stops at the first staff that holds a
  // ramp.
  for (int sec = 0; !found && StoSeekSection(store, kWalkCursor, sec); ++sec)
    for (int pg = 0; !found && StoSeekPage(store, kWalkCursor, pg); ++pg)
      for (int sy = 0; !found && StoSeekSystem(store, kWalkCursor, sy); ++sy)
        for (int st = 0; !found && StoSeekStaff(store, kWalkCursor, st); ++st) {
          const std::uint8_t* block = store->cursors[kWalkCursor].pStaff;
          const std::uint8_t* records = StoGetStaffRecords(store, kWalkCursor);
          if (block && records)
            found = PlayStaffMeasureRange(records, Get16(block, layout::kStaffRecordBytes)).holdsRamp;
        }
  if (restore) StoRestoreCursorPosition(store, kWalkCursor, saved);
  else StoResetCursor(store, kWalkCursor);
  return found;
}

void PlayScanStaffItems(midi::CGrCtTempoItems& items, const TempoStaff& staff, int from, int to,
                        std::vector<TempoRamp>* ramps) {
  StaffFrame frame = FrameOf(staff);
  if (!frame.scanned) return;
  for (const StaffMark& m : MarksOf(staff, frame)) {
    // A ramp is judged by the measure where it ends: with from 5, one running from measure 3 to 6
    // is added whole. Start marks produce nothing by themselves.
    if (!InRange(m.at.measure, from, to)) continue;
    if (m.kind == StaffMark::kValue) {
      items.AddMarkValue(staff.kind, m.at.measure, m.at.offset, m.value);
    } else if (m.kind == StaffMark::kRampEnd) {
      // A measure whose length is not known yet ends, for the ramp, at the
      // end mark, so that steps falling into it stay in it.
      if (frame.LengthOf(m.at.measure) == 0) frame.lengths[m.at.measure] = m.at.offset;
      if (!m.matched) continue;
      items.AddRamp(staff.kind, m.startAt.measure, m.startAt.offset,
                    Get16(m.start, tempo_mark_field::kRampStartPercent), m.at.measure, m.at.offset,
                    Get16(m.end, tempo_mark_field::kRampEndPercent), frame.lengths);
      if (ramps) ramps->push_back({staff.kind, m.startAt, m.at});
    }
  }
}

// ---- the buffer ----

void CGrCtTempoBuffer::SetStave(CScoreAccess& access, bool rebuild) {
  // Nothing is read yet. The access must stay alive until the first call that loads, because only
  // its pointer is kept.
  m_access = &access;
  m_pendingRebuild = rebuild;
}

void CGrCtTempoBuffer::Load() const {
  if (!m_access) return;
  CScoreAccess* access = m_access;
  auto* self = const_cast<CGrCtTempoBuffer*>(this);
  // Cleared before Attach, because Attach calls Rebuild, which calls Load again; that nested call
  // then returns at once.
  self->m_access = nullptr;
  self->Attach(access->GetStore(), m_pendingRebuild);
}

void CGrCtTempoBuffer::Attach(ScoreStore* store, bool rebuild, const ScorePerformance* performance, int fallbackTempo) {
  m_access = nullptr;
  m_store = store;
  m_items.Clear();
  m_items.defaultValue = fallbackTempo;
  // The sign of the score's tempo is dropped, so -96 gives 96. A tempo of 0 counts as unset and
  // leaves the fallback.
  if (store && store->tempo) m_items.defaultValue = std::abs(static_cast<int>(store->tempo));
  Rebuild(rebuild, performance);
}

// Loads any pending score first, then starts from empty lists so that repeated calls do not pile
// up items. User items go in before derived ones, and the index is rebuilt once both are present.
void CGrCtTempoBuffer::Rebuild(bool rebuild, const ScorePerformance* performance) {
  Load();
  m_items.Clear();
  m_ramps.clear();
  if (!m_store) return;
  // A damaged curve is left out, as the performance leaves it out.
  if (const ScoreTempoCurve curve = PlayReadTempoCurve(m_store); curve.state == TempoCurveState::kGood)
    for (const midi::GrCtTempoItem& it : curve.items.Items()) m_items.InsertItem(it, false);
  if (rebuild) {
    // Declared outside the inner block because the note lists below point into the converted
    // performance until the walk is done.
    std::unique_ptr<ScorePerformance> own;
    if (!performance) {
      own = std::make_unique<ScorePerformance>(PlayConvertScore(m_store));
      performance = own.get();
    }
    const auto byStaff = NotesByStaff(*performance);
    const std::vector<const PerformedNote*> none;
    CursorPosition saved;
    const bool restore = StoSaveCursorPosition(m_store, kWalkCursor, saved) != 0;
    StoResetCursor(m_store, kWalkCursor);
    for (int sec = 0; StoSeekSection(m_store, kWalkCursor, sec); ++sec)
      for (int pg = 0; StoSeekPage(m_store, kWalkCursor, pg); ++pg)
        for (int sy = 0; StoSeekSystem(m_store, kWalkCursor, sy); ++sy)
          for (int st = 0; StoSeekStaff(m_store, kWalkCursor, st); ++st) {
            const std::uint8_t* block = m_store->cursors[kWalkCursor].pStaff;
            const std::uint8_t* records = StoGetStaffRecords(m_store, kWalkCursor);
            if (!block || !records) continue;
            TempoStaff staff;
            staff.records = records;
            staff.bytes = ScanBytes(block, records);
            const Rect16 rect = GetRect(block, layout::kStaffRect);
            staff.width = std::max(rect.right - rect.left, 0);
            // A staff with no part index falls to kind 0, and part 17 shares kind 1 with part 1.
            staff.kind = std::max(StoStaffPartIndex(m_store, kWalkCursor), 0) % kKinds;
            staff.lastMeasure = PlayStaffMeasureRange(staff.records, staff.bytes).last;
            const auto notes = byStaff.find({sec, pg, sy, st});
            const StaffTiming timing =
                TimingOf(*performance, notes == byStaff.end() ? none : notes->second, records, staff.bytes);
            // The timing lives for this staff only; the scan reads it during the call, and the
            // staff must not be kept beyond the loop body.
            staff.timing = &timing;
            PlayScanStaffItems(m_items, staff, -1, -1, &m_ramps);
          }
    if (restore) StoRestoreCursorPosition(m_store, kWalkCursor, saved);
    else StoResetCursor(m_store, kWalkCursor);
  }
  m_items.RebuildIndex();
}

std::string CGrCtTempoBuffer::Dump() const {
  Load();
  // Only the low 32 bits of an address are printed, so on a 64-bit platform the dump does not show
  // whole pointers.
  auto low = [](const void* p) { return static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(p) & 0xFFFFFFFFu); };
  char line[256];
  std::string out;
  std::snprintf(line, sizeof line,
                "CGrCtTempoBuffer:\n  m_hBuffer = %X\n  m_pBuffer = %X\n  m_pScore = %X\n  m_lpStave = %X\n"
                "  m_dwScorePos = %X\n  m_nFirstBarLn = %d    m_nLastBarLn = %d\n",
                m_store ? static_cast<unsigned>(m_store->tempoCurve) : 0u,
                low(m_store ? m_store->tempoCurvePtr : nullptr), low(m_store), 0u, kNoStaff, -1, -1);
  out += line;
  const auto& list = m_items.Items();
  for (std::size_t i = 0; i < list.size(); ++i) {
    const midi::GrCtTempoItem& it = list[i];
    std::snprintf(line, sizeof line, "[%d] nMeasure=%d  dX=%lu  nValue=%d  bFlags=%d\n", static_cast<int>(i),
                  it.measure, static_cast<unsigned long>(it.offset), it.value, it.flags);
    out += line;
  }
  return out;
}

void PlayInstallTempoBuffers() {
  // Each call of the factory makes a new buffer, so score accesses do not share items or a pending
  // load.
  ObjSetScoreTempoBufferFactory(
      []() -> std::unique_ptr<IScoreTempoBuffer> { return std::make_unique<CGrCtTempoBuffer>(); });
}

}  // namespace qv::playback
