#pragma once

// Grey pages to one bit. A scan's paper is seldom lit evenly (the light of
// a flatbed falls off across the page, a page curls away from the glass),
// so one cut over the raw grey levels thickens strokes where the paper is
// dim and thins them where it is bright. The page is first divided by the
// paper level around each pixel and then cut once.

#include "image/raster_image.h"

namespace qv {

// The cut that stands for the automatic threshold of the evened page.
constexpr int kImgAutoCut = -1;

// dst = src (8-bit, taken as grey levels) with its paper brought to white: each pixel divided
// by the paper level found around it (cells of a tenth of an inch, solid
// ink taking the paper of the cells about it); noisy paper (grain, JPEG
// artefacts) is then smoothed a little. A page without paper to speak of
// is copied as it is. dst must be empty; O(pixels), and beyond the
// copy only a few values per cell.
int ImgEvenPaper(RasterImage* dst, const RasterImage* src);

// The automatic cut of an evened page: a little past half way from its
// ink (the mean of its darkest pixels, one in two hundred) to its paper
// (the median level). A cut that splits the histogram best would split the paper of
// a page that is nearly all paper, its noise most of all.
int ImgInkCut(const RasterImage* evened);

// An 8-bit page to one bit: its paper evened, then black below threshold
// (kImgAutoCut: the evened page's ImgInkCut). dst must be empty.
int ImgThresholdEven(RasterImage* dst, const RasterImage* src, int threshold = kImgAutoCut);

}  // namespace qv
