#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWidget>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "notation/inserter_registry.h"
#include "notation/palette_set.h"
#include "notation/record_fields.h"
#include "notation/staff_access.h"
#include "notation/tie_slur_records.h"
#include "platform/gdi/fonts.h"
#include "score/store/cursors.h"
#include "score/store/record_fields.h"
#include "score/store/records.h"
#include "scoredoc/score_commands.h"
#include "scoredoc/score_document.h"
#include "scoredoc/score_keys.h"
#include "scoredoc/score_pages.h"
#include "scoredoc/score_view.h"

namespace {

using namespace qv;
using namespace qv::scoredoc;
namespace em = notation::edit_mode;
namespace field = notation::field;

constexpr int kFullSize = 9;  // 100%: one view pixel per page unit
constexpr int kCursor = 0;

// A document that counts the Edit > Delete commands that reach it.
class CountingDocument : public CScoreDocument {
 public:
  CountingDocument() {
    MapCommand(notation::palette::kNoteQuarter, [this] { ++quarters; });
  }
  BOOL OnCmdMsg(UINT id, int code, void* extra) override {
    if (id != kCmdEditDelete || code != CN_COMMAND) return CScoreDocument::OnCmdMsg(id, code, extra);
    if (extra == nullptr) ++deletes;
    return TRUE;
  }
  int deletes = 0, quarters = 0;
};

class ScoreViewEditTest : public ::testing::Test {
 protected:
  void SetUp() override {
    static const bool font = gdi::RegisterFontFile(QV_MUSIC_FONT_FILE).has_value();
    ASSERT_TRUE(font);
    notation::NotaRegisterAllInserters();
    palettes().ResetStates(true);
    palettes().SetFlagBits(em::kModeMask, em::kInsert);
    doc.m_bAutoDelete = FALSE;
    ASSERT_TRUE(doc.OnOpenDocument(QV_SCORE_FIXTURE));
    ASSERT_TRUE(host.CreateChild(nullptr, 0, CRect(0, 0, 800, 600)));
    view = new CScoreView;
    CCreateContext context;
    context.m_pCurrentDoc = &doc;
    ASSERT_TRUE(view->Create(&host, 1, &context));
    view->MoveWindow(0, 0, 800, 600);
    view->OnInitialUpdate();
    view->SetLayoutMode(PageLayoutMode::kSinglePage);
    view->SetZoomIndex(kFullSize);
    ASSERT_FALSE(view->Layout().pages.empty());
  }
  void TearDown() override {
    palettes().ResetStates(true);
    palettes().SetFlagBits(em::kModeMask, em::kInsert);
    view->DestroyWindow();
    host.DestroyWindow();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  static notation::SymbolPaletteSet& palettes() { return notation::NotaPalettes(); }
  notation::CScoreDocEditor& editor() { return *doc.Editor(); }
  std::vector<std::uint8_t> Bytes() { return doc.File().WriteEnfBytes(); }

  // Opens staff `staff` of the first system of the first page in cursor 0.
  gdi::Rect OpenStaff(int staff) {
    editor().Activate();
    ScoreStore* store = doc.Store();
    gdi::Rect r{};
    EXPECT_TRUE(SeekPage(store, kCursor, view->CurrentPage()));
    EXPECT_TRUE(StoSeekSystem(store, kCursor, 0));
    EXPECT_TRUE(StoSeekStaff(store, kCursor, staff));
    editor().GetStaffRect(kCursor, &r);
    return r;
  }
  // Scrolls the page point into sight; its client point (the next call may
  // scroll again).
  CPoint Client(gdi::Point page) {
    const PlacedPage& placed = view->Layout().pages.front();
    const int x = placed.rect.left + page.x, y = placed.rect.top + page.y;
    view->ScrollToPosition({std::max(0, x - 300), std::max(0, y - 300)});
    const CPoint scroll = view->GetScrollPosition();
    return {x - scroll.x, y - scroll.y};
  }
  void Mouse(QEvent::Type type, CPoint at, Qt::MouseButtons held, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    QWidget* w = view->GetCanvas();
    const QPointF p(at.x, at.y);
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent e(type, p, w->mapToGlobal(p), button, held, mods);
    QApplication::sendEvent(w, &e);
  }
  // Press, move in steps and release, in client points (the scroll stays).
  void Drag(CPoint from, CPoint to, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    Mouse(QEvent::MouseButtonPress, from, Qt::LeftButton, mods);
    constexpr int kSteps = 4;
    for (int i = 1; i <= kSteps; ++i)
      Mouse(QEvent::MouseMove, {from.x + (to.x - from.x) * i / kSteps, from.y + (to.y - from.y) * i / kSteps},
            Qt::LeftButton, mods);
    Mouse(QEvent::MouseButtonRelease, to, Qt::NoButton, mods);
  }
  void Click(gdi::Point page) {
    const CPoint at = Client(page);
    Mouse(QEvent::MouseButtonPress, at, Qt::LeftButton);
    Mouse(QEvent::MouseButtonRelease, at, Qt::NoButton);
  }
  void Key(int key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    QKeyEvent press(QEvent::KeyPress, key, mods);
    QApplication::sendEvent(view->GetCanvas(), &press);
    QKeyEvent release(QEvent::KeyRelease, key, mods);
    QApplication::sendEvent(view->GetCanvas(), &release);
  }
  // Notes of staff 0 at each step.
  std::vector<int> NotesByStep() {
    OpenStaff(0);
    std::vector<int> count(256, 0);
    notation::StaffRecordView staff(doc.Store(), kCursor);
    for (int off = 0; off >= 0; off = staff.Next(off)) {
      const std::uint8_t* r = staff.At(off);
      if (r && StoTagIs(r, kTagNote)) ++count[r[note_field::kStep]];
    }
    return count;
  }
  // With QV_EDIT_SHOTS set, the view as it is now into that folder.
  void Keep(const char* name) {
    const char* folder = std::getenv("QV_EDIT_SHOTS");
    if (!folder) return;
    view->GetCanvas()->grab().save(QString::fromStdString(std::string(folder) + "/" + name + ".png"));
  }

  CountingDocument doc;
  CWnd host;
  CScoreView* view = nullptr;
};

TEST_F(ScoreViewEditTest, AClickInsertsANoteAtTheClickedStepAsOneUndoStep) {
  palettes().SelectSymbol(notation::palette::kNoteQuarter);
  ASSERT_EQ(palettes().CurrentSymbol(), notation::palette::kNoteQuarter);
  const gdi::Rect staff = OpenStaff(0);
  notation::StaffMetrics m;
  ASSERT_TRUE(editor().LoadStaffMetrics(kCursor, nullptr, m));
  const int spacing = m.pageSpacing;
  ASSERT_GT(spacing, 4);
  // Lines and spaces counted down from the top line (step 136).
  struct Case {
    int halfSpaces, step;
  } cases[] = {{0, 136}, {1, 135}, {4, 132}, {8, 128}};
  int x = staff.left + (staff.right - staff.left) * 3 / 4;
  for (const Case& c : cases) {
    const std::vector<std::uint8_t> before = Bytes();
    const std::vector<int> notes = NotesByStep();
    doc.SetModifiedFlag(FALSE);
    Click({x, staff.top + c.halfSpaces * spacing / 2});
    const std::vector<int> after = NotesByStep();
    EXPECT_EQ(after[static_cast<std::size_t>(c.step)], notes[static_cast<std::size_t>(c.step)] + 1) << c.step;
    int added = 0;
    for (std::size_t s = 0; s < after.size(); ++s) added += after[s] - notes[s];
    EXPECT_EQ(added, 1) << c.step;
    EXPECT_TRUE(doc.IsModified());
    if (c.halfSpaces == 0) Keep("1-note-inserted");
    ASSERT_TRUE(doc.CanUndo());
    ASSERT_TRUE(doc.Undo());
    EXPECT_EQ(Bytes(), before) << c.step;
    x += 3 * spacing;
  }
}

TEST_F(ScoreViewEditTest, AClickTheDispatcherRefusesChangesNothing) {
  // No symbol: nothing to insert, nothing marked.
  const gdi::Rect staff = OpenStaff(0);
  const std::vector<std::uint8_t> before = Bytes();
  doc.SetModifiedFlag(FALSE);
  Click({staff.left + 200, staff.top});
  EXPECT_EQ(Bytes(), before);
  EXPECT_FALSE(doc.IsModified());
  EXPECT_FALSE(doc.CanUndo());
}

TEST_F(ScoreViewEditTest, ADraggedSlurHandleReshapesTheSlurAndUndoRestoresIt) {
  const gdi::Rect staff = OpenStaff(0);
  // A slur over the staff's first chords, as the palette makes it.
  palettes().SelectSymbol(notation::palette::kSlur);
  notation::StaffMetrics m;
  editor().LoadStaffMetrics(kCursor, nullptr, m);
  std::vector<int> chords;
  {
    notation::StaffRecordView records(doc.Store(), kCursor);
    for (int off = 0; off >= 0; off = records.Next(off))
      if (StoTagIs(records.At(off), kTagVrte)) chords.push_back(off);
  }
  ASSERT_GE(chords.size(), 3u);
  const auto chordX = [&](int off) {
    notation::StaffRecordView records(doc.Store(), kCursor);
    return staff.left + GetRect(records.At(off), record_field::kBox).left;
  };
  const int x1 = chordX(chords[0]), x2 = chordX(chords[2]) + 10;
  const CPoint start = Client({x1, staff.top - 3 * m.pageSpacing});
  Drag(start, {start.x + x2 - x1, start.y + staff.Height() + 6 * m.pageSpacing});
  OpenStaff(0);
  notation::StaffRecordView records(doc.Store(), kCursor);
  int slur = -1;
  for (int off = 0; off >= 0; off = records.Next(off))
    if (StoTagIs(records.At(off), kTagSlur)) slur = off;
  ASSERT_GE(slur, 0) << "the slur was not inserted";
  const auto points = [&] {
    OpenStaff(0);
    const std::uint8_t* r = notation::StaffRecordView(doc.Store(), kCursor).At(slur);
    std::vector<int> p;
    for (std::size_t i = 0; i < 8; ++i) p.push_back(GetS16(r, notation::kCurvePointWords + 2 * i));
    return p;
  };
  const std::vector<int> shaped = points();
  const std::vector<std::uint8_t> before = Bytes();
  Keep("2-slur-inserted");

  // Edit Shape: the end handle dragged down by 30.
  palettes().SetFlagBits(em::kModeMask, em::kEditShape);
  doc.SetModifiedFlag(FALSE);
  const gdi::Point end{staff.left + shaped[6], staff.top + shaped[7]};
  const CPoint from = Client(end);
  Drag(from, {from.x, from.y + 30});
  const std::vector<int> dragged = points();
  Keep("3-slur-end-dragged");
  EXPECT_EQ(dragged[6], shaped[6]);
  EXPECT_EQ(dragged[7], shaped[7] + 30);
  EXPECT_EQ(dragged[5], shaped[5] + 30);  // the control point beside it came along
  EXPECT_EQ(dragged[0], shaped[0]);       // the start stays
  EXPECT_TRUE(doc.IsModified());
  EXPECT_EQ(editor().m_grabbedRecord, notation::kNoGrabbedRecord);

  // The whole drag is one step.
  ASSERT_TRUE(doc.Undo());
  Keep("4-drag-undone");
  EXPECT_EQ(Bytes(), before);
  EXPECT_EQ(points(), shaped);
}

TEST_F(ScoreViewEditTest, ABandSelectsExactlyTheObjectsInsideIt) {
  const gdi::Rect staff = OpenStaff(0);
  palettes().SetFlagBits(em::kModeMask, em::kSelect);
  // A band over the left half of the first staff.
  const int middle = (staff.left + staff.right) / 2;
  const CPoint from = Client({staff.left + 5, staff.top - 10});
  const CPoint to = {from.x + (middle - staff.left - 5), from.y + staff.Height() + 20};
  const std::vector<std::uint8_t> before = Bytes();
  Drag(from, to);
  Keep("8-band-selected");
  EXPECT_TRUE(view->Band().IsEmpty());  // the band is gone after the release

  OpenStaff(0);
  notation::StaffRecordView records(doc.Store(), kCursor);
  int inside = 0, outside = 0;
  for (int off = 0; off >= 0; off = records.Next(off)) {
    const std::uint8_t* r = records.At(off);
    if (!r || !StoTagIs(r, kTagStem)) continue;
    const Rect16 box = GetRect(r, record_field::kBox);
    const bool in = staff.left + box.left <= middle;
    const bool selected = (r[field::kFlags] & field::kFlagSelected) != 0;
    EXPECT_EQ(selected, in) << "stem at " << box.left;
    (in ? inside : outside) += 1;
  }
  EXPECT_GT(inside, 0);
  EXPECT_GT(outside, 0);
  // Selecting is no edit.
  EXPECT_FALSE(doc.CanUndo());

  // Delete reaches Edit > Delete; Shift+Delete (Cut) does not.
  Key(Qt::Key_Delete);
  EXPECT_EQ(doc.deletes, 1);
  Key(Qt::Key_Delete, Qt::ShiftModifier);
  EXPECT_EQ(doc.deletes, 1);
}

TEST_F(ScoreViewEditTest, AKeyPostsItsCommandThroughTheView) {
  Key(Qt::Key_3);
  QCoreApplication::sendPostedEvents();
  QCoreApplication::processEvents();
  EXPECT_EQ(doc.quarters, 1);
}

TEST_F(ScoreViewEditTest, DeleteAnyRemovesTheNoteUnderTheClickAsOneUndoStep) {
  const gdi::Rect staff = OpenStaff(0);
  notation::StaffMetrics m;
  editor().LoadStaffMetrics(kCursor, nullptr, m);
  // The first note head of the staff.
  gdi::Point head{};
  {
    notation::StaffRecordView records(doc.Store(), kCursor);
    for (int off = 0; off >= 0 && head.x == 0; off = records.Next(off)) {
      if (!StoTagIs(records.At(off), kTagStem)) continue;
      const std::vector<std::uint8_t*> notes = records.NotesOf(off);
      if (notes.empty()) continue;
      const Rect16 box = GetRect(records.At(off), record_field::kBox);
      head = {staff.left + box.left + 4, staff.top + (136 - notes.front()[note_field::kStep]) * m.pageSpacing / 2};
    }
  }
  ASSERT_NE(head.x, 0);
  std::vector<int> notes = NotesByStep();
  int total = 0;
  for (int n : notes) total += n;
  const std::vector<std::uint8_t> before = Bytes();
  palettes().SetFlagBits(em::kModeMask, em::kDeleteAny);
  doc.SetModifiedFlag(FALSE);
  Client(head);
  Keep("5-before-delete");
  Click(head);
  Keep("6-note-deleted");
  notes = NotesByStep();
  int after = 0;
  for (int n : notes) after += n;
  EXPECT_EQ(after, total - 1);
  EXPECT_TRUE(doc.IsModified());
  ASSERT_TRUE(doc.Undo());
  Keep("7-delete-undone");
  EXPECT_EQ(Bytes(), before);
  EXPECT_FALSE(doc.CanUndo());

  // Empty paper: nothing, and no history.
  doc.SetModifiedFlag(FALSE);
  Click({staff.right - 5, staff.bottom + 3 * staff.Height()});
  EXPECT_EQ(Bytes(), before);
  EXPECT_FALSE(doc.IsModified());
  EXPECT_FALSE(doc.CanUndo());
}

TEST_F(ScoreViewEditTest, SelectedNotesDraggedWithShiftMoveTogetherAsOneUndoStep) {
  const gdi::Rect staff = OpenStaff(0);
  notation::StaffMetrics m;
  editor().LoadStaffMetrics(kCursor, nullptr, m);
  // Select the left half of the first staff with a band.
  palettes().SetFlagBits(em::kModeMask, em::kSelect);
  const int middle = (staff.left + staff.right) / 2;
  const CPoint from = Client({staff.left + 5, staff.top - 10});
  Drag(from, {from.x + (middle - staff.left - 5), from.y + staff.Height() + 20});
  // The steps of the selected and of the other notes.
  const auto steps = [&](bool selected) {
    OpenStaff(0);
    std::vector<int> out;
    notation::StaffRecordView records(doc.Store(), kCursor);
    bool inSelected = false;
    for (int off = 0; off >= 0; off = records.Next(off)) {
      const std::uint8_t* r = records.At(off);
      if (StoTagIs(r, kTagStem)) inSelected = (r[field::kFlags] & field::kFlagSelected) != 0;
      if (StoTagIs(r, kTagNote) && inSelected == selected) out.push_back(r[note_field::kStep]);
    }
    return out;
  };
  const std::vector<int> chosen = steps(true), others = steps(false);
  ASSERT_FALSE(chosen.empty());
  ASSERT_FALSE(others.empty());
  // A selected stem to press on.
  gdi::Point press{};
  {
    OpenStaff(0);
    notation::StaffRecordView records(doc.Store(), kCursor);
    for (int off = 0; off >= 0 && press.x == 0; off = records.Next(off)) {
      const std::uint8_t* r = records.At(off);
      if (!StoTagIs(r, kTagStem) || !(r[field::kFlags] & field::kFlagSelected) || records.NotesOf(off).empty())
        continue;
      const Rect16 b = GetRect(r, record_field::kBox);
      press = {staff.left + (b.left + b.right) / 2, staff.top + (b.top + b.bottom) / 2};
    }
  }
  ASSERT_NE(press.x, 0);
  const std::vector<std::uint8_t> before = Bytes();
  palettes().SetFlagBits(em::kModeMask, em::kChange);
  QKeyEvent shift(QEvent::KeyPress, Qt::Key_Shift, Qt::ShiftModifier);
  QApplication::sendEvent(view->GetCanvas(), &shift);
  doc.SetModifiedFlag(FALSE);
  const CPoint at = Client(press);
  Drag(at, {at.x, at.y - 2 * m.pageSpacing}, Qt::ShiftModifier);
  Keep("9-selection-dragged");
  std::vector<int> raised = chosen;
  for (int& s : raised) s += 4;
  EXPECT_EQ(steps(true), raised);
  EXPECT_EQ(steps(false), others);
  EXPECT_TRUE(doc.IsModified());
  ASSERT_TRUE(doc.Undo());
  EXPECT_EQ(Bytes(), before);
  EXPECT_FALSE(doc.CanUndo());
  QKeyEvent up(QEvent::KeyRelease, Qt::Key_Shift, Qt::NoModifier);
  QApplication::sendEvent(view->GetCanvas(), &up);
}

TEST_F(ScoreViewEditTest, ShiftHoldsChangeModeAndItsRepeatSavesNothingAgain) {
  palettes().SelectSymbol(notation::palette::kNoteQuarter);
  QKeyEvent shift(QEvent::KeyPress, Qt::Key_Shift, Qt::ShiftModifier);
  QApplication::sendEvent(view->GetCanvas(), &shift);
  EXPECT_TRUE(palettes().Has(em::kChange));
  EXPECT_TRUE(palettes().Has(em::kShiftChange));
  EXPECT_EQ(palettes().m_savedSymbol, notation::palette::kNoteQuarter);
  palettes().m_savedSymbol = 0;
  QKeyEvent again(QEvent::KeyPress, Qt::Key_Shift, Qt::ShiftModifier, QString(), true);
  QApplication::sendEvent(view->GetCanvas(), &again);
  EXPECT_EQ(palettes().m_savedSymbol, 0);
  palettes().m_savedSymbol = notation::palette::kNoteQuarter;
  QKeyEvent up(QEvent::KeyRelease, Qt::Key_Shift, Qt::NoModifier);
  QApplication::sendEvent(view->GetCanvas(), &up);
  EXPECT_FALSE(palettes().Has(em::kShiftChange));
  EXPECT_TRUE(palettes().Has(em::kInsert));
  EXPECT_EQ(palettes().CurrentSymbol(), notation::palette::kNoteQuarter);
}

TEST_F(ScoreViewEditTest, ZoomModeClicksStepAndStopAtTheEnds) {
  palettes().SetFlagBits(em::kModeMask, em::kZoom);
  const gdi::Rect staff = OpenStaff(0);
  view->SetZoomIndex(kZoomStepCount - 1);
  Click({staff.left, staff.top});
  EXPECT_EQ(view->ZoomIndex(), kZoomStepCount - 1);
  view->SetZoomIndex(5);
  Click({staff.left, staff.top});
  EXPECT_EQ(view->ZoomIndex(), 6);
  EXPECT_FALSE(doc.CanUndo());
}

TEST(ScoreKeys, KeysPostTheirColumnsCommand) {
  struct Case {
    unsigned vk;
    bool shift, ctrl;
    std::uint32_t command;
  } cases[] = {
      {'5', true, false, 16427},  // Shift: rests
      {'7', true, false, 0},      // beyond the Shift column
      {'3', false, true, 16416},  // Ctrl: sharp
      {'4', false, true, 0},      // beyond the Ctrl column
      {'3', true, true, 16425},   // Shift wins over Ctrl
      {'9', false, false, 16400},
      {0x61, false, false, 16401},  // keypad 1
      {'B', false, false, kCmdBeamNotes},
      {'R', false, false, 16425},
      {'Z', false, false, kCmdCluster},
      {'E', false, false, 0},
      {'M', false, false, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(ScoreKeyCommand(c.vk, c.shift, c.ctrl), c.command) << c.vk;
}

}  // namespace
