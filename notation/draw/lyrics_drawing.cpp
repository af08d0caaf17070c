// The verses of a staff drawn under it: syllables centred under their chords
// (the first chord's and left-aligned ones 5 units left of it), hyphens,
// extender lines and melisma runs between syllables and at the staff's end.

#include <algorithm>
#include <array>
#include <optional>
#include <string>

#include "notation/draw/score_drawer.h"
#include "notation/layout/formatted_text.h"
#include "notation/record_fields.h"
#include "platform/core/byte_order.h"
#include "platform/gdi/painter_dc.h"
#include "score/objects/voice_handles.h"
#include "score/store/store_types.h"

namespace qv::notation {

namespace {

constexpr int kLeftAlignedInset = 5;    // device units left of the chord
constexpr int kStaffEndInset = 5;       // an extender stops this far before the staff's end
constexpr int kBelowLastStaff = 20;     // page units under a staff without a staff below
// Read as a signed word. LyricTop takes it as set by hand when it is above zero; zero or a
// negative value leaves the place to be worked out.
constexpr int kLyricPositionWord = 16;  // staff block: lyric position, page units from the staff's top
constexpr gdi::ColorRef kEditFill = 0xD0D0D0;
constexpr gdi::ColorRef kSelectionFill = 0x2F2F2F;
constexpr gdi::ColorRef kAllColourBits = 0xFFFFFF;
constexpr gdi::ColorRef kSungColour = 0xFF00FF, kBlackInk = 0x000000;
// The staff's index in the low byte of a packed position.
constexpr std::uint32_t kPackedStaffBits = 0xFF;

// What one verse carries from chord to chord: the end kind whose connector is still to be drawn,
// the right edge of its last drawn syllable, how far its melisma has reached, its line's top, and
// whether the last chord left it without a syllable.
struct VerseState {
  int pending = 0;
  int lastRight = 0;
  int extenderX = 0;
  int y = 0;
  bool empty = false;
};

// End kinds that put the connector off: the drawing loop moves its far end on instead of drawing
// it.
bool IsMelisma(int kind) { return kind == kEndExtenderStart || kind == kEndExtenderContinued; }

// Centres the hyphen in the gap: with x1 100, x2 140 and a hyphen 6 wide it starts at 117 and ends
// at 123.
void DrawCenteredHyphen(gdi::DeviceContext& dc, int x1, int x2, int y) {
  const int w = dc.GetTextExtent("-").cx;
  dc.TextOut((x1 - w + x2) / 2, y, "-");
}

// Taken from the selected font, so rules grow with the text; the minimum of 1 keeps them visible
// in tiny type.
int RuleThickness(gdi::DeviceContext& dc) { return std::max(1, dc.GetTextExtent(".").cx / 3); }

// Expects y as the top of the text line and goes down by the font's ascent to reach the baseline.
// An empty or reversed range draws nothing.
void DrawExtenderLine(gdi::DeviceContext& dc, int x1, int x2, int y, gdi::ColorRef colour) {
  if (x2 <= x1) return;
  const int baseline = y + dc.GetTextMetrics().ascent;
  const gdi::Pen old = dc.SelectPen({gdi::PenStyle::Solid, RuleThickness(dc), colour});
  dc.MoveTo(x1, baseline);
  dc.LineTo(x2, baseline);
  dc.SelectPen(old);
}

// Short hyphen strokes at half the text height, one in each slot of a hyphen
// and two double spaces; the slots centred between the ends or flush with
// the right one.
void DrawHyphens(gdi::DeviceContext& dc, int x1, int x2, int y, bool centred, gdi::ColorRef colour) {
  const int w = std::max(1, dc.GetTextExtent("-").cx);
  const int gap = dc.GetTextExtent("  ").cx;
  const int slot = w + 2 * gap;
  if (slot <= 0 || x2 <= x1) return;
  // Flush right, the first slot's leading blank may lie before x1, hence the added gap. With w 6,
  // gap 8 and ends 100 and 150, a slot is 22 and both ways give 2 strokes: centred from 111 and
  // 133, flush right from 114 and 136.
  const int n = (x2 - x1 + (centred ? 0 : gap)) / slot;
  if (n <= 0) return;
  int x = centred ? x1 + (x2 - x1 - n * slot) / 2 : x2 - n * slot;
  const int mid = y + dc.GetTextExtent(" ").cy / 2;
  const gdi::Pen old = dc.SelectPen({gdi::PenStyle::Solid, RuleThickness(dc), colour});
  for (int i = 0; i < n; ++i, x += slot) {
    dc.MoveTo(x + gap, mid);
    dc.LineTo(x + gap + w, mid);
  }
  dc.SelectPen(old);
}

}  // namespace

// Returns a device y. A stored position wins; otherwise the block is centred between this staff
// and its neighbour, or set 20 page units below when there is no gap. At scale one, a gap of 80
// and a block of 30 start the verses 25 under the staff.
int CScoreDrawer::LyricTop(int cursor, const StaffMetrics& m, int blockHeight) {
  const std::uint8_t* block = GetStaffBlock(cursor);
  const int position = block ? static_cast<std::int16_t>(Get16(block, kLyricPositionWord)) : 0;
  if (position > 0) return m.deviceY + m.ScaleY(position);
  Rect here{};
  int gap = 0;
  if (GetStaffRect(cursor, &here)) {
    const int shift = NeighbourStaffShift(cursor, true);
    if (shift > 0) gap = shift - (here.bottom - here.top);
  }
  const int bottom = m.deviceY + m.deviceHeight;
  // Centred in the gap; verses taller than the gap start under the staff
  // rather than over its lines.
  if (gap > 0) return bottom + std::max(0, (m.ScaleY(gap) - blockHeight) / 2);
  return bottom + m.ScaleY(kBelowLastStaff);
}

// Height of all verses in page units, from the height of a space in the lyric style; 0 when the
// style table is too short to hold that style.
int CScoreDrawer::LyricBlockHeight(int cursor) {
  CTextStyleTable& styles = GetTextStyles();
  if (kLyricTextStyle >= styles.GetSize()) return 0;
  // Page units one to one: the measuring context's pixels are page units.
  gdi::MemoryDC dc(1, 1);
  gdi::LogFont font;
  dc.SelectFont(ScaleLogFont(font, StyleFont(styles[kLyricTextStyle]), cursor, dc, nullptr));
  return std::max(1, dc.GetTextExtent(" ").cy) * CountLyricLines(cursor);
}

// Distance from the staff's top to the verses in page units, whether stored or worked out. Without
// a mapping the metrics are in page units already, so it can be handed back to
// SetLyricLinePosition as it is.
int CScoreDrawer::LyricLinePosition(int cursor) {
  StaffMetrics m;
  if (!LoadStaffMetrics(cursor, nullptr, m)) return 0;
  return LyricTop(cursor, m, LyricBlockHeight(cursor)) - m.deviceY;
}

void CScoreDrawer::SetLyricLinePosition(int cursor, int position) {
  if (std::uint8_t* block = GetStaffBlock(cursor)) Set16(block, kLyricPositionWord, position);
}

// Keeps one sung syllable per staff, indexed by the low byte: position 0x0302 goes to entry 2 and
// resets entries whose upper bits are not 0x0300. Staves beyond the table are ignored.
void CScoreDrawer::SetPlayedSyllable(std::uint32_t position, int chord, int verse) {
  const std::uint32_t staff = position & kPackedStaffBits;
  if (staff >= m_playedSyllables.size()) return;
  // The music has gone on into another system: what the last one sang is over.
  for (PlayedSyllable& p : m_playedSyllables)
    if ((p.position & ~kPackedStaffBits) != (position & ~kPackedStaffBits)) p = {};
  m_playedSyllables[staff] = {position, chord, verse};
}

int CScoreDrawer::PlayedVerse(std::uint32_t position, int chord) const {
  const std::uint32_t staff = position & kPackedStaffBits;
  if (staff >= m_playedSyllables.size()) return -1;
  const PlayedSyllable& p = m_playedSyllables[staff];
  // The whole position is compared, not just the staff's byte, so the same staff index in another
  // system does not light up. -1 means no verse is sung here.
  return p.chord == chord && p.position == position && p.verse >= 0 ? p.verse : -1;
}

// Goes through the chords once, keeping a state for each verse. The connector after a syllable
// needs the next syllable's left edge, so it stays pending until that chord comes or the staff
// ends. Returns 0 when a text style lies outside the table, otherwise 1, also for a staff without
// lyrics.
int CScoreDrawer::DrawLyricLines(int cursor, gdi::DeviceContext& dc, const StaffMetrics& m) {
  const std::vector<int> chords = LyricChords(cursor);
  if (chords.empty()) return 1;
  const int staffLeft = m.deviceX, staffRight = m.deviceX + m.deviceWidth;
  std::array<VerseState, kMaxTextLines> verses{};
  // A right edge equal to the staff's left also serves as the sign that no syllable has been drawn
  // on this staff yet.
  for (VerseState& v : verses) v.lastRight = v.extenderX = staffLeft;
  CTextStyleTable& styles = GetTextStyles();
  const std::uint32_t packed = GetPackedPosition(cursor);
  const int lyricLines = CountLyricLines(cursor);

  std::optional<gdi::LogFont> oldFont;
  const unsigned oldAlign = dc.SetTextAlign(gdi::TA_LEFT | gdi::TA_TOP);
  const int oldMode = dc.SetBkMode(gdi::TRANSPARENT);
  const gdi::ColorRef oldColour = dc.GetTextColor();
  int selectedStyle = -1;
  bool firstChord = true;
  gdi::ColorRef styleColour = Settings().normal;
  const auto pageOf = [&](int v) { return m.mapping ? m.mapping->Unscale(v) : v; };

  for (int chord : chords) {
    CVrteHandle handle(this, cursor, chord);
    // Record offsets repeat from staff to staff, so the packed position must match too before the
    // edit buffer replaces the stored text.
    const bool edited = m_textEdit.IsActive() && m_textEdit.lyricMode && m_textEdit.recordOffset == chord &&
                        m_textEdit.position == packed;
    const char* stored = handle.GetText();
    if (!stored && !edited) {
      // Pending connectors live on over a chord without text; the empty mark later decides how a
      // melisma's hyphens are laid out.
      for (VerseState& v : verses) v.empty = true;
      firstChord = false;
      continue;
    }
    const std::uint8_t* record = handle.GetRecord();
    if (record && !NotaIsRecordVisible(dc, record[field::kFlags], Settings().editMode)) {
      firstChord = false;
      continue;
    }
    CFormattedText text;
    if (edited) text = m_textEdit.Text();
    else text.SetText(std::string_view(stored));
    const int style = handle.GetTextStyle() > 0 ? handle.GetTextStyle() : kLyricTextStyle;
    if (style != selectedStyle) {
      if (style >= styles.GetSize()) {
        // The context must be handed back as it came on this early way out as well; connectors
        // still pending are dropped.
        if (oldFont) dc.SelectFont(*oldFont);
        dc.SetTextAlign(oldAlign), dc.SetBkMode(oldMode), dc.SetTextColor(oldColour);
        return 0;
      }
      gdi::LogFont font;
      const gdi::LogFont previous = dc.SelectFont(ScaleLogFont(font, StyleFont(styles[style]), cursor, dc, m.mapping));
      // Just the first font replaced is the caller's; later ones are this function's own and must
      // not overwrite it.
      if (!oldFont) oldFont = previous;
      styleColour = StoredStyleColour(styles[style]);
      selectedStyle = style;
    }
    // The style's colour replaces the object's only when that is the normal one, so a special
    // colour stays visible. Black printing is applied last and overrides them all.
    gdi::ColorRef colour = GetObjectColor(cursor, chord, m);
    // Lyrics in a one-colour view stay dimmed, unlike other texts.
    if (DrawsTextInOneColour()) colour = Settings().dimmed;
    else if (colour == Settings().normal)
      colour = (Settings().editMode & kModeEditShape) ? kEditShapeColour : styleColour;
    if (Settings().printInBlack) colour = kBlackInk;
    dc.SetTextColor(colour);

    const Rect box = GetRecordDeviceRect(cursor, chord, m);
    const int lineHeight = std::max(1, dc.GetTextExtent(" ").cy);
    // Worked out again for each chord, because a chord's own style can change the line height and
    // with it the block's.
    int y = LyricTop(cursor, m, lineHeight * lyricLines);
    const int lines = std::min(text.RawLineCount(), kMaxTextLines);
    int sungLine = PlayedVerse(packed, chord);
    if (sungLine >= 0) sungLine %= std::max(1, lyricLines);
    for (int i = 0; i < lines; ++i) {
      VerseState& v = verses[static_cast<std::size_t>(i)];
      const std::uint8_t code = text.GetLineCode(i);
      const int kind = EndKind(code);
      const bool editing = edited && m_textEdit.currentLine == i;
      const std::string chars = text.GetLineText(i);
      // The trailing space is measured with the syllable, which keeps a little air before whatever
      // follows it.
      const std::string syllable = chars + " ";
      const gdi::Size size = NotaStoredTextExtent(dc, syllable);
      int left = (box.left + box.right - size.cx) / 2;
      if (firstChord || (code & kLeftAligned)) left = box.left - kLeftAlignedInset;
      const int right = left + size.cx;
      // A line being typed in counts as present even while it has no characters.
      const bool blank = chars.empty() && !editing;
      if (IsMelisma(kind)) {
        // Nothing is drawn while the melisma lasts; its end moves on to this chord's right edge.
        v.extenderX = right;
        v.pending = kind;
      } else if (kind == kEndPlain && blank && v.pending == kEndHyphen) {
        // An empty syllable does not break a hyphenated word.
      } else {
        const bool fromStaffStart = v.lastRight == staffLeft;
        // A melisma before the first syllable on this staff starts halfway to its reach: from
        // staff left 100 and reach 160 it is drawn from 130.
        const int from = fromStaffStart ? (v.extenderX + v.lastRight) / 2 : v.lastRight;
        const DrawnObject connector(*this, DrawnKind::kLyricLine);
        if (v.pending == kEndHyphen) {
          DrawCenteredHyphen(dc, v.lastRight, left, y);
        } else if (v.pending == kEndExtenderStart) {
          DrawExtenderLine(dc, from, v.extenderX, y, colour);
        } else if (v.pending == kEndExtenderContinued) {
          // Without underlining, hyphens after an empty chord stop at the melisma's reach, flush
          // right. Otherwise they run up to this chord's left edge, centred if a syllable stands
          // there.
          if (Settings().melismaUnderline) DrawExtenderLine(dc, v.lastRight, v.extenderX, y, colour);
          else if (v.empty) DrawHyphens(dc, from, v.extenderX, y, false, colour);
          else DrawHyphens(dc, from, left, y, !blank, colour);
        }
        // With nothing pending, a blank line's own end kind is ignored, so it cannot open a
        // connector.
        if (v.pending != 0 || !blank) v.pending = kind;
      }
      const gdi::ColorRef shown = i == sungLine && !Settings().printInBlack ? kSungColour : colour;
      dc.SetTextColor(shown);
      std::optional<DrawnObject> drawn;
      drawn.emplace(*this, DrawnKind::kLyric);
      if (editing) {
        dc.FillSolidRect({left, y, right, y + size.cy}, kEditFill);
        const auto [low, high] = m_textEdit.SelectionRange();
        const int start = text.GetLineOffset(i) + kLineHeaderSize;
        // The selection is in offsets of the whole text and may span lines. For a line starting at
        // 12 with 5 characters, a selection from 10 to 15 gives s 0 and e 3.
        const int s = std::clamp(low - start, 0, static_cast<int>(chars.size()));
        const int e = std::clamp(high - start, 0, static_cast<int>(chars.size()));
        NotaDrawStoredText(dc, left, y, syllable);
        if (e > s) {
          const int from = left + NotaStoredTextExtent(dc, chars.substr(0, static_cast<std::size_t>(s))).cx;
          const int to = left + NotaStoredTextExtent(dc, chars.substr(0, static_cast<std::size_t>(e))).cx;
          dc.FillSolidRect({from, y, to, y + size.cy}, kSelectionFill);
          // Flips the colour bits for contrast on the dark fill: black becomes white. The selected
          // part is drawn over the full syllable.
          dc.SetTextColor(shown ^ kAllColourBits);
          NotaDrawStoredText(dc, from, y, chars.substr(static_cast<std::size_t>(s), static_cast<std::size_t>(e - s)));
        }
        // The edit state holds page units, so the device edges are converted back.
        m_textEdit.rect = {pageOf(left), pageOf(y), pageOf(right), pageOf(y + size.cy)};
        m_textEdit.lineOrigin = {};
        m_textEdit.MeasureCaret([&](std::string_view t) { return NotaStoredTextExtent(dc, t); });
        DrawTextCaret(dc, {left, y}, shown);
      } else if (!chars.empty()) {
        NotaDrawStoredText(dc, left, y, syllable);
      }
      drawn.reset();
      dc.SetTextColor(colour);
      if (!chars.empty()) {
        v.lastRight = right;
        v.empty = false;
      } else if (!editing) {
        // A blank line inside a melisma is not empty; one with a plain end is. A blank line being
        // edited leaves the mark alone.
        v.empty = kind == kEndPlain;
      }
      v.y = y;
      y += lineHeight;
    }
    for (int i = lines; i < kMaxTextLines; ++i) verses[static_cast<std::size_t>(i)].empty = true;
    firstChord = false;
    // Step drawing stops after each voice's lyrics too.
    if (m_afterObjectDrawn && record && dc.RectVisible(GetRecordDeviceRect(cursor, chord, m)))
      TellObjectDrawn(cursor, chord, RecordTag::Of(record));
  }

  // Connectors still open at the staff's end.
  const int threeSpaces = dc.GetTextExtent("   ").cx;
  // The text colour and the font are still those of the last chord drawn, and the closing
  // connectors take both over.
  const gdi::ColorRef colour = dc.GetTextColor();
  for (const VerseState& v : verses) {
    const DrawnObject connector(*this, DrawnKind::kLyricLine);
    // No syllable follows on this staff, so the hyphen is centred in three spaces after the last
    // one.
    if (v.pending == kEndHyphen) DrawCenteredHyphen(dc, v.lastRight, v.lastRight + threeSpaces, v.y);
    else if (v.pending == kEndExtenderStart) DrawExtenderLine(dc, v.lastRight, v.extenderX, v.y, colour);
    else if (v.pending == kEndExtenderContinued && Settings().melismaUnderline)
      DrawExtenderLine(dc, v.lastRight, v.extenderX, v.y, colour);
    else if (v.pending == kEndExtenderContinued) DrawHyphens(dc, v.lastRight, v.extenderX, v.y, false, colour);
    else if (v.pending == kEndExtenderEnd) DrawExtenderLine(dc, v.lastRight, staffRight - kStaffEndInset, v.y, colour);
  }
  if (oldFont) dc.SelectFont(*oldFont);
  dc.SetTextAlign(oldAlign);
  dc.SetBkMode(oldMode);
  dc.SetTextColor(oldColour);
  return 1;
}

}  // namespace qv::notation
