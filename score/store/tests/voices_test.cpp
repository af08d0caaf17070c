#include <gtest/gtest.h>

#include <cstring>

#include "score/store/blocks.h"
#include "score/store/cursors.h"
#include "score/store/store_types.h"
#include "score/store/voices.h"
#include "store_fixture.h"

namespace qv {
namespace {

using test::StoreFixture;

void AddPart(ScoreStore* s, const char* name, const char* abbrev, int program, int second) {
  std::uint8_t* t = s->partTable.data();
  const int i = GetS16(t, layout::kPartCount);
  std::uint8_t* e = t + layout::kPartEntries + static_cast<std::size_t>(i) * kPartEntrySize;
  std::memcpy(e + layout::kPartName, name, std::strlen(name) + 1);
  std::memcpy(e + layout::kPartAbbrev, abbrev, std::strlen(abbrev) + 1);
  Set16(e, layout::kPartProgram, program);
  Set16(e, layout::kPartSecond, second);
  Set16(t, layout::kPartCount, i + 1);
}

void PutCell(ScoreStore* s, int staff, int v, int row, int channel) {
  std::uint8_t* e = StoGetVoiceEntry(s, 0, staff, v);
  e[voice::kRow] = static_cast<std::uint8_t>(row);
  e[voice::kChannel] = static_cast<std::uint8_t>(channel);
}

TEST(Voices, StaffTextsFromPartsOrOwn) {
  StoreFixture f;
  ScoreStore* s = f.store;
  AddPart(s, "Violin", "Vl.", 40, 0x1234);
  StoInsertSection(f.header.get(), s, 0, "", "");
  char name[128], label[16];

  ASSERT_EQ(StoSetStaffPart(s, 0, 3, 0), 1);
  ASSERT_EQ(StoGetStaffPartTexts(s, 0, 3, name, label), 1);
  EXPECT_STREQ(name, "Violin");
  EXPECT_STREQ(label, "Vl.");
  EXPECT_EQ(StoSetStaffPart(s, 0, 3, 1), 0);  // only one part

  // A missing label keeps the part's abbreviation as the staff's own.
  ASSERT_EQ(StoSetStaffTexts(s, 0, 3, "Solo violin", nullptr), 1);
  ASSERT_EQ(StoGetStaffPartTexts(s, 0, 3, name, label), 1);
  EXPECT_STREQ(name, "Solo violin");
  EXPECT_STREQ(label, "Vl.");

  // An index that is neither -1 nor a part gives nothing.
  Set16(s->cursors[0].pSection, layout::kSectionAssignments + 3 * kStaffAssignmentSize, 7);
  EXPECT_EQ(StoGetStaffPartTexts(s, 0, 3, name, label), 0);
  EXPECT_EQ(StoGetStaffPartTexts(s, 0, 36, name, label), 0);

  // Own texts stored without their zero still come back terminated.
  std::uint8_t* a = s->cursors[0].pSection + layout::kSectionAssignments + 4 * kStaffAssignmentSize;
  Set16(a, layout::kAssignPart, -1);
  std::memset(a + layout::kAssignLabel, 'x', 16);
  ASSERT_EQ(StoGetStaffPartTexts(s, 0, 4, name, label), 1);
  EXPECT_EQ(std::strlen(label), 15u);
}

TEST(Voices, PlaybackValuesFromPartOrEntry) {
  StoreFixture f;
  ScoreStore* s = f.store;
  AddPart(s, "Piano", "Pno.", 0, 0);
  AddPart(s, "Flute", "Fl.", 73, 0x1207);
  StoInsertSection(f.header.get(), s, 0, "", "");
  f.SetSectionLayout({0, 5});
  // Voice 1 of position 5 takes part 1; voice 2 names part 9, which counts as 0.
  std::uint8_t* entry =
      s->cursors[0].pSection + layout::kSectionLayout + layout::kLayoutEntries + kStaffLayoutEntrySize;
  entry[layout::kEntryParts + 1] = 1;
  entry[layout::kEntryParts + 2] = 9;

  VoicePlayback p;
  ASSERT_EQ(StoGetVoicePlayback(s, 0, 5, 1, p), 1);
  EXPECT_EQ(p.program, 73);
  EXPECT_EQ(p.second, 0x07);
  ASSERT_EQ(StoGetVoicePlayback(s, 0, 5, 2, p), 1);
  EXPECT_EQ(p.program, 0);

  StoSetVoiceProgram(s, 0, 5, 1, 12);
  StoSetVoiceSecond(s, 0, 5, 1, 3);
  StoSetVoicePan(s, 0, 5, 1, -20);
  ASSERT_EQ(StoGetVoicePlayback(s, 0, 5, 1, p), 1);
  EXPECT_EQ(p.program, 12);
  EXPECT_EQ(p.second, 3);
  EXPECT_EQ(p.pan, -20);
  EXPECT_EQ(StoGetVoicePlayback(s, 0, 5, 4, p), 0);
}

TEST(Voices, SharedCellsStayAlike) {
  StoreFixture f;
  ScoreStore* s = f.store;
  StoInsertSection(f.header.get(), s, 0, "", "");
  f.SetSectionLayout({0, 1, 2});
  PutCell(s, 0, 0, 0, 3);
  StoSetVoiceProgram(s, 0, 0, 0, 33);
  StoSetVoiceVolume(s, 0, 0, 0, 70);
  StoSetVoicePan(s, 0, 0, 0, 10);

  // Moving voice 0 of staff 1 onto the used cell copies that cell's settings.
  StoGetVoiceEntry(s, 0, 1, 0)[voice::kInUse] = 1;
  ASSERT_EQ(StoSetVoiceCell(s, 0, 1, 0, 0, 3, 1), 1);
  const std::uint8_t* moved = StoGetVoiceEntry(s, 0, 1, 0);
  EXPECT_EQ(moved[voice::kProgram], 33);
  EXPECT_EQ(moved[voice::kVolume], 70);
  EXPECT_EQ(moved[voice::kPan], 10);
  EXPECT_EQ(s->channels.cellUse[0][3], 1);

  // A later change on either follows to the other, which keeps its in-use byte.
  StoSetVoiceVolume(s, 0, 1, 0, 90);
  EXPECT_EQ(StoGetVoiceEntry(s, 0, 0, 0)[voice::kVolume], 90);
  EXPECT_EQ(StoGetVoiceEntry(s, 0, 0, 0)[voice::kInUse], 0);

  // Moving away gives the count back and clears a solo on the old cell.
  StoSetSoloCell(s, 0, 3);
  ASSERT_EQ(StoSetVoiceCell(s, 0, 1, 0, 0, 4, 1), 1);
  EXPECT_EQ(s->channels.cellUse[0][3], 0);
  EXPECT_EQ(s->channels.cellUse[0][4], 1);
  EXPECT_EQ(s->channels.soloRow, -1);
  EXPECT_EQ(StoSetVoiceCell(s, 0, 3, 0, 0, 5, 1), 0);  // beyond the section's three staves
}

TEST(Voices, SoloAndMute) {
  StoreFixture f;
  ScoreStore* s = f.store;
  StoInsertSection(f.header.get(), s, 0, "", "");
  StoInsertSection(f.header.get(), s, 1, "", "");  // cursor 0 on section 1
  PutCell(s, 0, 0, 0, 1);
  PutCell(s, 1, 0, 0, 2);
  StoSeekSection(s, 3, 0);
  std::uint8_t* other = StoGetVoiceEntry(s, 3, 0, 0);
  other[voice::kRow] = 0;
  other[voice::kChannel] = 1;
  other[voice::kMuted] = 1;

  // Solo of a voice unmutes its cell everywhere and silences the rest.
  ASSERT_EQ(StoSoloVoice(s, 0, 0, 0, 1), 1);
  EXPECT_EQ(other[voice::kMuted], 0);
  EXPECT_EQ(StoIsSoloCell(s, 0, 0, 0), 1);
  EXPECT_EQ(StoIsVoiceSilent(s, 0, 1, 0), 1);
  EXPECT_EQ(StoSoloVoice(s, 0, 0, 3, 1), 0);  // no cell

  // Solo of a whole staff mutes every other entry of every section.
  ASSERT_EQ(StoSoloVoice(s, 0, 1, 255, 1), 1);
  EXPECT_EQ(StoGetVoiceEntry(s, 0, 1, 2)[voice::kMuted], 0);
  EXPECT_EQ(StoGetVoiceEntry(s, 0, 0, 0)[voice::kMuted], 1);
  EXPECT_EQ(other[voice::kMuted], 1);
}

TEST(Voices, AssignChannelsToUsedVoices) {
  StoreFixture f;
  ScoreStore* s = f.store;
  f.BuildSystem({0, 1});
  f.Open(0, 0, 0, 1);
  Set16(s->cursors[0].pStaff, layout::kStaffVoiceCounts + 2, 3);  // position 1 voice 1 has records
  PutCell(s, 0, 3, 0, 9);                                         // unused, but on the drum channel
  PutCell(s, 0, 2, 0, 5);                                         // unused: loses its cell

  ASSERT_EQ(StoAssignVoiceChannels(s), 1);
  EXPECT_EQ(StoGetVoiceChannel(s, 0, 0, 3), 9);
  EXPECT_EQ(StoGetVoiceEntry(s, 0, 0, 2)[voice::kRow], 255);
  EXPECT_EQ(StoGetVoiceEntry(s, 0, 1, 1)[voice::kRow], 0);
  EXPECT_EQ(StoGetVoiceChannel(s, 0, 1, 1), 0);
  EXPECT_EQ(StoGetVoiceEntry(s, 0, 1, 0)[voice::kRow], 255);

  s->cursors[0].pSection[0] = 0;
  StoSetDefaultPans(s);
  EXPECT_EQ(static_cast<std::int8_t>(StoGetVoiceEntry(s, 0, 1, 3)[voice::kPan]), -64);
  StoSetVoiceMute(s, 0, 1, 1, 1);
  StoResetAllVoiceTables(s);
  EXPECT_EQ(StoGetVoiceEntry(s, 0, 1, 3)[voice::kPan], 0);
  EXPECT_EQ(StoGetVoiceEntry(s, 0, 1, 1)[voice::kMuted], 0);
  EXPECT_EQ(StoGetVoiceChannel(s, 0, 1, 1), 0);  // cells kept
}

}  // namespace
}  // namespace qv
