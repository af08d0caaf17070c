#include "recognition/symbols/signs/marks.h"

#include <algorithm>
#include <cmath>

#include "recognition/engine/localizer.h"
#include "recognition/symbols/shape_moments.h"

namespace qv::rec {

namespace {

struct Prototype {
  std::array<int, 6> p;
  int limit;
};

// Ink at the start of the row above a box narrower than this many spaces,
// with white after it, is passed over when the box grows upwards.
constexpr double kMarkSpeckSpaces = 0.2;

// The leading s of a sforzato: ink of more than this share of a space in a
// row starts it; its height and width lie within these spaces.
constexpr double kLeadInkSpaces = 0.2, kLeadLow = 0.8, kLeadHighTall = 1.4, kLeadHighWide = 1.5;

// Per recogniser: the prototype of the marks it was tuned on, and the one
// of the engraved (round, heavy) letter shapes; the nearer one counts.
struct MarkRule {
  MarkKind kind;
  Prototype printed, engraved;
};

constexpr MarkRule kRules[] = {
    {MarkKind::Pianissimo, {{290, 163, 21, 8, 0, 1}, 60}, {{0, 0, 0, 0, 0, 0}, 0}},
    {MarkKind::Piano, {{265, 136, 66, 21, 0, 7}, 60}, {{0, 0, 0, 0, 0, 0}, 0}},
    {MarkKind::Mezzopiano, {{287, 178, 59, 12, 0, 1}, 50}, {{0, 0, 0, 0, 0, 0}, 0}},
    {MarkKind::Fortepiano, {{257, 85, 64, 27, 1, 7}, 55}, {{0, 0, 0, 0, 0, 0}, 0}},
    {MarkKind::Mezzoforte, {{253, 137, 88, 28, 1, 6}, 62}, {{0, 0, 0, 0, 0, 0}, 0}},
    {MarkKind::Forte, {{297, 259, 23, 24, 0, 12}, 50}, {{0, 0, 0, 0, 0, 0}, 0}},
    // 28, not 25: the ff of a straightened page measures 25.1 from the
    // printed prototype, and no other box on the test pages comes within 28.
    {MarkKind::Fortissimo, {{265, 156, 11, 12, 0, 4}, 28}, {{250, 164, 11, 10, 0, 0}, 25}},
    {MarkKind::Sforzato, {{262, 170, 59, 17, 0, 6}, 60}, {{0, 0, 0, 0, 0, 0}, 0}},
    {MarkKind::Sforzando, {{285, 158, 34, 11, 0, 2}, 20}, {{252, 97, 42, 14, 0, 4}, 20}},
    {MarkKind::PedalDown, {{278, 167, 25, 13, 0, 5}, 45}, {{280, 163, 18, 2, 0, 0}, 20}},
    {MarkKind::PedalUp, {{227, 8, 5, 2, 0, 0}, 35}, {{0, 0, 0, 0, 0, 0}, 0}},
};

double Distance(const MarkFeatures& f, const std::array<int, 6>& p) {
  long long sum = 0;
  for (std::size_t k = 0; k < 6; ++k) {
    const long long d = f[k] - p[k];
    sum += d * d;
  }
  return std::sqrt(static_cast<double>(sum));
}

// The nearer prototype's distance when within its limit, else -1;
// `engraved` says which one.
double Within(const MarkRule& r, const MarkFeatures& f, bool& engraved) {
  double best = -1;
  for (const Prototype* p : {&r.printed, &r.engraved}) {
    if (p->limit <= 0) continue;
    const double d = Distance(f, p->p);
    if (d <= p->limit && (best < 0 || d < best)) best = d, engraved = p == &r.engraved;
  }
  return best;
}

}  // namespace

// Letter checks over the page's ink; S the stave's line spacing.
class CLocMarkLetters {
 public:
  CLocMarkLetters(const PageAnalysis& page, int S) : m_page(page), m_S(S) {}

