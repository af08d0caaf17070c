#include "recognition/engine/beam_groups.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <utility>

#include "recognition/engine/chord_codes.h"

namespace qv::rec {

namespace {

// Value codes that carry beam lines (eighth to 256th).
constexpr int kEighthCode = 5, kLastBeamedCode = 10;

int CentreX(const StemSlot& s) { return (s.box.left + s.box.right) / 2; }

// How the beam leaving a to the right meets b's end e on its line.
enum class Join { kNo, kYes, kUnlessAStemBetween };

Join Joins(const StemSlot& a, const StemSlot& b, int e, int tolerance) {
  const BeamAttachment& from = a.beams[static_cast<std::size_t>(e)];
  const BeamAttachment& to = b.beams[static_cast<std::size_t>(e)];
  if (from.rightLines <= 0 || to.leftLines <= 0) return Join::kNo;
  // The segment measured at either end has to span the gap between them.
  // Two segments that only meet each other in the gap (a steep beam is
  // measured short at each stem) join the stems unless a stem stands there.
  const StemEndRecord& fa = a.ends[static_cast<std::size_t>(e)];
  const StemEndRecord& fb = b.ends[static_cast<std::size_t>(e)];
  const bool spans =
      (fa.present && fa.x2 + tolerance >= b.box.left) || (fb.present && fb.x1 - tolerance <= a.box.right);
  const bool meet = fa.present && fb.present && fa.x2 + tolerance >= fb.x1;
  if (!spans && !meet) return Join::kNo;
  const double dx = CentreX(b) - CentreX(a);
  const int expected = from.outer + static_cast<int>(std::trunc(dx * from.slope + (dx * from.slope < 0 ? -0.5 : 0.5)));
  if (std::abs(expected - to.outer) > tolerance) return Join::kNo;
  return spans ? Join::kYes : Join::kUnlessAStemBetween;
}

}  // namespace

std::vector<RecBeamGroup> RecFindBeamGroups(std::span<const StemSlot> slots, int tolerance,
                                            const std::function<bool(const StemSlot&)>& beamable) {
  std::vector<RecBeamGroup> groups;
  std::vector<bool> taken(slots.size(), false);
  for (int e = 0; e < 2; ++e) {
    // The stems beamed at this end, left to right.
    std::vector<int> order;
    for (std::size_t i = 0; i < slots.size(); ++i) {
      const BeamAttachment& at = slots[i].beams[static_cast<std::size_t>(e)];
      if (!taken[i] && (at.leftLines > 0 || at.rightLines > 0) && beamable(slots[i]))
        order.push_back(static_cast<int>(i));
    }
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
      return CentreX(slots[static_cast<std::size_t>(a)]) < CentreX(slots[static_cast<std::size_t>(b)]);
    });
    RecBeamGroup current{e, {}};
    auto close = [&] {
      if (current.stems.size() >= 2) {
        for (int k : current.stems) taken[static_cast<std::size_t>(k)] = true;
        groups.push_back(current);
      }
      current.stems.clear();
    };
    for (std::size_t k = 0; k < order.size(); ++k) {
      const int i = order[k];
      bool joins = false;
      if (!current.stems.empty()) {
        const StemSlot& a = slots[static_cast<std::size_t>(current.stems.back())];
        const StemSlot& b = slots[static_cast<std::size_t>(i)];
        const Join j = Joins(a, b, e, tolerance);
        joins = j == Join::kYes ||
                (j == Join::kUnlessAStemBetween && std::none_of(slots.begin(), slots.end(), [&](const StemSlot& s) {
                   return CentreX(s) > CentreX(a) && CentreX(s) < CentreX(b);
                 }));
      }
      // A full group starts the next one, which goes on along the beam.
      if (static_cast<int>(current.stems.size()) >= kMaxBeamStems || !joins) close();
      current.stems.push_back(i);
    }
    close();
  }
  return groups;
}

int RecBeamLinesAtEnd(const StemSlot& s, int e) {
  const BeamAttachment& at = s.beams[static_cast<std::size_t>(e & 1)];
  if (at.leftLines <= 0 && at.rightLines <= 0) return 0;
  return std::max(at.leftLines, at.rightLines);
}

ChordSummary RecStemSummary(const StemSlot& s) {
  ChordSummary c;
  c.whole = s.whole;
  c.filled = s.heads.filled ? 1 : 0;
  c.direction = s.heads.direction;
  const int beamLines = RecBeamLinesAtEnd(s, s.heads.direction ? 1 : 0);
  c.flagCount = beamLines > 0 ? beamLines : std::max(0, s.flagCount);
  return c;
}

