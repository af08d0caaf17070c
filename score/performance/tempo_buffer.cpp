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
constexpr int kRampSteps = 10;
constexpr int kKinds = 16;

// The records of a staff, one at a time; a record that does not fit ends
// the walk.
template <class Visit>
void ForEachRecord(const std::uint8_t* records, int bytes, Visit visit) {
  if (!records) return;
  for (int at = 0; at + kMinRecord <= bytes;) {
    const std::uint8_t* r = records + at;
    const int length = r[record_field::kLength];
    if (length < kMinRecord || at + length > bytes) return;
    visit(at, r, length);
    at += length;
  }
}

bool Fits(int length, std::size_t field, std::size_t size) { return static_cast<std::size_t>(length) >= field + size; }

int BarlineNumber(const std::uint8_t* r, int length) {
  if (!Fits(length, barl_field::kMeasureNumber, 2)) return 0;
  return std::abs(static_cast<int>(GetS16(r, barl_field::kMeasureNumber)));
}

bool IsRampStart(const std::uint8_t* r) { return StoTagIs(r, kTagRitt) || StoTagIs(r, kTagAcct); }
bool IsRampEnd(const std::uint8_t* r) { return StoTagIs(r, kTagRittEnd) || StoTagIs(r, kTagAcctEnd); }
bool Pairs(const std::uint8_t* start, const std::uint8_t* end) {
  return StoTagIs(start, kTagRitt) ? StoTagIs(end, kTagRittEnd) : StoTagIs(end, kTagAcctEnd);
}

struct PlacedAnchor {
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
    return {before, before};
  }
};

StaffFrame FrameOf(const TempoStaff& staff) {
  StaffFrame f;
  ForEachRecord(staff.records, staff.bytes, [&](int, const std::uint8_t* r, int length) {
    if (!f.firstBar && StoTagIs(r, kTagBarl)) f.firstBar = BarlineNumber(r, length);
  });
  if (f.firstBar < 1) return f;
  f.scanned = true;
  if (staff.timing) f.lengths = staff.timing->measureLength;
  int measure = f.firstBar - 1;
  std::int64_t time = 0;
  f.measureStart[measure] = 0;
  f.origin = {measure, 0, 0, f.LengthOf(measure), 0};
  auto xOf = [&](int at) {
    const auto span = PlayRecordSpan(staff.records, staff.bytes, at);
    return std::clamp(span ? (span->first + span->second) / 2 : 0, 0, staff.width);
  };
  auto advance = [&](int to) {
    if (to > measure) time += f.LengthOf(measure) * (to - measure);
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
      advance(staff.lastMeasure >= 0 ? staff.lastMeasure : measure);
      f.anchors.push_back({at, {measure, 0, time, f.LengthOf(measure), xOf(at)}});
    } else if (StoTagIs(r, kTagVrte) && staff.timing) {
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
  int x = 0;                                            // where it is shown
  int width = 0;                                        // of a ramp's start mark
  int value = 0;                                        // tempo of a value mark
  const std::uint8_t *start = nullptr, *end = nullptr;  // a ramp's records
  midi::GrCtMeasureTime startAt;                        // of a ramp's end
  bool matched = false;                                 // an end whose start was found
};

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
        value = std::clamp<std::int32_t>(stored, kWordTempoMin, kWordTempoMax);
      } else {
        value =
            ObjTempoFromBeats(GetS16(r, tempo_mark_field::kMetronomeCount), Get16(r, tempo_mark_field::kMetronomeCode));
      }
      if (value > 0) marks.push_back({StaffMark::kValue, timeAt(at, x), x, 0, value});
    } else if (IsRampStart(r) && Fits(length, tempo_mark_field::kRampStartPercent, 2)) {
      const auto span = PlayRecordSpan(staff.records, staff.bytes, at);
      if (!span) return;
      const int left = limit(span->first);
      RampStart s{r, timeAt(at, left), left, limit(span->second)};
      starts[Get16(r, span_field::kLinkId)] = s;
      StaffMark m{StaffMark::kRampStart, s.at, left, std::max(s.right - left, 0)};
      m.start = r;
      marks.push_back(m);
    } else if (IsRampEnd(r) && Fits(length, tempo_mark_field::kRampEndPercent, 2)) {
      const auto it = starts.find(Get16(r, span_field::kPartLink));
      const bool found = it != starts.end() && Pairs(it->second.record, r);
      StaffMark m{StaffMark::kRampEnd};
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
  const int counted = Get16(block, layout::kStaffRecordBytes);
  const int used = Get16(block, layout::kStaffUsed);
  if (used <= counted || used - counted < kMinRecord) return counted;
  const std::uint8_t* end = records + counted;
  return StoTagIs(end, kTagSend) && end[record_field::kLength] == used - counted ? used : counted;
}

