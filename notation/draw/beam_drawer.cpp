// Beam drawing: the beam lines of a group level by level, whole lines
// between stems that share them and hooks one head wide where a stem has
// more lines than its neighbour. Drawn before the chords, so heads and stems
// lie over the beam's ends. Device units.

#include <algorithm>
#include <array>

#include "notation/draw/beam_drawing.h"
#include "notation/draw/score_drawer.h"
#include "notation/layout/beam_group.h"
#include "notation/layout/beam_records.h"
#include "notation/metrics/chord_glyphs.h"
#include "notation/metrics/glyph_metrics.h"
#include "notation/metrics/staff_access.h"
#include "notation/record_fields.h"
#include "score/store/records.h"

namespace qv::notation {
namespace {

constexpr int kMaxLevels = 16;
constexpr int kHandleSize = 6;
constexpr int kBarlineReach = 20;  // page units a line reaches over a barline the group crosses

struct Segment {
  int start = 0, end = 0;
};

// A stem whose group holds it alone yet whose beam counts reach a neighbour
// that is alone in its group too, beamed back (recognised grace notes come
// so): the neighbour and the lines they share.
struct LonePartner {
  int stem = -1, beam = -1, lines = 0;
};

bool Joined(const std::uint8_t* stem) { return stem[field::kStemJoints] & (field::kBeamsLeft | field::kBeamsRight); }

// The stem beside `stem` with no barline between, -1 when none.
int NeighbourStem(const StaffRecordView& staff, int stem, bool after) {
  if (after) {
    for (int off = staff.Next(stem); off >= 0; off = staff.Next(off)) {
      const std::uint8_t* r = staff.At(off);
      if (StoTagIs(r, kTagBarl)) return -1;
      if (StoTagIs(r, kTagStem)) return staff.At(off, field::kStemSize) ? off : -1;
    }
    return -1;
  }
  const int found = staff.LastBefore(stem, [&](int off) {
    const std::uint8_t* r = staff.At(off);
    return StoTagIs(r, kTagBarl) || (StoTagIs(r, kTagStem) && staff.At(off, field::kStemSize));
  });
  return found >= 0 && StoTagIs(staff.At(found), kTagStem) ? found : -1;
}

LonePartner FindLonePartner(const StaffRecordView& staff, int stem, bool after) {
  const int other = NeighbourStem(staff, stem, after);
  if (other < 0) return {};
  const int beam = NotaBeamRecordOfStem(staff, other);
  const std::uint8_t* b = beam >= 0 ? staff.At(beam, field::kBeamSize) : nullptr;
  if (!b || !StoTagIs(b, kTagBeam) || b[field::kBeamStems] != 1) return {};
  const std::uint8_t* mine = staff.At(stem, field::kStemSize);
  const std::uint8_t* theirs = staff.At(other, field::kStemSize);
  if (Joined(theirs) || ((mine[field::kStemFlags] ^ theirs[field::kStemFlags]) & field::kStemDown)) return {};
  if (StoTagIs(staff.At(staff.VoiceOfStem(stem)), kTagGrcn) != StoTagIs(staff.At(staff.VoiceOfStem(other)), kTagGrcn))
    return {};
  const int out = after ? mine[field::kStemBeams] & 0x0F : mine[field::kStemBeams] >> 4;
  const int back = after ? theirs[field::kStemBeams] >> 4 : theirs[field::kStemBeams] & 0x0F;
  return {other, beam, std::min(out, back)};
}

}  // namespace

int CScoreDrawer::DrawBeam(int cursor, gdi::DeviceContext& dc, int beamOffset, const StaffMetrics& m) {
  Rect line;
  BeamLayoutRecord b;
  b.metrics = &m;
  b.unit = 1;
  b.cursor = cursor;
  b.beamOffset = beamOffset;
  b.line = &line;
  if (ComputeBeamLine(b) < 0) return 0;
  StaffRecordView staff(GetStore(), cursor);
  const std::vector<BeamMember> group = NotaCollectBeamGroup(staff, beamOffset, b.firstStem, b.voiceOffset);
  if (group.empty()) return 0;
  const ColorRef colour = GetStemColor(cursor, group.front().stem, m);
  dc.SetTextColor(colour);

  const bool grace = b.flags & kBeamGrace;
  GlyphMetrics glyphs(&m);
  const bool firstDown = staff.At(group.front().stem)[field::kStemFlags] & field::kStemDown;
  auto headWidth = [&](const std::uint8_t* stem) {
    return glyphs.GetInkSize(&dc, NotaHeadGlyph(stem[field::kStemValue], grace)).cx;
  };
  auto stemX = [&](const BeamMember& g) {
    const std::uint8_t* stem = staff.At(g.stem, field::kStemSize);
    return NotaApplyStemSideOffsetMapped({stem, field::kStemSize}, headWidth(stem), &m);
  };
  const int firstX = stemX(group.front()), lastX = stemX(group.back());
  const int hook = headWidth(staff.At(group.back().stem, field::kStemSize));
  // A group beamed on over a barline is stored as two beams; their lines
  // reach past the stems at the barline so the parts meet.
  const int reach = m.mapping ? m.mapping->Scale(kBarlineReach) : kBarlineReach;
  const int reachLeft =
      staff.At(group.front().stem, field::kStemSize)[field::kStemJoints] & field::kBeamsLeft ? reach : 0;
  const int reachRight =
      staff.At(group.back().stem, field::kStemSize)[field::kStemJoints] & field::kBeamsRight ? reach : 0;
  // A stem alone in its group beams on to a lone neighbour instead of
  // drawing hooks past itself; the left one of the pair draws the lines.
  LonePartner previous, next;
  Rect nextLine;
  int nextX = 0;
  if (group.size() == 1 && !Joined(staff.At(group.front().stem, field::kStemSize))) {
    previous = FindLonePartner(staff, group.front().stem, false);
    next = FindLonePartner(staff, group.front().stem, true);
    BeamLayoutRecord nb;
    nb.metrics = &m;
    nb.unit = 1;
    nb.cursor = cursor;
    nb.beamOffset = next.beam;
    nb.line = &nextLine;
    if (next.lines > 0 && ComputeBeamLine(nb) >= 0) nextX = stemX({next.stem, next.beam, nb.voiceOffset});
    else next = {};
  }
  // Level k lies k steps from the line towards the first stem's notes.
  auto draw = [&](int level, Segment s) {
    // Lines the neighbour before draws reach this stem and no further left.
    if (level < previous.lines) s.start = firstX;
    if (level < next.lines) {
      const Rect joined{firstX, BeamLineY(line, firstX), nextX, BeamLineY(nextLine, nextX)};
      Rect drawn;
      NotaDrawBeamLines(dc, level, std::min(s.start, firstX), nextX + std::max(m.deviceUnit, 1), joined, !firstDown, m,
                        grace, 0, colour, &drawn);
      ReportDrawn(DrawnKind::kBeam, drawn);
      return;
    }
    if (level < previous.lines && s.end <= s.start) return;
    // Lines end on the outermost stems; a hook cut to nothing there turns
    // inwards, towards the note it belongs with. A part-beam has one stem and
    // keeps its hook on the side its counts give: toward the barline.
    if (group.size() > 1)
      s.start = std::max(s.start, std::min(firstX, lastX)), s.end = std::min(s.end, std::max(firstX, lastX));
    if (s.end <= s.start) {
      if (s.start >= lastX) s.start = lastX - hook, s.end = lastX;
      else s.start = firstX, s.end = firstX + hook;
    }
    if (s.start <= std::min(firstX, lastX)) s.start -= reachLeft;
    if (s.end >= std::max(firstX, lastX)) s.end += reachRight;
    Rect drawn;
    NotaDrawBeamLines(dc, level, s.start, s.end + std::max(m.deviceUnit, 1), line, !firstDown, m, grace, 0, colour,
                      &drawn);
    ReportDrawn(DrawnKind::kBeam, drawn);
  };

  std::array<Segment, kMaxLevels> open{};
  int n = 0;
  for (const BeamMember& g : group) {
    const std::uint8_t* stem = staff.At(g.stem, field::kStemSize);
    const std::uint8_t beams = stem[field::kStemBeams];
    const int left = beams >> 4, right = beams & 0x0F;
    const int n2 = std::min(BeamLinesOfStem(beams, NotaBeamCount({stem, field::kStemSize})), kMaxLevels);
    const int w = headWidth(stem);
    const int x = NotaApplyStemSideOffsetMapped({stem, field::kStemSize}, w, &m);
    // A stem on the other side of the beam reaches through to its farthest line.
    const bool turned = ((stem[field::kStemFlags] & field::kStemDown) != 0) != firstDown;
    const int extra = turned ? (b.gap + b.thickness) * n2 - b.thickness : 0;
    Rect stemDrawn;
    NotaDrawBeamedStem(dc, x, line, {stem, field::kStemSize}, m, colour, grace, extra, &stemDrawn);
    ReportDrawn(DrawnKind::kStem, stemDrawn);
    auto opening = [&](int k) { return Segment{k < left ? x - w : x, k < right ? x + w : x}; };
    if (&g == &group.front()) {
      for (int k = 0; k < n2; ++k) open[static_cast<std::size_t>(k)] = opening(k);
      n = n2;
      continue;
    }
    for (int k = 0; k < std::min(n, n2); ++k) open[static_cast<std::size_t>(k)].end = k < right ? x + w : x;
    for (int k = n2; k < n; ++k) draw(k, open[static_cast<std::size_t>(k)]);  // lines this stem does not take
    for (int k = n; k < n2; ++k) open[static_cast<std::size_t>(k)] = opening(k);
    n = n2;
  }
  for (int k = 0; k < n; ++k) draw(k, open[static_cast<std::size_t>(k)]);

  if (m_dragState != 0) {
    // Handles at the line's two ends.
    const int shift = firstDown ? 0 : -b.gap;
    for (const Point end : {Point{line.left, line.top}, Point{line.right, line.bottom}}) {
      const Rect r{end.x - kHandleSize / 2 + m.deviceX, end.y - kHandleSize / 2 + shift + m.deviceY,
                   end.x + kHandleSize / 2 + m.deviceX, end.y + kHandleSize / 2 + shift + m.deviceY};
      dc.FillSolidRect(r, colour);
    }
  }
  return 1;
}

namespace {
// Inner stems reach this far into the beam: 6% of the staff height, 3% for
// small notes.
constexpr int kInnerStemPercent = 6, kSmallInnerStemPercent = 3;
}  // namespace

int NotaDrawBeamedStem(DeviceContext& dc, int x, const Rect& line, Bytes stem, const StaffMetrics& m, ColorRef colour,
                       bool small, int extra, Rect* drawn) {
  if (stem.size() < field::kStemSize) return 1;
  Rect box = ToRect(Rect16::FromRecord(stem));
  m.MapRectToDevice(box);
  const int w = small ? m.deviceSpacing / 2 : m.deviceSpacing;
  const bool up = stem[field::kStemFlags] & field::kStemUp;
  const int from = up ? box.bottom - w : box.top + w;
  int reach = w / 4 - extra;
  if (x > std::min(line.left, line.right) + w && x < std::max(line.left, line.right) - w)
    reach -= ((small ? kSmallInnerStemPercent : kInnerStemPercent) * m.deviceHeight + 50) / 100;
  const int to = BeamLineY(line, x) + (up ? reach : -reach);
  const int unit = std::max(m.deviceUnit, 1);
  const Rect r{x, std::min(from, to), x + unit, std::max(from, to)};
  m.FillRect(dc, r, colour);
  if (drawn) *drawn = {r.left + m.deviceX, r.top + m.deviceY, r.right + m.deviceX, r.bottom + m.deviceY};
  return 1;
}

int NotaDrawBeamLines(DeviceContext& dc, int level, int xFrom, int xTo, const Rect& line, bool downward,
                      const StaffMetrics& m, bool small, int shift, ColorRef colour, Rect* drawn) {
  const BeamSizes sizes = BeamSizes::ForHeight(m.deviceHeight, small);
  const int T = std::max(sizes.thickness, 1), step = (downward ? 1 : -1) * level * (sizes.thickness + sizes.gap);
  const int y0 = BeamLineY(line, xFrom) + step, y1 = BeamLineY(line, xTo) + step;
  const int t = downward ? T - 1 : -(T - 1);
  std::array<Point, 4> p{Point{xFrom, y0}, Point{xTo, y1}, Point{xTo, y1 + t}, Point{xFrom, y0 + t}};
  for (Point& q : p) q.x += m.deviceX + shift, q.y += m.deviceY;
  gdi::Pen oldPen = dc.SelectPen({gdi::PenStyle::Solid, 0, colour});
  gdi::Brush oldBrush = dc.SelectBrush(gdi::Brush::Solid(colour));
  dc.Polygon(p.data(), static_cast<int>(p.size()));
  if (drawn) {
    *drawn = {p[0].x, p[0].y, p[0].x + 1, p[0].y + 1};
    for (const Point& q : p)
      drawn->left = std::min(drawn->left, q.x), drawn->right = std::max(drawn->right, q.x + 1),
      drawn->top = std::min(drawn->top, q.y), drawn->bottom = std::max(drawn->bottom, q.y + 1);
  }
  dc.SelectBrush(oldBrush);
  dc.SelectPen(oldPen);
  return 1;
}

}  // namespace qv::notation
