// A 300-dpi Group 4 page (A4, 2480 x 3508): loading, turning and measuring,
// and the same page as a grey scan read to one bit.

#include <benchmark/benchmark.h>

#include "image/display/display_image.h"
#include "image/image_files.h"
#include "image/image_geometry.h"
#include "image/paper_level.h"
#include "image/skew_estimate.h"
#include "platform/core/file.h"
#include "platform/gdi/painter_dc.h"

namespace {

using namespace qv;

// The file is read on the first call and kept until the program ends, so the benchmarks share one
// copy and the returned reference stays valid.
const std::vector<std::uint8_t>& PageBytes() {
  static const std::vector<std::uint8_t> bytes = ReadWholeFile(QV_PAGE);
  return bytes;
}

// Decodes the page anew on each call, so a benchmark owns its image and can change it without
// affecting the others. The first image is moved out before the list is destroyed; the file must
// yield at least one.
RasterImagePtr LoadPage() {
  RasterImageListPtr list = ImgReadBytes(PageBytes(), true, false, nullptr);
  return std::move(list->items()[0]);
}

void BM_LoadGroup4Page(benchmark::State& state) {
  // The decoded list is a temporary, so freeing it is timed along with the decoding.
  for (auto _ : state) benchmark::DoNotOptimize(ImgReadBytes(PageBytes(), true, false, nullptr));
}
BENCHMARK(BM_LoadGroup4Page)->Unit(benchmark::kMillisecond);

void BM_SaveGroup4Page(benchmark::State& state) {
  RasterImagePtr page = LoadPage();
  // The array only borrows the image; page keeps ownership and has to outlive the loop.
  const RasterImage* pages[] = {page.get()};
  std::vector<std::uint8_t> out;
  for (auto _ : state) benchmark::DoNotOptimize(ImgEncodeTiff(pages, kTiffCompressionG4, &out));
}
BENCHMARK(BM_SaveGroup4Page)->Unit(benchmark::kMillisecond);

void BM_RotateAnyAngle(benchmark::State& state) {
  RasterImagePtr page = LoadPage();
  for (auto _ : state) {
    // A new target for each pass keeps one result from carrying over into the next; its
    // destruction is timed too.
    RasterImage turned;
    benchmark::DoNotOptimize(ImgRotateInto(&turned, page.get(), 0.8));
  }
}
BENCHMARK(BM_RotateAnyAngle)->Unit(benchmark::kMillisecond);

void BM_RotateQuarterTurn(benchmark::State& state) {
  RasterImagePtr page = LoadPage();
  for (auto _ : state) {
    RasterImage turned;
    benchmark::DoNotOptimize(ImgRotate90(&turned, page.get()));
  }
}
BENCHMARK(BM_RotateQuarterTurn)->Unit(benchmark::kMillisecond);

void BM_ShearRotateInPlace(benchmark::State& state) {
  RasterImagePtr page = LoadPage();
  // No target is passed: the turn works on the page itself, which is not reloaded, so each pass
  // starts from what the one before left.
  for (auto _ : state) benchmark::DoNotOptimize(ImgShearRotate(page.get(), 0.8, true));
}
BENCHMARK(BM_ShearRotateInPlace)->Unit(benchmark::kMillisecond);

void BM_HalveToGrey(benchmark::State& state) {
  RasterImagePtr page = LoadPage();
  for (auto _ : state) {
    RasterImage half;
    benchmark::DoNotOptimize(ImgHalveToGrey(&half, page.get()));
  }
}
BENCHMARK(BM_HalveToGrey)->Unit(benchmark::kMillisecond);

// The page as a grey scan whose light falls off from left to right, read
// to one bit: its paper evened and cut.
void BM_GreyPageToOneBit(benchmark::State& state) {
  RasterImagePtr page = LoadPage();
  RasterImage grey;
  // Scaling to the page's own width and height keeps its size and changes only the pixel format,
  // giving one byte per pixel for the shading below.
  ImgScaleToGrey(&grey, page.get(), page->width(), page->height());
  // The factor falls from 240/255 at the left edge to about 151/255 at the right. On a page 2480
  // wide, a white 255 becomes 240 at x = 0, 195 at x = 1240 and 151 in the last column. The
  // shading is done before the loop and is not timed.
  for (std::int32_t y = 0; y < grey.height(); ++y)
    for (std::int32_t x = 0; x < grey.width(); ++x)
      grey.row(y)[x] = static_cast<std::uint8_t>(grey.row(y)[x] * (240 - 90 * x / grey.width()) / 255);
  for (auto _ : state) {
    RasterImage bilevel;
    benchmark::DoNotOptimize(ImgThresholdEven(&bilevel, &grey));
  }
}
BENCHMARK(BM_GreyPageToOneBit)->Unit(benchmark::kMillisecond);

void BM_SkewEstimate(benchmark::State& state) {
  ImageHandle page{LoadPage()};
  // Converted once before the loop, so the time covers the estimate alone.
  ImgHandleToDisplaySense(&page, nullptr);
  int spacing = 0;
  for (auto _ : state) benchmark::DoNotOptimize(ScanEstimateSkew(&page, true, &spacing, 300));
}
BENCHMARK(BM_SkewEstimate)->Unit(benchmark::kMicrosecond);

// The reduced copy is rebuilt on every zoom change below 100 percent.
void BM_RebuildReducedAt25(benchmark::State& state) {
  CDibImage display;
  // The image is put straight into the field, so SyncAfterLoad has to follow before the zoom is
  // set or anything is drawn.
  display.current.image = LoadPage();
  display.SyncAfterLoad();
  // Switching between 25 and 24 makes every pass a real zoom change; asking for 25 each time would
  // leave the zoom as it was after the first pass.
  for (auto _ : state) display.SetZoom(display.zoom == 25 ? 24 : 25);
}
BENCHMARK(BM_RebuildReducedAt25)->Unit(benchmark::kMillisecond);

// One window of 1000 x 1400 at 25 and at 100 percent.
void BM_DrawWindow(benchmark::State& state) {
  CDibImage display;
  display.current.image = LoadPage();
  display.SyncAfterLoad();
  // The argument is the zoom in percent, 25 or 100. It is set before the loop, so the timed passes
  // only draw.
  display.SetZoom(static_cast<int>(state.range(0)));
  const gdi::Rect client{0, 0, 1000, 1400};
  // The client rectangle starts at 0, 0, so its right and bottom are also the bitmap's width and
  // height.
  gdi::MemoryDC dc(client.right, client.bottom);
  for (auto _ : state) display.Draw(dc, -1, false, &client);
}
BENCHMARK(BM_DrawWindow)->Arg(25)->Arg(100)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
