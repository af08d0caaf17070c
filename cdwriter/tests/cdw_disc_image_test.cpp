#include "cdwriter/cdw_disc_image.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "cdwriter/cdw_libburn.h"
#include "cdwriter/tests/wave_fixture.h"
#include "platform/core/byte_order.h"
#include "platform/core/file.h"
#include "platform/core/temp_files.h"
#include "tests/support/test_env.h"

namespace qv::cdw {
namespace {

namespace fs = std::filesystem;

class CdwDiscImageTest : public ::testing::Test {
 protected:
  void SetUp() override { m_dir = qv::test::MakeTempDir("cdw_image"); }

  const TrackItem& Track(const char* name, std::uint32_t rate, std::uint16_t channels, std::uint16_t bits,
                         std::uint32_t frames) {
    auto item = std::make_unique<TrackItem>();
    item->path = (m_dir / name).string();
    test::WriteWave(item->path, rate, channels, bits, frames);
    EXPECT_TRUE(item->ReadAll(nullptr)) << name;
    m_items.push_back(std::move(item));
    return *m_items.back();
  }
  std::vector<const TrackItem*> All() const {
    std::vector<const TrackItem*> out;
    for (const auto& i : m_items) out.push_back(i.get());
    return out;
  }

  fs::path m_dir;
  std::vector<std::unique_ptr<TrackItem>> m_items;
};

TEST(CdwDiscLayout, SectorsAndCueSheet) {
  TrackItem t;
  t.formatOk = true;
  t.frequency = 44100;
  t.samples = 44100 * 10;  // ten seconds: 750 sectors exactly
  EXPECT_EQ(CdwTrackSectors(t), 750u);
  t.samples += 1;  // one frame more starts another sector
  EXPECT_EQ(CdwTrackSectors(t), 751u);
  t.frequency = 22050;
  t.samples = 22050 * 10;  // the same time at half the rate
  EXPECT_EQ(CdwTrackSectors(t), 750u);
  t.samples = 100;  // short tracks take the shortest a CD allows
  EXPECT_EQ(CdwTrackSectors(t), kCdMinTrackSectors);
  EXPECT_EQ(CdwMsf(0), "00:00:00");
  EXPECT_EQ(CdwMsf(75 * 61 + 74), "01:01:74");
  EXPECT_EQ(CdwCueSheet("d.bin", {300, 4500}),
            "FILE \"d.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n"
            "  TRACK 02 AUDIO\n    INDEX 01 00:04:00\n");
}

TEST_F(CdwDiscImageTest, WritesBigEndianCdAudioPaddedToSectors) {
  const TrackItem& a = Track("a.wav", 44100, 2, 16, 44100 * 5);
  const TrackItem& b = Track("b.wav", 22050, 1, 16, 22050 * 5);  // upsampled and doubled
  const TrackItem& c = Track("c.wav", 44100, 1, 8, 44100 * 5 + 7);
  DiscImageBurner burner(m_dir / "disc.bin");
  std::vector<int> percents;
  BurnProgress progress{[&](const std::string&, int p) {
    percents.push_back(p);
    return true;
  }};
  const BurnResult r = burner.Burn(All(), progress);
  ASSERT_TRUE(r.ok) << r.error;
  const std::uint64_t sa = CdwTrackSectors(a), sb = CdwTrackSectors(b), sc = CdwTrackSectors(c);
  EXPECT_EQ(sa, 375u);
  EXPECT_EQ(sc, 376u);
  const auto bin = ReadWholeFile(burner.ImagePath());
  ASSERT_EQ(bin.size(), (sa + sb + sc) * kCdSectorBytes);
  // Track a frame 300: left 300, right 1300, most significant byte first.
  EXPECT_EQ(GetU16BE(&bin[300 * 4]), 300);
  EXPECT_EQ(GetU16BE(&bin[300 * 4 + 2]), 1300);
  // Track b at 44.1 kHz: frame 2k is source frame k on both sides, frame 2k+1
  // lies half way to the next.
  const std::size_t bStart = sa * kCdSectorBytes;
  EXPECT_EQ(GetU16BE(&bin[bStart + 200 * 4]), 100);
  EXPECT_EQ(GetU16BE(&bin[bStart + 200 * 4 + 2]), 100);
  EXPECT_EQ(GetU16BE(&bin[bStart + 201 * 4]), 100);  // 100.5 rounds towards the first
  // Track c's 8-bit ramp widened: sample 130 is (130 - 128) * 256.
  const std::size_t cStart = (sa + sb) * kCdSectorBytes;
  EXPECT_EQ(GetU16BE(&bin[cStart + 130 * 4]), 512);
  // The padding after the sound is silence.
  EXPECT_EQ(bin[bin.size() - 1], 0);
  EXPECT_EQ(ReadWholeFile(burner.CuePath()).size(), CdwCueSheet("disc.bin", {sa, sb, sc}).size());
  ASSERT_FALSE(percents.empty());
  EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end()));
  EXPECT_EQ(percents.back(), 100);
}

