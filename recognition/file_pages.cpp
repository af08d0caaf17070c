#include "recognition/file_pages.h"

#include <cmath>
#include <numbers>
#include <vector>

#include "image/image_geometry.h"

namespace qv::rec {

namespace {

// A speck has at most this many like neighbours of its eight: ink of one or
// two pixels, a pinhole of one (a wider hole may be a hollow head's).
constexpr int kInkSpeckNeighbours = 1, kPaperSpeckNeighbours = 0;
constexpr int kAllNeighbours = 8;

}  // namespace

int RecClearSpecks(RecPackedPage& page) {
  const int w = page.info.width, h = page.info.height, stride = page.info.bytesPerRow;
  if (w < 3 || h < 3 || stride < (w + 7) / 8 || page.bits.size() < static_cast<std::size_t>(stride) * h) return 0;
  const bool setIsInk = page.info.polarity == 0;
  std::vector<std::uint8_t> ink(static_cast<std::size_t>(w) * h);
  for (int y = 0; y < h; ++y) {
    const std::uint8_t* row = page.bits.data() + static_cast<std::size_t>(y) * stride;
    for (int x = 0; x < w; ++x)
      ink[static_cast<std::size_t>(y) * w + x] = ((row[x >> 3] >> (7 - (x & 7))) & 1) == setIsInk;
  }
  // Decided on the page as read, so clearing one speck never frees another.
  int changed = 0;
  for (int y = 1; y < h - 1; ++y) {
    std::uint8_t* row = page.bits.data() + static_cast<std::size_t>(y) * stride;
    for (int x = 1; x < w - 1; ++x) {
      const std::uint8_t* c = &ink[static_cast<std::size_t>(y) * w + x];
      const int around = c[-w - 1] + c[-w] + c[-w + 1] + c[-1] + c[1] + c[w - 1] + c[w] + c[w + 1];
      const bool isInk = *c != 0;
      const int like = isInk ? around : kAllNeighbours - around;
      if (like > (isInk ? kInkSpeckNeighbours : kPaperSpeckNeighbours)) continue;
      const std::uint8_t bit = static_cast<std::uint8_t>(0x80 >> (x & 7));
      // Flipping the bit turns ink into paper and paper into ink, whatever
      // the polarity.
      row[x >> 3] ^= bit;
      ++changed;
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
  return p;
}

bool RecFilePageSource::Open() {
  m_next = 0;
  return RecReadPageFile(m_path, m_file, m_dpi);
}

bool RecFilePageSource::OpenPages(RasterImageListPtr pages) {
  m_next = 0;
  return RecViewPageList(std::move(pages), m_file, m_dpi);
}

int RecFilePageSource::First(RecPageOptions& options, bool& loaded) {
  options.path = m_path.string();
  loaded = false;
  return m_file.pages.empty() ? 0 : kPageReady;
}

int RecFilePageSource::Ready(RecPageOptions& options, const RecPageView& view) {
  m_page = RecCopyPage(view);
  options.page = &m_page;
  options.path = m_path.string();
  options.settings = m_settings;
  return kPageReady;
}

int RecFilePageSource::Next(RecPageOptions& options) {
  if (m_next >= PageCount()) return 0;
  options.pageNumber = static_cast<std::uint32_t>(m_next + 1);
  return Ready(options, m_file.pages[static_cast<std::size_t>(m_next++)]);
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
  return Ready(options, view);
}

}  // namespace qv::rec
