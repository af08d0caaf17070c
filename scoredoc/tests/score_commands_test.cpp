/*
 * Drives a score document through its commands and checks what they do to the stored score. A
 * typical test opens a sample score, moves cursor 0 to a system or staff, marks records where the
 * command needs a selection, runs the command by its id or method, and reads the store again.
 * Cursor 0 is the place where the commands work, so it must be set before each one; the helpers
 * that only look mostly walk with cursor 3 and leave it alone. Snapshots are copies of staff
 * bytes, strings of record tags or an image of the whole score, compared again after Undo and
 * Redo. Document options, view settings and the clipboard are shared between documents, so tests
 * that change them put them back.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QImage>

#include "notation/metrics/clef_tables.h"
#include "notation/metrics/palette_ids.h"
#include "notation/metrics/staff_access.h"
#include "platform/core/byte_order.h"
#include "platform/core/clipboard.h"
#include "platform/ui/qt_clipboard.h"
#include "score/objects/glissando.h"
#include "score/objects/score_access.h"
#include "score/objects/score_clipboard.h"
#include "score/objects/staff_layout.h"
#include "score/store/blocks.h"
#include "score/store/cursors.h"
#include "score/store/record_fields.h"
#include "score/store/records.h"
#include "score/store/records/record_view.h"
#include "score/store/records/stem.h"
#include "score/store/records/tie_slur.h"
#include "score/store/records/vertical.h"
#include "scoredoc/join_voices.h"
#include "scoredoc/score_commands.h"
#include "scoredoc/score_document.h"
#include "scoredoc/score_keys.h"
#include "scoredoc/score_play.h"
#include "scoredoc/tests/long_score.h"
#include "scoredoc/view_dialogs.h"

namespace {

using namespace qv;
using namespace qv::scoredoc;

// Byte offsets inside a record, added to the record's own offset in its staff. The stem byte holds
// direction bits and, in its high four bits, the number of notes; the low four bits of the chord
// byte count the chord's stems.
constexpr std::size_t kFlags = record_field::kFlags, kStemFlags = stem_field::kDirection,
                      kChordStems = vrte_field::kStems;

// Gives each test default document options and an empty clipboard, and holds the helpers that
// reach into the records of page 0's first system.
class ScoreCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The defaults are written into the fixture's array first and then installed, so that
    // documents opened by the test start from known switches whatever ran before.
    ResetDocumentOptions(options);
    SetDocumentOptions(options);
    AppClipboard().Clear();
  }
  void TearDown() override {
    // The installed options are the fixture's own array, so an empty block replaces them before
    // the fixture goes away.
    SetDocumentOptions({});
    AppClipboard().Clear();
  }

  std::unique_ptr<CScoreDocument> Open(const char* name) {
    // The load is checked with EXPECT because the ASSERT macros return without a value and cannot
    // stand in a function that returns one. A failed load is reported, and the test goes on with
    // the document.
    auto doc = std::make_unique<CScoreDocument>();
    EXPECT_TRUE(doc->OnOpenDocument((std::string(QV_NOTATION_DATA) + "/" + name).c_str()));
    return doc;
  }
  // Cursor 0 on the staff of page 0's first system; its record area.
  static std::uint8_t* Staff(CScoreDocument& doc, int staff, int* used = nullptr) {
    // Apart from returning a pointer, this leaves cursor 0 on the staff, which is why tests also
    // call it just before a command and ignore the result. It returns null when a level is not
    // found.
    ScoreStore* s = doc.Store();
    StoResetCursor(s, 0);
    // The seeks go from the outside in, since each level is looked up within the one before it.
    if (!StoSeekSection(s, 0, 0) || !StoSeekPage(s, 0, 0) || !StoSeekSystem(s, 0, 0) || !StoSeekStaff(s, 0, staff))
      return nullptr;
    // The used size is taken as the length of the records alone, counted from behind the staff
    // header, the same place the returned pointer starts from.
    if (used) *used = Get16(s->cursors[0].pStaff, layout::kStaffUsed);
    return s->cursors[0].pStaff + kStaffHeaderSize;
  }
  static std::vector<std::uint8_t> StaffBytes(CScoreDocument& doc, int staff) {
    // The bytes are copied out, so the snapshot stays as it was while later commands change the
    // staff. A staff that is not found gives an empty vector.
    int used = 0;
    const std::uint8_t* r = Staff(doc, staff, &used);
    return r ? std::vector<std::uint8_t>(r, r + used) : std::vector<std::uint8_t>{};
  }
  // The staff's bytes with no record marked, as Undo leaves them.
  static std::vector<std::uint8_t> Unmarked(CScoreDocument& doc, int staff, std::vector<std::uint8_t> bytes) {
    // The record offsets come from the live staff, while the bits are cleared in the copy passed
    // in. Call it when both have the same layout, that is after Undo; with the staff still changed
    // the offsets would hit the wrong bytes.
    Staff(doc, staff);
    notation::StaffRecordView records(doc.Store(), 0);
    // Next gives a negative offset after the last record, which ends the walk.
    for (int off = 0; off >= 0; off = records.Next(off))
      if (static_cast<std::size_t>(off) + record_field::kFlags < bytes.size())
        bytes[static_cast<std::size_t>(off) + record_field::kFlags] &=
            static_cast<std::uint8_t>(~record_field::kFlagSelected);
    return bytes;
  }
  // Offsets of the records of a tag in the staff.
  static std::vector<int> Find(CScoreDocument& doc, int staff, RecordTag tag) {
    std::vector<int> out;
    int used = 0;
    const std::uint8_t* r = Staff(doc, staff, &used);
    // Byte 4 of a record is its length: a record at offset 0 with 24 there puts the next one at
    // 24. A length of 0 ends the walk, which would otherwise stay on the same record for ever, and
    // the test against the used size keeps the tag and length inside the staff.
    for (int off = 0; r && off + 8 <= used && r[off + 4] > 0; off += r[off + 4])
      if (StoTagIs(r + off, tag)) out.push_back(off);
    return out;
  }
  // Selects a record the way the commands look for it: the bit in the record is not enough, the
  // staff and the system holding it carry marks too. Bits are only added, so several calls build
  // up one selection.
  static void Mark(CScoreDocument& doc, int staff, int offset) {
    std::uint8_t* r = Staff(doc, staff);
    r[offset + kFlags] |= clip::kRecordMarked;
    ScoreStore* s = doc.Store();
    s->cursors[0].pStaff[0] |= clip::kMarkWhole;
    s->cursors[0].pSystem[0] |= clip::kMarkHolds;
  }

  // The switches in force during a test; a test reads it to compare a menu check mark with the
  // setting drawn.
  std::array<std::uint8_t, kDocumentOptionsSize> options{};
};

// Ties a menu command to the drawing setting it must switch, as a pointer to the member, so that
// one loop can test them all.
struct SettingCase {
  UINT command;
  bool notation::NotationSettings::*field;
};

TEST_F(ScoreCommandsTest, OptionSwitchesReachTheDrawing) {
  auto doc = Open("two_staves.enf");
  // Held by reference over all the commands below. The address check proves that the editor and
  // the document share one settings object, so a change made by a command shows here without
  // fetching it again.
  const notation::NotationSettings& drawn = doc->Editor()->Settings();
  ASSERT_EQ(&drawn, &doc->DrawingSettings());
  for (const SettingCase& c : {SettingCase{kCmdBreakBarlines, &notation::NotationSettings::breakBarlines},
                               SettingCase{kCmdOverlapAccidentals, &notation::NotationSettings::overlapAccidentals},
                               SettingCase{kCmdOverlapNotes, &notation::NotationSettings::unisonHeads}}) {
    const bool before = drawn.*c.field;
    // The check mark is compared before the command runs: menu and drawing must agree on the state
    // that is about to be switched.
    EXPECT_EQ(before, OptionCommandChecked(c.command, options)) << c.command;
    ASSERT_TRUE(doc->OnCmdMsg(c.command, 0, nullptr));
    EXPECT_NE(drawn.*c.field, before) << c.command;
  }
  // Each style in the list differs from the one before it, so a command that did nothing would
  // leave the old number and fail.
  for (auto [command, style] : {std::pair{kCmdTripletAngleBeamed, 4},
                                {kCmdTripletAngleNone, 0},
                                {kCmdTripletAngleRound, 1},
                                {kCmdTripletAngleFlat, 2}}) {
    ASSERT_TRUE(doc->OnCmdMsg(command, 0, nullptr));
    EXPECT_EQ(drawn.tupletStyle, style) << command;
  }
  ASSERT_TRUE(doc->OnCmdMsg(kCmdCrossStaffSolid, 0, nullptr));
  EXPECT_TRUE(drawn.solidStaffChangeLines);
  ASSERT_TRUE(doc->OnCmdMsg(kCmdCrossStaffDotted, 0, nullptr));
  EXPECT_FALSE(drawn.solidStaffChangeLines);
}

TEST_F(ScoreCommandsTest, VerticalAlignmentJoinsAndUndoesByteForByte) {
  auto doc = Open("two_staves.enf");
  const std::vector<int> chords = Find(*doc, 0, kTagVrte);
  // Counted up front because joining must move stems from one chord to another without losing any.
  const std::size_t stems = Find(*doc, 0, kTagStem).size();
  ASSERT_GE(chords.size(), 2u);
  // One stem of each of the first two chords: the selection grows to them.
  Mark(*doc, 0, chords[0] + 24);
  // The 24 steps over the chord record to the stem behind it: a chord at offset 100 has its first
  // stem at 124.
  Mark(*doc, 0, chords[1] + 24);
  // Taken with the marks set, since this is the state the command starts from.
  const std::vector<std::uint8_t> marked = StaffBytes(*doc, 0);
  EXPECT_EQ(doc->AlignSelectedStems(10000), 1);
  // The offsets are looked up anew, as joining moves the records behind the first chord.
  const std::vector<int> joined = Find(*doc, 0, kTagVrte);
  EXPECT_EQ(joined.size(), chords.size() - 1);
  EXPECT_EQ(Find(*doc, 0, kTagStem).size(), stems);
  // The low four bits are the number of stems now under the joined chord; it is kept to work out
  // how many chords separating must give.
  const int count = Staff(*doc, 0)[joined[0] + kChordStems] & 0x0F;
  EXPECT_GE(count, 2);
  EXPECT_TRUE(doc->IsModified());
  ASSERT_TRUE(doc->Undo());
  // Undo brings the records back but not the selection, so the expected bytes are the marked ones
  // with their marks cleared.
  EXPECT_EQ(StaffBytes(*doc, 0), Unmarked(*doc, 0, marked));

  // Redo lets go of the selection; the joined chord marked again, the
  // menu's command separates its stems again.
  ASSERT_TRUE(doc->Redo());
  // The offset found after joining is good again here, because Redo brings back the joined layout.
  Mark(*doc, 0, joined[0] + 24);
  Staff(*doc, 0);
  ASSERT_TRUE(doc->OnCmdMsg(kCmdJoinStems, 0, nullptr));
  // Separating gives each stem a chord of its own, so one chord becomes as many as it had stems.
  // With 10 chords at first and 2 stems joined, 9 are left after joining and 9 + 1 = 10 after
  // separating.
  EXPECT_EQ(Find(*doc, 0, kTagVrte).size(), chords.size() - 1 + static_cast<std::size_t>(count - 1));
}

TEST_F(ScoreCommandsTest, SplitVoicesFromTheMenuUndoes) {
  auto doc = Open("piano_page.enf");
  // The first stem with two notes, on either staff.
  int staff = -1, stem = -1;
  // A flag byte of 0x21, for example, gives 2 when shifted right by four: a stem with two notes.
  // The start value is -1 because 0 is a valid offset, and the outer condition is what stops the
  // search after the inner break.
  for (int k = 0; k < 2 && stem < 0; ++k)
    for (int off : Find(*doc, k, kTagStem))
      if ((Staff(*doc, k)[off + kStemFlags] >> 4) == 2) {
        staff = k, stem = off;
        break;
      }
  ASSERT_GE(stem, 0) << "the page has a two-note stem";
  Mark(*doc, staff, stem);
  const std::vector<std::uint8_t> marked = StaffBytes(*doc, staff);
  const std::size_t stems = Find(*doc, staff, kTagStem).size();
  ASSERT_TRUE(doc->OnCmdMsg(kCmdSplitVoices, 0, nullptr));
  // The two notes of the one stem end up on a stem each, which makes one stem more in the staff.
  EXPECT_EQ(Find(*doc, staff, kTagStem).size(), stems + 1);
  ASSERT_TRUE(doc->Undo());
  EXPECT_EQ(StaffBytes(*doc, staff), Unmarked(*doc, staff, marked));
}

// A voice the user gave a stem (0x40 set) goes back to its own, for the
// selected stems only.
TEST_F(ScoreCommandsTest, DefaultVoicesReleasesTheVoicesTheUserSet) {
  auto doc = Open("piano_page.enf");
  const std::vector<int> stems = Find(*doc, 0, kTagStem);
  ASSERT_GE(stems.size(), 2u);
  // 0x42 is the user's bit 0x40 together with 0x02. Releasing it clears the 0x40 and leaves 0x02.
  // Both stems get the same value, so the unmarked one shows whether the command keeps to the
  // selection.
  for (int off : {stems[0], stems[1]}) Staff(*doc, 0)[off + stem_field::kVoice] = 0x42;
  Mark(*doc, 0, stems[0]);
  ASSERT_TRUE(doc->OnCmdMsg(kCmdDefaultVoices, 0, nullptr));
  EXPECT_EQ(Staff(*doc, 0)[stems[0] + stem_field::kVoice], 0x02);
  EXPECT_EQ(Staff(*doc, 0)[stems[1] + stem_field::kVoice], 0x42);  // not selected
  ASSERT_TRUE(doc->Undo());
  // The 0x42 was written straight into the store before the command, so it belongs to the state
  // that Undo returns to.
  EXPECT_EQ(Staff(*doc, 0)[stems[0] + stem_field::kVoice], 0x42);
}

TEST_F(ScoreCommandsTest, CopyWithNothingSelectedTakesAPictureOfThePage) {
  auto doc = Open("two_staves.enf");
  // The picture is what Copy takes when there is no selection, so the test makes sure of that
  // first.
  ASSERT_EQ(doc->SelectionKind(), 0);
  ASSERT_TRUE(doc->OnCmdMsg(kCmdEditCopy, 0, nullptr));
  const auto dib = AppClipboard().GetData(QtClipboard::kDib);
  ASSERT_TRUE(dib.has_value());
  // The absence of the score format shows that Copy put a picture on the clipboard instead of
  // records.
  EXPECT_FALSE(AppClipboard().HasFormat(kScoreClipFormat));
  const QImage image = QtClipboard::ImageFromDib(*dib);
  ASSERT_FALSE(image.isNull());
  EXPECT_EQ(image.depth(), 1);
  // The page at full size: one pixel per page unit.
  const QImage page = doc->PageBitmap();
  EXPECT_EQ(image.size(), page.size());
  // Two wide bounds catch the two ways a one-bit picture goes wrong: a blank page has too few dark
  // pixels, and one with its colours swapped has far more than a quarter.
  int black = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) black += qGray(image.pixel(x, y)) < 128 ? 1 : 0;
  EXPECT_GT(black, 1000) << "staves and notes are drawn";
  EXPECT_LT(black, image.width() * image.height() / 4) << "on white paper";
}

// Systems of section 0 with their staves' leading record tags, page by page.
std::vector<std::vector<std::string>> Systems(CScoreDocument& doc) {
  // The result is a fingerprint for finding systems again after an insertion or removal. Two
  // systems whose staves begin with the same records compare equal, so it tells order and content,
  // not identity.
  std::vector<std::vector<std::string>> out;
  ScoreStore* s = doc.Store();
  // A cursor of its own, so that taking the fingerprint does not move cursor 0 away from where the
  // next command should work.
  constexpr int kWalk = 3;
  StoResetCursor(s, kWalk);
  StoSeekSection(s, kWalk, 0);
  for (int p = 0; StoSeekPage(s, kWalk, p); ++p)
    for (int y = 0; StoSeekSystem(s, kWalk, y); ++y) {
      std::vector<std::string> staves;
      for (int k = 0; StoSeekStaff(s, kWalk, k); ++k) {
        const std::uint8_t* b = s->cursors[kWalk].pStaff;
        const std::uint8_t* r = b + kStaffHeaderSize;
        std::string tags;
        const int used = Get16(b, layout::kStaffUsed);
        // Up to four records are taken per staff, each as its four-letter tag and a space, so a
        // string is at most 20 characters long.
        for (int off = 0, n = 0; off + 8 <= used && r[off + 4] > 0 && n < 4; off += r[off + 4], ++n)
          tags += std::string(reinterpret_cast<const char*>(r + off), 4) + " ";
        staves.push_back(tags);
      }
      out.push_back(staves);
      // The system is closed before the next one on the page is sought.
      StoCloseSystem(s, kWalk);
    }
  StoResetCursor(s, kWalk);
  return out;
}

TEST_F(ScoreCommandsTest, InsertAndRemoveSystemsUndoable) {
  auto doc = Open("piano_page.enf");
  const auto before = Systems(*doc);
  // Three systems are needed, as the checks below look at the system before, at and after the one
  // worked on.
  ASSERT_GE(before.size(), 3u);
  // Cursor 0 on the second system.
  ScoreStore* s = doc->Store();
  StoResetCursor(s, 0);
  ASSERT_TRUE(StoSeekSection(s, 0, 0) && StoSeekPage(s, 0, 0) && StoSeekSystem(s, 0, 1) && StoSeekStaff(s, 0, 0));

  ASSERT_TRUE(doc->OnCmdMsg(kCmdInsertSystemBelow, 0, nullptr));
  auto after = Systems(*doc);
  // Inserted below system 1, the new system has index 2. System 1 stays in place and the old
  // system 2 is found at 3.
  ASSERT_EQ(after.size(), before.size() + 1);
  EXPECT_EQ(after[1], before[1]);
  EXPECT_EQ(after[3], before[2]);
  // The new system has the staves of the one above, starting with its clef.
  ASSERT_EQ(after[2].size(), before[1].size());
  for (std::size_t k = 0; k < after[2].size(); ++k)
    EXPECT_NE(after[2][k].find("clef"), std::string::npos)
        << k << ": " << after[2][k] << " / " << after[1][k] << " / " << after[0][k];

  ASSERT_TRUE(doc->Undo());
  // The fingerprint walk uses cursor 3, so it can be repeated between Undo and Redo without
  // disturbing the cursor they leave.
  EXPECT_EQ(Systems(*doc), before);
  ASSERT_TRUE(doc->Redo());
  EXPECT_EQ(Systems(*doc).size(), before.size() + 1);

  // The store is asked for again after the edits instead of keeping the earlier pointer.
  s = doc->Store();
  StoResetCursor(s, 0);
  // The cursor stops at the system here, with no staff chosen; that is enough for the system
  // commands.
  ASSERT_TRUE(StoSeekSection(s, 0, 0) && StoSeekPage(s, 0, 0) && StoSeekSystem(s, 0, 0));
  ASSERT_TRUE(doc->OnCmdMsg(kCmdInsertSystemAbove, 0, nullptr));
  EXPECT_EQ(Systems(*doc).size(), before.size() + 2);
  // The new system takes index 0 and pushes the old first system to 1.
  EXPECT_EQ(Systems(*doc)[1], before[0]);

  s = doc->Store();
  StoResetCursor(s, 0);
  ASSERT_TRUE(StoSeekSection(s, 0, 0) && StoSeekPage(s, 0, 0) && StoSeekSystem(s, 0, 0));
  ASSERT_TRUE(doc->OnCmdMsg(kCmdRemoveSystem, 0, nullptr));
  EXPECT_EQ(Systems(*doc).size(), before.size() + 1);
  // Cursor 0 stood on the system just inserted above, so that one goes and the score's own first
  // system is first again.
  EXPECT_EQ(Systems(*doc)[0], before[0]);
}

TEST_F(ScoreCommandsTest, TheOnlySystemIsKeptAndANewOneTakesItsClefs) {
  auto doc = Open("two_staves.enf");
  ASSERT_EQ(Systems(*doc).size(), 1u);
  // Called for its effect on cursor 0: both the question and the command look at the system it
  // stands on.
  Staff(*doc, 0);
  EXPECT_FALSE(doc->CanRemoveSystem());
  EXPECT_EQ(doc->RemoveSystem(), StoreEditResult::kFailed);
  EXPECT_EQ(Systems(*doc).size(), 1u);
  // A refused command must not leave an empty step in the undo list.
  EXPECT_FALSE(doc->CanUndo());

  Staff(*doc, 0);
  // The argument true puts the new system below the current one. With two systems, removal is
  // allowed.
  EXPECT_EQ(doc->InsertSystem(true), StoreEditResult::kCommitted);
  Staff(*doc, 0);
  EXPECT_TRUE(doc->CanRemoveSystem());

  // A system below one that starts with a clef starts with the same clef.
  doc = Open("signatures.enf");
  const auto before = Systems(*doc);
  ASSERT_NE(before[0][0].find("clef"), std::string::npos) << before[0][0];
  Staff(*doc, 0);
  EXPECT_EQ(doc->InsertSystem(true), StoreEditResult::kCommitted);
  const auto after = Systems(*doc);
  ASSERT_EQ(after.size(), before.size() + 1);
  // Ten characters are two tags with their spaces, so the new system must open with the same two
  // records as the one above it, on every staff.
  for (std::size_t k = 0; k < before[0].size(); ++k)
    EXPECT_EQ(after[1][k].substr(0, 10), before[0][k].substr(0, 10)) << k;
}

// On a scanned page the systems below a removed one stay over their scan:
// the removed system's height, with its last gap, goes to the gap above it.
TEST_F(ScoreCommandsTest, RemovingASystemOfAScannedPageKeepsItsSpace) {
  // What one run measures: the values of the plain run are used to work out what the scanned run
  // must give.
  struct After {
    int height;    // of the removed system's staves
    int distance;  // from system 0 to the one that followed the removed one
  };
  // Runs the same removal twice on a freshly opened score, the runs differing only in whether the
  // page names a scan image.
  const auto removeSecond = [&](bool scanned) {
    auto doc = Open("piano_page.enf");
    ScoreStore* s = doc->Store();
    if (scanned) {
      StoResetCursor(s, 1);
      EXPECT_TRUE(StoSeekSection(s, 1, 0) && StoSeekPage(s, 1, 0));
      // A path in the page's image field is what makes this a scanned page for the command. It is
      // written before the command, with cursor 1, so that cursor 0 is free for the system to be
      // removed.
      std::strcpy(reinterpret_cast<char*>(s->cursors[1].pPage + layout::kPageImagePath), "scan.tif");
      StoResetCursor(s, 1);
    }
    StoResetCursor(s, 0);
    EXPECT_TRUE(StoSeekSection(s, 0, 0) && StoSeekPage(s, 0, 0) && StoSeekSystem(s, 0, 1) && StoSeekStaff(s, 0, 0));
    After out{};
    {
      // The access object lives in a block of its own, so it is gone before the command changes
      // the store. The height has to be read now, while the system still exists.
      CScoreAccess access(doc->Header(), s);
      out.height = StaffLayout::GetHeight(access.FindStaffLayout(0), access.GetScoreRecord(), false);
    }
    EXPECT_TRUE(doc->OnCmdMsg(kCmdRemoveSystem, 0, nullptr));
    s = doc->Store();
    int tops[2] = {};
    // After the removal, index 1 is the system that followed the removed one. The cursor is reset
    // for each system and sought again from the section down.
    for (int y = 0; y < 2; ++y) {
      StoResetCursor(s, 1);
      Rect16 r{};
      EXPECT_TRUE(StoSeekSection(s, 1, 0) && StoSeekPage(s, 1, 0) && StoSeekSystem(s, 1, y));
      StoGetSystemRect(s, 1, r);
      tops[y] = r.top;
    }
    StoResetCursor(s, 1);
    out.distance = tops[1] - tops[0];
    return out;
  };
  const After plain = removeSecond(false), scanned = removeSecond(true);
  ASSERT_GT(plain.height, 0);
  // On a plain page the following system moves up; on a scanned one it stays lower by the height
  // of the removed staves. If the plain distance were 500 and the height 200, the scanned distance
  // would have to be 700.
  EXPECT_EQ(scanned.distance, plain.distance + plain.height);
}

}  // namespace

namespace {

TEST(ScoreFormat, TheFirstSystemStaysBelowTheTitle) {
  qv::scoredoc::CScoreDocument doc;
  ASSERT_TRUE(doc.OnOpenDocument((std::string(QV_NOTATION_DATA) + "/piano_page.enf").c_str()));
  // Looks the staff up on every call, since the layout moves it. If a seek fails the rectangle
  // stays zero and the top reads as 0.
  auto firstStaffTop = [&doc] {
    qv::ScoreStore* s = doc.Store();
    qv::StoResetCursor(s, 3);
    qv::Rect16 r{};
    if (qv::StoSeekSection(s, 3, 0) && qv::StoSeekPage(s, 3, 0) && qv::StoSeekSystem(s, 3, 0) &&
        qv::StoSeekStaff(s, 3, 0))
      qv::StoGetStaffRect(s, 3, r);
    return r.top;
  };
  // The page's own margin may be smaller than the one the header is drawn
  // from: the title and composer lines (300 units) stay clear either way.
  const int headerTop = qv::Get16(doc.Store()->imageRef.data(), qv::layout::kImageTopMargin);
  // The margin is read before this call, so the limit does not depend on what the new layout
  // writes.
  ASSERT_EQ(doc.Repaginate(), qv::scoredoc::StoreEditResult::kCommitted);
  EXPECT_GE(firstStaffTop(), headerTop + 300);
}

}  // namespace

namespace {

// Answers the document's questions without a window and notes the ids, so a test can tell a
// refusal with a message from a question answered No.
struct Answers : qv::scoredoc::IScoreDocumentServices {
  bool Confirm(int id, const std::string&) override {
    asked.push_back(id);
    return answer;
  }
  void ShowMessage(int id, const std::string&) override { shown.push_back(id); }
  // The reply to every question; it starts as No and a test changes it between calls.
  bool answer = false;
  std::vector<int> asked, shown;
};

TEST(ScoreParts, RemovingAPartAsksFirstAndKeepsTheLastOne) {
  using qv::scoredoc::StoreEditResult;
  qv::scoredoc::CScoreDocument doc;
  Answers answers;
  // Set before any command can ask something; the document calls back into this object.
  doc.SetServices(&answers);
  ASSERT_TRUE(doc.OnOpenDocument((std::string(QV_NOTATION_DATA) + "/two_staves.enf").c_str()));
  // With a single part the command refuses at once: it shows message 44 and never gets as far as
  // asking.
  EXPECT_EQ(doc.RemovePart(), StoreEditResult::kFailed);
  EXPECT_EQ(answers.shown, std::vector<int>{44});
  EXPECT_TRUE(answers.asked.empty());

  // A second part, copied from the first.
  qv::ScoreStore* aux = doc.BeginStoreEdit();
  // Changes are made in the store handed out here and reach the document's own store with the
  // commit, which is why the section count is read from the document only afterwards.
  ASSERT_NE(aux, nullptr);
  qv::StoResetCursor(aux, 0);
  ASSERT_TRUE(qv::StoSeekSection(aux, 0, 0));
  qv::StoCopyCursor(aux, 0, 3);
  ASSERT_TRUE(qv::StoCopySectionTree(doc.Header(), aux, aux));
  ASSERT_EQ(doc.CommitStoreEdit(true, false), StoreEditResult::kCommitted);
  ASSERT_EQ(qv::StoGetSectionCount(doc.Store()), 2);
  // Cursor 0 goes to the second section, the copy, as RemovePart works on the part the cursor
  // stands in.
  qv::StoResetCursor(doc.Store(), 0);
  ASSERT_TRUE(qv::StoSeekSection(doc.Store(), 0, 1));

  EXPECT_EQ(doc.RemovePart(), StoreEditResult::kFailed);  // answered No
  EXPECT_EQ(answers.asked, std::vector<int>{41});
  EXPECT_EQ(qv::StoGetSectionCount(doc.Store()), 2);
  // The same call with the same cursor now goes through, so the answer alone decides it.
  answers.answer = true;
  EXPECT_EQ(doc.RemovePart(), StoreEditResult::kCommitted);
  EXPECT_EQ(qv::StoGetSectionCount(doc.Store()), 1);
  ASSERT_TRUE(doc.Undo());
  EXPECT_EQ(qv::StoGetSectionCount(doc.Store()), 2);
}

}  // namespace

namespace {

using namespace qv;
using namespace qv::scoredoc;

using test::ScoreImage;

// Two views of one system: the staff positions listed in its layout and the records found in the
// staves themselves. They are gathered separately, so a command that updates only one of them is
// found out.
struct StaffShape {
  int staves = 0;
  std::vector<int> positions;  // section staff position of each staff
  std::vector<std::string> tags;
};
StaffShape FirstSystem(CScoreDocument& doc) {
  StaffShape out;
  ScoreStore* s = doc.Store();
  StoResetCursor(s, 3);
  if (!StoSeekSection(s, 3, 0) || !StoSeekPage(s, 3, 0) || !StoSeekSystem(s, 3, 0)) return out;
  // The layout that applies to this system. Its count drives the loop over positions, while the
  // loop over tags runs until no further staff is found.
  const std::uint8_t* l = StoFindStaffLayout(s, 3);
  out.staves = StoGetStaffCount(s, 3);
  for (int k = 0; k < Get16(l, layout::kLayoutCount); ++k)
    out.positions.push_back(
        l[layout::kLayoutEntries + static_cast<std::size_t>(k) * kStaffLayoutEntrySize + layout::kEntryPosition]);
  for (int k = 0; StoSeekStaff(s, 3, k); ++k) {
    const std::uint8_t* b = s->cursors[3].pStaff;
    const std::uint8_t* r = b + kStaffHeaderSize;
    std::string tags;
    // Unlike the fingerprint of Systems, this takes every record, so equal strings mean the same
    // sequence of records over the whole staff.
    for (int off = 0, used = Get16(b, layout::kStaffUsed); off + 8 <= used && r[off + 4] > 0; off += r[off + 4])
      tags += std::string(reinterpret_cast<const char*>(r + off), 4) + " ";
    out.tags.push_back(tags);
  }
  StoResetCursor(s, 3);
  return out;
}

// Sets the place where the next command will work. It returns false if the system or staff does
// not exist, so tests assert on it before running the command.
bool OpenStaff(CScoreDocument& doc, int system, int staff) {
  ScoreStore* s = doc.Store();
  StoResetCursor(s, 0);
  return StoSeekSection(s, 0, 0) && StoSeekPage(s, 0, 0) && StoSeekSystem(s, 0, system) && StoSeekStaff(s, 0, staff);
}

TEST(ScoreStaves, InsertAndRemoveAStaffUndoByteForByte) {
  CScoreDocument doc;
  ASSERT_TRUE(doc.OnOpenDocument((std::string(QV_NOTATION_DATA) + "/signatures.enf").c_str()));
  const auto original = ScoreImage(doc);
  const StaffShape before = FirstSystem(doc);
  // Three staves make staff 0 and the last staff different cases, with a staff between them.
  ASSERT_GE(before.staves, 3);

  // Below staff 0, in the middle of the score: the new staff joins staff 0's
  // part, carries its barlines, clef, key and time, and holds no notes.
  ASSERT_TRUE(OpenStaff(doc, 0, 0));
  EXPECT_TRUE(doc.CanInsertStaff());
  ASSERT_TRUE(doc.OnCmdMsg(kCmdInsertStaffBelow, 0, nullptr));
  StaffShape after = FirstSystem(doc);
  ASSERT_EQ(after.staves, before.staves + 1);
  ASSERT_EQ(static_cast<int>(after.positions.size()), after.staves);
  // An equal position means the same staff of the section, which is how the new staff comes to
  // belong to staff 0's part.
  EXPECT_EQ(after.positions[1], before.positions[0]);
  EXPECT_EQ(after.tags[0], before.tags[0]);
  EXPECT_EQ(after.tags[2], before.tags[1]);
  // Thirty characters are six tags of four letters and a space: the new staff opens with the same
  // six records as its neighbour.
  EXPECT_EQ(after.tags[1].substr(0, 30), before.tags[0].substr(0, 30)) << after.tags[1];
  EXPECT_EQ(after.tags[1].find("vrte"), std::string::npos) << after.tags[1];
  // Barlines are counted by the letter b in the tag strings, so the new staff must be divided into
  // measures like the one it came from.
  EXPECT_EQ(std::count(after.tags[1].begin(), after.tags[1].end(), 'b'),
            std::count(before.tags[0].begin(), before.tags[0].end(), 'b'))
      << "barlines " << after.tags[1];
  EXPECT_TRUE(doc.IsModified());
  ASSERT_TRUE(doc.Undo());
  EXPECT_TRUE(ScoreImage(doc) == original);
  ASSERT_TRUE(doc.Redo());
  EXPECT_EQ(FirstSystem(doc).staves, before.staves + 1);
  // Back to the original before the next case, since each of them compares with the shapes taken
  // at the start.
  ASSERT_TRUE(doc.Undo());

  // Below the last staff: a part of its own after the last one, and the
  // other systems keep the staves they had.
  ASSERT_TRUE(OpenStaff(doc, 0, before.staves - 1));
  ASSERT_EQ(doc.InsertStaff(true), StoreEditResult::kCommitted);
  after = FirstSystem(doc);
  ASSERT_EQ(after.staves, before.staves + 1);
  EXPECT_EQ(after.positions.back(), before.positions.back() + 1);
  ScoreStore* s = doc.Store();
  StoResetCursor(s, 3);
  ASSERT_TRUE(StoSeekSection(s, 3, 0));
  // Positions count from 0, so the section's list holds one entry more than its highest position.
  // If the last was 2, the new staff gets 3 and the list has 4 entries, that is 2 + 2.
  EXPECT_EQ(Get16(s->cursors[3].pSection + layout::kSectionLayout, layout::kLayoutCount), before.positions.back() + 2);
  // The section gained a staff, but the systems from index 1 on must not: both their stored staves
  // and their layouts are counted. The loop ends when the page has no further system.
  for (int y = 1; StoSeekPage(s, 3, 0) && StoSeekSystem(s, 3, y); ++y) {
    EXPECT_EQ(StoGetStaffCount(s, 3), before.staves) << y;
    EXPECT_EQ(Get16(StoFindStaffLayout(s, 3), layout::kLayoutCount), before.staves) << y;
  }
  StoResetCursor(s, 3);
  ASSERT_TRUE(doc.Undo());
  EXPECT_TRUE(ScoreImage(doc) == original);

  // Above staff 0: the new staff comes first, the old one second.
  ASSERT_TRUE(OpenStaff(doc, 0, 0));
  ASSERT_TRUE(doc.OnCmdMsg(kCmdInsertStaffAbove, 0, nullptr));
  after = FirstSystem(doc);
  ASSERT_EQ(after.staves, before.staves + 1);
  EXPECT_EQ(after.tags[1], before.tags[0]);
  EXPECT_EQ(after.positions[0], before.positions[0]);

  // Removing the new staff gives the staves back; so does undoing it.
  const auto inserted = ScoreImage(doc);
  ASSERT_TRUE(OpenStaff(doc, 0, 0));
  ASSERT_TRUE(doc.CanRemoveStaff());
  ASSERT_TRUE(doc.OnCmdMsg(kCmdRemoveStaff, 0, nullptr));
  after = FirstSystem(doc);
  EXPECT_EQ(after.staves, before.staves);
  EXPECT_EQ(after.tags, before.tags);
  ASSERT_TRUE(doc.Undo());
  const auto undone = ScoreImage(doc);
  // The loop below indexes both images by block, so they must have the same number of blocks.
  ASSERT_EQ(undone.size(), inserted.size());
  for (std::size_t i = 0; i < undone.size(); ++i) {
    if (undone[i] == inserted[i]) continue;
    // Finds the first byte that differs, to name the block and place in the message. If the
    // shorter block is just the beginning of the longer one, this ends at the shorter size and the
    // sizes tell the rest.
    std::size_t at = 0;
    while (at < std::min(undone[i].size(), inserted[i].size()) && undone[i][at] == inserted[i][at]) ++at;
    ADD_FAILURE() << "block " << i << " differs at " << at << " sizes " << undone[i].size() << " "
                  << inserted[i].size();
  }
}

// The two halves of an arpeggio over staves 0 and 1: removing staff 1
// leaves staff 0's half on its own; undoing the removal pairs it again.
TEST(ScoreStaves, ArpeggioHalvesFollowTheirStaves) {
  CScoreDocument doc;
  ASSERT_TRUE(doc.OnOpenDocument((std::string(QV_NOTATION_DATA) + "/two_staves.enf").c_str()));
  ASSERT_TRUE(OpenStaff(doc, 0, 0));
  // A copy of the settings in insert mode, used by the editor for this one insertion. The old
  // settings are put back by pointer straight after, before the parts of the test that are about
  // removal.
  notation::NotationSettings s = doc.Editor()->Settings();
  s.editMode = notation::kModeInsert;
  const notation::NotationSettings* saved = &doc.Editor()->Settings();
  doc.Editor()->SetSettings(&s);
  Rect staff{};
  doc.Editor()->GetStaffRect(0, &staff);
  // Over the chords near x 590 of both staves, dragged into the lower one.
  const int made = doc.Editor()->InsertArpeggio(notation::palette::kArpeggio,
                                                {staff.left + 560, staff.top, staff.left + 575, staff.top + 400});
  doc.Editor()->SetSettings(saved);
  ASSERT_EQ(made, 3);
  // Reads the pair of staves named by the first arpeggio record on a staff. It gives -1, -1 if
  // there is none, which matches no expected pair. It also moves cursor 0 to that staff, so the
  // staff to remove is opened again afterwards.
  const auto range = [&](int staffIndex) {
    EXPECT_TRUE(OpenStaff(doc, 0, staffIndex));
    const notation::StaffRecordView view(doc.Store(), 0);
    for (int off = 0; off >= 0; off = view.Next(off))
      if (const std::uint8_t* r = view.At(off, 24); r && StoTagIs(r, kTagArpg))
        return std::pair<int, int>{r[arpg_field::kFirstStaff], r[arpg_field::kSecondStaff]};
    return std::pair<int, int>{-1, -1};
  };
  // Each half names both staves, the upper one first, whichever staff it is stored in.
  ASSERT_EQ(range(0), (std::pair<int, int>{0, 1}));
  ASSERT_EQ(range(1), (std::pair<int, int>{0, 1}));
  ASSERT_TRUE(OpenStaff(doc, 0, 1));
  ASSERT_EQ(doc.RemoveStaff(), StoreEditResult::kCommitted);
  // A half without a partner names its own staff twice, so 0, 0 stands for an arpeggio over staff
  // 0 alone.
  EXPECT_EQ(range(0), (std::pair<int, int>{0, 0}));
  ASSERT_TRUE(doc.Undo());
  EXPECT_EQ(range(0), (std::pair<int, int>{0, 1}));
  EXPECT_EQ(range(1), (std::pair<int, int>{0, 1}));
  ASSERT_TRUE(doc.Redo());
  EXPECT_EQ(range(0), (std::pair<int, int>{0, 0}));
}

TEST(ScoreStaves, TheOnlyStaffStays) {
  CScoreDocument doc;
  ASSERT_TRUE(doc.OnOpenDocument((std::string(QV_NOTATION_DATA) + "/two_staves.enf").c_str()));
  ASSERT_TRUE(OpenStaff(doc, 0, 1));
  // The first removal succeeds because another staff is left; the same command is then refused on
  // the last one.
  ASSERT_EQ(doc.RemoveStaff(), StoreEditResult::kCommitted);
  EXPECT_EQ(FirstSystem(doc).staves, 1);
  ASSERT_TRUE(OpenStaff(doc, 0, 0));
  EXPECT_FALSE(doc.CanRemoveStaff());
  EXPECT_EQ(doc.RemoveStaff(), StoreEditResult::kFailed);
  EXPECT_EQ(FirstSystem(doc).staves, 1);
}

}  // namespace

namespace {

using namespace qv;
using namespace qv::scoredoc;

// Every switch changes exactly the bits it names and shows its own state; a
// choice also leaves the other choices of its group unmarked.
TEST(ScoreSwitches, EachCommandChangesOnlyItsBits) {
  // The document options and the view settings are two blocks with a command table each. Their
  // functions have the same form, so one set of checks runs over both.
  struct Table {
    const char* name;
    std::span<const OptionCommand> commands;
    std::size_t size;
    bool (*apply)(UINT, std::span<std::uint8_t>);
    bool (*checked)(UINT, std::span<const std::uint8_t>);
  };
  for (const Table& t :
       {Table{"document", OptionCommands(), kDocumentOptionsSize, ApplyOptionCommand, OptionCommandChecked},
        Table{"view", ViewSettingCommands(), kViewSettingsSize, ApplyViewSettingCommand, ViewSettingCommandChecked}}) {
    // Three fills, because a command that fails to clear a bit goes unseen in a block of zeros,
    // and one that fails to set a bit goes unseen in a block of ones. 0xA5 mixes set and clear
    // bits.
    for (const std::uint8_t fill : {std::uint8_t{0x00}, std::uint8_t{0xA5}, std::uint8_t{0xFF}}) {
      for (const OptionCommand& c : t.commands) {
        std::vector<std::uint8_t> block(t.size, fill);
        const std::vector<std::uint8_t> before = block;
        ASSERT_TRUE(t.apply(c.id, block)) << t.name << " " << c.id;
        // Most of the check depends on reading the field at its real width: one byte for commands
        // marked so and for the choice byte, otherwise a 16-bit little-endian word.
        const int width = c.byteWide || c.offset == kOptChoiceByte ? 1 : 2;
        for (std::size_t i = 0; i < block.size(); ++i) {
          if (i >= c.offset && i < c.offset + static_cast<std::size_t>(width)) continue;
          ASSERT_EQ(block[i], before[i]) << t.name << " " << c.id << " byte " << i;
        }
        const std::uint16_t was = width == 1 ? before[c.offset] : GetU16LE(before.data() + c.offset);
        const std::uint16_t now = width == 1 ? block[c.offset] : GetU16LE(block.data() + c.offset);
        // Bits that share the field with the command but lie outside its mask belong to other
        // switches and must stay.
        EXPECT_EQ(was & ~c.mask, now & ~c.mask) << t.name << " " << c.id;
        if (c.toggle) {
          // A toggle flips its masked bits. With the word 0xA5A5 and a mask of 0x0004 the bit was
          // set, so the word becomes 0xA5A1 and the command shows unchecked.
          EXPECT_EQ(now & c.mask, (was ^ c.mask) & c.mask) << t.name << " " << c.id;
          EXPECT_EQ(t.checked(c.id, block), (now & c.mask) != 0) << t.name << " " << c.id;
          ASSERT_TRUE(t.apply(c.id, block));
          // Flipping twice must give the whole block back, not just the field.
          EXPECT_EQ(block, before) << t.name << " " << c.id << " twice";
          continue;
        }
        // A choice writes its value over the masked bits whatever was there, so the result is the
        // same for all three fills.
        EXPECT_EQ(now & c.mask, c.value) << t.name << " " << c.id;
        EXPECT_TRUE(t.checked(c.id, block)) << t.name << " " << c.id;
        for (const OptionCommand& other : t.commands) {
          // Commands with the same offset and mask but another value are alternatives in one
          // group, and just one of them may be checked.
          if (other.offset == c.offset && other.mask == c.mask && other.value != c.value) {
            EXPECT_FALSE(t.checked(other.id, block)) << t.name << " " << c.id << " / " << other.id;
          }
        }
      }
    }
  }
  // Unknown ids and short blocks change nothing.
  std::vector<std::uint8_t> small(8, 0);
  // The id is a view command. Here the block is too short for it; in the second call the block is
  // long enough, but the id is no document option.
  EXPECT_FALSE(ApplyViewSettingCommand(kCmdShowActiveStaff, small));
  std::vector<std::uint8_t> options(kDocumentOptionsSize, 0);
  EXPECT_FALSE(ApplyOptionCommand(kCmdShowActiveStaff, options));
  EXPECT_EQ(options, std::vector<std::uint8_t>(kDocumentOptionsSize, 0));
  EXPECT_EQ(small, std::vector<std::uint8_t>(8, 0));
}

// The view's switches reach what the score is drawn with, and the page drawn
// changes with them.
TEST(ScoreSwitches, ViewSettingsChangeTheDrawing) {
  std::array<std::uint8_t, kViewSettingsSize> block{};
  // Installed before the document is opened, so that it starts from settings that are all zero.
  SetViewSettingsBlock(block);
  CScoreDocument doc;
  ASSERT_TRUE(doc.OnOpenDocument((std::string(QV_NOTATION_DATA) + "/signatures.enf").c_str()));
  ASSERT_TRUE(OpenStaff(doc, 0, 0));
  const notation::NotationSettings& drawn = doc.Editor()->Settings();
  ASSERT_EQ(&drawn, &doc.DrawingSettings());
  // The page before any command, which the pages drawn later must differ from.
  const QImage plain = doc.PageBitmap();
  struct Case {
    UINT command;
    // A test of its own for each case, because the settings touched have different types: numbers,
    // an enumeration and flags.
    std::function<bool(const notation::NotationSettings&)> shows;
    // True asks for the drawn page to be compared. False leaves it out and says nothing about
    // whether the page changes.
    bool changesPage;
  } cases[] = {
      {kCmdMeasureNumbersEveryMeasure, [](const auto& s) { return s.measureNumbers == 2; }, true},
      {kCmdMeasureNumbersEveryStaff, [](const auto& s) { return s.measureNumbers == 1; }, true},
      {kCmdPartNamesOnly, [](const auto& s) { return s.partLabelMode == 2; }, true},
      {kCmdPageNumbersLeft, [](const auto& s) { return s.pageNumberPosition == 4; }, false},
      {kCmdPageNumbersNone, [](const auto& s) { return s.pageNumberMode == 2; }, false},
      {kCmdColourByPart, [](const auto& s) { return s.colourMode == notation::ColourMode::ByPart; }, false},
      {kCmdShowActiveStaff, [](const auto& s) { return s.showActiveStaff; }, false},
      {kCmdDrawObjectFrames, [](const auto& s) { return s.drawObjectFrames; }, true},
      {kCmdRehearsalLetters, [](const auto& s) { return s.rehearsalLetters; }, false},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(doc.OnCmdMsg(c.command, 0, nullptr)) << c.command;
    EXPECT_TRUE(c.shows(drawn)) << c.command;
    if (c.changesPage) {
      EXPECT_NE(doc.PageBitmap(), plain) << c.command;
    }
  }
  // Voice Visibility swaps black voices and coloured ones; each colour mode
  // change redraws the tool bar's voice buttons.
  std::vector<bool> painted;
  // The painter keeps a reference to the local list, so it has to be taken out again before the
  // test ends.
  SetVoiceButtonsPainter([&](int voice, bool coloured) {
    EXPECT_EQ(voice, 1);
    painted.push_back(coloured);
  });
  ASSERT_TRUE(doc.OnCmdMsg(kCmdColourBlack, 0, nullptr));
  // From black the command goes to colours by voice and the second time back to black. With the
  // first command that makes three paintings: false, true, false.
  ASSERT_TRUE(doc.OnCmdMsg(kCmdVoiceVisibility, 0, nullptr));
  EXPECT_EQ(drawn.colourMode, notation::ColourMode::ByVoice);
  ASSERT_TRUE(doc.OnCmdMsg(kCmdVoiceVisibility, 0, nullptr));
  EXPECT_EQ(drawn.colourMode, notation::ColourMode::Black);
  EXPECT_EQ(painted, (std::vector<bool>{false, true, false}));
  SetVoiceButtonsPainter(nullptr);
  // The block installed above is a local array, so it is replaced by an empty one at the end.
  SetViewSettingsBlock({});
}

}  // namespace

namespace {

using namespace qv;
using namespace qv::scoredoc;

// The playback commands decide how the score is performed: the defaults
// play as the performance does by itself, each command changes its option.
TEST(ScoreSwitches, PlaybackCommandsReachThePerformance) {
  std::array<std::uint8_t, kDocumentOptionsSize> block{};
  ResetDocumentOptions(block);
  // A default-constructed set of options, that is, what the performance does when nobody chooses
  // anything.
  const playback::PerformanceOptions plain;
  playback::PerformanceOptions o = ScorePlaybackOptions(block);
  EXPECT_EQ(o.swing, plain.swing);
  EXPECT_EQ(o.lockToTimeSignature, plain.lockToTimeSignature);
  EXPECT_EQ(o.graceOnBeat, plain.graceOnBeat);
  EXPECT_EQ(o.trillsUp, plain.trillsUp);
  // The commands are applied one after the other to the same block, so the options read afterwards
  // must differ from the defaults in all four places at once.
  for (UINT id : {kCmdSwing, kCmdLockToTimeSignature, kCmdGraceBeforeBeat, kCmdTrillsDown}) {
    ASSERT_TRUE(ApplyOptionCommand(id, block));
    EXPECT_TRUE(IsPlaybackOption(id));
  }
  o = ScorePlaybackOptions(block);
  EXPECT_NE(o.swing, plain.swing);
  EXPECT_NE(o.lockToTimeSignature, plain.lockToTimeSignature);
  EXPECT_NE(o.graceOnBeat, plain.graceOnBeat);
  EXPECT_NE(o.trillsUp, plain.trillsUp);
  // A drawing option, to show that the question does not simply say yes to every document command.
  EXPECT_FALSE(IsPlaybackOption(kCmdOverlapNotes));
}

}  // namespace

namespace {

using namespace qv;
using namespace qv::scoredoc;

// Counts the chords of the whole score, in every section, page and system. On the way it checks
// that no system still carries a selection mark, so each count also proves that the command before
// it cleaned up.
int CountChords(CScoreDocument& doc) {
  int chords = 0;
  ScoreStore* s = doc.Store();
  StoResetCursor(s, 3);
  for (int sec = 0; StoSeekSection(s, 3, sec); ++sec) {
    for (int p = 0; StoSeekPage(s, 3, p); ++p)
      for (int y = 0; StoSeekSystem(s, 3, y); ++y) {
        EXPECT_EQ(s->cursors[3].pSystem[0] & clip::kMarkWhole, 0) << "a mark was left";
        for (int k = 0; StoSeekStaff(s, 3, k); ++k) {
          const std::uint8_t* b = s->cursors[3].pStaff;
          const std::uint8_t* r = b + kStaffHeaderSize;
          for (int off = 0, used = Get16(b, layout::kStaffUsed); off + 8 <= used && r[off + 4] > 0; off += r[off + 4])
            chords += StoTagIs(r + off, kTagVrte) ? 1 : 0;
        }
        StoCloseSystem(s, 3);
      }
    // Systems are closed after their staves and the page after its systems, before the walk goes
    // on to the next section.
    StoClosePage(s, 3);
  }
  StoResetCursor(s, 3);
  return chords;
}

TEST(ScoreJoinVoices, JoinsChordsWithinTheDistanceAsOneStep) {
  CScoreDocument doc;
  ASSERT_TRUE(doc.OnOpenDocument((std::string(QV_NOTATION_DATA) + "/two_staves.enf").c_str()));
  ASSERT_TRUE(OpenStaff(doc, 0, 0));
  const auto original = ScoreImage(doc);
  const int chords = CountChords(doc);
  std::vector<int> offered;
  std::optional<int> answer;
  // Takes the place of the dialog: it notes the distance offered and returns the test's answer,
  // where no value means cancelled. A distance of -1 makes JoinVoices ask; one given by the caller
  // is used as it is.
  doc.SetJoinDistanceAsker([&](int last) {
    offered.push_back(last);
    return answer;
  });
  // Cancelled, and chords further apart than the distance: nothing changes.
  EXPECT_EQ(doc.JoinVoices(-1), 0);
  answer = 1;
  EXPECT_TRUE(doc.OnCmdMsg(kCmdJoinVoices, 0, nullptr));
  EXPECT_EQ(CountChords(doc), chords);
  // The command was handled but joined nothing, so there must be no undo step either.
  EXPECT_FALSE(doc.CanUndo());
  EXPECT_TRUE(ScoreImage(doc) == original);
  // Chords of the fixture stand about 95 units apart. An answer beyond the
  // dialog's widest distance, 20, is brought to 20 and leaves them.
  answer = 100;
  EXPECT_EQ(doc.JoinVoices(-1), 0);
  EXPECT_EQ(CountChords(doc), chords);
  // A wide distance the caller gives (the joining after recognition) joins
  // them, in one undoable step; the dialog keeps the last answer.
  EXPECT_GT(doc.JoinVoices(100), 0);
  EXPECT_LT(CountChords(doc), chords);
  EXPECT_TRUE(doc.IsModified());
  // Three questions so far: the cancelled one, the answer 1 and the answer 100. The call with 100
  // given by the caller did not ask. The third question offered 1, the answer before it.
  ASSERT_EQ(offered.size(), 3u);
  EXPECT_EQ(offered[2], 1);
  ASSERT_TRUE(doc.Undo());
  EXPECT_TRUE(ScoreImage(doc) == original);
  answer.reset();
  EXPECT_EQ(doc.JoinVoices(-1), 0);
  // The 100 was kept as 20, the value it was limited to; neither the caller's own 100 nor Undo
  // changed it.
  EXPECT_EQ(offered.back(), 20);
}

}  // namespace

namespace {

using namespace qv;
using namespace qv::scoredoc;

// Undoing a new system gives back every byte of the score, the staves the
// two versions share included.
TEST(ScoreSystemsUndo, InsertSystemUndoesByteForByte) {
  CScoreDocument doc;
  ASSERT_TRUE(doc.OnOpenDocument((std::string(QV_NOTATION_DATA) + "/signatures.enf").c_str()));
  const auto original = ScoreImage(doc);
  ASSERT_TRUE(OpenStaff(doc, 1, 0));
  // The argument false puts the new system above the current one, here between the first and the
  // second.
  ASSERT_EQ(doc.InsertSystem(false), StoreEditResult::kCommitted);
  ASSERT_TRUE(doc.Undo());
  EXPECT_TRUE(ScoreImage(doc) == original);
}

}  // namespace

namespace {

using namespace qv;
using namespace qv::scoredoc;

// The records of each staff of `section`'s first system, as tag strings.
std::vector<std::string> PartFirstSystemTags(CScoreDocument& doc, int section, std::string* name = nullptr) {
  std::vector<std::string> out;
  ScoreStore* s = doc.Store();
  StoResetCursor(s, 3);
  // The seek comes first in the condition, so it happens whether or not a name is wanted; the name
  // is read only if the section exists.
  if (StoSeekSection(s, 3, section) && name != nullptr)
    *name = reinterpret_cast<const char*>(s->cursors[3].pSection + layout::kSectionName);
  // If the section was not found the cursor is above section level, and no page is looked for. The
  // result is then empty.
  if (StoGetCursorLevel(s, 3) >= kLevelSection && StoSeekPage(s, 3, 0) && StoSeekSystem(s, 3, 0))
    for (int k = 0; StoSeekStaff(s, 3, k); ++k) {
      const std::uint8_t* b = s->cursors[3].pStaff;
      const std::uint8_t* r = b + kStaffHeaderSize;
      std::string tags;
      for (int off = 0, used = Get16(b, layout::kStaffUsed); off + 8 <= used && r[off + 4] > 0; off += r[off + 4])
        tags += std::string(reinterpret_cast<const char*>(r + off), 4) + " ";
      out.push_back(tags);
    }
  StoResetCursor(s, 3);
  return out;
}

TEST(ScoreParts, InsertPartAboveOrBelowIsOneStepUndoneByteForByte) {
  // The cases cover a part above and below, two system types, and a part without opening clefs.
  struct Case {
    bool below;
    bool startClefs;
    int systemType;
  };
  for (const Case c : {Case{false, true, 1}, Case{true, true, 0}, Case{true, false, 1}}) {
    SCOPED_TRACE(testing::Message() << "below " << c.below << " clefs " << c.startClefs);
    CScoreDocument doc;
    ASSERT_TRUE(doc.OnOpenDocument((std::string(QV_NOTATION_DATA) + "/signatures.enf").c_str()));
    const auto original = ScoreImage(doc);
    const std::string title = doc.GetHeaderTexts().title;
    const std::vector<std::string> ownTags = PartFirstSystemTags(doc, 0);
    ASSERT_TRUE(OpenStaff(doc, 0, 0));

    NewScoreSettings settings;
    ObjApplySystemType(settings, c.systemType);
    settings.systems = 3;
    settings.sectionName = "Strings";
    // The title is set to the score's own, so that the check after the insertion can expect it
    // unchanged.
    settings.title = title;
    settings.startClefs = c.startClefs;
    ASSERT_EQ(doc.InsertPart(c.below, settings), StoreEditResult::kCommitted);
    ASSERT_EQ(StoGetSectionCount(doc.Store()), 2);

    // Inserted above, the new part becomes section 0 and pushes the old one to 1; inserted below,
    // it is section 1. The old part is therefore always at 1 - fresh.
    const int fresh = c.below ? 1 : 0;
    std::string name;
    const std::vector<std::string> tags = PartFirstSystemTags(doc, fresh, &name);
    EXPECT_EQ(name, "Strings");
    ASSERT_EQ(static_cast<int>(tags.size()), settings.stavesPerSystem);
    // An equality instead of a plain check, so that a case without opening clefs fails if a clef
    // turns up.
    for (const std::string& t : tags) EXPECT_EQ(t.find("clef") != std::string::npos, c.startClefs) << t;
    // The score's own part is untouched beside it.
    EXPECT_EQ(PartFirstSystemTags(doc, 1 - fresh), ownTags);
    EXPECT_EQ(doc.GetHeaderTexts().title, title);

    ASSERT_TRUE(doc.Undo());
    EXPECT_EQ(StoGetSectionCount(doc.Store()), 1);
    EXPECT_TRUE(ScoreImage(doc) == original);
    ASSERT_TRUE(doc.Redo());
    EXPECT_EQ(StoGetSectionCount(doc.Store()), 2);
  }
}

TEST(ScoreParts, CancelledInsertPartDialogChangesNothing) {
  CScoreDocument doc;
  ASSERT_TRUE(doc.OnOpenDocument((std::string(QV_NOTATION_DATA) + "/signatures.enf").c_str()));
  const auto original = ScoreImage(doc);
  std::string askedTitle;
  // Returning no settings is how the dialog reports Cancel. The title passed in shows what the
  // dialog would have been filled with.
  doc.SetNewPartAsker([&](const std::string& title, const std::string&) -> std::optional<NewScoreSettings> {
    askedTitle = title;
    return std::nullopt;
  });
  EXPECT_EQ(doc.OnInsertPart(true), StoreEditResult::kFailed);
  EXPECT_EQ(askedTitle, doc.GetHeaderTexts().title);
  EXPECT_TRUE(ScoreImage(doc) == original);
  EXPECT_FALSE(doc.CanUndo());
}

// A glissando mark left without its partner by a removed staff goes; a
// whole one stays. Undo brings the old staves back as they were.
TEST(ScoreStaves, RemovingAStaffDropsGlissandoEndsLeftAlone) {
  CScoreDocument doc;
  ASSERT_TRUE(doc.OnOpenDocument((std::string(QV_NOTATION_DATA) + "/two_staves.enf").c_str()));
  const auto stems = [&] {
    std::vector<int> out;
    const notation::StaffRecordView view(doc.Store(), 0);
    for (int off = 0; off >= 0; off = view.Next(off))
      if (const std::uint8_t* r = view.At(off, 24); r && StoTagIs(r, kTagStem)) out.push_back(off);
    return out;
  };
  // Reads the glissando state of the stem at this offset on cursor 0's staff. The view is asked
  // for enough bytes to include that field.
  const auto state = [&](int stem) {
    return notation::StaffRecordView(doc.Store(), 0).At(stem, stem_field::kGlissando + 1)[stem_field::kGlissando];
  };
  ASSERT_TRUE(OpenStaff(doc, 0, 1));
  const std::vector<int> s = stems();
  int linked = -1;
  // Tries the stems in order until one finds its partner on the same staff. The index in the list
  // is kept, not the offset, so the search for the partner can go on from there.
  for (std::size_t i = 0; linked < 0 && i + 1 < s.size(); ++i)
    if (ObjLinkGlissando(doc.Editor(), 0, s[i]) == kPartnerInStaff) linked = static_cast<int>(i);
  ASSERT_GE(linked, 0);
  int partner = -1;
  for (std::size_t i = linked + 1; partner < 0 && i < s.size(); ++i)
    if (state(s[i]) == kGlissandoEnd) partner = static_cast<int>(i);
  ASSERT_GT(partner, linked);
  // The staff's last stem starts a glissando whose end is nowhere, as one
  // whose end lay in a staff that is gone.
  ASSERT_GT(static_cast<int>(s.size()) - 1, partner);
  notation::StaffRecordView(doc.Store(), 0).At(s.back(), stem_field::kGlissando + 1)[stem_field::kGlissando] =
      kGlissandoStart;

  ASSERT_TRUE(OpenStaff(doc, 0, 0));
  ASSERT_EQ(doc.RemoveStaff(), StoreEditResult::kCommitted);
  ASSERT_TRUE(OpenStaff(doc, 0, 0));
  // With staff 0 gone the old staff 1 is now staff 0. Its stems must stand at the same offsets,
  // which is what allows the old list to be used for the checks below.
  ASSERT_EQ(stems(), s);
  EXPECT_EQ(state(s[linked]), kGlissandoStart);
  EXPECT_EQ(state(s[partner]), kGlissandoEnd);
  // The start without an end is reset to 0, while the complete pair keeps both its marks.
  EXPECT_EQ(state(s.back()), 0);

  ASSERT_TRUE(doc.Undo());
  ASSERT_TRUE(OpenStaff(doc, 0, 1));
  EXPECT_EQ(state(s.back()), kGlissandoStart);
}

}  // namespace

namespace {

// A place on the page as indexes, with -1 for a level not set. The comparison lets a test check
// both at once.
struct CursorPlace {
  int system = -1, staff = -1;
  bool operator==(const CursorPlace&) const = default;
};

CursorPlace EditCursor(CScoreDocument& doc) {
  ScoreStore* s = doc.Store();
  return {StoGetSystemIndex(s, 0), StoGetStaffIndex(s, 0)};
}

// A structural command leaves the editing cursor on the staff it stood on,
// or on the staff that followed it when that one is gone, so that a second
// command acts where the first did.
TEST(ScoreStructure, TheEditCursorStaysWhereTheCommandWorked) {
  struct Case {
    UINT command;
    CursorPlace from, to;
  };
  // Inserting above pushes the cursor's own system or staff down by one, so its index grows: 1, 1
  // becomes 2, 1 or 1, 2. Removing system 1 leaves the cursor on the first staff of the one that
  // followed. Removing staff 0 keeps the index, as the next staff takes its place.
  for (const Case& c : {Case{kCmdInsertSystemBelow, {1, 1}, {1, 1}}, Case{kCmdInsertSystemAbove, {1, 1}, {2, 1}},
                        Case{kCmdRemoveSystem, {1, 1}, {1, 0}}, Case{kCmdInsertStaffBelow, {1, 0}, {1, 0}},
                        Case{kCmdInsertStaffAbove, {1, 1}, {1, 2}}, Case{kCmdRemoveStaff, {1, 0}, {1, 0}},
                        Case{kCmdFormatScore, {2, 1}, {2, 1}}}) {
    CScoreDocument doc;
    ASSERT_TRUE(doc.OnOpenDocument((std::string(QV_NOTATION_DATA) + "/piano_page.enf").c_str()));
    ASSERT_TRUE(OpenStaff(doc, c.from.system, c.from.staff));
    ASSERT_TRUE(doc.OnCmdMsg(c.command, 0, nullptr)) << c.command;
    EXPECT_EQ(EditCursor(doc), c.to) << c.command << ": system " << EditCursor(doc).system << " staff "
                                     << EditCursor(doc).staff;
  }
}

}  // namespace

namespace {

// Flip Stem on the one chord left under a slur whose other chords are gone:
// the stem turns, the slur cannot be shaped over a single chord and the
// command reports failure. The turned stem is still a change of the score:
// one undo step, and the window counts as modified.
TEST_F(ScoreCommandsTest, AStemCommandThatFailsPartWayIsOneUndoableChange) {
  auto doc = Open("curves.enf");
  int staff = -1, slur = -1;
  // The first slur on any of the first four staves will do; the staff is kept along with it
  // because offsets only mean something within one staff.
  for (int k = 0; k < 4 && slur < 0; ++k)
    if (const std::vector<int> starts = Find(*doc, k, kTagSlur); !starts.empty()) staff = k, slur = starts.front();
  ASSERT_GE(slur, 0) << "the page has a slur";
  // The slur's end, and the first two chords after its start.
  const std::uint16_t id = Get16(Staff(*doc, staff) + slur, curve_field::kId);
  // A slur's start and end are separate records joined by a shared id, so the end is the first
  // later one with the same id.
  int end = -1;
  for (int off : Find(*doc, staff, kTagSlurEnd))
    if (off > slur && end < 0 && Get16(Staff(*doc, staff) + off, curve_field::kId) == id) end = off;
  std::vector<int> chords;
  for (int off : Find(*doc, staff, kTagVrte))
    if (off > slur && off < end) chords.push_back(off);
  ASSERT_GE(chords.size(), 2u) << "the slur spans two chords or more";
  // The end moved before the second chord: the slur holds the first alone.
  ScoreStore* s = doc->Store();
  Staff(*doc, staff);
  const int length = Staff(*doc, staff)[end + 4];
  // The record is copied out before it is deleted, to be put back in its new place.
  const std::vector<std::uint8_t> record(Staff(*doc, staff) + end, Staff(*doc, staff) + end + length);
  ASSERT_TRUE(StoSetCurrentRecord(s, 0, end));
  ASSERT_NE(StoDeleteBytes(s, 0, length), nullptr);
  // The second chord lies before the deleted end, so its offset is still right. Inserting there
  // puts the end between the first chord's stems and the second chord.
  ASSERT_TRUE(StoSetCurrentRecord(s, 0, chords[1]));
  std::uint8_t* moved = StoInsertBytes(s, 0, length);
  ASSERT_NE(moved, nullptr);
  std::copy(record.begin(), record.end(), moved);
  // Searched after the move, and the first chord's offset still holds since the bytes changed
  // behind it. The first stem after that chord is its own.
  int stem = -1;
  for (int off : Find(*doc, staff, kTagStem))
    if (off > chords[0] && stem < 0) stem = off;
  ASSERT_GE(stem, 0);
  // Cleared after the changes made by hand, so that a modified window below can only come from the
  // command.
  doc->SetModifiedFlag(FALSE);
  Mark(*doc, staff, chords[0]);
  Mark(*doc, staff, stem);
  // Taken after the slur was moved and the records marked: Undo must return to this state and not
  // to the score as it was loaded.
  const std::vector<std::uint8_t> before = StaffBytes(*doc, staff);
  // Only the direction bits are kept, as the same byte also holds the number of notes.
  const std::uint8_t direction = Staff(*doc, staff)[stem + kStemFlags] & (stem_field::kUp | stem_field::kDown);

  ASSERT_TRUE(doc->OnCmdMsg(kCmdFlipStem, 0, nullptr));
  ASSERT_NE(Staff(*doc, staff)[stem + kStemFlags] & (stem_field::kUp | stem_field::kDown), direction)
      << "the stem turned";
  EXPECT_TRUE(doc->IsModified());
  ASSERT_TRUE(doc->Undo());
  EXPECT_EQ(StaffBytes(*doc, staff), Unmarked(*doc, staff, before));
}

}  // namespace
