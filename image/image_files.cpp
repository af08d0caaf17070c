// Format choice, paths and saving for the image files.

#include "image/image_files.h"

#include <mutex>

#include "image/tiff_stream.h"
#include "platform/core/file.h"

namespace qv {

namespace {

std::mutex g_askerMutex;
ImgThresholdAsker g_asker;

RasterImageListPtr ReadPath(const std::filesystem::path& path, bool convert, bool confirm, std::uint16_t* code,
                            bool tiffOnly) {
  std::vector<std::uint8_t> bytes;
  try {
    bytes = ReadWholeFile(path);
  } catch (const std::exception&) {
    return nullptr;
  }
  if (tiffOnly) return ImgReadTiffBytes(bytes, convert, confirm, nullptr);
  return ImgReadBytes(bytes, convert, confirm, code);
}

int SaveBytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes, int failure) {
  try {
    WriteWholeFileAtomic(path, bytes.data(), bytes.size());
    return kImgOk;
  } catch (const std::exception&) {
    return failure;
  }
}

int WriteTiff(const std::filesystem::path& path, std::span<const RasterImage* const> pages, int compression) {
  std::vector<std::uint8_t> bytes;
  int rc = ImgEncodeTiff(pages, compression, &bytes);
  if (rc != kImgOk) return rc;
  return SaveBytes(path, bytes, kImgNoImage);
}

}  // namespace

void ImgSetThresholdAsker(ImgThresholdAsker asker) {
  std::lock_guard<std::mutex> lock(g_askerMutex);
  g_asker = std::move(asker);
}

int ImgAskThreshold(int proposed) {
  ImgThresholdAsker asker;
  {
    std::lock_guard<std::mutex> lock(g_askerMutex);
    asker = g_asker;
  }
  return asker ? asker(proposed) : proposed;
}

RasterImageListPtr ImgReadBytes(std::span<const std::uint8_t> data, bool convert, bool confirm,
                                std::uint16_t* code) {
  if (code) *code = 0;
  if (RasterImageListPtr bmp = ImgReadBmpBytes(data, code, convert)) return bmp;
  if (code && *code == kBmpCompressedStatus) return nullptr;
  return ImgReadTiffBytes(data, convert, confirm, code);
}

RasterImageListPtr ImgReadFile(const std::filesystem::path& path, bool confirm, std::uint16_t* code) {
  return ReadPath(path, true, confirm, code, false);
}

RasterImageListPtr ImgReadFileAsIs(const std::filesystem::path& path, std::uint16_t* code) {
  return ReadPath(path, false, false, code, false);
}

RasterImageListPtr ImgReadTiffPages(const std::filesystem::path& path, bool confirm) {
  return ReadPath(path, true, confirm, nullptr, true);
}

int ImgCountFilePages(const std::filesystem::path& path, int* count) {
  std::uint16_t code = 0;
  RasterImageListPtr list = ImgReadFile(path, false, &code);
  *count = list ? list->count() : 0;
  if (code == kBmpCompressedStatus) return kImgCompressedBitmap;
  return list ? kImgOk : kImgNoImage;
}

int ImgWriteFile(const std::filesystem::path& path, const RasterImageList& list, int format) {
  ImgSetSoftwareText("PIXOR");
  int compression;
  switch (format) {
    case 1:
    case 40: compression = kTiffCompressionNone; break;
    case 4:
    case 262184: compression = kTiffCompressionG4; break;
    case 32773:
    case 65576: compression = kTiffCompressionPackBits; break;
    case kImgFormatBmp: return ImgWriteBmp(path, list);
    default: return kImgTypeNotSupported;
  }
  std::vector<const RasterImage*> pages;
  for (int i = 0; i < list.count(); ++i) pages.push_back(list.get(i));
  return WriteTiff(path, pages, compression);
}

int ImgWriteImage(const std::filesystem::path& path, const RasterImage& image, int format) {
  ImgSetSoftwareText("PIXOR");
  const RasterImage* pages[] = {&image};
  return WriteTiff(path, pages, format == kImgFormatTiffNone ? kTiffCompressionNone : kTiffCompressionG4);
}

int ImgSaveImageArray(const std::filesystem::path& path, std::span<const RasterImage* const> images, int format) {
  RasterImageListPtr list = ImgListCreate();
  if (!list) return kImgNoImage;
  for (const RasterImage* image : images) {
    RasterImagePtr copy = ImgAllocEmpty();
    if (!copy) return kImgNoImage;
    int rc = ImgCopy(copy.get(), image);
    if (rc != kImgOk) return rc;
    if (ImgAddToList(list.get(), std::move(copy)) != kImgOk) return kImgNoImage;
  }
  return ImgWriteFile(path, *list, format);
}

int ImgWriteBmp(const std::filesystem::path& path, const RasterImageList& list) {
  if (list.count() == 0 || list.get(0)->empty()) return kImgWriteFailed;
  return SaveBytes(path, ImgEncodeBmp(*list.get(0)), kImgWriteFailed);
}

}  // namespace qv
