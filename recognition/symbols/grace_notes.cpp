#include "recognition/symbols/grace_notes.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <utility>

#include "recognition/engine/object_lists.h"
#include "recognition/layout/stave_table.h"
#include "recognition/symbols/accidentals.h"
#include "recognition/symbols/note_pass.h"
#include "recognition/symbols/stem_passes.h"

namespace qv::rec {

namespace {

// A grace stem is a thin stroke: at most this share of a space wide.
constexpr double kGraceStemMaxWidth = 0.3;
// The head is searched this far beside the stem's end, and this far along it.
constexpr double kGraceHeadReach = 1.3, kGraceHeadRowsIn = 1.0, kGraceHeadRowsOut = 0.6;
// A column of the head holds at least this share of a space of ink.
constexpr double kGraceHeadColumnInk = 0.15;
// One column in this many may reach past the head's rows.
constexpr int kGraceHeadOutlierShare = 4;
// The head's last column holds at least this share of its thickest one.
constexpr double kGraceHeadEdgeShare = 0.4;
// Ink this far off the stem, beyond the head's rows, on the head's side: a slash.
constexpr double kGraceSlashOffset = 0.2, kGraceSlashRows = 1.1;
// Flags are counted this far beside the stem, over this many spaces from its end.
constexpr double kGraceFlagOffset = 0.35, kGraceFlagRows = 2.0;
// Beam lines between two stems: counted from above the lower stem end.
constexpr double kGraceBeamRowsOut = 0.3, kGraceBeamRowsIn = 1.3;
constexpr int kGraceMaxLines = 3;
// Heads further off the stave than this many steps (two ledger lines) are
// no grace notes.
constexpr int kGraceMaxStepsOut = 4;
// A head the mask painted over (less than this share of its ink kept) was
// another symbol's.
constexpr double kGraceHeadKeptShare = 0.8;
// Ink across the head's middle row: at least this share of its columns.
constexpr double kGraceMiddleInk = 0.8;
// A stem row wider than the stem by more pixels than this touches something.
constexpr int kGraceStemSpread = 2;
constexpr double kGraceThinStemShare = 0.5;
// The note passes' box of a grace head (or of a beam taken for one) may
// reach this far past what the grace finder measured; past the head's end
// of the stem by a step more, as they may set a small head on the line or
// space beyond its own.
constexpr double kGraceChordHeadSlack = 0.1, kGraceChordHeadRowSlack = 0.6;
// Grace notes and their accidentals against full-size ones.
constexpr double kGraceScale = 0.7;

int Spaces(double spaces, double sp) { return static_cast<int>(std::lround(spaces * sp)); }

// The stave's band as ink runs down each column, the staff lines taken out
// where nothing crosses them, and its 8-connected shapes that hold a stem
// labelled. Positions are band cells; a run is the whole of its column's
// ink there, so a run has one label and clearing a line drops whole runs.
class Band {
 public:
  Band(const PageAnalysis& page, const RecRect& r)
      : m_left(r.left),
        m_top(r.top),
        m_w(std::max(r.right - r.left, 0)),
        m_h(std::max(r.bottom - r.top, 0)),
        m_columnRuns(static_cast<std::size_t>(m_w) + 1, 0) {
    const RecRect c = page.Clip(r);
    for (int x = 0; x < m_w; ++x) {
      m_columnRuns[static_cast<std::size_t>(x)] = static_cast<int>(m_runs.size());
      if (x + r.left < c.left || x + r.left >= c.right) continue;
      const RunRecord column = page.Column(x + r.left);
      if (!column) continue;
      const int length = column[kRunLength];
      for (int p = kRunPairs; p + 1 < length; p += 2) {
        if (column[p] >= c.bottom) break;
        const int a = std::max<int>(column[p], c.top), b = std::min<int>(column[p + 1], c.bottom);
        if (b > a) m_runs.push_back(Run{x, a - r.top, b - 1 - r.top, kUnlabelled});
      }
    }
    m_columnRuns[static_cast<std::size_t>(m_w)] = static_cast<int>(m_runs.size());
  }
  int Left() const { return m_left; }
  int Top() const { return m_top; }
  int W() const { return m_w; }
  int H() const { return m_h; }
  int Label(int x, int y) const {
    const Run* run = At(x, y);
    return run ? run->label : 0;
  }

