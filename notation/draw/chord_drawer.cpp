// Chord drawing: a stem record of a voice or grace record with its rest or
// heads, ledger lines, accidentals, dots, stem and flag, from the geometry
// the layout stored. Device units relative to the staff's top-left corner.

#include <algorithm>
#include <optional>
#include <string>

#include "notation/draw/chord_dots.h"
#include "notation/draw/score_drawer.h"
#include "notation/metrics/chord_glyphs.h"
#include "notation/metrics/glyph_metrics.h"
#include "notation/metrics/staff_access.h"
#include "notation/record_fields.h"
#include "platform/gdi/music_font_selector.h"
#include "score/objects/glissando.h"
#include "score/store/cursors.h"
#include "score/store/records.h"

namespace qv::notation {
namespace {

constexpr ColorRef kPlayedColour = 0xFF00FF;
constexpr int kNumberFontKind = 2;
constexpr int kLowestPlainStep = 127, kHighestPlainStep = 137;
constexpr int kLowLedgerStep = 126, kHighLedgerStep = 138;

int Percent(int p, int h) { return (p * h + 50) / 100; }

Rect Union(const Rect& a, const Rect& b) {
  if (a.left > a.right) return b;
  return {std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right), std::max(a.bottom, b.bottom)};
}

int MapX(const StaffMetrics& m, int x) { return m.mapping ? m.mapping->Scale(x) : x; }

// The device x of a multi-measure rest's bar `width` wide whose place is x:
// kept when the bar ends half a space before the next barline, else
// centred between the barlines around it (clear of the one before), so
// that a bar wider than a narrow measure's place does not run over the
// barline and the notes after it.
int MultiRestX(const StaffRecordView& staff, int stemOffset, const StaffMetrics& m, int x, int width) {
  int left = 0, right = m.deviceWidth;
  for (int off = 0; off >= 0; off = staff.Next(off)) {
    const std::uint8_t* b = staff.At(off, BarlineView::kSize);
    if (!b || !StoTagIs(b, kTagBarl)) continue;
    const BarlineView barline(b);
    if (off < stemOffset) {
      left = MapX(m, barline.XOffset() + barline.Box().right);
    } else {
      right = MapX(m, barline.XOffset() + barline.Box().left);
      break;
    }
  }
  const int pad = m.deviceSpacing / 2;
  if (x + width <= right - pad) return x;
  return std::max(left + pad, (left + right - width) / 2);
}

// A rest's dot hangs from the rest's top; one that would meet a staff line
// sits in the space below that line instead (above the bottom line), beside
// the rest's body, as engravers set it.
int RestDotTop(int top, int inkHeight, const StaffMetrics& m) {
  const int Sd = m.deviceSpacing, Ud = m.deviceUnit;
  if (m.lineCount < 2) return top;
  for (int i = 0; i < m.lineCount; ++i) {
    const int line = i * Sd;
    if (top >= line + Ud || top + inkHeight <= line) continue;
    const int space = std::min(i, m.lineCount - 2);
    return ((2 * space + 1) * Sd + Ud - inkHeight) / 2;
  }
  return top;
}

}  // namespace

void CScoreDrawer::DrawLedgerLines(gdi::DeviceContext& dc, const StaffMetrics& m, const Rect& head, int step,
                                   ColorRef c, int dx, int dy) {
  if (step <= kLowLedgerStep)
    for (int s = kLowLedgerStep; s >= step; s -= 2) {
      const DrawnObject line(*this, DrawnKind::kLedgerLine);
      NotaDrawLedgerLine(dc, m, head, s, c, dx, dy);
    }
  else if (step >= kHighLedgerStep)
    for (int s = kHighLedgerStep; s <= step; s += 2) {
      const DrawnObject line(*this, DrawnKind::kLedgerLine);
      NotaDrawLedgerLine(dc, m, head, s, c, dx, dy);
    }
}

