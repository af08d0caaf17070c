// TIFF pages through libtiff, on memory streams. libtiff reports errors to
// handlers installed per open file (not process-wide), which mark the file
// failed; every call's result is checked and a failed file gives -5.

#include <tiffio.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>

#include "image/image_files.h"
#include "image/paper_level.h"
#include "image/tiff_stream.h"

namespace qv {

namespace {

// Guards g_software, which one thread may set while another is encoding a page.
std::mutex g_softwareMutex;
std::string g_software = "PIXOR";

// Returns a copy, so the lock is not held while libtiff uses the text.
std::string SoftwareText() {
  std::lock_guard<std::mutex> lock(g_softwareMutex);
  return g_software;
}

// Gives the 19 characters that the TIFF DateTime tag prescribes, in local time, with colons in the
// date as well.
std::string DateText() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d:%02d:%02d %02d:%02d:%02d", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                local.tm_hour, local.tm_min, local.tm_sec);
  return buf;
}

// A tag value fit to compute with, or 0; plausibility is judged after the
// unit is applied.
double SaneResolution(float v) {
  // The value comes straight from the file and may be NaN, infinite or negative. Those become 0,
  // the same as a missing tag, because the caller starts its values at 0.
  const double d = v;
  return std::isfinite(d) && d > 0 && d < 1e9 ? d : 0.0;
}

}  // namespace

void ImgSetSoftwareText(std::string_view text) {
  std::lock_guard<std::mutex> lock(g_softwareMutex);
  g_software.assign(text.substr(0, 256));
}

