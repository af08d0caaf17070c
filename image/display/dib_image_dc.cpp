/*
 * Lends a band of page rows to ordinary drawing code, then writes back only what the drawing
 * changed. Begin paints the band into a memory context and keeps a picture of it as it looked
 * before; End compares the two pictures pixel by pixel and stores the differences in the page's
 * own depth. Drawing does not reach the page before End, so RowPointer still shows the old bits
 * until then. The image given to Begin must outlive the session, because End, which the destructor
 * also calls, goes back to it for the page.
 */
#include "image/display/dib_image_dc.h"

#include <algorithm>
#include <limits>

#include "image/display/dib_section.h"

namespace qv {
namespace {

// Takes the smallest sum of squared channel differences. With a black and white palette, grey 128
// is 49152 from black and 48387 from white, so it becomes white. A tie keeps the lower index, and
// an empty palette gives 0.
int NearestEntry(const RasterImage& page, QRgb c) {
  int best = 0;
  int bestDistance = std::numeric_limits<int>::max();
  for (std::uint32_t i = 0; i < page.paletteEntries(); ++i) {
    const std::uint8_t* e = page.palette() + 4 * i;
    const int db = e[0] - qBlue(c), dg = e[1] - qGreen(c), dr = e[2] - qRed(c);
    const int d = db * db + dg * dg + dr * dr;
    if (d < bestDistance) {
      bestDistance = d;
      best = static_cast<int>(i);
    }
  }
  return best;
}

// Pixels that share a byte keep their neighbours' bits. At 1 bit the leftmost pixel is the top
// bit: x = 10 is mask 0x20 of byte 1. At 4 bits even x is the high half, and index must be below
// 16 or it would spill over.
void PutPixel(std::uint8_t* row, std::int32_t x, int bitCount, int index, QRgb c) {
  switch (bitCount) {
    case 1: {
      const auto mask = static_cast<std::uint8_t>(0x80 >> (x & 7));
      row[x >> 3] = static_cast<std::uint8_t>(index ? row[x >> 3] | mask : row[x >> 3] & ~mask);
      break;
    }
    case 4: {
      std::uint8_t& b = row[x >> 1];
      b = static_cast<std::uint8_t>((x & 1) ? (b & 0xF0) | index : (b & 0x0F) | (index << 4));
      break;
    }
    case 8:
      row[x] = static_cast<std::uint8_t>(index);
      break;
    default:
      row[3 * x] = static_cast<std::uint8_t>(qBlue(c));
      row[3 * x + 1] = static_cast<std::uint8_t>(qGreen(c));
      row[3 * x + 2] = static_cast<std::uint8_t>(qRed(c));
  }
}

}  // namespace

CDibImageDC::~CDibImageDC() { End(); }

bool CDibImageDC::Begin(CDibImage& image, const ImgRect* band) {
  End();
  RasterImage* page = image.Page();
  if (!page || page->empty() || page->headerU32(dibfield::kCompression) != 0) return false;
  const std::int32_t w = page->width(), h = page->height();
  ImgRect r = band ? *band : ImgRect{0, 0, w, h};
  if (r.left > r.right) std::swap(r.left, r.right);
  if (r.top > r.bottom) std::swap(r.top, r.bottom);
  r = {std::max(r.left, 0), std::max(r.top, 0), std::min(r.right, w), std::min(r.bottom, h)};
  if (r.right <= r.left || r.bottom <= r.top) return false;
  // The band holds whole rows, as the page stores them.
  const gdi::DibView view = ImgDibView(page);
  auto dc = std::make_unique<gdi::MemoryDC>(w, r.bottom - r.top);
  // The source row is counted from the page's bottom: for rows 20 to 30 of a 100-row page it is
  // 70.
  dc->SetDIBitsToDevice(0, 0, w, r.bottom - r.top, 0, h - r.bottom, view);
  // Copied after painting, so both pictures went through the same colour conversion and undrawn
  // pixels compare equal.
  m_before = dc->Bitmap().copy();
  if (m_before.isNull()) return false;
  // Shifts drawing so that page row r.top lands on row 0 of the band; x needs no shift because the
  // band is full width.
  dc->SetViewportOrg({0, -r.top});
  m_dc = std::move(dc);
  m_image = &image;
  m_page = page;
  m_top = r.top;
  return true;
}

bool CDibImageDC::End() {
  if (!m_dc) return true;
  const QImage after = m_dc->TakeBitmap();
  RasterImage* page = m_image->Page();
  // A page replaced meanwhile does not take a band of another shape.
  if (page != m_page || page->width() != after.width() || page->height() < m_top + after.height()) {
    m_dc.reset();
    m_image = nullptr;
    return false;
  }
  const int bitCount = page->bitCount();
  // Drawing uses few colours: remember the last one matched.
  QRgb lastColour = 0;
  int lastIndex = -1;
  for (int y = 0; y < after.height(); ++y) {
    const auto* now = reinterpret_cast<const QRgb*>(after.constScanLine(y));
    const auto* was = reinterpret_cast<const QRgb*>(m_before.constScanLine(y));
    std::uint8_t* row = page->row(m_top + y);
    for (int x = 0; x < after.width(); ++x) {
      // Skipping equal pixels also keeps their index when two palette entries share a colour.
      if (now[x] == was[x]) continue;
      int index = 0;
      if (bitCount <= 8) {
        if (lastIndex < 0 || now[x] != lastColour) {
          lastColour = now[x];
          lastIndex = NearestEntry(*page, now[x]);
        }
        index = lastIndex;
      }
      PutPixel(row, x, bitCount, index, now[x]);
    }
  }
  m_dc.reset();
  m_before = QImage();
  m_image = nullptr;
  m_page = nullptr;
  return true;
}

std::size_t CDibImageDC::RowBytes(std::int32_t rows) const {
  const RasterImage* page = m_image ? m_image->Page() : nullptr;
  if (!page) return 0;
  if (rows == 0) rows = page->height();
  // A negative count becomes 0 before the cast, which would otherwise make it huge.
  return static_cast<std::size_t>(page->stride()) * static_cast<std::size_t>(std::max(rows, 0));
}

std::uint8_t* CDibImageDC::RowPointer(std::int32_t row) {
  RasterImage* page = m_image ? m_image->Page() : nullptr;
  if (!page || row < 0 || row >= page->height()) return nullptr;
  return page->row(row);
}

}  // namespace qv