void CScoreDrawer::DrawRest(int cursor, gdi::DeviceContext& dc, int stemOffset, const std::uint8_t* stem,
                            const StaffMetrics& m, bool /*grace*/, int dx, int dy) {
  GlyphMetrics glyphs(&m);
  Rect box = ToRect(Rect16::FromRecord({stem, field::kStemSize}));
  m.MapRectToDevice(box);
  const int Hd = m.deviceHeight, Sd = m.deviceSpacing, Ud = m.deviceUnit;
  const int code = stem[field::kStemValue];
  if (code & field::kStemMultiRest) {
    const gdi::Size ink = glyphs.GetInkSize(&dc, kGlyphMultiRest);
    // The stored place stays; only the drawing moves, the count with it.
    const int shift = MultiRestX(StaffRecordView(GetStore(), cursor), stemOffset, m, box.left, ink.cx) - box.left;
    {
      const DrawnObject rest(*this, DrawnKind::kRest);
      glyphs.DrawGlyph(dc, box.left + shift + dx, (Ud + 4 * Sd - ink.cy) / 2 + dy, kGlyphMultiRest);
    }
    const DrawnObject number(*this, DrawnKind::kRest);
    MusicFontSelector font(dc, kNumberFontKind, Sd, dc.GetTextColor(), gdi::TRANSPARENT);
    const std::string count = std::to_string(code & 0x7F);
    const int w = dc.GetTextExtent(count).cx;
    dc.TextOut(m.deviceX + (box.left + box.right) / 2 - w / 2 + shift + dx, m.deviceY + box.top + dy, count);
    return;
  }
  const int glyph = NotaRestGlyph(code);
  int y = box.top;
  if (glyph == kGlyphWholeRest && y > Sd / 2 && y < (Hd - Sd) / 2) y = Sd;
  if (glyph == kGlyphHalfRest && y > Sd && y < Hd / 2) y = Ud + 2 * Sd - glyphs.GetInkHeight(&dc, kGlyphHalfRest);
  {
    // The ink keeps the font's proportions and may be narrower than the box
    // the layout reserves: it stands in the middle of it.
    const DrawnObject rest(*this, DrawnKind::kRest);
    const gdi::Size ink = glyphs.GetInkSize(&dc, glyph);
    const int left = box.left + std::max(box.right - box.left - ink.cx, 0) / 2;
    glyphs.DrawGlyph(dc, left + dx, y + dy, glyph);
    // Outside the staff a whole rest hangs from, a half rest sits on, a
    // ledger line of its own, half a space longer than it on either side.
    if (glyph == kGlyphWholeRest || glyph == kGlyphHalfRest) {
      const int line = glyph == kGlyphWholeRest ? y : y + ink.cy - Ud;
      if (line < -Sd / 2 || line > Hd + Sd / 2) {
        const DrawnObject ledger(*this, DrawnKind::kLedgerLine);
        m.FillRect(dc, {left - Sd / 2 + dx, line + dy, left + ink.cx + Sd / 2 + dx, line + Ud + dy}, dc.GetTextColor());
      }
    }
  }
  const int dots = stem[field::kStemDots] & 0x0F;
  const int dotTop = dots ? RestDotTop(box.top, glyphs.GetInkHeight(&dc, kGlyphDot), m) : 0;
  for (int i = 0; i < dots; ++i) {
    const DrawnObject dot(*this, DrawnKind::kDot);
    glyphs.DrawGlyph(dc, box.right + Percent(10, Hd) + i * Percent(16, Hd) + dx, dotTop + dy, kGlyphDot);
  }
  if (stem[field::kStemFermata] & 0x03) DrawStemMarks(dc, {stem, field::kStemSize}, box.left, m, dx, dy);
}

