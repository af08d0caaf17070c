/*
 * Loads an image through Qt, reduces it to one bit per pixel with a fixed ink polarity, and copies
 * the rows into storage that the caller's PageFile owns.
 */
#include "page_file.h"

#include <QImage>
#include <QImageReader>

namespace qv::rec {

bool ReadPageFile(const std::string& path, PageFile& out, int dpi) {
  // Zero switches off Qt's cap on image memory, which could otherwise reject large scans; the
  // setting is process-wide.
  QImageReader::setAllocationLimit(0);
  const QImage img(QString::fromLocal8Bit(path.c_str()));
  if (img.isNull()) return false;
  const QImage mono = img.convertToFormat(QImage::Format_Mono, Qt::ThresholdDither | Qt::MonoOnly);
  // Whatever the colour table says, 1 = ink in the page handed on.
  const bool inkIsOne = qGray(mono.color(1)) < qGray(mono.color(0));
  const auto stride = static_cast<std::size_t>(mono.bytesPerLine());
  out.bits.resize(stride * mono.height());
  for (int y = 0; y < mono.height(); ++y) {
    const uchar* line = mono.constScanLine(y);
    for (std::size_t b = 0; b < stride; ++b)
      out.bits[y * stride + b] = inkIsOne ? line[b] : static_cast<std::uint8_t>(~line[b]);
  }
  const std::uint32_t ppm =
      dpi ? RecPixelsPerMetreFromDpi(dpi) : static_cast<std::uint32_t>(std::max(0, img.dotsPerMeterX()));
  // Built last because it points into bits, whose storage the resize above may move.
  out.bitmap = {mono.width(), mono.height(), ppm, static_cast<int>(stride), out.bits};
  return true;
}

}  // namespace qv::rec
