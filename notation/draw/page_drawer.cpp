// A whole page through one device context, the same for screen, bitmap,
// printer and PDF: the header texts of a section's first page, every
// system's staff lines and objects, and the page number. Page pixels are
// mapped to the device by the caller's scale.

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "notation/draw/score_drawer.h"
#include "notation/metrics/glyph_metrics.h"
#include "notation/metrics/staff_access.h"
#include "notation/record_fields.h"
#include "platform/core/resources.h"
#include "platform/gdi/music_font_selector.h"
#include "score/objects/score_templates.h"
#include "score/objects/staff_layout.h"
#include "score/store/cursors.h"
#include "score/store/records.h"
#include "score/store/voices.h"

namespace qv::notation {
namespace {

// Indices into the text style table. The table may be shorter, so its size is checked before each
// is used, and a missing style leaves its text out.
constexpr int kTitleStyle = 2, kComposerStyle = 3, kPartLabelStyle = 4;
constexpr int kTitleWithPartString = 24710;
constexpr int kLabelGap = 12;
// Lengths in bytes. Later systems reserve room for three characters of an abbreviation, while up
// to six are drawn.
constexpr std::size_t kNameChars = 16, kAbbreviationChars = 6, kMeasuredAbbreviationChars = 3;
// The initial tempo stands over the first staff when that leaves it room.
constexpr int kTempoRoom = 150, kTempoUnit = 25;
// The part label setting uses the same numbers, which is why DrawPartNames can pass its mode on as
// a kind; 0 there means no labels.
constexpr int kLabelNumbers = 1, kLabelNames = 2, kLabelAbbreviations = 3;
constexpr int kGlyphBracketTop = 92, kGlyphBracketBottom = 93;
constexpr int kSectionNameSize = 128;
constexpr gdi::ColorRef kFrameGrey = 0x808080;
constexpr int kTitleAdvance = 200;
// Stems and beams over a staff reach about three spaces above its top line.
constexpr int kComposerClearance = 3, kStaffSpaces = 4;
constexpr int kPageNumberBand = 160, kPageNumberClearance = 80, kPageNumberSize = 25;
constexpr int kTextFontKind = 1;
constexpr std::size_t kSectionHeaderSuppress = 0x08;

// A title that fills all 48 characters has no terminator, so the length is bounded by the array.
std::string Text48(const std::array<char, 48>& t) { return std::string(t.data(), strnlen(t.data(), t.size())); }

// A brace as the serif face's "{" stretched over the rectangle, its ink
// starting at the rectangle's top left.
void DrawBraceText(gdi::DeviceContext& dc, const Rect& r, gdi::ColorRef ink) {
  gdi::LogFont f;
  // The negative height asks for a character height, made a ninth larger than the rectangle: 90
  // gives 100. The wider integer keeps the product from overflowing.
  f.height = -static_cast<int>(std::int64_t{r.bottom - r.top} * 10 / 9);
  f.width = r.right - r.left;
  f.weight = 400;
  f.faceName = "Times New Roman";
  const gdi::LogFont old = dc.SelectFont(f);
  const unsigned oldAlign = dc.SetTextAlign(gdi::TA_BASELINE | gdi::TA_LEFT);
  const gdi::ColorRef oldColour = dc.SetTextColor(ink);
  // With baseline alignment, the ink's own offsets are taken back out, so its top left corner
  // lands on the rectangle's. Without glyph ink nothing is drawn, but the context is still
  // restored.
  if (const auto g = dc.GetGlyphInk(U'{')) dc.TextOut(r.left - g->origin.x, r.top + g->origin.y, "{");
  dc.SetTextColor(oldColour);
  dc.SetTextAlign(oldAlign);
  dc.SelectFont(old);
}

// The hollow brush leaves what is already drawn inside the frame untouched.
void FrameRect(gdi::DeviceContext& dc, const Rect& r) {
  const gdi::Pen oldPen = dc.SelectPen({gdi::PenStyle::Solid, 1, kFrameGrey});
  const gdi::Brush oldBrush = dc.SelectBrush(gdi::Brush::Hollow());
  dc.Rectangle(r);
  dc.SelectBrush(oldBrush);
  dc.SelectPen(oldPen);
}

}  // namespace

// Returns 0 when the staff has no metrics or lies outside the visible area. Later colour choices
// override earlier ones: inactive grey, then the selection colour (not on paper), then black for
// cursor 3.
int CScoreDrawer::DrawStaffLines(int cursor, gdi::DeviceContext& dc, const ScaleFactor& scale) {
  const PaperScope paper(*this, dc);
  StaffMetrics m;
  if (!LoadStaffMetrics(cursor, &scale, m)) return 0;
  // One line thickness is added because the last line hangs below the staff's height.
  const Rect band{m.deviceX, m.deviceY, m.deviceX + m.deviceWidth, m.deviceY + m.deviceHeight + m.deviceUnit};
  if (!dc.RectVisible(band)) return 0;
  ColorRef colour = Settings().normal;
  if (Settings().greyStaves && !m.currentStaff) colour = kInactiveStaffColour;
  const std::uint8_t* system = GetSystemBlock(cursor);
  if (system && (system[layout::kSystemFlags] & 0x80) && !m_onPaper) colour = kSelectedColour;
  if (cursor == 3) colour = 0;
  // The measure the error check stopped at, under the lines.
  const ErrorCheckMarker& marker = GetErrorMarker();
  if (marker.shown && cursor != 3 && marker.section == GetSectionIndex(cursor) && marker.page == GetPageIndex(cursor) &&
      marker.system == GetSystemIndex(cursor) && marker.staff == GetStaffIndex(cursor))
    dc.FillSolidRect({scale.Scale(marker.rect.left), m.deviceY + m.deviceUnit, scale.Scale(marker.rect.right),
                      m.deviceY + m.deviceUnit + (m.lineCount - 1) * m.deviceSpacing},
                     Settings().errorHighlight);
  for (int i = 0; i < m.lineCount; ++i) {
    const DrawnObject line(*this, DrawnKind::kStaffLine);
    const int y = i * m.deviceSpacing;
    // Coordinates passed to the metrics' FillRect start at the staff's corner, not the page's.
    m.FillRect(dc, {0, y, m.deviceWidth, y + m.deviceUnit}, colour);
  }
  ReportDrawnOnStaff(DrawnKind::kStaff, {0, 0, m.deviceWidth, (m.lineCount - 1) * m.deviceSpacing + m.deviceUnit}, m);
  return 1;
}

// Works in passes: all staff lines, then the brackets, then the metrics and chord boxes of all
// staves, and last the objects. The objects of one staff look at the staves around it, so those
// tables must be complete before the first object is drawn.
int CScoreDrawer::DrawSystem(int cursor, gdi::DeviceContext& dc, const ScaleFactor& scale) {
  const int staves = GetStaffCount(cursor);
  for (int s = 0; s < staves; ++s) {
    // Staves are numbered through the page: those of the systems above come first.
    m_drawnStaff = m_stavesBefore + s;
    if (SeekStaff(cursor, s)) DrawStaffLines(cursor, dc, scale);
  }
  m_drawnStaff = -1;
  DrawSystemBrackets(cursor, dc, scale);
  // A staff that cannot be reached or measured keeps an empty entry, and the later passes skip it.
  std::vector<std::optional<StaffMetrics>> metrics(static_cast<std::size_t>(std::max(0, staves)));
  for (int s = 0; s < staves; ++s)
    if (StaffMetrics m; SeekStaff(cursor, s) && LoadStaffMetrics(cursor, &scale, m))
      metrics[static_cast<std::size_t>(s)] = m;
  // Each staff's chords, which the dynamics of the staves beside keep
  // clear of: one walk a staff.
  m_systemChords.assign(static_cast<std::size_t>(std::max(0, staves)), {});
  for (int s = 0; s < staves; ++s) {
    const std::optional<StaffMetrics>& m = metrics[static_cast<std::size_t>(s)];
    if (!m || !SeekStaff(cursor, s)) continue;
    const StaffRecordView staff(GetStore(), cursor);
    // Starts at the first record and ends when Next gives a negative offset.
    for (int off = 0; off >= 0; off = staff.Next(off))
      if (std::optional<Rect> chord = VisibleChordBox(dc, staff.At(off, field::kStemSize), *m)) {
        // Moved from staff to device coordinates, so boxes of different staves can be compared.
        chord->Offset(m->deviceX, m->deviceY);
        m_systemChords[static_cast<std::size_t>(s)].push_back(*chord);
      }
  }
  for (int s = 0; s < staves; ++s) {
    if (!metrics[static_cast<std::size_t>(s)]) continue;
    const StaffMetrics& m = *metrics[static_cast<std::size_t>(s)];
    // Cleared for each staff, or one without a neighbour would inherit that of the staff before
    // it.
    m_neighbourAbove.reset(), m_neighbourBelow.reset();
    m_neighbourAboveStaff = m_neighbourBelowStaff = -1;
    for (int i = 0; i < staves; ++i) {
      const std::optional<StaffMetrics>& n = metrics[static_cast<std::size_t>(i)];
      if (!n || i == s) continue;
      const int top = n->deviceY - m.deviceY, bottom = n->deviceY + n->deviceHeight + n->deviceUnit - m.deviceY;
      // Neighbours are chosen by where they stand, not by index: the smallest top beyond this
      // staff's height and the largest bottom above its top. A staff that overlaps this one is
      // neither.
      if (top > m.deviceHeight && (!m_neighbourBelow || top < *m_neighbourBelow))
        m_neighbourBelow = top, m_neighbourBelowStaff = i;
      if (bottom < 0 && (!m_neighbourAbove || bottom > *m_neighbourAbove))
        m_neighbourAbove = bottom, m_neighbourAboveStaff = i;
    }
    m_drawnStaff = m_stavesBefore + s;
    if (SeekStaff(cursor, s)) DrawStaffObjects(cursor, dc, m);
  }
  // These values hold just while the system's objects are drawn; nothing of them may reach the
  // next system.
  m_neighbourAbove.reset(), m_neighbourBelow.reset();
  m_neighbourAboveStaff = m_neighbourBelowStaff = -1;
  m_systemChords.clear();
  m_drawnStaff = -1;
  // Added after the passes, since both numbering loops still need the count without this system.
  m_stavesBefore += staves;
  if (Settings().drawObjectFrames) {
    Rect r;
    if (GetSystemRect(cursor, &r))
      FrameRect(dc, {scale.Scale(r.left), scale.Scale(r.top), scale.Scale(r.right), scale.Scale(r.bottom)});
  }
  return 1;
}

// Staves are walked in order: one flagged as a group's top stores the corner, and a later one
// flagged as its bottom draws the whole sign from there. A group of one staff carries both flags
// and works too.
int CScoreDrawer::DrawSystemBrackets(int cursor, gdi::DeviceContext& dc, const ScaleFactor& scale) {
  const std::uint8_t* l = FindStaffLayout(cursor);
  if (!l) return 0;
  const ColorRef ink = Settings().normal;
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  for (int s = 0, staves = std::min(GetStaffCount(cursor), StaffLayout::Count(l)); s < staves; ++s) {
    StaffMetrics m;
    if (!SeekStaff(cursor, s) || !LoadStaffMetrics(cursor, &scale, m)) continue;
    const int flags = Get16(StaffLayout::Entry(l, s), layout::kEntryWord);
    const int x = m.deviceX, y = m.deviceY, sp = m.deviceSpacing, u = m.deviceUnit;
    const int bottom = y + m.gaps * sp + u;
    if (flags & group::kBracketTop) x0 = x - sp, y0 = y;
    if (flags & group::kBracketBottom) {
      const DrawnObject bracket(*this, DrawnKind::kBracket);
      // A thick bar with hooks bent right at both ends.
      MusicFontSelector font(dc, 0, sp, ink, gdi::TRANSPARENT);
      StaffMetrics at = m;
      // A copy with its origin at zero lets the glyphs be placed by absolute device coordinates,
      // while the bar below still uses the staff's own.
      at.deviceX = at.deviceY = 0;
      GlyphMetrics glyphs(&at);
      const gdi::Size top = glyphs.GetInkSize(&dc, kGlyphBracketTop);
      // The bar is half a space thick and reaches one line thickness past the staves at both ends.
      // The stored corner is made relative to this bottom staff.
      m.FillRect(dc, {x0 - x, y0 - y - u, x0 - x + sp / 2, bottom - y + u}, ink);
      dc.SetTextColor(ink);
      // The upper hook is raised by its own ink height above the bar's top; the lower one is
      // placed at the bar's end.
      glyphs.DrawGlyph(dc, x0, y0 - u - top.cy, kGlyphBracketTop);
      glyphs.DrawGlyph(dc, x0, bottom + u, kGlyphBracketBottom);
    }
    // A brace stands two spaces left of the staff, and one more if the staff is in a bracket as
    // well: with x 100 and spacing 10, at 80 or 70.
    if (flags & group::kBraceTop) x1 = x - 2 * sp - ((flags & group::kBracket) ? sp : 0), y1 = y;
    if (flags & group::kBraceBottom) {
      const DrawnObject brace(*this, DrawnKind::kBrace);
      DrawBraceText(dc, {x1, y1, x1 + 2 * sp + u, bottom}, ink);
    }
  }
  return 1;
}

// Goes through the layout entry's position, not the staff's index in the system, to find the part.
// Positions count from 0, so the first is labelled "1.". Without a usable entry, names and
// abbreviations are empty.
std::string CScoreDrawer::PartLabel(int cursor, int staff, int kind, std::size_t chars) {
  const std::uint8_t* l = FindStaffLayout(cursor);
  const int position =
      l && staff >= 0 && staff < StaffLayout::Count(l) ? StaffLayout::Entry(l, staff)[layout::kEntryPosition] : -1;
  if (kind == kLabelNumbers) return std::to_string(position + 1) + ".";
  if (position < 0) return {};
  char name[129] = {}, abbreviation[17] = {};
  StoGetStaffPartTexts(GetStore(), cursor, position, name, abbreviation);
  return std::string(kind == kLabelNames ? name : abbreviation).substr(0, chars);
}

namespace {
// The widest of the system's labels of the kind, cut to `chars`, in the
// context's present font.
int WidestLabel(CScoreDrawer& e, int cursor, gdi::DeviceContext& dc, int kind, std::size_t chars) {
  const std::uint8_t* l = e.FindStaffLayout(cursor);
  // Without a layout the count is 0 and so is the width.
  const int staves = std::min(e.GetStaffCount(cursor), l ? StaffLayout::Count(l) : 0);
  int widest = 0;
  for (int s = 0; s < staves; ++s) widest = std::max(widest, dc.GetTextExtent(e.PartLabel(cursor, s, kind, chars)).cx);
  return widest;
}
// The left margin of the image reference in force for the cursor.
int LeftMarginInForce(CScoreDrawer& e, int cursor) {
  // A cursor without an image reference of its own falls back to the store's.
  const std::uint8_t* ref = e.FindImageRef(cursor);
  if (!ref) ref = e.GetStore()->imageRef.data();
  return static_cast<std::int16_t>(Get16(ref, layout::kImageLeftMargin));
}
// Rounds down for negative values too: -3 gives -2, where plain division would give -1. Labels
// wider than their margin are thus centred by the same rule as narrow ones.
int FloorHalf(int v) { return v >= 0 ? v / 2 : -((1 - v) / 2); }
}  // namespace

// The first system of the first page is measured by names, the others by abbreviations. The
// caller's font is put back before returning.
int CScoreDrawer::MeasurePartLabels(int cursor, const gdi::LogFont& font, gdi::DeviceContext& dc) {
  const bool first = GetPageIndex(cursor) == 0 && GetSystemIndex(cursor) == 0;
  const gdi::LogFont old = dc.SelectFont(font);
  const int widest = first ? WidestLabel(*this, cursor, dc, kLabelNames, kNameChars)
                           : WidestLabel(*this, cursor, dc, kLabelAbbreviations, kMeasuredAbbreviationChars);
  dc.SelectFont(old);
  return widest;
}

// Page units needed for the labels beside what the margin already offers, or 0 when later systems
// need no more. The first system adds its names and gap without deducting the margin.
int CScoreDrawer::MeasurePartLabelWidth(int cursor, gdi::DeviceContext& dc) {
  ScoreStore* store = GetStore();
  const std::uint8_t* section = store->cursors[0].pSection;
  if (section && (section[layout::kSectionFlags] & kSectionHeaderSuppress)) return 0;
  CTextStyleTable& styles = GetTextStyles();
  if (styles.GetSize() <= kPartLabelStyle) return 0;
  const bool first = GetPageIndex(cursor) == 0 && GetSystemIndex(cursor) == 0;
  // The gap grows with the lowest staff's height.
  int lastHeight = 0;
  // Looking up the last staff moves the cursor, so its place is saved and restored around that. If
  // it cannot be saved, the height stays 0 and the gap is the bare 12.
  CursorPosition saved;
  if (StoSaveCursorPosition(store, cursor, saved)) {
    Rect last{};
    if (SeekStaff(cursor, GetStaffCount(cursor) - 1) && GetStaffRect(cursor, &last))
      lastHeight = last.bottom - last.top;
    StoRestoreCursorPosition(store, cursor, saved);
  }
  const int m = lastHeight / 4 + kLabelGap;
  gdi::LogFont font;
  ScaleLogFont(font, StyleFont(styles[kPartLabelStyle]), cursor, dc, nullptr);
  // Labels of later systems are set at three quarters of the style's size; DrawPartNames does the
  // same, so measured and drawn sizes agree.
  if (!first) font.height = font.height * 3 / 4;
  if (first) return MeasurePartLabels(cursor, font, dc) + m;
  const int L = LeftMarginInForce(*this, cursor);
  const gdi::LogFont old = dc.SelectFont(font);
  int w = 0;
  // Tries three characters, then two, and keeps the last width if neither fits.
  for (std::size_t n : {kMeasuredAbbreviationChars, kMeasuredAbbreviationChars - 1}) {
    w = WidestLabel(*this, cursor, dc, kLabelAbbreviations, n);
    if (m + w + kLabelGap <= L) break;
  }
  dc.SelectFont(old);
  const int g = L >= 1 && L < kLabelGap ? L : kLabelGap;
  // With a staff height of 40, m is 22. A margin of 50 and a final label width of 20 give 20 + 12
  // - 50 + 22 = 4; a margin of 100 would give a negative number, returned as 0.
  const int width = w + g - L + m;
  return width < 1 ? 0 : width;
}

// Returns 0 when nothing is to be labelled. The first system shows names whatever nonzero mode is
// set, and the names mode leaves the later systems bare.
int CScoreDrawer::DrawPartNames(int cursor, gdi::DeviceContext& dc, const ScaleFactor& scale) {
  int mode = Settings().partLabelMode;
  const bool first = GetPageIndex(cursor) == 0 && GetSystemIndex(cursor) == 0;
  if (mode == 0 || (!first && mode == kLabelNames)) return 0;
  if (first) mode = kLabelNames;
  CTextStyleTable& styles = GetTextStyles();
  if (styles.GetSize() <= kPartLabelStyle) return 0;
  // Decides the placing further down: labels with room of their own start at the gap, the others
  // are centred in the margin.
  const bool wide = MeasurePartLabelWidth(cursor, dc) > 0;
  gdi::LogFont font;
  ScaleLogFont(font, StyleFont(styles[kPartLabelStyle]), cursor, dc, &scale);
  if (!first) font.height = font.height * 3 / 4;
  const gdi::LogFont oldFont = dc.SelectFont(font);
  const unsigned oldAlign = dc.SetTextAlign(gdi::TA_BASELINE | gdi::TA_LEFT);
  const ColorRef oldColour = dc.SetTextColor(StyleTextColour(styles[kPartLabelStyle], Settings().normal));
  const std::uint8_t* l = FindStaffLayout(cursor);
  const int staves = std::min(GetStaffCount(cursor), l ? StaffLayout::Count(l) : 0);
  auto label = [&](int s, int kind) {
    return PartLabel(cursor, s, kind, kind == kLabelNames ? kNameChars : kAbbreviationChars);
  };
  const int g = scale.Scale(kLabelGap);
  const int leftMargin = scale.Scale(LeftMarginInForce(*this, cursor));
  // A positive margin narrower than the gap takes its place, as in the measuring.
  const int m = leftMargin > 0 && leftMargin < g ? leftMargin : g;
  Rect firstStaff{};
  if (SeekStaff(cursor, 0)) GetStaffRect(cursor, &firstStaff);
  int widest = 0;
  for (int s = 0; s < staves; ++s) widest = std::max(widest, dc.GetTextExtent(label(s, mode)).cx);
  // Names that do not fit before the system give way to abbreviations.
  if (mode == kLabelNames && m + widest >= scale.Scale(firstStaff.left)) mode = kLabelAbbreviations;
  for (int s = 0; s < staves; ++s) {
    Rect r;
    if (!SeekStaff(cursor, s) || !GetStaffRect(cursor, &r)) continue;
    const int top = scale.Scale(r.top), bottom = scale.Scale(r.bottom);
    // When centred, a text 30 wide in a margin of 100 with m 12 starts at 12 + 58 / 2 = 41, the
    // middle of what the gap leaves.
    const std::string text = label(s, mode);
    // Labels that need no room of their own stand centred in the margin.
    const int x = wide ? m : m + FloorHalf(leftMargin - dc.GetTextExtent(text).cx - m);
    const DrawnObject drawn(*this, DrawnKind::kPartLabel);
    // The baseline lies a quarter of the staff's height above its bottom: for a staff from 100 to
    // 140, at 130.
    dc.TextOut(x, bottom - (bottom - top) / 4, text);
  }
  dc.SetTextColor(oldColour);
  dc.SetTextAlign(oldAlign);
  dc.SelectFont(oldFont);
  return 1;
}

// Returns 0 without a tempo, without metrics, or when the first staff's top is at 150 page units
// or higher up the page. The offsets dx and dy are device units, added after scaling.
int CScoreDrawer::DrawScoreTempo(int cursor, gdi::DeviceContext& dc, const ScaleFactor& scale, int dx, int dy) {
  ScoreStore* store = GetStore();
  Rect staff;
  StaffMetrics m;
  if (store->tempo <= 0 || !GetStaffRect(cursor, &staff) || staff.top <= kTempoRoom ||
      !LoadStaffMetrics(cursor, &scale, m))
    return 0;
  const int u = scale.Scale(kTempoUnit);
  const int left = scale.Scale(staff.left) + dx + u / 2, top = scale.Scale(staff.top) + dy - 7 * u;
  // Six units wide and three and a quarter high. With u 25 it starts 175 above the staff and is 81
  // high, so it ends 94 above the staff.
  Rect box{left, top, left + 6 * u, top + 13 * u / 4};
  // The tempo drawing takes its box relative to the staff, so the staff's origin is taken off.
  box.Offset(-m.deviceX, -m.deviceY);
  const ColorRef ink = Settings().normal;
  MusicFontSelector font(dc, 0, m.deviceSpacing, ink, gdi::TRANSPARENT);
  const DrawnObject drawn(*this, DrawnKind::kTempo);
  DrawTempoMarkIn(dc, m, box, store->tempoBeatUnit, store->tempo, ink);
  return 1;
}

// Moves a mark of the given size back inside the page: at width 2000, a mark 100 wide at 1950 goes
// to 1900. One wider than the page starts at 0. Vertically just the bottom edge is held.
Point CScoreDrawer::OnPaper(Point at, gdi::Size size, const StaffMetrics& m) {
  const std::uint8_t* ref = GetStore()->imageRef.data();
  const auto onDevice = [&](int v) { return m.mapping ? m.mapping->Scale(v) : v; };
  const int width = onDevice(Get16(ref, layout::kImageWidth)), height = onDevice(Get16(ref, layout::kImageHeight));
  at.x = std::max(0, std::min(at.x, width - size.cx));
  // A page whose height was never stored keeps its marks where they are.
  if (height > 0) at.y = std::min(at.y, height - size.cy);
  return at;
}

// Page units from the paper's top. A cursor outside 0 to 3 gives 0; a missing section or a stored
// value not above 0 leads to the top margin, with a negative margin counted as 0.
int CScoreDrawer::HeaderLine(int cursor) {
  ScoreStore* store = GetStore();
  if (cursor < 0 || cursor > 3) return 0;
  const std::uint8_t* section = store->cursors[static_cast<std::size_t>(cursor)].pSection;
  const int stored = section ? static_cast<std::int16_t>(Get16(section, layout::kSectionWord)) : 0;
  // Scores from before the line was stored hold 0 there.
  if (stored > 0) return stored;
  // The margins the header is laid out by.
  const std::uint8_t* ref = store->imageRef.data();
  return std::max(0, static_cast<int>(static_cast<std::int16_t>(Get16(ref, layout::kImageTopMargin))));
}

// The range is in page units from the staff's left edge. Boxes that merely touch an end of it are
// left out, as are empty ones.
std::vector<CScoreDrawer::InkBox> CScoreDrawer::StaffInkBoxes(int cursor, int left, int right, int spacing) {
  // Boxes are relative to the staff's left edge and top line. A chord's own
  // box is the room kept for its voice, not ink: its stems' boxes are, with
  // the marks over them. A barline's box reaches up into the ending band.
  std::vector<InkBox> boxes;
  const StaffRecordView staff(GetStore(), cursor);
  for (int off = 0; off >= 0; off = staff.Next(off)) {
    const std::uint8_t* r = staff.At(off);
    if (!r || !StoHasRect(r) || StoTagIs(r, kTagVrte) || StoTagIs(r, kTagGrcn) || StoTagIs(r, kTagBarl)) continue;
    const Rect16 box = Rect16::FromRecord(RecordSpan(r));
    if (box.right <= box.left || box.bottom <= box.top || box.left >= right || box.right <= left) continue;
    // A stem's box is stretched up to the top of the marks over it.
    const int top = StoTagIs(r, kTagStem) ? NotaStemMarksTop(RecordSpan(r), spacing) : box.top;
    // Tells text-like records from other ink, so that a caller can treat them differently.
    const bool words = StoTagIs(r, kTagText) || StoTagIs(r, kTagTemp) || StoTagIs(r, kTagTemk) || StoTagIs(r, kTagRepe);
    boxes.push_back({{box.left, top, box.right, box.bottom}, words});
  }
  return boxes;
}

int CScoreDrawer::StaffInkTop(int cursor, int left, int right, int spacing) {
  // Starting at the staff's top line means the result is 0 or negative: ink that stays below that
  // line does not lower it.
  int top = 0;
  for (const InkBox& ink : StaffInkBoxes(cursor, left, right, spacing)) top = std::min(top, ink.box.top);
  return top;
}

// Works down the page with y as the current line: title, then composer, then the initial tempo
// over the first staff. It moves the cursor to that staff and leaves it there; DrawPage restores
// it.
void CScoreDrawer::DrawPageHeader(int cursor, gdi::DeviceContext& dc, const ScaleFactor& scale) {
  ScoreStore* store = GetStore();
  const std::uint8_t* section = store->cursors[static_cast<std::size_t>(cursor)].pSection;
  if (!section || (section[layout::kSectionFlags] & kSectionHeaderSuppress)) return;
  const std::uint8_t* ref = store->imageRef.data();
  const int width = Get16(ref, layout::kImageWidth);
  const int left = scale.Scale(Get16(ref, layout::kImageLeftMargin));
  const int right = scale.Scale(width - Get16(ref, layout::kImageRightMargin));
  // Starts at the header line; the title may raise it, and the composer's line then follows.
  int y = scale.Scale(HeaderLine(cursor));
  // The section chooses whether the title and the composer are shown.
  const std::uint8_t shown = section[kSectionHeaderOptions];
  std::string title = (shown & kHeaderShowTitle) ? Text48(store->title) : std::string();
  const std::string composer = (shown & kHeaderShowComposer) ? Text48(store->artist) : std::string();
  const std::string sectionName(
      reinterpret_cast<const char*>(section + layout::kSectionName),
      strnlen(reinterpret_cast<const char*>(section + layout::kSectionName), kSectionNameSize));
  // Scores of several sections name the section (or number it) after the
  // title, and keep the title's line even where it is not shown.
  const bool severalSections = GetSectionCount(cursor) > 1;
  // A title that is hidden or empty stays empty and gets no section name. An unnamed section is
  // numbered from 1.
  if (!title.empty() && severalSections) {
    if (!sectionName.empty()) title += " - " + sectionName;
    else title = FormatResString(kTitleWithPartString, {title, std::to_string(GetSectionIndex(cursor) + 1)});
  }
  CTextStyleTable& styles = GetTextStyles();
  // Where a header text must end to stand clear of what rises over the
  // first staff; none when the page has no staff.
  std::optional<int> clear;
  Rect staff;
  StaffMetrics first;
  // A staff with an empty rectangle does not count. For one from 300 to 340 the limit is 300 - 3 *
  // 40 / 4 = 270, before scaling.
  if (SeekSystem(cursor, 0) && SeekStaff(cursor, 0) && GetStaffRect(cursor, &staff) && staff.right > staff.left &&
      LoadStaffMetrics(cursor, &scale, first))
    clear = scale.Scale(staff.top - kComposerClearance * (staff.bottom - staff.top) / kStaffSpaces);
  // Notes set higher than that (ledger lines, stems over them) are cleared
  // by half a space where they stand under the text (device x), and so are
  // ending brackets risen over such notes.
  auto clearOver = [&](int textLeft, int textRight) {
    // Called just when the limit above exists. It returns the highest of three limits as a device
    // y: with that same staff, ink 50 above it and half a space of 5 give 245 rather than 270. The
    // ink lookup needs page units, the endings device units from the staff's left.
    const int space = (staff.bottom - staff.top) / kStaffSpaces;
    const int ink =
        StaffInkTop(cursor, scale.Unscale(textLeft) - staff.left, scale.Unscale(textRight) - staff.left, space);
    const int ending = EndingsTop(cursor, dc, first, textLeft - first.deviceX, textRight - first.deviceX);
    return std::min(
        {*clear, scale.Scale(staff.top + ink - space / 2), first.deviceY + ending - scale.Scale(space / 2)});
  };
  if (!title.empty() && styles.GetSize() > kTitleStyle) {
    gdi::LogFont font;
    gdi::LogFont old = dc.SelectFont(ScaleLogFont(font, StyleFont(styles[kTitleStyle]), cursor, dc, &scale));
    const unsigned oldAlign = dc.SetTextAlign(gdi::TA_CENTER | gdi::TA_TOP);
    const ColorRef oldColour = dc.SetTextColor(StyleTextColour(styles[kTitleStyle], Settings().normal));
    // The extent is needed for the space the title takes on both sides of its centre, so the
    // style's font has to be selected first.
    const gdi::Size size = dc.GetTextExtent(title);
    // A staff set close under the header line would be written over: the
    // title rises to clear it, but stays on the paper.
    if (clear)
      y = std::max(0, std::min(y, clearOver((left + right - size.cx) / 2, (left + right + size.cx) / 2) - size.cy));
    {
      const DrawnObject drawn(*this, DrawnKind::kText);
      dc.TextOut((left + right) / 2, y, title);
    }
    dc.SetTextColor(oldColour);
    dc.SetTextAlign(oldAlign);
    dc.SelectFont(old);
  }
  // The line is kept for sections of one score alike, so the composer stands at the same advance
  // whether or not the title is shown.
  if (!title.empty() || severalSections) y += scale.Scale(kTitleAdvance);
  if (!composer.empty() && styles.GetSize() > kComposerStyle) {
    gdi::LogFont font;
    gdi::LogFont old = dc.SelectFont(ScaleLogFont(font, StyleFont(styles[kComposerStyle]), cursor, dc, &scale));
    const unsigned oldAlign = dc.SetTextAlign(gdi::TA_RIGHT | gdi::TA_TOP);
    const ColorRef oldColour = dc.SetTextColor(StyleTextColour(styles[kComposerStyle], Settings().normal));
    const gdi::Size size = dc.GetTextExtent(composer);
    // The composer ends with the first staff when that ends inside the
    // margin (a page stored without margins would push it off the paper),
    // and stands clear of what rises over that staff: not above the header
    // line unless the staff leaves no room under it, never off the paper.
    int end = right, top = y;
    if (clear) {
      // The text is right aligned, so this is its right edge, and its left edge follows from the
      // measured width.
      end = std::min(end, scale.Scale(staff.right));
      const int fit = clearOver(end - size.cx, end) - size.cy;
      top = std::max(0, std::max(std::min(scale.Scale(HeaderLine(cursor)), fit), std::min(y, fit)));
    }
    {
      const DrawnObject drawn(*this, DrawnKind::kText);
      dc.TextOut(end, top, composer);
    }
    dc.SetTextColor(oldColour);
    dc.SetTextAlign(oldAlign);
    dc.SelectFont(old);
  }
  // The cursor is placed again because the staff may not have been found before, and the tempo is
  // drawn relative to it.
  if (store->tempo > 0 && SeekSystem(cursor, 0) && SeekStaff(cursor, 0)) DrawScoreTempo(cursor, dc, scale, 0, 0);
}

// Modes 2 and 3 print no number, and mode 1 leaves out the first page.
void CScoreDrawer::DrawPageNumber(int cursor, gdi::DeviceContext& dc, const ScaleFactor& scale) {
  const int mode = Settings().pageNumberMode, page = GetPageIndex(cursor);
  if (mode == 2 || mode == 3 || (mode == 1 && page == 0)) return;
  const std::uint8_t* ref = GetStore()->imageRef.data();
  const int height = Get16(ref, layout::kImageHeight), width = Get16(ref, layout::kImageWidth);
  // Stays zero on a page without systems, so that the number still has its room there.
  Rect last{};
  // On a page 3000 high the number's top is at 2840, so a last system ending at 2760 or lower
  // suppresses it.
  if (SeekSystem(cursor, GetSystemCount(cursor) - 1)) GetSystemRect(cursor, &last);
  // A last system ending within the band and its clearance leaves no room.
  if (last.bottom + kPageNumberClearance >= height - kPageNumberBand) return;
  char text[24];
  std::snprintf(text, sizeof text, "- %d -", page + 1);
  MusicFontSelector font(dc, kTextFontKind, scale.Scale(kPageNumberSize), Settings().windowText, gdi::TRANSPARENT);
  const int left = scale.Scale(Get16(ref, layout::kImageLeftMargin));
  const int right = scale.Scale(width - Get16(ref, layout::kImageRightMargin));
  const int w = dc.GetTextExtent(text).cx;
  // Centred between the margins unless the setting is 4 (left margin) or 8 (right margin). The
  // alignment is set to left below, so x is the left edge in all three cases.
  int x = (left + right) / 2 - w / 2;
  if (Settings().pageNumberPosition == 4) x = left;
  else if (Settings().pageNumberPosition == 8) x = right - w;
  const unsigned oldAlign = dc.SetTextAlign(gdi::TA_LEFT | gdi::TA_TOP);
  const DrawnObject drawn(*this, DrawnKind::kPageNumber);
  dc.TextOut(x, scale.Scale(height - kPageNumberBand), text);
  dc.SetTextAlign(oldAlign);
}

// Returns 0 for a cursor outside 0 to 3, otherwise 1. The drawing steps move the cursor freely, so
// its place is saved first and put back at the end.
int CScoreDrawer::DrawPage(int cursor, gdi::DeviceContext& dc, const ScaleFactor& scale) {
  if (cursor < 0 || cursor > 3) return 0;
  if (m_drawnBoxes && !m_bounds) {
    // Reported objects are measured by their ink as it is drawn.
    gdi::BoundsDC bounds(dc);
    // The call below enters this function again with the bounds context; since the pointer is now
    // set, that call goes on to the drawing itself. The pointer is cleared before the local
    // context goes out of scope.
    m_bounds = &bounds;
    const int drawn = DrawPage(cursor, bounds, scale);
    m_bounds = nullptr;
    return drawn;
  }
  Activate();
  const PaperScope paper(*this, dc);
  ScoreStore* store = GetStore();
  CursorPosition saved;
  const bool restore = StoSaveCursorPosition(store, cursor, saved) != 0;
  const int oldBk = dc.SetBkMode(gdi::TRANSPARENT);
  // A cursor that is on no page borrows cursor 0's place, opened down to the page. This comes
  // after saving, so the borrowed place does not outlast the drawing.
  if (GetPageIndex(cursor) < 0 && cursor != 0) {
    StoCopyCursor(store, 0, cursor);
    CloseToLevel(cursor, kLevelPage);
  }
  // Staff numbers start over on each page; DrawSystem adds to the count as it goes.
  m_stavesBefore = 0;
  if (GetPageIndex(cursor) == 0) DrawPageHeader(cursor, dc, scale);
  for (int system = 0, n = GetSystemCount(cursor); system < n; ++system)
    if (SeekSystem(cursor, system)) {
      m_drawnSystem = system;
      DrawSystem(cursor, dc, scale);
      // Drawn while the system's number is still set, so the labels belong to it as its staves do.
      DrawPartNames(cursor, dc, scale);
    }
  // Reset before the page number, which belongs to no system.
  m_drawnSystem = -1;
  DrawPageNumber(cursor, dc, scale);
  if (Settings().drawObjectFrames) {
    const std::uint8_t* ref = store->imageRef.data();
    // With object frames on, the area inside the four margins is outlined too.
    FrameRect(dc, {scale.Scale(Get16(ref, layout::kImageLeftMargin)), scale.Scale(Get16(ref, layout::kImageTopMargin)),
                   scale.Scale(Get16(ref, layout::kImageWidth) - Get16(ref, layout::kImageRightMargin)),
                   scale.Scale(Get16(ref, layout::kImageHeight) - Get16(ref, layout::kImageBottomMargin))});
  }
  dc.SetBkMode(oldBk);
  // Without a saved place there is nothing to go back to, and the cursor stays where drawing left
  // it.
  if (restore) StoRestoreCursorPosition(store, cursor, saved);
  return 1;
}

}  // namespace qv::notation
