// Imports the files written by data/make_niff.py into fresh stores.

#include "score/niff/niff_import.h"

#include "score/niff/niff_chords.h"
#include "score/niff/niff_measures.h"
#include "score/niff/niff_reader.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/core/file.h"
#include "score/objects/score_access.h"
#include "score/objects/staff_layout.h"
#include "score/objects/text_style.h"
#include "score/store/blocks.h"
#include "score/store/chords.h"
#include "score/store/cursors.h"
#include "score/store/geometry.h"
#include "score/store/notes.h"
#include "score/store/record_fields.h"
#include "score/store/records.h"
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

// Every record of cursor 0's staff, children included, in order.
std::vector<std::uint8_t*> AllRecords(ScoreStore* store) {
  std::vector<std::uint8_t*> out;
  const int end = Get16(store->cursors[0].pStaff, layout::kStaffRecordBytes);
  for (std::uint8_t* rec = StoRewindStaff(store, 0); rec && StoGetCurrentRecordOffset(store, 0) < end;
       rec = StoNextRecord(store, 0))
    out.push_back(rec);
  return out;
}

TEST(NiffImport, FrameBuildsPagesSystemsStavesPartsAndTitle) {
  Fresh f;
  const NiffImportResult r = f.Import("frame.nif");
  ASSERT_TRUE(r.ok) << r.message;
  EXPECT_EQ(r.pages, 2);
  EXPECT_EQ(r.objectsSkipped, 0);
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
  EXPECT_EQ(staff.bottom, 520);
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
  // Files that cannot be read at all say why.
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / "niff-unreadable";
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir / "folder.nif");
  ASSERT_EQ(::mkfifo((dir / "pipe.nif").c_str(), 0600), 0);
  const std::string folder = (dir / "folder.nif").string(), pipe = (dir / "pipe.nif").string();
  struct Case {
    std::string file;
    const char* message;
  };
  const Case cases[] = {
      {"missing.nif", "Could not read file"},
      {"missing.nif", ": No such file or directory."},
      {folder, ": Is a directory."},
      {pipe, ": it is a pipe or socket, not a file."},
      {"pages_65.nif", "Not supported number of pages/systems/staves/staff lines."},
      {"three_lines.nif", "Not supported number of pages/systems/staves/staff lines."},
      {"tiny_units.nif", "The pages are too large for a score at this resolution."},
      {"version_6b1.nif", "NIFF version 6b1 is not supported ."},
      {"no_parts.nif", "Invalid NIFF Setup Section in file"},
  };
  for (const Case& c : cases) {
    Fresh f;
    const NiffImportResult r = f.Import(c.file);
    EXPECT_FALSE(r.ok) << c.file;
    EXPECT_NE(r.message.find(c.message), std::string::npos) << c.file << ": " << r.message;
    EXPECT_EQ(StoGetSectionCount(f.store), 0) << c.file;
  }
}

