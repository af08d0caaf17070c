// The marks that stand above or below a stem: articulations, ornaments with
// their accidentals, fermatas, fingerings and bowings, stacked outward from
// the stem one line spacing at a time.

#include <algorithm>
#include <optional>

#include "notation/draw/score_drawer.h"
#include "notation/metrics/chord_glyphs.h"
#include "notation/metrics/glyph_metrics.h"
#include "notation/record_fields.h"

namespace qv::notation {
namespace {

// A two-bit placement: binary 10 side A (above), 11 side B (below).
enum class Side { None, A, B };
Side PlacementOf(int bits) {
  switch (bits & 3) {
    case 2:
      return Side::A;
    case 3:
      return Side::B;
    default:
      return Side::None;
  }
}

using stem_field::kArticulations, stem_field::kMordent, stem_field::kInvertedMordent, stem_field::kTurn;
constexpr std::size_t kFermataAndBowing = stem_field::kFermata;
// The tremolo byte: its low bits count the strokes over the stem.
constexpr std::size_t kTremoloStrokes = stem_field::kTremolo;
constexpr int kStaccato = 52, kTenuto = 53, kAccent = 56, kSoftAccentAbove = 54, kSoftAccentBelow = 55,
              kFermataAbove = 68, kFermataBelow = 69, kMordentGlyph = 57, kInvertedMordentGlyph = 58, kTurnGlyph = 120,
              kUpBowGlyph = 122, kDownBowGlyph = 121, kTremoloGlyphBase = 73;

int FloorDiv(int a, int b) { return a / b - (a % b != 0 && (a < 0) != (b < 0) ? 1 : 0); }

}  // namespace

void NotaDrawObjectFrame(gdi::DeviceContext& dc, const Rect& r, int anchor) {
  constexpr ColorRef kFrameColour = 0xFF0000;  // blue
  dc.InvertRect(r);
  gdi::Pen oldPen = dc.SelectPen({gdi::PenStyle::Solid, 0, kFrameColour});
  gdi::Brush oldBrush = dc.SelectBrush(gdi::Brush::Hollow());
  dc.Rectangle(r);
  if (anchor) {
    dc.SelectPen({gdi::PenStyle::Solid, 0, kGuideColour});
    dc.MoveTo(r.left + anchor, r.top);
    dc.LineTo(r.left + anchor, r.bottom);
  }
  dc.SelectBrush(oldBrush);
  dc.SelectPen(oldPen);
}

namespace {
// The last point the ledger lines were drawn at (device units), so the next
// call can invert them away.
struct LedgerMemory {
  bool held = false;
  Point previous;
} g_ledgers;
}  // namespace

int NotaDrawStaffLines(gdi::DeviceContext& dc, Point mouse, const StaffMetrics* m) {
  if (!m) {
    g_ledgers = {};
    return 0;
  }
  if (m->nominalSize) return 1;
  const Point current = m->mapping ? m->mapping->ScalePoint(mouse.x, mouse.y) : mouse;
  const auto invert = [&](Point at) {
    const int s = m->deviceSpacing, u = std::max(1, m->deviceUnit);
    const int top = m->deviceY, bottom = m->deviceY + m->deviceHeight, reach = m->deviceHeight + s;
    if (s < 1 || at.x <= m->deviceX || at.x >= m->deviceX + m->deviceWidth) return;
    if (at.y < top && at.y >= top - reach)
      for (int y = top - s; y >= at.y; y -= s) dc.PatBlt(at.x - s, y, 2 * s, u, gdi::DSTINVERT);
    else if (at.y > bottom && at.y <= bottom + reach)
      for (int y = bottom + s; y <= at.y; y += s) dc.PatBlt(at.x - s, y, 2 * s, u, gdi::DSTINVERT);
  };
  if (g_ledgers.held) invert(g_ledgers.previous);
  invert(current);
  g_ledgers = {true, current};
  return 1;
}

int NotaOrnamentAccidentalGlyph(std::uint8_t ornament) {
  if (ornament & 0x02) return 95;
  if (ornament & 0x04) return 97;
  if (ornament & 0x08) return 99;
  return 0;
}

namespace {

// The outer edge (page units, relative to the staff) of the marks a stem
// stacks on one side, as DrawStemMarks lays them: the small ones from one
// spacing off the box, the others outside the staff; the box's edge when
// the side has none.
int StemMarksEdge(Bytes stem, int spacing, Side side, int staffHeight) {
  const Rect16 box = Rect16::FromRecord(stem);
  const int edge = side == Side::A ? box.top : box.bottom;
  if (stem.size() < field::kStemSize) return edge;
  const std::uint8_t art = stem[kArticulations], fermataAndBowing = stem[kFermataAndBowing];
  const int small = (PlacementOf(art >> 6) == side) + (PlacementOf(art >> 4) == side);
  int large = (PlacementOf(art >> 2) == side) + (PlacementOf(art) == side) + (PlacementOf(fermataAndBowing) == side);
  if (side == Side::A)
    large += ((fermataAndBowing & field::kStemUpBow) != 0) + ((fermataAndBowing & field::kStemDownBow) != 0);
  int accidentals = 0;
  for (std::size_t at : {kMordent, kInvertedMordent, kTurn})
    if (PlacementOf(stem[at] >> 6) == side) {
      const bool accidental = NotaOrnamentAccidentalGlyph(stem[at]) != 0;
      large += accidental ? 2 : 1;
      accidentals += accidental;
    }
  if (small + large == 0) return edge;
  // A mark's glyph is centred on its place and stands less than a spacing
  // and a half tall. Large marks stand a spacing apart, or further where
  // their ink would come nearer than the quarter spacing they keep: a
  // quarter more at most, three quarters more over an ornament's taller
  // accidental. Measured outward from the box: up for side A, down for B.
  const int k = side == Side::A ? 1 : -1;
  const int inward = k * edge, staffEdge = side == Side::A ? -spacing : -(staffHeight + spacing);
  const int last = large ? std::min(inward - (small + 1) * spacing, staffEdge) - (large - 1) * (5 * spacing / 4) -
                               accidentals * 3 * spacing / 4
                         : inward - small * spacing;
  return k * std::min(inward, last - 3 * spacing / 4);
}

}  // namespace

int NotaStemMarksTop(Bytes stem, int spacing) { return StemMarksEdge(stem, spacing, Side::A, 0); }

int NotaStemMarksBottom(Bytes stem, int spacing, int staffHeight) {
  return StemMarksEdge(stem, spacing, Side::B, staffHeight);
}

int CScoreDrawer::DrawStemMarks(gdi::DeviceContext& dc, Bytes stem, int x, const StaffMetrics& m, int dx, int dy,
                                std::optional<Rect>* measured) {
  if (stem.size() < field::kStemSize) return 1;
  GlyphMetrics glyphs(&m);
  const int d = m.deviceSpacing;
  const Rect16 stored = Rect16::FromRecord(stem);
  Rect box = ToRect(stored);
  m.MapRectToDevice(box);
  const std::uint8_t flags = stem[field::kStemFlags];
  const bool down = flags & field::kStemDown;
  const int centre =
      (flags & field::kStemUp) && (flags & field::kStemFlagged) ? (box.left + x) >> 1 : (box.left + box.right) >> 1;
  const int columnA = (down ? centre : x) + dx, columnB = (down ? x : centre) + dx;
  int a = box.top - d + dy, b = box.bottom + d + dy;
  // The same two places in page units: a staccato or tenuto picks its space
  // there, so every resolution picks the same one.
  const int s = m.pageSpacing;
  int pageA = stored.top - s, pageB = stored.bottom + s;
  // A staccato or tenuto inside the staff sits in a space, never on a line:
  // the first space clear of the note, away from it (or half a space off the
  // outer line when none is left inside).
  auto inSpace = [&](Side side, int& at, int& pageAt) {
    if (m.gaps < 1 || s < 1 || pageAt <= -s / 2 || pageAt >= m.pageHeight + s / 2) return;
    // Already well inside a space: it stays.
    const int fromLine = ((pageAt - m.pageUnit / 2) % s + s) % s;
    if (std::min(fromLine, s - fromLine) * 8 >= s * 3) return;
    const int middle = (s + m.pageUnit) / 2, reach = s * 3 / 5;
    const int k = side == Side::A ? FloorDiv(pageAt + reach - middle, s) : -FloorDiv(middle - (pageAt - reach), s);
    const int u = m.deviceUnit;
    if (k < 0) {
      pageAt = -s / 2, at = dy - d / 2;
    } else if (k >= m.gaps) {
      pageAt = m.pageHeight + s / 2, at = dy + m.deviceHeight + d / 2;
    } else {
      pageAt = k * s + middle, at = dy + k * d + (d + u) / 2;
    }
  };
  // A mark's ink stays a quarter space clear of the mark stacked before it:
  // a tall glyph, as an ornament's accidental, set a space out by its
  // middle would reach into the one it stands on.
  const int clear = (d + 3) / 4;
  std::optional<int> edgeA, edgeB;  // the outer ink edge of each side's last mark
  auto draw = [&](Side side, int glyph, int column = 0, bool small = false) {
    if (side == Side::None) return;
    int& at = side == Side::A ? a : b;
    int& pageAt = side == Side::A ? pageA : pageB;
    std::optional<int>& edge = side == Side::A ? edgeA : edgeB;
    if (small) inSpace(side, at, pageAt);
    const int markX = column ? column : (side == Side::A ? columnA : columnB);
    // Centred on its place: its ink from at - (cy + 1) / 2 to at + cy / 2.
    const gdi::Size ink = glyphs.GetInkSize(&dc, glyph);
    if (edge && !small)
      at = side == Side::A ? std::min(at, *edge - clear - ink.cy / 2) : std::max(at, *edge + clear + (ink.cy + 1) / 2);
    // Where the staves stand close, a mark outside its staff is drawn back
    // toward it to keep clear of the next staff's lines, no nearer than a
    // quarter space to its own line, its note (whose ink reaches a little
    // past its stored box) or the mark before it. With no room for both, a
    // first mark sits midway, touching neither its note nor the other
    // staff; a stacked one keeps clear of the mark before it.
    if (const std::optional<int>& neighbour = side == Side::A ? m_neighbourAbove : m_neighbourBelow; neighbour) {
      const int over = (ink.cy + 1) / 2, under = ink.cy / 2;
      if (side == Side::B) {
        const int own = std::max(edge ? *edge : box.bottom + dy + clear, m.deviceHeight + m.deviceUnit + dy);
        const int inner = own + clear + over, outer = *neighbour + dy - clear - under;
        if (at > outer) at = outer >= inner ? outer : std::max(edge ? inner : (inner + outer) / 2, own + over);
      } else {
        const int own = std::min(edge ? *edge : box.top + dy - clear, dy);
        const int inner = own - clear - under, outer = *neighbour + dy + clear + over;
        if (at < outer) at = outer <= inner ? outer : std::min(edge ? inner : (inner + outer) / 2, own - under);
      }
    }
    edge = side == Side::A ? at - (ink.cy + 1) / 2 : at + ink.cy / 2;
    const int left = markX - (ink.cx + 1) / 2, top = at - (ink.cy + 1) / 2;
    const Rect inked{left, top, left + ink.cx, top + ink.cy};
    if (measured) {
      if (*measured) (*measured)->Union(**measured, inked);
      else *measured = inked;
    } else {
      glyphs.DrawGlyphCentered(dc, markX, at, glyph);
      ReportDrawnOnStaff(DrawnKind::kArticulation, inked, m);
    }
    at += side == Side::A ? -d : d;
    pageAt += side == Side::A ? -s : s;
  };
  const std::uint8_t art = stem[kArticulations];
  draw(PlacementOf(art >> 6), kStaccato, 0, true);
  draw(PlacementOf(art >> 4), kTenuto, 0, true);
  a = std::min(a, -d + dy);
  b = std::max(b, m.deviceHeight + d + dy);
  draw(PlacementOf(art >> 2), kAccent);
  const Side soft = PlacementOf(art);
  draw(soft, soft == Side::A ? kSoftAccentAbove : kSoftAccentBelow);
  const Side fermata = PlacementOf(stem[kFermataAndBowing]);
  const bool restOrLong = (flags >> 4) == 0 || stem[field::kStemValue] < 3;
  draw(fermata, fermata == Side::A ? kFermataAbove : kFermataBelow, restOrLong ? centre + dx : 0);
  const std::pair<std::size_t, int> ornaments[] = {
      {kMordent, kMordentGlyph}, {kInvertedMordent, kInvertedMordentGlyph}, {kTurn, kTurnGlyph}};
  for (auto [at, glyph] : ornaments) {
    const Side side = PlacementOf(stem[at] >> 6);
    draw(side, glyph);
    if (const int accidental = NotaOrnamentAccidentalGlyph(stem[at]); accidental && side != Side::None)
      draw(side, accidental);
  }
  // Tremolo strokes cross the stem line halfway along it, a third of a space
  // toward its end: drawn past the head they stood off the stem, in the
  // marks above a down stem.
  if (const int strokes = stem[kTremoloStrokes] & stem_field::kTremoloMask; strokes && !measured) {
    const int y = (box.top + box.bottom) / 2 + (down ? d / 3 : -d / 3);
    const DrawnObject drawn(*this, DrawnKind::kTremolo);
    glyphs.DrawGlyphCentered(dc, x + dx, y + dy, kTremoloGlyphBase + strokes);
  }
  if (stem[kFermataAndBowing] & field::kStemUpBow) draw(Side::A, kUpBowGlyph);
  if (stem[kFermataAndBowing] & field::kStemDownBow) draw(Side::A, kDownBowGlyph);
  return 1;
}

}  // namespace qv::notation
