/*
 * Tests a settings store of sections and keys kept in an ini file: values must survive reopening,
 * deleting a section must reach the sections nested in it, and the application's profile must
 * write to the path set for it. The files are written in temporary folders; the default path is
 * only compared by name.
 */
#include "platform/core/profile.h"

#include <gtest/gtest.h>

#include "tests/support/test_env.h"

namespace qv {
namespace {

TEST(Profile, ValuesSurviveReopen) {
  auto path = test::MakeTempDir() / "profile.ini";
  // Includes a zero byte, an equals sign and a newline, which would break a plain key=value line
  // if written raw.
  const std::uint8_t blob[] = {0, 1, 2, 0xff, '=', '\n'};
  {
    Profile p(path);
    p.WriteInt("Settings", "Zoom", 150);
    p.WriteString("Recent File List", "File1", "/scores/Für Elise.enf");
    p.WriteBinary("Settings", "WindowPlacement", blob, sizeof blob);
    EXPECT_TRUE(p.Sync());
  }
  // The first Profile has been synced and destroyed by now, so this one has to get the values from
  // the file.
  Profile p(path);
  EXPECT_EQ(p.GetInt("Settings", "Zoom", 0), 150);
  EXPECT_EQ(p.GetInt("Settings", "Missing", -7), -7);
  EXPECT_EQ(p.GetString("Recent File List", "File1"), "/scores/Für Elise.enf");
  EXPECT_EQ(p.GetString("Recent File List", "File9", "none"), "none");
  auto b = p.GetBinary("Settings", "WindowPlacement");
  ASSERT_TRUE(b);
  EXPECT_EQ(*b, std::vector<std::uint8_t>(blob, blob + sizeof blob));
  EXPECT_FALSE(p.GetBinary("Settings", "Nothing"));
}

TEST(Profile, DeleteSectionTakesSubtree) {
  Profile p(test::MakeTempDir() / "profile.ini");
  p.WriteInt("Devices", "Count", 2);
  // A backslash separates the levels of a section name, so this section and the next lie under
  // Devices.
  p.WriteInt("Devices\\Out", "Port", 1);
  p.WriteInt("Devices\\Out\\Deep", "X", 1);
  p.WriteInt("Other", "Y", 3);
  p.DeleteSection("Devices");
  EXPECT_FALSE(p.Contains("Devices", "Count"));
  EXPECT_FALSE(p.Contains("Devices\\Out", "Port"));
  EXPECT_FALSE(p.Contains("Devices\\Out\\Deep", "X"));
  EXPECT_EQ(p.GetInt("Other", "Y", 0), 3);
  p.WriteInt("Other", "Z", 4);
  EXPECT_EQ(p.Keys("Other"), (std::vector<std::string>{"Y", "Z"}));
}

TEST(Profile, AppProfileFollowsConfiguredPath) {
  auto path = test::MakeTempDir() / "app.ini";
  SetAppProfilePath(path);
  AppProfile().WriteInt("S", "K", 5);
  EXPECT_TRUE(AppProfile().Sync());
  EXPECT_TRUE(std::filesystem::exists(path));
  EXPECT_EQ(Profile::DefaultPath().filename(), "Quavertone 3.4 Mirelle.ini");
}

}  // namespace
}  // namespace qv