  // Clears the vertical run through row y of column x (or a row beside it)
  // when it is no longer than a staff line.
  void ClearLineAt(int x, int y, int lineMax) {
    Run* run = nullptr;
    for (int d : {0, -1, 1, -2, 2})
      if ((run = At(x, y + d))) break;
    if (run && run->bottom - run->top + 1 <= lineMax) run->label = kCleared;
  }

  // Labels from 1 the shapes holding a vertical run of minRun to maxRun
  // cells (a stem's); the others stay unlabelled. Their boxes, by label
  // (box 0 unused), right and bottom inclusive.
  std::vector<RecRect> LabelStemShapes(int minRun, int maxRun) {
    std::vector<RecRect> boxes(1);
    std::vector<int> stack;
    for (int k = 0; k < static_cast<int>(m_runs.size()); ++k) {
      Run& seed = m_runs[static_cast<std::size_t>(k)];
      const int run = seed.bottom - seed.top + 1;
      if (seed.label != kUnlabelled || run < minRun || run > maxRun) continue;
      const int n = static_cast<int>(boxes.size());
      RecRect box{seed.x, seed.top, seed.x, seed.top};
      seed.label = n;
      stack.push_back(k);
      while (!stack.empty()) {
        const Run cur = m_runs[static_cast<std::size_t>(stack.back())];
        stack.pop_back();
        box = {std::min(box.left, cur.x), std::min(box.top, cur.top), std::max(box.right, cur.x),
               std::max(box.bottom, cur.bottom)};
        // The runs of the columns beside that touch this one, corners too.
        for (const int nx : {cur.x - 1, cur.x + 1}) {
          if (nx < 0 || nx >= m_w) continue;
          for (int j = m_columnRuns[static_cast<std::size_t>(nx)]; j < m_columnRuns[static_cast<std::size_t>(nx) + 1];
               ++j) {
            Run& next = m_runs[static_cast<std::size_t>(j)];
            if (next.top > cur.bottom + 1) break;
            if (next.label != kUnlabelled || next.bottom < cur.top - 1) continue;
            next.label = n;
            stack.push_back(j);
          }
        }
      }
      boxes.push_back(box);
    }
    return boxes;
  }

  // Calls f(first, last) for each run of shape l (from 1) in column x
  // between rows top and bottom, cut to them.
  template <class F>
  void ForEachRun(int l, int x, int top, int bottom, F&& f) const {
    if (x < 0 || x >= m_w || top > bottom) return;
    for (int j = m_columnRuns[static_cast<std::size_t>(x)]; j < m_columnRuns[static_cast<std::size_t>(x) + 1]; ++j) {
      const Run& run = m_runs[static_cast<std::size_t>(j)];
      if (run.top > bottom) break;
      if (run.label != l || run.bottom < top) continue;
      f(std::max(run.top, top), std::min(run.bottom, bottom));
    }
  }

 private:
  // A run's label: its shape's from 1, none, or taken out as a staff line.
  static constexpr int kUnlabelled = 0, kCleared = -1;
  struct Run {
    int x, top, bottom;  // bottom inclusive
    int label;
  };

  // The run holding cell (x, y), or null on paper.
  const Run* At(int x, int y) const {
    if (x < 0 || y < 0 || x >= m_w || y >= m_h) return nullptr;
    const auto first = m_runs.begin() + m_columnRuns[static_cast<std::size_t>(x)];
    const auto last = m_runs.begin() + m_columnRuns[static_cast<std::size_t>(x) + 1];
    auto it = std::upper_bound(first, last, y, [](int v, const Run& r) { return v < r.top; });
    if (it == first) return nullptr;
    --it;
    return y <= it->bottom && it->label != kCleared ? &*it : nullptr;
  }
  Run* At(int x, int y) { return const_cast<Run*>(std::as_const(*this).At(x, y)); }

