/*
 * Releases, removes and copies the blocks that make up store versions: sections, pages, systems
 * and staves. One staff block can be named by several stores, so its release depends on user
 * counts, the header's held set or a later collection, while the blocks above it belong to a
 * single tree and are freed with it. The copy functions read what is open in the source's cursor 3
 * and insert through the target's cursor 0, so the caller has to open the source position first.
 * StoPlaceCursorsLike then puts the target's cursors 0 to 2 on the matching staff.
 */
#include <algorithm>
#include <cstring>
#include <limits>

#include "score/store/store_internal.h"

namespace qv {
using namespace detail;

// Staff handles named by the systems of a store, read without moving cursors.
template <class F>
static void ForEachStaffHandle(ScoreStore* store, F&& f) {
  // Each stored count is clamped to the capacity of its list, so an oversized count cannot push
  // the reads past the handles. A block that cannot be locked is skipped together with the tree
  // below it.
  for (int i = 0; i < std::min<int>(store->sectionCount, kMaxSections); ++i) {
    BlockLockGuard sec(store->sections[static_cast<std::size_t>(i)]);
    if (!sec) continue;
    auto* ps = sec.as<std::uint8_t>();
    for (int j = 0; j < std::min<int>(GetS16(ps, layout::kSectionPageCount), kMaxPages); ++j) {
      BlockLockGuard page(Get32(ps, layout::kSectionPages + 4 * static_cast<std::size_t>(j)));
      if (!page) continue;
      auto* pp = page.as<std::uint8_t>();
      for (int k = 0; k < std::min<int>(GetS16(pp, layout::kPageSystemCount), kMaxSystems); ++k) {
        BlockLockGuard sys(Get32(pp, layout::kPageSystems + 4 * static_cast<std::size_t>(k)));
        if (!sys) continue;
        auto* py = sys.as<std::uint8_t>();
        for (int t = 0; t < std::min<int>(GetS16(py, layout::kSystemStaffCount), kMaxStaves); ++t)
          f(Get32(py, layout::kSystemStaves + 4 * static_cast<std::size_t>(t)));
      }
    }
  }
}

// Counts references rather than stores, so a version that names the block twice adds two. The aux
// store is not part of this count.
int StoCountBlockUsers(ScoreHeaderBuffer* header, BlockHandle staff) {
  if (!header) return 0;
  int count = 0;
  for (auto& s : header->stores) {
    if (!s) continue;
    ForEachStaffHandle(s.get(), [&](BlockHandle h) { count += h == staff; });
  }
  return count;
}

int StoCollectStaffBlocks(ScoreHeaderBuffer* header) {
  if (!header) return 0;
  // Held blocks are live from the start, even when no tree names them any more.
  std::set<BlockHandle> live(header->heldStaffBlocks.begin(), header->heldStaffBlocks.end());
  auto mark = [&](ScoreStore* s) {
    if (s) ForEachStaffHandle(s, [&](BlockHandle h) { live.insert(h); });
  };
  for (auto& s : header->stores) mark(s.get());
  // The aux tree may name staves that no version does, so it has to be marked as well or they
  // would be freed under it.
  mark(header->aux.get());
  int freed = 0;
  for (auto it = header->staffBlocks.begin(); it != header->staffBlocks.end();) {
    if (live.count(*it)) {
      ++it;
      continue;
    }
    BlockFree(*it);
    // Erasing returns the next element, which keeps the walk valid while the set shrinks.
    it = header->staffBlocks.erase(it);
    ++freed;
  }
  return freed;
}

// Takes the child open in cursor 0 out of its parent's list and leaves the cursor on the parent. A
// child above staff level must already be empty, because only its own block is freed here.
static void DropChild(ScoreStore* store, int level) {
  StoreCursor* c = Cur(store, 0);
  // The index has to be read before CloseLevel, which sets it to -1.
  const int index = IndexOf(*c, level);
  const BlockHandle h = HandleOf(*c, level);
  CloseLevel(store, 0, level);
  ChildList l = ChildrenOf(store, *c, level);
  l.removeAt(index);
  // A staff block may be shared, so its fate is left to the caller.
  if (level != kLevelStaff) BlockFree(h);
  HandleOf(*c, level) = 0;
}

// Returns 0 only when no staff is open. A staff that is shared, held or met during a freeing pass
// stays in its system, and the result is still 1.
int StoReleaseStaffBlock(ScoreHeaderBuffer* header, ScoreStore* store) {
  StoreCursor* c = Cur(store, 0);
  if (!c || c->level < kLevelStaff) return 0;
  if (header && (header->state & kStateFreeingAux)) return 1;
  const BlockHandle h = c->hStaff;
  // The open staff counts as one user itself, so only a count above 1 means that another place
  // needs the block.
  if (StoCountBlockUsers(header, h) > 1 || (header && header->heldStaffBlocks.count(h))) return 1;
  DropChild(store, kLevelStaff);
  // The handle leaves the registry before the block is freed, otherwise a later collection would
  // free it a second time.
  if (header) header->staffBlocks.erase(h);
  BlockFree(h);
  return 1;
}

// Releases every child of cursor 0's open block at `level`, then the block.
static int ReleaseLevel(ScoreHeaderBuffer* header, ScoreStore* store, int level) {
  StoreCursor* c = Cur(store, 0);
  if (!c || c->level < level) return 0;
  // Closing the child level first gives the loop below a cursor that stands exactly on the block
  // to be released.
  CloseLevel(store, 0, level * 2);
  const int child = level * 2;
  // Every pass removes child 0 and the list moves down, so index 0 is always the next child. With
  // three children the count goes 3, 2, 1, 0.
  while (ChildrenOf(store, *c, child).count() > 0) {
    if (!SeekLevel(store, 0, child, 0)) break;
    if (child == kLevelStaff) {
      // The decision is taken while the staff is still listed, so its own reference is included: a
      // block named by two versions counts 2 and is kept. During a freeing pass the flag keeps it
      // whatever the count.
      const bool keep = (header && (header->state & kStateFreeingAux)) || StoCountBlockUsers(header, c->hStaff) > 1 ||
                        (header && header->heldStaffBlocks.count(c->hStaff));
      const BlockHandle h = c->hStaff;
      DropChild(store, kLevelStaff);
      if (!keep) {
        if (header) header->staffBlocks.erase(h);
        BlockFree(h);
      }
    } else {
      ReleaseLevel(header, store, child);
    }
  }
  DropChild(store, level);
  return 1;
}
int StoReleaseSectionBlock(ScoreHeaderBuffer* header, ScoreStore* store) {
  return ReleaseLevel(header, store, kLevelSection);
}

// Each release returns cursor 0 to score level and moves the list down, so seeking section 0 again
// reaches the following section.
static void ReleaseAllSections(ScoreHeaderBuffer* header, ScoreStore* store) {
  StoResetCursor(store, 0);
  while (store->sectionCount > 0 && StoSeekSection(store, 0, 0)) StoReleaseSectionBlock(header, store);
}

int StoFreeStoreVersion(ScoreHeaderBuffer* header) {
  if (!header) return 0;
  // The mask limits the slot index to 0 through 7.
  auto& slot = header->stores[static_cast<std::size_t>(header->storeFreeing & 7)];
  if (!slot) return 0;
  // Detach first so the user count no longer sees this version.
  std::unique_ptr<ScoreStore> store = std::move(slot);
  // Its staff blocks may be shared; the collection below frees the unused ones.
  const std::uint16_t state = header->state;
  // With this flag set, ReleaseLevel unlinks staves without freeing them. The previous state is
  // put back afterwards, so a flag that was already set survives.
  header->state |= kStateFreeingAux;
  ReleaseAllSections(header, store.get());
  header->state = state;
  store.reset();
  StoCollectStaffBlocks(header);
  return 1;
}

// Can be called repeatedly: the fields are cleared, so a second call finds no block. A set pointer
// stands for a lock that is still held, which is given back before the block is freed.
void StoFreeScoreBlob(ScoreStore* store) {
  if (!store) return;
  if (store->tempoCurve) {
    if (store->tempoCurvePtr) BlockUnlock(store->tempoCurve);
    BlockFree(store->tempoCurve);
  }
  store->tempoCurve = 0;
  store->tempoCurvePtr = nullptr;
  store->tempoCurveSize = 0;
}

// Locks the block on first use and keeps that lock in tempoCurvePtr for later calls. The returned
// span is valid until the curve is replaced or freed.
std::span<const std::uint8_t> StoGetTempoCurve(ScoreStore* store) {
  if (!store || !store->tempoCurve || !store->tempoCurveSize) return {};
  if (!store->tempoCurvePtr) store->tempoCurvePtr = StoLockBlock(store->tempoCurve);
  // The recorded size must fit inside the real block, or the span would reach past its end.
  if (!store->tempoCurvePtr || BlockSize(store->tempoCurve) < store->tempoCurveSize) return {};
  return {store->tempoCurvePtr, store->tempoCurveSize};
}

bool StoSetTempoCurve(ScoreStore* store, std::span<const std::uint8_t> bytes) {
  if (!store || bytes.size() > std::numeric_limits<std::uint16_t>::max()) return false;
  BlockHandle h = 0;
  std::uint8_t* p = nullptr;
  // The new block is complete before the old one is touched. A failure therefore loses nothing,
  // and `bytes` may even be the span of the current curve.
  if (!bytes.empty()) {
    h = BlockAlloc(bytes.size());
    p = h ? StoLockBlock(h) : nullptr;
    if (!p) {
      if (h) BlockFree(h);
      return false;
    }
    std::memcpy(p, bytes.data(), bytes.size());
  }
  // For empty input h and p are still zero here, so the score simply ends up without a curve.
  StoFreeScoreBlob(store);
  store->tempoCurve = h;
  store->tempoCurvePtr = p;
  store->tempoCurveSize = static_cast<std::uint16_t>(bytes.size());
  return true;
}

int StoRemoveStaff(ScoreHeaderBuffer*, ScoreStore* store) {
  StoreCursor* c = Cur(store, 0);
  if (!c || c->level < kLevelStaff) return 0;
  // The block stays for other versions and the history; unused blocks are
  // collected later.
  DropChild(store, kLevelStaff);
  return 1;
}

// Brings cursors 1..3 up to `parentLevel`, remembering which had a child open.
struct CursorRepair {
  int index[4] = {-1, -1, -1, -1};
  // The other cursors must not keep locks or pointers into blocks that are about to go. A cursor
  // deeper than the parent level is closed even when it stands on a different branch.
  void save(ScoreStore* store, int parentLevel) {
    for (int k = 1; k < 4; ++k) {
      StoreCursor& o = store->cursors[static_cast<std::size_t>(k)];
      index[k] = o.level > parentLevel ? IndexOf(o, parentLevel * 2) : -1;
      CloseLevel(store, k, parentLevel * 2);
    }
  }
  void restore(ScoreStore* store, int parentLevel) {
    for (int k = 1; k < 4; ++k) {
      if (index[k] < 0) continue;
      const int count = ChildrenOf(store, store->cursors[static_cast<std::size_t>(k)], parentLevel * 2).count();
      if (count <= 0) continue;
      // The old index is clamped to the children that remain: a cursor on index 2 of three
      // children moves to index 1 when one is removed.
      if (!SeekLevel(store, k, parentLevel * 2, std::min(index[k], count - 1))) continue;
      // Below the reopened child the cursor goes to the first entry of each level, as the old
      // deeper position was not recorded.
      for (int level = parentLevel * 4; level <= kLevelStaff; level *= 2)
        if (!SeekLevel(store, k, level, 0)) break;
    }
  }
};

// Removes the block open at `level` in cursor 0 with its whole tree, unlinking staves but not
// freeing them. Nested calls find cursors 1 to 3 already at or above their parent level, so only
// the outermost repair reopens anything.
static int RemoveLevel(ScoreHeaderBuffer* header, ScoreStore* store, int level) {
  StoreCursor* c = Cur(store, 0);
  if (!c || c->level < level) return 0;
  // The last section cannot be removed, so a store with sections keeps at least one.
  if (level == kLevelSection && store->sectionCount < 2) return 0;
  CursorRepair repair;
  repair.save(store, level / 2);
  CloseLevel(store, 0, level * 2);
  while (ChildrenOf(store, *c, level * 2).count() > 0 && SeekLevel(store, 0, level * 2, 0)) {
    if (level * 2 == kLevelStaff) StoRemoveStaff(header, store);
    else RemoveLevel(header, store, level * 2);
  }
  DropChild(store, level);
  repair.restore(store, level / 2);
  return 1;
}
int StoRemoveSystem(ScoreHeaderBuffer* header, ScoreStore* store) { return RemoveLevel(header, store, kLevelSystem); }
int StoRemovePage(ScoreHeaderBuffer* header, ScoreStore* store) { return RemoveLevel(header, store, kLevelPage); }
int StoRemoveSection(ScoreHeaderBuffer* header, ScoreStore* store) { return RemoveLevel(header, store, kLevelSection); }

// On success the new block is still locked and outPointer belongs to that lock, so the caller must
// unlock it or keep the pointer. Having nothing to copy also returns 1, with both outputs zero, so
// callers that need a block must test the handle too.
int StoDuplicateBlock(BlockHandle& outHandle, std::uint8_t*& outPointer, BlockHandle handle,
                      const std::uint8_t* pointer, std::size_t size) {
  outHandle = 0;
  outPointer = nullptr;
  if (!handle || size == 0) return 1;
  const BlockHandle h = BlockAlloc(size);
  if (!h) return 0;
  auto* p = static_cast<std::uint8_t*>(BlockLock(h));
  if (!p) {
    BlockFree(h);
    return 0;
  }
  BlockLockGuard src(handle);
  const std::uint8_t* from = pointer ? pointer : src.as<std::uint8_t>();
  // A given pointer is trusted to cover `size` bytes. Without one, the copy stops at the end of
  // the source block.
  if (from) std::memcpy(p, from, std::min(size, pointer ? size : src.size()));
  outHandle = h;
  outPointer = p;
  return 1;
}

// Copies the score-wide data but no sections. Cursor 3 of the source and all four cursors of the
// target return to score level, so positions have to be opened after this call.
int StoCopyScoreData(ScoreStore* target, ScoreStore* source) {
  if (!target || !source) return 0;
  StoResetCursor(source, 3);
  StoResetCursor(target, 0);
  target->partTable = source->partTable;
  target->scoreRecord = source->scoreRecord;
  target->imageRef = source->imageRef;
  target->title = source->title;
  target->artist = source->artist;
  target->tempo = source->tempo;
  target->tempoBeatUnit = source->tempoBeatUnit;
  // Kept across structural edits: the user's measure numbering.
  target->measureNumberOffset = source->measureNumberOffset;
  target->pageOffset = source->pageOffset;
  StoFreeScoreBlob(target);
  if (source->tempoCurve && source->tempoCurveSize) {
    BlockHandle h = 0;
    std::uint8_t* p = nullptr;
    if (StoDuplicateBlock(h, p, source->tempoCurve, source->tempoCurvePtr, source->tempoCurveSize)) {
      target->tempoCurve = h;
      target->tempoCurvePtr = p;
      target->tempoCurveSize = h ? source->tempoCurveSize : 0;
    }
  }
  target->channels = source->channels;
  for (int k = 0; k < 4; ++k) StoResetCursor(target, k);
  return 1;
}

// Relies on StoInsertSection leaving the new section open in the target's cursor 0, where the
// header bytes are then written.
int StoCopySectionFrom(ScoreHeaderBuffer* header, ScoreStore* target, int position, ScoreStore* source) {
  StoreCursor* s = Cur(source, 3);
  if (!s || s->level < kLevelSection) return 0;
  const std::uint8_t* src = s->pSection;
  if (!StoInsertSection(header, target, position, reinterpret_cast<const char*>(src + layout::kSectionName),
                        reinterpret_cast<const char*>(src + layout::kSectionLabel)))
    return 0;
  std::uint8_t* dst = target->cursors[0].pSection;
  std::memcpy(dst, src, layout::kSectionPageCount);  // everything but the page list
  target->title = source->title;
  target->artist = source->artist;
  return 1;
}

int StoCopyPageFrom(ScoreHeaderBuffer* header, ScoreStore* target, int position, ScoreStore* source) {
  StoreCursor* s = Cur(source, 3);
  if (!s || s->level < kLevelPage) return 0;
  if (!StoInsertPage(header, target, position)) return 0;
  // The offset of the system count serves as the length, so only the bytes before it are copied.
  // The new page keeps its own count and handles and never shares systems with the source.
  std::memcpy(target->cursors[0].pPage, s->pPage, layout::kPageSystemCount);
  return 1;
}

int StoCopySystemFrom(ScoreHeaderBuffer*, ScoreStore* target, int position, ScoreStore* source) {
  StoreCursor* s = Cur(source, 3);
  if (!s || s->level < kLevelSystem) return 0;
  // The staves come from the source tree, so no layout is applied here.
  StoreCursor* c = Cur(target, 0);
  if (!c) return 0;
  // The list has a maximum of 0 when no page is open in the target, which ends the copy before
  // anything is allocated.
  ChildList l = ChildrenOf(target, *c, kLevelSystem);
  if (!l.max) return 0;
  BlockHandle h = 0;
  {
    h = BlockAlloc(kSystemBlockSize);
    if (!h) {
      StoReportOutOfMemory();
      return 0;
    }
    BlockLockGuard g(h);
    std::memcpy(g.data(), s->pSystem, layout::kSystemStaffCount);
  }
  const int count = l.count();
  if (count >= l.max) {
    BlockFree(h);
    return 0;
  }
  int at = 0;
  // Position 0 inserts at the front, a positive value after the open system and a negative one
  // before it. With system 1 open, these give index 0, 2 and 1. An empty list takes index 0 for
  // any position.
  if (count > 0 && position != 0) {
    if (c->level < kLevelSystem) {
      BlockFree(h);
      return 0;
    }
    at = position > 0 ? c->system + 1 : c->system;
  }
  // The index was worked out above because closing the level resets c->system to -1.
  CloseLevel(target, 0, kLevelSystem);
  ChildrenOf(target, *c, kLevelSystem).insertAt(at, h);
  return SeekLevel(target, 0, kLevelSystem, at) ? 1 : 0;
}

// Puts the staff block `staff` into the system open in the target's cursor
// 0, beside its open staff as `position` says.
static int InsertStaffHandle(ScoreStore* target, int position, BlockHandle staff) {
  StoreCursor* c = Cur(target, 0);
  if (!c || c->level < kLevelSystem) return 0;
  ChildList l = ChildrenOf(target, *c, kLevelStaff);
  const int count = l.count();
  if (count >= l.max) return 0;
  int at = 0;
  // Uses the same placement rule as StoCopySystemFrom: a nonzero position needs an open staff to
  // count from unless the system is empty.
  if (count > 0 && position != 0) {
    if (c->level < kLevelStaff) return 0;
    at = position > 0 ? c->staff + 1 : c->staff;
  }
  CloseLevel(target, 0, kLevelStaff);
  ChildrenOf(target, *c, kLevelStaff).insertAt(at, staff);
  return SeekLevel(target, 0, kLevelStaff, at) ? 1 : 0;
}

// Only the handle is stored, so both trees name the same block and the user count rises with it.
int StoShareStaffFrom(ScoreStore* target, int position, ScoreStore* source) {
  StoreCursor* s = Cur(source, 3);
  if (!s || s->level < kLevelStaff) return 0;
  return InsertStaffHandle(target, position, s->hStaff);
}

int StoCopyStaffFrom(ScoreHeaderBuffer* header, ScoreStore* target, int position, ScoreStore* source) {
  StoreCursor* s = Cur(source, 3);
  if (!header || !s || s->level < kLevelStaff) return 0;
  BlockHandle h = 0;
  std::uint8_t* p = nullptr;
  // The block size is never expected to be zero here, so a zero handle is treated as a failure as
  // well.
  if (!StoDuplicateBlock(h, p, s->hStaff, nullptr, BlockSize(s->hStaff)) || !h) {
    StoReportOutOfMemory();
    return 0;
  }
  // Gives back the lock taken by StoDuplicateBlock; SeekLevel takes its own when the staff is
  // opened.
  BlockUnlock(h);
  // Owned by the buffer from here: freed with it when nothing names it.
  header->staffBlocks.insert(h);
  return InsertStaffHandle(target, position, h);
}

// A tree copy fails as a whole when any part of it fails.
int StoCopySystemTree(ScoreHeaderBuffer* header, ScoreStore* target, ScoreStore* source, bool ownStaves) {
  // Position 1 goes after the open system, or to index 0 in an empty page, so repeated calls keep
  // the source order.
  if (!StoCopySystemFrom(header, target, 1, source)) return 0;
  CloseLevel(source, 3, kLevelStaff);
  for (int t = 0; StoSeekStaff(source, 3, t); ++t)
    if (!(ownStaves ? StoCopyStaffFrom(header, target, 1, source) : StoShareStaffFrom(target, 1, source))) return 0;
  // The new system stays open in the target, ready for the next one to be placed after it.
  CloseLevel(target, 0, kLevelStaff);
  CloseLevel(source, 3, kLevelStaff);
  return 1;
}
int StoCopyPageTree(ScoreHeaderBuffer* header, ScoreStore* target, ScoreStore* source, bool ownStaves) {
  if (!StoCopyPageFrom(header, target, 1, source)) return 0;
  CloseLevel(source, 3, kLevelSystem);
  for (int i = 0; StoSeekSystem(source, 3, i); ++i)
    if (!StoCopySystemTree(header, target, source, ownStaves)) return 0;
  CloseLevel(target, 0, kLevelSystem);
  CloseLevel(source, 3, kLevelSystem);
  return 1;
}
int StoCopySectionTree(ScoreHeaderBuffer* header, ScoreStore* target, ScoreStore* source, bool ownStaves) {
  if (!StoCopySectionFrom(header, target, 1, source)) return 0;
  CloseLevel(source, 3, kLevelPage);
  for (int i = 0; StoSeekPage(source, 3, i); ++i)
    if (!StoCopyPageTree(header, target, source, ownStaves)) return 0;
  CloseLevel(target, 0, kLevelPage);
  CloseLevel(source, 3, kLevelPage);
  return 1;
}

// The header owns the store, so the returned pointer dies with the next create or free of the aux
// store.
ScoreStore* StoCreateAuxStore(ScoreHeaderBuffer* header) {
  if (!header) return nullptr;
  StoFreeAuxStore(header);
  header->aux = std::make_unique<ScoreStore>();
  header->aux->header = header;
  return header->aux.get();
}

// Rebuilds the current store's tree in the aux store with shared staff blocks. Cursor 3 of the
// current store does the walking, so its position is lost, while cursors 0 to 2 stay put.
int StoFillAuxStore(ScoreHeaderBuffer* header) {
  ScoreStore* cur = StoGetCurrentStore(header);
  ScoreStore* aux = StoGetAuxStore(header);
  if (!cur || !aux || !StoCopyScoreData(aux, cur)) return 0;
  aux->measureNumberOffset = cur->measureNumberOffset;
  aux->pageOffset = cur->pageOffset;
  StoResetCursor(cur, 3);
  for (int i = 0; StoSeekSection(cur, 3, i); ++i)
    if (!StoCopySectionTree(header, aux, cur)) return 0;
  StoResetCursor(cur, 3);
  return 1;
}

int StoCopyScoreDataFromAux(ScoreHeaderBuffer* header) {
  return StoCopyScoreData(StoGetCurrentStore(header), StoGetAuxStore(header));
}

// Frees sections, pages and systems but leaves the staff blocks alone. Those that nothing else
// names wait for StoCollectStaffBlocks.
int StoFreeAuxStore(ScoreHeaderBuffer* header) {
  if (!header || !header->aux) return 0;
  header->state |= kStateFreeingAux;
  ReleaseAllSections(header, header->aux.get());
  header->state &= static_cast<std::uint16_t>(~kStateFreeingAux);
  header->aux.reset();
  return 1;
}

// Finds the staff by its block handle, which works because versions share staff blocks, even if
// pages or systems have moved. Without a match the cursors go to the first section, page, system
// and staff. Cursor 3 is left alone.
int StoPlaceCursorsLike(ScoreStore* target, ScoreStore* source) {
  if (!target || !source) return 0;
  StoreCursor& s = source->cursors[0];
  const BlockHandle want = s.level >= kLevelStaff ? s.hStaff : 0;
  int found[4] = {0, 0, 0, 0};
  if (want) {
    for (int a = 0; a < target->sectionCount && !found[3]; ++a) {
      StoResetCursor(target, 0);
      if (!StoSeekSection(target, 0, a)) break;
      for (int b = 0; StoSeekPage(target, 0, b) && !found[3]; ++b)
        for (int d = 0; StoSeekSystem(target, 0, d) && !found[3]; ++d)
          for (int e = 0; StoSeekStaff(target, 0, e); ++e)
            if (target->cursors[0].hStaff == want) {
              // The staff index is stored plus one so that 0 can mean not found: staff 2 is kept
              // as 3.
              found[0] = a, found[1] = b, found[2] = d, found[3] = e + 1;
              break;
            }
    }
  }
  const int staff = found[3] ? found[3] - 1 : 0;
  for (int k = 0; k < 3; ++k) {
    // The search moved cursor 0, possibly past the match, so its position is rebuilt from `found`
    // as well.
    StoResetCursor(target, k);
    SeekPath(target, k, found[0], found[1], found[2], staff);
  }
  return 1;
}

int StoFollowPreviousStore(ScoreHeaderBuffer* header) {
  return StoPlaceCursorsLike(StoGetCurrentStore(header), StoGetPreviousStore(header));
}
int StoFollowIntoAux(ScoreHeaderBuffer* header) {
  return StoPlaceCursorsLike(StoGetAuxStore(header), StoGetCurrentStore(header));
}

}  // namespace qv
