#include "recognition/symbols/signs/rests.h"

#include <algorithm>

#include "recognition/chord_codes.h"
#include "recognition/localizer.h"
#include "recognition/symbols/chord_marks.h"
#include "recognition/symbols/signs/profiles.h"
#include "score/store/notes.h"
#include "score/store/record_fields.h"
#include "score/store/record_tags.h"
#include "score/store/records.h"
#include "score/store/store.h"

namespace qv::rec {

namespace {

constexpr int kMaxRestDots = 3;
constexpr std::uint8_t kRestFermataAbove = 2, kRestFermataBelow = 3;

struct Lines {
  StaveSample s;
  int H = 0, S = 0;
};

Lines LinesAt(const PageAnalysis& page, int stave, int x) {
  Lines l;
  l.s.x = x;
  RecStaveLinesAtX(l.s, page.staves.entries[static_cast<std::size_t>(stave)]);
  l.H = l.s.y[4] - l.s.y[0];
  l.S = l.H / 4;
  return l;
}

// The box shrunk to the ink it holds (staff lines included).
RecRect FitToInk(const PageAnalysis& page, RecRect r) {
  const SignProfile C = RecColumnsOf(page, r);
  int a = 0, b = C.Size();
  while (a < b && C.At(a) == 0) ++a;
  while (b > a && C.At(b - 1) == 0) --b;
  r.right = r.left + b;
  r.left += a;
  const SignProfile R = RecRowsOf(page, r);
  a = 0, b = R.Size();
  while (a < b && R.At(a) == 0) ++a;
  while (b > a && R.At(b - 1) == 0) --b;
  r.bottom = r.top + b;
  r.top += a;
  return r;
}

// The longest ink run of one row (along x) or column (along y) within
// [from, to).
int LongestRun(const PageAnalysis& page, bool row, int line, int from, int to) {
  int best = 0;
  for (int p = from; p < to;) {
    int start = p, end = p;
    const bool ink = (row ? page.FindRowRun(start, end, line) : page.FindColumnRun(line, start, end)) == 0;
    if (end <= p) break;
    if (ink) best = std::max(best, std::min(end, to) - std::max(start, from));
    p = end;
  }
  return best;
}

// The longest vertical ink run of any column in the box.
int LongestColumnRun(const PageAnalysis& page, const RecRect& r) {
  int best = 0;
  for (int x = r.left; x < r.right; ++x) best = std::max(best, LongestRun(page, false, x, r.top, r.bottom));
  return best;
}

// A solid block the width of a note head, at most half a space tall, with
// its top on a line (whole rest) or its bottom on one (half rest).
int BlockRest(const PageAnalysis& page, const RecRect& r, const Lines& l) {
  const int w = r.right - r.left, S = l.S, t = std::max(2, S / 6);
  // The block's rows: full across the box, above or below the line.
  for (int i = 0; i < 5; ++i) {
    const int y = l.s.y[i];
    for (const bool below : {true, false}) {
      const RecRect block =
          below ? RecRect{r.left, y + t, r.right, y + S / 2} : RecRect{r.left, y - S / 2 + 1, r.right, y - t + 1};
      const SignProfile rows = RecRowsOf(page, block);
      if (rows.Size() < 2 || rows.stats.min < w - w / 8) continue;
      // Paper on both sides: a beam runs on into its stems.
      const int side = std::max(2, S / 8);
      if (RecColumnsOf(page, {r.left - side, block.top, r.left, block.bottom}).stats.max > 0 ||
          RecColumnsOf(page, {r.right, block.top, r.right + side, block.bottom}).stats.max > 0)
        continue;
      // Paper just beyond the block, away from the line.
      const RecRect beyond = below ? RecRect{r.left + w / 4, y + S / 2 + t, r.right - w / 4, y + S / 2 + 2 * t}
                                   : RecRect{r.left + w / 4, y - S / 2 - 2 * t, r.right - w / 4, y - S / 2 - t};
      if (RecRowsOf(page, beyond).stats.min > 0) continue;
      return below ? rest::kWhole : rest::kHalf;
    }
  }
  return 0;
}

// Rows of the box a staff line crosses.
bool OnLine(const Lines& l, int y) {
  for (int ly : l.s.y)
    if (y >= ly - 1 && y <= ly + std::max(2, l.S / 6)) return true;
  return false;
}

// The hooks of a flag rest, 0 when the box is none: blobs down its left
// quarter (staff lines passed over), the stem's top at the upper right and
// the stem slanting down to the left, one thin stroke.
int FlagRestHooks(const PageAnalysis& page, const RecRect& r, const Lines& l) {
  const int w = r.right - r.left, h = r.bottom - r.top, S = l.S;
  if (RecRowsOf(page, {r.right - w / 4, r.top, r.right, r.top + h / 6}).stats.max == 0) return 0;
  int prevLeft = r.right, rows = 0;
  for (int y = r.top + 3 * h / 4; y < r.bottom - 1; ++y) {
    if (OnLine(l, y)) continue;
    const int a = r.left + RecWhiteRunRight(page, r.left, y, r.right);
    if (a >= r.right) continue;
    const int b = RecWhiteRunFromRight(page, r.left, r.right, y);
    if (b - a > S / 3 + 1 || a > prevLeft + 1) return 0;
    prevLeft = a;
    ++rows;
  }
  if (rows < S / 3) return 0;
  // Hooks: runs of rows holding a blob (a run wider than the stem).
  int hooks = 0;
  bool in = false;
  for (int y = r.top; y < r.top + 3 * h / 4; ++y) {
    if (OnLine(l, y)) continue;
    const bool blob = LongestRun(page, true, y, r.left, r.right) >= S / 3;
    if (blob && !in) ++hooks;
    in = blob;
  }
  return hooks >= 1 && hooks <= 3 ? hooks : 0;
}

}  // namespace

int RecClassifyRest(const PageAnalysis& page, RecRect& box, int stave) {
  if (stave < 0 || stave >= page.staves.Count) return 0;
  // One column and row more, in case the box ends on its last ink; the fit
  // takes off what is blank.
  RecRect r = FitToInk(page, page.Clip({box.left, box.top, box.right + 1, box.bottom + 1}));
  const int w = r.right - r.left, h = r.bottom - r.top;
  if (w <= 0 || h <= 0) return 0;
  const Lines l = LinesAt(page, stave, (r.left + r.right) / 2);
  const int S = l.S;
  if (S < 4) return 0;
  // Block rests span a head's width: between 0.8 and 1.8 spaces.
  if (w >= 4 * S / 5 && w <= 9 * S / 5) {
    if (const int kind = BlockRest(page, r, l)) {
      box = r;
      return kind;
    }
  }
  // Other rests are at most 1.6 spaces wide and have no upright stroke:
  // stems, barlines and accidentals have one.
  if (w < S / 2 || w > 8 * S / 5 || h < 3 * S / 2 || h > 5 * S) return 0;
  if (LongestColumnRun(page, r) >= 3 * S / 2) return 0;
  if (const int hooks = FlagRestHooks(page, r, l)) {
    // Flag rests grow a space per hook.
    const int expect = hooks * S + 4 * S / 5;
    if (h >= expect - 3 * S / 5 && h <= expect + 3 * S / 5) {
      box = r;
      return rest::kEighth + hooks - 1;
    }
    return 0;
  }
  // The quarter rest: about three spaces tall, its right contour swings
  // out, in and out again.
  if (h >= 5 * S / 2 && h <= 4 * S) {
    int swings = 0, dir = 0, prev = -1;
    for (int y = r.top; y < r.bottom; y += std::max(1, S / 6)) {
      const int edge = RecWhiteRunFromRight(page, r.left, r.right, y);
      if (prev >= 0 && std::abs(edge - prev) >= 1) {
        const int d = edge > prev ? 1 : -1;
        if (d != dir) ++swings, dir = d;
      }
      prev = edge;
    }
    if (swings >= 3) {
      box = r;
      return rest::kQuarter;
    }
  }
  return 0;
}

bool CRecRestClassifiers::ClassifyRest(SegBox& box, int stave, int& kind) {
  if (stave < 0 || stave >= static_cast<int>(m_musicStart.size())) return false;
  if (box.Left() < m_musicStart[static_cast<std::size_t>(stave)]) return false;
  RecRect r{box.Left(), box.top, box.right, box.bottom};
  kind = RecClassifyRest(m_page, r, stave);
  if (!kind) return false;
  box = {r.left, r.top, r.right, r.bottom};
  return true;
}

namespace {

// The stem record the insert made: the last stem of the vertical at offset.
std::uint8_t* LastStemOf(ScoreStore* store, int cursor, int vertical) {
  std::uint8_t* recs = StoGetStaffRecords(store, cursor);
  if (!recs) return nullptr;
  std::uint8_t* last = nullptr;
  int off = vertical + StoGetRecordLength(recs + vertical);
  for (int n = 0; n < kMaxStemsInVertical * (kMaxNotesInStem + 1); ++n) {
    std::uint8_t* r = recs + off;
    const int len = StoGetRecordLength(r);
    if (len <= 0) break;
    if (StoTagIs(r, kTagStem)) last = r;
    else if (!StoTagIs(r, kTagNote)) break;
    off += len;
  }
  return last;
}

}  // namespace

void RecSnapBlockRest(int kind, int staffHeight, Rect16& r) {
  if (kind != rest::kWhole && kind != rest::kHalf) return;
  const int q = staffHeight / 4;
  if (q <= 0 || r.top <= -q) return;
  const int v = kind == rest::kWhole ? r.top : r.bottom;
  int best = -1, dist = 0;
  for (int k = 0; k <= 4; ++k) {
    const int d = std::abs(v - k * q);
    if (k == 0 && d >= 2 * q) continue;
    if (best < 0 || d < dist) best = k, dist = d;
  }
  if (best < 0 || dist >= 2 * q) return;
  const int shift = -(v - best * q);
  r = {static_cast<std::int16_t>(r.left - q), static_cast<std::int16_t>(r.top + shift),
       static_cast<std::int16_t>(r.right + q), static_cast<std::int16_t>(r.bottom + shift)};
}

int RecMarkRest(const PageAnalysis& page, const RecRect& b, const StaveSample& lines, std::uint8_t* stem) {
  const int S = (lines.y[4] - lines.y[0]) / 4;
  if (S <= 0) return 0;
  // A fermata over the rest (or under it), in the rest's own columns.
  const MarkSearch search{b, S, b.right - b.left, lines.y[0], lines.y[4]};
  RecRect above, below;
  const int fermata = RecFindFermata(page, search, above, below);
  if (fermata & mark::kFermataBits)
    stem[kStemOrnamentByte] |=
        (fermata & mark::kFermataBits) == mark::kFermataAbove ? kRestFermataAbove : kRestFermataBelow;
  // Up to three augmentation dots right of it, each search from the last.
  const int step = 12 * S / 10;
  RecRect box{b.right + 3 * S / 10, b.top - 3 * S / 10, b.right + step, b.bottom};
  int dots = 0;
  for (; dots < kMaxRestDots; ++dots) {
    RecRect dot;
    const int x = RecFindDot(page, box, 2 * S / 10, 7 * S / 10, 0, dot);
    if (!x) break;
    box.left = dot.right;  // the next dot lies past this one
    box.right = box.left + step;
  }
  stem[stem_field::kDots] = static_cast<std::uint8_t>((stem[stem_field::kDots] & 0xF0) | dots);
  return dots;
}

int RecWriteRests(ScoreStore* store, int cursor, const PageAnalysis& page, CLocObjectList& rests) {
  rests.Arrange();
  int written = 0;
  bool onStaff = false;
  for (int k = 0; k < rests.GetCount(); ++k) {
    const LocItem& item = rests.GetItem(k);
    if (k == 0 || item.stave != rests.GetItem(k - 1).stave) onStaff = RecSeekScoreX(store, cursor, item.stave);
    Rect16 staff{};
    if (!onStaff || item.stave >= page.staves.Count || !StoGetStaffRect(store, cursor, staff)) continue;
    StemRequest request;
    request.code = item.extra;
    const RecRect& b = item.bounds;
    const Point16 at{static_cast<std::int16_t>((b.left + b.right) / 2),
                     static_cast<std::int16_t>((b.top + b.bottom) / 2)};
    const int vertical = StoInsertNoteAt(store, at, request);
    if (vertical < 0) continue;
    ++written;
    // The rest keeps its box, staff-relative, put on the staff the score
    // draws where the page's lines were.
    std::uint8_t* stem = LastStemOf(store, cursor, vertical);
    if (!stem || stem[16] != item.extra) continue;
    StaveSample lines;
    lines.x = at.x;
    RecStaveLinesAtX(lines, page.staves.entries[static_cast<std::size_t>(item.stave)]);
    const int yoff = (staff.top + staff.bottom - lines.y[0] - lines.y[4] + 1) / 2;
    Rect16 r{static_cast<std::int16_t>(b.left - staff.left), static_cast<std::int16_t>(b.top - staff.top + yoff),
             static_cast<std::int16_t>(b.right - staff.left), static_cast<std::int16_t>(b.bottom - staff.top + yoff)};
    RecSnapBlockRest(item.extra, staff.bottom - staff.top, r);
    PutRect(stem, record_field::kBox, r);
    RecMarkRest(page, b, lines, stem);
  }
  return written;
}

}  // namespace qv::rec
