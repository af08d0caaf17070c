// Re-pagination into a fresh store version, and the first-system indent.

#include <algorithm>
#include <cstring>
#include <string>

#include "platform/core/global_block.h"
#include "platform/core/resources.h"
#include "score/objects/object_services.h"
#include "score/objects/score_access.h"
#include "score/objects/staff_layout.h"
#include "score/store/blocks.h"
#include "score/store/copies.h"
#include "score/store/cursors.h"
#include "score/store/refit.h"

namespace qv {

namespace {

// Pours the sections, pages and systems of one store into another, laying the systems out again
// from top to bottom, and shifts the left edge of a section's first system. Cursor 3 walks the
// source while cursor 0 stays at the end of what has been copied. A running height `y` passes from
// staff to staff and from system to system, and decides when a page is full. Staff blocks can be
// shared between store versions, so a staff gets its own block before its rectangle or music
// changes. The indent comes last for each section, once its systems are in place.
constexpr int kMsgEnlargePage = 119;
constexpr int kDestination = 0;
constexpr int kSource = 3;
// ReflowFrom applies an indent only when it is greater than this value. An indent of 0.0 therefore
// counts as a real one and is applied.
constexpr int kNoIndent = -1;
constexpr int kDefaultUnitsPerInch = 300;
constexpr std::uint8_t kSectionHeaderSuppressed = 0x08;

// The ImageRef of the level open in the cursor, made its own (a copy of the
// one in force) when the level had none.
std::uint8_t* OwnImageRef(ScoreStore* store, int cursor) {
  std::uint8_t* own = StoGetLevelImageRef(store, cursor);
  if (own == nullptr) return nullptr;
  // A zero in-use field means the level has no image settings of its own. Copying the settings in
  // force first lets a caller change one field, such as the top margin, without altering the rest
  // of what the level used until then.
  if (Get16(own, layout::kImageInUse) == 0) {
    if (const std::uint8_t* inForce = StoFindLevelImageRef(store, cursor); inForce != nullptr && inForce != own)
      std::memcpy(own, inForce, kImageRefSize);
    Set16(own, layout::kImageInUse, 1);
  }
  return own;
}

int UnitsPerInch(const std::uint8_t* imageRef) {
  // A missing record and a resolution of 0 or less both give the default, so callers can divide by
  // the result. At 300 units per inch, half an inch is 150 units.
  const int dpi = imageRef != nullptr ? Get16(imageRef, layout::kImageResolution) : 0;
  return dpi > 0 ? dpi : kDefaultUnitsPerInch;
}

// A new page's top margin and image for the systems around an inserted one.
void ClearPageImage(ScoreStore* store, int cursor, int topMargin) {
  // The margin goes into the level's own record, so levels that share the inherited one keep
  // theirs.
  if (std::uint8_t* ref = OwnImageRef(store, cursor)) Set16(ref, layout::kImageTopMargin, topMargin);
  StoreCursor& c = store->cursors[static_cast<std::size_t>(cursor)];
  if (c.level >= kLevelPage && c.pPage != nullptr) c.pPage[layout::kPageImagePath] = 0;
  StoSetPageImageNumber(store, cursor, 0);
}

// The header texts are drawn on a section's first page from the top margin
// down; its first system goes below them, not over them.
int HeaderBand(const ScoreStore* store, int cursor) {
  const std::uint8_t* section = store->cursors[static_cast<std::size_t>(cursor)].pSection;
  // No open section and a suppressed header both give no band, so the first system starts at the
  // plain top margin.
  if (section == nullptr || (section[layout::kSectionFlags] & kSectionHeaderSuppressed)) return 0;
  int band = 0;
  // The lengths are bounded by the array sizes, so a text that fills its array needs no
  // terminator. With both texts set the band is 200 + 100 = 300 units.
  if (strnlen(store->title.data(), store->title.size()) > 0) band += kHeaderTitleBand;
  if (strnlen(store->artist.data(), store->artist.size()) > 0) band += kHeaderComposerBand;
  return band;
}

}  // namespace

bool ObjAskEnlargePage(int page) {
  IObjectServices* services = ObjServices();
  // With no services there is nobody to ask, and the answer counts as OK so that the layout can go
  // on.
  if (services == nullptr) return true;
  return services->AskOkCancel(kMsgEnlargePage, FormatResString(kMsgEnlargePage, {std::to_string(page)}));
}

// Returns 1 at once when the block has no other user and is not held. Otherwise it copies the
// block, puts the copy's handle into the system and reopens the staff. Staff pointers fetched
// before the call must be fetched again, since the cursor may now be on another block.
int CScoreAccess::MakeStaffPrivate(int c) {
  StoreCursor* k = GetCursor(c);
  if (k == nullptr || k->level < kLevelStaff) return 0;
  const BlockHandle shared = k->hStaff;
  // The auxiliary store is not among the versions the count walks.
  const bool auxiliary = m_header != nullptr && m_header->aux.get() == GetStore();
  const int users = StoCountBlockUsers(m_header, shared) + (auxiliary ? 1 : 0);
  if (users <= 1 && (m_header == nullptr || !m_header->heldStaffBlocks.count(shared))) return 1;
  BlockHandle copy = 0;
  std::uint8_t* bytes = nullptr;
  if (!StoDuplicateBlock(copy, bytes, shared, nullptr, BlockSize(shared)) || copy == 0) return 0;
  BlockUnlock(copy);
  // The index is kept before the staff closes, because it selects the slot to overwrite and the
  // staff to reopen.
  const int staff = k->staff;
  CloseToLevel(c, kLevelSystem);
  // The system block holds one 4-byte handle per staff, so staff 2 has its handle 8 bytes after
  // the start of the table.
  Set32(k->pSystem, layout::kSystemStaves + 4 * static_cast<std::size_t>(staff), copy);
  if (m_header != nullptr) m_header->staffBlocks.insert(copy);
  return SeekStaff(c, staff) ? 1 : 0;
}

int CScoreAccess::ReflowFrom(CScoreAccess& source, ReflowProgress* progress, int onlySection) {
  ScoreStore* target = GetStore();
  ScoreStore* from = source.GetStore();
  if (target == nullptr || from == nullptr) return 0;
  const bool active = progress != nullptr && progress->active != 0;
  // Once set, it ends the walk over pages and systems after the system in hand has been copied,
  // and it makes the result 0.
  bool cancelled = false;
  source.CloseToLevel(kSource, kLevelScore);
  if (active) progress->section = -1;
  if (source.GetSectionCount(kSource) <= 0) return 1;

  for (int section = 0; source.SeekSection(kSource, section); ++section) {
    if (active) {
      ++progress->section;
      // Both counters start at -1 and are raised on entry, so the first section and the first
      // system in it count as 0.
      progress->system = -1;
    }
    Activate();
    const int sections = GetSectionCount(kDestination);
    CloseToLevel(kDestination, kLevelScore);
    if (sections > 0) SeekSection(kDestination, sections - 1);
    // A section left out of the layout is copied with its whole tree, and a failure there ends the
    // call with 0. A failed copy of a section being laid out only skips that section.
    if (onlySection >= 0 && section != onlySection) {
      if (!StoCopySectionTree(m_header, target, from)) return 0;
      continue;
    }
    if (!StoCopySectionFrom(m_header, target, 1, from)) continue;
    if (!source.SeekPage(kSource, 0) || !StoCopyPageFrom(m_header, target, 1, from)) continue;

    const std::uint8_t* ref = FindImageRef(kDestination);
    int y = ref != nullptr ? Get16(ref, layout::kImageTopMargin) : 0;
    // The header is drawn from the score's own top margin down.
    if (const int band = HeaderBand(target, kDestination); band > 0)
      y = std::max(y, Get16(target->imageRef.data(), layout::kImageTopMargin) + band);
    double indent = kNoIndent;
    bool pageHasSystem = false;
    const bool marked = active && progress->markSection == progress->section;

    // Grows the destination page to hold a system whose bottom is `needed`.
    auto enlarge = [&](int needed) {
      // The height includes the bottom margin, so the system still fits when that margin is taken
      // off: 3400 needed with a margin of 150 gives 3550. The height is set before the question is
      // asked and stays set on refusal.
      if (std::uint8_t* own = OwnImageRef(target, kDestination))
        Set16(own, layout::kImageHeight, Get16(own, layout::kImageBottomMargin) + needed);
      if (!ObjAskEnlargePage(GetPageIndex(kDestination) + 1)) cancelled = true;
    };

    for (int page = 0; !cancelled && source.SeekPage(kSource, page); ++page) {
      // The source page is sought again for each system, because the page break below moves cursor
      // 3 to other pages.
      for (int system = 0; !cancelled && source.SeekPage(kSource, page) && source.SeekSystem(kSource, system);
           ++system) {
        if (active) ++progress->system;
        const std::uint8_t* staffLayout = source.FindStaffLayout(kSource);
        auto pageBottom = [&] {
          const std::uint8_t* r = FindImageRef(kDestination);
          const int height = StoGetImageHeight(r);
          // A caller that passes a progress record, active or not, may fill the page to its full
          // height. Without one the bottom margin is kept free: a height of 3300 with a margin of
          // 150 gives 3150.
          return progress != nullptr ? height : height - (r ? Get16(r, layout::kImageBottomMargin) : 0);
        };
        Rect rect;
        int needed = MeasureSystemBottom(rect, y, staffLayout, FindImageRef(kDestination));
        if (page == 0 && system == 0) indent = source.GetSystemIndent(kSource);

        if (needed <= pageBottom()) {
          if (marked && progress->system == 0 && progress->markSystem == 0 && HasPageImage(kDestination))
            ClearPageImage(target, kDestination, 4 * ObjGetStaffSizeHeight(GetScoreRecord(), 0));
        } else if (!pageHasSystem) {
          // The page is still empty, so a new page would not help and this one grows instead.
          enlarge(needed);
        } else {
          // A new page, taking the source page at the same index when the
          // source section has one, else the page being walked.
          CloseToLevel(kDestination, kLevelSection);
          SeekPage(kDestination, GetPageCount(kDestination) - 1);
          const int next = GetPageIndex(kDestination) + 1;
          const bool moved = source.SeekPage(kSource, next);
          const bool copied = StoCopyPageFrom(m_header, target, 1, from) != 0;
          if (moved) source.SeekPage(kSource, page);
          // Seeking a page leaves the system to be opened again, and the copy below takes the
          // system open in cursor 3.
          source.SeekSystem(kSource, system);
          if (!copied) continue;
          pageHasSystem = false;
          if (marked && progress->markSystem >= 0 && HasPageImage(kDestination)) {
            // Here the marked system opens the new page, which loses its image. When the system
            // after it opens the page, the page keeps its image and takes only the given top
            // margin, unless that is -1.
            if (progress->system == progress->markSystem)
              ClearPageImage(target, kDestination, 4 * ObjGetStaffSizeHeight(GetScoreRecord(), 0));
            else if (progress->system == progress->markSystem + 1 && progress->topMargin != -1)
              if (std::uint8_t* own = OwnImageRef(target, kDestination))
                Set16(own, layout::kImageTopMargin, progress->topMargin);
          }
          ref = FindImageRef(kDestination);
          y = ref != nullptr ? Get16(ref, layout::kImageTopMargin) : 0;
          // The first measurement used the old page's `y` and image, so both the rectangle and the
          // bottom have to be worked out again.
          needed = MeasureSystemBottom(rect, y, staffLayout, FindImageRef(kDestination));
          if (needed > pageBottom()) enlarge(needed);
        }

        if (!StoCopySystemTree(m_header, target, from)) continue;
        pageHasSystem = true;
        SetSystemRect(kDestination, rect);
        for (int staff = 0; SeekStaff(kDestination, staff); ++staff) {
          Rect staffRect;
          const int next = MeasureStaffBottom(staffRect, y, staff, kDestination);
          if (next == 0) break;
          // The copied staff is shared with the source until it moves.
          if (!MakeStaffPrivate(kDestination)) break;
          Rect copied;
          // The old rectangle is read before it is overwritten, since the refit works from
          // differences: a staff going from 2000 to 1900 wide gives dw = -100.
          GetStaffRect(kDestination, &copied);
          SetStaffRect(kDestination, staffRect);
          // Its music follows a change of width or height.
          const int dw = (staffRect.right - staffRect.left) - (copied.right - copied.left);
          const int dh = (staffRect.bottom - staffRect.top) - (copied.bottom - copied.top);
          if (dw != 0) StoRefitStaffContent(target, kDestination, dw);
          if (dh != 0) StoScaleStaffHeight(target, kDestination, dh);
          // The bottom of this staff is where the next one is measured from, and after the last
          // staff it is where the next system starts.
          y = next;
        }
        CloseToLevel(kDestination, kLevelPage);
        SeekSystem(kDestination, GetSystemCount(kDestination) - 1);
      }
    }
    if (indent > kNoIndent) ApplyIndentToSections(kLevelSection, indent);
  }
  return cancelled ? 0 : 1;
}

int CScoreAccess::SetSystemIndent(double inches) {
  StoreCursor* k = GetCursor(kDestination);
  const std::uint8_t* ref = FindImageRef(kDestination);
  if (k == nullptr || k->level < kLevelSystem || ref == nullptr) return 0;
  // The indent is measured from the left margin, and fractions of a unit are dropped. With a
  // margin of 200 and 300 units per inch, 0.5 inch puts the edge at 350.
  const int left = Get16(ref, layout::kImageLeftMargin) + static_cast<int>(inches * UnitsPerInch(ref));
  CloseToLevel(kDestination, kLevelSystem);
  Rect r;
  GetSystemRect(kDestination, &r);
  r.left = left;
  SetSystemRect(kDestination, r);
  int result = 0;
  for (int staff = 0; (result = SeekStaff(kDestination, staff)) != 0; ++staff) {
    GetStaffRect(kDestination, &r);
    // A staff already at the edge is left alone, which avoids copying a shared block for nothing.
    if (r.left == left) continue;
    if (!MakeStaffPrivate(kDestination)) return 0;
    // The right edge stays, so the width changes by this amount: moving the left edge from 200 to
    // 350 gives -150, a narrower staff.
    const int widened = r.left - left;
    r.left = left;
    SetStaffRect(kDestination, r);
    StoRefitStaffContent(GetStore(), kDestination, widened);
  }
  CloseToLevel(kDestination, kLevelSystem);
  return 1;
}

double CScoreAccess::GetSystemIndent(int c) {
  Rect r;
  StoreCursor* k = GetCursor(c);
  if (k != nullptr && k->level >= kLevelSystem) GetSystemRect(c, &r);
  const std::uint8_t* ref = FindImageRef(c);
  if (ref == nullptr) return 0.0;
  return static_cast<double>(r.left - Get16(ref, layout::kImageLeftMargin)) / UnitsPerInch(ref);
}

int CScoreAccess::SetFirstSystemIndent(double inches) {
  CloseToLevel(kDestination, kLevelSection);
  if (!SeekPage(kDestination, 0)) return 0;
  int result = 0;
  for (int system = 0; SeekSystem(kDestination, system); ++system) {
    // The other systems of the page go back to the left margin, so one that carried an indent
    // before loses it.
    result = SetSystemIndent(system == 0 ? inches : 0.0);
    if (!result) break;
  }
  return result;
}

int CScoreAccess::ApplyIndentToSections(int level, double inches) {
  CCursorGuard keep(this, kDestination, true);
  if (level != kLevelScore) return SetFirstSystemIndent(inches);
  int result = 1;
  // The result is that of the last section, or 1 when no section opens.
  for (int section = 0; SeekSection(kDestination, section); ++section) result = SetFirstSystemIndent(inches);
  return result;
}

}  // namespace qv
