#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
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

// What midiplay cannot play is refused at once, without waiting on a pipe
// or loading a large file, and a damaged MIDI file that m2w refuses is
// refused here too: both check a file's structure the same way.
TEST(MidiPlayInput, RefusesWhatItCannotPlayAtOnce) {
  const fs::path dir = fs::temp_directory_path() / "midiplay-input";
  fs::remove_all(dir);
  fs::create_directories(dir / "folder.mid");
  ASSERT_EQ(::mkfifo((dir / "pipe.txt").c_str(), 0600), 0);
  for (const char* name : {"sparse.mid", "sparse.txt"}) {
    std::ofstream(dir / name).put(' ');
    fs::resize_file(dir / name, std::uintmax_t{1} << 30);
  }
  // The last track claims far more bytes than the file holds.
  std::ifstream in(kTempoFile, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::size_t track = bytes.rfind("MTrk");
  ASSERT_NE(track, std::string::npos);
  bytes[track + 4] = '\x7F';
  std::ofstream(dir / "flipped.mid", std::ios::binary) << bytes;
  const struct {
    const char* name;
    const char* said;
  } cases[] = {
      {"pipe.txt", "not a regular file"},
      {"folder.mid", "not a regular file"},
      {"sparse.mid", "sparse.mid"},
      {"sparse.txt", "too long for an event list"},
      {"flipped.mid", "longer than the file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    qv::tools::EventList list;
    std::string error;
    EXPECT_FALSE(qv::tools::LoadPlayInput(dir / c.name, &list, &error));
    EXPECT_NE(error.find(c.said), std::string::npos) << error;
  }
  fs::remove_all(dir);
}

// midiplay --wave in a shell; its standard error in *said. The error comes
// through a pipe: a file-size limit set in the shell would refuse it a file.
int RenderWave(const std::string& shell, const fs::path& list, const fs::path& wave, std::string* said) {
  const std::string command = "sh -c \"" + shell + " exec '" + std::string(QV_MIDIPLAY) + "' --wave '" + wave.string() +
                              "' '" + list.string() + "'\" 2>&1 > /dev/null; echo \"exit $?\"";
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return -1;
  std::string text;
  char buffer[512];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) text.append(buffer, n);
  ::pclose(pipe);
  const std::size_t at = text.rfind("exit ");
  if (at == std::string::npos) return -1;
  *said = text.substr(0, at);
  return std::atoi(text.c_str() + at + 5);
}

// A rendering that cannot be written fails with the cause, and a WAVE file
// that was there stays as it was.
TEST(MidiPlay, WaveFailuresKeepTheOldFileAndSayWhy) {
  const fs::path dir = fs::temp_directory_path() / "midiplay-wave";
  fs::remove_all(dir);
  fs::create_directories(dir);
  const fs::path list = dir / "notes.txt";
  std::ofstream(list) << "0 90 3C 64\n1500 80 3C 00\n";
  const fs::path old = dir / "old.wav", locked = dir / "locked.wav", gone = dir / "gone" / "out.wav";
  std::ofstream(old) << "old";
  std::ofstream(locked) << "old";
  fs::permissions(locked, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  const fs::path twelveHours = dir / "twelve_hours.txt";
  std::ofstream(twelveHours) << "0 90 3C 64\n43200000 80 3C 00\n";
  const struct {
    const char* what;
    std::string shell;  // run before midiplay
    fs::path wave;
    std::string said;
    fs::path input = {};  // the short list when empty
  } cases[] = {
      // Not killed by the signal: the write fails, is said, and cleaned up.
      {"a file-size limit", "ulimit -f 64;", old, std::strerror(EFBIG)},
      // Refused at once, before it writes anything.
      {"a song longer than a WAVE file holds", "ulimit -f 64;", old, "lasts 12:00:01, longer than a WAVE file holds",
       twelveHours},
      // The write past the limit fails with EFBIG, as a full disk fails with ENOSPC.
      {"disk full", "trap '' XFSZ; ulimit -f 64;", old, std::strerror(EFBIG)},
      {"disk full before the header", "trap '' XFSZ; ulimit -f 0;", old, std::strerror(EFBIG)},
      {"read-only target", "", locked, "read-only"},
      {"folder gone", "", gone, std::strerror(ENOENT)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string said;
    EXPECT_EQ(RenderWave(c.shell, c.input.empty() ? list : c.input, c.wave, &said), 1) << said;
    EXPECT_NE(said.find(c.wave.string()), std::string::npos) << said;
    EXPECT_NE(said.find(c.said), std::string::npos) << said;
    // No temporary file stays behind.
    std::vector<std::string> files;
    for (const auto& e : fs::directory_iterator(dir)) files.push_back(e.path().filename().string());
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<std::string>{"locked.wav", "notes.txt", "old.wav", "twelve_hours.txt"}));
  }
  for (const fs::path& kept : {old, locked}) {
    std::ifstream in(kept);
    std::string text;
    in >> text;
    EXPECT_EQ(text, "old") << kept;
  }
  EXPECT_FALSE(fs::exists(gone.parent_path()));
  std::string said;
  ASSERT_EQ(RenderWave("", list, old, &said), 0) << said;
  EXPECT_GT(fs::file_size(old), 44u + 44100u * 4);  // the header and more than a second of audio
  fs::remove_all(dir);
}

// Killed while it renders, midiplay has not touched the WAVE file that was
// there: the rendering goes to a temporary file renamed over it at the end.
TEST(MidiPlay, WaveKilledMidRenderKeepsTheOldFile) {
  const fs::path dir = fs::temp_directory_path() / "midiplay-kill";
  fs::remove_all(dir);
  fs::create_directories(dir);
  const fs::path list = dir / "long.txt", wave = dir / "out.wav";
  std::ofstream(list) << "0 90 3C 64\n3600000 80 3C 00\n";  // an hour
  std::ofstream(wave) << "old";
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::execl(QV_MIDIPLAY, "midiplay", "--wave", wave.c_str(), list.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ASSERT_GT(pid, 0);
  auto partial = [&] {
    for (const auto& entry : fs::directory_iterator(dir))
      if (entry.path().extension() == ".saving" && entry.file_size() > 0) return true;
    return false;
  };
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!partial() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_TRUE(partial());
  ::kill(pid, SIGKILL);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFSIGNALED(status)) << status;
  std::ifstream in(wave);
  std::string text;
  in >> text;
  EXPECT_EQ(text, "old");
  fs::remove_all(dir);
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
