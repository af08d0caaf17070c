// Imports the files written by data/make_niff.py into fresh stores.

#include "score/niff/niff_import.h"

#include "score/niff/niff_reader.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "score/objects/score_access.h"
#include "score/objects/staff_layout.h"
#include "score/store/blocks.h"
#include "score/store/cursors.h"
#include "score/store/geometry.h"
#include "score/store/store_services.h"

namespace qv::niff {
namespace {

std::filesystem::path Data(const std::string& name) { return std::filesystem::path(QV_TEST_DATA_DIR) / name; }

struct Fresh {
  std::unique_ptr<ScoreHeaderBuffer> header = StoAllocHeaderBuffer();
  ScoreStore* store = StoCreateStore(header.get());
  Fresh() { ObjSetActiveHeaderBuffer(nullptr); }
  NiffImportResult Import(const std::string& name, const NiffProgress& progress = {}) {
    return NiffImportFile(Data(name), header.get(), store, progress);
  }
  void Open(int page, int system, int staff) {
    StoResetCursor(store, 0);
    StoSeekSection(store, 0, 0);
    StoSeekPage(store, 0, page);
    StoSeekSystem(store, 0, system);
    if (staff >= 0) StoSeekStaff(store, 0, staff);
  }
  std::uint8_t* SectionEntry(int i) {
    Open(0, 0, -1);
    return StaffLayout::Entry(store->cursors[0].pSection + layout::kSectionLayout, i);
  }
  std::uint8_t* PartEntry(int i) {
    return store->partTable.data() + layout::kPartEntries + static_cast<std::size_t>(i) * kPartEntrySize;
  }
};

TEST(NiffImport, FrameBuildsPagesSystemsStavesPartsAndTitle) {
  Fresh f;
  const NiffImportResult r = f.Import("frame.nif");
  ASSERT_TRUE(r.ok) << r.message;
  EXPECT_EQ(r.pages, 2);
  EXPECT_EQ(StoGetSectionCount(f.store), 1);
  f.Open(0, 0, -1);
  EXPECT_EQ(StoGetPageCount(f.store, 0), 2);
  EXPECT_EQ(StoGetSystemCount(f.store, 0), 2);
  EXPECT_EQ(StoGetStaffCount(f.store, 0), 2);
  f.Open(1, 0, 1);
  EXPECT_EQ(StoGetSystemCount(f.store, 0), 1);
  const Rect16 staff = GetRect(f.store->cursors[0].pStaff, layout::kStaffRect);
  EXPECT_EQ(staff.left, 150);
  EXPECT_EQ(staff.top, 440);
  EXPECT_EQ(staff.right, 2249);
  EXPECT_EQ(staff.bottom, 519);
  EXPECT_EQ(std::string(f.store->title.data()), "Sonata");
  EXPECT_EQ(std::string(f.store->artist.data()), "Anon");
  EXPECT_EQ(PartTableGetPartName(f.store->partTable.data(), 1), "Cello");
  EXPECT_EQ(PartTableGetPartAbbreviation(f.store->partTable.data(), 0), "Vl.");
  f.Open(0, 0, -1);
  EXPECT_EQ(f.store->cursors[0].pSection[layout::kSectionByte], 3);
  const std::uint8_t* ref = f.store->cursors[0].pPage + layout::kPageImageRef;
  EXPECT_EQ(Get16(ref, layout::kImageWidth), 2480);
  EXPECT_EQ(Get16(ref, layout::kImageResolution), 300);
  EXPECT_EQ(Get16(ref, layout::kImageTopMargin), 200);
  EXPECT_EQ(Get16(f.store->imageRef.data(), layout::kImageHeight), 3508);
  // Section staff 1 belongs to part 1; its gap reaches the next staff.
  EXPECT_EQ(f.SectionEntry(1)[layout::kEntryPosition], 1);
  EXPECT_EQ(f.SectionEntry(1)[layout::kEntryParts], 1);
  EXPECT_EQ(StaffLayout::Count(f.store->cursors[0].pSection + layout::kSectionLayout), 2);
}

TEST(NiffImport, ScaleBringsResolutionTo300To400) {
  struct Case {
    int standard, absolute, numerator, denominator, resolution;
  };
  const Case cases[] = {
      {kUnitsInches, 300, 1, 1, 300},          {kUnitsInches, 400, 1, 1, 400},  {kUnitsInches, 600, 300, 600, 300},
      {kUnitsCentimetres, 118, 300, 299, 300}, {kUnitsPoints, 1, 300, 72, 300}, {kUnitsInches, 1, 300, 1, 300},
  };
  for (const Case& c : cases) {
    const NiffScale s = NiffPageScale(c.standard, c.absolute);
    EXPECT_EQ(s.numerator, c.numerator) << c.standard << "/" << c.absolute;
    EXPECT_EQ(s.denominator, c.denominator) << c.standard << "/" << c.absolute;
    EXPECT_EQ(s.resolution, c.resolution) << c.standard << "/" << c.absolute;
  }
  Fresh f;
  ASSERT_TRUE(f.Import("inch_600.nif").ok);
  f.Open(0, 0, 0);
  EXPECT_EQ(GetRect(f.store->cursors[0].pStaff, layout::kStaffRect).left, 75);
  EXPECT_EQ(Get16(f.store->cursors[0].pPage + layout::kPageImageRef, layout::kImageWidth), 1240);
}

TEST(NiffImport, StaffHeightsWithinFivePercentShareASize) {
  Fresh f;
  ASSERT_TRUE(f.Import("sizes.nif").ok);
  const std::uint8_t* sizes = f.store->scoreRecord.data();
  EXPECT_EQ(Get16(sizes, 0), 2);
  EXPECT_EQ(ObjGetStaffSizeHeight(sizes, 0), 100);
  EXPECT_EQ(ObjGetStaffSizeHeight(sizes, 1), 120);
  EXPECT_EQ(f.SectionEntry(1)[layout::kEntrySize], 0);
  EXPECT_EQ(f.SectionEntry(2)[layout::kEntrySize], 1);
}

TEST(NiffImport, GroupsAndBarlineSpansMarkTheSectionLayout) {
  Fresh f;
  ASSERT_TRUE(f.Import("groups.nif").ok);
  const std::uint16_t expected[] = {
      group::kBarline | group::kBarlineTop | group::kBracket | group::kBracketTop,
      group::kBarline | group::kBracket | group::kBracketBottom | group::kBrace | group::kBraceTop,
      group::kBarline | group::kBarlineBottom | group::kBrace | group::kBraceBottom,
  };
  for (int i = 0; i < 3; ++i) EXPECT_EQ(Get16(f.SectionEntry(i), layout::kEntryWord), expected[i]) << i;
}

TEST(NiffImport, RefusalsLeaveAMessageAndNoSection) {
  struct Case {
    const char* file;
    const char* message;
  };
  const Case cases[] = {
      {"pages_65.nif", "Not supported number of pages/systems/staves/staff lines."},
      {"three_lines.nif", "Not supported number of pages/systems/staves/staff lines."},
      {"version_6b1.nif", "NIFF version 6b1 is not supported ."},
      {"no_parts.nif", "Invalid NIFF Setup Section in file"},
      {"missing.nif", "Could not read file"},
  };
  for (const Case& c : cases) {
    Fresh f;
    const NiffImportResult r = f.Import(c.file);
    EXPECT_FALSE(r.ok) << c.file;
    EXPECT_NE(r.message.find(c.message), std::string::npos) << c.file << ": " << r.message;
    EXPECT_EQ(StoGetSectionCount(f.store), 0) << c.file;
  }
}

TEST(NiffImport, PartTableTakesTheFirst256PartsWithShortenedNames) {
  Fresh f;
  ASSERT_TRUE(f.Import("many_parts.nif").ok);
  EXPECT_EQ(Get16(f.store->partTable.data(), layout::kPartCount), 256);
  EXPECT_EQ(PartTableGetPartName(f.store->partTable.data(), 255),
            std::string("Part 255 with a long name here").substr(0, 25));
  EXPECT_EQ(PartTableGetPartAbbreviation(f.store->partTable.data(), 7), "Abbreviatio");
}

TEST(NiffImport, ProgressReportsPagesAndCancelStops) {
  Fresh f;
  std::vector<int> seen;
  ASSERT_TRUE(f.Import("frame.nif", [&](int done, int total) {
                 EXPECT_EQ(total, 2);
                 seen.push_back(done);
                 return true;
               }).ok);
  EXPECT_EQ(seen, (std::vector<int>{0, 1, 2}));
  Fresh g;
  const NiffImportResult r = g.Import("frame.nif", [](int done, int) { return done < 1; });
  EXPECT_FALSE(r.ok);
  EXPECT_TRUE(r.cancelled);
  EXPECT_NE(r.message.find("cancelled"), std::string::npos);
}

}  // namespace
}  // namespace qv::niff
