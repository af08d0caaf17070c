#pragma once

// Where the pages of a score lie in the score view, at a zoom step: one page
// at a time, or every page one below the other or side by side.

#include <cstdint>
#include <vector>

#include "platform/gdi/gdi_types.h"

namespace qv::scoredoc {

// Zoom steps in percent, by index.
inline constexpr int kZoomSteps[] = {8, 10, 12, 14, 16, 20, 25, 33, 50, 100, 200, 400};
inline constexpr int kZoomStepCount = static_cast<int>(sizeof(kZoomSteps) / sizeof(kZoomSteps[0]));
inline constexpr int kDefaultZoomIndex = 6;
int ClampZoomIndex(int index);
int ZoomPercent(int index);

enum class PageLayoutMode : int { kSinglePage = 0, kVertical = 1, kHorizontal = 2 };

// Score units between pages of the continuous layouts; pixels of the frame.
inline constexpr int kPageGap = 200;
inline constexpr int kPageFrame = 3;

struct PageKey {
  int section = 0;
  int page = 0;
  bool operator==(const PageKey&) const = default;
};

struct PageSize {
  PageKey key;
  int width = 0;  // score units
  int height = 0;
};

struct PlacedPage {
  PageKey key;
  gdi::Rect rect;  // pixels of the whole view
};

struct PageLayout {
  gdi::Size total;  // pixels
  std::vector<PlacedPage> pages;
};

// `current` is the page a single-page layout shows; `client` the window's
// size in pixels (a continuous layout is at least that large).
PageLayout LayOutPages(const std::vector<PageSize>& pages, PageLayoutMode mode, int zoomPercent, const PageKey& current,
                       gdi::Size client);

// A rectangle of a page in score units as the view's pixels, one pixel
// larger all round so that anti-aliased edges are repainted too.
gdi::Rect PageRectToView(const PlacedPage& page, const gdi::Rect& scoreRect, int zoomPercent);

}  // namespace qv::scoredoc
