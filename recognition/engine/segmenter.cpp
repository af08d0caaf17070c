/*
 * Cuts the page into boxes of connected-looking ink and hands each box to the recognisers. The
 * page is taken as alternating gap and stave bands; in each, column and row profiles narrow the
 * ink down step by step, and boxes that meet are united as they are added. Only when all bands are
 * cut are the boxes classified, first singly, then, if asked, in pairs. A box that was taken stays
 * in the shared list with its left edge negated, so edges must be read through Left() and used
 * boxes skipped.
 */
#include "recognition/engine/segmenter.h"

#include <algorithm>
#include <cstdlib>

#include "recognition/engine/localizer.h"

namespace qv::rec {

namespace {

constexpr int kRiseLevel = 4;     // ink rising by this starts a symbol
constexpr int kColumnMargin = 2;  // columns above the band's minimum plus this hold ink
constexpr int kBoxesPerStep = 100;

// The ends of a slanted stave differ in height, so the higher end gives the top and the lower one
// the bottom.
int Top(const StaveEntry& e) { return std::min(e.First().y[0], e.Last().y[0]); }
int Bottom(const StaveEntry& e) { return std::max(e.First().y[4], e.Last().y[4]); }
// Measured at one end, so that a slant does not add to the height.
int Height(const StaveEntry& e) { return e.First().y[4] - e.First().y[0]; }

RecRect ToRect(const SegBox& b) { return {b.Left(), b.top, b.right, b.bottom}; }

// The bar never goes back, even when a run starts past its aim.
bool Advance(IRecProgress* p, int step) { return !p || p->Advance(std::max(step, 0)); }

// Where the run's phase (0 bands, 1 boxes, 2 pairs) takes the bar from p.
int Aim(int p, int phase) {
  // The row is chosen by where the bar stands when the phase starts: a phase begun below the split
  // heads for the first row's values.
  constexpr int kFirst[] = {200, 300, seg::kProgressSplit}, kLater[] = {600, 700, seg::kProgressSegmented};
  return p < seg::kProgressSplit ? kFirst[phase] : kLater[phase];
}

// On a turned page the line ends beside a rest found already can pair
// into a box around it that is read as the rest again.
bool HoldsRest(const CLocalizer& engine, int stave, const RecRect& r, int kind) {
  for (int k = 0; k < engine.rests.GetCount(); ++k) {
    const LocItem& o = engine.rests.GetItem(k);
    if (o.stave != stave || o.extra != kind) continue;
    const int across = std::min(r.right, o.bounds.right) - std::max(r.left, o.bounds.left);
    const int down = std::min(r.bottom, o.bounds.bottom) - std::max(r.top, o.bounds.top);
    // The overlap is measured against r alone and must pass half of it both ways: for r 20 wide,
    // 11 shared columns count and 10 do not.
    if (2 * across > r.right - r.left && 2 * down > r.bottom - r.top) return true;
  }
  return false;
}

}  // namespace

bool RecPointInBox(int x, int y, const SegBox& b) {
  return x >= b.Left() && x <= b.right && y >= b.top && y <= b.bottom;
}

// Edges are inclusive, so boxes that only touch meet. Both orders are tried because a box lying
// inside another has corners in it, but not the other way round.
bool RecBoxesMeet(const SegBox& a, const SegBox& b) {
  // A corner of p lies in q when one of p's edges falls in q's columns and
  // one in its rows: four tests in place of eight (every new box is tried
  // against all the boxes before it).
  auto in = [](int v, int from, int to) { return v >= from && v <= to; };
  auto corners = [&](const SegBox& p, const SegBox& q) {
    const int ql = q.Left();
    return (in(p.Left(), ql, q.right) || in(p.right, ql, q.right)) &&
           (in(p.top, q.top, q.bottom) || in(p.bottom, q.top, q.bottom));
  };
  return corners(a, b) || corners(b, a);
}

SegBox RecUniteBoxes(const SegBox& a, const SegBox& b) {
  return {std::min(a.Left(), b.Left()), std::min(a.top, b.top), std::max(a.right, b.right),
          std::max(a.bottom, b.bottom)};
}

bool RecBoxContains(const SegBox& o, const SegBox& i) {
  return i.Left() >= o.Left() && i.right <= o.right && i.top >= o.top && i.bottom <= o.bottom;
}

// Nested boxes are refused, as their union would only be the outer box again. With size 40, a
// union 40 wide still passes and one 41 wide does not.
bool RecCanJoinBoxes(const SegBox& a, const SegBox& b, int size) {
  if (RecBoxContains(a, b) || RecBoxContains(b, a)) return false;
  const SegBox u = RecUniteBoxes(a, b);
  return u.right - u.Left() <= size && u.bottom - u.top <= size;
}

// A run starts above the threshold but goes on through entries equal to it: with threshold 1, the
// profile 0 2 1 3 0 gives start 1, end 4 (exclusive) and returns 4. When nothing exceeds the
// threshold, start and end keep their old values, so callers must look at found first.
int RecFindProfileRun(int from, int to, int threshold, const std::vector<int>& profile, int& start, int& end,
                      bool& found) {
  to = std::min<int>(to, static_cast<int>(profile.size()));
  found = false;
  int i = std::max(from, 0);
  while (i < to && profile[static_cast<std::size_t>(i)] <= threshold) ++i;
  if (i >= to) return to;
  start = i;
  while (i < to && profile[static_cast<std::size_t>(i)] >= threshold) ++i;
  // A run that reaches the end stops short of its last entry.
  end = i >= to ? to - 1 : i;
  found = end > start;
  return i;
}

// Puts the sum of a rising run on its first entry and that of a falling run on its last, so the
// pair encloses the whole symbol: 2 3 0 -1 -4 becomes 5 0 0 0 -5.
void RecCollapseSignRuns(std::vector<int>& d) {
  const std::size_t n = d.size();
  for (std::size_t i = 0; i < n;) {
    if (d[i] == 0) {
      ++i;
      continue;
    }
    const bool positive = d[i] > 0;
    std::size_t j = i;
    int sum = 0;
    while (j < n && d[j] != 0 && (d[j] > 0) == positive) sum += d[j], d[j++] = 0;
    d[positive ? i : j - 1] = sum;
    i = j;
  }
}

int CLocSegmenter::NearestStave(const SegBox& box) const {
  const PageStaveTable& t = m_page.staves;
  const int centre = (box.top + box.bottom) / 2;
  int best = 0, bestDistance = -1;
  for (int s = 0; s < std::min(t.Count, kMaxStaves); ++s) {
    const StaveEntry& e = t.entries[static_cast<std::size_t>(s)];
    const int mid = (e.First().y[0] + e.First().y[4] + e.Last().y[0] + e.Last().y[4]) / 4;
    const int d = std::abs(centre - mid);
    // Stopping at the first stave that is no nearer relies on the table running in order down the
    // page. A tie keeps the earlier stave: middles 100 and 300 with centre 200 give stave 0.
    if (bestDistance >= 0 && d >= bestDistance) break;
    best = s, bestDistance = d;
  }
  return best;
}

bool CLocSegmenter::Run(IRecProgress* progress) {
  const PageStaveTable& t = m_page.staves;
  const int n = std::min(t.Count, kMaxStaves);
  m_boxes.clear();
  m_bands.clear();
  if (n <= 0 || m_page.W() <= 0 || m_page.H() <= 0) return false;
  const int p = progress ? progress->Pos() : 0;
  // Odd bands are staves and even ones the gaps around them: two staves give five bands, with
  // stave 0 in band 1 and stave 1 in band 3.
  const int bands = 2 * n + 1;
  const int step = (Aim(p, 0) - p) / bands;
  auto entry = [&](int s) -> const StaveEntry& { return t.entries[static_cast<std::size_t>(s)]; };
  for (int band = 0; band < bands; ++band) {
    Advance(progress, step);
    RecRect r;
    int window = 0;
    bool wanted;
    if (band % 2 == 1) {
      const StaveEntry& e = entry(band / 2);
      const int h = Height(e);
      // Reaching half a height beyond the lines, the band overlaps the gaps beside it. Ink cut in
      // both bands gives boxes that meet, which AddBox unites.
      r = {e.StartX, Top(e) - h / 2, e.EndX, Bottom(e) + h / 2};
      window = h / 2;
      wanted = options & seg::kStaveBands;
    } else if (band == 0) {
      const StaveEntry& e = entry(0);
      r = {e.StartX, 0, e.EndX, Top(e)};
      window = Height(e) / 2;
      wanted = options & seg::kGapBands;
    } else if (band == 2 * n) {
      const StaveEntry& e = entry(n - 1);
      r = {e.StartX, Bottom(e), e.EndX, m_page.H()};
      window = Height(e) / 2;
      wanted = options & seg::kGapBands;
    } else {
      const StaveEntry& a = entry(band / 2 - 1);
      const StaveEntry& b = entry(band / 2);
      r = {std::min(a.StartX, b.StartX), Bottom(a), std::max(a.EndX, b.EndX), Top(b)};
      // A quarter of the sum is half the average height, matching the window of the other bands.
      window = (Height(a) + Height(b)) / 4;
      wanted = options & seg::kGapBands;
    }
    r.top = std::max(r.top, 0);
    r = m_page.Clip(r);
    // Recorded even when the band is empty or not wanted, so that the index in m_bands stays the
    // band number.
    m_bands.push_back(r);
    if (wanted && r.right > r.left && r.bottom > r.top) SegmentBand(r, window);
  }
  ClassifyAll(progress);
  if (options & seg::kPairs) {
    Compact();
    int spacing = 0;
    for (int s = 0; s < n; ++s) spacing += entry(s).Spacing;
    // The limit is four times the mean spacing, rounded down first: spacings 10 and 11 give 10, so
    // a pair may span 40.
    ClassifyPairs(4 * (spacing / n), progress);
  }
  return true;
}

// Works on the change of ink from column to column: a strong rise is paired with a later fall, and
// the columns between them go to CutRows.
void CLocSegmenter::SegmentBand(const RecRect& band, int window) {
  const int width = band.right - band.left;
  if (width <= 0 || band.bottom <= band.top) return;
  ProfileStats stats;
  m_columns.assign(static_cast<std::size_t>(width), 0);
  m_page.ColumnProfile(band, stats, m_columns);
  std::vector<int> d(static_cast<std::size_t>(width), 0);
  for (int c = 0; c + 1 < width; ++c)
    d[static_cast<std::size_t>(c)] =
        m_columns[static_cast<std::size_t>(c) + 1] - m_columns[static_cast<std::size_t>(c)];
  RecCollapseSignRuns(d);
  window = std::max(window, 1);
  for (int c = 0; c < width;) {
    if (d[static_cast<std::size_t>(c)] < kRiseLevel) {
      ++c;
      continue;
    }
    // The fall that best balances the rise, within the window.
    int s = 0, e = c, best = -1;
    // The sum keeps running over rises and falls, and the fall leaving it nearest zero wins, the
    // earlier one on a tie. For 6 0 -2 0 -4 the sum is 4 at the first fall and 0 at the second, so
    // the second is taken. Without a fall in the window e stays at c and nothing is cut.
    for (int j = c; j < width && j - c < window; ++j) {
      s += d[static_cast<std::size_t>(j)];
      if (d[static_cast<std::size_t>(j)] < 0 && (best < 0 || std::abs(s) < best)) best = std::abs(s), e = j;
    }
    // Entry e compares column e with the next one, so e is the last column before the drop and e +
    // 1 the exclusive right edge.
    if (e - c > 1) CutRows({band.left + c, band.top, band.left + e + 1, band.bottom});
    // Resumes just past the middle rather than at the end, so a symbol that starts within this
    // range gets its own try: c 10 and e 20 go on at 17.
    c = std::max((c + e) / 2 + 2, c + 1);
  }
}

void CLocSegmenter::CutRows(const RecRect& range) {
  const int h = range.bottom - range.top;
  ProfileStats stats;
  m_rows.assign(static_cast<std::size_t>(h), 0);
  m_page.RowProfile(range, stats, m_rows);
  const std::vector<int> rows = m_rows;
  int start = 0, end = 0;
  bool found = false;
  for (int i = 0; i < h;) {
    i = RecFindProfileRun(i, h, 1, rows, start, end, found);
    if (found) CutColumns({range.left, range.top + start, range.right, range.top + end});
    // Nothing found means the range is used up, since a run ending earlier holds at least one row.
    if (!found) break;
  }
}

void CLocSegmenter::CutColumns(const RecRect& rows) {
  const int w = rows.right - rows.left;
  if (w <= 0 || rows.bottom <= rows.top) return;
  ProfileStats stats;
  std::vector<int> cols(static_cast<std::size_t>(w), 0);
  m_page.ColumnProfile(rows, stats, cols);
  // Counting from the emptiest column discounts ink that crosses the whole range, such as staff
  // lines: with a minimum of 5, a column needs more than 7 to start a run.
  const int m = *std::min_element(cols.begin(), cols.end());
  int start = 0, end = 0;
  bool found = false;
  for (int i = 0; i < w;) {
    i = RecFindProfileRun(i, w, m + kColumnMargin, cols, start, end, found);
    if (!found) break;
    CutBoxes({rows.left + start, rows.top, rows.left + end, rows.bottom});
  }
}

// The rows are profiled again over the narrower columns, because a gap here may have been hidden
// by a neighbour's ink in CutRows.
void CLocSegmenter::CutBoxes(const RecRect& columns) {
  const int h = columns.bottom - columns.top;
  if (h <= 0 || columns.right <= columns.left) return;
  ProfileStats stats;
  std::vector<int> rows(static_cast<std::size_t>(h), 0);
  m_page.RowProfile(columns, stats, rows);
  int start = 0, end = 0;
  bool found = false;
  for (int i = 0; i < h;) {
    i = RecFindProfileRun(i, h, 1, rows, start, end, found);
    if (!found) break;
    AddBox({columns.left, columns.top + start, columns.right, columns.top + end}, true);
  }
}

void CLocSegmenter::AddBox(SegBox box, bool merge) {
  if (merge && MergeBox(box)) return;
  m_boxes.push_back(box);
}

// The union goes back through AddBox, since it may now meet boxes that neither part met. Each
// round takes one box out of the list, so the recursion ends.
bool CLocSegmenter::MergeBox(const SegBox& box) {
  for (std::size_t k = m_boxes.size(); k > 0; --k) {
    if (!RecBoxesMeet(m_boxes[k - 1], box)) continue;
    const SegBox other = m_boxes[k - 1];
    // Filling the hole with the last box changes the order of the list, so no index into it may be
    // kept across a merge.
    m_boxes[k - 1] = m_boxes.back();
    m_boxes.pop_back();
    AddBox(RecUniteBoxes(other, box), true);
    return true;
  }
  return false;
}

// Returns the first match in list order, not the nearest. For a box 20 high and 10 wide at columns
// 100 to 110 with top 200, the other must end between 191 and 200 and lie within columns 95 to
// 115.
int CLocSegmenter::FindBoxAbove(const SegBox& box) const {
  const int h = box.bottom - box.top, w = box.right - box.Left();
  for (std::size_t k = 0; k < m_boxes.size(); ++k) {
    const SegBox& b = m_boxes[k];
    if (b.Used()) continue;
    if (b.bottom <= box.top && box.top - b.bottom < h / 2 && b.Left() >= box.Left() - w / 2 &&
        b.right <= box.right + w / 2)
      return static_cast<int>(k);
  }
  return -1;
}

// Tries the enabled recognisers in turn and stops at the first that takes the box. A rest may
// widen the caller's box to take in parts above it, so callers pass a copy.
bool CLocSegmenter::ClassifyBox(SegBox& box) {
  const int s = NearestStave(box);
  if (options & seg::kRests) {
    int kind = 0, tried = 0;
    SegBox copy = box;
    bool taken = false;
    int merged = -1;
    // A refused trial clears its kind: the box taken keeps its own.
    while (m_classify.ClassifyRest(copy, s, tried)) {
      taken = true;
      box = copy;
      kind = tried;
      // The upper part is marked only now that the union has been accepted; after a refusal it
      // stays free for its own try.
      if (merged >= 0)
        m_boxes[static_cast<std::size_t>(merged)].left = -m_boxes[static_cast<std::size_t>(merged)].Left();
      merged = -1;
      if (kind < 5 || kind > 7) break;
      // A flag rest cut in two: its upper part is tried with it.
      const int above = FindBoxAbove(box);
      if (above < 0) break;
      merged = above;
      copy = RecUniteBoxes(box, m_boxes[static_cast<std::size_t>(above)]);
    }
    if (taken) {
      AddRest(s, box, kind);
      return true;
    }
  }
  if ((options & seg::kWholeNotes) && m_classify.FindWholeNote(box, s)) return true;
  if ((options & seg::kWavy) && m_classify.TestWavyStroke(box, s)) {
    m_engine.arpeggios.AddStroke(ToRect(box), s, m_page.staves);
    return true;
  }
  if (options & seg::kMarks) return m_classify.TryMark(box, s);
  return false;
}

// A CLocExc drops the rest silently, as does a rest of the same kind already there; the caller
// counts the box as used either way.
void CLocSegmenter::AddRest(int stave, const SegBox& box, int kind) {
  try {
    m_engine.GetStave(stave);
    if (!HoldsRest(m_engine, stave, ToRect(box), kind)) m_engine.rests.AddItem(stave, ToRect(box), kind);
  } catch (const CLocExc&) {
  }
}

void CLocSegmenter::ClassifyAll(IRecProgress* progress) {
  const int p = progress ? progress->Pos() : 0;
  const int count = static_cast<int>(m_boxes.size());
  int step = Aim(p, 1) - p;
  // The way to the aim is shared out per hundred boxes: 100 to go and 200 boxes give 50 at box 0
  // and 50 at box 100.
  if (count) step = step * kBoxesPerStep / count;
  for (int k = 0; k < count; ++k) {
    if (k % kBoxesPerStep == 0) Advance(progress, step);
    SegBox& b = m_boxes[static_cast<std::size_t>(k)];
    if (b.Used() || b.right <= b.Left() || b.bottom <= b.top) continue;
    SegBox copy = b;
    if (ClassifyBox(copy)) b.left = -b.Left();
  }
  if (!(options & seg::kRests)) return;
  // The second rest test waits until every box has had its first try, so it sees just the
  // leftovers.
  for (SegBox& b : m_boxes) {
    if (b.Used() || b.right <= b.Left() || b.bottom <= b.top) continue;
    SegBox copy = b;
    const int s = NearestStave(copy);
    if (int kind = 0; m_classify.ClassifyRestAgain(copy, s, kind)) {
      AddRest(s, copy, kind);
      b.left = -b.Left();
    }
  }
}

// Shifts the boxes that remain, so it must not run inside a loop that holds indices or references
// into the list.
void CLocSegmenter::Compact() {
  std::erase_if(m_boxes, [](const SegBox& b) { return b.Used(); });
}

void CLocSegmenter::MarkContained(const SegBox& area) {
  for (SegBox& b : m_boxes)
    if (!b.Used() && RecBoxContains(area, b)) b.left = -b.Left();
}

// Joins two boxes left over from the single pass when their union stays within size, for symbols
// whose parts were cut apart. Box i is dropped from further pairs as soon as one of them is taken.
void CLocSegmenter::ClassifyPairs(int size, IRecProgress* progress) {
  const int p = progress ? progress->Pos() : 0;
  const int count = static_cast<int>(m_boxes.size());
  int step = Aim(p, 2) - p;
  if (count) step = step * kBoxesPerStep / count;
  for (int i = 0; i < count; ++i) {
    if (i % kBoxesPerStep == 0) Advance(progress, step);
    for (int j = i + 1; j < count && !m_boxes[static_cast<std::size_t>(i)].Used(); ++j) {
      SegBox& a = m_boxes[static_cast<std::size_t>(i)];
      SegBox& b = m_boxes[static_cast<std::size_t>(j)];
      if (b.Used() || !RecCanJoinBoxes(a, b, size)) continue;
      SegBox u = RecUniteBoxes(a, b);
      if (u.right <= u.Left() || u.bottom <= u.top) continue;
      // ClassifyBox may change u, so the union as tried is kept to clear the boxes inside it as
      // well.
      const SegBox area = u;
      if (!ClassifyBox(u)) continue;
      a.left = -a.Left();
      b.left = -b.Left();
      // Smaller pieces within either area belong to the symbol just taken; left unmarked, they
      // would be paired again.
      MarkContained(area);
      MarkContained(u);
    }
  }
}

}  // namespace qv::rec
