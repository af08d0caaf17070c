#include "capturedmo/dxdorn.h"

#include <gtest/gtest.h>

#include "capturedmo/tests/wave_test_util.h"
#include "tests/support/test_env.h"

namespace qv::cap {
namespace {

using test::ReadWaveFields;

MediaType Pcm(std::uint16_t channels, std::uint32_t rate, std::uint16_t bits) {
  return MediaType::Audio(WaveFormat::Pcm(channels, rate, bits));
}

void SetTypes(CDXDORN& o, const MediaType& t) {
  ASSERT_EQ(o.SetInputType(0, &t, 0), kOk);
  ASSERT_EQ(o.SetOutputType(0, &t, 0), kOk);
}

HResult Name(CDXDORN& o, const std::string& path) {
  CaptureParams p;
  EXPECT_EQ(o.GetParams(&p), kOk);
  EXPECT_TRUE(p.SetOutputFile(path));
  return o.SetParams(&p);
}

std::int32_t Status(CDXDORN& o) {
  CaptureParams p;
  o.GetParams(&p);
  return p.status;
}

void Feed(CDXDORN& o, std::vector<std::uint8_t> bytes) {
  std::vector<std::uint8_t> copy = bytes;
  ASSERT_EQ(o.Process(static_cast<std::uint32_t>(bytes.size()), bytes.data(), 0, 0), kOk);
  EXPECT_EQ(bytes, copy);  // the audio passes unchanged
}

TEST(CaptureParams, BlockLayoutIsExact) {
  CaptureParams p;
  p.rate = 0x01020304;
  p.waveform = 1;
  ASSERT_TRUE(p.SetOutputFile("/x.wav"));
  p.status = 2;
  auto b = p.ToBytes();
  EXPECT_EQ(GetU32LE(&b[0]), 0x01020304u);
  EXPECT_EQ(GetU32LE(&b[4]), 1u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b[8])), "/x.wav");
  EXPECT_EQ(GetU32LE(&b[268]), 2u);
  CaptureParams back = CaptureParams::FromBytes(b);
  EXPECT_EQ(back.ToBytes(), b);
  EXPECT_THROW(CaptureParams::FromBytes(std::span(b).first(271)), FormatError);

  EXPECT_FALSE(p.SetOutputFile(std::string(260, 'a')));  // no room for the zero
  EXPECT_TRUE(p.SetOutputFile(std::string(259, 'a')));
}

TEST(CDXDORN, NewObjectHasDefaults) {
  CDXDORN o;
  CaptureParams p;
  p.status = 9;
  ASSERT_EQ(o.GetParams(&p), kOk);
  EXPECT_EQ(p.rate, 20);
  EXPECT_EQ(p.waveform, 0);
  EXPECT_EQ(p.outputFile[0], '\0');
  EXPECT_EQ(p.status, 0);
  EXPECT_EQ(o.GetParams(nullptr), kPointer);
  EXPECT_EQ(o.SetParams(nullptr), kPointer);
}

