#include "image/paper_level.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace qv {

namespace {

// Cells of the paper estimate: a tenth of an inch (about one and a half
// staff spaces at the usual staff size), within these pixel bounds.
constexpr int kCellsPerInch = 10, kMinCell = 12, kMaxCell = 96;
// A cell's paper is the level this share of its pixels reach or pass: ink
// and its blurred edges stay below it, noise over the paper seldom above.
constexpr int kPaperSharePercent = 15;
// A cell darker than this share of the page's paper holds no paper (solid
// ink, a dark border) and takes the paper of the cells about it.
constexpr int kLitPercent = 55;
// A page whose paper is darker than this is left as it is.
constexpr int kMinPaper = 48;
constexpr int kLevels = 256, kWhite = 255;
// The ink of a page: its darkest pixels, one in this many. The cut lies
// this far from the ink towards the paper: a little past half way, so that
// a thin line a blur has greyed stays whole.
constexpr std::uint64_t kInkShare = 200;
constexpr int kCutPercent = 55;
// Paper whose lower quartile lies this far below its median is noisy
// (grain, JPEG artefacts): the evened page is smoothed a little, else the
// noise breaks thin lines where the cut meets them.
constexpr int kNoisyPaper = 4;

// Counts of each level over the page.
void Histogram(const RasterImage& page, std::uint64_t (&counts)[kLevels]) {
  std::fill(std::begin(counts), std::end(counts), 0);
  const int w = page.width(), h = page.height();
  for (int y = 0; y < h; ++y) {
    const std::uint8_t* r = page.row(y);
    for (int x = 0; x < w; ++x) ++counts[r[x]];
  }
}

// The level below which a share (in percent) of the pixels lie.
int Quantile(const std::uint64_t (&counts)[kLevels], std::uint64_t n, int percent) {
  std::uint64_t seen = 0;
  int v = 0;
  while (v < kWhite && (seen += counts[v]) * 100 < n * static_cast<std::uint64_t>(percent)) ++v;
  return v;
}

int PaperNoise(const RasterImage& page) {
  std::uint64_t counts[kLevels];
  Histogram(page, counts);
  const std::uint64_t n = static_cast<std::uint64_t>(page.width()) * static_cast<std::uint64_t>(page.height());
  return Quantile(counts, n, 50) - Quantile(counts, n, 25);
}

// A 3 x 3 binomial blur, the border rows and columns as they are. It is
// taken as a row blur then a column one: the row sums of three rows of the
// page as they were are kept, not a copy of it.
void Smooth(RasterImage& page) {
  const int w = page.width(), h = page.height();
  if (w < 3 || h < 3) return;
  auto across = [w](const std::uint8_t* r, std::vector<std::uint16_t>& sums) {
    for (int x = 1; x + 1 < w; ++x)
      sums[static_cast<std::size_t>(x)] = static_cast<std::uint16_t>(r[x - 1] + 2 * r[x] + r[x + 1]);
  };
  std::vector<std::uint16_t> up(static_cast<std::size_t>(w)), mid(up.size()), down(up.size());
  across(page.row(0), up);
  across(page.row(1), mid);
  for (int y = 1; y + 1 < h; ++y) {
    across(page.row(y + 1), down);
    std::uint8_t* out = page.row(y);
    const std::uint16_t *u = up.data(), *m = mid.data(), *d = down.data();
    for (int x = 1; x + 1 < w; ++x) out[x] = static_cast<std::uint8_t>((u[x] + 2 * m[x] + d[x] + 8) / 16);
    std::swap(up, mid);
    std::swap(mid, down);
  }
}

struct Grid {
  int cell = 0, cols = 0, rows = 0;
  std::vector<float> level;
  float& at(int c, int r) { return level[static_cast<std::size_t>(r) * cols + c]; }
};

// The paper level of each cell from its histogram.
void MeasureCells(const RasterImage& src, Grid& g) {
  const int w = src.width(), h = src.height();
  std::vector<std::uint32_t> hist(static_cast<std::size_t>(g.cols) * kLevels);
  for (int r = 0; r < g.rows; ++r) {
    std::fill(hist.begin(), hist.end(), 0);
    const int y0 = r * g.cell, y1 = std::min(h, y0 + g.cell);
    for (int y = y0; y < y1; ++y) {
      const std::uint8_t* row = src.row(y);
      for (int c = 0; c < g.cols; ++c) {
        std::uint32_t* hc = hist.data() + static_cast<std::size_t>(c) * kLevels;
        for (int x = c * g.cell, end = std::min(w, x + g.cell); x < end; ++x) ++hc[row[x]];
      }
    }
    for (int c = 0; c < g.cols; ++c) {
      const int cw = std::min(w, (c + 1) * g.cell) - c * g.cell;
      const std::uint32_t want = std::max<std::uint32_t>(
          1, static_cast<std::uint32_t>(cw) * static_cast<std::uint32_t>(y1 - y0) * kPaperSharePercent / 100);
      const std::uint32_t* hc = hist.data() + static_cast<std::size_t>(c) * kLevels;
      std::uint32_t seen = 0;
      int v = kWhite;
      for (; v > 0; --v)
        if ((seen += hc[v]) >= want) break;
      g.at(c, r) = static_cast<float>(v);
    }
  }
}

// Cells without paper (marked negative) take the mean of their lit
// neighbours, spreading inwards until every cell has a level.
void FillUnlit(Grid& g, float paper) {
  bool any = false;
  for (float v : g.level) any = any || v >= 0;
  if (!any) {
    std::fill(g.level.begin(), g.level.end(), paper);
    return;
  }
  for (bool missing = true; missing;) {
    missing = false;
    const std::vector<float> before = g.level;
    auto old = [&](int c, int r) { return before[static_cast<std::size_t>(r) * g.cols + c]; };
    for (int r = 0; r < g.rows; ++r)
      for (int c = 0; c < g.cols; ++c) {
        if (old(c, r) >= 0) continue;
        float sum = 0;
        int n = 0;
        for (const auto& [dc, dr] : {std::pair{-1, 0}, {1, 0}, {0, -1}, {0, 1}}) {
          const int nc = c + dc, nr = r + dr;
          if (nc < 0 || nr < 0 || nc >= g.cols || nr >= g.rows || old(nc, nr) < 0) continue;
          sum += old(nc, nr);
          ++n;
        }
        if (n) g.at(c, r) = sum / static_cast<float>(n);
        else missing = true;
      }
  }
}

// A 3 x 3 pass over the grid: the largest level (a cell mostly under a
// beam or a chord still sees the paper beside it) or the mean (smooth
// steps between cells).
template <typename Combine>
void Neighbourhood(Grid& g, Combine combine) {
  const std::vector<float> before = g.level;
  for (int r = 0; r < g.rows; ++r)
    for (int c = 0; c < g.cols; ++c) {
      std::vector<float> around;
      for (int dr = -1; dr <= 1; ++dr)
        for (int dc = -1; dc <= 1; ++dc) {
          const int nc = c + dc, nr = r + dr;
          if (nc >= 0 && nr >= 0 && nc < g.cols && nr < g.rows)
            around.push_back(before[static_cast<std::size_t>(nr) * g.cols + nc]);
        }
      g.at(c, r) = combine(around);
    }
}

}  // namespace

