#include "score/performance/performance_conversion.h"

// Voices and lanes: a measure's columns placed in time lane by lane, stems
// joined into beams and tuplets, and the beams and voices written back.

namespace qv::playback::conversion {

std::int64_t MeasureLayout::Place() {
  std::int64_t prevStart = 0, latest = 0;
  const Column* previous = nullptr;
  for (std::size_t ci = 0; ci < m_columns.size(); ++ci) {
    Column& c = m_columns[ci];
    if (c.grace) continue;
    if (!previous) PlaceFirst(c);
    else PlaceLater(ci, *previous);
    std::int64_t start = 0;
    if (previous) {
      std::int64_t latestUsed = -1;
      for (const StemRec& s : c.stems)
        if (m_used[Lane(s)]) latestUsed = std::max(latestUsed, m_ends[Lane(s)]);
      if (latestUsed > prevStart) {
        start = latestUsed;
      } else {
        std::int64_t earliest = -1;
        for (int l = 0; l < kLanes; ++l) {
          const std::int64_t e = m_ends[static_cast<std::size_t>(l)];
          if (!Holds(c, l) && m_used[static_cast<std::size_t>(l)] && e > prevStart && (earliest < 0 || e < earliest))
            earliest = e;
        }
        start = earliest >= 0 ? earliest : prevStart;
      }
    }
    c.start = start;
    for (std::size_t k = 0; k < c.stems.size(); ++k) {
      const StemRec& s = c.stems[k];
      // A full-measure rest after the measure's start takes no time.
      m_ends[Lane(s)] = start + (s.fullMeasure && start > 0 ? 0 : s.duration);
      m_used[Lane(s)] = true;
      m_history[Lane(s)].push_back({ci, k});
      latest = std::max(latest, m_ends[Lane(s)]);
    }
    c.nextChange = 0;
    c.endingAtNext = c.endedBefore = 0;
    for (int l = 0; l < kLanes; ++l) {
      const std::size_t u = static_cast<std::size_t>(l);
      if (!m_used[u]) continue;
      if (m_ends[u] <= start) ++c.endedBefore;
      else if (!c.nextChange || m_ends[u] < c.nextChange) c.nextChange = m_ends[u];
    }
    for (int l = 0; l < kLanes; ++l)
      if (m_used[static_cast<std::size_t>(l)] && c.nextChange && m_ends[static_cast<std::size_t>(l)] == c.nextChange)
        ++c.endingAtNext;
    prevStart = start;
    previous = &c;
  }
  PlaceGraceLanes();
  if (m_options.swing) Swing();
  PlaceGraceGroups();
  return latest;
}

// Each run of grace columns takes its time from the column after it: that
// column starts later by as much and its stems get shorter.
void MeasureLayout::PlaceGraceGroups() {
  const int n = static_cast<int>(m_columns.size());
  for (int i = 0; i < n;) {
    if (!m_columns[static_cast<std::size_t>(i)].grace) {
      ++i;
      continue;
    }
    int j = i;
    while (j < n && m_columns[static_cast<std::size_t>(j)].grace) ++j;
    std::int64_t total = 0;
    for (int k = i; k < j; ++k) total += ColumnDuration(m_columns[static_cast<std::size_t>(k)]);
    Column* principal = j < n ? &m_columns[static_cast<std::size_t>(j)] : nullptr;
    std::int64_t start = principal ? principal->start : 0;
    if (!principal)
      for (int k = i - 1; k >= 0; --k)
        if (!m_columns[static_cast<std::size_t>(k)].grace) {
          start = m_columns[static_cast<std::size_t>(k)].start;
          break;
        }
    // Before the beat the group must fit between the measure's start and
    // its principal; one that opens the measure borrows from the one
    // before and is held to the principal's shortest stem.
    const bool before = !m_options.graceOnBeat && principal && principal->start > 0;
    const std::int64_t room = !principal ? total : before ? principal->start : ShortestStem(*principal);
    std::int64_t x = 2 * total;
    int halvings = 0;
    while (x > room && x > 1) x /= 2, ++halvings;
    x /= 2;
    // Before the beat the grace notes end where the principal starts,
    // reaching back into the previous measure when they open this one;
    // the piece's first measure has none, so they go on the beat there.
    const bool onBeat = m_options.graceOnBeat || (start - x < 0 && !m_mayBorrow);
    if (principal && onBeat) {
      principal->start += x;
      for (StemRec& s : principal->stems) s.duration = std::max<std::int64_t>(s.duration - x, 1);
    }
    std::int64_t at = onBeat ? start : start - x;
    for (int k = i; k < j; ++k) {
      Column& g = m_columns[static_cast<std::size_t>(k)];
      g.start = at;
      for (StemRec& s : g.stems) s.duration = std::max<std::int64_t>(s.duration >> halvings, 1);
      at += ColumnDuration(g);
    }
    i = j;
  }
}

// Pairs of beamed eighths (or a dotted eighth and a sixteenth) in a lane
// sound long-short; a column whose lanes disagree is left as written.
void MeasureLayout::Swing() {
  struct Pair {
    std::size_t first, second;
    int lane;
    std::int64_t shift;
  };
  std::vector<Pair> pairs;
  std::map<std::size_t, std::int64_t> shiftAt;
  std::set<std::size_t> disagree;
  auto stemIn = [&](std::size_t c, int lane) -> StemRec* {
    for (StemRec& s : m_columns[c].stems)
      if (s.lane == lane) return &s;
    return nullptr;
  };
  auto pairable = [](const StemRec& a, const StemRec& b) {
    if (a.value.rest || b.value.rest || !a.tuplets.empty() || !b.tuplets.empty() || !a.beam || a.beam != b.beam)
      return false;
    constexpr int kEighthCode = 5, kSixteenthCode = 6;
    const bool eighths = a.value.code == kEighthCode && !a.value.dots && b.value.code == kEighthCode && !b.value.dots;
    const bool dotted =
        a.value.code == kEighthCode && a.value.dots == 1 && b.value.code == kSixteenthCode && !b.value.dots;
    return eighths || dotted;
  };
  for (int lane = 0; lane < kLanes; ++lane) {
    std::optional<std::size_t> previous;
    for (std::size_t c = 0; c < m_columns.size(); ++c) {
      if (m_columns[c].grace) continue;
      StemRec* s = stemIn(c, lane);
      if (!s) continue;
      if (previous && pairable(*stemIn(*previous, lane), *s)) {
        const std::int64_t shift = PlaySwingShift(stemIn(*previous, lane)->duration, s->duration);
        auto [it, fresh] = shiftAt.emplace(*previous, shift);
        if (!fresh && it->second != shift) disagree.insert(*previous);
        pairs.push_back({*previous, c, lane, shift});
        previous.reset();
        continue;
      }
      previous = c;
    }
  }
  std::set<std::size_t> moved;
  for (const Pair& p : pairs) {
    if (disagree.count(p.first) || !p.shift) continue;
    stemIn(p.first, p.lane)->duration += p.shift;
    stemIn(p.second, p.lane)->duration -= p.shift;
    if (moved.insert(p.second).second) m_columns[p.second].start += p.shift;
  }
}

std::int64_t MeasureLayout::ColumnDuration(const Column& c) {
  std::int64_t d = 0;
  for (const StemRec& s : c.stems) d = std::max(d, s.duration);
  return d;
}

std::int64_t MeasureLayout::ShortestStem(const Column& c) {
  std::int64_t d = 0;
  for (const StemRec& s : c.stems)
    if (!d || s.duration < d) d = s.duration;
  return d;
}

bool MeasureLayout::Holds(const Column& c, int lane) {
  return std::any_of(c.stems.begin(), c.stems.end(), [&](const StemRec& s) { return s.lane == lane; });
}

// The first column: its stems take the lanes of their order, around
// those the user fixed.
void MeasureLayout::PlaceFirst(Column& c) {
  std::array<bool, kLanes> taken{};
  for (StemRec& s : c.stems)
    if (s.explicitLane >= 0 && !taken[static_cast<std::size_t>(s.explicitLane)]) {
      s.lane = s.explicitLane;
      taken[Lane(s)] = true;
    } else {
      s.lane = -1;
    }
  int next = 0;
  for (StemRec& s : c.stems) {
    if (s.lane >= 0) continue;
    while (next < kLanes - 1 && taken[static_cast<std::size_t>(next)]) ++next;
    s.lane = next;
    taken[static_cast<std::size_t>(next)] = true;
  }
}

// The nearest earlier stem of a lane, and the nearest one with notes.
const StemRec* MeasureLayout::LastIn(int lane, bool withNotes) const {
  const auto& h = m_history[static_cast<std::size_t>(lane)];
  for (auto it = h.rbegin(); it != h.rend(); ++it) {
    const StemRec& s = m_columns[it->first].stems[it->second];
    if (!withNotes || !s.notes.empty()) return &s;
  }
  return nullptr;
}

bool MeasureLayout::HasTuplet(const StemRec& s, int id) {
  return std::any_of(s.tupletJoints.begin(), s.tupletJoints.end(),
                     [&](const StemRec::TupletJoint& t) { return t.id == id; });
}

// Whether a stem may go on in a lane: the lane's last stem shares its
// open tuplets, pairing, beam and (unless beamed on) its height. A lane
// ending where the stem's column starts takes a stem lower than its last
// rest however little they overlap: a lower voice's rest stands over its
// low notes, and the voice would otherwise stop short.
bool MeasureLayout::Fits(const StemRec& s, int lane, bool ending) const {
  const StemRec* f = LastIn(lane, false);
  if (!f || s.explicitLane == lane) return true;
  for (const StemRec::TupletJoint& t : s.tupletJoints)
    if (!t.opens && !HasTuplet(*f, t.id)) return false;
  for (const StemRec::TupletJoint& t : f->tupletJoints)
    if (!t.closes && !HasTuplet(s, t.id)) return false;
  if (const StemRec* p = LastIn(lane, true)) {
    if (!s.notes.empty() && p->pairing && s.pairing && p->pairing != s.pairing) return false;
    if (p->beamToNext != s.beamFromPrevious || (s.beamFromPrevious && p->beam != s.beam)) return false;
  } else if (s.beamFromPrevious) {
    return false;
  }
  if (!s.beamFromPrevious && !(ending && f->notes.empty() && s.top > f->top && s.bottom > f->bottom)) {
    const int overlap = std::min(f->bottom, s.bottom) - std::max(f->top, s.top);
    const int smaller = std::min(f->bottom - f->top, s.bottom - s.top);
    if (4 * overlap < smaller) return false;
  }
  return true;
}

// Where a stem belongs against a lane: above it (before) or below it.
// A stem as high as the lane's last one has no order against it.
MeasureLayout::Order MeasureLayout::OrderOf(const StemRec& s, int lane) const {
  if (s.explicitLane >= 0) return s.explicitLane < lane ? Order::kBefore : Order::kAfter;
  const StemRec* f = LastIn(lane, false);
  if (!f) return Order::kNone;
  if (f->explicitLane >= 0) return s.writtenLane < lane ? Order::kBefore : Order::kAfter;
  // Page y grows downwards.
  if (s.bottom <= f->top && s.bottom != s.top) return Order::kBefore;
  if (s.top >= f->bottom && f->bottom != f->top) return Order::kAfter;
  if (const StemRec* p = LastIn(lane, true); p && p->beamToNext && (p->upStem || p->downStem))
    return p->upperVoice ? Order::kAfter : Order::kBefore;
  if ((s.upStem || s.downStem) && (f->upStem || f->downStem)) {
    const int mine = s.upStem ? s.bottom : s.top, theirs = f->upStem ? f->bottom : f->top;
    if (mine != theirs) return mine < theirs ? Order::kBefore : Order::kAfter;
  }
  const int mine = s.top + s.bottom, theirs = f->top + f->bottom;
  return mine == theirs ? Order::kNone : mine > theirs ? Order::kAfter : Order::kBefore;
}

// Moves the lanes from `from` on one lane up, in this measure's columns
// so far, so that a stem can take `from`; not past the lane limit nor
// over a lane the user fixed.
bool MeasureLayout::MakeRoom(Column& c, std::array<bool, kLanes>& taken, int from) {
  int top = -1;
  for (int l = from; l < kLanes; ++l) {
    const std::size_t u = static_cast<std::size_t>(l);
    if (!m_used[u] && !taken[u]) continue;
    top = l;
    for (const auto& [ci, k] : m_history[u])
      if (m_columns[ci].stems[k].explicitLane >= 0) return false;
    for (const StemRec& s : c.stems)
      if (s.lane == l && s.explicitLane >= 0) return false;
  }
  if (top < 0) return !taken[static_cast<std::size_t>(from)];
  if (top + 1 >= std::min(m_limit, kLanes)) return false;
  for (int l = top; l >= from; --l) {
    const std::size_t u = static_cast<std::size_t>(l);
    for (const auto& [ci, k] : m_history[u]) m_columns[ci].stems[k].lane = l + 1;
    m_history[u + 1] = std::move(m_history[u]);
    m_history[u].clear();
    m_ends[u + 1] = m_ends[u];
    m_used[u + 1] = m_used[u];
    m_ends[u] = 0;
    m_used[u] = false;
    taken[u + 1] = taken[u];
    taken[u] = false;
  }
  for (StemRec& s : c.stems)
    if (s.lane >= from) ++s.lane;
  return true;
}

// A later column: stems first take the lanes that end where it starts,
// then two sweeps place the rest between their placed neighbours.
void MeasureLayout::PlaceLater(std::size_t ci, const Column& previous) {
  Column& c = m_columns[ci];
  const int n = static_cast<int>(c.stems.size());
  std::array<bool, kLanes> taken{};
  auto take = [&](StemRec& s, int lane) {
    s.lane = lane;
    taken[static_cast<std::size_t>(lane)] = true;
  };
  for (StemRec& s : c.stems) {
    s.lane = -1;
    if (s.explicitLane >= 0 && !taken[static_cast<std::size_t>(s.explicitLane)]) take(s, s.explicitLane);
  }
  if (previous.endingAtNext == n && previous.endedBefore == 0) {
    std::vector<int> ending;
    for (int l = 0; l < kLanes; ++l)
      if (m_used[static_cast<std::size_t>(l)] && m_ends[static_cast<std::size_t>(l)] == previous.nextChange)
        ending.push_back(l);
    for (int i = 0; i < n && i < static_cast<int>(ending.size()); ++i) {
      StemRec& s = c.stems[static_cast<std::size_t>(i)];
      const int lane = ending[static_cast<std::size_t>(i)];
      if (s.lane < 0 && !taken[static_cast<std::size_t>(lane)] && Fits(s, lane, true)) take(s, lane);
    }
  }
  auto place = [&](int i, bool last) {
    StemRec& s = c.stems[static_cast<std::size_t>(i)];
    if (s.lane >= 0) return;
    int lo = 0, hi = kLanes - 1, below = 0;
    for (int j = i - 1; j >= 0; --j)
      if (c.stems[static_cast<std::size_t>(j)].lane >= 0) {
        lo = c.stems[static_cast<std::size_t>(j)].lane + 1;
        break;
      }
    int neighbourBelow = -1;
    for (int j = i + 1; j < n; ++j) {
      const int l = c.stems[static_cast<std::size_t>(j)].lane;
      if (l >= 0) {
        hi = l - 1;
        neighbourBelow = l;
        break;
      }
      ++below;
    }
    // The stems still to come below it must fit under the limit.
    const bool reachesLimit = hi >= m_limit - 1 - below;
    hi = std::min(hi, m_limit - 1 - below);
    // It goes on in the first lane it is not below that fits; above a
    // lane that does not fit, room is made for it.
    for (int l = std::max(lo, 0); l <= hi; ++l) {
      if (taken[static_cast<std::size_t>(l)]) continue;
      const Order order = OrderOf(s, l);
      const bool fits = Fits(s, l);
      // A stem beamed on from the lane's last stem goes on in that lane: the
      // beam's voice orders the other stems of the column, not its own.
      if (order == Order::kAfter && !(s.beamFromPrevious && fits)) continue;
      if (fits) return take(s, l);
      if (order == Order::kBefore && last && MakeRoom(c, taken, l)) return take(s, l);
    }
    if (!last) return;
    // Below every lane of its range, above its placed neighbour below.
    if (neighbourBelow >= 0 && neighbourBelow <= hi + 1 && MakeRoom(c, taken, neighbourBelow))
      return take(s, neighbourBelow);
    // A lane no stem of the measure has used yet.
    for (int l = std::max(lo, 0); l < m_limit && l <= hi; ++l)
      if (!taken[static_cast<std::size_t>(l)] && !m_used[static_cast<std::size_t>(l)]) return take(s, l);
    if (reachesLimit) m_overflow = true;
    const bool pairsBelow = i + 1 < n && s.pairing && c.stems[static_cast<std::size_t>(i) + 1].pairing &&
                            s.pairing != c.stems[static_cast<std::size_t>(i) + 1].pairing;
    int lane = pairsBelow && lo <= hi ? lo : std::max(std::min(hi, m_limit - 1), 0);
    while (lane < kLanes - 1 && taken[static_cast<std::size_t>(lane)]) ++lane;
    take(s, lane);
  };
  for (int i = n - 1; i >= 0; --i) place(i, false);
  for (int i = 0; i < n; ++i) place(i, true);
}

// A grace stem goes to the lane of its principal's stem whose outer note
// is nearest to its own; without a principal, to the first lane.
void MeasureLayout::PlaceGraceLanes() {
  auto outer = [](const StemRec& s) {
    int low = 255, high = -1;
    for (const NoteRec& n : s.notes) low = std::min(low, n.step), high = std::max(high, n.step);
    return s.notes.empty() ? -1 : s.upStem ? low : high;
  };
  const Column* principal = nullptr;
  for (std::size_t ci = m_columns.size(); ci-- > 0;) {
    Column& c = m_columns[ci];
    if (!c.grace) {
      principal = &c;
      continue;
    }
    std::array<bool, kLanes> taken{};
    for (StemRec& s : c.stems) {
      int lane = 0;
      if (s.explicitLane >= 0) {
        lane = s.explicitLane;
      } else if (principal) {
        int best = -1;
        for (const StemRec& p : principal->stems) {
          const int d = std::abs(outer(p) - outer(s));
          if (best < 0 || d < best) best = d, lane = p.lane;
        }
      }
      while (lane < kLanes - 1 && taken[static_cast<std::size_t>(lane)]) ++lane;
      s.lane = lane;
      taken[Lane(s)] = true;
    }
  }
}

void Converter::SetVoices(std::array<int, kVoices>& a, int voice, int value) {
  if (voice >= kAllVoices) a.fill(value);
  else a[static_cast<std::size_t>(voice)] = value;
}

// What the lanes need of the stems around each one: which beam on to the
// next stem, which close their tuplets, and the pairing a rest or a
// stemless whole note takes from the stemmed stems of its column.
void Converter::JoinStems(std::vector<Column>& columns) {
  std::map<int, StemRec*> lastOfBeam, lastOfTuplet;
  for (Column& c : columns)
    for (StemRec& s : c.stems) {
      if (s.beam) {
        if (s.beamFromPrevious)
          if (auto it = lastOfBeam.find(s.beam); it != lastOfBeam.end()) it->second->beamToNext = true;
        lastOfBeam[s.beam] = &s;
      }
      for (const StemRec::TupletJoint& t : s.tupletJoints) lastOfTuplet[t.id] = &s;
    }
  for (auto& [id, stem] : lastOfTuplet)
    for (StemRec::TupletJoint& t : stem->tupletJoints)
      if (t.id == id) t.closes = true;
  constexpr int kWholeCode = 2, kBreveCode = 1;
  for (Column& c : columns) {
    const int n = static_cast<int>(c.stems.size());
    std::vector<int> settled(static_cast<std::size_t>(n), 0);
    for (int i = 0; i < n; ++i) {
      const StemRec& s = c.stems[static_cast<std::size_t>(i)];
      const bool stemless = s.value.rest || (!s.pairing && (s.value.code == kWholeCode || s.value.code == kBreveCode));
      if (!stemless || s.pairing) continue;
      auto opposite = [](int pairing) { return pairing == kPairUpper ? kPairLower : kPairUpper; };
      for (int j = i - 1; j >= 0; --j)
        if (const int p = c.stems[static_cast<std::size_t>(j)].pairing) {
          settled[static_cast<std::size_t>(i)] |= opposite(p);
          break;
        }
      for (int j = i + 1; j < n; ++j)
        if (const int p = c.stems[static_cast<std::size_t>(j)].pairing) {
          settled[static_cast<std::size_t>(i)] |= opposite(p);
          break;
        }
    }
    for (int i = 0; i < n; ++i) {
      const int p = settled[static_cast<std::size_t>(i)];
      if (p) c.stems[static_cast<std::size_t>(i)].pairing = p == (kPairUpper | kPairLower) ? 0 : p;
    }
  }
}

// A stem's flag count: 1 an eighth, 2 a sixteenth ...
int Converter::FlagCount(const StemRec& s) {
  constexpr int kQuarterCode = 4;
  return s.value.code > kQuarterCode ? s.value.code - kQuarterCode : 0;
}

// What the laid-out measure keeps in its records: each column's start
// (ticks into the measure), each stem's lane as its voice and the beams
// of its group towards its neighbours in its lane; a short note left
// without beams is drawn with a flag. Grace columns form their groups
// among themselves.
void Converter::ChordWrites(const std::vector<Column>& columns, StaffMeasure& out, const ScorePlace& staff) {
  auto at = [&](int offset) {
    ScorePlace p = staff;
    p.offset = offset;
    return p;
  };
  for (const Column& c : columns)
    if (c.start >= 0)  // grace notes borrowed from the measure before are its own
      out.writes.push_back({at(c.offset), RecordWrite::kColumn, vrte_field::kWord18, 4,
                            static_cast<std::uint32_t>(PlayFineToTicks(std::min(c.start, out.lengthFine)))});
  struct Member {
    std::size_t column, stem;
  };
  std::vector<std::vector<Member>> groups;
  for (const bool grace : {false, true})
    for (int lane = 0; lane < kLanes; ++lane) {
      int open = -1;  // the group being formed
      for (std::size_t ci = 0; ci < columns.size(); ++ci) {
        if (columns[ci].grace != grace) continue;
        const std::vector<StemRec>& stems = columns[ci].stems;
        const auto it = std::find_if(stems.begin(), stems.end(), [&](const StemRec& s) { return s.lane == lane; });
        if (it == stems.end()) continue;
        const bool beamed = (it->directionByte & stem_field::kBeamed) != 0;
        const bool toNext = beamed && (it->beamsByte & stem_field::kBeamsRight);
        const bool fromPrevious = beamed && (it->beamsByte & stem_field::kBeamsLeft);
        const bool notes = !it->notes.empty();
        if (notes && !fromPrevious) open = -1;
        if (toNext || fromPrevious) {
          if (open < 0) {
            open = static_cast<int>(groups.size());
            groups.emplace_back();
          }
          groups[static_cast<std::size_t>(open)].push_back({ci, static_cast<std::size_t>(it - stems.begin())});
        }
        if (notes && !toNext) open = -1;
      }
    }
  std::map<std::pair<std::size_t, std::size_t>, std::uint8_t> beams;
  for (const std::vector<Member>& g : groups)
    for (std::size_t i = 0; i < g.size(); ++i) {
      const StemRec& s = columns[g[i].column].stems[g[i].stem];
      const int own = FlagCount(s);
      const int previous = i > 0 ? FlagCount(columns[g[i - 1].column].stems[g[i - 1].stem]) : 0;
      const int next = i + 1 < g.size() ? FlagCount(columns[g[i + 1].column].stems[g[i + 1].stem]) : 0;
      const int hadLeft = s.beamsByte >> 4, hadRight = s.beamsByte & stem_field::kBeamsRight;
      int left = 0, right = 0;
      if (previous > next || (previous == next && hadLeft > hadRight)) {
        left = own;
        right = std::min(own, next);
      } else {
        right = own;
        left = std::min(own, previous);
      }
      // Beams that go on past the barline take the left count on.
      if (s.jointsByte & stem_field::kJoinsRight) right = std::min(right + left, 15);
      beams[{g[i].column, g[i].stem}] = static_cast<std::uint8_t>(left << 4 | right);
    }
  // Each stem's beam record: its group's start, a later member or none.
  std::map<std::pair<std::size_t, std::size_t>, BeamRecordWrite> records;
  for (std::size_t gi = 0; gi < groups.size(); ++gi) {
    const std::vector<Member>& g = groups[gi];
    int lines = 0;
    for (const Member& m : g) lines = std::max(lines, FlagCount(columns[m.column].stems[m.stem]));
    for (std::size_t i = 0; i < g.size(); ++i)
      records[{g[i].column, g[i].stem}] = {at(columns[g[i].column].stems[g[i].stem].offset), static_cast<int>(gi),
                                           static_cast<int>(i), static_cast<int>(g.size()), lines};
  }
  out.beamGroups = static_cast<int>(groups.size());
  constexpr int kFlaggedFrom = 5;  // eighths and shorter
  for (std::size_t ci = 0; ci < columns.size(); ++ci)
    for (std::size_t k = 0; k < columns[ci].stems.size(); ++k) {
      const StemRec& s = columns[ci].stems[k];
      const auto r = records.find({ci, k});
      out.beamRecords.push_back(r == records.end() ? BeamRecordWrite{at(s.offset)} : r->second);
      if (s.glissando) continue;
      const auto b = beams.find({ci, k});
      const std::uint8_t count = b == beams.end() ? 0 : b->second;
      std::uint8_t direction = s.directionByte;
      if (!count && !s.notes.empty() && s.value.code >= kFlaggedFrom)
        direction = static_cast<std::uint8_t>((direction & ~stem_field::kBeamed) | stem_field::kFlagged);
      const std::uint8_t voice = static_cast<std::uint8_t>((s.voiceByte & ~stem_field::kVoiceMask) |
                                                           (s.explicitLane >= 0 ? kExplicitLane : 0) | s.lane);
      out.writes.push_back({at(s.offset), RecordWrite::kStem, stem_field::kBeams, 1, count});
      out.writes.push_back({at(s.offset), RecordWrite::kStem, stem_field::kDirection, 1, direction});
      out.writes.push_back({at(s.offset), RecordWrite::kStem, stem_field::kVoice, 1, voice});
    }
}

}  // namespace qv::playback::conversion
