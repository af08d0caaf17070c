/*
 * Runs real conversions in a temporary folder and checks three things after them: the result code,
 * the bytes of the WAVE file and the list of files left behind. The fixture registers the capture
 * library once for the suite and writes a short song before each test. Conversions run inside the
 * test process through the dialog class, through the exported function of the loaded library, or
 * in the m2w tool as a child process. The profile, the class registry and the environment outlive
 * a single test, so a test that changes them has to put them back for the next.
 */
#include "midi2wave/m2w_dlg.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "capturedmo/capture_params.h"
#include "capturedmo/tests/wave_test_util.h"
#include "midi2wave/tests/smf_builder.h"
#include "platform/core/class_registry.h"
#include "platform/core/file.h"
#include "platform/core/profile.h"
#include "platform/core/shared_library.h"
#include "platform/core/sound_font.h"
#include "tests/support/test_env.h"

namespace qv::m2w {
namespace {

namespace fs = std::filesystem;

class M2wTest : public ::testing::Test {
 protected:
  // A conversion creates its capture object through this registry, so without the registration it
  // ends with kM2wSetupFailed. It happens once for the suite, and a test that unregisters the
  // class must register it again.
  static void SetUpTestSuite() {
    std::string error;
    ASSERT_TRUE(RegisterPlugInLibrary("DXDORNDMO", ClassRegistry(), &error)) << error;
  }
  void SetUp() override {
    m_dir = qv::test::MakeTempDir("m2w");
    m_midi = (m_dir / "song.mid").string();
    Write(m_midi, test::MakeSong(4));
  }
  static void Write(const fs::path& p, const std::vector<std::uint8_t>& b) {
    WriteWholeFileAtomic(p, b.data(), b.size());
  }
  // The dialog is gone when this returns, and its error text with it. Tests that look at LastError
  // or need another view build their own.
  int Convert(const std::string& midi, const std::string& wave) {
    CM2WDlg dlg;
    CM2WHeadlessView view;
    return dlg.RunConversion(midi, wave, "Song", view);
  }
  // Every file of the folder, to see that nothing stray was left.
  std::vector<std::string> Files() const {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(m_dir)) out.push_back(e.path().filename().string());
    // A directory iterator gives no fixed order, so the names are sorted to compare with a literal
    // list.
    std::sort(out.begin(), out.end());
    return out;
  }

  fs::path m_dir;
  std::string m_midi;
};

// Breaks the conversion once it has made some progress.
class BreakingView : public CM2WHeadlessView {
 public:
  // Waits for the end as well as for progress, so a conversion that fails before its first
  // progress does not leave the test hanging. The lock is released before onBreak runs, and the
  // base class then waits for Finish as a modal view must.
  void RunModal(const std::string& name, const std::function<void()>& onBreak) override {
    {
      std::unique_lock lock(m_mutex);
      m_cv.wait(lock, [this] { return m_progressed || m_done; });
    }
    onBreak();
    CM2WHeadlessView::RunModal(name, onBreak);
  }
  void SetProgress(int position, int) override {
    // A report of position 0 does not count, so the break comes after some audio has been
    // rendered.
    if (position > 0) Signal(m_progressed);
  }
  void Finish() override {
    // Two waits need waking. This one frees the wait for progress in RunModal, and the base class
    // call frees the wait that follows the break.
    Signal(m_done);
    CM2WHeadlessView::Finish();
  }

