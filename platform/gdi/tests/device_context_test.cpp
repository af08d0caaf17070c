#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <tuple>

#include <gtest/gtest.h>

#include <QGlyphRun>
#include <QRawFont>

#include "platform/gdi/cdc.h"
#include "platform/gdi/fonts.h"
#include "platform/gdi/painter_dc.h"
#include "platform/gdi/recording_dc.h"
#include "platform/gdi/tests/two_pages.h"
#include "tests/support/test_env.h"

namespace qv::gdi {
namespace {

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
  std::vector<std::string> expected = {"SelectPen(2,0,0000FF)",
                                       "MoveTo(1,2)",
                                       "LineTo(30,2)",
                                       "SelectPen(0,0,000000)",
                                       "PatBlt(5,6,7,8,00550009)",
                                       "SetTextAlign(24)",
                                       "ExtTextOut(3,4,4,0,0,10,10,\"\\xC2\\x81\")"};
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

// Pens and brushes reach the painter when a call draws with them; text,
// fills and outlined rectangles in between must not leave theirs behind.
TEST(MemoryContext, EachShapeDrawsWithThePenAndBrushSelectedForIt) {
  MemoryDC dc(60, 40);
  const ColorRef red = Rgb(255, 0, 0), blue = Rgb(0, 0, 255), green = Rgb(0, 160, 0);
  dc.SelectPen({PenStyle::Solid, 0, red});
  dc.SelectBrush(Brush::Solid(green));
  dc.MoveTo(0, 1);
  dc.LineTo(20, 1);
  dc.SetTextColor(blue);
  dc.SetBkMode(TRANSPARENT);
  dc.TextOut(30, 0, "x");
  const Pen old = dc.SelectPen({PenStyle::Solid, 0, blue});
  dc.Rectangle({0, 10, 6, 16});  // blue frame round green
  dc.SelectPen(old);
  dc.FillSolidRect({40, 30, 50, 35}, blue);
  dc.MoveTo(0, 3);
  dc.LineTo(20, 3);
  dc.Rectangle({10, 10, 16, 16});  // red frame round green
  const QImage& img = dc.Bitmap();
  EXPECT_EQ(img.pixelColor(5, 1), QColor(255, 0, 0));
  EXPECT_EQ(img.pixelColor(5, 3), QColor(255, 0, 0));
  EXPECT_EQ(img.pixelColor(0, 12), QColor(0, 0, 255));
  EXPECT_EQ(img.pixelColor(3, 12), QColor(0, 160, 0));
  EXPECT_EQ(img.pixelColor(10, 12), QColor(255, 0, 0));
  EXPECT_EQ(img.pixelColor(13, 13), QColor(0, 160, 0));
  // Text draws plainly and leaves the raster operation in force.
  dc.SetROP2(R2_NOTXORPEN);
  dc.TextOut(30, 20, "x");
  const QImage before = dc.Bitmap().copy();
  const Point line[] = {{0, 30}, {30, 30}};
  dc.Polyline(line, 2);
  EXPECT_NE(dc.Bitmap(), before);
  dc.Polyline(line, 2);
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

TEST(MemoryContext, BlitsCopyAndXorBitmaps) {
  MemoryDC source(16, 16);
  source.FillSolidRect({0, 0, 16, 16}, Rgb(255, 0, 0));
  source.FillSolidRect({4, 4, 8, 8}, Rgb(0, 0, 255));
  MemoryDC target(40, 40);
  target.BitBlt(10, 10, 8, 8, source.Bitmap(), 2, 2, SRCCOPY);
  EXPECT_EQ(target.Bitmap().pixelColor(10, 10), Qt::red);
  EXPECT_EQ(target.Bitmap().pixelColor(12, 12), Qt::blue);
  EXPECT_EQ(target.Bitmap().pixelColor(18, 18), Qt::white);
  QImage before = target.Bitmap().copy();
  target.BitBlt(0, 0, 16, 16, source.Bitmap(), 0, 0, SRCINVERT);
  EXPECT_EQ(target.Bitmap().pixelColor(0, 0), QColor(0, 255, 255));  // red XOR white
  target.BitBlt(0, 0, 16, 16, source.Bitmap(), 0, 0, SRCINVERT);
  EXPECT_EQ(target.Bitmap(), before);
}

// An 8 x 4 one-bit bitmap, palette 0 black, 1 white, stored bottom-up: only
// the top row (stored last) is white, plus its leftmost pixel in every row.
struct TopRowBitmap {
  std::uint8_t palette[8] = {0, 0, 0, 0, 255, 255, 255, 0};
  std::uint8_t bits[16] = {0x80, 0, 0, 0, 0x80, 0, 0, 0, 0x80, 0, 0, 0, 0xFF, 0, 0, 0};
  DibView View() const { return {8, 4, 1, 4, bits, palette, 2}; }
};

TEST(MemoryContext, DibSourceRowsCountFromTheBottomAndStretchByNearestPixel) {
  TopRowBitmap bmp;
  MemoryDC dc(40, 40);
  dc.FillSolidRect({0, 0, 40, 40}, Rgb(255, 0, 0));
  // The top two rows (rows 2..4 from the bottom), doubled.
  dc.StretchDIBits({0, 0, 16, 4}, {0, 2, 8, 4}, bmp.View(), SRCCOPY);
  EXPECT_EQ(dc.Bitmap().pixelColor(15, 1), Qt::white);
  EXPECT_EQ(dc.Bitmap().pixelColor(15, 2), Qt::black);
  EXPECT_EQ(dc.Bitmap().pixelColor(1, 3), Qt::white);
  EXPECT_EQ(dc.Bitmap().pixelColor(16, 0), Qt::red);
  // A source reaching below and right of the bitmap draws only what lies inside it.
  dc.SetDIBitsToDevice(20, 20, 12, 6, 4, -2, bmp.View());
  EXPECT_EQ(dc.Bitmap().pixelColor(20, 20), Qt::white);
  EXPECT_EQ(dc.Bitmap().pixelColor(21, 21), Qt::black);
  EXPECT_EQ(dc.Bitmap().pixelColor(23, 23), Qt::black);
  EXPECT_EQ(dc.Bitmap().pixelColor(24, 20), Qt::red);
  EXPECT_EQ(dc.Bitmap().pixelColor(20, 24), Qt::red);
  // Damaged views draw nothing.
  QImage before = dc.Bitmap().copy();
  DibView bad = bmp.View();
  bad.stride = 0;
  dc.StretchDIBits({0, 0, 40, 40}, {0, 0, 8, 4}, bad, SRCCOPY);
  bad = bmp.View();
  bad.paletteEntries = 3;
  dc.StretchDIBits({0, 0, 40, 40}, {0, 0, 8, 4}, bad, SRCCOPY);
  EXPECT_EQ(dc.Bitmap(), before);
}

TEST(MemoryContext, DibAndOperationLetsBlackWin) {
  const std::uint8_t bgr[12] = {0, 0, 0, 255, 255, 255, 0, 0, 0, 0, 0, 0};  // 2 x 1 + padding
  MemoryDC dc(4, 1);
  dc.FillSolidRect({0, 0, 4, 1}, Rgb(0, 0, 255));
  dc.StretchDIBits({0, 0, 2, 1}, {0, 0, 2, 1}, DibView{2, 1, 24, 8, bgr, nullptr, 0}, SRCAND);
  EXPECT_EQ(dc.Bitmap().pixelColor(0, 0), Qt::black);
  EXPECT_EQ(dc.Bitmap().pixelColor(1, 0), Qt::blue);
}

TEST(MemoryContext, RectangleCoversLeftTopButNotRightBottom) {
  MemoryDC dc(20, 20);
  dc.SelectBrush(Brush::Solid(Rgb(0, 0, 255)));
  dc.Rectangle({2, 3, 8, 9});
  const QImage& img = dc.Bitmap();
  EXPECT_EQ(img.pixelColor(2, 3), Qt::black);  // outline
  EXPECT_EQ(img.pixelColor(7, 8), Qt::black);
  EXPECT_EQ(img.pixelColor(4, 5), Qt::blue);  // fill
  EXPECT_EQ(img.pixelColor(8, 5), Qt::white);
  EXPECT_EQ(img.pixelColor(5, 9), Qt::white);
}

// A rectangle whose outline is the fill's colour is drawn as one fill; its
// pixels must be those of a fill inside a one-pixel outline, as a painter
// draws them, for thin, tiny and clipped rectangles alike.
TEST(MemoryContext, SameColourOutlineRectangleMatchesOutlineAndFill) {
  constexpr int kSize = 24;
  const Rect cases[] = {{5, 5, 6, 6},
                        {5, 5, 6, 15},
                        {5, 5, 15, 6},
                        {5, 5, 7, 7},
                        {5, 5, 8, 12},
                        {3, 4, 20, 21},
                        {-4, 2, 3, 9},
                        {2, -4, 9, 3},
                        {18, 18, 30, 40},
                        {-10, -10, 40, 40},
                        {10, 12, 4, 3},
                        {0, 0, kSize, 1},
                        {kSize - 1, 0, kSize, kSize},
                        {1, 7, 9, 10},
                        {12, 1, 15, 9},
                        {14, 11, 22, 13},
                        {6, 12, 9, 20}};
  const Point origins[] = {{0, 0}, {3, -2}};
  const std::optional<Rect> clips[] = {std::nullopt, Rect{2, 6, 17, 14}, Rect{3, 3, 4, 4}};
  for (const Rect& r : cases) {
    for (const Point& origin : origins) {
      for (const auto& clip : clips) {
        const ColorRef colour = Rgb(20, 90, 200);
        MemoryDC dc(kSize, kSize);
        dc.SetViewportOrg(origin);
        dc.SetClipRect(clip);
        dc.SelectPen({PenStyle::Solid, 0, colour});
        dc.SelectBrush(Brush::Solid(colour));
        dc.Rectangle(r);

        QImage expected(kSize, kSize, QImage::Format_RGB32);
        expected.fill(Qt::white);
        {
          QPainter p(&expected);
          p.translate(origin.x, origin.y);
          if (clip) p.setClipRect(QRect(clip->left, clip->top, clip->Width(), clip->Height()));
          Rect n = r;
          n.Normalize();
          Rect inner = n;
          inner.Inflate(-1, -1);
          const QColor c(20, 90, 200);
          if (!inner.IsEmpty()) p.fillRect(QRect(inner.left, inner.top, inner.Width(), inner.Height()), c);
          QPen pen(c);
          pen.setWidth(0);
          pen.setCapStyle(Qt::SquareCap);
          pen.setJoinStyle(Qt::MiterJoin);
          p.setPen(pen);
          p.setBrush(Qt::NoBrush);
          p.drawRect(QRect(n.left, n.top, n.Width() - 1, n.Height() - 1));
        }
        EXPECT_EQ(dc.Bitmap(), expected) << r.left << "," << r.top << "," << r.right << "," << r.bottom << " origin "
                                         << origin.x << "," << origin.y << (clip ? " clipped" : "");
      }
    }
  }
  // On a bitmap of two pixels a point the outline stays one pixel wide.
  QImage sharp(kSize, kSize, QImage::Format_RGB32), expected(kSize, kSize, QImage::Format_RGB32);
  for (QImage* image : {&sharp, &expected}) {
    image->fill(Qt::white);
    image->setDevicePixelRatio(2);
  }
  {
    QPainter p(&sharp);
    PainterDC dc(p);
    dc.SelectPen({PenStyle::Solid, 0, Rgb(20, 90, 200)});
    dc.SelectBrush(Brush::Solid(Rgb(20, 90, 200)));
    dc.Rectangle({2, 3, 8, 9});
  }
  {
    QPainter p(&expected);
    p.fillRect(QRect(3, 4, 4, 4), QColor(20, 90, 200));
    p.setPen(QPen(QColor(20, 90, 200), 0));
    p.drawRect(QRect(2, 3, 5, 5));
  }
  EXPECT_EQ(sharp, expected);
}

// A convex polygon outlined in its fill's colour (a beam) is drawn as one
// fill: the same pixels as the fill and the outline but for a few where a
// sloping edge steps or at a corner. Others (hollow, other colours, no area, not convex) are the
// painter's own fill and outline, pixel for pixel.
TEST(MemoryContext, SameColourOutlinePolygonLooksLikeOutlineAndFill) {
  constexpr int kSize = 64;
  struct Case {
    std::vector<Point> corners;
    bool oneFill;
  };
  const Case cases[] = {
      {{{5, 20}, {50, 8}, {50, 14}, {5, 26}}, true},     // a beam rising
      {{{5, 8}, {50, 20}, {50, 26}, {5, 14}}, true},     // falling
      {{{5, 20}, {50, 8}, {50, 2}, {5, 14}}, true},      // the other way round
      {{{5, 30}, {30, 20}, {30, 24}, {5, 34}}, true},    // a thin beam
      {{{10, 10}, {14, 10}, {20, 55}, {16, 55}}, true},  // steep
      {{{4, 4}, {40, 4}, {40, 9}, {4, 9}}, true},        // flat
      {{{20, 5}, {45, 30}, {10, 40}}, true},             // a triangle
      {{{30, 5}, {55, 20}, {48, 50}, {15, 50}, {8, 20}}, true},
      {{{5, 10}, {50, 10}, {50, 10}, {5, 10}}, false},          // a line
      {{{5, 5}, {50, 5}, {20, 20}, {50, 40}, {5, 40}}, false},  // not convex
      {{{10, 10}, {50, 11}, {10, 12}}, false},                  // too sharp a corner
  };
  const QColor colour(20, 90, 200);
  for (const Case& c : cases) {
    for (const Point origin : {Point{0, 0}, Point{3, -2}}) {
      MemoryDC dc(kSize, kSize);
      dc.SetViewportOrg(origin);
      dc.SelectPen({PenStyle::Solid, 0, Rgb(20, 90, 200)});
      dc.SelectBrush(Brush::Solid(Rgb(20, 90, 200)));
      dc.Polygon(c.corners.data(), static_cast<int>(c.corners.size()));

      QImage expected(kSize, kSize, QImage::Format_RGB32);
      expected.fill(Qt::white);
      {
        QPainter p(&expected);
        p.translate(origin.x, origin.y);
        p.setPen(QPen(colour, 0, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
        p.setBrush(colour);
        std::vector<QPoint> points;
        for (const Point& q : c.corners) points.emplace_back(q.x, q.y);
        p.drawPolygon(points.data(), static_cast<int>(points.size()), Qt::OddEvenFill);
      }
      // The pixels that differ lie on the edge, a few of its pixels at most.
      const QImage got = dc.Bitmap();
      auto set = [&](int x, int y) {
        return x >= 0 && y >= 0 && x < kSize && y < kSize && expected.pixel(x, y) != qRgb(255, 255, 255);
      };
      auto onEdge = [&](int x, int y) {
        bool in = false, out = false;
        for (int dy = -1; dy <= 1; ++dy)
          for (int dx = -1; dx <= 1; ++dx) (set(x + dx, y + dy) ? in : out) = true;
        return in && out;
      };
      int differing = 0, edge = 0, inside = 0;
      for (int y = 0; y < kSize; ++y) {
        for (int x = 0; x < kSize; ++x) {
          const bool differs = got.pixel(x, y) != expected.pixel(x, y);
          differing += differs;
          inside += differs && !onEdge(x, y);
          edge += set(x, y) && onEdge(x, y);
        }
      }
      const std::string name = std::to_string(c.corners[0].x) + "," + std::to_string(c.corners[0].y) + " to " +
                               std::to_string(c.corners[1].x) + "," + std::to_string(c.corners[1].y) + " origin " +
                               std::to_string(origin.x) + "," + std::to_string(origin.y);
      EXPECT_GT(edge, 20) << name;
      EXPECT_EQ(inside, 0) << name;
      EXPECT_LE(differing, c.oneFill ? edge / 8 : 0) << name;
    }
  }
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
  for (char32_t code : {U'\x30', U'\x81', U'\x8F', U'\x9E', U'\xC3', U'\xC4', U'\xCA'}) {
    auto ink = dc.GetGlyphInk(code);
    ASSERT_TRUE(ink) << static_cast<unsigned>(code);
    EXPECT_GT(ink->blackBoxX, 2u);
  }
  EXPECT_FALSE(dc.GetGlyphInk(U'\xCB'));
  // Drawn at the baseline: the ink lands where the ink box says.
  dc.SetTextAlign(TA_BASELINE);
  dc.SetBkMode(TRANSPARENT);
  auto ink = dc.GetGlyphInk(U'\x81');
  dc.TextOut(20 - ink->origin.x, 20 + ink->origin.y, Latin1(0x81));
  QImage img = dc.TakeBitmap();
  EXPECT_NE(img.pixelColor(20, 20 + int(ink->blackBoxY) / 2), Qt::white);  // the box's left side
  EXPECT_EQ(img.pixelColor(18, 20 + int(ink->blackBoxY) / 2), Qt::white);
}

// Text is drawn as the painter draws a glyph run of the same face, pixel for
// pixel but for rounding: small glyphs, the large ones the raster engine fills as outlines,
// single glyphs and several to a run (placed between pixels), in several
// colours, overlapping and cut by the bitmap's edge, under a moved origin and
// a clip.
TEST(Text, GlyphsMatchThePaintersOwnGlyphRuns) {
  constexpr int kWidth = 420, kHeight = 300;
  struct Face {
    std::string name;
    bool italic;
    std::vector<std::string> texts;
  };
  std::vector<std::string> music;
  for (int code = 0x21; code <= 0xFF; code += 2) music.push_back(Latin1(code) + Latin1(code + 1));
  // A glyph alone, as notes are drawn, some of them twice over.
  for (int code = 0x22; code <= 0xFF; code += 5) music.push_back(Latin1(code));
  for (int code = 0x22; code <= 0xFF; code += 15) music.push_back(Latin1(code));
  const Face faces[] = {{MusicFamily(), false, music},
                        {"Times New Roman", false, {"Allegro ma non troppo", "p\xC3\xA9, \xCE\xA9 & fine"}},
                        {"Arial", true, {"Andante con moto (B\xC3\xA4r)"}}};
  const int sizes[] = {40, 64, 66, 71, 97, 150, 260};
  for (const Face& face : faces) {
    for (int size : sizes) {
      for (bool moved : {false, true}) {
        LogFont lf;
        lf.faceName = face.name;
        lf.italic = face.italic;
        lf.height = -size;
        MemoryDC dc(kWidth, kHeight);
        const Point origin = moved ? Point{3, -2} : Point{0, 0};
        const QRect clip(5, 8, kWidth - 40, kHeight - 20);
        dc.SetViewportOrg(origin);
        if (moved) dc.SetClipRect(Rect{clip.left(), clip.top(), clip.right() + 1, clip.bottom() + 1});
        dc.SelectFont(lf);
        dc.SetTextAlign(TA_BASELINE);
        dc.SetBkMode(TRANSPARENT);

        QImage expected(kWidth, kHeight, QImage::Format_RGB32);
        expected.fill(Qt::white);
        QPainter p(&expected);
        p.setRenderHint(QPainter::Antialiasing, false);
        p.setRenderHint(QPainter::TextAntialiasing, true);
        p.translate(origin.x, origin.y);
        if (moved) p.setClipRect(clip);
        const QRawFont raw = QRawFont::fromFont(MakeQFont(lf, dc.LogPixelsY()));
        ASSERT_TRUE(raw.isValid()) << face.name;

        int n = 0;
        for (const std::string& text : face.texts) {
          // Places spread over the bitmap and past its edges, some overlapping.
          const int x = (n * 97) % (kWidth + 60) - 50, y = (n * 61) % (kHeight + 40) + size / 2 - 20;
          const ColorRef colour = n % 3 == 0 ? Rgb(0, 0, 0) : Rgb(200, 30, n % 256);
          ++n;
          dc.SetTextColor(colour);
          dc.TextOut(x, y, text);

          const QString s = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
          QList<quint32> glyphs = raw.glyphIndexesForString(s);
          QList<QPointF> advances = raw.advancesForGlyphIndexes(glyphs), positions;
          double at = 0;
          for (const QPointF& a : advances) {
            positions.push_back(QPointF(at, 0.0));
            at += a.x();
          }
          QGlyphRun run;
          run.setRawFont(raw);
          run.setGlyphIndexes(glyphs);
          run.setPositions(positions);
          p.setPen(QColor(RedOf(colour), GreenOf(colour), BlueOf(colour)));
          p.drawGlyphRun(QPointF(x, y), run);
        }
        p.end();
        // A glyph alone is copied from its fill at the same place within
        // another pixel, whose curve points may round the other way by a
        // 64th of a pixel: a few pixels of its edge by a level or two.
        const QImage got = dc.Bitmap();
        int differing = 0, most = 0;
        for (int y = 0; y < kHeight; ++y) {
          for (int x = 0; x < kWidth; ++x) {
            const QRgb a = got.pixel(x, y), b = expected.pixel(x, y);
            differing += a != b;
            most = std::max(
                {most, std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b))});
          }
        }
        const std::string name = face.name + " at " + std::to_string(size) + (moved ? " moved and clipped" : "");
        EXPECT_LE(most, 2) << name;
        EXPECT_LE(differing, 16) << name;
      }
    }
  }
}

// A context going back and forth between fonts draws each glyph in the font
// selected, as a context that only ever had that font does.
TEST(Text, FontsSelectedAgainDrawAsWhenFirstSelected) {
  constexpr int kWidth = 300, kHeight = 200;
  auto font = [](const std::string& face, int height) {
    LogFont lf;
    lf.faceName = face;
    lf.height = -height;
    return lf;
  };
  const LogFont fonts[] = {font(MusicFamily(), 97), font(MusicFamily(), 150), font("Times New Roman", 97),
                           font(MusicFamily(), 40)};
  const std::string glyphs[] = {Latin1(0x6F), Latin1(0xCF), "g"};
  auto draw = [&](DeviceContext& dc, const LogFont& lf, int step) {
    dc.SelectFont(lf);
    dc.SetTextAlign(TA_BASELINE);
    dc.SetBkMode(TRANSPARENT);
    for (int i = 0; i < 3; ++i) dc.TextOut(20 + 90 * i, 120, glyphs[(i + step) % 3]);
  };
  MemoryDC mixed(kWidth, kHeight);
  for (int step = 0; step < 8; ++step) {
    const int f = step < 4 ? step : 7 - step;
    mixed.FillSolidRect({0, 0, kWidth, kHeight}, Rgb(255, 255, 255));
    draw(mixed, fonts[f], step);
    MemoryDC alone(kWidth, kHeight);
    draw(alone, fonts[f], step);
    EXPECT_EQ(mixed.Bitmap(), alone.Bitmap()) << "step " << step;
  }
}

// A page of every kind of drawing call, for a person to look at (written to
// QV_TEST_PAGE when set); the rubber band drawn twice must leave no trace.
TEST(TestPage, DrawsShapesTextAndInvertedMarks) {
  MemoryDC dc(640, 400);
  dc.SelectPen({PenStyle::Solid, 0, Rgb(0, 0, 0)});
  for (int i = 0; i < 5; ++i) {
    dc.MoveTo(20, 40 + 10 * i);
    dc.LineTo(620, 40 + 10 * i);
  }
  LogFont music;
  music.faceName = MusicFamily();
  music.height = -62;  // a line spacing of 10
  dc.SelectFont(music);
  dc.SetTextAlign(TA_BASELINE);
  dc.SetBkMode(TRANSPARENT);
  dc.TextOut(24, 70, Latin1(0x6F) + " " + Latin1(0x72) + Latin1(0x4D) + "  " + Latin1(0x6A));
  dc.SelectBrush(Brush::Solid(Rgb(70, 106, 181)));
  dc.Rectangle({20, 120, 200, 160});
  dc.SelectPen({PenStyle::Dot, 0, Rgb(255, 0, 0)});
  dc.SelectBrush(Brush::Hollow());
  dc.Ellipse({220, 120, 300, 180});
  dc.SelectPen({PenStyle::Dash, 0, 0});
  dc.MoveTo(320, 120);
  dc.LineTo(460, 180);
  dc.SelectPen({PenStyle::Solid, 1, 0});
  Point curve[] = {{480, 180}, {520, 100}, {580, 100}, {620, 180}};
  dc.PolyBezier(curve, 4);
  dc.SelectBrush(Brush::Solid(Rgb(255, 0, 255)));
  Point arrow[] = {{20, 200}, {60, 200}, {40, 230}};
  dc.Polygon(arrow, 3);
  LogFont text;
  text.faceName = "Times New Roman";
  text.height = -22;
  text.italic = true;
  text.weight = 700;
  dc.SelectFont(text);
  dc.SetTextColor(Rgb(0, 0, 160));
  for (auto [align, y, label] : {std::tuple{TA_LEFT | TA_TOP, 260, "top left"},
                                 std::tuple{TA_CENTER | TA_BASELINE, 300, "centred on the baseline"},
                                 std::tuple{TA_RIGHT | TA_BOTTOM, 340, "bottom right"}}) {
    dc.SetTextAlign(align);
    dc.TextOut(320, y, label);
    dc.SelectPen({PenStyle::Solid, 0, Rgb(255, 0, 0)});
    dc.MoveTo(310, y);
    dc.LineTo(331, y);
  }
  dc.SetBkMode(OPAQUE);
  dc.SetBkColor(Rgb(47, 47, 47));
  dc.SetTextColor(Rgb(47, 47, 47) ^ 0xFFFFFF);
  dc.SetTextAlign(TA_LEFT | TA_TOP);
  Rect clip{20, 360, 150, 390};
  dc.ExtTextOut(20, 360, ETO_CLIPPED | ETO_OPAQUE, &clip, "selected text, clipped");
  dc.InvertRect({500, 200, 620, 260});
  QImage before = dc.Bitmap().copy();
  dc.SetROP2(R2_NOTXORPEN);
  dc.SelectPen({PenStyle::Solid, 0, 0});
  Point band[] = {{480, 280}, {620, 280}, {620, 380}, {480, 380}, {480, 280}};
  dc.Polyline(band, 5);
  dc.Polyline(band, 5);
  EXPECT_EQ(dc.Bitmap(), before);
  QImage page = dc.TakeBitmap();
  EXPECT_EQ(page.pixelColor(30, 130), QColor(70, 106, 181));
  EXPECT_EQ(page.pixelColor(560, 230), QColor(0, 0, 0));        // inverted white
  EXPECT_EQ(page.pixelColor(160, 375), QColor(255, 255, 255));  // outside the clip
  const char* path = std::getenv("QV_TEST_PAGE");
  std::string file = path && *path ? path : (qv::test::MakeTempDir("page") / "test-page.png").string();
  EXPECT_TRUE(page.save(QString::fromStdString(file)));
}

TEST(Pdf, TwoPagesWrittenHeadlessTurnIntoImages) {
  auto dir = qv::test::MakeTempDir("pdf");
  std::string pdf = (dir / "pages.pdf").string();
  {
    PdfDocument doc(pdf, 150);
    EXPECT_GT(doc.PageSizePixels().cx, 1000);
    EXPECT_EQ(doc.Page().LogPixelsY(), 150);
    DrawTwoPages(doc);
    ASSERT_TRUE(doc.Finish());
  }
  ExpectTwoInkedPages(dir, pdf);
}

TEST(Pdf, LogicalResolutionScalesTheDrawingUpToTheDevice) {
  auto dir = qv::test::MakeTempDir("pdf_logical");
  const std::string pdf = (dir / "logical.pdf").string();
  {
    PdfDocument doc(pdf, 600, {4, 4});
    auto& dc = dynamic_cast<PainterDC&>(doc.Page());
    dc.SetLogicalResolution(150);
    EXPECT_EQ(dc.LogPixelsY(), 150);
    dc.SetViewportOrg({75, 0});             // half an inch in
    dc.FillSolidRect({0, 0, 150, 150}, 0);  // one inch square
    dc.SetLogicalResolution(0);
    EXPECT_EQ(dc.LogPixelsY(), 600);
    dc.SetViewportOrg({0, 0});
    dc.FillSolidRect({0, 2100, 150, 2250}, 0);  // a quarter inch, 3.5 inches down
    ASSERT_TRUE(doc.Finish());
  }
  const std::string cmd = "pdftoppm -r 10 -gray -singlefile -png '" + pdf + "' '" + (dir / "logical").string() + "'";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  const QImage page((dir / "logical.png").c_str());
  ASSERT_EQ(page.size(), QSize(40, 40));
  auto dark = [&](int x, int y) { return qGray(page.pixel(x, y)) < 128; };
  EXPECT_TRUE(dark(6, 1));
  EXPECT_TRUE(dark(14, 9));
  EXPECT_FALSE(dark(16, 11));
  EXPECT_FALSE(dark(3, 5));
  EXPECT_TRUE(dark(1, 36));
  EXPECT_FALSE(dark(4, 36));
}

TEST(Pdf, PagesTakeTheSizesGiven) {
  auto dir = qv::test::MakeTempDir("pdf_sizes");
  const std::string pdf = (dir / "sizes.pdf").string();
  {
    // Letter, then the same turned, then an invalid size that changes nothing.
    PdfDocument doc(pdf, 100, {8.5, 11});
    EXPECT_EQ(doc.PageSizePixels().cx, 850);
    doc.Page().TextOut(100, 100, "one");
    doc.SetPageSize({11, 8.5});
    doc.NewPage();
    EXPECT_EQ(doc.PageSizePixels().cx, 1100);
    doc.Page().TextOut(100, 100, "two");
    doc.SetPageSize({});
    doc.NewPage();
    doc.Page().TextOut(100, 100, "three");
    ASSERT_TRUE(doc.Finish());
  }
  EXPECT_EQ(PdfPageSizes(pdf), (std::vector<std::pair<int, int>>{{612, 792}, {792, 612}, {792, 612}}));
  // Without a size the pages stay A4.
  const std::string a4 = (dir / "a4.pdf").string();
  {
    PdfDocument doc(a4, 100);
    doc.Page().TextOut(100, 100, "A4");
    ASSERT_TRUE(doc.Finish());
  }
  EXPECT_EQ(PdfPageSizes(a4), (std::vector<std::pair<int, int>>{{595, 842}}));
}

}  // namespace
}  // namespace qv::gdi

namespace qv::gdi {
namespace {

TEST(ActivePainter, OriginAndClipAddToThePaintersOwnAndItsStateComesBack) {
  QImage image(40, 40, QImage::Format_RGB32);
  image.fill(Qt::white);
  QPainter painter(&image);
  painter.translate(5, 0);
  painter.setClipRect(QRect(0, 0, 20, 40));  // device x 5..24
  {
    PainterDC dc(painter);
    EXPECT_EQ(dc.GetClipBox(), (Rect{0, 0, 20, 40}));
    dc.SetViewportOrg({0, 10});
    dc.FillSolidRect({0, 0, 30, 5}, Rgb(0, 0, 255));  // clipped at device x 25
    dc.SetClipRect(std::nullopt);                     // the painter's clip stays
    dc.FillSolidRect({0, 20, 30, 25}, Rgb(255, 0, 0));
    dc.SetROP2(R2_NOT);
  }
  EXPECT_EQ(image.pixelColor(5, 10), QColor(0, 0, 255));
  EXPECT_EQ(image.pixelColor(24, 14), QColor(0, 0, 255));
  EXPECT_EQ(image.pixelColor(25, 10), QColor(Qt::white));
  EXPECT_EQ(image.pixelColor(4, 10), QColor(Qt::white));
  EXPECT_EQ(image.pixelColor(24, 30), QColor(255, 0, 0));
  EXPECT_EQ(image.pixelColor(25, 30), QColor(Qt::white));
  // The painter is as the paint event left it.
  EXPECT_EQ(painter.transform(), QTransform::fromTranslate(5, 0));
  EXPECT_EQ(painter.compositionMode(), QPainter::CompositionMode_SourceOver);
  EXPECT_TRUE(painter.hasClipping());
}

TEST(Cdc, ForwardsToItsTargetAndMapsByTheViewportOrigin) {
  RecordingDC rec(50, 50);
  CDC dc(rec);
  dc.SetViewportOrg({-10, 4});
  dc.MoveTo(1, 2);
  Point p{3, 3};
  dc.LPtoDP(&p);
  EXPECT_EQ(p, (Point{-7, 7}));
  Rect r{0, 0, 5, 5};
  dc.DPtoLP(&r);
  EXPECT_EQ(r, (Rect{10, -4, 15, 1}));
  EXPECT_EQ(rec.Calls(), (std::vector<std::string>{"SetViewportOrg(-10,4)", "MoveTo(1,2)"}));
}

}  // namespace
}  // namespace qv::gdi
