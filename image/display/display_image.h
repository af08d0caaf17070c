#pragma once

// The display wrapper of one page: the page in the display sense (a set bit
// is paper), a reduced copy for zooms below 100 percent, its rectangles and
// zoom, drawing onto a device context, loading and saving by page number and
// format code.

#include <cstdint>
#include <filesystem>

#include "image/image_handle.h"
#include "platform/gdi/device_context.h"

namespace qv {

class CDibImage {
 public:
  int status = 0;
  int zoom = 100;
  ImageHandle current;
  // The page reduced to the display size, only while zoom < 100.
  ImageHandle reduced;
  ImgRect displayRect;
  ImgRect sourceRect;
  std::int32_t userValue = 0;
  std::uint32_t rop = gdi::SRCCOPY;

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
  void UpdateDisplayRect();
  int SetZoom(int percent);
  // Fits the page into a window's client area, centred; the display
  // rectangle and zoom are also given back when the pointers are not null.
  int FitToWindow(const gdi::Rect& client, ImgRect* rect, int* zoomOut);
  void RebuildReduced();
  void SyncAfterLoad();
  // zoomPercent -1 draws at the display rectangle's scale and the stored
  // zoom. windowClient: the client area of the window the context belongs
  // to, null when it belongs to none (printing, bitmaps).
  int Draw(gdi::DeviceContext& dc, int zoomPercent, bool clamp, const gdi::Rect* windowClient);
  RasterImage* Page() { return current.image.get(); }
};

}  // namespace qv
