#pragma once

// The arithmetic of a scan, free of any scanner: fitting a wanted value to
// what an option accepts, cutting the scanned frame back to the one asked
// for, and repacking the rows a scanner sends into a page.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace qv::scan {

// A numeric option's constraint. A quant of 0 means any value in the range.
struct ValueRange {
  double min = 0, max = 0, quant = 0;
};

// Clamps into the range (to max when the range is inverted), then rounds to
// the nearest step above min, staying inside the range.
double FitToRange(double wanted, const ValueRange& range);

// The listed value nearest to wanted. Items are scanned from the last to the
// first and the candidate, which starts at values[start], is replaced only by
// a strictly nearer one. An empty list gives wanted back.
double NearestInList(std::span<const double> values, double wanted, std::size_t start = 0);

// A setting of -100..100 (0 neutral) placed on an option's range, its
// middle for 0 and its ends for -100 and 100; outside values are clamped.
double PercentToRange(int percent, const ValueRange& range);

// A rectangle in inches: left, top, right, bottom.
struct Frame {
  double left = 0, top = 0, right = 0, bottom = 0;
  double width() const { return right > left ? right - left : left - right; }
  double height() const { return bottom > top ? bottom - top : top - bottom; }
};

// Pixel rectangle of the requested frame inside an image of w x h pixels
// that covers the scanned frame. Empty (all zero) when the scanned frame is
// empty, so callers leave the image whole.
struct PixelRect {
  std::int32_t x = 0, y = 0, width = 0, height = 0;
  bool empty() const { return width <= 0 || height <= 0; }
};
PixelRect CutRect(const Frame& requested, const Frame& scanned, std::int32_t w, std::int32_t h);

// How a scanner lays out its data.
enum class Format { Gray, Rgb };
struct FrameLayout {
  Format format = Format::Gray;
  int depth = 8;  // 1, 8 or 16 bits per sample
  std::int32_t pixelsPerLine = 0;
  std::int32_t bytesPerLine = 0;
  std::int32_t lines = 0;
};

// One scanned page: 1-bit (a set bit is black, the leftmost pixel the high
// bit) or 8-bit grey (0 black); rows bottom-up on 4-byte strides, as the
// image library stores pages.
struct Page {
  std::int32_t width = 0, height = 0;
  int bitsPerPixel = 0;
  int xDpi = 0, yDpi = 0;
  std::vector<std::uint8_t> bits;
  std::int32_t stride() const { return ((bitsPerPixel * width + 31) >> 3) & ~3; }
};

// The most bytes a scanner may send for one page of the layout: its lines
// when the layout gives them, else as many lines as a page may have; never
// more than a fixed ceiling, and 0 for a layout without a line length.
std::int64_t PageByteBudget(const FrameLayout& layout);

// Repacks top-down scanner rows into page. Lines are counted from the data
// when the layout gives none; a partial last line is dropped. 16-bit samples
// keep their high byte, colour becomes grey. False, with page untouched, when
// the layout does not describe the data (depth, sizes, overflow).
bool RepackRows(const FrameLayout& layout, std::span<const std::uint8_t> data, Page* page,
                std::string* reason = nullptr);

}  // namespace qv::scan
