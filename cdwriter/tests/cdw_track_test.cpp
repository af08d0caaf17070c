/*
 * Checks path splitting, file kinds and display texts as plain functions, then reads generated
 * WAVE files through TrackItem. A TrackItem gets its path first; ReadFileStatus then looks at the
 * file and ReadAudioFormat at its sound, while ReadAll does the whole read, tags included. The
 * fields filled this way feed the Format methods and CdwTrackPropertyPages, whose pages depend on
 * how far the reading got.
 */
#include "cdwriter/cdw_track.h"

#include <gtest/gtest.h>

#include "cdwriter/tests/wave_fixture.h"
#include "platform/core/file.h"
#include "tests/support/test_env.h"

namespace qv::cdw {
namespace {

TEST(CdwSplitPath, CutsFolderNameAndExtension) {
  struct Case {
    const char* path;
    const char* folder;
    const char* name;
    const char* ext;
  };
  const Case cases[] = {
      {"/music/song.mid", "/music", "song", "mid"},
      {"/music/a.b/song", "/music/a.b", "song", ""},  // a dot in the folder is no extension
      {"song.enf", "", "song", "enf"},
      {".hidden", "", ".hidden", ""},
      {"/top.wav", "", "top", "wav"},  // a separator at the start leaves no folder
      {"C:\\x\\b.wav", "C:\\x", "b", "wav"},
  };
  for (const Case& c : cases) {
    const SplitPathResult r = CdwSplitPath(c.path);
    EXPECT_EQ(r.folder, c.folder) << c.path;
    EXPECT_EQ(r.name, c.name) << c.path;
    EXPECT_EQ(r.extension, c.ext) << c.path;
  }
}

TEST(CdwFileKinds, ByExtensionWithoutCase) {
  EXPECT_EQ(CdwFileKind("/a/x.MiD"), FileKind::Midi);
  EXPECT_EQ(CdwFileKind("/a/x.rmi"), FileKind::Midi);
  EXPECT_EQ(CdwFileKind("/a/x.Enf"), FileKind::Score);
  EXPECT_EQ(CdwFileKind("/a/x.wav"), FileKind::Audio);
  // The dot belongs to the folder, so the name has no extension and the kind falls to Audio.
  EXPECT_EQ(CdwFileKind("/a.mid/x"), FileKind::Audio);
  for (const char* p : {"a.wav", "b.mp2", "c.MPG", "d.enf", "e.midi", "f.wma", "g.avi"})
    EXPECT_TRUE(CdwIsListedExtension(p)) << p;
  for (const char* p : {"a.txt", "b", "c.m", "/x.mp/y"}) EXPECT_FALSE(CdwIsListedExtension(p)) << p;
}

TEST(CdwTexts, SizeDurationAndFrequency) {
  // Sizes are cut, not rounded: 1536 / 1024 is 1.5 and shows as 1.
  EXPECT_EQ(CdwFormatSize(1536), "1 KB   [1536 B]");
  EXPECT_EQ(CdwFormatSize(5000000000ull), "4882812 KB   [5000000000 B]");  // beyond 32 bits
  // 61999 ms holds 61 whole seconds, thus 1:01; minutes run on past 59 instead of turning into
  // hours.
  EXPECT_EQ(CdwFormatDuration(61999), "1:01");
  EXPECT_EQ(CdwFormatDuration(0), "0:00");
  EXPECT_EQ(CdwFormatDuration(3600000), "60:00");
  EXPECT_EQ(CdwFormatFrequency(22050), "22 kHz");
  EXPECT_EQ(CdwFormatFrequency(44100), "44 kHz");
  // This rate gives an empty text, not a rounded 23 kHz.
  EXPECT_EQ(CdwFormatFrequency(23000), "");
}

class CdwTrackItemTest : public ::testing::Test {
 protected:
  void SetUp() override { m_dir = qv::test::MakeTempDir("cdw_track"); }
  std::filesystem::path m_dir;
};

TEST_F(CdwTrackItemTest, ReadsPcmWaveFormat) {
  const auto path = m_dir / "t.wav";
  // 33075 frames at 22050 per second last 1500 ms, and 22050 * 16 bits * 1 channel is 352800 bits
  // per second, shown as 352 kbit.
  test::WriteWave(path, 22050, 1, 16, 22050 * 3 / 2);
  TrackItem t;
  t.path = path.string();
  std::string why;
  ASSERT_TRUE(t.ReadAll(&why)) << why;
  EXPECT_EQ(t.channels, 1);
  EXPECT_EQ(t.frequency, 22050);
  EXPECT_EQ(t.durationMs, 1500);
  EXPECT_EQ(t.samples, 33075);
  EXPECT_EQ(t.FormatDuration(), "0:01");
  EXPECT_EQ(t.FormatChannels(), "Mono");
  EXPECT_EQ(t.FormatBitrate(), "352 kbit");
  EXPECT_EQ(t.FileName(), "t.wav");
}

TEST_F(CdwTrackItemTest, DataLongerThanTheFileCountsOnlyWhatIsThere) {
  const auto path = m_dir / "cut.wav";
  test::WriteWave(path, 44100, 2, 16, 44100);
  // Cut the file in half without touching the declared length.
  std::vector<std::uint8_t> bytes = ReadWholeFile(path);
  // The 44 header bytes stay, followed by 88200 of the 176400 declared data bytes. At 4 bytes a
  // frame that leaves 22050 samples, counted per frame and not per channel.
  bytes.resize(44 + 44100 * 2);
  WriteWholeFileAtomic(path, bytes.data(), bytes.size());
  TrackItem t;
  t.path = path.string();
  ASSERT_TRUE(t.ReadAll(nullptr));
  EXPECT_EQ(t.samples, 22050);
  EXPECT_EQ(t.dataBytes, 44100u * 2);
}

TEST_F(CdwTrackItemTest, RefusesWhatCannotBeBurned) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
  };
  std::vector<Case> cases = {
      {"empty.wav", {}},
      {"text.wav", {'h', 'e', 'l', 'l', 'o'}},
      {"nodata.wav", {'R', 'I', 'F', 'F', 4, 0, 0, 0, 'W', 'A', 'V', 'E'}},
  };
  // A WAVE file whose data chunk is empty holds no sound.
  test::WriteWave(m_dir / "silent.wav", 44100, 2, 16, 0);
  cases.push_back({"silent.wav", ReadWholeFile(m_dir / "silent.wav")});
  // Compressed formats are not PCM.
  std::vector<std::uint8_t> adpcm = cases.back().bytes;
  // Offset 20 is the 12-byte RIFF header plus the 8-byte head of the fmt chunk, so this changes
  // the low byte of the format tag, which WriteWave sets to 1 for PCM.
  adpcm[20] = 2;
  cases.push_back({"adpcm.wav", adpcm});
  for (const Case& c : cases) {
    const auto path = m_dir / c.name;
    WriteWholeFileAtomic(path, c.bytes.data(), c.bytes.size());
    TrackItem t;
    t.path = path.string();
    std::string why;
    // Each case passes the status step, even the empty file; the refusal comes from the format
    // step and leaves the duration text empty.
    EXPECT_TRUE(t.ReadFileStatus()) << c.name;
    EXPECT_FALSE(t.ReadAudioFormat(&why)) << c.name;
    EXPECT_EQ(why, "File corrupted or format not supported") << c.name;
    EXPECT_EQ(t.FormatDuration(), "") << c.name;
  }
  TrackItem missing;
  missing.path = (m_dir / "none.wav").string();
  EXPECT_FALSE(missing.ReadAll(nullptr));
  TrackItem folder;
  folder.path = m_dir.string();
  // A folder exists but is no file to burn, so the status step already fails.
  EXPECT_FALSE(folder.ReadFileStatus());
}

