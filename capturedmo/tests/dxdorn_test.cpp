/*
 * Covers the capture object end to end: parameter block, media types, capture to file, modulation,
 * envelopes, saving and cloning. Process leaves the caller's audio unchanged while a copy goes to
 * the wave file named in the parameters. That file opens once both a name and the types are set,
 * and closes when another or an empty name arrives. Trouble with creating or writing it shows up
 * in the status field, not in the results of the calls.
 */
#include "capturedmo/dxdorn.h"

#include <gtest/gtest.h>

#include "capturedmo/tests/capture_test_util.h"
#include "capturedmo/tests/wave_test_util.h"
#include "tests/support/test_env.h"

namespace qv::cap {
namespace {

using test::Name;
using test::Pcm;
using test::ReadWaveFields;
using test::SetTypes;
using test::Status;

void Feed(CDXDORN& o, std::vector<std::uint8_t> bytes) {
  // Process works on the caller's bytes in place, so the comparison needs a copy made beforehand.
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
  // The path takes the 260 bytes from 8 to 267, so the status sits at 268 and the block ends at
  // 272.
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
  // Byte 12 starts the block alignment, which for two 16-bit channels has to be 4.
  badAlign.format[12] = 3;
  MediaType shortFormat = Pcm(2, 44100, 16);
  // The PCM fields end at byte 16, but a block cut off right there is refused.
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
    // The missing type is reported ahead of the null pointer.
    EXPECT_EQ(o.GetInputCurrentType(0, nullptr), kTypeNotSet);  // a test sets nothing
  }

  CDXDORN o;
  MediaType in = Pcm(2, 22050, 16);
  ASSERT_EQ(o.SetInputType(0, &in, 0), kOk);
  MediaType out;
  // With the input set, the output side offers just that type, and a different rate is refused.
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
  ASSERT_EQ(Name(o, first), kOk);         // the same name: not reopened
  ASSERT_EQ(o.SetParam(0, 100.0f), kOk);  // a new rate: not reopened either
  Feed(o, {9, 10, 11, 12});
  ASSERT_EQ(Name(o, second), kOk);  // closes the first file
  Feed(o, {13, 14, 15, 16});
  ASSERT_EQ(Name(o, ""), kOk);  // closes the second
  Feed(o, {17, 18, 19, 20});    // written nowhere

  auto a = ReadWholeFile(first);
  // Two frames before and one after the repeated name and the new rate: 8 + 4 = 12 bytes, the last
  // at 56 + 11 = 67.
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
  // SetParams succeeds even though the directory is missing; only the status, here 1, tells that
  // no file was made. Audio still passes through.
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
    // 70000 bytes stay under the limit of 100000, and the second block goes past it, to 140000.
    // Status 2 has to be there by then, while Process keeps returning kOk.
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
  // The rate is clamped into 1 to 1000, whereas a wave shape out of range is refused, and so is a
  // parameter index past 1.
  EXPECT_EQ(o.SetParam(1, 2.0f), kInvalidArg);
  EXPECT_EQ(o.SetParam(2, 0.0f), kInvalidArg);
  EXPECT_EQ(o.GetParam(0, nullptr), kPointer);

  ASSERT_EQ(o.SetParam(0, 1000.0f), kOk);
  SetTypes(o, Pcm(1, 8000, 8));
  EXPECT_EQ(o.Period(), 8);
  CDXDORN slow;
  ASSERT_EQ(slow.SetParam(0, 1000.0f), kOk);
  SetTypes(slow, Pcm(1, 500, 8));
  // 500 / 1000 is 0 in whole frames; the period is held at 1 so that a cycle has at least one
  // frame.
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
    // A period of 4 frames with one 16-bit channel. Six frames run past its end, so the expected
    // values also pin how the cycle restarts: the triangle is silent at frames 3 and 4 and back at
    // half in frame 5.
    ModulationState s{4, c.waveform, 0, 1, false};
    std::vector<std::uint8_t> in(12), out(12);
    for (int i = 0; i < 6; ++i) PutU16LE(&in[2 * i], 1000);
    Modulate(s, 6, in.data(), out.data());
    for (int i = 0; i < 6; ++i) EXPECT_EQ(static_cast<std::int16_t>(GetU16LE(&out[2 * i])), c.expect[i]) << i;
  }
  // 16-bit results clamp; 8-bit ones stay in 0..255 around 128.
  ModulationState loud{2, 1, 0, 1, false};
  std::vector<std::uint8_t> in16(2), out16(2);
  // The lowest 16-bit value at full gain must come back as it is and not wrap round to a positive
  // one.
  PutU16LE(in16.data(), static_cast<std::uint16_t>(-32768));
  Modulate(loud, 1, in16.data(), out16.data());
  EXPECT_EQ(static_cast<std::int16_t>(GetU16LE(out16.data())), -32768);
  ModulationState eight{4, 1, 0, 2, true};
  // One frame of two 8-bit channels. Unsigned 255 and 0 stand for 127 and -128 around 128, and
  // full gain returns both extremes.
  const std::uint8_t in8[2] = {255, 0};
  std::uint8_t out8[2] = {};
  Modulate(eight, 1, in8, out8);
  EXPECT_EQ(out8[0], 255);
  EXPECT_EQ(out8[1], 0);
}