namespace {

// Only chords that are written with beam lines in their value join.
bool Beamable(const StemSlot& s) {
  if (s.written || s.heads.count <= 0) return false;
  const int code = RecChordValueCode(RecStemSummary(s));
  return code >= kEighthCode && code <= kLastBeamedCode;
}

}  // namespace

std::vector<RecBeamGroup> RecStaveBeamGroups(const StaveRecord& r) {
  const std::size_t n = std::min<std::size_t>(r.stemCount, kStemSlots);
  const int tolerance = std::max(r.params.height / 4, 2);
  return RecFindBeamGroups(std::span<const StemSlot>(r.stems.data(), n), tolerance, Beamable);
}

namespace {

// Where the beam's band meets a stem at end e (1 the upper stave's lower
// end): the edge of its outer line, for an upper stave's stem the edge of
// its innermost line, where a lower stave's stem meets it, so a band of
// several lines is no step between the staves.
int NearEdge(const BeamAttachment& band, int e, int height) {
  if (!e) return band.outer;
  const int inner = band.leftLines >= band.rightLines ? band.innerLeft : band.innerRight;
  return inner < band.outer && band.outer - inner <= height ? inner : band.outer;
}

// A stem of a cross group that brought no segment of its own: where the
// band's near edge lies at it.
struct Crossing {
  RecCrossBeamGroup::Entry at;
  int nearEdge = 0;
};

// Whether stem s of the stave (0 upper), beamed on both sides by two lines
// or more, ends on the far edge of the group's band, where the group's
// stems of its stave meet it: it crosses the whole beam (a head or flag
// beside it hid its segment), no quarter's stem ending short of the beam (on
// a single line one ending there by the slack reaches its far edge as
// well), nor another voice's stem just beside one of the group's. Where
// the band's near edge lies at it, taken from the nearest of those stems.
bool CrossesBand(const RecCrossBeamGroup& g, int stave, const StemSlot& s, const StaveRecord& upper,
                 const StaveRecord& lower, int& nearEdge) {
  const BeamAttachment& own = s.beams[stave == 0 ? 1u : 0u];
  if (std::min(own.leftLines, own.rightLines) < 2) return false;
  const int x = CentreX(s);
  const StaveRecord& r = stave ? lower : upper;
  const StemSlot* nearest = nullptr;
  for (const RecCrossBeamGroup::Entry& at : g.stems) {
    const StemSlot& k = (at.stave ? lower : upper).stems[static_cast<std::size_t>(at.slot)];
    if (&k == &s) continue;
    // Beside one of the group's stems, closer than a head is wide: another
    // voice's stem (an eighth's, crossing the beam on its way to its flag).
    if (std::abs(CentreX(k) - x) < r.params.height / 4) return false;
    if (at.stave == stave && (!nearest || std::abs(CentreX(k) - x) < std::abs(CentreX(*nearest) - x))) nearest = &k;
  }
  if (!nearest) return false;
  const int e = stave == 0 ? 1 : 0;
  const BeamAttachment& band = nearest->beams[static_cast<std::size_t>(e)];
  const int drop = static_cast<int>(std::lround(band.slope * (x - CentreX(*nearest))));
  nearEdge = NearEdge(band, e, r.params.height) + drop;
  const int tolerance = std::max(2, std::abs(band.thickness) / 2);
  return std::abs((e ? s.box.bottom : s.box.top) - (band.outer + drop)) <= tolerance;
}

// Calls f(stave, slot) for each stem of either stave (0 upper) standing
// inside group g, between its first and last stem, that brought no segment
// of its own at its end towards the other stave and meets the beam there.
template <typename Record, typename F>
void ForStemsInsideWithoutSegment(const RecCrossBeamGroup& g, Record& upper, Record& lower, F&& f) {
  const auto centre = [&](const RecCrossBeamGroup::Entry& at) {
    return CentreX((at.stave ? lower : upper).stems[static_cast<std::size_t>(at.slot)]);
  };
  const int from = centre(g.stems.front()), to = centre(g.stems.back());
  for (int stave = 0; stave < 2; ++stave) {
    Record& r = stave ? lower : upper;
    const std::size_t e = stave == 0 ? 1 : 0;  // the end towards the other stave
    const std::size_t n = std::min<std::size_t>(r.stemCount, kStemSlots);
    for (std::size_t i = 0; i < n; ++i) {
      const StemSlot& s = r.stems[i];
      const int x = CentreX(s);
      if (x <= from || x >= to || s.ends[e].present) continue;
      if (s.beams[e].leftLines <= 0 && s.beams[e].rightLines <= 0) continue;
      f(stave, static_cast<int>(i));
    }
  }
}

// The cross groups, the stems without a segment at the beam's end left out
// but those of `crossing`.
std::vector<RecCrossBeamGroup> CrossGroups(const StaveRecord& upper, const StaveRecord& lower,
                                           std::span<const Crossing> crossing) {
  // Both staves' stems beamed towards the other stave, grouped as one row
  // of upper ends: the upper stave's stems are taken turned over (their
  // lower end's beam read as an upper end's).
  std::vector<StemSlot> slots;
  std::vector<RecCrossBeamGroup::Entry> origin;
  const auto take = [&](const StaveRecord& r, int stave) {
    const int e = stave == 0 ? 1 : 0;
    const std::size_t n = std::min<std::size_t>(r.stemCount, kStemSlots);
    for (std::size_t i = 0; i < n; ++i) {
      // A stem that brought no segment there joined its stave's beam by
      // meeting it (a stem ending on a beam between the staves may be a
      // quarter's): it does not carry the beam on across the staves, unless
      // it crosses the band.
      const BeamAttachment& at = r.stems[i].beams[static_cast<std::size_t>(e)];
      const auto crosses = std::find_if(crossing.begin(), crossing.end(), [&](const Crossing& c) {
        return c.at.stave == stave && c.at.slot == static_cast<int>(i);
      });
      if ((at.leftLines <= 0 && at.rightLines <= 0) ||
          (!r.stems[i].ends[static_cast<std::size_t>(e)].present && crosses == crossing.end()))
        continue;
      StemSlot copy = r.stems[i];
      if (e) {
        std::swap(copy.beams[0], copy.beams[1]);
        std::swap(copy.ends[0], copy.ends[1]);
        copy.heads.direction = copy.heads.direction ? 0 : 1;
      }
      // A stem from above meets the beam's band at its lower edge, one
      // from below at its upper edge: all are measured at the upper edge.
      copy.beams[0].outer =
          crosses != crossing.end() ? crosses->nearEdge : NearEdge(r.stems[i].beams[e], e, r.params.height);
      copy.beams[1] = {};
      copy.ends[1] = {};
      slots.push_back(copy);
      origin.push_back({stave, static_cast<int>(i), e});
    }
  };
  take(upper, 0);
  take(lower, 1);
  const int tolerance = std::max(lower.params.height / 4, 2);
  std::vector<RecCrossBeamGroup> out;
  for (const RecBeamGroup& g : RecFindBeamGroups(slots, tolerance, Beamable)) {
    RecCrossBeamGroup cross;
    int inLower = 0, atUpperEnd = 0;
    for (const int k : g.stems) {
      const RecCrossBeamGroup::Entry& at = origin[static_cast<std::size_t>(k)];
      cross.stems.push_back(at);
      inLower += at.stave;
      atUpperEnd += at.end == 0 ? 1 : 0;
    }
    const int n = static_cast<int>(cross.stems.size());
    if (g.end != 0 || inLower == 0 || inLower == n) continue;  // within one stave: its own groups
    cross.mainStave = 2 * inLower == n ? cross.stems.front().stave : (2 * inLower > n ? 1 : 0);
    cross.mainEnd = atUpperEnd > n - atUpperEnd ? 0 : 1;
    out.push_back(std::move(cross));
  }
  return out;
}

}  // namespace

