/*
 * Turns the current selection into one block of bytes and puts it on the clipboard.
 * ClipWriteSelection copies the text styles, sets the scratch cursor to the section of cursor 0
 * and has a Writer emit the whole section, else its marked systems, else the marked records of one
 * system. For a section or systems, Context has to run before SystemImage, because it compacts the
 * score tables and fills the index maps by which each system's layout is renumbered. The styles go
 * in front of the content but are written after it, since writing the content sets their used
 * flags. Marks are cleared and positions shifted in the copies.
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

// Writing the block: the selection's systems, staves or records with the
// context tables they use, compacted.

namespace qv {
namespace {

using namespace clip;
using namespace clip::detail;

// Stores the low 16 bits, low byte first: 0x1234 becomes 34 12. Higher bits are dropped.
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

}  // namespace

namespace clip::detail {

int LayoutCount(const std::uint8_t* layout) {
  return std::clamp<int>(Get16(layout, layout::kLayoutCount), 0, kMaxStaves);
}

bool IsStaffFrame(const std::uint8_t* r) {
  return StoTagIs(r, kTagSbeg) || StoTagIs(r, kTagSend) || StoTagIs(r, kTagStdr);
}

bool WalkStaffRecords(const std::uint8_t* block, std::size_t blockSize, std::vector<RecordRef>* out) {
  if (blockSize < static_cast<std::size_t>(kMinStaffBlock)) return false;
  const int size = Get16(block, layout::kStaffSize);
  if (size < kMinStaffBlock || static_cast<std::size_t>(size) > blockSize) return false;
  const int area = size - static_cast<int>(kStaffHeaderSize);
  const int used = Get16(block, layout::kStaffUsed);
  const int pool = Get16(block, layout::kStaffPoolSize);
  const int last = Get16(block, layout::kStaffRecordBytes);
  // Used and pool bytes together must fit the area behind the header. The first test keeps area -
  // used from going negative, and last is the offset of the closing record, not a total.
  if (used > area || pool > area - used || last + kStaffEndRecordSize > used) return false;
  const std::uint8_t* records = block + kStaffHeaderSize;
  int off = 0;
  while (off <= last) {
    // Eight bytes must be in use here before the tag and the length byte are looked at.
    if (off + 8 > used) return false;
    const std::uint8_t* r = records + off;
    const int type = StoFindObjectType(r);
    if (type < 0 || r[kRecordLength] != StoObjectType(type).length) return false;
    // Entries are added as the walk goes, so a walk that fails later leaves those it had already
    // met in the list.
    if (out) out->push_back({off, r[kRecordLength]});
    off += r[kRecordLength];
  }
  // The walk must land exactly on the closing record. With last at 40 and records at 0, 24 and 40,
  // the final one 8 long, off ends at 48 and 48 - 8 gives 40.
  return off - (records + last)[kRecordLength] == last && StoTagIs(records + last, kTagSend);
}

// The first marked record of the cursor's staff that a paste brings, when the
// staff's records are whole and it has a box to give its left edge; else -1.
int FirstMarkedWithBox(const StoreCursor& c) {
  // The records are checked before the search, which then runs only over a whole staff. If the
  // first marked record has no box the result is -1, even when a later marked one has a box.
  if (!WalkStaffRecords(c.pStaff, BlockSize(c.hStaff), nullptr)) return -1;
  const int first = StoFindFirstMarkedRecord(c.pStaff);
  return first > 0 && StoHasRect(c.pStaff + kStaffHeaderSize + first) ? first : -1;
}

// ---- Context compaction ----

void RemapLayout(std::uint8_t* layout, const ClipIndexMaps& maps, bool positions) {
  for (int i = 0, n = LayoutCount(layout); i < n; ++i) {
    std::uint8_t* e = LayoutEntry(layout, i);
    // Size indexes of 16 and up have no slot in the map and stay as they are.
    if (e[layout::kEntrySize] < 16) e[layout::kEntrySize] = maps.size[e[layout::kEntrySize]];
    for (std::size_t k = 0; k < 4; ++k) e[layout::kEntryParts + k] = maps.part[e[layout::kEntryParts + k]];
    if (positions && e[layout::kEntryPosition] < kMaxStaves)
      e[layout::kEntryPosition] = maps.position[e[layout::kEntryPosition]];
  }
}

}  // namespace clip::detail

namespace {

void MarkLayoutUse(const std::uint8_t* layout, std::array<bool, 16>& sizes, std::array<bool, 256>& parts,
                   std::array<bool, 36>& positions) {
  for (int i = 0, n = LayoutCount(layout); i < n; ++i) {
    // The cast only serves the shared LayoutEntry helper; the layout is read and not changed.
    const std::uint8_t* e = LayoutEntry(const_cast<std::uint8_t*>(layout), i);
    if (e[layout::kEntrySize] < 16) sizes[e[layout::kEntrySize]] = true;
    for (std::size_t k = 0; k < 4; ++k) parts[e[layout::kEntryParts + k]] = true;
    if (e[layout::kEntryPosition] < kMaxStaves) positions[e[layout::kEntryPosition]] = true;
  }
}

// Moves the used entries of each table to its front, in table order.
void CompactContext(std::uint8_t* context, const std::vector<const std::uint8_t*>& layouts, ClipIndexMaps& maps) {
  // Each table is packed the same way: with sizes 2 and 5 in use, entry 2 moves to slot 0 and
  // entry 5 to slot 1, the map sends 2 to 0 and 5 to 1, and the count becomes 2. As next never
  // passes i, a move cannot overwrite an entry still to be looked at.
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
  // Entries behind the new count keep their old bytes, since the context is written at a fixed
  // size and only the count tells which ones hold.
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
  // Positions are left out of this pass because maps.position is not filled until the loop below,
  // which sets the position of each kept entry itself.
  RemapLayout(defaults, maps, false);
  std::uint8_t* assignments = context + kContextAssignments;
  next = 0;
  for (int p = 0, n = LayoutCount(defaults); p < n; ++p) {
    // The position byte of a system's entry is an index into this default layout, so a default
    // entry is kept only if one of the given layouts refers to it.
    if (!positions[static_cast<std::size_t>(p)]) continue;
    if (p != next) {
      std::memcpy(LayoutEntry(defaults, next), LayoutEntry(defaults, p), kStaffLayoutEntrySize);
      // Assignments run parallel to the default layout and must move in step with it, or a staff
      // would get another staff's assignment.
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
    // Style numbers outside the table are ignored. The flag is set in the caller's copies of the
    // styles, not in the score.
    if (style < 0 || style >= static_cast<int>(m_styles.size())) return;
    std::uint8_t* flags = m_styles[static_cast<std::size_t>(style)].data() + text_style::kFlags;
    Set32(flags, 0, Get32(flags, 0) | kStyleUsed);
  }

  // The context for the systems whose layouts are given; fills the maps.
  void Context(const std::vector<const std::uint8_t*>& layouts) {
    ScoreStore* s = m_score.GetStore();
    // The tables are gathered in a buffer of their own because CompactContext moves entries in
    // place and the score has to stay as it is.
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
    // Works on the copy with the maps Context has filled, so that sizes, parts and positions match
    // the compacted tables.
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
      // The staff's own size field decides how much is written, not the size of the block that
      // holds it; the reader uses the same field to find the next staff.
      const std::size_t size = Get16(c->pStaff, layout::kStaffSize);
      out.push_back(kKindStaff);
      // An index is kept instead of a pointer, because appending the staff may move the buffer.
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
          // The style is looked up through a handle on the record in the score, which has the same
          // offset as its copy.
          MarkStyleUsed(CTextHandle(&m_score, kScratch, r.offset).GetStyle(true));
        }
      }
    }
    return true;
  }

  // Kind 3 and its count, for the marked systems of the section open in
  // cursor 3; false when none is marked or a staff is damaged.
  bool Systems() {
    // The marked systems are collected before anything is written, because their count and a
    // context built from all their layouts come ahead of the first system's data.
    std::vector<std::pair<int, int>> marked;
    std::vector<const std::uint8_t*> layouts;
    for (int p = 0, pages = m_score.GetPageCount(kScratch); p < pages; ++p) {
      if (!m_score.SeekPage(kScratch, p)) return false;
      for (int y = 0, systems = m_score.GetSystemCount(kScratch); y < systems; ++y) {
        if (!m_score.SeekSystem(kScratch, y)) return false;
        const std::uint8_t* sys = m_score.GetSystemBlock(kScratch);
        if (!(sys[layout::kSystemFlags] & kMarkWhole)) continue;
        marked.emplace_back(p, y);
        // These pointers lead into the system blocks and are read by Context after the cursor has
        // moved on, so the blocks must stay in place until then.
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
      // The context goes once, between the first system's kind byte and its image, where the
      // reader expects it; later systems use the same maps.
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
        // Every system of the section counts here, marked or not, since the section is written
        // whole.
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
      // A system that yields no bytes leaves the output untouched, so the search can simply go on
      // to the next one.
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
    // Ends up as the smallest left edge among the staves' first marked records. With lefts of 140
    // and 120 the shift is 120, so those records land at 20 and 0 and the staves keep their offset
    // from each other.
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
    // Staves between the first and last found are tried too, from offset 0 if they have no first
    // record with a box; this picks up marked records whose staff was passed over above.
    for (int k = firstStaff; k <= lastStaff; ++k) {
      if (!m_score.SeekStaff(kScratch, k)) continue;
      std::vector<std::uint8_t> bytes;
      WriteMarkedRecords(std::max(marks[static_cast<std::size_t>(k)].first, 0), shift, bytes);
      // A staff without written records gets no chunk, so a chunk's number is not the distance
      // from the first staff.
      if (bytes.empty()) continue;
      Rect r;
      m_score.GetStaffRect(kScratch, &r);
      out.push_back(kKindRecords);
      Put16(out, r.bottom - r.top);
      Put32(out, StaffClef());
      // The cast keeps the bits of a negative key, and the reader's cast back to a signed value
      // restores it.
      Put32(out, static_cast<std::uint32_t>(StaffKey()));
      PutBytes(out, bytes.data(), bytes.size());
      // The reader insists that these closing bytes are all zero.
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
    // A staff without a clef record is written with clef 1.
    return clef ? clef[kClefCode] & kClefCodeMask : 1;
  }
  std::int32_t StaffKey() {
    const std::uint8_t* key = FirstRecord(kTagKysg);
    if (!key) return 0;
    // Flats are given as a negative count: three flats become -3, while other kinds keep the count
    // positive.
    return key[kKeyKind] == kKeyFlats ? -key[kKeyCount] : key[kKeyCount];
  }

  // The written forms of the marked records from `from` on; the unmarked
  // notes, beams and ties of a written stem go with it.
  void WriteMarkedRecords(int from, int shift, std::vector<std::uint8_t>& bytes) {
    const StoreCursor* c = m_score.GetCursor(kScratch);
    std::vector<RecordRef> records;
    if (!WalkStaffRecords(c->pStaff, BlockSize(c->hStaff), &records)) return;
    // The stem context holds from a written stem until the first record that cannot belong to one.
    // A skipped stem does not open it, so its notes go only if they are marked themselves.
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
      // Unmarked records pass only inside a stem context, and tuplet records not even there: they
      // need their own mark as well.
      if (!(rec[kRecordFlags] & kRecordMarked) && (!stemContext || tuplet)) continue;
      // A tuplet record goes only with its stem.
      if (tuplet && !stemContext) continue;
      // An arpeggio goes only with the voice group it stands in.
      if (StoTagIs(rec, kTagArpg) && !std::exchange(voiceSeen, false)) continue;
      const std::size_t at = bytes.size();
      if (StoTagIs(rec, kTagVrte)) {
        voiceSeen = true;
        CVrteHandle h(&m_score, kScratch, ref.offset);
        // The first call, with null, only gives the size, and the second fills the space made for
        // it. The written form can be longer than the record because its string goes with it.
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
        // Only the left and right edges move; the other words of the box are copied unchanged.
        Set16(copy, record_field::kBox, GetS16(copy, record_field::kBox) - shift);
        Set16(copy, record_field::kBoxRight, GetS16(copy, record_field::kBoxRight) - shift);
      }
      copy[kRecordFlags] &= static_cast<std::uint8_t>(~kRecordMarked);
      // Set last, so the context begins with the record after the stem.
      if (StoTagIs(copy, kTagStem)) stemContext = true;
    }
  }

  CScoreAccess& m_score;
  std::vector<TextStyle>& m_styles;
  // Filled by Context and read by SystemImage; record chunks do without it.
  ClipIndexMaps m_maps;
};

}  // namespace

// ---- Copying ----

std::vector<std::uint8_t> ClipWriteSelection(CScoreAccess& score) {
  ScoreStore* s = score.GetStore();
  score.Activate();
  // An empty result means there is nothing to copy. Cursor 0 must stand in a section at least, as
  // the scratch cursor takes its section from there.
  if (!s || score.GetCursor(0)->level < kLevelSection) return {};
  std::vector<TextStyle> styles;
  const CTextStyleTable& table = score.GetTextStyles();
  // The limit keeps the number of styles within the 16-bit count at the head of the block.
  for (int i = 0; i < table.GetSize() && i < 0xFFFF; ++i) {
    TextStyle st = table[i];
    // Used flags start cleared in the copies, so at the end they are set only for styles the
    // written texts refer to.
    Set32(st.data(), text_style::kFlags, Get32(st.data(), text_style::kFlags) & ~kStyleUsed);
    styles.push_back(st);
  }
  CursorPosition saved;
  // The scratch cursor is borrowed, so from here to the restore below there must be no early
  // return.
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
    // Records are tried only while the output is still empty. If a system was begun and then
    // failed, its partial bytes must not be followed by chunks, and the whole copy is given up.
    if (!ok && w.out.empty()) ok = w.Records();
  }
  StoRestoreCursorPosition(s, kScratch, saved);
  if (!ok) return {};
  std::vector<std::uint8_t> block;
  Put16(block, static_cast<int>(styles.size()));
  // Unused styles are written too, because the texts refer to styles by number and leaving some
  // out would shift those numbers.
  for (const TextStyle& st : styles) PutBytes(block, st.data(), st.size());
  block.insert(block.end(), w.out.begin(), w.out.end());
  block.push_back(kKindEnd);
  return block;
}

std::size_t ClipCopySelection(CScoreAccess& score) {
  std::vector<std::uint8_t> block = ClipWriteSelection(score);
  if (block.empty()) return 0;
  // The size is taken before the block is moved into the clipboard call. A clipboard that refuses
  // the data gives 0, the same as an empty selection.
  const std::size_t n = block.size();
  return AppClipboard().SetData({{kScoreClipFormat, std::move(block)}}) ? n : 0;
}

}  // namespace qv
