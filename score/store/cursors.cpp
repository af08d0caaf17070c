/*
 * Moves cursors through the tree of a store, from the score through section, page and system down
 * to a staff. A cursor holds a lock and a pointer for each level it has open, and level numbers
 * double with each step down, so level / 2 is the parent and level * 2 the child. SeekLevel and
 * CloseLevel do the locking and unlocking, SeekPath chains them, and the public functions build on
 * these. A fresh cursor must go through StoResetCursor before any seek succeeds.
 */
#include <algorithm>

#include "score/store/store_internal.h"

namespace qv {
using namespace detail;
namespace detail {

// Sections are listed in the store itself, other children inside their locked parent block. A list
// with neither source counts as empty.
int ChildList::count() const {
  if (store) return store->sectionCount;
  return countAt ? GetS16(countAt, 0) : 0;
}
// The number is stored unchecked; insertAt and removeAt keep it between 0 and max.
void ChildList::setCount(int n) {
  if (store) store->sectionCount = static_cast<std::int16_t>(n);
  else if (countAt) Set16(countAt, 0, n);
}
// An index outside the capacity yields handle 0, but the current count is not consulted, so
// callers check that themselves.
BlockHandle ChildList::get(int i) const {
  if (i < 0 || i >= max) return 0;
  if (store) return store->sections[static_cast<std::size_t>(i)];
  return handlesAt ? Get32(handlesAt, static_cast<std::size_t>(i) * 4) : 0;
}
void ChildList::set(int i, BlockHandle h) {
  if (i < 0 || i >= max) return;
  if (store) store->sections[static_cast<std::size_t>(i)] = h;
  else if (handlesAt) Set32(handlesAt, static_cast<std::size_t>(i) * 4, h);
}
// Shifts from the end so that no handle is overwritten before it has moved. In a full list the
// last handle falls off: with max 4, A B C D and X at 1 become A X B C. Callers therefore test for
// room first.
void ChildList::insertAt(int i, BlockHandle h) {
  int n = std::min(count(), max - 1);
  for (int k = n; k > i; --k) set(k, get(k - 1));
  set(i, h);
  setCount(n + 1);
}
// Closes the gap and clears the freed last slot: removing index 1 from A B C leaves A C 0 with
// count 2. The block itself is not freed.
void ChildList::removeAt(int i) {
  int n = std::min(count(), max);
  for (int k = i; k + 1 < n; ++k) set(k, get(k + 1));
  if (n > 0) set(n - 1, 0);
  setCount(std::max(n - 1, 0));
}

// The result is a view into the parent block locked by `c`, so it must not be used after that
// parent is closed. If the parent is not open, max stays 0 and reads and writes do nothing.
ChildList ChildrenOf(ScoreStore* store, const StoreCursor& c, int childLevel) {
  ChildList l;
  switch (childLevel) {
    case kLevelSection:
      l.store = store;
      l.max = kMaxSections;
      break;
    case kLevelPage:
      if (c.pSection) {
        l.countAt = c.pSection + layout::kSectionPageCount;
        l.handlesAt = c.pSection + layout::kSectionPages;
        l.max = kMaxPages;
      }
      break;
    case kLevelSystem:
      if (c.pPage) {
        l.countAt = c.pPage + layout::kPageSystemCount;
        l.handlesAt = c.pPage + layout::kPageSystems;
        l.max = kMaxSystems;
      }
      break;
    case kLevelStaff:
      if (c.pSystem) {
        l.countAt = c.pSystem + layout::kSystemStaffCount;
        l.handlesAt = c.pSystem + layout::kSystemStaves;
        l.max = kMaxStaves;
      }
      break;
    default:
      break;
  }
  return l;
}

// Returns a reference so that seeking and closing can change the field in place. Any level other
// than section, page or system selects the staff.
int& IndexOf(StoreCursor& c, int level) {
  switch (level) {
    case kLevelSection:
      return c.section;
    case kLevelPage:
      return c.page;
    case kLevelSystem:
      return c.system;
    default:
      return c.staff;
  }
}
BlockHandle& HandleOf(StoreCursor& c, int level) {
  switch (level) {
    case kLevelSection:
      return c.hSection;
    case kLevelPage:
      return c.hPage;
    case kLevelSystem:
      return c.hSystem;
    default:
      return c.hStaff;
  }
}
std::uint8_t*& PointerOf(StoreCursor& c, int level) {
  switch (level) {
    case kLevelSection:
      return c.pSection;
    case kLevelPage:
      return c.pPage;
    case kLevelSystem:
      return c.pSystem;
    default:
      return c.pStaff;
  }
}

// Closes `level` and everything open below it, leaving the cursor on the parent. Returns the
// parent's level, also when nothing was open there, and 0 when the cursor stands above that
// parent.
int CloseLevel(ScoreStore* store, int cursor, int level) {
  StoreCursor* c = Cur(store, cursor);
  if (!c) return 0;
  const int parent = level / 2;
  if (c->level < parent) return 0;
  if (c->level == parent) return parent;
  // Deeper levels go first, so children are unlocked before their parent. From an open staff,
  // closing the section ends staff, system, page and then section.
  if (level < kLevelStaff && !CloseLevel(store, cursor, level * 2)) return 0;
  std::uint8_t*& p = PointerOf(*c, level);
  if (p) BlockUnlock(HandleOf(*c, level));
  p = nullptr;
  IndexOf(*c, level) = -1;
  // The record positions are indexed by staff within this system and mean nothing in another one.
  if (level == kLevelSystem) c->records.fill(StaffRecordCursor{});
  if (level == kLevelStaff && c->staff >= 0) c->records[static_cast<std::size_t>(c->staff)].address = nullptr;
  c->level = parent;
  return parent;
}

static void UpdateImageGeometry(ScoreStore* store, int cursor) {
  const std::uint8_t* ref = StoFindLevelImageRef(store, cursor);
  // Without a described image the shared geometry keeps its earlier values.
  if (!ref || Get16(ref, layout::kImageDescribed) == 0) return;
  RecImageGeometry& g = RecGetImageGeometry();
  g.width = Get16(ref, layout::kImageWidth);
  g.height = Get16(ref, layout::kImageHeight);
  // Rounds a row of one bit per pixel up to whole 4-byte units: a width of 100 gives 131 / 8 = 16
  // bytes, and a width of 33 gives 8.
  g.bytesPerRow = ((g.width + 31) / 8) & ~3;
}

// Opens child `n` of the cursor's parent block and returns its level, or 0 on failure. kSeekNext
// goes to the following child, or to the first when none is open; a negative n steps back from the
// open child; other values are absolute indexes.
int SeekLevel(ScoreStore* store, int cursor, int level, int n) {
  StoreCursor* c = Cur(store, cursor);
  if (!c) return 0;
  const int parent = level / 2;
  if (c->level < parent) return 0;
  int& index = IndexOf(*c, level);
  int target;
  if (c->level == parent && n == kSeekNext) {
    target = 0;
  } else {
    if (c->level == parent) {
      // No child open: a relative step has nothing to count from.
      if (n < 0) return 0;
      target = n;
    } else if (n < 0) {
      // From index 3, an n of -1 gives 2. From index 0 it gives -1, which the range check below
      // rejects.
      target = index + n;
    } else if (n == kSeekNext) {
      target = index + 1;
    } else {
      target = n;
    }
  }
  ChildList children = ChildrenOf(store, *c, level);
  if (target < 0 || target >= std::min(children.count(), children.max)) return 0;
  BlockHandle h = children.get(target);
  // Range and handle are checked before anything is closed, so a seek past the end leaves the
  // cursor where it was. That is what lets callers loop until a seek fails.
  if (!BlockValid(h)) return 0;
  if (!CloseLevel(store, cursor, level)) return 0;
  auto* p = static_cast<std::uint8_t*>(BlockLock(h));
  // The old child is already closed by now, so a failed lock leaves the cursor on the parent.
  if (!p) return 0;
  index = target;
  HandleOf(*c, level) = h;
  PointerOf(*c, level) = p;
  if (level == kLevelStaff) {
    // The byte offset in `current` outlives closing the staff, though not closing its system, so
    // returning to a staff resumes at its old record. The address is rebuilt because the block has
    // just been locked anew.
    StaffRecordCursor& rc = c->records[static_cast<std::size_t>(target)];
    rc.address = p + kStaffHeaderSize + rc.current;
  }
  c->level = level;
  if (level == kLevelPage) UpdateImageGeometry(store, cursor);
  return level;
}

bool SeekPath(ScoreStore* store, int cursor, int section, int page, int system, int staff) {
  const int idx[4] = {section, page, system, staff};
  for (int k = 0, level = kLevelSection; k < 4; ++k, level *= 2) {
    // A negative index ends the path: this level and those below are closed, and later indexes are
    // ignored.
    if (idx[k] < 0) {
      return CloseLevel(store, cursor, level) != 0;
    }
    StoreCursor* c = Cur(store, cursor);
    // A level already at the wanted index is kept with its lock. Once a higher level has moved,
    // SeekLevel has closed the ones below, so they are opened again even if their numbers match.
    if (c->level >= level && IndexOf(*c, level) == idx[k]) continue;
    if (!SeekLevel(store, cursor, level, idx[k])) return false;
  }
  return true;
}

}  // namespace detail

int StoGetCursorLevel(ScoreStore* store, int cursor) {
  StoreCursor* c = Cur(store, cursor);
  return c ? c->level : 0;
}
int StoGetSectionCount(ScoreStore* store) { return store ? store->sectionCount : 0; }

// Gives -1 when the parent is not open, which differs from 0 for an open parent without children.
static int ChildCount(ScoreStore* store, int cursor, int childLevel) {
  StoreCursor* c = Cur(store, cursor);
  if (!c || c->level < childLevel / 2) return -1;
  return ChildrenOf(store, *c, childLevel).count();
}
int StoGetPageCount(ScoreStore* store, int cursor) { return ChildCount(store, cursor, kLevelPage); }
int StoGetSystemCount(ScoreStore* store, int cursor) { return ChildCount(store, cursor, kLevelSystem); }
int StoGetStaffCount(ScoreStore* store, int cursor) { return ChildCount(store, cursor, kLevelStaff); }

static int IndexAt(ScoreStore* store, int cursor, int level) {
  StoreCursor* c = Cur(store, cursor);
  if (!c || c->level < level) return -1;
  return IndexOf(*c, level);
}
int StoGetSectionIndex(ScoreStore* store, int cursor) { return IndexAt(store, cursor, kLevelSection); }
int StoGetPageIndex(ScoreStore* store, int cursor) { return IndexAt(store, cursor, kLevelPage); }
int StoGetSystemIndex(ScoreStore* store, int cursor) { return IndexAt(store, cursor, kLevelSystem); }
int StoGetStaffIndex(ScoreStore* store, int cursor) { return IndexAt(store, cursor, kLevelStaff); }

int StoSeekSection(ScoreStore* store, int cursor, int n) { return SeekLevel(store, cursor, kLevelSection, n); }
int StoSeekPage(ScoreStore* store, int cursor, int n) { return SeekLevel(store, cursor, kLevelPage, n); }
int StoSeekSystem(ScoreStore* store, int cursor, int n) { return SeekLevel(store, cursor, kLevelSystem, n); }
int StoSeekStaff(ScoreStore* store, int cursor, int n) { return SeekLevel(store, cursor, kLevelStaff, n); }
int StoCloseStaff(ScoreStore* store, int cursor) { return CloseLevel(store, cursor, kLevelStaff); }
int StoCloseSystem(ScoreStore* store, int cursor) { return CloseLevel(store, cursor, kLevelSystem); }
int StoClosePage(ScoreStore* store, int cursor) { return CloseLevel(store, cursor, kLevelPage); }
int StoCloseSection(ScoreStore* store, int cursor) { return CloseLevel(store, cursor, kLevelSection); }

// A cursor below score level has not been set up yet and is initialised here. One in use is closed
// up to the score, which releases its locks.
int StoResetCursor(ScoreStore* store, int cursor) {
  StoreCursor* c = Cur(store, cursor);
  if (!c) return 0;
  if (c->level < kLevelScore) {
    *c = StoreCursor{};
    c->level = kLevelScore;
    return kLevelScore;
  }
  return CloseLevel(store, cursor, kLevelSection);
}

StaffRecordCursor* StoGetStaffRecordCursor(ScoreStore* store, int cursor) {
  StoreCursor* c = Cur(store, cursor);
  if (!c || c->level < kLevelStaff || !c->pStaff) return nullptr;
  return &c->records[static_cast<std::size_t>(c->staff)];
}

// Only the indexes are carried over; the target cursor takes its own locks by seeking. The source
// is copied by value first, so the seek cannot disturb it.
int StoCopyCursor(ScoreStore* store, int from, int to) {
  StoreCursor* src = Cur(store, from);
  if (!src || !Cur(store, to)) return -1;
  const StoreCursor s = *src;
  auto idx = [&](int level) { return s.level >= level ? IndexOf(const_cast<StoreCursor&>(s), level) : -1; };
  if (!SeekPath(store, to, idx(kLevelSection), idx(kLevelPage), idx(kLevelSystem), idx(kLevelStaff))) return -1;
  if (s.level >= kLevelStaff) {
    StoreCursor* t = Cur(store, to);
    t->records[static_cast<std::size_t>(s.staff)] = s.records[static_cast<std::size_t>(s.staff)];
  }
  return 1;
}

// Levels that are not open are saved as -1. The record address is left out, since it can be
// rebuilt from the offset.
int StoSaveCursorPosition(ScoreStore* store, int cursor, CursorPosition& out) {
  StoreCursor* c = Cur(store, cursor);
  if (!c) return 0;
  out = CursorPosition{};
  out.section = static_cast<std::int16_t>(StoGetSectionIndex(store, cursor));
  out.page = static_cast<std::int16_t>(StoGetPageIndex(store, cursor));
  out.system = static_cast<std::int16_t>(StoGetSystemIndex(store, cursor));
  out.staff = static_cast<std::int16_t>(StoGetStaffIndex(store, cursor));
  if (out.staff >= 0) {
    const StaffRecordCursor& rc = c->records[static_cast<std::size_t>(out.staff)];
    out.prevVoice = rc.prevVoice;
    out.voice = rc.voice;
    out.stem = rc.stem;
    out.note = rc.note;
    out.prevRecord = rc.prevRecord;
    out.current = rc.current;
    out.current2 = rc.current;
  }
  return 1;
}

int StoRestoreCursorPosition(ScoreStore* store, int cursor, const CursorPosition& pos) {
  StoreCursor* c = Cur(store, cursor);
  if (!c) return 0;
  // A level saved closed (-1) stays closed rather than stepping backwards.
  SeekPath(store, cursor, pos.section, pos.page, pos.system, pos.staff);
  // The record position is applied only if the seek reached the saved staff; on another staff the
  // offsets would point at unrelated records.
  if (c->level >= kLevelStaff && c->staff == pos.staff) {
    StaffRecordCursor& rc = c->records[static_cast<std::size_t>(c->staff)];
    rc.prevVoice = pos.prevVoice;
    rc.voice = pos.voice;
    rc.stem = pos.stem;
    rc.note = pos.note;
    rc.prevRecord = pos.prevRecord;
    rc.current = pos.current2;
    rc.address = c->pStaff + kStaffHeaderSize + rc.current;
  }
  return 1;
}

// Takes only the level and the indexes from `image`, never its pointers or handles. The reset
// clears the record positions, so the staff opens at its default record.
int StoSeekCursorTo(ScoreStore* store, int cursor, const StoreCursor& image) {
  if (!StoResetCursor(store, cursor)) return 0;
  auto idx = [&](int level, int value) { return image.level >= level ? value : -1; };
  return SeekPath(store, cursor, idx(kLevelSection, image.section), idx(kLevelPage, image.page),
                  idx(kLevelSystem, image.system), idx(kLevelStaff, image.staff))
             ? 1
             : 0;
}

// Returns kLevelSystem for a step within the page, 1 when it crossed to a neighbouring page and 0
// when no step was possible. It does not leave the section.
int StoStepSystem(ScoreStore* store, int cursor, int direction) {
  StoreCursor* c = Cur(store, cursor);
  if (!c || c->level < kLevelSystem) return 0;
  if (direction != kSeekNext && direction != -1) return 0;
  int result = kLevelSystem;
  if (!StoSeekSystem(store, cursor, direction)) {
    // Both indexes are saved because changing the page closes the system and resets its index.
    const int page = c->page, system = c->system;
    if (!StoSeekPage(store, cursor, direction == kSeekNext ? c->page + 1 : c->page - 1)) return 0;
    // Going back lands on the last system of the earlier page, index 2 of three. An empty page
    // gives -1, which fails and leads to the way back below.
    int target = direction == kSeekNext ? 0 : StoGetSystemCount(store, cursor) - 1;
    if (!StoSeekSystem(store, cursor, target)) {
      SeekPath(store, cursor, c->section, page, system, 0);
      return 0;
    }
    result = 1;
  }
  // Seeking a system closes the staff, so a completed step goes to the first staff if there is
  // one.
  if (c->level < kLevelStaff) StoSeekStaff(store, cursor, 0);
  return result;
}

}  // namespace qv
