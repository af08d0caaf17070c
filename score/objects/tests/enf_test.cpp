#include <gtest/gtest.h>

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "enf_test_support.h"
#include "platform/core/file.h"
#include "platform/core/temp_files.h"
#include "score/objects/enf_internal.h"
#include "score/objects/score_access.h"
#include "score/objects/typed_handles.h"
#include "score/store/cursors.h"
#include "score/store/record_tags.h"
#include "score/store/records/all.h"
#include "score/store/selection_marks.h"
#include "score/store/store_services.h"
#include "score/store/store_types.h"
#include "score/store/tests/store_fixture.h"

namespace qv::test {
namespace {

// Notices and the unknown-chunk question go into one list, so comparing the list with an expected
// vector checks which messages came, how many and in what order.
struct RecordingServices : IEnfServices {
  std::vector<int> messages;
  // What the unknown-chunk question returns: true lets the read go on, false stops it.
  bool answer = true;
  void ShowMessage(int id, const std::string&) override { messages.push_back(id); }
  bool AskContinueReading(const std::string&) override {
    messages.push_back(kMsgUnknownChunkRead);
    return answer;
  }
};

// Cancels after a set number of steps. StepIt and SetPos draw on the same counter, and the test
// comes before the decrement: a value of 3 gives true three times and false on the fourth call,
// and the default 0 refuses the first one.
struct CancellingProgress : IEnfProgress {
  int stepsBeforeCancel = 0;
  void Open(int, bool) override {}
  void SetRange(int, int) override {}
  void SetStep(int) override {}
  bool StepIt() override { return stepsBeforeCancel-- > 0; }
  bool SetPos(int) override { return stepsBeforeCancel-- > 0; }
  void Close() override {}
};

// The first staff's record at `index` (0 is kTagSbeg).
const std::uint8_t* RecordAt(CEnfDocument& doc, int index, std::vector<std::uint8_t>& keep) {
  // The returned pointer points into keep, so it holds until keep is next filled; two calls
  // sharing one keep must not have their results in use together.
  keep = StaffImages(doc.Store()).at(0);
  int off = 0;
  // Records follow the 44-byte staff header back to back, each with its whole length in its byte
  // 4. After a first record of 36 bytes, index 1 therefore starts at 44 + 36 = 80. Nothing checks
  // index against the number of records, so the caller must ask for one that exists.
  for (int i = 0; i < index; ++i) off += keep[44 + static_cast<std::size_t>(off) + 4];
  return keep.data() + 44 + off;
}

TEST(EnfFile, RichScoreWritesReadsAndWritesAgainByteIdentical) {
  CEnfDocument first;
  BuildRichScore(first);
  const std::vector<std::uint8_t> a = first.WriteEnfBytes();
  ASSERT_FALSE(a.empty()) << first.LastError();
  RecordingServices services;
  CEnfDocument second(&services);
  // ReadEnfBytes gives 1 on success and 0 on refusal.
  ASSERT_EQ(second.ReadEnfBytes(a), 1) << second.LastError();
  const std::vector<std::uint8_t> b = second.WriteEnfBytes();
  EXPECT_EQ(a, b);
  CEnfDocument third;
  ASSERT_EQ(third.ReadEnfBytes(b), 1);
  // Equal bytes alone could hide something lost in the same way by both writes, so the staff
  // images in memory and the fields below are compared as well.
  EXPECT_EQ(StaffImages(second.Store()), StaffImages(third.Store()));
  EXPECT_TRUE(services.messages.empty());  // the sforzando lines need no question

  ScoreStore* s = third.Store();
  EXPECT_EQ(s->sectionCount, 2);
  EXPECT_EQ(StaffImages(s).size(), 2u * 2 * 3 + 2 * 2);
  EXPECT_STREQ(s->title.data(), "Rich score");
  EXPECT_EQ(s->measureNumberOffset, 3);
  EXPECT_EQ(s->tempoBeatUnit, 8);
  ASSERT_EQ(s->tempoCurveSize, 12);
  EXPECT_EQ(s->tempoCurvePtr[11], 77);
  EXPECT_EQ(s->channels.cellUse[2][3], 4);
  EXPECT_EQ(third.Styles().GetSize(), 6);
  // Index 5 is the first slot after the five fixed styles, so this is the score's own one.
  EXPECT_EQ(TextStyleName(third.Styles()[5]), "Own style");
  // Only named drum styles are stored.
  ASSERT_EQ(third.DrumTrack().styles.size(), 2u);
  EXPECT_EQ(third.DrumTrack().styles[1].name, "Jazz");
  EXPECT_EQ(first.Store()->partTable, s->partTable);
  // Every staff keeps its records, sizes and pool.
  const auto before = StaffImages(first.Store());
  // Pool entries are addressed backward from the end of the staff, so comparing the last 24 bytes
  // looks at the string pool, while the sizes cover the rest of the layout.
  const auto after = StaffImages(s);
  for (std::size_t i = 0; i < before.size(); ++i) {
    EXPECT_EQ(before[i].size(), after[i].size());
    EXPECT_TRUE(std::equal(before[i].end() - 24, before[i].end(), after[i].end() - 24));
  }
}

// A selection is not stored: a score saved with everything selected is the
// same file as the score saved with nothing selected.
TEST(EnfFile, TheSelectionIsNotSaved) {
  CEnfDocument doc;
  BuildRichScore(doc);
  const std::vector<std::uint8_t> plain = doc.WriteEnfBytes();
  ASSERT_FALSE(plain.empty()) << doc.LastError();
  ScoreStore* store = doc.Store();
  // The cursor has to stand on an open staff before the selection mark can be set through it.
  StoResetCursor(store, 0);
  ASSERT_TRUE(StoOpenFirstStaff(store, 0));
  ASSERT_EQ(StoSetSelectionMark(store, kLevelScore, true), 1);
  // Makes sure the mark really reached the staff, as the high bit of its first byte; without it
  // the comparison below would pass even if nothing had been selected.
  ASSERT_NE(StaffImages(store).at(0)[0] & 0x80, 0);
  EXPECT_EQ(doc.WriteEnfBytes(), plain);
}

// The file keeps named drum sections only: reading one cuts the section
// before it short only where the two meet, so a silent gap between them
// stays silent.
TEST(EnfFile, DrumSectionsKeepTheSilenceBetweenThem) {
  // A ends at 7 and B starts at 12, so they do not meet and A keeps its end; 8 to 11 stay silent.
  DrumTrackRequest gap;
  MidDrumRequestAddStyle(gap, "A", 4, 7);
  MidDrumRequestAddStyle(gap, "B", 12, kDrumStyleOpenEnd);
  EXPECT_EQ(gap.styles[0].last, 7u);
  // Here A is open-ended and runs into B at 5, so A is cut to end at 5 - 1 = 4.
  DrumTrackRequest open;
  MidDrumRequestAddStyle(open, "A", 0, kDrumStyleOpenEnd);
  MidDrumRequestAddStyle(open, "B", 5, kDrumStyleOpenEnd);
  EXPECT_EQ(open.styles[0].last, 4u);
}

TEST(EnfFile, SavingKeepsThePreviousFileWhenTheSaveFails) {
  const std::filesystem::path dir = PrivateTempFolder() / "save-test";
  std::filesystem::create_directories(dir);
  const std::filesystem::path target = dir / "score.enf";
  // Three known bytes stand for the earlier save, so any partial overwrite shows at once.
  WriteWholeFileAtomic(target, "old", 3);

  CEnfDocument doc;
  BuildRichScore(doc);
  CancellingProgress cancel;
  // Lets three steps pass and cancels at the fourth, which is after the save has begun.
  cancel.stepsBeforeCancel = 3;
  CEnfDocument cancelled(nullptr, &cancel);
  BuildRichScore(cancelled);
  // A cancelled save is reported by the result 0, while a folder that does not exist raises
  // FileException; callers have to handle both.
  EXPECT_EQ(cancelled.WriteEnfFile(target), 0);
  EXPECT_EQ(ReadWholeFile(target), (std::vector<std::uint8_t>{'o', 'l', 'd'}));
  EXPECT_THROW(doc.WriteEnfFile(dir / "missing" / "score.enf"), FileException);
  ASSERT_EQ(doc.WriteEnfFile(target), 1);
  EXPECT_EQ(ReadWholeFile(target), doc.WriteEnfBytes());
  std::filesystem::remove_all(dir);
}

TEST(EnfFile, MagicAndVersionsAcceptedAndRefused) {
  // The accepted versions do not form one unbroken range: 266, 270 and 277 below lie between
  // accepted ones and are refused, so a check of lowest and highest alone would not do.
  for (int v : {264, 265, 271, 276, 281, 299}) {
    OldFile f;
    f.version = v;
    CEnfDocument doc;
    EXPECT_EQ(doc.ReadEnfBytes(f.Build()), 1) << v << ": " << doc.LastError();
    EXPECT_EQ(doc.FileVersion(), v);
  }
  for (int v : {263, 266, 270, 277, 300}) {
    OldFile f;
    f.version = v;
    RecordingServices services;
    CEnfDocument doc(&services);
    EXPECT_EQ(doc.ReadEnfBytes(f.Build()), 0) << v;
    // The whole list is compared, so a refused version must give this one message and no second
    // one.
    EXPECT_EQ(services.messages, std::vector<int>{kMsgIncorrectVersion}) << v;
  }
  OldFile f;
  // The three buffers differ in their first four bytes alone, so any difference in the result
  // comes from the magic.
  std::vector<std::uint8_t> enf = f.Build(), emnf = enf, bad = enf;
  std::memcpy(emnf.data(), kEnfOldMagic.data(), 4);
  std::memcpy(bad.data(), "ENFX", 4);
  CEnfDocument a, b;
  ASSERT_EQ(a.ReadEnfBytes(enf), 1);
  ASSERT_EQ(b.ReadEnfBytes(emnf), 1);
  EXPECT_EQ(a.WriteEnfBytes(), b.WriteEnfBytes());
  RecordingServices services;
  CEnfDocument c(&services);
  EXPECT_EQ(c.ReadEnfBytes(bad), 0);
  // A wrong magic is reported as a wrong format, not as a wrong version.
  EXPECT_EQ(services.messages, std::vector<int>{kMsgIncorrectFormat});
}

// Peak resident memory of the process so far, in bytes.
long PeakResidentBytes() {
  // ru_maxrss is a high-water mark that never falls, so a difference of two calls shows only
  // growth beyond the earlier peak. Linux gives it in kilobytes, hence the factor 1024.
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss * 1024L;
}

// Processor time of the process so far: unlike the wall clock, it does not
// grow when other work shares the machine.
std::chrono::microseconds CpuTime() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  // User and system time are added, so time spent in the kernel reading the file counts too.
  return std::chrono::seconds(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         std::chrono::microseconds(u.ru_utime.tv_usec + u.ru_stime.tv_usec);
}

TEST(EnfFile, HugeFilesAreReadOnlyAsFarAsTheFormatGoes) {
  const std::filesystem::path dir = PrivateTempFolder() / "huge-test";
  std::filesystem::create_directories(dir);
  CEnfDocument rich;
  BuildRichScore(rich);
  const std::vector<std::uint8_t> score = rich.WriteEnfBytes();
  // 1 << 30 is 1 GiB, four times the 256 MiB allowed below, so a reader that loaded the whole file
  // would break the memory bound.
  constexpr std::uintmax_t kHuge = std::uintmax_t{1} << 30;  // sparse: no disk is used
  constexpr long kBound = 256L << 20;
  // Each case gives the first bytes of the file and the expected result. Version words are stored
  // high byte first: 1, 43 is 256 + 43 = 299. A whole score followed by junk must still read, as
  // the reader stops where the format ends.
  const struct {
    const char* name;
    std::vector<std::uint8_t> start;
    int result;
  } cases[] = {
      {"not-a-score", {'M', 'T', 'h', 'd', 0, 0, 0, 6}, 0},
      {"no-sections", {'E', 'N', 'F', ' ', 1, 43}, 0},  // version 299, then zeros
      {"score-then-junk", score, 1},
  };
  for (const auto& c : cases) {
    const std::filesystem::path path = dir / c.name;
    WriteWholeFileAtomic(path, c.start.data(), c.start.size());
    // Growing a file this way fills the new part with zeros, which is how the second case gets a
    // section count of zero.
    std::filesystem::resize_file(path, kHuge);
    // Taken just before the read, so that memory used by the setup and by earlier cases is not
    // charged to this one.
    const long before = PeakResidentBytes();
    const auto t0 = CpuTime();
    RecordingServices services;
    CEnfDocument doc(&services);
    EXPECT_EQ(doc.ReadEnfFile(path), c.result) << c.name << ": " << doc.LastError();
    EXPECT_LT(CpuTime() - t0, std::chrono::seconds(2)) << c.name;
    EXPECT_LT(PeakResidentBytes() - before, kBound) << c.name;
    std::filesystem::remove(path);
  }
  std::filesystem::remove_all(dir);
}

TEST(EnfFile, BadCountsAndTruncationFailCleanlyAndKeepTheOpenScore) {
  CEnfDocument doc;
  BuildRichScore(doc);
  const std::vector<std::uint8_t> good = doc.WriteEnfBytes();
  // A failed read must leave this very store in place, so the address is compared after each
  // attempt.
  ScoreStore* held = doc.Store();

  OldFile zeroSections;
  zeroSections.sections = 0;
  OldFile tooManyStaves;
  // One of three counts that must be refused: no sections, 37 staves, and a single text style in a
  // version 297 file.
  tooManyStaves.staves = 37;
  OldFile fewStyles;
  fewStyles.version = 297;
  fewStyles.styles = 1;
  for (const OldFile* f : {&zeroSections, &tooManyStaves, &fewStyles}) {
    // The probe has services and shows which message is given; the same bytes then go to doc,
    // which already holds a score and must keep it.
    RecordingServices services;
    CEnfDocument probe(&services);
    EXPECT_EQ(probe.ReadEnfBytes(f->Build()), 0);
    EXPECT_EQ(services.messages, std::vector<int>{kMsgFileCorrupted});
    EXPECT_EQ(doc.ReadEnfBytes(f->Build()), 0);
    EXPECT_EQ(doc.Store(), held);
  }
  // Every truncation of a good file fails without harm.
  for (std::size_t n = 0; n < good.size(); n += (n < 4000 ? 1 : 97)) {
    // Cuts at each length from 0 up to 4000 and then at steps of 97, which keeps the run short
    // while the dense part covers the file's opening fields one byte at a time.
    ASSERT_EQ(doc.ReadEnfBytes(std::span(good.data(), n)), 0) << n;
    ASSERT_EQ(doc.Store(), held);
  }
  // The address was the same all along; this shows that the contents were not touched either.
  EXPECT_EQ(doc.WriteEnfBytes(), good);
  // A staff whose sizes disagree, and a part count over the table.
  std::vector<std::uint8_t> bad = good;
  // Comes to 4 + 2 + 2 + 792 + 2 + 8 = 810, an offset that fits the rich score with its six
  // styles. If BuildRichScore gains or loses a style, this sum has to follow, or the test damages
  // some other field.
  const std::size_t parts = 4 + 2 + 2 + 6 * 132 + 2 + 2 * 4;
  // High byte first, 0x01 0x2d reads as 301.
  bad[parts] = 0x01;
  bad[parts + 1] = 0x2d;
  EXPECT_EQ(doc.ReadEnfBytes(bad), 0);
  EXPECT_EQ(doc.Store(), held);
}

TEST(EnfFile, UnknownRecordsAskAndAreDroppedOrStopTheRead) {
  OldFile f;
  // Each entry pairs the stored bytes with the length that the record adds to the staff's size.
  f.records.push_back({StoredRecord(299, "zzzz", 20, Bytes().u16(1).u16(2)), 0});
  f.records.push_back({StoredRecord(299, kTagClef, 18, Bytes().u8(3).u8(4)), 18});
  // The unknown record does not count in the staff's size in memory.
  f.records[0].second = 20;
  for (bool answer : {false, true}) {
    RecordingServices services;
    services.answer = answer;
    CEnfDocument doc(&services);
    // Refusing the question fails the whole read; accepting it drops the record and goes on.
    EXPECT_EQ(doc.ReadEnfBytes(f.Build()), answer ? 1 : 0);
    EXPECT_EQ(services.messages, std::vector<int>{kMsgUnknownChunkRead});
    if (!answer) continue;
    std::vector<std::uint8_t> keep;
    // The clef was third in the file and is found at index 1, right behind the staff's first
    // record, which shows that the unknown one left no gap.
    const std::uint8_t* r = RecordAt(doc, 1, keep);
    EXPECT_EQ(RecordTag::Of(r), kTagClef);
    EXPECT_EQ(r[clef_field::kByte17], 4);
    // Used space is 36 for the first record plus 18 for the clef, 54 in all, without the 20 bytes
    // of the dropped record. Free space is then 1024 - 44 - 54 - 4 = 922.
    EXPECT_EQ(Get16(keep.data(), layout::kStaffUsed), 36 + 18);
    EXPECT_EQ(Get16(keep.data(), layout::kStaffFree), 1024 - 44 - 54 - 4);
  }
}

// One old record and the bytes it must turn into. The stored length may carry the high bit, which
// is not part of the length.
struct ConversionCase {
  const char* name;
  int version;
  RecordTag tag;
  int storedLength;
  Bytes body;
  bool rect;
  // Offsets count from the start of the record, header included. Bytes not listed are not checked.
  std::vector<std::pair<int, int>> bytes;  // offset, expected byte in memory
};

TEST(EnfFile, OlderRecordsAreConverted) {
  // Words are low byte first in memory: the slur's 400 is 0x190 and shows as 0x90, 1, and -40
  // shows as 0xd8, 0xff. The pedal case also shows reordering, as its last stored word 0x0809
  // lands at bytes 8 and 9, ahead of the first one at 10 and 11. Each version is picked so that
  // the conversion under test applies to it.
  const std::vector<ConversionCase> cases = {
      {"cres defaults",
       284,
       kTagCres,
       26,
       Bytes().u16(1).u16(2).u16(1),
       true,
       {{20, 1}, {22, 50}, {23, 0}, {24, 0xff}, {25, 0xff}}},
      {"cres small third word", 276, kTagCres, 26, Bytes().u16(1).u16(2).u8(8), true, {{20, 8}, {22, 105}}},
      {"ped~ becomes ped^",
       274,
       kTagPeddEndOld,
       16,
       Bytes().u16(0x0a0b).u8(0x0c).u8(0x0e).u16(0x0809),
       false,
       {{3, '^'}, {8, 0x09}, {9, 0x08}, {10, 0x0b}, {11, 0x0a}, {12, 0x0c}, {13, 0}, {14, 0x0e}}},
      {"header length of 7 bits",
       284,
       kTagStem,
       0xa4,
       Bytes().zeros(6).u8(0xa0).u8(1).u8(2).u8(3).u8(4).u8(9),
       true,
       {{4, 36}, {29, 9}}},
      {"old stem byte",
       272,
       kTagStem,
       36,
       Bytes().zeros(3).u8(2).zeros(2).u8(0xf0).u8(6).u8(5),
       true,
       {{19, 2}, {22, 0xc0}, {23, 0xc0}, {26, 6}, {25, 5}, {32, 72}, {35, 25}}},
      {"note bytes of 273",
       273,
       kTagNote,
       18,
       Bytes().u8(1).u8(2).u8(3).u8(4).u8(5).u8(60),
       false,
       {{13, 85}, {14, 85}, {15, 0}, {16, 60}}},
      {"dynamic velocity", 289, kTagDyna, 22, Bytes().u16(5).u8(1), true, {{19, 50}, {20, 0xff}}},
      {"arpeggio playback byte", 298, kTagArpg, 24, Bytes().u16(5).u8(1).u8(2).u8(3), true, {{22, 64}}},
      // Kind 1 takes the program's tempo for it: 30 a minute out of the box.
      {"tempo mark", 289, kTagTemp, 22, Bytes().u8(1).u8(2), true, {{18, 30}}},
      {"slur end points",
       265,
       kTagSlur,
       42,
       Bytes().u16(3).u8(1).zeros(8).u16(100).u16(0).u16(400).u16(50).u16(0).u16(0),
       true,
       {{22, 100},
        {24, 0},
        {34, 0x90},
        {35, 1},
        {36, 50},
        {19, 25},
        // The control points of the drawn curve: (172, -40) and (344, -11).
        {26, 172},
        {28, 0xd8},
        {29, 0xff},
        {30, 0x58},
        {31, 1},
        {32, 0xf5},
        {33, 0xff}}},
  };
  for (const ConversionCase& k : cases) {
    OldFile f;
    f.version = k.version;
    // Masking with 0x7f gives the length in memory: 0xa4 becomes 0x24, which is 36. The other
    // cases are below 128 and pass through unchanged.
    f.records.push_back({StoredRecord(k.version, k.tag, k.storedLength, k.body, 7, k.rect), k.storedLength & 0x7f});
    CEnfDocument doc;
    ASSERT_EQ(doc.ReadEnfBytes(f.Build()), 1) << k.name << ": " << doc.LastError();
    std::vector<std::uint8_t> keep;
    const std::uint8_t* r = RecordAt(doc, 1, keep);
    for (auto [off, value] : k.bytes) EXPECT_EQ(r[off], value) << k.name << " byte " << off;
  }
}

TEST(EnfFile, StemBytesThirtyAndTwentyNineAreStoredInThatOrder) {
  OldFile f;
  // After 13 zero bytes the file holds byte 30 (0x01) and then byte 29 (0x08), the reverse of
  // their order in memory. The two differ, so a missing swap would be seen.
  f.records.push_back({StoredRecord(299, kTagStem, 36, Bytes().zeros(13).u8(0x01).u8(0x08).zeros(5)), 36});
  CEnfDocument doc;
  ASSERT_EQ(doc.ReadEnfBytes(f.Build()), 1);
  std::vector<std::uint8_t> keep;
  const std::uint8_t* r = RecordAt(doc, 1, keep);
  EXPECT_EQ(r[stem_field::kFlipped], 0x08);
  EXPECT_EQ(r[stem_field::kByte30], 0x01);
  // Writing has to swap them back, or the file would change with each save.
  EXPECT_EQ(doc.WriteEnfBytes(), f.Build());
}

TEST(EnfFile, OldTextStylesAndTextRecordsAreRenumbered) {
  OldFile f;
  f.version = 297;
  // Old styles 0 and 1 fall on the fixed styles of the same number, while 2 and 3 are put after
  // the five fixed ones as 5 and 6, so the table ends with 5 + 2 = 7.
  f.styles = 4;
  f.records.push_back({StoredRecord(297, kTagText, 20, Bytes().u16(0).u16(1)), 20});
  f.records.push_back({StoredRecord(297, kTagText, 20, Bytes().u16(0).u16(2)), 20});
  CEnfDocument doc;
  // Named before the read, to show that a fixed style the old file knows nothing about is left as
  // it was.
  SetTextStyleName(doc.Styles()[3], "kept");
  ASSERT_EQ(doc.ReadEnfBytes(f.Build()), 1) << doc.LastError();
  ASSERT_EQ(doc.Styles().GetSize(), 7);
  EXPECT_EQ(TextStyleName(doc.Styles()[0]), " Default");
  EXPECT_EQ(TextStyleName(doc.Styles()[1]), " Lyric");
  EXPECT_EQ(TextStyleName(doc.Styles()[3]), "kept");
  EXPECT_EQ(TextStyleName(doc.Styles()[5]), "file style 2");
  EXPECT_EQ(TextStyleName(doc.Styles()[6]), "file style 3");
  std::vector<std::uint8_t> keep;
  EXPECT_EQ(Get16(RecordAt(doc, 1, keep), text_field::kStyle), 1);
  // The record must follow its style to the new place, 2 to 5; otherwise it would point at a fixed
  // style that the file never meant.
  EXPECT_EQ(Get16(RecordAt(doc, 2, keep), text_field::kStyle), 5);
  // A current file with fewer than five styles keeps the fixed ones.
  OldFile shortTable;
  shortTable.styles = 2;
  ASSERT_EQ(doc.ReadEnfBytes(shortTable.Build()), 1);
  // The seven entries of the earlier read are gone too, so the table does not keep styles of the
  // previous file.
  EXPECT_EQ(doc.Styles().GetSize(), 5);
}

// Text and style of string n in a staff image's pool.
std::pair<std::string, int> PoolString(const std::vector<std::uint8_t>& staff, int n) {
  // n is a distance back from the end of the staff, not a running number. At that place stand the
  // length and the style, two bytes each, with the text before them. The length counts those four
  // bytes as well: with a length of 10 the text starts 10 - 4 = 6 bytes before the entry. The text
  // is read up to its zero byte.
  const std::size_t e = Get16(staff.data(), layout::kStaffSize) - static_cast<std::size_t>(n);
  const int length = Get16(staff.data(), e);
  return {std::string(reinterpret_cast<const char*>(staff.data() + e - static_cast<std::size_t>(length) + 4)),
          Get16(staff.data(), e + 2)};
}

// A version-297 file with four stored styles and texts in styles 0, 2 and 3,
// each style word in both the record and the string's pool entry.
OldFile OldStyledTexts() {
  OldFile f;
  f.version = 297;
  f.styles = 4;
  // Style 1 is left to the lyrics below, so that the texts cover one style that stays and two that
  // move.
  for (int style : {0, 2, 3}) {
    // Add gives the number by which the record finds its string, so the string has to be added
    // before the record is built.
    const int n = f.pool.Add("style " + std::to_string(style), style);
    f.records.push_back({StoredRecord(297, kTagText, 20, Bytes().u16(n).u16(style)), 20});
  }
  // Lyrics' styles index the same table.
  for (int style : {1, 2}) {
    const int n = f.pool.Add("\x01lyric", style);
    f.records.push_back({StoredRecord(297, kTagVrte, 24, Bytes().u32(0).u8(0).u8(0).u16(n)), 24});
  }
  return f;
}

// The style each text handle of the first staff reports, in record order.
std::vector<int> TextHandleStyles(CEnfDocument& doc) {
  // Kept so that the caller's active header buffer can be put back after the access is gone; the
  // inner block is there to end the access and its handle first.
  ScoreHeaderBuffer* const active = ObjGetActiveHeaderBuffer();
  std::vector<int> styles;
  {
    CScoreAccess access(doc.Header(), doc.Store());
    access.GetTextStyles() = doc.Styles();
    constexpr int k = 3;
    StoResetCursor(doc.Store(), k);
    // The cursor is led from the outside in, section, page, system, staff. If one step fails the
    // list stays empty, which the caller sees as a mismatch.
    if (access.SeekSection(k, 0) > 0 && access.SeekPage(k, 0) > 0 && access.SeekSystem(k, 0) > 0 &&
        access.SeekStaff(k, 0) > 0) {
      CTextHandle t(&access, k, 0);
      // Ends when nothing more is found or the handle no longer stands on a text record.
      while (t.FindNext(kTagText) >= 0 && t.GetRecord() && kTagText.Matches(t.GetRecord()))
        styles.push_back(t.GetStyle(true));
    }
    StoResetCursor(doc.Store(), k);
  }
  ObjSetActiveHeaderBuffer(active);
  return styles;
}

TEST(EnfFile, OldTextsKeepTheirStyleThroughTheirPoolEntries) {
  CEnfDocument doc;
  ASSERT_EQ(doc.ReadEnfBytes(OldStyledTexts().Build()), 1) << doc.LastError();
  ASSERT_EQ(doc.Styles().GetSize(), 7);
  // Stored styles 0, 2 and 3 after renumbering: 0 stays, 2 becomes 5 and 3 becomes 6. The handle's
  // answer and the word in the record must agree on it.
  const std::vector<int> converted = {0, 5, 6};
  EXPECT_EQ(TextHandleStyles(doc), converted);
  std::vector<std::uint8_t> keep;
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(Get16(RecordAt(doc, i + 1, keep), text_field::kStyle), converted[static_cast<std::size_t>(i)]);
  const auto images = StaffImages(doc.Store());
  // Records 4 and 5 are the lyrics, whose style is looked up in the pool entry: 1 stays and 2
  // becomes 5.
  EXPECT_EQ(PoolString(images[0], GetS16(RecordAt(doc, 4, keep), vrte_field::kTextNumber)).second, 1);
  EXPECT_EQ(PoolString(images[0], GetS16(RecordAt(doc, 5, keep), vrte_field::kTextNumber)).second, 5);
  CEnfDocument again;
  // A saved and reopened score must not be renumbered a second time.
  ASSERT_EQ(again.ReadEnfBytes(doc.WriteEnfBytes()), 1) << again.LastError();
  EXPECT_EQ(TextHandleStyles(again), converted);
  EXPECT_EQ(StaffImages(again.Store()), images);
}

TEST(EnfFile, VoiceEntriesFollowTheVersion) {
  // The two versions lie on either side of a change in how many staves have stored voice entries.
  for (int v : {287, 288}) {
    OldFile f;
    f.version = v;
    f.voiceLimit = 0x7f;
    CEnfDocument doc;
    ASSERT_EQ(doc.ReadEnfBytes(f.Build()), 1);
    // The pointers below lead into the locked block, so the guard has to outlive them.
    BlockLockGuard g(doc.Store()->sections[0]);
    const std::uint8_t* voices = g.as<std::uint8_t>() + layout::kSectionVoices;
    // Four entries a staff, so this is the staff with index 32, the first beyond 32 staves. It
    // stays zero for version 287 and is filled for 288.
    const std::uint8_t* staff32 = voices + 32 * 4 * kVoiceEntrySize;
    EXPECT_EQ(voices[10], 1);
    EXPECT_EQ(std::any_of(staff32, staff32 + 40, [](std::uint8_t b) { return b != 0; }), v == 288) << v;
    // The stored limit of 0x7f is brought down to 4, the number of voices a staff has room for.
    EXPECT_EQ(g.as<std::uint8_t>()[layout::kSectionVoiceLimit], 4);
  }
}

TEST(EnfFile, ObjectIdMarkIsOneAboveTheHighestId) {
  OldFile none;
  CEnfDocument doc;
  ASSERT_EQ(doc.ReadEnfBytes(none.Build()), 1);
  EXPECT_EQ(doc.ObjectIdMark(), 2);
  OldFile ids;
  ids.records.push_back({StoredRecord(299, kTagBeam, 24, Bytes().u16(41).zeros(6)), 24});
  ids.records.push_back({StoredRecord(299, kTagReptEnd, 20, Bytes().u16(7).u8(0)), 20});
  // The 90s of the clef are plain data, not ids. If they were counted, the mark would be 91 and
  // not 41 + 1 = 42.
  ids.records.push_back({StoredRecord(299, kTagClef, 18, Bytes().u8(90).u8(90)), 18});
  ASSERT_EQ(doc.ReadEnfBytes(ids.Build()), 1);
  EXPECT_EQ(doc.ObjectIdMark(), 42);
  // A sforzando line is kept whole, yet its link id counts too.
  ids.records.push_back({StoredRecord(299, kTagSfzd, 26, Bytes().u16(60).zeros(8)), 26});
  ASSERT_EQ(doc.ReadEnfBytes(ids.Build()), 1) << doc.LastError();
  EXPECT_EQ(doc.ObjectIdMark(), 61);
  const std::vector<std::uint8_t> written = doc.WriteEnfBytes();
  CEnfDocument again;
  ASSERT_EQ(again.ReadEnfBytes(written), 1) << again.LastError();
  EXPECT_EQ(again.ObjectIdMark(), 61);
  EXPECT_EQ(again.WriteEnfBytes(), written);
}

TEST(EnfFile, TempoCurveSizeWithoutDataIsWrittenAsNone) {
  OldFile f;
  CEnfDocument doc;
  ASSERT_EQ(doc.ReadEnfBytes(f.Build()), 1);
  const std::vector<std::uint8_t> plain = doc.WriteEnfBytes();
  // Sets a size while the store has no curve data. The writer must not trust the size alone, or it
  // would announce 12 bytes that are not there.
  doc.Store()->tempoCurveSize = 12;
  EXPECT_EQ(doc.WriteEnfBytes(), plain);
}

// Gives each code a value of its own, so the result shows both that the table was asked and with
// which code.
struct FakePerformance : QuietPerformance {
  int DynamicVelocity(int code) override { return 10 + code; }
  int TempoMarkBpm(int code) override { return 40 + code; }
};

TEST(EnfFile, OldDynamicsAndTempoMarksTakeThePerformanceTables) {
  OldFile f;
  f.version = 289;
  f.records.push_back({StoredRecord(289, kTagDyns, 18, Bytes().u8(7).u8(0)), 18});
  f.records.push_back({StoredRecord(289, kTagTemp, 22, Bytes().u8(3).u8(0)), 22});
  FakePerformance perf;
  StoSetPerformanceLink(&perf);
  CEnfDocument doc;
  const int read = doc.ReadEnfBytes(f.Build());
  // Taken down before the first assertion, since a failed ASSERT returns at once and would leave
  // the global link pointing at a local object.
  StoSetPerformanceLink(nullptr);
  ASSERT_EQ(read, 1) << doc.LastError();
  std::vector<std::uint8_t> keep;
  // Code 7 gives 10 + 7 = 17, which happens to equal the offset of the byte; the tempo mark below
  // gives 40 + 3 = 43.
  EXPECT_EQ(RecordAt(doc, 1, keep)[17], 17);
  EXPECT_EQ(Get32(RecordAt(doc, 2, keep), tempo_mark_field::kWordBpm), 43u);
}

struct OutOfMemoryShell : StoreShell {
  std::vector<int> shown;
  void ShowOutOfMemory(int messageId, int) override { shown.push_back(messageId); }
};

TEST(EnfFile, TempoCurveThatCannotBeAllocatedIsReportedAndKeepsTheOpenScore) {
  OldFile f;
  // An unusual size, so that the failure set up below strikes the tempo curve and not some other
  // block.
  f.tempoCurve.assign(333, 9);
  CEnfDocument doc;
  ASSERT_EQ(doc.ReadEnfBytes(OldFile{}.Build()), 1);
  ScoreStore* open = doc.Store();
  OutOfMemoryShell shell;
  StoSetShell(&shell);
  BlockFailAllocationsOfSize(333);
  const int read = doc.ReadEnfBytes(f.Build());
  // The failure and the shell are both global and are undone before any check can end the test.
  BlockFailAllocationsOfSize(0);
  StoSetShell(nullptr);
  EXPECT_EQ(read, 0);
  EXPECT_EQ(shell.shown, std::vector<int>{kMsgOutOfMemory});
  EXPECT_NE(doc.LastError().find("tempo curve of 333 bytes"), std::string::npos) << doc.LastError();
  EXPECT_EQ(doc.Store(), open);
  // The same bytes now read well, so the failure came from the allocation and not from the file.
  ASSERT_EQ(doc.ReadEnfBytes(f.Build()), 1);
  EXPECT_EQ(doc.Store()->tempoCurveSize, 333);
}

std::string NineVerses() {
  std::string text;
  // The digit is added separately: written inside the literal, it would be taken as part of the
  // hex escape.
  for (char verse = '1'; verse <= '9'; ++verse) text += std::string("\x04\x0d") + verse;
  return text;
}

TEST(EnfFile, LyricLinesOfOldTexts) {
  struct Case {
    std::string text;
    std::string lines;  // after reading, in the marked form
    std::vector<int> codes;
  };
  // In the marked form, byte 4 and a code stand before each verse's text. The plain form uses
  // bytes 1, 2 and 3 instead, which become the codes 13, 14 and 15. With nine verses the text is
  // kept whole while the codes stop at eight.
  const std::vector<Case> cases = {
      {"\x04\x0dla\x04\x0elo", "\x04\x0dla\x04\x0elo", {13, 14}},
      {"\x01to\x02ru\x03", "\x04\x0dto\x04\x0eru\x04\x0f", {13, 14, 15}},
      {std::string("\x04\x0d", 2), std::string("\x04\x0d", 2), {}},  // one empty word end: no lyric
      {"plain words", "plain words", {}},
      {"\x04\x1dla\x04", "\x04\x1dla\x04", {29}},                      // a last marker without its code
      {NineVerses(), NineVerses(), {13, 13, 13, 13, 13, 13, 13, 13}},  // eight at most
  };
  for (const Case& k : cases) {
    const enf::LyricLines lines(k.text);
    EXPECT_EQ(lines.Text(), k.lines) << k.text;
    std::vector<int> codes;
    for (int i = 0; i < lines.LineCount(); ++i) codes.push_back(lines.Code(i));
    EXPECT_EQ(codes, k.codes) << k.text;
  }
}

// Counts the layout requests made during a read, and checks that the cursor handed over stands on
// a staff that can be reached.
struct LyricLayouts : IEnfServices {
  int staves = 0;
  void LayoutLyrics(CScoreAccess& access, int cursor) override {
    ++staves;
    EXPECT_NE(access.GetStaffBlock(cursor), nullptr);
  }
};

// Chords A, B, (none), C, D: verse 1 codes 3, 14, 13 (plain form), 14; verse
// 2 on A and C only.
OldFile LyricFile(int version) {
  OldFile f;
  f.version = version;
  f.staves = 2;
  // The last text is split in two because the d of "da" is a hex digit and would otherwise join
  // the escape before it.
  for (const char* text : {"\x04\x03la\x04\x0dlo", "\x04\x0eti", "", "\x01to\x02ru",
                           "\x04\x0e"
                           "da"}) {
    // Number 0 means that the chord has no text, so nothing is put in the pool for it.
    const int n = *text ? f.pool.Add(text) : 0;
    // The chords stand a syllable's room apart.
    const int x = 150 + 400 * static_cast<int>(f.records.size());
    f.records.push_back({StoredRecord(version, kTagVrte, 24, Bytes().u32(0).u8(0).u8(0).u16(n), x), 24});
  }
  return f;
}

TEST(EnfFile, OldLyricsMoveEachConnectionToTheSyllableBefore) {
  struct Case {
    int version;
    std::vector<std::string> texts;  // of chords A, B, C, D after reading
    int styleOfC;
    int layouts;
  };
  // In version 290 each syllable takes the code of the next one in its verse, and the last keeps
  // its own. Verse 1 goes from 3, 14, 13, 14 to 14, 13, 14, 14. In verse 2, A takes its 14 from C,
  // as B has no second verse. The plain text of C also takes the marked form and style 1. Version
  // 295 is left alone and asks for no layout; 290 asks for one on each of the two staves.
  const std::vector<Case> cases = {
      {290,
       {"\x04\x0ela\x04\x0elo", "\x04\x0dti", "\x04\x0eto\x04\x0eru",
        "\x04\x0e"
        "da"},
       1,
       2},
      {295,
       {"\x04\x03la\x04\x0dlo", "\x04\x0eti", "\x01to\x02ru",
        "\x04\x0e"
        "da"},
       0,
       0},
  };
  CEnfDocument before;
  ASSERT_EQ(before.ReadEnfBytes(OldFile{}.Build()), 1);
  // Puts a known buffer in place, so that the check below can tell whether a read has put back the
  // one it found.
  ObjSetActiveHeaderBuffer(before.Header());
  for (const Case& k : cases) {
    LyricLayouts services;
    CEnfDocument doc(&services);
    ASSERT_EQ(doc.ReadEnfBytes(LyricFile(k.version).Build()), 1) << doc.LastError();
    EXPECT_EQ(services.staves, k.layouts);
    EXPECT_EQ(ObjGetActiveHeaderBuffer(), before.Header());
    const auto images = StaffImages(doc.Store());
    ASSERT_EQ(images.size(), 2u);
    EXPECT_EQ(images[0], images[1]);
    std::vector<std::uint8_t> keep;
    int chord = 0;
    // Index 3 is the chord without text; it is checked apart, below.
    for (int index : {1, 2, 4, 5}) {
      const int n = GetS16(RecordAt(doc, index, keep), vrte_field::kTextNumber);
      EXPECT_EQ(PoolString(images[0], n).first, k.texts[static_cast<std::size_t>(chord++)])
          << k.version << " chord " << index;
      if (index == 4) {
        EXPECT_EQ(PoolString(images[0], n).second, k.styleOfC) << k.version;
      }
    }
    EXPECT_EQ(GetS16(RecordAt(doc, 3, keep), vrte_field::kTextNumber), 0);
    // What was converted is saved as it reads now.
    CEnfDocument again;
    ASSERT_EQ(again.ReadEnfBytes(doc.WriteEnfBytes()), 1);
    EXPECT_EQ(StaffImages(again.Store()), images);
  }
  // The buffer belongs to before, which ends with this test, so it must not stay active.
  ObjSetActiveHeaderBuffer(nullptr);
}

// The lyric file of version 290 as a sample for the readers above this
// layer, on a page as the program lays one out (the drawing takes it as it
// is): written when QV_WRITE_OLD_LYRICS_SAMPLE names a path.
TEST(EnfFile, OldLyricsSample) {
  OldFile file = LyricFile(290);
  file.placed = true;
  const std::vector<std::uint8_t> bytes = file.Build();
  CEnfDocument doc;
  ASSERT_EQ(doc.ReadEnfBytes(bytes), 1) << doc.LastError();
  // Without the variable the test still checks that the sample can be read, and writes no file.
  if (const char* out = std::getenv("QV_WRITE_OLD_LYRICS_SAMPLE")) {
    std::FILE* f = std::fopen(out, "wb");
    ASSERT_NE(f, nullptr) << out;
    EXPECT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
    std::fclose(f);
  }
}

}  // namespace
}  // namespace qv::test
