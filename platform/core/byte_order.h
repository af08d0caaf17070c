/*
 * Converts 16- and 32-bit integers to and from bytes in a chosen order, independent of the
 * machine's own. The Get and Put functions work on bare pointers; ByteReader and ByteWriter pick
 * between them by their ByteOrder. In the reader each field passes through take(), which checks
 * the length before it moves the position. The writer grows as it goes and checks only its
 * patches, which must fall on bytes already written.
 */
#pragma once

// Reading and writing fixed-width fields with an explicit byte order. Readers
// never pass the end of their buffer: a short buffer raises FormatError.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace qv {

class FormatError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Unchecked field access at a pointer, for callers that checked the bounds.
inline std::uint16_t GetU16BE(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] << 8 | p[1]); }
// The bytes 34 12 give 0x1234.
inline std::uint16_t GetU16LE(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[1] << 8 | p[0]); }
inline std::uint32_t GetU32BE(const std::uint8_t* p) {
  // Each byte is widened before its shift; as a plain int, a first byte of 0x80 or more would be
  // shifted into the sign bit.
  return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}
inline std::uint32_t GetU32LE(const std::uint8_t* p) {
  return std::uint32_t{p[3]} << 24 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[1]} << 8 | p[0];
}
inline void PutU16BE(std::uint8_t* p, std::uint16_t v) {
  p[0] = static_cast<std::uint8_t>(v >> 8);
  p[1] = static_cast<std::uint8_t>(v);
}
inline void PutU16LE(std::uint8_t* p, std::uint16_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}
inline void PutU32BE(std::uint8_t* p, std::uint32_t v) {
  // High half first: 0x11223344 is stored as 11 22 33 44.
  PutU16BE(p, static_cast<std::uint16_t>(v >> 16));
  PutU16BE(p + 2, static_cast<std::uint16_t>(v));
}
inline void PutU32LE(std::uint8_t* p, std::uint32_t v) {
  // Low half first: 0x11223344 is stored as 44 33 22 11.
  PutU16LE(p, static_cast<std::uint16_t>(v));
  PutU16LE(p + 2, static_cast<std::uint16_t>(v >> 16));
}

enum class ByteOrder { Big, Little };

// A cursor over a byte buffer it does not own.
class ByteReader {
 public:
  // The buffer must outlive the reader and the spans that bytes() returns.
  ByteReader(std::span<const std::uint8_t> data, ByteOrder order) : m_data(data), m_order(order) {}
  ByteReader(const void* data, std::size_t size, ByteOrder order)
      : m_data(static_cast<const std::uint8_t*>(data), size), m_order(order) {}

  std::size_t pos() const { return m_pos; }
  std::size_t size() const { return m_data.size(); }
  // Cannot wrap below zero, because seek() and take() keep m_pos within the size.
  std::size_t remaining() const { return m_data.size() - m_pos; }
  bool atEnd() const { return m_pos >= m_data.size(); }
  void seek(std::size_t pos) {
    // The size itself is a valid target and leaves the reader at the end.
    if (pos > m_data.size()) throw FormatError("seek past the end of the data");
    m_pos = pos;
  }
  void skip(std::size_t n) { take(n); }

  std::uint8_t u8() { return *take(1); }
  // The bits are kept and read as two's complement, so 0xFF comes back as -1.
  std::int8_t i8() { return static_cast<std::int8_t>(u8()); }
  std::uint16_t u16() {
    const std::uint8_t* p = take(2);
    return m_order == ByteOrder::Big ? GetU16BE(p) : GetU16LE(p);
  }
  std::int16_t i16() { return static_cast<std::int16_t>(u16()); }
  std::uint32_t u32() {
    const std::uint8_t* p = take(4);
    return m_order == ByteOrder::Big ? GetU32BE(p) : GetU32LE(p);
  }
  std::int32_t i32() { return static_cast<std::int32_t>(u32()); }
  // A view into the reader's buffer, not a copy.
  std::span<const std::uint8_t> bytes(std::size_t n) { return {take(n), n}; }
  void read(void* out, std::size_t n) {
    const std::uint8_t* p = take(n);
    for (std::size_t i = 0; i < n; ++i) static_cast<std::uint8_t*>(out)[i] = p[i];
  }
  // A fixed-width text field; stops at the first zero byte.
  std::string fixedString(std::size_t width) {
    // The whole width is consumed even when the text is shorter, so the next field starts in the
    // right place: a width of 8 holding AB and zeros returns "AB" and moves on by 8.
    const std::uint8_t* p = take(width);
    std::size_t n = 0;
    while (n < width && p[n]) ++n;
    return std::string(reinterpret_cast<const char*>(p), n);
  }

