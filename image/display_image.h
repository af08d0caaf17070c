#pragma once

// The display wrapper of one page: the page in the display sense (a set bit
// is paper), its rectangles and zoom, loading and saving by page number and
// format code. Drawing on screen belongs to the drawing context and is not
// here.

#include <cstdint>
#include <filesystem>

#include "image/image_handle.h"

namespace qv {

class CDibImage {
 public:
  int status = 0;
  int zoom = 100;
  ImageHandle current;
  ImgRect displayRect;
  ImgRect sourceRect;
  std::int32_t userValue = 0;

  int FreeImages();
  // path null: -1. An unopenable file keeps the old page; any other failure
  // leaves the object empty (-2010 unreadable, -2006 no such page).
  int LoadPageFile(const std::filesystem::path* path, int page, bool confirm);
  // format: a code of ImgWriteFile (append > 0) or ImgWriteImage. Appending
  // keeps the file's pages as stored, grey ones included.
  int SaveToFile(const std::filesystem::path& path, int format, int append);
  int CreateBlank(std::int32_t width, std::int32_t height, int bitsPerPixel);
  int SetImageFrom(const ImageHandle& handle);
  int GetImageInfo(std::int32_t* width, std::int32_t* height, int* bitsPerPixel) const;
  int Rotate(double degrees, int mode);
  int PasteFrom(const CDibImage& other, std::int32_t x, std::int32_t y);
  void UpdateDisplayRect();
  RasterImage* Page() { return current.image.get(); }
};

}  // namespace qv
