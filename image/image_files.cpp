// Format choice, paths and saving for the image files.

#include "image/image_files.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <mutex>

#include "image/bmp_file.h"
#include "image/tiff_stream.h"
#include "platform/core/byte_order.h"
#include "platform/core/file.h"

namespace qv {

namespace {

// Guards g_asker, which one thread may replace while another copies it.
std::mutex g_askerMutex;
ImgThresholdAsker g_asker;

constexpr std::uint8_t kTiffLittle[] = {'I', 'I'}, kTiffBig[] = {'M', 'M'};
constexpr std::uint16_t kTiffClassic = 42, kTiffBigTiff = 43;
// The byte order mark, the version and the 4-byte offset of the first directory.
constexpr std::size_t kTiffHeadBytes = 8;

// NotTiff lets ReadPath go on to the bitmap check, while Damaged ends the reading with a reason.
enum class TiffHead { NotTiff, Tiff, Damaged };

TiffHead JudgeTiffHead(std::span<const std::uint8_t> head, std::uint64_t fileSize) {
  if (head.size() < kTiffHeadBytes) return TiffHead::NotTiff;
  ByteOrder order;
  if (std::equal(head.begin(), head.begin() + 2, kTiffLittle)) order = ByteOrder::Little;
  else if (std::equal(head.begin(), head.begin() + 2, kTiffBig)) order = ByteOrder::Big;
  else return TiffHead::NotTiff;
  // The version is read in the file's own byte order: the bytes 0, 42 after "MM" give 42, but
  // would give 10752 if read as little-endian.
  const std::uint16_t version = order == ByteOrder::Little ? GetU16LE(head.data() + 2) : GetU16BE(head.data() + 2);
  if (version == kTiffBigTiff) return TiffHead::Tiff;  // libtiff checks its wider offsets
  if (version != kTiffClassic) return TiffHead::NotTiff;
  const std::uint32_t firstDirectory =
      order == ByteOrder::Little ? GetU32LE(head.data() + 4) : GetU32BE(head.data() + 4);
  // An offset below 8 would point back into the header, and one at or beyond the size lies past
  // the end. In a file of 1000 bytes, 8 to 999 pass.
  return firstDirectory >= kTiffHeadBytes && firstDirectory < fileSize ? TiffHead::Tiff : TiffHead::Damaged;
}

// Lets a reader store the reason and return null in one statement; a caller that passed no reason
// is served too.
RasterImageListPtr Refuse(std::string* reason, std::string why) {
  if (reason) *reason = std::move(why);
  return nullptr;
}

std::string Bytes(std::uint64_t n) { return std::to_string(n) + " bytes"; }

// Why a file could not be opened, without the path the caller names.
std::string OpenFailure(const FileException& e) {
  // An error number of 0 means there is no system error to translate, so the exception's own text
  // is used.
  switch (e.osError()) {
    case 0:
      return e.what();
    case ENXIO:
      return "not a file but a pipe or socket";
    default:
      return std::strerror(e.osError());
  }
}

// Why a file starting "BM" is refused: a size field larger than the file
// means the file was cut short.
std::string BmpRefusal(std::span<const std::uint8_t> head, std::uint64_t fileSize) {
  // A shorter file may not even hold the whole size field, so it gets only the general reason.
  if (head.size() >= kBmpHeadBytes) {
    const std::uint64_t declared = GetU32LE(head.data() + kBmpSizeField);
    if (declared > fileSize)
      return std::string(kImgTruncated) + ": its header declares " + Bytes(declared) + ", it holds " + Bytes(fileSize);
  }
  return "damaged bitmap header";
}

// Reads only the parts the bitmap's header names, after checking them
// against the file's size.
RasterImageListPtr ReadBmpFile(File& file, const BmpLayout& l, bool convert, std::uint16_t* code, std::string* reason) {
  std::vector<std::uint8_t> header(l.headerSize);
  file.Seek(static_cast<std::int64_t>(kBmpFileHeaderBytes));
  file.ReadExact(header.data(), header.size());
  const std::size_t pixelBytes = ImgDibPixelBytes(header);
  // The subtraction relies on BmpCheckHead having accepted the pixel offset as lying within the
  // file; otherwise the unsigned result would wrap round.
  if (pixelBytes == 0 || pixelBytes > file.Length() - l.pixelOffset) {
    // A compressed bitmap's pixel size says nothing; report it as such.
    if (GetU32LE(header.data() + dibfield::kCompression) != 0)
      return BmpPagesFromParts(header, {}, {}, code, convert, reason);
    if (pixelBytes == 0) return Refuse(reason, "damaged bitmap header");
    return Refuse(reason, std::string(kImgTruncated) + " or damaged: its pixels take " + Bytes(pixelBytes) + ", " +
                              Bytes(file.Length() - l.pixelOffset) + " follow the header");
  }
  // The gap before the pixels can be larger than any palette. Of a gap of 5000 bytes only the
  // first 1024 are read, and the seek to the pixels passes over the rest.
  std::vector<std::uint8_t> palette(
      static_cast<std::size_t>(std::min<std::uint64_t>(l.paletteBytes, kBmpMaxPaletteBytes)));
  // There is no seek here because the header read has left the file at the byte after the header,
  // where the palette starts. A read or seek added in between would break this.
  file.ReadExact(palette.data(), palette.size());
  // By now pixelBytes is known to be no more than what follows the offset, so a damaged header
  // cannot ask for more memory than the file has bytes.
  std::vector<std::uint8_t> bits(pixelBytes);
  file.Seek(static_cast<std::int64_t>(l.pixelOffset));
  file.ReadExact(bits.data(), bits.size());
  return BmpPagesFromParts(header, palette, bits, code, convert, reason);
}

// Judges the file by its first bytes and the sizes they claim, then reads
// only what the format points to: never the whole of a file that is not a
// page.
RasterImageListPtr ReadPath(const std::filesystem::path& path, bool convert, bool confirm, std::uint16_t* code,
                            bool tiffOnly, std::string* reason, std::string* lost = nullptr) {
  // Cleared before anything can fail, so that a refusal does not leave the result of an earlier
  // call behind.
  if (code) *code = 0;
  if (lost) lost->clear();
  try {
    File file(path, File::modeRead);
    const std::uint64_t size = file.Length();
    std::uint8_t headBytes[kBmpHeadBytes] = {};
    // The span covers only the bytes actually read, so a very short file is judged by its true
    // length and not by the zeros behind it.
    const std::span<const std::uint8_t> head(headBytes, file.Read(headBytes, sizeof headBytes));
    const TiffHead tiffHead = JudgeTiffHead(head, size);
    if (tiffHead == TiffHead::Damaged)
      return Refuse(reason, std::string(kImgTruncated) + " or damaged: page 1 lies past its end");
    if (tiffHead == TiffHead::Tiff) {
      // Declared after file and so destroyed before it, which keeps the file open for as long as
      // the TIFF reader exists.
      TiffFile tiff;
      if (!tiff.OpenRead(file)) {
        const std::string& why = tiff.firstError();
        return Refuse(reason, tiff.m_pastEnd ? std::string(kImgTruncated) + " or damaged: page 1 runs past its end"
                                             : "damaged TIFF file" + (why.empty() ? "" : " (" + why + ")"));
      }
      return ReadTiffPages(tiff, convert, confirm, tiffOnly ? nullptr : code, reason, lost);
    }
    BmpLayout layout;
    if (!tiffOnly && BmpCheckHead(head, size, &layout)) return ReadBmpFile(file, layout, convert, code, reason);
    // The file claims to be a bitmap but failed the check, so the reason speaks of its header
    // instead of calling the format unknown.
    if (!tiffOnly && head.size() >= 2 && head[0] == 'B' && head[1] == 'M')
      return Refuse(reason, BmpRefusal(head, size));
    return Refuse(reason, tiffOnly ? "not a TIFF image" : "not a TIFF or BMP image");
  } catch (const FileException& e) {
    return Refuse(reason, OpenFailure(e));
  } catch (const std::bad_alloc&) {
    return Refuse(reason, "out of memory");
  }
}

// The caller picks the failure code: WriteTiff passes kImgNoImage and ImgWriteBmp passes
// kImgWriteFailed.
int SaveBytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes, int failure,
              std::string* reason) {
  try {
    WriteWholeFileAtomic(path, bytes.data(), bytes.size());
    return kImgOk;
  } catch (const std::exception& e) {
    if (reason) *reason = e.what();
    return failure;
  }
}

int WriteTiff(const std::filesystem::path& path, std::span<const RasterImage* const> pages, int compression,
              std::string* reason = nullptr) {
  std::vector<std::uint8_t> bytes;
  // The whole file is built in memory first, so a page that cannot be encoded leaves an existing
  // file at this path as it was.
  int rc = ImgEncodeTiff(pages, compression, &bytes);
  if (rc != kImgOk) {
    if (reason) *reason = rc == kImgTypeNotSupported ? "the page type cannot be stored so" : "the TIFF cannot be made";
    return rc;
  }
  return SaveBytes(path, bytes, kImgNoImage, reason);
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
    // Copied under the lock but called after it is released. The asker may take long, and one that
    // itself called ImgSetThresholdAsker would otherwise wait for a mutex its own thread holds.
    asker = g_asker;
  }
  return asker ? asker(proposed) : proposed;
}