 private:
  const std::uint8_t* take(std::size_t n) {
    // Tested before anything moves, so a failed read leaves the position where it was. With 10
    // bytes and the position at 8, u32() finds 2 of its 4 bytes and reports the data ending 2
    // bytes early at offset 8.
    if (n > remaining())
      throw FormatError("data ends " + std::to_string(n - remaining()) + " byte(s) early at offset " +
                        std::to_string(m_pos));
    const std::uint8_t* p = m_data.data() + m_pos;
    m_pos += n;
    return p;
  }

  std::span<const std::uint8_t> m_data;
  ByteOrder m_order;
  std::size_t m_pos = 0;
};

// Appends fields to a growing buffer; patch() rewrites earlier fields.
class ByteWriter {
 public:
  explicit ByteWriter(ByteOrder order) : m_order(order) {}

  const std::vector<std::uint8_t>& data() const { return m_data; }
  // Moves the buffer out, so patches have to be made before this call.
  std::vector<std::uint8_t> take() { return std::move(m_data); }
  std::size_t size() const { return m_data.size(); }
  // Room for n bytes in all, when about that many will be written.
  void reserve(std::size_t n) { m_data.reserve(n); }

  void u8(std::uint8_t v) { m_data.push_back(v); }
  void i8(std::int8_t v) { u8(static_cast<std::uint8_t>(v)); }
  void u16(std::uint16_t v) {
    std::uint8_t b[2];
    m_order == ByteOrder::Big ? PutU16BE(b, v) : PutU16LE(b, v);
    m_data.insert(m_data.end(), b, b + 2);
  }
  void i16(std::int16_t v) { u16(static_cast<std::uint16_t>(v)); }
  void u32(std::uint32_t v) {
    std::uint8_t b[4];
    m_order == ByteOrder::Big ? PutU32BE(b, v) : PutU32LE(b, v);
    m_data.insert(m_data.end(), b, b + 4);
  }
  void i32(std::int32_t v) { u32(static_cast<std::uint32_t>(v)); }
  void bytes(const void* p, std::size_t n) {
    auto* b = static_cast<const std::uint8_t*>(p);
    m_data.insert(m_data.end(), b, b + n);
  }
  void bytes(std::span<const std::uint8_t> s) { bytes(s.data(), s.size()); }
  void zeros(std::size_t n) { m_data.insert(m_data.end(), n, 0); }
  // A fixed-width text field, cut to width and zero-padded.
  void fixedString(std::string_view s, std::size_t width) {
    // Width 4 turns "ABCDEF" into ABCD and "AB" into AB and two zero bytes. Text that fills the
    // field gets no closing zero.
    std::size_t n = std::min(s.size(), width);
    bytes(s.data(), n);
    zeros(width - n);
  }
  void patchU16(std::size_t at, std::uint16_t v) {
    // Overwrites in place and never grows the buffer. For a length known only later, note size(),
    // write a placeholder, and patch it at that offset.
    check(at, 2);
    m_order == ByteOrder::Big ? PutU16BE(&m_data[at], v) : PutU16LE(&m_data[at], v);
  }
  void patchU32(std::size_t at, std::uint32_t v) {
    check(at, 4);
    m_order == ByteOrder::Big ? PutU32BE(&m_data[at], v) : PutU32LE(&m_data[at], v);
  }

 private:
  void check(std::size_t at, std::size_t n) const {
    // Subtracting instead of adding at + n keeps a huge offset from wrapping round. With 10 bytes
    // written, a 4-byte patch at 8 fails because only 2 remain.
    if (at > m_data.size() || n > m_data.size() - at) throw FormatError("patch outside the written data");
  }

  ByteOrder m_order;
  std::vector<std::uint8_t> m_data;
};

}  // namespace qv
