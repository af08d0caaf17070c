#include "recognition/symbols/signs/curves.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <utility>
#include <vector>

#include "recognition/chord_codes.h"
#include "recognition/localizer.h"
#include "recognition/symbols/signs/curve_analyser.h"
#include "recognition/symbols/signs/hairpins.h"
#include "recognition/symbols/signs/tuplets.h"
#include "score/store/record_fields.h"
#include "score/store/record_tags.h"
#include "score/store/records.h"
#include "score/store/spanning.h"
#include "score/store/store.h"

namespace qv::rec {

namespace {

constexpr int kNoteTieByte = 11;
constexpr std::uint8_t kTieStartAbove = 0x80, kTieStartBelow = 0xC0, kTieEndAbove = 0x08, kTieEndBelow = 0x0C;
constexpr std::uint8_t kTieStarts = 0xF0, kTieEnds = 0x0F;
constexpr int kTieIdByte = 16, kRecordRectByte = 8;

struct ChordNotes {
  Rect16 box{};
  std::vector<int> notes;  // offsets of its "not~" records
};

std::vector<ChordNotes> StaffChords(ScoreStore* store, int cursor) {
  std::vector<ChordNotes> out;
  std::uint8_t* recs = StoGetStaffRecords(store, cursor);
  if (!recs) return out;
  const int bytes = Get16(store->cursors[static_cast<std::size_t>(cursor)].pStaff, layout::kStaffRecordBytes);
  for (int off = 0; off < bytes;) {
    const std::uint8_t* r = recs + off;
    const int len = StoGetRecordLength(r);
    if (len <= 0 || off + len > bytes) break;
    if (StoTagIs(r, kTagVrte)) out.push_back({Rect16::FromRecord({r, static_cast<std::size_t>(len)}), {}});
    else if (StoTagIs(r, kTagNote) && !out.empty() && len >= kNoteRecordSize) out.back().notes.push_back(off);
    off += len;
  }
  return out;
}

// The chord whose box lies nearest to x (staff-relative), within reach.
int ChordNear(const std::vector<ChordNotes>& chords, int x, int reach) {
  int best = -1, bestD = reach + 1;
  for (std::size_t i = 0; i < chords.size(); ++i) {
    const Rect16& b = chords[i].box;
    if (chords[i].notes.empty()) continue;
    const int d = x < b.left ? b.left - x : (x > b.right ? x - b.right : 0);
    if (d < bestD) best = static_cast<int>(i), bestD = d;
  }
  return best;
}

struct TipPoints {
  Point16 p[2];
};
// The pair spans the curve's anchor.
TipPoints TipsOf(const Curve& c) {
  return {{{static_cast<std::int16_t>(c.anchor.left), static_cast<std::int16_t>(c.anchor.top)},
           {static_cast<std::int16_t>(c.anchor.right), static_cast<std::int16_t>(c.anchor.bottom)}}};
}

// What the first pass knows of a tie it wrote: the step it joins and the
// side its curve was traced on, for attaching it once the slurs are known.
struct WrittenTie {
  int stave = 0, chord = 0;
  std::uint16_t id = 0;
  int step = 0;
  bool below = false;
};

// The tie's records go in over two neighbouring chords holding a note of
// one step; the notes are tied by AttachTies.
bool WriteTie(ScoreStore* store, int cursor, const Curve& c, const Rect16& staff, int reach,
              std::vector<std::array<int, 3>>& claimed, WrittenTie& out) {
  // Deeper than half the stave is a slur's bow, whatever notes it meets.
  if (c.anchor.bottom - c.anchor.top > 2 * c.spacing) return false;
  const std::vector<ChordNotes> chords = StaffChords(store, cursor);
  const int a = ChordNear(chords, c.leftEnd.x - staff.left, reach);
  const int b = ChordNear(chords, c.rightEnd.x - staff.left, reach);
  // Neighbouring chords only (rests count as chords).
  if (a < 0 || b != a + 1) return false;
  const std::uint8_t* recs = StoGetStaffRecords(store, cursor);
  for (int from : chords[static_cast<std::size_t>(a)].notes)
    for (int to : chords[static_cast<std::size_t>(b)].notes) {
      const std::uint8_t* n1 = recs + from;
      const std::uint8_t* n2 = recs + to;
      const int step = n1[kNoteStepByte];
      if (step != n2[kNoteStepByte] || (n1[kNoteTieByte] & kTieStarts) || (n2[kNoteTieByte] & kTieEnds)) continue;
      // Another tie of this pass already holds the note.
      const std::array<int, 3> key{c.stave, a, step};
      if (std::find(claimed.begin(), claimed.end(), key) != claimed.end()) continue;
      const int pair = StoInsertSpanningSymbol(store, TipsOf(c).p, kTypeTie, 0, false, false, false);
      if (pair < 0) return false;
      claimed.push_back(key);
      const std::uint8_t* start = StoGetStaffRecords(store, cursor) + (pair & 0xffff);
      out = {c.stave, a, static_cast<std::uint16_t>(Get16(start, kTieIdByte)), step, c.below};
      return true;
    }
  return false;
}

// A curve lying between a higher and a lower tie over the same stretch is
// the inside edge of those ties, not a slur.
bool EnclosedByTies(const std::vector<Curve>& curves, const std::vector<bool>& tie, std::size_t i) {
  const Curve& c = curves[i];
  bool higher = false, lower = false;
  for (std::size_t j = 0; j < curves.size(); ++j) {
    const Curve& t = curves[j];
    if (j == i || !tie[j] || t.stave != c.stave || t.anchor.right < c.anchor.left || c.anchor.right < t.anchor.left)
      continue;
    higher = higher || t.box.top < c.box.top;
    lower = lower || t.box.bottom > c.box.bottom;
  }
  return higher && lower;
}

int RecordWidth(const std::uint8_t* r) { return GetS16(r, kRecordRectByte + 4) - GetS16(r, kRecordRectByte); }

// The side of a tie ending at (x, y) on the page, read at the head of the
// note it ends on: the head is the first ink right of the tip on the row.
int TieSideAtHead(const PageAnalysis& page, int x, int y, int spacing) {
  for (int hx = x + 1; hx <= x + 2 * spacing && hx < page.W(); ++hx) {
    int start = hx, end = hx;
    if (page.FindRowRun(start, end, y) != 0) continue;
    const int headWidth = spacing + spacing / 3;
    // A run far wider than a head is the staff line the head sits on.
    return end - start > 2 * headWidth ? 0 : RecTieDirectionAt(page, hx, y, headWidth);
  }
  return 0;
}

// Ties the notes under each tie the first pass wrote on the open staff. A
// tie under a slur and nearly as wide (0.8 of it) is that slur's own line
// seen twice and is left as it is.
int AttachTies(ScoreStore* store, int cursor, int stave, const Rect16& staff, const std::vector<WrittenTie>& ties,
               const PageAnalysis* page, const std::vector<int>& spacingOf) {
  int attached = 0;
  const std::vector<ChordNotes> chords = StaffChords(store, cursor);
  std::uint8_t* recs = StoGetStaffRecords(store, cursor);
  if (!recs) return 0;
  const int bytes = Get16(store->cursors[static_cast<std::size_t>(cursor)].pStaff, layout::kStaffRecordBytes);
  bool inSlur = false;
  int slurWidth = 0;
  for (int off = 0; off < bytes;) {
    std::uint8_t* r = recs + off;
    const int len = StoGetRecordLength(r);
    if (len <= 0 || off + len > bytes) break;
    off += len;
    if (StoTagIs(r, kTagSlur)) {
      inSlur = true;
      slurWidth = RecordWidth(r);
    } else if (StoTagIs(r, kTagSlurEnd)) {
      inSlur = false;
    }
    if (!StoTagIs(r, kTagTieb)) continue;
    const auto id = static_cast<std::uint16_t>(Get16(r, kTieIdByte));
    const auto t =
        std::find_if(ties.begin(), ties.end(), [&](const WrittenTie& w) { return w.stave == stave && w.id == id; });
    if (t == ties.end() || t->chord + 1 >= static_cast<int>(chords.size())) continue;
    if (inSlur && 10 * RecordWidth(r) >= 8 * slurWidth) continue;
    const auto noteOf = [&](int chord, std::uint8_t busy) -> std::uint8_t* {
      for (int n : chords[static_cast<std::size_t>(chord)].notes)
        if (recs[n + kNoteStepByte] == t->step && !(recs[n + kNoteTieByte] & busy)) return recs + n;
      return nullptr;
    };
    std::uint8_t* n1 = noteOf(t->chord, kTieStarts);
    std::uint8_t* n2 = noteOf(t->chord + 1, kTieEnds);
    if (!n1 || !n2) continue;
    int side = 0;
    if (page) {
      const int tipX = staff.left + GetS16(r, kRecordRectByte + 4);
      StaveSample at;
      at.x = tipX;
      RecStaveLinesAtX(at, page->staves.entries[static_cast<std::size_t>(t->stave)]);
      side = TieSideAtHead(*page, tipX, RecStepToY(t->step, at.y[0], at.y[4]),
                           spacingOf[static_cast<std::size_t>(t->stave)]);
    }
    // Where the head's edge cannot tell, the traced curve's own bow does.
    const bool below = side ? side > 0 : t->below;
    n1[kNoteTieByte] |= below ? kTieStartBelow : kTieStartAbove;
    n2[kNoteTieByte] |= below ? kTieEndBelow : kTieEndAbove;
    ++attached;
  }
  return attached;
}

}  // namespace

int RecTieDirectionAt(const PageAnalysis& page, int x, int y, int headWidth) {
  int start = x, end = x;
  if (y < 0 || y >= page.H() || page.FindRowRun(start, end, y) != 0) return 0;
  const int xh = start - 1;
  if (xh < 0) return 0;
  // Rows walked from the head's row while the column left of the head stays
  // white; `wider` counts rows whose gap to the ink further left is wider
  // than the first gap met, else narrower.
  const auto walk = [&](int dy, bool wider) {
    int first = -1, count = 0;
    for (int row = y; row >= 0 && row < page.H(); row += dy) {
      int ws = xh, we = xh;
      if (page.FindRowRun(ws, we, row) == 0) break;
      const int gap = xh - ws;
      if (gap >= headWidth) continue;
      if (first < 0) first = gap;
      else if (wider ? gap > first : gap < first) ++count;
    }
    return count;
  };
  const int up = walk(-1, true), down = walk(1, false);
  if (std::abs(down - up) < 4) return 0;
  return down < up ? -1 : 1;
}

CurveWriteCount RecWriteCurves(ScoreStore* store, int cursor, const std::vector<Curve>& curves,
                               const PageAnalysis* page) {
  CurveWriteCount n;
  std::vector<bool> written(curves.size(), false), tie(curves.size(), false);
  std::vector<WrittenTie> ties;
  std::vector<std::array<int, 3>> claimed;
  int staves = 0;
  const auto open = [&](const Curve& c, Rect16& staff) {
    return RecSeekScoreX(store, cursor, c.stave) && StoGetStaffRect(store, cursor, staff);
  };
  // Ties first, where their notes are found; slurs only once every tie is
  // known.
  for (std::size_t i = 0; i < curves.size(); ++i) {
    const Curve& c = curves[i];
    Rect16 staff{};
    if (!c.level || !open(c, staff)) continue;
    WrittenTie w;
    if (WriteTie(store, cursor, c, staff, std::max(1, c.spacing), claimed, w)) {
      ++n.ties;
      written[i] = tie[i] = true;
      ties.push_back(w);
      staves = std::max(staves, c.stave + 1);
    }
  }
  for (std::size_t i = 0; i < curves.size(); ++i) {
    const Curve& c = curves[i];
    Rect16 staff{};
    if (written[i] || EnclosedByTies(curves, tie, i) || !open(c, staff)) continue;
    // A curve no wider than an eighth of the staff's height is a speck.
    if (c.anchor.right - c.anchor.left <= (staff.bottom - staff.top + 4) / 8) continue;
    const int S = std::max(1, c.spacing);
    SpannedChordMarks marks(store, cursor, c.leftEnd.x - staff.left - S, c.rightEnd.x - staff.left + S);
    if (StoInsertSpanningSymbol(store, TipsOf(c).p, kTypeSlur, 0, false, false, false) >= 0) ++n.slurs;
  }
  std::vector<int> spacingOf(static_cast<std::size_t>(staves), 1);
  for (const Curve& c : curves)
    if (c.stave < staves) spacingOf[static_cast<std::size_t>(c.stave)] = std::max(1, c.spacing);
  if (page && page->staves.Count < staves) page = nullptr;
  for (int s = 0; s < staves; ++s) {
    Curve at;
    at.stave = s;
    Rect16 staff{};
    if (open(at, staff)) n.attached += AttachTies(store, cursor, s, staff, ties, page, spacingOf);
  }
  return n;
}

}  // namespace qv::rec