RasterImageListPtr ImgReadBytes(std::span<const std::uint8_t> data, bool convert, bool confirm, std::uint16_t* code) {
  if (code) *code = 0;
  if (RasterImageListPtr bmp = ImgReadBmpBytes(data, code, convert)) return bmp;
  // A compressed bitmap is recognised but refused. Returning here keeps its status in code, as
  // ImgReadTiffBytes would be handed the same variable. Without a code pointer the case cannot be
  // told apart, and the TIFF reader is tried as well.
  if (code && *code == kBmpCompressedStatus) return nullptr;
  return ImgReadTiffBytes(data, convert, confirm, code);
}

// Judges the last extension alone, without opening the file: "scan.TIF" passes, "scan.tif.bak"
// does not.
bool ImgIsPageFileName(const std::filesystem::path& path) {
  std::string ext = path.extension().string();
  // The cast to unsigned char is needed because tolower is undefined for negative values, which
  // plain char can give for letters outside ASCII.
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext == ".tif" || ext == ".tiff" || ext == ".bmp";
}

RasterImageListPtr ImgReadFile(const std::filesystem::path& path, bool confirm, std::uint16_t* code,
                               std::string* reason, std::string* lost) {
  return ReadPath(path, true, confirm, code, false, reason, lost);
}