  int m_left, m_top, m_w, m_h;
  // Every column's runs top down, column after column: column x holds
  // [m_columnRuns[x], m_columnRuns[x + 1]).
  std::vector<Run> m_runs;
  std::vector<int> m_columnRuns;
};

// A stem of a shape, in band cells (inclusive).
struct Stroke {
  int x0 = 0, x1 = 0, top = 0, bottom = 0;
};

class GraceFinder {
 public:
  GraceFinder(const StaveEntry& entry, Band& band, double sp, int lineMax)
      : m_entry(entry), m_band(band), m_sp(sp), m_lineMax(lineMax) {}

  std::vector<RecGraceGroup> Find(int stave) {
    const int minStem = Spaces(kGraceStemMinLength, m_sp), maxStem = Spaces(kGraceStemMaxLength, m_sp);
    const std::vector<RecRect> boxes = m_band.LabelStemShapes(minStem, maxStem);
    std::vector<RecGraceGroup> out;
    for (int l = 1; l < static_cast<int>(boxes.size()); ++l) {
      const RecRect& b = boxes[static_cast<std::size_t>(l)];
      RecGraceGroup g;
      g.stave = stave;
      for (const Stroke& s : Stems(l, b)) {
        RecGraceNote n;
        if (Head(l, s, false, n) || Head(l, s, true, n)) {
          n.stem = Page(s);
          m_strokes.push_back(s);
          g.notes.push_back(n);
        }
      }
      if (g.notes.empty()) {
        m_strokes.clear();
        continue;
      }
      g.beamed = g.notes.size() > 1;
      CountLines(l, g);
      m_strokes.clear();
      // A lone grace note has a flag or a slash (a metronome mark's note
      // has none), and stands near the stave.
      if (!g.beamed && g.notes.front().lines == 0) continue;
      if (std::any_of(g.notes.begin(), g.notes.end(), [](const RecGraceNote& n) {
            return n.step < kStaveBottomStep - kGraceMaxStepsOut || n.step > kStaveTopStep + kGraceMaxStepsOut;
          }))
        continue;
      out.push_back(std::move(g));
    }
    std::sort(out.begin(), out.end(), [](const RecGraceGroup& a, const RecGraceGroup& b) {
      return a.notes.front().head.left < b.notes.front().head.left;
    });
    return out;
  }

 private:
  template <class F>
  void ForEachRun(int l, int x, int top, int bottom, F&& f) const {
    m_band.ForEachRun(l, x, top, bottom, std::forward<F>(f));
  }

  // The longest run of shape l in column x: its length, top and bottom.
  int LongestRun(int l, int x, int top, int bottom, int& from, int& to) const {
    int best = 0;
    ForEachRun(l, x, top, bottom, [&](int a, int e) {
      if (e - a + 1 > best) best = e - a + 1, from = a, to = e;
    });
    return best;
  }

  std::vector<Stroke> Stems(int l, const RecRect& b) const {
    const int minStem = Spaces(kGraceStemMinLength, m_sp), maxStem = Spaces(kGraceStemMaxLength, m_sp);
    const int maxWidth = std::max(2, Spaces(kGraceStemMaxWidth, m_sp));
    std::vector<Stroke> out;
    Stroke cur;
    bool open = false;
    auto close = [&] {
      if (open && cur.x1 - cur.x0 + 1 <= maxWidth) out.push_back(cur);
      open = false;
    };
    for (int x = b.left; x <= b.right; ++x) {
      int from = 0, to = 0;
      const int run = LongestRun(l, x, b.top, b.bottom, from, to);
      if (run < minStem || run > maxStem) {
        close();
        continue;
      }
      if (!open) cur = Stroke{x, x, from, to}, open = true;
      else cur.x1 = x, cur.top = std::min(cur.top, from), cur.bottom = std::max(cur.bottom, to);
    }
    close();
    return out;
  }

