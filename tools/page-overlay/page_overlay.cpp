/*
 * Renders a page as black ink on white and paints the analysis over it in colour, and also names
 * and saves the overlays. RecOverlayImage copies the pixels through Ink, then DrawAnalysis adds
 * the marks stave by stave from the analysis tables. Separately, RecPageFileFailure rereads an
 * image file to explain which page is refused.
 */
#include "tools/page-overlay/page_overlay.h"

#include <QColor>
#include <QPainter>

#include "image/image_files.h"
#include "platform/gdi/image_save.h"
#include "recognition/layout/page_image.h"

namespace qv::rec {

namespace {

void DrawAnalysis(QImage& img, const PageAnalysis& page) {
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing, false);
  const PageStaveTable& t = page.staves;
  for (int k = 0; k < t.Count; ++k) {
    const StaveEntry& e = t.entries[k];
    QPen line(QColor(0, 160, 255, 200), 2);
    p.setPen(line);
    for (int ln = 0; ln < 5; ++ln)
      for (int i = 1; i < e.SampleCount; ++i)
        p.drawLine(e.Samples[i].x, e.Samples[i].y[ln], e.Samples[i + 1].x, e.Samples[i + 1].y[ln]);
    p.setPen(QPen(QColor(0, 200, 0), 3));
    p.drawLine(e.StartX, e.First().y[0] - 10, e.StartX, e.First().y[4] + 10);
    p.setPen(QPen(QColor(255, 140, 0), 3));
    p.drawLine(e.EndX, e.Last().y[0] - 10, e.EndX, e.Last().y[4] + 10);
    const BarlineTable& b = page.staveBarlines[k];
    // Entry 0 is skipped and Next() is one past the last barline in use.
    for (int i = 1; i < b.Next(); ++i) {
      const BarlineRecord& r = b[i];
      // The fill is translucent so that the ink under a barline still shows; bit 4 of kind picks
      // purple over red.
      const QColor c = (r.kind & 4) ? QColor(200, 0, 200, 140) : QColor(255, 0, 0, 140);
      p.fillRect(QRect(r.left - 1, r.top, r.right - r.left + 2, r.bottom - r.top), c);
      if (r.kind & 0x10) p.fillRect(QRect(r.left - 8, r.top - 12, r.right - r.left + 16, 8), QColor(0, 120, 0));
    }
    // The link is to the following stave, so the bound on k + 1 keeps the last stave from reading
    // past the table. The join spans only the gap between the staves, while the brace and bracket
    // below cover both staves in full. Their offsets of 25, 45 and 60 pixels keep the three apart.
    if (e.JoinFlags & 4 && k + 1 < t.Count) {
      p.setPen(QPen(QColor(0, 0, 255), 4));
      p.drawLine(e.StartX - 25, e.First().y[4], e.StartX - 25, t.entries[k + 1].First().y[0]);
    }
    if (e.BraceFlags & 4 && k + 1 < t.Count) {
      p.setPen(QPen(QColor(255, 0, 255), 6));
      p.drawLine(e.StartX - 45, e.First().y[0], e.StartX - 45, t.entries[k + 1].First().y[4]);
    }
    if (e.BracketFlags & 4 && k + 1 < t.Count) {
      p.setPen(QPen(QColor(0, 170, 170), 6));
      p.drawLine(e.StartX - 60, e.First().y[0], e.StartX - 60, t.entries[k + 1].First().y[4]);
    }
  }
}

// The page's pixel at (x, y), y from the top: true on ink.
bool Ink(const RecPageView& v, int x, int y) {
  // Rows are stored bottom up and pixels run from the high bit down. In a page 10 high, (10, 0) is
  // in stored row 9, byte 1, bit 5. The caller must keep x and y inside the page, as nothing is
  // checked here.
  const std::uint8_t b = v.bits[static_cast<std::size_t>(v.info.height - 1 - y) * v.info.bytesPerRow + (x >> 3)];
  // A nonzero polarity inverts the meaning, so a clear bit is then ink.
  return (((b >> (7 - (x & 7))) & 1) != 0) != (v.info.polarity != 0);
}

}  // namespace

// The index counts from 0 but names count from 1: for a.png, index 0 keeps the name and index 1
// gives a-2.png. Without a dot the suffix goes at the end.
std::string RecOverlayName(const std::string& base, int index) {
  if (index == 0) return base;
  const std::size_t dot = base.rfind('.');
  const std::string suffix = "-" + std::to_string(index + 1);
  return dot == std::string::npos ? base + suffix : base.substr(0, dot) + suffix + base.substr(dot);
}

QImage RecOverlayImage(const RecPageView& view, const PageAnalysis& page) {
  const int w = view.info.width, h = view.info.height;
  QImage out(w, h, QImage::Format_RGB32);
  out.fill(Qt::white);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      if (Ink(view, x, y)) out.setPixel(x, y, qRgb(0, 0, 0));
  // Drawn after the ink, which would otherwise overwrite the coloured marks.
  DrawAnalysis(out, page);
  return out;
}

std::string RecPageFileFailure(const std::filesystem::path& path) {
  std::uint16_t code = 0;
  std::string reason;
  const RasterImageListPtr images = ImgReadFile(path, false, &code, &reason);
  if (!images) return reason.empty() ? "cannot read the image" : reason;
  if (images->count() < 1) return "the image has no page";
  for (int i = 0; i < images->count(); ++i) {
    const RasterImage* image = images->get(i);
    RecPageView view;
    // A null image is reported as short data, and the view is filled only when there is an image.
    const RecPageStatus status = image ? RecViewRasterImage(*image, view) : RecPageStatus::ShortData;
    const std::string page = "page " + std::to_string(i + 1) + " ";
    switch (status) {
      case RecPageStatus::Ok:
        // Moves the page loop on, so the first page that is not Ok decides the message.
        continue;
      case RecPageStatus::BadSize:
        return page + "is larger than " + std::to_string(kMaxPageSide) + " pixels a side, or empty";
      case RecPageStatus::NotBilevel:
        return page + "is not black and white";
      case RecPageStatus::ShortData:
        return page + "holds fewer bytes than its size needs";
    }
  }
  // Reached when each page gives a usable view, so the caller still gets a message though no cause
  // was found here.
  return "a page is not usable";
}

bool RecSaveOverlay(const QImage& image, const std::string& file, std::string& error) {
  return gdi::SaveImageFile(image, file, "PNG", &error);
}

}  // namespace qv::rec
