/*
 * Checks how a raster image is created, typed, converted, thresholded and inverted in memory, how
 * it is read from packed bitmap bytes, and how a list of images grows. Two builders supply much of
 * the input: one fills an 8-bit image from a list of grey levels, the other writes a bitmap's
 * header, palette and rows as little-endian bytes. The tests then compare pixel bytes, type,
 * resolution and result codes with values worked out by hand. Failed calls also leave messages in
 * a store that outlives the call, so a test that counts them must empty it first.
 */
#include <gtest/gtest.h>

#include "image/image_geometry.h"
#include "image/raster_image.h"
#include "platform/core/byte_order.h"
#include "test_pages.h"

namespace qv {
namespace {

// Fills the rows from the top, left to right. The height is the number of values divided by width,
// so six values at width 2 make three rows; values left over from an incomplete row are dropped,
// and width must not be zero.
RasterImagePtr Grey(std::initializer_list<std::uint8_t> values, std::int32_t width) {
  RasterImagePtr image = ImgAllocEmpty();
  const auto height = static_cast<std::int32_t>(values.size()) / width;
  EXPECT_EQ(ImgInit(image.get(), height, width, kImgGrey256), kImgOk);
  auto it = values.begin();
  for (std::int32_t y = 0; y < height; ++y)
    for (std::int32_t x = 0; x < width; ++x) image->row(y)[x] = *it++;
  return image;
}

// A packed bitmap: header, palette (grey levels given), rows as given.
std::vector<std::uint8_t> PackedDib(std::int32_t width, std::int32_t height, int bits,
                                    std::vector<std::uint8_t> paletteGreys, std::vector<std::uint8_t> rows,
                                    std::uint32_t headerSize = 40, std::uint32_t clrUsed = 0) {
  ByteWriter w(ByteOrder::Little);
  w.u32(headerSize);
  w.i32(width);
  w.i32(height);
  w.u16(1);
  w.u16(static_cast<std::uint16_t>(bits));
  // Compression 0 means plain rows, for which the image size that follows may also be 0.
  w.u32(0);
  w.u32(0);
  // 11811 pixels per metre is 300 dpi: 11811 * 0.0254 = 299.9994.
  w.u32(11811);
  w.u32(11811);
  w.u32(clrUsed);
  w.u32(0);
  // The subtraction is unsigned, so headerSize must be at least 40; a smaller one would wrap to a
  // huge count.
  w.zeros(headerSize - 40);
  for (std::uint8_t g : paletteGreys) w.bytes(std::vector<std::uint8_t>{g, g, g, 0});
  w.bytes(rows);
  return w.take();
}

TEST(RasterImage, NewImagesHaveTheirTypePaletteAndStride) {
  for (int type : {0, 1, 2, 3, 4}) {
    SCOPED_TRACE(type);
    RasterImage image;
    ASSERT_EQ(ImgInit(&image, 3, 10, type), kImgOk);
    EXPECT_EQ(ImgGetType(&image), type == 3 ? 1 : type);
    EXPECT_EQ(image.stride() % 4, 0);
    EXPECT_EQ(image.headerU32(dibfield::kSizeImage), image.pixelBytes());
  }
  RasterImage image;
  EXPECT_EQ(ImgInit(&image, 3, 10, 5), kImgTypeNotSupported);
  // Height comes before width, so this is a negative height.
  EXPECT_EQ(ImgInit(&image, -3, 10, 0), kImgNoImage);
  EXPECT_EQ(ImgInit(&image, kImgMaxSide, kImgMaxSide, 1), kImgNoImage);  // refused, not attempted
  EXPECT_TRUE(image.empty());
  RasterImagePtr page = ImgCreate(2, 9);
  EXPECT_EQ(ImgGetStride(page.get()), 4);
  EXPECT_EQ(page->bits()[0], 0);  // all white
}

TEST(RasterImage, EightBitTypeFollowsThePalette) {
  RasterImage image;
  ImgInit(&image, 1, 1, kImgGrey256);
  EXPECT_EQ(ImgGetType(&image), kImgGrey256);
  // Entries take four bytes, so this changes one channel of entry 77. That entry is then no longer
  // a grey, and the reported type changes though no pixel did.
  image.palette()[4 * 77 + 1] = 0;
  EXPECT_EQ(ImgGetType(&image), kImgPalette256);
}

TEST(RasterImage, ResolutionRoundTripsAtThreeHundredDpi) {
  RasterImagePtr image = ImgCreate(1, 1);
  ImgSetXDpi(image.get(), 300);
  // 300 / 0.0254 is 11811.02, stored as 11811. Going back gives 299.9994, so the getter has to
  // round; cutting off the fraction would report 299.
  EXPECT_EQ(image->headerU32(dibfield::kXPelsPerMeter), 11811u);
  EXPECT_EQ(ImgGetXDpi(image.get()), 300);
  ImgSetYPelsPerMeter(image.get(), 11811);
  RasterImage copy;
  ASSERT_EQ(ImgCopy(&copy, image.get()), kImgOk);
  EXPECT_EQ(copy.headerU32(dibfield::kYPelsPerMeter), 11811u);
  EXPECT_EQ(ImgGetYDpi(&copy), 300);
}

TEST(RasterImage, AutoThresholdPicksTheLowerOfTwoLevels) {
  struct Case {
    const char* name;
    std::initializer_list<std::uint8_t> pixels;
    int expected;
  } cases[] = {
      {"uniform", {90, 90, 90, 90}, 20},
      {"two levels", {60, 200, 60, 200, 200, 200}, 80},
      {"capped", {240, 250, 240, 250}, 254},
  };
  // The two-level results equal the darker level plus 20: 60 gives 80, while 240 would give 260
  // and is held at 254. A page of a single level gives 20, not 110.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ImgAutoThreshold(Grey(c.pixels, 2).get()), c.expected);
  }
}

TEST(RasterImage, ThresholdMarksPixelsBelowAsBlack) {
  RasterImagePtr grey = Grey({0, 100, 254, 255}, 4);
  ImgSetXDpi(grey.get(), 300);
  // The comparison is strict and the leftmost pixel is the top bit. Cut 255 takes 0, 100 and 254
  // but not 255, giving 1110 0000; cut 101 takes 0 and 100; cut 0 takes nothing.
  for (auto [t, expected] : {std::pair{0, 0x00}, std::pair{255, 0xE0}, std::pair{101, 0xC0}}) {
    RasterImage out;
    ASSERT_EQ(ImgThreshold(&out, grey.get(), t), kImgOk);
    EXPECT_EQ(out.row(0)[0], expected) << t;
    EXPECT_EQ(ImgGetXDpi(&out), 300);
  }
  // Converts the image in place, with 101 as the cut, so the same two pixels turn black as above.
  EXPECT_EQ(ImgChangeType(grey.get(), 101), kImgOk);
  EXPECT_EQ(ImgGetType(grey.get()), kImgBilevel);
  EXPECT_EQ(grey->row(0)[0], 0xC0);
}

TEST(RasterImage, InvertHandlesBilevelAndGreyAndRefusesTheRest) {
  RasterImagePtr page = ImgCreate(1, 10);
  ASSERT_EQ(ImgInvert(page.get()), kImgOk);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(page->row(0)[i], 0xFF);  // padding too
  RasterImagePtr grey = Grey({0, 7}, 2);
  ImgInvert(grey.get());
  EXPECT_EQ(grey->row(0)[1], 248);
  RasterImage rgb;
  ImgInit(&rgb, 1, 1, kImgRgb);
  rgb.row(0)[0] = 9;
  // Drops messages left by earlier calls, so that the single one expected below comes from the
  // refused inversion.
  ImgTakeMessages();
  EXPECT_EQ(ImgInvert(&rgb), kImgTypeNotSupported);
  EXPECT_EQ(rgb.row(0)[0], 9);
  auto messages = ImgTakeMessages();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].function, "Invert");
  EXPECT_EQ(messages[0].text, "Image type not handled");
}

