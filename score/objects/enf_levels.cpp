// Sections, pages, systems and staves of the score file. The reader checks
// every count and size against the store's limits before it uses it.

#include <algorithm>
#include <cstring>
#include <string_view>

#include "platform/core/resources.h"
#include "score/objects/enf_internal.h"
#include "score/store/blocks.h"
#include "score/store/enf_versions.h"
#include "score/store/geometry.h"
#include "score/store/record_tags.h"
#include "score/store/records/record_view.h"
#include "score/store/store_services.h"
#include "score/store/store_types.h"

namespace qv::enf {

namespace {

int ReadCount(CBufferedFile& f, int max, const char* what) {
  // Read as signed, so 0xffff is -1 and fails the test. The limit is the number of handles the
  // parent block has room for, so a count that passes can index them.
  const int n = static_cast<std::int16_t>(f.ReadU16());
  if (n < 0 || n > max) Corrupt(std::string("a ") + what + " count of " + std::to_string(n));
  return n;
}

void ReadField(CBufferedFile& f, std::uint8_t* field, std::size_t capacity) {
  f.ReadCountedString(reinterpret_cast<char*>(field), capacity);
}

void WriteField(CBufferedFile& f, const std::uint8_t* field, std::size_t capacity) {
  const char* p = reinterpret_cast<const char*>(field);
  // Looks at one byte less than the field holds: a 128-byte field gives at most 127 characters,
  // with or without a closing zero.
  f.WriteCountedString(std::string_view(p, strnlen(p, capacity - 1)));
}

BlockHandle AllocOrFail(BlockHandle h) {
  // Id 0 makes ReadEnf return 0 with an error text but no message.
  if (!h) throw EnfFailure(0, "out of memory");
  return h;
}

// The pointer is good only while the guard holds its lock, so callers keep the guard in scope for
// as long as they use the block.
std::uint8_t* Child(BlockLockGuard& g) {
  if (!g) throw FormatError("a block of the score cannot be opened");
  return g.as<std::uint8_t>();
}

// Pre-298 files knew two fixed styles; three were inserted after them. A
// text's style is read from its pool entry, so the entries are renumbered as
// well as the text records' own style words; lyrics' entries too, as their
// style indexes the same table.
void ConvertOldTextStyles(std::vector<std::uint8_t>& area, int recordBytes, std::vector<std::uint8_t>& pool) {
  // Styles 0 and 1 keep their numbers and 2 becomes 5. The word is compared as signed, so a
  // negative value is left as it is.
  auto shift = [](std::uint8_t* p, std::size_t off) {
    if (GetS16(p, off) >= 2) Set16(p, off, GetS16(p, off) + 3);
  };
  // The walk takes in the record at recordBytes, the last one. The test for 20 bytes keeps the
  // style word at 18 inside the area, and a length of 0 still moves on by one byte, so the loop
  // ends.
  for (int off = 0; off <= recordBytes && off + 20 <= static_cast<int>(area.size());) {
    std::uint8_t* r = area.data() + off;
    if (kTagText.Matches(r)) shift(r, 18);
    off += std::max<int>(r[record_field::kLength], 1);
  }
  // Entry n's length word lies n bytes before the pool's end; a length that
  // leaves the pool ends the walk.
  const int size = static_cast<int>(pool.size());
  // Entries are found from the end backwards. In a pool of 30 bytes the first length word is at
  // 26; if it says 10, the next is at 16. A pool of 4 bytes has no entries and the loop does not
  // run.
  for (int n = 4; n < size;) {
    std::uint8_t* entry = pool.data() + (size - n);
    const int length = Get16(entry, 0);
    if (length < 5 || length > size - n) break;
    shift(entry, 2);
    n += length;
  }
}

// A selection is the user's state, not the score's: the blocks' marks are
// neither written nor taken from a file (records: the writer clears their
// mark bit).
constexpr std::uint8_t kBlockSelected = 0x80, kBlockHoldsSelection = 0x40;
constexpr std::uint8_t kBlockMarks = kBlockSelected | kBlockHoldsSelection;

// Clears just the given marks: 0xc1 without 0xc0 is 0x01, and the other bits go through unchanged.
std::uint8_t Unmarked(std::uint8_t flags, std::uint8_t marks) { return static_cast<std::uint8_t>(flags & ~marks); }

// Collects the records and pool beside the block and allocates it last, since a record can change
// length or be dropped while it is read and the final size is known only then.
void ReadStaff(ReadContext& c, std::uint8_t* system, int index) {
  CBufferedFile& f = c.f;
  const int v = c.version;
  std::uint8_t hdr[kStaffHeaderSize] = {};
  hdr[0] = Unmarked(f.ReadU8(), kBlockSelected);
  hdr[1] = f.ReadU8();
  Rect16 rect;
  StoReadRect(f, rect);
  PutRect(hdr, layout::kStaffRect, rect);
  // Where the file lacks this word, the zero from the cleared header stands.
  if (v >= enf_version::kStaffWord16) Set16(hdr, layout::kStaffWord16, f.ReadU16());
  Set16(hdr, layout::kStaffWord18, f.ReadU16());
  Set16(hdr, layout::kStaffWord20, f.ReadU16());
  // Held as int and not as the 16-bit words of the file, so that growth beyond 65535 can be seen
  // and differences can go below zero.
  int size = f.ReadU16();
  int freeBytes = f.ReadU16();
  int used = f.ReadU16();
  int recordBytes = f.ReadU16();
  if (v >= enf_version::kStaffExtraFirst && v <= enf_version::kStaffExtraLast) f.Skip(f.ReadU16());
  int pool = 4;
  if (v >= enf_version::kStaffPools) {
    pool = f.ReadU16();
  } else {
    // Older staves have no pool. The four bytes of an empty one are taken from the free space, so
    // the sum of the parts still equals the size.
    freeBytes -= 4;
  }
  // The parts must fill the block exactly, as in 44 + 300 + 676 + 4 = 1024. The last condition
  // leaves at least 18 bytes after the records for the staff end.
  if (size < static_cast<int>(kStaffBlockInitialSize) ||
      static_cast<int>(kStaffHeaderSize) + used + freeBytes + pool != size || freeBytes < 0 || pool < 4 ||
      recordBytes + 18 > used)
    Corrupt("a staff with inconsistent sizes");

  std::vector<std::uint8_t> area;
  area.reserve(static_cast<std::size_t>(used));
  // Size and free space rise by the same amount, so the sum stays true. The size must fit the
  // header's 16-bit word, so a staff that outgrows it ends the read.
  auto grow = [&] {
    size += static_cast<int>(kStaffBlockGrowth);
    freeBytes += static_cast<int>(kStaffBlockGrowth);
    if (size > 0xffff) throw EnfFailure(kMsgOldEnfProblems, LoadResString(kMsgOldEnfProblems));
  };
  int offset = 0;
  // The end moves while the loop runs, because used follows each record's change in length. Free
  // space is topped up to at least 128 bytes before each record.
  while (offset < used) {
    while (freeBytes < 128) grow();
    int stored = 0;
    const int r = ReadEnfRecord(c, area, hdr, stored);
    if (r > 0) {
      // A record of 20 stored bytes that takes 24 in memory gives 4: free space falls by 4 and
      // used rises by 4. The staff end is not part of recordBytes, so its own change counts in
      // used alone.
      const int d = r - stored;
      freeBytes -= d;
      used += d;
      if (!kTagSend.Matches(area.data() + offset)) recordBytes += d;
      offset += r;
    } else {
      // A dropped record returns its stored length negated: -20 gives 20 bytes back to the free
      // space and takes 20 from used and recordBytes. The offset stays, as nothing was appended.
      freeBytes -= r;
      used += r;
      recordBytes += r;
    }
  }
  while (freeBytes < 0) grow();
  // The staff end must start exactly at recordBytes. The range tests come first, so the tag is
  // looked at only when that offset lies inside the area.
  if (offset != used || recordBytes < 0 || recordBytes + 18 > used || !kTagSend.Matches(area.data() + recordBytes))
    Corrupt("the records of a staff do not end with the staff end");

  // Zero-filled, so a file without pools gets an empty pool of four zero bytes.
  std::vector<std::uint8_t> poolBytes(static_cast<std::size_t>(pool), 0);
  if (v >= enf_version::kStaffPools) f.ReadExact(poolBytes.data(), poolBytes.size());
  // Uses the same version limit as the style table's older form, so text and table are renumbered
  // together. It must run before the copies into the block.
  if (v < enf_version::kTextStyleTable) ConvertOldTextStyles(area, recordBytes, poolBytes);

  const BlockHandle h = BlockAlloc(static_cast<std::size_t>(size));
  if (!h) StoReportOutOfMemory();  // as the store's own allocators do
  AllocOrFail(h);
  // Entered in the header's set and linked into the system before the later steps, which can
  // throw, so the handle is not left known to this function alone.
  c.header->staffBlocks.insert(h);
  Set32(system, layout::kSystemStaves + 4 * static_cast<std::size_t>(index), h);
  BlockLockGuard g(h);
  std::uint8_t* b = Child(g);
  // The sizes go in only now because the records have changed them; the file's own numbers would
  // no longer describe the block.
  Set16(hdr, layout::kStaffSize, size);
  Set16(hdr, layout::kStaffFree, freeBytes);
  Set16(hdr, layout::kStaffUsed, used);
  Set16(hdr, layout::kStaffRecordBytes, recordBytes);
  Set16(hdr, layout::kStaffPoolSize, pool);
  std::memcpy(b, hdr, kStaffHeaderSize);
  std::memcpy(b + kStaffHeaderSize, area.data(), area.size());
  // The pool ends where the block ends, and the free space lies between it and the records.
  std::memcpy(b + size - pool, poolBytes.data(), poolBytes.size());

  // Byte 500 of 2000 is reported as 250. The length test avoids a division by zero, and a false
  // answer from the progress stops the whole read.
  if (c.progress && f.Length() > 0 &&
      !c.progress->SetPos(
          static_cast<int>(1000.0 * static_cast<double>(f.Position()) / static_cast<double>(f.Length()))))
    Stopped();
}

void ReadSystem(ReadContext& c, std::uint8_t* page, int index) {
  const BlockHandle h = AllocOrFail(StoAllocSystemBlock());
  // Linked into the page before it is filled. The guard stays open over the staves below, as
  // ReadStaff stores each handle in this block.
  Set32(page, layout::kPageSystems + 4 * static_cast<std::size_t>(index), h);
  BlockLockGuard g(h);
  std::uint8_t* y = Child(g);
  y[0] = Unmarked(c.f.ReadU8(), kBlockMarks);
  y[1] = c.f.ReadU8();
  StoReadStaffLayout(c.f, y + layout::kSystemLayout, c.version);
  Rect16 rect;
  StoReadRect(c.f, rect);
  PutRect(y, layout::kSystemRect, rect);
  const int n = ReadCount(c.f, kMaxStaves, "staff");
  Set16(y, layout::kSystemStaffCount, n);
  for (int i = 0; i < n; ++i) ReadStaff(c, y, i);
}

void ReadPage(ReadContext& c, std::uint8_t* section, int index) {
  const BlockHandle h = AllocOrFail(StoAllocPageBlock());
  // Same order as for a system: link the block to its parent, lock it, then fill it and its
  // children.
  Set32(section, layout::kSectionPages + 4 * static_cast<std::size_t>(index), h);
  BlockLockGuard g(h);
  std::uint8_t* p = Child(g);
  p[0] = Unmarked(c.f.ReadU8(), kBlockMarks);
  p[1] = c.f.ReadU8();
  StoReadImageRef(c.f, p + layout::kPageImageRef);
  ReadField(c.f, p + layout::kPageImagePath, 256);
  Set16(p, layout::kPageImageNumber, c.f.ReadU16());
  const int n = ReadCount(c.f, kMaxSystems, "system");
  Set16(p, layout::kPageSystemCount, n);
  for (int i = 0; i < n; ++i) ReadSystem(c, p, i);
}

void WriteStaff(WriteContext& c, BlockHandle h) {
  // One step for each staff, before any of it is written; a false answer cancels the write.
  if (c.progress && !c.progress->StepIt()) Stopped();
  BlockLockGuard g(h);
  const std::uint8_t* b = Child(g);
  // The header words can be read only once the block is known to hold a whole header.
  if (g.size() < kStaffHeaderSize) throw FormatError("a damaged staff block");
  const int size = Get16(b, layout::kStaffSize), used = Get16(b, layout::kStaffUsed);
  const int pool = Get16(b, layout::kStaffPoolSize);
  // With the size inside the block, and header, records and pool inside the size, the reads below
  // stay within the block.
  if (static_cast<std::size_t>(size) > g.size() || static_cast<int>(kStaffHeaderSize) + used + pool > size)
    throw FormatError("a damaged staff block");
  CBufferedFile& f = c.f;
  f.WriteU8(Unmarked(b[0], kBlockSelected));
  f.WriteU8(b[1]);
  StoWriteRect(f, GetRect(b, layout::kStaffRect));
  // The order of this list is the order in the file and must match the reads in ReadStaff.
  for (std::size_t off : {layout::kStaffWord16, layout::kStaffWord18, layout::kStaffWord20, layout::kStaffSize,
                          layout::kStaffFree, layout::kStaffUsed, layout::kStaffRecordBytes, layout::kStaffPoolSize})
    f.WriteU16(Get16(b, off));
  const std::uint8_t* records = b + kStaffHeaderSize;
  // Each call returns the record's length byte, which leads to the next record; the bytes left go
  // along as the limit.
  for (int off = 0; off < used;) off += WriteEnfRecord(c, records + off, used - off);
  // Taken from the end of the block. The free space is not written; the file carries only its
  // size.
  f.Write(b + size - pool, static_cast<std::size_t>(pool));
}

void WriteSystem(WriteContext& c, BlockHandle h) {
  BlockLockGuard g(h);
  const std::uint8_t* y = Child(g);
  c.f.WriteU8(Unmarked(y[0], kBlockMarks));
  c.f.WriteU8(y[1]);
  StoWriteStaffLayout(c.f, y + layout::kSystemLayout);
  StoWriteRect(c.f, GetRect(y, layout::kSystemRect));
  // The clamped count is both written and looped over, so the number in the file matches the
  // staves that follow.
  const int n = std::clamp<int>(GetS16(y, layout::kSystemStaffCount), 0, kMaxStaves);
  c.f.WriteU16(static_cast<std::uint16_t>(n));
  for (int i = 0; i < n; ++i) WriteStaff(c, Get32(y, layout::kSystemStaves + 4 * static_cast<std::size_t>(i)));
}

void WritePage(WriteContext& c, BlockHandle h) {
  BlockLockGuard g(h);
  const std::uint8_t* p = Child(g);
  c.f.WriteU8(Unmarked(p[0], kBlockMarks));
  c.f.WriteU8(p[1]);
  StoWriteImageRef(c.f, p + layout::kPageImageRef);
  WriteField(c.f, p + layout::kPageImagePath, 256);
  c.f.WriteU16(Get16(p, layout::kPageImageNumber));
  const int n = std::clamp<int>(GetS16(p, layout::kPageSystemCount), 0, kMaxSystems);
  c.f.WriteU16(static_cast<std::uint16_t>(n));
  for (int i = 0; i < n; ++i) WriteSystem(c, Get32(p, layout::kPageSystems + 4 * static_cast<std::size_t>(i)));
}

template <class F>
void ForEachChild(BlockHandle h, std::size_t countAt, std::size_t handlesAt, int max, F&& f) {
  // The block stays locked while the callback runs on its children. One that cannot be opened
  // counts as having none, where the writing functions throw instead.
  BlockLockGuard g(h);
  if (!g) return;
  const std::uint8_t* p = g.as<std::uint8_t>();
  const int n = std::clamp<int>(GetS16(p, countAt), 0, max);
  for (int i = 0; i < n; ++i) f(Get32(p, handlesAt + 4 * static_cast<std::size_t>(i)));
}

}  // namespace

void Corrupt(const std::string& why) {
  throw EnfFailure(kMsgFileCorrupted, LoadResString(kMsgFileCorrupted) + ": " + why);
}
// Id 0 keeps a stop quiet: the caller gets the failure without a message being shown.
void Stopped() { throw EnfFailure(0, "stopped"); }

void ReadEnfSection(ReadContext& c, int index) {
  const BlockHandle h = AllocOrFail(StoAllocSectionBlock());
  // Stored before the section is filled, so the store knows the block even if a later read throws.
  c.store->sections[static_cast<std::size_t>(index)] = h;
  BlockLockGuard g(h);
  std::uint8_t* s = Child(g);
  CBufferedFile& f = c.f;
  const int v = c.version;
  f.ReadExact(s + layout::kSectionFlags, 4);
  s[layout::kSectionFlags] = Unmarked(s[layout::kSectionFlags], kBlockSelected);
  StoReadImageRef(f, s + layout::kSectionImageRef);
  // Older files have one more layout ahead of the section's own; it is read without a target to
  // get past it.
  if (v < enf_version::kSectionTables) StoReadStaffLayout(f, nullptr, v, true);
  StoReadStaffLayout(f, s + layout::kSectionLayout, v);
  // The assignments have no count of their own in the file, so the layout must be read first.
  const int n = Get16(s, layout::kSectionLayout + layout::kLayoutCount);
  for (int i = 0; i < n; ++i) {
    std::uint8_t* a = s + layout::kSectionAssignments + static_cast<std::size_t>(i) * kStaffAssignmentSize;
    // Files without part numbers get 0xffff.
    Set16(a, layout::kAssignPart, v >= enf_version::kSectionTables ? f.ReadU16() : 0xffff);
    ReadField(f, a + layout::kAssignName, 128);
    ReadField(f, a + layout::kAssignLabel, 16);
  }
  // Older tables cover 32 staves of four voices and newer ones 36. With the shorter form, the last
  // four staves keep what the new block held.
  if (v >= enf_version::kSectionTables)
    f.ReadExact(s + layout::kSectionVoices,
                (v >= enf_version::kThirtySixStaffVoices ? 36u : 32u) * 4 * kVoiceEntrySize);
  if (v >= enf_version::kSectionWords) {
    Set16(s, layout::kSectionWord, f.ReadU16());
    s[layout::kSectionByte] = f.ReadU8();
  }
  // The byte has to be read to reach the name after it, although its value does not last: a 6 in
  // the file becomes 4 below.
  if (v >= enf_version::kVoiceLimit) s[layout::kSectionVoiceLimit] = f.ReadU8() & 0x7f;
  ReadField(f, s + layout::kSectionName, 128);
  ReadField(f, s + layout::kSectionLabel, 16);
  // Every score plays at most four voices a staff, whatever the file held.
  s[layout::kSectionVoiceLimit] = static_cast<std::uint8_t>((s[layout::kSectionVoiceLimit] & 0x80) | 4);
  const int pages = ReadCount(f, kMaxPages, "page");
  Set16(s, layout::kSectionPageCount, pages);
  for (int i = 0; i < pages; ++i) ReadPage(c, s, i);
}

// Mirrors ReadEnfSection for the newest version, so it has no version tests; a field added to one
// must be added to the other at the same place.
void WriteEnfSection(WriteContext& c, BlockHandle h) {
  BlockLockGuard g(h);
  const std::uint8_t* s = Child(g);
  CBufferedFile& f = c.f;
  // The mark is cleared in the written byte only, so saving does not change the selection in the
  // open score.
  f.WriteU8(Unmarked(s[layout::kSectionFlags], kBlockSelected));
  f.Write(s + layout::kSectionFlags + 1, 3);
  StoWriteImageRef(f, s + layout::kSectionImageRef);
  StoWriteStaffLayout(f, s + layout::kSectionLayout);
  const int n = std::min<int>(Get16(s, layout::kSectionLayout + layout::kLayoutCount), kMaxStaves);
  for (int i = 0; i < n; ++i) {
    const std::uint8_t* a = s + layout::kSectionAssignments + static_cast<std::size_t>(i) * kStaffAssignmentSize;
    f.WriteU16(Get16(a, layout::kAssignPart));
    WriteField(f, a + layout::kAssignName, 128);
    WriteField(f, a + layout::kAssignLabel, 16);
  }
  // Writes the full table for 36 staves however many the layout uses, as the reader expects that
  // fixed size.
  f.Write(s + layout::kSectionVoices, 36u * 4 * kVoiceEntrySize);
  f.WriteU16(Get16(s, layout::kSectionWord));
  f.WriteU8(s[layout::kSectionByte]);
  // The top bit stays behind: 0x84 is written as 0x04.
  f.WriteU8(s[layout::kSectionVoiceLimit] & 0x7f);
  WriteField(f, s + layout::kSectionName, 128);
  WriteField(f, s + layout::kSectionLabel, 16);
  const int pages = std::clamp<int>(GetS16(s, layout::kSectionPageCount), 0, kMaxPages);
  f.WriteU16(static_cast<std::uint16_t>(pages));
  for (int i = 0; i < pages; ++i) WritePage(c, Get32(s, layout::kSectionPages + 4 * static_cast<std::size_t>(i)));
}

int CountStaves(ScoreStore* store) {
  int n = 0;
  // Goes down through sections, pages and systems with the same limits as the writing functions,
  // so the total matches their progress steps. The staves themselves are not opened; the count in
  // each system is enough.
  for (int i = 0; i < std::clamp<int>(store->sectionCount, 0, kMaxSections); ++i)
    ForEachChild(store->sections[static_cast<std::size_t>(i)], layout::kSectionPageCount, layout::kSectionPages,
                 kMaxPages, [&](BlockHandle page) {
                   ForEachChild(
                       page, layout::kPageSystemCount, layout::kPageSystems, kMaxSystems, [&](BlockHandle system) {
                         BlockLockGuard g(system);
                         if (g)
                           n += std::clamp<int>(GetS16(g.as<std::uint8_t>(), layout::kSystemStaffCount), 0, kMaxStaves);
                       });
                 });
  return n;
}

}  // namespace qv::enf
