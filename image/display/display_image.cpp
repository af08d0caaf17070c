/*
 * Keeps one page ready for display and moves it between files and memory. Pages in memory have the
 * opposite bit sense to those in files, so loading turns the page and saving turns a copy back. A
 * load picks one page out of the file's list, sets the rectangles from it and only then derives
 * the reduced copy, which depends on them. GetImageInfo is const and returns its result without
 * recording it in status.
 */
#include "image/display/display_image.h"

#include <fstream>

#include "image/image_files.h"
#include "image/image_geometry.h"

namespace qv {

int CDibImage::FreeImages() {
  current.image.reset();
  reduced.image.reset();
  return status = kImgOk;
}

// Keeps both top left corners and moves only the far edges. Division cuts off: 33 pixels at 50
// percent give 16. Without a page the rectangles stay as they were.
void CDibImage::UpdateDisplayRect() {
  if (!ImgHandleIsValid(&current)) return;
  const std::int32_t w = current.image->width(), h = current.image->height();
  sourceRect.right = sourceRect.left + w;
  sourceRect.bottom = sourceRect.top + h;
  displayRect.right = displayRect.left + w * zoom / 100;
  displayRect.bottom = displayRect.top + h * zoom / 100;
}

int CDibImage::LoadPageFile(const std::filesystem::path* path, int page, bool confirm) {
  status = kImgNoImage;
  if (!path) {
    RebuildReduced();
    return status;
  }
  // Tried before FreeImages, so that a path that cannot be opened does not cost the page on
  // display.
  if (!std::ifstream(*path, std::ios::binary)) return status;
  FreeImages();
  RasterImageListPtr list = ImgReadFile(*path, confirm, nullptr);
  if (!list) return status = kImgFileUnreadable;
  if (page < 1 || page > list->count()) return status = kImgPageNotInFile;
  // Pages count from 1. The chosen one is moved out, and the others go with the list.
  current.image = std::move(list->items()[static_cast<std::size_t>(page - 1)]);
  SyncAfterLoad();
  RebuildReduced();
  return status = kImgOk;
}

int CDibImage::SaveToFile(const std::filesystem::path& path, int format, int append) {
  if (!ImgHandleIsValid(&current)) return status = kImgNoImage;
  // A library-sense copy; the page on screen stays as it is.
  RasterImagePtr page = ImgAllocEmpty();
  if (!page || ImgCopy(page.get(), current.image.get()) != kImgOk) return status = kImgNoImage;
  ImgInvert(page.get());
  if (append > 0) {
    // If the file cannot be read, for instance because it does not exist yet, control falls
    // through to the single-page write below.
    if (RasterImageListPtr pages = ImgReadFileAsIs(path, nullptr)) {
      if (ImgAddToList(pages.get(), std::move(page)) != kImgOk) return status = kImgNoImage;
      return status = ImgWriteFile(path, *pages, format) == kImgOk ? kImgOk : kImgNoImage;
    }
  }
  return status = ImgWriteImage(path, *page, format) == kImgOk ? kImgOk : kImgNoImage;
}

int CDibImage::CreateBlank(std::int32_t width, std::int32_t height, int bitsPerPixel) {
  if (bitsPerPixel != 1) return status = kImgNoImage;
  FreeImages();
  // ImgCreate takes the height first.
  current.image = ImgCreate(height, width);
  if (!current.image) return status = kImgNoImage;
  ImgHandleToDisplaySense(&current, nullptr);
  sourceRect = displayRect = {0, 0, width, height};
  zoom = 100;
  return status = kImgOk;
}

// The old page is replaced only once the copy has succeeded. Rectangles and zoom are not touched,
// so the caller follows with UpdateDisplayRect when the size may differ.
int CDibImage::SetImageFrom(const ImageHandle& handle) {
  if (!ImgHandleIsValid(&handle)) return status = kImgNoImage;
  RasterImagePtr copy = ImgAllocEmpty();
  if (!copy || ImgCopy(copy.get(), handle.image.get()) != kImgOk) return status = kImgNoImage;
  current.image = std::move(copy);
  reduced.image.reset();
  return status = kImgOk;
}

int CDibImage::GetImageInfo(std::int32_t* width, std::int32_t* height, int* bitsPerPixel) const {
  if (!ImgHandleIsValid(&current)) return kImgNoImage;
  if (width) *width = current.image->width();
  if (height) *height = current.image->height();
  if (bitsPerPixel) *bitsPerPixel = current.image->bitCount();
  return kImgOk;
}

}  // namespace qv
