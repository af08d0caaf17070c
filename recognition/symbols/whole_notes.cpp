#include "recognition/symbols/whole_notes.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "recognition/engine/beam_groups.h"
#include "recognition/options.h"
#include "recognition/symbols/head_search.h"
#include "recognition/symbols/note_pass.h"
#include "recognition/symbols/shape_moments.h"

namespace qv::rec {

namespace {

constexpr double kBandShare = 0.9;  // of a space: the height of one band
constexpr int kLowestStep = 117, kHighestStep = 145;
constexpr int kBottomLine = 128, kTopLine = 136;
constexpr int kFreeLow = 127, kFreeHigh = 137;  // steps needing no ledger line
constexpr int kMaxCrossings = 2, kFilledMiddle = 9;
constexpr int kMaxLedgerCapacity = 20;
constexpr double kMaxElongation = 0.26, kMaxElongationLined = 0.25;
constexpr double kMaxRiseShare = 0.4;  // of the hollow's columns
// The hollow's widest row, in spaces: bolder fonts' heads measure 0.92 at
// 600 dpi (0.91 loses heads on the varied abc pages).
constexpr double kMaxHollowWidth = 0.96;
constexpr double kOpenRimShare = 0.4;   // of the width: a gap in the rim
constexpr double kMinRisingHalf = 0.3;  // of a space: a lower half has no rise share
// The hollow's rows are walked until more than this many had a stroke left
// of the white run narrower than kThinStroke pixels.
constexpr int kThinStroke = 5, kMaxThinRows = 5;
// Spaces either side of the line a beam's stems end on that its lines fill:
// two beam lines and the gap between them, and a little over.
constexpr double kBeamDepthSpaces = 1.5;

}  // namespace

bool CLocWholeNoteFinder::Ink(int x, int y) const {
  if (x < 0 || y < 0 || x >= m_page.W() || y >= m_page.H()) return false;
  int start = y, end = 0;
  return RecFindColumnRun(m_page, x, start, end) == 0 && end > y;
}

bool CLocWholeNoteFinder::FindInBox(const RecRect& box, int stave) {
  m_found = 0;
  if (stave < 0 || stave >= std::min(kWholeNoteStaves, m_page.staves.Count)) return false;
  m_stave = &m_page.staves.entries[static_cast<std::size_t>(stave)];
  if (m_stave->SampleCount < 1) return false;
  StaveSample at;
  at.x = (box.left + box.right) / 2;
  RecStaveLinesAtX(at, *m_stave);
  space = (at.y[4] - at.y[0] + 2) / 4;
  m_lineThickness = (m_stave->ColumnLevel + 2) / 5;
  if (space <= 2 || box.right - box.left < 3) return false;
  const int bands = static_cast<int>((box.bottom - box.top) / (kBandShare * space));
  if (bands <= 0) return false;
  // Skip blank rows at the top.
  int top = box.top;
  for (; top < box.bottom; ++top) {
    int x = box.left, end = 0;
    if (!(RecFindRowRun(m_page, x, end, top) != 0 && end >= box.right)) break;
  }
  const int bandHeight = (box.bottom - top) / bands;
  if (bandHeight <= 0) return false;
  for (int k = 0; k < bands; ++k) {
    const RecRect band{box.left, top + k * bandHeight, box.right, top + (k + 1) * bandHeight};
    if (TryHead(band)) {
      SearchNeighbours(m_lastHead);
      continue;
    }
    // A neighbouring symbol on the left: try again right of the lowest column.
    RecRect fitted = band;
    FitBox(fitted);
    if (fitted.right - fitted.left <= 2) continue;
    ProfileStats stats;
    std::vector<int> cols;
    m_page.ColumnProfile(m_page.Clip(fitted), stats, cols);
    if (cols.empty()) continue;
    const auto low = std::min_element(cols.begin(), cols.end()) - cols.begin();
    RecRect retry = fitted;
    retry.left = fitted.left + static_cast<int>(low) + 1;
    if (retry.left > fitted.left + 1 && retry.right - retry.left > space && TryHead(retry)) {
      SearchNeighbours(m_lastHead);
      continue;
    }
    // Two heads side by side (a second): the head at either end of the
    // band, one head's width wide; its neighbour search finds the other.
    const int want = acceptedCount > 0 ? static_cast<int>(meanWidth + 0.5) : 2 * space;
    if (fitted.right - fitted.left < (5 * want) / 4) continue;
    for (const RecRect end : {RecRect{fitted.left, fitted.top, fitted.left + want, fitted.bottom},
                              RecRect{fitted.right - want, fitted.top, fitted.right, fitted.bottom}})
      if (TryHead(end)) {
        SearchNeighbours(m_lastHead);
        break;
      }
  }
  if (box.bottom - top > (3 * space) / 2) TryStackedHeads(box, top);
  return m_found > 0;
}

void CLocWholeNoteFinder::TryStackedHeads(const RecRect& box, int top) {
  StaveSample at;
  at.x = (box.left + box.right) / 2;
  RecStaveLinesAtX(at, *m_stave);
  const int half = (space + m_lineThickness + 1) / 2, reach = space / 4;
  const int tallest = space + space / 4 + m_lineThickness;
  auto same = [](const RecRect& a, const RecRect& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
  };
  auto drop = [&](const RecRect& r) { std::erase_if(m_accepted, [&](const RecRect& a) { return same(a, r); }); };
  // A band's box that grew over the rims of two heads is set aside while
  // the steps are tried, and comes back when they find no pair.
  std::vector<WholeHead> tall;
  int kept = 0;
  for (int i = 0; i < m_found; ++i) {
    const WholeHead h = m_heads[static_cast<std::size_t>(i)];
    if (h.box.bottom - h.box.top > tallest) {
      tall.push_back(h);
      drop(h.box);
    } else {
      m_heads[static_cast<std::size_t>(kept++)] = h;
    }
  }
  m_found = kept;
  const int before = m_found;
  // From the lowest step the box holds upwards, a half space at a time.
  const int lowest = (2 * (at.y[4] - (box.bottom + reach - half))) / space;
  for (int k = std::max(lowest, -2 * kMaxWholeHeads); k <= 2 * kMaxWholeHeads; ++k) {
    const int cy = at.y[4] - (k * space) / 2;
    if (cy - half < top - reach) break;
    if (cy + half > box.bottom + reach) continue;
    if (TryHead({box.left, cy - half, box.right, cy + half + 1}, false)) SearchNeighbours(m_lastHead);
  }
  // A head found so stands a third from another head of the box, over it or
  // under it; alone it is more likely part of a clef or a letter.
  auto partnered = [&](const RecRect& a) {
    for (int j = 0; j < m_found; ++j) {
      const RecRect& b = m_heads[static_cast<std::size_t>(j)].box;
      const int dy = std::abs((a.top + a.bottom) - (b.top + b.bottom)) / 2;
      const int overlap = std::min(a.right, b.right) - std::max(a.left, b.left);
      if (dy >= (3 * space) / 4 && dy <= (5 * space) / 4 && 2 * overlap > a.right - a.left) return true;
    }
    return false;
  };
  kept = before;
  for (int i = before; i < m_found; ++i) {
    const WholeHead h = m_heads[static_cast<std::size_t>(i)];
    if (partnered(h.box)) m_heads[static_cast<std::size_t>(kept++)] = h;
    else drop(h.box);
  }
  m_found = kept;
  for (const WholeHead& h : tall) {
    bool covered = false;
    for (int i = before; i < m_found; ++i) {
      const RecRect& b = m_heads[static_cast<std::size_t>(i)].box;
      covered = covered || (std::min(b.bottom, h.box.bottom) > std::max(b.top, h.box.top) &&
                            std::min(b.right, h.box.right) > std::max(b.left, h.box.left));
    }
    if (!covered && m_found < kMaxWholeHeads) {
      m_heads[static_cast<std::size_t>(m_found++)] = h;
      m_accepted.push_back(h.box);
    }
  }
}

void CLocWholeNoteFinder::SearchNeighbours(const RecRect& r) {
  const int w = r.right - r.left, hh = (r.bottom - r.top) / 2;
  const int near = static_cast<int>(0.7 * w);
  // A head of the chord a step away stands beside this one, half a head
  // lower or higher: at a full width's offset, else at 0.7 of it.
  auto tryAt = [&](int dx, int dy) {
    for (const int offset : {w, near})
      if (TryHead(RecRect{r.left + dx * offset, r.top + dy, r.right + dx * offset, r.bottom + dy})) return true;
    return false;
  };
  tryAt(-1, hh);
  tryAt(1, hh);
  if (!tryAt(1, -hh)) return;
  tryAt(-1, -hh);
}

bool CLocWholeNoteFinder::TryHead(RecRect r, bool grow) {
  if (!FitBox(r, grow)) return false;
  // A head cut in two by the segmentation is met again in its other part.
  for (const RecRect& a : m_accepted)
    if (std::min(a.right, r.right) - std::max(a.left, r.left) > (r.right - r.left) / 2 &&
        std::min(a.bottom, r.bottom) - std::max(a.top, r.top) > (r.bottom - r.top) / 2)
      return false;
  if (!ClassifyHead(r)) return false;
  m_accepted.push_back(r);
  m_lastHead = r;
  if (m_found < kMaxWholeHeads)
    m_heads[static_cast<std::size_t>(m_found++)] = {r, StaffStepAt(r, FindLineThrough(r) >= 0)};
  return true;
}

void CLocWholeNoteFinder::TrimHalfWhiteRows(RecRect& r) const {
  const int mid = (r.left + r.right) / 2;
  // Paper from an edge past the middle: the row holds no part of the oval
  // across, only a neighbour's rim.
  auto halfWhite = [&](int y) {
    int x = r.left, end = 0;
    if (RecFindRowRun(m_page, x, end, y) != 0 && end > mid) return true;
    x = r.right - 1;
    return RecFindRowRun(m_page, x, end, y) != 0 && x <= mid;
  };
  const int half = (r.top + r.bottom) / 2;
  for (int y = half; y >= r.top; --y)
    if (halfWhite(y)) {
      r.top = y + 1;
      break;
    }
  for (int y = half + 1; y < r.bottom; ++y)
    if (halfWhite(y)) {
      r.bottom = y;
      break;
    }
}

// Columns are fitted by ink against the staff lines' ink, not by walking
// the vertical runs through the middle row: that walk loses the second
// side by side and, on a turned or 200 dpi page, lets a letter pass as a
// head.
bool CLocWholeNoteFinder::FitBox(RecRect& r, bool growRows) const {
  r = m_page.Clip(r);
  const int top = r.top, bottom = r.bottom;
  bool grown = false;
  if (r.right - r.left < (13 * space + 9) / 10) {
    const int want = acceptedCount > 0 ? static_cast<int>(meanWidth + 0.5) : 2 * space;
    // The segmentation may have cut the oval at its thin middle: the
    // missing part may lie on either side.
    const int grow = std::max(0, want - (r.right - r.left)) + space / 4;
    r.left -= grow;
    r.right += grow;
    r = m_page.Clip(r);
    grown = true;
  }
  // Columns to the ink of the band's rows that is not staff lines alone:
  // a column counts when it holds more ink than the lines crossing the
  // band (measured at its outer columns, at most two lines' worth).
  auto columnInk = [&](int x) { return m_page.ColumnInk(x, r.top, r.bottom); };
  if (r.right - r.left < 2) return false;
  TrimHalfWhiteRows(r);
  // A ledger line's end is rounded: where the columns one and two line
  // thicknesses in hold the same ink, no more than lines, the line runs on
  // there (a head's end grows at once) and gives the lines' full ink.
  const int most = 2 * (m_lineThickness + 1);
  auto edgeInk = [&](int edge, int step) {
    const int atEdge = columnInk(edge), inner = edge + step, further = edge + 2 * step;
    if (further <= r.left || further >= r.right - 1) return atEdge;
    const int full = columnInk(inner);
    return full <= most && std::abs(full - columnInk(further)) <= 1 ? std::max(atEdge, full) : atEdge;
  };
  const int lines = std::min({edgeInk(r.left, m_lineThickness), edgeInk(r.right - 1, -m_lineThickness), most});
  const int lineInk = std::max(m_lineThickness + 1, lines + 1);
  while (r.left < r.right && columnInk(r.left) <= lineInk) ++r.left;
  while (r.right > r.left && columnInk(r.right - 1) <= lineInk) --r.right;
  if (grown && r.right - r.left >= 2) {
    // The rows were trimmed about the middle of the widened box, which
    // is not the oval's when the cut left more of it on one side: trim
    // them again about the oval's own columns, so either half of a cut
    // head gives the same box.
    r.top = top;
    r.bottom = bottom;
    TrimHalfWhiteRows(r);
  }
  // Rows to the oval: rows whose ink is only a thin part of the width at
  // the band's edges go (the line of a neighbour, a stroke).
  auto rowInk = [&](int y) { return m_page.RowInk(y, r.left, r.right); };
  while (r.top < r.bottom && rowInk(r.top) == 0) ++r.top;
  while (r.bottom > r.top && rowInk(r.bottom - 1) == 0) --r.bottom;
  // The oval may reach past the band: grow while the rim goes on.
  const int reach = growRows ? space / 2 : 0;
  for (int i = 0; i < reach && r.top > 0; ++i) {
    const int ink = rowInk(r.top - 1);
    if (ink == 0 || ink == r.right - r.left) break;
    --r.top;
  }
  for (int i = 0; i < reach && r.bottom < m_page.H(); ++i) {
    const int ink = rowInk(r.bottom);
    if (ink == 0 || ink == r.right - r.left) break;
    ++r.bottom;
  }
  return r.bottom - r.top > space / 2 && r.right - r.left > space / 2;
}

int CLocWholeNoteFinder::FindLineThrough(const RecRect& r) const {
  const int mid = (r.top + r.bottom) / 2, reach = (r.bottom - r.top) / 4;
  auto full = [&](int y) {
    int x = r.left, end = 0;
    return RecFindRowRun(m_page, x, end, y) == 0 && x <= r.left && end >= r.right;
  };
  for (int d = 0; d <= reach; ++d)
    for (const int y : {mid - d, mid + d}) {
      if (y < r.top || y >= r.bottom || !full(y)) continue;
      int a = y, b = y;
      while (a - 1 >= r.top && full(a - 1)) --a;
      while (b + 1 < r.bottom && full(b + 1)) ++b;
      const int row = (a + b) / 2;
      const int fromCentre = std::abs(row - mid), fromEdge = std::min(row - r.top, r.bottom - 1 - row);
      return fromCentre <= fromEdge ? row : -1;
    }
  return -1;
}

bool CLocWholeNoteFinder::MeasureHollow(const RecRect& r, int lineRow, int& hollowWidth, int& hollowHeight, int& area,
                                        double& riseShare) const {
  const int cx = (r.left + r.right) / 2;
  hollowWidth = 0;
  hollowHeight = 0;
  area = 0;
  riseShare = 0.0;
  // A white run across the row next to the top or bottom edge, through the
  // centre and within the box, is a gap in the rim: a bracket or a curve,
  // not a closed oval.
  for (const int y : {r.top + 1, r.bottom - 2}) {
    int x = cx, e = 0;
    if (y <= r.top || y >= r.bottom - 1 || RecFindRowRun(m_page, x, e, y) == 0) continue;
    if (x > r.left && e < r.right && e - x > kOpenRimShare * (r.right - r.left)) return false;
  }
  // Columns of the hollow whose white run starts above the one left of it:
  // an oval's hollow rises only near its left end, a slanted stroke's
  // gap rises all the way.
  int rises = 0, columns = 0;
  auto countRises = [&](int y) {
    int x = cx, e = 0;
    if (RecFindRowRun(m_page, x, e, y) == 0) return;
    int previous = -1;  // each half of a lined head starts afresh
    for (int c = std::max(x, r.left); c < std::min(e, r.right); ++c) {
      int top = y, end = 0;
      if (RecFindColumnRun(m_page, c, top, end) == 0) continue;
      if (previous >= 0 && top < previous) ++rises;
      previous = top;
      ++columns;
    }
  };
  // The white run down the centre column from a row: inside the box?
  auto verticalHole = [&](int y, int& top, int& end) {
    top = y;
    end = 0;
    // The ink closing the hole may be the row just outside the box: a
    // staff line under a rim as thin as the line.
    return RecFindColumnRun(m_page, cx, top, end) != 0 && top >= r.top && top > 0 && end <= r.bottom &&
           end < m_page.H();
  };
  auto measureRows = [&](int top, int end) {
    int thinRows = 0;
    for (int y = top; y < end; ++y) {
      int x = cx, e = 0;
      if (RecFindRowRun(m_page, x, e, y) == 0) continue;
      if (x <= r.left || e >= r.right) return false;  // open sideways
      hollowWidth = std::max(hollowWidth, e - x);
      area += e - x;
      // A head's rim is thick beside its hollow; a ring drawn with a thin
      // pen (a letter, a circle sign) is not measured further.
      int s = x - 1, stroke = 0;
      if (RecFindRowRun(m_page, s, stroke, y) == 0 && x - s < kThinStroke && ++thinRows > kMaxThinRows) break;
    }
    return true;
  };
  if (lineRow < 0) {
    int top = 0, end = 0;
    if (!verticalHole((r.top + r.bottom) / 2, top, end)) return false;
    hollowHeight = end - top;
    countRises((r.top + r.bottom) / 2);
    if (columns > 0) riseShare = static_cast<double>(rises) / columns;
    return measureRows(top, end);
  }
  // A line through: the halves above and below it.
  int lineTop = lineRow, lineEnd = 0;
  RecFindColumnRun(m_page, cx, lineTop, lineEnd);
  int aTop = 0, aEnd = 0, bTop = 0, bEnd = 0;
  const bool above = lineTop - 1 > r.top && verticalHole(lineTop - 1, aTop, aEnd);
  const bool below = lineEnd < r.bottom - 1 && verticalHole(lineEnd, bTop, bEnd);
  if (!above || !below) return false;
  // No fixed cap in rows on a half: at 600 dpi a half is taller than nine
  // rows and lined heads were lost.
  if (aEnd - aTop > (4 * space) / 5 || bEnd - bTop > (4 * space) / 5) return false;
  hollowHeight = (aEnd - aTop) + (bEnd - bTop) + (lineEnd - lineTop);
  for (const auto& [top, end] : {std::pair{aTop, aEnd}, std::pair{bTop, bEnd}})
    if (end - top >= kMinRisingHalf * space) countRises((top + end) / 2);
  if (columns > 0) riseShare = static_cast<double>(rises) / columns;
  return measureRows(aTop, aEnd) && measureRows(bTop, bEnd);
}

int CLocWholeNoteFinder::StaffStepAt(const RecRect& r, bool lineThrough) const {
  const int cx = (r.left + r.right) / 2, cy = (r.top + r.bottom) / 2;
  StaveSample at;
  at.x = cx;
  RecStaveLinesAtX(at, *m_stave);
  const double hs = space / 2.0;
  const double q = (at.y[4] - cy) / hs;
  int k = static_cast<int>(q);
  if (q - static_cast<int>(q) >= 0.5) ++k;
  const bool even = (k & 1) == 0;
  if (even == lineThrough) return k + kBottomLine;
  if (cy > at.y[0] - hs && cy < at.y[4] + hs) {
    if (!lineThrough) {
      for (int i = 0; i < 4; ++i)
        if (cy > at.y[i] && cy < at.y[i + 1]) return 7 - 2 * i + kBottomLine;
    } else {
      for (int i = 0; i < 5; ++i)
        if (std::abs(cy - at.y[i]) < hs) return 8 - 2 * i + kBottomLine;
    }
  }
  return k - 1 + kBottomLine;
}

int CLocWholeNoteFinder::CountCrossings(const RecRect& r, bool lineThrough) const {
  const int h = r.bottom - r.top, cx = (r.left + r.right) / 2;
  const int shortRun = static_cast<int>(0.2 * space);
  auto verticalInk = [&](int x, int y) {
    int top = y, end = 0;
    return RecFindColumnRun(m_page, x, top, end) == 0 ? end - top : 0;
  };
  // Column x's ink from row y towards the box's middle row.
  auto inwards = [&](int x, int y) {
    int top = y, end = 0;
    if (RecFindColumnRun(m_page, x, top, end) != 0) return 0;
    return y < r.top + h / 2 ? end - y : y - top + 1;
  };
  // The line through the head is as thick as it is drawn: ledger lines are
  // often drawn thicker than a fifth of a space.
  int lineInk = shortRun;
  const int lineRow = lineThrough ? FindLineThrough(r) : -1;
  if (lineRow >= 0) lineInk = std::max(lineInk, verticalInk(cx, lineRow));
  int most = 0;
  for (const int y : {r.top + h / 4, r.top + h / 2, r.top + 3 * h / 4}) {
    const bool middle = y == r.top + h / 2;
    // Just off the line through the head, paper at the centre a quarter
    // space wide is the hollow: a rim beside it is no filled middle, however
    // near the centre it ends (a levelled page's hollow narrows by the line
    // and leans off the box's centre).
    int open = 0;
    if (middle && !Ink(cx, y)) {
      int a = cx, b = cx;
      while (a > r.left && !Ink(a - 1, y)) --a;
      while (b + 1 < r.right && !Ink(b + 1, y)) ++b;
      open = b - a + 1;
    }
    const bool hollow = lineRow >= 0 && std::abs(y - lineRow) <= lineInk && 4 * open >= space;
    int count = 0, inkEnd = -2;
    for (int x = r.left; x < r.right;) {
      int start = x, end = 0;
      const int paper = RecFindRowRun(m_page, start, end, y);
      if (end <= x) break;
      const int s = std::max(start, r.left), e = std::min(end, r.right);
      x = end;
      if (paper) continue;
      const int width = e - s, vert = verticalInk((s + e) / 2, y);
      // Ink a single paper column after the last counted run is the same
      // rim, jagged by a levelled page.
      const bool sameRim = s - inkEnd <= 1;
      inkEnd = e;
      if (middle) {
        if (width <= 2 || (lineThrough && vert <= lineInk)) continue;
        // Ink reaching the centre column fills the middle. Engraved ovals
        // have rims up to a third of their width, so a rim is only taken
        // for a filled middle within an eighth of the width of the centre;
        // nearer the centre than the edge takes hollow heads' rims for fill.
        const int near = s <= cx ? e : s;  // the edge towards the centre
        if ((s <= cx && e > cx) || (!hollow && std::abs(near - cx) < (r.right - r.left) / 8)) return kFilledMiddle;
      } else if (sameRim || (width < 3 && (vert <= shortRun || inwards((s + e) / 2, y) <= shortRun))) {
        // A thin bump whose ink runs outwards only: a neighbouring head's
        // rim joined to this one (heads a third apart on a turned page).
        continue;
      }
      ++count;
    }
    most = std::max(most, count);
    if (count > kMaxCrossings) break;
  }
  return most;
}

bool CLocWholeNoteFinder::CheckLedgerLines(const RecRect& r, int step) const {
  if (step >= kFreeLow && step <= kFreeHigh) return true;
  const bool below = step < kBottomLine;
  const int need = below ? (kBottomLine - step) / 2 : (step - kTopLine) / 2;
  if (need <= 0) return true;
  RecRect area = r;
  area.left -= (r.right - r.left) / 10;
  area.right += (area.right - area.left) / 10;
  StaveSample at;
  at.x = (r.left + r.right) / 2;
  RecStaveLinesAtX(at, *m_stave);
  const int hs = space / 2, cut = static_cast<int>(0.3 * space);
  if (below) {
    area.top = at.y[4] + hs;
    area.bottom -= cut;
  } else {
    area.top += cut;
    area.bottom = at.y[0] - hs;
  }
  area = m_page.Clip(area);
  if (area.bottom <= area.top) return false;
  const int L[5] = {at.y[0], at.y[1], at.y[2], at.y[3], at.y[4]};
  LinePositions lines;
  const int found =
      RecFindLinePositions(m_page, area, L, std::min(need + 2, kMaxLedgerCapacity), 1, 0, m_stave->ColumnLevel, lines);
  return found == need;
}

bool CLocWholeNoteFinder::ClassifyHead(const RecRect& r) {
  const int w = r.right - r.left, h = r.bottom - r.top;
  if (w <= 2 || h <= 2 || space <= 0) return false;
  const int lineRow = FindLineThrough(r);
  const bool lineThrough = lineRow >= 0;
  // No blank row inside the oval.
  for (int y = r.top + 1; y < r.bottom - 1; ++y) {
    bool ink = false;
    for (int x = r.left; x < r.right && !ink; ++x) ink = Ink(x, y);
    if (!ink) return false;
  }
  int hollowWidth = 0, hollowHeight = 0, area = 0;
  double riseShare = 0.0;
  if (!MeasureHollow(r, lineRow, hollowWidth, hollowHeight, area, riseShare)) return false;
  const int step = StaffStepAt(r, lineThrough);
  for (int i = 0; i < m_found; ++i)
    if (m_heads[static_cast<std::size_t>(i)].step == step) return false;
  if (step < kLowestStep || step > kHighestStep) return false;
  if (CountCrossings(r, lineThrough) > kMaxCrossings) return false;
  const double S = space;
  const double hh = hollowHeight / S, hw = hollowWidth / S, ws = w / S, hs = h / S;
  if (!(hh > 0.49 && hh < 1.01)) return false;
  if (!lineThrough && area < 4) return false;
  if (riseShare >= kMaxRiseShare) return false;
  if (!(hw > 0.24 && hw < kMaxHollowWidth)) return false;
  if (!(ws > (lineThrough ? 1.29 : 1.32) && ws < 2.51)) return false;
  if (!(hs > 0.49 && hs < 1.51)) return false;
  CLocShapeMoments moments(m_page);
  moments.Compute(r.left, r.top, r.right, r.bottom);
  const double i1 = moments.GetHu1(), i2 = moments.GetHu2Root();
  // I2 grows with the oval's elongation. Engraved whole notes reach 0.23
  // (0.20 with a line through) as printed, and about 0.25 where the lines
  // meet the same oval a row or two off; tighter limits (0.236, 0.205 with
  // a line through) lose those. With these limits the looser band kept
  // for a page that already holds a head (I2 up to 0.23) lies inside the
  // plain one, so a head seen before no longer widens it.
  const bool shape = lineThrough ? i1 > 0.24 && i1 < 0.37 && i2 > 0.06 && i2 < kMaxElongationLined
                                 : i1 > 0.31 && i1 < 0.422 && i2 > 0.02 && i2 < kMaxElongation;
  if (!shape || !CheckLedgerLines(r, step)) return false;
  const double k = acceptedCount;
  meanWidth = w / (k + 1) + meanWidth * k / (k + 1);
  meanHeight = h / (k + 1) + meanHeight * k / (k + 1);
  ++acceptedCount;
  return true;
}

void RecInitWholeNote(NoteRecord& n, int step, const RecRect& r) {
  n = NoteRecord{};
  n.taken = 1;
  n.step = step;
  n.head = r;
  n.score = 1.0;
}

bool RecAddWholeNote(StemSlot& s, int step, const RecRect& r) {
  if (s.heads.count >= kMaxStemNotes) return false;
  RecInitWholeNote(s.heads.notes[static_cast<std::size_t>(s.heads.count)], step, r);
  const bool first = s.heads.count++ == 0;
  ++s.heads.perSide[1];
  s.whole = 1;
  RecRect& b = s.extent;
  if (first) {
    b = r;
  } else {
    b.left = std::min(b.left, r.left);
    b.top = std::min(b.top, r.top);
    b.right = std::max(b.right, r.right);
    b.bottom = std::max(b.bottom, r.bottom);
  }
  // No stem: the chord's notes and its stem are its box.
  s.box = s.heads.notesRect = s.noteBox = b;
  s.noteCount = s.headCount = s.heads.count;
  return true;
}

StemSlot RecWholeChordSlot(const CLocWholeNoteFinder& finder) {
  StemSlot s;
  for (int i = 0; i < finder.GetFoundCount(); ++i) RecAddWholeNote(s, finder.Found(i).step, finder.Found(i).box);
  return s;
}

namespace {

// Two heads of a second: a step apart, side by side (their centres more
// than a space and at most two and a half spaces apart) and level with each
// other within a head's height.
bool SecondNeighbours(const NoteRecord& a, const WholeHead& b, int space) {
  if (std::abs(a.step - b.step) != 1) return false;
  const int dx = std::abs((a.head.left + a.head.right) - (b.box.left + b.box.right)) / 2;
  const bool level = std::min(a.head.bottom, b.box.bottom) > std::max(a.head.top, b.box.top);
  return level && dx > space && 2 * dx <= 5 * space;
}

}  // namespace

StemSlot& RecCollectWholeChord(WholeChords& chords, int stave, const CLocWholeNoteFinder& finder) {
  for (auto& [s, slot] : chords) {
    if (s != stave) continue;
    bool beside = false;
    for (int i = 0; i < finder.GetFoundCount() && !beside; ++i)
      for (int k = 0; k < slot.heads.count && !beside; ++k)
        beside = SecondNeighbours(slot.heads.notes[static_cast<std::size_t>(k)], finder.Found(i), finder.space);
    if (!beside) continue;
    for (int i = 0; i < finder.GetFoundCount(); ++i) {
      const WholeHead& h = finder.Found(i);
      bool held = false;
      for (int k = 0; k < slot.heads.count; ++k) held |= slot.heads.notes[static_cast<std::size_t>(k)].step == h.step;
      if (!held) RecAddWholeNote(slot, h.step, h.box);
    }
    return slot;
  }
  chords.emplace_back(stave, RecWholeChordSlot(finder));
  return chords.back().second;
}

namespace {

// Drops the chords with a head `drop(stave, head box)` holds; the number dropped.
template <class Drop>
int DropChordsWithHead(WholeChords& chords, const Drop& drop) {
  const auto before = chords.size();
  std::erase_if(chords, [&](const std::pair<int, StemSlot>& c) {
    const StemNotes& h = c.second.heads;
    for (int k = 0; k < h.count; ++k)
      if (drop(c.first, h.notes[static_cast<std::size_t>(k)].head)) return true;
    return false;
  });
  return static_cast<int>(before - chords.size());
}

}  // namespace

int RecDropWholeChordsOnStemHeads(CLocalizer& engine, WholeChords& chords) {
  const auto onStemHead = [&](int stave, const RecRect& r) {
    if (stave < 0 || stave >= engine.CountStaves()) return false;
    const int cx = (r.left + r.right) / 2, cy = (r.top + r.bottom) / 2;
    const StaveRecord& rec = *engine.GetStave(stave);
    const auto holds = [&](const RecRect& b) { return cx >= b.left && cx < b.right && cy >= b.top && cy < b.bottom; };
    for (std::uint32_t i = 0; i < std::min<std::uint32_t>(rec.stemCount, kStemSlots); ++i) {
      const StemSlot& slot = rec.stems[i];
      // A staff line across the slit between two flags drawn as one shape
      // closes a hollow there.
      if (slot.flagCount > 0 && holds(slot.flagsRect)) return true;
      // A sharp's middle, a staff line through it, may ring like a whole
      // note (small print most): in front of its head it is none.
      const StemNotes& h = slot.heads;
      for (int k = 0; k < h.count; ++k) {
        const NoteRecord& n = h.notes[static_cast<std::size_t>(k)];
        if (holds(n.head) || (n.accidentalCode >= 0 && holds(n.accidental))) return true;
      }
    }
    return false;
  };
  return DropChordsWithHead(chords, onStemHead);
}

namespace {

// Every beam the stem passes found on the page, as its line.
std::vector<RecBeamEnds> PageBeamLines(CLocalizer& engine) {
  std::vector<RecBeamEnds> lines;
  for (int st = 0; st < engine.CountStaves(); ++st) {
    const StaveRecord* r = engine.GetStave(st);
    if (!r) continue;
    for (const RecBeamGroup& g : RecStaveBeamGroups(*r)) lines.push_back(RecBeamGroupEnds(*r, g));
    const StaveRecord* upper = st > 0 ? engine.GetStave(st - 1) : nullptr;
    const StaveLinks* links = st > 0 ? engine.GetStaveLinks(st - 1) : nullptr;
    if (!upper || !links || !links->hasStaveBelow) continue;
    for (const RecCrossBeamGroup& g : RecCrossStaveBeamGroups(*upper, *r))
      lines.push_back(RecCrossBeamGroupEnds(*upper, *r, g));
  }
  return lines;
}

}  // namespace

int RecDropWholeChordsOnBeams(CLocalizer& engine, WholeChords& chords) {
  const std::vector<RecBeamEnds> lines = PageBeamLines(engine);
  if (lines.empty()) return 0;
  const auto onBeam = [&](int stave, const RecRect& head) {
    const StaveRecord* r = stave >= 0 && stave < engine.CountStaves() ? engine.GetStave(stave) : nullptr;
    if (!r || !r->params.entry) return false;
    StaveSample at;
    at.x = (head.left + head.right) / 2;
    RecStaveLinesAtX(at, *r->params.entry);
    const double depth = kBeamDepthSpaces * (at.y[4] - at.y[0]) / 4.0;
    for (const RecBeamEnds& b : lines) {
      if (head.right <= b.x1 || head.left >= b.x2) continue;
      const int x = std::clamp(at.x, b.x1, b.x2);
      const double y = b.y1 + static_cast<double>(b.y2 - b.y1) * (x - b.x1) / std::max(1, b.x2 - b.x1);
      if (head.top < y + depth && head.bottom > y - depth) return true;
    }
    return false;
  };
  return DropChordsWithHead(chords, onBeam);
}

int RecFindWholeChordMarks(const NotePassContext& c, StemSlot& s) {
  if (s.heads.count <= 0) return 0;
  return RecFindMarks(c, s);
}

int RecFindWholeChordMarks(CLocalizer& engine, const PageAnalysis& page, int stave, StemSlot& s) {
  StaveRecord* r = stave >= 0 && stave < engine.CountStaves() ? engine.GetStave(stave) : nullptr;
  if (!r || !r->params.entry) return 0;
  const NotePassContext c{page,
                          r->params,
                          RecStaveLineMass(page, *r->params.entry),
                          RecHymnalFonts(engine.settings),
                          RecBowings(engine.settings),
                          &engine};
  return RecFindWholeChordMarks(c, s);
}

}  // namespace qv::rec
