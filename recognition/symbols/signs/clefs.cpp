#include "recognition/symbols/signs/clefs.h"

#include <algorithm>
#include <array>
#include <cstdlib>

#include "recognition/layout/stave_table.h"
#include "recognition/layout/wavy_stroke.h"
#include "recognition/symbols/signs/clef_shapes.h"
#include "recognition/symbols/signs/profiles.h"
#include "recognition/symbols/signs/start_clefs.h"

namespace qv::rec {

int RecGrowProfileRun(const std::vector<int>& profile, int t, int& start, int& end, int& peak) {
  const int n = static_cast<int>(profile.size());
  if (start < 0 || start >= n || profile[static_cast<std::size_t>(start)] <= t) return -1;
  auto at = [&](int i) { return profile[static_cast<std::size_t>(i)]; };
  int best = at(start);
  peak = start;
  int left = start;
  while (left - 1 >= 0 && at(left - 1) > t) {
    --left;
    if (at(left) > best) best = at(left), peak = left;
  }
  end = start;
  int dips = 0;
  for (int i = start + 1; i < n; ++i) {
    const int v = at(i);
    if (v * 6 <= 5 * t) break;
    if (v <= t) {
      if (dips > t / 4) break;
      ++dips;
    } else {
      dips /= 4;
    }
    end = i;
    if (v > best) best = v, peak = i;
  }
  start = left;
  return best;
}

int RecDecideStartClef(const StartClefTests& r, RecRect& box) {
  if (r.treble.score <= kStartTrebleScore && r.bass.score <= kStartBassScore && r.c.score <= kStartCScore) return 0;
  if (r.treble.score > kStartTrebleScore && r.treble.score >= r.bass.score && r.treble.score >= r.c.score) {
    box = r.treble.box;
    return clef::kTreble;
  }
  if (r.bass.score > kStartBassScore && r.bass.score >= r.c.score) {
    box = r.bass.box;
    return clef::kBass;
  }
  if (r.c.score > kStartCScore) {
    box = r.c.box;
    return r.c.code;
  }
  return 0;
}

int RecCClefCode(const RecRect& lines, const RecRect& shape) {
  const int dTop = shape.top - lines.top, dBottom = lines.bottom - shape.bottom;
  const int h = lines.bottom - lines.top;
  if (std::abs(dTop - dBottom) < (h + 2) / 4) return clef::kAlto;
  return dTop < dBottom ? clef::kTenor : clef::kMezzo;
}

void RecHoldClef(std::optional<ClefFound>& held, const ClefFound& found, std::vector<ClefFound>& out) {
  if (!held) {
    held = found;
    return;
  }
  const bool overlap = held->box.left < found.box.right && found.box.left < held->box.right;
  if (!overlap) {
    out.push_back(*held);
    held = found;
  } else if (found.score > held->score) {
    held = found;
  }
}

namespace {

enum class Mode { kStart, kInside };

// A search window over one stave: its rectangle, the line rows at both
// ends and the staff-line ink of a column with no sign in it, which the
// profiles leave out.
struct Window {
  const PageAnalysis& page;
  const StaveEntry& stave;
  RecRect r{};
  int base = 0;
  Mode mode = Mode::kStart;
  // The columns of the barline that ends an inside window; none at -1.
  int barLeft = -1, barRight = -1;