std::vector<RecCrossBeamGroup> RecCrossStaveBeamGroups(const StaveRecord& upper, const StaveRecord& lower) {
  std::vector<RecCrossBeamGroup> groups = CrossGroups(upper, lower, {});
  // A stem inside a group that crosses its whole band carries the beam on,
  // though a head or flag beside it hid its segment.
  std::vector<Crossing> crossing;
  for (const RecCrossBeamGroup& g : groups)
    ForStemsInsideWithoutSegment(g, upper, lower, [&](int stave, int slot) {
      int nearEdge = 0;
      if (CrossesBand(g, stave, (stave ? lower : upper).stems[static_cast<std::size_t>(slot)], upper, lower, nearEdge))
        crossing.push_back({{stave, slot, stave == 0 ? 1 : 0}, nearEdge});
    });
  return crossing.empty() ? groups : CrossGroups(upper, lower, crossing);
}

int RecCrossGroupStave(const RecCrossBeamGroup& g, const StaveRecord& upper, const StaveRecord& lower, int measureEnd) {
  if (g.stems.empty()) return g.mainStave;
  const auto slotOf = [&](const RecCrossBeamGroup::Entry& at) -> const StemSlot& {
    return (at.stave ? lower : upper).stems[static_cast<std::size_t>(at.slot)];
  };
  const int from = CentreX(slotOf(g.stems.front())), to = CentreX(slotOf(g.stems.back()));
  // A stave's own chords under the group and after it in its measure.
  const auto count = [&](int stave, int& under, int& after) {
    const StaveRecord& r = stave ? lower : upper;
    under = after = 0;
    const std::size_t n = std::min<std::size_t>(r.stemCount, kStemSlots);
    for (std::size_t i = 0; i < n; ++i) {
      const StemSlot& s = r.stems[i];
      const int x = CentreX(s);
      if (s.heads.count <= 0 || x < from || x >= measureEnd) continue;
      const bool inGroup = std::any_of(g.stems.begin(), g.stems.end(), [&](const RecCrossBeamGroup::Entry& at) {
        return at.stave == stave && at.slot == static_cast<int>(i);
      });
      if (inGroup) continue;
      ++(x > to ? after : under);
    }
  };
  int mainUnder = 0, mainAfter = 0, otherUnder = 0, otherAfter = 0;
  count(g.mainStave, mainUnder, mainAfter);
  count(1 - g.mainStave, otherUnder, otherAfter);
  return mainAfter == 0 && otherAfter > 0 && otherUnder == 0 ? 1 - g.mainStave : g.mainStave;
}

