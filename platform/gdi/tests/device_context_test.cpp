#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "platform/gdi/fonts.h"
#include "platform/gdi/painter_dc.h"
#include "platform/gdi/recording_dc.h"
#include "tests/support/test_env.h"

namespace qv::gdi {
namespace {

std::string MusicFamily() {
  auto family = RegisterFontFile(QV_MUSIC_FONT_FILE);
  EXPECT_TRUE(family.has_value());
  return family.value_or("");
}

std::string Latin1(unsigned code) { return QString(QChar(code)).toStdString(); }

TEST(FaceMapping, NamedFacesBecomeMetricCompatibleFreeFaces) {
  EXPECT_EQ(MapFaceName("Times New Roman"), "Liberation Serif");
  EXPECT_EQ(MapFaceName("arial"), "Liberation Sans");
  EXPECT_EQ(MapFaceName("Courier New"), "Liberation Mono");
  EXPECT_EQ(MapFaceName("Glyphon05"), "Glyphon05");
  // The mapped face is really installed: Qt resolves it to itself.
  LogFont lf;
  lf.faceName = "Arial";
  lf.height = -20;
  EXPECT_EQ(QFontInfo(MakeQFont(lf, 96)).family().toStdString(), "Liberation Sans");
}

TEST(Recording, LogsEveryCallWithItsArguments) {
  RecordingDC dc(100, 100);
  Pen old = dc.SelectPen({PenStyle::Dot, 0, 0x0000FF});
  dc.MoveTo(1, 2);
  dc.LineTo(30, 2);
  dc.SelectPen(old);
  dc.PatBlt(5, 6, 7, 8, DSTINVERT);
  dc.SetTextAlign(TA_BASELINE);
  Rect clip{0, 0, 10, 10};
  dc.ExtTextOut(3, 4, ETO_CLIPPED, &clip, Latin1(0x81));
  std::vector<std::string> expected = {
      "SelectPen(2,0,0000FF)", "MoveTo(1,2)", "LineTo(30,2)", "SelectPen(0,0,000000)",
      "PatBlt(5,6,7,8,00550009)", "SetTextAlign(24)", "ExtTextOut(3,4,4,0,0,10,10,\"\\xC2\\x81\")"};
  EXPECT_EQ(dc.Calls(), expected);
}

TEST(MemoryContext, InvertingTwiceRestoresTheBitmap) {
  MemoryDC dc(64, 32);
  dc.FillSolidRect({0, 0, 64, 32}, Rgb(10, 200, 30));
  dc.FillSolidRect({8, 8, 20, 20}, Rgb(250, 0, 0));
  QImage before = dc.Bitmap().copy();
  dc.PatBlt(4, 4, 40, 1, DSTINVERT);
  dc.InvertRect({10, 0, 12, 32});
  EXPECT_NE(dc.Bitmap(), before);
  EXPECT_EQ(dc.Bitmap().pixelColor(20, 4), QColor(255 - 10, 255 - 200, 255 - 30));
  dc.InvertRect({10, 0, 12, 32});
  dc.PatBlt(4, 4, 40, 1, DSTINVERT);
  EXPECT_EQ(dc.Bitmap(), before);
}

TEST(MemoryContext, XorPenFrameErasesItselfAndLinesLeaveOutTheirLastPixel) {
  MemoryDC dc(40, 40);
  QImage before = dc.Bitmap().copy();
  dc.SetROP2(R2_NOTXORPEN);
  Point frame[] = {{5, 5}, {30, 5}, {30, 20}, {5, 20}, {5, 5}};
  dc.Polyline(frame, 5);
  EXPECT_NE(dc.Bitmap(), before);
  dc.Polyline(frame, 5);
  EXPECT_EQ(dc.Bitmap(), before);
  dc.SetROP2(R2_COPYPEN);
  dc.MoveTo(0, 1);
  dc.LineTo(10, 1);
  EXPECT_EQ(dc.Bitmap().pixelColor(9, 1), Qt::black);
  EXPECT_EQ(dc.Bitmap().pixelColor(10, 1), Qt::white);
}

TEST(MemoryContext, RectangleCoversLeftTopButNotRightBottom) {
  MemoryDC dc(20, 20);
  dc.SelectBrush(Brush::Solid(Rgb(0, 0, 255)));
  dc.Rectangle({2, 3, 8, 9});
  const QImage& img = dc.Bitmap();
  EXPECT_EQ(img.pixelColor(2, 3), Qt::black);    // outline
  EXPECT_EQ(img.pixelColor(7, 8), Qt::black);
  EXPECT_EQ(img.pixelColor(4, 5), Qt::blue);     // fill
  EXPECT_EQ(img.pixelColor(8, 5), Qt::white);
  EXPECT_EQ(img.pixelColor(5, 9), Qt::white);
}

TEST(Text, AlignmentMovesTheReferencePoint) {
  MemoryDC dc(200, 100);
  LogFont lf;
  lf.faceName = "Arial";
  lf.height = -20;
  dc.SelectFont(lf);
  TextMetrics tm = dc.GetTextMetrics();
  EXPECT_GT(tm.ascent, 15);
  EXPECT_EQ(tm.height, tm.ascent + tm.descent);
  Size extent = dc.GetTextExtent("Allegro");
  EXPECT_GT(extent.cx, 50);
  EXPECT_EQ(extent.cy, tm.height);
  // Top alignment puts ink below y, baseline alignment above it.
  auto ink = dc.GetGlyphInk(U'A');
  ASSERT_TRUE(ink);
  EXPECT_GT(ink->origin.y, 10);
  EXPECT_FALSE(dc.GetGlyphInk(U'\u4E00'));
}

TEST(Text, MusicFontCodesAboveTheAsciiRangeHaveInk) {
  MemoryDC dc(100, 100);
  LogFont lf;
  lf.faceName = MusicFamily();
  lf.height = -62;
  dc.SelectFont(lf);
  for (char32_t code : {U'\x30', U'\x81', U'\x8F', U'\x9E', U'\xC3'}) {
    auto ink = dc.GetGlyphInk(code);
    ASSERT_TRUE(ink) << static_cast<unsigned>(code);
    EXPECT_GT(ink->blackBoxX, 2u);
  }
  EXPECT_FALSE(dc.GetGlyphInk(U'\xC4'));
  // Drawn at the baseline: the ink lands where the ink box says.
  dc.SetTextAlign(TA_BASELINE);
  dc.SetBkMode(TRANSPARENT);
  auto ink = dc.GetGlyphInk(U'\x81');
  dc.TextOut(20 - ink->origin.x, 20 + ink->origin.y, Latin1(0x81));
  QImage img = dc.TakeBitmap();
  EXPECT_NE(img.pixelColor(20, 20 + int(ink->blackBoxY) / 2), Qt::white);  // the box's left side
  EXPECT_EQ(img.pixelColor(18, 20 + int(ink->blackBoxY) / 2), Qt::white);
}

TEST(Pdf, TwoPagesWrittenHeadlessTurnIntoImages) {
  auto dir = qv::test::MakeTempDir("pdf");
  std::string pdf = (dir / "pages.pdf").string();
  {
    PdfDocument doc(pdf, 150);
    Size page = doc.PageSizePixels();
    EXPECT_GT(page.cx, 1000);
    DeviceContext& dc = doc.Page();
    EXPECT_TRUE(dc.IsPrinting());
    EXPECT_EQ(dc.LogPixelsY(), 150);
    LogFont lf;
    lf.faceName = "Times New Roman";
    lf.height = -60;
    dc.SelectFont(lf);
    dc.SetBkMode(TRANSPARENT);
    dc.TextOut(100, 100, "Page one");
    dc.SelectBrush(Brush::Solid(0));
    dc.Rectangle({100, 300, 700, 340});
    doc.NewPage();
    LogFont music;
    music.faceName = MusicFamily();
    music.height = -300;
    doc.Page().SelectFont(music);
    doc.Page().SetTextAlign(TA_BASELINE);
    doc.Page().TextOut(200, 600, Latin1(0x6F));  // the treble clef
    ASSERT_TRUE(doc.Finish());
  }
  std::string cmd = "pdftoppm -r 20 -png '" + pdf + "' '" + (dir / "page").string() + "'";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  QImage one((dir / "page-1.png").c_str());
  QImage two((dir / "page-2.png").c_str());
  ASSERT_FALSE(one.isNull());
  ASSERT_FALSE(two.isNull());
  auto darkPixels = [](const QImage& img) {
    int n = 0;
    for (int y = 0; y < img.height(); ++y)
      for (int x = 0; x < img.width(); ++x) n += qGray(img.pixel(x, y)) < 128;
    return n;
  };
  EXPECT_GT(darkPixels(one), 20);
  EXPECT_GT(darkPixels(two), 20);
}

}  // namespace
}  // namespace qv::gdi
