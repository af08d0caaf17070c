/*
 * Checks the message lengths, the byte layout of play records and the recording port with its text
 * file. The recording test drives the sink with a variable instead of a real clock, so its times
 * are exact.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "platform/midi/midi_port.h"
#include "platform/midi/play_record.h"
#include "platform/midi/recording_port.h"
#include "tests/support/test_env.h"

namespace qv::midi {
namespace {

TEST(MidiPort, ShortMessageLengths) {
  // Includes both sides of the limits where the length changes, such as 0x7F and 0x80 or 0xDF and
  // 0xE1.
  const struct {
    std::uint8_t status;
    int length;
  } cases[] = {{0x00, 0}, {0x7F, 0}, {0x80, 3}, {0x9F, 3}, {0xB3, 3}, {0xC0, 2}, {0xDF, 2}, {0xE1, 3},
               {0xF0, 0}, {0xF1, 2}, {0xF2, 3}, {0xF3, 2}, {0xF6, 1}, {0xF7, 0}, {0xF8, 1}, {0xFF, 1}};
  for (const auto& c : cases) EXPECT_EQ(ShortMessageLength(c.status), c.length) << int(c.status);
}

TEST(PlayRecord, ImageIsTwentyLittleEndianBytes) {
  // The negative time shows that the sign survives: -2 is stored as FE FF FF FF and read back as
  // -2.
  const PlayRecord r{-2, 0x00403C90, 0x80000000, 0x01000007, kNoReference};
  std::uint8_t bytes[kPlayRecordSize];
  EncodePlayRecord(r, bytes);
  const std::uint8_t expected[kPlayRecordSize] = {0xFE, 0xFF, 0xFF, 0xFF, 0x90, 0x3C, 0x40, 0x00, 0x00, 0x00,
                                                  0x00, 0x80, 0x07, 0x00, 0x00, 0x01, 0xFF, 0xFF, 0xFF, 0xFF};
  EXPECT_EQ(std::vector<std::uint8_t>(bytes, bytes + 20), std::vector<std::uint8_t>(expected, expected + 20));
  EXPECT_EQ(DecodePlayRecord(bytes), r);
}

TEST(RecordingPort, KeepsAndWritesEventsWithTheirTimes) {
  std::int64_t now = 1'500'000;
  auto sink = std::make_shared<RecordingSink>([&] { return now; });
  const auto file = test::MakeTempDir() / "out.txt";
  ASSERT_TRUE(sink->WriteTo(file));
  RecordingPort port(sink, 2);
  port.Send(PackShort(0x90, 60, 100));
  port.Send(0xF0);  // not a short message: ignored
  // The file counts from WriteTo() at 1.5 ms, so this event is written as 0.500.
  now = 2'000'000;
  port.SetVolume(PortVolume::Left, 90);
  const auto events = sink->Events();
  ASSERT_EQ(events.size(), 2u);
  // Note 60 is 0x3C and velocity 100 is 0x64, packed above the status as 0x643C90.
  EXPECT_EQ(events[0], (RecordedEvent{1'500'000, 2, 0x643C90, false, PortVolume::General}));
  EXPECT_TRUE(events[1].isVolume);
  // The sink still has the file open, so this relies on each event being flushed.
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str(), "0.000 2 643C90\n0.500 2 volume L 90\n");
}

}  // namespace
}  // namespace qv::midi
