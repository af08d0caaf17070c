/*
 * Converts a value between pixels, inches and metres by one multiplication or division. Equal
 * units, even unknown ones, return it unchanged.
 */
#include "imagedoc/length_units.h"

namespace qv {

double AppConvertLength(double value, int from, int to, double resolution) {
  if (from == to) return value;
  switch (from) {
    case kUnitPixels:
      if (to != kUnitInches && to != kUnitMetres) return 0;
      return resolution != 0 ? value / resolution : 0;  // no resolution, no length
    case kUnitInches:
      // At the default resolution of 0 this gives 0 as well.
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

}  // namespace qv