ChordHeads NotaChordHeads(const StaffRecordView& staff, int stemOffset, int voice, gdi::DeviceContext& dc,
                          const StaffMetrics& m) {
  ChordHeads h;
  const std::uint8_t* stem = staff.At(stemOffset, field::kStemSize);
  if (!stem) return h;
  h.grace = voice >= 0 && StoTagIs(staff.At(voice), kTagGrcn);
  const Rect16 box = Rect16::FromRecord({stem, field::kStemSize});
  h.stemX = MapX(m, RecordWord({stem, field::kStemSize}, field::kValue) + box.left);
  h.glyph = NotaHeadGlyph(stem[field::kStemValue], h.grace);
  h.headX =
      (stem[field::kStemFlags] & field::kStemUp) ? h.stemX + GlyphMetrics(&m).GetInkSize(&dc, h.glyph).cx : h.stemX;
  return h;
}

int NotaChordHeadsRight(const StaffRecordView& staff, int stemOffset, gdi::DeviceContext& dc, const StaffMetrics& m) {
  const ChordHeads h = NotaChordHeads(staff, stemOffset, staff.VoiceOfStem(stemOffset), dc, m);
  int right = h.headX;
  for (std::uint8_t* note : staff.NotesOf(stemOffset))
    right = std::max(right, NotaNoteGlyphBox({note, field::kNoteSize}, dc, m, h.glyph, h.headX).right);
  return right;
}

Rect NotaDotBox(const std::uint8_t* note, gdi::DeviceContext& dc, const StaffMetrics& on, const StaffMetrics& m,
                int headsRight, int i) {
  GlyphMetrics glyphs(&m);
  const gdi::Size size = glyphs.GetInkSize(&dc, kGlyphDot);
  const int Hn = on.deviceHeight, Sn = on.deviceSpacing, Un = on.deviceUnit;
  const int step = note[field::kNoteStep];
  const int dotPosition = note[field::kNoteSide] & field::kNoteDotPosition;
  int y;
  if (dotPosition) {
    const int even = step & ~1;
    y = ((136 - even) / 2) * Sn - (size.cy - Un) / 2 - (Sn / 4) * (dotPosition - 4);
  } else {
    y = on.StepToY(step, 1) - (2 * Sn + 1) / 3 + ((step & 1) ? Sn / 2 : 0);
  }
  // Measured on the staff the note is drawn on, placed relative to this one.
  y += on.deviceY - m.deviceY;
  const int x = headsRight + Percent(10, Hn) + i * Percent(16, Hn);
  return {x, y, x + size.cx, y + size.cy};
}

