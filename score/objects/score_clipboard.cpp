#include "score/objects/score_clipboard.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <string_view>
#include <utility>

#include "platform/core/clipboard.h"
#include "platform/core/global_block.h"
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

namespace qv {
namespace {

using namespace clip;

constexpr int kScratch = 3;
constexpr std::size_t kStyleCountSize = 2;
constexpr std::size_t kStaffSizeEntry = 6, kStaffSizeSlots = 16;
constexpr std::size_t kSectionTablesSize = kStaffLayoutSize + kMaxStaves * kStaffAssignmentSize + 1440;
constexpr std::size_t kRecordFlags = record_field::kFlags, kRecordLength = record_field::kLength;
constexpr std::size_t kBarlineWordA = barl_field::kLinkId, kBarlineWordB = barl_field::kMeasureNumber;
constexpr std::size_t kTextStyleWord = 20, kTextWritten = 22;
constexpr std::size_t kClefCode = clef_field::kCode, kKeyKind = kysg_field::kKind, kKeyCount = kysg_field::kCount;
constexpr std::uint8_t kKeyFlats = kysg_field::kFlats, kClefCodeMask = clef_field::kCodeMask;
constexpr int kMinStaffBlock = static_cast<int>(kStaffHeaderSize) + 36;
// A copied cross-staff arpeggio: it came from the first or the last staff.
constexpr std::uint8_t kArpgCopiedFirst = 0x40, kArpgCopiedLast = 0x80;
constexpr int kStaffEndRecordSize = 18;

void Put16(std::vector<std::uint8_t>& out, int v) {
  out.push_back(static_cast<std::uint8_t>(v & 0xFF));
  out.push_back(static_cast<std::uint8_t>((v >> 8) & 0xFF));
}
void Put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>((v >> (8 * i)) & 0xFF));
}
void PutBytes(std::vector<std::uint8_t>& out, const std::uint8_t* p, std::size_t n) { out.insert(out.end(), p, p + n); }

std::uint8_t* LayoutEntry(std::uint8_t* layout, int i) {
  return layout + layout::kLayoutEntries + static_cast<std::size_t>(i) * kStaffLayoutEntrySize;
}
int LayoutCount(const std::uint8_t* layout) {
  return std::clamp<int>(Get16(layout, layout::kLayoutCount), 0, kMaxStaves);
}

bool IsStaffFrame(const std::uint8_t* r) {
  return StoTagIs(r, kTagSbeg) || StoTagIs(r, kTagSend) || StoTagIs(r, kTagStdr);
}

// The records of a staff block from offset 0 to the staff-end record, each a
// known tag of its own length; false when the chain is broken.
struct RecordRef {
  int offset, length;
};
bool WalkStaffRecords(const std::uint8_t* block, std::size_t blockSize, std::vector<RecordRef>* out) {
  if (blockSize < static_cast<std::size_t>(kMinStaffBlock)) return false;
  const int size = Get16(block, layout::kStaffSize);
  if (size < kMinStaffBlock || static_cast<std::size_t>(size) > blockSize) return false;
  const int area = size - static_cast<int>(kStaffHeaderSize);
  const int used = Get16(block, layout::kStaffUsed);
  const int pool = Get16(block, layout::kStaffPoolSize);
  const int last = Get16(block, layout::kStaffRecordBytes);
  if (used > area || pool > area - used || last + kStaffEndRecordSize > used) return false;
  const std::uint8_t* records = block + kStaffHeaderSize;
  int off = 0;
  while (off <= last) {
    if (off + 8 > used) return false;
    const std::uint8_t* r = records + off;
    const int type = StoFindObjectType(r);
    if (type < 0 || r[kRecordLength] != StoObjectType(type).length) return false;
    if (out) out->push_back({off, r[kRecordLength]});
    off += r[kRecordLength];
  }
  return off - (records + last)[kRecordLength] == last && StoTagIs(records + last, kTagSend);
}

// The first marked record of the cursor's staff that a paste brings, when the
// staff's records are whole and it has a box to give its left edge; else -1.
int FirstMarkedWithBox(const StoreCursor& c) {
  if (!WalkStaffRecords(c.pStaff, BlockSize(c.hStaff), nullptr)) return -1;
  const int first = StoFindFirstMarkedRecord(c.pStaff);
  return first > 0 && StoHasRect(c.pStaff + kStaffHeaderSize + first) ? first : -1;
}

// ---- Context compaction ----

void MarkLayoutUse(const std::uint8_t* layout, std::array<bool, 16>& sizes, std::array<bool, 256>& parts,
                   std::array<bool, 36>& positions) {
  for (int i = 0, n = LayoutCount(layout); i < n; ++i) {
    const std::uint8_t* e = LayoutEntry(const_cast<std::uint8_t*>(layout), i);
    if (e[layout::kEntrySize] < 16) sizes[e[layout::kEntrySize]] = true;
    for (std::size_t k = 0; k < 4; ++k) parts[e[layout::kEntryParts + k]] = true;
    if (e[layout::kEntryPosition] < kMaxStaves) positions[e[layout::kEntryPosition]] = true;
  }
}

void RemapLayout(std::uint8_t* layout, const ClipIndexMaps& maps, bool positions) {
  for (int i = 0, n = LayoutCount(layout); i < n; ++i) {
    std::uint8_t* e = LayoutEntry(layout, i);
    if (e[layout::kEntrySize] < 16) e[layout::kEntrySize] = maps.size[e[layout::kEntrySize]];
    for (std::size_t k = 0; k < 4; ++k) e[layout::kEntryParts + k] = maps.part[e[layout::kEntryParts + k]];
    if (positions && e[layout::kEntryPosition] < kMaxStaves)
      e[layout::kEntryPosition] = maps.position[e[layout::kEntryPosition]];
  }
}

