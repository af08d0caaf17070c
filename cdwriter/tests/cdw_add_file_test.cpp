#include "cdwriter/cdw_add_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "cdwriter/cdw_renderer.h"
#include "cdwriter/tests/wave_fixture.h"
#include "midi2wave/tests/smf_builder.h"
#include "platform/core/file.h"
#include "platform/core/temp_files.h"
#include "tests/support/test_env.h"

namespace qv::cdw {
namespace {

namespace fs = std::filesystem;

// Answers the way a test sets and records what was shown.
class FakePrompts : public ICdwPrompts {
 public:
  void Notice(const std::string& text, int* showFlag) override {
    notices.push_back(text);
    if (showFlag && tickDontShow) *showFlag = 0;
  }
  bool Ask(const std::string& text, int& showFlag) override {
    questions.push_back(text);
    // The flag is written whatever the answer is, so a tick given together with a refusal reaches
    // the caller, which has to ignore it.
    showFlag = tickDontShow ? 0 : 1;
    return answerContinue;
  }
  void Error(const std::string& text) override { errors.push_back(text); }
  std::string TargetWaveName(const std::string& folder, const std::string& name) override {
    asked.push_back(folder + "|" + name);
    // An empty target acts as a cancelled save dialog.
    return target;
  }

  bool tickDontShow = false;
  bool answerContinue = true;
  std::string target;
  std::vector<std::string> notices, questions, errors, asked;
};

// A renderer stand-in: writes a one-second WAVE file, or fails with g_result
// after leaving g_partial bytes where a broken renderer would.
int g_result = 0;
std::vector<std::string> g_calls;
int FakeMidi2Wave(const char* midi, const char* wave, const char* name) {
  // The call is recorded before the result is looked at, so failed renderings count in g_calls
  // too.
  g_calls.push_back(std::string(midi) + "|" + wave + "|" + name);
  if (g_result == 0) test::WriteWave(wave, 44100, 2, 16, 44100);
  return g_result;
}

std::string g_scoreMidi;
int g_scoreResult = 1;
int FakeEnfToMidi(const char* score, const char* midi) {
  g_scoreMidi = midi;
  EXPECT_TRUE(fs::exists(midi)) << score;  // the temporary file is made before the call
  // Zero means failure here, while for the renderer zero means success.
  return g_scoreResult;
}

class CdwAddFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_dir = qv::test::MakeTempDir("cdw_add");
    m_settings.directory = m_dir.string();
    g_result = 0;
    g_calls.clear();
    g_scoreResult = 1;
    g_scoreMidi.clear();
    m_midi = (m_dir / "song.mid").string();
    Write(m_midi, m2w::test::MakeSong(4));
    m_prompts.target = (m_dir / "song.wav").string();
  }
  static void Write(const fs::path& p, const std::vector<std::uint8_t>& b) {
    WriteWholeFileAtomic(p, b.data(), b.size());
  }
  // The real renderer through its library.
  void UseRenderer() {
    // A fatal assertion here only leaves this helper, so the tests wrap the call in
    // ASSERT_NO_FATAL_FAILURE to stop as well.
    std::string message;
    Midi2WaveFn fn = CdwBindRenderer(m_renderer, message);
    ASSERT_NE(fn, nullptr) << message;
    m_adder.SetRenderer(fn);
    m_settings.showQuestionEnfToWav = 0;
  }

  fs::path m_dir;
  std::string m_midi;
  SharedLibrary m_renderer;
  TrackList m_list;
  CdwSettings m_settings;
  FakePrompts m_prompts;
  // Declared last because it is built from the list, settings and prompts above; destroyed first,
  // it is also gone before m_renderer, whose library holds the bound function.
  CdwAdder m_adder{m_list, m_settings, m_prompts};
};

TEST_F(CdwAddFileTest, AddsWaveFilesOnceAndReportsUnreadableOnlyWhenAsked) {
  const auto wav = m_dir / "a.wav";
  test::WriteWave(wav, 44100, 2, 16, 44100);
  EXPECT_TRUE(m_adder.AddFile(wav.string(), true));
  EXPECT_FALSE(m_adder.AddFile(wav.string(), true));  // already on the list, silently
  const auto bad = m_dir / "b.wav";
  Write(bad, {1, 2, 3});
  EXPECT_FALSE(m_adder.AddFile(bad.string(), false));
  EXPECT_TRUE(m_prompts.errors.empty());
  EXPECT_FALSE(m_adder.AddFile(bad.string(), true));
  ASSERT_EQ(m_prompts.errors.size(), 1u);
  EXPECT_NE(m_prompts.errors[0].find(bad.string()), std::string::npos);
  // A missing file fails as well, and the count below shows that neither it nor the unreadable one
  // left a row behind.
  EXPECT_FALSE(m_adder.AddFile((m_dir / "gone.wav").string(), true));
  EXPECT_EQ(m_list.Count(), 1u);
}

