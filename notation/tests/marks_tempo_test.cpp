/*
 * Checks how tempo words and metronome marks are inserted, changed, deleted, drawn and undone in a
 * staff. The base fixture installs a counting service object and turns staff coordinates into page
 * points; the metronome fixture adds a counted playback link and a scripted answer to the editor's
 * question. Edits go either straight to the editor with an edit mode or through the palette tool.
 * Staff bytes, history length and counters together show whether an attempt left a trace. The
 * services, the playback link and the palettes outlive a single test, so they are cleared,
 * restored or reset afterwards.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "notation/edit/palette_dispatch.h"
#include "notation/metrics/clef_tables.h"
#include "notation/metrics/palette_ids.h"
#include "notation/metrics/palette_set.h"
#include "notation/palette/inserter_registry.h"
#include "notation/tests/notation_fixture.h"
#include "score/objects/object_services.h"
#include "score/store/history.h"

namespace qv::notation::test {
namespace {

// The ids form one run of eight, and a record stores the word as id - kLento + 1: 16518 gives 1,
// 16522 gives 5 and 16525 gives 8.
constexpr int kLento = 16518, kAllegro = 16522, kPrestissimo = 16525;

// Counts the tempo-graph reminders; the graphical tempo controller is shown
// in the background with its reminder on.
struct TempoServices : IObjectServices {
  int shown = 0;
  int CollectBracketGroups(CScoreAccess&, int) override { return 0; }
  int ControllerModeByte() override { return 0x21; }
  std::uint32_t ApplicationSettingsWord() override { return 0x4000; }
  void SetApplicationSettingsWord(std::uint32_t) override {}
  // The id is checked inside the callback because the count alone could not tell one message box
  // from another.
  int CheckMessageBox(int, int message, int, int, int& checked) override {
    EXPECT_EQ(message, 122);
    ++shown;
    checked = 0;
    return 1;
  }
};

struct TempoWords : NotationScore {
  Rect staff;
  TempoServices services;
  TempoWords() {
    editor->GetStaffRect(0, &staff);
    ObjSetServices(&services);
  }
  // The installed pointer refers to a member of this fixture, so it has to be cleared before that
  // member is destroyed.
  ~TempoWords() override { ObjSetServices(nullptr); }
  // The box is relative to the staff, while the editor takes clicks in page coordinates; CentreOf
  // goes through Page to add the staff origin.
  Rect BoxAt(int off) {
    const Rect16 b = Rect16::FromRecord({Rec(off), Rec(off)[4]});
    return {b.left, b.top, b.right, b.bottom};
  }
  Point Page(int x, int y) const { return {staff.left + x, staff.top + y}; }
  Point CentreOf(int off) {
    const Rect b = BoxAt(off);
    return Page((b.left + b.right) / 2, (b.top + b.bottom) / 2);
  }
  // Copies the header and as many record bytes as the header counts, so a changed length shows up
  // as well as changed contents. Being a copy, it stays valid when the staff is edited.
  std::vector<std::uint8_t> StaffBytes() {
    const std::uint8_t* b = store->cursors[0].pStaff;
    return {b, b + kStaffHeaderSize + Get16(b, layout::kStaffRecordBytes)};
  }
  // A palette click in the palettes' mode; the tool's result.
  int Click(std::uint32_t mode, int id, Point p) {
    // The mode stays set in the shared palettes after the call, which is why the tests using this
    // reset them.
    NotaPalettes().SetFlagBits(edit_mode::kModeMask, mode);
    Rect at{p.x, p.y, p.x, p.y};
    // Starts at -1 so that a tool that never reports differs from one that reports 0 for no edit.
    int result = -1;
    editor->ApplyToolAndInvalidate(id, &at, nullptr, &result);
    return result;
  }
  // The music-font texts one DrawTempoWord call puts out.
  std::vector<std::string> Texts(int off) {
    // Cuts each call at its first quote, dropping the position, so two drawings compare by their
    // text alone. A text call without a quote would make substr throw.
    gdi::RecordingDC dc(2550, 600);
    editor->DrawTempoWord(0, dc, off, Metrics());
    std::vector<std::string> out;
    for (const std::string& c : dc.Calls())
      if (c.rfind("TextOut", 0) == 0 || c.rfind("ExtTextOut", 0) == 0) out.push_back(c.substr(c.find('"')));
    return out;
  }
};

// A gtest fixture is abstract until TestBody is defined; this empty one lets a loop build a new
// score for each case.
struct Fresh : TempoWords {
  void TestBody() override {}
};

TEST_F(TempoWords, InsertedWordsStandCentredOnTheClick) {
  struct Case {
    int id;
    int result;
  };
  // The ids beside the tempo words belong to other families.
  for (const Case c :
       {Case{kLento, 1}, Case{kAllegro, 1}, Case{kPrestissimo, 1}, Case{kLento - 1, 0}, Case{kPrestissimo + 1, 0}}) {
    // Constructing this points the services at its own counter, so reminders must be read from f
    // and not from the enclosing fixture.
    Fresh f;
    f.settings.editMode = kModeInsert;
    const std::vector<std::uint8_t> before = f.StaffBytes();
    const int history = StoHistoryLength(f.header.get());
    ASSERT_EQ(f.editor->InsertTempoWordAt(0, c.id, f.Page(600, -60)), c.result) << c.id;
    if (c.result == 0) {
      EXPECT_EQ(f.StaffBytes(), before) << c.id;
      EXPECT_EQ(StoHistoryLength(f.header.get()), history) << c.id;
      EXPECT_EQ(f.services.shown, 0) << c.id;
      continue;
    }
    const int off = f.FindTag(kTagTemp);
    ASSERT_GE(off, 0) << c.id;
    EXPECT_EQ(f.Rec(off)[tempo_mark_field::kWordCode], c.id - kLento + 1) << c.id;
    const Rect b = f.BoxAt(off);
    // The click's x becomes the left edge; only the vertical centre follows the click, within one
    // unit.
    EXPECT_EQ(b.left, 600) << c.id;
    EXPECT_GT(b.right, b.left) << c.id;
    EXPECT_NEAR((b.top + b.bottom) / 2, -60, 1) << c.id;
    EXPECT_EQ(f.services.shown, 1) << c.id;
  }
}

TEST_F(TempoWords, ChangeKeepsThePlaceAndResizesTheWord) {
  settings.editMode = kModeInsert;
  ASSERT_EQ(editor->InsertTempoWordAt(0, kLento, Page(600, -60)), 1);
  const int off = FindTag(kTagTemp);
  const Rect lento = BoxAt(off);
  settings.editMode = kModeChange;
  const int history = StoHistoryLength(header.get());
  EXPECT_EQ(editor->InsertTempoWordAt(0, kPrestissimo, Page(1600, 200)), 0);  // nothing there
  EXPECT_EQ(StoHistoryLength(header.get()), history);
  // A change that hits reports 2, where an insert reports 1 and a miss 0.
  EXPECT_EQ(editor->InsertTempoWordAt(0, kPrestissimo, CentreOf(off)), 2);
  // Looked up again rather than reusing the old offset, since an edit may move records.
  const int changed = FindTag(kTagTemp);
  EXPECT_EQ(Rec(changed)[tempo_mark_field::kWordCode], 8);
  const Rect prestissimo = BoxAt(changed);
  EXPECT_EQ(prestissimo.left, lento.left);
  EXPECT_EQ(prestissimo.top, lento.top);
  EXPECT_GT(prestissimo.right, lento.right);  // the longer word
}

TEST_F(TempoWords, DeletingNothingIsNoEdit) {
  settings.editMode = kModeInsert;
  ASSERT_EQ(editor->InsertTempoWordAt(0, kAllegro, Page(600, -60)), 1);
  const int off = FindTag(kTagTemp);
  settings.editMode = kModeDeleteGroup;
  const std::vector<std::uint8_t> before = StaffBytes();
  const int history = StoHistoryLength(header.get());
  const int shown = services.shown;
  EXPECT_EQ(editor->InsertTempoWordAt(0, kAllegro, Page(1600, 200)), 0);
  EXPECT_EQ(StaffBytes(), before);
  EXPECT_EQ(StoHistoryLength(header.get()), history);
  EXPECT_EQ(services.shown, shown);
  // The same call on the word's centre does delete, which shows that the earlier 0 came from the
  // point and not from the mode or id.
  EXPECT_EQ(editor->InsertTempoWordAt(0, kAllegro, CentreOf(off)), 2);
  EXPECT_EQ(CountTag(kTagTemp), 0);
  EXPECT_EQ(services.shown, shown + 1);
}

TEST_F(TempoWords, UnknownSubtypeDrawsTheFirstWord) {
  settings.editMode = kModeInsert;
  ASSERT_EQ(editor->InsertTempoWordAt(0, kLento, Page(600, -60)), 1);
  const int off = FindTag(kTagTemp);
  const std::vector<std::string> lento = Texts(off);
  ASSERT_EQ(lento.size(), 1u);
  Rec(off)[tempo_mark_field::kWordCode] = 8;
  // Proves that the text depends on the code; otherwise the comparisons below would pass whatever
  // was drawn.
  EXPECT_NE(Texts(off), lento);
  // Valid codes run from 1 to 8, so these are the values just outside each end and the largest
  // byte.
  for (std::uint8_t odd : {0, 9, 255}) {
    Rec(off)[tempo_mark_field::kWordCode] = odd;
    EXPECT_EQ(Texts(off), lento) << int{odd};
  }
}

TEST_F(TempoWords, PaletteInsertChangeDeleteUndoesByteForByte) {
  NotaRegisterAllInserters();
  NotaPalettes().Reset();
  // Taken before the first edit, so that UndoAll can return to the empty staff.
  ASSERT_EQ(StoTakeInitialSnapshot(header.get()), 1);
  const std::vector<std::uint8_t> empty = StaffBytes();
  // Id 16521 stores code 4; the change to kAllegro then has to turn it into 5.
  EXPECT_EQ(Click(edit_mode::kInsert, kLento + 3, Page(500, -60)), 1);
  EXPECT_EQ(Click(edit_mode::kChange, kAllegro, CentreOf(FindTag(kTagTemp))), 2);
  EXPECT_EQ(Rec(FindTag(kTagTemp))[tempo_mark_field::kWordCode], 5);
  EXPECT_EQ(Click(edit_mode::kDeleteGroup, kAllegro, CentreOf(FindTag(kTagTemp))), 2);
  EXPECT_EQ(CountTag(kTagTemp), 0);
  UndoAll();
  EXPECT_EQ(StaffBytes(), empty);
  NotaPalettes().Reset();
}

}  // namespace
}  // namespace qv::notation::test

namespace qv::notation::test {
namespace {

struct Positions : qv::test::QuietPerformance {
  int updates = 0;
  void UpdateMidiAtPosition(ScoreStore*, int, int) override { ++updates; }
};

struct Metronome : TempoWords {
  Positions replays;
  // Initialised before the constructor body installs the replacement, so it holds the link to
  // restore. With a nested FreshMark that is the outer fixture's link.
  PerformanceLink* previous = StoPerformanceLink();
  int asked = 0;
  bool accept = true;
  int answerCode = 0, answerNumber = 0;  // 0 keeps the proposal
  Metronome() {
    StoSetPerformanceLink(&replays);
    // Code and number arrive holding the proposal and are overwritten in place; returning false
    // cancels the edit.
    editor->m_askMetronome = [this](int& code, int& number) {
      ++asked;
      if (answerCode) code = answerCode;
      if (answerNumber) number = answerNumber;
      return accept;
    };
  }
  ~Metronome() override { StoSetPerformanceLink(previous); }
  int Spacing() { return Metrics().pageSpacing; }
};

struct FreshMark : Metronome {
  void TestBody() override {}
};

TEST_F(Metronome, MarkStandsCentredAboveTheStaff) {
  const int s = Spacing();
  ASSERT_EQ(editor->MetronomeMarkEdit(kModeInsert, Page(10 * s, 300)), 1);
  const int off = FindTag(kTagTemk);
  ASSERT_GE(off, 0);
  // The box is eight spacings wide and centred on the click: 10s gives 6s to 14s. Its height is
  // fixed above the staff, so the click's y of 300 plays no part.
  EXPECT_EQ(BoxAt(off), (Rect{6 * s, -4 * s, 14 * s, -s}));
  EXPECT_EQ(Get16(Rec(off), 6), 0);
  // From a staff x the box starts there.
  EXPECT_EQ(editor->PlaceTempoMark(0, off, 3 * s, true), off);
  EXPECT_EQ(BoxAt(off), (Rect{3 * s, -4 * s, 11 * s, -s}));
  // With no record to place, the -1 comes straight back.
  EXPECT_EQ(editor->PlaceTempoMark(0, -1, 0, true), -1);
}

TEST_F(Metronome, TheAnswerDecidesTheMark) {
  struct Case {
    const char* name;
    bool accept;
    int code, number;
    int result, storedCode, storedNumber;
  };
  // Negative answers are non-zero, so they do reach the editor, which must fall back to the
  // proposal of 4 and 120. The cancelled case supplies a valid answer to show that it is
  // discarded.
  for (const Case c : {Case{"proposal", true, 0, 0, 1, 4, 120}, Case{"half note at 60", true, 3, 60, 1, 3, 60},
                       Case{"dotted quarter", true, 0x104, 80, 1, 0x104, 80},
                       Case{"nonsense answers", true, -3, -7, 1, 4, 120}, Case{"cancelled", false, 3, 60, 0, 0, 0}}) {
    FreshMark f;
    f.accept = c.accept;
    f.answerCode = c.code;
    f.answerNumber = c.number;
    const std::vector<std::uint8_t> before = f.StaffBytes();
    const int history = StoHistoryLength(f.header.get());
    ASSERT_EQ(f.editor->MetronomeMarkEdit(kModeInsert, f.Page(800, 0)), c.result) << c.name;
    EXPECT_EQ(f.asked, 1) << c.name;
    if (!c.result) {
      EXPECT_EQ(f.StaffBytes(), before) << c.name;
      EXPECT_EQ(StoHistoryLength(f.header.get()), history) << c.name;
      // Both counters only go up, so a zero sum means neither moved.
      EXPECT_EQ(f.replays.updates + f.services.shown, 0) << c.name;
      continue;
    }
    const int off = f.FindTag(kTagTemk);
    ASSERT_GE(off, 0) << c.name;
    EXPECT_EQ(MetronomeView(f.Rec(off)).Code(), c.storedCode) << c.name;
    EXPECT_EQ(MetronomeView(f.Rec(off)).Count(), c.storedNumber) << c.name;
    EXPECT_EQ(f.replays.updates, 1) << c.name;
    EXPECT_EQ(f.services.shown, 1) << c.name;
  }
}

TEST_F(Metronome, ChangeAndDeleteNeedAMarkAtThePoint) {
  ASSERT_EQ(editor->MetronomeMarkEdit(kModeInsert, Page(800, 0)), 1);
  const Point on = CentreOf(FindTag(kTagTemk)), off = Page(1600, 300);
  // The insert above already asked once; clearing the count isolates the attempts below.
  asked = 0;
  const int history = StoHistoryLength(header.get());
  const int updates = replays.updates;
  EXPECT_EQ(editor->MetronomeMarkEdit(kModeChange, off), 0);
  EXPECT_EQ(asked, 0);  // no dialog for a miss
  EXPECT_EQ(editor->MetronomeMarkEdit(kModeDeleteGroup, off), 0);
  EXPECT_EQ(StoHistoryLength(header.get()), history);
  EXPECT_EQ(replays.updates, updates);
  answerCode = 5, answerNumber = 144;
  EXPECT_EQ(editor->MetronomeMarkEdit(kModeChange, on), 1);
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(MetronomeView(Rec(FindTag(kTagTemk))).Code(), 5);
  EXPECT_EQ(MetronomeView(Rec(FindTag(kTagTemk))).Count(), 144);
  const int shown = services.shown;
  // The point taken before the change still hits, so changing the values leaves the mark beneath
  // it.
  EXPECT_EQ(editor->MetronomeMarkEdit(kModeDeleteGroup, on), 2);
  EXPECT_EQ(CountTag(kTagTemk), 0);
  // One update for the change and one for the delete; the reminder count was read between them, so
  // it grows by one only.
  EXPECT_EQ(replays.updates, updates + 2);
  EXPECT_EQ(services.shown, shown + 1);
}

TEST_F(Metronome, DrawnAsNoteAndNumber) {
  // Only the number is answered, so the note value stays as proposed.
  answerNumber = 96;
  ASSERT_EQ(editor->MetronomeMarkEdit(kModeInsert, Page(800, 0)), 1);
  gdi::RecordingDC dc(2550, 600);
  EXPECT_EQ(editor->DrawMetronomeMark(0, dc, FindTag(kTagTemk), Metrics()), 1);
  std::string calls;
  for (const std::string& c : dc.Calls()) calls += c + "\n";
  EXPECT_NE(calls.find("= 96"), std::string::npos) << calls;
}

TEST_F(Metronome, PaletteMarkUndoesByteForByte) {
  // Without a callback there is nobody to ask, and the insert must still succeed.
  editor->m_askMetronome = nullptr;
  NotaRegisterAllInserters();
  NotaPalettes().Reset();
  ASSERT_EQ(StoTakeInitialSnapshot(header.get()), 1);
  const std::vector<std::uint8_t> empty = StaffBytes();
  EXPECT_EQ(Click(edit_mode::kInsert, palette::kMetronomeMark, Page(700, 0)), 1);
  EXPECT_EQ(CountTag(kTagTemk), 1);
  UndoAll();
  EXPECT_EQ(StaffBytes(), empty);
  NotaPalettes().Reset();
}

}  // namespace
}  // namespace qv::notation::test
