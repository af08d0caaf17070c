/*
 * Keeps the score's tempo curve (items at a measure number and offset) in step with the score, a
 * drawn system and a song. PlayReadTempoCurve checks the stored bytes before renumbering or
 * copying from a song builds new ones. For drawing, PlayMapSystemTempo ties x positions of one
 * system to written time. PlaySystemTempoPoints uses that map to place the performed tempos, and
 * PlayApplySystemTempoPoints takes edited points back through it into a copy of the items. Played
 * time, in which measures recur, is always turned into a measure and an offset within it before it
 * meets written time.
 */
#include "score/performance/score_tempo.h"

#include <algorithm>
#include <map>
#include <set>

#include "midi/model/mid_curve.h"
#include "midi/model/mid_song.h"
#include "midi/model/mid_track.h"
#include "score/performance/performance_tables.h"
#include "score/store/copies.h"
#include "score/store/cursors.h"
#include "score/store/geometry.h"
#include "score/store/record_fields.h"
#include "score/store/record_tags.h"
#include "score/store/records.h"

namespace qv::playback {

namespace {

// PlayMapSystemTempo resets this cursor and leaves it reset, so a caller's position on it is lost.
constexpr int kWalkCursor = 3;

// The x of a record's centre in its staff.
std::optional<int> RecordCentre(const std::uint8_t* records, int bytes, int offset) {
  const auto span = PlayRecordSpan(records, bytes, offset);
  if (!span) return std::nullopt;
  return (span->first + span->second) / 2;
}

// Written time at x, between the anchors that enclose it.
std::int64_t TimeAtX(const SystemTempoMap& map, double x) {
  // The map must hold an anchor, since front() is read at once; callers test Empty() first.
  const auto& a = map.anchors;
  if (x <= a.front().x) return a.front().time;
  for (std::size_t i = 1; i < a.size(); ++i) {
    if (x > a[i].x) continue;
    const SystemTempoMap::Anchor &l = a[i - 1], &r = a[i];
    if (r.x == l.x) return l.time;
    // Between anchors (100, 0) and (200, 96), x 151 gives 48.96, and the added half rounds it to
    // tick 49.
    return l.time + static_cast<std::int64_t>((x - l.x) * static_cast<double>(r.time - l.time) / (r.x - l.x) + 0.5);
  }
  return a.back().time;
}

// The x of a written time; the first anchor of a time that several share.
double XAtTime(const SystemTempoMap& map, std::int64_t t) {
  const auto& a = map.anchors;
  if (t <= a.front().time) return a.front().x;
  for (std::size_t i = 1; i < a.size(); ++i) {
    if (t > a[i].time) continue;
    const SystemTempoMap::Anchor &l = a[i - 1], &r = a[i];
    if (r.time == l.time) return l.x;
    // The inverse of TimeAtX, left unrounded: between (100, 0) and (200, 96), tick 48 lands on x
    // 150.
    return l.x + static_cast<double>(t - l.time) * (r.x - l.x) / static_cast<double>(r.time - l.time);
  }
  return a.back().x;
}

}  // namespace

std::optional<std::pair<int, int>> PlayRecordSpan(const std::uint8_t* records, int bytes, int offset) {
  constexpr int kBoxEnd = static_cast<int>(record_field::kBoxRight) + 2;
  // The fixed fields must lie inside the buffer before the record's own length byte can be read
  // and checked in turn.
  if (!records || offset < 0 || offset + kBoxEnd > bytes) return std::nullopt;
  const std::uint8_t* r = records + offset;
  if (r[record_field::kLength] < kBoxEnd || offset + r[record_field::kLength] > bytes) return std::nullopt;
  const Rect16 box = GetRect(r, record_field::kBox);
  // The cast keeps a shift to the left negative: a stored 0xFFFE means -2, not 65534.
  const int shift = static_cast<std::int16_t>(Get16(r, record_field::kXOffset));
  return std::make_pair(shift + box.left, shift + box.right);
}

ScoreTempoCurve PlayReadTempoCurve(ScoreStore* store) {
  ScoreTempoCurve out;
  if (!store || !store->tempoCurveSize) return out;
  const std::span<const std::uint8_t> bytes = StoGetTempoCurve(store);
  // Damaged is the state until every check has passed, so each early return below reports it
  // without setting it again.
  out.state = TempoCurveState::kDamaged;
  if (bytes.empty()) {
    out.problem = "its data cannot be read";
    return out;
  }
  midi::CGrCtTempoItems items;
  if (!items.LoadStoredBlock(bytes)) {
    out.problem = "its last point is cut short";
    return out;
  }
  const auto& list = items.Items();
  for (std::size_t i = 0; i < list.size(); ++i) {
    const midi::GrCtTempoItem& it = list[i];
    // Two items at the same position count as ordered; only a step back in measure or offset is
    // refused.
    const bool ordered = i == 0 || list[i - 1].measure < it.measure ||
                         (list[i - 1].measure == it.measure && list[i - 1].offset <= it.offset);
    if (it.measure < 0 || it.value < kCurveTempoMin || it.value > kCurveTempoMax || !ordered) {
      out.problem = "point " + std::to_string(i + 1) + " (measure " + std::to_string(it.measure) + ", tempo " +
                    std::to_string(it.value) + ") is " + (ordered ? "out of range" : "out of order");
      return out;
    }
  }
  // The items are handed over only here, so a damaged curve gives its caller a problem text and no
  // partly read list.
  out.state = TempoCurveState::kGood;
  out.items = std::move(items);
  return out;
}

std::optional<std::vector<std::uint8_t>> PlayTempoCurveBytes(const midi::CGrCtTempoItems& items) {
  std::vector<std::uint8_t> bytes;
  if (!items.StoreItems(bytes)) return std::nullopt;
  return bytes;
}

// Answers true also when there is nothing to do: no curve, a damaged one (left as it is) or no
// moves. False means that the new bytes could not be made or stored.
bool PlayRenumberTempoCurve(ScoreStore* store, std::span<const MeasureRenumber> moves) {
  const ScoreTempoCurve curve = PlayReadTempoCurve(store);
  if (curve.state != TempoCurveState::kGood || moves.empty()) return true;
  std::map<int, int> after;
  for (const MeasureRenumber& m : moves) after[m.before] = m.after;
  // Each item moves once, by the number it had: applied one measure at a
  // time, a measure moved up onto the next one would move again with it.
  std::vector<midi::GrCtTempoItem> moved;
  for (midi::GrCtTempoItem item : curve.items.Items()) {
    if (const auto it = after.find(item.measure); it != after.end()) {
      // A new number of zero or less means the measure is gone, and its items go with it.
      if (it->second <= 0) continue;
      item.measure = static_cast<std::int16_t>(it->second);
    }
    moved.push_back(item);
  }
  // The sort must be stable: items that now share a position stay in curve order, and the loop
  // below keeps the first. If measure 5 becomes 4 and both had an item at offset 0, the one from
  // measure 4 comes first and stays.
  std::stable_sort(moved.begin(), moved.end(), [](const auto& a, const auto& b) {
    return a.measure != b.measure ? a.measure < b.measure : a.offset < b.offset;
  });
  // Where a measure that lost its barline joins the one before, an item of
  // that measure keeps its place.
  midi::CGrCtTempoItems items;
  for (const midi::GrCtTempoItem& item : moved)
    if (items.Items().empty() || !items.Items().back().SamePosition(item)) items.InsertItem(item, false);
  items.RebuildIndex();
  const auto bytes = PlayTempoCurveBytes(items);
  const std::span<const std::uint8_t> held = StoGetTempoCurve(store);
  // An unchanged curve is not written again. When the bytes could not be made, this test is passed
  // over and the next line answers false.
  if (bytes && std::equal(held.begin(), held.end(), bytes->begin(), bytes->end())) return true;
  return bytes && StoSetTempoCurve(store, *bytes);
}

void PlayFollowMeasuresWithTempoCurve() {
  class CurveFollower : public MeasureFollower {
   public:
    void MeasuresRenumbered(ScoreStore* store, std::span<const MeasureRenumber> moves) override {
      PlayRenumberTempoCurve(store, moves);
    }
  };
  // Static, so the pointer handed to the store stays valid after the return; calling again
  // registers the same object.
  static CurveFollower follower;
  StoSetMeasureFollower(&follower);
}

SystemTempoMap PlayMapSystemTempo(ScoreStore* store, const ScorePerformance& performance, int section, int page,
                                  int system) {
  SystemTempoMap map;
  if (!store) return map;
  // Written time: each written measure once, at the length of its first
  // playing; a measure never played takes no time.
  std::map<int, const PerformedMeasure*> first;
  // emplace ignores a key it already holds, so the first playing of each written measure stays and
  // repeats add nothing.
  for (const PerformedMeasure& m : performance.measures) first.emplace(m.written, &m);
  std::map<int, std::int64_t> writtenStart;
  std::int64_t t = 0;
  const int written = first.empty() ? 0 : first.rbegin()->first + 1;
  for (int w = 0; w < written; ++w) {
    writtenStart[w] = t;
    // With measures 0, 1 and 3 played at 384 ticks each and 2 skipped, the starts are 0, 384, 768
    // and 768.
    if (auto it = first.find(w); it != first.end()) t += it->second->length;
  }

  StoResetCursor(store, kWalkCursor);
  if (!StoSeekSection(store, kWalkCursor, section) || !StoSeekPage(store, kWalkCursor, page) ||
      !StoSeekSystem(store, kWalkCursor, system) || !StoSeekStaff(store, kWalkCursor, 0)) {
    StoResetCursor(store, kWalkCursor);
    return map;
  }
  const std::uint8_t* block = store->cursors[kWalkCursor].pStaff;
  const std::uint8_t* records = StoGetStaffRecords(store, kWalkCursor);
  if (!block || !records) {
    StoResetCursor(store, kWalkCursor);
    return map;
  }
  const int bytes = Get16(block, layout::kStaffRecordBytes);
  const Rect16 staff = GetRect(block, layout::kStaffRect);
  // Kept from going negative because clampX needs an upper bound that is not below 0.
  map.width = std::max(staff.right - staff.left, 0);
  auto inSystem = [&](const ScorePlace& p) {
    return p.section == section && p.page == page && p.system == system && p.staff == 0;
  };
  auto clampX = [&](int x) { return std::clamp(x, 0, map.width); };

  // The map runs in order of written index, so map.measures ascends in start time. The end anchor
  // below and the measure searches of the other functions rely on that.
  for (const auto& [w, m] : first) {
    if (!inSystem(m->place)) continue;
    const std::int64_t start = writtenStart[w];
    map.measures.push_back({w, m->number, start, m->length});
    map.anchors.push_back({clampX(RecordCentre(records, bytes, m->place.offset).value_or(0)), start});
  }
  if (!map.measures.empty()) {
    // A note stands at the x of the chord it belongs to.
    std::map<int, int> chordX;  // note record offset -> x
    std::optional<int> x;
    for (int at = 0; at + static_cast<int>(record_field::kXOffset) <= bytes;) {
      const std::uint8_t* r = records + at;
      const int length = r[record_field::kLength];
      // A length too short for the header ends the walk; a zero length would otherwise loop
      // forever on the same record.
      if (length < static_cast<int>(record_field::kXOffset) || at + length > bytes) break;
      // If the chord's box cannot be read, x becomes empty and the notes after it get no anchor,
      // rather than the x of an earlier chord.
      if (StoTagIs(r, kTagVrte)) x = RecordCentre(records, bytes, at);
      else if (StoTagIs(r, kTagNote) && x) chordX[at] = *x;
      at += length;
    }
    for (const PerformedNote& n : performance.notes) {
      if (n.grace || !inSystem(n.place) || n.measure < 0 || n.measure >= static_cast<int>(performance.measures.size()))
        continue;
      const PerformedMeasure& m = performance.measures[static_cast<std::size_t>(n.measure)];
      // Compares addresses: `first` points into performance.measures, so m has to stay a reference
      // and not a copy.
      if (m.pass != 0 || first[m.written] != &m) continue;
      // Moves the note from played to written time: a note at 1632 in a measure played from 1536
      // and written at 384 gets 480.
      if (const auto it = chordX.find(n.place.offset); it != chordX.end())
        map.anchors.push_back({clampX(it->second), writtenStart[m.written] + (n.start - m.start)});
    }
    const SystemTempoMap::Measure& last = map.measures.back();
    map.anchors.push_back({map.width, last.start + last.length});
    std::stable_sort(map.anchors.begin(), map.anchors.end(),
                     [](const auto& a, const auto& b) { return a.x != b.x ? a.x < b.x : a.time < b.time; });
    // Time only moves on with x; an anchor that goes back is dropped.
    std::vector<SystemTempoMap::Anchor> kept;
    // Anchor times 0, 192, 96, 288 become 0, 192, 288. Both interpolations need times that never
    // fall as x grows.
    for (const auto& a : map.anchors)
      if (kept.empty() || a.time >= kept.back().time) kept.push_back(a);
    map.anchors = std::move(kept);
  }
  StoResetCursor(store, kWalkCursor);
  return map;
}

void PlaySystemTempoPoints(const SystemTempoMap& map, const ScorePerformance& performance,
                           midi::CGrCtPointArray& points) {
  points.Clear();
  points.SetRanges(0, map.width, kCurveTempoMin, kCurveTempoMax);
  points.startValue = performance.tempos.empty() ? kFallbackTempoBpm : performance.tempos.front().beatsPerMinute;
  points.modified = false;
  if (map.Empty()) return;
  std::map<int, const SystemTempoMap::Measure*> byWritten;
  for (const auto& m : map.measures) byWritten[m.written] = &m;
  // The played start of the system: its first measure's first playing.
  std::int64_t systemStart = -1;
  for (const PerformedMeasure& m : performance.measures)
    if (m.written == map.measures.front().written) {
      systemStart = m.start;
      break;
    }
  for (const PerformedTempo& tempo : performance.tempos) {
    // The last listed tempo before the system's first playing wins, so the curve enters the system
    // at the tempo already in force.
    if (tempo.time < systemStart) points.startValue = tempo.beatsPerMinute;
    const int index = performance.MeasureAt(tempo.time);
    if (index < 0) continue;
    const PerformedMeasure& m = performance.measures[static_cast<std::size_t>(index)];
    const auto it = byWritten.find(m.written);
    // Later passes are left out, or a repeated measure would draw its tempos once for each
    // playing.
    if (m.pass != 0 || it == byWritten.end()) continue;
    const double x = XAtTime(map, it->second->start + (tempo.time - m.start));
    // A point from the curve carries no flag and so passes the derived test in
    // PlayApplySystemTempoPoints; a mark's point stays recognisable by its flag.
    points.AddPoint(x, tempo.beatsPerMinute, tempo.fromCurve ? 0 : midi::kGrCtMarkValue);
  }
  // Cleared once more after filling, so the points just laid in do not count as a change.
  points.modified = false;
}

midi::CGrCtTempoItems PlayApplySystemTempoPoints(const midi::CGrCtTempoItems& items, const SystemTempoMap& map,
                                                 const midi::CGrCtPointArray& points) {
  midi::CGrCtTempoItems out = items;
  if (map.Empty()) return out;
  // The system's measures are emptied first, so a point removed from the drawing also leaves the
  // curve; items of other measures stay.
  for (const auto& m : map.measures) out.RemoveItems(m.number, m.number + 1, false, -1, 0);
  for (const midi::GrCtPoint& p : points.Points()) {
    if (p.flags & midi::kGrCtDerivedMask) continue;
    const std::int64_t t = TimeAtX(map, static_cast<int>(p.x + 0.5));
    // The measure that holds t; a time on a barline belongs to the measure
    // it opens.
    const SystemTempoMap::Measure* in = &map.measures.front();
    // Starts ascend, so the last match is the measure wanted: with starts 0 and 384, time 384 is
    // offset 0 of the second.
    for (const auto& m : map.measures)
      if (t >= m.start) in = &m;
    const std::int64_t ticks = std::clamp<std::int64_t>(t - in->start, 0, in->length);
    // The same limits that PlayReadTempoCurve checks, so a value written here is not refused when
    // the curve is read back.
    const int value = std::clamp(p.value, kCurveTempoMin, kCurveTempoMax);
    out.InsertItem({static_cast<std::int16_t>(in->number), static_cast<std::uint32_t>(ticks * kFinePerTick),
                    static_cast<std::int16_t>(value), 0},
                   false);
  }
  out.RebuildIndex();
  return out;
}

// Answers true only when a new curve was stored; an unchanged curve, a damaged one or missing
// input all give false.
bool PlayCopyTempoCurveToScore(ScoreStore* store, const ScorePerformance& performance, const midi::CMidSong& song) {
  const midi::CMidTrack* first = song.GetTrack(0);
  if (!store || !first || performance.measures.empty()) return false;
  const ScoreTempoCurve held = PlayReadTempoCurve(store);
  if (held.state == TempoCurveState::kDamaged) return false;
  midi::CMidPointCurve events;
  first->CollectControllerCurve(midi::kCurveTempo, 0, events);

  using Sounded = std::pair<std::int64_t, int>;  // time, beats per minute
  std::set<Sounded> marks, curve;
  // Tempos are told apart by exact time and value, so an event that was moved or changed in the
  // song matches neither set and becomes a new curve item.
  for (const PerformedTempo& t : performance.tempos) (t.fromCurve ? curve : marks).insert({t.time, t.beatsPerMinute});
  // Where the performance sounded each held item.
  std::map<Sounded, midi::GrCtTempoItem> sounded;
  std::set<int> played;
  for (const PerformedMeasure& pm : performance.measures) {
    played.insert(pm.number);
    // Keyed by where the item sounded, once for each playing of its measure. An event found here
    // gives back the held item itself, with its fine offset, which whole ticks could not restore.
    for (const midi::GrCtTempoItem& it : held.items.Items())
      if (it.measure == pm.number && !it.IsDerived())
        sounded[{pm.start + std::min<std::int64_t>(PlayFineToTicks(it.offset), pm.length), it.value}] = it;
  }

  midi::CGrCtTempoItems items = held.items;
  // Only measures that were played are rebuilt from the song; items in measures the performance
  // skipped have no events there and must be kept.
  for (int number : played) items.RemoveItems(number, number + 1, false, -1, 0);
  for (std::size_t i = 0; i < events.Count(); ++i) {
    const midi::MidCurvePoint e = events.Point(i);
    const Sounded at{e.time, e.value};
    // A tempo that comes from a mark alone is already in the score, and copying it would double it
    // in the curve. If a curve item sounded the same tempo at that time, the event goes on and
    // keeps the item.
    if (marks.count(at) && !curve.count(at)) continue;
    if (const auto kept = sounded.find(at); kept != sounded.end()) {
      items.InsertItem(kept->second, false);
      continue;
    }
    // The last measure starting at or before it: a time on a barline
    // belongs to the measure it opens.
    const PerformedMeasure* in = &performance.measures.front();
    for (const PerformedMeasure& pm : performance.measures)
      if (pm.start <= e.time) in = &pm;
    const PerformedMeasure& pm = *in;
    // An event at 1632 in a measure played from 1536 gets offset 96; one after the last measure's
    // end is held at that end.
    const std::int64_t ticks = std::clamp<std::int64_t>(e.time - pm.start, 0, pm.length);
    items.InsertItem({static_cast<std::int16_t>(pm.number), static_cast<std::uint32_t>(ticks * kFinePerTick),
                      static_cast<std::int16_t>(std::clamp(e.value, kCurveTempoMin, kCurveTempoMax)), 0},
                     false);
  }
  items.RebuildIndex();
  const std::optional<std::vector<std::uint8_t>> bytes = PlayTempoCurveBytes(items);
  if (!bytes) return false;
  const std::span<const std::uint8_t> now = StoGetTempoCurve(store);
  if (std::equal(now.begin(), now.end(), bytes->begin(), bytes->end())) return false;
  return StoSetTempoCurve(store, *bytes);
}

}  // namespace qv::playback