TEST(CDXDORN, EnvelopesMoveParametersAtEachBufferStart) {
  CDXDORN o;
  SetTypes(o, Pcm(1, 8000, 16));
  const EnvelopeSegment rate{1000, 2000, 100, 1000, kCurveLinear, 0};
  const EnvelopeSegment shape{1500, 1500, 0, 1, kCurveJump, 0};
  ASSERT_EQ(o.AddEnvelope(0, 1, &rate), kOk);
  ASSERT_EQ(o.AddEnvelope(1, 1, &shape), kOk);
  std::uint8_t frame[2] = {};
  float v = 0;
  // The buffer's start time drives the envelopes. At 1000 the rate is at its start of 100, which
  // makes the period 8000 / 100 = 80 frames.
  ASSERT_EQ(o.Process(2, frame, 1000, 0), kOk);
  EXPECT_EQ(o.GetParam(0, &v), kOk);
  EXPECT_EQ(v, 100.0f);
  EXPECT_EQ(o.Period(), 80);
  ASSERT_EQ(o.Process(2, frame, 1500, 0), kOk);
  o.GetParam(0, &v);
  EXPECT_EQ(v, 550.0f);
  o.GetParam(1, &v);
  EXPECT_EQ(v, 1.0f);
  // Past both ends, so the final values stay and the envelopes stop; the rate of 1000 gives a
  // period of 8000 / 1000 = 8.
  ASSERT_EQ(o.Process(2, frame, 5000, 0), kOk);
  CaptureParams p;
  o.GetParams(&p);
  EXPECT_EQ(p.rate, 1000);
  EXPECT_EQ(p.waveform, 1);
  EXPECT_EQ(o.Period(), 8);

  // Stopped: a value set now stays.
  ASSERT_EQ(o.SetParam(0, 30.0f), kOk);
  ASSERT_EQ(o.Process(2, frame, 6000, 0), kOk);
  o.GetParam(0, &v);
  EXPECT_EQ(v, 30.0f);

  std::string format;
  std::uint32_t data = 1;
  ASSERT_EQ(o.GetCurrentTimeFormat(&format, &data), kOk);
  EXPECT_EQ(format, kTimeFormatReference);
  EXPECT_EQ(o.SetTimeFormat(kTimeFormatReference, 0), kOk);
  EXPECT_EQ(o.SetTimeFormat(kMediaTypeAudio, 0), kInvalidArg);
  EXPECT_EQ(o.GetSupportedTimeFormat(1, &format), kInvalidArg);
}

