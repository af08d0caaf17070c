// imgtool info FILE
// imgtool convert IN OUT [--compress g4|packbits|none]   (OUT ending .bmp: a bitmap)
// imgtool rotate IN OUT DEGREES                          (counter-clockwise)
// imgtool skew FILE                                      (also: deskew-estimate)

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "image/image_files.h"
#include "image/image_geometry.h"
#include "image/skew_estimate.h"
#include "platform/core/file.h"

namespace {

using namespace qv;

const char* TypeName(int type) {
  switch (type) {
    case kImgBilevel:
      return "bi-level";
    case kImgGrey256:
      return "256 grey";
    case kImgRgb:
      return "RGB";
    case kImgPalette256:
      return "256 colours";
    case kImgGrey16:
      return "16 grey";
    default:
      return "unknown";
  }
}

// Answers 2 so that a caller can return it directly as the exit code, which keeps a wrong command
// line apart from the 1 of a failed or partial read.
int Usage() {
  std::fprintf(stderr,
               "usage: imgtool info FILE\n"
               "       imgtool convert IN OUT [--compress g4|packbits|none]\n"
               "       imgtool rotate IN OUT DEGREES\n"
               "       imgtool skew FILE\n");
  return 2;
}

// A file read only in part: the command goes on with its whole pages and
// the tool exits with 1.
constexpr int kExitPartRead = 1;

// Reads once; a failure, or pages lost to damage, is said once with its
// cause. *partial: whether pages were lost.
RasterImageListPtr Read(const char* path, bool convert, bool* partial, std::uint16_t* code = nullptr) {
  std::string reason, lost;
  // Only Skew asks for the converting read; the other commands take the pages as the file holds
  // them, so that Info can tell their stored type and Write can choose a format by it.
  RasterImageListPtr list =
      convert ? ImgReadFile(path, false, code, &reason, &lost) : ImgReadFileAsIs(path, code, &reason, &lost);
  // On failure the list is null and *partial false, so callers test the list first and look at
  // *partial only after their work is done.
  if (!list) std::fprintf(stderr, "imgtool: cannot read %s: %s\n", path, reason.c_str());
  *partial = list && !lost.empty();
  if (*partial) std::fprintf(stderr, "imgtool: %s: %d whole page(s) read, but %s\n", path, list->count(), lost.c_str());
  return list;
}

// The name must have something before the ending, and only the all-lower and all-upper spellings
// match: "a.Bmp" is written as TIFF.
bool IsBmp(const std::string& path) { return path.size() > 4 && (path.ends_with(".bmp") || path.ends_with(".BMP")); }

// The name of OUT comes first: with a bitmap ending, compress is not looked at. Otherwise a named
// compression decides, and with none named the pages do.
int Write(const char* path, const RasterImageList& list, const char* compress) {
  int format = kImgFormatTiffG4;
  if (IsBmp(path)) {
    format = kImgFormatBmp;
  } else if (compress) {
    if (!std::strcmp(compress, "packbits")) format = kImgFormatTiffPackBits;
    else if (!std::strcmp(compress, "none")) format = kImgFormatTiffNone;
    else if (std::strcmp(compress, "g4")) return Usage();
  } else {
    // One format serves the whole file, so a single grey or colour page among bi-level ones moves
    // every page to PackBits.
    for (int i = 0; i < list.count(); ++i)
      if (ImgGetType(list.get(i)) != kImgBilevel) format = kImgFormatTiffPackBits;  // G4 holds bi-level only
  }
  std::string reason;
  const int rc = ImgWriteFile(path, list, format, &reason);
  if (rc != kImgOk) std::fprintf(stderr, "imgtool: cannot write %s: %s\n", path, reason.c_str());
  return rc == kImgOk ? 0 : 1;
}

int Info(const char* path) {
  std::uint16_t code = 0;
  bool partial = false;
  RasterImageListPtr list = Read(path, false, &partial, &code);
  if (!list) return 1;
  std::printf("%s: %d page(s), compression %u\n", path, list->count(), code);
  for (int i = 0; i < list->count(); ++i) {
    const RasterImage* p = list->get(i);
    std::printf("  page %d: %d x %d, %s, %d x %d dpi\n", i + 1, p->width(), p->height(), TypeName(ImgGetType(p)),
                ImgGetXDpi(p), ImgGetYDpi(p));
  }
  return partial ? kExitPartRead : 0;
}

int Rotate(const char* in, const char* out, const char* degrees) {
  char* end = nullptr;
  const double angle = std::strtod(degrees, &end);
  // The whole argument must be a number: "1.5x" stops strtod at the x and ends in the usage text
  // before any file is read.
  if (!end || *end) return Usage();
  bool partial = false;
  RasterImageListPtr list = Read(in, false, &partial);
  if (!list) return 1;
  // Turned pages gather in a list of their own and are written after the loop, so a page that
  // fails to rotate ends the command before OUT is written.
  RasterImageListPtr turned = ImgListCreate();
  for (int i = 0; i < list->count(); ++i) {
    RasterImagePtr page = ImgAllocEmpty();
    const int rc = ImgRotateInto(page.get(), list->get(i), angle);
    if (rc != kImgOk) {
      std::fprintf(stderr, "imgtool: page %d cannot be rotated (%d)\n", i + 1, rc);
      return 1;
    }
    ImgAddToList(turned.get(), std::move(page));
  }
  const int rc = Write(out, *turned, nullptr);
  // A failed write keeps its own code; lost pages only turn a success into 1.
  return rc == 0 && partial ? kExitPartRead : rc;
}

int Skew(const char* path) {
  bool partial = false;
  RasterImageListPtr list = Read(path, true, &partial);
  if (!list) return 1;
  for (int i = 0; i < list->count(); ++i) {
    // Takes the page out of the list, whose slot must not be used again; each index is visited
    // once.
    ImageHandle page{std::move(list->items()[static_cast<std::size_t>(i)])};
    ImgHandleToDisplaySense(&page, nullptr);
    DpiPoint dpi;
    ImgHandleReadDpi(&dpi, &page);
    int spacing = 0;
    const double angle = ScanEstimateSkew(&page, true, &spacing, dpi.x);
    std::printf("page %d: skew %+.3f degrees, staff-line spacing %d px at %d dpi", i + 1, angle, spacing, dpi.x);
    // spacing starts at 0 and stays there unless the estimate sets it; without a positive spacing
    // no resolution is recommended.
    if (spacing > 0) std::printf(", recommended %d dpi", ScanRecommendedDpi(spacing, dpi.x));
    std::printf("\n");
  }
  return partial ? kExitPartRead : 0;
}

}  // namespace

int main(int argc, char** argv) {
  qv::IgnoreFileSizeSignal();
  // Every command needs at least a name and a file, so argv[1] and argv[2] exist from here on.
  if (argc < 3) return Usage();
  // Failures are reported here, once and with their cause.
  ImgEchoMessages(false);
  const std::string cmd = argv[1];
  if (cmd == "info" && argc == 3) return Info(argv[2]);
  if ((cmd == "skew" || cmd == "deskew-estimate") && argc == 3) return Skew(argv[2]);
  if (cmd == "rotate" && argc == 5) return Rotate(argv[2], argv[3], argv[4]);
  // argv[4] is read only when argc is 6; "--compress" without a value makes 5 and falls through to
  // the usage text.
  if (cmd == "convert" && (argc == 4 || (argc == 6 && !std::strcmp(argv[4], "--compress")))) {
    bool partial = false;
    RasterImageListPtr list = Read(argv[2], false, &partial);
    if (!list) return 1;
    const int rc = Write(argv[3], *list, argc == 6 ? argv[5] : nullptr);
    return rc == 0 && partial ? kExitPartRead : rc;
  }
  return Usage();
}