namespace qv::rec {

RecRect RecCurveAnchor(const Curve& c) {
  if (c.below) return {c.leftEnd.x, std::min(c.leftEnd.y, c.rightEnd.y), c.rightEnd.x, c.box.bottom};
  return {c.leftEnd.x, c.box.top, c.rightEnd.x, std::max(c.leftEnd.y, c.rightEnd.y)};
}

namespace {

// An arm that jumps a white gap this wide has left the curve.
constexpr int kMaxArmGap = 4;
// Tips reaching this far past a run's end are the curve's own.
constexpr int kOverhang = 2;
// Blobs an outer arm is carried through before its tip is taken.
constexpr int kMaxArmContinuations = 4;

// One arm tracer: which tip, which way the rows go, and whether it runs
// outside the stave (where gaps are bridged and the free band limits it).
struct ArmTrace {
  bool left = true;
  int dy = 1;  // +1 down (an arch's arms), -1 up (a cup's)
  bool outer = false;
  bool widenAtDouble = false;  // hands over at exactly twice the width
};

class CurveTracer {
 public:
  CurveTracer(const CLocCurveAnalyser& a, const CurveRun& run) : m_a(a), m_page(a.Page()), m_s(a.Scale()), m_run(run) {}

  // The tip of the arm starting at `from`; false when `from` is white.
  bool Trace(const ArmTrace& t, CurvePoint from, CurvePoint& out, bool fromRecogniser = true, int depth = 0) const {
    int prevS = 0, prevE = 0;
    if (!RowRunAt(from.x, from.y, prevS, prevE)) return false;
    out = from;
    int remS = 0, remE = 0, count = 0;
    bool remembered = false;
    int prevY = from.y;
    for (int y = from.y + t.dy; y >= 0 && y < m_page.H(); y += t.dy) {
      const int outerX = t.left ? prevS : prevE - 1;
      int rs = 0, re = 0;
      if (!RowRunAt(outerX, y, rs, re)) {
        if (!t.outer) break;
        int ws = outerX, we = outerX;
        m_page.FindRowRun(ws, we, y);
        const int gap = t.left ? we - outerX : outerX - ws + 1;
        if (gap >= kMaxArmGap || !RowRunAt(t.left ? we : ws - 1, y, rs, re)) break;
      }
      const int w = re - rs, prevW = prevE - prevS;
      int toLimit = 1 << 20;
      if (t.outer) {
        const auto [bandTop, bandBottom] = FreeBand(outerX, y);
        toLimit = t.dy < 0 ? y - bandTop : bandBottom - y;
        if (w > 3 * m_s.headWidthB && toLimit < m_s.lineMass / 5)
          return BlobEnd(t, prevS, prevE, prevY, out, fromRecogniser, depth);
      }
      bool widens = t.widenAtDouble ? w >= 2 * prevW : w > 2 * prevW;
      if (t.outer) {
        const double bound = t.dy > 0 ? 1.5 * m_s.headWidthB : m_s.headWidthB;
        widens = widens && (prevW < bound || toLimit < 2);
      }
      // Under a crest (over a trough) one row thick the next row holds the
      // whole stroke and reaches past the start on both sides: the stroke
      // thickening, not a blob met by the arm.
      const bool pastCrest = fromRecogniser && y == from.y + t.dy && rs <= prevS && re >= prevE;
      if (widens && !pastCrest) return BlobEnd(t, prevS, prevE, prevY, out, fromRecogniser, depth);
      // A run standing still for half a beam's thickness is a stem or a
      // barline the arm has run into.
      const bool slants = std::abs(rs - prevS) >= 2 && std::abs(re - prevE) >= 2;
      if (!slants) {
        if (!remembered || (std::abs(rs - remS) >= 2 && std::abs(re - remE) >= 2)) {
          remS = prevS, remE = prevE, count = 1, remembered = true;
        } else if (++count > m_s.beamThickness / 2) {
          out = {t.left ? remS : remE - 1, y - t.dy * count};
          return true;
        }
      }
      out = {t.left ? rs : re - 1, y};
      prevS = rs, prevE = re, prevY = y;
    }
    return true;
  }