TEST(RasterImage, RgbBecomesTheMeanOfItsChannels) {
  RasterImagePtr rgb = ImgAllocEmpty();
  ImgInit(rgb.get(), 1, 1, kImgRgb);
  // The sum is 61, and 61 / 3 is cut to 20. Unequal channels tell a plain mean from a weighted
  // one, which would give about 22.
  rgb->row(0)[0] = 10, rgb->row(0)[1] = 20, rgb->row(0)[2] = 31;
  RasterImagePtr grey = ImgRgbToGreyReplace(std::move(rgb));
  ASSERT_TRUE(grey);
  EXPECT_EQ(ImgGetType(grey.get()), kImgGrey256);
  EXPECT_EQ(grey->row(0)[0], 20);
}

TEST(RasterImage, PackedDibKeepsSetBitsBlack) {
  // One row of 8 pixels, bottom-up; set bits are the first four pixels.
  const std::vector<std::uint8_t> row = {0xF0, 0, 0, 0};
  RasterImagePtr blackFirst = ImgFromPackedDibNew(PackedDib(8, 1, 1, {0, 255}, row));
  RasterImagePtr whiteFirst = ImgFromPackedDibNew(PackedDib(8, 1, 1, {255, 0}, row));
  ASSERT_TRUE(blackFirst && whiteFirst);
  // With black as entry 0, the four set bits mean white, so the bits are flipped to keep set bits
  // black. With white first they are kept as they are.
  EXPECT_EQ(blackFirst->row(0)[0], 0x0F);
  EXPECT_EQ(whiteFirst->row(0)[0], 0xF0);
  EXPECT_EQ(ImgGetXDpi(whiteFirst.get()), 300);
}