TEST_F(CdwTrackItemTest, InfoTagsAreFoundBeforeOrAfterTheSamples) {
  const std::vector<std::pair<const char*, std::string>> texts = {
      {"INAM", "Evening Song"}, {"IART", "Caf\xe9 Choir"}, {"IPRD", "Songs"},  {"ICRD", "2024-05-01"},
      {"IGNR", "Choral"},       {"ICOP", "(c) us"},        {"ICMT", "a take"}, {"ISFT", "ignored"}};
  const auto tagged = test::ListChunk("INFO", texts);
  // An INFO chunk whose declared length runs past the file: what is there counts.
  auto cut = test::ListChunk("INFO", {{"INAM", "Cut"}});
  // Byte 4 is the low byte of the chunk's length: the true 16 (type 4, text head 8, "Cut" with its
  // zero 4) becomes 240.
  cut[4] = 0xF0;
  struct Case {
    const char* name;
    std::vector<std::uint8_t> list;
    bool first;
    std::uint32_t frames;
    bool tags;
    const char* title;
  };
  // The adtl list holds the same texts as the INFO one, so the list type alone decides that no
  // tags are found.
  const Case cases[] = {
      {"before.wav", tagged, true, 8000, true, "Evening Song"},
      {"after_odd.wav", tagged, false, 8001, true, "Evening Song"},  // the data chunk's pad byte is skipped
      {"other_list.wav", test::ListChunk("adtl", texts), false, 8000, false, ""},
      {"cut.wav", cut, false, 8000, true, "Cut"},
      {"none.wav", {}, false, 8000, false, ""},
  };
  for (const Case& c : cases) {
    const auto path = m_dir / c.name;
    test::WriteWaveWithList(path, c.frames, c.list, c.first);
    TrackItem t;
    t.path = path.string();
    ASSERT_TRUE(t.ReadAll(nullptr)) << c.name;
    // At one byte a frame, a single tag or pad byte taken for sound would change this count.
    EXPECT_EQ(t.samples, c.frames) << c.name << ": the tags do not count as sound";
    EXPECT_EQ(t.tagsOk, c.tags) << c.name;
    EXPECT_EQ(t.title, c.title) << c.name;
  }
  // Reads the file the loop wrote for its first case, so this part must follow the loop.
  TrackItem t;
  t.path = (m_dir / "before.wav").string();
  ASSERT_TRUE(t.ReadAll(nullptr));
  EXPECT_EQ(t.artist, "Caf\xc3\xa9 Choir") << "Windows-1252 becomes UTF-8";
  EXPECT_EQ(t.year, 2024);
  EXPECT_EQ(t.comments, "a take");
  const auto pages = CdwTrackPropertyPages(t);
  ASSERT_EQ(pages.size(), 3u);
  EXPECT_EQ(pages[2].caption, "Info");
  EXPECT_EQ(pages[2].rows[3], (std::pair<std::string, std::string>{"Year:", "2024"}));
}

