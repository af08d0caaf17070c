/*
 * Builds, edits and frees a score kept as a tree of memory blocks, in which sections list pages,
 * pages list systems and systems list staves. Insertions go through one helper that works at
 * cursor 0, puts the new block into the open parent's list and leaves the cursor on it, so parents
 * have to be inserted and open before their children. New sections and pages then take over an
 * image reference, and new systems a staff layout, from the nearest level above that has one. The
 * header buffer owns the stores and the staff blocks, while a store frees its own sections, pages
 * and systems.
 */
#include <algorithm>
#include <cstring>

#include "platform/core/temp_files.h"
#include "score/store/records/record_view.h"
#include "score/store/store_internal.h"
#include "score/store/voices.h"

namespace qv {
using namespace detail;

namespace detail {
// The field is cleared first, so the text always ends in a zero byte and no old bytes stay behind
// it. Longer text is cut: a 16-byte field keeps 15 bytes. The capacity must be at least 1, since
// capacity - 1 would wrap at 0.
void CopyText(std::uint8_t* field, std::size_t capacity, std::string_view text) {
  std::size_t n = std::min(text.size(), capacity - 1);
  std::memset(field, 0, capacity);
  std::memcpy(field, text.data(), n);
}
}  // namespace detail

// Frees the section, page and system blocks of a store; staff blocks belong
// to the header buffer, which may share them between stores.
static void FreeUpperBlocks(ScoreStore& s) {
  // The cursors hold locks on the blocks they stand on. These are released from the staff upward
  // and the cursors reset before any block is freed, so that no cursor keeps a pointer into freed
  // memory.
  for (auto& c : s.cursors) {
    for (int level : {kLevelStaff, kLevelSystem, kLevelPage, kLevelSection}) {
      if (c.level >= level && PointerOf(c, level)) BlockUnlock(HandleOf(c, level));
    }
    c = StoreCursor{};
    c.level = kLevelScore;
  }
  for (int i = 0; i < std::min<int>(s.sectionCount, kMaxSections); ++i) {
    BlockHandle hs = s.sections[static_cast<std::size_t>(i)];
    BlockLockGuard sec(hs);
    if (!sec) continue;
    auto* ps = sec.as<std::uint8_t>();
    for (int j = 0; j < std::min<int>(GetS16(ps, layout::kSectionPageCount), kMaxPages); ++j) {
      BlockHandle hp = Get32(ps, layout::kSectionPages + 4 * static_cast<std::size_t>(j));
      {
        // The inner scope ends the page's lock before the page is freed below. Its systems have to
        // go first, because their handles are stored in the page block.
        BlockLockGuard page(hp);
        if (page) {
          auto* pp = page.as<std::uint8_t>();
          for (int k = 0; k < std::min<int>(GetS16(pp, layout::kPageSystemCount), kMaxSystems); ++k)
            BlockFree(Get32(pp, layout::kPageSystems + 4 * static_cast<std::size_t>(k)));
        }
      }
      BlockFree(hp);
    }
  }
  // Section blocks are freed in a second pass because the first one keeps each section locked
  // while it reads the page handles from it.
  for (int i = 0; i < std::min<int>(s.sectionCount, kMaxSections); ++i)
    BlockFree(s.sections[static_cast<std::size_t>(i)]);
  s.sectionCount = 0;
  s.sections.fill(0);
  StoFreeScoreBlob(&s);
}

ScoreStore::ScoreStore() {
  for (auto& c : cursors) c.level = kLevelScore;
}
ScoreStore::~ScoreStore() { FreeUpperBlocks(*this); }

ScoreHeaderBuffer::ScoreHeaderBuffer() = default;
ScoreHeaderBuffer::~ScoreHeaderBuffer() {
  // The history's files are ours alone.
  for (auto& f : history.files)
    if (!f.empty()) RemoveFileQuietly(f);
  for (auto& f : versionFiles)
    if (!f.empty()) RemoveFileQuietly(f);
  // The stores go before the staff blocks, because destroying a store unlocks the staves its
  // cursors still have open.
  aux.reset();
  for (auto& s : stores) s.reset();
  for (BlockHandle h : staffBlocks) BlockFree(h);
}

std::unique_ptr<ScoreHeaderBuffer> StoAllocHeaderBuffer() {
  auto header = std::make_unique<ScoreHeaderBuffer>();
  header->historyEnabled = 0;
  header->recordNow = 0;
  // The resolution is reached through a reference, so this resets a value that lives outside the
  // new header. StoInitStaffBlock later reads its per64 field.
  RecGetResolution() = RecResolution{300, 4, 50};
  return header;
}

// The header owns the store; the store's pointer back to it does not own anything. The first store
// goes into slot 1, replacing and destroying one already there, and the returned pointer lives as
// long as that slot keeps it.
ScoreStore* StoCreateStore(ScoreHeaderBuffer* header) {
  if (!header) return nullptr;
  auto store = std::make_unique<ScoreStore>();
  store->header = header;
  for (int i = 0; i < 4; ++i) StoResetCursor(store.get(), i);
  StoResetAllSectionTables(store.get());
  StoResetChannelState(store.get());
  header->storeTail = 0;
  header->storeCurrent = 1;
  header->storeNewest = 1;
  header->stores[1] = std::move(store);
  return header->stores[1].get();
}

// Reports a failed allocation itself, so callers need only test for a zero handle and give up.
static BlockHandle AllocOrReport(std::size_t size) {
  BlockHandle h = BlockAlloc(size);
  if (!h) StoReportOutOfMemory();
  return h;
}
BlockHandle StoAllocSectionBlock() { return AllocOrReport(kSectionBlockSize); }
BlockHandle StoAllocPageBlock() { return AllocOrReport(kPageBlockSize); }
BlockHandle StoAllocSystemBlock() { return AllocOrReport(kSystemBlockSize); }
std::uint8_t* StoLockBlock(BlockHandle h) { return static_cast<std::uint8_t*>(BlockLock(h)); }

ScoreStore* StoGetCurrentStore(ScoreHeaderBuffer* header) {
  if (!header) return nullptr;
  // The slots form a ring of eight, and the mask keeps the index within 0 to 7. The result is null
  // when the slot is empty.
  return header->stores[static_cast<std::size_t>(header->storeCurrent & 7)].get();
}
ScoreStore* StoGetPreviousStore(ScoreHeaderBuffer* header) {
  if (!header) return nullptr;
  // Adding 7 modulo 8 steps back by one without going negative: slot 1 leads to 0, and slot 0 to
  // 7.
  return header->stores[static_cast<std::size_t>((header->storeCurrent + 7) & 7)].get();
}
ScoreStore* StoGetAuxStore(ScoreHeaderBuffer* header) { return header ? header->aux.get() : nullptr; }
std::uint8_t* StoGetScoreRecord(ScoreStore* store) { return store ? store->scoreRecord.data() : nullptr; }
std::uint8_t* StoGetPartTable(ScoreStore* store) { return store ? store->partTable.data() : nullptr; }

// Gives the reference stored at the cursor's own level even if it is blank; cursors on a system or
// staff get their page's. The pointer leads into the store or a block the cursor has open, so it
// must not outlive the cursor's stay there.
std::uint8_t* StoGetLevelImageRef(ScoreStore* store, int cursor) {
  StoreCursor* c = Cur(store, cursor);
  if (!c || c->level < kLevelScore) return nullptr;
  if (c->level >= kLevelPage && c->pPage) return c->pPage + layout::kPageImageRef;
  if (c->level >= kLevelSection && c->pSection) return c->pSection + layout::kSectionImageRef;
  return store->imageRef.data();
}

// Unlike StoGetLevelImageRef, this passes over a reference whose first word is 0 and tries the
// next level up. A page with a blank reference thus yields its section's, then the score's, and
// null if all are blank.
std::uint8_t* StoFindLevelImageRef(ScoreStore* store, int cursor) {
  StoreCursor* c = Cur(store, cursor);
  if (!c || c->level < kLevelScore) return nullptr;
  if (c->level >= kLevelPage && c->pPage && Get16(c->pPage, layout::kPageImageRef))
    return c->pPage + layout::kPageImageRef;
  if (c->level >= kLevelSection && c->pSection && Get16(c->pSection, layout::kSectionImageRef))
    return c->pSection + layout::kSectionImageRef;
  if (Get16(store->imageRef.data(), 0)) return store->imageRef.data();
  return nullptr;
}

std::uint8_t* StoGetStaffLayout(ScoreStore* store, int cursor) {
  StoreCursor* c = Cur(store, cursor);
  if (!c || c->level < kLevelSection) return nullptr;
  if (c->level == kLevelSystem) return c->pSystem + layout::kSystemLayout;
  return c->pSection + layout::kSectionLayout;
}

std::uint8_t* StoFindStaffLayout(ScoreStore* store, int cursor) {
  StoreCursor* c = Cur(store, cursor);
  if (!c || c->level < kLevelSection) return nullptr;
  // The system's own layout counts only when its first word is non-zero; otherwise the section's
  // layout applies.
  if (c->level >= kLevelSystem && Get16(c->pSystem, layout::kSystemLayout)) return c->pSystem + layout::kSystemLayout;
  return c->pSection + layout::kSectionLayout;
}

bool StoGetSystemRect(ScoreStore* store, int cursor, Rect16& out) {
  StoreCursor* c = Cur(store, cursor);
  if (!c || c->level < kLevelSystem) return false;
  out = GetRect(c->pSystem, layout::kSystemRect);
  return true;
}
bool StoGetStaffRect(ScoreStore* store, int cursor, Rect16& out) {
  StoreCursor* c = Cur(store, cursor);
  if (!c || c->level < kLevelStaff) return false;
  out = GetRect(c->pStaff, layout::kStaffRect);
  return true;
}
const char* StoGetPageImagePath(ScoreStore* store, int cursor) {
  StoreCursor* c = Cur(store, cursor);
  if (!c || c->level < kLevelPage) return nullptr;
  // The text is not copied: the pointer leads into the page block and is good only while that page
  // stays open.
  return reinterpret_cast<const char*>(c->pPage + layout::kPageImagePath);
}
int StoGetPageImageNumber(ScoreStore* store, int cursor) {
  StoreCursor* c = Cur(store, cursor);
  if (!c || c->level < kLevelPage) return -1;
  return Get16(c->pPage, layout::kPageImageNumber);
}
// Returns the number that was replaced, or -1 when the cursor has no page open and nothing was
// written.
int StoSetPageImageNumber(ScoreStore* store, int cursor, int number) {
  StoreCursor* c = Cur(store, cursor);
  if (!c || c->level < kLevelPage) return -1;
  int old = Get16(c->pPage, layout::kPageImageNumber);
  Set16(c->pPage, layout::kPageImageNumber, number);
  return old;
}
int StoGetImageWidth(const std::uint8_t* imageRef) { return imageRef ? Get16(imageRef, layout::kImageWidth) : 0; }
int StoGetImageHeight(const std::uint8_t* imageRef) { return imageRef ? Get16(imageRef, layout::kImageHeight) : 0; }

// Inserts a fresh block into the list of cursor 0's open parent. The block is
// allocated before anything moves, so a failure leaves the parent intact.
static int InsertChild(ScoreStore* store, int level, int position, std::size_t size, BlockHandle* made = nullptr,
                       BlockHandle given = 0) {
  StoreCursor* c = Cur(store, 0);
  // level / 2 is the parent's level, so the cursor must have at least the parent open.
  if (!c || c->level < level / 2) return 0;
  ChildList children = ChildrenOf(store, *c, level);
  const int count = children.count();
  if (count >= children.max || count < 0) return 0;
  int at = 0;
  // Position 0, or an empty list, means the front. Otherwise a positive value inserts after the
  // open child and a negative one before it, which needs such a child to be open. With child 2
  // open, 1 gives index 3 and -1 gives index 2.
  if (count > 0 && position != 0) {
    if (c->level < level) return 0;
    at = position > 0 ? IndexOf(*c, level) + 1 : IndexOf(*c, level);
  }
  BlockHandle h = given ? given : AllocOrReport(size);
  if (!h) return 0;
  CloseLevel(store, 0, level);
  children = ChildrenOf(store, *c, level);
  children.insertAt(at, h);
  // Other cursors on the same parent keep naming the blocks they stand on.
  for (int k = 1; k < 4; ++k) {
    // A cursor at or behind the insertion point moves up by one: after an insertion at 1, a cursor
    // on child 1 now says 2 and one on child 0 is unchanged. Without this its index would name the
    // neighbouring block.
    StoreCursor& o = store->cursors[static_cast<std::size_t>(k)];
    if (o.level < level || PointerOf(o, level / 2) != PointerOf(*c, level / 2)) continue;
    if (level == kLevelSection && o.level >= kLevelSection) {
      if (o.section >= at) ++o.section;
    } else if (level != kLevelSection && IndexOf(o, level) >= at) {
      ++IndexOf(o, level);
    }
  }
  if (made) *made = h;
  if (SeekLevel(store, 0, level, at) != level) return 0;
  return 1;
}

int StoInsertSection(ScoreHeaderBuffer*, ScoreStore* store, int position, std::string_view name,
                     std::string_view label) {
  if (!InsertChild(store, kLevelSection, position, kSectionBlockSize)) return 0;
  StoreCursor* c = Cur(store, 0);
  StoResetVoiceTable(store, 0);
  CopyText(c->pSection + layout::kSectionName, 128, name);
  CopyText(c->pSection + layout::kSectionLabel, 16, label);
  // The reference is copied to the stack because it may lie inside a block that
  // StoSetImageRefBelow writes to or leaves while it moves the cursor.
  if (const std::uint8_t* ref = StoFindLevelImageRef(store, 0)) {
    std::uint8_t copy[kImageRefSize];
    std::memcpy(copy, ref, kImageRefSize);
    StoSetImageRefBelow(store, 0, copy);
    // Handing the reference down can leave the cursor on a page, so this returns it to the section
    // just inserted.
    SeekPath(store, 0, c->section, -1, -1, -1);
  }
  return 1;
}

int StoInsertPage(ScoreHeaderBuffer*, ScoreStore* store, int position) {
  if (!InsertChild(store, kLevelPage, position, kPageBlockSize)) return 0;
  if (const std::uint8_t* ref = StoFindLevelImageRef(store, 0)) {
    std::uint8_t copy[kImageRefSize];
    std::memcpy(copy, ref, kImageRefSize);
    StoSetImageRefBelow(store, 0, copy);
  }
  return 1;
}

int StoInsertSystem(ScoreHeaderBuffer* header, ScoreStore* store, int position, const Rect16& rect) {
  if (!InsertChild(store, kLevelSystem, position, kSystemBlockSize)) return 0;
  StoreCursor* c = Cur(store, 0);
  PutRect(c->pSystem, layout::kSystemRect, rect);
  // The layout found may be the system's own or its section's. A copy keeps the source stable
  // while the system's layout is being written.
  if (std::uint8_t* l = StoFindStaffLayout(store, 0)) {
    std::uint8_t copy[kStaffLayoutSize];
    std::memcpy(copy, l, kStaffLayoutSize);
    StoSetStaffLayoutBelow(header, store, 0, copy);
    // Applying the layout may leave a staff open; callers are to find cursor 0 on the new system
    // itself.
    CloseLevel(store, 0, kLevelStaff);
  }
  return 1;
}

int StoInsertStaff(ScoreStore* store, int position, const Rect16& rect) {
  BlockHandle h = 0;
  if (!InsertChild(store, kLevelStaff, position, kStaffBlockInitialSize, &h)) return 0;
  // Registering the handle makes the header responsible for freeing the staff, since a store's
  // teardown leaves staff blocks alone.
  if (store->header) store->header->staffBlocks.insert(h);
  StoreCursor* c = Cur(store, 0);
  PutRect(c->pStaff, layout::kStaffRect, rect);
  // The size has to be stored before StoInitStaffBlock, which reads it to clear the record area
  // and to work out the free space.
  Set16(c->pStaff, layout::kStaffSize, static_cast<int>(kStaffBlockInitialSize));
  StoInitStaffBlock(store);
  return 1;
}

// The section staff position of cursor's open staff, or its index when the
// layout has no usable entry.
int StoStaffPartIndex(ScoreStore* store, int cursor) {
  StoreCursor* c = Cur(store, cursor);
  if (!c || c->level < kLevelStaff) return -1;
  const std::uint8_t* l = StoFindStaffLayout(store, cursor);
  int pos = l ? l[layout::kLayoutEntries + static_cast<std::size_t>(c->staff) * kStaffLayoutEntrySize +
                  layout::kEntryPosition]
              : 255;
  // Positions from 37 up are not usable, and 255 stands in for a missing layout, so both cases
  // fall back to the staff's index in its system.
  return pos >= 37 ? c->staff : pos;
}

static int StaffSizeHeight(ScoreStore* store, int sizeIndex) {
  if (sizeIndex < 0 || sizeIndex >= 16) return 0;
  // Entries are 6 bytes long, start at byte 2 and keep the height in their second word: size 3 is
  // read at 2 + 18 + 2 = 22. Sizes outside 0 to 15 give a height of 0.
  return Get16(store->scoreRecord.data(), 2 + static_cast<std::size_t>(sizeIndex) * 6 + 2);
}

int StoInitStaffBlock(ScoreStore* store) {
  StoreCursor* c = Cur(store, 0);
  if (!c || c->level < kLevelStaff) return 0;
  std::uint8_t* blk = c->pStaff;
  // Staff number on the page: the lowest not used by another staff with records.
  bool used[kMaxStaves] = {};
  // The scan covers all systems of the page, because staff numbers are unique per page and not per
  // system. Staves without record bytes are passed over, so their numbers can be taken again.
  for (int s = 0; s < std::min<int>(GetS16(c->pPage, layout::kPageSystemCount), kMaxSystems); ++s) {
    BlockLockGuard sys(Get32(c->pPage, layout::kPageSystems + 4 * static_cast<std::size_t>(s)));
    if (!sys) continue;
    auto* ps = sys.as<std::uint8_t>();
    for (int t = 0; t < std::min<int>(GetS16(ps, layout::kSystemStaffCount), kMaxStaves); ++t) {
      BlockLockGuard st(Get32(ps, layout::kSystemStaves + 4 * static_cast<std::size_t>(t)));
      if (!st || st.size() < kStaffHeaderSize) continue;
      auto* p = st.as<std::uint8_t>();
      const int n = Get16(p, layout::kStaffWord18) >> 10;
      if (Get16(p, layout::kStaffRecordBytes) != 0 && n < kMaxStaves) used[n] = true;
    }
  }
  for (int n = 0; n < kMaxStaves; ++n) {
    // The number sits in the upper six bits of both words. With 0, 1 and 3 taken the new staff
    // gets 2, stored as 2 << 10 = 2048. If no number is free, both words stay as they are.
    if (!used[n]) {
      Set16(blk, layout::kStaffWord20, n << 10);
      Set16(blk, layout::kStaffWord18, n << 10);
      break;
    }
  }
  const std::uint8_t* pageRef = c->pPage + layout::kPageImageRef;
  const int m = GetS16(pageRef, layout::kImageLeftMargin);
  const int w = GetS16(pageRef, layout::kImageWidth);
  const int d = RecGetResolution().per64;
  const std::uint8_t* own = c->pSystem + layout::kSystemLayout;
  int h = 0;
  if (c->staff < Get16(own, layout::kLayoutCount))
    h = StaffSizeHeight(
        store,
        own[layout::kLayoutEntries + static_cast<std::size_t>(c->staff) * kStaffLayoutEntrySize + layout::kEntrySize]);
  const int size = Get16(blk, layout::kStaffSize);
  std::uint8_t* rec = blk + kStaffHeaderSize;
  std::memset(rec, 0, static_cast<std::size_t>(size) - kStaffHeaderSize);
  StoInitRecordHeader(rec, 8);
  // The first record is a box one unit wide, left of the staff by the page's left margin but by at
  // least 2 * d. With d = 4, a margin of 100 gives x from -99 to -98, and a margin of 0 gives -9
  // to -8.
  PutRect(rec, 8,
          Rect16{static_cast<std::int16_t>(std::min(1 - m, -2 * d - 1)), 0,
                 static_cast<std::int16_t>(std::min(2 - m, -2 * d)), static_cast<std::int16_t>(h)});
  // The second record takes the last unit before the image's right edge, so the two 18-byte
  // records enclose the staff's width.
  StoInitRecordHeader(rec + 18, 9);
  PutRect(rec + 18, 8,
          Rect16{static_cast<std::int16_t>(w - 1), 0, static_cast<std::int16_t>(w), static_cast<std::int16_t>(h)});
  Set16(blk, layout::kStaffRecordBytes, 18);
  Set16(blk, layout::kStaffUsed, 36);
  Set16(blk, layout::kStaffPoolSize, 4);
  // What is left after the two records (36), the pool (4) and a further 44 bytes: a block of 1024
  // bytes would have 940 free. This must agree with the used and pool sizes set above.
  Set16(blk, layout::kStaffFree, size - 44 - 36 - 4);
  Set16(blk, layout::kStaffFromAbove, 0);
  Set16(blk, layout::kStaffFromBelow, 0);
  StaffRecordCursor& rc = c->records[static_cast<std::size_t>(c->staff)];
  rc = StaffRecordCursor{};
  // The current position starts just behind the two records. Offset and address describe the same
  // place and have to be changed together.
  rc.current = 36;
  rc.address = rec + 36;

  if (PerformanceLink* link = StoPerformanceLink()) {
    const int part = StoStaffPartIndex(store, 0);
    // The part's track is ensured before events are built for it. A record that already has a link
    // id keeps it.
    link->EnsurePartTrack(store->header, store, c->section, part);
    for (int off : {0, 18}) {
      if (Get16(rec + off, record_field::kLinkId) != 0) continue;
      TrackEventRequest r;
      r.section = c->section;
      r.page = c->page;
      r.system = c->system;
      r.staff = c->staff;
      r.offset = off;  // each record is linked with its own offset
      r.part = part;
      Set16(rec + off, record_field::kLinkId, link->RebuildTrackEvents(store->header, store, r));
    }
    link->BeginMidiEdit(store->header, store);
  }
  return rc.current;
}

int StoBuildStavesFromLayout(ScoreStore* store) {
  const std::uint8_t* l = StoFindStaffLayout(store, 0);
  if (!l) return 1;
  std::uint8_t copy[kStaffLayoutSize];
  // The loop below writes staff numbers into the system's layout, which may be the very one that
  // was found, so it reads from a copy.
  std::memcpy(copy, l, kStaffLayoutSize);
  int y = 0;
  const int n = std::min<int>(Get16(copy, layout::kLayoutCount), kMaxStaves);
  for (int i = 0; i < n; ++i) {
    const std::uint8_t* e = copy + layout::kLayoutEntries + static_cast<std::size_t>(i) * kStaffLayoutEntrySize;
    const int h = StaffSizeHeight(store, e[layout::kEntrySize]);
    // Position 1 appends after the staff just made, which keeps the layout's order. The
    // rectangle's bottom adds up heights and gaps: two staves of height 60 with a gap of 40 end at
    // 60 and 160. A failed insertion ends the loop, yet the result is still 1.
    if (!StoInsertStaff(store, 1, Rect16{0, 0, 0, static_cast<std::int16_t>(y + h)})) break;
    StoreCursor* c = Cur(store, 0);
    c->pSystem[layout::kSystemLayout + layout::kLayoutEntries + static_cast<std::size_t>(i) * kStaffLayoutEntrySize +
               layout::kEntryNumber] = static_cast<std::uint8_t>(i);
    y += h + Get16(e, layout::kEntryGap);
  }
  return 1;
}

// Writes the reference at the cursor's level and to the sections and pages beneath it. The cursor
// travels along and ends on the first child when there is one, so callers must seek back if they
// need their place. A section without pages is written too, although the result is then 0.
int StoSetImageRefBelow(ScoreStore* store, int cursor, const std::uint8_t* imageRef) {
  StoreCursor* c = Cur(store, cursor);
  if (!c || !imageRef || c->level >= kLevelSystem || c->level < kLevelScore) return 0;
  if (c->level == kLevelPage) {
    std::memmove(c->pPage + layout::kPageImageRef, imageRef, kImageRefSize);
    return 1;
  }
  if (c->level == kLevelSection) {
    std::memmove(c->pSection + layout::kSectionImageRef, imageRef, kImageRefSize);
    int result = 0;
    for (int p = 0; StoSeekPage(store, cursor, p); ++p) {
      std::memmove(c->pPage + layout::kPageImageRef, imageRef, kImageRefSize);
      result = kLevelPage;
    }
    if (result) StoSeekPage(store, cursor, 0);
    return result;
  }
  std::memmove(store->imageRef.data(), imageRef, kImageRefSize);
  int result = 0;
  for (int s = 0; StoSeekSection(store, cursor, s); ++s) {
    std::memmove(c->pSection + layout::kSectionImageRef, imageRef, kImageRefSize);
    for (int p = 0; StoSeekPage(store, cursor, p); ++p)
      std::memmove(c->pPage + layout::kPageImageRef, imageRef, kImageRefSize);
    result = kLevelSection;
  }
  if (result) SeekPath(store, cursor, 0, -1, -1, -1);
  return result;
}

int StoSetStaffLayoutBelow(ScoreHeaderBuffer* header, ScoreStore* store, int cursor, const std::uint8_t* layoutImage) {
  StoreCursor* c = Cur(store, cursor);
  if (!c || !layoutImage || c->level != kLevelSystem) return 0;
  std::uint8_t* own = c->pSystem + layout::kSystemLayout;
  // When the system had no layout in use, this makes current and wanted equal, so the call below
  // finds nothing to insert or remove. Staves for such a system come from
  // StoBuildStavesFromLayout.
  if (Get16(own, layout::kLayoutInUse) == 0) std::memmove(own, layoutImage, kStaffLayoutSize);
  std::uint8_t copy[kStaffLayoutSize];
  std::memcpy(copy, layoutImage, kStaffLayoutSize);
  StoApplyStaffLayoutToSystem(header, store, own, copy);
  return 1;
}

// Walks the current and wanted entries side by side, as in a merge, and adds or removes staves
// until they match; both must be in ascending order of position. With current 0, 2 and wanted 0,
// 1, staff 0 stays, a staff for 1 is inserted before 2, and 2 is removed at the end.
int StoApplyStaffLayoutToSystem(ScoreHeaderBuffer* header, ScoreStore* store, std::uint8_t* current,
                                const std::uint8_t* wanted) {
  StoreCursor* c = Cur(store, 0);
  if (!c || !current || !wanted || c->level < kLevelSystem) return 0;
  auto entry = [](std::uint8_t* l, int i) {
    return l + layout::kLayoutEntries + static_cast<std::size_t>(i) * kStaffLayoutEntrySize;
  };
  std::uint8_t want[kStaffLayoutSize];
  std::memcpy(want, wanted, kStaffLayoutSize);
  int cur = std::min<int>(Get16(current, layout::kLayoutCount), kMaxStaves);
  const int nw = std::min<int>(Get16(want, layout::kLayoutCount), kMaxStaves);
  // The gap after the last staff is remembered and later put into the new last entry, so a change
  // of staves does not alter it.
  const int gap = cur > 0 ? Get16(entry(current, cur - 1), layout::kEntryGap) : 0;
  int i = 0, j = 0;
  while (j < nw && i < cur) {
    const int pc = entry(current, i)[layout::kEntryPosition];
    const int pw = entry(want, j)[layout::kEntryPosition];
    if (pc == pw) {
      ++i;
      ++j;
    } else if (pw < pc) {
      // The table must have room for one more entry, or the shift below would run past its end.
      if (cur >= kMaxStaves) break;
      const bool atStaff = StoSeekStaff(store, 0, i) != 0;
      if (!StoInsertStaff(store, atStaff ? -1 : 0, Rect16{})) return 0;
      std::memmove(entry(current, i + 1), entry(current, i), static_cast<std::size_t>(cur - i) * kStaffLayoutEntrySize);
      std::memcpy(entry(current, i), entry(want, j), kStaffLayoutEntrySize);
      ++cur;
      ++i;
      ++j;
    } else {
      // A current position lower than the wanted one can no longer be matched, so the staff goes.
      // i stays put because the next staff moves into its place.
      if (StoSeekStaff(store, 0, i)) StoRemoveStaff(header, store);
      std::memmove(entry(current, i), entry(current, i + 1),
                   static_cast<std::size_t>(cur - i - 1) * kStaffLayoutEntrySize);
      --cur;
    }
    Set16(current, layout::kLayoutCount, cur);
  }
  if (j >= nw) {
    // Everything left over lies beyond the last wanted entry. The index stays at i, as each
    // removal moves the following staff up.
    while (cur > i) {
      if (StoSeekStaff(store, 0, i)) StoRemoveStaff(header, store);
      --cur;
    }
  } else {
    for (; j < nw; ++j) {
      // Wanted entries still unmatched go behind the last staff. With no staff to stand on,
      // position 0 starts the list.
      const int staves = StoGetStaffCount(store, 0);
      const bool last = staves > 0 && StoSeekStaff(store, 0, staves - 1);
      if (!StoInsertStaff(store, last ? 1 : 0, Rect16{})) return 0;
    }
  }
  if (nw > 0) Set16(entry(want, nw - 1), layout::kEntryGap, gap);
  // The full wanted layout replaces the one edited step by step, so the entries of staves that
  // were kept also take their new values.
  std::memcpy(c->pSystem + layout::kSystemLayout, want, kStaffLayoutSize);
  StoSeekStaff(store, 0, kSeekNext);
  return 1;
}

}  // namespace qv
