// The verses of a staff drawn under it: syllables centred under their chords
// (the first chord's and left-aligned ones 5 units left of it), hyphens and
// extender lines between syllables and at the staff's end.

#include <algorithm>
#include <array>
#include <optional>
#include <string>

#include "notation/formatted_text.h"
#include "notation/score_editor.h"
#include "platform/core/byte_order.h"
#include "score/objects/voice_handles.h"
#include "score/store/store_types.h"

namespace qv::notation {

namespace {

// Draws the verses chord by chord while a small state per verse remembers which connector is still
// open and where the last syllable ended. A hyphen or extender is held back until a later syllable
// shows how far it reaches, and what is still open after the last chord is finished at the end.
// The syllable being typed comes from the text editor instead of the store, and its rectangle and
// caret are handed back to the editor while its font is selected. The device context's font,
// alignment, background mode and text colour are restored before returning.
constexpr int kLeftAlignedInset = 5;    // device units left of the chord
constexpr int kStaffEndInset = 5;       // an extender stops this far before the staff's end
constexpr int kBelowLastStaff = 20;     // page units under a staff without a staff below
constexpr int kLyricPositionWord = 16;  // staff block: lyric position, page units from the staff's top
constexpr gdi::ColorRef kEditFill = 0xD0D0D0;

struct VerseState {
  // The end kind of an earlier syllable whose connector is not drawn yet; 0 when nothing is open.
  int pending = 0;
  // Right edge of the last syllable drawn, its trailing space included.
  int lastRight = 0;
  int extenderX = 0;
  int y = 0;
  bool empty = false;
};

void DrawCenteredHyphen(gdi::DeviceContext& dc, int x1, int x2, int y) {
  const int w = dc.GetTextExtent("-").cx;
  // Between x1 = 100 and x2 = 140 a hyphen 6 wide starts at 117 and so is centred on 120.
  dc.TextOut((x1 - w + x2) / 2, y, "-");
}

void DrawExtenderLine(gdi::DeviceContext& dc, int x1, int x2, int y, gdi::ColorRef colour) {
  if (x2 <= x1) return;
  // Text is placed by its top edge, so the ascent leads down to the baseline the line is drawn on.
  const int baseline = y + dc.GetTextMetrics().ascent;
  const int thickness = std::max(1, dc.GetTextExtent(".").cx / 3);
  const gdi::Pen old = dc.SelectPen({gdi::PenStyle::Solid, thickness, colour});
  dc.MoveTo(x1, baseline);
  dc.LineTo(x2, baseline);
  dc.SelectPen(old);
}

}  // namespace

int CScoreEditor::DrawLyricLines(int cursor, gdi::DeviceContext& dc, const StaffMetrics& m) {
  const std::vector<int> chords = LyricChords(cursor);
  if (chords.empty()) return 1;
  const int staffLeft = m.deviceX, staffRight = m.deviceX + m.deviceWidth;
  std::array<VerseState, kMaxTextLines> verses{};
  // The staff's left edge doubles as the mark that a verse has no syllable drawn yet.
  for (VerseState& v : verses) v.lastRight = v.extenderX = staffLeft;
  const std::uint8_t* block = GetStaffBlock(cursor);
  const int position = block ? static_cast<std::int16_t>(Get16(block, kLyricPositionWord)) : 0;
  CTextStyleTable& styles = GetTextStyles();

  std::optional<gdi::LogFont> oldFont;
  const unsigned oldAlign = dc.SetTextAlign(gdi::TA_LEFT | gdi::TA_TOP);
  const int oldMode = dc.SetBkMode(gdi::TRANSPARENT);
  const gdi::ColorRef oldColour = dc.GetTextColor();
  int selectedStyle = -1;
  bool firstChord = true;
  gdi::ColorRef colour = Settings().normal;

  for (int chord : chords) {
    CVrteHandle handle(this, cursor, chord);
    const bool edited = m_textEdit.IsActive() && m_textEdit.lyricMode && m_textEdit.recordOffset == chord;
    const char* stored = handle.GetText();
    // A chord without lyrics leaves open connectors pending, so they run on past it. It still uses
    // up the first chord's special alignment.
    if (!stored && !edited) {
      for (VerseState& v : verses) v.empty = true;
      firstChord = false;
      continue;
    }
    CFormattedText text;
    if (edited) text = m_textEdit.Text();
    else text.SetText(std::string_view(stored));
    const int style = handle.GetTextStyle() > 0 ? handle.GetTextStyle() : kLyricTextStyle;
    // A style number outside the table keeps the font selected before.
    if (style != selectedStyle && style < styles.GetSize()) {
      gdi::LogFont font;
      const gdi::LogFont previous = dc.SelectFont(ScaleLogFont(font, StyleFont(styles[style]), cursor, dc, m.mapping));
      // Kept from the first selection alone, so the font restored at the end is the caller's and
      // not that of an earlier style.
      if (!oldFont) oldFont = previous;
      colour = static_cast<gdi::ColorRef>(GetU32LE(styles[style].data() + text_style::kColour));
      if (Settings().controllerState == 2 || Settings().controllerState == 3 || m_singleColour)
        colour = Settings().dimmed;
      dc.SetTextColor(colour);
      selectedStyle = style;
    }
    const Rect box = GetRecordDeviceRect(cursor, chord, m);
    const int lineHeight = std::max(1, dc.GetTextExtent(" ").cy);
    // A position of 0 or less, or a missing staff block, puts the verses under the staff.
    int y = position > 0 ? m.deviceY + m.ScaleY(position) : m.deviceY + m.deviceHeight + m.ScaleY(kBelowLastStaff);
    // The limit also keeps the index within the verse array.
    const int lines = std::min(text.RawLineCount(), kMaxTextLines);
    for (int i = 0; i < lines; ++i) {
      VerseState& v = verses[static_cast<std::size_t>(i)];
      const std::uint8_t code = text.GetLineCode(i);
      const int kind = EndKind(code);
      const bool editing = edited && m_textEdit.currentLine == i;
      const std::string chars = text.GetLineText(i);
      // The space takes part in the width, so connectors start a little after the text and an
      // empty syllable under edit still has a visible box.
      const std::string syllable = chars + " ";
      const gdi::Size size = dc.GetTextExtent(syllable);
      // For a chord box 100..112 and a width of 30 this gives (212 - 30) / 2 = 91.
      int left = (box.left + box.right - size.cx) / 2;
      if (firstChord || (code & kLeftAligned)) left = box.left - kLeftAlignedInset;
      const int right = left + size.cx;
      const bool blank = chars.empty() && !editing;
      // An extender grows silently from chord to chord; it is drawn in one piece when a syllable
      // of another kind follows or the staff ends.
      if (kind == kEndExtenderStart || kind == kEndExtenderContinued) {
        v.extenderX = right;
        v.pending = kind;
      } else if (kind == kEndPlain && blank && v.pending == kEndHyphen) {
        // An empty syllable does not break a hyphenated word.
      } else {
        if (v.pending == kEndHyphen) {
          DrawCenteredHyphen(dc, v.lastRight, left, y);
        } else if (v.pending == kEndExtenderStart || v.pending == kEndExtenderContinued) {
          // With no syllable drawn yet the line starts halfway to its end: a staff edge at 40 and
          // an end at 100 give 70.
          const int from = v.lastRight == staffLeft ? (v.extenderX + v.lastRight) / 2 : v.lastRight;
          DrawExtenderLine(dc, from, v.extenderX, y, colour);
        }
        // A blank syllable cannot open a connector when none is pending, but it can change or
        // close one.
        if (v.pending != 0 || !blank) v.pending = kind;
      }
      if (editing) {
        // Filled before the text is drawn, or the fill would cover it.
        dc.FillSolidRect({left, y, right, y + size.cy}, kEditFill);
        m_textEdit.rect = {left, y, right, y + size.cy};
        m_textEdit.MeasureCaret([&](std::string_view s) { return dc.GetTextExtent(s); });
      }
      if (!chars.empty()) {
        dc.TextOut(left, y, syllable);
        v.lastRight = right;
        v.empty = false;
      } else {
        v.empty = kind == kEndPlain;
      }
      v.y = y;
      y += lineHeight;
    }
    for (int i = lines; i < kMaxTextLines; ++i) verses[static_cast<std::size_t>(i)].empty = true;
    firstChord = false;
  }

  // Connectors still open at the staff's end.
  const int threeSpaces = dc.GetTextExtent("   ").cx;
  for (const VerseState& v : verses) {
    // No next syllable exists to centre on, so the hyphen sits in a gap three spaces wide,
    // measured before the font is restored.
    if (v.pending == kEndHyphen) DrawCenteredHyphen(dc, v.lastRight, v.lastRight + threeSpaces, v.y);
    else if (v.pending == kEndExtenderStart || v.pending == kEndExtenderContinued)
      DrawExtenderLine(dc, v.lastRight, v.extenderX, v.y, colour);
    else if (v.pending == kEndExtenderEnd) DrawExtenderLine(dc, v.lastRight, staffRight - kStaffEndInset, v.y, colour);
  }
  if (oldFont) dc.SelectFont(*oldFont);
  dc.SetTextAlign(oldAlign);
  dc.SetBkMode(oldMode);
  dc.SetTextColor(oldColour);
  return 1;
}

}  // namespace qv::notation
