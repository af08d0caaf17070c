#pragma once

// Scanned pages as files: multi-page TIFF through libtiff (bi-level and
// 256-grey pages; uncompressed, PackBits or CCITT Group 4) and single-page
// Windows BMP. Readers take bytes, the path functions are thin wrappers;
// writers build the whole file in memory and save it through a temporary
// file beside the target, so a failed save leaves the old file whole.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "image/raster_image.h"

namespace qv {

// Format codes of the writers.
enum : int {
  kImgFormatTiffNone = 40,
  kImgFormatTiffG4 = 4,
  kImgFormatTiffPackBits = 32773,
  kImgFormatBmp = 1024,
};
constexpr std::uint16_t kBmpCompressedStatus = 1025;

// libtiff compression numbers used when saving.
enum : int { kTiffCompressionNone = 1, kTiffCompressionG4 = 4, kTiffCompressionPackBits = 32773 };

// Asked for the threshold of a grey page when a read is told to confirm it:
// gets the automatic value, returns the one to use. The image dialogs install
// it; without one the automatic value stands.
using ImgThresholdAsker = std::function<int(int proposed)>;
void ImgSetThresholdAsker(ImgThresholdAsker asker);

// Starts the reason of a file that ends before what it declares.
constexpr std::string_view kImgTruncated = "the file is truncated";

// Reading. code receives the BMP status (kBmpCompressedStatus for a
// compressed bitmap) or the Compression tag of a TIFF's first page; reason,
// when given, why a read failed (the system's error text for a file that
// cannot be read). A file is judged by its first bytes and the sizes they
// claim before more of it is read. A multi-page file damaged or truncated
// after its first page gives the whole pages before the damage; lost, when
// given, then says what is missing (else it is left empty).
// Whether a file name names a scanned page file (.tif, .tiff or .bmp, in
// any case).
bool ImgIsPageFileName(const std::filesystem::path& path);

RasterImageListPtr ImgReadFile(const std::filesystem::path& path, bool confirm, std::uint16_t* code,
                               std::string* reason = nullptr, std::string* lost = nullptr);
RasterImageListPtr ImgReadFileAsIs(const std::filesystem::path& path, std::uint16_t* code,
                                   std::string* reason = nullptr, std::string* lost = nullptr);
RasterImageListPtr ImgReadTiffPages(const std::filesystem::path& path, bool confirm);
int ImgCountFilePages(const std::filesystem::path& path, int* count);

// The same on bytes in memory. convert: every page to bi-level.
RasterImageListPtr ImgReadBytes(std::span<const std::uint8_t> data, bool convert, bool confirm, std::uint16_t* code);
RasterImageListPtr ImgReadTiffBytes(std::span<const std::uint8_t> data, bool convert, bool confirm,
                                    std::uint16_t* compression);
RasterImageListPtr ImgReadBmpBytes(std::span<const std::uint8_t> data, std::uint16_t* status, bool convert);

// Writing. Results: 0, or the first error met (-1 file not written, -2 BMP
// not written, -4 format or image type not supported, -5 libtiff error);
// reason, when given, says what failed and why.
int ImgWriteFile(const std::filesystem::path& path, const RasterImageList& list, int format,
                 std::string* reason = nullptr);
int ImgWriteImage(const std::filesystem::path& path, const RasterImage& image, int format);
int ImgSaveImageArray(const std::filesystem::path& path, std::span<const RasterImage* const> images, int format,
                      std::string* reason = nullptr);
int ImgWriteBmp(const std::filesystem::path& path, const RasterImageList& list, std::string* reason = nullptr);
void ImgSetSoftwareText(std::string_view text);

// The bytes of a TIFF file of these pages with one compression.
int ImgEncodeTiff(std::span<const RasterImage* const> pages, int compression, std::vector<std::uint8_t>* out);
std::vector<std::uint8_t> ImgEncodeBmp(const RasterImage& image);

}  // namespace qv
