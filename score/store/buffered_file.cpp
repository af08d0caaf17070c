/*
 * Reads and writes the score file's numbers, strings and fixed structures, either straight to the
 * file, through a buffer, or wholly in memory. When reading, m_pos is a position in the file and
 * m_data a window that begins at m_windowStart; when writing to a file, m_pos counts the bytes
 * waiting in m_data. Writers should call Close, because the destructor swallows a failed flush.
 * The Sto functions at the end turn rectangles, image references and staff layouts into 16-bit
 * words and back, and each reader must take fields in the order its writer puts them.
 */
#include "score/store/buffered_file.h"

#include <algorithm>
#include <cstring>

#include "platform/core/byte_order.h"
#include "score/store/enf_versions.h"

namespace qv {

CBufferedFile::CBufferedFile(const std::filesystem::path& path, Mode mode, bool buffered)
    : CBufferedFile(File(path, mode == Mode::Read ? File::modeRead : File::modeWrite | File::modeCreate), mode,
                    buffered) {}

CBufferedFile::CBufferedFile(File&& file, Mode mode, bool buffered)
    : m_file(std::move(file)), m_mode(mode), m_buffered(buffered && mode != Mode::Unbuffered) {
  if (!m_buffered) return;
  if (m_mode == Mode::Read) {
    m_length = static_cast<std::size_t>(m_file.Length());
  } else {
    // The vector's size serves as the buffer's capacity in Write, so it is set in full here. A
    // reader starts with an empty window, and its first Read fills it.
    m_data.resize(kWriteBufferSize);
  }
}

CBufferedFile::CBufferedFile(InMemory, std::vector<std::uint8_t> bytes, Mode mode)
    : m_mode(mode == Mode::Read ? Mode::Read : Mode::Write),
      m_buffered(true),
      m_memory(true),
      m_data(std::move(bytes)) {
  // A memory writer starts empty whatever bytes it was given, since Write appends to m_data.
  if (m_mode == Mode::Write) m_data.clear();
  m_length = m_data.size();
}

std::vector<std::uint8_t> CBufferedFile::TakeBytes() {
  std::vector<std::uint8_t> out = std::move(m_data);
  // A moved-from vector has no promised content, so it is emptied explicitly before further use.
  m_data.clear();
  m_pos = 0;
  return out;
}

CBufferedFile::~CBufferedFile() {
  try {
    FlushBuffer();
  } catch (const FileException&) {
    // Reported by Close() to writers that care; a destructor must not throw.
  }
}

void CBufferedFile::FlushBuffer() {
  if (m_memory) return;
  if (!m_buffered || m_mode != Mode::Write || m_pos == 0) return;
  const std::size_t n = m_pos;
  // Cleared before the write: if that throws, the flush in the destructor finds nothing pending
  // and does not send the same bytes twice.
  m_pos = 0;
  m_file.Write(m_data.data(), n);
}

void CBufferedFile::Close() {
  if (m_memory) return;
  FlushBuffer();
  m_file.Close();
}

std::size_t CBufferedFile::Read(void* out, std::size_t n) {
  if (!m_buffered) return m_file.Read(out, n);
  auto* o = static_cast<std::uint8_t*>(out);
  std::size_t done = 0;
  // Each round copies from the window, reads straight into the caller's memory, or refills the
  // window. With a window over bytes 100 to 149, a read of 30 at 140 takes 10 from it and goes to
  // the file for the other 20. At the end of the data the count comes back short.
  while (done < n) {
    const std::size_t windowEnd = m_windowStart + m_data.size();
    if (m_pos >= m_windowStart && m_pos < windowEnd) {
      const std::size_t k = std::min(n - done, windowEnd - m_pos);
      std::memcpy(o + done, m_data.data() + (m_pos - m_windowStart), k);
      m_pos += k;
      done += k;
      continue;
    }
    if (m_memory || m_pos >= m_length) break;
    // Needed each time, because Skip and reads from the window move m_pos without moving the file.
    m_file.Seek(static_cast<std::int64_t>(m_pos));
    if (n - done >= kReadWindowSize) {  // large reads go straight to the caller
      const std::size_t got = m_file.Read(o + done, n - done);
      m_pos += got;
      done += got;
      if (got == 0) break;
      continue;
    }
    m_data.resize(std::min(kReadWindowSize, m_length - m_pos));
    // Shrunk to what really arrived, so that the window never covers bytes that were not read.
    m_data.resize(m_file.Read(m_data.data(), m_data.size()));
    m_windowStart = m_pos;
    if (m_data.empty()) break;
  }
  return done;
}

void CBufferedFile::ReadExactSlow(void* out, std::size_t n) {
  if (Read(out, n) != n) FailShort();
}

void CBufferedFile::Skip(std::size_t n) {
  if (m_buffered) {
    // The inner min keeps the unsigned subtraction from wrapping when m_pos is past the end. At 90
    // of 100 bytes a skip of 10 passes and one of 11 throws.
    if (n > m_length - std::min(m_pos, m_length)) FailShort();
    m_pos += n;
    return;
  }
  std::vector<std::uint8_t> tmp(n);
  ReadExact(tmp.data(), n);
}

void CBufferedFile::Write(const void* data, std::size_t n) {
  if (m_memory) {
    const auto* p = static_cast<const std::uint8_t*>(data);
    m_data.insert(m_data.end(), p, p + n);
    return;
  }
  if (!m_buffered) {
    m_file.Write(data, n);
    return;
  }
  // A write that would fill the buffer exactly also goes on to the flush. With room for 10 and 7
  // pending, 2 bytes are added, while 3 first send out the 7 and then start the buffer anew.
  if (m_pos + n < m_data.size()) {
    std::memcpy(m_data.data() + m_pos, data, n);
    m_pos += n;
    return;
  }
  FlushBuffer();
  // Blocks as large as the buffer bypass it; the flush above has already put the earlier bytes in
  // the file, so the order holds.
  if (n >= m_data.size()) {
    m_file.Write(data, n);
  } else {
    std::memcpy(m_data.data(), data, n);
    m_pos = n;
  }
}

void CBufferedFile::FailShort() const {
  // The user may have several scores open: say which one is cut short.
  const std::string name = m_file.Path().empty() ? std::string("the file") : "\"" + m_file.Path().string() + "\"";
  throw FileException(FileException::Cause::EndOfFile, 0, m_file.Path(), name + " ends too early");
}

std::uint32_t CBufferedFile::ReadU32() {
  std::uint8_t b[4];
  ReadExact(b, 4);
  return GetU32BE(b);
}

// Takes what fits and skips the rest, so the file always ends up just behind the string. A count
// of 10 with capacity 8 reads 8 bytes, skips 2 and puts the closing zero in field[7]. A count of 0
// leaves the field as it was.
void CBufferedFile::ReadCountedString(char* field, std::size_t capacity) {
  const std::size_t n = ReadU16();
  if (n == 0 || capacity == 0) {
    Skip(n);
    return;
  }
  const std::size_t k = std::min(n, capacity);
  ReadExact(field, k);
  Skip(n - k);
  field[std::min(k, capacity - 1)] = 0;
}

std::string CBufferedFile::ReadBareString() {
  const std::size_t n = ReadU16();
  std::string s(n, '\0');
  ReadExact(s.data(), n);
  return s;
}

void CBufferedFile::WriteU16(std::uint16_t v) {
  std::uint8_t b[2];
  PutU16BE(b, v);
  Write(b, 2);
}
void CBufferedFile::WriteU32(std::uint32_t v) {
  std::uint8_t b[4];
  PutU32BE(b, v);
  Write(b, 4);
}
void CBufferedFile::WriteCountedString(std::string_view text) {
  // The stored count includes the closing zero, so the text is cut at 0xfffe for the sum to fit 16
  // bits. "abc" is written as 4, the three letters and a 0.
  const std::size_t n = std::min<std::size_t>(text.size(), 0xfffe);
  WriteU16(static_cast<std::uint16_t>(n + 1));
  Write(text.data(), n);
  WriteU8(0);
}
void CBufferedFile::WriteBareString(std::string_view text) {
  const std::size_t n = std::min<std::size_t>(text.size(), 0xffff);
  WriteU16(static_cast<std::uint16_t>(n));
  Write(text.data(), n);
}

void StoReadRect(CBufferedFile& f, Rect16& r) {
  r.left = static_cast<std::int16_t>(f.ReadU16());
  r.top = static_cast<std::int16_t>(f.ReadU16());
  r.right = static_cast<std::int16_t>(f.ReadU16());
  r.bottom = static_cast<std::int16_t>(f.ReadU16());
}
void StoWriteRect(CBufferedFile& f, const Rect16& r) {
  for (std::int16_t v : {r.left, r.top, r.right, r.bottom}) f.WriteU16(static_cast<std::uint16_t>(v));
}

void StoReadImageRef(CBufferedFile& f, std::uint8_t* imageRef) {
  std::uint8_t tmp[kImageRefSize];
  // The first word is not in the file: the writer leaves it out and it is always 1 after reading.
  Set16(tmp, 0, 1);
  for (std::size_t w = 1; w < 12; ++w) Set16(tmp, 2 * w, f.ReadU16());
  std::memcpy(imageRef, tmp, kImageRefSize);
}
void StoWriteImageRef(CBufferedFile& f, const std::uint8_t* imageRef) {
  for (std::size_t w = 1; w < 12; ++w) f.WriteU16(Get16(imageRef, 2 * w));
}

void StoReadStaffLayout(CBufferedFile& f, std::uint8_t* layoutImage, int version, bool skip) {
  // Built in a local copy, so a short file or a bad count leaves the caller's layout untouched.
  // With skip set the bytes are still consumed but the result is dropped.
  std::uint8_t tmp[kStaffLayoutSize] = {};
  Set16(tmp, layout::kLayoutInUse, 1);
  Set16(tmp, layout::kLayoutWord1, f.ReadU16());
  Set16(tmp, layout::kLayoutWord2, f.ReadU16());
  const int n = f.ReadU16();
  // Must come before the loop, which uses n to index into the fixed-size tmp.
  if (n > kMaxStaves) throw FormatError("a staff layout has " + std::to_string(n) + " entries (at most 36)");
  Set16(tmp, layout::kLayoutCount, n);
  for (int i = 0; i < n; ++i) {
    std::uint8_t* e = tmp + layout::kLayoutEntries + static_cast<std::size_t>(i) * kStaffLayoutEntrySize;
    e[1] = f.ReadU8();
    e[2] = f.ReadU8();
    e[3] = f.ReadU8();
    f.ReadExact(e + 4, 4);
    // Files before this version carry four more bytes per entry, which are passed over; the writer
    // does not produce them.
    if (version < enf_version::kStemBytes) f.Skip(4);
    Set16(e, layout::kEntryGap, f.ReadU16());
    const std::uint16_t w = f.ReadU16();
    // The file packs a flag into the top bit of the entry word: 0x8005 gives e[0] = 1 and word 5.
    // The writer joins them again.
    e[0] = (w & 0x8000) ? 1 : 0;
    Set16(e, layout::kEntryWord, w & 0x7fff);
  }
  if (!skip) std::memcpy(layoutImage, tmp, kStaffLayoutSize);
}

void StoWriteStaffLayout(CBufferedFile& f, const std::uint8_t* layoutImage) {
  const int n = std::min<int>(Get16(layoutImage, layout::kLayoutCount), kMaxStaves);
  f.WriteU16(Get16(layoutImage, layout::kLayoutWord1));
  f.WriteU16(Get16(layoutImage, layout::kLayoutWord2));
  f.WriteU16(static_cast<std::uint16_t>(n));
  for (int i = 0; i < n; ++i) {
    const std::uint8_t* e = layoutImage + layout::kLayoutEntries + static_cast<std::size_t>(i) * kStaffLayoutEntrySize;
    f.Write(e + 1, 3);
    f.Write(e + 4, 4);
    f.WriteU16(Get16(e, layout::kEntryGap));
    f.WriteU16(static_cast<std::uint16_t>((Get16(e, layout::kEntryWord) & 0x7fff) | (e[0] ? 0x8000 : 0)));
  }
}

BlockHandle StoReadGlobalBlock(CBufferedFile& f, std::size_t count) {
  if (count == 0) return 0;
  // Checked before allocating, so a count larger than the rest of the file does not ask for that
  // much memory.
  if (count > f.Remaining()) f.FailShort();
  const BlockHandle h = BlockAlloc(count);
  if (!h) return 0;
  {
    BlockLockGuard g(h);
    if (g && f.Read(g.data(), count) == count) return h;
  }
  BlockFree(h);
  f.FailShort();
}

}  // namespace qv
