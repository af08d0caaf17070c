// Dynamic marks and hairpins: their palette inserters and drawers.

#include <algorithm>

#include "notation/draw/clef_drawing.h"
#include "notation/draw/dynamic_marks.h"
#include "notation/edit/bounded_records.h"
#include "notation/edit/score_editor.h"
#include "notation/metrics/clef_tables.h"
#include "notation/metrics/glyph_metrics.h"
#include "notation/metrics/palette_ids.h"
#include "notation/metrics/staff_access.h"
#include "platform/gdi/music_font_selector.h"
#include "score/objects/symbol_catalog.h"
#include "score/objects/voice_handles.h"
#include "score/store/record_fields.h"
#include "score/store/records.h"
#include "score/store/spanning.h"
#include "score/store/store_services.h"

namespace qv::notation {
using namespace dynamic_marks;
namespace {

// Copies the record's 16-bit box without shifting it. InsertDynamicAt adds staff.left to its left
// edge before comparing it with a page x.
Rect BoxOf(const std::uint8_t* r) {
  const Rect16 b = Rect16::FromRecord(RecordSpan(r));
  return {b.left, b.top, b.right, b.bottom};
}

// The id is cut to 16 bits for the search. A negative index becomes null, so the caller has just a
// pointer to test.
const SymbolGroupEntry* EntryById(const CSymbolCatalog& catalog, int paletteId) {
  const int index = catalog.FindById(static_cast<std::uint16_t>(paletteId));
  return index >= 0 ? catalog.GetEntry(index) : nullptr;
}

}  // namespace

int CScoreEditor::InsertDynamicAt(int cursor, int paletteId, Point pagePoint) {
  Activate();
  ScoreStore* store = GetStore();
  // Everything below works on cursor 0, so the place of another cursor is copied there first.
  if (cursor != 0) StoCopyCursor(store, cursor, 0);
  const SymbolGroupEntry* entry = EntryById(DynamicMarkCatalog(), paletteId);
  Rect staff;
  StaffMetrics m;
  // These failures return before BeginEdit, so no edit is left open without its EndEdit.
  if (!entry || !GetStaffRect(0, &staff) || !LoadStaffMetrics(0, nullptr, m)) return kDynNothing;
  const std::uint32_t mode = Settings().editMode;
  int result = kDynNothing;
  BeginEdit(kEditStaff);
  const Point16 at{pagePoint.x, pagePoint.y};
  // The mode bits are tested in a fixed order (delete, insert, change, edit shape), so when two
  // are set the earlier one wins.
  if (mode & kModeDeleteGroup) {
    if (StoDeleteDynamicMarkAt(store, at) >= 0) result = kDynDeleted;
  } else if (mode & kModeInsert) {
    Point p = pagePoint;
    bool placed = true;
    if (entry->subtype == kSforzato || entry->subtype == kSforzando) {
      // An accent of a note: refused away from a stem, else set left of its chord.
      CStemHandle stems(this, 0, 0);
      const int stem = stems.FindAt(p.x, p.y);
      const StaffRecordView view(store, 0);
      // A voice of -1 can mean no stem or a stem without a voice; the branches below tell them
      // apart by testing stem first.
      const int voice = stem >= 0 ? NotaVoiceOfStem(view, stem) : -1;
      // With a voice, the mark goes one page unit left of its box or one left of the press,
      // whichever is further left. With staff.left 100, box left 40, pageUnit 4 and a press at
      // 150, x becomes min(136, 149) = 136.
      if (stem < 0) placed = false;
      else if (voice >= 0) p.x = std::min(staff.left + BoxOf(view.At(voice)).left - m.pageUnit, p.x - 1);
      else p.x -= 3 * m.pageSpacing / 2;
    }
    const int off = placed ? StoInsertDynamicMark(store, Point16{p.x, p.y}, entry->subtype) : -1;
    std::uint8_t* r = off >= 0 ? StaffRecordView(store, 0).At(off, kDynamicSize) : nullptr;
    if (r && StoTagIs(r, kTagDyns)) {
      const GlyphMetrics glyphs(&m);
      const int w = glyphs.GetGlyphWidth(entry->glyph, 0), h = glyphs.GetGlyphHeight(entry->glyph, 0);
      const int x = p.x - staff.left, y = p.y - staff.top;
      // Centres the glyph on the point. The right edge is counted from the left one, so an odd
      // width survives the halving: w = 9 at x = 50 gives 46 to 55.
      NotaSetRecordRect(r, {x - w / 2, y - h / 2, x - w / 2 + w, y - h / 2 + h});
      if (mode & kModeHiddenSymbols) SetObjectMark(0, off, 1);
      UpdateDynamicRect(off);
      result = kDynInserted;
    }
  } else if (mode & kModeChange) {
    const int off = StoSetDynamicMarkAt(store, at, entry->subtype);
    if (off >= 0 && UpdateDynamicRect(off) >= 0) result = kDynInserted;
  } else if ((mode & kModeEditShape) && m_grabbedRecord >= 0) {
    // The grabbed record may be of another type; it is refiled only if its tag is that of a
    // dynamic.
    const std::uint8_t* r = StaffRecordView(store, 0).At(m_grabbedRecord, kDynamicSize);
    if (r && StoTagIs(r, kTagDyns) && InsertMarkRecord(0, m_grabbedRecord, -1, true) >= 0) result = kDynMoved;
  }
  // The levels the mark sets show in the graphical controllers.
  if (result != kDynNothing) NotifyControllerPosition(0, false);
  EndEdit(result != kDynNothing);
  return result;
}

}  // namespace qv::notation
