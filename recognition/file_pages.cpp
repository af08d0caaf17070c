#include "recognition/file_pages.h"

#include <cmath>
#include <numbers>

#include "image/image_geometry.h"

namespace qv::rec {

RecPackedPage RecCopyPage(const RecPageView& view) {
  RecPackedPage p;
  p.info = view.info;
  p.scale = view.scale;
  p.bits.assign(view.bits.begin(), view.bits.end());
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
