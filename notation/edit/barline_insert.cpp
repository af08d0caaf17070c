// The palette inserters of barlines, alternative endings and repeat words.

#include <algorithm>

#include "notation/edit/bounded_records.h"
#include "notation/edit/score_editor.h"
#include "notation/metrics/clef_tables.h"
#include "notation/metrics/glyph_metrics.h"
#include "notation/metrics/staff_access.h"
#include "score/objects/score_access.h"
#include "score/objects/symbol_catalog.h"
#include "score/store/measures.h"
#include "score/store/record_fields.h"
#include "score/store/records.h"
#include "score/store/spanning.h"

namespace qv::notation {
namespace {

constexpr int kStoreTypeBarline = 1;
// Zero is kept for "no edit": the inserters hand EndEdit the test result != kResultNothing, so a
// branch that altered the store must return one of the other codes.
constexpr int kResultNothing = 0, kResultDeleted = 2, kResultInserted = 3, kResultChanged = 4;
// Bounds the lifting of a repeat word, since a lift can bring it over another record and call for
// a further one.
constexpr int kMaxCollisionMoves = 5;
// The system index in FindEndingBarlineAt's result.
constexpr int kSystemShift = 16;

Rect BoxOf(const std::uint8_t* r) {
  const Rect16 b = Rect16::FromRecord(RecordSpan(r));
  return {b.left, b.top, b.right, b.bottom};
}

// The barline of the open staff under the point, tried at the point's height
// and at the staff's middle.
int BarlineAt(CScoreEditor& e, Point pagePoint, const Rect& staff) {
  const int x = pagePoint.x - staff.left;
  // The point's own height is tried first; the middle of the staff then catches a click above or
  // below the barline at the same x.
  for (int y : {pagePoint.y - staff.top, (staff.bottom - staff.top) / 2}) {
    const int at = StoFindRecordOfTypeAtPoint(e.GetStore(), 0, Point16{x, y}, kStoreTypeBarline);
    if (at >= 0 && StaffRecordView(e.GetStore(), 0).At(at, barl_field::kSize)) return at;
  }
  return -1;
}

// The barline of the cursor's open staff with the link id, -1 when none.
int LinkedBarline(ScoreStore* store, int cursor, int id) {
  // Walks the records from offset 0 until Next gives a negative offset and returns the first
  // match. The size passed to At keeps the link id from being read out of a record too short to be
  // a barline.
  const StaffRecordView view(store, cursor);
  for (int off = 0; off >= 0; off = view.Next(off)) {
    const std::uint8_t* r = view.At(off, barl_field::kSize);
    if (r && StoTagIs(r, kTagBarl) && Get16(r, barl_field::kLinkId) == id) return off;
  }
  return -1;
}

}  // namespace

// Files the dragged barline and its copies in the system's other staves in the order their x now
// calls for. The copies are matched by link id and handled first, through a scratch cursor; the
// grabbed barline comes last because m_grabbedRecord must still point at it while the other staves
// may need its box put back.
int CScoreEditor::RefileGrabbedBarline() {
  constexpr int kScratch = 3;
  ScoreStore* store = GetStore();
  const std::uint8_t* grabbed =
      m_grabbedRecord >= 0 ? StaffRecordView(store, 0).At(m_grabbedRecord, barl_field::kSize) : nullptr;
  if (!grabbed || !StoTagIs(grabbed, kTagBarl)) return kResultNothing;
  // Taken before records move: afterwards the id is the one means of finding the barline again.
  const int id = Get16(grabbed, barl_field::kLinkId);
  const int own = GetStaffIndex(0);
  // Each staff's copy goes to the place its new x calls for; a staff that
  // lacks one puts the grabbed barline back where the drag began.
  {
    CCursorGuard keep(this, kScratch, true);
    for (int s = 0, n = GetStaffCount(0); s < n; ++s) {
      if (s == own || !StoCopyCursor(store, 0, kScratch) || !SeekStaff(kScratch, s)) continue;
      const int copy = LinkedBarline(store, kScratch, id);
      if (copy < 0) {
        if (std::uint8_t* g = StaffRecordView(store, 0).At(m_grabbedRecord, barl_field::kSize))
          PutRect(g, record_field::kBox, m_grabbedBox);
        continue;
      }
      InsertMarkRecord(kScratch, copy, -1, false);
    }
  }
  InsertMarkRecord(0, m_grabbedRecord, -1, false);
  // The old offset went stale when the record was filed anew. If the id is not found this becomes
  // -1, which the check at the top treats as nothing grabbed.
  m_grabbedRecord = LinkedBarline(store, 0, id);
  // Measures are numbered once all staves have their barlines in the new order, and the
  // performance data, when there is a link, is updated after that.
  StoRenumberMeasures(store, GetSectionIndex(0));
  if (PerformanceLink* link = StoPerformanceLink())
    for (int s = 0, n = GetStaffCount(0); s < n; ++s)
      link->UpdateMidiForStaff(store, GetSectionIndex(0), GetPageIndex(0), GetSystemIndex(0), s);
  return kResultChanged;
}

// Works on cursor 0, whatever cursor the caller names, and takes the first matching mode in the
// order delete, change, insert, edit shape. No branch returns early, so the BeginEdit is matched
// by the EndEdit at the end.
int CScoreEditor::InsertBarlineAt(int cursor, int paletteId, Point pagePoint) {
  Activate();
  ScoreStore* store = GetStore();
  if (cursor != 0) StoCopyCursor(store, cursor, 0);
  const int kind = NotaPaletteCode(kBarlinePalette, paletteId).code;
  const std::uint32_t mode = Settings().editMode;
  // Measure numbers change beyond the system when barlines come or go.
  BeginEdit((mode & (kModeInsert | kModeDeleteGroup)) ? kEditWholeStore : kEditSystem);
  const Point16 at{pagePoint.x, pagePoint.y};
  int result = kResultNothing;
  if (mode & kModeDeleteGroup) {
    // A negative offset means that no barline was deleted. Ending numbers are stored in barlines,
    // so the endings are renumbered after one has gone.
    if (StoDeleteSystemBarline(store, at) >= 0) {
      RenumberEndings();
      CheckTempoGraph();
      result = kResultChanged;
    }
  } else if (mode & kModeChange) {
    // Changing the kind leaves the number of barlines as it was, so the tempo graph is not checked
    // here as it is after an insertion or deletion.
    const int off = StoSetSystemBarlineKind(store, at, kind);
    if (off >= 0) {
      LayoutBarline(off);
      RenumberEndings();
      result = kResultChanged;
    }
  } else if (mode & kModeInsert) {
    const int off = StoInsertSystemBarline(store, at, kind);
    // The new record is fetched again by offset and its tag checked before it is marked or laid
    // out.
    const std::uint8_t* r = off >= 0 ? StaffRecordView(store, 0).At(off, barl_field::kSize) : nullptr;
    if (r && StoTagIs(r, kTagBarl)) {
      if (mode & kModeHiddenSymbols) SetObjectMark(0, off, 1);
      LayoutBarline(off);
      RenumberEndings();
      CheckTempoGraph();
      result = kResultChanged;
    }
  } else if (mode & kModeEditShape) {
    result = RefileGrabbedBarline();
  }
  EndEdit(result != kResultNothing);
  return result;
}

// Sets or clears the start or end bits of an ending in the barline found for the point. The
// bracket band is searched before the open staff, and an edit is begun once a barline is certain.
// The prompts are optional: one that is not set is skipped, and the insertion goes on without it.
int CScoreEditor::InsertEndingAt(int cursor, int paletteId, Point pagePoint, const EndingPrompts& prompts) {
  Activate();
  ScoreStore* store = GetStore();
  if (cursor != 0) StoCopyCursor(store, cursor, 0);
  const std::uint8_t value = paletteId == kEndingEndPalette ? kEndingEndMask : kEndingStartMask;
  const std::uint32_t mode = Settings().editMode;
  Rect staff;
  int off = -1;
  // A click in an ending's bracket band finds its barline, in whichever
  // system of the page it stands.
  if (const std::uint32_t found = FindEndingBarlineAt(pagePoint.x, pagePoint.y)) {
    CloseToLevel(0, kLevelPage);
    // The upper half of the result is the system and the lower 16 bits the barline's offset in
    // staff 0: 0x00020030 opens system 2 and takes offset 48.
    if (SeekSystem(0, static_cast<int>(found >> kSystemShift)) && SeekStaff(0, 0) && GetStaffRect(0, &staff))
      off = static_cast<int>(found & 0xFFFF);
  }
  if (off < 0) {
    if (!GetStaffRect(0, &staff)) return kResultNothing;
    off = BarlineAt(*this, pagePoint, staff);
  }
  std::uint8_t* r = off >= 0 ? StaffRecordView(store, 0).At(off, barl_field::kSize) : nullptr;
  if (!r) return kResultNothing;
  // What is needed from the record is copied out here, before the edit changes the store.
  const int id = Get16(r, barl_field::kMeasureX);
  const std::uint8_t flags = r[barl_field::kPlayNibbles];
  // A stored count of 0 is read as one pass.
  int count = std::max<int>(r[barl_field::kPlayKind], 1);
  const bool hadStart = flags & kEndingStartMask;
  const int right = GetS16(r, record_field::kBoxRight);

  BeginEdit(kEditSystem);
  int result = kResultNothing;
  if (mode & (kModeInsert | kModeChange)) {
    const bool start = value == kEndingStartMask;
    bool go = true;
    // A start needs at least the staff's height of room to the right of its barline. In a staff
    // 1000 wide and 80 high, a barline whose box ends at 930 leaves 70 and is refused; one ending
    // at 920 leaves 80 and is accepted.
    if (start && (staff.right - staff.left) - right < staff.bottom - staff.top) {
      // An ending cannot start where the system ends.
      if (prompts.lastBarlineNotice) prompts.lastBarlineNotice();
      go = false;
    }
    // Asked for a start that has room, and not for an end. A declined prompt leaves the result at
    // kResultNothing, so the edit ends without a change.
    if (go && start && prompts.askRepeats) go = prompts.askRepeats(count);
    if (go) {
      count = std::clamp(count, 1, kMaxEndingPasses);
      // Numbers already given stay until the renumbering replaces them.
      const int kept = start && hadStart ? flags : flags | value;
      SetEndingNumbers(id, kept, start ? count : 0);
      RenumberEndings();
      LayoutBarline(off);
      result = kResultChanged;
      // The palette moves on to the counterpart, so that after placing a start the next click
      // places the end. A barline that already had a start leaves the palette alone.
      if (!hadStart && prompts.selectSymbol) prompts.selectSymbol(start ? kEndingEndPalette : kEndingStartPalette);
    }
  } else if (mode & kModeDeleteGroup) {
    // Clears the bits of the palette's own symbol, so a barline that ends one ending and starts
    // the next keeps the other half.
    SetEndingNumbers(id, flags & ~value, 0);
    RenumberEndings();
    result = kResultChanged;
  }
  EndEdit(result != kResultNothing);
  return result;
}

int CScoreEditor::InsertRepeatWordAt(int cursor, int paletteId, Point pagePoint) {
  Activate();
  ScoreStore* store = GetStore();
  if (cursor != 0) StoCopyCursor(store, cursor, 0);
  const CSymbolCatalog& catalog = RepeatWordCatalog();
  // An id that the catalog lacks falls back to its first entry.
  const SymbolGroupEntry* entry =
      catalog.GetEntry(std::max(catalog.FindById(static_cast<std::uint16_t>(paletteId)), 0));
  Rect staff;
  StaffMetrics m;
  if (!entry || !GetStaffRect(0, &staff) || !LoadStaffMetrics(0, nullptr, m)) return kResultNothing;
  const GlyphMetrics glyphs(&m);
  const int w = glyphs.GetGlyphWidth(entry->glyph, 0), h = glyphs.GetGlyphHeight(entry->glyph, 0);
  const std::uint32_t mode = Settings().editMode;
  BeginEdit(kEditStaff);
  const Point16 at{pagePoint.x, pagePoint.y};
  int result = kResultNothing;
  auto place = [&](int off, int x, int y) {
    std::uint8_t* r = StaffRecordView(store, 0).At(off, mark_field::kSize);
    // The right and bottom edges are built from the left and top so that odd sizes survive the
    // halving: a width of 7 centred on 20 runs from 17 to 24.
    if (r) NotaSetRecordRect(r, {x - w / 2, y - h / 2, x - w / 2 + w, y - h / 2 + h});
  };
  if (mode & kModeDeleteGroup) {
    result = StoDeleteRepeatWordAt(store, at) >= 0 ? kResultDeleted : kResultNothing;
  } else if (mode & kModeChange) {
    const int off = StoSetRepeatWordAt(store, at, entry->subtype);
    if (const std::uint8_t* r = off >= 0 ? StaffRecordView(store, 0).At(off, mark_field::kSize) : nullptr) {
      // The new word may differ in size from the old, so its box is rebuilt around the old centre.
      const Rect b = BoxOf(r);
      place(off, (b.left + b.right) / 2, (b.top + b.bottom) / 2);
      result = kResultInserted;
    }
  } else if (mode & kModeInsert) {
    int x = pagePoint.x - staff.left;
    const int y = pagePoint.y - staff.top;
    // A repeat of the last measure is centred wherever it is clicked; the other words are centred
    // only in the top staff and when the click hits a barline. Otherwise the word stays at the
    // clicked x.
    if (entry->subtype == kRepeatLastMeasure || (GetStaffIndex(0) == 0 && BarlineAt(*this, pagePoint, staff) >= 0)) {
      // Centred in its measure.
      int left = 0, right = staff.right - staff.left;
      StaffRecordView view(store, 0);
      for (int off = 0; off >= 0; off = view.Next(off)) {
        const std::uint8_t* r = view.At(off);
        if (!r || !StoTagIs(r, kTagBarl)) continue;
        const Rect b = BoxOf(r);
        const int centre = (b.left + b.right) / 2;
        // The last barline before x gives the left edge, which relies on barlines running left to
        // right; the staff's ends serve where there is none. With barlines centred at 100 and 300,
        // a click at 180 puts the word at 200. A centre equal to x counts as the right edge.
        if (centre < x) left = centre;
        else if (centre < right) right = centre;
      }
      x = (left + right) / 2;
    }
    // The store takes a page point, so the staff's left edge is added back to the possibly centred
    // x.
    const int off = StoInsertRepeatWord(store, Point16{staff.left + x, pagePoint.y}, entry->subtype);
    std::uint8_t* r = off >= 0 ? StaffRecordView(store, 0).At(off, mark_field::kSize) : nullptr;
    if (r && StoTagIs(r, kTagRepe)) {
      place(off, x, y);
      if (mode & kModeHiddenSymbols) SetObjectMark(0, off, 1);
      // Lifted clear of what lies under its centre, a few steps at most.
      for (int moves = 0; moves < kMaxCollisionMoves; ++moves) {
        r = StaffRecordView(store, 0).At(off, mark_field::kSize);
        const Rect own = BoxOf(r);
        const Point centre{(own.left + own.right) / 2, (own.top + own.bottom) / 2};
        // The first record whose box covers the centre sets the lift, which brings the word's
        // bottom to that record's top. A word from 40 to 60 over a record from 45 to 70 is lifted
        // by 15 and then spans 25 to 45.
        int lift = 0;
        StaffRecordView view(store, 0);
        for (int o = 0; o >= 0 && !lift; o = view.Next(o)) {
          const std::uint8_t* other = view.At(o);
          if (o == off || !other || !StoHasRect(other) || StoTagIs(other, kTagBarl) || StoTagIs(other, kTagSbeg))
            continue;
          const Rect b = BoxOf(other);
          if (b.right > b.left && b.left <= centre.x && centre.x < b.right && b.top <= centre.y && centre.y < b.bottom)
            lift = own.bottom - b.top;
        }
        // Nothing lies under the centre any more, so the word has found its place.
        if (lift <= 0) break;
        place(off, centre.x, centre.y - lift);
      }
      result = kResultInserted;
    }
  } else if ((mode & kModeEditShape) && m_grabbedRecord >= 0) {
    // A dragged word takes the place its new x calls for.
    const std::uint8_t* r = StaffRecordView(store, 0).At(m_grabbedRecord, mark_field::kSize);
    if (r && StoTagIs(r, kTagRepe) && InsertMarkRecord(0, m_grabbedRecord, -1, true) >= 0) result = kResultDeleted;
  }
  EndEdit(result != kResultNothing);
  return result;
}

}  // namespace qv::notation