  int Height() const { return r.bottom - r.top; }
  std::vector<int> Profile(const RecRect& part) const {
    SignProfile p = RecColumnsOf(page, part);
    for (int& v : p.v) v = std::max(v - base, 0);
    return p.v;
  }
  // The candidate between columns first and last of the window, its top
  // and bottom on the stave lines there.
  RecRect Candidate(int first, int last) const {
    RecRect c{r.left + first, r.top, r.left + last + 1, r.bottom};
    if (mode == Mode::kInside) {
      StaveSample at;
      at.x = c.left;
      RecStaveLinesAtX(at, stave);
      c.top = at.y[0];
      c.bottom = at.y[4] + 1;
    }
    return c;
  }
};

// Staff-line ink per column of a stave: the most frequent count over its
// length.
int LineInk(const PageAnalysis& page, const StaveEntry& e) {
  StaveSample first = e.First();
  const SignProfile p = RecColumnsOf(page, {e.StartX, first.y[0], e.EndX, first.y[4] + 1});
  return p.Mode();
}

struct Span {
  int first = 0, last = -1;
};

// Spans above t from left to right; for each, the span and its joins with
// the two spans before it, in that order.
template <class Score>
void WalkSpans(const std::vector<int>& profile, int t, int height, Score score) {
  std::optional<Span> newer, older;
  const int n = static_cast<int>(profile.size());
  for (int i = 0; i < n; ++i) {
    if (profile[static_cast<std::size_t>(i)] <= t) continue;
    int start = i, end = i, peak = i;
    if (RecGrowProfileRun(profile, t, start, end, peak) < 0) continue;
    const Span s{start, end};
    auto consider = [&](int first, int last) {
      const int w = last - first;
      if (w >= height / 4 && w <= height) score(first, last);
    };
    consider(s.first, s.last);
    for (const std::optional<Span>& before : {newer, older})
      if (before && s.last - before->first <= height && s.first - before->last <= height / 2)
        consider(before->first, s.last);
    older = newer;
    newer = s;
    i = end;
  }
}

// A clef change is drawn at two thirds of the size: so are its columns
// (at the start's threshold an engraved small treble clef has no span).
int Small(const Window& w, int t) { return w.mode == Mode::kInside ? 2 * t / 3 : t; }

// A small clef's thin ends stay under the thresholds: the span takes in
// the columns beside it with more ink than `empty`, up to `limit` columns
// each way.
void Widen(const std::vector<int>& profile, int empty, int limit, int& first, int& last) {
  const int n = static_cast<int>(profile.size());
  for (int k = 0; k < limit && first > 0 && profile[static_cast<std::size_t>(first - 1)] > empty; ++k) --first;
  for (int k = 0; k < limit && last + 1 < n && profile[static_cast<std::size_t>(last + 1)] > empty; ++k) ++last;
}

// What a test does with a scored candidate: at a start it keeps the best,
// inside it holds and records those above kInsideScore.
struct Sink {
  Mode mode;
  double inside = kInsideScore;
  ClefFound best;
  std::optional<ClefFound> held;
  std::vector<ClefFound> found;