TEST(CDXDORN, SavesAndLoadsTheParameterBlock) {
  auto dir = qv::test::MakeTempDir();
  std::string path = (dir / "take.wav").string();
  CDXDORN o;
  SetTypes(o, Pcm(2, 44100, 16));
  CaptureParams p;
  o.GetParams(&p);
  p.rate = 250;
  p.waveform = 1;
  ASSERT_TRUE(p.SetOutputFile(path));
  ASSERT_EQ(o.SetParams(&p), kOk);
  EXPECT_EQ(o.IsDirty(), kOk);
  std::uint64_t max = 0;
  ASSERT_EQ(o.GetSizeMax(&max), kOk);
  // 4 bytes of rate, 4 of wave shape, 260 of path and 4 of status.
  EXPECT_EQ(max, 272u);

  MemoryByteStream saved;
  ASSERT_EQ(o.Save(&saved, false), kOk);
  // Only a save that is asked to clear the dirty flag does so; both saves append a block to the
  // stream.
  EXPECT_EQ(o.IsDirty(), kOk);
  ASSERT_EQ(o.Save(&saved, true), kOk);
  EXPECT_EQ(o.IsDirty(), kFalse);
  ASSERT_EQ(saved.Bytes().size(), 2 * 272u);
  o.GetParams(&p);
  auto expected = p.ToBytes();
  EXPECT_TRUE(std::equal(expected.begin(), expected.end(), saved.Bytes().begin()));

  // The stored file name is not opened: loading cannot create or truncate a file.
  ASSERT_EQ(Name(o, ""), kOk);
  // Read after the close, so the bytes are final and a later difference can only come from the
  // load.
  const auto captured = ReadWholeFile(path);
  CDXDORN loaded;
  // The types come before Load, so a name taken over from the block would open the file at once.
  SetTypes(loaded, Pcm(2, 44100, 16));
  MemoryByteStream in(saved.Bytes());
  ASSERT_EQ(loaded.Load(&in), kOk);
  EXPECT_EQ(loaded.IsDirty(), kFalse);
  loaded.GetParams(&p);
  EXPECT_EQ(p.rate, 250);
  EXPECT_EQ(p.waveform, 1);
  EXPECT_EQ(p.outputFile[0], '\0');
  EXPECT_EQ(ReadWholeFile(path), captured);
  std::string classId;
  ASSERT_EQ(loaded.GetClassID(&classId), kOk);
  EXPECT_EQ(classId, kClassIdCDXDORN);

  auto block = expected;
  std::vector<std::uint8_t> unterminated(block.begin(), block.end());
  // Bytes 8 to 267 are the path field. Byte 4, changed below, is the low byte of the wave shape,
  // where 2 is out of range.
  std::fill(unterminated.begin() + 8, unterminated.begin() + 268, 'a');
  std::vector<std::uint8_t> badShape(block.begin(), block.end());
  badShape[4] = 2;
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
  } cases[] = {
      {"short", std::vector<std::uint8_t>(block.begin(), block.begin() + 271)},
      {"empty", {}},
      {"path not terminated", unterminated},
      {"unknown wave shape", badShape},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CDXDORN fresh;
    MemoryByteStream bad(c.bytes);
    EXPECT_EQ(fresh.Load(&bad), kFail);
    // A refused block leaves the defaults in place, with nothing half taken over.
    fresh.GetParams(&p);
    EXPECT_EQ(p.rate, 20);
    EXPECT_EQ(p.waveform, 0);
  }
  EXPECT_EQ(o.Load(nullptr), kPointer);
}

TEST(CDXDORN, CloneCopiesParametersAndTypesButNotTheFile) {
  auto dir = qv::test::MakeTempDir();
  std::string path = (dir / "a.wav").string();
  CDXDORN o;
  SetTypes(o, Pcm(1, 8000, 16));
  ASSERT_EQ(o.SetParam(0, 500.0f), kOk);
  ASSERT_EQ(o.SetParam(1, 1.0f), kOk);
  const EnvelopeSegment seg{1000, 2000, 1, 1000, kCurveLinear, 0};
  ASSERT_EQ(o.AddEnvelope(0, 1, &seg), kOk);
  ASSERT_EQ(Name(o, path), kOk);
  Feed(o, std::vector<std::uint8_t>(200, 7));

  IPlugInObject* made = nullptr;
  ASSERT_EQ(o.Clone(&made), kOk);
  ASSERT_NE(made, nullptr);
  // QueryInterface hands back the address of the interface asked for, so the pointer goes through
  // IMediaObject first; with several bases the object itself may start elsewhere.
  auto* clone = static_cast<CDXDORN*>(static_cast<IMediaObject*>(made->QueryInterface(kIidIMediaObject)));
  CaptureParams p;
  clone->GetParams(&p);
  EXPECT_EQ(p.rate, 500);
  EXPECT_EQ(p.waveform, 1);
  EXPECT_EQ(p.outputFile[0], '\0');
  MediaType t;
  ASSERT_EQ(clone->GetOutputCurrentType(0, &t), kOk);
  EXPECT_EQ(t, Pcm(1, 8000, 16));
  EXPECT_EQ(clone->Period(), 16);
  std::uint8_t frame[2] = {};
  ASSERT_EQ(clone->Process(2, frame, 2000, 0), kOk);  // the envelope came along
  // At 2000 the copied envelope ends at a rate of 1000, so the period falls from 8000 / 500 = 16
  // to 8.
  EXPECT_EQ(clone->Period(), 8);

  // The original goes on writing after the clone has processed a frame: 200 + 100 bytes reach the
  // file, and nothing of the clone's.
  Feed(o, std::vector<std::uint8_t>(100, 9));
  made->Release();
  ASSERT_EQ(Name(o, ""), kOk);
  auto bytes = ReadWholeFile(path);
  ASSERT_EQ(bytes.size(), 56u + 300u);
  EXPECT_EQ(bytes[56], 7);
  EXPECT_EQ(bytes[56 + 299], 9);
  EXPECT_EQ(o.Clone(nullptr), kPointer);
}

}  // namespace
}  // namespace qv::cap
