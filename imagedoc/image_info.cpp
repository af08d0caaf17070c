/*
 * Turns the header of a page and the path of its file into the texts of the Image Info dialog, and
 * checks and sets the page's resolution. The header holds pixels per metre, so the dpi figures and
 * the range check go through DpiOf, which rounds to whole dpi. ApplyCorrectedResolution is the one
 * function here that changes the page.
 */
#include "imagedoc/image_info.h"

#include <cctype>
#include <cstdio>

#include "imagedoc/length_units.h"

namespace qv {

namespace {

constexpr int kMmPerMetre = 1000;
constexpr int kRecognitionMinDpi = 100, kRecognitionMaxDpi = 1200;
constexpr const char* kNoValue = "-";

int DpiOf(std::uint32_t pelsPerMetre) {
  // Adding a half rounds to nearest: 11811 pixels per metre is 299.9994 dpi and gives 300, where
  // the bare cast would give 299.
  return static_cast<int>(AppConvertLength(pelsPerMetre, kUnitInches, kUnitMetres) + 0.5);
}

std::string Number(long long v) { return std::to_string(v); }

}  // namespace

ImageFileInfo SplitImagePath(const std::string& path, int page) {
  ImageFileInfo info;
  info.page = page;
  const std::size_t slash = path.find_last_of("/\\");
  if (slash == std::string::npos) {
    info.title = path;
  } else {
    info.folder = path.substr(0, slash);
    info.title = path.substr(slash + 1);
  }
  const std::size_t dot = info.title.find_last_of('.');
  // A dot in first place starts no extension, so ".tif" stays a title without a type, while
  // "a.b.tif" gives title "a.b" and type "TIF".
  if (dot != std::string::npos && dot > 0) {
    info.type = info.title.substr(dot + 1);
    for (char& c : info.type) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    info.title.resize(dot);
  }
  return info;
}

ImageFigures ImageInfoFigures(const RasterImage& page, int unit, int bitsPerPixel) {
  ImageFigures f;
  if (page.empty()) return f;
  const std::int64_t w = page.width(), h = page.height();
  const std::uint32_t px = page.headerU32(dibfield::kXPelsPerMeter), py = page.headerU32(dibfield::kYPelsPerMeter);
  const int xdpi = DpiOf(px), ydpi = DpiOf(py);
  f.bitsPerPixel = bitsPerPixel != 0 ? bitsPerPixel : page.bitCount();
  f.xResolution = Number(xdpi);
  f.yResolution = Number(ydpi);
  switch (unit) {
    case 1: {
      // Works from the rounded dpi: 2550 pixels at 300 dpi give 8.5, and fewer than 20 pixels per
      // metre round to 0 dpi and show the dash.
      auto inches = [](std::int64_t n, int dpi) {
        if (dpi == 0) return std::string(kNoValue);
        char text[32];
        std::snprintf(text, sizeof text, "%.1f", double(n) / dpi);
        return std::string(text);
      };
      f.width = inches(w, xdpi);
      f.height = inches(h, ydpi);
      f.sizeUnit = kStrInches;
      break;
    }
    case 2: {
      auto mm = [](std::int64_t n, std::uint32_t ppm) {
        // Divides by the unrounded resolution: 2480 pixels at 11811 per metre are 209.97 mm, shown
        // as 210.
        return ppm == 0 ? std::string(kNoValue) : Number(static_cast<long long>(double(n) / ppm * kMmPerMetre + 0.5));
      };
      f.width = mm(w, px);
      f.height = mm(h, py);
      f.xResolution = Number((std::int64_t{px} + kMmPerMetre / 2) / kMmPerMetre);
      f.yResolution = Number((std::int64_t{py} + kMmPerMetre / 2) / kMmPerMetre);
      f.sizeUnit = kStrMm;
      f.resolutionUnit = kStrDpmm;
      break;
    }
    default:
      f.width = Number(w);
      f.height = Number(h);
      break;
  }
  return f;
}

bool ResolutionAcceptable(int dpi) { return dpi >= kMinCorrectedDpi && dpi <= kMaxCorrectedDpi; }

bool ResolutionNeedsCorrection(const RasterImage& page) {
  auto outside = [](int dpi) { return dpi < kRecognitionMinDpi || dpi > kRecognitionMaxDpi; };
  return outside(DpiOf(page.headerU32(dibfield::kXPelsPerMeter))) ||
         outside(DpiOf(page.headerU32(dibfield::kYPelsPerMeter)));
}

void ApplyCorrectedResolution(RasterImage* page, int xDpi, int yDpi) {
  if (!page || page->empty() || !ResolutionAcceptable(xDpi) || !ResolutionAcceptable(yDpi)) return;
  // The cast drops a fraction of a pixel per metre, less than 0.03 dpi, which the rounding in
  // DpiOf absorbs when the value is read back.
  page->setHeaderU32(dibfield::kXPelsPerMeter, static_cast<std::uint32_t>(xDpi * kInchesPerMetre));
  page->setHeaderU32(dibfield::kYPelsPerMeter, static_cast<std::uint32_t>(yDpi * kInchesPerMetre));
}

}  // namespace qv
