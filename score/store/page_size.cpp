/*
 * Turns the width, height and resolution words of an image reference into a bitmap size at a given
 * dpi, or refuses with a reason.
 */
#include "score/store/page_size.h"

#include "score/store/blocks.h"
#include "score/store/store_types.h"

namespace qv {

const std::uint8_t* StoPageImageRef(ScoreStore* store, int cursor) {
  const std::uint8_t* ref = StoFindLevelImageRef(store, cursor);
  return ref != nullptr ? ref : store->imageRef.data();
}

int StoPageUnitsPerInch(const std::uint8_t* imageRef) {
  const int units = imageRef ? Get16(imageRef, layout::kImageResolution) : 0;
  return units > 0 ? units : kStoDefaultUnitsPerInch;
}

std::optional<StoPagePixels> StoPagePixelSize(const std::uint8_t* imageRef, int dpi, std::string* why) {
  auto refuse = [&](std::string text) -> std::optional<StoPagePixels> {
    if (why) *why = std::move(text);
    return std::nullopt;
  };
  if (!imageRef || dpi <= 0) return refuse("the page has no size");
  StoPagePixels out;
  out.unitsPerInch = StoPageUnitsPerInch(imageRef);
  const std::int64_t units = out.unitsPerInch;
  // Adding half the divisor rounds to nearest: 2481 units at 300 per inch and 150 dpi give (372150
  // + 150) / 300 = 1241. The 64-bit product cannot overflow.
  const std::int64_t w = (std::int64_t{Get16(imageRef, layout::kImageWidth)} * dpi + units / 2) / units;
  const std::int64_t h = (std::int64_t{Get16(imageRef, layout::kImageHeight)} * dpi + units / 2) / units;
  if (w < 1 || h < 1) return refuse("the page has no size");
  // The sides are tested first, so w * h is formed only from bounded values. A 20000 x 20000 page
  // passes the side limit but fails the pixel limit.
  if (w > kStoMaxPageSidePixels || h > kStoMaxPageSidePixels || w * h > kStoMaxPagePixels)
    return refuse("the page, " + std::to_string(w) + " x " + std::to_string(h) + " pixels at " + std::to_string(dpi) +
                  " dpi, is too large to draw");
  out.width = static_cast<int>(w);
  out.height = static_cast<int>(h);
  return out;
}

}  // namespace qv
