#pragma once

// Pages of the image library handed to page analysis in place: a bi-level
// image's rows are already bottom-up on 4-byte strides, so only its header
// is checked and its palette decides which bit value is ink.

#include <filesystem>
#include <string>
#include <vector>

#include "image/raster_image.h"
#include "recognition/layout/run_image.h"

namespace qv::rec {

// view points into image, which must outlive it. Refuses pages that are not
// one bit deep and uncompressed, sizes outside 1..kMaxPageSide and pixel data
// shorter than the header promises.
RecPageStatus RecViewRasterImage(const RasterImage& image, RecPageView& view);

// Every page of an image file (TIFF or BMP), brought to one bit as the image
// library reads pages for recognition, with a view of each.
struct RecPageFile {
  RasterImageListPtr images;
  std::vector<RecPageView> pages;
  // What a multi-page file damaged after its first page lost (its whole
  // pages are read); empty for a whole file.
  std::string lost;
};

// False when the file cannot be read or one of its pages is refused. dpi,
// when not 0, stands for the resolution the file gives.
bool RecReadPageFile(const std::filesystem::path& path, RecPageFile& out, int dpi = 0);
// The same over pages already read (one bit deep); out takes them.
bool RecViewPageList(RasterImageListPtr images, RecPageFile& out, int dpi = 0);

}  // namespace qv::rec
