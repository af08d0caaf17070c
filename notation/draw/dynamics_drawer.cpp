#include <algorithm>
#include <iterator>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <QList>
#include <QString>

#include "notation/draw/clef_drawing.h"
#include "notation/draw/dynamic_marks.h"
#include "notation/draw/score_drawer.h"
#include "notation/layout/curve_geometry.h"
#include "notation/metrics/clef_tables.h"
#include "notation/metrics/glyph_metrics.h"
#include "notation/metrics/palette_ids.h"
#include "notation/metrics/staff_access.h"
#include "notation/record_fields.h"
#include "platform/gdi/music_font_selector.h"
#include "score/objects/symbol_catalog.h"
#include "score/objects/voice_handles.h"
#include "score/store/record_fields.h"
#include "score/store/records.h"
#include "score/store/spanning.h"
#include "score/store/store_services.h"

namespace qv::notation {
using namespace dynamic_marks;

namespace {
// The glyph of a dynamic record, or -1 for a code the catalog lacks.
int DynamicGlyph(const std::uint8_t* record) {
  const CSymbolCatalog& catalog = DynamicMarkCatalog();
  const int index = catalog.FindByTag(kTagDyns, MarkView(record).Code());
  return index < 0 ? -1 : catalog.GetEntry(index)->glyph;
}

// The ink of letters in the context's font, from the pen at the start of
// their baseline; nothing when no letter has a glyph.
std::optional<Rect> LettersInk(gdi::DeviceContext& dc, const std::string& letters) {
  std::optional<Rect> ink;
  int pen = 0;
  for (const char32_t c : QString::fromStdString(letters).toUcs4()) {
    const std::optional<gdi::GlyphInk> g = dc.GetGlyphInk(c);
    if (!g) continue;
    const int x = pen + g->origin.x, y = -g->origin.y;
    const Rect r{x, y, x + static_cast<int>(g->blackBoxX), y + static_cast<int>(g->blackBoxY)};
    if (ink) ink->Union(*ink, r);
    else ink = r;
    pen += g->cellIncX;
  }
  return ink;
}

// Letters whose ink is `ink` from their pen, centred on the box, on a
// baseline the same depth below the box's middle whatever the letters, so
// that p, mf and sfz at one height read as one line: where their ink falls.
Rect LettersAt(const Rect& box, const Rect& ink, const StaffMetrics& m) {
  const int baseline = (box.top + box.bottom) / 2 + m.deviceSpacing * kBaselineBelowMiddleTenths / 10;
  const int origin = (box.left + box.right) / 2 - (ink.left + ink.right) / 2;
  return {origin + ink.left, baseline + ink.top, origin + ink.right, baseline + ink.bottom};
}
}  // namespace

std::optional<Rect> CScoreDrawer::DynamicInk(gdi::DeviceContext& dc, int glyph, const Rect& box,
                                             const StaffMetrics& m) {
  if (const std::string letters = NotaDynamicLetters(glyph); !letters.empty()) {
    MusicFontSelector font(dc, kMusicFontKind, m.nominalSize ? m.deviceNominalSpacing : m.deviceSpacing, 0,
                           gdi::TRANSPARENT);
    const std::optional<Rect> ink = LettersInk(dc, letters);
    if (!ink) return std::nullopt;
    return LettersAt(box, *ink, m);
  }
  GlyphMetrics glyphs(&m);
  std::optional<MusicFontSelector> words;
  if (glyph >= kFirstWordGlyph) words.emplace(dc, kWordFont, m.deviceSpacing, 0, gdi::TRANSPARENT);
  const gdi::Size ink = glyphs.GetInkSize(&dc, glyph);
  return Rect{box.left, box.top, box.left + ink.cx, box.top + ink.cy};
}

const CScoreDrawer::DynamicSurroundings& CScoreDrawer::SurroundingsOfDynamics(int cursor, gdi::DeviceContext& dc,
                                                                              const StaffMetrics& m) {
  if (m_dynamicSurroundings && m_gatherSurroundings) return *m_dynamicSurroundings;
  DynamicSurroundings& around = m_dynamicSurroundings.emplace();
  const StaffRecordView staff(GetStore(), cursor);
  for (int off = 0; off >= 0; off = staff.Next(off)) {
    const std::uint8_t* r = staff.At(off);
    if (!r) continue;
    if (StoTagIs(r, kTagDyns) && staff.At(off, kDynamicSize)) {
      around.dynamics.push_back(off);
      continue;
    }
    if (StoTagIs(r, kTagDyna) && staff.At(off, kHairpinSize)) {
      around.hairpins.push_back(off);
      continue;
    }
    if (std::int32_t q[8]; StoTagIs(r, kTagSlur) && NotaIsRecordVisible(dc, r[field::kFlags], Settings().editMode) &&
                           CurveDrawnPoints(cursor, off, m, q)) {
      DynamicSurroundings::Slur& slur = around.slurs.emplace_back();
      for (int i = 0; i < 4; ++i) {
        const Point at = m.MapToDevice(q[2 * i], q[2 * i + 1]);
        slur.points[2 * i] = at.x, slur.points[2 * i + 1] = at.y;
      }
      slur.below = q[3] + q[5] > q[1] + q[7];
      continue;
    }
    const std::uint8_t* stem = staff.At(off, field::kStemSize);
    const std::optional<Rect> chord = VisibleChordBox(dc, stem, m);
    if (!chord) continue;
    around.chords.push_back(*chord);
    std::optional<Rect> marks;
    DrawStemMarks(dc, {stem, field::kStemSize}, (chord->left + chord->right) / 2, m, 0, 0, &marks);
    if (marks) around.marks.push_back(*marks);
  }
  for (const auto& [side, neighbour] : {std::pair{0, m_neighbourAboveStaff}, std::pair{1, m_neighbourBelowStaff}}) {
    if (neighbour < 0 || static_cast<std::size_t>(neighbour) >= m_systemChords.size()) continue;
    for (Rect r : m_systemChords[static_cast<std::size_t>(neighbour)]) {
      r.Offset(-m.deviceX, -m.deviceY);
      around.neighbourChords[static_cast<std::size_t>(side)].push_back(r);
    }
  }
  // Each dynamic's own move first; then neighbours set at one height on one
  // side of the staff move together, as far as the one that moves most, so
  // that a run of them still reads as one line, short of the notes of the
  // staff beside, and none of them back in from its own move.
  std::vector<int>& shifts = around.shifts;
  std::vector<std::pair<Rect16, bool>> places;
  std::vector<std::optional<int>> limits;
  for (const int off : around.dynamics) {
    const std::uint8_t* r = staff.At(off, kDynamicSize);
    const int glyph = DynamicGlyph(r);
    Rect box = GetRecordDeviceRect(cursor, off, m);
    box.Offset(-m.deviceX, -m.deviceY);
    const std::optional<Rect> ink = glyph >= 0 ? DynamicInk(dc, glyph, box, m) : std::nullopt;
    const DynamicClearance clear = ink ? DynamicClearanceShift(*ink, around, m) : DynamicClearance{0, {}};
    shifts.push_back(clear.shift);
    limits.push_back(clear.limit);
    around.inks.push_back(ink);
    if (ink) around.inks.back()->Offset(0, shifts.back());
    places.emplace_back(Rect16::FromRecord(RecordSpan(r)), ink && ink->top + ink->bottom > m.deviceHeight);
  }
  // Hairpins and the dynamics that begin or end them: a dynamic beside a
  // hairpin that stands out past slurs goes out with it, and a hairpin
  // stands level with the dynamics at its ends as they are drawn, as far
  // out as the one that moves most.
  std::vector<Rect> pins;
  std::vector<int> pinShifts;
  std::vector<std::size_t> byRight, byLeft;
  for (std::size_t i = 0; i < around.inks.size(); ++i)
    if (around.inks[i]) byRight.push_back(i), byLeft.push_back(i);
  std::sort(byRight.begin(), byRight.end(),
            [&](auto a, auto b) { return around.inks[a]->right < around.inks[b]->right; });
  std::sort(byLeft.begin(), byLeft.end(), [&](auto a, auto b) { return around.inks[a]->left < around.inks[b]->left; });
  const int S = m.deviceSpacing;
  // Calls `f` with each dynamic set just before the hairpin's start or just
  // after its end, on its side and at its height as stored.
  const auto atEnds = [&](const Rect& b, const auto& f) {
    const bool below = b.top + b.bottom > m.deviceHeight;
    const auto visit = [&](const std::vector<std::size_t>& order, bool right, int from, int to) {
      const auto edge = [&](std::size_t i) { return right ? around.inks[i]->right : around.inks[i]->left; };
      auto it = std::lower_bound(order.begin(), order.end(), from, [&](std::size_t i, int x) { return edge(i) < x; });
      for (; it != order.end() && edge(*it) <= to; ++it) {
        const Rect& ink = *around.inks[*it];
        const int top = ink.top - shifts[*it], bottom = ink.bottom - shifts[*it];
        if (places[*it].second == below && top < b.bottom + S / 2 && b.top - S / 2 < bottom) f(*it);
      }
    };
    visit(byRight, true, b.left - 2 * S, b.left + S);
    visit(byLeft, false, b.right - S, b.right + 2 * S);
  };
  const auto outer = [&](bool below, int a, int b) { return below ? std::max(a, b) : std::min(a, b); };
  if (!m_showShapeHandles) {
    for (const int off : around.hairpins) {
      Rect box = GetRecordDeviceRect(cursor, off, m);
      box.Offset(-m.deviceX, -m.deviceY);
      pins.push_back(box);
      pinShifts.push_back(HairpinSlurShift(box, around, m));
      const bool below = box.top + box.bottom > m.deviceHeight;
      if (pinShifts.back() == 0) continue;
      atEnds(box, [&](std::size_t i) {
        int to = outer(below, shifts[i], pinShifts.back());
        if (limits[i]) to = outer(below, shifts[i], below ? std::min(to, *limits[i]) : std::max(to, *limits[i]));
        around.inks[i]->Offset(0, to - shifts[i]);
        shifts[i] = to;
      });
    }
  }
  for (const bool side : {false, true}) {
    std::vector<std::size_t> run;
    const auto align = [&] {
      int shift = 0;
      for (const std::size_t i : run) shift = side ? std::max(shift, shifts[i]) : std::min(shift, shifts[i]);
      for (const std::size_t i : run)
        if (limits[i]) shift = side ? std::min(shift, *limits[i]) : std::max(shift, *limits[i]);
      for (const std::size_t i : run) {
        const int to = side ? std::max(shift, shifts[i]) : std::min(shift, shifts[i]);
        if (around.inks[i]) around.inks[i]->Offset(0, to - shifts[i]);
        shifts[i] = to;
      }
      run.clear();
    };
    for (std::size_t i = 0; i < places.size(); ++i) {
      if (!around.inks[i] || places[i].second != side) continue;
      const Rect16& stored = places[i].first;
      if (!run.empty() && (places[run[0]].first.top != stored.top || places[run[0]].first.bottom != stored.bottom))
        align();
      run.push_back(i);
    }
    align();
  }
  for (std::size_t h = 0; h < pins.size(); ++h) {
    const bool below = pins[h].top + pins[h].bottom > m.deviceHeight;
    int shift = pinShifts[h];
    atEnds(pins[h], [&](std::size_t i) { shift = outer(below, shift, shifts[i]); });
    around.hairpinBoxes.push_back(HairpinMoved(pins[h], shift, m));
  }
  return around;
}

std::optional<Rect> CScoreDrawer::VisibleChordBox(gdi::DeviceContext& dc, const std::uint8_t* stem,
                                                  const StaffMetrics& m) {
  if (!stem || !StoTagIs(stem, kTagStem) || !NotaIsRecordVisible(dc, stem[field::kFlags], Settings().editMode))
    return std::nullopt;
  Rect chord = ToRect(Rect16::FromRecord({stem, field::kStemSize}));
  m.MapRectToDevice(chord);
  if (chord.right <= chord.left || chord.bottom <= chord.top) return std::nullopt;
  return chord;
}

CScoreDrawer::DynamicClearance CScoreDrawer::DynamicClearanceShift(const Rect& ink, const DynamicSurroundings& around,
                                                                   const StaffMetrics& m) {
  const int s = m.deviceSpacing;
  if (s < 1) return {0, {}};
  const int lines = (kLineClearTenths * s + 9) / 10, chords = (kChordClearTenths * s + 9) / 10,
            marks = (kMarkClearTenths * s + 9) / 10;
  const bool below = ink.top + ink.bottom > m.deviceHeight;
  // Out past the outer line first (its ink a unit thick), then past each
  // chord or mark it still comes near, outward only.
  int shift = below ? std::max(0, m.deviceHeight + std::max(1, m.deviceUnit) + lines - ink.top)
                    : std::min(0, -lines - ink.bottom);
  Rect at = ink;
  at.Offset(0, shift);
  for (bool moved = true; moved;) {
    moved = false;
    for (const auto& [boxes, gap] : {std::pair{&around.chords, chords}, std::pair{&around.marks, marks}})
      for (const Rect& r : *boxes) {
        if (r.left - gap >= at.right || at.left - gap >= r.right || r.top - gap >= at.bottom ||
            at.top - gap >= r.bottom)
          continue;
        const int by = below ? r.bottom + gap - at.top : r.top - gap - at.bottom;
        at.Offset(0, by);
        shift += by;
        moved = true;
      }
  }
  // The chords of the staff beside, on its side, that it stands over or
  // under, bound how far out it may go.
  std::optional<int> limit;
  for (const Rect& r : around.neighbourChords[below ? 1 : 0]) {
    if (r.left - chords >= ink.right || ink.left - chords >= r.right) continue;
    const int to = below ? r.top - chords - ink.bottom : r.bottom + chords - ink.top;
    if (!limit || (below ? to < *limit : to > *limit)) limit = to;
  }
  if (limit && (below ? shift > *limit : shift < *limit)) {
    // No room for both paddings: halfway between, yet off its own lines.
    const int bare = below ? m.deviceHeight + std::max(1, m.deviceUnit) - ink.top : -ink.bottom;
    shift = (shift + *limit) / 2;
    shift = below ? std::max(shift, bare) : std::min(shift, bare);
    limit = shift;
  }
  return {shift, limit};
}

int CScoreDrawer::DrawDynamic(int cursor, gdi::DeviceContext& dc, int offset, const StaffMetrics& m) {
  DrawnRecord d;
  if (!NotaBeginRecordDraw(*this, cursor, dc, offset, m, kTagDyns, kDynamicSize, d)) return 1;
  const int glyph = DynamicGlyph(d.record);
  if (glyph < 0) return 1;
  // A dynamic set where the one before it on the staff still stands, as
  // a word after a long run of letters, moves right to keep clear of it by
  // more than a quarter space.
  // Whatever its stored place, it is drawn out from its staff clear of the
  // lines and of the notes and marks it would touch.
  const DynamicSurroundings& around = SurroundingsOfDynamics(cursor, dc, m);
  const auto found = std::lower_bound(around.dynamics.begin(), around.dynamics.end(), offset);
  const std::size_t index = found - around.dynamics.begin();
  if (found != around.dynamics.end() && *found == offset && around.inks[index]) {
    const Rect& ink = *around.inks[index];
    d.box.Offset(0, around.shifts[index]);
    const std::optional<Rect> other = index > 0 ? around.inks[index - 1] : std::nullopt;
    const int clear = m.deviceSpacing * 3 / 10;
    if (other && other->left < ink.left && other->right + clear > ink.left && other->top < ink.bottom &&
        ink.top < other->bottom)
      d.box.Offset(other->right + clear - ink.left, 0);
  }
  const ColorRef old = dc.SetTextColor(d.colour);
  if (const std::string letters = NotaDynamicLetters(glyph); !letters.empty()) {
    DrawDynamicLetters(dc, letters, d, m);
    dc.SetTextColor(old);
    return 1;
  }
  GlyphMetrics glyphs(&m);
  std::optional<MusicFontSelector> words;
  if (glyph >= kFirstWordGlyph) words.emplace(dc, kWordFont, m.deviceSpacing, d.colour, gdi::TRANSPARENT);
  const gdi::Size ink = glyphs.GetInkSize(&dc, glyph);
  // A mark set near the paper's edge is drawn whole, not cut by it.
  const Point at = OnPaper({d.box.left + m.deviceX, d.box.top + m.deviceY}, ink, m);
  const int left = at.x - m.deviceX, top = at.y - m.deviceY;
  {
    const DrawnObject drawn(*this, DrawnKind::kDynamic);
    glyphs.DrawGlyph(dc, left, top, glyph);
  }
  words.reset();
  dc.SetTextColor(old);
  return 1;
}

void CScoreDrawer::DrawDynamicLetters(gdi::DeviceContext& dc, const std::string& letters, const DrawnRecord& d,
                                      const StaffMetrics& m) {
  MusicFontSelector font(dc, kMusicFontKind, m.nominalSize ? m.deviceNominalSpacing : m.deviceSpacing, d.colour,
                         gdi::TRANSPARENT);
  const std::optional<Rect> found = LettersInk(dc, letters);
  if (!found) return;
  const Rect& ink = *found;
  const Rect placed = LettersAt(d.box, ink, m);
  // A mark set near the paper's edge is drawn whole, not cut by it.
  const gdi::Size size{ink.right - ink.left, ink.bottom - ink.top};
  const Point at = OnPaper({placed.left + m.deviceX, placed.top + m.deviceY}, size, m);
  const int x = at.x - ink.left, y = at.y - ink.top;
  dc.TextOut(x, y, letters);
  ReportDrawnOnStaff(
      DrawnKind::kDynamic,
      {x + ink.left - m.deviceX, y + ink.top - m.deviceY, x + ink.right - m.deviceX, y + ink.bottom - m.deviceY}, m);
}

int CScoreDrawer::HairpinSlurShift(const Rect& b, const DynamicSurroundings& around, const StaffMetrics& m) {
  const bool below = b.top + b.bottom > m.deviceHeight;
  // The band's half width and its rounding, then the quarter space.
  const int thickness = NotaCurveThickness(true, m), reach = (thickness + 1) / 2 + 1 + (m.deviceSpacing + 3) / 4;
  constexpr int kSamples = 32;
  int shift = 0;
  for (const auto& [p, side] : around.slurs) {
    if (side != below) continue;
    const int from = std::max(b.left, p[0]), to = std::min(b.right, p[6]);
    for (int i = 0; from <= to && i <= kSamples; ++i) {
      const int y = NotaCurveYAtX(from + (to - from) * i / kSamples, p.data(), thickness);
      shift = below ? std::max(shift, y + reach - b.top) : std::min(shift, y - reach - b.bottom);
    }
  }
  return shift;
}

Rect CScoreDrawer::HairpinMoved(const Rect& b, int shift, const StaffMetrics& m) const {
  if (shift == 0) return b;
  const bool below = b.top + b.bottom > m.deviceHeight;
  // Never into the staff beside: a space off its lines (the heads on them
  // and their padding), narrowed down to half a space where the room is
  // short, else only as far as the room goes.
  const std::optional<int>& neighbour = below ? m_neighbourBelow : m_neighbourAbove;
  Rect moved = b;
  moved.Offset(0, shift);
  if (!neighbour) return moved;
  const int S = m.deviceSpacing;
  if (below && moved.bottom > *neighbour - S) {
    moved.bottom = *neighbour - S;
    if (moved.bottom - moved.top < S / 2) moved = b, moved.Offset(0, std::max(0, *neighbour - S - b.bottom));
  } else if (!below && moved.top < *neighbour + S) {
    moved.top = *neighbour + S;
    if (moved.bottom - moved.top < S / 2) moved = b, moved.Offset(0, std::min(0, *neighbour + S - b.top));
  }
  return moved;
}

Rect CScoreDrawer::HairpinPlace(int cursor, gdi::DeviceContext& dc, int offset, const Rect& b, const StaffMetrics& m) {
  const DynamicSurroundings& around = SurroundingsOfDynamics(cursor, dc, m);
  const auto found = std::lower_bound(around.hairpins.begin(), around.hairpins.end(), offset);
  const std::size_t index = found - around.hairpins.begin();
  if (found != around.hairpins.end() && *found == offset && index < around.hairpinBoxes.size())
    return around.hairpinBoxes[index];
  return HairpinMoved(b, HairpinSlurShift(b, around, m), m);
}

int CScoreDrawer::DrawHairpin(int cursor, gdi::DeviceContext& dc, int offset, const StaffMetrics& m) {
  DrawnRecord d;
  // Outside the slurs on its side, as stored while its handles show.
  const auto place = [&](const Rect& box) {
    return m_showShapeHandles ? box : HairpinPlace(cursor, dc, offset, box, m);
  };
  if (!NotaBeginRecordDraw(*this, cursor, dc, offset, m, kTagDyna, kHairpinSize, d, place)) return 1;
  const Rect& b = d.box;
  const int middle = (b.top + b.bottom) / 2;
  // The open end and the point.
  const bool cresc = PairView(d.record).Subtype() == kCrescendo;
  const int open = cresc ? b.right : b.left, point = cresc ? b.left : b.right;
  // The staff lines' weight: a pixel on the screen, no hairline on paper.
  const gdi::Pen old = dc.SelectPen({gdi::PenStyle::Solid, std::max(1, m.deviceUnit), d.colour});
  m.DrawLine(dc, open, b.top, point, middle);
  m.LineTo(dc, open, b.bottom);
  ReportDrawnOnStaff(DrawnKind::kHairpin, {b.left, b.top, b.right, b.bottom + 1}, m);
  if (m_showShapeHandles)
    for (const Point& h : {Point{open, b.top}, Point{point, middle}, Point{open, b.bottom}})
      m.FillRect(dc, {h.x - kHandleHalf, h.y - kHandleHalf, h.x + kHandleHalf, h.y + kHandleHalf}, d.colour);
  dc.SelectPen(old);
  return 1;
}

}  // namespace qv::notation
