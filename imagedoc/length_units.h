#pragma once

// Lengths and densities between pixels, inches and metres.

namespace qv {

enum LengthUnit : int { kUnitPixels = 0, kUnitInches = 1, kUnitMetres = 2 };

constexpr double kMetresPerInch = 0.0254;
constexpr double kInchesPerMetre = 39.37007874015748;

// resolution: pixels per inch (or per metre) when pixels are involved. Also
// converts densities: dots per metre to dots per inch is inches -> metres.
// Unknown pairs give 0.
double AppConvertLength(double value, int from, int to, double resolution = 0);

}  // namespace qv