  // The free rows between the current stave and its neighbour on the
  // row's side.
  std::pair<int, int> FreeBand(int x, int y) const {
    const int stave = m_a.CurrentStave(), margin = static_cast<int>(0.1 * m_s.lineSpacing);
    if (y <= m_a.BottomLineAt(stave, x))
      return {stave > 0 ? m_a.BottomLineAt(stave - 1, x) + margin : 0, m_a.TopLineAt(stave, x) - margin};
    return {m_a.BottomLineAt(stave, x) + margin,
            stave + 1 < m_a.StaveCount() ? m_a.TopLineAt(stave + 1, x) - margin : m_page.H()};
  }

  bool RowRunAt(int x, int y, int& start, int& end) const {
    start = x, end = x;
    return x >= 0 && m_page.FindRowRun(start, end, y) == 0 && end > x;
  }
  bool Black(int x, int y) const {
    int s = 0, e = 0;
    return RowRunAt(x, y, s, e);
  }
  // The black column run through (x, y), [top, bottom); false when white.
  bool ColumnRunAt(int x, int y, int& top, int& bottom) const {
    top = y, bottom = y;
    return y >= 0 && m_page.FindColumnRun(x, top, bottom) == 0 && bottom > y;
  }

 private:
  // The arm has met a wide object (a head, a stem, a beam) on the row after
  // the narrow run [ns, ne) of row ny: the arm's line is carried on into it.
  bool BlobEnd(const ArmTrace& t, int ns, int ne, int ny, CurvePoint& out, bool fromRecogniser, int depth) const {
    const int m = (ns + ne) / 2;
    // The column nearest the curve's middle still black on the side the
    // trace came from.
    int cx = -1, r = 0;
    const int from = t.left ? ne - 1 : ns, step = t.left ? -1 : 1;
    for (int x = from; t.left ? x > m : x < m; x += step) {
      int top = 0, bottom = 0;
      if (!ColumnRunAt(x, ny, top, bottom)) continue;
      const int far = t.dy > 0 ? top : bottom - 1;
      if (t.dy > 0 ? far < ny : far > ny) {
        cx = x, r = far;
        break;
      }
    }
    if (cx < 0) return true;
    int rs = 0, re = 0;
    RowRunAt(cx, r, rs, re);
    int refX = (rs + re) / 2;
    const int runEnd = t.left ? m_run.x1 : m_run.x2 - 1;
    if (fromRecogniser && (t.left ? refX > runEnd : refX < runEnd) && Black(runEnd, r)) refX = runEnd;
    if (refX == m) return true;
    const double slope = static_cast<double>(ny - r) / static_cast<double>(m - refX);
    CurvePoint tip{m, ny};
    for (int x = m + step;; x += step) {
      const int y = ny + static_cast<int>(slope * static_cast<double>(x - m));
      if (!Black(x, y)) break;
      tip = {x, y};
    }
    if (std::abs(tip.y - ny) < 2 || std::abs(tip.x - m) < 2) return true;
    RowRunAt(tip.x, tip.y, rs, re);
    if (t.outer) {
      if (re - rs >= m_s.headWidthB) {
        out = tip;
        return true;
      }
      // Each continuation must lead further along the arm, and only so
      // many are followed: a blob can hand the trace back to itself.
      CurvePoint further = tip;
      out = tip;
      if (depth < kMaxArmContinuations && Trace(t, tip, further, false, depth + 1) && (further.y - tip.y) * t.dy > 0)
        out = further;
      return true;
    }
    if (re - rs < m_s.headWidthB) out = tip;
    return true;
  }