int RecMatchOuterBeamLines(const RecCrossBeamGroup& g, StaveRecord& upper, StaveRecord& lower) {
  const std::size_t n = g.stems.size();
  if (n < 2) return 0;
  const auto at = [&](std::size_t k) -> BeamAttachment& {
    const RecCrossBeamGroup::Entry& e = g.stems[k];
    return (e.stave ? lower : upper).stems[static_cast<std::size_t>(e.slot)].beams[static_cast<std::size_t>(e.end & 1)];
  };
  int changed = 0;
  const auto match = [&](int& lines, int facing) {
    if (facing > 0 && lines > facing) {
      lines = facing;
      ++changed;
    }
  };
  match(at(0).rightLines, at(1).leftLines);
  match(at(n - 1).leftLines, at(n - 2).rightLines);
  // So do the stems inside it that brought no segment of their own: a head
  // or flag beside such a stem reads as more lines there.
  for (std::size_t k = 1; k + 1 < n; ++k) {
    const RecCrossBeamGroup::Entry& e = g.stems[k];
    if ((e.stave ? lower : upper)
            .stems[static_cast<std::size_t>(e.slot)]
            .ends[static_cast<std::size_t>(e.end & 1)]
            .present)
      continue;
    match(at(k).leftLines, at(k - 1).rightLines);
    match(at(k).rightLines, at(k + 1).leftLines);
  }
  return changed;
}

int RecReleaseStemsUnderCrossBeams(StaveRecord& upper, StaveRecord& lower, std::span<const RecCrossBeamGroup> groups) {
  int released = 0;
  for (const RecCrossBeamGroup& g : groups)
    ForStemsInsideWithoutSegment(g, upper, lower, [&](int stave, int slot) {
      StemSlot& s = (stave ? lower : upper).stems[static_cast<std::size_t>(slot)];
      int nearEdge = 0;
      if (CrossesBand(g, stave, s, upper, lower, nearEdge)) return;
      BeamAttachment& at = s.beams[stave == 0 ? 1u : 0u];
      at.leftLines = at.rightLines = 0;
      ++released;
    });
  return released;
}

RecBeamEnds RecBeamGroupEnds(const StaveRecord& r, const RecBeamGroup& g) {
  const RecRect& a = r.stems[static_cast<std::size_t>(g.stems.front())].box;
  const RecRect& z = r.stems[static_cast<std::size_t>(g.stems.back())].box;
  return {a.left, g.end ? a.bottom : a.top, z.right, g.end ? z.bottom : z.top};
}

RecBeamEnds RecCrossBeamGroupEnds(const StaveRecord& upper, const StaveRecord& lower, const RecCrossBeamGroup& g) {
  const auto box = [&](const RecCrossBeamGroup::Entry& k) -> const RecRect& {
    return (k.stave ? lower : upper).stems[static_cast<std::size_t>(k.slot)].box;
  };
  const RecCrossBeamGroup::Entry& a = g.stems.front();
  const RecCrossBeamGroup::Entry& z = g.stems.back();
  return {box(a).left, a.end ? box(a).bottom : box(a).top, box(z).right, z.end ? box(z).bottom : box(z).top};
}

}  // namespace qv::rec
