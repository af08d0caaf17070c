#pragma once

// A libtiff handle over bytes in memory or an open file, with error and
// warning handlers of its own. Internal to the image library.

#include <tiffio.h>

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace qv {

class File;
class RasterImage;
class RasterImageList;

class TiffFile {
 public:
  TiffFile() = default;
  ~TiffFile();
  TiffFile(const TiffFile&) = delete;
  TiffFile& operator=(const TiffFile&) = delete;

  bool OpenRead(std::span<const std::uint8_t> data);
  // Reads from the file on demand, only what the directories point to.
  bool OpenRead(File& file);
  bool OpenWrite();
  // 1 when another image was read, 0 at the end, -5 on a libtiff error.
  int NextImage();
  // Writes what is pending; false when libtiff failed at any point.
  bool Close();
  std::vector<std::uint8_t> TakeWritten() { return std::move(m_written); }

  TIFF* tif() const { return m_tif; }
  // Bytes of the file or memory read from.
  std::uint64_t InputSize() const;
  bool failed() const { return m_failed; }
  void MarkFailed(std::string why);
  // libtiff's first complaint, or "".
  const std::string& firstError() const { return m_firstError; }

  // Stream state, used by the libtiff callbacks.
  File* m_source = nullptr;
  const std::uint8_t* m_read = nullptr;
  std::size_t m_readSize = 0;
  std::vector<std::uint8_t> m_written;
  std::uint64_t m_pos = 0;
  bool m_writing = false;
  // libtiff asked for bytes past the end of the input.
  bool m_pastEnd = false;

 private:
  bool Open(const char* mode);

  TIFF* m_tif = nullptr;
  bool m_failed = false;
  std::string m_firstError;
};

// why, when given, says what is wrong with the page when it is refused.
int LoadTIFF(TiffFile& file, RasterImage* image, std::string* why = nullptr);
// Every page of an opened file; null with the reason on failure. A file
// damaged or cut short after its first page gives the whole pages before
// the damage, and lost (when given) says what is missing.
std::unique_ptr<RasterImageList> ReadTiffPages(TiffFile& file, bool convert, bool confirm, std::uint16_t* compression,
                                               std::string* reason, std::string* lost = nullptr);
int CompressTIFF(const RasterImage& image, TIFF* tif, int compression);
int ImgAskThreshold(int proposed);

}  // namespace qv
