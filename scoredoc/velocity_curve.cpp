/*
 * Turns the note velocities of a staff into curve points, one per chord, and writes edited points
 * back into the note records in place. Both directions rebuild the chord groups from the record
 * order and pair a point with its chord by x alone, so no record offsets are kept between calls.
 */
#include "scoredoc/velocity_curve.h"

#include <algorithm>
#include <cmath>

#include "midi/model/mid_curve.h"
#include "notation/metrics/playback_properties.h"
#include "notation/record_fields.h"
#include "score/store/record_fields.h"
#include "score/store/records.h"

namespace qv::scoredoc {

namespace {

constexpr int kMaxVelocity = 127;

int StemX(const std::uint8_t* stem) {
  return GetS16(stem, record_field::kBox) + static_cast<std::int16_t>(Get16(stem, record_field::kXOffset));
}

}  // namespace

std::vector<StaffVelocityGroup> StaffVelocityGroups(const notation::StaffRecordView& view) {
  std::vector<StaffVelocityGroup> groups;
  bool open = false;
  for (int off = 0; off >= 0; off = view.Next(off)) {
    const std::uint8_t* r = view.At(off);
    if (!r) break;
    if (StoTagIs(r, kTagStem) && view.At(off, static_cast<int>(notation::field::kStemSize))) {
      const int x = StemX(r);
      // Only the latest group is compared: stems following each other at one x share a chord, but
      // an x that returns after a different one opens a new group.
      if (!open || groups.back().x != x) groups.push_back({x, {}});
      open = true;
    } else if (open && StoTagIs(r, kTagNote) && view.At(off, static_cast<int>(notation::field::kNoteSize))) {
      groups.back().notes.push_back(off);
    }
  }
  // Leaves out stems without notes, such as rests, which also keeps the divisor of the mean above
  // zero.
  std::erase_if(groups, [](const StaffVelocityGroup& g) { return g.notes.empty(); });
  return groups;
}

void StaffVelocityPoints(const notation::StaffRecordView& view, midi::CGrCtPointArray& points) {
  points.Clear();
  for (const StaffVelocityGroup& g : StaffVelocityGroups(view)) {
    int sum = 0;
    for (int off : g.notes) sum += view.At(off)[notation::kNoteVelocity];
    const int count = static_cast<int>(g.notes.size());
    // Half the count rounds the mean to the nearest: 10, 60 and 120 give (190 + 1) / 3 = 63.
    points.AddPoint(g.x, (sum + count / 2) / count, 0);
  }
  points.modified = false;
}

int ApplyStaffVelocities(const notation::StaffRecordView& view, const midi::CGrCtPointArray& points) {
  int changed = 0;
  for (const StaffVelocityGroup& g : StaffVelocityGroups(view)) {
    const auto p = std::find_if(points.Points().begin(), points.Points().end(),
                                [&](const midi::GrCtPoint& pt) { return std::lround(pt.x) == g.x; });
    // A chord without a point at its x keeps its velocities.
    if (p == points.Points().end()) continue;
    std::vector<int> current;
    for (int off : g.notes) current.push_back(view.At(off)[notation::kNoteVelocity]);
    const std::vector<int> wanted = midi::MidChordVelocities(current, std::clamp(p->value, 0, kMaxVelocity));
    for (std::size_t i = 0; i < g.notes.size() && i < wanted.size(); ++i) {
      if (wanted[i] == current[i]) continue;
      std::uint8_t* n = view.At(g.notes[i]);
      // The second velocity moves by the same step but is clamped separately: when 10 becomes 77,
      // 12 becomes 79.
      const int second = n[notation::kNoteVelocityA] + wanted[i] - current[i];
      n[notation::kNoteVelocity] = static_cast<std::uint8_t>(wanted[i]);
      n[notation::kNoteVelocityA] = static_cast<std::uint8_t>(std::clamp(second, 0, kMaxVelocity));
      ++changed;
    }
  }
  return changed;
}

}  // namespace qv::scoredoc
