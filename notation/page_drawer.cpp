// A whole page through one device context, the same for screen, bitmap,
// printer and PDF: the header texts of a section's first page, every
// system's staff lines and objects, and the page number. Page pixels are
// mapped to the device by the caller's scale.

#include <cstdio>
#include <cstring>
#include <string>

#include "notation/score_editor.h"
#include "platform/gdi/music_font_selector.h"
#include "score/store/cursors.h"

namespace qv::notation {
namespace {

// These two are indexes into the text style table, so a style is used only when the table holds
// more entries than its index.
constexpr int kTitleStyle = 2, kComposerStyle = 3;
constexpr int kScreenDpi = 96, kDefaultUnitsPerInch = 300;
constexpr int kTitleAdvance = 200;
// These are page pixels, scaled only when drawing. The band is measured up from the page's bottom
// edge to the top of the number's text. On a page 3300 high the number starts at 3140 and is
// dropped if the last system ends below 3060.
constexpr int kPageNumberBand = 160, kPageNumberClearance = 80, kPageNumberSize = 25;
constexpr int kTextFontKind = 1;
constexpr std::size_t kSectionHeaderSuppress = 0x08;

// A text style's font as stored: its height in screen pixels.
gdi::LogFont StyleFont(const TextStyle& style) {
  gdi::LogFont f;
  // The style is raw little-endian bytes. The cast to a signed type keeps a negative height
  // negative.
  auto i32 = [&](std::size_t at) { return static_cast<std::int32_t>(GetU32LE(style.data() + at)); };
  f.height = i32(text_style::kHeight);
  f.width = i32(text_style::kWidth);
  f.weight = i32(text_style::kWeight);
  f.italic = style[text_style::kItalic] != 0;
  const char* face = reinterpret_cast<const char*>(style.data() + text_style::kFaceName);
  // The length is bounded by the end of the record, so a face name that fills its field without a
  // terminator does not read past it.
  f.faceName.assign(face, strnlen(face, kTextStyleSize - text_style::kFaceName));
  return f;
}

std::string Text48(const std::array<char, 48>& t) { return std::string(t.data(), strnlen(t.data(), t.size())); }

}  // namespace

gdi::LogFont& CScoreEditor::ScaleLogFont(gdi::LogFont& out, const gdi::LogFont& in, int cursor,
                                         const gdi::DeviceContext&, const ScaleFactor* scale) {
  out = in;
  // Stored heights are 96-dpi screen pixels; score units reach the device only
  // through the scale, so the device's own resolution takes no part.
  const int r = kScreenDpi;
  const std::uint8_t* ref = FindImageRef(cursor);
  int u = ref ? static_cast<std::int16_t>(Get16(ref, layout::kImageResolution)) : 0;
  if (u <= 0) u = kDefaultUnitsPerInch;  // no image reference in force
  // The stored height is turned into score units at the image's resolution: at 300 units per inch
  // a height of -16 becomes 300 * -16 / 96 = -50. The 64-bit product keeps large heights from
  // overflowing before the division.
  out.height = static_cast<std::int32_t>(std::int64_t{u} * in.height / r);
  if (scale) {
    out.height = scale->Scale(out.height);
    out.width = scale->Scale(out.width);
  }
  // A tiny height can round to 0, which GDI takes as a request for its default size, so the
  // smallest character height is used instead.
  if (out.height == 0) out.height = -1;
  return out;
}

// Gathers what StaffMetrics::Load needs for the staff the cursor stands on. With no rectangle or
// an empty one it returns false and leaves `out` untouched, so callers must test the result before
// using the metrics.
bool CScoreEditor::LoadStaffMetrics(int cursor, const ScaleFactor* scale, StaffMetrics& out) {
  Rect r;
  if (!GetStaffRect(cursor, &r) || r.right <= r.left || r.bottom <= r.top) return false;
  const std::uint8_t* layoutBlock = FindStaffLayout(cursor);
  const int staff = GetStaffIndex(cursor);
  std::optional<Bytes> entry;
  // The index is checked against both the stored count and the fixed capacity, so a damaged count
  // cannot lead the entry past the block. When a check fails the entry stays empty and Load is
  // told there is none.
  if (layoutBlock && staff >= 0 && staff < Get16(layoutBlock, layout::kLayoutCount) && staff < kMaxStaves)
    entry = Bytes{layoutBlock + layout::kLayoutEntries + static_cast<std::size_t>(staff) * kStaffLayoutEntrySize,
                  kStaffLayoutEntrySize};
  const std::uint8_t* score = GetScoreRecord();
  std::optional<Bytes> scoreRecord;
  if (score) scoreRecord = Bytes{score, kScoreRecordSize};
  const bool current = cursor == 0 || (GetStaffIndex(0) == staff && GetSystemIndex(0) == GetSystemIndex(cursor));
  out.Load({r, entry, scoreRecord, current}, scale);
  return true;
}

// Returns 1 when the lines were drawn, and 0 when the staff has no usable rectangle or lies
// outside the clip region.
int CScoreEditor::DrawStaffLines(int cursor, gdi::DeviceContext& dc, const ScaleFactor& scale) {
  StaffMetrics m;
  if (!LoadStaffMetrics(cursor, &scale, m)) return 0;
  // Each line is filled downwards from its y, so the band reaches one line thickness below the
  // staff height. Without that, a repaint touching just the bottom line could be skipped.
  const Rect band{m.deviceX, m.deviceY, m.deviceX + m.deviceWidth, m.deviceY + m.deviceHeight + m.deviceUnit};
  if (!dc.RectVisible(band)) return 0;
  // Later choices override earlier ones: grey for a staff that is not current, then the selection
  // colour for a flagged system, and last of all plain black for cursor 3.
  ColorRef colour = Settings().normal;
  if (Settings().greyStaves && !m.currentStaff) colour = kInactiveStaffColour;
  const std::uint8_t* system = GetSystemBlock(cursor);
  if (system && (system[layout::kSystemFlags] & 0x80)) colour = kSelectedColour;
  if (cursor == 3) colour = 0;
  for (int i = 0; i < m.lineCount; ++i) {
    // FillRect takes coordinates relative to the staff's device origin. With a spacing of 20 and a
    // thickness of 2, the third line fills 40 to 42. Multiplying the already rounded spacing keeps
    // the gaps equal.
    const int y = i * m.deviceSpacing;
    m.FillRect(dc, {0, y, m.deviceWidth, y + m.deviceUnit}, colour);
  }
  return 1;
}

int CScoreEditor::DrawSystem(int cursor, gdi::DeviceContext& dc, const ScaleFactor& scale) {
  const int staves = GetStaffCount(cursor);
  // The lines of all staves are drawn before any objects, so that a staff's lines cannot paint
  // over notes or marks reaching in from its neighbour. Both passes move the cursor and leave it
  // on the last staff reached.
  for (int s = 0; s < staves; ++s)
    if (SeekStaff(cursor, s)) DrawStaffLines(cursor, dc, scale);
  for (int s = 0; s < staves; ++s) {
    StaffMetrics m;
    if (SeekStaff(cursor, s) && LoadStaffMetrics(cursor, &scale, m)) DrawStaffObjects(cursor, dc, m);
  }
  return 1;
}

void CScoreEditor::DrawPageHeader(int cursor, gdi::DeviceContext& dc, const ScaleFactor& scale) {
  ScoreStore* store = GetStore();
  const std::uint8_t* section = store->cursors[static_cast<std::size_t>(cursor)].pSection;
  if (!section || (section[layout::kSectionFlags] & kSectionHeaderSuppress)) return;
  const std::uint8_t* ref = store->imageRef.data();
  const int width = Get16(ref, layout::kImageWidth);
  const int left = scale.Scale(Get16(ref, layout::kImageLeftMargin));
  // The right margin is taken off in page pixels before scaling, which gives the device position
  // of the right text edge.
  const int right = scale.Scale(width - Get16(ref, layout::kImageRightMargin));
  // This is the running text position. The composer sits at the top margin when no title is drawn
  // and one title advance lower when there is one.
  int y = scale.Scale(Get16(ref, layout::kImageTopMargin));
  const std::string title = Text48(store->title), composer = Text48(store->artist);
  CTextStyleTable& styles = GetTextStyles();
  if (!title.empty() && styles.GetSize() > kTitleStyle) {
    gdi::LogFont font;
    // SelectFont hands back the font it replaces, which is kept so that the context leaves this
    // block with its font and alignment as they were.
    gdi::LogFont old = dc.SelectFont(ScaleLogFont(font, StyleFont(styles[kTitleStyle]), cursor, dc, &scale));
    const unsigned oldAlign = dc.SetTextAlign(gdi::TA_CENTER | gdi::TA_TOP);
    dc.TextOut((left + right) / 2, y, title);
    dc.SetTextAlign(oldAlign);
    dc.SelectFont(old);
    y += scale.Scale(kTitleAdvance);
  }
  if (!composer.empty() && styles.GetSize() > kComposerStyle) {
    gdi::LogFont font;
    gdi::LogFont old = dc.SelectFont(ScaleLogFont(font, StyleFont(styles[kComposerStyle]), cursor, dc, &scale));
    const unsigned oldAlign = dc.SetTextAlign(gdi::TA_RIGHT | gdi::TA_TOP);
    dc.TextOut(right, y, composer);
    dc.SetTextAlign(oldAlign);
    dc.SelectFont(old);
  }
}

void CScoreEditor::DrawPageNumber(int cursor, gdi::DeviceContext& dc, const ScaleFactor& scale) {
  const int mode = Settings().pageNumberMode, page = GetPageIndex(cursor);
  // Modes 2 and 3 print no number at all, while mode 1 leaves it off the first page only. The page
  // index counts from 0, hence the `page + 1` in the text.
  if (mode == 2 || mode == 3 || (mode == 1 && page == 0)) return;
  const std::uint8_t* ref = GetStore()->imageRef.data();
  const int height = Get16(ref, layout::kImageHeight), width = Get16(ref, layout::kImageWidth);
  // If no last system can be reached, the rectangle stays zero and its bottom of 0 lets the number
  // be drawn on an empty page of ordinary height. The seek moves the cursor, which DrawPage puts
  // back.
  Rect last{};
  if (SeekSystem(cursor, GetSystemCount(cursor) - 1)) GetSystemRect(cursor, &last);
  if (last.bottom + kPageNumberClearance > height - kPageNumberBand) return;
  char text[24];
  std::snprintf(text, sizeof text, "- %d -", page + 1);
  MusicFontSelector font(dc, kTextFontKind, scale.Scale(kPageNumberSize), Settings().windowText, gdi::TRANSPARENT);
  const int left = scale.Scale(Get16(ref, layout::kImageLeftMargin));
  const int right = scale.Scale(width - Get16(ref, layout::kImageRightMargin));
  // The width must be measured after the font selector is set up, since it depends on the selected
  // font.
  const int w = dc.GetTextExtent(text).cx;
  // Centred unless the position setting is 4 (left) or 8 (right). With edges 100 and 2300 and a
  // text 80 wide, x is 1200 - 40 = 1160.
  int x = (left + right) / 2 - w / 2;
  if (Settings().pageNumberPosition == 4) x = left;
  else if (Settings().pageNumberPosition == 8) x = right - w;
  const unsigned oldAlign = dc.SetTextAlign(gdi::TA_LEFT | gdi::TA_TOP);
  dc.TextOut(x, scale.Scale(height - kPageNumberBand), text);
  dc.SetTextAlign(oldAlign);
}

int CScoreEditor::DrawPage(int cursor, gdi::DeviceContext& dc, const ScaleFactor& scale) {
  if (cursor < 0 || cursor > 3) return 0;
  Activate();
  ScoreStore* store = GetStore();
  CursorPosition saved;
  // Drawing seeks through every system and staff, so the caller's position is saved first and
  // restored at the end if the save succeeded.
  const bool restore = StoSaveCursorPosition(store, cursor, saved) != 0;
  const int oldBk = dc.SetBkMode(gdi::TRANSPARENT);
  // A cursor that is not on a page yet takes its place from cursor 0, cut back to page level so
  // that the system loop starts afresh. Cursor 0 has no such source and is used as it stands.
  if (GetPageIndex(cursor) < 0 && cursor != 0) {
    StoCopyCursor(store, 0, cursor);
    CloseToLevel(cursor, kLevelPage);
  }
  if (GetPageIndex(cursor) == 0) DrawPageHeader(cursor, dc, scale);
  for (int system = 0, n = GetSystemCount(cursor); system < n; ++system)
    if (SeekSystem(cursor, system)) DrawSystem(cursor, dc, scale);
  DrawPageNumber(cursor, dc, scale);
  dc.SetBkMode(oldBk);
  if (restore) StoRestoreCursorPosition(store, cursor, saved);
  return 1;
}

}  // namespace qv::notation
