/*
 * Checks how a music font is selected and undone on a recording device context, how a point size
 * and a face name with style words become a LogFont, and how the highest font version is picked
 * from a list of folders. The chosen music face outlives the call that picks it, so the tests
 * share it.
 */
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/gdi/music_font_selector.h"
#include "platform/gdi/recording_dc.h"
#include "tests/support/test_env.h"

namespace qv {
namespace {

TEST(MusicFontSelector, SelectsTheKindAndRestoresEverything) {
  gdi::RecordingDC dc;
  dc.SetTextColor(0x123456);
  // Drops the call logged by the setup colour, so the list compared below starts with the
  // selector's own first call.
  dc.ClearCalls();
  {
    MusicFontSelector sel(dc, 0, 10, 0xFF00FF, gdi::TRANSPARENT);
    // 10 * 4 * 116 / 10 = 464 tenths of a point: 61.9 pixels at 96 dpi.
    EXPECT_EQ(dc.CurrentFont().faceName, "Glyphon05");
    EXPECT_EQ(dc.CurrentFont().height, -62);
    EXPECT_EQ(dc.GetTextAlign(), gdi::TA_BASELINE);
    EXPECT_EQ(dc.GetTextColor(), 0xFF00FFu);
  }
  EXPECT_EQ(dc.GetTextColor(), 0x123456u);
  EXPECT_EQ(dc.CurrentFont().faceName, "Arial");
  // The last four calls undo the first four in reverse order, each with the value that was in
  // force before.
  std::vector<std::string> expected = {"SelectFont(\"Glyphon05\",-62,0,400,0)",
                                       "SetBkMode(1)",
                                       "SetTextAlign(24)",
                                       "SetTextColor(FF00FF)",
                                       "SetTextColor(123456)",
                                       "SetTextAlign(0)",
                                       "SetBkMode(2)",
                                       "SelectFont(\"Arial\",0,0,400,0)"};
  EXPECT_EQ(dc.Calls(), expected);

  MusicFontSelector none(dc);
  EXPECT_EQ(none.Select(8, 10, 0, gdi::TRANSPARENT), 0);
}

TEST(MusicFontSelector, FaceSuffixesBecomeWeightAndItalic) {
  gdi::LogFont lf = AppCreatePointFontByName(120, "Times New Roman Bold Italic", nullptr);
  EXPECT_EQ(lf.faceName, "Times New Roman");
  EXPECT_EQ(lf.weight, 700);
  EXPECT_TRUE(lf.italic);
  // 120 tenths of a point are 12 points, and 12 * 96 / 72 = 16 pixels.
  EXPECT_EQ(lf.height, -16);
  EXPECT_EQ(AppCreatePointFontByName(100, std::string(40, 'x'), nullptr).faceName.size(), 32u);
  EXPECT_EQ(MusicFontSelector::FaceOf(2), "Arial");
  EXPECT_EQ(MusicFontSelector::FaceOf(6), "Arial Bold");
}

TEST(MusicFontCheck, PicksTheHighestVersionFound) {
  auto dir = test::MakeTempDir("fonts");
  auto other = test::MakeTempDir("userfonts");
  std::filesystem::copy_file(QV_MUSIC_FONT_FILE, other / "Glyphon03.ttf");
  MusicFontCheck check = AppSelectMusicFontVersion({dir, other});
  EXPECT_EQ(check.result, 0);  // message 105 is due
  EXPECT_EQ(check.version, 3);
  EXPECT_EQ(check.face, "Glyphon03");
  EXPECT_EQ(AppMusicFontFace(), "Glyphon03");

  // Both copies have the same contents, so only the file name tells version 5 from version 3.
  std::filesystem::copy_file(QV_MUSIC_FONT_FILE, dir / "Glyphon05.ttf");
  check = AppSelectMusicFontVersion({dir, other});
  EXPECT_EQ(check.result, 1);
  EXPECT_EQ(check.file, dir / "Glyphon05.ttf");
  EXPECT_EQ(AppMusicFontFace(), "Glyphon05");

  check = AppSelectMusicFontVersion({test::MakeTempDir("empty")});
  EXPECT_EQ(check.result, 0);
  EXPECT_EQ(check.version, 0);
  EXPECT_EQ(check.face, "Glyphon01");
  // The first test expects Glyphon05, so the shared face is set again for tests that run later.
  AppSetMusicFontFace("Glyphon05");
}

}  // namespace
}  // namespace qv
