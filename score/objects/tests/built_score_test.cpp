#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>

#include "enf_test_support.h"
#include "platform/core/temp_files.h"
#include "score/objects/arpeggio.h"
#include "score/objects/enf_dump.h"
#include "score/objects/record_deletion.h"
#include "score/objects/score_clipboard.h"
#include "score/objects/text_style.h"
#include "score/objects/typed_handles.h"
#include "score/store/chords.h"
#include "score/store/history.h"
#include "score/store/notes.h"
#include "score/store/record_tags.h"
#include "score/store/records/all.h"
#include "score/store/store_services.h"
#include "score/store/tests/score_check.h"
#include "score/store/tests/store_fixture.h"

namespace qv::test {
namespace {

// Two staves built through the store's edits: clefs, a key, a time
// signature, chords, two system barlines, a tie, a slur, a hairpin and an
// arpeggio across both staves.
struct BuiltScore : StoreFixture {
  BuiltScore() {
    BuildSystem({0, 1});
    SetStaffRects(0);
    for (int s : {0, 1}) {
      StoSeekStaff(store, 0, s);
      EXPECT_NE(StoInsertClef(store, Page(s, 40), s == 0 ? 1 : 2), -1);
    }
    StoSeekStaff(store, 0, 0);
    EXPECT_NE(StoInsertUniformKeySignature(store, Page(0, 100), 16, 1), -1);
    EXPECT_NE(StoInsertTimeSignature(store, Page(0, 200), 3, 4, 0), -1);
    for (int s : {0, 1}) {
      StoSeekStaff(store, 0, s);
      for (int x : {400, 700, 1000, 1400}) AddChord(store, x, 0, {static_cast<int>(120 + x / 100)}, x < 1000);
    }
    StoSeekStaff(store, 0, 0);
    EXPECT_NE(StoInsertSystemBarline(store, Page(0, 850), 129), -1);
    EXPECT_NE(StoInsertSystemBarline(store, Page(0, 1700), 132), -1);
    const Point16 tie[2] = {Page(0, 1000), Page(0, 1400)};
    EXPECT_NE(StoInsertSpanningSymbol(store, tie, kTypeTie, 0, false, false, false), -1);
    TieNote(kTagTieb, 1000, note_field::kTieForward);
    TieNote(kTagTieEnd, 1400, note_field::kTieEndAbove);
    const Point16 slur[2] = {Page(0, 390), Page(0, 710)};
    EXPECT_NE(StoInsertSpanningSymbol(store, slur, kTypeSlur, 1, false, false, false), -1);
    AddCrossStaffArpeggio(700);
    StoSeekStaff(store, 0, 1);
    const Point16 hairpin[2] = {Page(1, 390), Page(1, 710)};
    EXPECT_NE(StoInsertSpanningSymbol(store, hairpin, kTypeHairpin, 0, false, false, true), -1);
    AddCarriedSystem();
    Open(0, 0, 0, 0);
  }
  Point16 Page(int staff, int x) { return {100 + x, 140 + 160 * staff}; }

  // A courtesy time after the first system's last barline, and a second page
  // whose system gets its clefs, key and that time carried over, then a chord
  // and a final barline.
  void AddCarriedSystem() {
    StoSeekStaff(store, 0, 0);
    EXPECT_NE(StoInsertTimeSignature(store, Page(0, 1800), 2, 4, 0), -1);
    BuildSystem({0, 1});
    SetStaffRects(1);
    Open(0, 0, 0, 0);
    ObjSetActiveHeaderBuffer(header.get());
    EXPECT_EQ(StoPropagateClefs(true), 0);
    EXPECT_EQ(StoPropagateKeySignatures(0), 0);
    EXPECT_EQ(StoPropagateTimeSignatures(0), 0);
    ObjSetActiveHeaderBuffer(nullptr);
    Open(0, 1, 0, 0);
    for (int s : {0, 1}) {
      StoSeekStaff(store, 0, s);
      AddChord(store, 600, 0, {124}, false);
    }
    StoSeekStaff(store, 0, 0);
    EXPECT_NE(StoInsertSystemBarline(store, Page(0, 1700), 132), -1);
  }

  // Moves the tie record behind the first note of staff 0's chord at x, where
  // the tie command puts it, and gives the note the tie bits.
  void TieNote(RecordTag tag, int x, std::uint8_t bits) {
    StoSeekStaff(store, 0, 0);
    std::uint8_t* r = store->cursors[0].pStaff + kStaffHeaderSize;
    int tie = 0;
    while (!StoTagIs(r + tie, tag)) tie += r[tie + record_field::kLength];
    const std::vector<std::uint8_t> bytes(r + tie, r + tie + r[tie + record_field::kLength]);
    StoRewindStaff(store, 0);
    StoSetCurrentRecord(store, 0, tie);
    ASSERT_NE(StoDeleteBytes(store, 0, static_cast<int>(bytes.size())), nullptr);
    CScoreAccess access(header.get(), store);
    CVrteHandle group(&access, 0, -1);
    group.FindAt(x, 40);
    r = store->cursors[0].pStaff + kStaffHeaderSize;
    int note = group.GetOffset();
    while (!StoTagIs(r + note, kTagNote)) note += r[note + record_field::kLength];
    r[note + note_field::kTies] |= bits;
    StoSetCurrentRecord(store, 0, note + note_field::kSize);
    std::uint8_t* at = StoInsertBytes(store, 0, static_cast<int>(bytes.size()));
    ASSERT_NE(at, nullptr);
    std::memcpy(at, bytes.data(), bytes.size());
  }

