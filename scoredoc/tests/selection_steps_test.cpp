#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "notation/metrics/clef_tables.h"
#include "notation/metrics/notation_settings.h"
#include "notation/metrics/selection_steps.h"
#include "score/store/cursors.h"
#include "score/store/record_fields.h"
#include "score/store/records.h"
#include "score/store/respace.h"
#include "score/store/signatures.h"
#include "scoredoc/score_document.h"
#include "scoredoc/score_keys.h"

namespace {

using namespace qv;
using namespace qv::scoredoc;

constexpr unsigned kUp = 0x26, kDown = 0x28, kHome = 0x24, kEnd = 0x23;
constexpr std::uint8_t kMarkedWhole = 0x80;

TEST(SelectionKeys, CtrlWithTheArrowsHomeAndEndMoveTheSystemSelection) {
  struct Case {
    unsigned vk;
    bool shift, ctrl;
    std::uint32_t command;
  };
  for (const Case& c :
       {Case{kUp, false, true, kCmdSelectPreviousSystem}, Case{kDown, false, true, kCmdSelectNextSystem},
        Case{kHome, false, true, kCmdSelectFirstSystem}, Case{kEnd, false, true, kCmdSelectLastSystem},
        Case{kDown, false, false, 0}, Case{kDown, true, true, 0}, Case{'B', false, true, 0}})
    EXPECT_EQ(ScoreNavigationCommand(c.vk, c.shift, c.ctrl), c.command) << c.vk << c.shift << c.ctrl;
  // The letters keep their commands.
  EXPECT_EQ(ScoreKeyCommand('B', false, false), kCmdBeamNotes);
}

struct SystemSelection : ::testing::Test {
  CScoreDocument doc;
  void SetUp() override {
    doc.m_bAutoDelete = FALSE;
    ASSERT_TRUE(doc.OnOpenDocument(QV_TEST_DATA_DIR "/three_pages.enf"));
  }
  // (page, system) of every system marked whole, in score order.
  std::vector<std::pair<int, int>> Marked() {
    ScoreStore* s = doc.Store();
    std::vector<std::pair<int, int>> marked;
    StoResetCursor(s, 2);
    for (int sec = 0; StoSeekSection(s, 2, sec); ++sec)
      for (int p = 0; StoSeekPage(s, 2, p); ++p)
        for (int y = 0; StoSeekSystem(s, 2, y); ++y)
          if (s->cursors[2].pSystem[0] & kMarkedWhole) marked.emplace_back(p, y);
    return marked;
  }
  int Systems() {
    ScoreStore* s = doc.Store();
    int n = 0;
    StoResetCursor(s, 2);
    for (int sec = 0; StoSeekSection(s, 2, sec); ++sec)
      for (int p = 0; StoSeekPage(s, 2, p); ++p) n += StoGetSystemCount(s, 2);
    return n;
  }
};

TEST_F(SystemSelection, StepsThroughTheScoreOneSystemAtATimeAcrossPages) {
  const int total = Systems();
  ASSERT_GT(total, 3);
  ASSERT_EQ(doc.StepSystemSelection(notation::kSelectFirstSystem), 0);
  EXPECT_EQ(Marked(), (std::vector<std::pair<int, int>>{{0, 0}}));
  EXPECT_EQ(doc.SelectionKind(), 3);
  int page = 0;
  for (int n = 1; n < total; ++n) {
    ASSERT_EQ(doc.StepSystemSelection(1), n);
    const std::vector<std::pair<int, int>> marked = Marked();
    ASSERT_EQ(marked.size(), 1u) << n;  // the one before is let go
    EXPECT_GE(marked[0].first, page);
    page = marked[0].first;
    EXPECT_EQ(StoGetPageIndex(doc.Store(), 0), page);  // cursor 0 went with it
    EXPECT_EQ(StoGetSystemIndex(doc.Store(), 0), marked[0].second);
  }
  EXPECT_GT(page, 0);
  // Past the end nothing moves; the last one stays selected.
  const std::vector<std::pair<int, int>> last = Marked();
  EXPECT_EQ(doc.StepSystemSelection(1), -1);
  EXPECT_EQ(Marked(), last);
  EXPECT_EQ(doc.StepSystemSelection(notation::kSelectLastSystem), total - 1);
  EXPECT_EQ(doc.StepSystemSelection(-(total - 1)), 0);
  EXPECT_EQ(Marked(), (std::vector<std::pair<int, int>>{{0, 0}}));
  EXPECT_EQ(doc.StepSystemSelection(-1), -1);
}

}  // namespace