TEST_F(CdwAddFileTest, MidiWithoutRendererNoticeUntilSilenced) {
  EXPECT_FALSE(m_adder.AddFile(m_midi, true));
  ASSERT_EQ(m_prompts.notices.size(), 1u);
  EXPECT_NE(m_prompts.notices[0].find(m_midi), std::string::npos);
  m_prompts.tickDontShow = true;
  // The tick takes effect after this notice: the second call still shows one, the third none,
  // which makes two in all.
  EXPECT_FALSE(m_adder.AddFile(m_midi, true));
  EXPECT_EQ(m_settings.showM2WDisabled, 0);
  EXPECT_FALSE(m_adder.AddFile(m_midi, true));
  EXPECT_EQ(m_prompts.notices.size(), 2u);
  EXPECT_TRUE(m_list.Empty());
}

TEST_F(CdwAddFileTest, QuestionSilencedOnlyByContinue) {
  m_adder.SetRenderer(&FakeMidi2Wave);
  m_prompts.tickDontShow = true;
  m_prompts.answerContinue = false;
  EXPECT_FALSE(m_adder.AddFile(m_midi, true));
  // A tick given with a refusal leaves the setting at 1, so the next file is asked about again.
  EXPECT_EQ(m_settings.showQuestionEnfToWav, 1);
  EXPECT_TRUE(m_prompts.asked.empty());
  m_prompts.answerContinue = true;
  EXPECT_TRUE(m_adder.AddFile(m_midi, true));
  EXPECT_EQ(m_settings.showQuestionEnfToWav, 0);
  EXPECT_EQ(m_prompts.asked, std::vector<std::string>{m_dir.string() + "|song"});
  ASSERT_EQ(m_list.Count(), 1u);
  EXPECT_EQ(m_list.Item(0).path, m_prompts.target);
  // The third argument is the file the user picked, here the same as the MIDI input; for a score
  // it differs from the temporary MIDI file.
  EXPECT_EQ(g_calls, std::vector<std::string>{m_midi + "|" + m_prompts.target + "|" + m_midi});
  // The same target again is refused after the save dialog, before rendering.
  const auto other = m_dir / "other.mid";
  Write(other, m2w::test::MakeSong(2));
  EXPECT_FALSE(m_adder.AddFile(other.string(), true));
  // Both questions came from the first file: once refused, once continued.
  EXPECT_EQ(m_prompts.questions.size(), 2u);  // no longer asked
  EXPECT_EQ(g_calls.size(), 1u);
  // A cancelled save dialog adds nothing.
  m_prompts.target.clear();
  EXPECT_FALSE(m_adder.AddFile(other.string(), true));
  EXPECT_EQ(g_calls.size(), 1u);
}

TEST_F(CdwAddFileTest, FailedRenderingsTellWhyAndKeepTheUsersFile) {
  m_adder.SetRenderer(&FakeMidi2Wave);
  m_settings.showQuestionEnfToWav = 0;
  struct Case {
    int result;
    const char* start;  // of the message
    bool notice;
  };
  // Results 1 and 2 blame reading, 4 and 5 writing, 3 and 6 the conversion; 6 is shown as a notice
  // rather than an error.
  const Case cases[] = {
      {1, "Error during reading MIDI file", false},
      {2, "Error during reading MIDI file", false},
      {3, "Conversion of file:", false},
      {4, "Error during writing WAVE file", false},
      {5, "Error during writing WAVE file", false},
      {6, "Conversion of file:", true},
  };
  for (const Case& c : cases) {
    m_prompts.errors.clear();
    m_prompts.notices.clear();
    g_result = c.result;
    EXPECT_FALSE(m_adder.AddFile(m_midi, true));
    const auto& shown = c.notice ? m_prompts.notices : m_prompts.errors;
    ASSERT_EQ(shown.size(), 1u) << c.result;
    EXPECT_EQ(shown[0].rfind(c.start, 0), 0u) << shown[0];
    EXPECT_EQ(m_prompts.errors.size() + m_prompts.notices.size(), 1u);
  }
  // A result outside 1 to 6 still fails the file but shows no error box.
  g_result = 99;
  m_prompts.errors.clear();
  EXPECT_FALSE(m_adder.AddFile(m_midi, true));
  EXPECT_TRUE(m_prompts.errors.empty());
  // A file the user chose to replace survives a failed conversion.
  Write(m_prompts.target, {'k', 'e', 'e', 'p'});
  g_result = 3;
  EXPECT_FALSE(m_adder.AddFile(m_midi, true));
  EXPECT_EQ(ReadWholeFile(m_prompts.target), (std::vector<std::uint8_t>{'k', 'e', 'e', 'p'}));
  // ... and is replaced by a good one.
  g_result = 0;
  EXPECT_TRUE(m_adder.AddFile(m_midi, true));
  // More than the four bytes of the kept file, so the rendering took its place.
  EXPECT_GT(fs::file_size(m_prompts.target), 4u);
}

