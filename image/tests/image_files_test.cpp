/*
 * Exercises the reading and writing of page files: round trips through TIFF and BMP, files built
 * with libtiff or patched byte by byte, and the reasons given for refusals. A typical test makes a
 * page pattern, encodes it, alters fields at known offsets, reads the result back and compares
 * pixels, resolution or message text. The message list and the threshold asker are shared by the
 * whole process, so tests that use them drain or reset them. Some tests also watch the peak memory
 * of the process, which makes reading a huge file whole show up as a failure.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <tiffio.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <random>

#include "image/image_files.h"
#include "image/image_geometry.h"
#include "image/skew_estimate.h"
#include "platform/core/byte_order.h"
#include "platform/core/file.h"
#include "test_pages.h"
#include "tests/support/test_env.h"

namespace qv {
namespace {

using test::ComparePixels;

// Writes a TIFF with libtiff directly, for files our writer never makes.
std::filesystem::path RawTiff(const char* name, std::uint32_t w, std::uint32_t h, std::uint16_t bps, std::uint16_t spp,
                              const std::function<void(TIFF*)>& tags, const std::vector<std::uint8_t>& rows) {
  // The path is returned with the file already closed, ready for the reader under test. rows must
  // hold h rows of the length libtiff works out from the width, bits and samples.
  auto path = test::MakeTempDir("raw") / name;
  TIFF* tif = TIFFOpen(path.c_str(), "w");
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, w);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, h);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, bps);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, spp);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, spp == 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISWHITE);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  // One strip holds the whole picture, so there is a single strip offset and no strip boundary to
  // consider.
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, h);
  // Runs after the defaults so that a caller can replace them, as the photometric cases do, and
  // before the first scanline because libtiff needs the layout settled by then.
  tags(tif);
  // The row length is in whole bytes: four pixels of 4 bits take 2 bytes, one RGB pixel takes 3.
  const std::size_t line = TIFFScanlineSize(tif);
  // libtiff takes a non-const buffer even for writing, hence the cast.
  for (std::uint32_t y = 0; y < h; ++y) TIFFWriteScanline(tif, const_cast<std::uint8_t*>(&rows[y * line]), y, 0);
  TIFFClose(tif);
  return path;
}

// The mix is deliberate in its effects: the bi-level page fits every TIFF format used here, while
// the grey one cannot go into Group 4 and is the one that needs a threshold. The bi-level page
// alone is given a resolution here.
RasterImageListPtr TwoPages() {
  RasterImageListPtr list = ImgListCreate();
  RasterImagePtr bilevel = test::BilevelPattern(77, 31, 1);
  ImgSetXDpi(bilevel.get(), 300);
  ImgSetYDpi(bilevel.get(), 300);
  ImgAddToList(list.get(), std::move(bilevel));
  ImgAddToList(list.get(), test::GreyPattern(40, 9));
  return list;
}

// Both formats write to the same path, so the second round also replaces an existing file. The
// code read back is the TIFF compression tag, 1 for none and 32773 for PackBits.
TEST(TiffFiles, PagesReadBackPixelIdenticalInEveryCompression) {
  const auto dir = test::MakeTempDir("tiff");
  RasterImageListPtr pages = TwoPages();
  for (int format : {kImgFormatTiffNone, kImgFormatTiffPackBits}) {
    SCOPED_TRACE(format);
    const auto path = dir / "pages.tif";
    ASSERT_EQ(ImgWriteFile(path, *pages, format), kImgOk);
    std::uint16_t code = 0;
    RasterImageListPtr back = ImgReadFileAsIs(path, &code);
    ASSERT_TRUE(back);
    EXPECT_EQ(code, format == kImgFormatTiffNone ? 1 : 32773);
    ASSERT_EQ(back->count(), 2);
    EXPECT_EQ(ComparePixels(*back->get(0), *pages->get(0)), "");
    EXPECT_EQ(ComparePixels(*back->get(1), *pages->get(1)), "");
    EXPECT_EQ(ImgGetXDpi(back->get(0)), 300);
  }
  // Group 4 takes bi-level pages only; forty of them all come back.
  RasterImageListPtr many = ImgListCreate();
  // The widths run from 50 to 89, which covers every remainder of a 32-bit row stride and so every
  // possible amount of padding at the end of a row.
  for (unsigned i = 0; i < 40; ++i) ImgAddToList(many.get(), test::BilevelPattern(50 + i, 20, i));
  ASSERT_EQ(ImgWriteFile(dir / "g4.tif", *many, kImgFormatTiffG4), kImgOk);
  RasterImageListPtr back = ImgReadTiffPages(dir / "g4.tif", false);
  ASSERT_TRUE(back);
  ASSERT_EQ(back->count(), 40);
  for (int i = 0; i < 40; ++i) EXPECT_EQ(ComparePixels(*back->get(i), *many->get(i)), "") << i;
}

// Reads the tags with libtiff itself rather than with the library's own reader, so an error shared
// by writer and reader cannot hide.
TEST(TiffFiles, WrittenTagsSayWhatTheFileHolds) {
  const auto path = test::MakeTempDir("tags") / "tags.tif";
  ASSERT_EQ(ImgWriteFile(path, *TwoPages(), kImgFormatTiffNone), kImgOk);
  TIFF* tif = TIFFOpen(path.c_str(), "r");
  ASSERT_TRUE(tif);
  char* software = nullptr;
  char* date = nullptr;
  // 9 is not a value the test expects, so a photometric tag that was not written fails the check
  // below.
  std::uint16_t photometric = 9, unit = 0;
  std::uint32_t rowsPerStrip = 0;
  float xres = 0;
  TIFFGetField(tif, TIFFTAG_SOFTWARE, &software);
  TIFFGetField(tif, TIFFTAG_DATETIME, &date);
  TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric);
  TIFFGetField(tif, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
  TIFFGetField(tif, TIFFTAG_XRESOLUTION, &xres);
  TIFFGetField(tif, TIFFTAG_RESOLUTIONUNIT, &unit);
  EXPECT_STREQ(software, "PIXOR");
  ASSERT_TRUE(date);
  // A TIFF date has the form YYYY:MM:DD HH:MM:SS, 19 characters, with a colon at index 4 and a
  // space at index 10. The strings belong to libtiff, so they are checked before the next
  // directory is read.
  EXPECT_EQ(std::strlen(date), 19u);
  EXPECT_EQ(date[4], ':');
  EXPECT_EQ(date[10], ' ');
  EXPECT_EQ(photometric, PHOTOMETRIC_MINISWHITE);
  // 31 is the height of the first page: the writer puts it in one strip.
  EXPECT_EQ(rowsPerStrip, 31u);
  EXPECT_EQ(xres, 300.0f);
  EXPECT_EQ(unit, RESUNIT_INCH);
  // Moves on to the grey page, which is stored with 0 as black, unlike the bi-level page before
  // it.
  ASSERT_TRUE(TIFFReadDirectory(tif));
  TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric);
  EXPECT_EQ(photometric, PHOTOMETRIC_MINISBLACK);
  // 0 means there is no further directory, so the file holds exactly two pages.
  EXPECT_EQ(TIFFReadDirectory(tif), 0);
  TIFFClose(tif);
}

// Every case is a one-row grey page; the width differs because the cases without a unit are tried
// on a page 2400 pixels wide. 100 dots per centimetre must read as 100 * 2.54 = 254 dpi, and a
// file without resolution tags as 200.
TEST(TiffFiles, ResolutionRules) {
  struct Case {
    const char* name;
    std::uint32_t width;
    std::function<void(TIFF*)> tags;
    int xdpi, ydpi;
  } cases[] = {
      {"centimetres", 8,
       [](TIFF* t) {
         TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, RESUNIT_CENTIMETER);
         TIFFSetField(t, TIFFTAG_XRESOLUTION, 100.0);
         TIFFSetField(t, TIFFTAG_YRESOLUTION, 100.0);
       },
       254, 254},
      {"absent", 8, [](TIFF*) {}, 200, 200},
      {"no unit", 2400,
       [](TIFF* t) {
         // Without a unit the stored 300 is not taken as dots per inch: on this width the expected
         // result is 600 both ways.
         TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, RESUNIT_NONE);
         TIFFSetField(t, TIFFTAG_XRESOLUTION, 300.0);
         TIFFSetField(t, TIFFTAG_YRESOLUTION, 300.0);
       },
       600, 600},
      {"no unit, no y", 2400,
       [](TIFF* t) {
         TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, RESUNIT_NONE);
         // The y tag is left out here. The two directions are then expected to differ, 200 for x
         // and 600 for y.
         TIFFSetField(t, TIFFTAG_XRESOLUTION, 300.0);
       },
       200, 600},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto path = RawTiff("res.tif", c.width, 1, 8, 1, c.tags, std::vector<std::uint8_t>(c.width, 128));
    RasterImageListPtr list = ImgReadFileAsIs(path, nullptr);
    ASSERT_TRUE(list);
    EXPECT_EQ(ImgGetXDpi(list->get(0)), c.xdpi);
    EXPECT_EQ(ImgGetYDpi(list->get(0)), c.ydpi);
  }
}

TEST(TiffFiles, OrientationAndMinIsBlackAreHonoured) {
  const std::vector<std::uint8_t> rows = {0x80, 0x00};  // first file row: leftmost pixel set
  // Orientation 4 in TIFF means that the first stored row is the bottom of the picture, so the set
  // pixel must appear in row(1), rows being counted from the top.
  auto bottomLeft = RawTiff(
      "o4.tif", 8, 2, 1, 1, [](TIFF* t) { TIFFSetField(t, TIFFTAG_ORIENTATION, 4); }, rows);
  RasterImageListPtr list = ImgReadTiffPages(bottomLeft, false);
  ASSERT_TRUE(list);
  EXPECT_EQ(list->get(0)->row(1)[0], 0x80);
  EXPECT_EQ(list->get(0)->row(0)[0], 0x00);
  auto minIsBlack = RawTiff(
      "mib.tif", 8, 2, 1, 1, [](TIFF* t) { TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK); }, rows);
  list = ImgReadTiffPages(minIsBlack, false);
  ASSERT_TRUE(list);
  // In this file a clear bit is black, while in memory a set bit is black, so the byte 0x80 must
  // come back inverted as 0x7F.
  EXPECT_EQ(list->get(0)->row(0)[0], 0x7F);
}

// Grey bytes run from 0 black to 255 white in memory, whichever sense the
// file stores.
TEST(TiffFiles, GreyPagesStoredWhiteIsZeroReadTheRightWayRound) {
  // The stored bytes are 0 and 200 in both cases. White-is-zero data has to be inverted on
  // reading: 255 - 0 = 255 and 255 - 200 = 55.
  const struct {
    std::uint16_t photometric;
    std::uint8_t first, second;
  } cases[] = {{PHOTOMETRIC_MINISBLACK, 0, 200}, {PHOTOMETRIC_MINISWHITE, 255, 55}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.photometric);
    auto path = RawTiff("grey.tif", 2, 1, 8, 1, [&](TIFF* t) { TIFFSetField(t, TIFFTAG_PHOTOMETRIC, c.photometric); },
                        {0, 200});
    RasterImageListPtr list = ImgReadFileAsIs(path, nullptr);
    ASSERT_TRUE(list);
    EXPECT_EQ(list->get(0)->row(0)[0], c.first);
    EXPECT_EQ(list->get(0)->row(0)[1], c.second);
  }
}

TEST(TiffFiles, UnsupportedAndDamagedFilesGiveNoPages) {
  // Empties the shared message list, so that the count of two below comes from this test's own
  // reads.
  ImgTakeMessages();
  auto fourBit = RawTiff("4bit.tif", 4, 1, 4, 1, [](TIFF*) {}, {0x12, 0x34});
  auto rgb = RawTiff("rgb.tif", 1, 1, 8, 3, [](TIFF*) {}, {1, 2, 3});
  EXPECT_FALSE(ImgReadFileAsIs(fourBit, nullptr));
  EXPECT_FALSE(ImgReadFileAsIs(rgb, nullptr));
  auto messages = ImgTakeMessages();
  // One message per refused file; the first belongs to the 4-bit page because it is read first.
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[0].function, "LoadTIFF");
  EXPECT_EQ(messages[0].text, "Bi-level and 256-grey images only\n");

  // A strip cut short: the last rows are missing from the file.
  const auto dir = test::MakeTempDir("cut");
  RasterImageListPtr one = ImgListCreate();
  ImgAddToList(one.get(), test::GreyPattern(64, 64));
  ASSERT_EQ(ImgWriteFile(dir / "whole.tif", *one, kImgFormatTiffNone), kImgOk);
  std::vector<std::uint8_t> bytes = ReadWholeFile(dir / "whole.tif");
  // The directory or part of the pixels is gone after halving; either way the reader must return
  // null and not a partly filled page.
  bytes.resize(bytes.size() / 2);
  EXPECT_FALSE(ImgReadBytes(bytes, false, false, nullptr));
  EXPECT_FALSE(ImgReadBytes({}, false, false, nullptr));
}

// A save that fails must leave the earlier file byte for byte as it was, whether the failure comes
// from the page type or from the format code.
TEST(TiffFiles, FailedSaveReportsTheErrorAndKeepsTheOldFile) {
  const auto path = test::MakeTempDir("keep") / "keep.tif";
  RasterImageListPtr pages = TwoPages();
  ASSERT_EQ(ImgWriteFile(path, *pages, kImgFormatTiffNone), kImgOk);
  const auto before = ReadWholeFile(path);
  ImgTakeMessages();
  // Group 4 cannot hold the grey page.
  EXPECT_EQ(ImgWriteFile(path, *pages, kImgFormatTiffG4), kImgTiffError);
  EXPECT_FALSE(ImgTakeMessages().empty());
  // 2 is no format code that ImgWriteFile accepts, and it is refused with a status of its own.
  // ImgWriteImage treats the same code differently, as the next test shows.
  EXPECT_EQ(ImgWriteFile(path, *pages, 2), kImgTypeNotSupported);
  EXPECT_EQ(ReadWholeFile(path), before);
  // A single directory entry means the failed saves left no temporary file beside the old one.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(path.parent_path()), {}), 1);
}

TEST(TiffFiles, SingleImageWritesGroupFourForUnknownCodes) {
  const auto path = test::MakeTempDir("single") / "one.tif";
  RasterImagePtr page = test::BilevelPattern(33, 5, 3);
  // Code 2 falls back to Group 4 here, which the reader reports as compression 4.
  ASSERT_EQ(ImgWriteImage(path, *page, 2), kImgOk);
  std::uint16_t code = 0;
  RasterImageListPtr back = ImgReadFile(path, false, &code);
  ASSERT_TRUE(back);
  EXPECT_EQ(code, 4);
  EXPECT_EQ(ComparePixels(*back->get(0), *page), "");
}

// The bi-level page needs no threshold, so the asker must be called once for the two pages.
TEST(TiffFiles, GreyPagesAreThresholdedWithTheAskedValue) {
  const auto path = test::MakeTempDir("ask") / "grey.tif";
  ASSERT_EQ(ImgWriteFile(path, *TwoPages(), kImgFormatTiffPackBits), kImgOk);
  int asked = 0;
  ImgSetThresholdAsker([&](int proposed) {
    ++asked;
    EXPECT_GE(proposed, 20);
    return 256;  // everything below 256 is black
  });
  RasterImageListPtr pages = ImgReadFile(path, true, nullptr);
  // The asker holds a reference to the local variable asked, so it is removed before the test can
  // return, including through the ASSERT that follows.
  ImgSetThresholdAsker(nullptr);
  ASSERT_TRUE(pages);
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(ImgGetType(pages->get(1)), kImgBilevel);
  // With a threshold of 256 every grey value is black, and black is a set bit, so the first eight
  // pixels make 0xFF.
  EXPECT_EQ(pages->get(1)->row(0)[0], 0xFF);
}

std::vector<std::uint8_t> BmpOf(const RasterImage& image) { return ImgEncodeBmp(image); }

// The widths 13 and 5 do not fill their 4-byte strides, so comparing whole files also covers the
// padding bytes. status starts at 9 to show that the reader really writes 0.
TEST(BmpFiles, RoundTripIsByteIdentical) {
  for (auto& image : {test::BilevelPattern(13, 7, 5), test::GreyPattern(5, 3)}) {
    const auto bytes = BmpOf(*image);
    std::uint16_t status = 9;
    RasterImageListPtr list = ImgReadBmpBytes(bytes, &status, false);
    ASSERT_TRUE(list);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(BmpOf(*list->get(0)), bytes);
  }
  const auto path = test::MakeTempDir("bmp") / "page.bmp";
  RasterImageListPtr one = ImgListCreate();
  ImgAddToList(one.get(), test::GreyPattern(5, 3));
  ASSERT_EQ(ImgWriteFile(path, *one, kImgFormatBmp), kImgOk);
  // Starts at -1, a value no page count can have.
  int count = -1;
  EXPECT_EQ(ImgCountFilePages(path, &count), kImgOk);
  EXPECT_EQ(count, 1);
}

TEST(BmpFiles, CompressedBitmapsAreReportedAsSuch) {
  auto bytes = BmpOf(*test::GreyPattern(4, 4));
  // The bitmap header follows the 14-byte file header, so its compression field lies at byte 14 +
  // 16 = 30. Any value but 0 there means something other than plain rows.
  PutU32LE(bytes.data() + 14 + dibfield::kCompression, 1);
  std::uint16_t status = 0;
  EXPECT_FALSE(ImgReadBmpBytes(bytes, &status, false));
  EXPECT_EQ(status, kBmpCompressedStatus);
  const auto path = test::MakeTempDir("rle") / "rle.bmp";
  WriteWholeFileAtomic(path, bytes.data(), bytes.size());
  int count = 5;
  EXPECT_EQ(ImgCountFilePages(path, &count), kImgCompressedBitmap);
  // The count is set to 0 on failure; the 5 from before the call must not survive.
  EXPECT_EQ(count, 0);
}

// The patches use fixed offsets in the file: 2 is the file size, 10 the offset of the pixels, 14
// the header size, 18 the width and 22 the height.
TEST(BmpFiles, DamagedHeadersAreRefused) {
  const auto good = BmpOf(*test::BilevelPattern(16, 4, 2));
  struct Case {
    const char* name;
    std::function<void(std::vector<std::uint8_t>&)> damage;
  } cases[] = {
      {"size field", [](auto& b) { PutU32LE(b.data() + 2, static_cast<std::uint32_t>(b.size() + 1)); }},
      {"pixel offset inside the header", [](auto& b) { PutU32LE(b.data() + 10, 20); }},
      {"pixel offset past the end", [](auto& b) { PutU32LE(b.data() + 10, 0xFFFFFFF0u); }},
      {"header size huge", [](auto& b) { PutU32LE(b.data() + 14, 0xFFFFFFF0u); }},
      {"negative width", [](auto& b) { PutU32LE(b.data() + 18, static_cast<std::uint32_t>(-16)); }},
      {"huge height", [](auto& b) { PutU32LE(b.data() + 22, 0x7FFFFFFF); }},
      {"rows missing", [](auto& b) { PutU32LE(b.data() + 22, 40); }},
      {"cut short",
       [](auto& b) {
         b.resize(b.size() - 3);
         // The size field is made to agree with the shortened file, so the refusal has to come
         // from the missing pixel bytes and not from the size check.
         PutU32LE(b.data() + 2, static_cast<std::uint32_t>(b.size()));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Damage goes into a fresh copy, so the cases do not add up.
    auto bytes = good;
    c.damage(bytes);
    EXPECT_FALSE(ImgReadBmpBytes(bytes, nullptr, true));
    EXPECT_FALSE(ImgReadBytes(bytes, true, false, nullptr));
  }
  // A top-down bitmap (negative height) is read the right way up.
  auto topDown = good;
  // The pixel bytes are unchanged, but a height of -4 declares the first stored row to be the top
  // one. The picture is therefore the mirror image of the original from top to bottom.
  PutU32LE(topDown.data() + 22, static_cast<std::uint32_t>(-4));
  RasterImageListPtr a = ImgReadBmpBytes(good, nullptr, false), b = ImgReadBmpBytes(topDown, nullptr, false);
  ASSERT_TRUE(a && b);
  RasterImage* flipped = b->get(0);
  // Swaps rows 0 and 3, then 1 and 2, to undo that mirroring before the comparison. Stopping at
  // half the height matters, since going on would swap the rows back.
  for (std::int32_t y = 0; y < flipped->height() / 2; ++y)
    std::swap_ranges(flipped->row(y), flipped->row(y) + flipped->stride(), flipped->row(flipped->height() - 1 - y));
  EXPECT_EQ(ComparePixels(*a->get(0), *b->get(0)), "");
}

// A header left at 0 and a value no scanner gives both mean "no resolution",
// in either format; the page then takes the same default.
TEST(ImageFiles, ImplausibleResolutionsCountAsAbsent) {
  // 11811 pixels per metre divided by 39.3701 is about 300 dpi. 39 is just under 1 dpi and falls
  // below kImgMinPlausibleDpi; 3937007874 is about a hundred million dpi and also needs all 32
  // bits of the unsigned field.
  struct Case {
    const char* name;
    std::uint32_t pelsPerMetre;
    double tiffDpi;
    int dpi;
  } cases[] = {
      {"300 dpi", 11811, 300.0, 300},
      {"zero", 0, 0.0, kImgDefaultDpi},
      {"one hundred million", 3937007874u, 1e8, kImgDefaultDpi},
      {"one dot per inch", 39, 1.0, kImgDefaultDpi},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto bmp = BmpOf(*test::BilevelPattern(16, 4, 2));
    PutU32LE(bmp.data() + 14 + dibfield::kXPelsPerMeter, c.pelsPerMetre);
    PutU32LE(bmp.data() + 14 + dibfield::kYPelsPerMeter, c.pelsPerMetre);
    RasterImageListPtr fromBmp = ImgReadBmpBytes(bmp, nullptr, false);
    ASSERT_TRUE(fromBmp);
    EXPECT_EQ(ImgGetXDpi(fromBmp->get(0)), c.dpi);
    EXPECT_EQ(ImgGetYDpi(fromBmp->get(0)), c.dpi);

    const double dpi = c.tiffDpi;
    auto tiff = RawTiff(
        "res.tif", 8, 1, 8, 1,
        [dpi](TIFF* t) {
          // The zero case writes no resolution tags at all, so on the TIFF side it tests a missing
          // value and not a stored 0.
          if (dpi == 0) return;
          TIFFSetField(t, TIFFTAG_XRESOLUTION, dpi);
          TIFFSetField(t, TIFFTAG_YRESOLUTION, dpi);
        },
        std::vector<std::uint8_t>(8, 128));
    RasterImageListPtr fromTiff = ImgReadFileAsIs(tiff, nullptr);
    ASSERT_TRUE(fromTiff);
    EXPECT_EQ(ImgGetXDpi(fromTiff->get(0)), c.dpi);
    EXPECT_EQ(ImgGetYDpi(fromTiff->get(0)), c.dpi);
  }
}

// The path readers name what went wrong, and judge a file by its first bytes
// and the sizes they claim before reading more.
TEST(ImageFiles, FailedReadsSayWhy) {
  const auto dir = test::MakeTempDir("why");
  auto write = [&](const char* name, const std::vector<std::uint8_t>& bytes) {
    WriteWholeFileAtomic(dir / name, bytes.data(), bytes.size());
    return dir / name;
  };
  auto compressed = BmpOf(*test::GreyPattern(4, 4));
  PutU32LE(compressed.data() + 14 + dibfield::kCompression, 1);
  auto rowsMissing = BmpOf(*test::BilevelPattern(16, 4, 2));
  // 16 pixels of one bit take 2 bytes, padded to 4. The header now asks for 40 * 4 = 160 bytes,
  // while the file still holds 4 rows, 16 bytes; both numbers appear in the expected reason.
  PutU32LE(rowsMissing.data() + 22, 40);
  const std::vector<std::uint8_t> text = {'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd'};
  // The directory offset is 0x00FFFFF0 in little-endian order, in a file of ten bytes.
  const std::vector<std::uint8_t> tiffPastEnd = {'I', 'I', 42, 0, 0xF0, 0xFF, 0xFF, 0, 0, 0};
  // The files are written while this array is initialised. The system's own error texts come from
  // strerror, so the test does not depend on their wording.
  struct Case {
    std::filesystem::path path;
    std::string reason;
  } cases[] = {
      {dir / "missing.tif", std::strerror(ENOENT)},
      {dir, std::string(std::strerror(EISDIR))},
      {write("text.tif", text), "not a TIFF or BMP image"},
      {write("past.tif", tiffPastEnd), "the file is truncated or damaged: page 1 lies past its end"},
      {write("rle.bmp", compressed), "compressed bitmaps cannot be read"},
      {write("rows.bmp", rowsMissing), "the file is truncated or damaged: its pixels take 160 bytes, 16 bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    std::string reason;
    std::uint16_t code = 0;
    EXPECT_FALSE(ImgReadFileAsIs(c.path, &code, &reason));
    // The expected text may stand anywhere in the reason, which leaves room for a path or other
    // detail around it.
    EXPECT_NE(reason.find(c.reason), std::string::npos) << reason;
  }
}

// A huge file that is not a page, or whose header claims little of it, is
// refused without being read whole: the peak memory stays far below its size.
TEST(ImageFiles, HugeFilesAreJudgedByTheirHeader) {
  constexpr off_t kHuge = off_t{1} << 30;
  const auto dir = test::MakeTempDir("huge");
  auto sparse = [&](const char* name, const std::vector<std::uint8_t>& head) {
    const auto path = dir / name;
    File f(path, File::modeWrite | File::modeCreate);
    f.Write(head.data(), head.size());
    // Extends the file to 1 GiB beyond the few bytes written; the rest reads as zeros.
    f.SetLength(static_cast<std::uint64_t>(kHuge));
    return path;
  };
  auto bmpClaimingAll = BmpOf(*test::BilevelPattern(16, 4, 2));
  // With the size field matching the real length, the header is consistent. Its pixels still take
  // 16 bytes, so this is the one case that must be readable.
  PutU32LE(bmpClaimingAll.data() + 2, static_cast<std::uint32_t>(kHuge));
  struct Case {
    const char* name;
    std::vector<std::uint8_t> head;
    bool readable;
  } cases[] = {
      {"zeros", {}, false},
      {"bitmap claiming another size", BmpOf(*test::BilevelPattern(16, 4, 2)), false},
      {"TIFF whose directory lies in the hole", {'I', 'I', 42, 0, 0, 0, 0, 0x20}, false},
      {"bitmap whose pixels are a small part", bmpClaimingAll, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto path = sparse("huge.bin", c.head);
    struct rusage before {
    }, after{};
    ::getrusage(RUSAGE_SELF, &before);
    std::string reason;
    RasterImageListPtr list = ImgReadFileAsIs(path, nullptr, &reason);
    ::getrusage(RUSAGE_SELF, &after);
    EXPECT_EQ(static_cast<bool>(list), c.readable) << reason;
    // ru_maxrss is the highest memory use of the process so far, in kilobytes on Linux. The
    // difference is therefore growth beyond earlier peaks, and the limit of 64 MiB is far below
    // the 1 GiB file.
    EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 64 * 1024) << "kilobytes more at the peak";
    std::filesystem::remove(path);
  }
}

// Blank pages shrink to almost nothing in Group 4: a small file of many huge
// blank pages is refused with a reason once its pages outgrow what its size
// allows, instead of taking gigabytes; a few such pages still read.
TEST(TiffFiles, ManyHugeBlankPagesAreBoundedByTheFileSize) {
  RasterImage blank;
  ASSERT_EQ(ImgInit(&blank, 13500, 20000, kImgBilevel), kImgOk);
  const std::uint64_t pageBytes = blank.pixelBytes();
  // A row takes 20000 / 8 = 2500 bytes and a page 33,750,000. The limit of 268,435,456 holds 7 of
  // them, so tooMany is 8, at 270,000,000 bytes.
  const int tooMany = static_cast<int>(kImgMaxPixelBytes / pageBytes) + 1;
  for (const int count : {2, tooMany}) {
    SCOPED_TRACE(count);
    // All entries point to the same image, so the test itself holds one page in memory however
    // many it encodes.
    const std::vector<const RasterImage*> pages(static_cast<std::size_t>(count), &blank);
    std::vector<std::uint8_t> bytes;
    ASSERT_EQ(ImgEncodeTiff(pages, 4, &bytes), kImgOk);
    ASSERT_LT(bytes.size() * kImgMaxExpansion, kImgMaxPixelBytes);  // the file is far smaller than its pages
    const auto path = test::MakeTempDir("blank") / "blank.tif";
    WriteWholeFileAtomic(path, bytes.data(), bytes.size());
    std::string reason;
    RasterImageListPtr list = ImgReadFileAsIs(path, nullptr, &reason);
    if (count == 2) {
      ASSERT_TRUE(list) << reason;
      EXPECT_EQ(list->count(), 2);
    } else {
      EXPECT_FALSE(list);
      EXPECT_NE(reason.find("memory"), std::string::npos) << reason;
    }
  }
}

// A bitmap saved without a resolution is measured at the default one, so
// the staff lines are found rather than nothing.
TEST(ImageFiles, StavesAreFoundOnABitmapWithoutResolution) {
  // The staves are drawn with 20 pixels between lines, which is the spacing expected at the end.
  RasterImagePtr page = test::BlankPage(1000, 1400);
  test::DrawStaves(page.get(), 0, 1000, 200, 6, 20, 160, 0);
  auto bytes = BmpOf(*page);
  PutU32LE(bytes.data() + 14 + dibfield::kXPelsPerMeter, 0);
  PutU32LE(bytes.data() + 14 + dibfield::kYPelsPerMeter, 0);
  const auto path = test::MakeTempDir("nodpi") / "page.bmp";
  WriteWholeFileAtomic(path, bytes.data(), bytes.size());
  RasterImageListPtr list = ImgReadFile(path, false, nullptr);
  ASSERT_TRUE(list);
  ImageHandle handle{std::move(list->items()[0])};
  // The estimator counts clear bits as black, while pages are read with set bits as black, so the
  // sense has to be turned first.
  ImgHandleToDisplaySense(&handle, nullptr);
  DpiPoint dpi;
  ImgHandleReadDpi(&dpi, &handle);
  int spacing = 0;
  // The resolution sets the greatest line thickness: at the default 200 dpi it is 200 / 5 + 1 = 41
  // rows, whereas 0 dpi would allow only single-row lines.
  ScanEstimateSkew(&handle, true, &spacing, dpi.x);
  EXPECT_EQ(spacing, 20);
}

// The first directory's entry for a tag of a little-endian TIFF: where its
// value lies, or null.
std::uint8_t* TiffTagValue(std::vector<std::uint8_t>& b, std::uint16_t tag) {
  const std::uint32_t ifd = GetU32LE(b.data() + 4);
  if (ifd + 2 > b.size()) return nullptr;
  const std::uint16_t n = GetU16LE(b.data() + ifd);
  // Stops at the first entry that would end beyond the buffer. Entries are 12 bytes long: tag,
  // type, count, and the value at offset 8. With the directory at 8, entry 0 starts at 10 and its
  // value at 18.
  for (std::uint32_t i = 0; i < n && ifd + 2 + 12 * (i + 1) <= b.size(); ++i) {
    std::uint8_t* e = b.data() + ifd + 2 + 12 * i;
    if (GetU16LE(e) == tag) return e + 8;
  }
  return nullptr;
}

// Every kind of page file the program reads, damaged in the usual ways: a
// clear reason naming the cause, memory bounded by the file's real size,
// and the whole pages of a multi-page file kept with what was lost said.
TEST(ImageFiles, DamagedFilesOfEveryKindSayWhatIsWrong) {
  // Applies every damage to every kind of file, and expects either a refusal with the right cause
  // or, for the three-page file, the pages before the damage.
  const auto dir = test::MakeTempDir("sweep");
  auto tiff = [](std::vector<RasterImagePtr> pages, int format) {
    RasterImageListPtr list = ImgListCreate();
    for (auto& p : pages) ImgAddToList(list.get(), std::move(p));
    std::vector<const RasterImage*> raw;
    // These pointers borrow from list, which lives until the encoding is done.
    for (int i = 0; i < list->count(); ++i) raw.push_back(list->get(i));
    std::vector<std::uint8_t> bytes;
    EXPECT_EQ(ImgEncodeTiff(raw, format, &bytes), kImgOk);
    return bytes;
  };
  auto one = [](RasterImagePtr p) {
    std::vector<RasterImagePtr> v;
    // unique_ptr cannot be copied out of an initializer list, so the vector is filled by
    // push_back.
    v.push_back(std::move(p));
    return v;
  };
  auto three = [] {
    std::vector<RasterImagePtr> v;
    for (unsigned k = 0; k < 3; ++k) v.push_back(test::BilevelPattern(200, 120, k + 1));
    return v;
  };
  RasterImage colour;
  ASSERT_EQ(ImgInit(&colour, 20, 30, kImgRgb), kImgOk);
  const std::vector<std::uint8_t> rgbRow(60 * 3, 0x80);
  const auto rgbTiff = ReadWholeFile(RawTiff(
      "rgb.tif", 60, 1, 8, 3, [](TIFF*) {}, rgbRow));
  struct Kind {
    const char* name;
    std::vector<std::uint8_t> bytes;
  } kinds[] = {
      {"bi-level TIFF", tiff(one(test::BilevelPattern(200, 120, 1)), kTiffCompressionNone)},
      {"grey TIFF", tiff(one(test::GreyPattern(100, 60)), kTiffCompressionPackBits)},
      {"Group 4 TIFF", tiff(one(test::BilevelPattern(200, 120, 2)), kTiffCompressionG4)},
      {"three-page TIFF", tiff(three(), kTiffCompressionG4)},
      {"1-bit BMP", BmpOf(*test::BilevelPattern(200, 120, 3))},
      {"8-bit BMP", BmpOf(*test::GreyPattern(100, 60))},
      {"24-bit BMP", BmpOf(colour)},
  };
  auto isBmp = [](const std::vector<std::uint8_t>& b) { return b[0] == 'B'; };
  // The fixed seed makes the bytes the same on each run. The generator is shared by all kinds, so
  // changing their order or sizes changes the bytes that later ones receive.
  std::mt19937 random(7);
  struct Damage {
    const char* name;
    std::function<void(std::vector<std::uint8_t>&)> apply;
    // Substring of the reason for a TIFF and a BMP.
    const char* tiffCause;
    const char* bmpCause;
  } damages[] = {
      {"cut to half", [](auto& b) { b.resize(b.size() / 2); }, "truncated", "the file is truncated: its header"},
      {"cut after the head", [](auto& b) { b.resize(20); }, "truncated", "the file is truncated: its header"},
      {"random bytes after the head",
       [&](auto& b) {
         // The first 8 bytes stay, so the file type is still recognised and a TIFF still leads to
         // its directory, whose contents may now be random.
         for (std::size_t i = 8; i < b.size(); ++i) b[i] = static_cast<std::uint8_t>(random());
       },
       "damaged", "damaged bitmap header"},
      {"first page's offset past the end",
       [&](auto& b) {
         if (isBmp(b)) PutU32LE(b.data() + 10, 0x7FFFFFF0u);
         else PutU32LE(b.data() + 4, 0x7FFFFFF0u);
       },
       "truncated or damaged: page 1 lies past its end", "damaged bitmap header"},
      {"pixel data's offset past the end",
       [&](auto& b) {
         // For a BMP the new offset is still inside the file but leaves 2 bytes for the pixels, so
         // the check on pixel size must catch it. For a TIFF the offset of the first strip is
         // moved instead.
         if (isBmp(b)) PutU32LE(b.data() + 10, static_cast<std::uint32_t>(b.size() - 2));
         else if (std::uint8_t* v = TiffTagValue(b, TIFFTAG_STRIPOFFSETS)) PutU32LE(v, 0x7FFFFFF0u);
       },
       "truncated or damaged: page 1 runs past its end", "truncated or damaged: its pixels take"},
      {"compression no reader knows",
       [&](auto& b) {
         // Only the first directory is patched, so in the three-page file the damage hits page 1
         // and no earlier page is left to return.
         if (isBmp(b)) PutU32LE(b.data() + 14 + dibfield::kCompression, 60000);
         else if (std::uint8_t* v = TiffTagValue(b, TIFFTAG_COMPRESSION)) PutU16LE(v, 60000);
       },
       "page 1 cannot be read: its compression (scheme 60000) cannot be read", "compressed bitmaps cannot be read"},
      {"huge declared size",
       [&](auto& b) {
         if (isBmp(b)) PutU32LE(b.data() + 18, 0x7FFFFFF0u);
         else if (std::uint8_t* v = TiffTagValue(b, TIFFTAG_IMAGEWIDTH)) {
           PutU16LE(v - 6, TIFF_LONG);  // the writer stores a small width as a short
           // 0x7FFFFFF0 is 2147483632, the number the expected reason quotes.
           PutU32LE(v, 0x7FFFFFF0u);
         }
       },
       "declares 2147483632 x", "damaged bitmap header"},
  };
  for (const Kind& k : kinds) {
    for (const Damage& d : damages) {
      SCOPED_TRACE(std::string(k.name) + ", " + d.name);
      auto bytes = k.bytes;
      d.apply(bytes);
      // The kind is judged from the undamaged bytes.
      const auto path = dir / (isBmp(k.bytes) ? "page.bmp" : "page.tif");
      WriteWholeFileAtomic(path, bytes.data(), bytes.size());
      struct rusage before {
      }, after{};
      ::getrusage(RUSAGE_SELF, &before);
      std::string reason, lost;
      RasterImageListPtr list = ImgReadFileAsIs(path, nullptr, &reason, &lost);
      ::getrusage(RUSAGE_SELF, &after);
      // The limit of 16 MiB is far below what the huge declared sizes would take if the reader
      // allocated by them.
      EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 16 * 1024) << "kilobytes more at the peak";
      if (list) {
        // Only the multi-page file gives pages: those before the damage.
        EXPECT_EQ(k.name, std::string("three-page TIFF"));
        EXPECT_GE(list->count(), 1);
        EXPECT_LT(list->count(), 3);
        // The note must name the first page lost: with two pages kept it speaks of page 3.
        EXPECT_NE(lost.find("page " + std::to_string(list->count() + 1)), std::string::npos) << lost;
        EXPECT_NE(lost.find("truncated"), std::string::npos) << lost;
        continue;
      }
      EXPECT_NE(reason.find(isBmp(k.bytes) ? d.bmpCause : d.tiffCause), std::string::npos) << reason;
    }
  }
}

// A multi-page file cut inside a later page keeps every whole page before
// it, pixel for pixel, and says which page was lost; the tools and the
// program both get that note.
TEST(TiffFiles, ATruncatedMultiPageFileKeepsItsWholePages) {
  const std::vector<std::uint8_t> bytes = test::TiffOfPages(3, kTiffCompressionNone);
  // Each page's strip comes before its directory: cutting inside page 3's
  // directory loses page 3, cutting into page 2's strip loses pages 2 and 3,
  // cutting the last tag's text keeps the pages but still says so.
  const auto dir = test::MakeTempDir("cutpages");
  const std::vector<std::uint32_t> ifd = test::TiffDirectoryOffsets(bytes);
  // The cases below index this list, so a wrong count must end the test here.
  ASSERT_EQ(ifd.size(), 3u);
  struct Case {
    std::size_t keep;
    int pages;
    const char* lost;
  } cases[] = {{ifd[2] + 4, 2, "page 3"},
               {ifd[0] + 200, 1, "page 2"},
               {bytes.size() - 3, 3, "truncated"},
               {bytes.size(), 3, ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keep);
    WriteWholeFileAtomic(dir / "cut.tif", bytes.data(), c.keep);
    // The old text must be gone after the read; the uncut file expects an empty note.
    std::string reason, lost = "stale";
    RasterImageListPtr list = ImgReadFileAsIs(dir / "cut.tif", nullptr, &reason, &lost);
    ASSERT_TRUE(list) << reason;
    ASSERT_EQ(list->count(), c.pages);
    for (int i = 0; i < c.pages; ++i)
      EXPECT_EQ(ComparePixels(*list->get(i), *test::BilevelPattern(300, 200, static_cast<unsigned>(i + 1))), "");
    // An empty expectation marks the uncut file. The cut ones must mention truncation as well as
    // the text in c.lost, even where all three pages survive.
    if (*c.lost == '\0') {
      EXPECT_EQ(lost, "");
    } else {
      EXPECT_NE(lost.find("truncated"), std::string::npos) << lost;
      EXPECT_NE(lost.find(c.lost), std::string::npos) << lost;
    }
  }
}

}  // namespace
}  // namespace qv
