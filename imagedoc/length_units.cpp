#include "imagedoc/length_units.h"

#include <array>

namespace qv {

namespace {

struct Paper {
  double width, height;
};
// Letter, A4, Legal, Letter again (as the page set-up lists them).
constexpr std::array<Paper, 4> kPapers{{{8.5, 11.0}, {8.284, 11.716}, {8.5, 14.0}, {8.5, 11.0}}};

const Paper* PaperAt(int index) {
  return index >= 1 && index <= int(kPapers.size()) ? &kPapers[static_cast<std::size_t>(index - 1)] : nullptr;
}

}  // namespace

double AppConvertLength(double value, int from, int to, double resolution) {
  if (from == to) return value;
  switch (from) {
    case kUnitPixels:
      if (to != kUnitInches && to != kUnitMetres) return 0;
      return resolution != 0 ? value / resolution : 0;  // no resolution, no length
    case kUnitInches:
      if (to == kUnitPixels) return value * resolution;
      if (to == kUnitMetres) return value * kMetresPerInch;
      return 0;
    case kUnitMetres:
      if (to == kUnitPixels) return value * resolution;
      if (to == kUnitInches) return value * kInchesPerMetre;
      return 0;
    default:
      return 0;
  }
}

double AppGetPaperWidthInches(int paper) {
  const Paper* p = PaperAt(paper);
  return p ? p->width : 0;
}

double AppGetPaperHeightInches(int paper) {
  const Paper* p = PaperAt(paper);
  return p ? p->height : 0;
}

int AppUnitsToTwips(int paper, double perInch) { return static_cast<int>(AppGetPaperWidthInches(paper) * perInch); }
int AppTwipsToUnits(int paper, double perInch) { return static_cast<int>(AppGetPaperHeightInches(paper) * perInch); }

}  // namespace qv
