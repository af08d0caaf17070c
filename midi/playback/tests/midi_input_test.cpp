#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <utility>
#include <vector>

#include "midi/playback/midi_input.h"
#include "midi/playback/play_error.h"
#include "midi/playback/tests/engine_timer.h"
#include "platform/core/profile.h"

namespace qv::playback {
namespace {

TEST(MidiEcho, GoesToTheMaskDevicesOnTheEchoChannel) {
  const struct {
    std::uint32_t message;
    int channel;
    std::uint32_t word;
  } cases[] = {
      {0x403C93, kNoEchoChannel, 0x7F403C93},  // as played
      {0x403C93, 5, 0x7F403C95},               // channel replaced
      {0x0012B0, 15, 0x7F0012BF},
      {0x0000F8, 5, 0x7F0000F8},  // system messages keep their status
      {0x0000FE, 5, 0},           // active sensing is never echoed
  };
  for (const auto& c : cases) EXPECT_EQ(PlayEchoWord(c.message, c.channel), c.word) << std::hex << c.message;
}

TEST(MidiInMonitor, KeepsSixteenLinesAndExtendsTheLastWithContinuations) {
  CMidiInMonitorLines lines;
  lines.Add(5, 0x000007, true);  // a continuation with no line starts one
  for (std::uint32_t i = 0; i < 20; ++i) lines.Add(1000 + i, 0x403C90 + i, false);
  lines.Add(2000, 0x0000FE, false);
  lines.Add(2001, 0x7F0010, true);
  ASSERT_EQ(lines.Lines().size(), CMidiInMonitorLines::kMaxLines);
  EXPECT_EQ(lines.Lines().front(), "0001004: 403C94 ");
  EXPECT_EQ(lines.Lines().back(), "0001019: 403CA3 7F0010 ");
}

// A device that hands its callback to the test.
struct FakeDevices {
  std::map<int, std::function<void(std::uint32_t)>> open;
  CMidiDirectInput::Opener Opener() {
    return [this](int device, std::function<void(std::uint32_t)> deliver, std::string* error) {
      if (device == 2) {
        *error = "no device 2";
        return std::unique_ptr<void, void (*)(void*)>(nullptr, [](void*) {});
      }
      open[device] = std::move(deliver);
      return std::unique_ptr<void, void (*)(void*)>(this, [](void*) {});
    };
  }
};

TEST(MidiDirectInput, OpensWhatItCanEchoesAndQueuesForTheMonitor) {
  test::EngineTimer timer;
  IPlayTimer* previous = PlaySetTimer(&timer);
  FakeDevices devices;
  CMidiDirectInput input;
  input.SetOpener(devices.Opener());
  const std::vector<std::string> errors = input.Open(0b0111);
  EXPECT_EQ(errors, std::vector<std::string>{"no device 2"});
  EXPECT_EQ(input.OpenMask(), 0b0011u) << "a device that failed loses its bit";
  EXPECT_TRUE(input.Open(0b0011).empty()) << "the same mask opens nothing again";

  input.SetEchoTarget(0b101, 9);
  devices.open[0](0x403C90);  // echo off: nothing sent
  EXPECT_TRUE(timer.messages.empty());
  input.SetEcho(true);
  input.SetMonitorOpen(true);
  devices.open[1](0x403C90);
  devices.open[1](0x0000FE);
  EXPECT_EQ(timer.messages, (std::vector<std::uint32_t>{0x7F403C99}));
  const auto queued = input.TakeMonitorMessages();
  ASSERT_EQ(queued.size(), 1u) << "active sensing never reaches the monitor";
  EXPECT_EQ(queued[0].message, 0x403C90u);
  input.Close();
  EXPECT_FALSE(input.IsOpen());
  PlaySetTimer(previous);
}

// Before any document names its output devices, echo goes to the devices
// the profile chose, on the channel the keyboard played.
TEST(MidiDirectInput, EchoWithoutADocumentGoesToTheProfilesOutputs) {
  test::EngineTimer timer;
  IPlayTimer* previous = PlaySetTimer(&timer);
  AppProfile().WriteInt("Midi Devs", "OutDevs", 6);
  FakeDevices devices;
  CMidiDirectInput input;
  AppProfile().DeleteKey("Midi Devs", "OutDevs");
  input.SetOpener(devices.Opener());
  input.Open(0b1);
  input.SetEcho(true);
  devices.open[0](0x403C93);
  timer.At(5);
  input.Close();
  PlaySetTimer(previous);
  std::vector<std::pair<int, std::uint32_t>> sent;
  for (const test::Sent& s : timer.SentMessages())
    if ((s.msg & 0xF0) == 0x90) sent.emplace_back(s.port, s.msg & 0xFFFFFF);
  std::sort(sent.begin(), sent.end());
  EXPECT_EQ(sent, (std::vector<std::pair<int, std::uint32_t>>{{1, 0x403C93}, {2, 0x403C93}}));
}

// A stored device number that the system does not have (unplugged since)
// asks the user to check the cable and the device settings, in the stop box;
// a device that fails otherwise shows its own text there.
TEST(MidiDirectInput, ADeviceThatFailsToOpenSaysWhyInTheStopBox) {
  std::vector<std::string> shown;
  PlaySetErrorSink([&](const std::string& t) { shown.push_back(t); });
  const std::string cantConnect =
      "Can't connect to MIDI device. \nPlease check cable connections and \"Midi devices...\" settings in Quavertone.";
  CMidiDirectInput input;
  EXPECT_EQ(input.Open(1u << (kMaxInputDevices - 1)), std::vector<std::string>{cantConnect});
  EXPECT_FALSE(input.IsOpen());
  FakeDevices devices;
  input.SetOpener(devices.Opener());
  input.Open(0b100);
  PlaySetErrorSink(nullptr);
  EXPECT_EQ(shown, (std::vector<std::string>{"Can't connect to MIDI device. Please check cable connections and "
                                             "\"Midi devices...\" settings in Quavertone.",
                                             "no device 2"}));
}

}  // namespace
}  // namespace qv::playback