TEST_F(CdwTrackItemTest, PropertyPagesFollowWhatWasRead) {
  const auto wave = m_dir / "p.wav";
  test::WriteWave(wave, 44100, 2, 16, 44100 * 2);
  const auto text = m_dir / "p.txt";
  WriteWholeFileAtomic(text, "abc", 3);
  auto pagesOf = [](const std::filesystem::path& path) {
    TrackItem t;
    t.path = path.string();
    // The format result is not looked at, so a file without sound still yields its File page.
    if (t.ReadFileStatus()) t.ReadAudioFormat(nullptr);
    return CdwTrackPropertyPages(t);
  };
  auto valueOf = [](const TrackPropertyPage& page, const std::string& label) {
    for (const auto& [l, v] : page.rows)
      if (l == label) return v;
    // A marker instead of an empty text lets a failed comparison show that the label itself was
    // absent.
    return std::string("<no row>");
  };

  EXPECT_TRUE(pagesOf(m_dir / "gone.wav").empty());

  const auto fileOnly = pagesOf(text);
  ASSERT_EQ(fileOnly.size(), 1u);
  EXPECT_EQ(fileOnly[0].caption, "File");
  EXPECT_EQ(valueOf(fileOnly[0], "Full path:"), text.string());
  EXPECT_EQ(valueOf(fileOnly[0], "Size:"), "0 KB   [3 B]");
  EXPECT_NE(valueOf(fileOnly[0], "Modified:"), "");

  const auto both = pagesOf(wave);
  ASSERT_EQ(both.size(), 2u);
  EXPECT_EQ(both[1].caption, "Wave");
  EXPECT_EQ(valueOf(both[1], "Bits per sample:"), "16");
  // 88200 frames at 44100 per second make the two seconds expected below.
  EXPECT_EQ(valueOf(both[1], "Samples:"), "88200");
  EXPECT_EQ(valueOf(both[1], "Duration:"), "0:02");
  EXPECT_EQ(valueOf(both[1], "Frequency:"), "44 kHz");
  EXPECT_EQ(valueOf(both[1], "Channels:"), "Stereo");
}

}  // namespace
}  // namespace qv::cdw
