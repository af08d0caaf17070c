/*
 * Draws a staff's text records, including the one being edited in place. A record passes tag and
 * visibility tests, gets its style, font and colour, and is then drawn either plainly or, while
 * edited, with a fill, selection and caret taken from m_textEdit. The device's font, colour,
 * alignment and background mode are changed once and put back at the end, so the early returns
 * come before those changes.
 */
#include <algorithm>
#include <cstdlib>
#include <string>
#include "notation/draw/score_drawer.h"
#include "notation/draw/text_record_fields.h"
#include "notation/layout/formatted_text.h"
#include "notation/metrics/palette_ids.h"
#include "notation/metrics/palette_set.h"
#include "notation/metrics/staff_access.h"
#include "platform/core/byte_order.h"
#include "platform/gdi/painter_dc.h"
#include "score/objects/typed_handles.h"
#include "score/objects/voice_handles.h"
#include "score/store/cursors.h"
#include "score/store/store_services.h"

namespace qv::notation {
using namespace text_record_fields;

// Returns 0 only for a style index outside the table. A record of another kind, an invisible box
// and an edited record handed to the caller all return 1.
int CScoreDrawer::DrawTextRecord(int cursor, gdi::DeviceContext& dc, int offset, const StaffMetrics& m,
                                 int* editedOffsetOut) {
  StaffRecordView view(GetStore(), cursor);
  if (!StoTagIs(view.At(offset, kTextRecordSize), kTagText)) return 1;
  ColorRef colour = GetObjectColor(cursor, offset, m);
  const Rect box = GetRecordDeviceRect(cursor, offset, m);
  if (!dc.RectVisible(box)) return 1;
  if (Settings().drawObjectFrames) NotaDrawObjectFrame(dc, box, 0);

  const bool edited = m_textEdit.IsActive() && !m_textEdit.lyricMode && m_textEdit.recordOffset == offset &&
                      m_textEdit.position == GetPackedPosition(cursor);
  // A caller that passes editedOffsetOut gets the offset and has to see to the edited text itself;
  // with null the text is drawn here.
  if (edited && editedOffsetOut) {
    *editedOffsetOut = offset;
    return 1;
  }
  CTextHandle handle(this, cursor, offset);
  CTextStyleTable& styles = GetTextStyles();
  const int styleIndex = handle.GetStyle(true);
  if (styleIndex < 0 || styleIndex >= styles.GetSize()) return 0;
  const TextStyle& style = styles[styleIndex];
  std::string line;
  if (edited) {
    line = ShownLine(m_textEdit.Text().Text());
  } else {
    const char* stored = handle.GetText();
    line = ShownLine(stored ? stored : "");
  }

  gdi::LogFont font;
  // The font has to be selected before any extent is taken, since all the widths below depend on
  // it.
  const gdi::LogFont oldFont = dc.SelectFont(ScaleLogFont(font, StyleFont(style), cursor, dc, m.mapping));
  const ColorRef oldColour = dc.SetTextColor(StyleTextColour(style, colour));
  const unsigned oldAlign = dc.SetTextAlign(gdi::TA_LEFT | gdi::TA_TOP);
  const int oldMode = dc.SetBkMode(gdi::TRANSPARENT);

  int x = box.left, y = box.top;
  const gdi::Size size = NotaStoredTextExtent(dc, line);
  if (!edited) {
    // Only x is taken from OnPaper; y stays at the box's top unless the next step moves it.
    x = OnPaper({x, y}, size, m).x;
    // A text placed over its staff stays over it when its font outgrows the
    // box it was measured with: it grows upwards from the box's bottom.
    if (box.bottom <= m.deviceY && y + size.cy > box.bottom) y = box.bottom - size.cy;
  }
  const DrawnObject drawn(*this, DrawnKind::kText);
  if (edited) {
    // This stores the caret's x and height, which DrawTextCaret reads below, so it has to run
    // first and with the text's font selected.
    m_textEdit.MeasureCaret([&](std::string_view s) { return NotaStoredTextExtent(dc, s); });
    dc.FillSolidRect({x, y, x + size.cx, y + size.cy}, kEditFill);
    const auto [low, high] = m_textEdit.SelectionRange();
    // Selection offsets count the marker pair but the shown line doesn't, so the header size comes
    // off; clamping keeps both substr calls inside the line.
    const int s = std::clamp(low - kLineHeaderSize, 0, static_cast<int>(line.size()));
    const int e = std::clamp(high - kLineHeaderSize, 0, static_cast<int>(line.size()));
    if (e > s) {
      const int from = x + NotaStoredTextExtent(dc, line.substr(0, static_cast<std::size_t>(s))).cx;
      const int to = x + NotaStoredTextExtent(dc, line.substr(0, static_cast<std::size_t>(e))).cx;
      dc.FillSolidRect({from, y, to, y + size.cy}, kSelectionFill);
      // The whole line goes down first, then the selected part again over it in the inverted
      // colour: 0x000000 becomes 0xFFFFFF.
      NotaDrawStoredText(dc, x, y, line);
      dc.SetTextColor(colour ^ kAllColourBits);
      NotaDrawStoredText(dc, from, y, line.substr(static_cast<std::size_t>(s), static_cast<std::size_t>(e - s)));
      dc.SetTextColor(colour);
    } else {
      NotaDrawStoredText(dc, x, y, line);
    }
  } else {
    NotaDrawStoredText(dc, x, y, line);
  }
  if (edited) DrawTextCaret(dc, {x, y}, colour);
  dc.SelectFont(oldFont);
  dc.SetTextColor(oldColour);
  dc.SetTextAlign(oldAlign);
  dc.SetBkMode(oldMode);
  return 1;
}

void CScoreDrawer::DrawTextCaret(gdi::DeviceContext& dc, Point line, ColorRef colour) {
  const gdi::Rect caret = m_textEdit.CaretRect(line);
  const gdi::Pen old = dc.SelectPen({gdi::PenStyle::Solid, 1, colour});
  dc.MoveTo(caret.left, caret.top);
  dc.LineTo(caret.left, caret.bottom);
  dc.SelectPen(old);
}

ColorRef CScoreDrawer::StoredStyleColour(const TextStyle& style) {
  return static_cast<ColorRef>(GetU32LE(style.data() + text_style::kColour));
}

bool CScoreDrawer::DrawsTextInOneColour() {
  return Settings().controllerState == 2 || Settings().controllerState == 3 || m_singleColour;
}

// The order decides which colour wins: the style's own colour replaces only the normal one, so a
// special colour passed in survives, but one-colour drawing overrides both.
ColorRef CScoreDrawer::StyleTextColour(const TextStyle& style, ColorRef colour) {
  if (colour == Settings().normal) colour = StoredStyleColour(style);
  if (DrawsTextInOneColour()) colour = Settings().normal;
  return colour;
}

}  // namespace qv::notation
