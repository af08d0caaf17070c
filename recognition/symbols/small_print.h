#pragma once

namespace qv::rec {

// A stave this many pixels high or less (150 dpi) is small print: flags and
// head rims two pixels thick, beam lines two apart.
constexpr int kSmallPrintHeight = 48;

}  // namespace qv::rec
