#pragma once

// A page image's size in device pixels, worked out from the width, height
// and resolution its image reference holds. Those words come from the score
// file: a damaged or hostile file may ask for a bitmap of gigabytes, so every
// drawing of a whole page sizes it here and refuses what is too large.

#include <cstdint>
#include <optional>
#include <string>

namespace qv {

// Page units per inch when the reference gives none.
inline constexpr int kStoDefaultUnitsPerInch = 300;
// The largest page bitmap drawn: a side of 32767 pixels (what the painter
// addresses) and 2^28 pixels in all (1 GB at four bytes a pixel; an A3 page
// at 1200 dpi is 2.8e8).
inline constexpr int kStoMaxPageSidePixels = 32767;
inline constexpr std::int64_t kStoMaxPagePixels = std::int64_t{1} << 28;

struct StoPagePixels {
  int width = 0, height = 0;
  int unitsPerInch = kStoDefaultUnitsPerInch;  // what the page's units are scaled from
};

struct ScoreStore;

// The image reference in force where the cursor stands: its level's own, or the score's.
const std::uint8_t* StoPageImageRef(ScoreStore* store, int cursor);
// The reference's resolution, or the default when it holds none.
int StoPageUnitsPerInch(const std::uint8_t* imageRef);
// The page at dpi, rounded as ScaleFactor(dpi, unitsPerInch) rounds; nullopt
// with *why for a page without a size or larger than the bounds above.
std::optional<StoPagePixels> StoPagePixelSize(const std::uint8_t* imageRef, int dpi, std::string* why = nullptr);

}  // namespace qv
