// Free texts of a staff: "text" records whose string lives in the staff's
// string pool in the line format and whose font comes from a text style.
// Their boxes are measured in page units, they are drawn (with the look of
// an in-place edit), and the Text tool places, edits and deletes them.

#include <algorithm>
#include <cstdlib>
#include <string>

#include "notation/draw/text_record_fields.h"
#include "notation/edit/palette_dispatch.h"
#include "notation/edit/score_editor.h"
#include "notation/layout/formatted_text.h"
#include "notation/metrics/palette_ids.h"
#include "notation/metrics/palette_set.h"
#include "notation/metrics/staff_access.h"
#include "platform/core/byte_order.h"
#include "platform/gdi/painter_dc.h"
#include "score/objects/score_access.h"
#include "score/objects/typed_handles.h"
#include "score/objects/voice_handles.h"
#include "score/store/cursors.h"
#include "score/store/store_services.h"
#include "score/store/walkers.h"

namespace qv::notation {
using namespace text_record_fields;

namespace {

// A new text: one empty line, left-aligned when the document asks it.
std::string NewTextLine(bool alignLeft) {
  return std::string{kLineMarker, static_cast<char>(kEndPlain | (alignLeft ? kLeftAligned : 0))};
}

// Page units reach the measuring context one to one: its pixels are page units.
class PageMeasure {
 public:
  PageMeasure() : m_dc(1, 1) {}
  gdi::DeviceContext& dc() { return m_dc; }

