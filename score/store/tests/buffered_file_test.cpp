/*
 * Checks the buffered file by writing real files in temporary directories and reading them back.
 * The tests cover when buffered bytes reach the file, how short reads fail, how counted strings
 * fit a smaller field, and how a staff layout survives the round trip. Files are closed before
 * they are read again, because the last bytes may still be in the buffer.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "platform/core/file.h"
#include "score/store/buffered_file.h"
#include "tests/support/test_env.h"

namespace qv {
namespace {

TEST(BufferedFile, FlushAtTheBufferBoundary) {
  const auto path = test::MakeTempDir() / "a.bin";
  CBufferedFile f(path, CBufferedFile::Mode::Write);
  std::vector<std::uint8_t> big(40000, 1);
  f.Write(big.data(), 32760);
  EXPECT_EQ(f.file().Length(), 0u);
  f.Write(big.data(), 10);  // 32770 would not fit: the 32760 go out first
  EXPECT_EQ(f.file().Length(), 32760u);
  f.Write(big.data(), 40000);  // flushes the 10, then writes directly
  EXPECT_EQ(f.file().Length(), 32760u + 10 + 40000);
  // These two bytes follow the 72770 already written, high byte first, and make the final size
  // 72772.
  f.WriteU16(0x012B);
  f.Close();
  const auto bytes = ReadWholeFile(path);
  ASSERT_EQ(bytes.size(), 72772u);
  EXPECT_EQ(bytes[72770], 0x01);
  EXPECT_EQ(bytes[72771], 0x2B);
}

TEST(BufferedFile, ShortReadsThrow) {
  const auto dir = test::MakeTempDir();
  WriteWholeFileAtomic(dir / "one", "\x05", 1);
  CBufferedFile f(dir / "one", CBufferedFile::Mode::Read);
  std::uint8_t b[2];
  // A plain Read reports the one byte it got; the typed reads below throw instead.
  EXPECT_EQ(f.Read(b, 2), 1u);
  CBufferedFile g(dir / "one", CBufferedFile::Mode::Read);
  EXPECT_THROW(g.ReadU16(), FileException);
  WriteWholeFileAtomic(dir / "empty", "", 0);
  CBufferedFile e(dir / "empty", CBufferedFile::Mode::Read);
  EXPECT_THROW(e.ReadU8(), FileException);
  // The message names the file it came from.
  try {
    CBufferedFile(dir / "one", CBufferedFile::Mode::Read).ReadU32();
    ADD_FAILURE() << "a short read must throw";
  } catch (const FileException& x) {
    EXPECT_EQ(x.cause(), FileException::Cause::EndOfFile);
    EXPECT_EQ(std::string(x.what()), "\"" + (dir / "one").string() + "\" ends too early");
  }
}

TEST(BufferedFile, CountedStrings) {
  const auto path = test::MakeTempDir() / "s.bin";
  {
    CBufferedFile f(path, CBufferedFile::Mode::Write);
    f.WriteU16(0);
    f.WriteCountedString("abcdefghij");  // 11 bytes into a field of 4
    f.WriteU16(0xBEEF);
    // Nothing follows this count, so the last ReadCountedString must throw.
    f.WriteU16(9);  // a count running past the end
    f.Close();
  }
  CBufferedFile f(path, CBufferedFile::Mode::Read);
  char field[4] = {'x', 'y', 'z', 0};
  f.ReadCountedString(field, 4);
  EXPECT_STREQ(field, "xyz");  // count 0 leaves the field
  // Only the two bytes of the count were consumed.
  EXPECT_EQ(f.Position(), 2u);
  f.ReadCountedString(field, 4);
  EXPECT_STREQ(field, "abc");      // cut and terminated
  EXPECT_EQ(f.ReadU16(), 0xBEEF);  // the excess was skipped
  EXPECT_THROW(f.ReadCountedString(field, 4), FileException);
}

TEST(BufferedFile, StaffLayoutForm) {
  const auto path = test::MakeTempDir() / "l.bin";
  std::uint8_t layoutImage[kStaffLayoutSize] = {};
  Set16(layoutImage, layout::kLayoutInUse, 1);
  Set16(layoutImage, layout::kLayoutCount, 1);
  std::uint8_t* e = layoutImage + layout::kLayoutEntries;
  e[0] = 7;
  e[1] = 3;
  Set16(e, layout::kEntryGap, 60);
  Set16(e, layout::kEntryWord, 0x1234);
  {
    CBufferedFile f(path, CBufferedFile::Mode::Write);
    StoWriteStaffLayout(f, layoutImage);
    // A second layout, whose count of 37 must make the reader throw.
    f.WriteU16(0);
    f.WriteU16(0);
    f.WriteU16(37);  // over the limit
    f.Close();
  }
  const auto bytes = ReadWholeFile(path);
  // The entry's word 0x1234 is stored as 0x9234. The comparison below expects 0x1234 again, so
  // reading must strip the flag.
  EXPECT_EQ(bytes[6 + 9], 0x80 | 0x12);  // flag in bit 15
  CBufferedFile f(path, CBufferedFile::Mode::Read);
  std::uint8_t back[kStaffLayoutSize];
  StoReadStaffLayout(f, back, 299);
  // The entry's first byte, written as 7, is expected back as 1; all else must match the image.
  e[0] = 1;
  EXPECT_EQ(std::memcmp(back, layoutImage, kStaffLayoutSize), 0);
  std::uint8_t untouched[kStaffLayoutSize] = {};
  EXPECT_THROW(StoReadStaffLayout(f, untouched, 299), FormatError);
  // The refused layout must not leave its count behind.
  EXPECT_EQ(Get16(untouched, layout::kLayoutCount), 0);
}

}  // namespace
}  // namespace qv