  // The head at the stem's lower end on its left (down: its upper end on
  // its right), about two thirds of a full head.
  bool Head(int l, const Stroke& s, bool down, RecGraceNote& n) const {
    const int reach = Spaces(kGraceHeadReach, m_sp);
    const int rowsIn = Spaces(kGraceHeadRowsIn, m_sp), rowsOut = Spaces(kGraceHeadRowsOut, m_sp);
    const int top = down ? s.top - rowsOut : s.bottom - rowsIn;
    const int bottom = down ? s.top + rowsIn : s.bottom + rowsOut;
    const int minInk = std::max(m_lineMax + 1, Spaces(kGraceHeadColumnInk, m_sp));
    const int step = down ? 1 : -1;
    int x = down ? s.x1 + 1 : s.x0 - 1, last = x - step, ink = 0, hiY = bottom, loY = top, columns = 0;
    std::vector<int> tops, bottoms, counts;
    bool runsOn = true;
    for (int k = 0; k < reach; ++k, x += step) {
      // Runs thinner than that are a slur or a ledger line beside the head.
      int count = 0, a = bottom + 1, z = top - 1;
      ForEachRun(l, x, top, bottom, [&](int from, int to) {
        if (to - from + 1 >= minInk) count += to - from + 1, a = std::min(a, from), z = std::max(z, to);
      });
      if (count < minInk) {
        runsOn = false;
        break;
      }
      last = x, ink += count, ++columns;
      tops.push_back(a), bottoms.push_back(z), counts.push_back(count);
    }
    // Thin columns at the far end are a ledger line or a slur's tip.
    const int thickest = counts.empty() ? 0 : *std::max_element(counts.begin(), counts.end());
    while (columns > 0 && counts.back() < kGraceHeadEdgeShare * thickest) {
      ink -= counts.back(), last -= step, --columns;
      tops.pop_back(), bottoms.pop_back(), counts.pop_back();
    }
    if (columns > 0) {
      // A column or two where a staff line or a slur touches the head
      // reaches past it: the head's rows leave them out.
      const auto keep = static_cast<std::ptrdiff_t>(columns / kGraceHeadOutlierShare);
      std::nth_element(tops.begin(), tops.begin() + keep, tops.end());
      std::nth_element(bottoms.begin(), bottoms.begin() + keep, bottoms.end(), std::greater<>());
      hiY = tops[static_cast<std::size_t>(keep)], loY = bottoms[static_cast<std::size_t>(keep)];
    }
    const int width = columns + (s.x1 - s.x0 + 1);
    const int height = std::max(loY - hiY + 1, 1);
    const double fill = columns ? static_cast<double>(ink) / (columns * height) : 0;
    if (columns == 0 || runsOn) return false;  // nothing there, or it runs on
    if (width < kGraceHeadMinWidth * m_sp || width > kGraceHeadMaxWidth * m_sp) return false;
    if (height < kGraceHeadMinHeight * m_sp || height > kGraceHeadMaxHeight * m_sp) return false;
    if (fill < kGraceHeadMinFill) return false;
    const int left = down ? s.x0 : last, right = down ? last : s.x1;
    // A filled head is ink across its middle row; a hollow one is not.
    const int middle = (hiY + loY) / 2;
    int across = 0;
    for (int cx = std::min(left, right); cx <= std::max(left, right); ++cx) across += m_band.Label(cx, middle) == l;
    if (across < kGraceMiddleInk * (std::abs(right - left) + 1)) return false;
    if (!ThinStem(l, s, down)) return false;
    n.head = RecRect{m_band.Left() + left, m_band.Top() + hiY, m_band.Left() + right + 1, m_band.Top() + loY + 1};
    n.down = down ? 1 : 0;
    n.step = StepAt((n.head.left + n.head.right) / 2, (n.head.top + n.head.bottom) / 2);
    n.slashed = Slashed(l, s, down);
    return true;
  }

