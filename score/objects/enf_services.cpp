#include "score/objects/enf_services.h"

#include <cstdlib>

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

// Stand-in until the drawing layer installs its own: control points at a
// third and two thirds of the way, lifted by a quarter of the span.
void IEnfServices::SlurBezier(Point16 p1, Point16 p2, bool above, bool, Point16& a, Point16& b) {
  const int lift = (std::abs(p2.x - p1.x) / 4) * (above ? -1 : 1);
  a = {p1.x + (p2.x - p1.x) / 3, p1.y + (p2.y - p1.y) / 3 + lift};
  b = {p1.x + 2 * (p2.x - p1.x) / 3, p1.y + 2 * (p2.y - p1.y) / 3 + lift};
}

IEnfServices& DefaultEnfServices() {
  static IEnfServices services;
  return services;
}

}  // namespace qv