  void Take(const ClefFound& c) {
    if (mode == Mode::kStart) {
      if (c.score > best.score) best = c;
    } else if (c.score > inside) {
      RecHoldClef(held, c, found);
    }
  }
  void Finish() {
    if (held) found.push_back(*held);
    held.reset();
  }
};

// How far, per stave height, a treble clef change reaches above the top
// line and below the bottom line at least. Drawn small its top stands
// 0.22-0.24 above the line at every size and resolution; a grace note's
// flag over a stemmed note, at a large staff size, rises 0.13-0.17.
constexpr double kReachAbove = 0.2;
constexpr double kReach = 0.125;

// The most ink, per width, in the second band of a treble clef change's
// shape: engraved small clefs hold 0.2-0.3 there, where the upper loop is
// thin strokes; a chord's heads (a sharp above, a stem below) fill it
// with 0.39 or more.
constexpr double kSmallTrebleSecondBand = 0.35;

// Other engravers draw a treble clef change smaller still: its top stands
// only 0.09-0.18 above the line (as a grace note's flag may) and its second
// band holds up to 0.40 (as a chord's may), but its shape is 2.6-2.8 times
// as high as it is wide, where a flag over a note or a rolled chord is at
// most 2.3 and a chord's stroke reaches 0.24 above the line; it still
// reaches 0.24 below the bottom line.
constexpr double kSlimReachAbove = 0.08, kSlimReachBelow = 0.2;
constexpr double kSlimShape = 2.45, kSlimSecondBand = 0.42;

// A fourth engraver's treble clef change fills its second band up to 0.47
// (a chord's may too), but its main stroke is followed over no more than
// 0.6 of its width before it bends into the lower loop, which it has; a
// chord's stem runs straight on for 0.86.
constexpr double kSlimFullSecondBand = 0.48, kSlimMainStroke = 0.6, kSlimLowerLoop = 1.0;
constexpr std::size_t kMainStrokeMeasure = 7, kLowerLoopMeasure = 8;

bool SlimSmallTreble(const std::vector<double>& m) {
  if (m.size() <= kLowerLoopMeasure || m[0] > -kSlimReachAbove || m[0] <= -kReachAbove ||
      m[0] + m[1] - 1.0 < kSlimReachBelow || m[2] < kSlimShape)
    return false;
  if (m[5] <= kSlimSecondBand) return true;
  return m[5] <= kSlimFullSecondBand && m[kMainStrokeMeasure] > 0 && m[kMainStrokeMeasure] <= kSlimMainStroke &&
         m[kLowerLoopMeasure] >= kSlimLowerLoop;
}

// Two more engravers draw it with its top at the top line or a little
// under it (0.04-0.11), 0.15-0.21 below the bottom line, 2.35-2.7 times
// as high as it is wide; the upper loop's strokes fill its first band with
// 0.28-0.37 and, crossing, its second with 0.48-0.55. Its score is low
// (0.67-0.82), so it passes above kCompactScore. A stem with its head
// in the top space fills those bands with 0.07-0.22, a grace note or a
// flagged stem rising past the top line stands above it.
constexpr double kCompactTopBelow = 0.12, kCompactReachBelow = 0.13;
constexpr double kCompactShapeLeast = 2.3, kCompactShapeMost = 2.75;
constexpr double kCompactFirstBand[2] = {0.25, 0.4}, kCompactSecondBand[2] = {0.45, 0.58};
constexpr double kCompactUpperStroke = 0.1, kCompactScore = 0.65;
constexpr std::size_t kFirstBandMeasure = 4, kSecondBandMeasure = 5, kUpperStrokeMeasure = 6;

bool CompactSmallTreble(const std::vector<double>& m) {
  const auto within = [](double v, const double(&range)[2]) { return v >= range[0] && v <= range[1]; };
  return m.size() > kUpperStrokeMeasure && m[0] >= 0 && m[0] <= kCompactTopBelow &&
         m[0] + m[1] - 1.0 >= kCompactReachBelow && m[2] >= kCompactShapeLeast && m[2] <= kCompactShapeMost &&
         within(m[kFirstBandMeasure], kCompactFirstBand) && within(m[kSecondBandMeasure], kCompactSecondBand) &&
         m[kUpperStrokeMeasure] >= kCompactUpperStroke;
}

// Even drawn small a treble clef's tail reaches half a space below the
// bottom line. A candidate that takes in the window's barline may reach
// there by the barline alone (it runs on to the stave below): a stem before
// it, with a beam or flag above the staff, then scores as a clef.
bool ReachesBelowBesideBar(const Window& w, const RecRect& c) {
  if (w.barLeft < 0 || c.right <= w.barLeft || c.left >= w.barRight) return true;
  StaveSample at;
  at.x = c.left;
  RecStaveLinesAtX(at, w.stave);
  const int spacing = std::max(w.stave.Spacing, 4);
  const int top = at.y[4] + spacing / 4, bottom = at.y[4] + spacing / 2 + 1;
  const auto ink = [&](int from, int to) {
    if (to <= from) return false;
    const SignProfile p = RecColumnsOf(w.page, w.page.Clip({from, top, to, bottom}));
    return std::any_of(p.v.begin(), p.v.end(), [](int v) { return v > 0; });
  };
  return ink(c.left, w.barLeft - 1) || ink(w.barRight + 1, c.right);
}

// The last stem of a beamed group, its head low in the staff, stands as
// tall as a clef change; its beam runs in from the left above the top line,
// where a clef's top is a thin tip standing alone.
bool BeamRunsIn(const Window& w, const RecRect& c) {
  StaveSample at;
  at.x = c.left;
  RecStaveLinesAtX(at, w.stave);
  const int spacing = std::max(w.stave.Spacing, 4);
  const int middle = (c.left + c.right) / 2;
  for (int y = at.y[0] - 2 * spacing; y < at.y[0] - spacing / 4; ++y) {
    for (int x = c.left; x < middle;) {
      int from = x, end = x;
      const bool ink = w.page.FindRowRun(from, end, y) == 0;
      if (ink && from <= c.left - spacing) return true;
      x = std::max(end, x + 1);
    }
  }
  return false;
}

void TrebleTest(const Window& w, Sink& sink) {
  const int height = w.Height();
  int t = (5 * height + 8) / 16 + (height < 30 ? 1 : 0);
  std::vector<RecRect> upper;
  const std::vector<int> whole = w.Profile(w.r);
  for (int pass = 0; pass < 2; ++pass) {
    std::vector<int> p;
    if (pass == 0) {
      p = w.Profile(w.r);
    } else {
      RecRect lower = w.r;
      lower.top += (5 * height + 4) / 8;
      p = w.Profile(lower);
      const int least = p.empty() ? 0 : *std::min_element(p.begin(), p.end());
      t = std::max({(t - 1) / 2 - 2, (height + 5) / 10 + 1, least + 1});
    }
    WalkSpans(p, Small(w, t), height, [&](int first, int last) {
      if (w.mode == Mode::kInside) {
        // Columns of no more ink than a twentieth of the stave are empty (a
        // turned page's lines leave that much beside the symbols).
        Widen(whole, (height + 10) / 20, height / 4, first, last);
        if (last - first > height) return;
      }
      const RecRect c = w.Candidate(first, last);
      if (pass == 1 && std::any_of(upper.begin(), upper.end(),
                                   [&](const RecRect& u) { return u.left < c.right && c.left < u.right; }))
        return;
      std::vector<double> m;
      double s = RecScoreTrebleClef(w.page, c, w.mode == Mode::kStart, &m);
      // Even drawn small a treble clef reaches out of the staff at both
      // ends; a stem with a head on the top line does not.
      if (w.mode == Mode::kInside && !CompactSmallTreble(m)) {
        if (!SlimSmallTreble(m)) {
          if (m.size() > 1 && (m[0] > -kReachAbove || m[0] + m[1] - 1.0 < kReach)) s = 0;
          if (m.size() > 5 && m[5] > kSmallTrebleSecondBand) s = 0;
        }
        if (s <= kInsideScore || !ReachesBelowBesideBar(w, c) || BeamRunsIn(w, c)) s = 0;
      }
      if (pass == 0 && w.mode == Mode::kInside && s > sink.inside && upper.size() < 40) upper.push_back(c);
      sink.Take({c, s, clef::kTreble});
    });
  }
}

// A bass clef's dot is about half a space across.
constexpr int kStaveHeightPerDot = 8;

void BassTest(const Window& w, Sink& sink) {
  const int height = w.Height();
  std::vector<int> p = w.Profile(w.r);
  // Smoothed twice, each column with its neighbours.
  for (int round = 0; round < 2; ++round)
    for (std::size_t i = 1; i + 1 < p.size(); ++i) p[i] = (p[i - 1] + 2 * p[i] + p[i + 1] + 2) / 4;
  // Segments of columns with ink beside the lines; the curve, its dots
  // and the stroke of its tail may part, so up to three segments close
  // together are also tried as one. Not cut where the profile's slope
  // turns: an engraved bass clef's columns rise and fall four times, and
  // such cuts part a clef change into more pieces than three joined;
  // joining four lets a tenor clef pass as a bass clef.
  const int t = (height + 8) / 16, gap = (height + 8) / 16;
  std::vector<Span> spans;
  const int n = static_cast<int>(p.size());
  // At a stave start the faint columns before the clef are passed over.
  int from = 0;
  if (w.mode == Mode::kStart)
    while (from < std::min(n, height / 3) && p[static_cast<std::size_t>(from)] <= (height + 2) / 4) ++from;
  for (int i = from; i < n; ++i) {
    if (p[static_cast<std::size_t>(i)] <= t) continue;
    int e = i;
    while (e + 1 < n && p[static_cast<std::size_t>(e + 1)] > t) ++e;
    spans.push_back({i, e});
    i = e;
  }
  for (std::size_t k = 0; k < spans.size(); ++k) {
    for (std::size_t j = k; j < spans.size() && j < k + 3; ++j) {
      if (j > k && spans[j].first - spans[j - 1].last > gap + 1) break;
      const int width = spans[j].last - spans[k].first;
      if (width < height / 4) continue;
      if (width > 2 * height) break;
      const RecRect c = w.Candidate(spans[k].first, spans[j].last);
      sink.Take({c, RecScoreBassClef(w.page, c, w.mode == Mode::kStart), clef::kBass});
      // A copy's thickened ink joins the dots to the curve: the columns
      // are tried again without the dots' width, the dots then beside it.
      const int dots = height / kStaveHeightPerDot;
      if (w.mode == Mode::kInside && width - dots >= height / 4) {
        const RecRect cut = w.Candidate(spans[k].first, spans[j].last - dots);
        sink.Take({cut, RecScoreBassClef(w.page, cut, false), clef::kBass});
      }
    }
  }
}

// The C clef's bar as a share of its shape's height (its measure's index):
// inside a stave only a full one lets a score below kInsideScore pass.
constexpr std::size_t kCBarMeasure = 3;
constexpr double kFullBar = 0.95;

void CTest(const Window& w, Sink& sink) {
  const int height = w.Height();
  RecRect middle = w.r;
  middle.top += (height + 2) / 4;
  middle.bottom -= (height + 2) / 4;
  const std::vector<int> p = w.Profile(middle);
  // The middle half's counts are half the window's.
  const int t = (5 * (middle.bottom - middle.top) + 8) / 16;
  WalkSpans(p, Small(w, t), height, [&](int first, int last) {
    const RecRect lines = w.Candidate(first, last);
    RecRect shape = lines;
    std::vector<double> m;
    double s = RecScoreCClef(w.page, shape, &m);
    const bool fullBar = m.size() > kCBarMeasure && m[kCBarMeasure] >= kFullBar;
    if (w.mode == Mode::kInside && !fullBar && s <= kInsideScore) s = 0;
    sink.Take({lines, s, RecCClefCode(lines, shape)});
  });
}

}  // namespace

StartClefTests RecTestStartClef(const PageAnalysis& page, int stave) {
  StartClefTests r;
  if (stave < 0 || stave >= page.staves.Count) return r;
  const StaveEntry& e = page.staves.entries[static_cast<std::size_t>(stave)];
  const int y1 = e.First().y[0], y5 = e.First().y[4], H = y5 - y1;
  if (H <= 0) return r;
  Window w{page, e,
           page.Clip({std::max(0, e.StartX - (H + 2) / 4), y1, std::min(e.StartX + 9 * H / 8, page.W() - 1), y5}),
           LineInk(page, e), Mode::kStart};
  if (w.r.right <= w.r.left) return r;
  // Past a barline or bracket standing apart from the clef.
  const std::vector<int> p = w.Profile(w.r);
  const int n = static_cast<int>(p.size()) - 1;
  // The walk ends inside the clef: once ink has run on for a quarter of
  // the stave height past the trim point, no white run can be a barline's.
  int trim = -1, whiteStart = -1, dark = 0;
  for (int i = 0; i < n && !(trim >= 0 && dark > H / 4); ++i) {
    const int v = p[static_cast<std::size_t>(i)];
    if (v > (H + 4) / 8 && trim < 0) trim = i, dark = 0;
    if (v < 2) {
      if (whiteStart < 0) whiteStart = i;
      else if (i - whiteStart >= (H + 8) / 16 || i < (H + 2) / 3) trim = -1;
    } else {
      whiteStart = -1;
      ++dark;
    }
  }
  if (trim > 0) w.r.left += trim;
  Sink treble{Mode::kStart}, bass{Mode::kStart}, c{Mode::kStart};
  TrebleTest(w, treble);
  BassTest(w, bass);
  CTest(w, c);
  r.treble = treble.best;
  r.bass = bass.best;
  r.c = c.best;
  return r;
}

std::vector<ClefFound> RecFindClefChanges(const PageAnalysis& page, int stave, int a, int b) {
  if (stave < 0 || stave >= page.staves.Count) return {};
  const StaveEntry& e = page.staves.entries[static_cast<std::size_t>(stave)];
  StaveSample l, r;
  l.x = a;
  r.x = b;
  RecStaveLinesAtX(l, e);
  RecStaveLinesAtX(r, e);
  Window w{page, e, page.Clip({a, (l.y[0] + r.y[0]) / 2, b, (l.y[4] + r.y[4]) / 2 + 1}), LineInk(page, e),
           Mode::kInside};
  {
    // The window reaches past b by up to 3h/8 (a clef just after the
    // barline), less the empty columns at its end.
    const int h = ((l.y[4] - l.y[0]) + (r.y[4] - r.y[0]) + page.U() + 1) / 2;
    RecRect end = w.r;
    end.right = std::min(b + 3 * h / 8, page.W() - 1);
    end.left = std::max(w.r.left, end.right - h);
    const std::vector<int> p = w.Profile(end);
    int last = static_cast<int>(p.size()) - 1;
    while (last >= 0 && p[static_cast<std::size_t>(last)] <= (h + 10) / 20) --last;
    w.r.right = end.left + last + 1;
  }
  if (w.r.right - w.r.left < w.Height() / 4) return {};
  {
    // The barline's columns: those near b the stave's height fills.
    const int reach = std::max(e.Spacing, 2);
    const RecRect near = page.Clip({b - reach / 2, w.r.top, b + reach, w.r.bottom});
    const std::vector<int> p = w.Profile(near);
    for (int i = 0; i < static_cast<int>(p.size()); ++i) {
      if (4 * p[static_cast<std::size_t>(i)] < 3 * w.Height()) {
        if (w.barLeft >= 0) break;
        continue;
      }
      if (w.barLeft < 0) w.barLeft = near.left + i;
      w.barRight = near.left + i + 1;
    }
  }
  Sink treble{Mode::kInside, kCompactScore}, bass{Mode::kInside}, c{Mode::kInside, kInsideCScore};
  TrebleTest(w, treble);
  treble.Finish();
  BassTest(w, bass);
  bass.Finish();
  CTest(w, c);
  c.Finish();
  // One clef to a place: where the tests overlap the higher score wins.
  std::vector<ClefFound> all;
  for (Sink* s : {&treble, &bass, &c}) all.insert(all.end(), s->found.begin(), s->found.end());
  std::sort(all.begin(), all.end(), [](const ClefFound& x, const ClefFound& y) { return x.box.left < y.box.left; });
  std::vector<ClefFound> out;
  std::optional<ClefFound> held;
  for (const ClefFound& f : all) RecHoldClef(held, f, out);
  if (held) out.push_back(*held);
  // An arpeggio's waves beside a chord can score as a clef's curves; the
  // line may run on past the stave, so a space above and below is seen.
  std::erase_if(out, [&](const ClefFound& f) {
    const RecRect around{f.box.left, f.box.top - e.Spacing, f.box.right, f.box.bottom + e.Spacing};
    return RecHoldsWavyStroke(page, page.Clip(around), e.Spacing);
  });
  for (ClefFound& f : out) f.code |= clef::kSmall;
  return out;
}

}  // namespace qv::rec
