/*
 * Tests the built-in part and size templates, the building of a new score from settings, the
 * merging of parts and staff sizes into a score, and the reading of a part template file. The
 * functions under test work on raw byte tables that start with a 16-bit count, so the small
 * readers at the top turn an entry index into an offset. Merge tests give a source table, a map
 * from source index to score index, and an overflow table for what found no place. File tests
 * write text into a temporary directory and compare the resulting table with the built-in one.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "score/objects/score_access.h"
#include "score/objects/score_templates.h"
#include "score/objects/staff_layout.h"
#include "score/store/blocks.h"
#include "score/store/cursors.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

// Reads at most 26 bytes, the width of the name field, so a name that fills its field without a
// terminator still gives a bounded string.
std::string PartName(const std::uint8_t* table, int i) {
  const auto* p = reinterpret_cast<const char*>(table + layout::kPartEntries + i * kPartEntrySize + layout::kPartName);
  return std::string(p, strnlen(p, 26));
}
const std::uint8_t* Part(const std::uint8_t* table, int i) { return table + layout::kPartEntries + i * kPartEntrySize; }
// A size table is a 2-byte count followed by 6-byte entries whose height lies 2 bytes in, so entry
// 0 has its height at byte 4 and entry 1 at byte 10.
int SizeHeight(const std::uint8_t* table, int i) { return GetS16(table, 2 + 6 * i + 2); }

// Members are initialized in the order they are declared, so header must stay first: the store is
// created on it, and access takes both pointers.
struct NewScore {
  std::unique_ptr<ScoreHeaderBuffer> header = StoAllocHeaderBuffer();
  ScoreStore* store = StoCreateStore(header.get());
  CScoreAccess access{header.get(), store};
};

TEST(ScoreTemplates, BuiltInTablesHoldTheTemplates) {
  PartTableImage parts;
  // The filler makes any byte the loader leaves unwritten show up, which gives the zero check
  // after the last entry its meaning.
  parts.fill(0xEE);
  ObjLoadDefaultPartTable(parts.data());
  EXPECT_EQ(Get16(parts.data(), 0), 69);
  EXPECT_EQ(Get16(parts.data(), 4), 7);
  EXPECT_EQ(PartName(parts.data(), 0), "PianoR");
  EXPECT_EQ(PartName(parts.data(), 40), "Trumper (A)");  // the data's own spelling
  EXPECT_EQ(GetS16(Part(parts.data(), 20), layout::kPartSecond), -14);
  EXPECT_EQ(Get32(Part(parts.data(), 25), layout::kPartSettings), 0x00BF00u);
  EXPECT_EQ(Get16(Part(parts.data(), 68), layout::kPartNumber), 68);
  EXPECT_EQ(parts[layout::kPartEntries + 69 * kPartEntrySize], 0);  // the rest of the buffer is zero

  struct Case {
    int type, paper, staves, height, lastGap;
  };
  // Paper matters as well as type: type 6 has height 85 on paper 1 but 87 on paper 2.
  const Case cases[] = {{0, 1, 1, 100, 205}, {0, 2, 1, 100, 220}, {6, 1, 4, 85, 200},
                        {6, 2, 4, 87, 210},  {9, 2, 4, 87, 210},  {10, 1, 2, 100, 240}};
  for (const Case& c : cases) {
    StaffSizeTable sizes;
    StaffLayoutImage l;
    sizes.fill(0xEE);
    l.fill(0xEE);
    ObjLoadScoreTemplate(sizes.data(), c.type, c.paper);
    ObjLoadTemplateStaffLayout(l.data(), c.type, c.paper);
    EXPECT_EQ(Get16(sizes.data(), 0), 1);
    EXPECT_EQ(SizeHeight(sizes.data(), 0), c.height) << c.type;
    EXPECT_EQ(StaffLayout::Count(l.data()), c.staves);
    EXPECT_EQ(Get16(StaffLayout::Entry(l.data(), c.staves - 1), layout::kEntryGap), c.lastGap);
    // Entries past the template's staves are zero.
    const std::uint8_t* after = StaffLayout::Entry(l.data(), c.staves);
    // std::all_of needs both iterators to be of one type, hence the cast of the mutable end
    // pointer to const.
    EXPECT_TRUE(std::all_of(after, static_cast<const std::uint8_t*>(l.data() + l.size()),
                            [](std::uint8_t b) { return b == 0; }));
  }
}

TEST(ScoreTemplates, CustomTypeTakesTheTemplateOfItsStaffCountAndTheLineSpacing) {
  NewScore s;
  NewScoreSettings settings;
  settings.paperKind = 1;
  ObjApplySystemType(settings, 1);  // two staves, piano
  // This comes after ObjApplySystemType so that the two-staff piano layout stays in the settings
  // while the type no longer names a template. The builder then has only the staff count to go by.
  settings.systemType = kSystemTypeCustom;
  settings.lineSpacing = 80;
  settings.systems = 3;
  settings.title = std::string(60, 'T');
  ObjInitDefaultImageRef(settings.imageRef.data(), nullptr, 0);
  PartTableImage parts{};
  ObjLoadDefaultPartTable(parts.data());
  ASSERT_EQ(ObjBuildNewDocument(s.access, settings, parts.data()), 1);
  EXPECT_EQ(Get16(s.store->scoreRecord.data(), 0), 1);
  EXPECT_EQ(SizeHeight(s.store->scoreRecord.data(), 0), 80);
  // Of the 60 letters 47 are kept, and reading the title as a C string also shows that a
  // terminator follows them.
  EXPECT_EQ(std::string(s.store->title.data()), std::string(47, 'T'));
  EXPECT_EQ(Get16(s.store->imageRef.data(), layout::kImageWidth), 2550);

  // Seeks go from the outside in on the same cursor: section, page, system, then staff. The loops
  // below move only the last two levels, so the cursor still has its section when the assignments
  // are read.
  StoResetCursor(s.store, 1);
  ASSERT_TRUE(StoSeekSection(s.store, 1, 0) && StoSeekPage(s.store, 1, 0));
  ASSERT_EQ(StoGetSystemCount(s.store, 1), 3);
  // Systems follow from below the title (200) down: staff, gap, staff, gap.
  int y = 100 + 200;
  for (int sys = 0; sys < 3; ++sys) {
    ASSERT_TRUE(StoSeekSystem(s.store, 1, sys));
    ASSERT_EQ(StoGetStaffCount(s.store, 1), 2);
    for (int t = 0; t < 2; ++t) {
      ASSERT_TRUE(StoSeekStaff(s.store, 1, t));
      Rect16 r{};
      StoGetStaffRect(s.store, 1, r);
      EXPECT_EQ(r.top, y);
      EXPECT_EQ(r.left, 100);
      EXPECT_EQ(r.right, 2450);
      // Each staff is 80 high, the line spacing asked for, followed by a gap of 150 inside a
      // system or 220 after it. The expected tops are therefore 300, 530, 830, 1060, 1360 and
      // 1590.
      y += 80 + (t == 0 ? 150 : 220);
    }
  }
  // The staves show the piano's two parts.
  const std::uint8_t* assignments = s.store->cursors[1].pSection + layout::kSectionAssignments;
  EXPECT_EQ(Get16(assignments, layout::kAssignPart), 0);
  EXPECT_EQ(Get16(assignments + kStaffAssignmentSize, layout::kAssignPart), 1);
}

TEST(ScoreTemplates, PartsMergeByNameIgnoringCase) {
  NewScore s;
  std::uint8_t* score = s.store->partTable.data();
  Set16(score, 0, 2);
  std::strcpy(reinterpret_cast<char*>(score + layout::kPartEntries + layout::kPartName), "PIANOR");
  // The accented first letter is byte C9 here and E9 in the source, the Latin-1 capital and small
  // forms, so ignoring case has to work beyond ASCII.
  std::strcpy(reinterpret_cast<char*>(score + layout::kPartEntries + kPartEntrySize + layout::kPartName), "\xC9tude");
  PartTableImage source{};
  Set16(source.data(), 0, 3);
  for (auto [i, name] : {std::pair{0, "pianor"}, {1, "\xE9TUDE"}, {2, "Oboe"}})
    std::strcpy(reinterpret_cast<char*>(source.data() + layout::kPartEntries + i * kPartEntrySize + layout::kPartName),
                name);
  PartTableImage overflow{};
  int map[3] = {};
  // The result counts the parts that found no place. Two names match entries 0 and 1, and Oboe is
  // appended as entry 2.
  EXPECT_EQ(ObjMergePartTable(s.access, source.data(), map, overflow.data()), 0);
  EXPECT_EQ(std::vector<int>(map, map + 3), (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(Get16(score, 0), 3);
  // The source's number fields are all zero, so this 2 was written by the merge as the new entry's
  // own index.
  EXPECT_EQ(Get16(Part(score, 2), layout::kPartNumber), 2);

  // A full table places nothing new and lists what found no place.
  Set16(score, 0, kMaxParts);
  // Oboe is in the score by now and would match, so the full table needs a name it does not hold.
  std::strcpy(reinterpret_cast<char*>(source.data() + layout::kPartEntries + 2 * kPartEntrySize + layout::kPartName),
              "Kazoo");
  EXPECT_EQ(ObjMergePartTable(s.access, source.data(), map, overflow.data()), 1);
  EXPECT_EQ(map[2], -1);
  EXPECT_EQ(Get16(overflow.data(), 0), 1);
  EXPECT_EQ(PartName(overflow.data(), 0), "Kazoo");
  // The entry is first in the overflow table but carries 2, its index in the source, which lets a
  // caller trace it back.
  EXPECT_EQ(Get16(Part(overflow.data(), 0), layout::kPartNumber), 2);
  EXPECT_EQ(Get16(score, 0), kMaxParts);
}

TEST(ScoreTemplates, StaffSizesMergeOrTakeTheNearestWithinAQuarter) {
  NewScore s;
  std::uint8_t* table = s.access.GetScoreRecord();
  // Full: (5, 90), (5, 120) and fourteen one-line sizes.
  Set16(table, 0, 16);
  for (int k = 0; k < 16; ++k) {
    Set16(table, 2 + 6 * k, k < 2 ? 5 : 1);
    // The one-line sizes get heights 12 to 25. A match must agree in line count too, so they are
    // no candidates for the five-line sizes below.
    Set16(table, 2 + 6 * k + 2, k == 0 ? 90 : k == 1 ? 120 : 10 + k);
  }
  StaffSizeTable source{}, overflow{};
  Set16(source.data(), 0, 3);
  const int sizes[3][2] = {{5, 120}, {5, 93}, {5, 200}};
  for (int i = 0; i < 3; ++i) {
    Set16(source.data(), 2 + 6 * i, sizes[i][0]);
    Set16(source.data(), 2 + 6 * i + 2, sizes[i][1]);
  }
  int map[3] = {};
  EXPECT_EQ(ObjMergeStaffSizes(s.access, source.data(), map, overflow.data()), 1);
  // Height 120 matches entry 1 exactly. 93 is 3 away from 90 and 27 from 120, so the nearer entry
  // 0 wins. 200 is 80 away from the closest height and goes to the overflow table.
  EXPECT_EQ(std::vector<int>(map, map + 3), (std::vector<int>{1, 0, -1}));  // tolerance 120 / 4 = 30
  EXPECT_EQ(Get16(overflow.data(), 0), 1);
  EXPECT_EQ(SizeHeight(overflow.data(), 0), 200);

  // A new section's defaults point its layout at the merged entries.
  Set16(table, 0, 1);
  // Byte 4 is the height of entry 0, whose line count of 5 stays, so the only size left is (5,
  // 70).
  Set16(table, 4, 70);
  NewScoreSettings settings;
  ObjApplySystemType(settings, 2);  // soprano and piano: height 70
  std::memset(s.store->partTable.data(), 0, kPartTableSize);
  Set16(s.store->partTable.data(), 0, 1);
  std::strcpy(reinterpret_cast<char*>(s.store->partTable.data() + layout::kPartEntries + layout::kPartName), "Harp");
  EXPECT_EQ(ObjLoadNewScoreDefaults(s.access, settings), 1);
  // One part plus 69 built-in ones, less the Harp they share, makes 69.
  EXPECT_EQ(Get16(s.store->partTable.data(), 0), 69);  // its Harp is the built-in Harp
  const std::uint8_t* soprano = StaffLayout::Entry(settings.layout.data(), 0);
  // Harp now holds index 0, where the built-in table has PianoR, so built-in indices no longer
  // hold as they were. Looking the part up by name shows that the layout was mapped to the merged
  // table.
  EXPECT_EQ(PartName(s.store->partTable.data(), soprano[layout::kEntryParts]), "Soprano");
  EXPECT_EQ(soprano[layout::kEntrySize], 0);  // (5, 70) was there
}

// Gives each test a fresh directory, removed with its contents afterwards. The process id in its
// name keeps test processes running side by side apart.
class PartTemplatesFile : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("instemp_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    path = dir / kPartTemplatesFileName;
  }
  void TearDown() override { fs::remove_all(dir); }
  // The temporary stream closes at the end of the statement, so the text is on disk before the
  // reader opens it. Binary mode keeps the line ends exactly as written.
  void Write(const std::string& text) { std::ofstream(path, std::ios::binary) << text; }
  fs::path dir, path;
};

TEST_F(PartTemplatesFile, GoodFilesReplaceTheTableAndDamagedOnesLeaveIt) {
  // The first line gives the part count and two more header words. Each part line holds its index,
  // name, abbreviation, program, a signed value, a field not checked here, and the settings. A
  // backslash before the closing quote ends each text and is not part of it.
  const std::string good =
      "3,0,7,\r\n"
      "0,\"Recorder12\\\",\"Rec\\\",74,0,x,255,\r\n"
      "1,\"Lute\\\",\"Lt\\\",24,-12,x,65280,\r\n"
      "2,\"Twenty-six characters long\\\",\"Twelve chars\\\",5,0,x,0,\r\n";
  struct Case {
    std::string text;
    bool ok;
  };
  // Refused are a part index out of sequence (5 where 2 is due), counts of -2, 0 and 300, fewer
  // lines than the count, a text without its backslash, a 32-character name and an empty file. A
  // 26-character name, by contrast, is accepted and cut.
  const Case cases[] = {
      {good, true},
      {"3,0,7,\r\n0,\"A\\\",\"A\\\",1,0,x,0,\r\n1,\"B\\\",\"B\\\",1,0,x,0,\r\n5,\"C\\\",\"C\\\",1,0,x,0,\r\n", false},
      {"-2,0,7,\r\n", false},
      {"0,0,7,\r\n", false},
      {"300,0,7,\r\n", false},
      {"2,0,7,\r\n0,\"A\\\",\"A\\\",1,0,x,0,\r\n", false},  // ends early
      {"1,0,7,\r\n0,\"No backslash\",\"A\\\",1,0,x,0,\r\n", false},
      {"1,0,7,\r\n0,\"A name far longer than its field\\\",\"A\\\",1,0,x,0,\r\n", false},
      {"", false},
  };
  for (const Case& c : cases) {
    Write(c.text);
    PartTableImage table{};
    ObjLoadDefaultPartTable(table.data());
    // The snapshot is of a filled table, so a failed read that had already stored some lines would
    // differ from it.
    const PartTableImage before = table;
    std::string error;
    EXPECT_EQ(ObjReadInstrumentTemplate(table.data(), path, &error), c.ok) << c.text << error;
    if (!c.ok) {
      EXPECT_EQ(table, before) << c.text;
      EXPECT_FALSE(error.empty());
      continue;
    }
    EXPECT_EQ(Get16(table.data(), 0), 3);
    EXPECT_EQ(Get16(table.data(), 2), 0);
    EXPECT_EQ(Get16(table.data(), 4), 7);
    EXPECT_EQ(PartName(table.data(), 0), "Recorder12");
    EXPECT_EQ(Get16(Part(table.data(), 0), layout::kPartProgram), 74);
    EXPECT_EQ(GetS16(Part(table.data(), 1), layout::kPartSecond), -12);
    EXPECT_EQ(Get32(Part(table.data(), 1), layout::kPartSettings), 65280u);
    // Long texts are cut inside their fields, which keep a terminator.
    EXPECT_EQ(PartName(table.data(), 2), "Twenty-six characters lon");
    // The fields are 26 and 12 bytes wide, so 25 and 11 characters remain and the last byte of
    // each is the terminator.
    EXPECT_EQ(Part(table.data(), 2)[layout::kPartName + 25], 0);
    EXPECT_EQ(Part(table.data(), 2)[layout::kPartAbbrev + 11], 0);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(Part(table.data(), 2) + layout::kPartAbbrev)), "Twelve char");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(Part(table.data(), 0) + layout::kPartAbbrev)), "Rec");
  }
}

TEST_F(PartTemplatesFile, LoadingFallsBackToTheBuiltInParts) {
  PartTableImage table{};
  std::string error;
  // No file: the built-in parts, and nothing to tell.
  EXPECT_TRUE(ObjLoadPartTemplates(table.data(), path, &error));
  EXPECT_EQ(Get16(table.data(), 0), 69);
  EXPECT_TRUE(error.empty());
  // A damaged file: the built-in parts and the reason.
  Write("2,0,7,\r\n0,\"A\\\",\"A\\\",1,0,x,0,\r\n5,\"B\\\",\"B\\\",1,0,x,0,\r\n");
  // False here still comes with a usable table, unlike ObjReadInstrumentTemplate, which on failure
  // leaves the table as it was.
  EXPECT_FALSE(ObjLoadPartTemplates(table.data(), path, &error));
  EXPECT_EQ(Get16(table.data(), 0), 69);
  // Part lines are counted from 1 after the header line, so the line with index 5 is the second.
  EXPECT_NE(error.find("part line 2"), std::string::npos);
  Write("1,0,7,\r\n0,\"Solo\\\",\"S\\\",1,0,x,0,\r\n");
  EXPECT_TRUE(ObjLoadPartTemplates(table.data(), path, &error));
  EXPECT_EQ(Get16(table.data(), 0), 1);
}

TEST(PartEntries, AppendStopsAtAFullTable) {
  PartTableImage table{};
  // The count is still 0, so this sets the settings of the slot that the append is about to take.
  // The append fills in the name but must leave this value.
  Set32(table.data(), layout::kPartEntries + layout::kPartSettings, 0x123456);
  EXPECT_EQ(ObjAppendPartEntry(table.data()), 0);
  EXPECT_EQ(PartName(table.data(), 0), "Piano");
  EXPECT_EQ(Get32(Part(table.data(), 0), layout::kPartSettings), 0x123456u);  // colour kept
  Set16(table.data(), 0, kMaxParts);
  const PartTableImage full = table;
  // A full table gives -1 instead of the new entry's index, and not a byte of it may change, the
  // count included.
  EXPECT_EQ(ObjAppendPartEntry(table.data()), -1);
  EXPECT_EQ(table, full);
}

}  // namespace
}  // namespace qv
