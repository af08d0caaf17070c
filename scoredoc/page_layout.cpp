/*
 * Turns page sizes in score units into pixel rectangles of the score view and maps a rectangle on
 * a placed page to view pixels. PageRectToView scales by the zoom it is given and then adds the
 * placed page's corner, so it needs the zoom that LayOutPages was called with.
 */
#include "scoredoc/page_layout.h"

#include <algorithm>

#include "platform/util/scale_factor.h"

namespace qv::scoredoc {

namespace {
constexpr int kPercent = 100;
}

int ClampZoomIndex(int index) { return std::clamp(index, 0, kZoomStepCount - 1); }
int ZoomPercent(int index) { return std::max(1, kZoomSteps[ClampZoomIndex(index)]); }

PageLayout LayOutPages(const std::vector<PageSize>& pages, PageLayoutMode mode, int zoomPercent, const PageKey& current,
                       gdi::Size client) {
  const ScaleFactor scale(std::max(1, zoomPercent), kPercent);
  PageLayout out;
  if (mode == PageLayoutMode::kSinglePage) {
    // A current page missing from the list gives a layout without pages.
    auto it = std::find_if(pages.begin(), pages.end(), [&](const PageSize& p) { return p.key == current; });
    if (it == pages.end()) return out;
    const int w = scale.Scale(it->width), h = scale.Scale(it->height);
    out.total = {w, h};
    out.pages.push_back({it->key, {0, 0, w, h}});
    return out;
  }
  const bool vertical = mode == PageLayoutMode::kVertical;
  // Along the axis: half a gap, then each page and a gap. Across: the
  // largest page and the frame, at least the window.
  int along = 0, across = 0;
  // Summed in score units and scaled afterwards: at 25 percent, two pages 3000 high stacked
  // vertically come to 6400 units, so 1600 pixels, with the pages starting at 25 and 825.
  for (const PageSize& p : pages) {
    along += (vertical ? p.height : p.width) + kPageGap;
    across = std::max(across, vertical ? p.width : p.height);
  }
  const int acrossPixels = std::max(scale.Scale(across) + kPageFrame, vertical ? client.cx : client.cy);
  const int alongPixels = std::max(scale.Scale(along), vertical ? client.cy : client.cx);
  out.total = vertical ? gdi::Size{acrossPixels, alongPixels} : gdi::Size{alongPixels, acrossPixels};
  int start = scale.Scale(kPageGap / 2);
  for (const PageSize& p : pages) {
    const int w = scale.Scale(p.width), h = scale.Scale(p.height);
    const int extentAcross = vertical ? w : h;
    // A page 500 pixels wide in an 800 pixel window starts at 150 - 3 = 147; the largest page may
    // have no room to spare and starts at 0.
    const int offset = std::max(0, (acrossPixels - extentAcross) / 2 - kPageFrame);
    const gdi::Rect r =
        vertical ? gdi::Rect{offset, start, offset + w, start + h} : gdi::Rect{start, offset, start + w, offset + h};
    out.pages.push_back({p.key, r});
    start += scale.Scale((vertical ? p.height : p.width) + kPageGap);
  }
  return out;
}

gdi::Rect PageRectToView(const PlacedPage& page, const gdi::Rect& scoreRect, int zoomPercent) {
  const ScaleFactor scale(std::max(1, zoomPercent), kPercent);
  gdi::Rect r = scoreRect;
  scale.ScaleRect(r);
  r.Offset(page.rect.left, page.rect.top);
  r.Inflate(1, 1);
  return r;
}

}  // namespace qv::scoredoc
