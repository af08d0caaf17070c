/*
 * Runs score-wide commands on sample scores and checks what they change, what they leave alone and
 * that Undo restores the score. A test typically opens a document, keeps its ScoreImage, runs a
 * command directly or through OnCmdMsg, and reads the result back from the raw staff records. The
 * helpers walk those records with store cursor 3, so cursor 0 stays where a test put it as the
 * editing place. Because they share and reset cursor 3, a test walking with it must not call them
 * before its own walk is done. Dialogs are replaced by installed askers, whose empty answer means
 * cancelled.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/core/byte_order.h"
#include "score/objects/score_templates.h"
#include "score/objects/staff_layout.h"
#include "score/performance/performance_tables.h"
#include "score/store/blocks.h"
#include "score/store/cursors.h"
#include "score/store/record_fields.h"
#include "score/store/records.h"
#include "score/store/records/record_view.h"
#include "scoredoc/score_commands.h"
#include "scoredoc/score_document.h"
#include "scoredoc/score_keys.h"
#include "scoredoc/score_play.h"
#include "scoredoc/tests/long_score.h"
#include "scoredoc/view_dialogs.h"

namespace {

using namespace qv;
using namespace qv::scoredoc;

// A failed open is reported with EXPECT, which does not stop the test, so the caller gets a
// document either way.
std::unique_ptr<CScoreDocument> Open(const char* name) {
  auto doc = std::make_unique<CScoreDocument>();
  EXPECT_TRUE(doc->OnOpenDocument((std::string(QV_NOTATION_DATA) + "/" + name).c_str()));
  return doc;
}

using test::ScoreImage;

// The records of one staff of a part's first page.
std::vector<const std::uint8_t*> Records(CScoreDocument& doc, int system, int staff, int section = 0) {
  // The result holds pointers into the staff block, not copies, so use it before the next edit of
  // the score. It is empty when the section, page, system or staff does not exist.
  std::vector<const std::uint8_t*> out;
  ScoreStore* s = doc.Store();
  constexpr int kWalk = 3;
  StoResetCursor(s, kWalk);
  if (StoSeekSection(s, kWalk, section) && StoSeekPage(s, kWalk, 0) && StoSeekSystem(s, kWalk, system) &&
      StoSeekStaff(s, kWalk, staff)) {
    const std::uint8_t* b = s->cursors[kWalk].pStaff;
    const std::uint8_t* r = b + kStaffHeaderSize;
    // Byte 4 of a record is its length and the step to the next one. With 20 bytes used and
    // records of 12 and 8, off goes 0, 12, 20 and stops there, as 20 + 8 exceeds 20. A length of 0
    // must end the walk, or off would never advance.
    for (int off = 0, used = Get16(b, layout::kStaffUsed); off + 8 <= used && r[off + 4] > 0; off += r[off + 4])
      out.push_back(r + off);
  }
  StoResetCursor(s, kWalk);
  return out;
}

// The first key signature of a staff as kind and count; none: {-1, -1}.
std::pair<int, int> FirstKey(CScoreDocument& doc, int system, int staff, int section = 0) {
  for (const std::uint8_t* r : Records(doc, system, staff, section))
    if (StoTagIs(r, kTagKysg)) return {r[kysg_field::kKind], r[kysg_field::kCount]};
  // Record bytes are unsigned, so -1 cannot be mistaken for a stored value.
  return {-1, -1};
}
// The first time signature as numerator and denominator; none: {-1, -1}.
std::pair<int, int> FirstTime(CScoreDocument& doc, int system, int staff, int section = 0) {
  for (const std::uint8_t* r : Records(doc, system, staff, section))
    if (StoTagIs(r, kTagTmsg)) return {r[tmsg_field::kNumerator], r[tmsg_field::kDenominator]};
  return {-1, -1};
}
// Codes come in record order: front() is the clef the staff opens with, back() the one in force at
// its end. The mask drops the other bits of the code byte, so clefs compare by code alone.
std::vector<int> ClefCodes(CScoreDocument& doc, int system, int staff, int section = 0) {
  std::vector<int> out;
  for (const std::uint8_t* r : Records(doc, system, staff, section))
    if (StoTagIs(r, kTagClef)) out.push_back(r[clef_field::kCode] & clef_field::kCodeMask);
  return out;
}
// Counts over all pages, systems and staves of section 0 only. Each loop ends at the first index
// its seek refuses, so no counts are needed beforehand.
int CountTag(CScoreDocument& doc, RecordTag tag) {
  int n = 0;
  ScoreStore* s = doc.Store();
  StoResetCursor(s, 3);
  StoSeekSection(s, 3, 0);
  for (int p = 0; StoSeekPage(s, 3, p); ++p)
    for (int y = 0; StoSeekSystem(s, 3, y); ++y) {
      for (int k = 0; StoSeekStaff(s, 3, k); ++k) {
        const std::uint8_t* b = s->cursors[3].pStaff;
        const std::uint8_t* r = b + kStaffHeaderSize;
        for (int off = 0, used = Get16(b, layout::kStaffUsed); off + 8 <= used && r[off + 4] > 0; off += r[off + 4])
          n += StoTagIs(r + off, tag) ? 1 : 0;
      }
      StoCloseSystem(s, 3);
    }
  StoResetCursor(s, 3);
  return n;
}

// The options, askers and drum set block are installed through free functions and outlive a test,
// so TearDown withdraws them. Otherwise a later test would meet another test's dialog answers, or
// a block that was a local array of a finished test.
class ScoreTools : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetDocumentOptions(options);
    SetDocumentOptions(options);
  }
  void TearDown() override {
    SetDocumentOptions({});
    SetUnifyAsker(nullptr);
    SetDrumSetAsker(nullptr);
    SetDrumSetBlock({});
  }
  std::array<std::uint8_t, kDocumentOptionsSize> options{};
};

// The signatures page: keys differ from staff to staff in its systems,
// system 2's top staff changes clef nine times, system 3 has no time.
TEST_F(ScoreTools, UnifyDoesWhatTheDialogChoseAndUndoesByteForByte) {
  {
    SCOPED_TRACE("keys and times from each system's top staff");
    auto doc = Open("signatures.enf");
    const auto original = ScoreImage(*doc);
    // A default choice has only keys and times switched on: clearing keyAndTime alone is enough
    // for the "nothing chosen" case below.
    UnifyChoice c;
    ASSERT_TRUE(UnifyScore(*doc, c));
    EXPECT_FALSE(ScoreImage(*doc) == original);
    for (int system = 0; system < 4; ++system)
      for (int staff = 1; staff < 5; ++staff)
        EXPECT_EQ(FirstKey(*doc, system, staff), FirstKey(*doc, system, 0)) << system << "," << staff;
    EXPECT_TRUE(doc->IsModified());
    ASSERT_TRUE(doc->Undo());
    EXPECT_TRUE(ScoreImage(*doc) == original);
  }
  {
    SCOPED_TRACE("clefs of a score of one system: nothing to do, no undo step");
    auto doc = Open("two_staves.enf");
    const auto original = ScoreImage(*doc);
    UnifyChoice c;
    c.keyAndTime = false;
    c.clefs = true;
    // Clefs are carried from one system into the next, so a single system has no target. False
    // means nothing changed, and then neither an undo step nor the modified mark may appear.
    EXPECT_FALSE(UnifyScore(*doc, c));
    EXPECT_TRUE(ScoreImage(*doc) == original);
    EXPECT_FALSE(doc->CanUndo());
    EXPECT_FALSE(doc->IsModified());
  }
  {
    SCOPED_TRACE("clefs only, every measure parsed");
    auto doc = Open("signatures.enf");
    const auto original = ScoreImage(*doc);
    const std::vector<int> changes = ClefCodes(*doc, 2, 0);
    // With a single clef, front() and back() would be the same, and the check below could not tell
    // the clef at the system's end from the one at its start.
    ASSERT_GT(changes.size(), 1u);
    UnifyChoice c;
    c.keyAndTime = false;
    c.clefs = true;
    c.clefsFromFirstMeasure = false;
    ASSERT_TRUE(UnifyScore(*doc, c));
    // The next system starts with the clef in force where system 2 ends.
    ASSERT_FALSE(ClefCodes(*doc, 3, 0).empty());
    EXPECT_EQ(ClefCodes(*doc, 3, 0).front(), changes.back());
    // Keys were not asked for.
    EXPECT_EQ(FirstKey(*doc, 1, 2), [&] {
      // The expected key comes from a second, unedited load of the file, since doc has already
      // been changed here.
      CScoreDocument fresh;
      fresh.OnOpenDocument((std::string(QV_NOTATION_DATA) + "/signatures.enf").c_str());
      return FirstKey(fresh, 1, 2);
    }());
    ASSERT_TRUE(doc->Undo());
    EXPECT_TRUE(ScoreImage(*doc) == original);
  }
  {
    SCOPED_TRACE("nothing chosen");
    auto doc = Open("signatures.enf");
    const auto original = ScoreImage(*doc);
    UnifyChoice none;
    none.keyAndTime = false;
    EXPECT_FALSE(UnifyScore(*doc, none));
    EXPECT_TRUE(ScoreImage(*doc) == original);
    EXPECT_FALSE(doc->CanUndo());
  }
}

// Edit > Unify Signatures asks the installed dialog; without one the
// command is disabled, a cancelled dialog changes nothing.
TEST_F(ScoreTools, UnifyCommandAsksTheInstalledDialog) {
  auto doc = Open("signatures.enf");
  const auto original = ScoreImage(*doc);
  CCmdUI ui;
  ui.m_nID = kCmdUnifySignatures;
  // The command counts as handled even without a dialog; it only reports itself disabled.
  EXPECT_TRUE(doc->OnCmdMsg(kCmdUnifySignatures, CN_UPDATE_COMMAND_UI, &ui));
  EXPECT_FALSE(ui.enabled());

  int asked = 0;
  std::optional<UnifyChoice> answer;
  // The asker captures answer by reference, so assigning answer later changes what the next
  // command receives. While it is empty, the dialog counts as cancelled.
  SetUnifyAsker([&] {
    ++asked;
    return answer;
  });
  ASSERT_TRUE(doc->OnCmdMsg(kCmdUnifySignatures, CN_UPDATE_COMMAND_UI, &ui));
  EXPECT_TRUE(ui.enabled());
  ASSERT_TRUE(doc->OnCmdMsg(kCmdUnifySignatures, 0, nullptr));
  EXPECT_EQ(asked, 1);
  EXPECT_TRUE(ScoreImage(*doc) == original);
  EXPECT_FALSE(doc->CanUndo());

  answer = UnifyChoice{};
  answer->emptyRests = true;
  // Rests are counted through their stem records, so filling empty measures must raise this
  // number.
  const int rests = CountTag(*doc, kTagStem);
  ASSERT_TRUE(doc->OnCmdMsg(kCmdUnifySignatures, 0, nullptr));
  EXPECT_EQ(asked, 2);
  EXPECT_GT(CountTag(*doc, kTagStem), rests) << "empty measures got their rests";
  ASSERT_TRUE(doc->Undo());
  EXPECT_TRUE(ScoreImage(*doc) == original);
}

// Playback > Drum Set: the keys chosen reach the block and the performance.
TEST_F(ScoreTools, DrumSetKeysReachTheBlockAndThePerformance) {
  std::array<std::uint8_t, kDrumSetSize> block{};
  block.fill(kDrumSetUnset);
  // The chosen keys are written into this local array, which is how the test can read them back
  // from block below.
  SetDrumSetBlock(block);
  // Never set: the keys the performance has always played.
  EXPECT_EQ(DrumSetKeys(), playback::PlayDefaultPercussionMap());
  EXPECT_EQ(ScorePlaybackOptions(options).percussion, playback::PlayDefaultPercussionMap());

  auto doc = Open("two_staves.enf");
  DrumKeys shown{};
  std::optional<DrumKeys> answer;
  SetDrumSetAsker([&](const DrumKeys& current) {
    shown = current;
    return answer;
  });
  EXPECT_FALSE(ChooseDrumSet(*doc));  // cancelled
  EXPECT_EQ(shown, playback::PlayDefaultPercussionMap());
  EXPECT_EQ(block[0], kDrumSetUnset);

  // Starting from the full default map leaves one entry different, so the comparisons below also
  // show that the other keys came through unchanged.
  DrumKeys mine = playback::PlayDefaultPercussionMap();
  mine[8] = 49;  // the bottom line: a crash cymbal
  answer = mine;
  ASSERT_TRUE(doc->OnCmdMsg(kCmdDrumSet, 0, nullptr));
  EXPECT_EQ(DrumSetKeys(), mine);
  EXPECT_EQ(block[8], 49);
  EXPECT_EQ(ScorePlaybackOptions(options).percussion, mine);
  // The bottom line of a percussion staff plays the chosen key.
  playback::AccidentalMemory memory{};
  // Step 128 is the bottom line, eight half spaces below the top line at 136. It sounds entry 8 of
  // the map, the one set to 49.
  EXPECT_EQ(playback::PlayGetNoteKey(128, playback::kClefPercussion, 0, 0, memory, DrumSetKeys()), 49);
  // The same keys again change nothing.
  EXPECT_FALSE(ChooseDrumSet(*doc));
}

// View > Cross-measure Beams: with the groups allowed to run on, a group
// crossing a barline stays whole; switched off, it is cut there, one
// undoable step.
TEST_F(ScoreTools, CrossMeasureBeamsSwitchCutsGroupsAtBarlines) {
  std::array<std::uint8_t, kViewSettingsSize> view{};
  // With no block installed, ViewSettingsBlock() gives the built-in values. They are copied into
  // the local array, which is then installed so that the command's change can be read from
  // view[0].
  SetViewSettingsBlock({});
  std::copy_n(ViewSettingsBlock().begin(), view.size(), view.begin());  // the built-in colours
  constexpr std::uint16_t kProgramFlags = 0x82F0;
  Set16(view.data(), 0, kProgramFlags);
  SetViewSettingsBlock(view);
  constexpr std::uint8_t kRunOn = 0x80;
  // The command toggles the switch, so it has to start on for the command to cut groups.
  ASSERT_TRUE(view[0] & kRunOn);
  auto doc = Open("beams.enf");
  doc->Playback().Rebuild();  // as opened: the records hold what the conversion works out
  const auto original = ScoreImage(*doc);
  const int groups = CountTag(*doc, kTagBeam);
  // Puts the editing place on a known page, so that the check after the command can tell whether
  // it was kept. CountTag does not disturb it, as it walks with cursor 3.
  StoResetCursor(doc->Store(), 0);
  ASSERT_TRUE(StoSeekSection(doc->Store(), 0, 0));
  ASSERT_TRUE(StoSeekPage(doc->Store(), 0, 0));

  ASSERT_TRUE(doc->OnCmdMsg(kCmdCrossMeasureBeams, 0, nullptr));
  EXPECT_FALSE(view[0] & kRunOn);
  EXPECT_GT(CountTag(*doc, kTagBeam), groups) << "the group over the barline was cut";
  EXPECT_EQ(StoGetPageIndex(doc->Store(), 0), 0) << "the editing place is kept";
  EXPECT_TRUE(doc->IsModified());
  ASSERT_TRUE(doc->Undo());
  EXPECT_TRUE(ScoreImage(*doc) == original);

  // Cut groups are not joined back by cutting again.
  ASSERT_TRUE(doc->Redo());
  const auto cut = ScoreImage(*doc);
  // The result is positive although the score stays the same, so it must not be read as a number
  // of changes.
  EXPECT_GT(RegroupSectionBeams(*doc), 0);
  EXPECT_TRUE(ScoreImage(*doc) == cut);
  // TearDown does not cover the view settings, so the local array is withdrawn here.
  SetViewSettingsBlock({});
}

// Edit > Insert Part: the new part's staves are grouped as the score's
// are, and it goes on in the key and time of the part beside it.
TEST_F(ScoreTools, InsertedPartTakesTheScoresGroupsAndItsNeighboursKeyAndTime) {
  for (const bool below : {false, true}) {
    SCOPED_TRACE(below ? "below" : "above");
    auto doc = Open("signatures.enf");
    const std::pair<int, int> key = FirstKey(*doc, 0, 0), time = FirstTime(*doc, 0, 0);
    // A key with at least one accidental is needed, so that a new part left in a plain key could
    // not pass for one that took its neighbour's.
    ASSERT_GT(key.second, 0);
    ASSERT_GE(time.first, 0);
    const std::uint32_t choice = doc->BracketingChoice();
    ASSERT_NE(choice, kBracketNone);
    const std::uint16_t member = choice == kBracketGrandStaff ? group::kBrace : group::kBracket;
    ScoreStore* s = doc->Store();
    StoResetCursor(s, 0);
    ASSERT_TRUE(StoSeekSection(s, 0, 0) && StoSeekPage(s, 0, 0) && StoSeekSystem(s, 0, 0));

    NewScoreSettings settings;
    ObjApplySystemType(settings, 1);
    settings.systems = 3;
    settings.sectionName = "Second";
    settings.startClefs = true;
    ASSERT_EQ(doc->InsertPart(below, settings), StoreEditResult::kCommitted);
    // Inserted above, the new part becomes section 0 and pushes the old one to 1; inserted below,
    // it is section 1.
    const int fresh = below ? 1 : 0;
    s = doc->Store();
    StoResetCursor(s, 3);
    ASSERT_TRUE(StoSeekSection(s, 3, fresh) && StoSeekPage(s, 3, 0));
    const int systems = StoGetSystemCount(s, 3);
    ASSERT_GE(systems, 2);
    // Layouts and staff counts are gathered in a first pass, because FirstKey and ClefCodes in the
    // second reset cursor 3 and would lose this walk's place.
    std::vector<std::uint16_t> groups(static_cast<std::size_t>(systems));
    std::vector<int> staves(static_cast<std::size_t>(systems));
    for (int y = 0; y < systems; ++y) {
      ASSERT_TRUE(StoSeekSystem(s, 3, y));
      const std::uint8_t* layout = StoFindStaffLayout(s, 3);
      // The words of all staves are combined, so one staff carrying the group bit is enough for
      // its system.
      for (int k = 0; k < StaffLayout::Count(layout); ++k)
        groups[static_cast<std::size_t>(y)] |= Get16(StaffLayout::Entry(layout, k), layout::kEntryWord);
      staves[static_cast<std::size_t>(y)] = StoGetStaffCount(s, 3);
      StoCloseSystem(s, 3);
    }
    for (int y = 0; y < systems; ++y) {
      EXPECT_TRUE(groups[static_cast<std::size_t>(y)] & member) << "system " << y;
      for (int k = 0; k < staves[static_cast<std::size_t>(y)]; ++k) {
        EXPECT_EQ(FirstKey(*doc, y, k, fresh), key) << y << "," << k;
        EXPECT_FALSE(ClefCodes(*doc, y, k, fresh).empty());
      }
    }
    StoResetCursor(s, 3);
    EXPECT_EQ(FirstTime(*doc, 0, 0, fresh), time);
    EXPECT_EQ(FirstTime(*doc, 1, 0, fresh), (std::pair<int, int>{-1, -1})) << "the time opens the part only";
  }
}

}  // namespace

// Unify carries keys and times into every system; each system's signatures
// then stand in one column in all its staves, clear of the music after them.
TEST_F(ScoreTools, UnifiedSignaturesAreLinedUpAndTheMusicMakesRoomForThem) {
  auto doc = Open("signatures.enf");
  UnifyChoice c;
  ASSERT_TRUE(UnifyScore(*doc, c));
  for (int system = 0; system < 4; ++system) {
    // A staff without a key adds nothing, so only the staves that have one are compared.
    std::vector<int> firstKeyLefts;
    for (int staff = 0; staff < 5; ++staff) {
      SCOPED_TRACE(testing::Message() << system << "," << staff);
      const std::vector<const std::uint8_t*> recs = Records(*doc, system, staff);
      bool firstKey = true;
      for (std::size_t i = 0; i < recs.size(); ++i) {
        const std::uint8_t* r = recs[i];
        if (!StoTagIs(r, kTagKysg) && !StoTagIs(r, kTagTmsg)) continue;
        const int right = GetS16(r, record_field::kBoxRight);
        if (StoTagIs(r, kTagKysg) && firstKey) {
          firstKeyLefts.push_back(GetS16(r, record_field::kBoxLeft));
          firstKey = false;
        }
        // The next chord, clef or barline starts after it.
        for (std::size_t j = i + 1; j < recs.size(); ++j) {
          const std::uint8_t* n = recs[j];
          if (StoTagIs(n, kTagVrte) || StoTagIs(n, kTagGrcn) || StoTagIs(n, kTagClef) || StoTagIs(n, kTagBarl)) {
            EXPECT_GT(GetS16(n, 8), right) << "record " << i << " before " << j;
            break;
          }
        }
      }
    }
    // Guards front(), which must not be called on an empty vector.
    if (!firstKeyLefts.empty()) {
      EXPECT_EQ(std::count(firstKeyLefts.begin(), firstKeyLefts.end(), firstKeyLefts.front()),
                static_cast<long>(firstKeyLefts.size()))
          << "system " << system;
    }
  }
}
