/*
 * Exercises copy, cut, paste and undo of score parts, and the commands that change document
 * options. A clipboard test opens a score, marks systems or records by setting bits in the store,
 * copies or cuts, and then pastes at cursor 0 or at a given point. Marks left by a copy are
 * cleared before most pastes, because a paste also looks at what is selected. The fixture's
 * helpers walk with a cursor of their own and compare the score by its record bytes or by counts
 * of record tags. The option tests work on a plain byte block that is installed for the documents
 * to use.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "midi/views/play_range_dialog.h"
#include "notation/layout/formatted_text.h"
#include "platform/core/byte_order.h"
#include "platform/core/clipboard.h"
#include "score/objects/text_style.h"
#include "score/objects/voice_handles.h"
#include "score/store/blocks.h"
#include "score/store/cursors.h"
#include "score/store/records.h"
#include "score/store/records/record_view.h"
#include "score/store/spanning.h"
#include "score/store/voices.h"
#include "scoredoc/score_commands.h"
#include "scoredoc/score_document.h"
#include "scoredoc/score_play.h"
#include "tests/support/dialog_test_util.h"

namespace {

using namespace qv;
using namespace qv::scoredoc;

// The cursor the helpers walk with. Cursor 0 marks the place of a paste, so looking at the score
// must not move it.
constexpr int kWalk = 3;

// Stands in for the message boxes, so a test can check the id and wording of a refusal and that it
// was reported once.
struct Messages : IScoreDocumentServices {
  void ShowMessage(int id, const std::string& text) override { shown.emplace_back(id, text); }
  std::vector<std::pair<int, std::string>> shown;
};

// The record bytes of each staff of a system, and its staff rectangles.
struct SystemImage {
  std::vector<std::vector<std::uint8_t>> records;
  std::vector<Rect16> rects;
  // Re-pagination gives pasted systems new places: the records must stay.
  bool operator==(const SystemImage& o) const { return records == o.records; }
};
// GoogleTest finds this by its name and prints it when two images differ. The running sum (times
// 31, wrapping around) tells apart staves with equally many bytes. Image adds one rectangle for
// each staff, so the same index serves both lists.
void PrintTo(const SystemImage& image, std::ostream* os) {
  for (std::size_t k = 0; k < image.records.size(); ++k) {
    const Rect16& r = image.rects[k];
    *os << "\n staff " << k << ": " << image.records[k].size() << " record bytes, sum ";
    unsigned sum = 0;
    for (std::uint8_t b : image.records[k]) sum = sum * 31 + b;
    *os << sum << ", box " << r.left << "," << r.top << "," << r.right << "," << r.bottom;
  }
}

// The application clipboard is shared by all tests of the process, so it is emptied before and
// after each one; a block left over could make a later paste succeed for the wrong reason.
class ScoreClipboardTest : public ::testing::Test {
 protected:
  void SetUp() override { AppClipboard().Clear(); }
  void TearDown() override { AppClipboard().Clear(); }

  std::unique_ptr<CScoreDocument> Open(const char* name) {
    auto doc = std::make_unique<CScoreDocument>();
    doc->SetServices(&messages);
    // ASSERT_TRUE returns without a value and so cannot be used in a function that returns the
    // document; a failed load is recorded here and the test goes on.
    EXPECT_TRUE(doc->OnOpenDocument((std::string(QV_NOTATION_DATA) + "/" + name).c_str()));
    StoreAt(*doc, 0);
    return doc;
  }

  // Cursor 0 on staff 0 of the system (counted through the pages).
  static void StoreAt(CScoreDocument& doc, int system) {
    ASSERT_NE(SystemBlock(doc, system), nullptr);
    ScoreStore* s = doc.Store();
    // SystemBlock has just left the walking cursor on the wanted system. Cursor 0 takes over that
    // place and then goes down to staff 0.
    StoCopyCursor(s, kWalk, 0);
    ASSERT_TRUE(StoSeekStaff(s, 0, 0));
  }

  // Systems are counted through the pages of section 0.
  static int Systems(CScoreDocument& doc) {
    ScoreStore* s = doc.Store();
    StoResetCursor(s, kWalk);
    StoSeekSection(s, kWalk, 0);
    int n = 0;
    // A page that cannot be sought ends the count.
    for (int p = 0; StoSeekPage(s, kWalk, p); ++p) n += StoGetSystemCount(s, kWalk);
    return n;
  }

  // Turns a system number counted through the section into a page and a number on that page: with
  // pages of 5 and 3 systems, number 6 becomes system 1 of page 1. The walking cursor stays on the
  // system found, and the other helpers go on from there. A number past the last system gives
  // null.
  static std::uint8_t* SystemBlock(CScoreDocument& doc, int system) {
    ScoreStore* s = doc.Store();
    StoResetCursor(s, kWalk);
    if (!StoSeekSection(s, kWalk, 0)) return nullptr;
    for (int p = 0; StoSeekPage(s, kWalk, p); ++p) {
      const int n = StoGetSystemCount(s, kWalk);
      if (system < n) return StoSeekSystem(s, kWalk, system) ? s->cursors[kWalk].pSystem : nullptr;
      system -= n;
    }
    return nullptr;
  }

  // No two systems of a page overlap.
  static bool SystemsStacked(CScoreDocument& doc) {
    ScoreStore* s = doc.Store();
    StoResetCursor(s, kWalk);
    StoSeekSection(s, kWalk, 0);
    for (int p = 0; StoSeekPage(s, kWalk, p); ++p) {
      // Starts at the lowest 16-bit value, so the first system of a page passes wherever it
      // stands. It starts over on each page, and systems that just touch do not count as
      // overlapping.
      int bottom = -32768;
      for (int y = 0; StoSeekSystem(s, kWalk, y); ++y) {
        Rect16 r;
        StoGetSystemRect(s, kWalk, r);
        if (r.top < bottom) return false;
        bottom = r.bottom;
      }
    }
    return true;
  }

  static void MarkSystem(CScoreDocument& doc, int system) {
    std::uint8_t* sys = SystemBlock(doc, system);
    ASSERT_NE(sys, nullptr);
    sys[0] |= clip::kMarkWhole;
    // The page has to say that it holds something marked, in addition to the mark on the system.
    // SystemBlock left the cursor on that page.
    doc.Store()->cursors[kWalk].pPage[0] |= clip::kMarkHolds;
  }

  static SystemImage Image(CScoreDocument& doc, int system) {
    SystemImage image;
    ScoreStore* s = doc.Store();
    // A system that is not there gives an image without staves, which differs from the image of
    // any system that has some.
    if (!SystemBlock(doc, system)) return image;
    for (int k = 0; StoSeekStaff(s, kWalk, k); ++k) {
      const std::uint8_t* staff = s->cursors[kWalk].pStaff;
      const int used = Get16(staff, layout::kStaffUsed);
      std::vector<std::uint8_t> bytes(staff + kStaffHeaderSize, staff + kStaffHeaderSize + used);
      // Measure numbers are given afresh by every edit.
      for (int off = 0; off + 8 <= used && StoIsKnownTag(bytes.data() + off) && bytes[off + 4] > 0;
           off += bytes[off + 4])
        if (StoTagIs(bytes.data() + off, kTagBarl)) {
          // Both numbers are cleared in the copy, not in the score; otherwise systems behind a cut
          // or a paste would differ from their earlier images by their numbering alone.
          PutU16LE(bytes.data() + off + 16, 0);
          PutU16LE(bytes.data() + off + 20, 0);
        }
      image.records.push_back(std::move(bytes));
      Rect16 r;
      StoGetStaffRect(s, kWalk, r);
      image.rects.push_back(r);
    }
    return image;
  }

  // Marks the records of a staff whose left edge lies in [from, to], with
  // the stems and notes of the groups marked.
  static int MarkRecords(CScoreDocument& doc, int system, int staff, int from, int to) {
    ScoreStore* s = doc.Store();
    if (!SystemBlock(doc, system) || !StoSeekStaff(s, kWalk, staff)) return 0;
    std::uint8_t* block = s->cursors[kWalk].pStaff;
    std::uint8_t* records = block + kStaffHeaderSize;
    // This is the offset of the last record and not a length. The strict comparison in the loop
    // leaves that last record unmarked, while Counts includes it.
    const int last = Get16(block, layout::kStaffRecordBytes);
    int marked = 0;
    bool inGroup = false;
    for (int off = 0; off < last; off += records[off + 4]) {
      std::uint8_t* r = records + off;
      // A voice group decides for the stems, notes and beams that follow it, which carry no
      // position test of their own. A group outside the range ends the marking, and so does a
      // record of another kind.
      if (StoTagIs(r, kTagVrte)) {
        const int x = GetS16(r, record_field::kBoxLeft);
        inGroup = x >= from && x <= to;
      } else if (!StoTagIs(r, kTagStem) && !StoTagIs(r, kTagNote) && !StoTagIs(r, kTagBeam) &&
                 !StoTagIs(r, kTagBeamCont)) {
        inGroup = false;
      }
      if (inGroup) {
        r[record_field::kFlags] |= clip::kRecordMarked;
        ++marked;
      }
    }
    block[0] |= clip::kMarkWhole;
    return marked;
  }

  // Counts records by their four-letter tag. Positions and other contents do not matter here, so a
  // staff can be compared after a paste that sets its records anew.
  static std::map<std::string, int> Counts(CScoreDocument& doc, int system, int staff) {
    std::map<std::string, int> counts;
    ScoreStore* s = doc.Store();
    if (!SystemBlock(doc, system) || !StoSeekStaff(s, kWalk, staff)) return counts;
    const std::uint8_t* block = s->cursors[kWalk].pStaff;
    const int last = Get16(block, layout::kStaffRecordBytes);
    for (int off = 0; off <= last; off += block[kStaffHeaderSize + off + 4])
      ++counts[std::string(reinterpret_cast<const char*>(block + kStaffHeaderSize + off), 4)];
    return counts;
  }

  static std::vector<std::uint8_t> Clipboard() {
    // A clipboard without the score format reads as an empty block.
    return AppClipboard().GetData(kScoreClipFormat).value_or(std::vector<std::uint8_t>{});
  }

  // Documents keep a pointer to this member. They are locals of the test bodies, so they are gone
  // before the fixture is.
  Messages messages;
};

TEST_F(ScoreClipboardTest, CutAndPasteOfASystemRoundTrips) {
  auto doc = Open("piano_page.enf");
  ASSERT_EQ(Systems(*doc), 8);
  const SystemImage third = Image(*doc, 3), fourth = Image(*doc, 4);
  MarkSystem(*doc, 3);
  EXPECT_EQ(doc->SelectionKind(), clip::kKindSystem);
  EXPECT_EQ(doc->CutSelection(), ClipDeleteStatus::kDeleted);
  ASSERT_EQ(Systems(*doc), 7);
  // With system 3 cut, the former system 4 has moved up into its place.
  EXPECT_EQ(Image(*doc, 3), fourth);

  // The paste goes after the system of cursor 0, so standing on system 2 brings the cut one back
  // as number 3.
  StoreAt(*doc, 2);
  const ClipPasteResult pasted = doc->PasteClipboard();
  EXPECT_EQ(pasted.status, ClipPasteStatus::kPasted);
  ASSERT_EQ(Systems(*doc), 8);
  EXPECT_EQ(Image(*doc, 3), third);
  EXPECT_EQ(Image(*doc, 4), fourth);
  // The system was copied while marked, but the pasted one must not arrive selected.
  EXPECT_EQ(SystemBlock(*doc, 3)[0] & clip::kMarkWhole, 0);
  EXPECT_TRUE(SystemsStacked(*doc));

  // Both steps undo.
  ASSERT_TRUE(doc->Undo());
  EXPECT_EQ(Systems(*doc), 7);
  ASSERT_TRUE(doc->Undo());
  EXPECT_EQ(Systems(*doc), 8);
  EXPECT_EQ(Image(*doc, 3), third);
}

// A paste at a clicked point goes beside the system under it, before it
// from its upper half and after it from its lower half, wherever cursor 0
// stands; its voice groups keep their lyrics only when the settings say so.
TEST_F(ScoreClipboardTest, SystemsPasteBesideTheClickedSystemWithLyricsAsSet) {
  std::vector<std::uint8_t> options(kDocumentOptionsSize);
  ResetDocumentOptions(options);
  // The block is installed by reference and not copied: the loop below changes the lyric bit in
  // this vector and the next paste follows it. The vector therefore has to stay in place until the
  // block is taken out again at the end.
  SetDocumentOptions(options);
  // Voice groups of a system that carry a lyric syllable.
  const auto lyrics = [](CScoreDocument& doc, int system) {
    int n = 0;
    ScoreStore* s = doc.Store();
    if (!SystemBlock(doc, system)) return -1;
    for (int k = 0; StoSeekStaff(s, kWalk, k); ++k) {
      const std::uint8_t* block = s->cursors[kWalk].pStaff;
      for (int off = 0, last = Get16(block, layout::kStaffRecordBytes); off <= last;
           off += block[kStaffHeaderSize + off + 4]) {
        if (!StoTagIs(block + kStaffHeaderSize + off, kTagVrte)) continue;
        const char* text = CVrteHandle(doc.Editor(), kWalk, off).GetText();
        // A group without text and one with an empty text both count as not sung.
        n += text != nullptr && *text != 0;
      }
    }
    return n;
  };
  // The one system of the score is copied and pasted at a point of itself;
  // the copy is told from the original by its lyrics when they are dropped.
  struct Case {
    bool upperHalf, keep;
    int first, second;  // sung groups of systems 0 and 1, -1 for all of them
  };
  // From the upper half the copy becomes system 0 and the original moves to 1, so dropped lyrics
  // show as 0 and all; from the lower half it is the other way round. When lyrics are kept, both
  // systems have them all.
  const Case cases[] = {{true, false, 0, -1}, {false, false, -1, 0}, {false, true, -1, -1}};
  for (const Case& c : cases) {
    auto doc = Open("lyrics.enf");
    ASSERT_EQ(Systems(*doc), 1);
    const int sung = lyrics(*doc, 0);
    ASSERT_GT(sung, 0);
    MarkSystem(*doc, 0);
    ASSERT_GT(doc->CopySelection(), 0u);
    ClipClearMarks(*doc->Editor());
    std::uint8_t& bits = options[clip::kKeepLyricsByte];
    bits = static_cast<std::uint8_t>(c.keep ? bits | clip::kKeepLyricsBit : bits & ~clip::kKeepLyricsBit);
    ASSERT_NE(SystemBlock(*doc, 0), nullptr);
    Rect16 r;
    StoGetSystemRect(doc->Store(), kWalk, r);
    // A quarter of the height keeps the click well inside its half: in a system 400 high the
    // points lie 100 below the top and 100 above the bottom.
    const int quarter = (r.bottom - r.top) / 4;
    const CScoreDocument::PastePoint at{
        0, 0, {(r.left + r.right) / 2, c.upperHalf ? r.top + quarter : r.bottom - quarter}};
    // Cursor 0 stands elsewhere: on no system.
    StoResetCursor(doc->Store(), 0);
    ASSERT_EQ(doc->PasteClipboard(false, -1, &at).status, ClipPasteStatus::kPasted) << c.upperHalf;
    ASSERT_EQ(Systems(*doc), 2);
    EXPECT_EQ(lyrics(*doc, 0), c.first < 0 ? sung : c.first) << c.upperHalf << c.keep;
    EXPECT_EQ(lyrics(*doc, 1), c.second < 0 ? sung : c.second) << c.upperHalf << c.keep;
  }
  SetDocumentOptions({});
}

TEST_F(ScoreClipboardTest, CuttingTheOnlySystemCopiesItButKeepsIt) {
  auto doc = Open("two_staves.enf");
  const SystemImage before = Image(*doc, 0);
  MarkSystem(*doc, 0);
  // The copying half of the cut is done and the deleting half refused. The clipboard is therefore
  // filled, while the score and its undo history stay as they were.
  EXPECT_EQ(doc->CutSelection(), ClipDeleteStatus::kLastSystem);
  EXPECT_EQ(Systems(*doc), 1);
  EXPECT_EQ(Image(*doc, 0), before);
  ASSERT_EQ(messages.shown.size(), 1u);
  EXPECT_EQ(messages.shown[0].first, 45);
  EXPECT_EQ(messages.shown[0].second, "Last system cannot be deleted.");
  EXPECT_FALSE(Clipboard().empty());
  EXPECT_FALSE(doc->CanUndo());
}

// Systems 0 to 2 are pasted over 4 to 6. The number of systems stays 8, and the systems before and
// after the replaced ones keep their records.
TEST_F(ScoreClipboardTest, AReplacingPasteOfThreeSystemsTakesTheirPlaces) {
  auto doc = Open("piano_page.enf");
  std::vector<SystemImage> before;
  for (int i = 0; i < 8; ++i) before.push_back(Image(*doc, i));
  for (int i = 0; i < 3; ++i) MarkSystem(*doc, i);
  ASSERT_GT(doc->CopySelection(), 0u);
  ClipClearMarks(*doc->Editor());

  StoreAt(*doc, 4);
  EXPECT_EQ(doc->PasteClipboard(true).status, ClipPasteStatus::kPasted);
  ASSERT_EQ(Systems(*doc), 8);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(Image(*doc, i), before[static_cast<std::size_t>(i)]) << i;
  for (int i = 0; i < 3; ++i) EXPECT_EQ(Image(*doc, 4 + i), before[static_cast<std::size_t>(i)]) << i;
  EXPECT_EQ(Image(*doc, 7), before[7]);
  EXPECT_TRUE(SystemsStacked(*doc));
}

TEST_F(ScoreClipboardTest, StaffRecordsDoNotPasteOntoASelectedSystem) {
  auto doc = Open("piano_page.enf");
  ASSERT_GT(MarkRecords(*doc, 0, 0, 0, 900), 0);
  ASSERT_GT(doc->CopySelection(), 0u);
  // The block begins with a two-byte count of text styles and 132 bytes for each of them, and the
  // kind follows: with 3 styles it is at 2 + 396 = 398.
  EXPECT_EQ(Clipboard()[2 + 132 * Get16(Clipboard().data(), 0)], clip::kKindRecords);
  // The record marks have to go before the system is marked, so that the selection is a system and
  // nothing else.
  ClipClearMarks(*doc->Editor());
  const SystemImage second = Image(*doc, 1);
  MarkSystem(*doc, 1);

  EXPECT_EQ(doc->PasteClipboard().status, ClipPasteStatus::kKindMismatch);
  EXPECT_EQ(Systems(*doc), 8);
  EXPECT_EQ(Image(*doc, 1), second);
  EXPECT_FALSE(doc->CanUndo());
}

// Paste Replace puts the records over the ones they cover instead of
// beside them: copied and replaced in place, the staff is what it was.
TEST_F(ScoreClipboardTest, RecordsPastedWithReplaceTakeThePlaceOfWhatTheyCover) {
  auto doc = Open("two_staves.enf");
  const auto before = Counts(*doc, 0, 0);
  ASSERT_GT(MarkRecords(*doc, 0, 0, 600, 1400), 0);
  Point16 target;
  // The target is taken while the records are still marked; its x later puts the paste where they
  // stood.
  ClipFindPasteTarget(*doc->Editor(), target);
  ASSERT_GT(doc->CopySelection(), 0u);
  ClipClearMarks(*doc->Editor());

  StoreAt(*doc, 0);
  ASSERT_EQ(doc->PasteClipboard(true, target.x).status, ClipPasteStatus::kPasted);
  EXPECT_EQ(Counts(*doc, 0, 0), before);
  ASSERT_TRUE(doc->Undo());
  // The counts are the same before and after this undo, so the check shows that the undo brings
  // the replaced records back and leaves no doubles.
  EXPECT_EQ(Counts(*doc, 0, 0), before);
  // A plain paste adds the records beside the old ones.
  StoreAt(*doc, 0);
  ASSERT_EQ(doc->PasteClipboard(false, target.x).status, ClipPasteStatus::kPasted);
  EXPECT_GT(Counts(*doc, 0, 0).at("vrte"), before.at("vrte"));
}

// Records or systems pasted into a voice whose entry has no channel give it
// the next free one inside the paste's undo step, never the drum channel.
TEST_F(ScoreClipboardTest, PastedNotesGiveTheirVoiceAChannelInThePastesUndoStep) {
  struct Case {
    const char* file;
    bool systems;
  };
  for (const Case& c : {Case{"two_staves.enf", false}, Case{"piano_page.enf", true}}) {
    SCOPED_TRACE(c.file);
    auto doc = Open(c.file);
    // The same cursor as the fixture's helpers use. Each call of entry moves it, and each helper
    // that follows seeks its own place again.
    constexpr int kScratch = 3;
    const int position = StoStaffPartIndex(doc->Store(), 0);
    ASSERT_GE(position, 0);
    // The entry is looked up on every use, because paste, undo and redo may each leave it at
    // another address.
    const auto entry = [&] {
      ScoreStore* s = doc->Store();
      StoResetCursor(s, kScratch);
      std::uint8_t* e = StoSeekSection(s, kScratch, 0) ? StoGetVoiceEntry(s, kScratch, position, 0) : nullptr;
      EXPECT_NE(e, nullptr);
      return e;
    };
    Point16 target;
    if (c.systems) {
      MarkSystem(*doc, 3);
    } else {
      ASSERT_GT(MarkRecords(*doc, 0, 0, 600, 1400), 0);
      ClipFindPasteTarget(*doc->Editor(), target);
    }
    ASSERT_GT(doc->CopySelection(), 0u);
    ClipClearMarks(*doc->Editor());
    std::uint8_t* lost = entry();
    ASSERT_NE(lost, nullptr);
    // 255 stands for no row and no channel, which is the state the paste has to repair.
    lost[voice::kRow] = lost[voice::kChannel] = 255;
    StoSetVoicesInUse(doc->Store(), kScratch, position, 0, 0);

    StoreAt(*doc, c.systems ? 2 : 0);
    ASSERT_EQ((c.systems ? doc->PasteClipboard() : doc->PasteClipboard(false, target.x)).status,
              ClipPasteStatus::kPasted);
    const int given = entry()[voice::kChannel];
    EXPECT_LT(given, 16);
    // Channels count from 0 here, so 9 is MIDI channel 10, the drum channel of General MIDI.
    EXPECT_NE(given, 9);
    ASSERT_TRUE(doc->Undo());
    // The channel goes with the notes: one undo brings back 255, and the redo gives the same
    // channel as before instead of choosing another.
    EXPECT_EQ(entry()[voice::kChannel], 255);
    ASSERT_TRUE(doc->Redo());
    EXPECT_EQ(entry()[voice::kChannel], given);
  }
}

// Set Play Range opens on the measures the selection covers.
TEST_F(ScoreClipboardTest, SetPlayRangeOpensOnTheSelectedMeasures) {
  auto doc = Open("two_staves.enf");
  ASSERT_GT(MarkRecords(*doc, 0, 0, 600, 1400), 0);
  const std::uint32_t selected = doc->Editor()->GetSelectedMeasureRange(0);
  ASSERT_NE(selected, 0u);
  std::string from, to;
  // Starts with the value the test does not want, so a dialog that never opened fails the check
  // below.
  bool playAll = true;
  qv::test::WhenShown<midviews::CPlayRangeDlg>([&](midviews::CPlayRangeDlg& d) {
    from = d.GetDlgItemText(midviews::CPlayRangeDlg::kFrom);
    to = d.GetDlgItemText(midviews::CPlayRangeDlg::kTo);
    playAll = d.IsDlgButtonChecked(midviews::CPlayRangeDlg::kPlayAll) != 0;
    qv::test::Click(d, IDCANCEL);
  });
  AskPlayRange(*doc);
  EXPECT_FALSE(playAll);
  // The range packs two measures into one number, the first in the low word and the last in the
  // high word: 0x00040002 means 2 to 4.
  EXPECT_EQ(from, std::to_string(selected & 0xFFFF));
  EXPECT_EQ(to, std::to_string(selected >> 16));
}

TEST_F(ScoreClipboardTest, MarkedRecordsCutAndPasteBackInPlace) {
  auto doc = Open("two_staves.enf");
  const auto before = Counts(*doc, 0, 0);
  ASSERT_GT(MarkRecords(*doc, 0, 0, 600, 1400), 0);
  ASSERT_EQ(doc->SelectionKind(), clip::kKindRecords);
  Point16 target;
  // This has to come before the cut, which removes the marked records the target is taken from.
  ClipFindPasteTarget(*doc->Editor(), target);
  EXPECT_EQ(doc->CutSelection(), ClipDeleteStatus::kDeleted);
  const auto cut = Counts(*doc, 0, 0);
  EXPECT_LT(cut.at("vrte"), before.at("vrte"));
  EXPECT_LT(cut.at("stem"), before.at("stem"));

  StoreAt(*doc, 0);
  EXPECT_EQ(doc->PasteClipboard(false, target.x).status, ClipPasteStatus::kPasted);
  EXPECT_EQ(Counts(*doc, 0, 0), before);
  // The staff reads as a whole chain again: records sorted by position.
  ScoreStore* s = doc->Store();
  // Called for its effect on the walking cursor, which the next line takes down to the staff.
  SystemBlock(*doc, 0);
  ASSERT_TRUE(StoSeekStaff(s, kWalk, 0));
  const std::uint8_t* block = s->cursors[kWalk].pStaff;
  int previous = -32768;
  for (int off = 0, last = Get16(block, layout::kStaffRecordBytes); off <= last;
       off += block[kStaffHeaderSize + off + 4]) {
    const std::uint8_t* r = block + kStaffHeaderSize + off;
    if (!StoTagIs(r, kTagVrte)) continue;
    EXPECT_GE(GetS16(r, record_field::kBoxLeft), previous);
    previous = GetS16(r, record_field::kBoxLeft);
  }
  // Each step undoes on its own.
  ASSERT_TRUE(doc->Undo());
  EXPECT_EQ(Counts(*doc, 0, 0), cut);
  ASSERT_TRUE(doc->Undo());
  EXPECT_EQ(Counts(*doc, 0, 0), before);
}

// A chord pasted at the head of a staff leads its lyric lines: its
// syllables are aligned to the left as the first chord's are.
TEST_F(ScoreClipboardTest, AChordPastedAtTheHeadOfAStaffLeadsItsLyricLines) {
  auto doc = Open("lyrics.enf");
  ScoreStore* s = doc->Store();
  // The sung voice groups of staff 0: their offsets and left edges.
  const auto sung = [&] {
    std::vector<std::pair<int, int>> out;
    SystemBlock(*doc, 0);
    StoSeekStaff(s, kWalk, 0);
    const std::uint8_t* block = s->cursors[kWalk].pStaff;
    for (int off = 0, last = Get16(block, layout::kStaffRecordBytes); off <= last;
         off += block[kStaffHeaderSize + off + 4]) {
      const std::uint8_t* r = block + kStaffHeaderSize + off;
      const char* text = StoTagIs(r, kTagVrte) ? CVrteHandle(doc->Editor(), kWalk, off).GetText() : nullptr;
      if (text && *text) out.emplace_back(off, GetS16(r, record_field::kBoxLeft));
    }
    return out;
  };
  const auto leftAligned = [&](int offset) {
    notation::CFormattedText t;
    t.SetText(std::string_view(CVrteHandle(doc->Editor(), kWalk, offset).GetText()));
    // A text without lines does not count as aligned, so a chord that lost its syllable cannot
    // pass.
    bool all = t.RawLineCount() > 0;
    for (int i = 0; i < t.RawLineCount(); ++i) all = all && (t.GetLineCode(i) & notation::kLeftAligned);
    return all;
  };
  const auto before = sung();
  ASSERT_GE(before.size(), 2u);
  // The chord to be copied must not be left-aligned beforehand, or its alignment after the paste
  // would prove nothing.
  ASSERT_FALSE(leftAligned(before[1].first));
  // The second sung chord, copied and pasted in front of the first, clear
  // of it (a chord pasted at its time would join it).
  ASSERT_GT(MarkRecords(*doc, 0, 0, before[1].second, before[1].second), 0);
  ASSERT_GT(doc->CopySelection(), 0u);
  ClipClearMarks(*doc->Editor());
  StoreAt(*doc, 0);
  Rect16 staff;
  StoGetStaffRect(s, 0, staff);
  // Record positions count from the left edge of the staff while the paste takes an x on the page,
  // so the staff's left edge is added. 40 units less puts the copy in front of the first sung
  // chord.
  ASSERT_EQ(doc->PasteClipboard(false, staff.left + before[0].second - 40).status, ClipPasteStatus::kPasted);
  const auto after = sung();
  // The sung groups are read again: the paste shifts the offsets, and entry 0 is now the pasted
  // chord.
  ASSERT_EQ(after.size(), before.size() + 1);
  EXPECT_TRUE(leftAligned(after[0].first));
}

TEST_F(ScoreClipboardTest, TheBlockCarriesStylesOneGroupAndAnEnd) {
  auto doc = Open("piano_page.enf");
  MarkSystem(*doc, 2);
  MarkSystem(*doc, 5);
  ASSERT_GT(doc->CopySelection(), 0u);
  const std::vector<std::uint8_t> b = Clipboard();
  const int styles = Get16(b.data(), 0);
  EXPECT_EQ(styles, doc->Editor()->GetTextStyles().GetSize());
  // Behind the styles come the kind of the group, a two-byte count at 1 and, from 3 on, the items,
  // each with its own kind byte first. Two marked systems on the score thus give one group with a
  // count of 2.
  const std::size_t group = 2 + kTextStyleSize * static_cast<std::size_t>(styles);
  ASSERT_GT(b.size(), group + 4 + clip::kContextSize);
  EXPECT_EQ(b[group], clip::kKindSystem);
  EXPECT_EQ(Get16(b.data(), group + 1), 2);
  EXPECT_EQ(b[group + 3], clip::kKindSystem);
  EXPECT_EQ(b.back(), clip::kKindEnd);
  ClipBlock parsed;
  std::string why;
  ASSERT_TRUE(ClipParseBlock(b, parsed, why)) << why;
  EXPECT_EQ(parsed.systems.size(), 2u);
  // The copy leaves the marks and the cursor where they were.
  EXPECT_NE(SystemBlock(*doc, 2)[0] & clip::kMarkWhole, 0);
}

TEST_F(ScoreClipboardTest, DamagedBlocksAreRefusedAndTheScoreIsUnchanged) {
  auto doc = Open("piano_page.enf");
  MarkSystem(*doc, 1);
  ASSERT_GT(doc->CopySelection(), 0u);
  const std::vector<std::uint8_t> good = Clipboard();
  ClipClearMarks(*doc->Editor());
  const std::size_t group = 2 + kTextStyleSize * Get16(good.data(), 0);
  // Skips the four bytes of group kind, count and item kind, then the context, the system block
  // and the one byte ahead of the first staff.
  const std::size_t firstStaff = group + 4 + clip::kContextSize + kSystemBlockSize + 1;

  struct Case {
    const char* what;
    std::vector<std::uint8_t> bytes;
  };
  // Each case changes a fresh copy of the good block in one place, so a refusal can be traced to
  // that one change.
  auto with = [&](auto change) {
    std::vector<std::uint8_t> b = good;
    change(b);
    return b;
  };
  const std::vector<Case> cases = {
      {"empty", {}},
      {"one byte", {1}},
      {"styles past the end", with([](auto& b) { PutU16LE(b.data(), 0xFFFF); })},
      {"unknown kind", with([&](auto& b) { b[group] = 9; })},
      {"count says three", with([&](auto& b) { PutU16LE(b.data() + group + 1, 3); })},
      {"count zero", with([&](auto& b) { PutU16LE(b.data() + group + 1, 0); })},
      {"staff larger than the block",
       with([&](auto& b) { PutU16LE(b.data() + firstStaff + layout::kStaffSize, 0xFFF0); })},
      {"staff size below its header", with([&](auto& b) { PutU16LE(b.data() + firstStaff + layout::kStaffSize, 10); })},
      {"used bytes past the staff",
       with([&](auto& b) { PutU16LE(b.data() + firstStaff + layout::kStaffUsed, 0xFFF0); })},
      {"record chain broken", with([&](auto& b) {
         // A length one too large makes the walk land one byte inside the next record, where no
         // tag begins.
         b[firstStaff + kStaffHeaderSize + 4] = static_cast<std::uint8_t>(b[firstStaff + kStaffHeaderSize + 4] + 1);
       })},
      {"parts count too large", with([&](auto& b) { PutU16LE(b.data() + group + 4 + clip::kContextPartTable, 999); })},
      {"no end byte", with([](auto& b) { b.pop_back(); })},
      {"bytes after the end", with([](auto& b) { b.push_back(0); })},
      {"cut in the context",
       std::vector<std::uint8_t>(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(group + 100))},
  };
  const SystemImage first = Image(*doc, 1);
  for (const Case& c : cases) {
    // Emptied for each case, so that exactly one message is counted per refused paste.
    messages.shown.clear();
    AppClipboard().SetData({{kScoreClipFormat, c.bytes}});
    StoreAt(*doc, 1);
    const ClipPasteResult r = doc->PasteClipboard();
    EXPECT_EQ(r.status, ClipPasteStatus::kDamaged) << c.what;
    EXPECT_FALSE(r.message.empty()) << c.what;
    EXPECT_EQ(messages.shown.size(), 1u) << c.what;
    EXPECT_EQ(Systems(*doc), 8) << c.what;
  }
  EXPECT_EQ(Image(*doc, 1), first);
  // A refusal has to come before the score is touched: thirteen bad pastes leave not even an empty
  // undo step.
  EXPECT_FALSE(doc->CanUndo());
}

TEST_F(ScoreClipboardTest, DamagedRecordChunksAreRefused) {
  auto doc = Open("two_staves.enf");
  ASSERT_GT(MarkRecords(*doc, 0, 0, 600, 1400), 0);
  ASSERT_GT(doc->CopySelection(), 0u);
  const std::vector<std::uint8_t> good = Clipboard();
  ClipBlock parsed;
  std::string why;
  ASSERT_TRUE(ClipParseBlock(good, parsed, why)) << why;
  ASSERT_EQ(parsed.chunks.size(), 1u);
  // The parser tells where the records begin and end, so the changes below hit the record bytes
  // without repeating the block's layout.
  const std::size_t records = parsed.chunks[0].recordsBegin;
  // A lyric that runs to the end, a record of the wrong length, a tail that
  // is not zero.
  std::vector<std::uint8_t> open = good;
  open.resize(records + 24 + 3);
  // The three letters have no closing zero and the block ends right after them, so a reader
  // looking for the end of the text would run out of it.
  std::memcpy(open.data() + records + 24, "abc", 3);
  std::vector<std::uint8_t> length = good;
  length[records + 4] = 200;
  std::vector<std::uint8_t> tail = good;
  tail[parsed.chunks[0].recordsEnd + 3] = 7;
  for (const auto& b : {open, length, tail}) EXPECT_FALSE(ClipParseBlock(b, parsed, why));
}

TEST_F(ScoreClipboardTest, TheWholeSectionIsNeitherDeletedNorPastedOver) {
  auto doc = Open("piano_page.enf");
  // Open left cursor 0 inside the section, so its block can be marked directly.
  doc->Store()->cursors[0].pSection[0] |= clip::kMarkWhole;
  EXPECT_EQ(doc->DeleteSelection(), ClipDeleteStatus::kLastPart);
  ASSERT_EQ(messages.shown.size(), 1u);
  EXPECT_EQ(messages.shown[0].first, 44);
  EXPECT_EQ(Systems(*doc), 8);
  // Deleting the whole section is refused, but copying it works: the block has the section's kind
  // and carries all eight systems.
  ASSERT_GT(doc->CopySelection(), 0u);
  ClipBlock parsed;
  std::string why;
  ASSERT_TRUE(ClipParseBlock(Clipboard(), parsed, why)) << why;
  EXPECT_EQ(parsed.kind, clip::kKindSection);
  EXPECT_EQ(parsed.systems.size(), 8u);
}

TEST(ScoreOptionCommands, EachCommandChangesOnlyItsBits) {
  std::array<std::uint8_t, kDocumentOptionsSize> defaults{};
  ResetDocumentOptions(defaults);
  for (const OptionCommand& o : OptionCommands()) {
    auto block = defaults;
    const bool wasOn = OptionCommandChecked(o.id, block);
    ASSERT_TRUE(ApplyOptionCommand(o.id, block)) << o.id;
    // A toggle must turn into its opposite; a choice must end up checked, even if it was so
    // before.
    EXPECT_EQ(OptionCommandChecked(o.id, block), o.toggle ? !wasOn : true) << o.id;
    for (std::size_t i = 0; i < block.size(); ++i) {
      // The choice field is a single byte, while the other masks span a 16-bit word stored low
      // byte first: a mask of 0x0100 allows a change of bit 0x01 in the second byte and none in
      // the first.
      std::uint8_t allowed = 0;
      if (o.offset == kOptChoiceByte && i == o.offset) allowed = static_cast<std::uint8_t>(o.mask);
      else if (o.offset != kOptChoiceByte && i == o.offset) allowed = static_cast<std::uint8_t>(o.mask & 0xFF);
      else if (o.offset != kOptChoiceByte && i == o.offset + 1) allowed = static_cast<std::uint8_t>(o.mask >> 8);
      EXPECT_EQ((block[i] ^ defaults[i]) & ~allowed, 0) << o.id << " byte " << i;
    }
    if (o.toggle) {
      EXPECT_NE(block, defaults) << o.id;
      // Applying a toggle twice has to restore the whole block, not just its check mark.
      ASSERT_TRUE(ApplyOptionCommand(o.id, block));
      EXPECT_EQ(block, defaults) << o.id;
      EXPECT_EQ(OptionCommandChecked(o.id, block), wasOn) << o.id;
    } else {
      // Of the choices sharing the field, only this one shows its mark.
      for (const OptionCommand& other : OptionCommands()) {
        // Commands with the same offset and mask are choices of one field, and these exclude each
        // other.
        if (other.offset != o.offset || other.mask != o.mask || other.id == o.id) continue;
        EXPECT_FALSE(OptionCommandChecked(other.id, block)) << o.id << " and " << other.id;
      }
    }
  }
  // An id that is not in the command table is turned down.
  EXPECT_FALSE(ApplyOptionCommand(1, defaults));
}

TEST(ScoreOptionCommands, DefaultsAndTheInstalledBlock) {
  std::array<std::uint8_t, kDocumentOptionsSize> block{};
  ResetDocumentOptions(block);
  EXPECT_EQ(block[kOptChoiceByte], 4);
  EXPECT_EQ(GetU16LE(block.data() + kOptViewWord), 0x01FA);
  EXPECT_EQ(GetU16LE(block.data() + kOptPlayWord), 0x0013);
  EXPECT_TRUE(OptionCommandChecked(32796, block));  // Break Barlines on
  EXPECT_TRUE(OptionCommandChecked(32783, block));  // flat tuplet angle
  EXPECT_TRUE(OptionCommandChecked(32887, block) == false);
  // The document works on this very array, so the command sent below shows its effect in the local
  // block.
  SetDocumentOptions(block);
  CScoreDocument doc;
  // Code 0 is the plain command notification in MFC, so this runs the command as a menu choice
  // would; Break Barlines was on and goes off.
  EXPECT_TRUE(doc.OnCmdMsg(32796, 0, nullptr));
  EXPECT_FALSE(OptionCommandChecked(32796, block));
  // Takes the local array out of use before it goes out of scope.
  SetDocumentOptions({});
}

}  // namespace
