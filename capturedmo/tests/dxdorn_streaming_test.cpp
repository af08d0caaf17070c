/*
 * Exercises the capture object's streaming side: stream sizes, the buffered input and output pair,
 * and the lock. ProcessInput takes one buffer and holds it until ProcessOutput has drained it, in
 * as many calls as the output room demands, or Flush drops it. The modulated audio leaves through
 * this path while the named wave file stays without data. Both stream types must be set first.
 */
#include <gtest/gtest.h>

#include <thread>

#include "capturedmo/dxdorn.h"
#include "capturedmo/tests/capture_test_util.h"
#include "capturedmo/tests/wave_test_util.h"
#include "tests/support/test_env.h"

namespace qv::cap {
namespace {

using test::Name;
using test::Pcm;
using test::SetTypes;

std::shared_ptr<MemoryMediaBuffer> Buffer(const std::vector<std::uint8_t>& bytes) {
  auto b = std::make_shared<MemoryMediaBuffer>(static_cast<std::uint32_t>(bytes.size()));
  std::uint8_t* data = nullptr;
  b->GetBufferAndLength(&data, nullptr);
  std::copy(bytes.begin(), bytes.end(), data);
  b->SetLength(static_cast<std::uint32_t>(bytes.size()));
  return b;
}

std::vector<std::uint8_t> Contents(MemoryMediaBuffer& b) {
  std::uint8_t* data = nullptr;
  std::uint32_t length = 0;
  b.GetBufferAndLength(&data, &length);
  // Takes the length in use, not the room: a 9-byte output buffer yields 8 bytes of 16-bit frames.
  return {data, data + length};
}

TEST(BlockDuration, IsTheFrameLengthInReferenceUnits) {
  struct Case {
    std::uint32_t rate;
    std::uint64_t num, den;
  } cases[] = {{44100, 100000, 441}, {22050, 200000, 441}, {8000, 1250, 1}, {48000, 625, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rate);
    // A frame lasts 10000000 / rate units of 100 ns, in lowest terms: for 48000 that is 625 / 3.
    Fraction f = BlockDuration(c.rate);
    EXPECT_EQ(f.num, c.num);
    EXPECT_EQ(f.den, c.den);
  }
  // A prime rate past the denominator limit is approximated closely.
  Fraction f = BlockDuration(65537);
  EXPECT_LE(f.den, 65535u);
  EXPECT_NEAR(double(f.num) / double(f.den), 1e7 / 65537.0, 1e-6);
}

TEST(CDXDORN, ReportsStreamSizesOnceBothTypesAreSet) {
  CDXDORN o;
  // The 9s make sure that the zeros checked below were written by the calls.
  std::uint32_t size = 0, lookahead = 9, alignment = 0, inputs = 0, outputs = 0, flags = 9;
  ASSERT_EQ(o.GetStreamCount(&inputs, &outputs), kOk);
  EXPECT_EQ(inputs + outputs, 2u);
  ASSERT_EQ(o.GetInputStreamInfo(0, &flags), kOk);
  EXPECT_EQ(flags, 0u);
  EXPECT_EQ(o.GetOutputStreamInfo(1, &flags), kInvalidStreamIndex);
  MediaType t = Pcm(2, 22050, 8);
  ASSERT_EQ(o.SetInputType(0, &t, 0), kOk);
  EXPECT_EQ(o.GetInputSizeInfo(0, &size, &lookahead, &alignment), kTypeNotSet);
  ASSERT_EQ(o.SetOutputType(0, &t, 0), kOk);
  ASSERT_EQ(o.GetInputSizeInfo(0, &size, &lookahead, &alignment), kOk);
  // One frame: two channels of one byte each.
  EXPECT_EQ(size, 2u);
  EXPECT_EQ(lookahead, 0u);
  EXPECT_EQ(alignment, 1u);
  ASSERT_EQ(o.GetOutputSizeInfo(0, &size, &alignment), kOk);
  EXPECT_EQ(size, 2u);
  std::int64_t latency = 0;
  EXPECT_EQ(o.GetInputMaxLatency(0, &latency), kNotImplemented);
  EXPECT_EQ(o.BlockDurationFraction().num, 200000u);
}

TEST(CDXDORN, BufferedPathModulatesWholeFramesAndCapturesNothing) {
  auto dir = qv::test::MakeTempDir();
  std::string path = (dir / "none.wav").string();
  CDXDORN o;
  SetTypes(o, Pcm(1, 8000, 16));
  ASSERT_EQ(o.SetParam(0, 1000.0f), kOk);  // period 8
  ASSERT_EQ(Name(o, path), kOk);

  std::vector<std::uint8_t> in(21);  // ten frames and a stray byte
  for (int i = 0; i < 10; ++i) PutU16LE(&in[2 * i], static_cast<std::uint16_t>(1000 * (i + 1)));
  ModulationState expect{8, 0, 0, 1, false};
  std::vector<std::uint8_t> want(20);
  // The reference is made in one call over all ten frames. The object delivers the same audio in
  // three pieces, so it has to carry the modulation's position from one piece to the next.
  Modulate(expect, 10, in.data(), want.data());

  ASSERT_EQ(o.ProcessInput(0, Buffer(in), kBufferTime, 5000, 0), kOk);
  std::uint32_t status = 0;
  ASSERT_EQ(o.GetInputStatus(0, &status), kOk);
  EXPECT_EQ(status, 0u);
  EXPECT_EQ(o.ProcessInput(0, Buffer(in), 0, 0, 0), kNotAccepting);

  std::vector<std::uint8_t> got;
  struct Step {
    std::int64_t time;
    std::uint32_t flags;
  } steps[] = {{5000, kBufferSyncPoint | kBufferTime | kBufferIncomplete},
               {5000 + 4 * 1250, kBufferSyncPoint | kBufferTime | kBufferIncomplete},
               {5000 + 8 * 1250, kBufferSyncPoint | kBufferTime}};
  for (const Step& s : steps) {
    MemoryMediaBuffer out(9);  // room for four frames and a byte
    OutputDataBuffer ob{&out};
    // Each call fits whole 2-byte frames into the 9 bytes of room, so the pieces hold 4, 4 and 2
    // frames. The time moves on by 4 * 1250 = 5000 per piece, and the incomplete flag is set on
    // the first two only.
    ASSERT_EQ(o.ProcessOutput(0, 1, &ob, &status), kOk);
    EXPECT_EQ(ob.status, s.flags);
    EXPECT_EQ(ob.time, s.time);
    auto bytes = Contents(out);
    got.insert(got.end(), bytes.begin(), bytes.end());
  }
  EXPECT_EQ(got, want);
  ASSERT_EQ(o.GetInputStatus(0, &status), kOk);
  EXPECT_EQ(status, kInputStatusAcceptData);
  MemoryMediaBuffer out(8);
  OutputDataBuffer ob{&out};
  EXPECT_EQ(o.ProcessOutput(0, 1, &ob, nullptr), kFalse);
  EXPECT_EQ(o.ProcessOutput(0, 2, &ob, nullptr), kInvalidArg);

  // Flush lets go of a held buffer; a buffer under one frame is not taken.
  ASSERT_EQ(o.ProcessInput(0, Buffer(in), 0, 0, 0), kOk);
  ASSERT_EQ(o.Flush(), kOk);
  ASSERT_EQ(o.GetInputStatus(0, &status), kOk);
  EXPECT_EQ(status, kInputStatusAcceptData);
  EXPECT_EQ(o.ProcessInput(0, Buffer({1}), 0, 0, 0), kFalse);
  EXPECT_EQ(o.ProcessInput(0, nullptr, 0, 0, 0), kPointer);

  ASSERT_EQ(Name(o, ""), kOk);
  // The empty name has closed the file before it is read; none of the buffered audio went into it.
  EXPECT_EQ(test::ReadWaveFields(ReadWholeFile(path)).dataSize, 0u);
  CDXDORN untyped;
  EXPECT_EQ(untyped.ProcessInput(0, Buffer(in), 0, 0, 0), kTypeNotSet);
}

TEST(CDXDORN, LockIsLetGoOnlyByItsHolder) {
  CDXDORN o;
  EXPECT_EQ(o.Lock(false), kUnexpected);
  ASSERT_EQ(o.Lock(true), kOk);
  // The lock nests: two takes by one thread need two releases, and a third release is refused.
  ASSERT_EQ(o.Lock(true), kOk);
  HResult other = kOk;
  // The join comes before the check, so the other thread's write to the variable is finished when
  // it is read.
  std::thread([&] { other = o.Lock(false); }).join();
  EXPECT_EQ(other, kUnexpected);
  EXPECT_EQ(o.Lock(false), kOk);
  EXPECT_EQ(o.Lock(false), kOk);
  EXPECT_EQ(o.Lock(false), kUnexpected);
  // Free again for another thread.
  std::thread([&] {
    other = o.Lock(true);
    o.Lock(false);
  }).join();
  EXPECT_EQ(other, kOk);
}

}  // namespace
}  // namespace qv::cap