TEST_F(CdwDiscImageTest, StoppedOrFailedBurnLeavesTheEarlierImage) {
  Track("a.wav", 44100, 2, 16, 44100 * 8);
  const fs::path image = m_dir / "disc.bin";
  WriteWholeFileAtomic(image, "old", 3);
  DiscImageBurner burner(image);
  int calls = 0;
  const BurnResult r = burner.Burn(All(), BurnProgress{[&](const std::string&, int) { return ++calls < 3; }});
  EXPECT_FALSE(r.ok);
  EXPECT_TRUE(r.cancelled);
  EXPECT_EQ(ReadWholeFile(image), (std::vector<std::uint8_t>{'o', 'l', 'd'}));
  EXPECT_FALSE(fs::exists(burner.CuePath()));
  // Nothing stray beside it.
  int files = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(m_dir)) ++files;
  EXPECT_EQ(files, 2);

  // A track whose file went away, and an empty list, fail with a reason.
  fs::remove(m_items[0]->path);
  const BurnResult gone = burner.Burn(All(), {});
  EXPECT_FALSE(gone.ok);
  EXPECT_FALSE(gone.error.empty());
  const BurnResult none = burner.Burn({}, {});
  EXPECT_FALSE(none.ok);
  EXPECT_EQ(ReadWholeFile(image), (std::vector<std::uint8_t>{'o', 'l', 'd'}));
  DiscImageBurner nowhere(m_dir / "missing" / "disc.bin");
  Track("b.wav", 44100, 2, 16, 4410);
  EXPECT_FALSE(nowhere.Burn({m_items[1].get()}, {}).ok);
}

// An image tool reads back three tracks of the lengths and order written:
// 4 s, 7.2 s and 5 s at half the rate.
TEST_F(CdwDiscImageTest, ImageToolReadsTheTracksBack) {
#ifndef QV_CDRDAO
  GTEST_SKIP() << "cdrdao is not installed; the image is not checked by it";
#else
  Track("1.wav", 44100, 2, 16, 44100 * 4);
  Track("2.wav", 44100, 2, 16, 44100 * 7 + 441 * 20);  // 7.2 s
  Track("3.wav", 22050, 1, 16, 22050 * 5);
  DiscImageBurner burner(m_dir / "disc.bin");
  ASSERT_TRUE(burner.Burn(All(), {}).ok);
  // The cue sheet names the image beside it, which the tool looks for from
  // its working folder.
  auto run = [&](const char* command) {
    const std::string cmd = "cd '" + m_dir.string() + "' && " + QV_CDRDAO + " " + command + " '" +
                            burner.CuePath().filename().string() + "' 2>&1";
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(cmd.c_str(), "r"), pclose);
    std::string out;
    char buf[512];
    while (pipe && std::fgets(buf, sizeof buf, pipe.get())) out += buf;
    const int status = pipe ? pclose(pipe.release()) : -1;
    return std::make_pair(status, out);
  };
  const auto [infoStatus, info] = run("toc-info");
  EXPECT_EQ(infoStatus, 0) << info;
  EXPECT_NE(info.find("3 tracks, length 00:16:15, 1215 blocks"), std::string::npos) << info;
  // Each track's START and END sector, in order.
  const auto [showStatus, toc] = run("show-toc");
  EXPECT_EQ(showStatus, 0) << toc;
  // "TRACK n Mode AUDIO: ... START mm:ss:ff( sector) END mm:ss:ff( sector)".
  const auto sectorAfter = [&text = toc](std::size_t from) {
    const std::size_t open = text.find('(', from);
    return open == std::string::npos ? -1L : std::strtol(text.c_str() + open + 1, nullptr, 10);
  };
  std::vector<std::array<long, 3>> tracks;
  for (std::size_t at = toc.find("TRACK "); at != std::string::npos; at = toc.find("TRACK ", at + 1)) {
    const std::size_t start = toc.find("START", at);
    const std::size_t end = start == std::string::npos ? start : toc.find("END", start);
    if (end == std::string::npos) break;
    tracks.push_back({std::strtol(toc.c_str() + at + 6, nullptr, 10), sectorAfter(start), sectorAfter(end)});
  }
  const std::vector<std::array<long, 3>> want = {{1, 0, 300}, {2, 300, 840}, {3, 840, 1215}};
  EXPECT_EQ(tracks, want) << toc;
#endif
}

// A writer that cannot be opened fails with a reason and leaves none of the
// image it laid out for it.
TEST_F(CdwDiscImageTest, UnusableWriterFailsAndCleansUp) {
  Track("a.wav", 44100, 2, 16, 44100);
  const auto before = ListTempFiles("KVCD");
  LibburnBurner burner({"/nonexistent/sr9", "none"}, {});
  const BurnResult r = burner.Burn(All(), {});
  EXPECT_FALSE(r.ok);
  EXPECT_FALSE(r.error.empty());
  EXPECT_EQ(ListTempFiles("KVCD"), before);
}

