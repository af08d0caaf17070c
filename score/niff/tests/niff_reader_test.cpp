// The files under data/ are written by data/make_niff.py.

#include "score/niff/niff_reader.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/core/file.h"

namespace qv::niff {
namespace {

std::filesystem::path Data(const std::string& name) { return std::filesystem::path(QV_TEST_DATA_DIR) / name; }

std::vector<std::uint8_t> Bytes(const std::string& name) { return ReadWholeFile(Data(name)); }

// A new reader is made for each case, so no status can depend on the file read before it.
TEST(NiffReader, StatusOfEachFixture) {
  struct Case {
    const char* file;
    int status;
  };
  const Case cases[] = {
      {"frame.nif", kNiffOk},
      {"synth.nif", kNiffOk},
      {"version_6B.nif", kNiffOk},
      {"version_6b1.nif", kNiffBadVersion},
      {"units_zero.nif", kNiffNotEnoughGraphics},
      {"no_clt.nif", kNiffBadSetup},
      {"no_parts.nif", kNiffBadSetup},
      {"one_staff_synth.nif", kNiffBadData},
  };
  for (const Case& c : cases) {
    NiffReader r;
    EXPECT_EQ(r.ReadFile(Data(c.file)), c.status) << c.file;
  }
}

TEST(NiffReader, FormSizeDecidesWhatIsRead) {
  auto bytes = Bytes("frame.nif");
  NiffReader r;
  auto longer = bytes;
  // Bytes after the declared form are ignored, so three extra ones still read as kNiffOk. The
  // pop_back below leaves the form one byte short of its declared size, which gives
  // kNiffSizeMismatch.
  longer.insert(longer.end(), {'x', 'y', 'z'});
  EXPECT_EQ(r.ReadBytes(longer), kNiffOk);
  bytes.pop_back();
  EXPECT_EQ(r.ReadBytes(bytes), kNiffSizeMismatch);
  EXPECT_EQ(r.ErrorMessage(kNiffSizeMismatch, "a.nif"), "File \"a.nif\" has size mismatch !");
  // The tag goes from RIFX to RIFF while the data is still one byte short. As kNiffNotNiff is
  // expected, the tag has to be judged before the size.
  bytes[0] = 'R';
  bytes[3] = 'F';
  EXPECT_EQ(r.ReadBytes(bytes), kNiffNotNiff);
  EXPECT_EQ(r.ReadBytes({}), kNiffNotNiff);
  // A form size of 0 ends the form before its sections.
  const std::string empty("RIFX\0\0\0\0NIFF\0a", 14);
  // The string is built with an explicit length, 4 + 4 + 4 + 2 = 14, because a plain C string
  // would end at the first zero byte of the size.
  EXPECT_EQ(r.ReadBytes({reinterpret_cast<const std::uint8_t*>(empty.data()), empty.size()}), kNiffBadSetup);
}

TEST(NiffReader, VersionMessageNamesTheFileAndVersion) {
  NiffReader r;
  ASSERT_EQ(r.ReadFile(Data("version_6b1.nif")), kNiffBadVersion);
  // Only the file name is passed in. The 6b1 comes from the reader's last read, so the message has
  // to be fetched before another file is read.
  EXPECT_EQ(r.ErrorMessage(kNiffBadVersion, "x.nif"), "File \"x.nif\" :\nNIFF version 6b1 is not supported .");
  ASSERT_EQ(r.ReadFile(Data("version_6B.nif")), kNiffOk);
  EXPECT_EQ(r.Version(), 1);
}

TEST(NiffReader, IndexesPagesSystemsStavesInFileOrder) {
  NiffReader r;
  ASSERT_EQ(r.ReadFile(Data("frame.nif")), kNiffOk);
  EXPECT_EQ(r.PageCount(), 2);
  ASSERT_EQ(r.Systems().size(), 3u);
  EXPECT_EQ(r.Pages()[0].systemCount, 2u);
  EXPECT_EQ(r.Pages()[1].systemCount, 1u);
  EXPECT_EQ(r.Systems()[1].staffCount, 2u);
  ASSERT_EQ(r.Staves().size(), 6u);
  // Staves are indexed across the whole file but numbered within their system: index 3 is the
  // fourth of six, yet staff 1 of system 1.
  EXPECT_EQ(r.Staves()[3].system, 1u);
  EXPECT_EQ(r.Staves()[3].staffNumber, 1);
  EXPECT_EQ(r.Staves()[3].partId, 1);
  // Placed staves keep their rectangles: right = x + width - 1.
  EXPECT_EQ(r.Staves()[0].rect, (NiffRect{150, 200, 2249, 279}));
  EXPECT_EQ(r.Systems()[0].rect, (NiffRect{150, 200, 2249, 519}));
  EXPECT_EQ(r.Parts().size(), 2u);
  EXPECT_EQ(r.Fonts().size(), 2u);
  EXPECT_FALSE(r.WideStringOffsets());
  EXPECT_EQ(r.StandardUnits(), kUnitsInches);
  EXPECT_EQ(r.AbsoluteUnits(), 300);
  ASSERT_EQ(r.StaffObjects(0).size(), 3u);
  EXPECT_EQ(NiffObjectTypeOf(r.StaffObjects(0)[1].id), kObjTimeSlice);
}

TEST(NiffReader, SynthesisStacksStavesFromTheirMeasures) {
  NiffReader r;
  ASSERT_EQ(r.ReadFile(Data("synth.nif")), kNiffOk);
  // Width 3 x 500, height 80; margin (2480 - 1500) / 2 = 490; gap
  // (3508 - 980 - 240) / (2 systems + 3 staves - 2) = 762.67 -> 763.
  EXPECT_EQ(r.Staves()[0].rect, (NiffRect{490, 490, 1990, 570}));
  // One gap separates staves within a system: 490 + 80 + 763 = 1333. Two separate systems: 1413 +
  // 2 x 763 = 2939. Synthesised right edges are left + width, 490 + 1500 = 1990, without the - 1
  // of placed staves.
  EXPECT_EQ(r.Staves()[1].rect, (NiffRect{490, 1333, 1990, 1413}));
  EXPECT_EQ(r.Staves()[2].rect, (NiffRect{490, 2939, 1990, 3019}));
  EXPECT_EQ(r.Systems()[0].rect, (NiffRect{490, 490, 1990, 1413}));
}

TEST(NiffReader, PagesBeyondTheirEdgesAreTurnedOrGrown) {
  NiffReader r;
  ASSERT_EQ(r.ReadFile(Data("sideways.nif")), kNiffOk);
  EXPECT_EQ(r.Pages()[0].width, 3508);
  EXPECT_EQ(r.Pages()[0].height, 2480);
  ASSERT_EQ(r.ReadFile(Data("square.nif")), kNiffOk);
  // Bottom 3049 + twice the staff height 99 + 1.
  EXPECT_EQ(r.Pages()[0].width, 3000);
  EXPECT_EQ(r.Pages()[0].height, 3049 + 2 * 99 + 1);
}

TEST(NiffReader, UnitsAndStringWidths) {
  NiffReader r;
  ASSERT_EQ(r.ReadFile(Data("cm_units.nif")), kNiffOk);
  // 300 units per inch divided by 2.54 is 118.11, kept as 118.
  EXPECT_EQ(r.AbsoluteUnits(), 118);
  ASSERT_EQ(r.ReadFile(Data("wide_strings.nif")), kNiffOk);
  EXPECT_TRUE(r.WideStringOffsets());
  EXPECT_EQ(r.String(1), "Oboe");
  // An offset before or past the string table gives an empty string instead of an error.
  EXPECT_EQ(r.String(-1), "");
  EXPECT_EQ(r.String(100000), "");
}

TEST(NiffReader, LegacyWriterStavesReachTheirSystemsRightEdge) {
  NiffReader r;
  ASSERT_EQ(r.ReadFile(Data("legacy.nif")), kNiffOk);
  EXPECT_TRUE(r.LegacyWriter());
  EXPECT_EQ(r.Staves()[1].rect.right, 2099);
}

// Every cut and every flipped byte of every fixture ends with a status; the
// sanitizer build checks that nothing is read outside the file.
TEST(NiffReader, TruncationsAndBitFlipsNeverCrash) {
  for (const auto& entry : std::filesystem::directory_iterator(QV_TEST_DATA_DIR)) {
    if (entry.path().extension() != ".nif") continue;
    const auto bytes = ReadWholeFile(entry.path());
    // One reader serves all damaged inputs of a fixture, so each read also has to cope with what
    // the failed one before it left behind.
    NiffReader r;
    for (std::size_t cut = 0; cut < bytes.size(); ++cut) {
      const std::vector<std::uint8_t> part(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(cut));
      EXPECT_NE(r.ReadBytes(part), kNiffOk) << entry.path() << " cut at " << cut;
    }
    for (std::size_t at = 0; at < bytes.size(); ++at) {
      for (std::uint8_t mask : {0x01, 0x80, 0xFF}) {
        auto flipped = bytes;
        flipped[at] ^= mask;
        const int status = r.ReadBytes(flipped);
        // These bounds hold only while kNiffOk is the largest status and kNiffNotEnoughGraphics
        // the smallest.
        EXPECT_LE(status, kNiffOk);
        EXPECT_GE(status, kNiffNotEnoughGraphics);
        if (status == kNiffOk) (void)r.StaffObjects(0);
      }
    }
  }
}

}  // namespace
}  // namespace qv::niff
