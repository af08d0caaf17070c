#pragma once

// The score file's buffered file: a read-mode file is served through a 64 KB
// window (never loaded whole, so a reader can refuse a huge file after its
// first bytes), a write-mode file gathers writes in a 32 KB buffer. On top sit
// the big-endian primitives of the ENF format and the file forms of Rect16,
// ImageRef and StaffLayout. Every short read raises FileException.

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/core/byte_order.h"
#include "platform/core/file.h"
#include "platform/core/global_block.h"
#include "score/store/store_types.h"

namespace qv {

class CBufferedFile {
 public:
  enum class Mode { Read = -1, Unbuffered = 0, Write = 1 };
  static constexpr std::size_t kWriteBufferSize = 32768;
  static constexpr std::size_t kReadWindowSize = 65536;

  // Read: opens an existing file. Write: creates (or truncates) the file.
  CBufferedFile(const std::filesystem::path& path, Mode mode, bool buffered = true);
  // Takes an open file (for instance the temporary file of a safe save).
  CBufferedFile(File&& file, Mode mode, bool buffered = true);
  // Read mode over bytes held in memory, or (no bytes) write mode gathering
  // every byte in memory until TakeBytes(); no file is involved.
  struct InMemory {};
  CBufferedFile(InMemory, std::vector<std::uint8_t> bytes, Mode mode);
  std::vector<std::uint8_t> TakeBytes();
  // Flushes what it can; a failure here is lost, so writers call Close().
  ~CBufferedFile();
  CBufferedFile(const CBufferedFile&) = delete;
  CBufferedFile& operator=(const CBufferedFile&) = delete;

  // Writes pending bytes; raises FileException.
  void FlushBuffer();
  void Close();
  File& file() { return m_file; }
  const std::filesystem::path& Path() const { return m_file.Path(); }

  // Up to n bytes; fewer only at the end.
  std::size_t Read(void* out, std::size_t n);
  void ReadExact(void* out, std::size_t n) {
    // Records are read a few bytes at a time: most reads lie in the window.
    if (m_buffered && m_pos >= m_windowStart && m_pos - m_windowStart <= m_data.size() &&
        m_data.size() - (m_pos - m_windowStart) >= n) {
      if (n) std::memcpy(out, m_data.data() + (m_pos - m_windowStart), n);
      m_pos += n;
      return;
    }
    ReadExactSlow(out, n);
  }
  void Write(const void* data, std::size_t n);
  // Bytes consumed from a read-mode file.
  std::size_t Position() const { return m_buffered ? m_pos : static_cast<std::size_t>(m_file.Position()); }
  std::size_t Length() const { return m_buffered && m_mode == Mode::Read ? m_length : m_file.Length(); }
  std::size_t Remaining() const { return Length() - Position(); }
  void Skip(std::size_t n);

  std::uint8_t ReadU8() {
    std::uint8_t b;
    ReadExact(&b, 1);
    return b;
  }
  std::uint16_t ReadU16() {
    std::uint8_t b[2];
    ReadExact(b, 2);
    return GetU16BE(b);
  }
  std::uint32_t ReadU32();
  // A u16 count L and L bytes into a field of `capacity`: the excess is
  // skipped and the field always ends in a zero. L = 0 leaves the field.
  void ReadCountedString(char* field, std::size_t capacity);
  std::string ReadBareString();

  void WriteU8(std::uint8_t v) { Write(&v, 1); }
  void WriteU16(std::uint16_t v);
  void WriteU32(std::uint32_t v);
  // Count = length + 1, the terminating zero included.
  void WriteCountedString(std::string_view text);
  void WriteBareString(std::string_view text);

  [[noreturn]] void FailShort() const;

 private:
  void ReadExactSlow(void* out, std::size_t n);
  File m_file;
  Mode m_mode;
  bool m_buffered;
  bool m_memory = false;
  // Read mode: the bytes of the file from m_windowStart on (all of them in
  // memory mode); m_pos is the file position. Write mode: the pending bytes
  // up to m_pos.
  std::vector<std::uint8_t> m_data;
  std::size_t m_pos = 0;
  std::size_t m_windowStart = 0;
  std::size_t m_length = 0;  // read mode: the file's length when opened
};

void StoReadRect(CBufferedFile& f, Rect16& r);
void StoWriteRect(CBufferedFile& f, const Rect16& r);
void StoReadImageRef(CBufferedFile& f, std::uint8_t* imageRef);
void StoWriteImageRef(CBufferedFile& f, const std::uint8_t* imageRef);
// Reads into `layoutImage` (440 bytes) or, with skip, only consumes the
// bytes. A count above 36 raises FormatError.
void StoReadStaffLayout(CBufferedFile& f, std::uint8_t* layoutImage, int version, bool skip = false);
void StoWriteStaffLayout(CBufferedFile& f, const std::uint8_t* layoutImage);
// A zeroed block of `count` bytes read from the file; 0 with a count of 0.
// A short read frees the block and raises FileException.
BlockHandle StoReadGlobalBlock(CBufferedFile& f, std::size_t count);

}  // namespace qv