// Reads the page of the file's current directory. Tags are checked before any pixel memory is
// taken, and the rows go into a local page that image takes over only at the end, so a failure
// leaves image as it was. why is filled only for refusals decided here; for libtiff's own errors
// the caller turns to file.firstError().
int LoadTIFF(TiffFile& file, RasterImage* image, std::string* why) {
  auto refuse = [why](int rc, std::string text) {
    if (why) *why = std::move(text);
    return rc;
  };
  TIFF* tif = file.tif();
  std::uint32_t width = 0, height = 0;
  std::uint16_t photometric = PHOTOMETRIC_MINISWHITE, bps = 1, spp = 1, orientation = ORIENTATION_TOPLEFT;
  if (!TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width) || !TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height) ||
      file.failed())
    return kImgTiffError;
  // Remembered separately because photometric starts as white-is-zero: a grey page without the tag
  // must not be inverted on the strength of that starting value.
  const bool photometricGiven = TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric) != 0;
  if (!TIFFGetField(tif, TIFFTAG_BITSPERSAMPLE, &bps)) bps = 1;
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &spp);
  if ((bps != 1 && bps != 8) || spp != 1) {
    ImgLog("LoadTIFF", 1, "Bi-level and 256-grey images only\n");
    return refuse(kImgTypeNotSupported, "it has " + std::to_string(bps) + "-bit samples, " + std::to_string(spp) +
                                            " per pixel; only bi-level and 256-grey TIFF pages can be read");
  }
  if (width == 0 || height == 0 || width > kImgMaxSide || height > kImgMaxSide) {
    ImgLog("LoadTIFF", 1, "Image size refused: %u x %u", width, height);
    return refuse(kImgTiffError, "it declares " + std::to_string(width) + " x " + std::to_string(height) +
                                     " pixels; a page is 1 to " + std::to_string(kImgMaxSide) + " pixels each way");
  }
  std::uint16_t compression = COMPRESSION_NONE;
  TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
  // Reported as unsupported, not as damage, which makes ReadTiffPages refuse the whole file
  // instead of keeping the pages before this one.
  if (!TIFFIsCODECConfigured(compression))
    return refuse(kImgTypeNotSupported, "its compression (scheme " + std::to_string(compression) + ") cannot be read");
  TIFFGetFieldDefaulted(tif, TIFFTAG_ORIENTATION, &orientation);

  float xr = 0, yr = 0;
  std::uint16_t unit = RESUNIT_INCH;
  TIFFGetField(tif, TIFFTAG_XRESOLUTION, &xr);
  TIFFGetField(tif, TIFFTAG_YRESOLUTION, &yr);
  TIFFGetFieldDefaulted(tif, TIFFTAG_RESOLUTIONUNIT, &unit);
  double x = SaneResolution(xr), y = SaneResolution(yr);
  if (unit == RESUNIT_NONE) {
    // No absolute unit: the page is taken to be 4 inches wide. Without a y
    // value there is no ratio to carry over, and x falls back below.
    const double quarter = width / 4;
    // The two values serve only as a ratio here. A page 1200 pixels wide with x and y both 1 gets
    // 1200 / 4 = 300 for each.
    x = y > 0 ? x * quarter / y : 0.0;
    y = quarter;
  } else if (unit == RESUNIT_CENTIMETER) {
    x *= 2.54;
    y *= 2.54;
  }
  // Each axis falls back to the default on its own. The cast drops the fraction, so 118 pixels per
  // centimetre, or 299.72 per inch, becomes 299.
  const int xdpi = ImgIsPlausibleDpi(x) ? static_cast<int>(x) : kImgDefaultDpi;
  const int ydpi = ImgIsPlausibleDpi(y) ? static_cast<int>(y) : kImgDefaultDpi;

  const int type = bps == 1 ? kImgBilevel : kImgGrey256;
  // Other orientations are logged and then read as if the first row were the top one.
  if (orientation != ORIENTATION_TOPLEFT && orientation != ORIENTATION_BOTLEFT)
    ImgLog("LoadTiff", 2, "Orientation not handled: %d", orientation);
  const tmsize_t lineSize = TIFFScanlineSize(tif);
  const std::size_t rowBytes = (static_cast<std::size_t>(width) * bps + 7) / 8;
  // The copy below takes rowBytes from the line buffer, so libtiff's line must be at least that
  // long. A bi-level row of 1001 pixels needs (1001 + 7) / 8 = 126 bytes.
  if (lineSize <= 0 || static_cast<std::size_t>(lineSize) < rowBytes) return kImgTiffError;
  std::vector<std::uint8_t> line;
  try {
    line.resize(static_cast<std::size_t>(lineSize));
  } catch (const std::bad_alloc&) {
    return kImgNoImage;
  }
  // The first row is read before the page is made: a file whose data ends
  // early (the size it declares may be the largest allowed) costs no page.
  if (TIFFReadScanline(tif, line.data(), 0, 0) < 0 || file.failed()) return kImgTiffError;
  RasterImage page;
  int rc = ImgInit(&page, static_cast<std::int32_t>(height), static_cast<std::int32_t>(width), type);
  if (rc != kImgOk) return rc;
  ImgSetXDpi(&page, xdpi);
  ImgSetYDpi(&page, ydpi);
  for (std::uint32_t i = 0; i < height; ++i) {
    // Row 0 is already in the buffer from the read above. The rest are asked for in file order, as
    // compressed data in a strip can only be decoded forwards.
    if (i > 0 && (TIFFReadScanline(tif, line.data(), i, 0) < 0 || file.failed())) return kImgTiffError;
    // A bottom-up file of 100 rows puts its first scanline into row 99.
    const std::int32_t row =
        orientation == ORIENTATION_BOTLEFT ? static_cast<std::int32_t>(height - 1 - i) : static_cast<std::int32_t>(i);
    std::memcpy(page.row(row), line.data(), rowBytes);
  }
  // In the library's sense a set bit is ink, so a file in which 0 means black has to be turned
  // over. Without the tag the bits are kept as they are.
  if (type == kImgBilevel && photometric == PHOTOMETRIC_MINISBLACK) ImgInvert(&page);
  // A grey page stored white-is-zero would otherwise read as its negative.
  if (type == kImgGrey256 && photometricGiven && photometric == PHOTOMETRIC_MINISWHITE) ImgInvert(&page);
  ImgTakeOver(image, std::move(page));
  return kImgOk;
}