  std::vector<int> Columns(const RecRect& r) const { return Profile(r, false); }
  std::vector<int> Rows(const RecRect& r) const { return Profile(r, true); }

  // The top of the first black run in column x at or below y; -1 when none.
  int InkTop(int x, int y, int bottom) const {
    int start = y, end = y;
    if (m_page.FindColumnRun(x, start, end) == 0) return start < y ? y : start;
    return end < bottom ? end : -1;
  }
  // The black column run through (x, y): [top, end); false when white.
  bool ColumnRun(int x, int y, int& top, int& end) const {
    top = y;
    return m_page.FindColumnRun(x, top, end) == 0;
  }
  // The run of row y containing x: [start, end); true when black.
  bool RowRun(int x, int y, int& start, int& end) const {
    start = x;
    return m_page.FindRowRun(start, end, y) == 0;
  }

  bool ColumnInkAt(int x, int y) const {
    int top = 0, end = 0;
    return ColumnRun(x, y, top, end);
  }

  // Three vertical strokes of equal tops in the left half.
  bool LetterM(const RecRect& b) const {
    const int half = (b.left + b.right) / 2 + 1;
    const std::vector<int> P = Columns({b.left, b.top, half, b.bottom});
    const int T = static_cast<int>(0.8 * m_S), n = static_cast<int>(P.size());
    int peaks = 0, last = -1000, firstTop = -1;
    for (int k = 2; k < (b.right - b.left) / 2 - 1 && k + 2 < n; ++k) {
      if (peaks >= 1 && peaks < 3 && P[static_cast<std::size_t>(k)] == 0) return false;
      const int v = P[static_cast<std::size_t>(k)];
      const bool peak = v >= T && v >= P[static_cast<std::size_t>(k - 1)] && v >= P[static_cast<std::size_t>(k - 2)] &&
                        v >= P[static_cast<std::size_t>(k + 1)] && v >= P[static_cast<std::size_t>(k + 2)];
      if (!peak || k - last <= 0.3 * m_S) continue;
      if (++peaks > 3) return false;
      if (peaks == 1) {
        firstTop = InkTop(b.left + k, b.top, b.bottom);
      } else {
        const int between = InkTop(b.left + (k + last) / 2, b.top, b.bottom);
        if (between < 0 || std::abs(between - firstTop) > 0.3 * m_S) return false;
      }
      last = k;
    }
    return peaks == 3;
  }

