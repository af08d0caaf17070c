#include "cdwriter/cdw_dialog.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <chrono>
#include <cstdlib>
#include <filesystem>

#include "cdwriter/tests/wave_fixture.h"
#include "midi2wave/tests/smf_builder.h"
#include "platform/core/file.h"
#include "platform/ui/win_app.h"
#include "tests/support/test_env.h"

namespace qv::cdw {
namespace {

namespace fs = std::filesystem;

// Names every WAVE target in the test's folder and answers every question
// with Continue.
class QuietPrompts : public ICdwPrompts {
 public:
  explicit QuietPrompts(fs::path dir) : m_dir(std::move(dir)) {}
  void Notice(const std::string& text, int*) override { notices.push_back(text); }
  bool Ask(const std::string&, int&) override { return true; }
  void Error(const std::string& text) override { errors.push_back(text); }
  std::string TargetWaveName(const std::string&, const std::string& name) override {
    return (m_dir / (name + ".wav")).string();
  }
  std::vector<std::string> notices, errors;

 private:
  fs::path m_dir;
};

// With QV_CDW_SHOTS naming a folder, the window is saved there as PNG.
void Shot(CDialog& dlg, const char* name) {
  const char* folder = std::getenv("QV_CDW_SHOTS");
  if (!folder || !dlg.Dialog()) return;
  fs::create_directories(folder);
  dlg.Dialog()->grab().save(QString::fromStdString((fs::path(folder) / name).string()));
}

bool Enabled(CDialog& dlg, int id) { return dlg.GetDlgItem(id) && dlg.GetDlgItem(id)->IsWindowEnabled(); }

class CdwDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_dir = qv::test::MakeTempDir("cdw_dialog");
    CdwSettings::SetProfilePath(m_dir / "DORN.ini");
    m_settings.Load();
  }
  fs::path m_dir;
  CdwSettings m_settings;
};

TEST_F(CdwDialogTest, AddsAMidiFileAndBurnsItToAnImageWithProgress) {
  CCdWriterDialog dlg(m_settings);
  QuietPrompts prompts(m_dir);
  dlg.SetPrompts(&prompts);
  ASSERT_TRUE(dlg.Create(kIddCdWriter));
  dlg.ShowWindow(SW_SHOW);
  EXPECT_TRUE(prompts.notices.empty()) << prompts.notices[0];
  // Nothing to burn yet.
  EXPECT_FALSE(Enabled(dlg, kIdcBurnNew));
  EXPECT_FALSE(Enabled(dlg, kIdcBreak));
  Shot(dlg, "1-opened.png");

  const fs::path midi = m_dir / "song.mid";
  const auto song = m2w::test::MakeSong(8);
  WriteWholeFileAtomic(midi, song.data(), song.size());
  ASSERT_TRUE(dlg.AddFile(midi.string(), true)) << (prompts.errors.empty() ? "" : prompts.errors[0]);
  // Long enough tracks that the progress shows for a while.
  const bool shots = std::getenv("QV_CDW_SHOTS") != nullptr;
  for (const char* name : {"b.wav", "c.wav"}) {
    test::WriteWave(m_dir / name, 44100, 2, 16, shots ? 44100 * 240 : 44100 * 5);
    ASSERT_TRUE(dlg.AddFile((m_dir / name).string(), true));
  }
  ASSERT_EQ(dlg.Tracks().Count(), 3u);
  EXPECT_TRUE(Enabled(dlg, kIdcBurnNew));
  EXPECT_FALSE(Enabled(dlg, kIdcRemove));
  Shot(dlg, "2-added.png");

  const fs::path image = m_dir / "disc.bin";
  dlg.BurnToImage(image.string());
  EXPECT_EQ(dlg.State(), CdwState::Burning);
  EXPECT_FALSE(Enabled(dlg, IDCANCEL));
  EXPECT_TRUE(Enabled(dlg, kIdcBreak));
  bool shotProgress = false;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (dlg.State() == CdwState::Burning && std::chrono::steady_clock::now() < until) {
    QApplication::processEvents(QEventLoop::AllEvents, 50);
    const std::string percent = dlg.GetDlgItemText(kIdcPercent);
    if (!shotProgress && !percent.empty() && percent != "0%" && percent != "100%") {
      Shot(dlg, "3-burning.png");
      shotProgress = true;
    }
  }
  ASSERT_EQ(dlg.State(), CdwState::Idle);
  EXPECT_EQ(dlg.GetDlgItemText(kIdcStatus), "Burn Complete");
  EXPECT_EQ(dlg.GetDlgItemText(kIdcPercent), "100%");
  EXPECT_TRUE(Enabled(dlg, IDCANCEL));
  EXPECT_TRUE(prompts.errors.empty());
  EXPECT_EQ(fs::file_size(image), dlg.Tracks().DiscBytes());
  EXPECT_TRUE(fs::exists(m_dir / "disc.cue"));
  Shot(dlg, "4-burned.png");
  dlg.DestroyWindow();
}

TEST_F(CdwDialogTest, BreakStopsTheBurnAndLeavesNoImage) {
  CCdWriterDialog dlg(m_settings);
  QuietPrompts prompts(m_dir);
  dlg.SetPrompts(&prompts);
  ASSERT_TRUE(dlg.Create(kIddCdWriter));
  test::WriteWave(m_dir / "long.wav", 44100, 2, 16, 44100 * 120);
  ASSERT_TRUE(dlg.AddFile((m_dir / "long.wav").string(), true));
  dlg.BurnToImage((m_dir / "disc.bin").string());
  dlg.SendMessage(WM_COMMAND, WPARAM(kIdcBreak) | (WPARAM(BN_CLICKED) << 16), 0);
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (dlg.State() != CdwState::Idle && std::chrono::steady_clock::now() < until)
    QApplication::processEvents(QEventLoop::AllEvents, 50);
  EXPECT_EQ(dlg.State(), CdwState::Idle);
  EXPECT_EQ(dlg.GetDlgItemText(kIdcStatus), "Burning was stopped.");
  EXPECT_FALSE(fs::exists(m_dir / "disc.bin"));
  EXPECT_FALSE(fs::exists(m_dir / "disc.cue"));
  EXPECT_TRUE(prompts.errors.empty());
  dlg.DestroyWindow();
}

}  // namespace
}  // namespace qv::cdw
