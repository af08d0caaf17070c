#include "score/objects/enf_services.h"

#include <cstdlib>

#include "platform/util/bezier_curve.h"
#include "score/store/geometry.h"
#include "score/store/spanning.h"
#include "score/store/store_types.h"

namespace qv {

DocumentSettings EnfFactoryDocumentSettings() {
  DocumentSettings s{};
  Set16(s.data(), 0, 15);  // autosave minutes
  Set16(s.data(), 2, 75);  // autosave edits
  s[8] = 2;                // autosave mode
  const std::uint8_t hairpins[8] = {50, 105, 50, 105, 50, 105, 50, 105};
  for (int i = 0; i < 8; ++i) s[49 + static_cast<std::size_t>(i)] = hairpins[i];
  Set16(s.data(), 90, 100);
  Set16(s.data(), 92, 150);
  Set16(s.data(), 94, 100);
  Set16(s.data(), 96, 35);
  s[98] = 132;
  s[99] = 25;
  Set16(s.data(), 100, 100);
  Set16(s.data(), 102, 35);
  s[104] = 72;
  s[105] = 25;
  s[106] = 50;
  s[107] = 25;
  s[109] = 64;
  return s;
}

// The performance's tables reach the store through its playback link; without
// one the store answers with its defaults (85 and 120).
int IEnfServices::DynamicVelocity(int markCode) { return StoDynamicVelocity(markCode); }
std::uint32_t IEnfServices::TempoMarkBpm(int markCode) { return static_cast<std::uint32_t>(StoTempoMarkBpm(markCode)); }

// The curve a slur or tie is drawn with, bending away from its notes.
void IEnfServices::SlurBezier(Point16 p1, Point16 p2, bool above, bool tie, Point16& a, Point16& b) {
  std::int32_t first[2] = {p1.x, p1.y}, second[2] = {p2.x, p2.y};
  BezSideControlPoints(p1.x, p1.y, p2.x, p2.y, !above, tie, first, second);
  a = {first[0], first[1]};
  b = {second[0], second[1]};
}

IEnfServices& DefaultEnfServices() {
  static IEnfServices services;
  return services;
}

}  // namespace qv