 private:
  void Signal(bool& flag) {
    // The flag changes under the mutex the waiter checks it with, or the wake-up could fall
    // between its check and its sleep and be lost.
    std::lock_guard lock(m_mutex);
    flag = true;
    m_cv.notify_all();
  }
  // The base class keeps a private mutex and condition of its own under the same names. These are
  // separate objects and guard only the two flags below.
  std::mutex m_mutex;
  std::condition_variable m_cv;
  bool m_progressed = false;
  bool m_done = false;
};

TEST_F(M2wTest, RendersTheSongAsCdAudio) {
  std::string rmi = (m_dir / "song.rmi").string();
  Write(rmi, test::WrapRmi(test::MakeSong(4)));
  // The second round writes over the song.wav of the first, so replacing an existing target is
  // exercised too.
  for (const std::string& midi : {m_midi, rmi}) {
    SCOPED_TRACE(midi);
    std::string wave = (m_dir / "song.wav").string();
    ASSERT_EQ(Convert(midi, wave), kM2wOk);
    auto bytes = ReadWholeFile(wave);
    auto f = cap::test::ReadWaveFields(bytes);
    EXPECT_EQ(f.channels, 2);
    EXPECT_EQ(f.rate, 44100u);
    EXPECT_EQ(f.bits, 16);
    EXPECT_EQ(f.factValue, 0u);
    // The audio starts at byte 56 and runs to the end of the file.
    ASSERT_EQ(f.dataSize, bytes.size() - 56);
    // 44100 frames a second of two 16-bit channels make 44100 * 4 = 176400 bytes.
    double seconds = f.dataSize / 176400.0;
    // Two seconds of song, then at most the release tail.
    EXPECT_GE(seconds, 2.0 - 0.05);
    EXPECT_LE(seconds, 2.0 + 0.05 + kMaxReleaseTailSeconds);
    int peak = 0;
    for (std::size_t i = 56; i + 1 < bytes.size(); i += 2)
      peak = std::max(peak, std::abs(static_cast<int>(static_cast<std::int16_t>(GetU16LE(&bytes[i])))));
    // A file of the right length could still be silent; a peak over 1000 shows that notes were
    // heard.
    EXPECT_GT(peak, 1000);
  }
  EXPECT_EQ(Files(), (std::vector<std::string>{"song.mid", "song.rmi", "song.wav"}));
}

// A song peaks a few dB under full scale; a loud one is held under it
// without clipping.
TEST_F(M2wTest, TheSongPeaksAFewDecibelsUnderFullScaleWithoutClipping) {
  // Ten keys struck together at full velocity for two seconds.
  std::vector<std::uint8_t> loud = {0x00, 0xC0, 0x00};
  // Keys 48, 52 and so on up to 84 are ten notes, each with a delta of 0, so they start on the
  // same tick.
  for (std::uint8_t key = 48; key < 88; key += 4) loud.insert(loud.end(), {0x00, 0x90, key, 127});
  // Only the first note-off carries a delta, 83 60 or 480 ticks. The other nine follow with 0, so
  // the chord ends together.
  loud.insert(loud.end(), {0x83, 0x60, 0x80, 48, 0});
  for (std::uint8_t key = 52; key < 88; key += 4) loud.insert(loud.end(), {0x00, 0x80, key, 0});
  loud.insert(loud.end(), {0x00, 0xFF, 0x2F, 0x00});
  const struct {
    const char* name;
    std::vector<std::uint8_t> song;
  } songs[] = {{"a melody", test::MakeSong(4)}, {"a loud chord", test::FormatZeroFile(240, loud)}};
  for (const auto& song : songs) {
    SCOPED_TRACE(song.name);
    Write(m_midi, song.song);
    const std::string wave = (m_dir / "song.wav").string();
    ASSERT_EQ(Convert(m_midi, wave), kM2wOk);
    const auto bytes = ReadWholeFile(wave);
    int peak = 0;
    for (std::size_t i = 56; i + 1 < bytes.size(); i += 2)
      peak = std::max(peak, std::abs(static_cast<int>(static_cast<std::int16_t>(GetU16LE(&bytes[i])))));
    // Decibels relative to the largest 16-bit sample: the bounds allow peaks from about 10362 to
    // 30934. A silent file gives minus infinity and fails the lower one.
    const double dB = 20 * std::log10(peak / 32767.0);
    EXPECT_GT(dB, -10.0);
    EXPECT_LT(dB, -0.5);
  }
}

// Voices render on several cores; the samples must not depend on how many.
TEST_F(M2wTest, TheAudioIsTheSameOnOneCoreAsOnFour) {
  Write(m_midi, test::MakeSong(8));
  std::vector<std::vector<std::uint8_t>> waves;
  // The environment belongs to the whole process, so the setting is removed after the loop and
  // does not reach later tests.
  for (const char* cores : {"1", "4"}) {
    ::setenv("QV_M2W_CORES", cores, 1);
    std::string wave = (m_dir / (std::string("cores") + cores + ".wav")).string();
    ASSERT_EQ(Convert(m_midi, wave), kM2wOk);
    waves.push_back(ReadWholeFile(wave));
  }
  ::unsetenv("QV_M2W_CORES");
  // Two files with a header and no audio would also be equal, so the comparison counts only once
  // there is something past byte 56.
  ASSERT_GT(waves[0].size(), 56u);
  // Compared as a plain truth value, so that a failure does not print two whole WAVE files.
  EXPECT_TRUE(waves[0] == waves[1]);
}

// Stretches without events are written at once; the synthesizer must still
// take each event as it does when the song is written window by window.
TEST_F(M2wTest, TheAudioIsTheSameWrittenWindowByWindow) {
  Write(m_midi, test::MakeSong(24, 120));
  std::vector<std::vector<std::uint8_t>> waves;
  for (bool windowByWindow : {false, true}) {
    // The first round leaves the variable unset and renders the usual way; the second sets it and
    // must give the same bytes.
    if (windowByWindow) ::setenv("QV_M2W_WINDOWS", "1", 1);
    std::string wave = (m_dir / (windowByWindow ? "windows.wav" : "planned.wav")).string();
    ASSERT_EQ(Convert(m_midi, wave), kM2wOk);
    waves.push_back(ReadWholeFile(wave));
  }
  ::unsetenv("QV_M2W_WINDOWS");
  ASSERT_GT(waves[0].size(), 56u);
  EXPECT_TRUE(waves[0] == waves[1]);
}

TEST_F(M2wTest, EachFailureHasItsCodeAndLeavesNoFile) {
  std::string garbage = (m_dir / "garbage.mid").string();
  Write(garbage, std::vector<std::uint8_t>(100, 'g'));
  fs::create_directory(m_dir / "folder.mid");
  fs::create_directory(m_dir / "folder.wav");
  std::string kept = (m_dir / "kept.wav").string();
  // The target of the garbage song exists beforehand, which shows that a failed load leaves the
  // old contents alone.
  Write(kept, {'o', 'l', 'd'});
  std::string wave = (m_dir / "out.wav").string();
  struct Case {
    const char* name;
    std::string midi, wave;
    int result;
  } cases[] = {
      {"no folder in the MIDI path", "song.mid", wave, kM2wBadMidiPath},
      {"MIDI path empty", "", wave, kM2wBadMidiPath},
      {"MIDI path a folder", (m_dir / "folder.mid").string(), wave, kM2wBadMidiPath},
      {"MIDI file missing", (m_dir / "gone.mid").string(), wave, kM2wBadMidiPath},
      {"not a MIDI file", garbage, kept, kM2wLoadFailed},
      {"WAVE folder missing", m_midi, (m_dir / "gone" / "x.wav").string(), kM2wWaveFailed},
      {"WAVE path a folder", m_midi, (m_dir / "folder.wav").string(), kM2wWaveFailed},
      {"WAVE path too long for the capture object", m_midi, (m_dir / (std::string(250, 'w') + ".wav")).string(),
       kM2wWaveFailed},
  };
  // Taken after the folders and files above are made, so after each case any difference is
  // something the conversion left or removed. The 250 letters with ".wav" make a name of 254
  // bytes, which fits the usual limit of 255 for one name; it is the whole path that grows too
  // long.
  auto before = Files();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Convert(c.midi, c.wave), c.result);
    EXPECT_EQ(Files(), before);
  }
  EXPECT_EQ(ReadWholeFile(kept), (std::vector<std::uint8_t>{'o', 'l', 'd'}));
}