int ImgEvenPaper(RasterImage* dst, const RasterImage* src) {
  if (!src || src->empty()) return kImgNoImage;
  if (src->bitCount() != 8) return kImgTypeNotSupported;
  int rc = ImgCopy(dst, src);
  if (rc != kImgOk) return rc;
  const int w = src->width(), h = src->height();
  Grid g;
  const int dpi = ImgGetXDpi(src);
  g.cell = std::clamp((ImgIsPlausibleDpi(dpi) ? dpi : kImgDefaultDpi) / kCellsPerInch, kMinCell, kMaxCell);
  g.cols = (w + g.cell - 1) / g.cell;
  g.rows = (h + g.cell - 1) / g.cell;
  g.level.assign(static_cast<std::size_t>(g.cols) * g.rows, 0.0f);
  MeasureCells(*src, g);
  std::vector<float> sorted = g.level;
  std::nth_element(sorted.begin(), sorted.begin() + sorted.size() / 2, sorted.end());
  const float paper = sorted[sorted.size() / 2];
  if (paper < kMinPaper) return kImgOk;
  for (float& v : g.level)
    if (v * 100 < paper * kLitPercent) v = -1;
  FillUnlit(g, paper);
  Neighbourhood(g, [](const std::vector<float>& a) { return *std::max_element(a.begin(), a.end()); });
  Neighbourhood(g, [](const std::vector<float>& a) {
    float sum = 0;
    for (float v : a) sum += v;
    return sum / static_cast<float>(a.size());
  });

  // Each pixel times the gain (white over the paper level) between the
  // four cell centres about it.
  std::vector<int> c0(static_cast<std::size_t>(w));
  std::vector<float> fx(static_cast<std::size_t>(w));
  const float cell = static_cast<float>(g.cell);
  auto place = [&](int p, int count, int& i, float& f) {
    const float at = std::clamp((static_cast<float>(p) + 0.5f) / cell - 0.5f, 0.0f, static_cast<float>(count - 1));
    i = std::min(static_cast<int>(at), std::max(0, count - 2));
    f = count > 1 ? at - static_cast<float>(i) : 0.0f;
  };
  for (int x = 0; x < w; ++x) place(x, g.cols, c0[static_cast<std::size_t>(x)], fx[static_cast<std::size_t>(x)]);
  std::vector<float> band(static_cast<std::size_t>(g.cols));
  for (int y = 0; y < h; ++y) {
    int r0 = 0;
    float fy = 0;
    place(y, g.rows, r0, fy);
    const int r1 = std::min(r0 + 1, g.rows - 1);
    for (int c = 0; c < g.cols; ++c)
      band[static_cast<std::size_t>(c)] = kWhite / (g.at(c, r0) + (g.at(c, r1) - g.at(c, r0)) * fy);
    std::uint8_t* row = dst->row(y);
    for (int x = 0; x < w; ++x) {
      const int i = c0[static_cast<std::size_t>(x)], j = std::min(i + 1, g.cols - 1);
      const float gi = band[static_cast<std::size_t>(i)];
      const float gain = gi + (band[static_cast<std::size_t>(j)] - gi) * fx[static_cast<std::size_t>(x)];
      row[x] =
          static_cast<std::uint8_t>(std::min(static_cast<float>(kWhite), static_cast<float>(row[x]) * gain + 0.5f));
    }
  }
  if (PaperNoise(*dst) >= kNoisyPaper) Smooth(*dst);
  return kImgOk;
}

int ImgInkCut(const RasterImage* evened) {
  std::uint64_t counts[kLevels];
  Histogram(*evened, counts);
  const std::uint64_t n = static_cast<std::uint64_t>(evened->width()) * static_cast<std::uint64_t>(evened->height());
  if (n == 0) return 0;
  const int paper = Quantile(counts, n, 50);
  const std::uint64_t darkest = std::max<std::uint64_t>(1, n / kInkShare);
  std::uint64_t taken = 0, sum = 0;
  for (int v = 0; v < kLevels && taken < darkest; ++v) {
    const std::uint64_t take = std::min(counts[v], darkest - taken);
    taken += take;
    sum += take * static_cast<std::uint64_t>(v);
  }
  const int ink = static_cast<int>(sum / taken);
  return ink + ((paper - ink) * kCutPercent + 50) / 100;
}

int ImgThresholdEven(RasterImage* dst, const RasterImage* src, int threshold) {
  RasterImage evened;
  int rc = ImgEvenPaper(&evened, src);
  if (rc != kImgOk) return rc;
  if (threshold == kImgAutoCut) threshold = ImgInkCut(&evened);
  return ImgThreshold(dst, &evened, threshold);
}

}  // namespace qv
