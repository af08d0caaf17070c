// Selection lives in the store: bit 7 of a block's flag byte marks it whole,
// bit 6 says it holds marked parts, bit 0 of a record's flags marks the
// record. These operations set the marks from a band or a click and take
// them back, collecting the page rectangle to repaint.

#include <algorithm>
#include <vector>

#include "notation/edit/bounded_records.h"
#include "notation/edit/score_editor.h"
#include "notation/metrics/staff_access.h"
#include "notation/record_fields.h"
#include "score/objects/symbol_catalog.h"
#include "score/store/cursors.h"
#include "score/store/records.h"
#include "score/store/spanning.h"

namespace qv::notation {
namespace {

// On a staff block SelectRecordsInRect sets the whole bit as soon as one record is hit, so there
// it does not mean that all records are marked.
constexpr std::uint8_t kMarkedWhole = 0x80, kHoldsMarks = 0x40;

// `any` tells an empty total from a real one. Without it, a first rectangle starting at 50 would
// be merged with the initial zeros and stretch back to 0.
void Add(Rect& total, bool& any, const Rect& r) {
  if (!any) total = r;
  else
    total = {std::min(total.left, r.left), std::min(total.top, r.top), std::max(total.right, r.right),
             std::max(total.bottom, r.bottom)};
  any = true;
}

// A tuplet is selected with the stem it starts at, and then with all its
// continuations, so that Delete and Copy take the whole group or none of
// it: a bracket alone in a band is let go.
void SyncTupletSelection(StaffRecordView& staff) {
  // Holds the ids of tuplets that stay selected. One pass is enough when a tuplet's start stands
  // before its continuations: a selected start with id 7 enters 7 here, and each later
  // continuation with id 7 is selected.
  std::vector<int> kept;
  bool stemSelected = false;
  for (int off = 0; off >= 0; off = staff.Next(off)) {
    std::uint8_t* rec = staff.At(off);
    if (!rec) break;
    if (StoTagIs(rec, kTagStem)) stemSelected = (rec[field::kFlags] & field::kFlagSelected) != 0;
    if (StoTagIs(rec, kTagTupl) && (rec[field::kFlags] & field::kFlagSelected)) {
      if (stemSelected) kept.push_back(Get16(rec, tupl_field::kId));
      else rec[field::kFlags] &= static_cast<std::uint8_t>(~field::kFlagSelected);
    } else if (StoTagIs(rec, kTagTuplCont) &&
               std::find(kept.begin(), kept.end(), Get16(rec, tupl_field::kContId)) != kept.end()) {
      rec[field::kFlags] |= field::kFlagSelected;
    }
  }
}

// Edges count as touching, so a band without width still hits: a click at 40 touches a box from 30
// to 40. Intersects below is strict, and there rectangles that merely share an edge do not meet.
bool Touches(const Rect16& r, const Rect& band) {
  return r.left <= band.right && r.right >= band.left && r.top <= band.bottom && r.bottom >= band.top;
}

bool Intersects(const Rect& a, const Rect& b) {
  return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

std::uint8_t& Flags(std::uint8_t* block) { return block[0]; }

}  // namespace

// Clears the marks of one staff and returns how many marked records had a rectangle, chord records
// not counted. `out` becomes their union in page coordinates, or stays empty if there were none.
// The cursor must stand on the staff.
int CScoreEditor::TakeStaffMarks(int cursor, Rect& out) {
  out = {};
  bool any = false;
  int count = 0;
  std::uint8_t* block = GetStaffBlock(cursor);
  if (!block) return 0;
  Flags(block) &= static_cast<std::uint8_t>(~kMarkedWhole);
  StaffRecordView staff(block);
  for (int off = 0; off >= 0; off = staff.Next(off)) {
    std::uint8_t* r = staff.At(off);
    if (!r || !(r[field::kFlags] & field::kFlagSelected)) continue;
    r[field::kFlags] &= static_cast<std::uint8_t>(~field::kFlagSelected);
    // The flag is cleared before this test, so chords and records without a rectangle lose their
    // mark too, although they add nothing to the count or the area.
    if (!StoHasRect(r) || StoTagIs(r, kTagVrte)) continue;
    Add(out, any, ToRect(Rect16::FromRecord(RecordSpan(r))));
    ++count;
  }
  // Record boxes are relative to the staff, hence the shift. An empty result is left alone, as
  // shifting it would give a rectangle at the staff's origin.
  if (any) {
    Point origin;
    GetStaffOrigin(origin, cursor);
    out.Offset(origin.x, origin.y);
  }
  return count;
}

int CScoreEditor::TakeStaffInvalidRect(int cursor, Rect* out) {
  CursorPosition saved;
  const bool restore = StoSaveCursorPosition(GetStore(), cursor, saved) != 0;
  Rect r;
  // The count is one higher than the number of records, so a result of 1 means that nothing was
  // marked.
  const int count = 1 + TakeStaffMarks(cursor, r);
  m_markedBlockCount = 0;
  if (out) *out = r;
  if (restore) StoRestoreCursorPosition(GetStore(), cursor, saved);
  return count;
}

// Walks the section down through the blocks that say they hold marks, clears those marks and
// returns the area to repaint in `out`. The result is 0 when the section cannot be reached, and
// otherwise one more than the number of records counted.
int CScoreEditor::TakeInvalidRect(int cursor, Rect* out) {
  Activate();
  constexpr int kScratch = 3;
  Rect total{};
  bool any = false;
  int count = 1;
  if (std::uint8_t* section = GetStore()->cursors[static_cast<std::size_t>(cursor)].pSection;
      section && (Flags(section) & kMarkedWhole))
    SetSectionMark(cursor, false);
  // The walk uses a scratch cursor placed in the same section, so the caller's cursor is not
  // dragged through the pages.
  if (!SeekLevels(kScratch, cursor, kLevelSection)) return 0;
  CloseToLevel(kScratch, kLevelSection);
  for (int page = 0, pages = GetPageCount(kScratch); page < pages; ++page) {
    std::uint8_t* pageBlock = SeekPage(kScratch, page) ? GetPageBlock(kScratch) : nullptr;
    // A page without this bit is skipped entirely. Code that marks a system or a record must
    // therefore set the bit on the page as well, or the mark will not be found here.
    if (!pageBlock || !(Flags(pageBlock) & kHoldsMarks)) continue;
    for (int system = 0, systems = GetSystemCount(kScratch); system < systems; ++system) {
      std::uint8_t* sys = SeekSystem(kScratch, system) ? GetSystemBlock(kScratch) : nullptr;
      if (!sys) continue;
      // A system marked whole contributes its full rectangle, and its staves are not looked
      // through.
      if (Flags(sys) & kMarkedWhole) {
        Rect r;
        if (GetSystemRect(kScratch, &r)) Add(total, any, r);
        Flags(sys) &= static_cast<std::uint8_t>(~kMarkedWhole);
      } else if (Flags(sys) & kHoldsMarks) {
        for (int staff = 0, staves = GetStaffCount(kScratch); staff < staves; ++staff) {
          Rect r;
          // The comma runs TakeStaffMarks first, so marks are cleared and counted for each staff
          // reached; the size test after it merely keeps empty rectangles out of the union.
          if (SeekStaff(kScratch, staff) &&
              (count += TakeStaffMarks(kScratch, r), r.right > r.left || r.bottom > r.top))
            Add(total, any, r);
        }
      }
      Flags(sys) &= static_cast<std::uint8_t>(~kHoldsMarks);
    }
    Flags(pageBlock) &= static_cast<std::uint8_t>(~kHoldsMarks);
  }
  m_markedBlockCount = 0;
  if (out) *out = total;
  return count;
}

// Answers 1 when the band meets a second system, or when it reaches beyond a single one at the
// left, top and bottom. The right edge is not compared: for a system from 100 to 500 across and
// 200 to 300 down, a band from (90, 190) to (150, 310) is enough.
int CScoreEditor::RectCoversSystems(int cursor, const Rect& r) {
  CursorPosition saved;
  const bool restore = StoSaveCursorPosition(GetStore(), cursor, saved) != 0;
  int hits = 0, answer = 0;
  for (int system = 0, n = GetSystemCount(cursor); system < n && !answer; ++system) {
    Rect s;
    if (!SeekSystem(cursor, system) || !GetSystemRect(cursor, &s) || !Intersects(s, r)) continue;
    if (++hits > 1 || (r.left < s.left && r.top < s.top && s.bottom < r.bottom)) answer = 1;
  }
  if (restore) StoRestoreCursorPosition(GetStore(), cursor, saved);
  return answer;
}

// `r` comes in as the band and goes out as the union of the systems marked, or as an empty
// rectangle if it met none. It is compared with each system on the way, so it may not be
// overwritten before the loop has ended.
int CScoreEditor::MarkSystemsInRect(int cursor, Rect& r) {
  CursorPosition saved;
  const bool restore = StoSaveCursorPosition(GetStore(), cursor, saved) != 0;
  m_markedBlockCount = 0;
  Rect total{};
  bool any = false;
  for (int system = 0, n = GetSystemCount(cursor); system < n; ++system) {
    Rect s;
    if (!SeekSystem(cursor, system) || !GetSystemRect(cursor, &s) || !Intersects(s, r)) continue;
    Flags(GetSystemBlock(cursor)) |= kMarkedWhole;
    Flags(GetPageBlock(cursor)) |= kHoldsMarks;
    ++m_markedBlockCount;
    Add(total, any, s);
  }
  r = total;
  if (restore) StoRestoreCursorPosition(GetStore(), cursor, saved);
  return 1;
}

// Marks the records touched by the band and replaces `r` with the area they cover. A `voiceFilter`
// of 4 accepts all voices. The result is one more than the number of records hit, so 1 means none.
int CScoreEditor::SelectRecordsInRect(int cursor, Rect& r, bool leaveSpanners, int voiceFilter) {
  constexpr int kAnyVoice = 4;
  CursorPosition saved;
  const bool restore = StoSaveCursorPosition(GetStore(), cursor, saved) != 0;
  m_markedBlockCount = 0;
  int count = 1;
  Rect total{};
  bool anyOnPage = false;
  // The walk ends after the first system with a hit, which keeps the selection within one system.
  for (int system = 0, n = GetSystemCount(cursor); system < n && m_markedBlockCount == 0; ++system) {
    if (!SeekSystem(cursor, system)) continue;
    bool anyInSystem = false;
    for (int s = 0, staves = GetStaffCount(cursor); s < staves; ++s) {
      std::uint8_t* block = SeekStaff(cursor, s) ? GetStaffBlock(cursor) : nullptr;
      if (!block) continue;
      Point origin;
      GetStaffOrigin(origin, cursor);
      // Records are stored relative to their staff, so the band is moved instead of every box:
      // with the staff at x 100, a band edge at 150 is compared as 50.
      Rect band = r;
      band.Offset(-origin.x, -origin.y);
      Flags(block) &= static_cast<std::uint8_t>(~kMarkedWhole);
      StaffRecordView staff(block);
      Rect staffUnion{};
      bool any = false;
      int lastChord = -1;
      for (int off = 0; off >= 0; off = staff.Next(off)) {
        std::uint8_t* rec = staff.At(off);
        // The staff's own frame records are no objects to select.
        if (!rec || !StoHasRect(rec) || StoTagIs(rec, kTagSbeg) || StoTagIs(rec, kTagSend) || StoTagIs(rec, kTagStdr))
          continue;
        const Rect16 box = Rect16::FromRecord(RecordSpan(rec));
        // Noted before the touch test, because a stem inside the band may belong to a chord whose
        // own box lies outside it. The chord record is marked through its stem further down, not
        // by being touched.
        if (StoTagIs(rec, kTagVrte)) lastChord = off;
        if (!Touches(box, band) || StoTagIs(rec, kTagBeam) || StoTagIs(rec, kTagVrte)) continue;
        bool mark = true;
        // A line mark or pedal line goes with its parts: a pedal line's
        // change points and the pieces continuing it.
        if (!leaveSpanners && (StoTagIs(rec, kTagPedd) || LineMarkCatalog().FindByTag(RecordTag::Of(rec), -1) >= 0)) {
          const std::vector<int> parts = StoSpanParts(GetStore(), cursor, off);
          // Index 0 is passed over here; the touched record itself gets its flag below along with
          // the others.
          for (std::size_t i = 1; i < parts.size(); ++i)
            if (std::uint8_t* part = staff.At(parts[i])) part[field::kFlags] |= field::kFlagSelected;
        }
        if (StoTagIs(rec, kTagStem)) {
          const int voice = rec[field::kStemVoice] & 0x3F;
          // The filter decides about the flag alone. The area, the staff's bit and both counts
          // take in a touched stem of any voice.
          mark = voiceFilter == kAnyVoice || voiceFilter == voice;
          if (mark && lastChord >= 0) staff.At(lastChord)[field::kFlags] |= field::kFlagSelected;
        }
        Add(staffUnion, any, ToRect(box));
        if (mark) rec[field::kFlags] |= field::kFlagSelected;
        Flags(block) |= kMarkedWhole;
        ++count;
        ++m_markedBlockCount;
      }
      // Has to wait until the staff is finished, since it judges tuplets by the final flags of
      // their stems.
      if (any) SyncTupletSelection(staff);
      if (any) {
        staffUnion.Offset(origin.x, origin.y);
        // `anyInSystem` starts out false for each system, so the first staff with a hit sets the
        // total afresh. This works because no further system is searched after a hit; if the loop
        // went on, the earlier area would be lost.
        Add(total, anyInSystem, staffUnion);
      }
    }
    if (anyInSystem) {
      Flags(GetSystemBlock(cursor)) |= kHoldsMarks;
      anyOnPage = true;
    }
  }
  if (anyOnPage) Flags(GetPageBlock(cursor)) |= kHoldsMarks;
  r = total;
  if (restore) StoRestoreCursorPosition(GetStore(), cursor, saved);
  return count;
}

int CScoreEditor::CountSelectedStems(int cursor) {
  StaffRecordView staff(GetStore(), cursor);
  int n = 0;
  for (int off = 0; off >= 0; off = staff.Next(off)) {
    std::uint8_t* r = staff.At(off);
    if (StoTagIs(r, kTagStem) && (r[field::kFlags] & field::kFlagSelected)) ++n;
  }
  return n;
}

// Looks for the first trill touching the rectangle, then rewrites the flag of each stem on the
// staff. Stems in the trill's voice that start within the rectangle are selected and the others
// let go, so without a trill all stems end up unselected. The result is 0 in either case.
int CScoreEditor::SelectStemsUnderTrill(int cursor, Rect r) {
  r.Normalize();
  StaffRecordView staff(GetStore(), cursor);
  Point origin;
  GetStaffOrigin(origin, cursor);
  constexpr int kAnyVoice = -1;
  bool found = false;
  int voice = kAnyVoice;
  for (int off = 0; off >= 0 && !found; off = staff.Next(off)) {
    const std::uint8_t* t = staff.At(off, pair_field::kSize);
    if (!t || !StoTagIs(t, kTagTril)) continue;
    Rect box = ToRect(Rect16::FromRecord(RecordSpan(t)));
    box.Offset(origin.x, origin.y);
    if (box.left > r.right || box.right < r.left || box.top > r.bottom || box.bottom < r.top) continue;
    found = true;
    // The sign matters: a stored 0xFFFF becomes -1, which equals kAnyVoice and lets stems of all
    // voices through.
    voice = static_cast<std::int16_t>(Get16(t, pair_field::kVoice));
  }
  for (int off = 0; off >= 0; off = staff.Next(off)) {
    std::uint8_t* s = staff.At(off, field::kStemSize);
    if (!s || !StoTagIs(s, kTagStem)) continue;
    const int left = Rect16::FromRecord(RecordSpan(s)).left + origin.x;
    // Compared with the rectangle's sides rather than the trill's box, and strictly, so a stem
    // starting exactly at the left side is not taken.
    const bool under = found && left > r.left && left < r.right && (voice == kAnyVoice || StemView(s).Voice() == voice);
    s[field::kFlags] = static_cast<std::uint8_t>(under ? s[field::kFlags] | field::kFlagSelected
                                                       : s[field::kFlags] & ~field::kFlagSelected);
  }
  return 0;
}

// Returns the selected measures of the cursor's page packed in one number, the last in the upper
// 16 bits and the first in the lower. Measures 3 to 5 give 0x00050003, and no selection gives 0.
std::uint32_t CScoreEditor::GetSelectedMeasureRange(int cursor) {
  CursorPosition saved;
  const bool restore = StoSaveCursorPosition(GetStore(), cursor, saved) != 0;
  CloseToLevel(cursor, kLevelPage);
  // Reversed limits: they stay in this order if nothing is selected, which the last line
  // recognises.
  int low = 0x7FFF, high = -1;
  for (int system = 0, n = GetSystemCount(cursor); system < n; ++system) {
    std::uint8_t* sys = SeekSystem(cursor, system) ? GetSystemBlock(cursor) : nullptr;
    if (!sys) continue;
    const bool whole = Flags(sys) & kMarkedWhole;
    for (int s = 0, staves = GetStaffCount(cursor); s < staves; ++s) {
      if (!SeekStaff(cursor, s)) continue;
      StaffRecordView staff(GetStore(), cursor);
      // Each staff counts as measure 1 until a barline long enough to hold a measure number is
      // met. The sign of that number is ignored.
      int measure = 1;
      for (int off = 0; off >= 0; off = staff.Next(off)) {
        std::uint8_t* r = staff.At(off);
        if (!r) continue;
        if (StoTagIs(r, kTagBarl) && RecordView(r).Length() >= static_cast<int>(barl_field::kMeasureNumber) + 2)
          measure = std::abs(RecordWord(RecordSpan(r), barl_field::kMeasureNumber));
        if (whole || (r[field::kFlags] & field::kFlagSelected))
          low = std::min(low, measure), high = std::max(high, measure);
      }
    }
    // In a system marked whole the last barline counts as well, and its number has already been
    // taken as the current measure. With barlines numbered 5, 6 and 7 `high` reaches 7, and this
    // brings it back to 6.
    if (whole) --high;
  }
  if (restore) StoRestoreCursorPosition(GetStore(), cursor, saved);
  return high >= low ? static_cast<std::uint32_t>(high) << 16 | static_cast<std::uint32_t>(low) : 0;
}

}  // namespace qv::notation
