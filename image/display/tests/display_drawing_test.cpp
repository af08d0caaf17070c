#include <cstdlib>

#include <gtest/gtest.h>

#include "image/display/dib_section.h"
#include "image/display/display_image.h"
#include "image/image_files.h"
#include "image/image_geometry.h"
#include "image/tests/test_pages.h"
#include "platform/gdi/recording_dc.h"
#include "tests/support/test_env.h"

namespace qv {
namespace {

// A display page with a one-pixel ink line across row `lineRow`.
void PageWithLine(CDibImage* display, std::int32_t w, std::int32_t h, std::int32_t lineRow) {
  ASSERT_EQ(display->CreateBlank(w, h, 1), kImgOk);
  std::uint8_t* row = display->Page()->row(lineRow);
  for (std::int32_t x = 0; x < w; ++x) ImgPutBit(row, x, false);
}

TEST(CDibImage, FitToWindowCentresThePageAndRoundsTheZoomUp) {
  struct Case {
    std::int32_t w, h, cw, ch;
    ImgRect rect;
    int zoom;
  };
  const Case cases[] = {
      {2000, 3000, 500, 500, {83, 0, 416, 500}, 17},   // fills the height; 0.1667 rounds up
      {3000, 1000, 500, 500, {0, 166, 500, 332}, 17},  // fills the width
      {1000, 1000, 500, 600, {0, 50, 500, 550}, 50},
  };
  for (const Case& c : cases) {
    CDibImage display;
    ASSERT_EQ(display.CreateBlank(c.w, c.h, 1), kImgOk);
    ImgRect rect;
    int zoom = 0;
    display.FitToWindow({0, 0, c.cw, c.ch}, &rect, &zoom);
    EXPECT_EQ(rect.left, c.rect.left) << c.w;
    EXPECT_EQ(rect.top, c.rect.top) << c.w;
    EXPECT_EQ(rect.right, c.rect.right) << c.w;
    EXPECT_EQ(rect.bottom, c.rect.bottom) << c.w;
    EXPECT_EQ(zoom, c.zoom) << c.w;
    EXPECT_EQ(display.zoom, c.zoom);
    EXPECT_TRUE(ImgHandleIsValid(&display.reduced));
  }
  CDibImage empty;
  int zoom = 0;
  empty.FitToWindow({0, 0, 500, 500}, nullptr, &zoom);
  EXPECT_EQ(zoom, 0);
}

TEST(CDibImage, ZoomedOutDrawingShowsTheReducedCopyAndOtherOperationsStretchThePage) {
  CDibImage display;
  PageWithLine(&display, 400, 200, 101);
  gdi::RecordingDC dc(400, 200);
  EXPECT_EQ(display.SetZoom(25), kImgOk);
  ASSERT_TRUE(ImgHandleIsValid(&display.reduced));
  EXPECT_EQ(display.reduced.image->width(), 100);
  ASSERT_EQ(display.Draw(dc, -1, false, nullptr), kImgOk);
  ASSERT_EQ(dc.Calls().size(), 5u);
  EXPECT_EQ(dc.Calls()[0], "SetDIBitsToDevice(0,0,100,50,0,0,100x50x1)");
  // The one-pixel line survives the reduction as ink.
  const QImage& shown = dc.Inner().Bitmap();
  EXPECT_EQ(shown.pixelColor(50, 25), Qt::black);
  EXPECT_EQ(shown.pixelColor(50, 20), Qt::white);
  EXPECT_EQ(shown.pixelColor(100, 25), Qt::white);

  // Clamped, the source stays inside the reduced copy.
  dc.SetClipRect(gdi::Rect{90, 0, 110, 50});
  dc.ClearCalls();
  const gdi::Rect wide{0, 0, 200, 100};
  display.Draw(dc, -1, true, &wide);
  EXPECT_EQ(dc.Calls()[0], "SetDIBitsToDevice(90,0,20,50,80,0,100x50x1)");
  // The black bars beside the band lie outside the clip and leave the page
  // already shown as it was.
  EXPECT_EQ(dc.Calls().size(), 5u);
  EXPECT_EQ(shown.pixelColor(50, 20), Qt::white);
  EXPECT_EQ(shown.pixelColor(89, 20), Qt::white);
  dc.SetClipRect(std::nullopt);

  dc.ClearCalls();
  display.rop = gdi::SRCAND;
  display.Draw(dc, -1, false, nullptr);
  EXPECT_EQ(dc.Calls(), std::vector<std::string>{"StretchDIBits(0,0,100,50,0,0,400,200,400x200x1,008800C6)"});

  // At 100 percent in a window: the clip box inside the client area, rows
  // counted from the page's bottom.
  dc.ClearCalls();
  display.rop = gdi::SRCCOPY;
  display.SetZoom(100);
  EXPECT_FALSE(ImgHandleIsValid(&display.reduced));
  dc.SetClipRect(gdi::Rect{10, 20, 60, 80});
  const gdi::Rect client{0, 0, 400, 200};
  display.Draw(dc, -1, false, &client);
  EXPECT_EQ(dc.Calls().back(), "StretchDIBits(10,20,60,80,10,120,60,180,400x200x1,00CC0020)");

  CDibImage none;
  EXPECT_EQ(none.Draw(dc, 50, false, nullptr), kImgNoImage);
}

TEST(CDibImage, GreyPagesWithoutAReducedCopyAreStillDrawnAtTheZoom) {
  ImageHandle grey{test::GreyPattern(40, 20)};
  CDibImage display;
  ASSERT_EQ(display.SetImageFrom(grey), kImgOk);
  display.UpdateDisplayRect();
  display.SetZoom(50);
  gdi::RecordingDC dc(100, 100);
  display.Draw(dc, -1, false, nullptr);
  EXPECT_EQ(dc.Calls(), std::vector<std::string>{"StretchDIBits(0,0,20,10,0,0,40,20,40x20x8,00CC0020)"});
}

// A printed page drawn at several zooms, for a person to look at (written
// into QV_IMAGE_PNG_DIR when set).
TEST(CDibImage, PrintedPageDrawsAtEveryZoom) {
  const std::filesystem::path path = test::DataPath("pages/piano.tif");
  CDibImage display;
  ASSERT_EQ(display.LoadPageFile(&path, 1, false), kImgOk);
  const char* dir = std::getenv("QV_IMAGE_PNG_DIR");
  const std::filesystem::path out = dir && *dir ? std::filesystem::path(dir) : test::MakeTempDir("zoom");
  for (int zoom : {12, 25, 50, 100}) {
    display.SetZoom(zoom);
    const gdi::Rect client{0, 0, 1000, 1400};
    gdi::MemoryDC dc(client.right, client.bottom);
    dc.FillSolidRect(client, gdi::Rgb(128, 128, 128));
    ASSERT_EQ(display.Draw(dc, -1, false, &client), kImgOk);
    const QImage shown = dc.TakeBitmap();
    // Some ink and mostly paper inside the page, only background outside it.
    std::int64_t ink = 0;
    const std::int32_t w = std::min(display.displayRect.right, client.right);
    const std::int32_t h = std::min(display.displayRect.bottom, client.bottom);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) ink += shown.pixelColor(x, y) == Qt::black;
    EXPECT_GT(ink, std::int64_t{w} * h / 100) << zoom;
    EXPECT_LT(ink, std::int64_t{w} * h / 3) << zoom;
    if (w < client.right) {
      EXPECT_EQ(shown.pixelColor(client.right - 1, 0), QColor(128, 128, 128)) << zoom;
    }
    EXPECT_TRUE(shown.save(QString::fromStdString((out / ("piano-" + std::to_string(zoom) + ".png")).string())));
  }
}

}  // namespace
}  // namespace qv