namespace {

// Opens the sample with its editor active and cursor 0 on the first system.
bool OpenFirstSystem(CScoreDocument& doc, const char* path) {
  using namespace qv;
  doc.m_bAutoDelete = FALSE;
  if (!doc.OnOpenDocument(path)) return false;
  ScoreStore* s = doc.Store();
  doc.Editor()->Activate();
  StoResetCursor(s, 0);
  return StoSeekSection(s, 0, 0) && StoSeekPage(s, 0, 0) && StoSeekSystem(s, 0, 0);
}

// The x of every chord group of a staff, in order.
std::vector<int> ChordColumns(qv::ScoreStore* s, int staff) {
  using namespace qv;
  std::vector<int> xs;
  if (!StoSeekStaff(s, 0, staff)) return xs;
  const std::uint8_t* block = s->cursors[0].pStaff;
  const std::uint8_t* r = block + kStaffHeaderSize;
  for (int off = 0; off < Get16(block, layout::kStaffRecordBytes) && r[off + 4] > 0; off += r[off + 4])
    if (StoTagIs(r + off, kTagVrte)) xs.push_back(GetS16(r + off, record_field::kBox));
  return xs;
}

// A key of six sharps put before the first chord of the piano page
// runs into its first chord; lining up the system's signatures gives both
// staves the key's room alike, so the chords still stand in columns.
TEST(RespacedMeasure, AKeyPutIntoAStaffMakesRoomInEveryStaffOfItsSystem) {
  using namespace qv;
  CScoreDocument doc;
  ASSERT_TRUE(OpenFirstSystem(doc, QV_NOTATION_DATA "/piano_page.enf"));
  ScoreStore* s = doc.Store();
  notation::CScoreDocEditor& editor = *doc.Editor();
  const std::vector<int> top = ChordColumns(s, 0), bottom = ChordColumns(s, 1);
  ASSERT_FALSE(top.empty());
  ASSERT_TRUE(StoSeekStaff(s, 0, 0));
  // Just before the first chord, so that its sharps run into it.
  const int x = std::max(top.front() - 20, 4);
  const int key = StoInsertKeySignature(s, Point16{static_cast<std::int16_t>(x), 0}, 16, 6);
  ASSERT_GE(key, 0);
  editor.UpdateKeySignatureRect(key, x, 0);
  const auto keyBox = [&] { return GetRect(s->cursors[0].pStaff + kStaffHeaderSize + key, record_field::kBox); };
  ASSERT_GT(keyBox().right, ChordColumns(s, 0).front());  // it runs into the first chord
  StoSeekStaff(s, 0, 0);
  if (const char* dir = std::getenv("QV_RESPACE_SHOTS")) doc.DoSave((std::string(dir) + "/before.enf").c_str(), FALSE);

  ASSERT_TRUE(StoSeekStaff(s, 0, 0) && StoSetCurrentRecord(s, 0, key) >= 0);
  ASSERT_EQ(StoAlignSignaturesInSystem(s, 0), 1);
  if (const char* dir = std::getenv("QV_RESPACE_SHOTS")) doc.DoSave((std::string(dir) + "/after.enf").c_str(), FALSE);

  const std::vector<int> topAfter = ChordColumns(s, 0), bottomAfter = ChordColumns(s, 1);
  StoSeekStaff(s, 0, 0);
  EXPECT_LT(keyBox().right, topAfter.front());  // clear of the key now
  ASSERT_EQ(topAfter.size(), top.size());
  ASSERT_EQ(bottomAfter.size(), bottom.size());
  // Chords that shared a column before share one after.
  for (std::size_t i = 0; i < top.size(); ++i)
    for (std::size_t j = 0; j < bottom.size(); ++j)
      if (top[i] == bottom[j]) {
        EXPECT_EQ(topAfter[i], bottomAfter[j]) << i << " " << j;
      }
}

}  // namespace

