// Tempo words (Lento to Prestissimo): their palette inserter and drawer.

#include "notation/clef_drawing.h"
#include "notation/clef_tables.h"
#include "notation/glyph_metrics.h"
#include "notation/palette_ids.h"
#include "notation/score_editor.h"
#include "notation/staff_access.h"
#include "platform/gdi/music_font_selector.h"
#include "score/store/record_fields.h"
#include "score/store/records.h"
#include "score/store/spanning.h"

namespace qv::notation {
namespace {

// Places, changes, deletes and draws tempo words, which are stored as records of the staff. The
// inserter works on cursor 0 and lets the edit mode choose one action, with delete tested first,
// then change, insert and shape editing. Each action sets the result only when it succeeds, and
// that result decides both whether the tempo graph is checked and how the edit is closed. The
// drawer maps the stored subtype to a word glyph through the same function the inserter uses for
// its height.
constexpr int kEditMarks = 512;
constexpr int kTempoSize = 22;
constexpr int kTempoSubtype = 16;
constexpr int kFirstTempoGlyph = 1000, kTempoWordCount = 8;
constexpr int kWordFont = 1;
// Results of the tempo-word inserter.
constexpr int kTempoNothing = 0, kTempoInserted = 1, kTempoChanged = 2;

// Subtypes outside the known words draw as the first word.
int TempoGlyph(int subtype) {
  // Subtypes count from 1 while glyphs count from 1000, so subtype 3 gives 1002.
  return subtype >= 1 && subtype <= kTempoWordCount ? kFirstTempoGlyph + subtype - 1 : kFirstTempoGlyph;
}

}  // namespace

int CScoreEditor::InsertTempoWordAt(int cursor, int paletteId, Point pagePoint) {
  Activate();
  ScoreStore* store = GetStore();
  // The steps below address cursor 0, so the caller's position has to be copied there first.
  if (cursor != 0) StoCopyCursor(store, cursor, 0);
  const int subtype = paletteId - palette::kTempoWordFirst + 1;
  Rect staff;
  StaffMetrics m;
  // The subtype is checked in every mode, so even deleting or reshaping needs a palette id from
  // the tempo range.
  if (subtype < 1 || subtype > kTempoWordCount || !GetStaffRect(0, &staff) || !LoadStaffMetrics(0, nullptr, m))
    return kTempoNothing;
  const std::uint32_t mode = Settings().editMode;
  const Point16 at{pagePoint.x, pagePoint.y};
  int result = kTempoNothing;
  BeginEdit(kEditMarks);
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
      // Centres the word vertically on the click, in staff coordinates: with a height of 40 and a
      // click 100 below the staff top, the box runs from 80 to 120. Its width starts at zero, with
      // left and right both at the click.
      const int x = pagePoint.x - staff.left, top = pagePoint.y - staff.top - h / 2;
      NotaSetRecordRect(r, {x, top, x, top + h});
      if (mode & kModeHiddenSymbols) SetObjectMark(0, off, 1);
      if (UpdateTempoWordRect(off) >= 0) result = kTempoInserted;
    }
  } else if ((mode & kModeEditShape) && m_grabbedRecord >= 0) {
    // Shape editing acts on the grabbed record, not on the clicked point, and the tag check makes
    // sure that record is a tempo word.
    const std::uint8_t* r = StaffRecordView(store, 0).At(m_grabbedRecord, kTempoSize);
    if (r && StoTagIs(r, kTagTemp) && InsertMarkRecord(0, m_grabbedRecord, -1, true) >= 0) result = kTempoChanged;
  }
  if (result != kTempoNothing) CheckTempoGraph();
  EndEdit(result != kTempoNothing);
  return result;
}

int CScoreEditor::DrawTempoWord(int cursor, gdi::DeviceContext& dc, int offset, const StaffMetrics& m) {
  DrawnRecord d;
  if (!NotaBeginRecordDraw(*this, cursor, dc, offset, m, kTagTemp, kTempoSize, d)) return 1;
  GlyphMetrics glyphs(&m);
  const ColorRef old = dc.SetTextColor(d.colour);
  {
    // The inner block ends the font selector before the old text colour is put back, so the two
    // are undone in reverse order.
    MusicFontSelector font(dc, kWordFont, m.deviceSpacing, d.colour, gdi::TRANSPARENT);
    glyphs.DrawGlyph(dc, d.box.left, d.box.top, TempoGlyph(d.record[kTempoSubtype]));
  }
  dc.SetTextColor(old);
  return 1;
}

}  // namespace qv::notation