  const CLocCurveAnalyser& m_a;
  const PageAnalysis& m_page;
  const CurveStaveScale& m_s;
  CurveRun m_run;
};

RecRect Intersection(const RecRect& a, const RecRect& b) {
  return {std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
}
bool Intersects(const RecRect& a, const RecRect& b) {
  const RecRect i = Intersection(a, b);
  return i.left < i.right && i.top < i.bottom;
}
double Area(const RecRect& r) {
  return static_cast<double>(std::max(0, r.right - r.left)) * static_cast<double>(std::max(0, r.bottom - r.top));
}

// Both tips reach past the run that found the curve: the whole curve.
bool OverhangsBoth(const Curve& c) {
  return c.box.left - c.leftEnd.x >= kOverhang && c.rightEnd.x - (c.box.right - 1) >= kOverhang;
}

void SetTips(Curve& c, CurvePoint left, CurvePoint right, int beamThickness) {
  c.leftEnd = left, c.rightEnd = right;
  c.level = std::abs(left.y - right.y) < beamThickness;
  c.anchor = RecCurveAnchor(c);
}

// `n` repeats or completes `e` (which it may replace or extend).
bool MergeWithCurve(const Curve& n, Curve& e, int beamThickness) {
  if (!Intersects(n.anchor, e.anchor)) return false;
  const auto same = [](CurvePoint a, CurvePoint b) { return a.x == b.x && a.y == b.y; };
  if (same(n.leftEnd, e.leftEnd) || same(n.rightEnd, e.rightEnd)) return true;
  if (!OverhangsBoth(n)) return true;  // a piece of e
  if (!OverhangsBoth(e)) {
    e = n;
    return true;
  }
  const double shared = Area(Intersection(n.anchor, e.anchor));
  if (n.below != e.below) {
    const double r1 = shared / std::max(1.0, Area(e.anchor)), r2 = shared / std::max(1.0, Area(n.anchor));
    if (std::max(r1, r2) > 0.5) {
      if (r1 > r2) e = n;
      return true;
    }
  }
  const double h = e.box.bottom - e.box.top;
  const double centres = std::abs((n.box.top + n.box.bottom) / 2.0 - (e.box.top + e.box.bottom) / 2.0);
  if (centres >= 0.2 * h) return false;
  const int gapRight = n.box.left - e.box.right, gapLeft = e.box.left - n.box.right;
  if (gapRight > 0 && gapRight < 0.3 * h) {
    e.box.right = n.box.right;
    SetTips(e, e.leftEnd, n.rightEnd, beamThickness);
    return true;
  }
  if (gapLeft > 0 && gapLeft < 0.3 * h) {
    e.box.left = n.box.left;
    SetTips(e, n.leftEnd, e.rightEnd, beamThickness);
    return true;
  }
  return false;
}

bool FindDuplicateCurve(CLocCurveAnalyser& a, const Curve& c) {
  return std::any_of(a.curves.begin(), a.curves.end(),
                     [&](Curve& e) { return MergeWithCurve(c, e, a.Scale().beamThickness); });
}

// A piece of a curve cut off by a head or a line joins the piece found
// before it.
bool MergeInnerCurve(CLocCurveAnalyser& a, const CurveTracer& tr, const Curve& c) {
  if (FindDuplicateCurve(a, c)) return true;
  const bool rightOut = c.rightEnd.x - (c.box.right - 1) >= kOverhang, leftOut = c.box.left - c.leftEnd.x >= kOverhang;
  if (rightOut && leftOut) return false;
  const int mid = (c.box.top + c.box.bottom) / 2;
  CurvePoint probe{};
  int s = 0, e = 0;
  if (rightOut) {
    tr.RowRunAt(c.leftEnd.x - 1, mid, s, e);
    probe = {s - 1, mid};
  } else {
    tr.RowRunAt(c.rightEnd.x, mid, s, e);
    probe = {e, mid};
  }
  const CurveStaveScale& sc = a.Scale();
  for (Curve& k : a.curves) {
    if (std::abs(k.leftEnd.y - c.rightEnd.y) < sc.beamThickness &&
        std::abs(k.leftEnd.x - c.rightEnd.x) < 1.5 * sc.headWidthB) {
      SetTips(k, c.leftEnd, k.rightEnd, sc.beamThickness);
      return true;
    }
    if (std::abs(k.rightEnd.y - c.leftEnd.y) < sc.beamThickness &&
        std::abs(k.rightEnd.x - c.leftEnd.x) < 1.5 * sc.headWidthB) {
      SetTips(k, k.leftEnd, c.rightEnd, sc.beamThickness);
      return true;
    }
    if (probe.x >= k.box.left && probe.x < k.box.right && probe.y >= k.box.top && probe.y < k.box.bottom) {
      k.box.left = std::min(k.box.left, c.box.left);
      k.box.right = std::max(k.box.right, c.box.right);
      if (k.leftEnd.x <= c.leftEnd.x) SetTips(k, k.leftEnd, c.rightEnd, sc.beamThickness);
      else SetTips(k, c.leftEnd, k.rightEnd, sc.beamThickness);
      return true;
    }
  }
  return false;
}

// Black share of the regions the tips reach past the run: a curve's arms
// are thin, a filled shape's sides are not.
bool DenseOverhangs(const CLocCurveAnalyser& a, const Curve& c) {
  const RecRect& b = c.box;
  if (b.right - b.left <= (b.left - c.leftEnd.x) + (c.rightEnd.x - b.right)) return false;
  const auto density = [&](RecRect r) {
    if (r.right <= r.left || r.bottom <= r.top) return 1.0;
    r = a.Page().Clip(r);
    if (r.right <= r.left || r.bottom <= r.top) return 1.0;
    std::vector<int> profile(static_cast<std::size_t>(r.right - r.left), 0);
    ProfileStats stats;
    a.Page().ColumnProfile(r, stats, profile);
    double black = 0;
    for (int v : profile) black += v;
    return black / Area(r);
  };
  const double left = density({c.leftEnd.x, std::min(c.leftEnd.y, b.top), b.left, std::max(c.leftEnd.y + 1, b.bottom)});
  const double right =
      density({b.right, std::min(c.rightEnd.y, b.top), c.rightEnd.x, std::max(c.rightEnd.y + 1, b.bottom)});
  return (left + right) / 2 > 0.9;
}

bool WideAndFlat(const CLocCurveAnalyser& a, const Curve& c) {
  const CurveStaveScale& s = a.Scale();
  return c.anchor.right - c.anchor.left > 10 * s.headWidthB && c.anchor.bottom - c.anchor.top <= 1.2 * s.beamThickness;
}

// A curve reaching past its run on one side only must fall steeply there:
// a gently sloping line is a bracket or a beam's edge, not an arm.
bool OneArmTooFlat(const CLocCurveAnalyser& a, const Curve& c) {
  const CurveStaveScale& s = a.Scale();
  const int oa = c.box.left - c.leftEnd.x, ob = c.rightEnd.x - c.box.right;
  // One arm only: it must fall steeply enough to be an arm.
  const auto steep = [&](int over, CurvePoint tip) {
    if (over < 0) return false;
    if (over == 0) return true;
    const double h = std::min(std::abs(tip.y - c.box.top), std::abs(tip.y - c.box.bottom)) / double(over);
    return !((over < s.headWidthB && h < 0.75) || h < 0.4);
  };
  if (oa >= 1 && ob < 1 && !steep(oa, c.leftEnd)) return true;
  return oa < 1 && !steep(ob, c.rightEnd);
}

bool RejectInnerCurve(const CLocCurveAnalyser& a, const Curve& c) {
  const CurveStaveScale& s = a.Scale();
  if (WideAndFlat(a, c)) return true;
  const int depth =
      c.below ? c.box.bottom - std::min(c.leftEnd.y, c.rightEnd.y) : std::max(c.leftEnd.y, c.rightEnd.y) - c.box.top;
  if (c.rightEnd.x - c.leftEnd.x > 10 * s.headWidthB && depth < 2 * (c.box.bottom - c.box.top)) return true;
  return OneArmTooFlat(a, c) || DenseOverhangs(a, c);
}

bool RejectOuterCurve(const CLocCurveAnalyser& a, const Curve& c) {
  const CurveStaveScale& s = a.Scale();
  if (WideAndFlat(a, c) || OneArmTooFlat(a, c)) return true;
  const int oa = c.box.left - c.leftEnd.x, ob = c.rightEnd.x - c.box.right;
  const auto flatArm = [&](int over, CurvePoint tip) {
    return over > 2 * s.headWidthB &&
           std::max(std::abs(tip.y - c.box.top), std::abs(tip.y - c.box.bottom)) < s.beamThickness;
  };
  if (flatArm(ob, c.rightEnd) || flatArm(oa, c.leftEnd)) return true;
  if (c.box.right - c.box.left > 3 * s.headWidthB && oa + ob < s.headWidthB) return true;
  RecRect covered = c.box;
  if (RecEngine().FindOverlappingObject(covered)) return true;
  return DenseOverhangs(a, c);
}

// The run is the edge of a filled shape (a beam, a head) rather than of a
// stroke.
bool IsSolidShape(const CLocCurveAnalyser& a, const CurveTracer& tr, const Curve& c) {
  const CurveStaveScale& s = a.Scale();
  const RecRect& b = c.box;
  if (c.rightEnd.x - b.left >= 2 * s.headWidthB && b.right - c.leftEnd.x >= 2 * s.headWidthB) return false;
  if (b.left - c.leftEnd.x >= 3 && c.rightEnd.x - b.right >= 3) return false;
  if (b.left >= b.right) return false;
  const int row = c.below ? b.bottom - 1 : b.top, width = b.right - b.left;
  double fraction = 0;
  for (int x = b.left; x < b.right; ++x) {
    int top = 0, bottom = 0;
    if (!tr.ColumnRunAt(x, row, top, bottom)) continue;
    const int length = bottom - top;
    if (length > 2 * s.beamThickness) fraction += 5.0 / width;
    else if (length > static_cast<int>(0.8 * s.beamThickness)) fraction += 1.0 / width;
    if (fraction > 0.4) return true;
  }
  return false;
}

// The tips and box of the curve whose crest or trough is `run`; false
// when the arms do not make one.
bool TraceCurve(const CLocCurveAnalyser& a, const CurveTracer& tr, const CurveRun& run, bool below, bool outer,
                Curve& c) {
  const CurveStaveScale& s = a.Scale();
  const int dy = below ? -1 : 1;
  CurvePoint left{}, right{};
  if (!tr.Trace({true, dy, outer, false}, {run.x1, run.y}, left) ||
      !tr.Trace({false, dy, outer, below}, {run.x2 - 1, run.y}, right))
    return false;
  if (left.x >= run.x1) left = {run.x1, below ? left.y : run.y};
  if (right.x <= run.x2 - 1) right = {run.x2 - 1, below ? right.y : run.y};
  const int depth = below ? std::max(run.y - left.y, run.y - right.y) : std::max(left.y - run.y, right.y - run.y);
  if (depth < 0.6 * s.beamThickness) return false;
  if (right.x - left.x > a.Page().W() / 2) {
    const int shallow = below ? std::min(run.y - left.y, run.y - right.y) : std::min(left.y - run.y, right.y - run.y);
    if (shallow < s.beamThickness) return false;
  }
  if ((run.x1 - left.x) + (right.x - (run.x2 - 1)) < a.MinEndOverhang()) return false;
  // The box reaches across the stroke from the run's row to its other edge.
  int edge = run.y + (below ? 0 : 1);
  const auto edgeAt = [&](int x) {
    int top = 0, bottom = 0;
    if (!tr.ColumnRunAt(x, run.y, top, bottom) || bottom - top >= s.beamThickness) return false;
    edge = below ? std::min(edge, top) : std::max(edge, bottom);
    return true;
  };
  for (int x = run.x1; x < run.x2 && !edgeAt(x); ++x) {
  }
  for (int x = run.x2 - 1; x >= run.x1 && !edgeAt(x); --x) {
  }
  c = Curve{};
  c.stave = a.CurrentStave();
  c.spacing = s.lineSpacing;
  c.box = below ? RecRect{run.x1, edge, run.x2, run.y + 1} : RecRect{run.x1, run.y, run.x2, edge};
  c.below = below;
  SetTips(c, left, right, s.beamThickness);
  return true;
}

bool FindInner(CLocCurveAnalyser& a, const CurveRun& run, bool below) {
  if (!a.IsThinRun(run.x1, run.y, run.x2, run.y)) return false;
  const CurveTracer tr(a, run);
  Curve c;
  if (!TraceCurve(a, tr, run, below, false, c)) return false;
  if (MergeInnerCurve(a, tr, c)) return true;
  if (RejectInnerCurve(a, c)) return false;
  a.curves.push_back(c);
  return true;
}

bool FindOuter(CLocCurveAnalyser& a, const CurveRun& run, bool below) {
  const CurveTracer tr(a, run);
  Curve c;
  if (!TraceCurve(a, tr, run, below, true, c)) return false;
  // A cup over the stave's top line belongs to the stave above, an arch
  // under its bottom line to the stave below.
  if (below && run.y < a.TopLineAt(c.stave, run.x1)) c.stave = std::max(0, c.stave - 1);
  if (!below && run.y > a.BottomLineAt(c.stave, run.x1)) c.stave = std::min(a.StaveCount() - 1, c.stave + 1);
  if (FindDuplicateCurve(a, c)) return true;
  if (RejectOuterCurve(a, c) || IsSolidShape(a, tr, c)) return false;
  // A short crest over a tuplet's number is the tuplet's curved bracket.
  if (a.Options().triplets && RecFindCurvedTuplet(a, c)) return true;
  a.curves.push_back(c);
  return true;
}

}  // namespace

bool RecFindInnerArch(CLocCurveAnalyser& a, const CurveRun& run) { return FindInner(a, run, false); }
bool RecFindInnerCup(CLocCurveAnalyser& a, const CurveRun& run) { return FindInner(a, run, true); }
bool RecFindOuterArch(CLocCurveAnalyser& a, const CurveRun& run) { return FindOuter(a, run, false); }
bool RecFindOuterCup(CLocCurveAnalyser& a, const CurveRun& run) { return FindOuter(a, run, true); }

}  // namespace qv::rec
