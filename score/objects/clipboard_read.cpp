/*
 * Parses a score clipboard block from front to back and notes where its systems, staves and record
 * chunks lie. ClipParseBlock steps over the text styles, picks a branch by the kind byte and
 * passes one Reader to the Read functions, which check that enough bytes remain before reading and
 * move the position past what they accept. The Reader also carries the error text, and a non-empty
 * text is what tells a loop that ran out of data from one that met another kind byte. The bytes
 * are copied into the result only after the closing kind byte is found in the last place.
 */
#include "score/objects/score_clipboard.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <string_view>
#include <utility>

#include "platform/core/clipboard.h"
#include "platform/core/global_block.h"
#include "score/objects/clipboard_internal.h"
#include "score/objects/glissando.h"
#include "score/objects/record_deletion.h"
#include "score/objects/typed_handles.h"
#include "score/objects/voice_handles.h"
#include "score/store/blocks.h"
#include "score/store/chords.h"
#include "score/store/copies.h"
#include "score/store/cursors.h"
#include "score/store/notes.h"
#include "score/store/record_fields.h"
#include "score/store/records.h"
#include "score/store/records/arpeggio.h"
#include "score/store/records/barline.h"
#include "score/store/records/clef.h"
#include "score/store/records/key.h"
#include "score/store/refit.h"
#include "score/store/selection_marks.h"
#include "score/store/store_services.h"

// Reading the block: its systems, context and record chunks checked
// against the sizes it gives before anything is taken from it.

namespace qv::clip::detail {

// A written record of a chunk: its size, 0 when damaged.
std::size_t WrittenSize(const std::uint8_t* p, std::size_t room) {
  if (room < 8) return 0;
  const int type = StoFindObjectType(p);
  if (type < 0 || p[kRecordLength] != StoObjectType(type).length || p[kRecordLength] > room) return 0;
  std::size_t size = p[kRecordLength];
  std::size_t textAt = 0;
  // Two tags carry a zero-ended string: VRTE right behind its fixed length, the text tag from
  // kTextWritten on. For the rest textAt stays 0 and the length byte alone is the size.
  if (StoTagIs(p, kTagVrte)) textAt = size;
  else if (StoTagIs(p, kTagText)) textAt = kTextWritten;
  if (textAt == 0) return size;
  if (textAt >= room) return 0;
  // The search stops at room, so an unended string gives 0 instead of a read past the block. The
  // zero counts as part of the record: with the zero at 25 the size is 26.
  const void* zero = std::memchr(p + textAt, 0, room - textAt);
  if (!zero) return 0;
  return static_cast<std::size_t>(static_cast<const std::uint8_t*>(zero) - p) + 1;
}

}  // namespace qv::clip::detail

namespace qv {
namespace {

using namespace clip;
using namespace clip::detail;

// ---- Reading ----

struct Reader {
  std::span<const std::uint8_t> b;
  std::size_t pos = 0;
  // Doubles as the failure flag: callers test it for empty once their loops have ended.
  std::string why;

