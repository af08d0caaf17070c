#include "recognition/file_pages.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <utility>
#include <vector>

#include "image/image_files.h"
#include "image/image_geometry.h"

namespace qv::rec {

namespace {

// A speck has at most this many like neighbours of its eight: ink of one or
// two pixels, a pinhole of one (a wider hole may be a hollow head's). The
// word-wide test below counts "at most one" and "none" and nothing more.
constexpr int kInkSpeckNeighbours = 1, kPaperSpeckNeighbours = 0;
static_assert(kInkSpeckNeighbours == 1 && kPaperSpeckNeighbours == 0);

constexpr int kWordBits = 64;

// Ink weight: every few columns sampled; runs longer than dpi / 8 left out.
constexpr int kWeightColumnStep = 4, kLongestRunPerInch = 8;
// A page whose staff lines are this thick against their spaces (a clean
// engraving's are at most a sixth of line and space together, a light
// photocopy's a fifth), and at least this many pixels (a page under 300
// dpi has lines of two or three), has thickened ink: a photocopy's.
constexpr int kThickenedLinePercent = 18, kThickenedMinLine = 4, kMostThinnings = 2;

// The ink of one stored row as 64-bit words, the leftmost pixel in the top
// bit; bits past the width are paper.
void LoadInkRow(const std::uint8_t* row, int rowBytes, int width, bool setIsInk, std::vector<std::uint64_t>& out) {
  for (std::size_t k = 0; k < out.size(); ++k) {
    std::uint64_t v = 0;
    for (int j = 0; j < 8; ++j) {
      const int b = static_cast<int>(k) * 8 + j;
      const std::uint64_t byte = b < rowBytes ? (setIsInk ? row[b] : static_cast<std::uint8_t>(~row[b])) : 0;
      v |= byte << (56 - 8 * j);
    }
    out[k] = v;
  }
  const int tail = width % kWordBits;
  if (tail) out.back() &= ~std::uint64_t{0} << (kWordBits - tail);
}

// Flips the pixels set in word k of a stored row: ink becomes paper and
// paper ink, whatever the polarity.
void FlipInkWord(std::uint8_t* row, int rowBytes, std::size_t k, std::uint64_t flip) {
  for (int j = 0; j < 8; ++j) {
    const int b = static_cast<int>(k) * 8 + j;
    if (b >= rowBytes) break;
    row[b] ^= static_cast<std::uint8_t>(flip >> (56 - 8 * j));
  }
}

// Pixel x - 1 (Left) and x + 1 (Right) of every pixel x of word k.
inline std::uint64_t Left(const std::vector<std::uint64_t>& r, std::size_t k) {
  return r[k] >> 1 | (k > 0 ? r[k - 1] << 63 : 0);
}
inline std::uint64_t Right(const std::vector<std::uint64_t>& r, std::size_t k) {
  return r[k] << 1 | (k + 1 < r.size() ? r[k + 1] >> 63 : 0);
}

}  // namespace

int RecClearSpecks(RecPackedPage& page) {
  const int w = page.info.width, h = page.info.height, stride = page.info.bytesPerRow;
  const int rowBytes = (w + 7) / 8;
  if (w < 3 || h < 3 || stride < rowBytes || page.bits.size() < static_cast<std::size_t>(stride) * h) return 0;
  const bool setIsInk = page.info.polarity == 0;
  const std::size_t words = static_cast<std::size_t>((w + kWordBits - 1) / kWordBits);
  auto rowAt = [&](int y) { return page.bits.data() + static_cast<std::size_t>(y) * stride; };
  // Three rows of the page as read, so clearing one speck never frees
  // another: the row below is loaded before the row above it changes.
  std::vector<std::uint64_t> up(words), mid(words), down(words);
  LoadInkRow(rowAt(0), rowBytes, w, setIsInk, mid);
  LoadInkRow(rowAt(1), rowBytes, w, setIsInk, down);
  int changed = 0;
  for (int y = 1; y < h - 1; ++y) {
    std::swap(up, mid);
    std::swap(mid, down);
    LoadInkRow(rowAt(y + 1), rowBytes, w, setIsInk, down);
    std::uint8_t* row = rowAt(y);
    for (std::size_t k = 0; k < words; ++k) {
      const std::uint64_t around[8] = {Left(up, k),   up[k],         Right(up, k), Left(mid, k),
                                       Right(mid, k), Left(down, k), down[k],      Right(down, k)};
      std::uint64_t any = 0, two = 0, all = ~std::uint64_t{0};
      for (const std::uint64_t n : around) {
        two |= any & n;
        any |= n;
        all &= n;
      }
      // Ink with at most one ink neighbour; paper with ink all round.
      std::uint64_t flip = (mid[k] & ~two) | (~mid[k] & all);
      // Only pixels 1 .. w - 2 have eight neighbours.
      if (k == 0) flip &= ~(std::uint64_t{1} << 63);
      const int last = w - 2 - static_cast<int>(k) * kWordBits;  // last pixel in this word
      if (last < 0) flip = 0;
      else if (last < kWordBits - 1) flip &= ~std::uint64_t{0} << (kWordBits - 1 - last);
      if (!flip) continue;
      changed += std::popcount(flip);
      FlipInkWord(row, rowBytes, k, flip);
    }
  }
  return changed;
}

RecInkWeight RecMeasureInkWeight(const RecPackedPage& page) {
  const int w = page.info.width, h = page.info.height, stride = page.info.bytesPerRow;
  RecInkWeight weight;
  if (w < 1 || h < 1 || stride < (w + 7) / 8 || page.bits.size() < static_cast<std::size_t>(stride) * h) return weight;
  const bool setIsInk = page.info.polarity == 0;
  // Runs longer than an eighth of an inch are stems, barlines, margins: no
  // staff's line or space.
  const int longest = std::max(page.scale.dpi / kLongestRunPerInch, 1);
  std::vector<int> ink(static_cast<std::size_t>(longest) + 1), paper(ink.size());
  for (int x = 0; x < w; x += kWeightColumnStep) {
    const std::uint8_t mask = static_cast<std::uint8_t>(0x80 >> (x % 8));
    bool was = false;
    int run = 0;
    for (int y = 0; y <= h; ++y) {
      const bool is = y < h && ((page.bits[static_cast<std::size_t>(y) * stride + x / 8] & mask) != 0) == setIsInk;
      if (y > 0 && (is != was || y == h)) {
        if (run <= longest) ++(was ? ink : paper)[static_cast<std::size_t>(run)];
        run = 0;
      }
      was = is;
      ++run;
    }
  }
  // Every column crosses five lines a staff: the commonest ink run is a
  // staff line's (specks are cleared), the commonest paper run wider than
  // it a staff space's.
  const auto mode = [](const std::vector<int>& counts, int from) {
    int best = 0;
    for (int n = from; n < static_cast<int>(counts.size()); ++n)
      if (counts[static_cast<std::size_t>(n)] > counts[static_cast<std::size_t>(best)]) best = n;
    return best;
  };
  weight.line = mode(ink, 1);
  weight.space = weight.line ? mode(paper, weight.line + 1) : 0;
  return weight;
}

bool RecInkThickened(const RecInkWeight& weight) {
  return weight.line >= kThickenedMinLine && weight.space > 0 &&
         weight.line * 100 >= kThickenedLinePercent * (weight.line + weight.space);
}

int RecThinInk(RecPackedPage& page) {
  const int w = page.info.width, h = page.info.height, stride = page.info.bytesPerRow;
  const int rowBytes = (w + 7) / 8;
  if (w < 2 || h < 2 || stride < rowBytes || page.bits.size() < static_cast<std::size_t>(stride) * h) return 0;
  const bool setIsInk = page.info.polarity == 0;
  const std::size_t words = static_cast<std::size_t>((w + kWordBits - 1) / kWordBits);
  auto rowAt = [&](int y) { return page.bits.data() + static_cast<std::size_t>(y) * stride; };
  // Ink stays where the pixels right, in the next stored row and right of
  // that are ink too: one pixel comes off one side of every stroke each
  // way. The next row is loaded before this one changes.
  std::vector<std::uint64_t> mid(words), down(words);
  LoadInkRow(rowAt(0), rowBytes, w, setIsInk, down);
  int changed = 0;
  for (int y = 0; y < h; ++y) {
    std::swap(mid, down);
    if (y + 1 < h) LoadInkRow(rowAt(y + 1), rowBytes, w, setIsInk, down);
    else std::fill(down.begin(), down.end(), 0);
    std::uint8_t* row = rowAt(y);
    for (std::size_t k = 0; k < words; ++k) {
      const std::uint64_t flip = mid[k] & ~(Right(mid, k) & down[k] & Right(down, k));
      if (!flip) continue;
      changed += std::popcount(flip);
      FlipInkWord(row, rowBytes, k, flip);
    }
  }
  return changed;
}

RecPackedPage RecCopyPage(const RecPageView& view) {
  RecPackedPage p;
  p.info = view.info;
  p.scale = view.scale;
  p.bits.assign(view.bits.begin(), view.bits.end());
  RecClearSpecks(p);
  // The heaviest copies are still thickened after one pixel: a second comes
  // off, no more (a third would break the thinnest strokes).
  for (int pass = 0; pass < kMostThinnings && RecInkThickened(RecMeasureInkWeight(p)); ++pass) RecThinInk(p);
  return p;
}

std::string RecPartNameOfFile(const std::string& name) {
  const std::filesystem::path path(name);
  const std::string part = ImgIsPageFileName(path) ? path.stem().string() : path.filename().string();
  return part.empty() ? name : part;
}

bool RecFilePageSource::Open() {
  m_next = 0;
  const bool read = RecReadPageFile(m_path, m_file, m_dpi);
  MeasurePaper();
  return read;
}

bool RecFilePageSource::OpenPages(RasterImageListPtr pages) {
  m_next = 0;
  const bool read = RecViewPageList(std::move(pages), m_file, m_dpi);
  MeasurePaper();
  return read;
}

void RecFilePageSource::MeasurePaper() {
  constexpr int kUsableMinDpi = 100, kUsableMaxDpi = 1200;
  m_paperWidth = m_paperHeight = 0.0;
  if (!m_file.images) return;
  for (int i = 0; i < m_file.images->count(); ++i) {
    const RasterImage* image = m_file.images->get(i);
    if (!image) continue;
    const int xDpi = m_dpi ? m_dpi : ImgGetXDpi(image), yDpi = m_dpi ? m_dpi : ImgGetYDpi(image);
    if (xDpi < kUsableMinDpi || xDpi > kUsableMaxDpi || yDpi < kUsableMinDpi || yDpi > kUsableMaxDpi) continue;
    m_paperWidth = std::max(m_paperWidth, image->width() / static_cast<double>(xDpi));
    m_paperHeight = std::max(m_paperHeight, image->height() / static_cast<double>(yDpi));
  }
}

int RecFilePageSource::First(RecPageOptions& options, bool& loaded) {
  options.path = m_name.empty() ? m_path.string() : m_name;
  loaded = false;
  return m_file.pages.empty() ? 0 : kPageReady;
}

int RecFilePageSource::Ready(RecPageOptions& options, const RecPageView& view, int index) {
  m_page = RecCopyPage(view);
  options.page = &m_page;
  const std::size_t at = static_cast<std::size_t>(index);
  if (at < m_origins.size()) {
    options.path = m_origins[at].file;
    options.pageNumber = static_cast<std::uint32_t>(m_origins[at].page);
  } else {
    options.path = m_path.string();
    options.pageNumber = static_cast<std::uint32_t>(index + 1);
  }
  options.settings = m_settings;
  options.flags = RecPageOptionFlags(m_settings);
  // Pages are fitted to the run's own paper: an A4 page stays A4.
  if (m_paperWidth > 0.0 && m_paperHeight > 0.0) RecSetPaper(options, m_paperWidth, m_paperHeight);
  return kPageReady;
}

int RecFilePageSource::Next(RecPageOptions& options) {
  if (m_next >= PageCount()) return 0;
  const int index = m_next++;
  return Ready(options, m_file.pages[static_cast<std::size_t>(index)], index);
}

int RecFilePageSource::Straightened(RecPageOptions& options) {
  const int index = m_next - 1;
  if (index < 0 || options.skew == 0 || !m_file.images) return 0;
  const RasterImage* image = m_file.images->get(index);
  if (!image) return 0;
  // The skew is the run in pixels over one pixel of drift; turning by its
  // angle levels the staves (checked on the rotated test page).
  const double degrees = std::atan(1.0 / options.skew) * 180.0 / std::numbers::pi;
  m_turned = std::make_unique<RasterImage>();
  RecPageView view;
  if (ImgRotateInto(m_turned.get(), image, degrees) != kImgOk ||
      RecViewRasterImage(*m_turned, view) != RecPageStatus::Ok)
    return 0;
  if (m_dpi) view.scale = RecScaleFromDpi(m_dpi);
  return Ready(options, view, index);
}

}  // namespace qv::rec