TEST_F(M2wTest, UnreadableMidiFileFailsToLoad) {
  // A FIFO where the song should be: no one, root included, reads a song from it.
  fs::remove(m_midi);
  // The path exists and is no folder, so the failure is one of loading and not of the path.
  // Opening a FIFO for reading normally blocks until a writer comes, so the test would hang if the
  // conversion waited for one.
  ASSERT_EQ(::mkfifo(m_midi.c_str(), 0644), 0) << std::strerror(errno);
  EXPECT_EQ(Convert(m_midi, (m_dir / "out.wav").string()), kM2wLoadFailed);
  EXPECT_FALSE(fs::exists(m_dir / "out.wav"));
}

TEST_F(M2wTest, SetupFailuresGiveCodeThree) {
  std::string wave = (m_dir / "out.wav").string();
  AppProfile().WriteString(kSoundFontSection, kSoundFontKey, (m_dir / "none.sf2").string());
  AppProfile().Sync();
  EXPECT_EQ(Convert(m_midi, wave), kM2wSetupFailed);
  // Deleting the key brings the default SoundFont back, for the check below as well as for later
  // tests.
  AppProfile().DeleteKey(kSoundFontSection, kSoundFontKey);
  AppProfile().Sync();
  EXPECT_EQ(CM2WDlg::SoundFontPath(), qv::DefaultSoundFont());

  ASSERT_TRUE(ClassRegistry().Unregister(cap::kClassIdCDXDORN));
  EXPECT_EQ(Convert(m_midi, wave), kM2wSetupFailed);
  std::string error;
  // The suite registers the library only once, so it must be registered again here. The last
  // conversion shows that the registration works.
  ASSERT_TRUE(RegisterPlugInLibrary("DXDORNDMO", ClassRegistry(), &error)) << error;
  EXPECT_FALSE(fs::exists(wave));
  EXPECT_EQ(Convert(m_midi, wave), kM2wOk);
}