bool InRange(int measure, int from, int to) { return (from == -1 || measure >= from) && (to == -1 || measure < to); }

}  // namespace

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
    if (m.pass != 0 || it == chordOfNote.end() || n.start < m.start) continue;
    const auto offset = static_cast<std::uint32_t>((n.start - m.start) * kFinePerTick);
    const auto [slot, added] = out.chordOffset.emplace(it->second, offset);
    if (!added) slot->second = std::min(slot->second, offset);
  }
  return out;
}

using StaffKey = std::tuple<int, int, int, int>;
std::map<StaffKey, std::vector<const PerformedNote*>> NotesByStaff(const ScorePerformance& performance) {
  std::map<StaffKey, std::vector<const PerformedNote*>> out;
  for (const PerformedNote& n : performance.notes)
    out[{n.place.section, n.place.page, n.place.system, n.place.staff}].push_back(&n);
  return out;
}

}  // namespace

StaffTiming PlayStaffTiming(const ScorePerformance& performance, const ScorePlace& staff, const std::uint8_t* records,
                            int bytes) {
  const auto byStaff = NotesByStaff(performance);
  const auto it = byStaff.find({staff.section, staff.page, staff.system, staff.staff});
  return TimingOf(performance, it == byStaff.end() ? std::vector<const PerformedNote*>{} : it->second, records, bytes);
}

