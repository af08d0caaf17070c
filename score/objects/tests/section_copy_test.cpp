#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "score/objects/section_copy.h"
#include "score/store/blocks.h"
#include "score/store/copies.h"
#include "score/store/cursors.h"
#include "score/store/measures.h"
#include "score/store/record_fields.h"
#include "score/store/records.h"
#include "score/store/signatures.h"
#include "score/store/store_services.h"
#include "score/store/tests/store_fixture.h"

namespace qv {
namespace {

constexpr int kPositions = 3;
constexpr int kClefOfPosition0 = 2;  // a bass clef
constexpr int kSharpsOfPosition0 = 3;
constexpr std::uint8_t kNoteCountOne = 0x10;

std::uint8_t* LayoutEntry(std::uint8_t* staffLayout, int i) {
  return staffLayout + layout::kLayoutEntries + static_cast<std::size_t>(i) * kStaffLayoutEntrySize;
}

// The used record bytes of a staff block.
std::vector<std::uint8_t> RecordsOf(const std::uint8_t* staff) {
  const int used = Get16(staff, layout::kStaffUsed);
  return {staff + kStaffHeaderSize, staff + kStaffHeaderSize + used};
}

// Empty when the two record runs are equal; else where they part, by
// record and byte.
std::string Difference(const std::vector<std::uint8_t>& got, const std::vector<std::uint8_t>& want) {
  if (got == want) return "";
  auto tags = [](const std::vector<std::uint8_t>& r) {
    std::string t;
    for (std::size_t off = 0; off + 5 <= r.size() && r[off + 4] > 0; off += r[off + 4])
      t += std::string(reinterpret_cast<const char*>(r.data() + off), 4) + std::to_string(r[off + 4]) + " ";
    return t;
  };
  std::size_t at = 0;
  while (at < got.size() && at < want.size() && got[at] == want[at]) ++at;
  std::size_t record = 0;
  for (std::size_t off = 0; off + 5 <= want.size() && want[off + 4] > 0 && off <= at; off += want[off + 4])
    record = off;
  return "sizes " + std::to_string(got.size()) + "/" + std::to_string(want.size()) + ", byte " + std::to_string(at) +
         " in the record at " + std::to_string(record) + " (" +
         std::string(reinterpret_cast<const char*>(want.data() + std::min(record, want.size())),
                     record + 4 <= want.size() ? 4 : 0) +
         "): " + tags(got) + " / " + tags(want);
}

// A source section of three staff positions on one page. System 0 hides
// position 0 (it has staves for positions 1 and 2 only); system 1 shows
// all three. Every staff holds a clef, a key (position 0 only), a chord
// of a voice-0 and a voice-1 stem, and a barline.
struct SectionCopy : ::testing::Test, test::StoreFixture {
  std::unique_ptr<ScoreHeaderBuffer> destHeader = StoAllocHeaderBuffer();
  ScoreStore* dest = StoCreateStore(destHeader.get());
  SectionCopyChoice choice;
  SectionPositionMap map{};

  SectionCopy() {
    BuildSystem({0, 1, 2});
    StoInsertSystem(header.get(), store, 1, Rect16{0, 500, 2000, 900});
    StoBuildStavesFromLayout(store);
    // Names by position, to follow them through the copy.
    for (int p = 0; p < kPositions; ++p) {
      std::uint8_t* assignment = store->cursors[0].pSection + layout::kSectionAssignments + 146 * p;
      assignment[layout::kAssignName] = static_cast<std::uint8_t>('A' + p);
    }
    // System 0 leaves position 0 out.
    Open(0, 0, 0, 0);
    StoRemoveStaff(header.get(), store);
    std::uint8_t* own = store->cursors[0].pSystem + layout::kSystemLayout;
    std::memmove(LayoutEntry(own, 0), LayoutEntry(own, 1), 2 * kStaffLayoutEntrySize);
    Set16(own, layout::kLayoutCount, 2);
    Fill(0, 0, 1);
    Fill(0, 1, 2);
    for (int p = 0; p < kPositions; ++p) Fill(1, p, p);
    // A settled score: its barlines, keys and times as the editor leaves them.
    Open(0, 0, 0, 0);
    ObjSetActiveHeaderBuffer(header.get());
    StoNormalizeBarlinesInRange(store, kLevelSection, 0);
    StoPropagateKeySignatures(1);
    StoPropagateTimeSignatures(0);
    StoRenumberMeasures(store, 0);
    ObjSetActiveHeaderBuffer(nullptr);
    Open(0, 0, 1, 0);
    choice.count = kPositions;
  }

