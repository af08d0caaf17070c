/*
 * Checks the RIFF wave file that the writer leaves on disk, field by field and in its audio bytes.
 * A file goes through Open, Write and Close in that order, and its header is complete only after
 * Close. The tests read the file back by its path, and also cover misuse and a disk that takes no
 * more data.
 */
#include "capturedmo/cap_wave_writer.h"

#include <gtest/gtest.h>

#include "capturedmo/media_object.h"
#include "capturedmo/tests/wave_test_util.h"
#include "tests/support/test_env.h"

namespace qv::cap {
namespace {

using test::ReadWaveFields;

std::vector<std::uint8_t> Format(std::uint16_t channels, std::uint32_t rate, std::uint16_t bits) {
  return WaveFormat::Pcm(channels, rate, bits).ToBytes();
}

TEST(CCapWaveWriter, EmptyFileHasCompleteHeader) {
  auto path = qv::test::MakeTempDir() / "empty.wav";
  CCapWaveWriter w;
  ASSERT_EQ(w.Open(path, Format(2, 44100, 16)), kOk);
  ASSERT_EQ(w.Close(), kOk);
  auto bytes = ReadWholeFile(path);
  // 12 bytes of RIFF header, 24 of fmt chunk, 12 of fact chunk and 8 of data chunk header make 56.
  // The RIFF size leaves out its own first 8, hence 48.
  ASSERT_EQ(bytes.size(), 56u);
  auto f = ReadWaveFields(bytes);
  EXPECT_EQ(f.riff, "RIFF");
  EXPECT_EQ(f.riffSize, 48u);
  EXPECT_EQ(f.wave, "WAVE");
  EXPECT_EQ(f.fmt, "fmt ");
  EXPECT_EQ(f.fmtSize, 16u);
  EXPECT_EQ(f.tag, 1);
  EXPECT_EQ(f.channels, 2);
  EXPECT_EQ(f.rate, 44100u);
  EXPECT_EQ(f.avgBytes, 176400u);
  EXPECT_EQ(f.blockAlign, 4);
  EXPECT_EQ(f.bits, 16);
  EXPECT_EQ(f.fact, "fact");
  EXPECT_EQ(f.factValue, 0u);
  EXPECT_EQ(f.data, "data");
  EXPECT_EQ(f.dataSize, 0u);
}

TEST(CCapWaveWriter, OddDataGetsPadByteAndPlaceholdersWhileOpen) {
  auto path = qv::test::MakeTempDir() / "odd.wav";
  // An older, longer file at the path is replaced.
  std::vector<std::uint8_t> junk(1000, 0x55);
  WriteWholeFileAtomic(path, junk.data(), junk.size());

  CCapWaveWriter w;
  ASSERT_EQ(w.Open(path, Format(1, 8000, 8)), kOk);
  const std::uint8_t samples[3] = {1, 2, 3};
  std::uint32_t written = 0;
  ASSERT_EQ(w.Write(3, samples, &written), kOk);
  EXPECT_EQ(written, 3u);
  // Must be read before Close, which replaces this placeholder in the fact chunk with 0.
  EXPECT_EQ(ReadWaveFields(ReadWholeFile(path)).factValue, 0xFFFFFFFFu);
  ASSERT_EQ(w.Close(), kOk);

  auto bytes = ReadWholeFile(path);
  ASSERT_EQ(bytes.size(), 60u);
  auto f = ReadWaveFields(bytes);
  // The data size leaves out the pad byte, while the RIFF size counts it: 56 + 3 + 1 - 8 = 52.
  EXPECT_EQ(f.dataSize, 3u);
  EXPECT_EQ(f.riffSize, 52u);
  EXPECT_EQ(f.factValue, 0u);
  EXPECT_EQ(bytes[56], 1);
  EXPECT_EQ(bytes[58], 3);
  EXPECT_EQ(bytes[59], 0);
}

TEST(CCapWaveWriter, LongStreamArrivesUnchanged) {
  auto path = qv::test::MakeTempDir() / "long.wav";
  CCapWaveWriter w;
  ASSERT_EQ(w.Open(path, Format(2, 44100, 16)), kOk);
  std::vector<std::uint8_t> all;
  for (int block = 0; block < 51; ++block) {
    // 4099 bytes is no whole number of 4-byte frames, so blocks end inside a frame. All 51 add up
    // to 209049, an odd count that needs a pad byte.
    std::vector<std::uint8_t> b(4099);
    // The block number shifts the pattern, so a lost or swapped block shows.
    for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<std::uint8_t>(i * 7 + block);
    std::uint32_t written = 0;
    ASSERT_EQ(w.Write(static_cast<std::uint32_t>(b.size()), b.data(), &written), kOk);
    all.insert(all.end(), b.begin(), b.end());
  }
  ASSERT_EQ(w.Close(), kOk);
  auto bytes = ReadWholeFile(path);
  ASSERT_EQ(bytes.size(), 56 + all.size() + all.size() % 2);
  EXPECT_TRUE(std::equal(all.begin(), all.end(), bytes.begin() + 56));
  EXPECT_EQ(ReadWaveFields(bytes).dataSize, all.size());
}

TEST(CCapWaveWriter, RefusesMisuseAndReportsFailures) {
  CCapWaveWriter w;
  std::uint32_t written = 0;
  const std::uint8_t b[4] = {};
  EXPECT_EQ(w.Write(4, b, &written), kNotInitialised);
  EXPECT_EQ(w.Close(), kNotInitialised);
  auto dir = qv::test::MakeTempDir();
  EXPECT_EQ(w.Open(dir / "missing" / "x.wav", Format(2, 44100, 16)), kFail);
  EXPECT_EQ(w.Open(dir / "short.wav", std::vector<std::uint8_t>(10)), kFail);
  EXPECT_FALSE(w.IsOpen());
  ASSERT_EQ(w.Open(dir / "ok.wav", Format(2, 44100, 16)), kOk);
  // With a file open, kInvalidArg can only come from the null pointers.
  EXPECT_EQ(w.Write(4, nullptr, &written), kInvalidArg);
  EXPECT_EQ(w.Write(4, b, nullptr), kInvalidArg);

  // The disk refusing the audio is a failure at the write or at the close.
  std::vector<std::uint8_t> big(200000, 1);
  {
    test::FileSizeLimit limit(100000);
    HResult hr = w.Write(static_cast<std::uint32_t>(big.size()), big.data(), &written);
    // Closed while the limit is still in scope, so that the writer cannot finish the file. Close
    // has to report the loss even if Write already did.
    HResult closed = w.Close();
    EXPECT_TRUE(Failed(hr) || Failed(closed));
    EXPECT_TRUE(Failed(closed));
  }
}

}  // namespace
}  // namespace qv::cap