  bool Need(std::size_t n, const char* what) {
    // The position is compared with the size first, because the unsigned subtraction would wrap to
    // a huge number if it lay past the end.
    if (pos <= b.size() && b.size() - pos >= n) return true;
    why = std::string("the block ends inside ") + what;
    return false;
  }
  int Byte() { return b[pos]; }
};

bool ReadStaffImage(Reader& r, ClipSystemImage& system) {
  if (!r.Need(kStaffHeaderSize, "a staff")) return false;
  // The size field lies in the header, so the header must be there before the full size can be
  // asked for. A size too small for a staff is refused by WalkStaffRecords.
  const std::size_t size = Get16(r.b.data() + r.pos, layout::kStaffSize);
  if (!r.Need(size, "a staff")) return false;
  if (!WalkStaffRecords(r.b.data() + r.pos, size, nullptr)) {
    r.why = "a staff of the block is damaged";
    return false;
  }
  system.staves.push_back({r.pos, size});
  r.pos += size;
  return true;
}

bool ReadSystem(Reader& r, std::vector<ClipSystemImage>& systems) {
  if (!r.Need(kSystemBlockSize, "a system")) return false;
  ClipSystemImage system;
  system.offset = r.pos;
  const std::uint8_t* image = r.b.data() + r.pos;
  if (Get16(image, layout::kSystemLayout + layout::kLayoutCount) > kMaxStaves) {
    r.why = "a system of the block has too many staves";
    return false;
  }
  r.pos += kSystemBlockSize;
  // A kind byte other than a staff's is left unread for the caller to judge.
  while (r.Need(1, "a system") && r.Byte() == kKindStaff) {
    ++r.pos;
    if (static_cast<int>(system.staves.size()) >= kMaxStaves) {
      r.why = "a system of the block has too many staves";
      return false;
    }
    if (!ReadStaffImage(r, system)) return false;
  }
  if (!r.why.empty()) return false;
  if (system.staves.empty()) {
    r.why = "a system of the block has no staff";
    return false;
  }
  systems.push_back(std::move(system));
  return true;
}

bool ReadContext(Reader& r, ClipBlock& out) {
  if (!r.Need(kContextSize, "the score tables")) return false;
  const std::uint8_t* context = r.b.data() + r.pos;
  if (Get16(context, kContextScoreRecord) > kStaffSizeSlots ||
      Get16(context + kContextPartTable, layout::kPartCount) > kMaxParts ||
      Get16(context + kContextLayout, layout::kLayoutCount) > kMaxStaves) {
    r.why = "the score tables of the block are damaged";
    return false;
  }
  out.contextOffset = r.pos;
  r.pos += kContextSize;
  return true;
}

bool ReadChunks(Reader& r, ClipBlock& out) {
  while (r.Need(1, "the staff records") && r.Byte() == kKindRecords) {
    if (!r.Need(kChunkRecords, "the staff records")) return false;
    ClipChunk chunk;
    chunk.offset = r.pos;
    // Header fields are counted from the chunk's kind byte, which is not stepped over beforehand
    // as it is for systems and pages.
    const std::uint8_t* head = r.b.data() + r.pos;
    chunk.height = Get16(head, kChunkHeight);
    chunk.clef = Get32(head, kChunkClef);
    chunk.key = static_cast<std::int32_t>(Get32(head, kChunkKey));
    r.pos += kChunkRecords;
    chunk.recordsBegin = r.pos;
    while (r.pos + 4 <= r.b.size() && StoIsKnownTag(r.b.data() + r.pos)) {
      const std::size_t n = WrittenSize(r.b.data() + r.pos, r.b.size() - r.pos);
      // A size of 0 must end the parse, or the position would stay on this record forever.
      if (n == 0) {
        r.why = "a staff record of the block is damaged";
        return false;
      }
      r.pos += n;
    }
    chunk.recordsEnd = r.pos;
    if (chunk.recordsEnd == chunk.recordsBegin || chunk.height <= 0) {
      r.why = "a staff-record chunk of the block is empty";
      return false;
    }
    if (!r.Need(kChunkTail, "the staff records")) return false;
    for (std::size_t i = 0; i < kChunkTail; ++i)
      if (r.b[r.pos + i] != 0) {
        r.why = "a staff-record chunk of the block is damaged";
        return false;
      }
    r.pos += kChunkTail;
    if (static_cast<int>(out.chunks.size()) >= kMaxStaves) {
      r.why = "the block holds records of too many staves";
      return false;
    }
    out.chunks.push_back(chunk);
  }
  return r.why.empty();
}

}  // namespace

bool ClipParseBlock(std::span<const std::uint8_t> bytes, ClipBlock& out, std::string& why) {
  // The result is emptied before anything is read, so bytes must not be a view of out.bytes.
  out = {};
  Reader r{bytes};
  if (!r.Need(kStyleCountSize, "the text styles")) {
    why = r.why;
    return false;
  }
  out.styleCount = Get16(bytes.data(), 0);
  r.pos = kStyleCountSize;
  // The extra byte is the kind byte behind the styles, which Byte reads below without a check of
  // its own.
  if (!r.Need(static_cast<std::size_t>(out.styleCount) * kTextStyleSize + 1, "the text styles")) {
    why = r.why;
    return false;
  }
  r.pos += static_cast<std::size_t>(out.styleCount) * kTextStyleSize;
  out.kind = r.Byte();
  bool ok = false;
  switch (out.kind) {
    case kKindRecords:
      ok = ReadChunks(r, out);
      break;
    case kKindSystem: {
      ++r.pos;
      // Three bytes are the 16-bit count and the first system's kind byte. The score tables follow
      // that kind byte, ahead of the first system only.
      if (!r.Need(3, "the systems")) break;
      out.declaredSystems = Get16(bytes.data() + r.pos, 0);
      r.pos += 2;
      if (out.declaredSystems < 1 || r.Byte() != kKindSystem) {
        r.why = "the block's system count is damaged";
        break;
      }
      ++r.pos;
      if (!ReadContext(r, out) || !ReadSystem(r, out.systems)) break;
      while (r.Need(1, "the systems") && r.Byte() == kKindSystem) {
        ++r.pos;
        if (!ReadSystem(r, out.systems)) break;
      }
      ok = r.why.empty();
      if (ok && static_cast<int>(out.systems.size()) != out.declaredSystems) {
        r.why = "the block's system count does not match its systems";
        ok = false;
      }
      break;
    }
    case kKindSection:
      ++r.pos;
      if (!ReadContext(r, out) || !r.Need(kSectionBlockSize, "the section")) break;
      out.sectionOffset = r.pos;
      r.pos += kSectionBlockSize;
      // A section may hold no page and a page no system; a block of systems needs at least one.
      while (r.Need(1, "the section") && r.Byte() == kKindPage) {
        ++r.pos;
        if (!r.Need(kPageBlockSize, "a page")) break;
        r.pos += kPageBlockSize;
        while (r.Need(1, "a page") && r.Byte() == kKindSystem) {
          ++r.pos;
          if (!ReadSystem(r, out.systems)) break;
        }
        if (!r.why.empty()) break;
      }
      ok = r.why.empty();
      break;
    default:
      r.why = "the block holds no score content";
      break;
  }
  // Just one byte may remain. The size is compared first, so bytes[r.pos] is read only when it
  // exists.
  if (ok && (r.pos + 1 != bytes.size() || bytes[r.pos] != kKindEnd)) {
    r.why = "the block does not end where its content ends";
    ok = false;
  }
  if (!ok) {
    why = r.why.empty() ? "the block is damaged" : r.why;
    out = {};
    return false;
  }
  // The offsets gathered in out count from the start of these bytes, so both must be kept
  // together.
  out.bytes.assign(bytes.begin(), bytes.end());
  return true;
}

}  // namespace qv