  void Fill(int system, int staff, int position) {
    Open(0, 0, system, staff);
    const auto top = static_cast<std::int16_t>(100 + 500 * system + 160 * staff);
    PutRect(store->cursors[0].pSystem, layout::kSystemRect,
            Rect16{100, static_cast<std::int16_t>(100 + 500 * system), 2400, 500});
    PutRect(store->cursors[0].pStaff, layout::kStaffRect, Rect16{100, top, 2400, static_cast<std::int16_t>(top + 80)});
    std::uint8_t* clef = Append(kTagClef);
    clef[clef_field::kCode] = static_cast<std::uint8_t>(position == 0 ? kClefOfPosition0 : 1);
    PutRect(clef, record_field::kBox, Rect16{10, 0, 50, 80});
    if (position == 0) {
      std::uint8_t* key = Append(kTagKysg);
      key[kysg_field::kKind] = 16;
      key[kysg_field::kCount] = kSharpsOfPosition0;
      PutRect(key, record_field::kBox, Rect16{60, 0, 100, 80});
    }
    std::uint8_t* group = Append(kTagVrte);
    group[vrte_field::kStems] = 2;
    PutRect(group, record_field::kBox, Rect16{200, 0, 240, 80});
    for (int voice = 0; voice < 2; ++voice) {
      std::uint8_t* stem = Append(kTagStem);
      stem[stem_field::kDirection] = kNoteCountOne | stem_field::kUp;
      stem[stem_field::kVoice] = static_cast<std::uint8_t>(voice);
      PutRect(stem, record_field::kBox, Rect16{static_cast<std::int16_t>(210 + 10 * voice), 0, 220, 80});
      std::uint8_t* note = Append(kTagNote);
      note[note_field::kStep] = static_cast<std::uint8_t>(4 + 2 * voice + position);
    }
    PutRect(Append(kTagBarl), record_field::kBox, Rect16{600, 0, 604, 80});
  }