  // Along the middle half of a stem, most rows hold the stem alone: no
  // rim of a hollow head beside it. Over a head on the left the flag may
  // hug the stem on its right down to the stem's middle (a handwritten-
  // style font's thick one does): ink right of the upper half is left out.
  // A stem with a head on its right is read from its upper end, where a
  // full-size note's flag could pass for the head: it stays thin throughout.
  bool ThinStem(int l, const Stroke& s, bool down) const {
    const int quarter = (s.bottom - s.top + 1) / 4, half = (s.top + s.bottom) / 2;
    const int widest = s.x1 - s.x0 + 1 + kGraceStemSpread;
    int rows = 0, thin = 0;
    for (int y = s.top + quarter; y <= s.bottom - quarter; ++y, ++rows) {
      int a = s.x0, b = s.x1;
      while (m_band.Label(a - 1, y) == l) --a;
      if (down || y >= half)
        while (m_band.Label(b + 1, y) == l) ++b;
      thin += b - a + 1 <= widest;
    }
    return rows > 0 && thin >= kGraceThinStemShare * rows;
  }

  bool Slashed(int l, const Stroke& s, bool down) const {
    const int off = Spaces(kGraceSlashOffset, m_sp), rows = Spaces(kGraceSlashRows, m_sp);
    const int x0 = down ? s.x1 + off : s.x0 - Spaces(kGraceHeadReach, m_sp);
    const int x1 = down ? s.x1 + Spaces(kGraceHeadReach, m_sp) : s.x0 - off;
    const int y0 = down ? s.top + rows : s.top, y1 = down ? s.bottom : s.bottom - rows;
    for (int y = y0; y <= y1; ++y)
      for (int x = x0; x <= x1; ++x)
        if (m_band.Label(x, y) == l) return true;
    return false;
  }

  // Separate runs of shape l in column x between rows a and b.
  int Runs(int l, int x, int a, int b) const {
    int runs = 0;
    ForEachRun(l, x, a, b, [&](int, int) { ++runs; });
    return runs;
  }

  void CountLines(int l, RecGraceGroup& g) const {
    const int n = static_cast<int>(g.notes.size());
    if (n == 1) {
      RecGraceNote& note = g.notes.front();
      const Stroke& s = m_strokes.front();
      const int x = note.down ? s.x0 - Spaces(kGraceFlagOffset, m_sp) : s.x1 + Spaces(kGraceFlagOffset, m_sp);
      const int rows = Spaces(kGraceFlagRows, m_sp);
      const int runs = note.down ? Runs(l, x, s.bottom - rows, s.bottom) : Runs(l, x, s.top, s.top + rows);
      // The acciaccatura's slash crosses its flag: written as an eighth.
      note.lines = note.slashed ? 1 : std::min(runs, kGraceMaxLines);
      return;
    }
    std::vector<int> between(static_cast<std::size_t>(n - 1), 0);
    for (int k = 0; k + 1 < n; ++k) {
      const Stroke& a = m_strokes[static_cast<std::size_t>(k)];
      const Stroke& b = m_strokes[static_cast<std::size_t>(k + 1)];
      const int x = (a.x1 + b.x0) / 2;
      const bool down = g.notes[static_cast<std::size_t>(k)].down != 0;
      const int out = Spaces(kGraceBeamRowsOut, m_sp), in = Spaces(kGraceBeamRowsIn, m_sp);
      between[static_cast<std::size_t>(k)] =
          down ? Runs(l, x, std::min(a.bottom, b.bottom) - in, std::max(a.bottom, b.bottom) + out)
               : Runs(l, x, std::min(a.top, b.top) - out, std::max(a.top, b.top) + in);
    }
    for (int k = 0; k < n; ++k) {
      const int left = k > 0 ? between[static_cast<std::size_t>(k - 1)] : 0;
      const int right = k + 1 < n ? between[static_cast<std::size_t>(k)] : 0;
      g.notes[static_cast<std::size_t>(k)].lines = std::clamp(std::max(left, right), 1, kGraceMaxLines);
    }
  }