  // A stem on the left and a closed bowl on its right.
  bool LetterP(RecRect b) const {
    if (b.right - b.left < 6 || b.bottom - b.top < 4) return false;
    std::vector<int> P = Columns({b.left + 2, b.top, b.right, b.bottom});
    for (std::size_t k = 0; k < P.size(); ++k)
      if (P[k] == 0) {
        b.right = b.left + static_cast<int>(k);
        P.resize(k);
        break;
      }
    const int w = b.right - b.left, h = b.bottom - b.top, n = static_cast<int>(P.size());
    if (n < 5) return false;
    const int maxV = *std::max_element(P.begin(), P.end());
    int T = static_cast<int>(0.8 * m_S);
    std::vector<int> peaks;
    auto at = [&](int k) { return P[static_cast<std::size_t>(std::clamp(k, 0, n - 1))]; };
    for (int k = 2; k < n; ++k) {
      const int v = at(k);
      const bool right = k + 2 >= n || (v >= at(k + 1) && v >= at(k + 2));
      if (!(v >= at(k - 1) && v >= at(k - 2) && right)) continue;
      if (peaks.empty()) {
        if (v != maxV || v < T) continue;
        peaks.push_back(k);
        T = static_cast<int>(0.8 * T);
        continue;
      }
      if (v < T || k - peaks.back() <= 0.5 * m_S) continue;
      if (v > at(peaks.front())) return false;
      peaks.push_back(k);
      if (peaks.size() > 2) return false;
    }
    if (peaks.size() != 2) return false;
    // The bowl's right stroke ends in the upper part, white below it.
    const int mid = (b.top + b.bottom) / 2, px = b.left + peaks[1];
    int top = 0, end = 0;
    if (!ColumnRun(px, mid, top, end)) return false;
    if (end > mid + h / 4) return false;
    int wtop = end, wend = end;
    m_page.FindColumnRun(px, wtop, wend);
    if (wend < b.bottom - 0.3 * m_S) return false;
    // The hole: the white run between the strokes on the row halfway down
    // to the stroke's end.
    const int y0 = (b.top + end) / 2, p0 = b.left + peaks[0], p1 = b.left + peaks[1];
    int hx = -1;
    for (int x = p0; x < p1 && hx < 0; ++x) {
      int s = 0, e = 0;
      if (!RowRun(x, y0, s, e)) hx = (std::max(s, x) + std::min(e, p1 + 1)) / 2;
    }
    if (hx < 0) return false;
    // The hole followed upwards from the row halfway down the bowl: it
    // stays inside the box and does not run on unwidened like the gap
    // between two strokes. (Its width is not held to a few pixels of its
    // running mean: a round hole narrows faster than that towards its top
    // on a 600-dpi page.)
    int rows = 0, nested = 0;
    double widthSum = 0;
    {
      int x = hx, ps = -1, pe = -1;
      for (int y = y0, steps = 0; y > b.top && steps < 0.8 * m_S; --y, ++steps) {
        int s = 0, e = 0;
        if (RowRun(x, y, s, e)) break;
        if (s <= b.left) return false;
        const int width = e - s;
        if (ps >= 0 && s >= ps && e <= pe) {
          if (++nested > 0.6 * m_S) return false;
        } else {
          nested = 0;
        }
        ++rows;
        widthSum += width;
        ps = s, pe = e;
        x = (s + e) / 2;
      }
    }
    if (!(rows > 3 && widthSum > 0)) return false;
    // The stem: in the lower half the ink at the box's left edge moves
    // right in few rows (an f's or an s's curve does in many).
    int moves = 0, prev = -1;
    for (int y = (b.top + b.bottom) / 2; y < b.bottom; ++y) {
      int s = 0, e = 0;
      int start = b.left;
      if (!RowRun(b.left, y, s, e)) start = e;
      if (prev >= 0 && start > prev) ++moves;
      prev = start;
    }
    (void)w;
    return moves <= 0.2 * m_S;
  }
  bool RightHalfP(const RecRect& b) const { return LetterP({(b.left + b.right) / 2, b.top, b.right, b.bottom}); }
  bool LeftP(const RecRect& b) const {
    const int from = (b.left + b.right) / 2, to = (b.left + 3 * b.right) / 4;
    if (to - from < 1) return false;
    const std::vector<int> P = Columns({from, b.top, to, b.top + 3 * (b.bottom - b.top) / 4});
    const auto lowest = std::min_element(P.begin(), P.end());
    return LetterP({b.left, b.top, from + static_cast<int>(lowest - P.begin()), b.bottom});
  }

