#pragma once

// A drawing context over a band of rows of a page: ordinary drawing through
// Dc() edits the page's pixels when the band ends. In the display sense white
// drawing sets bits and black drawing clears them.

#include <cstddef>
#include <cstdint>
#include <memory>

#include <QImage>

#include "image/display/display_image.h"
#include "platform/gdi/painter_dc.h"

namespace qv {

class CDibImageDC {
 public:
  CDibImageDC() = default;
  ~CDibImageDC();
  CDibImageDC(const CDibImageDC&) = delete;
  CDibImageDC& operator=(const CDibImageDC&) = delete;

  // band: page pixels (normalised, clipped to the page), null for the whole
  // page. False without a page or for a band outside it.
  bool Begin(CDibImage& image, const ImgRect* band);
  // Writes the drawing back into the page; changed pixels take the nearest
  // palette colour, untouched ones keep their values.
  bool End();
  // Stride x rows of the page; rows 0 means its whole height.
  std::size_t RowBytes(std::int32_t rows) const;
  // Row from the top of the page, null outside it or while idle.
  std::uint8_t* RowPointer(std::int32_t row);
  // Draws at page coordinates; null while idle.
  gdi::DeviceContext* Dc() { return m_dc.get(); }

 private:
  std::unique_ptr<gdi::MemoryDC> m_dc;
  QImage m_before;
  CDibImage* m_image = nullptr;
  const RasterImage* m_page = nullptr;  // the page the band was taken from
  std::int32_t m_top = 0;
};

}  // namespace qv
