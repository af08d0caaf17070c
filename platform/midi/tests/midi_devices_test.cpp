#include <gtest/gtest.h>

#include <filesystem>

#include "platform/core/resources.h"
#include "platform/midi/midi_devices.h"

namespace qv::midi {
namespace {

TEST(MidiDevices, SynthesizerIsOutputZeroWithOrWithoutSequencer) {
  const MidiDeviceList list = EnumerateMidiDevices();
  ASSERT_FALSE(list.outputs.empty());
  EXPECT_EQ(list.outputs[0], "Built-in synthesizer");
  EXPECT_EQ(list.outputs.size(), list.alsa.outputs.size() + 1);
  if (!std::filesystem::exists("/dev/snd/seq")) {
    // Without a sequencer the list says so and holds the synthesizer alone.
    EXPECT_NE(list.status.find("ALSA MIDI sequencer is not available"), std::string::npos) << list.status;
    EXPECT_TRUE(list.inputs.empty());
  }
  std::string error;
  EXPECT_EQ(OpenOutputDevice(list, static_cast<int>(list.outputs.size()), {}, &error), nullptr);
  EXPECT_NE(error.find("no MIDI device number"), std::string::npos);
  error.clear();
  EXPECT_EQ(OpenInputDevice(
                list, static_cast<int>(list.inputs.size()), [](std::uint32_t) {}, &error),
            nullptr);
  EXPECT_FALSE(error.empty());
}

TEST(MidiDevices, MissingSoundFontIsReported) {
  std::string error;
  EXPECT_EQ(SynthPort::OpenLive({"/nonexistent/none.sf2", ""}, &error), nullptr);
  EXPECT_NE(error.find("none.sf2"), std::string::npos);
}

// Without its audio device the synthesizer opens and takes messages, silent,
// and says so with FluidSynth's reason; it tries the device again when asked.
TEST(MidiDevices, ASynthesizerWithoutItsAudioDeviceSaysWhy) {
  if (std::filesystem::exists("/dev/dsp")) GTEST_SKIP() << "an OSS device is there";
  std::string error;
  auto port = SynthPort::OpenLive({"", "oss"}, &error);
  ASSERT_NE(port, nullptr) << error;
  for (int attempt = 0; attempt < 2; ++attempt) {
    const std::string problem = port->Problem();
    EXPECT_EQ(problem.rfind(LoadResString(30105) + "\n", 0), 0u) << problem;
    EXPECT_GT(problem.size(), LoadResString(30105).size() + 1) << problem;
    port->Send(PackShort(0x90, 60, 100));
    port->RetryAudio();
  }
}

}  // namespace
}  // namespace qv::midi