TEST(CdwBurnMethods, LimitTheSpeedAndSetProtectionAndWriteMode) {
  ASSERT_EQ(CdwBurnMethods().size(), 12u);
  for (std::size_t i = 0; i < CdwBurnMethods().size(); ++i) EXPECT_EQ(CdwBurnMethods()[i].id, int(i));
  struct Case {
    int method, speed;
    bool proof;
    int wantSpeed;
    bool wantProof;
    CdwWriteMode mode;
  };
  const Case cases[] = {
      {0, 0, true, 0, true, CdwWriteMode::Auto},          // Auto keeps the choices
      {1, 0, true, 4, false, CdwWriteMode::TrackAtOnce},  // the fastest counts as above the limit
      {1, 2, true, 2, false, CdwWriteMode::TrackAtOnce},  // below the limit stays
      {4, 24, false, 16, false, CdwWriteMode::DiscAtOnce},
      {5, 24, false, 16, true, CdwWriteMode::DiscAtOnce},  // burn proof forced on
      {9, 40, false, 40, true, CdwWriteMode::DiscAtOnce},  // no limit
      {11, 8, true, 8, true, CdwWriteMode::TrackAtOnce},
      {42, 8, false, 8, false, CdwWriteMode::Auto},  // unknown: Auto
  };
  for (const Case& c : cases) {
    CdwBurnOptions o;
    o.speed = c.speed;
    o.burnProof = c.proof;
    const CdwBurnOptions r = CdwApplyBurnMethod(c.method, o);
    EXPECT_EQ(r.speed, c.wantSpeed) << c.method;
    EXPECT_EQ(r.burnProof, c.wantProof) << c.method;
    EXPECT_EQ(r.mode, c.mode) << c.method;
  }
}

// Without a writer every drive operation fails with a message naming the
// drive, and nothing is left grabbed.
TEST(CdwDriveOperations, AMissingDriveSaysSo) {
  const CdwDrive missing{"/nonexistent/sr9", "Nowhere"};
  const CdwDiscInfo disc = CdwReadDisc(missing);
  EXPECT_FALSE(disc.ok);
  EXPECT_NE(disc.error.find("/nonexistent/sr9"), std::string::npos) << disc.error;
  EXPECT_NE(CdwEject(missing).find("could not be opened"), std::string::npos);
  int reports = 0;
  const std::string erased = CdwErase(missing, true, BurnProgress{[&](const std::string&, int) {
                                        ++reports;
                                        return true;
                                      }});
  EXPECT_NE(erased.find("could not be opened"), std::string::npos) << erased;
  EXPECT_EQ(reports, 0);
  EXPECT_TRUE(CdwWriteSpeeds(missing).empty());
  EXPECT_EQ(CdwEject({"", "none"}), "No CD writer is selected.");
  // A burn to it fails the same way, after laying out nothing lasting.
  LibburnBurner burner(missing, {});
  const BurnResult r = burner.Burn({}, {});
  EXPECT_FALSE(r.ok);
  EXPECT_FALSE(r.error.empty());
}

// Fills a stretch of stack below the caller, waits, and says whether
// anything wrote into it meanwhile.
[[gnu::noinline]] bool StackLeftAlone(std::chrono::milliseconds wait) {
  constexpr std::size_t kBytes = 64 * 1024;
  constexpr unsigned char kFill = 0xA5;
  volatile unsigned char guard[kBytes];
  for (volatile unsigned char& b : guard) b = kFill;
  std::this_thread::sleep_for(wait);
  for (const volatile unsigned char& b : guard)
    if (b != kFill) return false;
  return true;
}

// A scan is over when it returns: nothing it started writes its findings
// later into stack the caller has since reused.
TEST(CdwDriveOperations, ScanIsOverWhenItReturns) {
  constexpr auto kLongerThanAScan = std::chrono::milliseconds(300);
  constexpr int kRounds = 3;
  for (int round = 0; round < kRounds; ++round) {
    const std::vector<CdwDrive> drives = CdwScanDrives();
    EXPECT_TRUE(StackLeftAlone(kLongerThanAScan)) << "round " << round;
    // The same writers on every scan.
    EXPECT_EQ(CdwScanDrives().size(), drives.size()) << "round " << round;
  }
}

}  // namespace
// A drive is the most capable kind it writes, else the kind it reads.
TEST(CdwDrives, AKindIsTheMostCapableTheDriveReports) {
  struct Case {
    CdwDriveCaps caps;
    CdwDriveKind kind;
  } cases[] = {
      {{}, CdwDriveKind::CdDevice},
      {{true, false, false, false, false, false}, CdwDriveKind::CdRom},
      {{true, true, false, false, false, false}, CdwDriveKind::DvdRom},
      {{true, false, true, false, false, false}, CdwDriveKind::CdR},
      {{true, false, true, true, false, false}, CdwDriveKind::CdRw},
      {{true, true, true, true, true, false}, CdwDriveKind::DvdR},
      {{true, true, true, true, true, true}, CdwDriveKind::DvdRw},
  };
  for (const Case& c : cases) EXPECT_EQ(CdwDriveKindOf(c.caps), c.kind) << static_cast<int>(c.kind);
}

}  // namespace qv::cdw
