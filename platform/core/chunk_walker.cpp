/*
 * Splits a byte buffer into chunks without copying: ids and bodies are views, so the buffer must
 * outlive them. ReadRiffForm checks the file's head and yields the chunk area, which FindRiffChunk
 * then searches from its start with a ChunkWalker.
 */
#include "platform/core/chunk_walker.h"

#include <algorithm>

namespace qv {

namespace {
constexpr std::size_t kIdSize = 4;

std::string_view IdAt(std::span<const std::uint8_t> bytes, std::size_t at) {
  return {reinterpret_cast<const char*>(bytes.data() + at), kIdSize};
}
}  // namespace

std::optional<Chunk> ChunkWalker::Next() {
  if (m_pos > m_bytes.size() || m_bytes.size() - m_pos < kChunkHeaderSize) return std::nullopt;
  Chunk c;
  c.offset = m_pos;
  c.id = IdAt(m_bytes, m_pos);
  const std::uint8_t* size = m_bytes.data() + m_pos + kIdSize;
  c.declared = m_order == ByteOrder::Big ? GetU32BE(size) : GetU32LE(size);
  const std::size_t body = m_pos + kChunkHeaderSize;
  const std::size_t available = m_bytes.size() - body;
  // A declared 100 with 20 bytes left gives a 20-byte body, and the walk stops at the end.
  c.body = m_bytes.subspan(body, std::min<std::size_t>(c.declared, available));
  m_pos = body + c.body.size();
  // A 5-byte body starting at 8 ends at 13, so the next header is at 14. A final pad byte may be
  // absent.
  if (!c.CutShort() && m_padding == Padding::Even && (c.declared & 1) && m_pos < m_bytes.size()) ++m_pos;
  return c;
}

std::optional<RiffForm> ReadRiffForm(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < kRiffHeaderSize || IdAt(bytes, 0) != "RIFF") return std::nullopt;
  RiffForm f;
  f.declared = GetU32LE(bytes.data() + kIdSize);
  f.form = IdAt(bytes, kChunkHeaderSize);
  // The RIFF length counts from after the first 8 bytes: a declared 36 ends at 44.
  const std::size_t end = std::min<std::size_t>(bytes.size(), kChunkHeaderSize + std::size_t{f.declared});
  // A declared length below 4 ends inside the header and yields no chunks.
  f.chunks =
      end > kRiffHeaderSize ? bytes.subspan(kRiffHeaderSize, end - kRiffHeaderSize) : std::span<const std::uint8_t>{};
  return f;
}

std::optional<Chunk> FindRiffChunk(std::span<const std::uint8_t> chunks, std::string_view id) {
  ChunkWalker walker(chunks, ByteOrder::Little, ChunkWalker::Padding::Even);
  while (auto c = walker.Next())
    if (c->Is(id)) return c;
  return std::nullopt;
}

}  // namespace qv
