/*
 * Draws a fixed two-page sample on a paged document and examines the resulting PDF through the
 * command-line tools pdftoppm and pdfinfo. The PDF must be finished, by destroying its
 * PdfDocument, before the checks read it.
 */
#include "platform/gdi/tests/two_pages.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include <gtest/gtest.h>
#include <QImage>
#include <QMarginsF>
#include <QPageSize>
#include <QPdfWriter>
#include <QString>

#include "platform/gdi/fonts.h"

namespace qv::gdi {

PdfDocument::PdfDocument(const std::string& path, int dpi, const PageInches& page)
    : m_writer(std::make_unique<QPdfWriter>(QString::fromStdString(path))) {
  m_writer->setResolution(dpi);
  m_writer->setPageSize(QPageSize(QPageSize::A4));
  m_writer->setPageMargins(QMarginsF(0, 0, 0, 0));
  // Comes after the A4 default so that a given size replaces it, and before Begin starts painting.
  ApplyPageSize(*m_writer, page);
  m_writer->setCreator("Quavertone Studio");
  Begin(m_writer.get());
}

// Finish has to run here: m_writer is destroyed before the base class destructor runs, and
// painting must end while the writer still exists.
PdfDocument::~PdfDocument() { Finish(); }

namespace {

int DarkPixels(const QImage& img) {
  int n = 0;
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x) n += qGray(img.pixel(x, y)) < 128;
  return n;
}

}  // namespace

std::string MusicFamily() {
  auto family = RegisterFontFile(QV_MUSIC_FONT_FILE);
  EXPECT_TRUE(family.has_value());
  return family.value_or("");
}

std::string Latin1(unsigned code) { return QString(QChar(code)).toStdString(); }

void DrawTwoPages(PagedDocument& doc) {
  DeviceContext& dc = doc.Page();
  EXPECT_TRUE(dc.IsPrinting());
  int dpi = dc.LogPixelsY();
  LogFont lf;
  lf.faceName = "Times New Roman";
  // A third of an inch: at 300 dpi this is -100, or 24 points.
  lf.height = -dpi / 3;
  dc.SelectFont(lf);
  dc.SetBkMode(TRANSPARENT);
  dc.TextOut(dpi, dpi, "Page one");
  dc.SelectBrush(Brush::Solid(0));
  // Four inches wide and a quarter inch high: at 300 dpi it spans 300,600 to 1500,675.
  dc.Rectangle({dpi, 2 * dpi, 5 * dpi, 2 * dpi + dpi / 4});
  doc.NewPage();
  LogFont music;
  music.faceName = MusicFamily();
  music.height = -2 * dpi;
  doc.Page().SelectFont(music);
  doc.Page().SetTextAlign(TA_BASELINE);
  doc.Page().TextOut(dpi, 3 * dpi, Latin1(0x6F));  // the treble clef
}

void ExpectTwoInkedPages(const std::filesystem::path& dir, const std::string& pdf) {
  std::string cmd = "pdftoppm -r 20 -png '" + pdf + "' '" + (dir / "page").string() + "'";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  QImage one((dir / "page-1.png").c_str());
  QImage two((dir / "page-2.png").c_str());
  ASSERT_FALSE(one.isNull());
  ASSERT_FALSE(two.isNull());
  // A third image that fails to load shows that the PDF ended after two pages.
  EXPECT_TRUE(QImage((dir / "page-3.png").c_str()).isNull());
  // At 20 dpi the bar alone covers about 80 by 5 pixels, far above the limit.
  EXPECT_GT(DarkPixels(one), 20);
  EXPECT_GT(DarkPixels(two), 20);
}

std::vector<std::pair<int, int>> PdfPageSizes(const std::string& pdf) {
  std::vector<std::pair<int, int>> sizes;
  const std::string cmd = "pdfinfo -f 1 -l 9999 '" + pdf + "' 2>/dev/null";
  FILE* out = ::popen(cmd.c_str(), "r");
  if (out == nullptr) return sizes;
  char line[512];
  while (std::fgets(line, sizeof line, out) != nullptr) {
    int page = 0;
    double w = 0, h = 0;
    // Only the per-page lines give all three values; a line such as "Pages: 2" stops at the number
    // and is skipped. A size of 595.276 x 841.89 is stored as 595 and 842.
    if (std::sscanf(line, "Page %d size: %lf x %lf", &page, &w, &h) == 3)
      sizes.emplace_back(static_cast<int>(std::lround(w)), static_cast<int>(std::lround(h)));
  }
  ::pclose(out);
  return sizes;
}

}  // namespace qv::gdi
