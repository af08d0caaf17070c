#pragma once

// Walks the chunks of a RIFF file or of a Standard MIDI File: a four-character
// id, a 32-bit length in the file's byte order, then the body (RIFF pads an
// odd body to even length). A length is never trusted: a chunk that claims
// more bytes than there are is marked cut short and its body holds only the
// bytes that are there.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "platform/core/byte_order.h"

namespace qv {

constexpr std::size_t kChunkHeaderSize = 8;
// "RIFF", the length, and the form type.
constexpr std::size_t kRiffHeaderSize = 12;

struct Chunk {
  std::string_view id;                 // four characters, pointing into the walked bytes
  std::size_t offset = 0;              // of the chunk header in the walked bytes
  std::uint32_t declared = 0;          // the length the header claims
  std::span<const std::uint8_t> body;  // at most `declared` bytes, never past the end

  bool CutShort() const { return body.size() < declared; }
  bool Is(std::string_view tag) const { return id == tag; }
};

class ChunkWalker {
 public:
  enum class Padding { None, Even };
  ChunkWalker(std::span<const std::uint8_t> bytes, ByteOrder order, Padding padding = Padding::None)
      : m_bytes(bytes), m_order(order), m_padding(padding) {}

  // The next chunk, or nothing when fewer bytes than a header remain. After a
  // chunk that is cut short the walk is at the end.
  std::optional<Chunk> Next();
  // Where the next header starts (the end of the bytes after the last chunk).
  std::size_t Offset() const { return m_pos; }

 private:
  std::span<const std::uint8_t> m_bytes;
  ByteOrder m_order;
  Padding m_padding;
  std::size_t m_pos = 0;
};

// The head of a RIFF file: the form type and the chunks it holds (the bytes
// after the form type, as far as the RIFF length and the file both reach).
struct RiffForm {
  std::string_view form;
  std::uint32_t declared = 0;  // the RIFF length: the form type and its chunks
  std::span<const std::uint8_t> chunks;
  bool CutShort() const { return chunks.size() + 4 < declared; }
};

// Nothing when the bytes do not start with a whole RIFF header.
std::optional<RiffForm> ReadRiffForm(std::span<const std::uint8_t> bytes);

// The first chunk `id` of a RIFF form's chunks.
std::optional<Chunk> FindRiffChunk(std::span<const std::uint8_t> chunks, std::string_view id);

}  // namespace qv