int CScoreDrawer::DrawChord(int cursor, gdi::DeviceContext& dc, int stemOffset, const StaffMetrics& m, int dx, int dy) {
  StaffRecordView staff(GetStore(), cursor);
  std::uint8_t* stem = staff.At(stemOffset, field::kStemSize);
  if (!stem) return 1;
  ColorRef colour = GetStemColor(cursor, stemOffset, m);
  const std::uint32_t position = GetPackedPosition(cursor);
  for (int i = m_followRing.ReadCounter(); i != m_followRing.WriteCounter(); ++i) {
    const PlayedNote& p = m_followRing.At(i);
    if (p.key == stemOffset && p.position == position) colour = kPlayedColour;
  }
  if (m_singleColour) colour = Settings().normal;
  dc.SetTextColor(colour);

  // The voice the staff drawer made current owns the stem; only a stem
  // drawn on its own needs the walk from the staff's start.
  int voice = StoGetCurrentVoiceOffset(GetStore(), cursor);
  const std::uint8_t* current = voice >= 0 && voice < stemOffset ? staff.At(voice) : nullptr;
  bool owns = false;
  if (StoTagIs(current, kTagVrte) || StoTagIs(current, kTagGrcn)) {
    const std::vector<int> stems = staff.StemsOf(voice);
    owns = std::find(stems.begin(), stems.end(), stemOffset) != stems.end();
  }
  if (!owns) voice = staff.VoiceOfStem(stemOffset);
  const ChordHeads placed = NotaChordHeads(staff, stemOffset, voice, dc, m);
  const bool grace = placed.grace;
  GlyphMetrics glyphs(&m);
  const Rect16 box16 = Rect16::FromRecord({stem, field::kStemSize});
  const int x = placed.stemX;
  const int dots = stem[field::kStemDots] & 0x0F;
  const std::uint8_t flags = stem[field::kStemFlags];
  if (flags == 0) {
    DrawRest(cursor, dc, stemOffset, stem, m, grace, dx, dy);
    return 1;
  }
  const int code = stem[field::kStemValue];
  const int head = placed.glyph;
  const gdi::Size ink = glyphs.GetInkSize(&dc, head);
  const int xs = placed.headX;
  const int Sd = m.deviceSpacing, Ud = m.deviceUnit;
  Rect heads{1, 1, 0, 0};
  const std::vector<std::uint8_t*> notes = staff.NotesOf(stemOffset);
  // The staff each note is drawn on; none for a neighbour that cannot be opened.
  std::vector<std::optional<StaffMetrics>> drawnOn(notes.size(), m);
  for (std::size_t n = 0; n < notes.size(); ++n) {
    std::uint8_t* note = notes[n];
    const Bytes bytes{note, field::kNoteSize};
    if (note[field::kNoteSide] & (field::kNoteOnNextStaff | field::kNoteOnPreviousStaff)) {
      Rect drawn;
      StaffMetrics& other = *drawnOn[n];
      if (DrawCrossStaffHead(cursor, dc, bytes, head, xs, m, colour, drawn, other, dx, dy)) heads = Union(heads, drawn);
      else drawnOn[n].reset();
      continue;
    }
    Rect drawn;
    const bool highlight = m_dragState > 1 && (note[field::kFlags] & field::kFlagSelected);
    if (highlight) dc.SetTextColor(kSelectedColour);
    NotaDrawNoteGlyph(bytes, dc, m, head, xs, drawn, dx, dy);
    if (highlight) dc.SetTextColor(colour);
    ReportDrawnOnStaff(DrawnKind::kHead, drawn, m);
    heads = Union(heads, drawn);
    const int step = note[field::kNoteStep];
    if (step < kLowestPlainStep || step > kHighestPlainStep) DrawLedgerLines(dc, m, drawn, step, colour, dx, dy);
    const int acc = NotaAccidentalGlyph(note[field::kNoteAccidental], grace);
    if (acc != kNoGlyph) {
      const int h = glyphs.GetInkHeight(&dc, acc);
      int y = (drawn.top + drawn.bottom - h) / 2;
      if (NotaIsFlatGlyph(acc)) y -= h / 4;
      const int offset = RecordWord(bytes, field::kNoteAccidentalOffset);
      // Ink narrower than the reserved width keeps its gap to the head.
      const int spare = std::max(glyphs.GetGlyphWidth(acc, 1) - glyphs.GetInkWidth(&dc, acc), 0);
      const int ax = x - MapX(m, offset) + spare + dx;
      glyphs.DrawGlyph(dc, ax, y + dy, acc);
      if (m_drawnBoxes)
        ReportDrawnOnStaff(DrawnKind::kAccidental, {ax, y + dy, ax + glyphs.GetInkWidth(&dc, acc), y + dy + h}, m);
    }
  }
  if (heads.left > heads.right) return 1;
  for (std::size_t n = 0; n < notes.size() && dots; ++n) {
    if (!drawnOn[n]) continue;
    const StaffMetrics& on = *drawnOn[n];
    for (int i = 0; i < dots; ++i) {
      Rect dot = NotaDotBox(notes[n], dc, on, m, heads.right, i);
      dot.Offset(dx, dy);
      glyphs.DrawGlyph(dc, dot.left, dot.top, kGlyphDot);
      ReportDrawnOnStaff(DrawnKind::kDot, dot, m);
    }
  }
  if (code > 2) {
    Rect box{box16.left, box16.top, box16.right, box16.bottom};
    m.MapRectToDevice(box);
    const int inset = (5 * ink.cy + 4) / 8;
    const bool beamed = flags & field::kStemBeamed;
    Rect line{};
    if (flags & field::kStemDown) line = {xs, heads.top + inset, xs + Ud, box.bottom - (beamed ? Sd / 4 : 0)};
    else line = {xs, box.top + (beamed ? Sd / 4 : 0), xs + Ud, heads.bottom - inset};
    line.Offset(dx, dy);
    m.FillRect(dc, line, colour);
    // A beamed stem is reported whole by the beam that draws it to its line.
    if (!beamed) ReportDrawnOnStaff(DrawnKind::kStem, line, m);
    const int up = NotaFlagGlyph(code, grace);
    if ((flags & field::kStemFlagged) && up != kNoGlyph) {
      const bool down = flags & field::kStemDown;
      const int flag = down ? NotaDownFlagGlyph(up, grace) : up;
      int num = 0, den = 1;
      if (grace) NotaGraceFlagShift(flag, num, den);
      const int fx = xs - Sd * num / den;
      const int fy = down ? box.bottom - glyphs.GetInkHeight(&dc, flag) : box.top;
      const DrawnObject drawn(*this, DrawnKind::kFlag);
      glyphs.DrawGlyph(dc, fx + dx, fy + dy, flag);
    }
  }
  DrawStemMarks(dc, {stem, field::kStemSize}, xs, m, dx, dy);
  if (!grace && (stem[field::kStemGlissando] == kGlissandoStart || stem[field::kStemGlissando] == kGlissandoEnd)) {
    Point from, to;
    if (ObjGetGlissandoLine(this, cursor, stemOffset, from, to)) {
      const Point a = m.MapToDevice(from.x, from.y), b = m.MapToDevice(to.x, to.y);
      const DrawnObject line(*this, DrawnKind::kGlissando);
      gdi::Pen old = dc.SelectPen({gdi::PenStyle::Solid, std::max(Ud, 1), colour});
      dc.MoveTo(a.x + m.deviceX + dx, a.y + m.deviceY + dy);
      dc.LineTo(b.x + m.deviceX + dx, b.y + m.deviceY + dy);
      dc.SelectPen(old);
    }
  }
  return 1;
}