  RecRect Page(const Stroke& s) const {
    return RecRect{m_band.Left() + s.x0, m_band.Top() + s.top, m_band.Left() + s.x1 + 1, m_band.Top() + s.bottom + 1};
  }

  int StepAt(int x, int y) const {
    StaveSample lines;
    lines.x = x;
    RecStaveLinesAtX(lines, m_entry);
    const double half = (lines.y[4] - lines.y[0]) / 8.0;
    if (half <= 0) return kStaveBottomStep;
    return kStaveBottomStep + static_cast<int>(std::lround((lines.y[4] - y) / half));
  }

  const StaveEntry& m_entry;
  Band& m_band;
  double m_sp;
  int m_lineMax;                  // a ledger line through the head is no column of it
  std::vector<Stroke> m_strokes;  // the stems of the group being read
};

}  // namespace

std::vector<RecGraceGroup> RecFindGraceNotes(const PageAnalysis& page, int stave, int musicStart) {
  if (stave < 0 || stave >= page.staves.Count) return {};
  const StaveEntry& e = page.staves.entries[static_cast<std::size_t>(stave)];
  if (e.SampleCount < 1) return {};
  const std::array<RecRect, 3> regions = RecStemRegions(page, stave);
  StaveSample mid;
  mid.x = (e.StartX + e.EndX) / 2;
  RecStaveLinesAtX(mid, e);
  const double sp = (mid.y[4] - mid.y[0]) / 4.0;
  if (sp < 4) return {};
  RecRect band{std::max({regions[1].left, musicStart, 0}),
               std::max(regions[0].top, regions[1].top - Spaces(kGraceBandSpaces, sp)),
               std::min(regions[1].right, page.W()),
               std::min(regions[2].bottom, regions[1].bottom + Spaces(kGraceBandSpaces, sp))};
  band = page.Clip(band);
  if (band.right <= band.left || band.bottom <= band.top) return {};
  Band cells(page, band);
  // Staff lines are a few pixels thick; whatever is taller crosses them.
  const int lineMax = std::max(3, static_cast<int>(std::lround(sp / 5)));
  for (int x = 0; x < cells.W(); ++x) {
    StaveSample lines;
    lines.x = band.left + x;
    RecStaveLinesAtX(lines, e);
    for (int k = 0; k < 5; ++k) cells.ClearLineAt(x, lines.y[k] - band.top, lineMax);
  }
  return GraceFinder(e, cells, sp, lineMax).Find(stave);
}

void RecFindGraceAccidentals(const PageAnalysis& page, std::vector<RecGraceGroup>& groups) {
  for (RecGraceGroup& g : groups) {
    if (g.stave < 0 || g.stave >= page.staves.Count) continue;
    const StaveEntry& e = page.staves.entries[static_cast<std::size_t>(g.stave)];
    for (RecGraceNote& n : g.notes) {
      StaveSample at;
      at.x = n.head.left;
      RecStaveLinesAtX(at, e);
      // A grace note's accidental is drawn as small as its head: the staff
      // the search measures by shrinks about the head by as much.
      StaffLines lines{};
      const int yc = (n.head.top + n.head.bottom) / 2;
      for (int k = 0; k < 5; ++k) lines[k] = yc + static_cast<int>(std::lround((at.y[k] - yc) * kGraceScale));
      AccidentalQuery q;
      q.head = n.head;
      q.step = n.step;
      if (RecFindNoteAccidentals(page, std::span<AccidentalQuery>(&q, 1), lines) > 0 && q.code > kAccNone)
        n.accidental = q.code, n.accidentalBox = q.box;
    }
  }
}

std::vector<int> RecGraceHeadInk(const RunImage& rows, int width, const std::vector<RecGraceGroup>& groups) {
  std::vector<int> ink;
  for (const RecGraceGroup& g : groups)
    for (const RecGraceNote& n : g.notes) {
      int count = 0;
      for (int y = std::max(n.head.top, 0); y < std::min(n.head.bottom, rows.Limit()); ++y)
        count += RecCountRunPixels(std::max(n.head.left, 0), std::min(n.head.right, width), rows.Get(y));
      ink.push_back(count);
    }
  return ink;
}

namespace {

bool MeetsAny(const std::vector<RecRect>& rects, const RecRect& r) {
  return std::any_of(rects.begin(), rects.end(), [&](const RecRect& t) { return RecRectsMeet(t, r); });
}

bool Inside(const RecRect& outer, const RecRect& r) {
  return r.left >= outer.left && r.right <= outer.right && r.top >= outer.top && r.bottom <= outer.bottom;
}

// Where a lone grace note's flag (and an acciaccatura's slash across it)
// stands: right of its stem, back from its far end towards the head.
RecRect FlagBox(const RecGraceNote& n, double sp) {
  const int reach = Spaces(kGraceHeadReach, sp), rows = Spaces(kGraceFlagRows, sp);
  return n.down ? RecRect{n.stem.right, n.stem.bottom - rows, n.stem.right + reach, n.stem.bottom}
                : RecRect{n.stem.right, n.stem.top, n.stem.right + reach, n.stem.top + rows};
}

// The chords the note passes made of the group's notes: on a grace stem,
// no longer than one, every head of theirs inside the group (a grace head,
// its beams, or a lone one's flag and slash, which may pass for a head at
// the stem's far end); their stems and head boxes into `made`. False when
// a chord meets the group otherwise.
bool ChordsOfGraces(const StaveRecord* r, const RecGraceGroup& g, double sp, std::vector<RecRect>& made) {
  if (!r) return true;
  std::vector<RecRect> heads, stems;
  RecRect box = g.notes.front().head;
  bool up = false, down = false;
  for (const RecGraceNote& n : g.notes) {
    heads.push_back(n.head), stems.push_back(n.stem);
    (n.down ? down : up) = true;
    const RecRect flag = !g.beamed && n.lines > 0 ? FlagBox(n, sp) : n.stem;
    for (const RecRect& r2 : {n.head, n.stem, flag})
      box = {std::min(box.left, r2.left), std::min(box.top, r2.top), std::max(box.right, r2.right),
             std::max(box.bottom, r2.bottom)};
  }
  const int slack = Spaces(kGraceChordHeadSlack, sp), rows = Spaces(kGraceChordHeadRowSlack, sp);
  box = {box.left - slack, box.top - (down ? rows : slack), box.right + slack, box.bottom + (up ? rows : slack)};
  for (std::uint32_t i = 0; i < r->stemCount && i < static_cast<std::uint32_t>(kStemSlots); ++i) {
    const StemSlot& s = r->stems[i];
    if (s.heads.count <= 0 || (!MeetsAny(stems, s.box) && !MeetsAny(heads, s.heads.notesRect))) continue;
    if (!MeetsAny(stems, s.box) || s.box.bottom - s.box.top > kGraceStemMaxLength * sp) return false;
    for (int k = 0; k < std::min(s.heads.count, kNoteRecords); ++k)
      if (!Inside(box, s.heads.notes[static_cast<std::size_t>(k)].head)) return false;
    made.push_back(s.heads.notesRect);
    made.push_back(s.box);
  }
  return true;
}

}  // namespace

std::vector<RecGraceGroup> RecUnclaimedGraces(CLocalizer& engine, int stave, std::vector<RecGraceGroup> printed,
                                              const std::vector<int>& printedInk, const std::vector<int>& maskedInk,
                                              std::vector<RecGraceGroup>& known) {
  std::vector<RecRect> taken;
  const std::array<const CLocObjectList*, 5> lists{&engine.clefs, &engine.keySignatures, &engine.timeSignatures,
                                                   &engine.rests, &engine.barlines};
  for (const CLocObjectList* list : lists)
    for (int k = 0; k < list->GetCount(); ++k)
      if (list->GetItem(k).stave == stave) taken.push_back(list->GetItem(k).bounds);
  const StaveRecord* r = stave < engine.CountStaves() ? engine.GetStave(stave) : nullptr;
  const double sp = r && r->params.entry ? (r->params.entry->First().y[4] - r->params.entry->First().y[0]) / 4.0 : 0;
  std::vector<RecGraceGroup> out;
  std::size_t at = 0;
  std::vector<bool> replaced(known.size(), false);
  for (RecGraceGroup& g : printed) {
    std::vector<RecRect> made;
    bool keep = ChordsOfGraces(r, g, sp, made);
    // A group found already stays, unless this one holds it and more: the
    // note passes took the rest of it.
    std::vector<RecRect> heads;
    for (const RecGraceNote& n : g.notes) heads.push_back(n.head);
    std::vector<std::size_t> held;
    for (std::size_t k = 0; k < known.size(); ++k) {
      const RecGraceGroup& o = known[k];
      const bool meets =
          std::any_of(o.notes.begin(), o.notes.end(), [&](const RecGraceNote& n) { return MeetsAny(heads, n.head); });
      if (!meets) continue;
      const bool within =
          std::all_of(o.notes.begin(), o.notes.end(), [&](const RecGraceNote& n) { return MeetsAny(heads, n.head); });
      if (within && o.notes.size() < g.notes.size()) held.push_back(k);
      else keep = false;
    }
    for (const RecGraceNote& n : g.notes) {
      const int before = at < printedInk.size() ? printedInk[at] : 0;
      const int now = at < maskedInk.size() ? maskedInk[at] : 0;
      ++at;
      // Painted out as another symbol's, unless as a chord of grace heads.
      const bool painted = now < kGraceHeadKeptShare * before && !MeetsAny(made, n.head);
      keep = keep && !painted && !MeetsAny(taken, n.head) && !MeetsAny(taken, n.stem);
    }
    if (!keep) continue;
    for (std::size_t k : held) replaced[k] = true;
    out.push_back(std::move(g));
  }
  for (std::size_t k = known.size(); k-- > 0;)
    if (replaced[k]) known.erase(known.begin() + static_cast<std::ptrdiff_t>(k));
  return out;
}

void RecReleaseGraceClaims(StaveRecord& r, const std::vector<RecGraceGroup>& groups) {
  for (std::uint32_t i = 0; i < r.stemCount && i < static_cast<std::uint32_t>(kStemSlots); ++i) {
    StemSlot& s = r.stems[i];
    for (const RecGraceGroup& g : groups)
      for (const RecGraceNote& n : g.notes) {
        if (s.heads.count > 0 && (RecRectsMeet(s.box, n.stem) || RecRectsMeet(s.heads.notesRect, n.head))) {
          s.heads.count = 0;
          s.headCount = 0;
        }
        for (int k = 0; k < std::min(s.heads.count, kNoteRecords); ++k) {
          NoteRecord& note = s.heads.notes[static_cast<std::size_t>(k)];
          if (note.accidentalCode > 0 &&
              (RecRectsMeet(note.accidental, n.head) || RecRectsMeet(note.accidental, n.stem)))
            note.accidentalCode = -1;
        }
        // A grace note's small accidental, found only now, breaks into
        // pieces the size of a dot right of the chord before it.
        if (s.dotCount > 0 && n.accidental > kAccNone) RecRemoveDotsInRect(s, n.accidentalBox);
      }
  }
}

}  // namespace qv::rec
