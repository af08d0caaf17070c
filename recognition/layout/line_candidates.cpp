/*
 * Collects long, nearly level ink runs as staff line candidates, then extends, merges and filters
 * them and measures their spacing and slant. One scan down the middle of the page fills the list,
 * and a second one near the left edge of the long lines looks for short staves. Candidates fill
 * slots 1 to End-1 in row order, which the steps comparing neighbours depend on; only while a scan
 * is running does End hold the plain count. RecAddShortStaves reads the Spacing that
 * RecDropIsolatedCandidates sets, and measures its own where that is too small.
 */
#include "recognition/layout/line_candidates.h"

#include <algorithm>
#include <cstdlib>

#include "recognition/layout/stroke_measures.h"

namespace qv::rec {

namespace {

int RowInk(const PageAnalysis& page, int y) { return page.Row(y)[kRunInk]; }

void UpdateLengthLevel(StaffLineCandidateList& list) {
  if (list.End < 2) return;
  long sum = 0;
  for (int i = 1; i < list.End; ++i) sum += list.c[i].XRight - list.c[i].XLeft;
  list.LengthLevel = static_cast<int>(sum / list.End);
}

// A full list is kept only when most of its candidates lie further apart
// than one trace can reach: rows inked all over (noise, halftone) give a
// candidate at nearly every row and no stave.
bool CandidatesStandApart(const StaffLineCandidateList& list, int reach) {
  // Runs while End is still the number of candidates, so the last slot is End itself and the bound
  // is inclusive.
  int apart = 0, gaps = 0;
  for (int i = 2; i <= list.End; ++i, ++gaps) apart += list.c[i].Row - list.c[i - 1].Row > reach;
  return 2 * apart > gaps;
}

// The mean gap of the first five candidates that lie evenly apart at a
// line spacing (over U, under S); 0 when none do. A copy's thick, rough
// lines put their rows a few pixels off: gaps may differ by a third.
int OneStaveSpacing(const StaffLineCandidateList& list, int U, int S) {
  constexpr int kGaps = 4;
  for (int i = 1; i + kGaps < list.End; ++i) {
    int lo = S, hi = 0;
    for (int k = 0; k < kGaps; ++k) {
      const int d = list.c[i + k + 1].Row - list.c[i + k].Row;
      lo = std::min(lo, d);
      hi = std::max(hi, d);
    }
    const int mean = (list.c[i + kGaps].Row - list.c[i].Row + kGaps / 2) / kGaps;
    // Rows 100, 120, 141, 160 and 181 have gaps of 19 to 21 and a mean of 20; their spread of 2
    // passes, since at least 6 is allowed.
    if (U < lo && hi < S && hi - lo <= std::max({U, 3, mean / 3})) return mean;
  }
  return 0;
}

}  // namespace

// Traces one line from row y0 and stores it in the slot after End. The core window is 2d columns
// from x0, with a flank of d on either side. Returns the rows used up, 0 when y0 holds no line, or
// -1 when the list is full; callers step on by the result plus one, so a scan moves forward even
// on 0.
int RecTraceCandidateRows(const PageAnalysis& page, int y0, StaffLineCandidateList& list, int d, int x0) {
  const int S = page.S(), U = page.U(), H = page.H();
  int& count = list.End;
  StaffLineCandidate* cand = nullptr;
  bool offCentre = false;
  int y = y0;
  for (; y < H && y < y0 + (S >> 3); ++y) {
    RunRecord row = page.Row(y);
    int b = RecCountRunPixels(x0, x0 + 2 * d, row);
    const int r = RecCountRunPixels(x0 + 2 * d, x0 + 3 * d, row);
    const int l = RecCountRunPixels(x0 - d, x0, row);
    const int t = b + r + l;
    // A core no more than half inked still counts when the flanks hold more ink than it does. With
    // d 100, a core of 60 and flanks of 50 each, the total of 160 exceeds 120 and b becomes 80.
    // Once seen, offCentre stays set for the remaining rows of this trace.
    if (b <= d) {
      if (t <= d) break;
      if (t > 2 * b) offCentre = true;
      if (!offCentre) break;
      b = t >> 1;
    }
    // Centres a stretch of about b columns in the core window: d 100 and b 80 give h 60, so the
    // stretch runs from x0+60 to x0+140. Only a row with a wider stretch replaces the one held.
    const int h = (2 * d - b) >> 1;
    if (!cand) {
      if (count + 1 > StaffLineCandidateList::kMaxCandidates) return -1;
      cand = &list.c[count + 1];
      *cand = {};
      cand->FirstRow = y;
    } else if (cand->CoreRight - cand->CoreLeft >= b) {
      continue;
    }
    cand->XLeft = cand->CoreLeft = x0 + h;
    cand->XRight = cand->CoreRight = x0 + 2 * d - h;
    cand->RowLeft = cand->RowRight = cand->Row = y;
  }
  if (!cand) return y - y0;
  const int W = page.W(), dpi = page.D();
  // Looks for the real ends from the first row to U rows below the best one, so that a slanted
  // line is followed beyond the core window. Each end remembers the row it was found on.
  for (int yy = y0; yy <= cand->Row + U; ++yy) {
    RunRecord row = page.Row(yy);
    if (!row) break;
    const int left[3] = {x0 - U, x0 - (d >> 2), x0 - (d >> 1)};
    const int right[3] = {x0 + 2 * d + U, x0 + 2 * d + (d >> 2), x0 + 2 * d + (d >> 1)};
    for (const int* probes : {left, right}) {
      int bestLen = 0, bestEnd = 0;
      for (int k = 0; k < 3; ++k) {
        int end = 0;
        const int len = RecBridgedRunLengthAt(row, probes[k], end, W, dpi);
        if (len > bestLen) {
          bestLen = len;
          bestEnd = end;
        }
        if (bestLen >= d) break;
      }
      // A run no longer than d may be a stem, a letter or a piece of a symbol and moves no end.
      if (bestLen > d) {
        const int start = bestEnd - bestLen;
        if (start < cand->XLeft) {
          cand->XLeft = start;
          cand->RowLeft = yy;
        }
        if (bestEnd > cand->XRight) {
          cand->XRight = bestEnd;
          cand->RowRight = yy;
        }
      }
    }
  }
  // When both ends were found lower than the centre, the centre row moves to their mean: Row and
  // FirstRow 100 with ends on 103 and 104 give a product of 12, and if that reaches U both become
  // 103. A left end still on Row gives zero and changes nothing.
  if ((cand->RowLeft - cand->Row) * (cand->RowRight - cand->FirstRow) >= U)
    cand->Row = cand->FirstRow = (cand->RowLeft + cand->RowRight) >> 1;
  ++count;
  return y - y0;
}

// Scans the page downwards with a window centred on it. Returns End, 0 when nothing was found, or
// -1 with an emptied list when the page was too densely inked to hold staves.
int RecFindStaffLineCandidates(const PageAnalysis& page, StaffLineCandidateList& list) {
  const int S = page.S(), U = page.U(), W = page.W(), H = page.H();
  const int d = 2 * S;
  const int x0 = (W >> 1) - d;
  const int border = (W >> 2) + (W >> 1);
  list.End = 0;
  int y = 4 * U;
  while (y < S + 2 * U && y < H && RowInk(page, y) > border) ++y;
  // A full list ends the scan: the candidates found so far are kept, so a
  // page of more staves than the stave table holds still gives the staves
  // it can hold (and their assembly says that there were more).
  bool full = false;
  // Traces at y and moves past the rows used; false means that the list is full and the scan must
  // stop.
  auto trace = [&]() {
    const int n = RecTraceCandidateRows(page, y, list, d, x0);
    if (n < 0) {
      full = true;
      return false;
    }
    y += n + 1;
    return true;
  };
  while (!full && y < std::max(H - 2 * U - S, 0)) {
    while (y < H && RowInk(page, y) < S) ++y;
    if (y >= H || !trace()) break;
  }
  // Near the bottom edge, rows inked over more than three quarters of the width are passed over as
  // page border, as at the top.
  while (!full && y < std::max(H - U, 0)) {
    while (y < H && RowInk(page, y) < S) ++y;
    while (y < H && RowInk(page, y) > border) ++y;
    if (y >= H || !trace()) break;
  }
  if (full && !CandidatesStandApart(list, (S >> 3) + 1)) {
    list.End = 0;
    return -1;
  }
  // From here on End is one past the last candidate. An empty list keeps End 0.
  if (list.End > 0 && list.c[1].XRight != 0) ++list.End;
  list.EndCopy = list.End;
  UpdateLengthLevel(list);
  return list.End;
}

// Pushes one end outwards, the left one for side 0 and otherwise the right one. Returns 1 if it
// moved.
int RecExtendCandidateEnd(const PageAnalysis& page, StaffLineCandidate& c, int side) {
  const int S = page.S(), U = page.U(), W = page.W(), H = page.H();
  const bool left = side == 0;
  struct Copy {
    int x, row;
  } copies[2];
  // Two walks start from the same end, the first going up the page and the second down, because
  // the slant of the line is not known yet.
  for (int k = 0; k < 2; ++k) {
    const int step = k == 0 ? -1 : 1;
    int x = left ? c.XLeft : c.XRight;
    int endRow = left ? c.RowLeft : c.RowRight;
    int row = endRow;
    // An accepted run must reach strictly further out, so the loop ends. After a success the same
    // row is tried again; moves is not reset, which limits a whole walk to U rows of drift.
    for (int moves = 0;;) {
      RunRecord rec = page.Row(row);
      bool accepted = false;
      if (rec) {
        // The further out the probe lands, the longer the run must be: a gap of S is crossed only
        // to a run longer than S.
        const int offsets[3] = {0, S >> 1, S};
        const int mins[3] = {S >> 1, S >> 1, S};
        for (int p = 0; p < 3 && !accepted; ++p) {
          const int at = left ? x - offsets[p] : x + offsets[p];
          int end = 0;
          const int len = RecRunLengthAt(rec, at, end, W);
          if (len <= mins[p]) continue;
          if (left && end - len < x) {
            x = end - len;
            accepted = true;
          } else if (!left && end > x) {
            x = end;
            accepted = true;
          }
        }
      }
      if (accepted) {
        endRow = row;
        continue;
      }
      if (moves >= U || row + step < 0 || row + step >= H) break;
      ++moves;
      row += step;
    }
    copies[k] = {x, endRow};
  }
  // The walk that reached further wins; on a tie it is the downward one.
  const Copy& win =
      left ? (copies[0].x < copies[1].x ? copies[0] : copies[1]) : (copies[0].x > copies[1].x ? copies[0] : copies[1]);
  int& x = left ? c.XLeft : c.XRight;
  int& row = left ? c.RowLeft : c.RowRight;
  const bool moved = win.x != x;
  x = win.x;
  row = win.row;
  return moved ? 1 : 0;
}

// Bit 1 of which selects the right ends and bit 2 the left ends, so 3 does both.
int RecExtendCandidateEnds(const PageAnalysis& page, StaffLineCandidateList& list, int which) {
  if (list.End < 2) return 0;
  int moved = 0;
  for (int i = 1; i < list.End; ++i) {
    if (which & 1) moved |= RecExtendCandidateEnd(page, list.c[i], 2);
    if (which & 2) moved |= RecExtendCandidateEnd(page, list.c[i], 0);
  }
  if (moved) UpdateLengthLevel(list);
  return moved;
}

// Keeps only candidates strictly longer than minLength, closing the gaps in place. If none remain,
// End is 1, not 0.
int RecDropShortCandidates(StaffLineCandidateList& list, int minLength) {
  int kept = 0;
  for (int i = 1; i < list.End; ++i)
    if (list.c[i].XRight - list.c[i].XLeft > minLength) list.c[++kept] = list.c[i];
  list.End = kept + 1;
  return list.End;
}

// Estimates a cautious line spacing from neighbouring long candidates, or returns 0 when no pair
// qualifies. The result is about three quarters of the commonest distance.
int RecEstimateLineSpacing(const PageAnalysis& page, const StaffLineCandidateList& list) {
  if (list.End < 3) return 0;
  const int U = page.U(), W = page.W(), dpi = page.D();
  struct Cluster {
    int value, count;
  };
  std::array<Cluster, 20> clusters{};
  int n = 0;
  for (int i = 1; i + 1 < list.End && n < 20; ++i) {
    const StaffLineCandidate &a = list.c[i], &b = list.c[i + 1];
    if (a.XRight - a.XLeft <= (W >> 2) || b.XRight - b.XLeft <= (W >> 2)) continue;
    // Averages the distances at the two ends, which evens out a small difference in slant between
    // the lines.
    const int dist = ((b.RowRight - a.RowRight) + (b.RowLeft - a.RowLeft)) >> 1;
    if (!(U < dist && dist < (dpi >> 3))) continue;
    int k = 0;
    while (k < n && std::abs(clusters[k].value - dist) >= ((U + 1) >> 1)) ++k;
    if (k < n) {
      clusters[k].value = (clusters[k].value + dist + 1) >> 1;
      ++clusters[k].count;
    } else {
      clusters[n++] = {dist, 1};
    }
  }
  if (n == 0) return 0;
  // With the values in rising order and a strict comparison of counts below, the smaller distance
  // wins a tie.
  std::sort(clusters.begin(), clusters.begin() + n,
            [](const Cluster& a, const Cluster& b) { return a.value < b.value; });
  int best = -1;
  for (int k = 0; k < n; ++k) {
    const Cluster& c = clusters[k];
    if (c.value + ((c.value + 1) >> 1) <= U) continue;
    if (best < 0 || c.count > clusters[best].count) best = k;
  }
  if (best < 0) return 0;
  const int v = clusters[best].value;
  // A distance of 20 gives 20 - 5 = 15.
  return v - ((v + 2) >> 2);
}

// Folds candidates that lie too close together into the longer of them. The thresholds come from
// the estimated spacing, or from the resolution alone when there is no estimate.
int RecMergeCloseCandidates(const PageAnalysis& page, StaffLineCandidateList& list) {
  const int U = page.U(), dpi = page.D();
  const int e = RecEstimateLineSpacing(page, list);
  int T;
  if (e != 0) {
    list.SpacingEstimate = e;
    T = e - U;
  } else {
    int c = 0;
    if (dpi > 512) c = (dpi >> 6) & ~7;
    else if (dpi > 305) c = (dpi >> 6) & ~3;
    else if (dpi > 205) c = 0;
    else c = -2;
    // At 300 dpi this gives 2 + 9 - 0 = 11 rows, at 200 dpi 1 + 6 + 2 = 9.
    T = list.SpacingEstimate = (dpi >> 7) + (dpi >> 5) - c;
  }
  const int lo = std::max(T - (T >> 2), 5);
  if (list.End < 2) {
    list.End = 1;
    return 1;
  }
  int out = 1;
  for (int i = 2; i < list.End; ++i) {
    const StaffLineCandidate& c = list.c[i];
    StaffLineCandidate& o = list.c[out];
    int score = 0;
    for (int d : {c.RowLeft - o.RowLeft, c.RowRight - o.RowRight, c.Row - o.Row}) score += d >= T ? 2 : d >= lo ? 1 : 0;
    // A new line needs two of the three distances at T or more and the third at least at lo. With
    // T 13 and lo 10, distances of 14, 13 and 10 score 5 and stay apart; 14, 13 and 9 score 4 and
    // merge.
    if (score >= 5) list.c[++out] = c;
    else if (c.XRight - c.XLeft > o.XRight - o.XLeft) o = c;
  }
  list.End = out + 1;
  return list.End;
}

// Groups the gaps between neighbours to set Spacing and MinSpacing, then removes candidates with
// no neighbour near enough to belong to a stave.
int RecDropIsolatedCandidates(const PageAnalysis& page, StaffLineCandidateList& list) {
  const int U = page.U(), S = page.S(), dpi = page.D();
  const int tol = std::max(U, 3);
  struct Cluster {
    int value, count;
  };
  std::vector<Cluster> clusters;
  for (int i = 1; i + 1 < list.End; ++i) {
    const StaffLineCandidate &o = list.c[i], &c = list.c[i + 1];
    const int diffs[3] = {c.RowLeft - o.RowLeft, c.RowRight - o.RowRight, c.Row - o.Row};
    const int m = (diffs[0] + diffs[1] + diffs[2] + 1) / 3;
    // The left, right and centre distances must each fit the cluster, so two lines that diverge do
    // not match on their mean alone.
    auto match = [&](const Cluster& k) {
      for (int dd : diffs)
        if (std::abs(k.value - dd) > tol) return false;
      return true;
    };
    auto it = std::find_if(clusters.begin(), clusters.end(), match);
    if (it != clusters.end()) {
      it->value = (m + it->value * it->count) / (it->count + 1);
      ++it->count;
      continue;
    }
    // At most ten clusters are held; the one with the fewest gaps makes room for a new one.
    if (clusters.size() == 10) {
      auto weakest = std::min_element(clusters.begin(), clusters.end(),
                                      [](const Cluster& a, const Cluster& b) { return a.count < b.count; });
      clusters.erase(weakest);
    }
    clusters.push_back({m, 1});
  }
  int best = -1, second = -1;
  for (int k = 0; k < static_cast<int>(clusters.size()); ++k) {
    if (best < 0 || clusters[k].count >= clusters[best].count) {
      second = best;
      best = k;
    } else if (second < 0 || clusters[k].count >= clusters[second].count) {
      second = k;
    }
  }
  list.Spacing = 0;
  list.MinSpacing = 0;
  // One five-line stave has only four gaps, so a spacing must be backed by at least five. When the
  // best cluster fails, Spacing stays 0 and so does MinSpacing.
  auto good = [&](int k) { return k >= 0 && clusters[k].count >= 5 && U < clusters[k].value && clusters[k].value < S; };
  if (good(best)) list.Spacing = clusters[best].value;
  if (good(second)) list.MinSpacing = std::min(list.Spacing, clusters[second].value);
  // The reach for a neighbour: at 300 dpi with Spacing 20 it is 18 + 37 = 55 rows.
  const int G = (dpi >> 4) + std::max(list.Spacing, dpi >> 3);

  std::vector<StaffLineCandidate> kept(list.c.begin() + 1, list.c.begin() + std::max(list.End, 1));
  while (kept.size() >= 2 && kept[1].Row - kept[0].Row > G) kept.erase(kept.begin());
  if (kept.empty()) {
    list.End = 0;
    return 0;
  }
  std::vector<StaffLineCandidate> out{kept[0]};
  for (std::size_t i = 1; i < kept.size(); ++i) {
    const bool farAbove = kept[i].Row - out.back().Row > G;
    const bool last = i + 1 == kept.size();
    // A candidate far below the last one kept survives if the next is near, since it may open a
    // new stave. The last candidate has only the one above to vouch for it.
    if (last ? farAbove : (farAbove && kept[i + 1].Row - kept[i].Row > G)) continue;
    out.push_back(kept[i]);
  }
  for (std::size_t i = 0; i < out.size(); ++i) list.c[i + 1] = out[i];
  list.End = static_cast<int>(out.size()) + 1;
  return list.End;
}

// Finds staves too short for the centre scan and adds their lines to the list. Returns the number
// of staves added; on 0 the list is unchanged.
int RecAddShortStaves(const PageAnalysis& page, StaffLineCandidateList& list) {
  constexpr int kLines = 5;
  // Stave heights a short stave's lines must run at least.
  constexpr int kMinStaveHeights = 4;
  const int S = page.S(), U = page.U(), W = page.W(), H = page.H();
  // One long stave gives four line gaps, too few to set the page's
  // spacing: its own even gaps do.
  const int sp = list.Spacing > U ? list.Spacing : OneStaveSpacing(list, U, S);
  if (list.End < 2 || sp <= U) return 0;
  int left = W;
  for (int i = 1; i < list.End; ++i)
    if (list.c[i].XRight - list.c[i].XLeft > (W >> 1)) left = std::min(left, list.c[i].XLeft);
  // left is still W when no line is longer than half the page, which also ends the search here.
  if (left >= (W >> 1)) return 0;

  // The probe skips the stave's opening barline and brace; the lines run
  // on through the clef.
  StaffLineCandidateList found;
  const int d = S;
  const int x0 = left + S;
  int& count = found.End;
  for (int y = 4 * U; y < H - U;) {
    while (y < H && RowInk(page, y) < S) ++y;
    if (y >= H - U) break;
    const int n = RecTraceCandidateRows(page, y, found, d, x0);
    if (n < 0) break;
    y += n + 1;
  }
  if (count < kLines) return 0;
  ++count;
  // The second pass starts from the ends the first one reached, with a fresh allowance of rows to
  // drift.
  RecExtendCandidateEnds(page, found, 3);
  RecExtendCandidateEnds(page, found, 3);

  const int minLength = kMinStaveHeights * 4 * sp;
  // Clef and key strokes the probe crossed are no lines.
  RecDropShortCandidates(found, minLength - 1);
  // One line traced twice, or a beam or slur run along it, is one line:
  // the longer trace stays.
  int out = 1;
  for (int i = 2; i < found.End; ++i) {
    const StaffLineCandidate& c = found.c[i];
    StaffLineCandidate& o = found.c[out];
    if (c.Row - o.Row >= (sp >> 1)) found.c[++out] = c;
    else if (c.XRight - c.XLeft > o.XRight - o.XLeft) o = c;
  }
  // With no candidates left out is still 1, and the minimum keeps End at 1 instead of counting an
  // empty slot.
  found.End = std::min(found.End, out + 1);
  const int gapTol = std::max((U + 1) >> 1, 2);
  const int endTol = S >> 1;
  auto evenStep = [&](const StaffLineCandidate& a, const StaffLineCandidate& b) {
    return std::abs(b.Row - a.Row - sp) <= gapTol + (sp >> 3);
  };
  auto lined = [&](const StaffLineCandidate& a, const StaffLineCandidate& b) {
    return std::abs(a.XLeft - b.XLeft) <= endTol && std::abs(a.XRight - b.XRight) <= endTol;
  };
  auto clearOfList = [&](int top, int bottom) {
    for (int i = 1; i < list.End; ++i)
      if (list.c[i].Row >= top && list.c[i].Row <= bottom) return false;
    return true;
  };
  std::vector<StaffLineCandidate> added;
  int staves = 0;
  for (int i = 1; i + kLines - 1 < found.End;) {
    const StaffLineCandidate* g = &found.c[i];
    bool ok = true;
    for (int k = 0; k < kLines && ok; ++k) {
      ok = lined(g[0], g[k]);
      if (ok && k > 0) ok = evenStep(g[k - 1], g[k]);
    }
    // A sixth line in step above or below means a larger grid of lines, not a stave.
    if (ok && i > 1 && evenStep(found.c[i - 1], g[0]) && lined(found.c[i - 1], g[0])) ok = false;
    if (ok && i + kLines < found.End && evenStep(g[kLines - 1], g[kLines]) && lined(g[kLines], g[0])) ok = false;
    // Lines already listed within one spacing of the group mean that the stave is known, at least
    // in part.
    if (ok) ok = clearOfList(g[0].Row - sp, g[kLines - 1].Row + sp);
    if (!ok) {
      ++i;
      continue;
    }
    added.insert(added.end(), g, g + kLines);
    ++staves;
    i += kLines;
  }
  // All the new staves go in or none do, so a stave is never added with some of its lines missing.
  if (added.empty() || list.End - 1 + static_cast<int>(added.size()) > StaffLineCandidateList::kMaxCandidates) return 0;
  std::vector<StaffLineCandidate> all(list.c.begin() + 1, list.c.begin() + list.End);
  all.insert(all.end(), added.begin(), added.end());
  // The new lines were appended at the end, so row order has to be restored.
  std::stable_sort(all.begin(), all.end(),
                   [](const StaffLineCandidate& a, const StaffLineCandidate& b) { return a.Row < b.Row; });
  std::copy(all.begin(), all.end(), list.c.begin() + 1);
  list.End = static_cast<int>(all.size()) + 1;
  return staves;
}

// Returns the slant as columns per row of drift, negative when the right end is higher, or 0 when
// the lines show no common tilt. A run of 1500 rising 5 rows gives -300.
int RecCandidateSlant(const StaffLineCandidateList& list, int span) {
  // Lines shorter than this drift too few rows to be measured.
  const int minRun = 8 * span;
  std::array<int, StaffLineCandidateList::kRecords> rises{}, falls{};
  int nRise = 0, nFall = 0, level = 0;
  for (int i = 1; i < list.End; ++i) {
    const StaffLineCandidate& c = list.c[static_cast<std::size_t>(i)];
    const int run = c.XRight - c.XLeft, drop = c.RowRight - c.RowLeft;
    if (run <= minRun) continue;
    if (drop == 0) ++level;
    else if (drop < 0) rises[static_cast<std::size_t>(nRise++)] = run / drop;
    else falls[static_cast<std::size_t>(nFall++)] = run / drop;
  }
  // Most of the long lines must tilt the same way.
  const int n = std::max(nRise, nFall);
  // At least two lines and three quarters of those measured must agree: 6 falling, 1 rising and 1
  // level just pass with 24 against 24. Equal numbers rising and falling fail.
  if (n < 2 || 4 * n < 3 * (nRise + nFall + level)) return 0;
  auto& values = nRise > nFall ? rises : falls;
  // The median keeps one badly traced line from setting the slant; only the first n entries are
  // filled.
  const auto mid = values.begin() + n / 2;
  std::nth_element(values.begin(), mid, values.begin() + n);
  return *mid;
}

}  // namespace qv::rec