  std::uint8_t* SourceStaff(int system, int staff) {
    Open(3, 0, system, staff);
    return store->cursors[3].pStaff;
  }
  std::uint8_t* DestStaff(int system, int staff) {
    StoResetCursor(dest, 2);
    if (!StoSeekSection(dest, 2, 0) || !StoSeekPage(dest, 2, 0) || !StoSeekSystem(dest, 2, system) ||
        !StoSeekStaff(dest, 2, staff))
      return nullptr;
    return dest->cursors[2].pStaff;
  }
  int Copy() {
    Open(0, 0, 1, 0);
    return ObjCopySectionWithStaves(destHeader.get(), dest, store, choice, map, true);
  }
  ~SectionCopy() override { ObjSetActiveHeaderBuffer(nullptr); }
};

// The records with the vertical reach of their barlines left out.
std::vector<std::uint8_t> WithoutBarlineReach(std::vector<std::uint8_t> records) {
  for (std::size_t off = 0; off + 16 <= records.size() && records[off + 4] > 0; off += records[off + 4])
    if (StoTagIs(records.data() + off, kTagBarl)) {
      Set16(records.data() + off, 10, 0);
      Set16(records.data() + off, 14, 0);
    }
  return records;
}

// The source records less the voice-1 stem and its note, the chord's stem
// count one lower.
std::vector<std::uint8_t> WithoutVoiceOne(std::vector<std::uint8_t> records) {
  for (std::size_t off = 0; off + 8 <= records.size();) {
    std::uint8_t* r = records.data() + off;
    if (StoTagIs(r, kTagVrte)) --r[vrte_field::kStems];
    if (StoTagIs(r, kTagStem) && r[stem_field::kVoice] == 1) {
      const std::size_t size = r[record_field::kLength] + r[r[record_field::kLength] + record_field::kLength];
      records.erase(records.begin() + static_cast<std::ptrdiff_t>(off),
                    records.begin() + static_cast<std::ptrdiff_t>(off + size));
      continue;
    }
    off += r[record_field::kLength];
  }
  return records;
}

TEST_F(SectionCopy, KeptPositionsAreRenumberedAndTheirStavesCopiedByteForByte) {
  choice.keep = {true, false, true};
  choice.dropVoice[0] = {false, true, false, false};
  ASSERT_EQ(Copy(), kSectionCopied);

  EXPECT_EQ(map[0], 0);
  EXPECT_EQ(map[1], 2);
  EXPECT_EQ(map[2], -1);
  ASSERT_EQ(StoGetSectionCount(dest), 1);
  StoResetCursor(dest, 2);
  ASSERT_TRUE(StoSeekSection(dest, 2, 0));
  std::uint8_t* section = dest->cursors[2].pSection;
  const std::uint8_t* sectionLayout = section + layout::kSectionLayout;
  ASSERT_EQ(Get16(sectionLayout, layout::kLayoutCount), 2);
  EXPECT_EQ(LayoutEntry(section + layout::kSectionLayout, 0)[layout::kEntryPosition], 0);
  EXPECT_EQ(LayoutEntry(section + layout::kSectionLayout, 1)[layout::kEntryPosition], 1);
  EXPECT_EQ(section[layout::kSectionAssignments + layout::kAssignName], 'A');
  EXPECT_EQ(section[layout::kSectionAssignments + 146 + layout::kAssignName], 'C');
  ASSERT_EQ(StoGetPageCount(dest, 2), 1);
  ASSERT_TRUE(StoSeekPage(dest, 2, 0));
  ASSERT_EQ(StoGetSystemCount(dest, 2), 2);

  // System 1 showed every position: position 2 comes over unchanged,
  // position 0 without its voice-1 stem.
  ASSERT_TRUE(StoSeekSystem(dest, 2, 1));
  ASSERT_EQ(StoGetStaffCount(dest, 2), 2);
  EXPECT_EQ(Difference(RecordsOf(DestStaff(1, 1)), RecordsOf(SourceStaff(1, 2))), "");
  EXPECT_EQ(Difference(RecordsOf(DestStaff(1, 0)), WithoutVoiceOne(RecordsOf(SourceStaff(1, 0)))), "");
  EXPECT_EQ(GetRect(DestStaff(1, 1), layout::kStaffRect), GetRect(SourceStaff(1, 2), layout::kStaffRect));
  std::uint8_t* own = dest->cursors[2].pSystem + layout::kSystemLayout;
  ASSERT_EQ(Get16(own, layout::kLayoutCount), 2);
  EXPECT_EQ(LayoutEntry(own, 0)[layout::kEntryPosition], 0);
  EXPECT_EQ(LayoutEntry(own, 1)[layout::kEntryPosition], 1);

  // System 0 hid position 0: the copy holds an empty staff for it, given
  // the clef and key that position has elsewhere in the section.
  ASSERT_EQ(StoGetStaffCount(dest, 2), 2);
  // The time signature of the system stands after the key now given to
  // the staff above it; the music is that of the source.
  const std::vector<std::uint8_t> moved = RecordsOf(DestStaff(0, 1)), source = RecordsOf(SourceStaff(0, 1));
  ASSERT_EQ(moved.size(), source.size());
  const std::size_t music = 18 + 18 + 20;  // from the chord on, after sbeg, clef and time
  EXPECT_EQ(Difference({moved.begin() + music, moved.end()}, {source.begin() + music, source.end()}), "");
  const std::vector<std::uint8_t> added = RecordsOf(DestStaff(0, 0));
  int clef = -1, sharps = -1;
  for (std::size_t off = 0; off + 8 <= added.size() && added[off + 4] > 0; off += added[off + 4]) {
    if (StoTagIs(added.data() + off, kTagClef)) clef = added[off + clef_field::kCode] & clef_field::kCodeMask;
    if (StoTagIs(added.data() + off, kTagKysg) && added[off + kysg_field::kKind] == 16)
      sharps = added[off + kysg_field::kCount];
  }
  EXPECT_EQ(clef, kClefOfPosition0);
  EXPECT_EQ(sharps, kSharpsOfPosition0);

  // The source is as it was, its cursor 0 where it stood.
  EXPECT_EQ(StoGetSystemIndex(store, 0), 1);
  EXPECT_EQ(StoGetSectionCount(store), 1);
}

TEST_F(SectionCopy, NothingKeptChangesNothingAndNoOpenSectionFails) {
  EXPECT_EQ(Copy(), kSectionNoStaves);
  EXPECT_EQ(StoGetSectionCount(dest), 0);
  choice.keep[1] = true;
  StoResetCursor(store, 0);
  EXPECT_EQ(ObjCopySectionWithStaves(destHeader.get(), dest, store, choice, map, true), kSectionCopyFailed);
  EXPECT_EQ(StoGetSectionCount(dest), 0);
}

TEST_F(SectionCopy, AppendingAddsASectionAfterTheLastAndFreshStartsOver) {
  choice.keep = {false, true, false};
  ASSERT_EQ(Copy(), kSectionCopied);
  ASSERT_EQ(ObjCopySectionWithStaves(destHeader.get(), dest, store, choice, map, false), kSectionCopied);
  EXPECT_EQ(StoGetSectionCount(dest), 2);
  EXPECT_EQ(StoGetSectionIndex(dest, 0), 1);
  ASSERT_EQ(Copy(), kSectionCopied);
  EXPECT_EQ(StoGetSectionCount(dest), 1);
  // Only position 1 kept: every system has one staff, byte for byte but
  // for its barlines, which joined those of the staves beside it and now
  // reach over this staff alone.
  EXPECT_EQ(
      Difference(WithoutBarlineReach(RecordsOf(DestStaff(0, 0))), WithoutBarlineReach(RecordsOf(SourceStaff(0, 0)))),
      "");
  EXPECT_EQ(
      Difference(WithoutBarlineReach(RecordsOf(DestStaff(1, 0))), WithoutBarlineReach(RecordsOf(SourceStaff(1, 1)))),
      "");
}

// Another score's sections appended whole: records byte for byte in staff
// blocks of the score's own, staff sizes and parts taken into its tables
// and the layouts pointing at them there, its title kept.
TEST_F(SectionCopy, AnotherScoresSectionsAreAppendedWholeWithTheirTablesMerged) {
  choice.keep = {true, true, true};
  ASSERT_EQ(Copy(), kSectionCopied);
  constexpr std::size_t kSizeEntry = 6;
  const std::uint8_t ownSize[kSizeEntry] = {1, 0, 60, 0, 8, 0}, theirSize[kSizeEntry] = {1, 0, 90, 0, 12, 0};
  const auto giveTables = [&](ScoreStore* s, const std::uint8_t* size, const char* part) {
    Set16(s->scoreRecord.data(), 0, 1);
    std::memcpy(s->scoreRecord.data() + 2, size, kSizeEntry);
    s->partTable.fill(0);
    Set16(s->partTable.data(), layout::kPartCount, 1);
    std::memcpy(s->partTable.data() + layout::kPartEntries + layout::kPartName, part, std::strlen(part));
  };
  giveTables(dest, ownSize, "Own");
  giveTables(store, theirSize, "Theirs");
  dest->title = {'T', 'i', 't', 'l', 'e'};
  Open(3, 0, 0, 0);
  std::uint8_t* theirSection = store->cursors[3].pSection;
  for (std::size_t p = 0; p < kPositions; ++p) {
    LayoutEntry(theirSection + layout::kSectionLayout, static_cast<int>(p))[layout::kEntrySize] = 0;
    std::memset(LayoutEntry(theirSection + layout::kSectionLayout, static_cast<int>(p)) + layout::kEntryParts, 0, 4);
    Set16(theirSection + layout::kSectionAssignments + 146 * p, layout::kAssignPart, 0);
  }
  const auto ownTitle = dest->title;
  const std::vector<std::uint8_t> theirs = RecordsOf(SourceStaff(1, 2));
  const BlockHandle theirBlock = store->cursors[3].hStaff;

  ASSERT_EQ(ObjAppendScoreSections(destHeader.get(), dest, store), 1);
  ASSERT_EQ(StoGetSectionCount(dest), 2);
  EXPECT_EQ(dest->title, ownTitle);
  EXPECT_EQ(Get16(dest->scoreRecord.data(), 0), 2);
  EXPECT_EQ(std::memcmp(dest->scoreRecord.data() + 2 + kSizeEntry, theirSize, kSizeEntry), 0);
  EXPECT_EQ(Get16(dest->partTable.data(), layout::kPartCount), 2);
  StoResetCursor(dest, 2);
  ASSERT_TRUE(StoSeekSection(dest, 2, 1));
  const std::uint8_t* section = dest->cursors[2].pSection;
  for (int p = 0; p < kPositions; ++p) {
    EXPECT_EQ(LayoutEntry(const_cast<std::uint8_t*>(section) + layout::kSectionLayout, p)[layout::kEntrySize], 1);
    EXPECT_EQ(LayoutEntry(const_cast<std::uint8_t*>(section) + layout::kSectionLayout, p)[layout::kEntryParts], 1);
    EXPECT_EQ(Get16(section + layout::kSectionAssignments + 146 * static_cast<std::size_t>(p), layout::kAssignPart), 1);
  }
  ASSERT_TRUE(StoSeekPage(dest, 2, 0) && StoSeekSystem(dest, 2, 1) && StoSeekStaff(dest, 2, 2));
  EXPECT_EQ(Difference(RecordsOf(dest->cursors[2].pStaff), theirs), "");
  EXPECT_NE(dest->cursors[2].hStaff, theirBlock);
  EXPECT_EQ(destHeader->staffBlocks.count(dest->cursors[2].hStaff), 1u);
  EXPECT_EQ(LayoutEntry(dest->cursors[2].pSystem + layout::kSystemLayout, 2)[layout::kEntrySize], 1);
  // The other score goes; what was appended stays readable.
  header.reset();
  EXPECT_EQ(Difference(RecordsOf(dest->cursors[2].pStaff), theirs), "");
}

TEST(DeleteVoiceStems, AGroupLeftWithoutStemsGoesWithThem) {
  test::OneStaffFixture f;
  std::uint8_t* group = f.Append(kTagVrte);
  group[vrte_field::kStems] = 1;
  std::uint8_t* stem = f.Append(kTagStem);
  stem[stem_field::kDirection] = kNoteCountOne;
  stem[stem_field::kVoice] = 2;
  f.Append(kTagNote);
  const int bytes = f.RecordBytes();
  EXPECT_EQ(ObjDeleteVoiceStems(f.store, 0, {false, false, false, false}), 0);
  EXPECT_EQ(ObjDeleteVoiceStems(f.store, 0, {true, true, false, true}), 0);
  EXPECT_EQ(f.RecordBytes(), bytes);
  EXPECT_EQ(ObjDeleteVoiceStems(f.store, 0, {false, false, true, false}), 1);
  EXPECT_EQ(f.RecordBytes(), 18);  // sbeg alone before the staff end
}

}  // namespace
}  // namespace qv
