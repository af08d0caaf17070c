/*
 * Gathers sample bytes in memory and writes them to disk in 64 KiB blocks, so that small writes
 * cost few file operations. Open must come first: it has WriteHeader put out the header and
 * remember the offsets that Close later seeks back to. Write fills the buffer, and FlushBuffer
 * empties it whenever it is full. A failed flush sets m_failed, after which Close leaves the
 * placeholder sizes as they are and reports kFail.
 */
#include "capturedmo/cap_wave_writer.h"

#include <algorithm>
#include <limits>

#include "capturedmo/media_object.h"
#include "platform/core/byte_order.h"

namespace qv::cap {

namespace {

constexpr std::size_t kBufferSize = 64 * 1024;
// The RIFF size field counts everything after its first 8 bytes.
constexpr std::uint64_t kMaxRiffSize = std::numeric_limits<std::uint32_t>::max();

// The array reference admits only tags of four characters; their terminating zero is not written.
void Tag(ByteWriter& w, const char (&tag)[5]) { w.bytes(tag, 4); }

}  // namespace

CCapWaveWriter::~CCapWaveWriter() {
  if (IsOpen()) Close();
}

HResult CCapWaveWriter::Open(const std::filesystem::path& path, std::span<const std::uint8_t> format) {
  if (IsOpen()) Close();
  try {
    m_file.Open(path, File::modeReadWrite | File::modeCreate);
  } catch (const FileException&) {
    return kFail;
  }
  m_buffer.clear();
  m_buffer.reserve(kBufferSize);
  m_dataBytes = 0;
  m_failed = false;
  HResult hr = WriteHeader(format);
  // Without a header the file is of no use, so the object does not stay open on it.
  if (Failed(hr)) {
    try {
      m_file.Close();
    } catch (const FileException&) {
    }
  }
  return hr;
}

HResult CCapWaveWriter::WriteHeader(std::span<const std::uint8_t> format) {
  std::optional<WaveFormat> f = WaveFormat::FromBytes(format);
  if (!f) return kFail;
  ByteWriter w(ByteOrder::Little);
  Tag(w, "RIFF");
  w.u32(0);
  Tag(w, "WAVE");
  Tag(w, "fmt ");
  // PCM needs just the 16 fixed bytes, so the extra-size field is dropped and m_dataStart comes to
  // 56.
  if (f->formatTag == 1) {
    w.u32(16);
    w.bytes(format.data(), 16);
  } else {
    // Other formats keep their whole block, extra bytes included.
    std::size_t n = WaveFormat::kSize + f->extraSize;
    if (n > format.size()) return kFail;
    w.u32(static_cast<std::uint32_t>(n));
    w.bytes(format.data(), n);
    // RIFF chunks start at even offsets; the pad byte is not counted in the chunk's size.
    if (n % 2) w.u8(0);
  }
  Tag(w, "fact");
  w.u32(4);
  m_factValueAt = w.size();
  w.u32(0xFFFFFFFFu);
  Tag(w, "data");
  w.u32(0);
  m_dataStart = w.size();
  try {
    m_file.Write(w.data().data(), w.size());
  } catch (const FileException&) {
    return kFail;
  }
  return kOk;
}

bool CCapWaveWriter::FlushBuffer() {
  if (m_buffer.empty()) return true;
  try {
    m_file.Write(m_buffer.data(), m_buffer.size());
  } catch (const FileException&) {
    // The bytes are lost; the file can no longer be completed.
    m_failed = true;
  }
  m_buffer.clear();
  return !m_failed;
}

HResult CCapWaveWriter::Write(std::uint32_t count, const std::uint8_t* bytes, std::uint32_t* written) {
  if (!IsOpen()) return kNotInitialised;
  if (!bytes || !written) return kInvalidArg;
  *written = 0;
  // Refuse rather than let the sizes written at close wrap around.
  if (m_dataStart - 8 + m_dataBytes + count + 1 > kMaxRiffSize) return kFail;
  while (*written < count) {
    // With 65000 bytes buffered and 1000 arriving, 536 fill the buffer and are flushed, then the
    // other 464 start the next one.
    std::size_t n = std::min<std::size_t>(count - *written, kBufferSize - m_buffer.size());
    m_buffer.insert(m_buffer.end(), bytes + *written, bytes + *written + n);
    *written += static_cast<std::uint32_t>(n);
    m_dataBytes += n;
    if (m_buffer.size() == kBufferSize && !FlushBuffer()) return kFail;
  }
  return kOk;
}

HResult CCapWaveWriter::Close() {
  if (!IsOpen()) return kNotInitialised;
  bool ok = FlushBuffer() && !m_failed;
  try {
    if (ok) {
      std::uint8_t b[4];
      if (m_dataBytes % 2) {
        const std::uint8_t pad = 0;
        m_file.Write(&pad, 1);
      }
      // Five sample bytes after a 56-byte header get one pad byte: end is 62, the RIFF size 54 and
      // the data size 5, without the pad.
      std::uint64_t end = m_dataStart + m_dataBytes + m_dataBytes % 2;
      PutU32LE(b, static_cast<std::uint32_t>(end - 8));
      m_file.Seek(4);
      m_file.Write(b, 4);
      PutU32LE(b, 0);
      m_file.Seek(static_cast<std::int64_t>(m_factValueAt));
      m_file.Write(b, 4);
      PutU32LE(b, static_cast<std::uint32_t>(m_dataBytes));
      m_file.Seek(static_cast<std::int64_t>(m_dataStart - 4));
      m_file.Write(b, 4);
    }
  } catch (const FileException&) {
    ok = false;
  }
  try {
    m_file.Close();
  } catch (const FileException&) {
    ok = false;
  }
  m_buffer.clear();
  m_buffer.shrink_to_fit();
  return ok ? kOk : kFail;
}

}  // namespace qv::cap