TEST(RasterImage, PackedDibTurnsTopDownRowsAndReadsPalettesAsGrey) {
  // Two rows top-down; a palette of two colours that are not a grey ramp.
  std::vector<std::uint8_t> palette(256, 0);
  palette[1] = 200;
  palette[2] = 50;
  // The negative height marks the rows as top-down, so the first stays on top. Each row is one
  // index byte padded to four, and indices 1 and 2 come out as their palette levels, 200 and 50.
  RasterImagePtr image = ImgFromPackedDibNew(PackedDib(1, -2, 8, palette, {1, 0, 0, 0, 2, 0, 0, 0}));
  ASSERT_TRUE(image);
  EXPECT_EQ(ImgGetType(image.get()), kImgGrey256);
  EXPECT_EQ(image->row(0)[0], 200);
  EXPECT_EQ(image->row(1)[0], 50);
}

TEST(RasterImage, PackedDibRefusesHeadersThatDisagreeWithTheBytes) {
  const std::vector<std::uint8_t> row = {0, 0, 0, 0};
  // Each entry breaks one rule. Two one-bit rows need 8 bytes where 4 are given, 90000 by 90000 at
  // 24 bits needs 24.3 billion bytes, beyond 32-bit sizes, and a one-bit image has at most two
  // colours, not three.
  struct Case {
    const char* name;
    std::vector<std::uint8_t> dib;
  } cases[] = {
      {"short pixels", PackedDib(8, 2, 1, {0, 255}, row)},
      {"negative width", PackedDib(-8, 1, 1, {0, 255}, row)},
      {"huge", PackedDib(90000, 90000, 24, {}, row)},
      {"too many colours", PackedDib(8, 1, 1, {0, 255}, row, 40, 3)},
      {"header past the end", PackedDib(8, 1, 1, {}, {}, 40, 0)},
      {"bit count 16", PackedDib(2, 1, 16, {}, row)},
      {"zero height", PackedDib(8, 0, 1, {0, 255}, row)},
  };
  // Cuts "header past the end" to 30 of its 40 header bytes. It is picked by index, so a case
  // inserted before it would shift the cut to another one.
  cases[4].dib.resize(30);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RasterImage image;
    EXPECT_EQ(ImgFromPackedDib(c.dib, &image), kImgNoImage);
    EXPECT_TRUE(image.empty());
  }
}

TEST(RasterImageList, GrowsByBlocksOf128) {
  RasterImageListPtr list = ImgListCreate();
  for (int i = 0; i < 129; ++i) {
    ASSERT_EQ(ImgAddToList(list.get(), ImgCreate(1, 1)), kImgOk);
    // At i == 127 the list holds 128 images and is exactly full; only the 129th makes it grow.
    if (i == 127) {
      EXPECT_EQ(list->capacity(), 128);
    }
  }
  EXPECT_EQ(list->capacity(), 256);
  EXPECT_EQ(list->count(), 129);
  EXPECT_EQ(ImgAddToList(list.get(), nullptr), kImgNoImage);
}

}  // namespace
}  // namespace qv