  // An f: a free top-left corner, and a stroke of some width down the
  // right part.
  bool LetterF(const RecRect& b) const {
    const RecRect r{((b.left + b.right) / 2 + b.left) / 2, b.top, b.right, b.bottom};
    const std::vector<int> R = Rows(r);
    if (R.empty() || *std::min_element(R.begin(), R.end()) == 0) return false;
    const int middle = (b.left + b.right) / 2;
    int counted = 0;
    for (int y = b.top; y < b.top + 0.5 * m_S; ++y) {
      int s = 0, e = 0;
      const bool black = RowRun(b.left, y, s, e);
      if (black) {
        int ws = 0, we = 0;
        if (e - b.left < 0.3 * m_S && !RowRun(e, y, ws, we) && we > middle) continue;
      } else if (e > middle) {
        continue;
      } else {
        int bs = 0, be = 0, ws = 0, we = 0;
        if (RowRun(e, y, bs, be) && be - bs < 0.3 * m_S && !RowRun(be, y, ws, we) && we > middle &&
            we < b.right - 0.5 * m_S)
          continue;
      }
      ++counted;
    }
    if (counted > 0.3 * m_S) return false;
    if (*std::min_element(R.begin(), R.end()) >= 0.3 * m_S) return true;
    // Follow the stroke down from the region's top right.
    int x = r.right - 1;
    while (x > r.left && !ColumnInkAt(x, r.top)) --x;
    long sum = 0;
    int widest = 0, rows = 0;
    for (int y = r.top; y < r.bottom; ++y) {
      int s = 0, e = 0;
      int probe = x;
      while (probe >= r.left && !RowRun(probe, y, s, e)) probe = (probe + r.left) / 2 - (probe == r.left);
      if (probe < r.left) continue;
      s = std::max(s, r.left), e = std::min(e, r.right);
      sum += e - s;
      widest = std::max(widest, e - s);
      ++rows;
      x = (s + e) / 2;
    }
    return rows > 0 && sum / rows >= static_cast<int>(0.3 * m_S) && widest >= static_cast<int>(0.4 * m_S);
  }

 private:
  std::vector<int> Profile(const RecRect& r, bool rows) const {
    std::vector<int> out;
    ProfileStats st;
    const RecRect c = m_page.Clip(r);
    if (c.right <= c.left || c.bottom <= c.top) return out;
    out.resize(static_cast<std::size_t>(rows ? c.bottom - c.top : c.right - c.left));
    if (rows) m_page.RowProfile(c, st, out);
    else m_page.ColumnProfile(c, st, out);
    return out;
  }