TEST(CDXDORN, AcceptsPcmTypesOnly) {
  MediaType floatType = Pcm(2, 44100, 32);
  floatType.format[0] = 3;
  MediaType noChannels = Pcm(0, 44100, 16);
  MediaType badAlign = Pcm(2, 44100, 16);
  badAlign.format[12] = 3;
  MediaType shortFormat = Pcm(2, 44100, 16);
  shortFormat.format.resize(16);
  MediaType video = Pcm(2, 44100, 16);
  video.majorType = "{73646976-0000-0010-8000-00AA00389B71}";
  struct Case {
    const char* name;
    MediaType type;
    bool accepted;
  } cases[] = {
      {"16-bit stereo 22050", Pcm(2, 22050, 16), true},
      {"8-bit mono 8000", Pcm(1, 8000, 8), true},
      {"24-bit", Pcm(2, 44100, 24), false},
      {"floating point", floatType, false},
      {"no channels", noChannels, false},
      {"block alignment wrong", badAlign, false},
      {"format block short", shortFormat, false},
      {"not audio", video, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CDXDORN o;
    EXPECT_EQ(o.SetInputType(0, &c.type, kSetTypeTestOnly), c.accepted ? kOk : kTypeNotAccepted);
    EXPECT_EQ(o.GetInputCurrentType(0, nullptr), kTypeNotSet);  // a test sets nothing
  }

  CDXDORN o;
  MediaType in = Pcm(2, 22050, 16);
  ASSERT_EQ(o.SetInputType(0, &in, 0), kOk);
  MediaType out;
  ASSERT_EQ(o.GetOutputType(0, 0, &out), kOk);
  EXPECT_EQ(out, in);
  EXPECT_EQ(o.GetOutputType(0, 1, &out), kNoMoreItems);
  EXPECT_EQ(o.GetOutputType(1, 0, &out), kInvalidStreamIndex);
  MediaType other = Pcm(2, 44100, 16);
  EXPECT_EQ(o.SetOutputType(0, &other, 0), kTypeNotAccepted);
  EXPECT_EQ(o.SetOutputType(0, &in, kSetTypeTestOnly | kSetTypeClear), kInvalidArg);
  EXPECT_EQ(o.SetOutputType(0, nullptr, 0), kPointer);
  ASSERT_EQ(o.SetInputType(0, nullptr, kSetTypeClear), kOk);
  EXPECT_EQ(o.GetInputCurrentType(0, &out), kTypeNotSet);
  CDXDORN fresh;
  ASSERT_EQ(fresh.GetInputType(0, 0, &out), kOk);
  EXPECT_EQ(out, CDXDORN::MakeDefaultType());
}

TEST(CDXDORN, CapturesProcessedAudioIntoTheNamedFile) {
  auto dir = qv::test::MakeTempDir();
  std::string first = (dir / "a.wav").string();
  std::string second = (dir / "b.wav").string();
  CDXDORN o;
  // Named before the types: the file is made once streaming is set up.
  ASSERT_EQ(Name(o, first), kOk);
  EXPECT_FALSE(std::filesystem::exists(first));
  SetTypes(o, Pcm(2, 44100, 16));
  ASSERT_TRUE(std::filesystem::exists(first));
  EXPECT_EQ(Status(o), 0);

  Feed(o, {1, 2, 3, 4, 5, 6, 7, 8});
  ASSERT_EQ(Name(o, first), kOk);                 // the same name: not reopened
  ASSERT_EQ(o.SetParam(0, 100.0f), kOk);          // a new rate: not reopened either
  Feed(o, {9, 10, 11, 12});
  ASSERT_EQ(Name(o, second), kOk);                // closes the first file
  Feed(o, {13, 14, 15, 16});
  ASSERT_EQ(Name(o, ""), kOk);                    // closes the second
  Feed(o, {17, 18, 19, 20});                      // written nowhere

  auto a = ReadWholeFile(first);
  ASSERT_EQ(a.size(), 56u + 12u);
  EXPECT_EQ(ReadWaveFields(a).dataSize, 12u);
  EXPECT_EQ(a[56], 1);
  EXPECT_EQ(a[67], 12);
  auto b = ReadWholeFile(second);
  ASSERT_EQ(b.size(), 60u);
  EXPECT_EQ(ReadWaveFields(b).riffSize, 52u);
  EXPECT_EQ(b[56], 13);
}

TEST(CDXDORN, ReportsFilesItCannotCreateOrWrite) {
  auto dir = qv::test::MakeTempDir();
  CDXDORN o;
  SetTypes(o, Pcm(2, 44100, 16));
  ASSERT_EQ(Name(o, (dir / "missing" / "x.wav").string()), kOk);
  EXPECT_EQ(Status(o), 1);
  Feed(o, {1, 2, 3, 4});
  EXPECT_EQ(Status(o), 1);

  std::string path = (dir / "big.wav").string();
  ASSERT_EQ(Name(o, path), kOk);
  EXPECT_EQ(Status(o), 0);
  {
    test::FileSizeLimit limit(100000);
    std::vector<std::uint8_t> block(70000, 3);
    Feed(o, block);
    Feed(o, block);
    EXPECT_EQ(Status(o), 2);
    Feed(o, block);  // still offered, still failing
    EXPECT_EQ(Status(o), 2);
    // Reading the status back keeps it through closing the file.
    CaptureParams p;
    o.GetParams(&p);
    p.SetOutputFile("");
    ASSERT_EQ(o.SetParams(&p), kOk);
  }
  EXPECT_EQ(Status(o), 2);

  CaptureParams unterminated;
  unterminated.outputFile.fill('a');
  EXPECT_EQ(o.SetParams(&unterminated), kInvalidArg);
}

TEST(CDXDORN, ParametersClampAndPeriodNeverZero) {
  CDXDORN o;
  float v = 0;
  ASSERT_EQ(o.SetParam(0, 5000.0f), kOk);
  o.GetParam(0, &v);
  EXPECT_EQ(v, 1000.0f);
  ASSERT_EQ(o.SetParam(0, 0.0f), kOk);
  o.GetParam(0, &v);
  EXPECT_EQ(v, 1.0f);
  EXPECT_EQ(o.SetParam(1, 2.0f), kInvalidArg);
  EXPECT_EQ(o.SetParam(2, 0.0f), kInvalidArg);
  EXPECT_EQ(o.GetParam(0, nullptr), kPointer);

  ASSERT_EQ(o.SetParam(0, 1000.0f), kOk);
  SetTypes(o, Pcm(1, 8000, 8));
  EXPECT_EQ(o.Period(), 8);
  CDXDORN slow;
  ASSERT_EQ(slow.SetParam(0, 1000.0f), kOk);
  SetTypes(slow, Pcm(1, 500, 8));
  EXPECT_EQ(slow.Period(), 1);
}

TEST(Modulate, ShapesTheGainOverThePeriod) {
  struct Case {
    const char* name;
    int waveform;
    std::vector<int> expect;
  } cases[] = {
      {"triangle", 0, {500, 1000, 500, 0, 0, 500}},
      {"square", 1, {1000, 1000, 0, 0, 1000, 1000}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ModulationState s{4, c.waveform, 0, 1, false};
    std::vector<std::uint8_t> in(12), out(12);
    for (int i = 0; i < 6; ++i) PutU16LE(&in[2 * i], 1000);
    Modulate(s, 6, in.data(), out.data());
    for (int i = 0; i < 6; ++i) EXPECT_EQ(static_cast<std::int16_t>(GetU16LE(&out[2 * i])), c.expect[i]) << i;
  }
  // 16-bit results clamp; 8-bit ones stay in 0..255 around 128.
  ModulationState loud{2, 1, 0, 1, false};
  std::vector<std::uint8_t> in16(2), out16(2);
  PutU16LE(in16.data(), static_cast<std::uint16_t>(-32768));
  Modulate(loud, 1, in16.data(), out16.data());
  EXPECT_EQ(static_cast<std::int16_t>(GetU16LE(out16.data())), -32768);
  ModulationState eight{4, 1, 0, 2, true};
  const std::uint8_t in8[2] = {255, 0};
  std::uint8_t out8[2] = {};
  Modulate(eight, 1, in8, out8);
  EXPECT_EQ(out8[0], 255);
  EXPECT_EQ(out8[1], 0);
}

}  // namespace
}  // namespace qv::cap
