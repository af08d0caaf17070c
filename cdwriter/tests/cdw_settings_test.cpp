/*
 * Carries settings through a profile file in a temporary folder, from one object to another, and
 * then resets them in that file.
 */
#include "cdwriter/cdw_settings.h"

#include <gtest/gtest.h>

#include "platform/core/profile.h"
#include "platform/core/shared_library.h"
#include "tests/support/test_env.h"

namespace qv::cdw {
namespace {

TEST(CdwSettings, DefaultsAndResetKeepTheQuestion) {
  const auto dir = qv::test::MakeTempDir("cdw_settings");
  CdwSettings::SetProfilePath(dir / "DORN.ini");
  CdwSettings s;
  s.Load();  // no profile yet
  EXPECT_EQ(s.drive, 0);
  EXPECT_EQ(s.directory, ProgramFolder().string());
  EXPECT_EQ(s.showDriveNotSupportedError + s.showNoRendererError + s.showM2WDisabled + s.showQuestionEnfToWav, 4);

  s.drive = 3;
  s.directory = "/music";
  s.showM2WDisabled = 0;
  s.showNoRendererError = 0;
  s.showQuestionEnfToWav = 0;
  s.Save();
  CdwSettings back;
  back.Load();
  EXPECT_EQ(back.drive, 3);
  EXPECT_EQ(back.directory, "/music");
  EXPECT_EQ(back.showM2WDisabled, 0);

  // The reset works on the profile, not on an object, so back shows it only after another Load.
  CdwDefaultSettings();
  back.Load();
  EXPECT_EQ(back.drive, 0);
  EXPECT_EQ(back.directory, ProgramFolder().string());
  EXPECT_EQ(back.showM2WDisabled, 1);
  EXPECT_EQ(back.showNoRendererError, 1);
  EXPECT_EQ(back.showQuestionEnfToWav, 0);  // not reset
  // Every key is written, the question's as it was.
  Profile p(dir / "DORN.ini");
  EXPECT_EQ(p.Keys("Settings").size(), 6u);
  // The path is shared by the whole class, so clearing it keeps later tests off this folder.
  CdwSettings::SetProfilePath({});
}

}  // namespace
}  // namespace qv::cdw
