#include "recognition/layout/page_analysis.h"

#include <algorithm>

#include "platform/core/resources.h"

namespace qv::rec {

std::string RecText(int id) { return TryLoadResString(static_cast<std::uint32_t>(id)).value_or(""); }

std::string RecFormatCount(std::string pattern, int value) {
  const auto at = pattern.find("%d");
  if (at != std::string::npos) pattern.replace(at, 2, std::to_string(value));
  return pattern;
}

void PageAnalysis::Report(std::string text, std::string caption) {
  RecMessage m{std::move(text), std::move(caption)};
  if (sink) sink(m);
  messages.push_back(std::move(m));
}

void PageAnalysis::BuildRuns(const RecPageView& page) {
  info = page.info;
  // A view whose rows would run past its bits gives an empty page.
  if (info.width < 1 || info.height < 1 || info.bytesPerRow < (info.width + 7) / 8 ||
      info.byteSize != static_cast<std::uint32_t>(info.bytesPerRow) * static_cast<std::uint32_t>(info.height) ||
      page.bits.size() < info.byteSize) {
    info = {};
    rows.Clear();
    columns.Clear();
    return;
  }
  rows.BuildRows(info, page.bits);
  columns.BuildColumns(info, page.bits);
}

namespace {

// The ink of lines [first, last) of `image` inside [from, to), one line at
// a time.
void ProfileAlong(const RunImage& image, int first, int last, int from, int to, int* profile) {
  RunRecord r = image.Get(first);
  for (int i = 0; i < last - first; ++i, r += r[0]) profile[i] = RecCountRunPixels(from, to, r);
}

// The same counts read off the lines of the other image, `cross` lines
// [crossFirst, crossLast) over [first, last): each ink run marks where its
// count starts and stops, and one sum over the profile adds them up.
void ProfileAcross(const RunImage& cross, int crossFirst, int crossLast, int first, int last, int* profile) {
  const int n = last - first;
  std::fill(profile, profile + n, 0);
  RunRecord r = cross.Get(crossFirst);
  for (int line = crossFirst; line < crossLast; ++line, r += r[0]) {
    const int length = r[kRunLength];
    if (last <= r[kRunPairs] || first >= r[length - 1]) continue;
    for (int p = RecFirstPairEndingAfter(first, r); p < length; p += 2) {
      const int start = r[p], end = r[p + 1];
      if (start >= last) break;
      const int a = std::max(start, first) - first, b = std::min(end, last) - first;
      if (a >= b) continue;
      ++profile[a];
      if (b < n) --profile[b];
    }
  }
  for (int i = 1; i < n; ++i) profile[i] += profile[i - 1];
}

// The profile of lines [first, last) of `image` over [from, to); `cross`
// holds the same page the other way.
int Profile(const RunImage& image, const RunImage& cross, int first, int last, int from, int to, ProfileStats& stats,
            std::vector<int>& profile) {
  const int n = last - first;
  if (profile.size() < static_cast<std::size_t>(n)) profile.resize(n);
  // Across when the box is no longer than the profile: a stave's band has a
  // few hundred rows but thousands of columns to search one by one.
  if (to - from <= n) ProfileAcross(cross, from, to, first, last, profile.data());
  else ProfileAlong(image, first, last, from, to, profile.data());
  int lo = to - from, hi = 0;
  long sum = 0;
  for (int i = 0; i < n; ++i) {
    const int c = profile[i];
    sum += c;
    lo = std::min(lo, c);
    hi = std::max(hi, c);
  }
  stats = {lo, hi, static_cast<int>((n / 2 + sum) / n)};
  return hi - lo;
}

}  // namespace

int PageAnalysis::RowProfile(const RecRect& r, ProfileStats& stats, std::vector<int>& profile) const {
  if (r.left < 0 || r.top < 0 || r.right > info.width || r.bottom > info.height || r.left >= r.right ||
      r.top >= r.bottom) {
    stats = {};
    return 0;
  }
  return Profile(rows, columns, r.top, r.bottom, r.left, r.right, stats, profile);
}

int PageAnalysis::ColumnProfile(const RecRect& r, ProfileStats& stats, std::vector<int>& profile) const {
  if (r.left < 0 || r.top < 0 || r.right > info.width || r.bottom > info.height || r.left >= r.right ||
      r.top >= r.bottom) {
    stats = {};
    return 0;
  }
  return Profile(columns, rows, r.left, r.right, r.top, r.bottom, stats, profile);
}

int PageAnalysis::ColumnInk(int x, int top, int bottom) const {
  if (x < 0 || x >= info.width) return 0;
  return RecCountRunPixels(std::max(top, 0), std::min(bottom, info.height), columns.Get(x));
}

int PageAnalysis::RowInk(int y, int left, int right) const {
  if (y < 0 || y >= info.height) return 0;
  return RecCountRunPixels(std::max(left, 0), std::min(right, info.width), rows.Get(y));
}

std::vector<char> PageAnalysis::InkCells(const RecRect& r) const {
  const int w = std::max(r.right - r.left, 0), h = std::max(r.bottom - r.top, 0);
  std::vector<char> cells(static_cast<std::size_t>(w) * static_cast<std::size_t>(h), 0);
  const RecRect c = Clip(r);
  for (int y = c.top; y < c.bottom; ++y) {
    char* row = cells.data() + static_cast<std::size_t>(y - r.top) * static_cast<std::size_t>(w);
    for (int x = c.left; x < c.right;) {
      int start = x, end = x;
      const int paper = FindRowRun(start, end, y);
      if (end <= x) break;
      if (!paper) std::fill(row + (std::max(start, c.left) - r.left), row + (std::min(end, c.right) - r.left), 1);
      x = end;
    }
  }
  return cells;
}

RecRect PageAnalysis::Clip(RecRect r) const {
  r.left = std::clamp(r.left, 0, info.width);
  r.right = std::clamp(r.right, 0, info.width);
  r.top = std::clamp(r.top, 0, info.height);
  r.bottom = std::clamp(r.bottom, 0, info.height);
  return r;
}

}  // namespace qv::rec
