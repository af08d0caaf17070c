/*
 * Plays a short chord through TimerEngine into a synthesizer that writes a WAVE file, then reads
 * the file back and checks its length and loudness. SynthHost hands the synthesizer to the engine
 * as output 0, and PeakOf walks the file's chunks to the samples. Engine and synthesizer both read
 * the test's variable now through their clock lambdas, so time moves only as the loop steps it.
 * Finish is called before the file is read.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "platform/core/byte_order.h"
#include "platform/midi/synth_port.h"
#include "tests/support/test_env.h"
#include "timerlib/tests/engine_fixture.h"

namespace qv::timer::test {
namespace {

// Output 0 is the synthesizer rendering into a WAVE file on the manual clock.
class SynthHost : public IPortHost {
 public:
  SynthHost(const std::filesystem::path& wave, std::function<std::int64_t()> clock) {
    std::string error;
    synth = midi::SynthPort::OpenFile({}, wave, std::move(clock), &error);
    EXPECT_TRUE(synth) << error;
  }
  midi::IMidiOutPort* Output(int index) override { return index == 0 ? synth.get() : nullptr; }
  std::unique_ptr<midi::SynthPort> synth;
};

// Peak of the 16-bit samples of the WAVE file's data chunk.
int PeakOf(const std::filesystem::path& wave, std::size_t* samples) {
  std::ifstream in(wave, std::ios::binary);
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ByteReader r(bytes.data(), bytes.size(), ByteOrder::Little);
  EXPECT_EQ(r.u32(), 0x46464952u);  // "RIFF"
  r.skip(4);
  EXPECT_EQ(r.u32(), 0x45564157u);  // "WAVE"
  while (!r.atEnd()) {
    const std::uint32_t id = r.u32();
    const std::uint32_t size = r.u32();
    if (id != 0x61746164u) {  // "data"
      // Chunks are padded to an even length that their size field leaves out: a size of 5 skips 6
      // bytes.
      r.skip(size + (size & 1));
      continue;
    }
    int peak = 0;
    *samples = size / 2;
    // Widened to int first, so that -32768 has an absolute value that fits.
    for (std::uint32_t i = 0; i < size / 2; ++i) peak = std::max(peak, std::abs(int{r.i16()}));
    return peak;
  }
  ADD_FAILURE() << "no data chunk";
  return 0;
}

TEST(SynthRender, PortZeroRendersAudibleWave) {
  const auto wave = qv::test::MakeTempDir() / "render.wav";
  std::int64_t now = 0;
  SynthHost host(wave, [&] { return now; });
  ASSERT_TRUE(host.synth);
  TimerEngine engine(host, {}, [&] { return now; });
  engine.MidiMessage(0x87000000 | 1000 << 8, 0);
  const std::uint32_t buf = engine.AllocBuffer(16);
  const midi::PlayRecord records[] = {
      {0, 0x0000C0, 0, 1, 1},  // piano
      {0, 0x643C90, 0, 2, 2},   {0, 0x644090, 0, 3, 3},   {0, 0x644390, 0, 4, 4},
      {400, 0x003C80, 0, 5, 5}, {400, 0x004080, 0, 6, 6}, {400, 0x004380, 0, 7, 7},
  };
  for (const auto& r : records) ASSERT_TRUE(engine.Put(buf, r));
  engine.EnableSound(1);
  TimerParams p;
  p.buffer = buf;
  engine.StartTimer(p);
  // Steps of 10 ms up to 500 ms, past the last records at 400.
  for (now = 0; now <= 500'000'000; now += 10'000'000) engine.Service();
  host.synth->Finish(0.2);

  std::size_t samples = 0;
  const int peak = PeakOf(wave, &samples);
  // The bound is 57,330 samples, which allows 0.05 s less than the full length.
  EXPECT_GE(samples, static_cast<std::size_t>(2 * 44100 * 0.65));  // stereo, 0.7 s
  EXPECT_GT(peak, 1000) << "the rendered chord is silent";
}

}  // namespace
}  // namespace qv::timer::test