// Moves the used entries of each table to its front, in table order.
void CompactContext(std::uint8_t* context, const std::vector<const std::uint8_t*>& layouts, ClipIndexMaps& maps) {
  maps = {};
  std::array<bool, 16> sizes{};
  std::array<bool, 256> parts{};
  std::array<bool, 36> positions{};
  for (const std::uint8_t* l : layouts) MarkLayoutUse(l, sizes, parts, positions);

  std::uint8_t* record = context + kContextScoreRecord;
  int next = 0;
  for (int i = 0, n = std::clamp<int>(Get16(record, 0), 0, 16); i < n; ++i) {
    if (!sizes[static_cast<std::size_t>(i)]) continue;
    if (i != next)
      std::memcpy(record + 2 + static_cast<std::size_t>(next) * kStaffSizeEntry,
                  record + 2 + static_cast<std::size_t>(i) * kStaffSizeEntry, kStaffSizeEntry);
    maps.size[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(next++);
  }
  Set16(record, 0, next);

  std::uint8_t* table = context + kContextPartTable;
  next = 0;
  for (int i = 0, n = std::clamp<int>(Get16(table, layout::kPartCount), 0, kMaxParts); i < n; ++i) {
    if (!parts[static_cast<std::size_t>(i)]) continue;
    if (i != next)
      std::memcpy(table + layout::kPartEntries + static_cast<std::size_t>(next) * kPartEntrySize,
                  table + layout::kPartEntries + static_cast<std::size_t>(i) * kPartEntrySize, kPartEntrySize);
    maps.part[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(next++);
  }
  Set16(table, layout::kPartCount, next);

  std::uint8_t* defaults = context + kContextLayout;
  RemapLayout(defaults, maps, false);
  std::uint8_t* assignments = context + kContextAssignments;
  next = 0;
  for (int p = 0, n = LayoutCount(defaults); p < n; ++p) {
    if (!positions[static_cast<std::size_t>(p)]) continue;
    if (p != next) {
      std::memcpy(LayoutEntry(defaults, next), LayoutEntry(defaults, p), kStaffLayoutEntrySize);
      std::memcpy(assignments + static_cast<std::size_t>(next) * kStaffAssignmentSize,
                  assignments + static_cast<std::size_t>(p) * kStaffAssignmentSize, kStaffAssignmentSize);
    }
    LayoutEntry(defaults, next)[layout::kEntryPosition] = static_cast<std::uint8_t>(next);
    maps.position[static_cast<std::size_t>(p)] = static_cast<std::uint8_t>(next++);
  }
  Set16(defaults, layout::kLayoutCount, next);
}

// ---- Writing ----

class Writer {
 public:
  Writer(CScoreAccess& score, std::vector<TextStyle>& styles) : m_score(score), m_styles(styles) {}

  std::vector<std::uint8_t> out;

  void MarkStyleUsed(int style) {
    if (style < 0 || style >= static_cast<int>(m_styles.size())) return;
    std::uint8_t* flags = m_styles[static_cast<std::size_t>(style)].data() + text_style::kFlags;
    Set32(flags, 0, Get32(flags, 0) | kStyleUsed);
  }

  // The context for the systems whose layouts are given; fills the maps.
  void Context(const std::vector<const std::uint8_t*>& layouts) {
    ScoreStore* s = m_score.GetStore();
    std::vector<std::uint8_t> context(kContextSize);
    std::memcpy(context.data() + kContextScoreRecord, s->scoreRecord.data(), kScoreRecordSize);
    std::memcpy(context.data() + kContextPartTable, s->partTable.data(), kPartTableSize);
    std::memcpy(context.data() + kContextLayout, m_score.GetCursor(kScratch)->pSection + layout::kSectionLayout,
                kSectionTablesSize);
    CompactContext(context.data(), layouts, m_maps);
    PutBytes(out, context.data(), context.size());
  }

  void SystemImage() {
    std::uint8_t* sys = m_score.GetSystemBlock(kScratch);
    std::array<std::uint8_t, kSystemBlockSize> image{};
    std::memcpy(image.data(), sys, kSystemBlockSize);
    image[layout::kSystemFlags] &= static_cast<std::uint8_t>(~kMarkWhole);
    RemapLayout(image.data() + layout::kSystemLayout, m_maps, true);
    PutBytes(out, image.data(), image.size());
  }

  bool StaffImages() {
    for (int k = 0, n = m_score.GetStaffCount(kScratch); k < n; ++k) {
      if (!m_score.SeekStaff(kScratch, k)) return false;
      const StoreCursor* c = m_score.GetCursor(kScratch);
      const std::size_t held = BlockSize(c->hStaff);
      std::vector<RecordRef> records;
      if (!WalkStaffRecords(c->pStaff, held, &records)) return false;
      const std::size_t size = Get16(c->pStaff, layout::kStaffSize);
      out.push_back(kKindStaff);
      const std::size_t at = out.size();
      PutBytes(out, c->pStaff, size);
      std::uint8_t* image = out.data() + at;
      image[layout::kStaffFlags] &= static_cast<std::uint8_t>(~kMarkWhole);
      for (const RecordRef& r : records) {
        std::uint8_t* rec = image + kStaffHeaderSize + r.offset;
        if (StoTagIs(rec, kTagBarl)) {
          Set16(rec, kBarlineWordA, 0);
          Set16(rec, kBarlineWordB, 0);
        } else if (StoTagIs(rec, kTagText)) {
          MarkStyleUsed(CTextHandle(&m_score, kScratch, r.offset).GetStyle(true));
        }
      }
    }
    return true;
  }

  // Kind 3 and its count, for the marked systems of the section open in
  // cursor 3; false when none is marked or a staff is damaged.
  bool Systems() {
    std::vector<std::pair<int, int>> marked;
    std::vector<const std::uint8_t*> layouts;
    for (int p = 0, pages = m_score.GetPageCount(kScratch); p < pages; ++p) {
      if (!m_score.SeekPage(kScratch, p)) return false;
      for (int y = 0, systems = m_score.GetSystemCount(kScratch); y < systems; ++y) {
        if (!m_score.SeekSystem(kScratch, y)) return false;
        const std::uint8_t* sys = m_score.GetSystemBlock(kScratch);
        if (!(sys[layout::kSystemFlags] & kMarkWhole)) continue;
        marked.emplace_back(p, y);
        layouts.push_back(sys + layout::kSystemLayout);
      }
    }
    if (marked.empty()) return false;
    out.push_back(kKindSystem);
    Put16(out, static_cast<int>(marked.size()));
    bool first = true;
    for (auto [p, y] : marked) {
      if (!m_score.SeekPage(kScratch, p) || !m_score.SeekSystem(kScratch, y)) return false;
      out.push_back(kKindSystem);
      if (first) Context(layouts);
      first = false;
      SystemImage();
      if (!StaffImages()) return false;
    }
    return true;
  }

  bool Section() {
    std::vector<const std::uint8_t*> layouts;
    for (int p = 0, pages = m_score.GetPageCount(kScratch); p < pages; ++p) {
      if (!m_score.SeekPage(kScratch, p)) return false;
      for (int y = 0, systems = m_score.GetSystemCount(kScratch); y < systems; ++y) {
        if (!m_score.SeekSystem(kScratch, y)) return false;
        layouts.push_back(m_score.GetSystemBlock(kScratch) + layout::kSystemLayout);
      }
    }
    out.push_back(kKindSection);
    Context(layouts);
    std::array<std::uint8_t, kSectionBlockSize> section{};
    std::memcpy(section.data(), m_score.GetCursor(kScratch)->pSection, kSectionBlockSize);
    section[layout::kSectionFlags] &= static_cast<std::uint8_t>(~kMarkWhole);
    PutBytes(out, section.data(), section.size());
    for (int p = 0, pages = m_score.GetPageCount(kScratch); p < pages; ++p) {
      if (!m_score.SeekPage(kScratch, p)) return false;
      out.push_back(kKindPage);
      std::array<std::uint8_t, kPageBlockSize> page{};
      std::memcpy(page.data(), m_score.GetPageBlock(kScratch), kPageBlockSize);
      page[0] &= static_cast<std::uint8_t>(~kMarkWhole);
      PutBytes(out, page.data(), page.size());
      for (int y = 0, systems = m_score.GetSystemCount(kScratch); y < systems; ++y) {
        if (!m_score.SeekSystem(kScratch, y)) return false;
        out.push_back(kKindSystem);
        SystemImage();
        if (!StaffImages()) return false;
      }
    }
    return true;
  }

  // The marked records of the staves of the first system holding any, each
  // staff one chunk; false when none is marked.
  bool Records() {
    for (int p = 0, pages = m_score.GetPageCount(kScratch); p < pages; ++p) {
      if (!m_score.SeekPage(kScratch, p)) return false;
      for (int y = 0, systems = m_score.GetSystemCount(kScratch); y < systems; ++y)
        if (m_score.SeekSystem(kScratch, y) && SystemRecords()) return true;
    }
    return false;
  }

 private:
  struct StaffMarks {
    int first = -1;  // offset of the first marked record
    int left = 0;
  };

  bool SystemRecords() {
    const int staves = m_score.GetStaffCount(kScratch);
    std::vector<StaffMarks> marks(static_cast<std::size_t>(std::max(staves, 0)));
    int firstStaff = -1, lastStaff = -1;
    int shift = 0x7FFF;
    for (int k = 0; k < staves; ++k) {
      if (!m_score.SeekStaff(kScratch, k)) continue;
      const StoreCursor* c = m_score.GetCursor(kScratch);
      const int first = FirstMarkedWithBox(*c);
      if (first <= 0) continue;
      const int left = GetS16(c->pStaff + kStaffHeaderSize + first, record_field::kBox);
      marks[static_cast<std::size_t>(k)] = {first, left};
      shift = std::min(shift, left);
      if (firstStaff < 0) firstStaff = k;
      lastStaff = k;
    }
    if (firstStaff < 0) return false;
    bool any = false;
    for (int k = firstStaff; k <= lastStaff; ++k) {
      if (!m_score.SeekStaff(kScratch, k)) continue;
      std::vector<std::uint8_t> bytes;
      WriteMarkedRecords(std::max(marks[static_cast<std::size_t>(k)].first, 0), shift, bytes);
      if (bytes.empty()) continue;
      Rect r;
      m_score.GetStaffRect(kScratch, &r);
      out.push_back(kKindRecords);
      Put16(out, r.bottom - r.top);
      Put32(out, StaffClef());
      Put32(out, static_cast<std::uint32_t>(StaffKey()));
      PutBytes(out, bytes.data(), bytes.size());
      out.insert(out.end(), kChunkTail, 0);
      any = true;
    }
    return any;
  }

  // The first record of the tag in cursor 3's staff, or null.
  const std::uint8_t* FirstRecord(RecordTag tag) {
    const StoreCursor* c = m_score.GetCursor(kScratch);
    std::vector<RecordRef> records;
    WalkStaffRecords(c->pStaff, BlockSize(c->hStaff), &records);
    for (const RecordRef& r : records)
      if (const std::uint8_t* rec = c->pStaff + kStaffHeaderSize + r.offset; StoTagIs(rec, tag)) return rec;
    return nullptr;
  }
  std::uint32_t StaffClef() {
    const std::uint8_t* clef = FirstRecord(kTagClef);
    return clef ? clef[kClefCode] & kClefCodeMask : 1;
  }
  std::int32_t StaffKey() {
    const std::uint8_t* key = FirstRecord(kTagKysg);
    if (!key) return 0;
    return key[kKeyKind] == kKeyFlats ? -key[kKeyCount] : key[kKeyCount];
  }

  // The written forms of the marked records from `from` on; the unmarked
  // notes, beams and ties of a written stem go with it.
  void WriteMarkedRecords(int from, int shift, std::vector<std::uint8_t>& bytes) {
    const StoreCursor* c = m_score.GetCursor(kScratch);
    std::vector<RecordRef> records;
    if (!WalkStaffRecords(c->pStaff, BlockSize(c->hStaff), &records)) return;
    bool stemContext = false, voiceSeen = false;
    const int staffIndex = m_score.GetStaffIndex(kScratch);
    for (const RecordRef& ref : records) {
      if (ref.offset < from) continue;
      const std::uint8_t* rec = m_score.GetCursor(kScratch)->pStaff + kStaffHeaderSize + ref.offset;
      const bool followsStem = StoTagIs(rec, kTagBeam) || StoTagIs(rec, kTagBeamCont) || StoTagIs(rec, kTagTupl) ||
                               StoTagIs(rec, kTagTuplCont) || StoTagIs(rec, kTagTieb) || StoTagIs(rec, kTagTieEnd) ||
                               StoTagIs(rec, kTagNote);
      if (stemContext && !followsStem) stemContext = false;
      const bool tuplet = StoTagIs(rec, kTagTupl) || StoTagIs(rec, kTagTuplCont);
      if (IsStaffFrame(rec)) continue;
      if (!(rec[kRecordFlags] & kRecordMarked) && (!stemContext || tuplet)) continue;
      // A tuplet record goes only with its stem.
      if (tuplet && !stemContext) continue;
      // An arpeggio goes only with the voice group it stands in.
      if (StoTagIs(rec, kTagArpg) && !std::exchange(voiceSeen, false)) continue;
      const std::size_t at = bytes.size();
      if (StoTagIs(rec, kTagVrte)) {
        voiceSeen = true;
        CVrteHandle h(&m_score, kScratch, ref.offset);
        bytes.resize(at + static_cast<std::size_t>(h.WriteRecord(nullptr)));
        h.WriteRecord(bytes.data() + at);
      } else if (StoTagIs(rec, kTagText)) {
        CTextHandle h(&m_score, kScratch, ref.offset);
        bytes.resize(at + static_cast<std::size_t>(h.WriteRecord(nullptr)));
        h.WriteRecord(bytes.data() + at);
        MarkStyleUsed(Get16(bytes.data() + at, kTextStyleWord));
      } else {
        PutBytes(bytes, rec, static_cast<std::size_t>(ref.length));
      }
      std::uint8_t* copy = bytes.data() + at;
      if (StoTagIs(copy, kTagTieb) || StoTagIs(copy, kTagTieEnd) || StoTagIs(copy, kTagSlur) ||
          StoTagIs(copy, kTagSlurEnd))
        for (std::size_t x : {22u, 26u, 30u, 34u}) Set16(copy, x, GetS16(copy, x) - shift);
      if (StoTagIs(copy, kTagArpg) && copy[arpg_field::kFirstStaff] != copy[arpg_field::kSecondStaff]) {
        // Which end of a cross-staff pair this copy is.
        if (copy[arpg_field::kFirstStaff] == staffIndex) copy[arpg_field::kFlags] |= kArpgCopiedFirst;
        if (copy[arpg_field::kSecondStaff] == staffIndex) copy[arpg_field::kFlags] |= kArpgCopiedLast;
      }
      if (StoHasRect(copy)) {
        Set16(copy, record_field::kBox, GetS16(copy, record_field::kBox) - shift);
        Set16(copy, record_field::kBoxRight, GetS16(copy, record_field::kBoxRight) - shift);
      }
      copy[kRecordFlags] &= static_cast<std::uint8_t>(~kRecordMarked);
      if (StoTagIs(copy, kTagStem)) stemContext = true;
    }
  }

  CScoreAccess& m_score;
  std::vector<TextStyle>& m_styles;
  ClipIndexMaps m_maps;
};

// ---- Reading ----

struct Reader {
  std::span<const std::uint8_t> b;
  std::size_t pos = 0;
  std::string why;

  bool Need(std::size_t n, const char* what) {
    if (pos <= b.size() && b.size() - pos >= n) return true;
    why = std::string("the block ends inside ") + what;
    return false;
  }
  int Byte() { return b[pos]; }
};

bool ReadStaffImage(Reader& r, ClipSystemImage& system) {
  if (!r.Need(kStaffHeaderSize, "a staff")) return false;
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

// A written record of a chunk: its size, 0 when damaged.
std::size_t WrittenSize(const std::uint8_t* p, std::size_t room) {
  if (room < 8) return 0;
  const int type = StoFindObjectType(p);
  if (type < 0 || p[kRecordLength] != StoObjectType(type).length || p[kRecordLength] > room) return 0;
  std::size_t size = p[kRecordLength];
  std::size_t textAt = 0;
  if (StoTagIs(p, kTagVrte)) textAt = size;
  else if (StoTagIs(p, kTagText)) textAt = kTextWritten;
  if (textAt == 0) return size;
  if (textAt >= room) return 0;
  const void* zero = std::memchr(p + textAt, 0, room - textAt);
  if (!zero) return 0;
  return static_cast<std::size_t>(static_cast<const std::uint8_t*>(zero) - p) + 1;
}

bool ReadChunks(Reader& r, ClipBlock& out) {
  while (r.Need(1, "the staff records") && r.Byte() == kKindRecords) {
    if (!r.Need(kChunkRecords, "the staff records")) return false;
    ClipChunk chunk;
    chunk.offset = r.pos;
    const std::uint8_t* head = r.b.data() + r.pos;
    chunk.height = Get16(head, kChunkHeight);
    chunk.clef = Get32(head, kChunkClef);
    chunk.key = static_cast<std::int32_t>(Get32(head, kChunkKey));
    r.pos += kChunkRecords;
    chunk.recordsBegin = r.pos;
    while (r.pos + 4 <= r.b.size() && StoIsKnownTag(r.b.data() + r.pos)) {
      const std::size_t n = WrittenSize(r.b.data() + r.pos, r.b.size() - r.pos);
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

// ---- Copying ----

std::vector<std::uint8_t> ClipWriteSelection(CScoreAccess& score) {
  ScoreStore* s = score.GetStore();
  score.Activate();
  if (!s || score.GetCursor(0)->level < kLevelSection) return {};
  std::vector<TextStyle> styles;
  const CTextStyleTable& table = score.GetTextStyles();
  for (int i = 0; i < table.GetSize() && i < 0xFFFF; ++i) {
    TextStyle st = table[i];
    Set32(st.data(), text_style::kFlags, Get32(st.data(), text_style::kFlags) & ~kStyleUsed);
    styles.push_back(st);
  }
  CursorPosition saved;
  StoSaveCursorPosition(s, kScratch, saved);
  StoCopyCursor(s, 0, kScratch);
  score.CloseToLevel(kScratch, kLevelSection);
  Writer w(score, styles);
  const std::uint8_t* section = score.GetCursor(kScratch)->pSection;
  bool ok = false;
  if (section && (section[layout::kSectionFlags] & kMarkWhole)) {
    ok = w.Section();
  } else {
    ok = w.Systems();
    if (!ok && w.out.empty()) ok = w.Records();
  }
  StoRestoreCursorPosition(s, kScratch, saved);
  if (!ok) return {};
  std::vector<std::uint8_t> block;
  Put16(block, static_cast<int>(styles.size()));
  for (const TextStyle& st : styles) PutBytes(block, st.data(), st.size());
  block.insert(block.end(), w.out.begin(), w.out.end());
  block.push_back(kKindEnd);
  return block;
}

std::size_t ClipCopySelection(CScoreAccess& score) {
  std::vector<std::uint8_t> block = ClipWriteSelection(score);
  if (block.empty()) return 0;
  const std::size_t n = block.size();
  return AppClipboard().SetData({{kScoreClipFormat, std::move(block)}}) ? n : 0;
}

// ---- Reading ----

bool ClipParseBlock(std::span<const std::uint8_t> bytes, ClipBlock& out, std::string& why) {
  out = {};
  Reader r{bytes};
  if (!r.Need(kStyleCountSize, "the text styles")) {
    why = r.why;
    return false;
  }
  out.styleCount = Get16(bytes.data(), 0);
  r.pos = kStyleCountSize;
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
  if (ok && (r.pos + 1 != bytes.size() || bytes[r.pos] != kKindEnd)) {
    r.why = "the block does not end where its content ends";
    ok = false;
  }
  if (!ok) {
    why = r.why.empty() ? "the block is damaged" : r.why;
    out = {};
    return false;
  }
  out.bytes.assign(bytes.begin(), bytes.end());
  return true;
}

// ---- Pasting ----

namespace {

// The score's text style for block style i: an equal one, else a new one.
std::vector<int> MergeStyles(CScoreAccess& score, const ClipBlock& block) {
  CTextStyleTable& table = score.GetTextStyles();
  std::vector<int> map(static_cast<std::size_t>(block.styleCount), -1);
  for (int i = 0; i < block.styleCount; ++i) {
    TextStyle st;
    std::memcpy(st.data(), block.bytes.data() + kStyleCountSize + static_cast<std::size_t>(i) * kTextStyleSize,
                kTextStyleSize);
    const std::uint32_t flags = Get32(st.data(), text_style::kFlags);
    if (!(flags & kStyleUsed)) continue;
    Set32(st.data(), text_style::kFlags, flags & ~kStyleUsed);
    st[text_style::kColour - 1] = 0;  // the face name ends inside its field
    int found = -1;
    for (int j = 0; j < table.GetSize() && found < 0; ++j)
      if (std::memcmp(table[j].data() + text_style::kHeight, st.data() + text_style::kHeight,
                      kTextStyleSize - text_style::kHeight) == 0 &&
          TextStyleName(table[j]) == TextStyleName(st))
        found = j;
    if (found < 0) {
      table.Add(st);
      found = table.GetSize() - 1;
    }
    map[static_cast<std::size_t>(i)] = found;
  }
  return map;
}

// Merges the block's staff sizes and parts into the score and gives each
// context position the score position it stands for; false when the score
// lacks room or a staff position of the block.
bool MergeContext(CScoreAccess& score, const std::uint8_t* context, ClipIndexMaps& maps) {
  if (!ClipMergeScoreTables(score.GetStore(), context + kContextScoreRecord, context + kContextPartTable, maps))
    return false;
  // Positions keep their numbers: the score's section must have them.
  const std::uint8_t* ownLayout = score.GetCursor(0)->pSection + layout::kSectionLayout;
  const int have = LayoutCount(ownLayout);
  const int need = Get16(context + kContextLayout, layout::kLayoutCount);
  return need <= have;
}

// In a score of several sections, systems only go where the staves are the
// block's: the open section's staff count, and each position's staff name
// and label, must be the block's.
bool SameStaffSetup(CScoreAccess& score, const std::uint8_t* context) {
  if (StoGetSectionCount(score.GetStore()) < 2) return true;
  const std::uint8_t* section = score.GetCursor(0)->pSection;
  const std::uint8_t* ownLayout = section + layout::kSectionLayout;
  const std::uint8_t* theirLayout = context + kContextLayout;
  const int count = LayoutCount(ownLayout);
  if (count != Get16(theirLayout, layout::kLayoutCount)) return false;
  const auto text = [](const std::uint8_t* entry, std::size_t at, std::size_t width) {
    const char* p = reinterpret_cast<const char*>(entry + at);
    return std::string_view(p, strnlen(p, width));
  };
  for (int p = 0; p < count; ++p) {
    const std::uint8_t* own =
        section + layout::kSectionAssignments + static_cast<std::size_t>(p) * kStaffAssignmentSize;
    const std::uint8_t* theirs = context + kContextAssignments + static_cast<std::size_t>(p) * kStaffAssignmentSize;
    if (text(own, layout::kAssignName, layout::kAssignLabel - layout::kAssignName) !=
            text(theirs, layout::kAssignName, layout::kAssignLabel - layout::kAssignName) ||
        text(own, layout::kAssignLabel, kStaffAssignmentSize - layout::kAssignLabel) !=
            text(theirs, layout::kAssignLabel, kStaffAssignmentSize - layout::kAssignLabel))
      return false;
  }
  return true;
}

// The end of a hairpin, trill or repeat bracket: it carries its start's link
// id, so a pasted pair takes its new id at both ends.
bool EndsTwoRecordMark(const std::uint8_t* r) {
  return StoTagIs(r, kTagDynaEnd) || StoTagIs(r, kTagTrilEnd) || StoTagIs(r, kTagReptEnd);
}

// Where a record keeps the id that joins it to its object: a start or a
// two-record end at its first body word, a line mark's or pedal line's part
// after its offset, a beam or tuplet continuation at its first word; 0 for
// records without one.
std::size_t LinkWordOf(const std::uint8_t* r) {
  if (StoCarriesObjectId(r) || EndsTwoRecordMark(r)) return record_field::kLinkId;
  if (!StoHasRect(r) && r[3] == '^') return span_field::kPartLink;
  if (StoTagIs(r, kTagBeamCont)) return beam_field::kContId;
  if (StoTagIs(r, kTagTuplCont)) return tupl_field::kContId;
  return 0;
}

// A staff after the open one in cursor 0 holding the image.
bool PasteStaffImage(CScoreAccess& score, const std::uint8_t* image, std::size_t size) {
  ScoreStore* s = score.GetStore();
  const Rect16 rect = GetRect(image, layout::kStaffRect);
  if (!StoInsertStaff(s, kSeekNext, rect)) return false;
  while (BlockSize(score.GetCursor(0)->hStaff) < size)
    if (!StoGrowStaffBlock(s, 0)) return false;
  StoreCursor* c = score.GetCursor(0);
  const std::size_t held = Get16(c->pStaff, layout::kStaffSize);
  std::uint8_t* block = c->pStaff;
  std::memcpy(block, image, size);
  if (held > size) {
    // The pool stays at the block's end.
    const std::size_t pool = Get16(block, layout::kStaffPoolSize);
    std::memmove(block + held - pool, block + size - pool, pool);
    std::memset(block + size - pool, 0, held - size);
    Set16(block, layout::kStaffSize, static_cast<int>(held));
  }
  const int area = Get16(block, layout::kStaffSize) - static_cast<int>(kStaffHeaderSize);
  Set16(block, layout::kStaffFree, area - Get16(block, layout::kStaffUsed) - Get16(block, layout::kStaffPoolSize));
  block[layout::kStaffFlags] &= static_cast<std::uint8_t>(~kMarkWhole);
  StoMarkStaffRecords(block, false);
  return true;
}

// The texts of a pasted staff take the score's styles; its voice groups
// lose their lyrics unless they are kept.
void MapPastedTexts(CScoreAccess& score, const std::vector<int>& styleMap, bool keepLyrics) {
  StoreCursor* c = score.GetCursor(0);
  std::vector<RecordRef> records;
  if (!WalkStaffRecords(c->pStaff, BlockSize(c->hStaff), &records)) return;
  for (const RecordRef& r : records) {
    const std::uint8_t* rec = score.GetCursor(0)->pStaff + kStaffHeaderSize + r.offset;
    if (!keepLyrics && StoTagIs(rec, kTagVrte) && Get16(rec, vrte_field::kTextNumber) != 0) {
      CVrteHandle(&score, 0, r.offset).SetText("");
      continue;
    }
    if (!StoTagIs(rec, kTagText)) continue;
    CTextHandle h(&score, 0, r.offset);
    const int old = h.GetStyle(false);
    const int mapped =
        old >= 0 && old < static_cast<int>(styleMap.size()) ? styleMap[static_cast<std::size_t>(old)] : -1;
    if (mapped != old) h.SetStyle(mapped < 0 ? 0 : mapped);
  }
}

}  // namespace

bool ClipMergeScoreTables(ScoreStore* s, const std::uint8_t* sizes, const std::uint8_t* parts, ClipIndexMaps& maps) {
  maps = {};
  if (s == nullptr) return false;
  for (int p = 0; p < kMaxStaves; ++p) maps.position[static_cast<std::size_t>(p)] = static_cast<std::uint8_t>(p);
  std::uint8_t* own = s->scoreRecord.data();
  for (int i = 0, n = std::clamp<int>(Get16(sizes, 0), 0, static_cast<int>(kStaffSizeSlots)); i < n; ++i) {
    const std::uint8_t* e = sizes + 2 + static_cast<std::size_t>(i) * kStaffSizeEntry;
    int count = std::clamp<int>(Get16(own, 0), 0, static_cast<int>(kStaffSizeSlots));
    int found = -1;
    for (int j = 0; j < count && found < 0; ++j)
      if (std::memcmp(own + 2 + static_cast<std::size_t>(j) * kStaffSizeEntry, e, kStaffSizeEntry) == 0) found = j;
    if (found < 0) {
      if (count >= static_cast<int>(kStaffSizeSlots)) return false;
      std::memcpy(own + 2 + static_cast<std::size_t>(count) * kStaffSizeEntry, e, kStaffSizeEntry);
      Set16(own, 0, count + 1);
      found = count;
    }
    maps.size[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(found);
  }
  std::uint8_t* table = s->partTable.data();
  constexpr std::size_t kPartBody = layout::kPartName;
  for (int i = 0, n = std::clamp<int>(Get16(parts, layout::kPartCount), 0, kMaxParts); i < n; ++i) {
    const std::uint8_t* e = parts + layout::kPartEntries + static_cast<std::size_t>(i) * kPartEntrySize;
    const int count = std::clamp<int>(Get16(table, layout::kPartCount), 0, kMaxParts);
    int found = -1;
    for (int j = 0; j < count && found < 0; ++j)
      if (std::memcmp(table + layout::kPartEntries + static_cast<std::size_t>(j) * kPartEntrySize + kPartBody,
                      e + kPartBody, kPartEntrySize - kPartBody) == 0)
        found = j;
    if (found < 0) {
      if (count >= kMaxParts) return false;
      std::uint8_t* slot = table + layout::kPartEntries + static_cast<std::size_t>(count) * kPartEntrySize;
      std::memcpy(slot, e, kPartEntrySize);
      Set16(slot, layout::kPartNumber, count);
      Set16(table, layout::kPartCount, count + 1);
      found = count;
    }
    maps.part[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(found);
  }
  return true;
}

void ClipRemapLayout(std::uint8_t* layout, const ClipIndexMaps& maps, bool positions) {
  RemapLayout(layout, maps, positions);
}

std::size_t ClipLinkWordOf(const std::uint8_t* record) { return LinkWordOf(record); }

int ClipFindPasteTarget(CScoreAccess& score, Point16& point) {
  point = {0x7FFF, 0x7FFF};
  ScoreStore* s = score.GetStore();
  score.Activate();
  if (!s || score.GetCursor(0)->level < kLevelSection) return 0;
  StoCopyCursor(s, 0, kScratch);
  score.CloseToLevel(kScratch, kLevelSection);
  if (score.GetCursor(kScratch)->pSection[layout::kSectionFlags] & kMarkWhole) return kKindSection;
  for (int p = 0, pages = score.GetPageCount(kScratch); p < pages; ++p) {
    if (!score.SeekPage(kScratch, p)) return 0;
    for (int y = 0, systems = score.GetSystemCount(kScratch); y < systems; ++y) {
      if (!score.SeekSystem(kScratch, y)) return 0;
      if (score.GetSystemBlock(kScratch)[layout::kSystemFlags] & kMarkWhole) {
        Rect r;
        score.GetSystemRect(kScratch, &r);
        point = {r.left, r.top};
        return kKindSystem;
      }
      int found = -1, x = 0x7FFF;
      for (int k = 0, n = score.GetStaffCount(kScratch); k < n; ++k) {
        if (!score.SeekStaff(kScratch, k)) continue;
        const StoreCursor* c = score.GetCursor(kScratch);
        const int first = FirstMarkedWithBox(*c);
        if (first <= 0) continue;
        Rect staff;
        score.GetStaffRect(kScratch, &staff);
        // The band pastes from its top staff down.
        if (found < 0) {
          point.y = static_cast<std::int16_t>((staff.top + staff.bottom + 1) >> 1);
          found = k;
        }
        x = std::min(x, staff.left + GetS16(c->pStaff + kStaffHeaderSize + first, record_field::kBox));
      }
      if (found >= 0) {
        point.x = x;
        score.SeekStaff(kScratch, found);
        return kKindRecords;
      }
    }
  }
  return 0;
}

namespace {

// The system (or, with `staves`, the staff of the open system) in cursor 0
// that holds y: the nearer one between two (the lower on a tie), else the
// first or the last; -1 when there is none.
int NearestAtY(CScoreAccess& score, int y, bool staves) {
  const int count = staves ? score.GetStaffCount(0) : score.GetSystemCount(0);
  const auto rectOf = [&](int i) {
    Rect r{};
    if (staves ? score.SeekStaff(0, i) : score.SeekSystem(0, i)) {
      if (staves) score.GetStaffRect(0, &r);
      else score.GetSystemRect(0, &r);
    }
    return r;
  };
  for (int i = 0; i < count; ++i) {
    const Rect r = rectOf(i);
    if (y > r.bottom) continue;
    if (y >= r.top || i == 0) return i;
    const int up = y - rectOf(i - 1).bottom, down = r.top - y;
    return down <= up ? i : i - 1;
  }
  return count - 1;
}

}  // namespace

bool ClipLocateStaffAtPoint(CScoreAccess& score, Point16 point) {
  score.Activate();
  if (!score.GetStore() || score.GetCursor(0)->level < kLevelPage) return false;
  score.CloseToLevel(0, kLevelPage);
  const int system = NearestAtY(score, point.y, false);
  if (system < 0 || !score.SeekSystem(0, system)) return false;
  const int staff = NearestAtY(score, point.y, true);
  return staff >= 0 && score.SeekStaff(0, staff) != 0;
}

bool ClipPasteGoesBefore(CScoreAccess& score, int y) {
  Rect r{};
  if (score.GetCursor(0)->level < kLevelSystem || !score.GetSystemRect(0, &r)) return false;
  return y < (r.top + r.bottom + 1) >> 1;
}

ClipPasteResult ClipPasteSystems(CScoreAccess& score, const ClipBlock& block, bool before, bool replace,
                                 bool keepLyrics) {
  ClipPasteResult result{ClipPasteStatus::kPasted, block.kind, {}};
  ScoreStore* s = score.GetStore();
  score.Activate();
  if (!s || score.GetCursor(0)->level < kLevelSystem || block.systems.empty()) {
    result.status = ClipPasteStatus::kNoTarget;
    return result;
  }
  ClipIndexMaps maps;
  const std::uint8_t* context = block.bytes.data() + block.contextOffset;
  if (!SameStaffSetup(score, context) || !MergeContext(score, context, maps)) {
    result.status = ClipPasteStatus::kSetupDiffers;
    return result;
  }
  const std::vector<int> styleMap = MergeStyles(score, block);
  // Replacing: mark the target and the systems after it, as many as come.
  const int target = score.GetSystemIndex(0);
  if (replace) {
    StoCopyCursor(s, 0, kScratch);
    for (int i = 0, n = score.GetSystemCount(0); i < static_cast<int>(block.systems.size()) && target + i < n; ++i)
      if (score.SeekSystem(kScratch, target + i)) score.GetSystemBlock(kScratch)[layout::kSystemFlags] |= kMarkWhole;
  }
  score.CloseToLevel(0, kLevelSystem);
  int position = before ? -1 : kSeekNext;
  for (const ClipSystemImage& sys : block.systems) {
    const std::uint8_t* image = block.bytes.data() + sys.offset;
    const Rect16 rect = GetRect(image, layout::kSystemRect);
    if (!StoInsertSystem(score.GetHeaderBuffer(), s, position, rect)) {
      result.status = ClipPasteStatus::kFailed;
      break;
    }
    std::uint8_t* fresh = score.GetSystemBlock(0);
    result.systems.push_back(score.GetCursor(0)->hSystem);
    std::memcpy(fresh, image, kSystemBlockSize);
    fresh[layout::kSystemFlags] &= static_cast<std::uint8_t>(~kMarkWhole);
    Set16(fresh, layout::kSystemStaffCount, 0);
    RemapLayout(fresh + layout::kSystemLayout, maps, true);
    bool staves = true;
    for (const ClipStaffImage& staff : sys.staves) {
      if (!PasteStaffImage(score, block.bytes.data() + staff.offset, staff.size)) {
        staves = false;
        break;
      }
      MapPastedTexts(score, styleMap, keepLyrics);
    }
    if (!staves) {
      result.status = ClipPasteStatus::kFailed;
      break;
    }
    score.CloseToLevel(0, kLevelSystem);
    position = kSeekNext;
  }
  const int pastedLast = score.GetSystemIndex(0);
  if (result.status == ClipPasteStatus::kPasted) {
    // The replaced systems and a selection pasted over go.
    for (int y = 0; y < score.GetSystemCount(0);) {
      if (!score.SeekSystem(0, y)) break;
      if (score.GetSystemBlock(0)[layout::kSystemFlags] & kMarkWhole) {
        if (!StoRemoveSystem(score.GetHeaderBuffer(), s)) break;
      } else {
        ++y;
      }
    }
    score.SeekSystem(0, std::clamp(target, 0, std::max(score.GetSystemCount(0) - 1, 0)));
  } else {
    ClipClearMarks(score);
    if (pastedLast >= 0) score.SeekSystem(0, pastedLast);
  }
  score.SeekStaff(0, 0);
  return result;
}

bool ClipStackSystems(CScoreAccess& score, const std::vector<BlockHandle>& pasted) {
  constexpr int kDefaultGap = 40;
  ScoreStore* s = score.GetStore();
  score.Activate();
  if (!s || score.GetCursor(0)->level < kLevelPage) return true;
  CursorPosition saved;
  StoSaveCursorPosition(s, kScratch, saved);
  StoCopyCursor(s, 0, kScratch);
  score.CloseToLevel(kScratch, kLevelPage);
  std::vector<Rect> rects;
  std::vector<bool> placed;
  for (int y = 0; score.SeekSystem(kScratch, y); ++y) {
    Rect r;
    score.GetSystemRect(kScratch, &r);
    rects.push_back(r);
    placed.push_back(std::find(pasted.begin(), pasted.end(), score.GetCursor(kScratch)->hSystem) != pasted.end());
  }
  int gap = 0x7FFF;
  for (std::size_t i = 1; i < rects.size(); ++i)
    if (const int g = rects[i].top - rects[i - 1].bottom; g > 0 && !placed[i] && !placed[i - 1]) gap = std::min(gap, g);
  if (gap == 0x7FFF) gap = kDefaultGap;
  bool fits = true;
  int floor = -0x8000;
  for (std::size_t i = 0; i < rects.size(); ++i) {
    int dy = i == 0 ? 0 : std::max(floor + gap - rects[i].top, 0);
    // A pasted system takes the place of the one it went in before.
    if (placed[i]) dy = (i == 0 ? (rects.size() > 1 ? rects[1].top : rects[0].top) : floor + gap) - rects[i].top;
    if (dy != 0 && score.SeekSystem(kScratch, static_cast<int>(i))) {
      Rect r = rects[i];
      r.Offset(0, dy);
      score.SetSystemRect(kScratch, r);
      for (int k = 0; score.SeekStaff(kScratch, k); ++k) {
        if (!score.MakeStaffPrivate(kScratch)) break;
        Rect staff;
        score.GetStaffRect(kScratch, &staff);
        staff.Offset(0, dy);
        score.SetStaffRect(kScratch, staff);
      }
      score.CloseToLevel(kScratch, kLevelPage);
      rects[i] = r;
    }
    floor = rects[i].bottom;
  }
  if (const std::uint8_t* ref = score.FindImageRef(kScratch); ref && !rects.empty())
    fits = rects.back().bottom <= StoGetImageHeight(ref) - Get16(ref, layout::kImageBottomMargin);
  StoRestoreCursorPosition(s, kScratch, saved);
  return fits;
}

namespace {

// The width of the chunks' records from the paste point (their largest right
// edge) and the number of staves they fill.
int MeasureClipRecords(const ClipBlock& block, int& staves) {
  staves = 0;
  int width = 0;
  for (const ClipChunk& chunk : block.chunks) {
    ++staves;
    for (std::size_t pos = chunk.recordsBegin; pos < chunk.recordsEnd;) {
      const std::uint8_t* rec = block.bytes.data() + pos;
      const std::size_t n = WrittenSize(rec, chunk.recordsEnd - pos);
      if (n == 0) break;
      if (StoHasRect(rec)) width = std::max<int>(width, GetS16(rec, record_field::kBoxRight));
      pos += n;
    }
  }
  return width;
}

// Deletes the records of `staves` staves from cursor 0's on whose boxes meet
// page x .. x + width (edges included); true when any went.
bool ClearPasteRange(CScoreAccess& score, int staves, int x, int width, bool& renumber) {
  ScoreStore* s = score.GetStore();
  score.Activate();
  if (!s || score.GetCursor(0)->level < kLevelStaff) return false;
  const int first = score.GetStaffIndex(0);
  bool changed = false;
  for (int k = 0; k < staves && score.SeekStaff(0, first + k); ++k) {
    Rect staff;
    score.GetStaffRect(0, &staff);
    const int from = x - staff.left, to = from + width;
    StoreCursor* c = score.GetCursor(0);
    std::vector<RecordRef> records;
    if (!WalkStaffRecords(c->pStaff, BlockSize(c->hStaff), &records)) continue;
    bool marked = false;
    for (const RecordRef& r : records) {
      std::uint8_t* rec = c->pStaff + kStaffHeaderSize + r.offset;
      if (!StoHasRect(rec) || GetS16(rec, record_field::kBoxRight) < from || GetS16(rec, record_field::kBox) > to)
        continue;
      rec[kRecordFlags] |= kRecordMarked;
      marked = true;
    }
    if (marked) changed = StoDeleteMarkedRecords(score, 0, renumber) > 0 || changed;
  }
  score.SeekStaff(0, first);
  return changed;
}

}  // namespace

namespace {
// The parts of two-staff arpeggios each pasted chunk brings: old link id and
// which end it was copied as. Only chunks that find a staff count.
using ArpeggioParts = std::vector<std::vector<std::pair<int, std::uint8_t>>>;
ArpeggioParts PastedArpeggioParts(const ClipBlock& block, std::size_t chunks) {
  ArpeggioParts parts(chunks);
  for (std::size_t k = 0; k < chunks; ++k) {
    const ClipChunk& chunk = block.chunks[k];
    for (std::size_t pos = chunk.recordsBegin, n = 0; pos < chunk.recordsEnd; pos += n) {
      const std::uint8_t* rec = block.bytes.data() + pos;
      if ((n = WrittenSize(rec, chunk.recordsEnd - pos)) == 0) break;
      if (StoTagIs(rec, kTagArpg) && (rec[arpg_field::kFlags] & (kArpgCopiedFirst | kArpgCopiedLast)))
        parts[k].emplace_back(Get16(rec, arpg_field::kLinkId), rec[arpg_field::kFlags]);
    }
  }
  return parts;
}

// Points a pasted arpeggio of chunk k, landing in staff `staff`, at the
// staves it now joins: a pair only when its other part comes along in the
// neighbouring chunk, else its own staff alone. The copy marks go.
void PlacePastedArpeggio(std::uint8_t* arpg, const ArpeggioParts& parts, std::size_t k, int staff) {
  const int id = Get16(arpg, arpg_field::kLinkId);
  const std::uint8_t flags = arpg[arpg_field::kFlags];
  const auto brings = [&](std::size_t chunk, std::uint8_t end) {
    return chunk < parts.size() && std::any_of(parts[chunk].begin(), parts[chunk].end(),
                                               [&](const auto& p) { return p.first == id && (p.second & end); });
  };
  int first = staff, second = staff;
  if ((flags & kArpgCopiedFirst) && brings(k + 1, kArpgCopiedLast)) second = staff + 1;
  else if ((flags & kArpgCopiedLast) && k > 0 && brings(k - 1, kArpgCopiedFirst)) first = staff - 1;
  arpg[arpg_field::kFirstStaff] = static_cast<std::uint8_t>(first);
  arpg[arpg_field::kSecondStaff] = static_cast<std::uint8_t>(second);
  arpg[arpg_field::kFlags] = static_cast<std::uint8_t>(flags & ~(kArpgCopiedFirst | kArpgCopiedLast));
}

// The measure frame, the signatures and the repeat signs belong to the
// target staff: pasted, they would cut its measures anew.
bool StaysWithItsStaff(const std::uint8_t* r) {
  return StoTagIsAnyOf(r,
                       {kTagBarl, kTagKysg, kTagSbeg, kTagSend, kTagStdr, kTagTmsg, kTagRepe, kTagRept, kTagReptEnd});
}
// Records that go with the chord before them.
bool InChord(const std::uint8_t* r) {
  return StoTagIsAnyOf(
      r, {kTagStem, kTagNote, kTagBeam, kTagBeamCont, kTagTupl, kTagTuplCont, kTagTieb, kTagTieEnd, kTagArpg});
}
// Marks that may run on past the staff's right edge.
bool MayReachPast(const std::uint8_t* r) {
  return StoTagIsAnyOf(
      r, {kTagDyna, kTagDynaEnd, kTagTril, kTagTrilEnd, kTagPedd, kTagAll8, kTagSfzd, kTagRitt, kTagAcct, kTagCres});
}
// The two records of a tie, slur, hairpin or trill: which is the start,
// and the tag of its other half.
struct PairKind {
  RecordTag tag, other;
  bool start;
};
constexpr PairKind kPairs[] = {{kTagTieb, kTagTieEnd, true},  {kTagTieEnd, kTagTieb, false},
                               {kTagSlur, kTagSlurEnd, true}, {kTagSlurEnd, kTagSlur, false},
                               {kTagDyna, kTagDynaEnd, true}, {kTagDynaEnd, kTagDyna, false},
                               {kTagTril, kTagTrilEnd, true}, {kTagTrilEnd, kTagTril, false}};
const PairKind* PairOf(const std::uint8_t* r) {
  for (const PairKind& k : kPairs)
    if (StoTagIs(r, k.tag)) return &k;
  return nullptr;
}

// One pasted record and the lyric its voice group keeps.
struct PastedRecord {
  std::vector<std::uint8_t> bytes;
  std::string lyric;
};

// A pair record whose other half did not come (left at the staff's edge)
// goes too; a tie's note then loses the bits that tie it.
void DropLonePairHalves(std::vector<PastedRecord>& records) {
  const auto partnered = [&](std::size_t i, const PairKind& kind) {
    const int id = Get16(records[i].bytes.data(), record_field::kLinkId);
    for (std::size_t j = 0; j < records.size(); ++j)
      if ((kind.start ? j > i : j < i) && StoTagIs(records[j].bytes.data(), kind.other) &&
          Get16(records[j].bytes.data(), record_field::kLinkId) == id)
        return true;
    return false;
  };
  std::vector<bool> drop(records.size(), false);
  std::size_t note = records.size();
  for (std::size_t i = 0; i < records.size(); ++i) {
    const std::uint8_t* r = records[i].bytes.data();
    if (StoTagIs(r, kTagNote)) note = i;
    const PairKind* kind = PairOf(r);
    if (!kind || partnered(i, *kind)) continue;
    drop[i] = true;
    if (note < records.size() && (StoTagIs(r, kTagTieb) || StoTagIs(r, kTagTieEnd)))
      records[note].bytes[note_field::kTies] &=
          static_cast<std::uint8_t>(StoTagIs(r, kTagTieb) ? ~note_field::kTieStarts : ~note_field::kTieEnds);
  }
  std::vector<PastedRecord> kept;
  for (std::size_t i = 0; i < records.size(); ++i)
    if (!drop[i]) kept.push_back(std::move(records[i]));
  records = std::move(kept);
}

// A note of the last stem was left out: the stem counts one less, and a
// stem left with none goes (and its group counts one stem less, or goes too
// when that was its only stem).
void DropNoteOfLastStem(std::vector<PastedRecord>& records) {
  for (std::size_t i = records.size(); i-- > 0;) {
    std::uint8_t* r = records[i].bytes.data();
    if (StoTagIs(r, kTagNote)) continue;
    if (!StoTagIs(r, kTagStem)) return;
    const int notes = (r[stem_field::kDirection] & stem_field::kNoteCountMask) >> stem_field::kNoteCountShift;
    if (notes > 1 || i + 1 != records.size()) {
      r[stem_field::kDirection] = static_cast<std::uint8_t>((r[stem_field::kDirection] & ~stem_field::kNoteCountMask) |
                                                            ((std::max(notes, 1) - 1) << stem_field::kNoteCountShift));
      return;
    }
    records.pop_back();
    for (std::size_t g = records.size(); g-- > 0;)
      if (std::uint8_t* group = records[g].bytes.data(); StoTagIs(group, kTagVrte) || StoTagIs(group, kTagGrcn)) {
        const int stems = group[vrte_field::kStems] & vrte_field::kStemCountMask;
        if (stems <= 1 && g + 1 == records.size()) records.pop_back();
        else if (stems > 0)
          group[vrte_field::kStems] =
              static_cast<std::uint8_t>((group[vrte_field::kStems] & ~vrte_field::kStemCountMask) | (stems - 1));
        return;
      }
    return;
  }
}

// The pasted chords come out selected, as a band would leave them.
void SelectPastedChords(CScoreAccess& score, int from, int to) {
  std::uint8_t* staff = score.GetStaffBlock(0);
  std::uint8_t* system = score.GetSystemBlock(0);
  std::uint8_t* page = score.GetPageBlock(0);
  if (!staff || !system || !page) return;
  std::uint8_t* r = staff + kStaffHeaderSize;
  bool any = false;
  for (int off = from; off < to && r[off + kRecordLength] > 0; off += r[off + kRecordLength])
    if (StoTagIsAnyOf(r + off, {kTagVrte, kTagGrcn, kTagStem})) {
      r[off + kRecordFlags] |= kRecordMarked;
      any = true;
    }
  if (!any) return;
  staff[layout::kStaffFlags] |= kMarkWhole;
  system[layout::kSystemFlags] |= kMarkHolds;
  page[0] |= kMarkHolds;
}

// The stems pasted between the offsets count in their voices.
void CountPastedStems(std::uint8_t* staffBlock, int from, int to) {
  std::uint8_t* r = staffBlock + kStaffHeaderSize;
  for (int off = from; off < to && r[off + kRecordLength] > 0; off += r[off + kRecordLength])
    if (StoTagIs(r + off, kTagStem)) StoInitStemVoice(staffBlock, r + off, r[off + stem_field::kVoice]);
}

bool IsGroup(const std::uint8_t* r) { return StoTagIs(r, kTagVrte) || StoTagIs(r, kTagGrcn); }

// Where a record stands in the staff's order: an end record at its right
// edge, any other record with a box at its left; false without a box.
bool OrderX(const std::uint8_t* r, int& x) {
  if (!StoHasRect(r)) return false;
  x = r[3] == '-' ? GetS16(r, record_field::kBoxRight) : GetS16(r, record_field::kBox);
  return true;
}

// A top-level piece of the pasted records: a voice or grace group with the
// records of its chords, or one record with the boxless parts behind it.
struct PasteUnit {
  std::size_t first, last;  // pasted records first .. last - 1
};
std::vector<PasteUnit> SplitIntoUnits(const std::vector<PastedRecord>& records) {
  std::vector<PasteUnit> units;
  for (std::size_t i = 0; i < records.size();) {
    const bool group = IsGroup(records[i].bytes.data());
    std::size_t j = i + 1;
    for (; j < records.size(); ++j) {
      const std::uint8_t* r = records[j].bytes.data();
      if (IsGroup(r) || (group ? !InChord(r) : StoHasRect(r))) break;
    }
    units.push_back({i, j});
    i = j;
  }
  return units;
}

// The size of the top-level record at `off`: a whole group for a voice or
// grace group.
int TopLevelSize(const std::uint8_t* records, int recordBytes, int off) {
  const std::uint8_t* r = records + off;
  return IsGroup(r) ? StoGetVoiceRecordSize(r, recordBytes - off) : r[kRecordLength];
}

// The stems of the group at `off` of a staff's records, by offset.
std::vector<int> GroupStems(const std::uint8_t* records, int recordBytes, int off) {
  std::vector<int> stems;
  const int end = off + TopLevelSize(records, recordBytes, off);
  for (int at = off + records[off + kRecordLength]; at < end && records[at + kRecordLength] > 0;
       at += records[at + kRecordLength])
    if (StoTagIs(records + at, kTagStem)) stems.push_back(at);
  return stems;
}

// A stem's direction and notes (step, cross-staff bits), to tell whether
// two stems may share a voice group.
struct StemNotes {
  std::uint8_t direction = 0;
  bool multiRest = false;
  std::vector<std::pair<int, int>> notes;  // step, cross-staff bits
};
StemNotes StemOf(const std::uint8_t* stem) {
  StemNotes n;
  n.direction = stem[stem_field::kDirection] & (stem_field::kUp | stem_field::kDown);
  n.multiRest = (stem[stem_field::kValue] & stem_field::kMultiRest) != 0;
  return n;
}
void AddNote(StemNotes& stem, const std::uint8_t* note) {
  stem.notes.emplace_back(note[note_field::kStep], note[note_field::kPlacement]);
}
// The stems of a pasted unit with their notes.
std::vector<StemNotes> UnitStems(const std::vector<PastedRecord>& records, const PasteUnit& u) {
  std::vector<StemNotes> stems;
  for (std::size_t i = u.first; i < u.last; ++i) {
    const std::uint8_t* r = records[i].bytes.data();
    if (StoTagIs(r, kTagStem)) stems.push_back(StemOf(r));
    else if (StoTagIs(r, kTagNote) && !stems.empty()) AddNote(stems.back(), r);
  }
  return stems;
}
// The stem of a staff's group at `stem` with its notes, up to `end`.
StemNotes StaffStem(const std::uint8_t* records, int stem, int end) {
  StemNotes n = StemOf(records + stem);
  for (int at = stem + records[stem + kRecordLength];
       at < end && records[at + kRecordLength] > 0 && !StoTagIs(records + at, kTagStem);
       at += records[at + kRecordLength])
    if (StoTagIs(records + at, kTagNote)) AddNote(n, records + at);
  return n;
}

// Whether the pasted voice group of unit `u` can join the staff's group at
// `off`, as a note put at its time would: at most four stems together, no
// multi-measure rest, and no note on a step a stem of the same direction
// already holds. A group of the unit with records before its first stem
// (its arpeggio) keeps to itself.
bool CanJoin(const std::uint8_t* records, int recordBytes, int off, const std::vector<PastedRecord>& pasted,
             const PasteUnit& u) {
  if (!StoTagIs(records + off, kTagVrte) || !StoTagIs(pasted[u.first].bytes.data(), kTagVrte)) return false;
  if (u.first + 1 >= u.last || !StoTagIs(pasted[u.first + 1].bytes.data(), kTagStem)) return false;
  const std::vector<StemNotes> adding = UnitStems(pasted, u);
  const std::vector<int> stems = GroupStems(records, recordBytes, off);
  if (stems.empty() || stems.size() + adding.size() > static_cast<std::size_t>(kMaxStemsInVertical)) return false;
  const int end = off + TopLevelSize(records, recordBytes, off);
  for (int stem : stems) {
    const StemNotes have = StaffStem(records, stem, end);
    for (const StemNotes& add : adding) {
      if (have.multiRest || add.multiRest) return false;
      if ((have.direction & add.direction) == 0) continue;
      for (const auto& note : add.notes)
        if (std::find(have.notes.begin(), have.notes.end(), note) != have.notes.end()) return false;
    }
  }
  return true;
}

// Whether the group at `off` stands at the time of the pasted unit's first
// stem: its stems' boxes reach the stem's middle, give or take `pad`.
bool MeetsInTime(const std::uint8_t* records, int recordBytes, int off, const std::vector<PastedRecord>& pasted,
                 const PasteUnit& u, int pad) {
  const Rect16 stem = GetRect(pasted[u.first + 1].bytes.data(), record_field::kBox);
  const int x = (stem.left + stem.right) / 2;
  for (int at : GroupStems(records, recordBytes, off)) {
    const Rect16 b = GetRect(records + at, record_field::kBox);
    if (b.left <= x + pad && x - pad <= b.right) return true;
  }
  return false;
}

enum class PasteStaffResult { kNothing, kPasted, kFailed };

// Inserts the pasted records into cursor 0's staff piece by piece, each
// where its x puts it among the staff's own records and after the pieces
// before it. A chord pasted at the time of one already there joins its
// voice group; the joined chords are added to `joined` for a new layout.
PasteStaffResult PasteUnitsIntoStaff(CScoreAccess& score, std::vector<PastedRecord>& pasted, int staffHeight,
                                     int staffIndex, std::vector<ClipJoinedChord>& joined) {
  ScoreStore* s = score.GetStore();
  StoreCursor* c = score.GetCursor(0);
  std::vector<RecordRef> refs;
  if (!WalkStaffRecords(c->pStaff, BlockSize(c->hStaff), &refs) || refs.empty()) return PasteStaffResult::kNothing;
  std::size_t total = 0;
  for (const PastedRecord& one : pasted) total += one.bytes.size();
  while (Get16(score.GetCursor(0)->pStaff, layout::kStaffFree) < total + 256)
    if (!StoGrowStaffBlock(s, 0)) break;
  // Where the next piece may go: behind the opening record and every piece before.
  int floor = refs.front().length;
  const int pad = (staffHeight + 16) / 32 + (staffHeight + 8) / 16;
  for (const PasteUnit& u : SplitIntoUnits(pasted)) {
    std::uint8_t* records = StoGetStaffRecords(s, 0);
    const int recordBytes = Get16(score.GetCursor(0)->pStaff, layout::kStaffRecordBytes);
    int x = 0;
    const bool placed = OrderX(pasted[u.first].bytes.data(), x);
    int place = floor, before = -1;
    if (placed) {
      for (place = floor; place < recordBytes;) {
        const std::uint8_t* r = records + place;
        int at = 0;
        const int size = TopLevelSize(records, recordBytes, place);
        if ((!IsStaffFrame(r) && OrderX(r, at) && at >= x) || size <= 0) break;
        before = place;
        place += size;
      }
      place = std::min(place, recordBytes);
    }
    // The chord already at this time: the one the piece would go before, or
    // the one before that.
    int join = -1;
    if (placed && StoTagIs(pasted[u.first].bytes.data(), kTagVrte))
      for (int candidate : {place, before})
        if (candidate >= floor && candidate < recordBytes && CanJoin(records, recordBytes, candidate, pasted, u) &&
            MeetsInTime(records, recordBytes, candidate, pasted, u, pad)) {
          join = candidate;
          break;
        }
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = join >= 0 ? u.first + 1 : u.first; i < u.last; ++i)
      bytes.insert(bytes.end(), pasted[i].bytes.begin(), pasted[i].bytes.end());
    const int at = join >= 0 ? join + TopLevelSize(records, recordBytes, join) : place;
    StoRewindStaff(s, 0);
    StoGetStaffRecordCursor(s, 0)->current = static_cast<std::int16_t>(at);
    std::uint8_t* gap = StoInsertBytes(s, 0, static_cast<int>(bytes.size()));
    if (!gap) return PasteStaffResult::kFailed;
    std::memcpy(gap, bytes.data(), bytes.size());
    const int end = at + static_cast<int>(bytes.size());
    CountPastedStems(score.GetCursor(0)->pStaff, at, end);
    SelectPastedChords(score, at, end);
    if (join >= 0) {
      std::uint8_t* group = StoGetStaffRecords(s, 0) + join;
      const int stems =
          (group[vrte_field::kStems] & vrte_field::kStemCountMask) + static_cast<int>(UnitStems(pasted, u).size());
      group[vrte_field::kStems] =
          static_cast<std::uint8_t>((group[vrte_field::kStems] & ~vrte_field::kStemCountMask) | stems);
      Rect16 box = GetRect(group, record_field::kBox);
      const Rect16 added = GetRect(pasted[u.first].bytes.data(), record_field::kBox);
      box.left = std::min(box.left, added.left);
      box.right = std::max(box.right, added.right);
      PutRect(group, record_field::kBox, box);
      group[kRecordFlags] |= kRecordMarked;
      // Chords are found again by their order: later records may move.
      int chords = 0;
      const std::uint8_t* r = StoGetStaffRecords(s, 0);
      for (int off = 0; off < join; off += r[off + kRecordLength]) chords += IsGroup(r + off) ? 1 : 0;
      joined.push_back({staffIndex, chords});
    } else if (!pasted[u.first].lyric.empty()) {
      CVrteHandle(&score, 0, at).SetText(pasted[u.first].lyric.c_str());
    }
    floor = end;
  }
  return PasteStaffResult::kPasted;
}
}  // namespace

ClipPasteResult ClipPasteRecords(CScoreAccess& score, const ClipBlock& block, int x, bool keepLyrics, bool replace,
                                 const std::function<void()>& staffDone) {
  ClipPasteResult result{ClipPasteStatus::kPasted, block.kind, {}};
  ScoreStore* s = score.GetStore();
  score.Activate();
  if (!s || score.GetCursor(0)->level < kLevelStaff || block.chunks.empty()) {
    result.status = ClipPasteStatus::kNoTarget;
    return result;
  }
  if (replace) {
    int staves = 0;
    const int width = MeasureClipRecords(block, staves);
    result.cleared = ClearPasteRange(score, staves, x, width, result.renumber);
  }
  const std::vector<int> styleMap = MergeStyles(score, block);
  const int firstStaff = score.GetStaffIndex(0);
  const ArpeggioParts arpeggios = PastedArpeggioParts(
      block, std::min(block.chunks.size(), static_cast<std::size_t>(std::max(0, StoGetStaffCount(s, 0) - firstStaff))));
  std::map<int, int> ids;  // block id -> new id, shared so links stay pairs
  bool any = false;
  const int lastStaff = StoGetStaffCount(s, 0) - 1;
  for (std::size_t k = 0; k < block.chunks.size(); ++k) {
    const int staffIndex = firstStaff + static_cast<int>(k);
    if (!score.SeekStaff(0, staffIndex)) break;
    const ClipChunk& chunk = block.chunks[k];
    Rect staff;
    score.GetStaffRect(0, &staff);
    const int dx = x - staff.left, width = staff.right - staff.left, height = staff.bottom - staff.top;
    // Records copied from a staff of another height take this one's.
    const bool rescale = chunk.height > 0 && height > 0 && chunk.height != height;
    const double ratio = rescale ? static_cast<double>(height) / chunk.height : 1.0;
    const std::uint8_t* group = nullptr;
    // Past the staff's right edge a record is left out, and the notes and
    // continuations after it with it.
    bool beyond = false;
    std::vector<PastedRecord> pasted;
    std::vector<std::size_t> texts;
    for (std::size_t pos = chunk.recordsBegin; pos < chunk.recordsEnd;) {
      const std::uint8_t* rec = block.bytes.data() + pos;
      const std::size_t n = WrittenSize(rec, chunk.recordsEnd - pos);
      if (n == 0) break;
      pos += n;
      if (StoTagIs(rec, kTagText)) {
        if (GetS16(rec, record_field::kBox) + dx <= width) texts.push_back(pos - n);
        continue;
      }
      if (StaysWithItsStaff(rec)) continue;
      // The staff keeps its own opening clef; only changes of clef come.
      if (StoTagIs(rec, kTagClef) && !(rec[clef_field::kCode] & clef_field::kChange)) continue;
      // A note drawn in the staff above or below has none there at the
      // system's edge: it goes, and its chord counts one note less.
      if (StoTagIs(rec, kTagNote) &&
          ((staffIndex == 0 && (rec[note_field::kPlacement] & note_field::kOnStaffAbove)) ||
           (staffIndex == lastStaff && (rec[note_field::kPlacement] & note_field::kOnStaffBelow)))) {
        DropNoteOfLastStem(pasted);
        continue;
      }
      PastedRecord one;
      one.bytes.assign(rec, rec + rec[kRecordLength]);
      std::uint8_t* copy = one.bytes.data();
      if (StoHasRect(copy)) {
        Set16(copy, record_field::kBox, GetS16(copy, record_field::kBox) + dx);
        Set16(copy, record_field::kBoxRight, GetS16(copy, record_field::kBoxRight) + dx);
        if (!InChord(copy))
          beyond = GetS16(copy, record_field::kBox) > width ||
                   (GetS16(copy, record_field::kBoxRight) > width && !MayReachPast(copy));
      }
      if (beyond) continue;
      if (StoTagIs(copy, kTagVrte)) {
        Set16(copy, vrte_field::kTextNumber, 0);
        const char* lyric = reinterpret_cast<const char*>(rec + rec[kRecordLength]);
        if (keepLyrics && *lyric) one.lyric = lyric;
      }
      if (StoTagIs(copy, kTagTieb) || StoTagIs(copy, kTagTieEnd) || StoTagIs(copy, kTagSlur) ||
          StoTagIs(copy, kTagSlurEnd))
        for (std::size_t w : {22u, 26u, 30u, 34u}) Set16(copy, w, GetS16(copy, w) + dx);
      if (rescale) StoScaleRecordY(copy, one.bytes.size(), group, ratio, width);
      if (StoTagIs(copy, kTagArpg)) PlacePastedArpeggio(copy, arpeggios, k, firstStaff + static_cast<int>(k));
      // Every record of an object takes the new id its start takes, so
      // the pasted object stays whole and apart from the original.
      if (const std::size_t link = LinkWordOf(copy); link != 0) {
        const int old = Get16(copy, link);
        auto [it, fresh] = ids.try_emplace(old, 0);
        if (fresh) it->second = StoNextObjectId(s);
        Set16(copy, link, it->second);
      }
      pasted.push_back(std::move(one));
    }
    DropLonePairHalves(pasted);
    if (!pasted.empty()) {
      const PasteStaffResult placed = PasteUnitsIntoStaff(score, pasted, height, staffIndex, result.joined);
      if (placed == PasteStaffResult::kFailed) {
        result.status = ClipPasteStatus::kFailed;
        break;
      }
      if (placed == PasteStaffResult::kPasted) {
        // A glissando half pasted without its partner, or one whose notes the
        // paste came between, would draw nothing and play wrong.
        ObjDropBrokenGlissandiOfStaff(&score, 0);
        if (staffDone) staffDone();
        StoUpdateCrossStaffCounts(s, 0);
        any = true;
        // Play at once hears the pasted notes.
        if (PerformanceLink* link = StoPerformanceLink())
          link->UpdateMidiForStaff(s, score.GetSectionIndex(0), score.GetPageIndex(0), score.GetSystemIndex(0),
                                   score.GetStaffIndex(0));
      }
    }
    for (std::size_t pos : texts) {
      std::vector<std::uint8_t> written(
          block.bytes.begin() + static_cast<std::ptrdiff_t>(pos),
          block.bytes.begin() + static_cast<std::ptrdiff_t>(pos) +
              static_cast<std::ptrdiff_t>(WrittenSize(block.bytes.data() + pos, chunk.recordsEnd - pos)));
      Set16(written.data(), record_field::kBox, GetS16(written.data(), record_field::kBox) + dx);
      Set16(written.data(), record_field::kBoxRight, GetS16(written.data(), record_field::kBoxRight) + dx);
      const int style = Get16(written.data(), kTextStyleWord);
      const int mapped = style < static_cast<int>(styleMap.size()) ? styleMap[static_cast<std::size_t>(style)] : -1;
      Set16(written.data(), kTextStyleWord, mapped < 0 ? 0 : mapped);
      CTextHandle h(&score, 0, -1);
      int placed = -1;
      h.InsertWritten(written.data(), &placed);
      any = any || placed >= 0;
    }
  }
  score.SeekStaff(0, firstStaff);
  if (!any && result.status == ClipPasteStatus::kPasted) result.status = ClipPasteStatus::kNoTarget;
  return result;
}

// ---- Deleting ----

void ClipClearMarks(CScoreAccess& score) {
  ScoreStore* s = score.GetStore();
  score.Activate();
  if (!s || score.GetCursor(0)->level < kLevelSection) return;
  CursorPosition saved;
  StoSaveCursorPosition(s, kScratch, saved);
  StoCopyCursor(s, 0, kScratch);
  score.CloseToLevel(kScratch, kLevelSection);
  score.GetCursor(kScratch)->pSection[layout::kSectionFlags] &= static_cast<std::uint8_t>(~kMarkWhole);
  for (int p = 0, pages = score.GetPageCount(kScratch); p < pages; ++p) {
    if (!score.SeekPage(kScratch, p)) continue;
    score.GetPageBlock(kScratch)[0] &= static_cast<std::uint8_t>(~(kMarkWhole | kMarkHolds));
    for (int y = 0, systems = score.GetSystemCount(kScratch); y < systems; ++y) {
      if (!score.SeekSystem(kScratch, y)) continue;
      score.GetSystemBlock(kScratch)[layout::kSystemFlags] &= static_cast<std::uint8_t>(~(kMarkWhole | kMarkHolds));
      for (int k = 0, n = score.GetStaffCount(kScratch); k < n; ++k)
        if (score.SeekStaff(kScratch, k)) {
          std::uint8_t* staff = score.GetStaffBlock(kScratch);
          staff[layout::kStaffFlags] &= static_cast<std::uint8_t>(~kMarkWhole);
          if (WalkStaffRecords(staff, BlockSize(score.GetCursor(kScratch)->hStaff), nullptr))
            StoMarkStaffRecords(staff, false);
        }
    }
  }
  StoRestoreCursorPosition(s, kScratch, saved);
}

ClipDeleteStatus ClipDeleteSelection(CScoreAccess& score) {
  ScoreStore* s = score.GetStore();
  score.Activate();
  if (!s || score.GetCursor(0)->level < kLevelSection) return ClipDeleteStatus::kNothing;
  if (score.GetCursor(0)->pSection[layout::kSectionFlags] & kMarkWhole) return ClipDeleteStatus::kLastPart;
  // The paste target a caller found stays in the scratch cursor when
  // records are deleted: a paste over the selection goes there next.
  CursorPosition target;
  StoSaveCursorPosition(s, kScratch, target);
  // Marked systems, counted over the section.
  int total = 0, marked = 0;
  StoCopyCursor(s, 0, kScratch);
  score.CloseToLevel(kScratch, kLevelSection);
  for (int p = 0, pages = score.GetPageCount(kScratch); p < pages; ++p)
    if (score.SeekPage(kScratch, p))
      for (int y = 0, systems = score.GetSystemCount(kScratch); y < systems; ++y, ++total)
        if (score.SeekSystem(kScratch, y) && (score.GetSystemBlock(kScratch)[layout::kSystemFlags] & kMarkWhole))
          ++marked;
  if (marked > 0) {
    if (total <= 1) return ClipDeleteStatus::kLastSystem;
    bool refused = false;
    score.CloseToLevel(0, kLevelSection);
    for (int p = 0; p < score.GetPageCount(0); ++p) {
      if (!score.SeekPage(0, p)) break;
      for (int y = 0; y < score.GetSystemCount(0);) {
        if (!score.SeekSystem(0, y)) break;
        if (!(score.GetSystemBlock(0)[layout::kSystemFlags] & kMarkWhole)) {
          ++y;
          continue;
        }
        if (total <= 1) {
          refused = true;
          score.GetSystemBlock(0)[layout::kSystemFlags] &= static_cast<std::uint8_t>(~kMarkWhole);
          ++y;
          continue;
        }
        if (!StoRemoveSystem(score.GetHeaderBuffer(), s)) return ClipDeleteStatus::kDeleted;
        --total;
      }
    }
    if (score.SeekPage(0, 0) && score.SeekSystem(0, 0)) score.SeekStaff(0, 0);
    ClipClearMarks(score);
    return refused ? ClipDeleteStatus::kLastSystem : ClipDeleteStatus::kDeleted;
  }
  // The deletion runs in cursor 0 (arpeggio partners are found through
  // the scratch cursor); cursor 0 comes back to its place.
  int removed = 0;
  bool renumber = false;
  {
    CCursorGuard keep(&score, 0, true), keepScratch(&score, kScratch, true);
    score.CloseToLevel(0, kLevelSection);
    for (int p = 0, pages = score.GetPageCount(0); p < pages; ++p) {
      if (!score.SeekPage(0, p)) continue;
      for (int y = 0, systems = score.GetSystemCount(0); y < systems; ++y) {
        if (!score.SeekSystem(0, y)) continue;
        for (int k = 0, n = score.GetStaffCount(0); k < n; ++k)
          if (score.SeekStaff(0, k) &&
              WalkStaffRecords(score.GetStaffBlock(0), BlockSize(score.GetCursor(0)->hStaff), nullptr))
            removed += StoDeleteMarkedRecords(score, 0, renumber);
      }
    }
  }
  ClipClearMarks(score);
  StoRestoreCursorPosition(s, kScratch, target);
  return removed > 0 ? ClipDeleteStatus::kDeleted : ClipDeleteStatus::kNothing;
}

}  // namespace qv
