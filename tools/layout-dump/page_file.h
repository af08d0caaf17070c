#pragma once

// Reads a page image (PNG, PBM, BMP: whatever Qt reads) into a bi-level
// bitmap for page analysis: grey is thresholded at half, 1 = ink.

#include <cstdint>
#include <string>
#include <vector>

#include "recognition/layout/run_image.h"

namespace qv::rec {

struct PageFile {
  RecPageBitmap bitmap;  // points into bits
  std::vector<std::uint8_t> bits;
};

// False when the file cannot be read. dpi overrides the file's resolution.
bool ReadPageFile(const std::string& path, PageFile& out, int dpi = 0);

}  // namespace qv::rec
