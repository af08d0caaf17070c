#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tools/midiplay/smf_source.h"

namespace {

namespace fs = std::filesystem;
const fs::path kTempoFile = fs::path(QV_TEST_DATA_DIR) / "tempo_change.mid";

// tempo_change.mid: 96 ticks a quarter, 4/4, 400000 us a quarter, 200000 from
// tick 384; key 60+i sounds at tick 96 i for 48 ticks (i = 0..6).
double ExpectedMs(std::int64_t tick) { return tick <= 384 ? tick * 400.0 / 96 : 1600 + (tick - 384) * 200.0 / 96; }

struct Note {
  std::int64_t tick;
  std::uint32_t message;  // status, key, velocity as the port receives them
};

std::vector<Note> ExpectedNotes() {
  std::vector<Note> notes;
  for (std::uint32_t i = 0; i < 7; ++i) {
    notes.push_back({96 * i, 0x90 | (60 + i) << 8 | 100u << 16});
    notes.push_back({96 * i + 48, 0x80 | (60 + i) << 8});
  }
  return notes;
}

TEST(MidiFileSource, RecordsFollowTheMergerWithTempoCommands) {
  qv::tools::EventList list;
  std::string error;
  ASSERT_TRUE(qv::tools::LoadMidiFile(kTempoFile, &list, &error)) << error;
  EXPECT_EQ(list.ticksPerSecond, 240u);  // 384 ticks a whole note at 1.6 s
  EXPECT_EQ(list.wholeNoteTicks, 384u);
  std::vector<Note> notes;
  std::vector<std::int32_t> tempoTimes;
  for (std::size_t i = 0; i < list.records.size(); ++i) {
    const auto& r = list.records[i];
    if (i) {
      EXPECT_LE(list.records[i - 1].time, r.time);
    }
    if (r.forwardMessage >> 24 == 0x89) tempoTimes.push_back(r.time);
    const std::uint32_t status = r.forwardMessage & 0xF0;
    if (!(r.forwardMessage & 0x80000000u) && (status == 0x80 || status == 0x90)) {
      notes.push_back({r.time, r.forwardMessage});
      EXPECT_EQ(r.forwardReference >> 24, 1u);         // the notes' track
      EXPECT_NE(r.backwardMessage, r.forwardMessage);  // played backward, a note gives its partner's message
    }
  }
  EXPECT_EQ(tempoTimes, (std::vector<std::int32_t>{0, 384}));
  const auto expected = ExpectedNotes();
  ASSERT_EQ(notes.size(), expected.size());
  for (std::size_t i = 0; i < notes.size(); ++i) {
    EXPECT_EQ(notes[i].tick, expected[i].tick) << i;
    EXPECT_EQ(notes[i].message, expected[i].message) << i;
  }
}

TEST(MidiFileSource, RefusesADamagedFileNamingIt) {
  const fs::path bad = fs::temp_directory_path() / "cut.mid";
  std::ofstream(bad, std::ios::binary) << "MThd\0\0";
  qv::tools::EventList list;
  std::string error;
  EXPECT_FALSE(qv::tools::LoadMidiFile(bad, &list, &error));
  EXPECT_NE(error.find("cut.mid"), std::string::npos) << error;
}

// Played for real on the wall clock through the recording port.
TEST(MidiPlay, PlaysAMidiFileOnItsTempoMap) {
  const fs::path out = fs::temp_directory_path() / "played.txt";
  fs::remove(out);
  const std::string command = "timeout 120 '" + std::string(QV_MIDIPLAY) + "' --record-to '" + out.string() + "' '" +
                              kTempoFile.string() + "' > /dev/null";
  ASSERT_EQ(std::system(command.c_str()), 0);
  std::ifstream in(out);
  ASSERT_TRUE(in);
  std::vector<std::pair<double, std::uint32_t>> played;  // ms, message
  for (std::string line; std::getline(in, line);) {
    std::istringstream words(line);
    double ms = 0;
    int port = 0;
    std::string hex;
    if (!(words >> ms >> port >> hex) || hex == "volume") continue;
    const std::uint32_t msg = static_cast<std::uint32_t>(std::stoul(hex, nullptr, 16));
    if ((msg & 0xE0) == 0x80) played.push_back({ms, msg});
  }
  const auto expected = ExpectedNotes();
  ASSERT_EQ(played.size(), expected.size());
  // Each note's distance from its place on the tempo map. A loaded machine
  // shifts them all (a late first note) or delays one; the spread stays well
  // below the 400 ms by which the tempo change moves the last notes.
  double lowest = 1e9, highest = -1e9;
  for (std::size_t i = 0; i < played.size(); ++i) {
    EXPECT_EQ(played[i].second, expected[i].message) << i;
    const double off = played[i].first - ExpectedMs(expected[i].tick);
    lowest = std::min(lowest, off);
    highest = std::max(highest, off);
  }
  EXPECT_LT(highest - lowest, 250.0);
}

}  // namespace