// Starts at the directory the file stands on and alternates LoadTIFF and NextImage until the chain
// ends. Failures fall into two kinds: damage keeps the pages already read, while an unsupported
// page, lack of memory or an exceeded budget gives null even when earlier pages were good.
RasterImageListPtr ReadTiffPages(TiffFile& file, bool convert, bool confirm, std::uint16_t* compression,
                                 std::string* reason, std::string* lost) {
  auto fail = [&](std::string why) -> RasterImageListPtr {
    if (reason) *reason = std::move(why);
    return nullptr;
  };
  // This is the scheme of the first page only; later pages may use another.
  if (compression) {
    std::uint16_t c = COMPRESSION_NONE;
    TIFFGetFieldDefaulted(file.tif(), TIFFTAG_COMPRESSION, &c);
    *compression = c;
  }
  RasterImageListPtr list = ImgListCreate();
  if (!list) return fail("out of memory");
  // What went wrong at page `page` (1-based): the pages before it stay.
  auto damaged = [&](int page, const std::string& why) -> RasterImageListPtr {
    const std::string at = "page " + std::to_string(page);
    std::string text = file.m_pastEnd ? std::string(kImgTruncated) + " or damaged: " + at + " runs past its end"
                                      : at + " is damaged (" + (why.empty() ? "unreadable" : why) + ")";
    // Without one whole page there is nothing to keep, so damage to the first page is a plain
    // failure.
    if (list->count() == 0) return fail(std::move(text));
    if (lost) *lost = text + "; it and any pages after it were not read";
    return std::move(list);
  };
  // Compressed pages can unpack to far more than the file holds. The limit for all pages together
  // grows with the input size, but never drops below kImgMaxPixelBytes, so small files still have
  // room.
  const std::uint64_t budget = std::max(kImgMaxPixelBytes, file.InputSize() * kImgMaxExpansion);
  std::uint64_t kept = 0;
  for (int number = 1;; ++number) {
    RasterImagePtr page = ImgAllocEmpty();
    if (!page) return fail("out of memory");
    std::string why;
    const int rc = LoadTIFF(file, page.get(), &why);
    if (rc == kImgTypeNotSupported) return fail("page " + std::to_string(number) + " cannot be read: " + why);
    if (rc != kImgOk) return damaged(number, why.empty() ? file.firstError() : why);
    if (convert) {
      const int type = ImgGetType(page.get());
      if (type == kImgGrey256) {
        RasterImage evened;
        if (ImgEvenPaper(&evened, page.get()) != kImgOk) return fail("out of memory");
        // The cut is measured on the evened page and must be applied to that same page, since
        // evening changes the grey levels. With confirm set, the answer of ImgAskThreshold
        // replaces the measured value.
        int t = ImgInkCut(&evened);
        if (confirm) t = ImgAskThreshold(t);
        RasterImagePtr bilevel = ImgAllocEmpty();
        if (!bilevel || ImgThreshold(bilevel.get(), &evened, t) != kImgOk) return fail("out of memory");
        page = std::move(bilevel);
      } else if (type != kImgBilevel) {
        return fail("only bi-level and 256-grey TIFF pages can be read");
      }
    }
    // Counted after conversion, so a grey page made bi-level is charged for what is kept and not
    // for what was decoded.
    kept += page->pixelBytes();
    if (kept > budget) {
      ImgLog("LoadTIFF", 1, "Pages too large for the size of the file");
      return fail("the pages would take far more memory than a file of this size can hold");
    }
    if (ImgAddToList(list.get(), std::move(page)) != kImgOk) return fail("out of memory");
    const int next = file.NextImage();
    if (next == 0) break;
    // The error arose while moving on from this page, so the page named as damaged is the next
    // one.
    if (next != 1) return damaged(number + 1, file.firstError());
  }
  // libtiff passes over some tags it cannot read; the pages stand, but the
  // file is not whole.
  if (file.m_pastEnd && lost)
    *lost = std::string(kImgTruncated) + " or damaged: some of what its pages point to lies past its end";
  return list;
}

// The bytes are borrowed for the length of the call. Null stands for any failure, and damage after
// the first page simply gives a shorter list.
RasterImageListPtr ImgReadTiffBytes(std::span<const std::uint8_t> data, bool convert, bool confirm,
                                    std::uint16_t* compression) {
  TiffFile file;
  if (!file.OpenRead(data)) return nullptr;
  return ReadTiffPages(file, convert, confirm, compression, nullptr);
}