TEST_F(M2wTest, BreakStopsWithoutTouchingTheTarget) {
  // At half a second a note this is ten minutes of song, long enough for the break to arrive while
  // it is still rendering.
  Write(m_midi, test::MakeSong(1200));
  std::string wave = (m_dir / "out.wav").string();
  Write(wave, {'o', 'l', 'd'});
  CM2WDlg dlg;
  BreakingView view;
  EXPECT_EQ(dlg.RunConversion(m_midi, wave, "Song", view), kM2wStopped);
  EXPECT_EQ(ReadWholeFile(wave), (std::vector<std::uint8_t>{'o', 'l', 'd'}));
  EXPECT_EQ(Files(), (std::vector<std::string>{"out.wav", "song.mid"}));
}

TEST_F(M2wTest, DiskRefusingTheAudioIsAFailure) {
  Write(m_midi, test::MakeSong(20));  // ten seconds, 1.7 MB
  std::string wave = (m_dir / "out.wav").string();
  {
    // At 176400 bytes a second the limit is reached after about 2.8 seconds of audio, well past
    // the header. The limit object lives only for the conversion.
    cap::test::FileSizeLimit limit(500000);
    EXPECT_EQ(Convert(m_midi, wave), kM2wWaveFailed);
  }
  EXPECT_EQ(Files(), (std::vector<std::string>{"song.mid"}));
}

// Whether the disk refuses the header or the audio, the message names the
// file the user asked for, never the temporary file written in its place.
TEST_F(M2wTest, DiskFailuresNameTheTargetFile) {
  Write(m_midi, test::MakeSong(20));
  const std::string wave = (m_dir / "out.wav").string();
  // 20 bytes cannot hold the 56 bytes before the audio, so the header fails; 500000 bytes let it
  // through and fail in the audio.
  for (rlim_t limit : {rlim_t{20}, rlim_t{500000}}) {
    SCOPED_TRACE(limit);
    CM2WDlg dlg;
    CM2WHeadlessView view;
    {
      cap::test::FileSizeLimit small(limit);
      EXPECT_EQ(dlg.RunConversion(m_midi, wave, "Song", view), kM2wWaveFailed);
    }
    EXPECT_NE(dlg.LastError().find("\"" + wave + "\""), std::string::npos) << dlg.LastError();
    // The system's reason, though the capture object only says that it failed.
    EXPECT_NE(dlg.LastError().find(std::strerror(EFBIG)), std::string::npos) << dlg.LastError();
    EXPECT_EQ(dlg.LastError().find(".saving"), std::string::npos) << dlg.LastError();
  }
}

TEST(M2wResults, OnlyKnownCodesPassThrough) {
  const int in[] = {0, 1, 2, 3, 4, 5, 6, 7, -1};
  // 7 and -1 are unknown and become 3, the code for any other failure.
  const int out[] = {0, 1, 2, 3, 4, 5, 6, 3, 3};
  for (std::size_t i = 0; i < std::size(in); ++i) EXPECT_EQ(M2wPublicResult(in[i]), out[i]) << in[i];
  // The percentage is cut to a whole number, so 33.3 shows as 33.
  EXPECT_EQ(M2wPercentText(1, 3), "33%");
  EXPECT_EQ(M2wPercentText(5, 0), "");
}

