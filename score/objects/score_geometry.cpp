// CScoreAccess: staff sizes, layouts, page geometry and the staff of a part
// in the neighbouring systems.

#include <algorithm>
#include <cstring>

#include "score/objects/object_services.h"
#include "score/objects/score_access.h"
#include "score/objects/staff_layout.h"
#include "score/store/voices.h"

namespace qv {

namespace {
// The helpers below hide byte offsets: a staff entry is raw bytes inside the layout, so a change
// through the returned pointer changes the layout itself.
std::uint8_t* LayoutEntry(std::uint8_t* l, int i) { return StaffLayout::Entry(l, i); }
std::uint16_t EntryFlags(const std::uint8_t* e) { return Get16(e, layout::kEntryWord); }
void SetEntryFlags(std::uint8_t* e, int v) { Set16(e, layout::kEntryWord, v); }
}  // namespace

// ---- Staff layouts ----

std::uint8_t* CScoreAccess::GetSectionStaffLayout(int c) {
  // The result points into the section's own block, so writing through it edits the score. It is
  // null until the cursor has a section open.
  StoreCursor* k = GetCursor(c);
  if (!k || k->level < kLevelSection || !k->pSection) return nullptr;
  return k->pSection + layout::kSectionLayout;
}

int CScoreAccess::SetSectionStaffLayout(const std::uint8_t* l, int c) {
  // A negative cursor number writes through cursor 0.
  std::uint8_t* target = GetSectionStaffLayout(c < 0 ? 0 : c);
  if (!l || !target) return 0;
  // memmove allows l to overlap the target, so a caller may hand back the section's own layout.
  std::memmove(target, l, kStaffLayoutSize);
  // With -1 only the layout bytes change. Otherwise the store also receives each staff's first
  // part byte, read from the layout just copied.
  if (c != -1)
    for (int i = 0, n = StaffLayout::Count(target); i < n; ++i)
      StoSetStaffPart(GetStore(), c, i, LayoutEntry(target, i)[layout::kEntryParts]);
  return 1;
}

int CScoreAccess::RepairGroupFlags() {
  std::uint8_t* l = GetSectionStaffLayout(0);
  if (!l) return 0;
  const int n = StaffLayout::Count(l);
  // This pass must run first because the next one compares exact flag pairs. Take two staves with
  // top and bottom set above and only bottom below: the lower one lacks top, so the upper one
  // loses its bottom flag. What remains is top over bottom, which the second pass turns into a
  // brace. With fewer than two staves neither loop runs.
  for (int i = 0; i + 1 < n; ++i) {
    std::uint8_t* upper = LayoutEntry(l, i);
    const std::uint8_t* lower = LayoutEntry(l, i + 1);
    if ((EntryFlags(upper) & group::kBarlineBottom) && !(EntryFlags(lower) & group::kBarlineTop))
      SetEntryFlags(upper, EntryFlags(upper) & ~group::kBarlineBottom);
  }
  for (int i = 0; i + 1 < n; ++i) {
    std::uint8_t* upper = LayoutEntry(l, i);
    std::uint8_t* lower = LayoutEntry(l, i + 1);
    const int u = EntryFlags(upper) & (group::kBarlineTop | group::kBarlineBottom);
    const int d = EntryFlags(lower) & (group::kBarlineTop | group::kBarlineBottom);
    if (u == group::kBarlineTop && d == group::kBarlineBottom) {
      SetEntryFlags(upper, (EntryFlags(upper) | group::kBrace | group::kBraceTop) & ~group::kBraceBottom);
      SetEntryFlags(lower, EntryFlags(lower) | group::kBrace | group::kBraceBottom);
    }
  }
  IObjectServices* services = ObjServices();
  // Without services the flag changes stand and the result is 1.
  return services ? services->CollectBracketGroups(*this, 0) : 1;
}

int CScoreAccess::GetStaffPart(int c, int n) {
  std::uint8_t* l = FindStaffLayout(c);
  // The position byte is unsigned, so -1 cannot be confused with a stored value.
  if (!l || n < 0 || n >= StaffLayout::Count(l)) return -1;
  return LayoutEntry(l, n)[layout::kEntryPosition];
}

int CScoreAccess::FindStaffOfPart(int c, int position) {
  std::uint8_t* l = FindStaffLayout(c);
  // The first match wins when several staves carry the same position.
  for (int i = 0, n = StaffLayout::Count(l); i < n; ++i)
    if (LayoutEntry(l, i)[layout::kEntryPosition] == position) return i;
  return -1;
}

int CScoreAccess::OpenStaffOfPart(int c, int position) {
  StoreCursor* k = GetCursor(c);
  if (!k || k->level < kLevelSystem) return -1;
  const int i = FindStaffOfPart(c, position);
  // Finding the staff is not enough: a failed seek also gives -1.
  return i >= 0 && SeekStaff(c, i) ? i : -1;
}

namespace {
// Finds the staff in the system before (-1) or after (kSeekNext) the packed
// position; `open` leaves the found staff open.
int FindPartStaffNear(CScoreAccess& a, std::uint32_t packed, std::uint32_t& out, bool byPart, int c, int direction,
                      bool open) {
  // With -1 the search borrows cursor 3, and finish puts its position back on every way out after
  // the save. Any other cursor is moved and stays where the search stopped.
  const int work = c == -1 ? 3 : c;
  CursorPosition saved;
  if (c == -1) StoSaveCursorPosition(a.GetStore(), 3, saved);
  auto finish = [&](int result) {
    if (c == -1) StoRestoreCursorPosition(a.GetStore(), 3, saved);
    return result;
  };
  if (!a.OpenPackedPosition(work, packed)) return finish(0);
  // Index and part are read before the step, since afterwards the cursor stands in another system.
  const int index = a.GetStaffIndex(work);
  const int part = a.GetStaffPart(work, index);
  if (StoStepSystem(a.GetStore(), work, direction) == 0) return finish(0);
  // Without byPart the same index is wanted, which fails if the neighbour is shorter: index 3 in a
  // system of 3 staves gives -1.
  const int found = byPart ? a.FindStaffOfPart(work, part) : (index < a.GetStaffCount(work) ? index : -1);
  if (found < 0) return finish(0);
  if (open && !a.SeekStaff(work, found)) return finish(0);
  // The low byte holds the staff, the rest comes from the cursor. A position of 0x00010200 with
  // staff 5 gives 0x00010205.
  out = (a.GetPackedPosition(work) & 0xffffff00u) | static_cast<std::uint32_t>(found & 0xff);
  return finish(1);
}
}  // namespace

int CScoreAccess::FindPartStaffBefore(std::uint32_t packed, std::uint32_t& out, bool byPart, int c) {
  return FindPartStaffNear(*this, packed, out, byPart, c, -1, true);
}
int CScoreAccess::FindPartStaffAfter(std::uint32_t packed, std::uint32_t& out, bool byPart, int c) {
  // Unlike the search before, this one does not open the staff it finds. A caller's own cursor is
  // left at the system.
  return FindPartStaffNear(*this, packed, out, byPart, c, kSeekNext, false);
}

// ---- Rectangles and measuring ----

namespace {
// A rectangle that is not found is zeroed, so callers that ignore the result still read defined
// values.
int WidenRect(bool found, const Rect16& r, Rect* out) {
  if (!out) return 0;
  *out = found ? ToRect(r) : Rect{};
  return found ? 1 : 0;
}
}  // namespace

int CScoreAccess::GetSystemRect(int c, Rect* out) {
  Rect16 r;
  return WidenRect(StoGetSystemRect(GetStore(), c, r), r, out);
}

int CScoreAccess::GetStaffRect(int c, Rect* out) {
  Rect16 r;
  return WidenRect(StoGetStaffRect(GetStore(), c, r), r, out);
}

void CScoreAccess::GetStaffOrigin(Point& out, int c) {
  Rect r;
  // The result is not tested: a staff without a rectangle gives the origin 0, 0.
  GetStaffRect(c, &r);
  out = Point{r.left, r.top};
}

Rect16 CScoreAccess::SetSystemRect(int c, const Rect& r) {
  const Rect16 r16 = Rect16FromRect(r);
  // The narrowed rectangle is returned even when the cursor is too shallow for anything to be
  // stored.
  StoreCursor* k = GetCursor(c);
  if (k && k->level >= kLevelSystem && k->pSystem) PutRect(k->pSystem, layout::kSystemRect, r16);
  return r16;
}

Rect16 CScoreAccess::SetStaffRect(int c, const Rect& r) {
  const Rect16 r16 = Rect16FromRect(r);
  StoreCursor* k = GetCursor(c);
  if (k && k->level >= kLevelStaff && k->pStaff) PutRect(k->pStaff, layout::kStaffRect, r16);
  return r16;
}

int CScoreAccess::GetStaffGeometry(int c, Rect& staff, Rect& band) {
  StoreCursor* k = GetCursor(c);
  if (!k || k->level < kLevelStaff) return 0;
  // The seeks below move the cursor, so its system and staff are kept for back, which runs before
  // the second search and again at the end.
  const int system = k->system, index = k->staff;
  auto back = [&] { return SeekSystem(c, system) && SeekStaff(c, index); };
  GetStaffRect(c, &staff);
  const std::uint8_t* ref = FindImageRef(c);
  band.left = 0;
  band.right = ref ? StoGetImageWidth(ref) : 0;
  const int pageBottom = (ref ? StoGetImageHeight(ref) : 0) - 1;
  Rect r;
  // The band runs from the bottom of what lies above to the top of what lies below: a neighbouring
  // staff first, then a neighbouring system, then the page edge. Neighbours ending at 400 and
  // starting at 620 give 400 to 620.
  if (SeekStaff(c, -1) && GetStaffRect(c, &r)) band.top = r.bottom;
  else if (SeekSystem(c, -1) && GetSystemRect(c, &r)) band.top = r.bottom;
  else band.top = 0;
  back();
  if (SeekStaff(c, kSeekNext) && GetStaffRect(c, &r)) band.bottom = r.top;
  else if (SeekSystem(c, kSeekNext) && GetSystemRect(c, &r)) band.bottom = r.top;
  else band.bottom = pageBottom;
  back();
  return 1;
}

int CScoreAccess::MeasureSystemBottom(Rect& out, int y, const std::uint8_t* l, const std::uint8_t* imageRef) {
  const std::uint8_t* table = GetScoreRecord();
  if (!l || !imageRef) return 0;
  out.left = Get16(imageRef, layout::kImageLeftMargin) + GetS16(l, layout::kLayoutWord1);
  out.right = StoGetImageWidth(imageRef) - Get16(imageRef, layout::kImageRightMargin) - GetS16(l, layout::kLayoutWord2);
  out.top = y;
  // The rectangle ends one past the height, and the result then adds the last staff's size. With y
  // 100, height 500 and a last staff of 40, bottom is 601 and the result 640.
  out.bottom = y + StaffLayout::GetHeight(l, table, true) + 1;
  const int n = StaffLayout::Count(l);
  const int last = n > 0 ? ObjGetStaffSizeHeight(table, StaffLayout::Entry(l, n - 1)[layout::kEntrySize]) : 0;
  return out.bottom - 1 + last;
}

int CScoreAccess::MeasureStaffBottom(Rect& out, int y, int n, int c) {
  std::uint8_t* l = FindStaffLayout(c);
  const std::uint8_t* ref = FindImageRef(c);
  if (!l || !ref || n < 0 || n >= StaffLayout::Count(l)) return 0;
  const std::uint8_t* e = StaffLayout::Entry(l, n);
  // The staff header keeps no insets of its own: staves span the system.
  out.left = Get16(ref, layout::kImageLeftMargin) + GetS16(l, layout::kLayoutWord1);
  out.right = StoGetImageWidth(ref) - Get16(ref, layout::kImageRightMargin) - GetS16(l, layout::kLayoutWord2);
  out.top = y;
  // The result is the top of the next staff. With y 200, height 80 and gap 120, bottom is 281 and
  // the result 400.
  out.bottom = y + ObjGetStaffSizeHeight(GetScoreRecord(), e[layout::kEntrySize]) + 1;
  return out.bottom - 1 + Get16(e, layout::kEntryGap);
}

// ---- Marks and page images ----

int CScoreAccess::SetSectionMark(int c, bool on) {
  // The section index is read before cursor 3 is reset, so c may itself be 3.
  const int section = GetSectionIndex(c);
  if (section < 0) return 0;
  ScoreStore* s = GetStore();
  StoResetCursor(s, 3);
  if (!SeekSection(3, section)) return 0;
  // Only the top bit changes; the other seven keep their values.
  auto mark = [on](std::uint8_t* p) { p[0] = static_cast<std::uint8_t>(on ? p[0] | 0x80 : p[0] & 0x7f); };
  mark(GetCursor(3)->pSection + layout::kSectionFlags);
  for (int p = 0, pages = GetPageCount(3); p < pages; ++p) {
    // A failed seek stops the walk, but marks already written stay.
    if (!SeekPage(3, p)) return 0;
    mark(GetCursor(3)->pPage + layout::kPageFlags);
    for (int y = 0, systems = GetSystemCount(3); y < systems; ++y) {
      if (!SeekSystem(3, y)) return 0;
      mark(GetCursor(3)->pSystem + layout::kSystemFlags);
    }
  }
  return 1;
}

int CScoreAccess::HasPageImage(int c) {
  if (GetSectionIndex(c) < 0) return 0;
  CCursorGuard keep(this, c, true);
  // Closing to the section lets the walk start at page 0 wherever the cursor stood.
  CloseToLevel(c, kLevelSection);
  for (int p = 0; SeekPage(c, p); ++p) {
    const char* path = GetPageImagePath(c);
    if (path && *path) return 1;
  }
  return 0;
}

bool CScoreAccess::IsLastSystemOfSection(int c) {
  const int page = GetPageIndex(c), system = GetSystemIndex(c);
  // The tests for negative values matter: an index of -1 would otherwise equal 0 - 1 for an empty
  // count.
  return page >= 0 && system >= 0 && page == GetPageCount(c) - 1 && system == GetSystemCount(c) - 1;
}

int CScoreAccess::KeepSystemSpace(int c) {
  // Results are 2 for a bad cursor number, 1 when no space needs keeping, 0 when it was added and
  // -1 on failure.
  if (c < 0 || c > 3) return 2;
  if (IsLastSystemOfSection(c) || !HasPageImage(c)) return 1;
  CCursorGuard keep(this, c, true);
  // The height is measured before the cursor moves to the system above.
  const int h = StaffLayout::GetHeight(FindStaffLayout(c), GetScoreRecord(), false);
  if (!FindStaffLayout(c)) return -1;
  if (GetSystemIndex(c) > 0 && SeekSystem(c, -1)) {
    std::uint8_t* l = FindStaffLayout(c);
    const int n = StaffLayout::Count(l);
    if (n == 0) return -1;
    std::uint8_t* e = StaffLayout::Entry(l, n - 1);
    // The room goes below the previous system's last staff: a gap of 120 and a height of 300
    // become 420. The first system of a page has none above, so the top margin grows instead.
    Set16(e, layout::kEntryGap, Get16(e, layout::kEntryGap) + h);
    return 0;
  }
  std::uint8_t* ref = FindImageRef(c);
  if (!ref) return -1;
  Set16(ref, layout::kImageTopMargin, Get16(ref, layout::kImageTopMargin) + h);
  return 0;
}

void CScoreAccess::CheckTempoGraph() {
  constexpr std::uint32_t kTempoWarning = 0x4000;
  // Caption, message, check-box text and the information icon of the box.
  constexpr int kMsgAppTitle = 57344, kMsgTempoGraphStale = 122, kMsgDoNotShowAgain = 124, kIconInformation = 64;
  IObjectServices* services = ObjServices();
  if (!services) return;
  const int mode = services->ControllerModeByte();
  // Both halves must match, so the low eight bits of the mode must be 0x21.
  if ((mode & 0x0f) != 1 || (mode & 0xf0) != 32) return;
  const std::uint32_t word = services->ApplicationSettingsWord();
  if (!(word & kTempoWarning)) return;
  int checked = 0;
  services->CheckMessageBox(kMsgAppTitle, kMsgTempoGraphStale, kMsgDoNotShowAgain, kIconInformation, checked);
  // The word is read again after the box closes, so other bits changed meanwhile are kept.
  if (checked) services->SetApplicationSettingsWord(services->ApplicationSettingsWord() & ~kTempoWarning);
}

}  // namespace qv