  // An arpeggio over the chords at x of both staves, joined into one pair.
  void AddCrossStaffArpeggio(int x) {
    CScoreAccess access(header.get(), store);
    const std::uint16_t id = StoNextObjectId(store);
    int top = -1;
    for (int s : {0, 1}) {
      StoSeekStaff(store, 0, s);
      CVrteHandle group(&access, 0, -1);
      group.FindAt(x, 40);
      ASSERT_GE(group.GetOffset(), 0);
      for (int stem = group.NextStem(0); stem >= 0; stem = group.NextStem(32767))
        store->cursors[0].pStaff[kStaffHeaderSize + static_cast<std::size_t>(stem) + 27] |= 0x80;
      StoSetCurrentRecord(store, 0, group.GetOffset() + 24);
      std::uint8_t* a = StoInsertRecord(store, 0, 24, StoFindTagType(kTagArpg));
      PutRect(a, 8, Rect16{static_cast<std::int16_t>(x - 30), 0, static_cast<std::int16_t>(x - 20), 20});
      Set16(a, 16, id);
      a[19] = 1;
      if (s == 0) top = group.GetOffset() + 24;
    }
    StoSeekStaff(store, 0, 0);
    EXPECT_NE(CArpgHandle(&access, 0, top).UpdateStaffLink(0), -1);
  }
};

TEST(BuiltScore, PassesTheCheckAndSurvivesAnEnfFile) {
  BuiltScore built;
  ASSERT_EQ(ScoreProblem(built.store), "");
  for (int s : {0, 1}) {  // selection marks are not saved
    StoSeekStaff(built.store, 0, s);
    StoMarkStaffRecords(built.store->cursors[0].pStaff, false);
  }
  const std::vector<std::vector<std::uint8_t>> staves = StaffImages(built.store);

  CEnfDocument doc;
  doc.Adopt(std::move(built.header), built.store);
  const std::filesystem::path dir = PrivateTempFolder() / "built-score";
  std::filesystem::create_directories(dir);
  ASSERT_EQ(doc.WriteEnfFile(dir / "built.enf"), 1) << doc.LastError();

  CEnfDocument back;
  ASSERT_EQ(back.ReadEnfFile(dir / "built.enf"), 1) << back.LastError();
  EXPECT_EQ(ScoreProblem(back.Store()), "");
  // The records come back byte for byte, but for the tie byte that files do
  // not hold (the header's voice counts are recomputed on reading).
  const std::vector<std::vector<std::uint8_t>> read = StaffImages(back.Store());
  ASSERT_EQ(read.size(), staves.size());
  for (std::size_t i = 0; i < staves.size(); ++i) {
    const auto records = [](const std::vector<std::uint8_t>& b) {
      std::vector<std::uint8_t> r(b.begin() + kStaffHeaderSize,
                                  b.begin() + kStaffHeaderSize + Get16(b.data(), layout::kStaffUsed));
      for (std::size_t off = 0; off + 20 < r.size() && r[off + 4] != 0; off += r[off + 4])
        if (StoTagIs(r.data() + off, kTagTieb) || StoTagIs(r.data() + off, kTagTieEnd)) r[off + 19] = 0;
      return r;
    };
    EXPECT_EQ(records(read[i]), records(staves[i])) << "staff " << i;
  }
  std::filesystem::remove_all(dir);
}

TEST(BuiltScore, TheSecondSystemCarriesClefKeyAndTime) {
  BuiltScore built;
  // (tag, value) of the clefs, keys and times of each staff of each page.
  const auto signatures = [&](int page, int staff) {
    built.Open(0, page, 0, staff);
    const std::uint8_t* r = built.store->cursors[0].pStaff + kStaffHeaderSize;
    std::vector<int> out;
    for (int off = 0; off < built.RecordBytes(); off += r[off + 4]) {
      if (StoTagIs(r + off, kTagClef)) out.push_back(4 << 16 | r[off + 16]);
      if (StoTagIs(r + off, kTagKysg)) out.push_back(6 << 16 | r[off + 20] << 8 | r[off + 21]);
      if (StoTagIs(r + off, kTagTmsg)) out.push_back(12 << 16 | r[off + 18] << 8 | r[off + 19]);
    }
    return out;
  };
  const int key = 6 << 16 | 16 << 8 | 1, threeFour = 12 << 16 | 3 << 8 | 4, twoFour = 12 << 16 | 2 << 8 | 4;
  for (int staff : {0, 1}) {
    const int clef = 4 << 16 | (staff == 0 ? 1 : 2);
    EXPECT_EQ(signatures(0, staff), (std::vector<int>{clef, key, threeFour, twoFour})) << staff;
    EXPECT_EQ(signatures(1, staff), (std::vector<int>{clef, key, twoFour})) << staff;
  }
  built.Open(0, 1, 0, 0);
  std::uint8_t* r = built.store->cursors[0].pStaff + kStaffHeaderSize;
  std::vector<int> numbers;
  for (int off = 0; off < built.RecordBytes(); off += r[off + 4])
    if (StoTagIs(r + off, kTagBarl)) numbers.push_back(GetS16(r + off, barl_field::kMeasureNumber));
  EXPECT_EQ(numbers, (std::vector<int>{4}));  // the count runs on from the first system
}

TEST(BuiltScore, CheckFindsBrokenRecords) {
  struct Case {
    const char* name;
    void (*breakIt)(std::uint8_t* records, int end);
    const char* problem;
  } cases[] = {
      {"length", [](std::uint8_t* r, int) { r[18 + 4] = 17; }, "wrong length"},
      {"unpaired",
       [](std::uint8_t* r, int end) {
         for (int off = 0; off < end; off += r[off + 4])
           if (StoTagIs(r + off, kTagSlurEnd)) r[off + 16] ^= 1;
       },
       "unpaired"},
      {"arpeggio",
       [](std::uint8_t* r, int end) {
         for (int off = 0; off < end; off += r[off + 4])
           if (StoTagIs(r + off, kTagArpg)) r[off + 16] ^= 1;
       },
       "arpeggio without partner"},
      {"numbers",
       [](std::uint8_t* r, int end) {
         for (int off = 0; off < end; off += r[off + 4])
           if (StoTagIs(r + off, kTagBarl)) Set16(r + off, barl_field::kMeasureNumber, 1);
       },
       "measure numbers"},
  };
  for (const Case& c : cases) {
    BuiltScore built;
    std::uint8_t* block = built.store->cursors[0].pStaff;
    c.breakIt(block + kStaffHeaderSize, Get16(block, layout::kStaffRecordBytes));
    EXPECT_NE(ScoreProblem(built.store).find(c.problem), std::string::npos)
        << c.name << ": " << ScoreProblem(built.store);
  }
}

// The record tags of a staff, in order.
std::vector<std::string> Tags(const std::uint8_t* block) {
  std::vector<std::string> out;
  const std::uint8_t* r = block + kStaffHeaderSize;
  for (int off = 0; off <= Get16(block, layout::kStaffRecordBytes); off += r[off + record_field::kLength])
    out.emplace_back(reinterpret_cast<const char*>(r + off), 4);
  return out;
}
int Count(const std::vector<std::string>& tags, RecordTag tag) {
  return static_cast<int>(std::count(tags.begin(), tags.end(), std::string(tag.View())));
}

// The offset of the voice group at x of staff 0 of the first system, left
// open in cursor 0.
int GroupAt(BuiltScore& b, CScoreAccess& access, int x) {
  b.Open(0, 0, 0, 0);
  CVrteHandle group(&access, 0, -1);
  group.FindAt(x, 40);
  return group.GetOffset();
}

// Clears every mark of the staves of system 0, then marks, as a band
// selection does, the records of the staves whose box meets staff x from..to.
void MarkBand(BuiltScore& b, std::initializer_list<int> staves, int from, int to) {
  for (int s : {0, 1}) {
    b.Open(0, 0, 0, s);
    StoMarkStaffRecords(b.store->cursors[0].pStaff, false);
  }
  for (int s : staves) {
    b.Open(0, 0, 0, s);
    std::uint8_t* r = b.store->cursors[0].pStaff + kStaffHeaderSize;
    for (int off = 0; off <= b.RecordBytes(); off += r[off + record_field::kLength])
      if (StoHasRect(r + off) && GetS16(r + off, record_field::kBoxRight) >= from &&
          GetS16(r + off, record_field::kBoxLeft) <= to)
        r[off + record_field::kFlags] |= record_field::kFlagSelected;
  }
  b.Open(0, 0, 0, 0);
}

TEST(BuiltScore, DeletingABandKeepsTheMeasureFrame) {
  BuiltScore built;
  CScoreAccess access(built.header.get(), built.store);
  const std::vector<std::string> before = Tags(built.store->cursors[0].pStaff);
  // The whole first system but the staff frame records.
  MarkBand(built, {0}, -100, 3000);
  ASSERT_EQ(ClipDeleteSelection(access), ClipDeleteStatus::kDeleted);
  const std::vector<std::string> after = Tags(built.store->cursors[0].pStaff);
  for (RecordTag kept : {kTagSbeg, kTagSend, kTagClef, kTagKysg, kTagTmsg, kTagBarl})
    EXPECT_EQ(Count(after, kept), Count(before, kept)) << kept.View();
  for (RecordTag gone : {kTagVrte, kTagStem, kTagNote, kTagTieb, kTagTieEnd, kTagSlur, kTagArpg})
    EXPECT_EQ(Count(after, gone), 0) << gone.View();
  EXPECT_EQ(ScoreProblem(built.store), "");
}

TEST(BuiltScore, DeletingOneEndOfATieUntiesBothNotes) {
  BuiltScore built;
  CScoreAccess access(built.header.get(), built.store);
  // The tie byte of the first note of the chord at x.
  const auto ties = [&](int x) {
    const std::uint8_t* r = built.store->cursors[0].pStaff + kStaffHeaderSize + GroupAt(built, access, x);
    int off = vrte_field::kSize;
    while (!StoTagIs(r + off, kTagNote)) off += r[off + record_field::kLength];
    return r[off + note_field::kTies];
  };
  ASSERT_NE(ties(1000), 0);
  // The end chord only; the tie's box reaches into the band.
  MarkBand(built, {0}, 1300, 1450);
  ASSERT_EQ(ClipDeleteSelection(access), ClipDeleteStatus::kDeleted);
  EXPECT_EQ(ties(1000), 0);
  const std::vector<std::string> tags = Tags(built.store->cursors[0].pStaff);
  EXPECT_EQ(Count(tags, kTagTieb) + Count(tags, kTagTieEnd), 0);
  EXPECT_EQ(ScoreProblem(built.store), "");
}

TEST(BuiltScore, DeletedLongRestsAskForNewMeasureNumbers) {
  struct Case {
    int value;
    bool note;
    bool renumber;
  } cases[] = {{kMultiMeasureRestBit | 3, false, true}, {1, false, true}, {4, false, false}, {1, true, false}};
  for (const Case& c : cases) {
    BuiltScore built;
    CScoreAccess access(built.header.get(), built.store);
    MarkBand(built, {}, 0, 0);
    built.Open(0, 0, 0, 1);
    const int at = c.note ? AddChord(built.store, 1550, 0, {124}, true, c.value)
                          : AddChord(built.store, 1550, 0, {}, true, c.value);
    ASSERT_GE(at, 0);
    bool renumber = false;
    EXPECT_GT(StoDeleteMarkedRecords(access, 0, renumber), 0);
    EXPECT_EQ(renumber, c.renumber) << c.value << " " << c.note;
  }
}

TEST(BuiltScore, VoiceModeDeletesOnlyTheFlaggedVoices) {
  BuiltScore built;
  CScoreAccess access(built.header.get(), built.store);
  built.Open(0, 0, 0, 1);
  ASSERT_GE(AddChord(built.store, 1550, 1, {124}, true), 0);
  ASSERT_GE(AddChord(built.store, 1600, 2, {124}, true), 0);
  const std::vector<std::string> before = Tags(built.store->cursors[0].pStaff);
  bool renumber = false;
  EXPECT_GT(StoDeleteStaffRecords(access, 0, false, VoiceFlags{false, true, false, false}, renumber), 0);
  std::vector<std::string> after = Tags(built.store->cursors[0].pStaff);
  EXPECT_EQ(Count(after, kTagStem), Count(before, kTagStem) - 1);
  EXPECT_EQ(Count(after, kTagVrte), Count(before, kTagVrte) - 1);
  const std::uint8_t* r = built.store->cursors[0].pStaff + kStaffHeaderSize;
  for (int off = 0; off <= built.RecordBytes(); off += r[off + record_field::kLength]) {
    if (!StoTagIs(r + off, kTagStem)) continue;
    EXPECT_NE(r[off + stem_field::kVoice] & 3, 1);
    if ((r[off + stem_field::kVoice] & 3) == 2) {
      EXPECT_NE(r[off + record_field::kFlags] & record_field::kFlagSelected, 0);
    }
  }
}

// A band over a barline with a key change after it, a tie and a
// multi-measure rest, in both staves: cut, pasted back and both undone
// gives the score back byte for byte.
TEST(BuiltScore, CutPasteAndUndoOfABandGiveTheScoreBack) {
  BuiltScore built;
  built.Open(0, 0, 0, 0);
  ASSERT_NE(StoInsertUniformKeySignature(built.store, built.Page(0, 880), 16, 2), -1);
  for (int s : {0, 1}) {
    built.Open(0, 0, 0, s);
    ASSERT_GE(AddChord(built.store, 1550, 0, {}, false, kMultiMeasureRestBit | 2), 0);
  }
  MarkBand(built, {0, 1}, 800, 1600);
  CEnfDocument doc;
  doc.Adopt(std::move(built.header), built.store);
  built.Open(0, 0, 0, 0);
  ScoreHeaderBuffer* header = doc.Header();
  ASSERT_EQ(StoTakeInitialSnapshot(header), 1);
  const std::string original = EnfDumpDocument(doc, true);

  CScoreAccess access(header, doc.Store());
  Point16 target;
  ASSERT_EQ(ClipFindPasteTarget(access, target), clip::kKindRecords);
  const std::vector<std::uint8_t> bytes = ClipWriteSelection(access);
  ClipBlock block;
  std::string why;
  ASSERT_TRUE(ClipParseBlock(bytes, block, why)) << why;
  access.BeginEdit(kEntryScoreFile);
  ASSERT_EQ(ClipDeleteSelection(access), ClipDeleteStatus::kDeleted);
  access.EndEdit(true);
  EXPECT_EQ(ScoreProblem(doc.Store()), "");
  built.Open(0, 0, 0, 0);
  const std::vector<std::string> cut = Tags(doc.Store()->cursors[0].pStaff);
  EXPECT_EQ(Count(cut, kTagKysg), 2);
  EXPECT_EQ(Count(cut, kTagBarl), 2);
  EXPECT_EQ(Count(cut, kTagStem), 2);

  access.BeginEdit(kEntryScoreFile);
  EXPECT_EQ(ClipPasteRecords(access, block, target.x).status, ClipPasteStatus::kPasted);
  access.EndEdit(true);
  ScoreStore* store = doc.Store();
  EXPECT_EQ(StoUndo(header, &store), kEntryScoreFile);
  EXPECT_EQ(StoUndo(header, &store), kEntryScoreFile);
  EXPECT_EQ(EnfDumpDocument(doc, true), original);
}

// The band 380 .. 720 of both staves as a parsed block, with the paste
// target it was copied from; the marks cleared.
::testing::AssertionResult CopyBand(BuiltScore& built, CScoreAccess& access, Point16& target, ClipBlock& block) {
  MarkBand(built, {0, 1}, 380, 720);
  built.Open(0, 0, 0, 0);
  if (ClipFindPasteTarget(access, target) != clip::kKindRecords) return ::testing::AssertionFailure() << "no band";
  std::string why;
  if (!ClipParseBlock(ClipWriteSelection(access), block, why)) return ::testing::AssertionFailure() << why;
  ClipClearMarks(access);
  return ::testing::AssertionSuccess();
}

// Paste Replace clears the range the pasted records fill before pasting, so
// the chords pasted back over themselves stand once; a plain paste adds them.
TEST(BuiltScore, ReplacingRecordsClearsTheRangeTheyFill) {
  for (bool replace : {false, true}) {
    BuiltScore built;
    CScoreAccess access(built.header.get(), built.store);
    Point16 target;
    ClipBlock block;
    ASSERT_TRUE(CopyBand(built, access, target, block));
    built.Open(0, 0, 0, 0);
    const int before = Count(Tags(built.store->cursors[0].pStaff), kTagVrte);
    const ClipPasteResult result = ClipPasteRecords(access, block, target.x, true, replace);
    EXPECT_EQ(result.status, ClipPasteStatus::kPasted) << replace;
    EXPECT_EQ(result.cleared, replace);
    built.Open(0, 0, 0, 0);
    EXPECT_EQ(Count(Tags(built.store->cursors[0].pStaff), kTagVrte), before + (replace ? 0 : 2)) << replace;
    built.Open(0, 0, 0, 1);
    EXPECT_EQ(Count(Tags(built.store->cursors[0].pStaff), kTagVrte), before + (replace ? 0 : 2)) << replace;
    // The pasted hairpin's two ends share their new link id.
    EXPECT_EQ(ScoreProblem(built.store), "") << replace;
  }
}

// Pasting over a band selected in both staves, as the Paste command does
// (the target from the selection, the selection deleted, the chunks pasted
// from the target staff down), gives each staff its own records back.
TEST(BuiltScore, ABandPastedOverItsSelectionLandsInItsOwnStaves) {
  constexpr int kScratchCursor = 3;  // where the paste target is left
  BuiltScore built;
  CScoreAccess access(built.header.get(), built.store);
  std::array<int, 2> before{};
  for (int s : {0, 1}) {
    built.Open(0, 0, 0, s);
    before[static_cast<std::size_t>(s)] = Count(Tags(built.store->cursors[0].pStaff), kTagVrte);
  }
  MarkBand(built, {0, 1}, 380, 720);
  built.Open(0, 0, 0, 0);
  ClipBlock block;
  std::string why;
  ASSERT_TRUE(ClipParseBlock(ClipWriteSelection(access), block, why)) << why;
  Point16 target;
  ASSERT_EQ(ClipFindPasteTarget(access, target), clip::kKindRecords);
  EXPECT_EQ(access.GetStaffIndex(kScratchCursor), 0);
  ASSERT_EQ(ClipDeleteSelection(access), ClipDeleteStatus::kDeleted);
  StoCopyCursor(built.store, kScratchCursor, 0);
  EXPECT_EQ(ClipPasteRecords(access, block, target.x).status, ClipPasteStatus::kPasted);
  for (int s : {0, 1}) {
    built.Open(0, 0, 0, s);
    EXPECT_EQ(Count(Tags(built.store->cursors[0].pStaff), kTagVrte), before[static_cast<std::size_t>(s)]) << s;
  }
}

// A text's style travels with pasted records and finds the score's equal
// style, whatever its font bytes hold, rather than adding a copy.
TEST(BuiltScore, APastedTextKeepsItsEqualStyle) {
  constexpr std::size_t kPitchAndFamily = 91;
  BuiltScore built;
  CScoreAccess access(built.header.get(), built.store);
  CTextStyleTable& styles = access.GetTextStyles();
  TextStyle boxed = styles[0];
  SetTextStyleName(boxed, " Boxed");
  boxed[kPitchAndFamily] = 0x22;
  styles.Add(boxed);
  const int style = styles.GetSize() - 1;
  built.Open(0, 0, 0, 0);
  CTextHandle text(&access, 0, -1);
  ASSERT_GT(text.Insert(Rect{600, 110, 640, 130}, "x"), 0);
  ASSERT_EQ(text.SetStyle(style), style);
  Point16 target;
  ClipBlock block;
  ASSERT_TRUE(CopyBand(built, access, target, block));
  EXPECT_EQ(ClipPasteRecords(access, block, target.x).status, ClipPasteStatus::kPasted);
  EXPECT_EQ(styles.GetSize(), style + 1);
  EXPECT_EQ(styles[style][kPitchAndFamily], 0x22);
}

TEST(BuiltScore, ThePastePointFindsItsStaffAndSide) {
  BuiltScore built;
  CScoreAccess access(built.header.get(), built.store);
  // Staves at 100..180 and 260..340 in a system at 0..400.
  struct Case {
    int y, staff;
    bool before;
  } cases[] = {{-50, 0, true}, {150, 0, true}, {219, 0, false}, {220, 1, false}, {300, 1, false}, {900, 1, false}};
  for (const Case& c : cases) {
    built.Open(0, 0, 0, -1);
    ASSERT_TRUE(ClipLocateStaffAtPoint(access, Point16{500, static_cast<std::int16_t>(c.y)})) << c.y;
    EXPECT_EQ(access.GetStaffIndex(0), c.staff) << c.y;
    EXPECT_EQ(ClipPasteGoesBefore(access, c.y), c.y < 200) << c.y;
  }
}

// The first system of the first page as a parsed block; the marks cleared.
::testing::AssertionResult CopyFirstSystem(BuiltScore& built, CScoreAccess& access, ClipBlock& block) {
  built.Open(0, 0, 0, -1);
  built.store->cursors[0].pSystem[layout::kSystemFlags] |= clip::kMarkWhole;
  built.store->cursors[0].pPage[0] |= clip::kMarkHolds;
  std::string why;
  if (!ClipParseBlock(ClipWriteSelection(access), block, why)) return ::testing::AssertionFailure() << why;
  ClipClearMarks(access);
  return ::testing::AssertionSuccess();
}

// A band that opens on a barline and a key change copies from its first chord:
// barlines, keys and repeat marks are never pasted, so they neither start the
// chunk nor set its left edge or the paste point (which would leave a gap the
// key's width before pasted chords).
TEST(BuiltScore, ABandCopiesAndPastesFromItsFirstRecordAfterTheBarline) {
  BuiltScore built;
  CScoreAccess access(built.header.get(), built.store);
  built.Open(0, 0, 0, 0);
  ASSERT_NE(StoInsertUniformKeySignature(built.store, built.Page(0, 880), 16, 2), -1);
  const int group = GroupAt(built, access, 1000);
  ASSERT_GE(group, 0);
  const int chordLeft = GetS16(built.store->cursors[0].pStaff + kStaffHeaderSize + group, record_field::kBoxLeft);
  Rect staff;
  ASSERT_TRUE(access.GetStaffRect(0, &staff));
  MarkBand(built, {0}, 800, 1100);

  Point16 target;
  ASSERT_EQ(ClipFindPasteTarget(access, target), clip::kKindRecords);
  EXPECT_EQ(target.x, staff.left + chordLeft);
  ClipBlock block;
  std::string why;
  ASSERT_TRUE(ClipParseBlock(ClipWriteSelection(access), block, why)) << why;
  ASSERT_EQ(block.chunks.size(), 1u);
  const std::uint8_t* first = block.bytes.data() + block.chunks[0].recordsBegin;
  EXPECT_TRUE(StoTagIs(first, kTagVrte)) << std::string(reinterpret_cast<const char*>(first), 4);
  EXPECT_EQ(GetS16(first, record_field::kBoxLeft), 0);
}

TEST(BuiltScore, PastedSystemsKeepTheirLyricsOnlyWhenAsked) {
  for (bool keep : {false, true}) {
    BuiltScore built;
    CScoreAccess access(built.header.get(), built.store);
    MarkBand(built, {}, 0, 0);
    ASSERT_GT(CVrteHandle(&access, 0, GroupAt(built, access, 400)).SetText("la"), 0);
    ClipBlock block;
    ASSERT_TRUE(CopyFirstSystem(built, access, block));
    built.Open(0, 1, 0, -1);
    const ClipPasteResult result = ClipPasteSystems(access, block, false, false, keep);
    ASSERT_EQ(result.status, ClipPasteStatus::kPasted);
    built.Open(0, 1, 1, 0);
    CVrteHandle pasted(&access, 0, -1);
    pasted.FindAt(400, 40);
    ASSERT_GE(pasted.GetOffset(), 0);
    EXPECT_EQ(std::string(pasted.GetText() ? pasted.GetText() : ""), keep ? "la" : "") << keep;
  }
}

// With more than one section, systems go only into a section whose staves
// carry the block's names and labels; otherwise nothing is inserted.
TEST(BuiltScore, SystemsPasteOnlyOverTheSameStavesWhenThereAreSections) {
  struct Case {
    int sections;
    const char* renamed;  // staff 1's name in the target section after copying
    ClipPasteStatus status;
  } cases[] = {{1, "Other", ClipPasteStatus::kPasted},
               {2, nullptr, ClipPasteStatus::kPasted},
               {2, "Other", ClipPasteStatus::kSetupDiffers}};
  for (const Case& c : cases) {
    BuiltScore built;
    CScoreAccess access(built.header.get(), built.store);
    std::uint8_t* section = built.store->cursors[0].pSection;
    for (int p : {0, 1})
      std::snprintf(reinterpret_cast<char*>(section + layout::kSectionAssignments + p * kStaffAssignmentSize +
                                            layout::kAssignName),
                    16, "Staff %d", p);
    MarkBand(built, {}, 0, 0);
    ClipBlock block;
    ASSERT_TRUE(CopyFirstSystem(built, access, block));
    if (c.sections == 2) {
      ASSERT_EQ(StoInsertSection(built.header.get(), built.store, 1, "Coda", "C"), 1);
    }
    built.Open(0, 1, 0, -1);
    if (c.renamed)
      std::strcpy(reinterpret_cast<char*>(built.store->cursors[0].pSection + layout::kSectionAssignments +
                                          kStaffAssignmentSize + layout::kAssignName),
                  c.renamed);
    const int systems = access.GetSystemCount(0);
    const ClipPasteResult result = ClipPasteSystems(access, block, false, false, false);
    EXPECT_EQ(result.status, c.status) << c.sections << " " << (c.renamed ? c.renamed : "");
    built.Open(0, 1, 0, -1);
    EXPECT_EQ(access.GetSystemCount(0), systems + (c.status == ClipPasteStatus::kPasted ? 1 : 0)) << c.sections;
  }
}

// Pasted records fit the staff they land in: no barline, key, time or
// repeat sign comes along (the measures stay as they were), a taller staff
// scales them to its height, nothing stands past its right edge (a tie
// whose end is left out goes with the bits tying its note), the staff
// counts the pasted stems in their voices and the performance hears of it.
TEST(BuiltScore, PastedRecordsFitTheirTargetStaff) {
  struct Staves : QuietPerformance {
    std::vector<int> updated;
    void UpdateMidiForStaff(ScoreStore*, int, int, int, int staff) override { updated.push_back(staff); }
  };
  struct Case {
    const char* name;
    int x;     // where the band's first chord lands
    int grow;  // the target staff made this much taller
    int stems;
  } cases[] = {
      {"across a barline", 1500, 0, 3}, {"into a taller staff", 1500, 40, 3}, {"at the right edge", 1900, 0, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BuiltScore built;
    CScoreAccess access(built.header.get(), built.store);
    built.Open(0, 0, 0, 0);
    ASSERT_NE(StoInsertUniformKeySignature(built.store, built.Page(0, 880), 16, 2), -1);
    // Chords at 400 and 700, the barline at 850, the key, the tied chord at
    // 1000.
    MarkBand(built, {0}, 380, 1100);
    ClipBlock block;
    std::string why;
    ASSERT_TRUE(ClipParseBlock(ClipWriteSelection(access), block, why)) << why;
    ClipClearMarks(access);
    built.Open(0, 0, 0, 0);
    std::uint8_t* staffBlock = built.store->cursors[0].pStaff;
    Rect16 rect = GetRect(staffBlock, layout::kStaffRect);
    rect.bottom = static_cast<std::int16_t>(rect.bottom + c.grow);
    PutRect(staffBlock, layout::kStaffRect, rect);
    const std::vector<std::string> before = Tags(staffBlock);
    const int voiceZero = Get16(staffBlock, layout::kStaffVoiceCounts);
    Staves performance;
    StoSetPerformanceLink(&performance);
    const ClipPasteStatus status = ClipPasteRecords(access, block, built.Page(0, c.x).x).status;
    StoSetPerformanceLink(nullptr);
    ASSERT_EQ(status, ClipPasteStatus::kPasted);
    built.Open(0, 0, 0, 0);
    staffBlock = built.store->cursors[0].pStaff;
    const std::vector<std::string> after = Tags(staffBlock);
    for (RecordTag kept : {kTagBarl, kTagKysg, kTagTmsg, kTagClef}) EXPECT_EQ(Count(after, kept), Count(before, kept));
    EXPECT_EQ(Count(after, kTagStem), Count(before, kTagStem) + c.stems);
    EXPECT_EQ(Get16(staffBlock, layout::kStaffVoiceCounts), voiceZero + c.stems);
    EXPECT_EQ(performance.updated, std::vector<int>{0});
    EXPECT_EQ(ScoreProblem(built.store), "");
    const std::uint8_t* r = staffBlock + kStaffHeaderSize;
    const std::uint8_t* first = block.bytes.data() + block.chunks[0].recordsBegin;
    while (!StoTagIs(first, kTagVrte)) first += first[record_field::kLength];
    const double ratio = static_cast<double>(rect.bottom - rect.top) / block.chunks[0].height;
    for (int off = 0; off <= built.RecordBytes(); off += r[off + record_field::kLength]) {
      if (!StoHasRect(r + off) || StoTagIs(r + off, kTagSbeg) || StoTagIs(r + off, kTagSend)) continue;
      EXPECT_LE(GetS16(r + off, record_field::kBoxLeft), rect.right - rect.left) << off;
      if (StoTagIs(r + off, kTagVrte) && GetS16(r + off, record_field::kBoxLeft) == c.x) {
        EXPECT_EQ(GetS16(r + off, record_field::kBoxTop),
                  static_cast<int>(GetS16(first, record_field::kBoxTop) * ratio));
        EXPECT_EQ(GetS16(r + off, record_field::kBoxBottom),
                  static_cast<int>(GetS16(first, record_field::kBoxBottom) * ratio));
      }
    }
  }
}

// Pasted into the first staff, a note drawn in the staff above is left out
// (a chord of it alone goes whole), and the band's opening clef stays
// behind: the staff keeps its own.
TEST(BuiltScore, APasteLeavesOutNotesAboveTheFirstStaffAndTheOpeningClef) {
  BuiltScore built;
  CScoreAccess access(built.header.get(), built.store);
  built.Open(0, 0, 0, 0);
  ASSERT_GE(AddChord(built.store, 300, 0, {124, 126}), 0);
  // The upper note of the chord at 300 and the only note at 400 drawn in
  // the staff above.
  std::uint8_t* r = built.store->cursors[0].pStaff + kStaffHeaderSize;
  int above = 0;
  for (int off = 0; off <= built.RecordBytes(); off += r[off + record_field::kLength]) {
    if (!StoTagIs(r + off, kTagNote)) continue;
    const int x = GetS16(r + off - (StoTagIs(r + off - 18, kTagNote) ? 18 + 36 : 36), record_field::kBoxLeft) + 4;
    if ((x == 300 && r[off + note_field::kStep] == 126) || x == 400) {
      r[off + note_field::kPlacement] |= note_field::kOnStaffAbove;
      ++above;
    }
  }
  ASSERT_EQ(above, 2);
  MarkBand(built, {0}, 0, 450);
  ClipBlock block;
  std::string why;
  ASSERT_TRUE(ClipParseBlock(ClipWriteSelection(access), block, why)) << why;
  ClipClearMarks(access);
  built.Open(0, 0, 0, 0);
  const std::vector<std::string> before = Tags(built.store->cursors[0].pStaff);
  ASSERT_EQ(ClipPasteRecords(access, block, built.Page(0, 1500).x).status, ClipPasteStatus::kPasted);
  built.Open(0, 0, 0, 0);
  const std::vector<std::string> after = Tags(built.store->cursors[0].pStaff);
  EXPECT_EQ(Count(after, kTagClef), Count(before, kTagClef));
  EXPECT_EQ(Count(after, kTagStem), Count(before, kTagStem) + 1);
  EXPECT_EQ(Count(after, kTagVrte), Count(before, kTagVrte) + 1);
  EXPECT_EQ(Count(after, kTagNote), Count(before, kTagNote) + 1);
  EXPECT_EQ(ScoreProblem(built.store), "");
}

// Pasted records keep each object whole: the parts of a line mark and the
// continuations of a beam group carry the new id their start takes, so the
// pasted objects neither fall apart nor join the originals.
TEST(BuiltScore, PastedSpannerPartsFollowTheirStartsNewId) {
  BuiltScore built;
  built.Open(0, 0, 0, 0);
  const Point16 line[2] = {built.Page(0, 390), built.Page(0, 710)};
  ASSERT_NE(StoInsertSpanningSymbol(built.store, line, StoFindTagType(kTagCres), 0, false, false, false), -1);
  CScoreAccess access(built.header.get(), built.store);
  // A beam group over the chords at 400 and 700.
  const int beamId = StoNextObjectId(built.store);
  for (int x : {400, 700}) {
    built.Open(0, 0, 0, 0);
    CVrteHandle group(&access, 0, -1);
    group.FindAt(x, 40);
    const int stem = group.NextStem(0);
    ASSERT_GE(stem, 0) << x;
    // Two stems in the group; the continuation is its first.
    ASSERT_GE(StoAttachBeamRecord(built.store, 0, built.store->cursors[0].pStaff, stem,
                                  x == 400 ? kTypeBeam : kTypeBeamCont, beamId, 2, 1, 4),
              0)
        << x;
  }
  MarkBand(built, {0, 1}, 380, 720);
  built.Open(0, 0, 0, 0);
  // The band command marks a line mark's parts with it.
  std::uint8_t* r = built.store->cursors[0].pStaff + kStaffHeaderSize;
  for (int off = 0; off <= built.RecordBytes(); off += r[off + record_field::kLength])
    if (StoTagIs(r + off, kTagCresEnd)) r[off + record_field::kFlags] |= record_field::kFlagSelected;
  Point16 target;
  ASSERT_EQ(ClipFindPasteTarget(access, target), clip::kKindRecords);
  ClipBlock block;
  std::string why;
  ASSERT_TRUE(ClipParseBlock(ClipWriteSelection(access), block, why)) << why;
  ClipClearMarks(access);
  ASSERT_EQ(ClipPasteRecords(access, block, target.x).status, ClipPasteStatus::kPasted);

  built.Open(0, 0, 0, 0);
  r = built.store->cursors[0].pStaff + kStaffHeaderSize;
  // Start tag, its parts' tag, where a part keeps its start's id.
  struct Kind {
    RecordTag start, part;
    std::size_t partLink;
  };
  for (const Kind& k :
       {Kind{kTagBeam, kTagBeamCont, beam_field::kContId}, Kind{kTagCres, kTagCresEnd, span_field::kPartLink}}) {
    std::map<int, int> starts, parts;  // id -> records
    for (int off = 0; off <= built.RecordBytes(); off += r[off + record_field::kLength]) {
      if (StoTagIs(r + off, k.start)) ++starts[Get16(r + off, record_field::kLinkId)];
      if (StoTagIs(r + off, k.part)) ++parts[Get16(r + off, k.partLink)];
    }
    EXPECT_EQ(starts.size(), 2u) << k.start.View();  // the original and the pasted one
    for (const auto& [id, n] : starts) {
      EXPECT_EQ(n, 1) << k.start.View() << " id " << id;
      EXPECT_GE(parts[id], 1) << k.start.View() << " id " << id;
    }
    EXPECT_EQ(parts.size(), starts.size()) << k.part.View();
  }
}

TEST(BuiltScore, AnArpeggioIsCopiedOnlyWithItsVoiceGroup) {
  for (bool withGroup : {false, true}) {
    BuiltScore built;
    CScoreAccess access(built.header.get(), built.store);
    MarkBand(built, {}, 0, 0);
    const int at = GroupAt(built, access, 700);
    std::uint8_t* r = built.store->cursors[0].pStaff + kStaffHeaderSize;
    const int end = at + StoGetVoiceRecordSize(r + at, built.RecordBytes());
    for (int off = at; off < end; off += r[off + record_field::kLength])
      if (withGroup || StoTagIs(r + off, kTagArpg)) r[off + record_field::kFlags] |= record_field::kFlagSelected;
    const std::vector<std::uint8_t> block = ClipWriteSelection(access);
    const std::string_view text(reinterpret_cast<const char*>(block.data()), block.size());
    const std::size_t found = text.find(kTagArpg.View());
    EXPECT_EQ(found != std::string_view::npos, withGroup);
    // Copied from the first staff of the pair.
    if (withGroup) {
      EXPECT_EQ(block[found + arpg_field::kFlags] & 0xC0, 0x40);
    }
  }
}

// A two-staff arpeggio pasted with both its parts stays a pair under one new
// link id; a part pasted without the other becomes a one-staff arpeggio of
// the staff it lands in.
TEST(BuiltScore, PastedArpeggiosKeepTheirPartnerOrStandAlone) {
  struct Arpeggio {
    int staff, first, second;
    bool operator==(const Arpeggio&) const = default;
  };
  const struct {
    std::initializer_list<int> copied;
    int target;
    std::vector<Arpeggio> pasted;
  } cases[] = {
      {{0, 1}, 0, {{0, 0, 1}, {1, 0, 1}}},
      {{0}, 0, {{0, 0, 0}}},
      {{1}, 0, {{0, 0, 0}}},
      {{0, 1}, 1, {{1, 1, 1}}},  // the lower part finds no staff below
  };
  for (const auto& c : cases) {
    BuiltScore built;
    CScoreAccess access(built.header.get(), built.store);
    MarkBand(built, c.copied, 650, 720);
    built.Open(0, 0, 0, 0);
    ClipBlock block;
    std::string why;
    ASSERT_TRUE(ClipParseBlock(ClipWriteSelection(access), block, why)) << why;
    ClipClearMarks(access);
    const auto arpeggios = [&] {
      std::vector<std::pair<Arpeggio, int>> out;  // with link id and flags
      for (int s : {0, 1}) {
        built.Open(0, 0, 0, s);
        const std::uint8_t* r = built.store->cursors[0].pStaff + kStaffHeaderSize;
        for (int off = 0; off < built.RecordBytes(); off += r[off + record_field::kLength])
          if (StoTagIs(r + off, kTagArpg)) {
            const ArpeggioView a(r + off);
            out.push_back({{s, a.FirstStaff(), a.SecondStaff()}, a.LinkId() | a.ArpeggioFlags() << 16});
          }
      }
      return out;
    };
    const auto before = arpeggios();
    built.Open(0, 0, 0, c.target);
    EXPECT_EQ(ClipPasteRecords(access, block, built.Page(c.target, 1200).x).status, ClipPasteStatus::kPasted);
    std::vector<Arpeggio> pasted;
    std::vector<int> ids;
    for (const auto& [a, word] : arpeggios())
      if (std::find(before.begin(), before.end(), std::pair{a, word}) == before.end()) {
        pasted.push_back(a);
        ids.push_back(word);
      }
    EXPECT_EQ(pasted, c.pasted) << c.target << " " << c.copied.size();
    // One new id per arpeggio, none taken from the original; no copy marks.
    for (int word : ids) {
      EXPECT_EQ(word, ids.front());
      EXPECT_EQ(word >> 16, 0);
      EXPECT_NE(word, before.front().second);
    }
    EXPECT_EQ(ScoreProblem(built.store), "") << c.target << " " << c.copied.size();
  }
}

}  // namespace
}  // namespace qv::test