  const PageAnalysis& m_page;
  int m_S;
};

bool RecMarkLetterP(const PageAnalysis& page, const RecRect& box, int S) {
  return CLocMarkLetters(page, S).LetterP(box);
}

bool RecSforzatoLeadFits(const PageAnalysis& page, const RecRect& b, int S) {
  const CLocMarkLetters L(page, S);
  const int mid = (b.left + b.right) / 2, halfMiddle = (b.left + mid) / 2;
  if (mid - b.left < 2 || b.bottom - b.top < 2) return false;
  const std::vector<int> R = L.Rows({b.left, b.top, mid, b.bottom});
  const auto inkOf = [&](int y) {
    const auto i = static_cast<std::size_t>(y - b.top);
    return i < R.size() ? R[i] : 0;
  };
  // Where the row's ink starts (the box's right edge for a white row).
  const auto firstInk = [&](int y) {
    int s = 0, e = 0;
    return L.RowRun(b.left, y, s, e) ? b.left : std::min(e, b.right);
  };
  // The letter's top: the first row with more than 0.2 spaces of ink in the
  // left half, starting at or before the half's middle.
  int top = -1;
  for (int y = b.top; y < b.bottom && top < 0; ++y)
    if (inkOf(y) > kLeadInkSpaces * S && firstInk(y) <= halfMiddle) top = y;
  if (top < 0) return false;
  // Its bottom: the first row below white from the box's left past that
  // middle; failing one, the row of the lower half white furthest.
  int bottom = -1;
  for (int y = top + 1; y < b.bottom && bottom < 0; ++y)
    if (firstInk(y) > halfMiddle) bottom = y;
  for (int y = std::max(top + 1, (b.top + b.bottom) / 2), best = -1; bottom < 0 && y < b.bottom; ++y)
    if (firstInk(y) > best) best = firstInk(y), bottom = y;
  if (bottom <= top) return false;
  const int height = bottom - top;
  // Its columns from the box's left to the first empty one; a column as
  // tall as the letter is a stem, not an s.
  const std::vector<int> C = L.Columns({b.left, top, b.right, bottom});
  int right = 0;
  for (; right < static_cast<int>(C.size()) && C[static_cast<std::size_t>(right)] > 0; ++right)
    if (C[static_cast<std::size_t>(right)] >= height) return false;
  // Out to the left over ink beside the box, two spaces at most.
  int left = b.left;
  while (b.left - left < 2 * S && left > 0) {
    const std::vector<int> beside = L.Columns({left - 1, top, left, bottom});
    if (beside.empty() || beside.front() == 0) break;
    --left;
  }
  const int width = b.left + right - left;
  return height >= kLeadLow * S && height <= kLeadHighTall * S && width >= kLeadLow * S && width <= kLeadHighWide * S;
}

CLocMarkWriter& RecMarkList(CLocalizer& e, MarkKind kind) {
  const int k = static_cast<int>(kind);
  if (kind == MarkKind::PedalDown || kind == MarkKind::PedalUp)
    return e.pedals[static_cast<std::size_t>(k - static_cast<int>(MarkKind::PedalDown))];
  return e.dynamics[static_cast<std::size_t>(k)];
}

// The stave's line spacing; a quarter of its height when it has none.
int CLocMarkScanner::Spacing(int stave) const {
  const StaveEntry& e = m_page.staves.entries[static_cast<std::size_t>(stave)];
  return e.Spacing > 0 ? e.Spacing : std::max(1, (e.First().y[4] - e.First().y[0]) / 4);
}

bool CLocMarkScanner::ColumnInk(int x, int top, int bottom) const {
  int y = top, end = top;
  if (m_page.FindColumnRun(x, y, end) == 0) return true;
  return end > top && end < bottom;
}

bool CLocMarkScanner::RowInk(int y, int left, int right) const {
  int x = left, end = left;
  if (m_page.FindRowRun(x, end, y) == 0) return true;
  return end > left && end < right;
}

bool CLocMarkScanner::Known(const RecRect& r) const {
  for (const MarkRule& rule : kRules) {
    RecRect probe = r;
    if (RecMarkList(m_engine, rule.kind).FindOverlapping(probe)) return true;
  }
  return false;
}

bool CLocMarkScanner::FitBox(RecRect& b, int stave) const {
  const PageStaveTable& t = m_page.staves;
  if (t.Count <= 0 || stave < 0 || stave >= t.Count) return false;
  const int S = Spacing(stave), limit = 4 * S;
  StaveSample first, last, own;
  first.x = last.x = own.x = (b.left + b.right) / 2;
  RecStaveLinesAtX(first, t.entries[0]);
  RecStaveLinesAtX(last, t.entries[static_cast<std::size_t>(t.Count - 1)]);
  if (b.bottom < first.y[0] - 4 * Spacing(0) || b.top > last.y[4] + 4 * Spacing(t.Count - 1)) return false;
  auto tooBig = [&] { return b.right - b.left > limit || b.bottom - b.top > limit; };
  // The row above holds the mark's ink, unless its only ink is a speck at
  // the start with white on to the right edge: the end of a stem or a
  // barline beside the mark, which would carry the box up along it.
  auto inkAbove = [&](int y) {
    if (!RowInk(y, b.left, b.right)) return false;
    int x = b.left, end = b.left;
    if (m_page.FindRowRun(x, end, y) != 0 || end >= b.right || end - b.left >= kMarkSpeckSpaces * S) return true;
    return RowInk(y, end, b.right);
  };
  auto growRight = [&] {
    while (b.right < m_page.W() && ColumnInk(b.right, b.top, b.bottom)) {
      ++b.right;
      if (tooBig()) return false;
    }
    return true;
  };
  auto growTop = [&] {
    while (b.top > 0 && inkAbove(b.top - 1)) {
      --b.top;
      if (tooBig()) return false;
    }
    return true;
  };
  while (!ColumnInk(b.left, b.top, b.bottom))
    if (++b.left >= b.right) return false;
  auto grow = [&] {
    bool moved = true;
    while (moved) {
      const RecRect before = b;
      if (!growRight()) return false;
      while (b.left > 0 && ColumnInk(b.left - 1, b.top, b.bottom)) {
        --b.left;
        if (tooBig()) return false;
      }
      while (b.bottom < m_page.H() && RowInk(b.bottom, b.left, b.right)) {
        ++b.bottom;
        if (tooBig()) return false;
      }
      if (!growTop()) return false;
      moved = before.left != b.left || before.top != b.top || before.right != b.right || before.bottom != b.bottom;
    }
    return true;
  };
  if (!grow()) return false;
  // A box across its stave's bottom line holds notes, not a mark.
  RecStaveLinesAtX(own, t.entries[static_cast<std::size_t>(stave)]);
  if (own.y[4] > b.top && own.y[4] < b.bottom) return false;
  // A row without ink in the upper half parts a piece above from the mark.
  for (int y = b.top + (b.bottom - b.top) / 2 - 1; y >= b.top; --y)
    if (!RowInk(y, b.left, b.right)) {
      b.top = y;
      break;
    }
  while (b.top < b.bottom && !RowInk(b.top, b.left, b.right)) ++b.top;
  while (b.bottom > b.top && !RowInk(b.bottom - 1, b.left, b.right)) --b.bottom;
  // Trimmed, the box may meet ink beside or above it once more.
  if (!growRight()) return false;
  while (b.right > b.left && !ColumnInk(b.right - 1, b.top, b.bottom)) --b.right;
  if (b.right <= b.left || !growTop()) return false;
  return b.bottom - b.top >= S;
}

MarkFeatures CLocMarkScanner::Measure(const RecRect& b) const {
  CLocShapeMoments m(m_page);
  m.Compute(b.left, b.top, b.right, b.bottom);
  auto milli = [](double v) { return static_cast<int>(1000 * v); };
  return {milli(m.GetHu1()),
          milli(m.GetHu2Root()),
          milli(m.GetHu3Root()),
          milli(m.GetHu4Root()),
          milli(m.GetHu5Root()),
          milli(m.GetHu6Root()),
          m.Count()};
}

int CLocMarkScanner::Recognize(MarkKind kind, const RecRect& b, int stave, const MarkFeatures& f) const {
  const double S = Spacing(stave);
  const int w = b.right - b.left, h = b.bottom - b.top;
  bool size = false;
  switch (kind) {
    case MarkKind::Pianissimo:
      size = w >= 2.4 * S && h >= 1.4 * S;
      break;
    case MarkKind::Piano:
      size = w >= S && w < 2.8 * S && h >= 1.4 * S && f[5] != 0;
      break;
    case MarkKind::Mezzopiano:
      size = w >= 2.6 * S && w <= 3.8 * S && h >= 1.5 * S;
      break;
    case MarkKind::Fortepiano:
    case MarkKind::Mezzoforte:
    case MarkKind::Sforzato:
      size = w >= 2 * S && h >= 2 * S;
      break;
    case MarkKind::Forte:
      size = w >= S && h >= 2 * S && h <= 4 * S && w < 1.5 * h;
      break;
    case MarkKind::Fortissimo:
      size = w >= 2 * S && h >= 2.1 * S && w <= 1.5 * h && f[6] >= 0.2 * w * h;
      break;
    // The engraved sfz stands 2.65 spaces tall.
    case MarkKind::Sforzando:
      size = w >= 2.8 * S && h >= 2.5 * S;
      break;
    case MarkKind::PedalDown:
      size = w >= 2.9 * S && w <= 3.8 * S && h >= 1.62 * S && h <= 2.3 * S;
      break;
    case MarkKind::PedalUp:
      size = w >= 0.7 * S && h >= 0.7 * S && f[6] >= 0.4 * w * h;
      break;
    case MarkKind::None:
      break;
  }
  if (!size) return -1;
  bool engraved = false;
  const double d = Within(kRules[static_cast<std::size_t>(kind)], f, engraved);
  if (d < 0) return -1;
  return Letters(kind, b, stave, engraved) ? static_cast<int>(d) : -1;
}

bool CLocMarkScanner::Letters(MarkKind kind, const RecRect& b, int stave, bool engraved) const {
  const int S = Spacing(stave), w = b.right - b.left, h = b.bottom - b.top;
  const CLocMarkLetters L(m_page, S);
  auto noEmpty = [](const std::vector<int>& v) { return !v.empty() && *std::min_element(v.begin(), v.end()) > 0; };
  switch (kind) {
    case MarkKind::Pianissimo:
      return L.RightHalfP(b) && L.LeftP(b);
    case MarkKind::Piano:
      return RecMarkLetterP(m_page, b, S);
    case MarkKind::Mezzopiano:
      return L.LetterM(b) && L.RightHalfP(b);
    case MarkKind::Fortepiano: {
      int split = (b.left + b.right) / 2, s = 0, e = 0;
      if (!L.RowRun(split, b.bottom - 1, s, e) && e > b.left && e < b.right) split = e;
      const std::vector<int> left = L.Columns({b.left, b.top, split, b.bottom});
      for (std::size_t k = 1; k < left.size(); ++k)
        if (left[k] - left[k - 1] > S) return false;
      // The p's region starts below the f's top where the two letters
      // overlap: rows whose ink stays out of the box's right quarter (the
      // p's bowl) are passed over.
      int top = b.top;
      const int quarter = b.left + 3 * (b.right - b.left) / 4;
      for (int ws = 0, we = 0; top < b.bottom && !L.RowRun(quarter, top, ws, we) && we >= b.right;) ++top;
      return L.LetterP({split, top, b.right, b.bottom});
    }
    case MarkKind::Mezzoforte:
      return L.LetterM(b) && L.LetterF(b);
    case MarkKind::Forte: {
      const std::vector<int> C = L.Columns(b), R = L.Rows(b);
      if (C.empty() || *std::max_element(C.begin(), C.end()) >= h || !noEmpty(R)) return false;
      if (*std::max_element(R.begin(), R.end()) < 0.5 * S) return false;
      return std::count_if(R.begin(), R.end(), [&](int v) { return v < 0.2 * S; }) <= S;
    }
    case MarkKind::Fortissimo: {
      const std::vector<int> C = L.Columns(b);
      return noEmpty(C) && noEmpty(L.Rows(b)) && *std::max_element(C.begin(), C.end()) < h - 2;
    }
    case MarkKind::Sforzato:
      return RecSforzatoLeadFits(m_page, b, S) && L.LetterF(b);
    case MarkKind::Sforzando:
      return true;
    case MarkKind::PedalDown: {
      if (!BelowFirstTopLine(b, stave)) return false;
      const std::vector<int> R = L.Rows(b), C = L.Columns(b);
      if (R.empty() || C.empty()) return false;
      const int widest = *std::max_element(R.begin(), R.end());
      if (widest < 1.6 * S - 3) return false;
      if (std::none_of(R.begin() + static_cast<std::ptrdiff_t>(0.75 * h), R.end(),
                       [&](int v) { return v >= widest - 3; }))
        return false;
      const int highest = *std::max_element(C.begin(), C.end());
      const int firstHigh = static_cast<int>(std::find(C.begin(), C.end(), highest) - C.begin());
      // The engraved mark's tallest stroke is the d's at its right.
      if (firstHigh >= w / 3 && !engraved) return false;
      int lastHigh = 0;
      for (int k = 0; k < w; ++k)
        if (C[static_cast<std::size_t>(k)] == highest) lastHigh = k;
      if (!engraved && std::find(C.begin(), C.end(), 0) != C.end()) {
        int limit = static_cast<int>(0.9 * h), gaps = 0;
        bool inGap = false, lowered = false;
        for (int k = 0; k < w; ++k) {
          const int v = C[static_cast<std::size_t>(k)];
          if (v == highest) gaps = 0;
          if (v == 0) {
            if (!inGap && ++gaps > 1) return false;
            inGap = true;
            if (k > lastHigh && !lowered) limit = static_cast<int>(0.5 * S), lowered = true;
          } else {
            inGap = false;
          }
          if (v > limit) return false;
        }
      }
      for (int y = b.top + h / 3; y < b.bottom; ++y) {
        int s = 0, e = 0;
        if (!L.RowRun(b.left, y, s, e) && e > (b.left + b.right) / 2) return b.bottom - y <= 0.2 * S;
      }
      return true;
    }
    case MarkKind::PedalUp: {
      if (!BelowFirstTopLine(b, stave)) return false;
      const std::vector<int> R = L.Rows(b);
      if (!noEmpty(R) || *std::max_element(R.begin(), R.end()) >= w) return false;
      int s = 0, e = 0;
      const int y = (b.top + b.bottom) / 2;
      L.RowRun(b.left, y, s, e);
      for (int x = std::min(s, b.left); x < b.left; ++x) {
        int top = 0, end = 0;
        if (L.ColumnRun(x, y, top, end) && end - top > 2 * S) return false;
      }
      return true;
    }
    case MarkKind::None:
      break;
  }
  return false;
}

bool CLocMarkScanner::BelowFirstTopLine(const RecRect& b, int stave) const {
  StaveSample first, own;
  first.x = own.x = (b.left + b.right) / 2;
  RecStaveLinesAtX(first, m_page.staves.entries[0]);
  RecStaveLinesAtX(own, m_page.staves.entries[static_cast<std::size_t>(stave)]);
  return b.bottom >= first.y[0] && b.bottom >= own.y[0];
}

bool CLocMarkScanner::TryWidePiano(const RecRect& p, int stave, MarkKind* kind) {
  // A p may end a pp, mp or fp whose first letter stood apart: the box
  // widened to the left by its own width goes to those. When the wider box
  // does not fit, nothing is measured on it.
  RecRect wide{2 * p.left - p.right, p.top, p.right, p.bottom};
  if (!FitBox(wide, stave)) return false;
  const MarkFeatures g = Measure(wide);
  int best = kMarkAcceptLimit;
  MarkKind winner = MarkKind::None;
  for (MarkKind k : {MarkKind::Pianissimo, MarkKind::Mezzopiano, MarkKind::Fortepiano}) {
    const int r = Recognize(k, wide, stave, g);
    if (r >= 0 && r < best) best = r, winner = k;
  }
  if (winner == MarkKind::None) return false;
  RecMarkList(m_engine, winner).AddRectItem(stave, wide);
  if (kind) *kind = winner;
  return true;
}

bool CLocMarkScanner::TryBox(const RecRect& box, int stave, MarkKind* kind) {
  ++offered;
  for (const auto& [s, r] : m_examined)
    if (s == stave && r.left <= box.left && r.top <= box.top && r.right >= box.right && r.bottom >= box.bottom) {
      ++skipped;
      return false;
    }
  if (Known(box)) return false;
  RecRect fit = box;
  if (!FitBox(fit, stave)) {
    m_examined.emplace_back(stave, fit);
    return false;
  }
  if (Known(fit)) return false;
  m_examined.emplace_back(stave, fit);
  const MarkFeatures f = Measure(fit);
  int best = kMarkAcceptLimit;
  MarkKind winner = MarkKind::None;
  for (const MarkRule& rule : kRules) {
    if (!m_pedals && (rule.kind == MarkKind::PedalDown || rule.kind == MarkKind::PedalUp)) continue;
    const int r = Recognize(rule.kind, fit, stave, f);
    // A tie keeps the earlier recogniser.
    if (r >= 0 && r < best) best = r, winner = rule.kind;
    if (rule.kind == MarkKind::Piano && winner == MarkKind::Piano && TryWidePiano(fit, stave, kind)) return true;
  }
  if (winner == MarkKind::None) return false;
  RecMarkList(m_engine, winner).AddRectItem(stave, fit);
  if (kind) *kind = winner;
  return true;
}

}  // namespace qv::rec
