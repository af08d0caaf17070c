/*
 * Turns one-bit images into views that page analysis reads in place, without copying pixels. A
 * file is read into an image list, then each image is checked and given a view. The views point
 * into the images, so the list is kept beside them.
 */
#include "recognition/layout/page_image.h"

#include "image/image_files.h"

namespace qv::rec {

RecPageStatus RecViewRasterImage(const RasterImage& image, RecPageView& view) {
  if (image.empty()) return RecPageStatus::ShortData;
  if (image.bitCount() != 1 || image.headerU32(dibfield::kCompression) != 0 || image.paletteEntries() != 2)
    return RecPageStatus::NotBilevel;
  // A top-down bitmap has a negative height and is refused here too.
  const std::int32_t w = image.width(), h = image.height();
  if (w < 1 || h < 1 || w > kMaxPageSide || h > kMaxPageSide) return RecPageStatus::BadSize;
  PageRasterInfo info;
  info.width = w;
  info.height = h;
  info.bytesPerRow = RecBytesPerRow(w);
  info.byteSize = static_cast<std::uint32_t>(info.bytesPerRow) * static_cast<std::uint32_t>(h);
  // The bits follow the header and the two palette entries.
  const std::size_t offset = dibfield::kHeaderBytes + 2 * 4;
  // The size is compared with offset first, as the unsigned subtraction would wrap on a shorter
  // buffer.
  if (image.stride() != info.bytesPerRow || image.dib.size() < offset || image.dib.size() - offset < info.byteSize)
    return RecPageStatus::ShortData;
  // Ink is the darker palette entry.
  info.polarity = image.paletteLuma(1) < image.paletteLuma(0) ? 0 : 1;
  // Written only after every check, so a refused image leaves view as it was.
  view.info = info;
  // 11811 pixels per metre gives 300.03, cut to 300 dpi; 0 falls back to kDefaultDpi.
  view.scale = RecScaleFromPixelsPerMetre(image.headerU32(dibfield::kXPelsPerMeter));
  view.bits = std::span<const std::uint8_t>(image.dib.data() + offset, info.byteSize);
  return RecPageStatus::Ok;
}

bool RecReadPageFile(const std::filesystem::path& path, RecPageFile& out, int dpi) {
  std::uint16_t code = 0;
  std::string lost;
  const bool read = RecViewPageList(ImgReadFile(path, false, &code, nullptr, &lost), out, dpi);
  // Set after the call, which clears out.lost.
  out.lost = std::move(lost);
  return read;
}

bool RecViewPageList(RasterImageListPtr images, RecPageFile& out, int dpi) {
  out.pages.clear();
  out.lost.clear();
  out.images = std::move(images);
  if (!out.images || out.images->count() < 1) return false;
  for (int i = 0; i < out.images->count(); ++i) {
    const RasterImage* image = out.images->get(i);
    RecPageView view;
    // One refused page fails the whole list; views of earlier pages stay in out.pages.
    if (!image || RecViewRasterImage(*image, view) != RecPageStatus::Ok) return false;
    if (dpi) view.scale = RecScaleFromDpi(dpi);
    out.pages.push_back(view);
  }
  return true;
}

}  // namespace qv::rec
