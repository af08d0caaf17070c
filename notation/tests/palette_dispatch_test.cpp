/*
 * Checks how a palette id and the edit mode choose the family function for a click, and what is
 * done around that call to the repaint rectangle, history recording, the remembered position and
 * playback. The fixture swaps the registered family functions for stubs that log the id and return
 * a chosen result. Tests call ApplyToolAt for the bare dispatch and ApplyToolAndInvalidate for the
 * steps wrapped round it. Registry and palette state outlive a test, so the destructor puts the
 * former functions back and resets the palettes.
 */
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "notation/edit/palette_dispatch.h"
#include "notation/metrics/palette_set.h"
#include "notation/tests/notation_fixture.h"
#include "notation/tests/note_entry_fixture.h"
#include "score/store/history.h"

namespace qv::notation::test {
namespace {

using PF = PaletteFamily;

// Every palette id and the family a click with it reaches in Insert mode.
std::map<int, PF> ExpectedFamilies() {
  std::map<int, PF> m;
  // Both ends are included. A later entry silently overwrites an earlier one, so overlapping
  // ranges give no error here.
  const auto range = [&](int first, int last, PF f) {
    for (int id = first; id <= last; ++id) m[id] = f;
  };
  range(16400, 16408, PF::kNoteOrRest), range(16422, 16431, PF::kNoteOrRest);
  m[16409] = PF::kCluster;
  // Ids without a family are listed too: they count towards the size check against kIdCount, and
  // each must come back as kToolNotHandled.
  range(16410, 16413, PF::kNone), m[16421] = PF::kNone, m[16531] = PF::kNone;
  range(16562, 16572, PF::kNone);
  range(16414, 16415, PF::kTie), range(16416, 16420, PF::kAccidental);
  range(16432, 16435, PF::kArticulation), range(16437, 16439, PF::kArticulation);
  range(16441, 16446, PF::kArticulation), range(16548, 16550, PF::kArticulation);
  m[16436] = PF::kSlur, m[16440] = PF::kTrill, m[16556] = PF::kArpeggio, m[16557] = PF::kGlissando;
  range(16447, 16455, PF::kClef), m[16553] = PF::kClef;
  range(16456, 16461, PF::kBarline), range(16468, 16469, PF::kEnding);
  range(16462, 16467, PF::kRepeatWord), range(16470, 16473, PF::kRepeatWord), range(16559, 16560, PF::kRepeatWord);
  range(16474, 16481, PF::kTimeSignature), m[16497] = PF::kTimeSignature;
  range(16482, 16496, PF::kKeySignature);
  range(16498, 16503, PF::kTuplet), m[16561] = PF::kTuplet;
  range(16504, 16505, PF::kHairpin);
  range(16506, 16507, PF::kLineMark), range(16526, 16527, PF::kLineMark), range(16546, 16547, PF::kLineMark);
  m[16552] = PF::kLineMark;
  range(16508, 16517, PF::kDynamic), m[16554] = PF::kDynamic, m[16555] = PF::kDynamic, m[16558] = PF::kDynamic;
  range(16518, 16525, PF::kTempoWord), m[16528] = PF::kMetronomeMark;
  m[16529] = PF::kText, m[16530] = PF::kLyric, range(16534, 16535, PF::kPedalLine);
  range(16532, 16533, PF::kTechniqueMark), range(16536, 16545, PF::kTechniqueMark), m[16551] = PF::kTechniqueMark;
  return m;
}

// Every family answers with its own number so a test sees which one ran,
// and switches history recording off as an edit does.
struct Dispatch : NotationScore {
  std::vector<PaletteInserter> saved;
  std::vector<int> ids;
  int answer = -2;               // -2: the family's own number
  std::function<void()> onTool;  // called as each tool runs
  Dispatch() {
    NotaPalettes().Reset();
    // Starts at 1, so family f is kept in saved[f - 1]; the destructor relies on that offset.
    for (int f = 1; f < static_cast<int>(PF::kCount); ++f)
      saved.push_back(
          NotaRegisterPaletteInserter(static_cast<PF>(f), [this, f](CScoreEditor& e, const PaletteAction& a) {
            ids.push_back(a.id);
            if (onTool) onTool();
            StoSetHistoryRecording(e.GetHeaderBuffer(), 0);
            return answer == -2 ? f : answer;
          }));
  }
  // The stubs capture this, so one left registered would point to a destroyed fixture.
  ~Dispatch() override {
    for (int f = 1; f < static_cast<int>(PF::kCount); ++f)
      NotaRegisterPaletteInserter(static_cast<PF>(f), saved[static_cast<std::size_t>(f - 1)]);
    NotaPalettes().Reset();
  }
  int Apply(int id) {
    // A rectangle of no size, standing for a click at the point (500, 130).
    Rect r{500, 130, 500, 130};
    return editor->ApplyToolAt(id, &r, nullptr);
  }
};

TEST_F(Dispatch, EveryPaletteIdReachesItsFamily) {
  const std::map<int, PF> expected = ExpectedFamilies();
  // Stops first if the table has gaps, since the loop below visits only the ids it lists.
  ASSERT_EQ(expected.size(), static_cast<std::size_t>(palette::kIdCount));
  for (const auto& [id, family] : expected) {
    SCOPED_TRACE(id);
    EXPECT_EQ(NotaPaletteFamily(id, edit_mode::kInsert), family);
    EXPECT_EQ(Apply(id), family == PF::kNone ? kToolNotHandled : static_cast<int>(family));
  }
  EXPECT_EQ(NotaPaletteFamily(0, edit_mode::kInsert), PF::kRelayout);
  EXPECT_EQ(Apply(16399), kToolNotHandled);
}

TEST_F(Dispatch, ModesOverrideTheSymbol) {
  // With delete-any and properties both set, delete-any wins. The ids tried include 16531 and
  // 16572, which reach no family in Insert mode, so the mode must be looked at before the symbol.
  const struct {
    std::uint32_t mode;
    PF family;
  } cases[] = {{edit_mode::kDeleteAny, PF::kDeleteAny},
               {edit_mode::kProperties, PF::kProperties},
               {edit_mode::kDeleteAny | edit_mode::kProperties, PF::kDeleteAny},
               {edit_mode::kShiftChange | edit_mode::kChange, PF::kCluster}};
  for (const auto& c : cases)
    for (int id : {0, 16403, 16447, 16531, 16572}) {
      SCOPED_TRACE(testing::Message() << c.mode << " " << id);
      NotaPalettes().SetFlagBits(edit_mode::kModeMask, c.mode);
      EXPECT_EQ(Apply(id), static_cast<int>(c.family));
    }
}

TEST_F(Dispatch, UnregisteredFamilyIsNotHandledAndChangesNothing) {
  // Registering an empty function removes the family's entry and hands back the former one, here
  // the stub.
  const PaletteInserter clef = NotaRegisterPaletteInserter(PF::kClef, {});
  EXPECT_FALSE(NotaHasPaletteInserter(PF::kClef));
  ids.clear();
  Rect r{500, 130, 500, 130};
  EXPECT_EQ(editor->ApplyToolAndInvalidate(16447, &r, nullptr), 0);
  EXPECT_EQ(r, (Rect{500, 130, 500, 130}));
  EXPECT_TRUE(ids.empty());
  NotaRegisterPaletteInserter(PF::kClef, clef);
}

TEST_F(Dispatch, RepaintRectangleFollowsTheResult) {
  const int chord = AddChord({400, {132}, 4});
  // Expected values for this box are 390..430 and 0..80 shifted by 100 both ways, giving 490..530
  // and 100..180, then widened by one pageSpacing on each side.
  PutRect(Rec(chord), 8, Rect16{390, 0, 430, 80});
  Rect staff{}, system{};
  editor->GetStaffRect(0, &staff);
  editor->GetSystemRect(0, &system);
  const int h = Metrics().pageHeight, s = Metrics().pageSpacing;
  // With a page height of 0 the grown rectangles would equal the plain ones and the margin would
  // go untested.
  ASSERT_GT(h, 0);
  const auto grow = [](Rect r, int by) { return Rect{r.left - by, r.top - by, r.right + by, r.bottom + by}; };
  // A chord result falls back to the whole staff when the current record is 0. A whole-view result
  // reports a change with an empty rectangle, while an unknown number such as 5 counts as no
  // change and leaves the rectangle alone.
  const struct {
    int result, current;  // current record of cursor 0, -1 none
    int changed;
    Rect expected;
  } cases[] = {
      {kToolChord, chord, 1, Rect{100 + 390 - s, 100 - s, 100 + 430 + s, 180 + s}},
      {kToolChord, 0, 1, grow(staff, 2 * h)},
      {kToolStaff, chord, 1, grow(staff, 2 * h)},
      {kToolSystem, chord, 1, grow(system, 2 * h)},
      {kToolWholeView, chord, 1, Rect{}},
      {kToolNothing, chord, 0, Rect{1, 2, 3, 4}},
      {kToolNotHandled, chord, 0, Rect{1, 2, 3, 4}},
      {5, chord, 0, Rect{1, 2, 3, 4}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.result);
    answer = c.result;
    StoSetCurrentRecord(store, 0, c.current);
    Rect r{1, 2, 3, 4};
    EXPECT_EQ(editor->ApplyToolAndInvalidate(16403, &r, nullptr), c.changed);
    EXPECT_EQ(r, c.expected);
  }
}

TEST_F(Dispatch, HistoryRecordingComesBackExceptInDeleteAny) {
  for (std::uint32_t mode : {edit_mode::kInsert, edit_mode::kChange, edit_mode::kProperties, edit_mode::kDeleteAny}) {
    SCOPED_TRACE(mode);
    NotaPalettes().SetFlagBits(edit_mode::kModeMask, mode);
    Rect r{500, 130, 500, 130};
    editor->ApplyToolAndInvalidate(16403, &r, nullptr);
    // The stub has just switched recording off, so a 1 here shows that the caller switched it on
    // again.
    EXPECT_EQ(header->recordNow, mode == edit_mode::kDeleteAny ? 0 : 1);
  }
}

TEST_F(Dispatch, ChangedScoreRemembersWhereItWasEdited) {
  editor->m_rememberedPosition = 0;
  answer = kToolNothing;
  Rect r{500, 130, 500, 130};
  editor->ApplyToolAndInvalidate(16403, &r, nullptr);
  EXPECT_EQ(editor->m_rememberedPosition, 0u);
  answer = kToolStaff;
  // Moves off the first staff so that the packed position is not 0; otherwise the comparison below
  // could pass as 0 == 0 with nothing remembered.
  Open(0, 0, 0, 1);
  editor->ApplyToolAndInvalidate(16403, &r, nullptr);
  EXPECT_EQ(editor->m_rememberedPosition, editor->GetPackedPosition(0));
  EXPECT_NE(editor->m_rememberedPosition, 0u);
}

// Whatever tool ran, the performance follows the staff: updates stay off
// while it runs, then beams are re-formed and the note rendered, again after
// a join across barlines laid the chords out anew.
TEST_F(Dispatch, ThePerformanceFollowsEveryTool) {
  note_entry::RecordingPlayback playback;
  playback.joinChanges = true;
  NotePlayback* previous = NotaSetNotePlayback(&playback);
  // The tool logs into the same list as the playback calls, which lets one comparison check their
  // order.
  onTool = [&] { playback.calls.push_back("tool"); };
  for (int id : {16403, 16447, 16436}) {
    SCOPED_TRACE(id);
    playback.calls.clear();
    Rect r{500, 130, 500, 130};
    editor->ApplyToolAndInvalidate(id, &r, nullptr);
    EXPECT_EQ(playback.calls,
              (std::vector<std::string>{"disable", "tool", "enable", "split", "update", "join", "relayout", "update"}));
  }
  // The recorder is a local variable, so it must be unregistered before the test returns; the
  // checks above use EXPECT so that a failure still gets here.
  NotaSetNotePlayback(previous);
}

}  // namespace
}  // namespace qv::notation::test