bool CScoreDrawer::DrawCrossStaffHead(int cursor, gdi::DeviceContext& dc, Bytes note, int head, int xs,
                                      const StaffMetrics& m, ColorRef colour, Rect& drawn, StaffMetrics& other, int dx,
                                      int dy) {
  // The neighbouring staff is opened in a spare cursor, so the caller's
  // position is never moved.
  const int spare = cursor == 3 ? 2 : 3;
  ScoreStore* store = GetStore();
  CursorPosition saved;
  const bool restore = StoSaveCursorPosition(store, spare, saved) != 0;
  const int staff = GetStaffIndex(cursor) + ((note[field::kNoteSide] & field::kNoteOnNextStaff) ? 1 : -1);
  bool done = false;
  other = StaffMetrics{};
  if (staff >= 0 && StoCopyCursor(store, cursor, spare) && SeekStaff(spare, staff) &&
      LoadStaffMetrics(spare, m.mapping, other)) {
    {
      const DrawnObject object(*this, DrawnKind::kHead);
      NotaDrawNoteGlyph(note, dc, other, head, xs, drawn, dx, dy);
    }
    const int step = note[field::kNoteStep];
    if (step < kLowestPlainStep || step > kHighestPlainStep) DrawLedgerLines(dc, other, drawn, step, colour, dx, dy);
    drawn.Offset(0, other.deviceY - m.deviceY);
    done = true;
  }
  StoResetCursor(store, spare);
  if (restore) StoRestoreCursorPosition(store, spare, saved);
  return done;
}

}  // namespace qv::notation