// Fills libtiff's current directory with one page. The tags must be set before the first scanline,
// because libtiff fixes the layout when writing starts. The caller then finishes the page with
// TIFFWriteDirectory.
int CompressTIFF(const RasterImage& image, TIFF* tif, int compression) {
  const int type = ImgGetType(&image);
  if (type != kImgBilevel && type != kImgGrey256) {
    ImgLog("CompressTIFF", 1, "Image type not handled");
    return kImgTypeNotSupported;
  }
  const std::uint32_t w = static_cast<std::uint32_t>(image.width());
  const std::uint32_t h = static_cast<std::uint32_t>(image.height());
  const std::string date = DateText();
  const std::string software = SoftwareText();
  // TIFFSetField takes variable arguments, so the compiler converts nothing: each value must
  // already have the type libtiff reads for that tag, hence the casts here and below.
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, w);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, h);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, static_cast<std::uint16_t>(compression));
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, static_cast<std::uint16_t>(PLANARCONFIG_CONTIG));
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, static_cast<std::uint16_t>(1));
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, static_cast<std::uint16_t>(type == kImgBilevel ? 1 : 8));
  // These two choices match the library's own pixel sense, so rows are written without inversion
  // and LoadTIFF reads them back unchanged.
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC,
               static_cast<std::uint16_t>(type == kImgBilevel ? PHOTOMETRIC_MINISWHITE : PHOTOMETRIC_MINISBLACK));
  // The whole page forms a single strip.
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, h);
  TIFFSetField(tif, TIFFTAG_DATETIME, date.c_str());
  TIFFSetField(tif, TIFFTAG_SOFTWARE, software.c_str());
  const int xdpi = ImgGetXDpi(&image), ydpi = ImgGetYDpi(&image);
  // A resolution is written only when both axes are known; otherwise the tags are left out.
  if (xdpi != 0 && ydpi != 0) {
    TIFFSetField(tif, TIFFTAG_XRESOLUTION, static_cast<double>(xdpi));
    TIFFSetField(tif, TIFFTAG_YRESOLUTION, static_cast<double>(ydpi));
    // Inch is what readers assume without the tag; saying it keeps tools from
    // calling the values unitless.
    TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, static_cast<std::uint16_t>(RESUNIT_INCH));
  }
  const std::size_t rowBytes = (static_cast<std::size_t>(w) * image.bitCount() + 7) / 8;
  std::vector<std::uint8_t> line(rowBytes);
  for (std::uint32_t y = 0; y < h; ++y) {
    // libtiff's codecs may scribble on the buffer they are given.
    const std::uint8_t* r = image.row(static_cast<std::int32_t>(y));
    std::copy(r, r + rowBytes, line.begin());
    if (TIFFWriteScanline(tif, line.data(), y, 0) < 0) return kImgTiffError;
  }
  return kImgOk;
}

// Writes each page as a directory of one in-memory file. out is assigned only after everything has
// succeeded; on an early return the destructor closes the handle and the partial bytes are
// dropped.
int ImgEncodeTiff(std::span<const RasterImage* const> pages, int compression, std::vector<std::uint8_t>* out) {
  if (pages.empty()) return kImgNoImage;
  TiffFile file;
  if (!file.OpenWrite()) return kImgNoImage;
  for (const RasterImage* page : pages) {
    if (!page || page->empty()) return kImgNoImage;
    int rc = CompressTIFF(*page, file.tif(), compression);
    if (rc != kImgOk) return rc;
    // CompressTIFF does not look at the results of TIFFSetField; an error reported there has
    // marked the file as failed and is caught here.
    if (file.failed() || !TIFFWriteDirectory(file.tif())) return kImgTiffError;
  }
  // Closing flushes what libtiff still holds, so it has to come before the bytes are taken.
  if (!file.Close()) return kImgTiffError;
  *out = file.TakeWritten();
  return kImgOk;
}

}  // namespace qv
