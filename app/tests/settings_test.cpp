#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "app/settings.h"
#include "app/startup_services.h"
#include "midi/views/controller_view.h"
#include "midi/views/drum_kit.h"
#include "midi/views/karaoke_view.h"
#include "platform/core/profile.h"
#include "score/objects/text_style.h"
#include "score/store/store_types.h"
#include "scoredoc/score_controllers.h"
#include "scoredoc/view_dialogs.h"
#include "tests/support/test_env.h"

namespace {

class SettingsTest : public testing::Test {
 protected:
  void SetUp() override {
    qv::SetAppProfilePath(qv::test::MakeTempDir("profile") / "p.ini");
    AppSettings() = AppSettingsData{};
  }
};

TEST_F(SettingsTest, EmptyProfileTakesTheDataResourceDefaults) {
  ASSERT_EQ(AppLoadSettings(), 1);
  const AppSettingsData& s = AppSettings();
  EXPECT_EQ(s.AppFlags(), 0x067DFDB7u);
  EXPECT_EQ(s.application[4], 1);  // File Open filter
  EXPECT_EQ(s.MidiInputDevice(), 1u);
  EXPECT_EQ(s.EnfDocOptions(), 0x0013);
  EXPECT_EQ(s.enfDocument[0], 15);
  EXPECT_EQ(s.enfDocument[109], 64);
  EXPECT_EQ(s.enfView[0] | s.enfView[1] << 8, 0x82F0 & ~0x2000);
  EXPECT_EQ(s.enfView[173], 0);
  EXPECT_EQ(s.vdk[0], 0xFF);
  // An empty folder setting with no recent file takes the program folder.
  EXPECT_EQ(s.dirSaveEMF, s.programFolder);
  EXPECT_FALSE(s.dirSaveEMF.empty());
  EXPECT_NE(s.dirSaveEMF.back(), '/');
}

// The view's colour word at byte 64 colours the " Lyric" style of every
// text-style table built after start-up: blue from the built-in block.
TEST_F(SettingsTest, TheViewColourWordColoursTheLyricStyle) {
  ASSERT_EQ(AppLoadSettings(), 1);
  StartupServices services;
  const auto lyricColour = [] {
    qv::CTextStyleTable table;
    return qv::Get32(table[1].data(), qv::text_style::kColour);
  };
  services.CreateTextStyles();
  EXPECT_EQ(lyricColour(), 0x00FF0000u);
  qv::Set32(AppSettings().enfView.data(), 64, 0x000000FFu);
  services.CreateTextStyles();
  EXPECT_EQ(lyricColour(), 0x000000FFu);
  qv::Set32(AppSettings().enfView.data(), 64, 0x00FF0000u);
  services.CreateTextStyles();
}

// The panes' paper is white and pale yellow from the start; a block stored
// when voice colours stood there gets them too, a chosen colour stays.
TEST_F(SettingsTest, ThePanesColoursStartAsPaperAndOldBlocksAreMended) {
  const auto pane = [](std::size_t offset) { return qv::Get32(AppSettings().enfView.data(), offset); };
  ASSERT_EQ(AppLoadSettings(), 1);
  EXPECT_EQ(pane(4), 0xC0FFFFu);
  EXPECT_EQ(pane(8), 0xFFFFFFu);
  EXPECT_EQ(pane(40), 0xFFFFFFu);
  for (const std::uint32_t score : {0x0000C0u, 0x123456u}) {
    std::vector<std::uint8_t> old(AppSettings().enfView.begin(), AppSettings().enfView.end());
    const std::uint32_t stored[] = {0x000000, score, 0x008000, 0xC00000};
    for (std::size_t i = 0; i < 4; ++i) qv::Set32(old.data(), 4 + 4 * i, stored[i]);
    qv::Set32(old.data(), 40, 0x808080);
    AppWriteSettingBinary(kSetENFView, old.data(), old.size());
    ASSERT_EQ(AppLoadSettings(), 1);
    const bool mended = score == 0x0000C0u;
    EXPECT_EQ(pane(8), mended ? 0xFFFFFFu : score);
    EXPECT_EQ(pane(12), mended ? 0u : 0x008000u);
    EXPECT_EQ(pane(40), mended ? 0xFFFFFFu : 0x808080u);
  }
}

TEST_F(SettingsTest, StoredBlocksOverwriteOnlyWhatTheyHold) {
  std::vector<std::uint8_t> shortView(173, 0x11), longView(200, 0x22);
  AppWriteSettingBinary(kSetENFView, shortView.data(), shortView.size());
  AppLoadSettings();
  EXPECT_EQ(AppSettings().enfView[172], 0x11);
  EXPECT_EQ(AppSettings().enfView[173], 0);
  AppWriteSettingBinary(kSetENFView, longView.data(), longView.size());
  AppLoadSettings();
  EXPECT_EQ(AppSettings().enfView[175], 0x22);
  // Bit 0x20 of the second byte never survives a restart.
  EXPECT_EQ(AppSettings().enfView[1], 0x22 & ~0x20);

  std::vector<std::uint8_t> scanner(10, 0x33);
  AppWriteSettingBinary(kSetScanner, scanner.data(), scanner.size());
  AppLoadSettings();
  EXPECT_EQ(static_cast<std::int16_t>(AppSettings().scanner[4] | AppSettings().scanner[5] << 8), -10);
  EXPECT_EQ(AppSettings().scanner[8], 0x33);
}

TEST_F(SettingsTest, IntegerDefaultsParseFromTheRight) {
  const std::pair<const char*, int> cases[] = {{"65796", 65796}, {"-5", -5}, {"0", 0}, {"", 0}, {"1-2", -2}};
  for (auto [text, value] : cases) EXPECT_EQ(AppParseIntDefault(text), value) << text;
  EXPECT_EQ(AppGetSettingInt(296), 65796);
  EXPECT_EQ(AppGetSettingInt(kSetOpenAtStartup), 1);
}

TEST_F(SettingsTest, AutoSavePathTakesTheTempFolderLiterally) {
  EXPECT_EQ(AppExpandTempFolderValue("%sAutoSave.ENF", "/t/"), "/t/AutoSave.ENF");
  // Stored text is never a format: other percent signs stay as they are.
  EXPECT_EQ(AppExpandTempFolderValue("%n%s%s", "/t/"), "%n%s%s");
  EXPECT_EQ(AppExpandTempFolderValue("%s%n%d", "/t/"), "/t/%n%d");
  AppLoadSettings();
  EXPECT_TRUE(AppSettings().autoSaveFile.ends_with("/AutoSave.ENF"));
  EXPECT_EQ(AppSettings().autoSaveFile.find('%'), std::string::npos);
}

TEST_F(SettingsTest, VersionRuleDeletesForeignProfiles) {
  struct Case {
    int stored;
    bool shiftCtrl;
    bool kept;
  } cases[] = {{0, false, true}, {93, false, true}, {7, false, false}, {94, false, false}, {93, true, false}};
  for (const Case& c : cases) {
    AppWriteSettingInt(kSetINIVersion, c.stored);
    AppWriteSettingString(kSetDirSaveEMF, "/music");
    EXPECT_EQ(AppDiscardForeignSettings(c.shiftCtrl), c.kept ? 1 : 0) << c.stored;
    EXPECT_EQ(AppGetSettingString(kSetDirSaveEMF), c.kept ? "/music" : "") << c.stored;
  }
}

TEST_F(SettingsTest, SavingWritesTheVersionAndAddsTheRunningTime) {
  AppLoadSettings();
  AppSettings().SetTotalSeconds(100);
  ASSERT_EQ(AppSaveSettings(61999), 1);
  EXPECT_EQ(AppGetSettingInt(kSetINIVersion), 93);
  AppSettings() = AppSettingsData{};
  AppLoadSettings();
  EXPECT_EQ(AppSettings().TotalSeconds(), 161u);
}

TEST_F(SettingsTest, RectanglesRoundTripAsFourShorts) {
  ASSERT_EQ(AppWriteSettingRect(kSetWindowRect, CRect(-20, 10, 800, 600)), 1);
  CRect r;
  ASSERT_EQ(AppGetSettingRect(kSetWindowRect, &r), 1);
  EXPECT_EQ(r, CRect(-20, 10, 800, 600));
  EXPECT_EQ(qv::AppProfile().GetBinary("Settings", "WindowRect")->size(), 8u);
}

// A hand-edited profile: an empty value or one of another type stands for
// nothing stored. The blocks keep their defaults and no rectangle is made up.
TEST_F(SettingsTest, EmptyOrForeignValuesStandForNothingStored) {
  const std::string lines[] = {"VDK=\nWindowRect=\n", "VDK=@Rect(1 2 3 4)\nWindowRect=@Rect(10 20 300 400)\n"};
  for (const std::string& line : lines) {
    SCOPED_TRACE(line);
    const std::filesystem::path ini = qv::test::MakeTempDir("profile") / "p.ini";
    std::ofstream(ini) << "[Settings]\n" << line;
    qv::SetAppProfilePath(ini);
    AppSettings() = AppSettingsData{};
    ASSERT_EQ(AppLoadSettings(), 1);
    EXPECT_EQ(AppSettings().vdk[0], 0xFF);
    CRect r(1, 2, 3, 4);
    EXPECT_EQ(AppGetSettingRect(kSetWindowRect, &r), 0);
    EXPECT_EQ(r, CRect(1, 2, 3, 4));
  }
}

// The graphical controllers' display byte and band heights, set as the
// view commands set them, come back after a restart.
TEST_F(SettingsTest, TheControllerDisplayByteAndHeightsSurviveARestart) {
  namespace sd = qv::scoredoc;
  ASSERT_EQ(AppLoadSettings(), 1);
  sd::SetViewSettingsBlock(AppSettings().enfView);
  sd::SetControllerDisplayByte(qv::kControllerKindVelocity | qv::kControllerModeFilled);
  sd::SetControllerHeight(2);
  sd::SetControllerDisplayByte(qv::kControllerKindTempo | qv::kControllerModeLine);
  sd::SetControllerHeight(5);
  ASSERT_EQ(AppSaveSettings(0), 1);
  AppSettings() = AppSettingsData{};
  ASSERT_EQ(AppLoadSettings(), 1);
  sd::SetViewSettingsBlock(AppSettings().enfView);
  EXPECT_EQ(sd::ControllerDisplayByte(), qv::kControllerKindTempo | qv::kControllerModeLine);
  EXPECT_EQ(sd::ControllerHeight(), 5);
  sd::SetControllerDisplayByte(qv::kControllerKindVelocity | qv::kControllerModeBackground);
  EXPECT_EQ(sd::ControllerHeight(), 2);
  sd::SetViewSettingsBlock({});
}

// The MIDI document keeps the folder of the file it last opened or saved,
// and the karaoke view its "Show dashes and underlines"; both are the next
// run's, whatever the program held when it started.
TEST_F(SettingsTest, TheLastMidiFolderAndTheKaraokeDashesSurviveARestart) {
  using qv::midviews::CKaraokeView;
  for (const bool dashes : {true, false}) {
    AppSettings() = AppSettingsData{};
    ASSERT_EQ(AppLoadSettings(), 1);
    const std::string folder = dashes ? "/songs/with dashes" : "/songs/plain";
    // What the MIDI document writes as it opens a file.
    qv::AppProfile().WriteString("Settings", "DirSaveMIDI", folder);
    CKaraokeView::ShowDashes() = dashes;
    EXPECT_EQ(AppMidiFolder(), folder) << "File Open starts there in this run too";
    ASSERT_EQ(AppSaveSettings(0), 1);
    AppSettings() = AppSettingsData{};
    CKaraokeView::ShowDashes() = !dashes;
    ASSERT_EQ(AppLoadSettings(), 1);
    EXPECT_EQ(AppSettings().dirSaveMIDI, folder);
    EXPECT_EQ(CKaraokeView::ShowDashes(), dashes);
    EXPECT_EQ(AppSettings().midiView[1], dashes ? 1 : 0);
  }
}

// The controller picked last in a controller pane is where the next run's
// panes start.
TEST_F(SettingsTest, TheControllerPickedLastSurvivesARestart) {
  using qv::midviews::CGrCtView;
  const int before = CGrCtView::RememberedIndex();
  for (const int picked : {5, 0}) {
    AppSettings() = AppSettingsData{};
    ASSERT_EQ(AppLoadSettings(), 1);
    CGrCtView::RememberedIndex() = picked;
    ASSERT_EQ(AppSaveSettings(0), 1);
    AppSettings() = AppSettingsData{};
    CGrCtView::RememberedIndex() = 3;
    ASSERT_EQ(AppLoadSettings(), 1);
    EXPECT_EQ(CGrCtView::RememberedIndex(), picked);
  }
  CGrCtView::RememberedIndex() = before;
}

// The Drum Kit Definition dialog stores the kit as it is defined; leaving
// the program keeps that kit, not the one the run started with.
TEST_F(SettingsTest, TheDrumKitDefinedDuringARunSurvivesTheExit) {
  using qv::midviews::CVirtualDrumKit;
  ASSERT_EQ(AppLoadSettings(), 1);
  CVirtualDrumKit started;
  started.LoadFromSettings();
  CVirtualDrumKit defined = started;
  defined.table.clear();
  defined.table[qv::midviews::VdkKeyCode('Q', true, false)] = 49;
  defined.SaveToSettings();
  ASSERT_EQ(AppSaveSettings(0), 1);
  AppSettings() = AppSettingsData{};
  ASSERT_EQ(AppLoadSettings(), 1);
  CVirtualDrumKit next;
  next.LoadFromSettings();
  EXPECT_EQ(next.table, defined.table);
}

}  // namespace
