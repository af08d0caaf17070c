// Barlines drawn column by column from their kind's stroke pattern, with
// repeat dots, the brackets of alternative endings and measure numbers; and
// the repeat words and signs.

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "notation/draw/clef_drawing.h"
#include "notation/metrics/clef_tables.h"
#include "notation/metrics/glyph_metrics.h"
#include "platform/gdi/music_font_selector.h"
#include "platform/gdi/painter_dc.h"
#include "score/objects/symbol_catalog.h"
#include "score/store/record_fields.h"

namespace qv::notation {
namespace {

constexpr int kMeasureNumberFont = 2, kEndingFont = 6, kWordFont = 1;
constexpr int kFirstStaffFlag = 2, kLastStaffFlag = 4;
// The staff layout entry's break bits: three groups of three.
constexpr int kBreakBitsMask = 0x777, kFirstGroupBits = 0x7;
constexpr int kMaxEndingText = 10;
// A run of endings holds a few numbers; a damaged file's run of hundreds is
// measured by its first ones, and words over the line are met in a few steps.
constexpr std::size_t kMaxRunNumbers = 16, kMaxLinePasses = 4;

int StaffFlags(CScoreDrawer& e, int cursor, const StaffMetrics& m, const std::uint8_t* barline) {
  int flags = 0;
  const int staff = e.GetStaffIndex(cursor), staves = e.GetStaffCount(cursor);
  if (e.Settings().breakBarlines) {
    const std::uint8_t* l = e.FindStaffLayout(cursor);
    if (l && staff >= 0 && staff < Get16(l, layout::kLayoutCount) && staff < kMaxStaves)
      flags = Get16(l + layout::kLayoutEntries + static_cast<std::size_t>(staff) * kStaffLayoutEntrySize,
                    layout::kEntryWord) &
              kBreakBitsMask;
    // Barlines at the very start of a system are never broken.
    if ((flags & kFirstGroupBits) == 0 || GetS16(barline, record_field::kBox) < m.pageHeight) flags &= ~kFirstGroupBits;
  }
  if (staff == 0) flags |= kFirstStaffFlag;
  if (staff == staves - 1) flags |= kLastStaffFlag;
  return flags;
}

// The device x of a barline's first column, relative to the staff: one
// within a spacing of the staff's end is drawn ending there.
int BarlineDeviceX(const BarlineView& barline, const StaffMetrics& m, int columns) {
  const int pageX = barline.XOffset() + barline.Box().left;
  const int x = m.mapping ? m.mapping->Scale(pageX) : pageX;
  return m.deviceWidth - x < m.deviceSpacing ? m.deviceWidth - m.deviceUnit * (columns - 1) : x;
}

int BarlineColumns(const BarlineView& barline) { return NotaBarColumns(NotaBarlineShape(barline.Kind()).pattern); }

// "1." for the first ending starting here, "1. 2." when it covers two passes.
std::string EndingText(const BarlineView& barline) {
  const int first = barline.PlayNibbles() & kEndingStartMask;
  const int count = std::clamp<int>(barline.PlayKind(), 1, kMaxEndingText);
  std::string text;
  for (int i = 0; i < count; ++i) text += (i ? " " : "") + std::to_string(first + i) + ".";
  return text;
}

// Endings that follow one another, each ending where the next starts, share
// one bracket line; so do an ending's start and its end. The run's x extent
// (score units, staff-relative) reaches the staff's edge where an ending
// goes on from or into another system.
struct EndingRun {
  int left = 0, right = 0;
  std::vector<int> starts;  // offsets of its barlines where an ending starts
};

std::optional<EndingRun> EndingRunOf(const StaffRecordView& view, int offset, int staffWidth) {
  std::optional<EndingRun> run;
  bool holds = false;
  for (int off = 0; off >= 0; off = view.Next(off)) {
    const std::uint8_t* b = view.At(off, BarlineView::kSize);
    if (!b || !StoTagIs(b, kTagBarl)) continue;
    const BarlineView barline(b);
    const int ending = barline.PlayNibbles(), x = barline.XOffset() + barline.Box().left;
    if (!ending) continue;
    if (!run) run = EndingRun{(ending & kEndingStartMask) ? x : 0, staffWidth, {}};
    if (ending & kEndingStartMask) run->starts.push_back(off);
    holds |= off == offset;
    if ((ending & kEndingEndMask) && !(ending & kEndingStartMask)) {
      run->right = x;
      if (holds) return run;
      run.reset();
    }
  }
  if (!holds) run.reset();
  return run;
}

// The bracket line's place over the first staff, whose barlines start at
// its top line, when nothing under it rises higher: the hooks stop half a
// space over the staff and the number's cell with them.
int LowestEndingLine(const StaffMetrics& m, int numberHeight) {
  return std::min(-2 * m.deviceSpacing, -m.deviceSpacing / 2 - m.deviceUnit - numberHeight);
}

}  // namespace

int CScoreDrawer::EndingsTop(int cursor, gdi::DeviceContext& dc, const StaffMetrics& m, int left, int right) {
  int top = 0;
  const StaffRecordView view(GetStore(), cursor);
  MusicFontSelector font(dc, kEndingFont, m.deviceSpacing, Settings().normal, gdi::TRANSPARENT);
  for (int off = 0; off >= 0; off = view.Next(off)) {
    const std::uint8_t* b = view.At(off, BarlineView::kSize);
    if (!b || !StoTagIs(b, kTagBarl) || !BarlineView(b).PlayNibbles()) continue;
    const std::optional<EndingRun> run = EndingRunOf(view, off, m.pageWidth);
    if (!run || m.MapToDevice(run->left, 0).x >= right || m.MapToDevice(run->right, 0).x <= left) continue;
    const int lowest = LowestEndingLine(m, dc.GetTextExtent(EndingText(BarlineView(b))).cy);
    top = std::min(top, EndingBracketTop(cursor, dc, off, m, lowest));
  }
  return top;
}

int CScoreDrawer::EndingBracketTopAt(int cursor, int offset, const StaffMetrics& m) {
  const StaffRecordView view(GetStore(), cursor);
  const std::uint8_t* b = view.At(offset, BarlineView::kSize);
  if (!b || !StoTagIs(b, kTagBarl) || !BarlineView(b).PlayNibbles()) return 0;
  gdi::MemoryDC dc(1, 1);
  MusicFontSelector font(dc, kEndingFont, m.deviceSpacing, Settings().normal, gdi::TRANSPARENT);
  const int lowest = LowestEndingLine(m, dc.GetTextExtent(EndingText(BarlineView(b))).cy);
  const int line = EndingBracketTop(cursor, dc, offset, m, lowest);
  return line < lowest ? line : 0;
}

int CScoreDrawer::EndingBracketTop(int cursor, gdi::DeviceContext& dc, int offset, const StaffMetrics& m, int lowest) {
  const StaffRecordView view(GetStore(), cursor);
  const std::optional<EndingRun> run = EndingRunOf(view, offset, m.pageWidth);
  if (!run) return lowest;
  const int s = m.deviceSpacing, u = m.deviceUnit;
  std::vector<InkBox> ink = StaffInkBoxes(cursor, run->left, run->right, m.pageSpacing);
  for (InkBox& r : ink) m.MapRectToDevice(r.box);
  // Each number's cell under the line, from the line's top.
  std::vector<Rect> numbers;
  for (int start : run->starts) {
    if (numbers.size() == kMaxRunNumbers) break;
    const BarlineView barline(view.At(start, BarlineView::kSize));
    const int columns = BarlineColumns(barline);
    const int left = BarlineDeviceX(barline, m, columns) + (columns - 1) * u + s / 2;
    const gdi::Size size = dc.GetTextExtent(EndingText(barline));
    numbers.push_back({left, 0, left + size.cx, u + size.cy});
  }
  // The line stays half a space over what stands under it, and each number
  // over what stands under the number. Words set wholly over the line are
  // outside the bracket, until the line rises to meet them.
  int bracket = lowest;
  for (std::size_t pass = 0; pass < kMaxLinePasses; ++pass) {
    int next = lowest;
    for (const auto& [r, words] : ink) {
      if (words && r.bottom <= bracket) continue;
      next = std::min(next, r.top - s / 2 - u);
      for (const Rect& n : numbers)
        if (r.left < n.right && r.right > n.left) next = std::min(next, r.top - n.bottom);
    }
    if (next >= bracket) break;
    bracket = next;
  }
  // It never rises off the paper.
  return std::max(bracket, std::min(lowest, -m.deviceY));
}

int CScoreDrawer::DrawBarline(int cursor, gdi::DeviceContext& dc, int offset, const StaffMetrics& m) {
  DrawnRecord d;
  if (!NotaBeginRecordDraw(*this, cursor, dc, offset, m, kTagBarl, BarlineView::kSize, d)) return 1;
  const std::uint8_t* r = d.record;
  const BarlineView barline(r);
  const int u = m.deviceUnit, s = m.deviceSpacing, hd = m.deviceHeight;
  const std::uint16_t pattern = NotaBarlineShape(barline.Kind()).pattern;
  const int columns = NotaBarColumns(pattern);
  const int x = BarlineDeviceX(barline, m, columns);

  int top = d.box.top - s, bottom = d.box.bottom + s;
  const int flags = StaffFlags(*this, cursor, m, r);
  const int staffBottom = m.gaps * s + u;
  top = (flags & kFirstStaffFlag) ? 0 : std::min(top, 0);
  bottom = (flags & kLastStaffFlag) ? staffBottom : std::max(bottom, staffBottom);

  {
    const DrawnObject strokes(*this, DrawnKind::kBarline);
    for (int c = 0; c < columns; ++c)
      if (pattern & (1u << (kFirstColumnBit + c))) m.FillRect(dc, {x + c * u, top, x + (c + 1) * u, bottom}, d.colour);
  }
  const int right = x + columns * u;

  const ColorRef oldText = dc.SetTextColor(d.colour);
  GlyphMetrics glyphs(&m);
  if ((pattern & (kDotsLeft | kDotsRight)) && !m.nominalSize) {
    const gdi::Size dot = glyphs.GetInkSize(&dc, kGlyphRepeatDot);
    const int upper = (3 * hd + m.gaps) / (2 * m.gaps) - dot.cy / 2;
    for (int side : {kDotsLeft, kDotsRight}) {
      if (!(pattern & side)) continue;
      const DrawnObject dots(*this, DrawnKind::kBarline);
      for (int y : {upper, upper + s})
        glyphs.DrawGlyph(dc, side == kDotsLeft ? x - 2 * u - dot.cx : right + 2 * u, y, kGlyphRepeatDot);
    }
  }

  if (flags & kFirstStaffFlag) {
    const int ending = barline.PlayNibbles();
    const int ox = m.deviceX, oy = m.deviceY;
    if (ending) {
      const int first = ending & kEndingStartMask;
      const std::string text = EndingText(barline);
      MusicFontSelector font(dc, kEndingFont, s, d.colour, gdi::TRANSPARENT);
      const gdi::Size number = dc.GetTextExtent(text);
      // The hooks stop half a space over the staff, clear of its top line
      // and of notes on it; the bracket rises where the number would come
      // nearer than that, as on small staves where the text is tall for
      // the space, and over what stands higher under its run of endings,
      // its hooks keeping their length.
      const int lowest = LowestEndingLine(m, number.cy);
      const int bracket = EndingBracketTop(cursor, dc, offset, m, lowest);
      const int hookEnd = -s / 2 + bracket - lowest;
      const int hookLeft = x + (columns - 1) * u;
      // The bracket runs on to the barline that ends the ending in this
      // staff; an ending that goes on into the next system shows its start.
      int endX = -1;
      bool startedHere = false;
      StaffRecordView view(GetStore(), cursor);
      for (int off = 0; off >= 0; off = view.Next(off)) {
        const std::uint8_t* b = view.At(off, BarlineView::kSize);
        if (!b || !StoTagIs(b, kTagBarl)) continue;
        const BarlineView other(b);
        if (off < offset && (other.PlayNibbles() & kEndingEndMask)) startedHere = false;
        if (off < offset && (other.PlayNibbles() & kEndingStartMask)) startedHere = true;
        if (off > offset && endX < 0 && (other.PlayNibbles() & kEndingEndMask)) {
          const int bx = other.XOffset() + other.Box().left;
          endX = m.mapping ? m.mapping->Scale(bx) : bx;
        }
      }
      if (first) {
        m.FillRect(dc, {hookLeft, bracket, hookLeft + u, hookEnd}, d.colour);
        const int barEnd = endX > hookLeft ? endX + u : hookLeft + 2 * s;
        m.FillRect(dc, {hookLeft, bracket, barEnd, bracket + u}, d.colour);
        ReportDrawnOnStaff(DrawnKind::kEnding, {hookLeft, bracket, barEnd, hookEnd}, m);
        const unsigned oldAlign = dc.SetTextAlign(gdi::TA_LEFT | gdi::TA_TOP);
        const Point at{hookLeft + s / 2, bracket + u};
        const DrawnObject drawn(*this, DrawnKind::kText);
        dc.TextOut(ox + at.x, oy + at.y, text);
        dc.SetTextAlign(oldAlign);
      }
      if (ending & kEndingEndMask) {
        const int hook = x;
        m.FillRect(dc, {hook, bracket, hook + u, hookEnd}, d.colour);
        const int stub = startedHere ? hook : hook + u - 2 * s;
        if (!startedHere) m.FillRect(dc, {stub, bracket, hook + u, bracket + u}, d.colour);
        ReportDrawnOnStaff(DrawnKind::kEnding, {stub, bracket, hook + u, hookEnd}, m);
      }
    } else {
      const int number = GetS16(r, barl_field::kMeasureNumber);
      const int shown = GetStore()->measureNumberOffset + number;
      const int setting = Settings().measureNumbers;
      if (number > 0 && shown > 0 && setting != 0 && (setting == 2 || x < hd)) {
        MusicFontSelector font(dc, kMeasureNumberFont, s, d.colour, gdi::TRANSPARENT);
        const unsigned oldAlign = dc.SetTextAlign(gdi::TA_CENTER | gdi::TA_BOTTOM);
        const DrawnObject drawn(*this, DrawnKind::kMeasureNumber);
        dc.TextOut(ox + x + columns * u / 2, oy + top - hd / 4, std::to_string(shown));
        dc.SetTextAlign(oldAlign);
      }
    }
  }
  dc.SetTextColor(oldText);
  return 1;
}

int CScoreDrawer::DrawRepeatWord(int cursor, gdi::DeviceContext& dc, int offset, const StaffMetrics& m) {
  DrawnRecord d;
  if (!NotaBeginRecordDraw(*this, cursor, dc, offset, m, kTagRepe, MarkView::kSize, d)) return 1;
  const int subtype = MarkView(d.record).Code();
  const int index = RepeatWordCatalog().FindByTag(kTagRepe, subtype);
  if (index < 0) return 1;
  const int glyph = RepeatWordCatalog().GetEntry(index)->glyph;
  const DrawnObject drawn(*this, DrawnKind::kRepeatMark);
  GlyphMetrics glyphs(&m);
  const ColorRef old = dc.SetTextColor(d.colour);
  if (glyph < kFirstWordGlyph) {
    glyphs.DrawGlyph(dc, d.box.left, d.box.top, glyph);
  } else {
    if (subtype == kToCoda)
      glyphs.DrawGlyph(dc, d.box.left + glyphs.GetGlyphWidth(glyph, 1) - glyphs.GetInkWidth(&dc, kGlyphCoda), d.box.top,
                       kGlyphCoda);
    MusicFontSelector font(dc, kWordFont, m.deviceSpacing, d.colour, gdi::TRANSPARENT);
    glyphs.DrawGlyph(dc, d.box.left, d.box.top, glyph);
  }
  dc.SetTextColor(old);
  return 1;
}

}  // namespace qv::notation