// With convert off, pages keep the type they are stored in, which appending in
// CDibImage::SaveToFile depends on.
RasterImageListPtr ImgReadFileAsIs(const std::filesystem::path& path, std::uint16_t* code, std::string* reason,
                                   std::string* lost) {
  return ReadPath(path, false, false, code, false, reason, lost);
}

RasterImageListPtr ImgReadTiffPages(const std::filesystem::path& path, bool confirm) {
  return ReadPath(path, true, confirm, nullptr, true, nullptr);
}

// Counts by reading the pages in full, so it costs as much as loading the file. Its own code
// variable lets it report a compressed bitmap apart from other failures. count must not be null;
// it becomes 0 when nothing could be read.
int ImgCountFilePages(const std::filesystem::path& path, int* count) {
  std::uint16_t code = 0;
  RasterImageListPtr list = ImgReadFile(path, false, &code);
  *count = list ? list->count() : 0;
  if (code == kBmpCompressedStatus) return kImgCompressedBitmap;
  return list ? kImgOk : kImgNoImage;
}

int ImgWriteFile(const std::filesystem::path& path, const RasterImageList& list, int format, std::string* reason) {
  ImgSetSoftwareText("PIXOR");
  int compression;
  // Two codes lead to each TIFF compression. A bitmap takes its own road, and an unknown code is
  // refused before the path is touched.
  switch (format) {
    case 1:
    case 40:
      compression = kTiffCompressionNone;
      break;
    case 4:
    case 262184:
      compression = kTiffCompressionG4;
      break;
    case 32773:
    case 65576:
      compression = kTiffCompressionPackBits;
      break;
    case kImgFormatBmp:
      return ImgWriteBmp(path, list, reason);
    default:
      if (reason) *reason = "unknown file format";
      return kImgTypeNotSupported;
  }
  // Holds borrowed pointers, so list must stay unchanged until WriteTiff returns.
  std::vector<const RasterImage*> pages;
  for (int i = 0; i < list.count(); ++i) pages.push_back(list.get(i));
  return WriteTiff(path, pages, compression, reason);
}

int ImgWriteImage(const std::filesystem::path& path, const RasterImage& image, int format) {
  ImgSetSoftwareText("PIXOR");
  const RasterImage* pages[] = {&image};
  // Unlike ImgWriteFile, every code other than kImgFormatTiffNone means Group 4 here, even the one
  // for PackBits.
  return WriteTiff(path, pages, format == kImgFormatTiffNone ? kTiffCompressionNone : kTiffCompressionG4);
}

int ImgSaveImageArray(const std::filesystem::path& path, std::span<const RasterImage* const> images, int format,
                      std::string* reason) {
  RasterImageListPtr list = ImgListCreate();
  if (!list) return kImgNoImage;
  for (const RasterImage* image : images) {
    // The list takes ownership of its pages while the images belong to the caller, so each one is
    // copied. All copies are made before the write, and a failure among them leaves the file
    // alone.
    RasterImagePtr copy = ImgAllocEmpty();
    if (!copy) return kImgNoImage;
    int rc = ImgCopy(copy.get(), image);
    if (rc != kImgOk) return rc;
    if (ImgAddToList(list.get(), std::move(copy)) != kImgOk) return kImgNoImage;
  }
  return ImgWriteFile(path, *list, format, reason);
}

int ImgWriteBmp(const std::filesystem::path& path, const RasterImageList& list, std::string* reason) {
  // The count is tested first because get(0) needs a page to exist. Only that first page is
  // written; further pages in the list are left out.
  if (list.count() == 0 || list.get(0)->empty()) {
    if (reason) *reason = "no page to write";
    return kImgWriteFailed;
  }
  return SaveBytes(path, ImgEncodeBmp(*list.get(0)), kImgWriteFailed, reason);
}

}  // namespace qv