// A large file is judged by its header, and never loaded past its real size:
// in a child whose data may not pass 256 MB, a 1 GB sparse file is refused
// with the header's reason, not with a failure to allocate.
TEST(NiffImport, LargeFilesAreRefusedByTheirHeaderInBoundedMemory) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer reserves more than the limit";
#endif
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  constexpr std::uintmax_t kSparseSize = std::uintmax_t{1} << 30;
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / "niff-large";
  std::filesystem::create_directories(dir);
  const struct {
    const char* name;
    std::string head;
    const char* message;
  } cases[] = {
      {"zeros.nif", "", "is not a valid NIFF file"},
      // A form of 0x7FFFFFF0 bytes: more than the file holds.
      {"claims_more.nif", std::string("RIFX\x7F\xFF\xFF\xF0NIFF", 12), "has size mismatch"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::filesystem::path file = dir / c.name;
    std::ofstream(file, std::ios::binary) << c.head;
    std::filesystem::resize_file(file, kSparseSize);
    auto importLimited = [&] {
      const rlimit limit{256u << 20, 256u << 20};
      ::setrlimit(RLIMIT_DATA, &limit);
      Fresh f;
      const NiffImportResult r = NiffImportFile(file, f.header.get(), f.store);
      std::fprintf(stderr, "%s\n", r.message.c_str());
      std::_Exit(r.ok ? 2 : 0);
    };
    EXPECT_EXIT(importLimited(), ::testing::ExitedWithCode(0), c.message);
  }
  std::filesystem::remove_all(dir);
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

namespace qv::niff {
namespace {

// The top records of a staff as "tag:value@x", with the value that tells
// them apart: the clef code, key kind/count, time numerator/denominator,
// barline kind/ending flags/ending count.
std::vector<std::string> StaffRecords(ScoreStore* store) {
  std::vector<std::string> out;
  StoRewindStaff(store, 0);
  for (std::uint8_t* r = StoGetCurrentRecord(store, 0); r != nullptr; r = StoNextTopRecord(store, 0)) {
    const std::string tag(reinterpret_cast<const char*>(r), 4);
    std::string value;
    if (tag == "clef") value = std::to_string(r[clef_field::kCode] & clef_field::kCodeMask);
    else if (tag == "kysg") value = std::to_string(r[kysg_field::kKind]) + "/" + std::to_string(r[kysg_field::kCount]);
    else if (tag == "tmsg")
      value = std::to_string(r[tmsg_field::kNumerator]) + "/" + std::to_string(r[tmsg_field::kDenominator]);
    else if (tag == "barl")
      value = std::to_string(r[barl_field::kKind]) + "/" + std::to_string(r[barl_field::kPlayNibbles]) + "/" +
              std::to_string(r[barl_field::kPlayKind]);
    else continue;
    out.push_back(tag + ":" + value + "@" +
                  std::to_string(StoGetRecordX(store, 0, StoGetCurrentRecordOffset(store, 0))));
  }
  return out;
}

TEST(NiffImport, MeasuresBringBarlinesEndingsClefsKeysAndTimes) {
  Fresh f;
  const NiffImportResult r = f.Import("measures.nif");
  ASSERT_TRUE(r.ok) << r.message;
  // Thin + thick gives 132; with repeat dots before, 137, carrying the
  // ending that starts there ("1.-3.": three endings). The time signature of
  // the last staff (common time) goes through the system; the store sets it
  // after the key. Unplaced clefs sit half a staff height before the
  // measure, unplaced keys half a staff height after it.
  f.Open(0, 0, 0);
  EXPECT_EQ(StaffRecords(f.store),
            (std::vector<std::string>{"clef:1@10", "kysg:16/3@150", "tmsg:0/4@184", "barl:132/0/0@600",
                                      "barl:137/1/3@1100", "clef:2@1161", "kysg:1/3@1239"}));
  // The second staff's own barline is not read: the first staff's reach it.
  f.Open(0, 0, 1);
  EXPECT_EQ(StaffRecords(f.store), (std::vector<std::string>{"clef:4@10", "kysg:16/3@150", "tmsg:0/4@184",
                                                             "barl:132/0/0@600", "barl:137/0/0@1100"}));
  EXPECT_EQ(r.objectsSkipped, 0);
}

// A staff's first clef leads it (its begin record knows the staff's height
// by then), so the time signature after it is taken.
TEST(NiffImport, ALeadingClefLetsTheTimeSignatureFollow) {
  Fresh f;
  const NiffImportResult r = f.Import("chords.nif");
  ASSERT_TRUE(r.ok) << r.message;
  f.Open(0, 0, 0);
  const std::vector<std::string> records = StaffRecords(f.store);
  ASSERT_GE(records.size(), 2u);
  EXPECT_EQ(records[0], "clef:1@10");
  EXPECT_EQ(records[1].substr(0, 9), "tmsg:4/4@");
  StoRewindStaff(f.store, 0);
  const std::uint8_t* clef = StoGetCurrentRecord(f.store, 0);
  while (clef && std::string(reinterpret_cast<const char*>(clef), 4) != "clef") clef = StoNextTopRecord(f.store, 0);
  ASSERT_NE(clef, nullptr);
  EXPECT_EQ(clef[clef_field::kCode] & 0x80, 0);  // not a clef change
}

// The editor's glyph widths stand in for a fake: each kind is boxed at the
// x it is given, so the walk after import must lay the clef out first, then
// the key behind it, then the time behind the key.
class WidthLayout : public AttributeLayout {
 public:
  std::vector<std::string> calls;
  void UpdateClefRect(ScoreStore* store, int offset, int x, int cursor) override {
    Box(store, offset, x, 30, cursor, "clef");
  }
  void UpdateKeySignatureRect(ScoreStore* store, int offset, int x, int cursor) override {
    Box(store, offset, x, 40, cursor, "kysg");
  }
  void UpdateTimeSignatureRect(ScoreStore* store, int offset, int x, int cursor) override {
    Box(store, offset, x, 20, cursor, "tmsg");
  }

 private:
  void Box(ScoreStore* store, int offset, int x, int width, int cursor, const char* what) {
    std::uint8_t* r = StoGetStaffRecords(store, cursor) + offset;
    Set16(r, record_field::kBox, x);
    Set16(r, record_field::kBoxRight, x + width);
    calls.push_back(std::string(what) + "@" + std::to_string(x));
  }
};

TEST(NiffImport, TheChordWalkLaysOutClefsKeysAndTimesBehindEachOther) {
  Fresh f;
  ASSERT_TRUE(f.Import("measures.nif").ok);
  WidthLayout layout;
  AttributeLayout* before = StoAttributeLayout();
  StoSetAttributeLayout(&layout);
  NiffForEachChord(f.store, [](int) {});
  StoSetAttributeLayout(before);
  // The first of each kind: the staff's leading clef, key and time.
  auto first = [&](const std::string& kind) {
    const auto it = std::find_if(layout.calls.begin(), layout.calls.end(),
                                 [&](const std::string& c) { return c.rfind(kind, 0) == 0; });
    return it == layout.calls.end() ? -1 : static_cast<int>(it - layout.calls.begin());
  };
  auto x = [&](int i) { return std::stoi(layout.calls[static_cast<std::size_t>(i)].substr(5)); };
  const int clef = first("clef"), key = first("kysg"), time = first("tmsg");
  ASSERT_EQ(clef, 0);
  ASSERT_GT(key, clef);
  ASSERT_GT(time, key);
  EXPECT_GE(x(key), x(clef) + 30);
  EXPECT_GE(x(time), x(key) + 40);
}

// The slurs of a staff join the chords of their two pieces, whichever
// piece the file gives first; a slur without an id, or whose other piece is
// on another staff, is left out.
TEST(NiffImport, SlursJoinTheChordsOfTheirPieces) {
  constexpr std::uint8_t kHiddenFlag = 2;
  Fresh f;
  const NiffImportResult r = f.Import("slurs.nif");
  ASSERT_TRUE(r.ok) << r.message;
  EXPECT_EQ(r.slurs, 3);
  EXPECT_EQ(r.refused, 0);
  f.Open(0, 0, 0);
  // Each slur's start record spans its chords; an end record follows.
  std::vector<int> starts, rights, ends;
  std::vector<bool> hidden;
  StoRewindStaff(f.store, 0);
  for (std::uint8_t* rec = StoGetCurrentRecord(f.store, 0); rec != nullptr; rec = StoNextTopRecord(f.store, 0)) {
    const int x = GetRect(rec, record_field::kBox).left;
    if (StoTagIs(rec, kTagSlur)) {
      starts.push_back(x);
      rights.push_back(GetRect(rec, record_field::kBox).right);
      hidden.push_back((rec[record_field::kFlags] & kHiddenFlag) != 0);
    } else if (StoTagIs(rec, kTagSlurEnd)) {
      ends.push_back(x);
    }
  }
  // Over the quarters at 300 to 600, 800 to 950 (end piece first) and the
  // hidden one over 1150 to 1300, in file units from the staff's left.
  const int from[] = {300, 800, 1150}, to[] = {600, 950, 1300};
  ASSERT_EQ(starts.size(), 3u);
  ASSERT_EQ(ends.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_NEAR(starts[i], from[i], 20) << i;
    EXPECT_NEAR(rights[i], to[i], 20) << i;
  }
  EXPECT_EQ(hidden, (std::vector<bool>{false, false, true}));
  // Every slur reaches the editor to be shaped, with its end record.
  std::vector<std::pair<int, int>> shaped;
  EXPECT_EQ(NiffForEachSlur(f.store, r.slurShapes,
                            [&](int start, int end, const NiffSlurShape* how) {
                              EXPECT_NE(how, nullptr);
                              shaped.emplace_back(start, end);
                              return true;
                            }),
            0);
  ASSERT_EQ(shaped.size(), 3u);
  for (const auto& [start, end] : shaped) EXPECT_LT(start, end);
}

// The file's shape of each slur reaches the editor: its side, the two
// pieces' placements (from the placed stems, tag 1 mapped onto the score
// staff) and the curve points (tags 6 and 5 from the placements, or from
// the stem's anchor when a piece has none), each pair only when both
// pieces give it.
TEST(NiffImport, SlursCarryTheFilesPlacementsCurvePointsAndSide) {
  Fresh f;
  const NiffImportResult r = f.Import("slur_shapes.nif");
  ASSERT_TRUE(r.ok) << r.message;
  ASSERT_EQ(r.slurs, 3);
  ASSERT_EQ(r.slurShapes.size(), 3u);
  f.Open(0, 0, 0);
  Rect16 staff;
  StoGetStaffRect(f.store, 0, staff);
  // Lengths scale from the file's staff (as the reader sizes it) to the score's.
  NiffReader reader;
  ASSERT_EQ(reader.ReadFile(Data("slur_shapes.nif")), kNiffOk);
  const NiffRect from = reader.Staves()[0].rect;
  const auto X = [&](int v) { return v * (staff.right - staff.left) / (from.right - from.left); };
  const auto Y = [&](int v) { return v * (staff.bottom - staff.top) / (from.bottom - from.top); };
  // Stems placed 10 right of their slices, on the staff's top line.
  const auto anchorX = [&](int slice) { return X(slice + 10); };
  const auto rect = [](int l, int t, int rt, int b) {
    return Rect16{static_cast<std::int16_t>(l), static_cast<std::int16_t>(t), static_cast<std::int16_t>(rt),
                  static_cast<std::int16_t>(b)};
  };
  struct Expect {
    int direction;
    std::optional<Rect16> ends, controls;
  };
  const int l1 = anchorX(300) + X(20), r1 = anchorX(600) + X(-20), y1 = Y(0) + Y(-30);
  const int l3 = anchorX(1150) + X(0), t3 = Y(0) + Y(90);
  const Expect expected[] = {
      {-1, rect(l1, y1, r1, y1), rect(l1 + X(40), y1 + Y(-20), r1 + X(-40), y1 + Y(-20))},
      {1, std::nullopt, std::nullopt},  // stems up: below
      {1, std::nullopt, rect(l3 + X(30), t3 + Y(20), anchorX(1300) + X(-30), Y(0) + Y(20))},
  };
  std::vector<const NiffSlurShape*> seen;
  NiffForEachSlur(f.store, r.slurShapes, [&](int, int, const NiffSlurShape* how) {
    seen.push_back(how);
    return true;
  });
  ASSERT_EQ(seen.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    ASSERT_NE(seen[i], nullptr) << i;
    EXPECT_EQ(seen[i]->direction, expected[i].direction) << i;
    EXPECT_EQ(seen[i]->ends, expected[i].ends) << i;
    EXPECT_EQ(seen[i]->controls, expected[i].controls) << i;
  }
}

// A slur the editor cannot shape is deleted with both its records; the
// slurs around it keep theirs.
TEST(NiffImport, ASlurThatCannotBeShapedIsDeleted) {
  Fresh f;
  const NiffImportResult r = f.Import("slur_shapes.nif");
  ASSERT_TRUE(r.ok) << r.message;
  ASSERT_EQ(r.slurShapes.size(), 3u);
  const std::uint16_t refused = r.slurShapes[1].link;
  EXPECT_EQ(NiffForEachSlur(f.store, r.slurShapes,
                            [&](int, int, const NiffSlurShape* how) { return how && how->link != refused; }),
            1);
  f.Open(0, 0, 0);
  std::vector<std::uint16_t> starts, ends;
  for (const std::uint8_t* rec : AllRecords(f.store)) {
    if (StoTagIs(rec, kTagSlur)) starts.push_back(Get16(rec, record_field::kLinkId));
    if (StoTagIs(rec, kTagSlurEnd)) ends.push_back(Get16(rec, record_field::kLinkId));
  }
  const std::vector<std::uint16_t> kept{r.slurShapes[0].link, r.slurShapes[2].link};
  EXPECT_EQ(starts, kept);
  EXPECT_EQ(ends, kept);
}

// Ties wait for the editor until every page exists: each is found again at
// its note, also after the chords were laid out, with its side; a closing
// piece alone makes none.
TEST(NiffImport, TiesReachTheEditorAtTheirNotesAfterAllPages) {
  Fresh f;
  NiffImportResult r = f.Import("ties.nif");
  ASSERT_TRUE(r.ok) << r.message;
  ASSERT_EQ(r.pages, 2);
  struct Expect {
    int page, chord, direction;
    bool invisible;
  };
  const Expect expected[] = {{0, 0, 0, false}, {0, 2, -1, false}, {0, 4, 0, true}, {0, 8, 0, false}};
  ASSERT_EQ(r.ties.size(), std::size(expected));
  for (std::size_t i = 0; i < r.ties.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(r.ties[i].page, expected[i].page);
    EXPECT_EQ(r.ties[i].chord, expected[i].chord);
    EXPECT_EQ(r.ties[i].direction, expected[i].direction);
    EXPECT_EQ(r.ties[i].invisible, expected[i].invisible);
    EXPECT_FALSE(r.ties[i].grace);
  }
  NiffForEachChord(f.store, [](int) {});
  std::vector<std::pair<int, int>> steps;  // (note step, direction) per tie made
  NiffForEachTie(f.store, r.ties, [&](int note, int direction) {
    const std::uint8_t* rec = StoGetStaffRecords(f.store, 0) + note;
    EXPECT_TRUE(StoTagIs(rec, kTagNote));
    steps.emplace_back(rec[note_field::kStep], direction);
    return -1;
  });
  ASSERT_EQ(steps.size(), 4u);
  // The chord's tie leaves from its upper note, not the one at the first tie's step.
  EXPECT_NE(steps[1].first, steps[0].first);
  EXPECT_EQ(steps[1].second, -1);
  // Ties naming a page, chord or step the score lacks are dropped.
  std::vector<NiffPendingTie> stray(3, r.ties[0]);
  stray[0].page = 7;
  stray[1].chord = 40;
  stray[2].step = steps[0].first + 1;
  int calls = 0;
  NiffForEachTie(f.store, stray, [&](int, int) { return ++calls, -1; });
  EXPECT_EQ(calls, 0);
}

TEST(NiffImport, BarlineKindsEndingCounts) {
  const std::pair<int, int> kinds[] = {{2, 129},   {18, 132}, {19, 137}, {12, 133},
                                       {179, 140}, {42, 146}, {1, 129},  {255, 129}};
  for (const auto& [code, kind] : kinds) EXPECT_EQ(NiffBarlineKind(code), kind) << code;
  EXPECT_EQ(NiffBarlineBit(0, false), 2);
  EXPECT_EQ(NiffBarlineBit(1, true), 16);
  EXPECT_EQ(NiffBarlineBit(2, true), 64);
  EXPECT_EQ(NiffBarlineBit(3, false), 0);
  const std::pair<const char*, int> endings[] = {{"1.-3.", 3}, {"2.", 1}, {"", 1}, {"0", 1}, {"3, 1", 1}, {"x4y6", 3}};
  for (const auto& [text, count] : endings) EXPECT_EQ(NiffEndingCount(text), count) << text;
}

}  // namespace
}  // namespace qv::niff

namespace qv::niff {
namespace {

// Damaged files that the reader still accepts must import cleanly or be
// refused with a message; the sanitizer build checks the store's bounds.
TEST(NiffImport, DamagedFilesImportOrGiveAMessage) {
  constexpr std::size_t kStride = 7;
  for (const char* name :
       {"frame.nif", "measures.nif", "groups.nif", "synth.nif", "ties.nif", "tuplets.nif", "arpeggios.nif", "beams.nif",
        "slurs.nif", "trills.nif", "marks.nif", "arpeggio_pair.nif", "slur_shapes.nif"}) {
    const auto bytes = ReadWholeFile(Data(name));
    for (std::size_t at = 0; at < bytes.size(); at += kStride) {
      for (std::uint8_t mask : {0x01, 0x80, 0xFF}) {
        auto flipped = bytes;
        flipped[at] ^= mask;
        Fresh f;
        const NiffImportResult r = NiffImportBytes(flipped, name, f.header.get(), f.store);
        EXPECT_EQ(r.ok, r.message.empty()) << name << " byte " << at;
      }
      Fresh f;
      const std::vector<std::uint8_t> cut(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(at));
      EXPECT_FALSE(NiffImportBytes(cut, name, f.header.get(), f.store).ok) << name << " cut at " << at;
    }
  }
}

}  // namespace
}  // namespace qv::niff

namespace qv::niff {
namespace {

TEST(NiffImport, FontsBecomeTextStylesSharedWhenEqual) {
  NiffReader reader;
  ASSERT_EQ(reader.ReadFile(Data("fonts.nif")), kNiffOk);
  CTextStyleTable styles;
  EXPECT_EQ(NiffBuildStyles(reader, styles), (std::vector<int>{0, 3, 5, 5, 6}));
  ASSERT_EQ(styles.GetSize(), 7);
  const TextStyle& t = styles[5];
  EXPECT_EQ(static_cast<std::int32_t>(GetU32LE(t.data() + text_style::kHeight)), -12);  // 12.5 points
  EXPECT_EQ(GetU32LE(t.data() + text_style::kWeight), 700u);
  EXPECT_EQ(t[text_style::kItalic], 0);
  EXPECT_EQ(t[text_style::kUnderline], 1);
  EXPECT_EQ(TextStyleName(t), "Gothic");
  EXPECT_EQ(GetU32LE(styles[6].data() + text_style::kWeight), 700u);
  EXPECT_EQ(styles[6][text_style::kUnderline], 0);
}

}  // namespace
}  // namespace qv::niff

namespace qv::niff {
namespace {

struct ImportedStem {
  bool grace = false;
  int vertical = 0;  // counts from 1 in record order
  std::vector<std::uint8_t> stem;
  std::vector<std::vector<std::uint8_t>> notes;
};

// The stems of the open staff in record order, each with its notes.
std::vector<ImportedStem> CollectStems(ScoreStore* store) {
  std::vector<ImportedStem> out;
  bool grace = false;
  int vertical = 0;
  for (std::uint8_t* r = StoRewindStaff(store, 0);
       r && StoGetCurrentRecordOffset(store, 0) < Get16(store->cursors[0].pStaff, layout::kStaffRecordBytes);
       r = StoNextRecord(store, 0)) {
    if (StoTagIs(r, kTagVrte) || StoTagIs(r, kTagGrcn)) {
      grace = StoTagIs(r, kTagGrcn);
      ++vertical;
    }
    if (StoTagIs(r, kTagStem)) out.push_back({grace, vertical, std::vector<std::uint8_t>(r, r + kStemRecordSize), {}});
    if (StoTagIs(r, kTagNote) && !out.empty()) out.back().notes.emplace_back(r, r + kNoteRecordSize);
  }
  return out;
}

TEST(NiffChords, StemsNotesAndAttachmentsFollowTheFile) {
  Fresh f;
  const NiffImportResult r = f.Import("chords.nif");
  ASSERT_TRUE(r.ok) << r.message;
  EXPECT_EQ(r.chords, 8);
  EXPECT_EQ(r.rests, 1);
  EXPECT_EQ(r.refused, 0);
  EXPECT_EQ(r.objectsSkipped, 0);
  f.Open(0, 0, 0);
  const std::vector<ImportedStem> stems = CollectStems(f.store);
  ASSERT_EQ(stems.size(), 9u);
  constexpr std::uint8_t kUnbeamed = 1, kBeamed = 2, kDown = 4, kUp = 8, kHidden = 2;
  struct Expect {
    const char* what;
    bool grace;
    int code, direction, notes, dots;
    std::uint8_t hidden;
  };
  const Expect table[] = {
      {"dotted chord", false, 4, kUnbeamed | kUp, 2, 1, 0},
      {"beamed eighth", false, 6, kBeamed | kDown, 1, 0, 0},
      {"rest", false, 4, 0, 0, 0, 0},
      {"half note up, voice 2", false, 3, kUnbeamed | kUp, 1, 0, 0},
      {"half note down, same slice", false, 3, kUnbeamed | kDown, 1, 0, 0},
      {"hidden whole note", false, 2, kUp, 1, 0, kHidden},
      {"grace eighth", true, 5, kUnbeamed | kUp, 1, 0, 0},
      {"ornamented quarter", false, 4, kUnbeamed | kDown, 1, 0, 0},
      {"glissando end", false, 4, kUnbeamed | kDown, 1, 0, 0},
  };
  for (std::size_t i = 0; i < stems.size(); ++i) {
    SCOPED_TRACE(table[i].what);
    const std::vector<std::uint8_t>& s = stems[i].stem;
    EXPECT_EQ(stems[i].grace, table[i].grace);
    EXPECT_EQ(s[16], table[i].code);
    EXPECT_EQ(s[stem_field::kDirection] & 0x0F, table[i].direction);
    EXPECT_EQ(static_cast<int>(stems[i].notes.size()), table[i].notes);
    EXPECT_EQ(s[stem_field::kDots] & 0x0F, table[i].dots);
    EXPECT_EQ(s[record_field::kFlags] & kHidden, table[i].hidden);
  }
  // A sharp on the chord's first note; four steps between its notes.
  ASSERT_EQ(stems[0].notes.size(), 2u);
  EXPECT_EQ((stems[0].notes[0][12] | stems[0].notes[1][12]) & 0xFC, 0x80);
  EXPECT_EQ(stems[0].notes[0][12] & stems[0].notes[1][12] & 0xFC, 0);
  EXPECT_EQ(std::abs(stems[0].notes[0][note_field::kStep] - stems[0].notes[1][note_field::kStep]), 4);
  // Beam parts 2 left, 1 right; a flat shown in parentheses.
  EXPECT_EQ(stems[1].stem[20], 0x21);
  EXPECT_EQ(stems[1].notes[0][12] & 0xFC, 0x20 | 0x04);
  // Voices 6 and -1; staccato below and accent below an up stem.
  EXPECT_EQ(stems[3].stem[stem_field::kVoice], 2);
  EXPECT_EQ(stems[3].stem[21], 0xCC);
  // Mordent above with a sharp, tremolo strokes, glissando start and end,
  // fermata above.
  EXPECT_EQ(stems[7].stem[22], 0x82);
  EXPECT_EQ(stems[7].stem[26], 3);
  EXPECT_EQ(stems[7].stem[28], 0x80);
  EXPECT_EQ(stems[8].stem[28], 0xC0);
  EXPECT_EQ(stems[8].stem[25], 2);
  // Chords of one time slice share one vertical.
  EXPECT_EQ(stems[3].vertical, stems[4].vertical);
  EXPECT_NE(stems[2].vertical, stems[3].vertical);
}

TEST(NiffChords, ForEachChordVisitsEveryGroupOnce) {
  Fresh f;
  ASSERT_TRUE(f.Import("chords.nif").ok);
  std::vector<int> seen;
  NiffForEachChord(f.store, [&](int chord) {
    const std::uint8_t* r = StoGetStaffRecords(f.store, 0) + chord;
    EXPECT_TRUE(StoTagIs(r, kTagVrte) || StoTagIs(r, kTagGrcn));
    seen.push_back(chord);
  });
  // Eight groups: the pair of one slice shares one.
  EXPECT_EQ(seen.size(), 8u);
  EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
}

TEST(NiffChords, CodesAccidentalsAndVoices) {
  struct Code {
    int shape, extra, code;
  };
  for (const Code& c : {Code{1, 0, 1}, Code{2, 0, 2}, Code{3, 0, 3}, Code{4, 0, 4}, Code{0, 0, 4}, Code{9, 1, 5},
                        Code{4, 2, 6}, Code{4, 9, 9}, Code{3, -1, 3}})
    EXPECT_EQ(NiffNoteCode(c.shape, c.extra), c.code) << c.shape << "+" << c.extra;
  const int bits[] = {0, 0x30, 0x20, 0x08, 0x80, 0xC0, 0};
  for (int shape = 0; shape < 7; ++shape) EXPECT_EQ(NiffAccidentalBits(shape), bits[shape]) << shape;
  EXPECT_EQ(NiffVoice(6), 2);
  EXPECT_EQ(NiffVoice(-1), -1);
  EXPECT_EQ(NiffVoice(-6), -2);
}

TEST(NiffChords, InvisibleObjectsGetTheHiddenFlag) {
  Fresh f;
  const NiffImportResult r = f.Import("hidden.nif");
  ASSERT_TRUE(r.ok) << r.message;
  f.Open(0, 0, 0);
  std::vector<std::pair<RecordTag, bool>> seen;
  const int end = Get16(f.store->cursors[0].pStaff, layout::kStaffRecordBytes);
  for (std::uint8_t* rec = StoRewindStaff(f.store, 0); rec && StoGetCurrentRecordOffset(f.store, 0) < end;
       rec = StoNextRecord(f.store, 0))
    for (RecordTag t : {kTagClef, kTagKysg, kTagTmsg, kTagStem})
      if (StoTagIs(rec, t)) seen.emplace_back(t, (rec[record_field::kFlags] & kRecordHidden) != 0);
  const std::vector<std::pair<RecordTag, bool>> expected = {
      {kTagClef, true}, {kTagKysg, true}, {kTagTmsg, true}, {kTagStem, true}, {kTagClef, false}};
  EXPECT_EQ(seen, expected);
}

// A stem with an articulation takes the playback values the importer is
// given, the document settings' factory values by default; others keep none.
TEST(NiffChords, ArticulationsPlayWithTheDocumentsValues) {
  NiffChordSettings custom;
  custom.articulationPlayback = {60, 61, 62, 63};
  const struct {
    NiffChordSettings settings;
    std::vector<std::uint8_t> played;
  } cases[] = {{NiffChordSettings{}, {72, 25, 50, 25}}, {custom, {60, 61, 62, 63}}};
  for (const auto& c : cases) {
    Fresh f;
    const NiffImportResult r = NiffImportFile(Data("chords.nif"), f.header.get(), f.store, {}, nullptr, c.settings);
    ASSERT_TRUE(r.ok) << r.message;
    int marked = 0;
    f.Open(0, 0, 0);
    for (const ImportedStem& s : CollectStems(f.store)) {
      const std::vector<std::uint8_t> played(s.stem.begin() + stem_field::kPlayFirst,
                                             s.stem.begin() + stem_field::kPlayFirst + 4);
      const bool hasMark = s.stem[stem_field::kArticulations] != 0 || (s.stem[stem_field::kFermata] & 3) != 0;
      marked += hasMark;
      EXPECT_EQ(played, hasMark ? c.played : std::vector<std::uint8_t>(4, 0));
    }
    EXPECT_GE(marked, 2);
  }
}

// Alone, and in the measure after one holding a chord.
TEST(NiffChords, MultiMeasureRestCountsItsMeasures) {
  for (const auto& [file, chords] : {std::pair{"multirest.nif", 0}, std::pair{"multirest_after_chord.nif", 1}}) {
    Fresh f;
    const NiffImportResult r = f.Import(file);
    ASSERT_TRUE(r.ok) << r.message;
    EXPECT_EQ(r.rests, 1) << file;
    EXPECT_EQ(r.chords, chords) << file;
    f.Open(0, 0, 0);
    const std::vector<ImportedStem> stems = CollectStems(f.store);
    ASSERT_EQ(stems.size(), static_cast<std::size_t>(chords + 1)) << file;
    EXPECT_EQ(stems.back().stem[16], 0x8C) << file;
  }
}

// Each chord of a tuplet gets its record behind the stem: the opening one
// with the numbers and node count, the later ones the shared id and their
// node; the notes stay where attachments find them.
TEST(NiffChords, TupletsJoinTheirChords) {
  Fresh f;
  const NiffImportResult r = f.Import("tuplets.nif");
  ASSERT_TRUE(r.ok) << r.message;
  EXPECT_EQ(r.chords, 8);
  EXPECT_EQ(r.tuplets, 7);
  EXPECT_EQ(r.refused, 0);
  EXPECT_EQ(r.objectsSkipped, 0);
  f.Open(0, 0, 0);
  struct Seen {
    bool start;
    int id, count, node, number, base;
    bool hidden;
  };
  std::vector<std::vector<Seen>> perStem;
  std::vector<int> firstNoteAccidental;
  for (std::uint8_t* rec : AllRecords(f.store)) {
    const bool hidden = (rec[record_field::kFlags] & kRecordHidden) != 0;
    if (StoTagIs(rec, kTagStem)) {
      perStem.emplace_back();
      firstNoteAccidental.push_back(-1);
    } else if (StoTagIs(rec, kTagTupl) && !perStem.empty()) {
      perStem.back().push_back({true, Get16(rec, tupl_field::kId), rec[tupl_field::kCount], 0, rec[tupl_field::kNumber],
                                rec[tupl_field::kBase], hidden});
    } else if (StoTagIs(rec, kTagTuplCont) && !perStem.empty()) {
      perStem.back().push_back({false, Get16(rec, tupl_field::kContId), rec[tupl_field::kContIndex],
                                rec[tupl_field::kContLast], rec[tupl_field::kContNumber], rec[tupl_field::kContBase],
                                hidden});
    } else if (StoTagIs(rec, kTagNote) && !firstNoteAccidental.empty() && firstNoteAccidental.back() < 0) {
      firstNoteAccidental.back() = rec[note_field::kAccidental] & 0xFC;
    }
  }
  ASSERT_EQ(perStem.size(), 8u);
  struct Expect {
    bool start;
    int count, node, number, base;
    bool hidden;
  };
  const Expect expected[] = {
      {true, 3, 0, 3, 2, false}, {false, 3, 1, 3, 2, false}, {false, 3, 2, 3, 2, false},  // triplet
      {true, 1, 0, 5, 4, false},                                                          // without an id
      {true, 2, 0, 2, 3, true},  {false, 2, 1, 2, 3, true},                               // hidden duplet
  };
  std::vector<Seen> all;
  for (std::size_t i = 0; i < 6; ++i) {
    ASSERT_EQ(perStem[i].size(), 1u) << "stem " << i;
    all.push_back(perStem[i][0]);
  }
  for (std::size_t i = 0; i < all.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(all[i].start, expected[i].start);
    EXPECT_EQ(all[i].count, expected[i].count);
    EXPECT_EQ(all[i].node, expected[i].node);
    EXPECT_EQ(all[i].number, expected[i].number);
    EXPECT_EQ(all[i].base, expected[i].base);
    EXPECT_EQ(all[i].hidden, expected[i].hidden);
  }
  EXPECT_EQ(all[0].id, all[1].id);
  EXPECT_EQ(all[0].id, all[2].id);
  EXPECT_NE(all[0].id, all[3].id);
  EXPECT_EQ(all[4].id, all[5].id);
  EXPECT_NE(all[3].id, all[4].id);
  // A continuation of an unknown id writes nothing; no nodes count as one.
  EXPECT_TRUE(perStem[6].empty());
  ASSERT_EQ(perStem[7].size(), 1u);
  EXPECT_TRUE(perStem[7][0].start);
  EXPECT_EQ(perStem[7][0].count, 1);
  // The sharp after the triplet's first note lands on that note.
  EXPECT_EQ(firstNoteAccidental[0], 0x80);
}

// Beamed stems reach the editor one by one, each found afresh after the
// records the one before it gained; then every group's first stem.
TEST(NiffChords, BeamedStemsReachTheEditorInOrder) {
  Fresh f;
  const NiffImportResult r = f.Import("beams.nif");
  ASSERT_TRUE(r.ok) << r.message;
  EXPECT_EQ(r.chords, 7);
  std::vector<int> parts, starts;
  NiffForEachBeamedStem(
      f.store,
      [&](int stem) {
        std::uint8_t* s = StoGetStaffRecords(f.store, 0) + stem;
        ASSERT_TRUE(StoTagIs(s, kTagStem));
        parts.push_back(s[20]);
        // As the editor does: a record behind the stem, a start where no
        // beam comes from the left.
        const bool start = (s[20] & 0xF0) == 0;
        EXPECT_GE(StoAttachBeamRecord(f.store, 0, f.store->cursors[0].pStaff, stem, start ? kTypeBeam : kTypeBeamCont,
                                      1, 0, 0, 3),
                  0);
      },
      [&](int stem) {
        const std::uint8_t* s = StoGetStaffRecords(f.store, 0) + stem;
        EXPECT_TRUE(StoTagIs(s, kTagStem));
        starts.push_back(s[20]);
      });
  // Four eighths, two sixteenths; the eighth with no beam parts keeps its flag.
  EXPECT_EQ(parts, (std::vector<int>{0x01, 0x11, 0x11, 0x10, 0x02, 0x20}));
  EXPECT_EQ(starts, (std::vector<int>{0x01, 0x02}));
}

// An arpeggio record follows its chord's record, once per chord, with the
// file's id; the chord's stem knows it is covered, and accidentals after
// the arpeggio still reach their note.
TEST(NiffChords, ArpeggiosFollowTheirChords) {
  Fresh f;
  const NiffImportResult r = f.Import("arpeggios.nif");
  ASSERT_TRUE(r.ok) << r.message;
  EXPECT_EQ(r.chords, 4);
  EXPECT_EQ(r.arpeggios, 3);
  EXPECT_EQ(r.objectsSkipped, 0);
  f.Open(0, 0, 0);
  struct Seen {
    int link;
    bool hidden;
  };
  std::vector<Seen> arpeggios;
  std::vector<bool> covered;
  std::vector<int> accidentals;
  std::string order;
  for (std::uint8_t* rec : AllRecords(f.store)) {
    if (StoTagIs(rec, kTagVrte)) order += 'v';
    if (StoTagIs(rec, kTagArpg)) {
      order += 'a';
      arpeggios.push_back({Get16(rec, arpg_field::kLinkId), (rec[record_field::kFlags] & kRecordHidden) != 0});
    }
    if (StoTagIs(rec, kTagStem)) {
      order += 's';
      covered.push_back((rec[stem_field::kArpeggioFlags] & 0x80) != 0);
    }
    if (StoTagIs(rec, kTagNote)) accidentals.push_back(rec[note_field::kAccidental] & 0xFC);
  }
  EXPECT_EQ(order, "vasvasvsvas");
  ASSERT_EQ(arpeggios.size(), 3u);
  EXPECT_EQ(arpeggios[0].link, 7);
  EXPECT_EQ(arpeggios[1].link, 8);
  EXPECT_EQ(arpeggios[2].link, 10);
  EXPECT_FALSE(arpeggios[0].hidden);
  EXPECT_TRUE(arpeggios[2].hidden);
  EXPECT_EQ(covered, (std::vector<bool>{true, true, false, true}));
  // One sharp among the first chord's two notes, none elsewhere.
  ASSERT_EQ(accidentals.size(), 8u);
  EXPECT_EQ(accidentals[0] | accidentals[1], 0x80);
  EXPECT_EQ(std::count(accidentals.begin(), accidentals.end(), 0), 7);
}

// Trills span what the file gives: a width, or a start and a close linked
// by id; a close of an id never opened makes none; a hidden one is marked.
TEST(NiffChords, TrillsSpanTheirWidthOrTheirLinkedChords) {
  Fresh f;
  const NiffImportResult r = f.Import("trills.nif");
  ASSERT_TRUE(r.ok) << r.message;
  EXPECT_EQ(r.chords, 6);
  EXPECT_EQ(r.trills, 3);
  EXPECT_EQ(r.refused, 0);
  f.Open(0, 0, 0);
  std::vector<Rect16> boxes;
  std::vector<bool> hidden;
  StoRewindStaff(f.store, 0);
  for (std::uint8_t* rec = StoGetCurrentRecord(f.store, 0); rec != nullptr; rec = StoNextTopRecord(f.store, 0))
    if (StoTagIs(rec, kTagTril)) {
      boxes.push_back(GetRect(rec, record_field::kBox));
      hidden.push_back((rec[record_field::kFlags] & kRecordHidden) != 0);
    }
  ASSERT_EQ(boxes.size(), 3u);
  // In file units from the staff's left: 300 wide from the first chord,
  // from the chord at 700 to the one at 1000, and at 1400 alone; all above
  // the staff.
  const int from[] = {300, 700, 1400}, to[] = {600, 1000, 1400};
  for (std::size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_NEAR(boxes[i].left, from[i], 30);
    EXPECT_NEAR(boxes[i].right, to[i], 40);
    EXPECT_LT(boxes[i].bottom, 0);
  }
  EXPECT_EQ(hidden, (std::vector<bool>{false, false, true}));
}

}  // namespace
}  // namespace qv::niff

namespace qv::niff {
namespace {

// Each mark goes to its own time slice of marks.nif: the record's
// horizontal anchor (its box's centre for centred glyphs, else its left
// edge) lies at the slice, and what the file says is below or above the
// staff stays there.
TEST(NiffMarks, MarksLandInTheirTimeSlices) {
  Fresh f;
  const NiffImportResult r = f.Import("marks.nif");
  ASSERT_TRUE(r.ok) << r.message;
  EXPECT_EQ(r.objectsSkipped, 0);
  EXPECT_EQ(r.marks.refused, 0);
  f.Open(0, 0, 0);
  struct Seen {
    std::string tag;
    int code, left, centre, top, bottom;
    bool hidden;
  };
  std::vector<Seen> seen;
  for (std::uint8_t* rec : AllRecords(f.store)) {
    const std::string tag(reinterpret_cast<const char*>(rec), 4);
    if (tag == "sbeg" || tag == "clef" || tag == "tmsg" || tag == "vrte" || tag == "stem" || tag == "not~" ||
        tag == "send" || tag[3] == '^' || tag[3] == '-' || tag == "barl")
      continue;
    const Rect16 b = GetRect(rec, record_field::kBox);
    // Line marks keep their kind after the link id; single marks their code.
    const int code = tag == "all8" || tag == "ritt" || tag == "acct" ? Get16(rec, span_field::kLineStyle)
                     : tag == "pedd"                                 ? rec[span_field::kPedalStyle]
                     : tag == "temk"                                 ? Get16(rec, tempo_mark_field::kMetronomeCount)
                     : tag == "dyna"                                 ? rec[pair_field::kHairpinKind]
                                                                     : rec[mark_field::kCode];
    seen.push_back(
        {tag, code, b.left, (b.left + b.right) / 2, b.top, b.bottom, (rec[record_field::kFlags] & kRecordHidden) != 0});
  }
  struct Want {
    const char* tag;
    int code, x;
    bool centred;
  };
  const Want want[] = {
      {"dyns", 8, 300, true},    {"dyns", 1, 400, true},      {"dyns", 5, 500, true},   {"dyna", 1, 600, false},
      {"repe", 6, 700, true},    {"temk", 96, 800, true},     {"temp", 5, 900, false},  {"acct", 8, 1000, false},
      {"ritt", 16, 1100, false}, {"all8", 4096, 1200, false}, {"pedl", 1, 1300, false}, {"pedd", 16, 1400, false},
      {"fing", 3, 1700, false},  {"bowg", 1, 1800, true},     {"bowg", 0, 1850, true},  {"brth", 0, 1900, true},
  };
  std::vector<std::string> missing;
  for (const Want& w : want) {
    const auto it =
        std::find_if(seen.begin(), seen.end(), [&](const Seen& s) { return s.tag == w.tag && s.code == w.code; });
    if (it == seen.end()) {
      missing.push_back(w.tag + std::string(" ") + std::to_string(w.code));
      continue;
    }
    EXPECT_NEAR(w.centred ? it->centre : it->left, w.x, 1) << w.tag << " " << w.code;
  }
  EXPECT_TRUE(missing.empty()) << (missing.empty() ? "" : missing.front());
  EXPECT_EQ(seen.size(), std::size(want));  // the refused and unknown ones make nothing
  const auto find = [&](const char* tag, int code) {
    return *std::find_if(seen.begin(), seen.end(), [&](const Seen& s) { return s.tag == tag && s.code == code; });
  };
  // The forte stands on its placement 100 below the staff's top (mapped onto
  // the score staff, a unit taller than the file's by the store's measure); the
  // crescendo word without one above the staff; the piano is hidden.
  EXPECT_EQ(find("dyns", 8).bottom, 101);
  EXPECT_LT(find("dyns", 1).bottom, 0);
  EXPECT_TRUE(find("dyns", 5).hidden);
  EXPECT_FALSE(find("dyns", 8).hidden);
  // The pedal line reaches from its opening piece to its closing one, its
  // given height above them.
  EXPECT_EQ(find("pedd", 16).bottom, 131);
  EXPECT_EQ(find("pedd", 16).top, 111);
  std::vector<int> pedalPoints, sequence;  // from the line's left, in record order
  int pedalParts = -1;
  for (std::uint8_t* rec : AllRecords(f.store)) {
    if (StoTagIs(rec, kTagPedd)) pedalParts = Get16(rec, span_field::kPartCount);
    if (!StoTagIs(rec, kTagPeddEnd)) continue;
    pedalPoints.push_back(Get16(rec, span_field::kPartOffset));
    sequence.push_back(Get16(rec, span_field::kPartSequence));
  }
  // The release at 1500, then the line's end; the start counts its parts
  // (itself included) and each part holds its place, as the editor's lines do.
  ASSERT_EQ(pedalPoints.size(), 2u);
  EXPECT_EQ(pedalPoints[0], 100);
  EXPECT_GE(pedalPoints[1], 200);
  EXPECT_EQ(pedalParts, 3);
  EXPECT_EQ(sequence, (std::vector<int>{1, 2}));
  EXPECT_EQ(find("all8", 4096).left, 1200);
  // The first metronome mark is the score's tempo; the second a mark.
  EXPECT_TRUE(r.marks.scoreTempoSet);
  EXPECT_EQ(f.store->tempoBeatUnit, 4);
  EXPECT_GT(f.store->tempo, 0);
  EXPECT_EQ(r.marks.metronomes, 1);
  EXPECT_EQ(r.marks.pedalLines, 1);  // the line never closed is dropped
  // The section's own options are back once the marks are in.
  f.Open(0, 0, -1);
  EXPECT_EQ(f.store->cursors[0].pSection[layout::kSectionOptions] & 0x08, 0);
}

TEST(NiffMarks, CodeTables) {
  const struct {
    int niff, score;
  } dynamics[] = {{0, 0},  {1, 13}, {4, 5},  {10, 14}, {11, 0}, {12, 11}, {14, 0}, {15, 15},
                  {16, 1}, {17, 1}, {18, 2}, {19, 2},  {20, 0}, {-1, 0},  {255, 0}};
  for (const auto& d : dynamics) EXPECT_EQ(NiffDynamicCode(d.niff), d.score) << d.niff;
  const struct {
    int niff, score;
  } repeats[] = {{1, 6}, {2, 8}, {7, 10}, {10, 0}, {11, 0}, {12, 3}, {21, 2}, {22, 0}, {65535, 0}};
  for (const auto& p : repeats) EXPECT_EQ(NiffRepeatWordCode(p.niff), p.score) << p.niff;
  EXPECT_EQ(NiffTempoWordCode(" allegro "), 5);
  EXPECT_EQ(NiffTempoWordCode("PRESTISSIMO"), 8);
  EXPECT_EQ(NiffTempoWordCode("Allegro ma non troppo"), 0);
  EXPECT_EQ(NiffTempoWordCode(""), 0);
  ASSERT_TRUE(NiffGradualTempo("Decel."));
  EXPECT_EQ(NiffGradualTempo("Decel.")->tag, kTagAcct);
  EXPECT_EQ(NiffGradualTempo("Decel.")->kind, 0x08);
  EXPECT_EQ(NiffGradualTempo(" ritenuto")->kind, 0x10);
  EXPECT_FALSE(NiffGradualTempo("rall."));
  EXPECT_EQ(NiffMetronomeNote(3, 8), 260);
  EXPECT_EQ(NiffMetronomeNote(1, 16), 0);
}

// An arpeggio whose id the staff above shares reaches over both staves;
// the others stay on their own staff.
TEST(NiffMarks, ArpeggiosOverTwoStavesAreJoined) {
  Fresh f;
  const NiffImportResult r = f.Import("arpeggio_pair.nif");
  ASSERT_TRUE(r.ok) << r.message;
  EXPECT_EQ(r.arpeggios, 4);
  EXPECT_EQ(r.arpeggiosJoined, 1);
  struct Arp {
    int link, first, second;
    Rect16 page;
  };
  std::vector<Arp> arps[2];
  for (int k = 0; k < 2; ++k) {
    f.Open(0, 0, k);
    const Rect16 staff = GetRect(f.store->cursors[0].pStaff, layout::kStaffRect);
    for (std::uint8_t* rec : AllRecords(f.store))
      if (StoTagIs(rec, kTagArpg)) {
        const Rect16 b = GetRect(rec, record_field::kBox);
        arps[k].push_back(
            {Get16(rec, arpg_field::kLinkId), rec[arpg_field::kFirstStaff], rec[arpg_field::kSecondStaff],
             Rect16{static_cast<std::int16_t>(b.left + staff.left), static_cast<std::int16_t>(b.top + staff.top),
                    static_cast<std::int16_t>(b.right + staff.left), static_cast<std::int16_t>(b.bottom + staff.top)}});
      }
  }
  ASSERT_EQ(arps[0].size(), 2u);
  ASSERT_EQ(arps[1].size(), 2u);
  const Arp &upper = arps[0][0], &lower = arps[1][0];
  EXPECT_EQ(upper.link, 5);
  EXPECT_EQ(lower.link, 5);
  for (const Arp* a : {&upper, &lower}) {
    EXPECT_EQ(a->first, 0);
    EXPECT_EQ(a->second, 1);
  }
  // One page rectangle, the union of the two chords' and no more.
  EXPECT_EQ(upper.page, lower.page);
  EXPECT_LT(upper.page.top, 400);
  EXPECT_GT(upper.page.bottom, 400);
  // The upper staff's second arpeggio and the lower staff's last stay alone.
  EXPECT_EQ(arps[0][1].first, arps[0][1].second);
  EXPECT_EQ(arps[1][1].first, 1);
  EXPECT_EQ(arps[1][1].second, 1);
}

}  // namespace
}  // namespace qv::niff

namespace qv::niff {
namespace {

// The rit. and decel. lines of marks.nif move the tempo between the values
// the importer is given (the document's, as for lines entered by hand), and
// each is a whole two-part mark: its count in the start, its end numbered.
TEST(NiffMarks, TempoLinesMoveBetweenTheirValues) {
  NiffTempoLineValues custom;
  custom.ritStart = 90;
  custom.ritEnd = 40;
  custom.decelStart = 95;
  custom.decelEnd = 45;
  struct Case {
    NiffTempoLineValues given;
    int rit[2], decel[2];
  };
  const Case cases[] = {{NiffTempoLineValues{}, {100, 35}, {100, 35}}, {custom, {90, 40}, {95, 45}}};
  for (const Case& c : cases) {
    Fresh f;
    const NiffImportResult r =
        NiffImportFile(Data("marks.nif"), f.header.get(), f.store, {}, nullptr, NiffChordSettings{}, c.given);
    ASSERT_TRUE(r.ok) << r.message;
    EXPECT_EQ(r.marks.tempoLines, 2);
    f.Open(0, 0, 0);
    const std::vector<std::uint8_t*> records = AllRecords(f.store);
    for (const auto& [tag, endTag, want] :
         {std::tuple{kTagRitt, kTagRittEnd, c.rit}, std::tuple{kTagAcct, kTagAcctEnd, c.decel}}) {
      const auto start = std::find_if(records.begin(), records.end(), [&](auto* rec) { return StoTagIs(rec, tag); });
      const auto end = std::find_if(records.begin(), records.end(), [&](auto* rec) { return StoTagIs(rec, endTag); });
      ASSERT_TRUE(start != records.end() && end != records.end());
      EXPECT_EQ(Get16(*start, span_field::kLineValue), want[0]);
      EXPECT_EQ(Get16(*end, span_field::kPartValue), want[1]);
      EXPECT_EQ(Get16(*start, span_field::kPartCount), 2);
      EXPECT_EQ(Get16(*end, span_field::kPartSequence), 1);
    }
  }
}

// A page's staves are stacked again by the store's measures: each staff is
// as high as its staff size (a staff within 5 % of another's height shares
// its size), the file's gaps kept between them.
TEST(NiffImport, PagesAreStackedByTheStoresMeasures) {
  Fresh f;
  ASSERT_TRUE(f.Import("sizes.nif").ok);
  const std::uint8_t* sizes = f.store->scoreRecord.data();
  Rect16 previous{};
  for (int t = 0; t < 3; ++t) {
    f.Open(0, 0, t);
    const Rect16 r = GetRect(f.store->cursors[0].pStaff, layout::kStaffRect);
    const int size = f.SectionEntry(t)[layout::kEntrySize];
    f.Open(0, 0, t);
    EXPECT_EQ(r.bottom - r.top, ObjGetStaffSizeHeight(sizes, size) + 1) << t;
    EXPECT_EQ(r.left, 150) << t;
    if (t > 0) {
      EXPECT_GT(r.top, previous.bottom) << t;
    }
    previous = r;
  }
}

}  // namespace
}  // namespace qv::niff
