// Tempo words (Lento to Prestissimo): their palette inserter and drawer.

#include "notation/draw/clef_drawing.h"
#include "notation/draw/tempo_words.h"
#include "notation/edit/score_editor.h"
#include "notation/metrics/clef_tables.h"
#include "notation/metrics/glyph_metrics.h"
#include "notation/metrics/palette_ids.h"
#include "notation/metrics/staff_access.h"
#include "platform/gdi/music_font_selector.h"
#include "score/store/record_fields.h"
#include "score/store/records.h"
#include "score/store/spanning.h"

namespace qv::notation {
using namespace tempo_words;
// The mode bits are tested in a fixed order, delete, change, insert, then edit shape, so the first
// one found set decides. The checks that can refuse the call come before BeginEdit, so an early
// return leaves no edit open, and every path after it runs through EndEdit.
int CScoreEditor::InsertTempoWordAt(int cursor, int paletteId, Point pagePoint) {
  Activate();
  ScoreStore* store = GetStore();
  if (cursor != 0) StoCopyCursor(store, cursor, 0);
  // Subtypes count from 1: the first tempo id gives 1, and a result outside 1 to kTempoWordCount
  // is refused below.
  const int subtype = paletteId - palette::kTempoWordFirst + 1;
  Rect staff;
  StaffMetrics m;
  if (subtype < 1 || subtype > kTempoWordCount || !GetStaffRect(0, &staff) || !LoadStaffMetrics(0, nullptr, m))
    return kTempoNothing;
  const std::uint32_t mode = Settings().editMode;
  const Point16 at{pagePoint.x, pagePoint.y};
  int result = kTempoNothing;
  BeginEdit(kEditStaff);
  if (mode & kModeDeleteGroup) {
    // A miss changes nothing and must not be reported as a change.
    if (StoDeleteTempoMarkAt(store, at) >= 0) result = kTempoChanged;
  } else if (mode & kModeChange) {
    const int off = StoSetTempoMarkAt(store, at, subtype);
    if (off >= 0 && UpdateTempoWordRect(off) >= 0) result = kTempoChanged;
  } else if (mode & kModeInsert) {
    const int off = StoInsertTempoMark(store, at, subtype);
    std::uint8_t* r = off >= 0 ? StaffRecordView(store, 0).At(off, kTempoSize) : nullptr;
    if (r && StoTagIs(r, kTagTemp)) {
      const int h = GlyphMetrics(&m).GetGlyphHeight(TempoGlyph(subtype), 0);
      // The box is relative to the staff and centred on the click: a click at y 200, a staff top
      // of 150 and an h of 20 give a top of 40. Left and right are both x, so it has no width
      // before UpdateTempoWordRect runs.
      const int x = pagePoint.x - staff.left, top = pagePoint.y - staff.top - h / 2;
      NotaSetRecordRect(r, {x, top, x, top + h});
      if (mode & kModeHiddenSymbols) SetObjectMark(0, off, 1);
      if (UpdateTempoWordRect(off) >= 0) result = kTempoInserted;
    }
  } else if ((mode & kModeEditShape) && m_grabbedRecord >= 0) {
    const std::uint8_t* r = StaffRecordView(store, 0).At(m_grabbedRecord, kTempoSize);
    if (r && StoTagIs(r, kTagTemp) && InsertMarkRecord(0, m_grabbedRecord, -1, true) >= 0) result = kTempoChanged;
  }
  // Runs before EndEdit, while the edit is still open.
  if (result != kTempoNothing) CheckTempoGraph();
  EndEdit(result != kTempoNothing);
  return result;
}

}  // namespace qv::notation
