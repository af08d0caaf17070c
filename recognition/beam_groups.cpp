/*
 * Groups stems into beams, once for the upper ends and once for the lower. Each pass sorts the
 * beamed stems from left to right and cuts the row wherever Joins finds that two neighbours do not
 * meet. Stems grouped in the upper pass are marked as taken and left out of the lower one.
 */
#include "recognition/beam_groups.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace qv::rec {

namespace {

int CentreX(const StemSlot& s) { return (s.box.left + s.box.right) / 2; }

// The beam leaving a to the right meets b's end e on its line.
bool Joins(const StemSlot& a, const StemSlot& b, int e, int tolerance) {
  const BeamAttachment& from = a.beams[static_cast<std::size_t>(e)];
  const BeamAttachment& to = b.beams[static_cast<std::size_t>(e)];
  if (from.rightLines <= 0 || to.leftLines <= 0) return false;
  // The segment measured at either end has to span the gap between them.
  const StemEndRecord& fa = a.ends[static_cast<std::size_t>(e)];
  const StemEndRecord& fb = b.ends[static_cast<std::size_t>(e)];
  // One measured segment that reaches the other stem within the tolerance is enough; the other may
  // be missing.
  const bool spans =
      (fa.present && fa.x2 + tolerance >= b.box.left) || (fb.present && fb.x1 - tolerance <= a.box.right);
  if (!spans) return false;
  const double dx = CentreX(b) - CentreX(a);
  // Follows the slope from centre to centre and rounds halves away from zero. From outer 100 with
  // dx 18 and slope -0.25, -4.5 becomes -5 and 95 is expected; a tolerance of 3 then accepts 92 to
  // 98.
  const int expected = from.outer + static_cast<int>(std::trunc(dx * from.slope + (dx * from.slope < 0 ? -0.5 : 0.5)));
  return std::abs(expected - to.outer) <= tolerance;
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
    // Stems with the same centre keep their slot order.
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
      return CentreX(slots[static_cast<std::size_t>(a)]) < CentreX(slots[static_cast<std::size_t>(b)]);
    });
    RecBeamGroup current{e, {}};
    auto close = [&] {
      // A stem left alone is not marked as taken, so the pass for the lower ends can still use it.
      if (current.stems.size() >= 2) {
        for (int k : current.stems) taken[static_cast<std::size_t>(k)] = true;
        groups.push_back(current);
      }
      current.stems.clear();
    };
    for (std::size_t k = 0; k < order.size(); ++k) {
      const int i = order[k];
      if (!current.stems.empty() && !Joins(slots[static_cast<std::size_t>(current.stems.back())],
                                           slots[static_cast<std::size_t>(i)], e, tolerance))
        close();
      current.stems.push_back(i);
    }
    // The last run has no stem after it to close it.
    close();
  }
  return groups;
}

}  // namespace qv::rec
