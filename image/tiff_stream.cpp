/*
 * Lets libtiff read from memory or an open file and write to a growing buffer, through callbacks
 * that receive the TiffFile as their handle. The callbacks share one position, m_pos, and
 * libtiff's errors arrive at MarkFailed, which the other methods consult because libtiff's return
 * values alone don't tell everything. An object is opened once, for reading or for writing, and
 * written bytes are complete only after Close.
 */
#include "image/tiff_stream.h"

#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <limits>

#include "image/raster_image.h"
#include "platform/core/file.h"

namespace qv {

namespace {

// libtiff refuses single allocations above this (a hostile header asking for
// gigabytes); a 600-dpi A3 grey page needs about 70 MB.
constexpr tmsize_t kMaxSingleAlloc = tmsize_t{1} << 28;

std::string FormatTiffMessage(const char* fmt, va_list args) {
  char buf[512];
  std::vsnprintf(buf, sizeof buf, fmt, args);
  return buf;
}

// The name libtiff knows the stream by. It starts some of its messages;
// the caller names the file instead.
constexpr char kStreamName[] = "image";

// Drops the stream name from the front, logs the text and then hands it over, so the log call must
// come before the move. Returning 1 tells libtiff the message is dealt with and its process-wide
// handler stays out of it.
int OnError(TIFF*, void* user, const char* module, const char* fmt, va_list args) {
  std::string text = FormatTiffMessage(fmt, args);
  const std::string prefix = std::string(kStreamName) + ": ";
  if (text.starts_with(prefix)) text.erase(0, prefix.size());
  ImgLog(module, 1, "%s", text.c_str());
  static_cast<TiffFile*>(user)->MarkFailed(std::move(text));
  return 1;
}

// A warning is only logged; the file does not count as failed.
int OnWarning(TIFF*, void*, const char* module, const char* fmt, va_list args) {
  ImgLog(module, 2, "%s", FormatTiffMessage(fmt, args).c_str());
  return 1;
}

TiffFile* Self(thandle_t h) { return static_cast<TiffFile*>(h); }

std::uint64_t StreamSize(const TiffFile* f) { return f->m_writing ? f->m_written.size() : f->m_readSize; }

// Gives what is left when less than size remains: at position 90 of 100 bytes, a request for 20
// returns 10 and sets m_pastEnd.
tmsize_t ReadProc(thandle_t h, void* buf, tmsize_t size) {
  TiffFile* f = Self(h);
  const std::uint8_t* data = f->m_writing ? f->m_written.data() : f->m_read;
  const std::uint64_t total = StreamSize(f);
  // Data asked for beyond the end: the file was cut short (or points wrong).
  if (size > 0 && f->m_pos + static_cast<std::uint64_t>(size) > total) f->m_pastEnd = true;
  if (size <= 0 || f->m_pos >= total) return 0;
  if (f->m_source) {
    try {
      // The file's own position is not relied on, so each read seeks to m_pos first. Exceptions
      // are caught here because they must not pass through libtiff's C code.
      f->m_source->Seek(static_cast<std::int64_t>(f->m_pos));
      const std::size_t got = f->m_source->Read(buf, static_cast<std::size_t>(size));
      f->m_pos += got;
      return static_cast<tmsize_t>(got);
    } catch (const FileException& e) {
      f->MarkFailed(e.what());
      return -1;
    }
  }
  const std::uint64_t n = std::min<std::uint64_t>(static_cast<std::uint64_t>(size), total - f->m_pos);
  std::memcpy(buf, data + f->m_pos, n);
  f->m_pos += n;
  return static_cast<tmsize_t>(n);
}

tmsize_t WriteProc(thandle_t h, void* buf, tmsize_t size) {
  TiffFile* f = Self(h);
  if (!f->m_writing || size < 0) return -1;
  const std::uint64_t end = f->m_pos + static_cast<std::uint64_t>(size);
  try {
    // Grows only when writing past the end; libtiff also goes back to patch offsets in bytes
    // already written, and these are overwritten in place.
    if (end > f->m_written.size()) f->m_written.resize(end);
  } catch (const std::exception&) {
    return -1;
  }
  std::memcpy(f->m_written.data() + f->m_pos, buf, static_cast<std::size_t>(size));
  f->m_pos = end;
  return size;
}

toff_t SeekProc(thandle_t h, toff_t off, int whence) {
  TiffFile* f = Self(h);
  std::uint64_t base = whence == SEEK_CUR ? f->m_pos : whence == SEEK_END ? StreamSize(f) : 0;
  // Offsets are unsigned, so a negative one arrives as a huge number and is refused here. A
  // position past the end is allowed: reading there gives 0 bytes, and writing fills the gap with
  // zeros.
  if (off > std::numeric_limits<std::uint64_t>::max() - base) return static_cast<toff_t>(-1);
  f->m_pos = base + off;
  return f->m_pos;
}

// Nothing to release: the memory or File read from belongs to the caller.
int CloseProc(thandle_t) { return 0; }
toff_t SizeProc(thandle_t h) { return StreamSize(Self(h)); }
// 0 means the stream can't be mapped, so libtiff goes through ReadProc.
int MapProc(thandle_t, void**, toff_t*) { return 0; }
void UnmapProc(thandle_t, void*, toff_t) {}

}  // namespace

TiffFile::~TiffFile() {
  // TIFFClose may still call back into this object to flush, which works because the members
  // outlive the destructor's body.
  if (m_tif) TIFFClose(m_tif);
}

// libtiff keeps this as the handle for every callback, so the object must stay at its address
// while open. The options are copied on opening and can be freed at once.
bool TiffFile::Open(const char* mode) {
  TIFFOpenOptions* opts = TIFFOpenOptionsAlloc();
  if (!opts) return false;
  TIFFOpenOptionsSetErrorHandlerExtR(opts, OnError, this);
  TIFFOpenOptionsSetWarningHandlerExtR(opts, OnWarning, this);
  TIFFOpenOptionsSetMaxSingleMemAlloc(opts, kMaxSingleAlloc);
  m_tif = TIFFClientOpenExt(kStreamName, mode, this, ReadProc, WriteProc, SeekProc, CloseProc, SizeProc, MapProc,
                            UnmapProc, opts);
  TIFFOpenOptionsFree(opts);
  return m_tif != nullptr && !m_failed;
}

bool TiffFile::OpenRead(std::span<const std::uint8_t> data) {
  m_read = data.data();
  m_readSize = data.size();
  m_writing = false;
  // The m turns off memory mapping.
  return Open("rm");
}

bool TiffFile::OpenRead(File& file) {
  m_source = &file;
  m_readSize = file.Length();
  m_writing = false;
  return Open("rm");
}

std::uint64_t TiffFile::InputSize() const { return m_readSize; }

void TiffFile::MarkFailed(std::string why) {
  // The first message is kept, as later ones are often only consequences of it.
  if (!m_failed) m_firstError = std::move(why);
  m_failed = true;
}

bool TiffFile::OpenWrite() {
  m_writing = true;
  return Open("w");
}

int TiffFile::NextImage() {
  if (m_writing) {
    ImgLog("NextTIFFImage", 1, "TIFF file not open for reading");
    return kImgTypeNotSupported;
  }
  const int more = TIFFReadDirectory(m_tif);
  // TIFFReadDirectory returns 0 both at the end and on an error; m_failed tells the two apart. It
  // is never reset, so an earlier error also ends the walk here.
  if (m_failed) return kImgTiffError;
  return more ? 1 : 0;
}

bool TiffFile::Close() {
  if (m_tif) {
    // The final flush can itself fail, so m_failed is read afterwards. Clearing m_tif keeps the
    // destructor from closing twice.
    TIFFClose(m_tif);
    m_tif = nullptr;
  }
  return !m_failed;
}

}  // namespace qv