TEST_F(M2wTest, LibraryExportsMidi2Wave) {
  SharedLibrary lib;
  lib.KeepMappedAfterUnload();
  ASSERT_TRUE(lib.Load("DORN_M2W")) << lib.Error();
  int (*midi2wave)(const char*, const char*, const char*) = nullptr;
  ASSERT_TRUE(lib.Bind("Midi2Wave", midi2wave));
  std::string wave = (m_dir / "lib.wav").string();
  EXPECT_EQ(midi2wave(m_midi.c_str(), wave.c_str(), "Song"), 0);
  // Two seconds of song are 352800 bytes, so this bound leaves a little room and still proves that
  // the song was written.
  EXPECT_GT(fs::file_size(wave), 300000u);
  // The null MIDI path is refused before the display name is looked at; a null name alone would
  // count as an empty one.
  EXPECT_EQ(midi2wave(nullptr, wave.c_str(), nullptr), 1);
}

TEST_F(M2wTest, AFailureNamesTheFileAndTheSystemsReason) {
  const std::string missing = (m_dir / "gone.mid").string();
  const std::string noFolder = (m_dir / "gone" / "x.wav").string();
  const struct {
    std::string midi, wave;
    int result;
    std::string path, reason;
  } cases[] = {
      {missing, (m_dir / "out.wav").string(), kM2wBadMidiPath, missing, std::strerror(ENOENT)},
      {m_midi, noFolder, kM2wWaveFailed, noFolder, std::strerror(ENOENT)},
  };
  // The expected reason comes from strerror and not from a fixed text, so the test follows the
  // wording of the system it runs on.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    CM2WDlg dlg;
    CM2WHeadlessView view;
    EXPECT_EQ(dlg.RunConversion(c.midi, c.wave, "Song", view), c.result);
    EXPECT_NE(dlg.LastError().find(c.path), std::string::npos) << dlg.LastError();
    EXPECT_NE(dlg.LastError().find(c.reason), std::string::npos) << dlg.LastError();
  }
  CM2WDlg dlg;
  CM2WHeadlessView view;
  EXPECT_EQ(dlg.RunConversion(m_midi, (m_dir / "out.wav").string(), "Song", view), kM2wOk);
  EXPECT_EQ(dlg.LastError(), "");
}

