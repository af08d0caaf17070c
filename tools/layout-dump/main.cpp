// layout-dump PAGE.tif [--overlay OUT.png] [--dpi N]
// Prints the staves, systems and barlines that page analysis finds on each
// page of an image file, and with --overlay draws them in colour over the
// page as PNG (OUT-2.png and so on for the pages after the first).

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QPainter>
#include <chrono>
#include <cstdio>
#include <string>

#include "platform/core/file.h"
#include "recognition/layout/page_image.h"
#include "recognition/layout/page_layout.h"

using namespace qv::rec;

namespace {

const char* KindName(int kind) {
  switch (kind & 0x2F) {
    case 1:
      return "stroke";
    case 2:
      return "thin";
    case 4:
      return "thick";
    case 8:
      return "start";
    case 0x20:
      return "wide";
    default:
      return "?";
  }
}

void Draw(QImage& img, const PageAnalysis& page) {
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
    for (int i = 1; i < b.Next(); ++i) {
      const BarlineRecord& r = b[i];
      const QColor c = (r.kind & 4) ? QColor(200, 0, 200, 140) : QColor(255, 0, 0, 140);
      p.fillRect(QRect(r.left - 1, r.top, r.right - r.left + 2, r.bottom - r.top), c);
      if (r.kind & 0x10) p.fillRect(QRect(r.left - 8, r.top - 12, r.right - r.left + 16, 8), QColor(0, 120, 0));
    }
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
  const std::uint8_t b = v.bits[static_cast<std::size_t>(v.info.height - 1 - y) * v.info.bytesPerRow + (x >> 3)];
  return (((b >> (7 - (x & 7))) & 1) != 0) != (v.info.polarity != 0);
}

std::string OverlayName(const std::string& base, int index) {
  if (index == 0) return base;
  const std::size_t dot = base.rfind('.');
  const std::string suffix = "-" + std::to_string(index + 1);
  return dot == std::string::npos ? base + suffix : base.substr(0, dot) + suffix + base.substr(dot);
}

int DumpPage(const char* name, int index, const RecPageView& view, const std::string& overlay) {
  PageAnalysis page;
  const auto t0 = std::chrono::steady_clock::now();
  const int ok = RecAnalysePageLayout(page, view);
  const auto ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  std::printf("page %s #%d: %dx%d, %d dpi, result %d, %.1f ms\n", name, index + 1, view.info.width, view.info.height,
              view.scale.dpi, ok, ms);
  for (const RecMessage& m : page.messages) std::printf("message [%s] %s\n", m.caption.c_str(), m.text.c_str());
  const PageStaveTable& t = page.staves;
  std::printf("staves %d, slant %d\n", t.Count, t.InverseSlant);
  for (int k = 0; k < t.Count; ++k) {
    const StaveEntry& e = t.entries[k];
    std::printf("stave %d: x %d..%d spacing %d lines", k, e.StartX, e.EndX, e.Spacing);
    for (int ln = 0; ln < 5; ++ln) std::printf(" %d", e.First().y[ln]);
    std::printf(" level %d join %d gap %d bracket %d brace %d\n", e.ColumnLevel, e.JoinFlags, e.GapFlags,
                e.BracketFlags, e.BraceFlags);
  }
  int system = 0;
  for (int k = 0; k < t.Count;) {
    int e = k + 1;
    while (e < t.Count && (t.entries[e - 1].JoinFlags & 4)) ++e;
    std::printf("system %d: staves %d..%d%s%s\n", system++, k, e - 1, (t.entries[k].BraceFlags & 4) ? " brace" : "",
                (t.entries[k].BracketFlags & 4) ? " bracket" : "");
    k = e;
  }
  for (int k = 0; k < t.Count; ++k) {
    const BarlineTable& b = page.staveBarlines[k];
    std::printf("barlines %d (%d):", k, b.Count());
    for (int i = 1; i < b.Next(); ++i)
      std::printf(" %d%s%s", b[i].left, KindName(b[i].kind), (b[i].kind & 0x10) ? ":" : "");
    std::printf("\n");
  }
  if (overlay.empty()) return 0;
  const int w = view.info.width, h = view.info.height;
  QImage out(w, h, QImage::Format_RGB32);
  out.fill(Qt::white);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      if (Ink(view, x, y)) out.setPixel(x, y, qRgb(0, 0, 0));
  Draw(out, page);
  const std::string file = OverlayName(overlay, index);
  // Encoded in memory and saved through the safe writer, so a failed write
  // (a full disk) leaves the previous overlay whole.
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  if (!out.save(&buffer, "PNG")) {
    std::fprintf(stderr, "%s: cannot encode the overlay\n", file.c_str());
    return 1;
  }
  try {
    qv::WriteWholeFileAtomic(file, png.constData(), static_cast<std::size_t>(png.size()));
  } catch (const qv::FileException& e) {
    std::fprintf(stderr, "layout-dump: %s\n", e.what());
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: layout-dump PAGE.tif [--overlay OUT.png] [--dpi N]\n");
    return 2;
  }
  std::string overlay;
  int dpi = 0;
  for (int i = 2; i + 1 < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--overlay") overlay = argv[++i];
    else if (a == "--dpi") dpi = std::atoi(argv[++i]);
  }
  RecPageFile file;
  if (!RecReadPageFile(argv[1], file, dpi)) {
    std::fprintf(stderr, "%s: cannot read the image, or a page is not usable\n", argv[1]);
    return 1;
  }
  int rc = 0;
  for (std::size_t i = 0; i < file.pages.size(); ++i)
    rc |= DumpPage(argv[1], static_cast<int>(i), file.pages[i], overlay);
  return rc;
}