namespace {

// The records of a staff of cursor 0's system, the barlines' top and bottom
// words cleared.
std::vector<std::uint8_t> RecordsWithoutBarlineHeights(qv::ScoreStore* s, int staff) {
  using namespace qv;
  if (!StoSeekStaff(s, 0, staff)) return {};
  const std::uint8_t* block = s->cursors[0].pStaff;
  const int used = Get16(block, layout::kStaffRecordBytes);
  std::vector<std::uint8_t> out(block + kStaffHeaderSize, block + kStaffHeaderSize + used);
  for (int off = 0; off + 16 <= used && out[static_cast<std::size_t>(off) + 4] > 0;
       off += out[static_cast<std::size_t>(off) + 4])
    if (StoTagIs(out.data() + off, kTagBarl))
      for (std::size_t at :
           {record_field::kBox + 2, record_field::kBox + 3, record_field::kBox + 6, record_field::kBox + 7})
        out[static_cast<std::size_t>(off) + at] = 0;
  return out;
}

// A key put in from the palette before the first chord of a two-staff
// system (the clefs sample, one column of chords under both clefs): the editor lines the system's signatures up and
// makes room, so both staves' chords move right alike, clear of the key, and one undo gives the records back.
TEST(RespacedMeasure, AKeyFromThePaletteMovesTheChordsOfBothStavesAlikeAndUndoes) {
  using namespace qv;
  constexpr int kSevenSharps = 16489;
  CScoreDocument doc;
  ASSERT_TRUE(OpenFirstSystem(doc, QV_NOTATION_DATA "/clefs.enf"));
  ScoreStore* s = doc.Store();
  notation::CScoreDocEditor& editor = *doc.Editor();
  const std::vector<int> top = ChordColumns(s, 0), bottom = ChordColumns(s, 1);
  ASSERT_FALSE(top.empty());
  ASSERT_FALSE(bottom.empty());
  ASSERT_TRUE(StoSeekStaff(s, 0, 0));
  Rect staff;
  ASSERT_TRUE(editor.GetStaffRect(0, &staff));

  notation::NotationSettings settings = editor.Settings();
  settings.editMode = notation::kModeInsert;
  const notation::NotationSettings* saved = &editor.Settings();
  editor.SetSettings(&settings);
  // Just before the first chord: seven sharps cannot fit there as it stands.
  const int x = staff.left + std::max(top.front() - 20, 4);
  const std::vector<std::vector<std::uint8_t>> before = {RecordsWithoutBarlineHeights(s, 0),
                                                         RecordsWithoutBarlineHeights(s, 1)};
  ASSERT_TRUE(StoSeekStaff(s, 0, 0));
  const int result = editor.InsertKeySignatureAt(0, kSevenSharps, {x, (staff.top + staff.bottom) / 2});
  editor.SetSettings(saved);
  ASSERT_NE(result, 0);

  const std::vector<int> topAfter = ChordColumns(s, 0), bottomAfter = ChordColumns(s, 1);
  ASSERT_EQ(topAfter.size(), top.size());
  ASSERT_EQ(bottomAfter.size(), bottom.size());
  for (int k = 0; k < 2; ++k) {
    ASSERT_TRUE(StoSeekStaff(s, 0, k));
    const std::uint8_t* block = s->cursors[0].pStaff;
    const std::uint8_t* r = block + kStaffHeaderSize;
    // The new key and the time after it come before the first chord.
    int keyRight = -1, timeRight = -1;
    for (int off = 0; off < Get16(block, layout::kStaffRecordBytes) && r[off + 4] > 0 && !StoTagIs(r + off, kTagVrte);
         off += r[off + 4]) {
      if (StoTagIs(r + off, kTagKysg)) keyRight = GetS16(r + off, record_field::kBoxRight);
      if (StoTagIs(r + off, kTagTmsg)) timeRight = GetS16(r + off, record_field::kBoxRight);
    }
    EXPECT_GT(keyRight, 0) << "staff " << k;
    const int firstChord = (k == 0 ? topAfter : bottomAfter).front();
    EXPECT_LT(keyRight, firstChord) << "staff " << k;   // the key clears the first chord
    EXPECT_LT(timeRight, firstChord) << "staff " << k;  // no time there: -1
  }
  EXPECT_GT(topAfter.front(), top.front());
  // Chords that shared a column before share one after: both staves moved alike.
  int shared = 0;
  for (std::size_t i = 0; i < top.size(); ++i)
    for (std::size_t j = 0; j < bottom.size(); ++j)
      if (top[i] == bottom[j]) {
        ++shared;
        EXPECT_EQ(topAfter[i], bottomAfter[j]) << i << " " << j;
        EXPECT_EQ(topAfter[i] - top[i], bottomAfter[j] - bottom[j]) << i << " " << j;
      }
  EXPECT_GT(shared, 0);

  ASSERT_TRUE(doc.Undo());
  // Every record of both staves comes back byte for byte, except the heights
  // of the barlines: the history lays those out afresh on undo.
  StoResetCursor(doc.Store(), 0);
  ASSERT_TRUE(StoSeekSection(doc.Store(), 0, 0) && StoSeekPage(doc.Store(), 0, 0) && StoSeekSystem(doc.Store(), 0, 0));
  for (int k = 0; k < 2; ++k)
    EXPECT_EQ(RecordsWithoutBarlineHeights(doc.Store(), k), before[static_cast<std::size_t>(k)]) << "staff " << k;
}

}  // namespace