bool PlayScoreHoldsRamps(ScoreStore* store) {
  if (!store) return false;
  CursorPosition saved;
  const bool restore = StoSaveCursorPosition(store, kWalkCursor, saved) != 0;
  StoResetCursor(store, kWalkCursor);
  bool found = false;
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

void PlayScanStaffPoints(const midi::CGrCtTempoItems& items, const TempoStaff& staff, int startIndex,
                         midi::CGrCtPointArray& points) {
  StaffFrame frame = FrameOf(staff);
  if (!frame.scanned) return;
  const StaffMeasureRange range = PlayStaffMeasureRange(staff.records, staff.bytes);
  const int last = staff.lastMeasure >= 0 ? staff.lastMeasure : range.last;
  std::map<std::pair<int, std::uint32_t>, int> markX;
  std::map<std::pair<int, std::uint32_t>, std::pair<int, int>> rampAt;  // start -> left, width
  for (const StaffMark& m : MarksOf(staff, frame)) {
    const auto key = std::make_pair(m.at.measure, m.at.offset);
    if (m.kind == StaffMark::kRampStart) rampAt.emplace(key, std::make_pair(m.x, m.width));
    else markX.emplace(key, m.x);
  }
  // Accumulated time at an item, and x by the anchors that enclose it.
  std::vector<midi::GrCtAnchor> anchors{frame.origin};
  for (const PlacedAnchor& a : frame.anchors) anchors.push_back(a.anchor);
  auto xAt = [&](std::int64_t t) -> std::optional<int> {
    for (std::size_t i = 0; i + 1 < anchors.size(); ++i) {
      const midi::GrCtAnchor &a = anchors[i], &b = anchors[i + 1];
      const std::int64_t ta = a.time + a.offset, tb = b.time + b.offset;
      if (t < ta || t > tb) continue;
      if (tb == ta) return a.x;
      return static_cast<int>(a.x + (t - ta) * (b.x - a.x) / (tb - ta));
    }
    return std::nullopt;
  };
  const std::pair<int, int>* ramp = nullptr;
  int step = 0;
  const auto& list = items.Items();
  for (std::size_t i = static_cast<std::size_t>(std::max(startIndex, 0)); i < list.size(); ++i) {
    const midi::GrCtTempoItem& it = list[i];
    if (it.measure < frame.firstBar - 1) continue;
    if (last >= 0 && it.measure > last) break;
    const auto key = std::make_pair(static_cast<int>(it.measure), it.offset);
    std::optional<int> x;
    if (it.flags & midi::kGrCtRampStep) {
      if (const auto r = rampAt.find(key); r != rampAt.end()) {
        ramp = &r->second;
        step = 0;
      }
      if (ramp && step < kRampSteps) x = ramp->first + step++ * (ramp->second / kRampSteps);
    } else if (it.flags & midi::kGrCtMarkValue) {
      ramp = nullptr;
      if (const auto m = markX.find(key); m != markX.end()) x = m->second;
    }
    if (!x) {
      const auto start = frame.measureStart.find(it.measure);
      if (start != frame.measureStart.end()) x = xAt(start->second + it.offset);
    }
    if (x && *x >= 0 && *x <= staff.width) points.AddPoint(*x, it.value, it.flags);
  }
}

// ---- the buffer ----

void CGrCtTempoBuffer::SetStave(CScoreAccess& access, bool rebuild) {
  DetachStaff();
  m_access = &access;
  m_pendingRebuild = rebuild;
}

void CGrCtTempoBuffer::Load() const {
  if (!m_access) return;
  CScoreAccess* access = m_access;
  auto* self = const_cast<CGrCtTempoBuffer*>(this);
  self->m_access = nullptr;
  self->Attach(access->GetStore(), m_pendingRebuild);
}

void CGrCtTempoBuffer::Attach(ScoreStore* store, bool rebuild, const ScorePerformance* performance, int fallbackTempo) {
  DetachStaff();
  m_access = nullptr;
  m_store = store;
  m_performance.reset();
  m_items.Clear();
  m_items.defaultValue = fallbackTempo;
  if (store && store->tempo) m_items.defaultValue = std::abs(static_cast<int>(store->tempo));
  Rebuild(rebuild, performance);
}

void CGrCtTempoBuffer::Rebuild(bool rebuild, const ScorePerformance* performance) {
  Load();
  m_items.Clear();
  m_ramps.clear();
  if (!m_store) return;
  // A damaged curve is left out, as the performance leaves it out.
  if (const ScoreTempoCurve curve = PlayReadTempoCurve(m_store); curve.state == TempoCurveState::kGood)
    for (const midi::GrCtTempoItem& it : curve.items.Items()) m_items.InsertItem(it, false);
  if (rebuild) {
    if (!performance) {
      m_performance = std::make_unique<ScorePerformance>(PlayConvertScore(m_store));
      performance = m_performance.get();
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
            staff.kind = std::max(StoStaffPartIndex(m_store, kWalkCursor), 0) % kKinds;
            staff.lastMeasure = PlayStaffMeasureRange(staff.records, staff.bytes).last;
            const auto notes = byStaff.find({sec, pg, sy, st});
            const StaffTiming timing =
                TimingOf(*performance, notes == byStaff.end() ? none : notes->second, records, staff.bytes);
            staff.timing = &timing;
            PlayScanStaffItems(m_items, staff, -1, -1, &m_ramps);
          }
    if (restore) StoRestoreCursorPosition(m_store, kWalkCursor, saved);
    else StoResetCursor(m_store, kWalkCursor);
  }
  m_items.RebuildIndex();
}

bool CGrCtTempoBuffer::OpenStaff(int section, int page, int system, int staff, TempoStaff& out, StaffTiming& timing) {
  if (!m_store) return false;
  StoResetCursor(m_store, kWalkCursor);
  if (!StoSeekSection(m_store, kWalkCursor, section) || !StoSeekPage(m_store, kWalkCursor, page) ||
      !StoSeekSystem(m_store, kWalkCursor, system) || !StoSeekStaff(m_store, kWalkCursor, staff))
    return false;
  const std::uint8_t* block = m_store->cursors[kWalkCursor].pStaff;
  const std::uint8_t* records = StoGetStaffRecords(m_store, kWalkCursor);
  if (!block || !records) return false;
  out.records = records;
  out.bytes = ScanBytes(block, records);
  const Rect16 rect = GetRect(block, layout::kStaffRect);
  out.width = std::max(rect.right - rect.left, 0);
  out.kind = std::max(StoStaffPartIndex(m_store, kWalkCursor), 0) % kKinds;
  if (!m_performance) m_performance = std::make_unique<ScorePerformance>(PlayConvertScore(m_store));
  timing = PlayStaffTiming(*m_performance, {section, page, system, staff}, records, out.bytes);
  out.timing = &timing;
  return true;
}

bool CGrCtTempoBuffer::AttachStaff(int section, int page, int system, int staff) {
  Load();
  DetachStaff();
  TempoStaff s;
  StaffTiming timing;
  CursorPosition saved;
  const bool restore = m_store && StoSaveCursorPosition(m_store, kWalkCursor, saved) != 0;
  const bool open = OpenStaff(section, page, system, staff, s, timing);
  if (open) {
    m_staffBlock = m_store->cursors[kWalkCursor].pStaff;
    m_position = StoPackBytes(static_cast<std::uint8_t>(section), static_cast<std::uint8_t>(page),
                              static_cast<std::uint8_t>(system), static_cast<std::uint8_t>(staff));
    const StaffMeasureRange range = PlayStaffMeasureRange(s.records, s.bytes);
    m_firstBar = range.first;
    m_lastBar = range.last;
    m_points.SetRanges(0, s.width, m_items.minValue, m_items.maxValue);
    if (range.first < 0) {
      // A staff without barlines follows the same part's staff in an
      // earlier system: k systems back, after that staff's last measure L
      // (first L + k, last L); measures 1 and 2 when there is none. It
      // shows no points.
      m_firstBar = 1;
      m_lastBar = 2;
      const int part = StoStaffPartIndex(m_store, kWalkCursor);
      int k = 0;
      bool found = false;
      for (int pg = page; pg >= 0 && !found; --pg) {
        StoResetCursor(m_store, kWalkCursor);
        if (!StoSeekSection(m_store, kWalkCursor, section) || !StoSeekPage(m_store, kWalkCursor, pg)) break;
        const int systems = StoGetSystemCount(m_store, kWalkCursor);
        for (int sy = (pg == page ? system : systems) - 1; sy >= 0 && !found; --sy) {
          ++k;
          if (!StoSeekSystem(m_store, kWalkCursor, sy)) break;
          for (int st = 0; StoSeekStaff(m_store, kWalkCursor, st); ++st) {
            if (StoStaffPartIndex(m_store, kWalkCursor) != part) continue;
            const std::uint8_t* block = m_store->cursors[kWalkCursor].pStaff;
            const std::uint8_t* records = StoGetStaffRecords(m_store, kWalkCursor);
            const int last = block && records ? PlayStaffMeasureRange(records, ScanBytes(block, records)).last : -1;
            if (last >= 0) {
              m_firstBar = last + k;
              m_lastBar = last;
              found = true;
            }
            break;
          }
        }
      }
    }
  }
  if (restore) StoRestoreCursorPosition(m_store, kWalkCursor, saved);
  return open && Prepare();
}

void CGrCtTempoBuffer::DetachStaff() {
  m_points.Clear();
  m_position = 0xFFFFFFFF;
  m_staffBlock = nullptr;
  m_firstBar = m_lastBar = -1;
}

int CGrCtTempoBuffer::Prepare() {
  m_points.Clear();
  if (m_position == 0xFFFFFFFF || m_firstBar < 0) return 0;
  m_points.startValue = m_items.defaultValue;
  // The item in force at the first bar gives the start value.
  const auto& list = m_items.Items();
  int index = -1;
  for (std::size_t i = 0; i < list.size() && list[i].measure < m_firstBar; ++i) index = static_cast<int>(i);
  if (index >= 0) m_points.startValue = list[static_cast<std::size_t>(index)].value;
  else if (!list.empty() && list.front().measure >= m_firstBar) index = 0;
  m_items.firstBarIndex = index;
  TempoStaff s;
  StaffTiming timing;
  CursorPosition saved;
  const bool restore = StoSaveCursorPosition(m_store, kWalkCursor, saved) != 0;
  const std::uint32_t p = m_position;
  if (OpenStaff(static_cast<int>(p >> 24), static_cast<int>(p >> 16 & 0xff), static_cast<int>(p >> 8 & 0xff),
                static_cast<int>(p & 0xff), s, timing)) {
    s.lastMeasure = m_lastBar;
    PlayScanStaffPoints(m_items, s, index, m_points);
  }
  if (restore) StoRestoreCursorPosition(m_store, kWalkCursor, saved);
  m_points.modified = false;
  return 1;
}

void CGrCtTempoBuffer::UpdateStaffItems(int section, int page, int system, int staff, int from, int to) {
  Load();
  TempoStaff s;
  StaffTiming timing;
  CursorPosition saved;
  const bool restore = m_store && StoSaveCursorPosition(m_store, kWalkCursor, saved) != 0;
  if (OpenStaff(section, page, system, staff, s, timing)) {
    const StaffMeasureRange range = PlayStaffMeasureRange(s.records, s.bytes);
    s.lastMeasure = range.last;
    // A ramp is derived from the whole staff it stands in.
    if (range.holdsRamp) {
      from = range.first;
      to = range.last;
    }
    m_items.RemoveItems(from, to, true, s.kind, 0);
    PlayScanStaffItems(m_items, s, from, to);
    m_items.RebuildIndex();
  }
  if (restore) StoRestoreCursorPosition(m_store, kWalkCursor, saved);
}

std::string CGrCtTempoBuffer::Dump() const {
  Load();
  auto low = [](const void* p) { return static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(p) & 0xFFFFFFFFu); };
  char line[256];
  std::string out;
  std::snprintf(line, sizeof line,
                "CGrCtTempoBuffer:\n  m_hBuffer = %X\n  m_pBuffer = %X\n  m_pScore = %X\n  m_lpStave = %X\n"
                "  m_dwScorePos = %X\n  m_nFirstBarLn = %d    m_nLastBarLn = %d\n",
                m_store ? static_cast<unsigned>(m_store->tempoCurve) : 0u,
                low(m_store ? m_store->tempoCurvePtr : nullptr), low(m_store), low(m_staffBlock), m_position,
                m_firstBar, m_lastBar);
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
  ObjSetScoreTempoBufferFactory(
      []() -> std::unique_ptr<IScoreTempoBuffer> { return std::make_unique<CGrCtTempoBuffer>(); });
}

}  // namespace qv::playback