// The m2w tool as a separate process, its standard error in a file.
pid_t StartTool(const std::string& midi, const std::string& wave, const fs::path& errors) {
  const pid_t pid = ::fork();
  // The child reaches _exit only when execl fails. It must not return into the test program nor
  // run its exit handlers, and 127 is not one of the tool's result codes.
  if (pid == 0) {
    const int fd = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd >= 0) ::dup2(fd, STDERR_FILENO);
    ::execl(QV_M2W_TOOL, "m2w", midi.c_str(), wave.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  return pid;
}

// The tool's exit code, or -1 when it did not exit.
int RunTool(const std::string& midi, const std::string& wave, const fs::path& errors) {
  const pid_t pid = StartTool(midi, wave, errors);
  int status = 0;
  // A failed fork, a failed wait and a tool killed by a signal all give -1, so none of them can
  // pass for a result code.
  if (pid <= 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

std::string FileText(const fs::path& p) {
  std::vector<std::uint8_t> b = ReadWholeFile(p);
  return std::string(b.begin(), b.end());
}

TEST_F(M2wTest, ToolTellsWhatFailedAndWhyOnce) {
  const std::string missing = (m_dir / "gone.mid").string();
  const fs::path errors = qv::test::MakeTempDir("m2w-errors") / "stderr.txt";
  EXPECT_EQ(RunTool(missing, (m_dir / "out.wav").string(), errors), kM2wBadMidiPath);
  const std::string text = FileText(errors);
  const std::size_t at = text.find(missing);
  EXPECT_NE(at, std::string::npos) << text;
  // Searching on from just past the first match shows that the path is not named a second time.
  EXPECT_EQ(text.find(missing, at + 1), std::string::npos) << text;
  EXPECT_NE(text.find(std::strerror(ENOENT)), std::string::npos) << text;
}

// Songs the synthesizer would play as silence or for ever: the tool fails,
// says why, and leaves the user's WAVE file as it was.
TEST_F(M2wTest, ToolRefusesSongsTheSynthesizerCannotPlay) {
  // Two tracks with a chunk between them whose name is not text.
  std::vector<std::uint8_t> strayChunk = test::MakeSong(2);
  // The header's numbers are big-endian: bytes 8 and 9 hold the format, 10 and 11 the track count,
  // so the low bytes are 9 and 11. The two chunks appended below supply the stray one and the
  // second track.
  strayChunk[9] = 1;   // format 1
  strayChunk[11] = 2;  // two tracks
  for (const auto& c :
       {test::Chunk("\x01\x02\x03\x04", {0, 0}, ByteOrder::Big),
        test::Chunk("MTrk", {0x00, 0x90, 64, 90, 0x60, 0x80, 64, 0, 0x00, 0xFF, 0x2F, 0x00}, ByteOrder::Big)})
    strayChunk.insert(strayChunk.end(), c.begin(), c.end());
  // The first and last songs are refused by the scan, the others by messages that are not the
  // scan's. The last has one note of 7 * 3600 * 2 * 480 = 24192000 ticks, which at 480 ticks a
  // quarter and two quarters a second is 25200 seconds, over the limit of 21600.
  const struct {
    const char* name;
    std::vector<std::uint8_t> song;
    const char* says;
  } cases[] = {
      // 03 to 02 in the tempo event's length: one bit.
      {"tempo event one byte short", test::MakeSongWithMeta({0xFF, 0x51, 0x02, 0x07, 0xA1}), "tempo event"},
      {"chunk the synthesizer stops at", strayChunk, "cannot read the song"},
      // Ten notes of 2^28 ticks at 32767 ticks a microsecond: 82 ms of song,
      // more ticks than the synthesizer counts.
      {"ticks past the synthesizer's count",
       test::MakeSongWithMeta({0xFF, 0x51, 0x03, 0, 0, 1}, 0x7FFF, 0x0FFFFFFF, 10), "plays on past 30 seconds"},
      {"seven hours", test::MakeSong(1, 7 * 3600 * 2 * 480), "lasts 7:00:00"},
  };
  const std::string wave = (m_dir / "out.wav").string();
  Write(wave, {'o', 'l', 'd'});
  // The tool's messages go to another folder, because the song's folder must list exactly two
  // files afterwards.
  const fs::path errors = qv::test::MakeTempDir("m2w-errors") / "stderr.txt";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Write(m_midi, c.song);
    EXPECT_EQ(RunTool(m_midi, wave, errors), kM2wLoadFailed);
    const std::string text = FileText(errors);
    EXPECT_NE(text.find(m_midi), std::string::npos) << text;
    EXPECT_NE(text.find(c.says), std::string::npos) << text;
    EXPECT_EQ(Files(), (std::vector<std::string>{"out.wav", "song.mid"}));
    EXPECT_EQ(ReadWholeFile(wave), (std::vector<std::uint8_t>{'o', 'l', 'd'}));
  }
}

TEST_F(M2wTest, ToolStoppedBySignalLeavesNoPartialFile) {
  Write(m_midi, test::MakeSong(20000));  // close to three hours
  const std::string wave = (m_dir / "out.wav").string();
  Write(wave, {'o', 'l', 'd'});
  for (int sig : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(sig);
    const pid_t pid = StartTool(m_midi, wave, m_dir.parent_path() / "m2w-stderr.txt");
    ASSERT_GT(pid, 0);
    // Once the partial file exists the rendering is under way.
    auto partial = [&] {
      // The folder is listed anew on each call, as the tool creates the file while the loop below
      // polls.
      for (const std::string& f : Files())
        if (f.ends_with(".saving")) return true;
      return false;
    };
    // The deadline keeps a tool that never starts writing from blocking the test for ever. A
    // steady clock is not moved by changes of the system time.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!partial() && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(partial());
    // Lets the tool get some way past creating the file, so the signal arrives in the middle of
    // the work.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ::kill(pid, sig);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    // The tool has to die of the signal itself and not exit with a code such as 6, so that its
    // parent can tell it was interrupted. The partial file must be gone by then and the old target
    // unchanged.
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), sig);
    EXPECT_EQ(Files(), (std::vector<std::string>{"out.wav", "song.mid"}));
    EXPECT_EQ(ReadWholeFile(wave), (std::vector<std::uint8_t>{'o', 'l', 'd'}));
  }
}

}  // namespace
}  // namespace qv::m2w