 private:
  gdi::MemoryDC m_dc;
};

}  // namespace

int CScoreEditor::MeasureTextObject(int cursor, int offset, unsigned requests) {
  if (offset < 0) return -1;
  CTextHandle handle(this, cursor, offset);
  StaffRecordView view(GetStore(), cursor);
  const std::uint8_t* r = view.At(offset, kTextRecordSize);
  if (!r || !StoTagIs(r, kTagText)) return -1;
  CTextStyleTable& styles = GetTextStyles();
  const int styleIndex = handle.GetStyle(true);
  if (styleIndex < 0 || styleIndex >= styles.GetSize()) return -1;

  const bool edited = m_textEdit.IsActive() && !m_textEdit.lyricMode && m_textEdit.recordOffset == offset &&
                      m_textEdit.position == GetPackedPosition(cursor);
  if (edited) {
    const std::string& text = m_textEdit.Text().Text();
    handle.SetText(text.empty() ? nullptr : text.c_str());
  }
  const char* stored = handle.GetText();
  const std::string line = ShownLine(stored ? stored : "");

  PageMeasure measure;
  gdi::DeviceContext& dc = measure.dc();
  TextStyle& style = styles[styleIndex];
  gdi::LogFont font;
  ScaleLogFont(font, StyleFont(style), cursor, dc, nullptr);
  dc.SelectFont(font);

  std::uint8_t* rec = view.At(offset, kTextRecordSize);
  Rect16 box = Rect16::FromRecord({rec, kTextRecordSize});
  const Rect16 old = box;
  // The word after the string number is the text's style, not a request:
  // it is left as it is.
  if (requests & kMeasureFitWidth) {
    const gdi::TextMetrics tm = dc.GetTextMetrics();
    box.bottom = static_cast<std::int16_t>(old.top + tm.descent);
    box.top = static_cast<std::int16_t>(old.top - tm.ascent);
    const std::string_view name = TextStyleName(style);
    if (name.size() > kFitNameChar && name[kFitNameChar] == ' ') {
      const int target = box.right - box.left;
      const auto widthOf = [&](int w) {
        gdi::LogFont f = font;
        f.width = w;
        dc.SelectFont(f);
        return NotaStoredTextExtent(dc, line).cx - target;
      };
      // Start from the font's natural width; each step moves it by one and
      // stops where the difference changes sign. Bounded: a step that does
      // not change the measured width would otherwise loop forever.
      int width = font.width > 0 ? font.width : std::max(1, dc.GetTextMetrics().aveCharWidth);
      int d = widthOf(width);
      for (int step = 0; step < kMaxFitSteps && d != 0; ++step) {
        const int next = std::max(1, width + (d > 0 ? -1 : 1));
        if (next == width) break;
        const int d2 = widthOf(next);
        if (std::abs(d2) <= std::abs(d)) width = next;
        if (static_cast<long long>(d) * d2 <= 0 || std::abs(d2) > std::abs(d)) break;
        d = d2;
      }
      if (width != static_cast<std::int32_t>(GetU32LE(style.data() + text_style::kWidth))) {
        PutU32LE(style.data() + text_style::kWidth, static_cast<std::uint32_t>(width));
      }
      ScaleLogFont(font, StyleFont(style), cursor, dc, nullptr);
      dc.SelectFont(font);
    }
  }
  const gdi::Size size = NotaStoredTextExtent(dc, line);
  rec = view.At(offset, kTextRecordSize);
  if (!rec) return -1;
  box.right = static_cast<std::int16_t>(box.left + size.cx + 1);
  if (requests & kMeasureKeepBottom) {
    box.top = static_cast<std::int16_t>(box.bottom - size.cy - 1);
  } else {
    box.bottom = static_cast<std::int16_t>(box.top + size.cy + 1);
  }
  PutRect(rec, 8, box);

  if (edited) {
    Rect staff{};
    GetStaffRect(cursor, &staff);
    // The old text's slanted last letter may reach past its measured end:
    // a tenth of its width more is repainted.
    const int oldRight = old.right + (old.right - old.left) / 10;
    const Rect both{std::min(old.left, box.left), std::min(old.top, box.top), std::max(oldRight, int{box.right}),
                    std::max(old.bottom, box.bottom)};
    m_textEdit.repaint = {both.left + staff.left, both.top + staff.top, both.right + staff.left,
                          both.bottom + staff.top};
    m_textEdit.rect = {box.left + staff.left, box.top + staff.top, box.right + staff.left, box.bottom + staff.top};
    m_textEdit.lineOrigin = {};
  }
  return offset;
}

int CScoreEditor::MeasureAllTexts() {
  Activate();
  constexpr int kWalk = 3;
  ScoreStore* store = GetStore();
  CursorPosition saved;
  const bool restore = StoSaveCursorPosition(store, kWalk, saved) != 0;
  int measured = 0;
  StoForEachStaff(store, kWalk, [&](const StoPlace&) {
    StaffRecordView view(store, kWalk);
    for (int off = 0; off >= 0; off = view.Next(off))
      if (StoTagIs(view.At(off), kTagText) && MeasureTextObject(kWalk, off) >= 0) ++measured;
  });
  if (restore) StoRestoreCursorPosition(store, kWalk, saved);
  return measured;
}

namespace {

// The caret of the edited text or syllable to its pending click, measured
// in the edited text's font: page units for a text record, the mapping's
// device units for a syllable. True when the caret moved.
bool PlaceCaretInText(CScoreEditor& e, const ScaleFactor* mapping) {
  CScoreTextEdit& edit = e.m_textEdit;
  const int offset = edit.recordOffset;
  CTextStyleTable& styles = e.GetTextStyles();
  int styleIndex = -1;
  if (edit.lyricMode) {
    const CVrteHandle handle(&e, 0, offset);
    styleIndex = handle.GetTextStyle() > 0 ? handle.GetTextStyle() : kLyricTextStyle;
  } else {
    styleIndex = CTextHandle(&e, 0, offset).GetStyle(true);
  }
  if (styleIndex < 0 || styleIndex >= styles.GetSize()) return false;
  if (!edit.lyricMode) mapping = nullptr;
  PageMeasure measure;
  gdi::LogFont font;
  measure.dc().SelectFont(e.ScaleLogFont(font, StyleFont(styles[styleIndex]), 0, measure.dc(), mapping));
  return edit.PlaceCaretAtPoint([&](std::string_view s) { return NotaStoredTextExtent(measure.dc(), s); },
                                mapping ? mapping->Multiplier() : 1, mapping ? mapping->Divisor() : 1);
}

// Opens the text record for in-place editing with the caret at the click.
void StartTextRecordEdit(CScoreEditor& e, int offset, Point click) {
  CTextHandle handle(&e, 0, offset);
  const char* text = handle.GetText();
  e.m_textEdit.StartEditing(offset, e.GetPackedPosition(0), text ? std::optional<std::string_view>(text) : std::nullopt,
                            false);
  e.m_textEdit.newRecord = false;
  e.MeasureTextObject(0, offset);
  e.m_textEdit.MoveCaretTo(click.x, click.y, true, false);
  PlaceCaretInText(e, nullptr);
}

}  // namespace

int CScoreEditor::InsertText(int /*paletteId*/, const Rect& rect, const ScaleFactor* /*mapping*/) {
  EndTextEdit(0);
  m_textEdit.lyricMode = false;
  SymbolPaletteSet& palettes = NotaPalettes();
  const std::uint32_t mode = palettes.Mode() & edit_mode::kModeMask;
  const Point click{rect.left, rect.top};
  CTextHandle handle(this, 0, -1);
  switch (mode) {
    case edit_mode::kChange: {
      const Point16 p = handle.ToStaffPoint(click.x, click.y);
      const int offset = handle.FindAt(p.x, p.y, kTagText);
      if (offset >= 0) {
        BeginEdit(kEditStaff);
        StartTextRecordEdit(*this, offset, click);
      } else if (m_savedEditMode & edit_mode::kInsert) {
        palettes.SetFlagBits(edit_mode::kModeMask, edit_mode::kInsert);
        m_savedEditMode = 0;
      }
      return kToolActed;
    }
    case edit_mode::kInsert: {
      BeginEdit(kEditStaff);
      const Rect grown{rect.left - 1, rect.top - 1, rect.left + 1, rect.top + 1};
      int offset = handle.Insert(grown, NewTextLine(Settings().alignLyricsLeft));
      if (offset < 0) {
        EndEdit(false);
        return kToolNothing;
      }
      // Among the staff's records by its x.
      const int place = InsertMarkRecord(0, offset, -1, false);
      if (place > 0) offset = place > offset ? place - kTextRecordSize : place;
      if (palettes.Mode() & edit_mode::kHiddenSymbols) SetObjectMark(0, offset, 1);
      m_savedEditMode = static_cast<std::int32_t>(mode);
      palettes.SetFlagBits(edit_mode::kInsert | edit_mode::kChange, edit_mode::kChange);
      palettes.RefreshCursor(false);
      CTextHandle(this, 0, offset).SetStyle(kFreeTextStyle);
      StartTextRecordEdit(*this, offset, click);
      m_textEdit.newRecord = true;
      if (PerformanceLink* link = StoPerformanceLink()) link->UpdateMidiAtPosition(GetStore(), 0, offset);
      return kToolActed;
    }
    case edit_mode::kDeleteGroup: {
      BeginEdit(kEditStaff);
      const int removed = handle.DeleteAt(click.x, click.y);
      if (removed > 0)
        if (PerformanceLink* link = StoPerformanceLink())
          link->UpdateMidiForStaff(GetStore(), GetSectionIndex(0), GetPageIndex(0), GetSystemIndex(0),
                                   GetStaffIndex(0));
      EndEdit(removed > 0);
      return removed > 0 ? kToolActed : kToolNothing;
    }
    case edit_mode::kEditShape: {
      BeginEdit(kEditStaff);
      const bool placed = m_grabbedRecord != kNoGrabbedRecord && InsertMarkRecord(0, m_grabbedRecord, -1, true) >= 0;
      EndEdit(placed);
      return placed ? kToolActed : kToolNothing;
    }
    default:
      return kToolNothing;
  }
}

int CScoreEditor::TextEditChar(char32_t typed) {
  if (!m_textEdit.IsActive()) return 0;
  // A character the score's encoding lacks is refused, never stored as another.
  const std::optional<unsigned char> byte = NotaStoredChar(typed);
  if (!byte) return 0;
  const unsigned character = *byte;
  const int cursor = 0;
  // A staff gone since: the edit ends, nothing is typed elsewhere.
  if (!OpenTextEditStaff(cursor)) return EndTextEdit(cursor);
  if (m_textEdit.lyricMode) {
    if (HandleTextKey(cursor, character, true)) return 1;
    const int taken = m_textEdit.InsertChar(static_cast<unsigned char>(character));
    RedrawEditedText(cursor, m_textEdit.recordOffset);
    return taken;
  }
  const int taken = m_textEdit.InsertChar(static_cast<unsigned char>(character));
  if (taken) MeasureTextObject(cursor, m_textEdit.recordOffset);
  return taken;
}

int CScoreEditor::TextEditKey(unsigned key, bool shift, bool ctrl) {
  if (!m_textEdit.IsActive()) return 0;
  const int cursor = 0;
  if (!OpenTextEditStaff(cursor)) return EndTextEdit(cursor);
  if (m_textEdit.lyricMode) {
    if (HandleTextKey(cursor, key, false, shift, ctrl)) return 1;
    const int taken = m_textEdit.OnKeyDown(key, shift, ctrl);
    if (taken) RedrawEditedText(cursor, m_textEdit.recordOffset);
    return taken;
  }
  // The tool goes back to placing texts.
  if (key == kTextKeyEscape || key == kTextKeyReturn) return FinishTextEdit();
  const int taken = m_textEdit.OnKeyDown(key, shift, ctrl);
  if (taken) MeasureTextObject(cursor, m_textEdit.recordOffset);
  return taken;
}

int CScoreEditor::DragTextCaret(Point point, const ScaleFactor* mapping) {
  if (!m_textEdit.IsActive()) return 0;
  if (!OpenTextEditStaff(0)) return 0;
  const int caret = m_textEdit.Caret();
  const int anchor = m_textEdit.Anchor();
  m_textEdit.MoveCaretTo(point.x, point.y, false, false);
  PlaceCaretInText(*this, mapping);
  if (m_textEdit.Caret() == caret && m_textEdit.Anchor() == anchor) return 0;
  if (m_textEdit.lyricMode) RedrawEditedText(0, m_textEdit.recordOffset);
  return 1;
}

void CScoreEditor::RefreshEditedText() {
  if (!m_textEdit.IsActive()) return;
  const int cursor = 0;
  if (!OpenTextEditStaff(cursor)) return;
  if (m_textEdit.lyricMode) RedrawEditedText(cursor, m_textEdit.recordOffset);
  else MeasureTextObject(cursor, m_textEdit.recordOffset);
}

}  // namespace qv::notation
