// Tuplet brackets: stacking levels of overlapping brackets, the box a
// bracket and its number take from the group's stems or beam, and the
// bracket line.

#include "notation/layout/tuplet_layout.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "notation/layout/beam_group.h"
#include "notation/layout/beam_layout.h"
#include "notation/layout/score_layout.h"
#include "notation/layout/tuplet_records.h"
#include "notation/metrics/glyph_metrics.h"
#include "notation/metrics/staff_access.h"
#include "notation/record_fields.h"
#include "score/objects/glissando.h"
#include "score/store/cursors.h"
#include "score/store/geometry.h"
#include "score/store/record_fields.h"
#include "score/store/records.h"

namespace qv::notation {
namespace {

// Places tuplet brackets in two passes that feed each other through the tuplet record. Ranking
// compares the boxes already stored and writes a stacking level into the place byte; layout then
// reads that level and writes a new box and slope code. The bracket line is worked back out of
// that box with the same margins, so the two calculations must change together. A new tuplet needs
// a first LayoutTuplet before RelayoutStaffTuplets can compare it, which is the order InsertTuplet
// keeps. Shifting a chord edits the stored boxes directly and gathers the area to repaint.
constexpr int kHeadGlyph = 13;
constexpr int kBandStaffHeights = 7;  // the band beside the staff a bracket is compared in
constexpr int kStackSpaces = 3;       // line spacings per stacking level
constexpr std::uint8_t kRisesRight = 0x20;

Rect16 BoxOf(const std::uint8_t* r) { return Rect16::FromRecord(RecordSpan(r)); }

// The stacking level; the side stays.
void SetLevel(std::uint8_t* t, int level) {
  // The place byte is rebuilt from the side flag and the masked level, so a level beyond the mask
  // loses its high bits.
  const MutTupletView tuplet(t);
  tuplet.SetPlace((tuplet.IsBelow() ? kTupletBelow : 0) | (level & kTupletLevelMask));
}

// Strict comparisons: boxes that merely share an edge, such as 0..10 and 10..20, do not meet.
bool Meets(const Rect16& a, const Rect16& b) {
  return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

// The value word is an offset from the box's left edge, so moving the box carries the stem along
// without touching the word.
int StemX(const std::uint8_t* stem) { return RecordWord({stem, field::kStemSize}, field::kValue) + BoxOf(stem).left; }

struct Line {
  int lx, ly, rx, ry;
};

}  // namespace

// Integer interpolation that truncates toward zero: on the line (0,0)-(10,5), x = 3 gives 5 * 3 /
// 10 = 1. An x outside x1..x2 extends the slope, which LayoutTuplet relies on.
int NotaInterpolateY(int x1, int y1, int x2, int y2, int x) {
  if (x == x2) return y2;
  // A vertical line would divide by zero below, so it yields y1.
  if (x1 == x2 || x == x1) return y1;
  return y1 + (y2 - y1) * (x - x1) / (x2 - x1);
}

int NotaCompareTupletLevels(std::uint32_t a, std::uint32_t b) {
  return static_cast<std::int16_t>(a >> 16) - static_cast<std::int16_t>(b >> 16);
}

void NotaAssignTupletRanks(std::vector<std::uint32_t>& entries) {
  // The stable sort keeps entries of equal level in the order they were collected, which is staff
  // order.
  std::stable_sort(entries.begin(), entries.end(),
                   [](std::uint32_t a, std::uint32_t b) { return NotaCompareTupletLevels(a, b) < 0; });
  std::uint32_t rank = 0;
  const std::uint32_t first = entries.empty() ? 0 : entries.front() >> 16;
  // Starting from the lowest level present gives it rank 0 whatever its value, so a lone level 3
  // becomes 0.
  std::uint32_t level = first;
  for (std::uint32_t& e : entries) {
    if ((e >> 16) != level) level = e >> 16, ++rank;
    e = (rank << 16) | (e & 0xFFFF);
  }
}

// The longer bracket of a nested pair gets the higher count. With boxes 10..50 and 0..100 on one
// side, the outer one spans the inner, so the inner counts 0; the inner does not span the outer,
// so the outer counts 1 and is stacked further out. Two brackets of equal extent both count 0.
int CountTupletOverlaps(const LayoutContext& c, int offset) {
  StaffRecordView staff(c.store, c.cursor);
  std::uint8_t* t = staff.At(offset, kTupletSize);
  const std::uint8_t* block = c.score.GetStaffBlock(c.cursor);
  if (!t || !StoTagIs(t, kTagTupl) || !block) return -1;
  const Rect16 staffRect = GetRect(block, layout::kStaffRect);
  const int h = staffRect.bottom - staffRect.top;
  // The side is read from the stored box, so the box must have been laid out before. With a staff
  // height of 32 the band is 32..256 below or -224..0 above, over the bracket's own width.
  Rect16 band = BoxOf(t);
  // Everything on the bracket's side of the staff.
  if (band.top > 0) band.top = static_cast<std::int16_t>(h), band.bottom = static_cast<std::int16_t>(8 * h);
  else band.top = static_cast<std::int16_t>(-kBandStaffHeights * h), band.bottom = 0;
  bool overlap = false;
  int count = 0;
  for (int off = 0; off >= 0; off = staff.Next(off)) {
    const std::uint8_t* o = staff.At(off);
    if (off == offset || !o || !StoTagIs(o, kTagTupl)) continue;
    const Rect16 b = BoxOf(o);
    if (!Meets(b, band)) continue;
    overlap = true;
    // Counted when the other does not span this one completely.
    if (std::max(b.left, band.left) > band.left || std::min(b.right, band.right) < band.right) ++count;
  }
  // Written even when -1 is returned, so a bracket that no longer meets another falls back to
  // level 0.
  SetLevel(t, count);
  return overlap ? count : -1;
}

// Counts first and ranks afterwards, because a rank depends on the counts of the whole staff.
// Brackets that overlap nothing stay out of the entries and keep the level 0 set by the count.
int RankTupletLevels(const LayoutContext& c, std::vector<std::uint32_t>& entries) {
  entries.clear();
  StaffRecordView staff(c.store, c.cursor);
  for (int off = 0; off >= 0; off = staff.Next(off)) {
    if (!StoTagIs(staff.At(off), kTagTupl)) continue;
    const int count = CountTupletOverlaps(c, off);
    // The offset has the low 16 bits to itself; a larger one would run into the level.
    if (count != -1) entries.push_back(static_cast<std::uint32_t>(count) << 16 | static_cast<std::uint32_t>(off));
  }
  NotaAssignTupletRanks(entries);
  for (std::uint32_t e : entries)
    if (std::uint8_t* t = staff.At(static_cast<int>(e & 0xFFFF), kTupletSize)) SetLevel(t, static_cast<int>(e >> 16));
  return static_cast<int>(entries.size());
}

// For the records stem A, tuplet, stem B, continuation, stem C, continuation, the result is A and
// C. A tuplet with no stem before it gives -1 for both.
std::pair<int, int> NotaTupletStems(const StaffRecordView& staff, int offset) {
  const std::uint8_t* t = staff.At(offset, kTupletSize);
  if (!t || !StoTagIs(t, kTagTupl)) return {-1, -1};
  const int id = Get16(t, tupl_field::kId);
  // The stem the tuplet record follows and every later stem carrying a
  // continuation of the same id.
  int first = -1, last = -1, stem = -1;
  for (int off = 0; off >= 0; off = staff.Next(off)) {
    const std::uint8_t* r = staff.At(off);
    if (!r) break;
    if (StoTagIs(r, kTagStem)) stem = off;
    if (off == offset) first = last = stem;
    // Continuations before the tuplet are ignored, so an earlier group with the same id cannot
    // extend this one.
    if (first >= 0 && off > offset && StoTagIs(r, kTagTuplCont) && Get16(r, tupl_field::kContId) == id) last = stem;
  }
  return {first, last};
}

bool NotaTupletNeedsBracket(const StaffRecordView& staff, int offset) {
  const auto [first, last] = NotaTupletStems(staff, offset);
  if (first < 0) return false;
  // Both end stems must belong to a beam group that starts at the first and ends at the last stem.
  // A group reaching past either end, or a stem without a beam, calls for the bracket.
  for (int stem : {first, last}) {
    const int beam = NotaBeamRecordOfStem(staff, stem);
    const std::vector<BeamMember> group = beam >= 0 ? NotaCollectBeamGroup(staff, beam) : std::vector<BeamMember>{};
    if (group.empty()) return true;
    if (group.front().stem != first || group.back().stem != last) return true;
  }
  return false;
}

// Builds a line along the stem ends or the beam, pushes it away from the notes, widens it to a box
// with room for the number, keeps it off the staff and finally adds the stacking distance. It
// returns without a change when the metrics, the tuplet or one of its end stems is missing.
void LayoutTuplet(LayoutContext& c, int offset) {
  if (offset < 0 || !c.LoadMetrics()) return;
  const StaffMetrics& m = c.metrics;
  GlyphMetrics glyphs(&m);
  StaffRecordView staff(c.store, c.cursor);
  std::uint8_t* t = staff.At(offset, kTupletSize);
  if (!t || !StoTagIs(t, kTagTupl)) return;
  const auto [first, last] = NotaTupletStems(staff, offset);
  const std::uint8_t* F = first >= 0 ? staff.At(first, field::kStemSize) : nullptr;
  const std::uint8_t* L = last >= 0 ? staff.At(last, field::kStemSize) : nullptr;
  if (!F || !L) return;
  const int w = glyphs.GetGlyphWidth(kHeadGlyph, 0), H = m.pageHeight, S = m.pageSpacing;
  auto up = [](const std::uint8_t* s) { return StemView(s).IsUp(); };
  auto down = [](const std::uint8_t* s) { return StemView(s).IsDown(); };
  const int xs = StemX(F) + (up(F) ? w : 0), xe = StemX(L) + (up(L) ? w : 0);
  // The box reaches from the first stem to beyond the last notehead, so x1 and x2 can lie outside
  // the line's ends and the slope is extended to them.
  const int x1 = StemX(F), x2 = xe + (w >> 1) + (down(L) ? w >> 1 : 0);
  const bool below = TupletView(t).IsBelow();
  auto edge = [&](const std::uint8_t* s) { return below ? BoxOf(s).bottom : BoxOf(s).top; };
  Line line{xs, edge(F), xe, edge(L)};
  // y grows downwards, so the smaller edge is the higher one.
  int slope = edge(F) < edge(L) ? kSlopeLeftHigher : edge(F) > edge(L) ? kSlopeRightHigher : 0;
  // A beamed group's bracket follows its beam.
  Rect beam;
  const int beamSlope = GetGroupBeamLine(c, first, beam, m);
  if (beamSlope >= 0) {
    slope = beamSlope;
    // The beam line moves in parallel by the larger distance to a stem edge: a beam from 10 to 14
    // with edges at 30 and 32 gives d = 20 and a line from 30 to 34.
    const int d = std::max(edge(F) - beam.top, edge(L) - beam.bottom);
    line = {beam.left, beam.top + d, beam.right, beam.bottom + d};
  }
  const int y1 = NotaInterpolateY(line.lx, line.ly, line.rx, line.ry, x1);
  const int y2 = NotaInterpolateY(line.lx, y1, line.rx, line.ry, x2);
  Rect box{x1, y1, x2, y2};
  box.Offset(0, below ? H / 3 : -(H / 2));
  if (box.left > box.right) std::swap(box.left, box.right);
  // Sorting the box loses the direction of the slope, which from here on survives in the slope
  // code alone.
  if (box.top > box.bottom) std::swap(box.top, box.bottom);
  const int h78 = glyphs.GetGlyphHeight(kTupletDigitGlyph, 0);
  if (!below) {
    box.top -= h78 + (S >> 1);
    box.bottom += S;
    // Moves a box that reaches into the staff so that its bottom lies half a spacing above it:
    // with S = 8 and bottom = 6 the offset is -10 and the bottom becomes -4.
    if (box.bottom > 0) box.Offset(0, -(S >> 1) - box.bottom);
  } else {
    box.bottom += h78 + (S >> 1);
    box.top -= S;
    // The same below: with H = 32, S = 8 and top = 20 the offset is 16 and the top becomes 36.
    if (box.top < H) box.Offset(0, H + (S >> 1) - box.top);
  }
  const int level = TupletView(t).Level();
  // Level 2 with S = 8 moves the box 48 units away from the staff.
  if (level > 0) box.Offset(0, (below ? 1 : -1) * kStackSpaces * level * S);
  const int manualLeft = GetS16(t, kTupletManualLeft), manualRight = GetS16(t, kTupletManualRight);
  // Manually placed ends replace the vertical extent worked out above, stacking included; the
  // horizontal extent stays.
  if (manualLeft || manualRight) {
    const int a = std::min(manualLeft, manualRight), b = std::max(manualLeft, manualRight);
    box.top = below ? a - S : a - H;
    box.bottom = below ? b + H : b + S;
  }
  NotaSetRecordRectAndFlags(t, box, static_cast<std::uint8_t>(slope));
}

// In the result, top is the y of the left end and bottom the y of the right end, so top may be the
// greater. A missing record gives an empty line, and the return value is 0 on every path.
int GetTupletBracketLine(const LayoutContext& c, int offset, Rect& line) {
  const StaffMetrics& m = c.metrics;
  std::uint8_t* t = StaffRecordView(c.store, c.cursor).At(offset);
  line = {};
  if (!t || !StoHasRect(t)) return 0;
  const Rect16 b = BoxOf(t);
  line = {b.left, b.top, b.right, b.bottom};
  if (RecordSpan(t).size() < kTupletSize) return 0;
  const int left = GetS16(t, kTupletManualLeft), right = GetS16(t, kTupletManualRight);
  if (left || right) {
    line.top = left, line.bottom = right;
    return 0;
  }
  const int h = GlyphMetrics(&m).GetGlyphHeight(kTupletDigitGlyph, 0), S = m.pageSpacing;
  const int style = c.settings.tupletStyle;
  const bool flat = style & kStyleFlat, round = style & kStyleRound;
  if (!TupletView(t).IsBelow()) {
    // Takes off the margins LayoutTuplet added, the number's height and half a spacing on the
    // outer side and one spacing towards the notes.
    line.top += h + (S >> 1);
    if (flat) {
      // A flat line returns before the ends are stored, so the tuplet stays automatically placed.
      line.bottom = line.top;
      return 0;
    }
    line.bottom -= S;
    if (t[kTupletSlope] & kRisesRight) std::swap(line.top, line.bottom);
    if (round) line.Offset(0, S);
  } else {
    line.bottom -= h + (S >> 1);
    if (flat) {
      line.top = line.bottom;
      return 0;
    }
    line.top += S;
    if (t[kTupletSlope] & kRisesRight) std::swap(line.top, line.bottom);
    if (round) line.Offset(0, -S);
  }
  // A stored end never reads as placed automatically.
  Set16(t, kTupletManualLeft, line.top ? line.top : -1);
  Set16(t, kTupletManualRight, line.bottom ? line.bottom : -1);
  return 0;
}

// Moves the chord's boxes in place and grows the repaint rectangle by their old and new areas,
// offset by the staff's origin.
void CScoreLayout::ShiftChordRecords(int cursor, int offset, int dx, int dy, Rect& repaint) {
  ScoreStore* store = GetStore();
  if (!StoSetCurrentRecord(store, cursor, offset)) return;
  Point origin{};
  GetStaffOrigin(origin, cursor);
  auto addArea = [&](const Rect16& a, const Rect16& b) {
    Rect r{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right), std::max(a.bottom, b.bottom)};
    r.Offset(origin.x, origin.y);
    // An empty rectangle is replaced, since uniting with it would stretch the area to its
    // meaningless corner.
    if (repaint.right <= repaint.left || repaint.bottom <= repaint.top) {
      repaint = r;
      return;
    }
    repaint = {std::min(repaint.left, r.left), std::min(repaint.top, r.top), std::max(repaint.right, r.right),
               std::max(repaint.bottom, r.bottom)};
  };
  StaffRecordView staff(store, cursor);
  // The glissando lines meeting the chord's stems, or the previous chord's
  // line ending at them, are repainted where they were and where they go.
  std::vector<int> glissandoStems;
  int previous = -1;
  for (int off = 0; off >= 0 && off < offset; off = staff.Next(off))
    if (StoTagIs(staff.At(off), kTagStem)) previous = off;
  // Only a line that starts at the previous stem can reach this chord.
  const std::uint8_t* before = previous >= 0 ? staff.At(previous, field::kStemSize) : nullptr;
  if (before && before[stem_field::kGlissando] == kGlissandoStart) glissandoStems.push_back(previous);
  auto addGlissandoAreas = [&] {
    for (int stem : glissandoStems) {
      const std::uint8_t* s = staff.At(stem, field::kStemSize);
      if (!s || (s[stem_field::kGlissando] != kGlissandoStart && s[stem_field::kGlissando] != kGlissandoEnd)) continue;
      Point from, to;
      if (!ObjGetGlissandoLine(this, cursor, stem, from, to)) continue;
      const Rect16 line{
          static_cast<std::int16_t>(std::min(from.x, to.x)), static_cast<std::int16_t>(std::min(from.y, to.y)),
          static_cast<std::int16_t>(std::max(from.x, to.x)), static_cast<std::int16_t>(std::max(from.y, to.y))};
      addArea(line, line);
    }
  };
  for (int off = staff.Next(offset); off >= 0; off = staff.Next(off)) {
    const std::uint8_t* r = staff.At(off);
    if (!r || StoTagIs(r, kTagVrte) || StoTagIs(r, kTagGrcn)) break;
    if (StoTagIs(r, kTagStem)) glissandoStems.push_back(off);
  }
  // Must run before the boxes move, while the stems still give the old lines; the second call at
  // the end adds the new ones.
  addGlissandoAreas();
  for (int off = offset; off >= 0; off = staff.Next(off)) {
    std::uint8_t* r = staff.At(off);
    if (!r) break;
    const bool chord = StoTagIs(r, kTagVrte) || StoTagIs(r, kTagGrcn);
    if (chord && off != offset) break;
    if (chord || StoTagIs(r, kTagStem) || StoTagIs(r, kTagArpg)) {
      const Rect16 old = BoxOf(r);
      Rect16 moved = old;
      StoOffsetRect(moved, dx, dy);
      PutRect(r, record_field::kBox, moved);
      addArea(old, moved);
    } else if (StoTagIs(r, kTagBeam)) {
      // A beam starting at the chord moves only its left end.
      const Rect16 old = BoxOf(r);
      Rect16 moved = old;
      moved.left = static_cast<std::int16_t>(moved.left + dx);
      PutRect(r, record_field::kBox, moved);
      addArea(old, moved);
    } else if (StoTagIs(r, kTagBeamCont)) {
      // On the group's last stem: the beam's right end follows the chord.
      if (r[beam_field::kContIndex] > r[beam_field::kContLast] + 1) continue;
      const int id = Get16(r, beam_field::kContId);
      // The beam record may belong to an earlier chord, so it is looked up by id from the staff's
      // start and the first match is used.
      for (int b = 0; b >= 0; b = staff.Next(b)) {
        std::uint8_t* beam = staff.At(b);
        if (!beam || !StoTagIs(beam, kTagBeam) || Get16(beam, beam_field::kId) != id) continue;
        const Rect16 old = BoxOf(beam);
        Rect16 moved = old;
        moved.right = static_cast<std::int16_t>(moved.right + dx);
        PutRect(beam, record_field::kBox, moved);
        addArea(old, moved);
        break;
      }
    } else if (!StoTagIs(r, kTagNote) && !StoTagIs(r, kTagTieb) && !StoTagIs(r, kTagTieEnd)) {
      // Notes and ties are passed over unmoved; a record of another kind ends the walk, even
      // before the next chord.
      break;
    }
  }
  addGlissandoAreas();
}

// Lays out just the overlapping brackets again. The entries' offsets stay usable because layout
// changes fields within the records.
int RelayoutStaffTuplets(LayoutContext& c) {
  std::vector<std::uint32_t> entries;
  const int n = RankTupletLevels(c, entries);
  // The layout works on the editing cursor's staff.
  if (c.cursor == 0)
    for (std::uint32_t e : entries) LayoutTuplet(c, static_cast<int>(e & 0xFFFF));
  return n;
}

void CScoreLayout::LayoutTuplet(int offset) {
  LayoutContext c = NotaLayoutContext(*this, 0);
  // The qualifier is needed: inside the member, the plain name would find the member itself.
  notation::LayoutTuplet(c, offset);
}

int CScoreLayout::GetTupletBracketLine(int cursor, int offset, Rect& line, const StaffMetrics& metrics) {
  LayoutContext c = NotaLayoutContext(*this, cursor);
  // The caller's metrics replace the context's, so the margins taken off match the scale being
  // drawn.
  c.metrics = metrics;
  return notation::GetTupletBracketLine(c, offset, line);
}

int CScoreLayout::RelayoutStaffTuplets(int cursor) {
  LayoutContext c = NotaLayoutContext(*this, cursor);
  return notation::RelayoutStaffTuplets(c);
}

}  // namespace qv::notation