TEST_F(CdwAddFileTest, ScoresGoThroughTheCallbackAndLeaveNoTemporaryMidi) {
  m_adder.SetRenderer(&FakeMidi2Wave);
  m_settings.showQuestionEnfToWav = 0;
  const auto score = m_dir / "piece.enf";
  Write(score, {'E', 'N', 'F', ' '});
  m_prompts.target = (m_dir / "piece.wav").string();
  // No converter installed: a message, nothing added, nothing rendered.
  EXPECT_FALSE(m_adder.AddFile(score.string(), true));
  ASSERT_EQ(m_prompts.errors.size(), 1u);
  EXPECT_NE(m_prompts.errors[0].find(score.string()), std::string::npos);
  EXPECT_TRUE(g_calls.empty());

  m_adder.SetScoreConverter(&FakeEnfToMidi);
  g_scoreResult = 0;
  EXPECT_FALSE(m_adder.AddFile(score.string(), true));
  ASSERT_EQ(m_prompts.errors.size(), 2u);
  EXPECT_EQ(m_prompts.errors[1].rfind("Conversion of ENF file:\n  " + score.string(), 0), 0u);
  // The converter recorded the temporary name, so the test can check that the file is gone after a
  // failure here and after a success below.
  EXPECT_FALSE(fs::exists(g_scoreMidi));

  g_scoreResult = 1;
  EXPECT_TRUE(m_adder.AddFile(score.string(), true));
  ASSERT_EQ(g_calls.size(), 1u);
  EXPECT_EQ(g_calls[0], g_scoreMidi + "|" + m_prompts.target + "|" + score.string());
  EXPECT_FALSE(fs::exists(g_scoreMidi));
  EXPECT_EQ(m_list.Item(0).path, m_prompts.target);
}

TEST_F(CdwAddFileTest, FolderSearchAddsListedFilesAndStopsOnBreak) {
  const auto sub = m_dir / "sub";
  fs::create_directories(sub);
  test::WriteWave(m_dir / "1.wav", 44100, 2, 16, 4410);
  test::WriteWave(m_dir / "2.WAV", 44100, 2, 16, 4410);
  test::WriteWave(m_dir / "3.txt", 44100, 2, 16, 4410);
  test::WriteWave(sub / "4.wav", 44100, 2, 16, 4410);
  Write(m_dir / "5.mp2", {1});  // tried, unreadable, silently skipped
  bool stop = false;
  // Two are added: 1.wav and, as case does not matter, 2.WAV. The text file is left out although
  // it holds valid WAVE data, sub is not entered, and song.mid from SetUp adds nothing without a
  // renderer.
  EXPECT_EQ(m_adder.SearchFolder(m_dir.string(), false, stop), 2);
  EXPECT_TRUE(m_prompts.errors.empty());
  EXPECT_EQ(m_adder.SearchFolder(m_dir.string(), true, stop), 1);  // only the subfolder's is new
  m_list.RemoveAll();
  // Break stops after the current entry, also inside a subfolder.
  int pumps = 0;
  m_adder.SetPump([&] {
    ++pumps;
    stop = true;
  });
  // Directory order is not fixed, so the one entry handled before the search stops may or may not
  // be a readable track; hence at most one.
  EXPECT_LE(m_adder.SearchFolder(m_dir.string(), true, stop), 1);
  EXPECT_EQ(pumps, 1);
  EXPECT_LE(m_list.Count(), 1u);
}

// The real renderer through its library: a two-second song becomes a WAVE
// track of the song's length and its dying notes.
TEST_F(CdwAddFileTest, MidiFileRendersToAWaveTrackOfItsLength) {
  ASSERT_NO_FATAL_FAILURE(UseRenderer());
  ASSERT_TRUE(m_adder.AddFile(m_midi, true)) << (m_prompts.errors.empty() ? "" : m_prompts.errors[0]);
  const TrackItem& t = m_list.Item(0);
  EXPECT_EQ(t.frequency, 44100);
  EXPECT_EQ(t.channels, 2);
  EXPECT_GE(t.durationMs, 2000);
  // Up to 2.1 seconds are allowed for the notes to fade, so 4100 ms at most.
  EXPECT_LE(t.durationMs, 2000 + 2100);
}

// A song the synthesizer refuses (one bit of its tempo event's length
// flipped) is a failed track, not a silent one.
TEST_F(CdwAddFileTest, SongTheSynthesizerRefusesIsAFailedTrack) {
  ASSERT_NO_FATAL_FAILURE(UseRenderer());
  // A tempo event carries three data bytes; a length of 2 is one bit away from 3.
  Write(m_midi, m2w::test::MakeSongWithMeta({0xFF, 0x51, 0x02, 0x07, 0xA1}));
  EXPECT_FALSE(m_adder.AddFile(m_midi, true));
  ASSERT_EQ(m_prompts.errors.size(), 1u);
  EXPECT_NE(m_prompts.errors[0].find("song.mid"), std::string::npos) << m_prompts.errors[0];
  EXPECT_EQ(m_list.Count(), 0u);
  EXPECT_FALSE(fs::exists(m_prompts.target));
}

}  // namespace
}  // namespace qv::cdw
