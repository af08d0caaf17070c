// Barline boxes joined through a system, the barlines at the edges of new
// systems, and the numbers of alternative endings along a section.

#include <algorithm>

#include "notation/layout/score_layout.h"
#include "notation/layout/system_walk.h"
#include "notation/metrics/clef_tables.h"
#include "notation/metrics/staff_access.h"
#include "notation/record_fields.h"
#include "score/objects/measure_walkers.h"
#include "score/store/cursors.h"
#include "score/store/measures.h"
#include "score/store/record_fields.h"
#include "score/store/records.h"
#include "score/store/store_services.h"
#include "score/store/walkers.h"

namespace qv::notation {
namespace {

constexpr int kScopeStaff = 64, kScopeScore = 16;
constexpr int kMaxEndingNumber = 15;

struct BarlineWidth {
  int width;
  int lead;
  int extra;
};

// The lead is the distance from the box's left edge to the line. With u = 10 and no extra, a plain
// barline is 40 wide with lead 20, one with left dots 100 with lead 80, and dots on both sides
// make it 160.
BarlineWidth WidthOf(int kind, int u) {
  const int extra = NotaBarlineShape(kind).extraUnits * u;
  int width = 4 * u + extra;
  if (NotaBarHasLeftDots(kind)) width += 6 * u;
  if (NotaBarHasRightDots(kind)) width += 6 * u;
  return {width, NotaBarHasLeftDots(kind) ? 8 * u : 2 * u, extra};
}

// A negative offset gives null, so the result of a failed search can be passed in unchecked.
std::uint8_t* Barline(ScoreStore* store, int cursor, int offset) {
  if (offset < 0) return nullptr;
  std::uint8_t* r = StaffRecordView(store, cursor).At(offset, BarlineView::kSize);
  return r && StoTagIs(r, kTagBarl) ? r : nullptr;
}

}  // namespace

// Lays out the barline on all staves of its system, matching them by the number they share with
// the one at `offset`. Returns the barline's offset on the last staff, or -1 if it is missing
// there; a system without staves gives back `offset`.
int CScoreLayout::LayoutBarline(int offset) {
  Activate();
  ScoreStore* store = GetStore();
  std::uint8_t* r = Barline(store, 0, offset);
  StaffMetrics m;
  if (!r || !LoadStaffMetrics(0, nullptr, m)) return -1;
  const int kind = r[barl_field::kKind], id = Get16(r, barl_field::kMeasureX);
  const BarlineWidth w = WidthOf(kind, m.pageUnit);
  // The loop below stores line - lead as the box's left and lead as the offset, so a second layout
  // finds the same line again.
  int line = GetS16(r, record_field::kBox) + GetS16(r, record_field::kXOffset);
  // Near the staff's end the barline closes the staff.
  if (m.pageWidth - line < 2 * m.pageSpacing) line = m.pageWidth - w.extra;

  // The staves are walked with cursor 3, which leaves the caller's cursor 0 on its staff.
  CursorPosition saved;
  const bool restore = StoSaveCursorPosition(store, 3, saved) != 0;
  StoCopyCursor(store, 0, 3);
  CloseToLevel(3, kLevelSystem);
  const int staves = GetStaffCount(3);
  int last = staves > 0 ? -1 : offset;
  Rect previous{}, own{}, next{};
  for (int s = 0; s < staves; ++s) {
    if (!SeekStaff(3, s) || !GetStaffRect(3, &own)) continue;
    if (s + 1 < staves && SeekStaff(3, s + 1)) GetStaffRect(3, &next);
    // Reading the next staff's rectangle moved the cursor on; without this the barline would be
    // searched on the wrong staff.
    SeekStaff(3, s);
    const int at = CObjectFinder(this, 3).FindBarlineByNumber(id);
    std::uint8_t* b = Barline(store, 3, at);
    if (b) {
      // The box runs from the bottom of the staff above to the top of the one below, relative to
      // its own staff. For a staff from 200 to 240 between one ending at 140 and one starting at
      // 300, that is -60 to 100. A top not above the staff, as on the first one, is raised by half
      // the staff's height.
      int top = s == 0 ? 0 : previous.bottom - own.top;
      const int bottom = (s >= staves - 1 ? own.bottom : next.top) - own.top;
      if (top >= 0) top -= (own.bottom - own.top) / 2;
      const int left = line - w.lead;
      NotaSetRecordRect(b, {left, top, left + w.width, bottom});
      Set16(b, record_field::kXOffset, w.lead);
      // The measure's x follows the barline, as counting the measures sets
      // it; a redo, which counts them again, then finds what the edit left.
      Set16(b, barl_field::kMeasureX, left);
    }
    last = s == staves - 1 ? (b ? at : -1) : last;
    previous = own;
  }
  if (restore) StoRestoreCursorPosition(store, 3, saved);
  return last;
}

// Puts single barlines at both ends of the first staff and lays each out through the system. The
// right one stands a 32nd of the staff's height inside the edge: 2 units for a height of 64.
int CScoreLayout::AddSystemEdgeBarlines() {
  Activate();
  ScoreStore* store = GetStore();
  Rect staff;
  if (!SeekStaff(0, 0) || !GetStaffRect(0, &staff)) return 1;
  const int h = staff.bottom - staff.top;
  for (int x : {staff.left, staff.right - h / 32}) {
    SeekStaff(0, 0);
    const int at = StoInsertSystemBarline(store, Point16{x, staff.top}, kBarSingle);
    if (Barline(store, 0, at)) LayoutBarline(at);
  }
  return 1;
}

int CScoreLayout::AddAllEdgeBarlines() {
  NotaForEachSectionSystem(*this, [&] { AddSystemEdgeBarlines(); });
  return 1;
}

// Reads the first staff of each system and lets SetEndingNumbers write the result to all of them.
// The running number `n` lives outside the walk, so endings count on across systems; a barline
// without an ending that opens a repeat sets it back to 0.
int CScoreLayout::RenumberEndings() {
  ScoreStore* store = GetStore();
  int n = 0;
  NotaForEachSectionSystem(*this, [&] {
    if (!SeekStaff(0, 0)) return;
    for (int off = 0; off >= 0; off = StaffRecordView(store, 0).Next(off)) {
      std::uint8_t* b = Barline(store, 0, off);
      if (!b) continue;
      const int ending = b[barl_field::kPlayNibbles], kind = b[barl_field::kKind];
      const bool starts = ending & kEndingStartMask, ends = ending & kEndingEndMask;
      int value = 0;
      if (!ending) {
        if (kind == kBarLeftRepeat || kind == kBarDoubleRepeat) n = 0;
        continue;
      }
      if (starts && ends) {
        // One ending closes and the next opens here, so both halves of the byte get the new
        // number: after 1 comes 0x22.
        n = std::min(n + 1, kMaxEndingNumber);
        value = n << 4 | n;
      } else if (starts) {
        // A start whose box reaches left of the staff's edge carries the count on; elsewhere the
        // count begins at 1.
        n = GetS16(b, record_field::kBox) < 0 ? std::min(n + 1, kMaxEndingNumber) : 1;
        value = n;
      } else {
        // An end with no start before it keeps its mark.
        value = std::max(n, 1) << 4;
        if (GetS16(b, barl_field::kMeasureNumber) > 0) n = 0;
      }
      const int passes = std::clamp<int>(b[barl_field::kPlayKind], 0, kMaxEndingPasses);
      // Zero passes leaves the stored pass count alone, and the call works with cursor 3, so this
      // walk keeps its place.
      SetEndingNumbers(Get16(b, barl_field::kMeasureX), value, 0);
      // An ending with several passes uses up that many numbers: number 1 with 3 passes leaves n
      // at 3, and the next ending becomes 4.
      if ((value & kEndingStartMask) && passes >= 1) n = std::min(n + passes - 1, kMaxEndingNumber);
    }
  });
  return n;
}

// Writes the ending byte to the barline on each staff of the system; its low half is the number
// starting there, its high half the one ending, so 0x21 ends 2 and starts 1. The pass count
// changes only when `passes` is above 0.
void CScoreLayout::SetEndingNumbers(int barlineId, int endingByte, int passes) {
  Activate();
  ScoreStore* store = GetStore();
  CursorPosition saved;
  const bool restore = StoSaveCursorPosition(store, 3, saved) != 0;
  StoCopyCursor(store, 0, 3);
  CloseToLevel(3, kLevelSystem);
  TrackEventRequest request;
  int linkId = -1;
  for (int s = 0, staves = GetStaffCount(3); s < staves && SeekStaff(3, s); ++s) {
    const int at = CObjectFinder(this, 3).FindBarlineByNumber(barlineId);
    std::uint8_t* b = Barline(store, 3, at);
    if (!b) continue;
    b[barl_field::kPlayNibbles] = static_cast<std::uint8_t>(endingByte);
    if (passes > 0) b[barl_field::kPlayKind] = static_cast<std::uint8_t>(std::min(passes, kMaxEndingPasses));
    // The first staff that has the barline fills the request; the link is then updated once for
    // the system and not once per staff.
    if (linkId < 0) {
      const int kind = b[barl_field::kKind];
      linkId = Get16(b, barl_field::kLinkId);
      request.repeatStart = NotaBarHasRightDots(kind);
      request.repeatEnd = NotaBarHasLeftDots(kind);
      request.kindByte25 = b[barl_field::kPlayKind];
      request.lowNibble24 = endingByte & kEndingStartMask;
      request.highNibble24 = endingByte >> 4;
      request.section = GetSectionIndex(3), request.page = GetPageIndex(3);
      request.system = GetSystemIndex(3), request.staff = s;
      request.offset = at;
      request.part = GetStaffPart(3, s);
    }
  }
  if (linkId >= 0)
    if (PerformanceLink* link = StoPerformanceLink())
      link->UpdateBarlineLink(GetHeaderBuffer(), store, request, static_cast<std::uint16_t>(linkId));
  if (restore) StoRestoreCursorPosition(store, 3, saved);
}

}  // namespace qv::notation
