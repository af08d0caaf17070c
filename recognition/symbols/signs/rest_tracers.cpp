// The parts of a flag rest: its slanted stem and the filled hooks on its
// upper left, each found as a rectangle and described by a few numbers.

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "recognition/symbols/signs/profiles.h"
#include "recognition/symbols/signs/rest_classifier.h"

namespace qv::rec {

namespace {

// Rows of a copied hook's tail: a strip at most half the hook's width.
constexpr int kTailRows = 3;

}  // namespace

void CLocRestClassifier::ClearHook(RecRect& part, HookFeatures& f) const {
  part = {};
  f = {};
}

void CLocRestClassifier::SetHook(RecRect& part, HookFeatures& f, const RecRect& r, long black) const {
  part = r;
  const int h = r.bottom - r.top, w = r.right - r.left;
  f.height = static_cast<double>(h) / m_s;
  f.width = static_cast<double>(w) / m_s;
  f.fill = black > 0 && h > 0 && w > 0 ? static_cast<double>(black) / (static_cast<double>(h) * w) : 0;
}

void CLocRestClassifier::TraceStem(const RecRect& box, FlagFeatures& set) {
  const double s = m_s;
  const int t = std::max(5, m_lineMass / 5 + 2);
  const int boxHeight = box.bottom - box.top, boxWidth = box.right - box.left;
  // The stem starts in one of the box's last t rows, at its lower left.
  int k = 1, x = box.left;
  const auto nextStart = [&](Run& found) {
    for (; k <= t; ++k, x = box.left) {
      const int y = box.bottom - k;
      while (x < box.right) {
        const Run run = RowRun(x, y);
        x = std::max(run.end, x + 1);
        if (run.black && run.start > box.left - 0.3 * s) {
          found = run;
          return true;
        }
      }
    }
    return false;
  };
  // No start run: a stem of no width over the box, no stem features.
  set.stemLength = set.stemWidth = 0;
  int x0 = box.left, i = 0, m = 0;
  Run start;
  while (nextStart(start)) {
    x0 = start.start;
    int n = 0;
    long W = 0;
    Run prev = start;
    for (i = boxHeight - 2; i >= 2; --i) {
      int y = box.top + i - 1;
      const int mid = (prev.start + prev.end) / 2;
      Run run = RowRun(mid, y);
      if (!run.black) {
        if (run.end < box.right) {
          run = RowRun(run.end, y);
          if (!run.black) break;
        } else {
          // A gap at the stem's end: the row above, one row skipped.
          run = RowRun(mid, --y);
          if (!run.black) break;
          --i;
        }
      }
      // A thin slanted stem's rows alternate in width: doubling a narrow row
      // is widening only past the stem's usual width (a speck beside it
      // adds a column or two).
      const int pw = prev.Length(), cw = run.Length();
      const int usual = n > 0 ? static_cast<int>((W + n - 1) / n) : pw;
      const bool widening = cw > pw + t || (pw > 1 && cw >= 2 * std::max(pw, usual)) || (pw > 4 && cw >= 1.6 * pw) ||
                            (n > 5 && pw >= 2.0 * static_cast<double>(W) / n);
      if (widening) {
        // A line running out of the box passes; anything else ends the stem.
        if (run.end >= box.right + t) continue;
        break;
      }
      prev = run;
      W += cw;
      ++n;
    }
    i = std::max(i, 0);
    m = n > 0 ? static_cast<int>((W + n - 1) / n) : 0;
    if (n > 0 && boxHeight - i < 0.8 * s) {
      // A short trace: the stem's rows above it, up to the lowest hook found.
      const SignProfile p = RecRowsOf(m_page, {x0, box.top, box.right, box.bottom});
      const int limit =
          m_lowerHook.bottom > m_lowerHook.top ? std::abs((m_lowerHook.top + m_lowerHook.bottom) / 2 - box.top) : 0;
      int thin = 0;
      for (int j = i; j > limit; --j) {
        const int c = p.At(j);
        if (c >= 1 && c <= m) {
          --i;
        } else if (c >= box.right - x0) {
          const Run run = RowRun(x0, box.top + j);
          if (run.black && run.start < box.left && run.end > box.right && run.Length() > 2 * boxWidth) --i;
        }
        if (c == 0 || (m > 5 && 2 * c <= m)) ++thin;
        if (thin > 0.2 * s) {
          i = i + j - thin;
          break;
        }
      }
    }
    set.stemLength = (boxHeight - i - 1) / s;
    if (set.stemLength >= 1.5) {
      // A line across the stem's top is not the stem.
      const auto across = [&](int y) {
        const Run run = RowRun((x0 + box.right) / 2, y);
        return run.black && run.start < x0 && run.end > box.right && run.Length() > 2 * boxWidth;
      };
      while (i < boxHeight) {
        if (across(box.top + i)) i += 1;
        else if (across(box.top + i + 1)) i += 2;
        else break;
      }
      set.stemLength = (boxHeight - i - 1) / s;
    }
    set.stemWidth = n > 0 ? (static_cast<double>(W) / n) / s : 0;
    if (set.stemLength > 0.4 && set.stemWidth < 0.5) break;
  }
  m_stemPart = {x0, box.top + i, x0 + m, box.bottom};
}

void CLocRestClassifier::TraceHook(const RecRect& box, Hook which) {
  const double s = m_s;
  const bool upper = which == Hook::kUpperSixteenth || which == Hook::kUpperThirtySecond;
  RecRect* part = nullptr;
  HookFeatures* f = nullptr;
  const RecRect* above = nullptr;
  double from = 0, to = 0.7;
  switch (which) {
    case Hook::kUpperSixteenth:
      part = &m_upperHook, f = &m_sixteenth.upper;
      break;
    case Hook::kUpperThirtySecond:
      part = &m_upperHook, f = &m_thirtySecond.upper;
      break;
    case Hook::kSecondSixteenth:
      part = &m_lowerHook, f = &m_sixteenth.lower, above = &m_upperHook, from = 1, to = 1.6;
      break;
    case Hook::kMiddleThirtySecond:
      part = &m_middleHook, f = &m_thirtySecond.middle, above = &m_upperHook, from = 1, to = 1.6;
      break;
    case Hook::kThirdThirtySecond:
      part = &m_lowerHook, f = &m_thirtySecond.lower, above = &m_middleHook, from = 2, to = 2.6;
      break;
  }
  ClearHook(*part, *f);
  const int middle = (box.left + box.right) / 2;
  RecRect band{box.left, box.top + static_cast<int>(from * s), box.right, static_cast<int>(box.top + to * s)};
  FitRows(band, box.left, middle);
  if (above && band.top == above->top) {
    // The hook above was found again: one spacing lower.
    band = {box.left, box.top + static_cast<int>((from + 1) * s), box.right, static_cast<int>(box.top + (to + 1) * s)};
    FitRows(band, box.left, middle);
  }
  RecRect h{box.left, band.top, box.left, band.bottom};
  {
    const Run run = RowRun(h.left, h.top);
    if (!run.black && run.start <= h.left && run.end >= middle) ++h.top;
  }
  if (upper || which == Hook::kMiddleThirtySecond) {
    const SignProfile cols = RecColumnsOf(m_page, {box.left, h.top, box.right, h.bottom});
    for (int c = 0; c < cols.Size(); ++c) {
      if (2 * cols.At(c) >= h.bottom - h.top) {
        h.left = box.left + c;
        break;
      }
    }
  }
  h.right = h.left;
  bool found = false;
  for (int y = h.top + 1; y < h.bottom; ++y) {
    const Run run = RowRun(h.left, y);
    if (!run.black) {
      if (found) break;
      continue;
    }
    if (found && run.end > h.right + 2) break;
    h.right = run.end;
    found = true;
  }
  if (h.right - h.left >= s) {
    // Joined to the stem: the first run right of the edge.
    for (int y = h.top; y < h.bottom; ++y) {
      const Run run = RowRun(h.left + 1, y);
      if (run.black) {
        h.right = run.end;
        break;
      }
    }
  }
  if (h.bottom - h.top > m_largestExtent || h.right - h.left > m_largestExtent || h.right - h.left < 1) return;
  const int hx = (h.left + h.right) / 2;
  const auto reEstimate = [&]() {
    if (h.bottom - h.top >= 0.3 * s) return;
    long sum = 0;
    int n = 0;
    for (int x = h.left; x < h.right; ++x) {
      const Run run = ColumnRun(x, h.bottom - 1);
      if (!run.black || run.Length() >= s) continue;
      sum += run.end - std::min(run.start, h.top);
      ++n;
    }
    if (n > 0) h.bottom = h.top + static_cast<int>(sum / n);
  };
  const auto endAtEmptyRow = [&]() {
    if (h.bottom - h.top <= 10) return;
    const SignProfile p = RecRowsOf(m_page, h);
    for (int j = 10; j < p.Size(); ++j) {
      if (p.At(j) == 0) {
        h.bottom = h.top + j;
        return;
      }
    }
  };
  switch (which) {
    case Hook::kUpperSixteenth:
      while (h.bottom - h.top < 0.47 * s && h.top > box.top - m_largestExtent) {
        const Run run = RowRun(hx, h.top - 1);
        if (!run.black || run.Length() <= s) break;
        --h.top;
      }
      break;
    case Hook::kUpperThirtySecond:
      break;
    case Hook::kSecondSixteenth: {
      reEstimate();
      const SignProfile p = RecRowsOf(m_page, h);
      const int n = p.Size();
      int bottom = h.bottom;
      for (int j = n - 1; j >= std::max(1, n / 2); --j)
        if (p.At(j) > 1.5 * p.At(j - 1)) bottom = h.top + j;
      for (int j = 0; j < n; ++j) {
        if (p.At(j) == 0) {
          bottom = std::min(bottom, h.top + j);
          break;
        }
      }
      h.bottom = bottom;
      const auto grow = [&](bool longRuns) {
        while (h.bottom - h.top < 0.47 * s && h.bottom < box.top + m_largestExtent) {
          const Run run = RowRun(hx, h.bottom);
          if (!run.black || (longRuns ? run.Length() <= s : run.Length() > s)) break;
          ++h.bottom;
        }
      };
      grow(true);
      grow(false);
      break;
    }
    case Hook::kMiddleThirtySecond:
      reEstimate();
      endAtEmptyRow();
      break;
    case Hook::kThirdThirtySecond: {
      const double reach = h.left + 0.15 * (box.right - box.left);
      while (h.bottom - 1 > h.top) {
        const Run run = RowRun(h.left, h.bottom - 1);
        if (run.black || run.start > h.left || run.end < reach) break;
        --h.bottom;
      }
      reEstimate();
      endAtEmptyRow();
      break;
    }
  }
  if (which == Hook::kSecondSixteenth || which == Hook::kThirdThirtySecond) {
    // On a photocopy the lowest hook's thickened tail runs on as a narrow
    // strip of even width down to the staff line under it, which made the
    // hook tall and hollow: the hook ends where such a strip starts in its
    // lower half (a round hook's edge narrows row by row, no strip).
    const SignProfile q = RecRowsOf(m_page, h);
    int widest = 0;
    for (int j = 0; j < q.Size(); ++j) {
      widest = std::max(widest, q.At(j));
      if (j < q.Size() / 2 || j + kTailRows > q.Size() || 2 * q.At(j) > widest || q.At(j) == 0) continue;
      bool strip = true;
      for (int k = 1; k < kTailRows; ++k) strip = strip && std::abs(q.At(j + k) - q.At(j)) <= 1;
      if (strip) {
        h.bottom = h.top + j;
        break;
      }
    }
  }
  if (h.bottom <= h.top) return;
  SignProfile p = RecRowsOf(m_page, h);
  if (which == Hook::kUpperSixteenth) {
    // An empty row in the upper half: the hook starts below it.
    int first = 0;
    for (int j = 0; j < p.Size() / 2; ++j)
      if (p.At(j) == 0) first = j;
    h.top += first;
    p = RecRowsOf(m_page, h);
  }
  long black = 0;
  for (int v : p.v) black += v;
  SetHook(*part, *f, h, black);
}

void CLocRestClassifier::TraceEighthHook(const RecRect& box, int edgeStep) {
  const double s = m_s;
  ClearHook(m_lowerHook, m_eighth.lower);
  const int T = static_cast<int>(box.top + 0.7 * s);
  int wl = box.left;
  int wr = box.right - static_cast<int>(0.45 * (box.right - box.left));
  int wt = box.top + static_cast<int>(0.35 * (T - box.top));
  int wb = T - static_cast<int>(0.45 * (T - wt));
  // Down while the run through the window's middle fits the hook's width.
  int lastStart = box.left;
  const int limit = box.top + m_largestExtent;
  while (wb < limit) {
    const int mid = (wl + wr) / 2;
    const int room = std::min(box.right, wr) - lastStart + edgeStep;
    const Run run = RowRun(mid, wb);
    lastStart = run.start;
    if (std::min(run.end, wr) - run.start > room) {
      const Run next = RowRun(mid, wb + 1);
      const int over = std::min(std::min(run.end, wr) - run.start, std::min(next.end, wr) - next.start) - room;
      if (over > 0) {
        m_hookWidening = over;
        break;
      }
    }
    ++wb;
  }
  // Up while the middle run is ink no wider than the room.
  int prevStart = box.left;
  while (wt > box.top - m_largestExtent) {
    const Run run = RowRun((wl + wr) / 2, wt);
    const int extent = std::min({run.end - run.start, wr - run.start, run.end - wl});
    if (!run.black || extent > std::min(box.right, wr) - prevStart) break;
    prevStart = run.start;
    --wt;
  }
  ++wt;
  if (wb <= wt) return;
  {
    const SignProfile p = RecRowsOf(m_page, {wl, wt, wr, wb});
    const int h = wb - wt;
    for (int j = 0; j < p.Size(); ++j) {
      if (p.At(j) == 0) {
        if (h - j <= j) wb = wt + j;
        else wt = wt + j;
        break;
      }
    }
  }
  wr -= static_cast<int>(0.2 * (wr - wl));
  wl += static_cast<int>(0.2 * (wr - wl));
  // Left while the column run at the window's middle row fits its height.
  int lastVStart = box.top;
  const int midRow = (wt + wb) / 2;
  while (wl >= box.left) {
    const Run run = ColumnRun(wl, midRow);
    const int extent = std::min({run.end - run.start, wb - run.start, run.end - wt});
    if (extent > std::min(box.bottom, wb) - lastVStart) break;
    lastVStart = run.start;
    --wl;
    if (wr - wl > m_largestExtent) return;
  }
  ++wl;
  {
    int right = wl;
    bool found = false;
    for (int y = wt; y < wb; ++y) {
      const Run run = RowRun(wl, y);
      if (!run.black) {
        if (found) break;
        continue;
      }
      if (found && run.end > right + 2) break;
      right = run.end;
      found = true;
    }
    if (found) wr = right;
    if (wr - wl >= s) {
      for (int dx : {1, 2}) {
        const int before = wr;
        for (int y = wt; y < wb; ++y) {
          const Run run = RowRun(wl + dx, y);
          if (run.black) {
            wr = run.end;
            break;
          }
        }
        if (wr != before) break;
      }
    }
  }
  if (wb - wt > m_largestExtent / 2 || wr - wl > m_largestExtent / 2 || wr <= wl || wb <= wt) return;
  if (wr - wl >= box.right - box.left) {
    // As wide as the box: the hook runs on into the stem; cut it there.
    const int mid = (wl + wr) / 2;
    if (wt > box.top + 0.2 * s) {
      const Run run = RowRun(mid, wt - 1);
      if (!run.black && run.start > wl && run.end < wr) {
        wr = run.start;
      } else if (run.black && run.end < wr) {
        const Run next = RowRun(run.end, wt - 1);
        if (next.end < wr) {
          wr = next.start;
          const Run down = ColumnRun(mid, wb);
          if (down.black) wt = std::max(down.start, box.top);
        }
      }
    } else {
      const SignProfile cols = RecColumnsOf(m_page, {wl, wt, wr, wb});
      int at = 0;
      const int from = (box.right - box.left) / 2;
      cols.Min(from, cols.Size() - 1, &at);
      if (from < cols.Size()) wr = wl + at;
    }
  }
  if (wr <= wl || wb <= wt) return;
  const SignProfile p = RecRowsOf(m_page, {wl, wt, wr, wb});
  long black = 0;
  for (int v : p.v) black += v;
  SetHook(m_lowerHook, m_eighth.lower, {wl, wt, wr, wb}, black);
}

}  // namespace qv::rec
