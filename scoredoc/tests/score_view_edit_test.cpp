#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWidget>
#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "midi/doc/mid_doc.h"
#include "midi/model/mid_track.h"
#include "midi/playback/play_timer.h"
#include "midi/playback/tests/engine_timer.h"
#include "notation/edit/palette_mode.h"
#include "notation/layout/formatted_text.h"
#include "notation/layout/tie_slur_records.h"
#include "notation/metrics/palette_set.h"
#include "notation/metrics/staff_access.h"
#include "notation/palette/inserter_registry.h"
#include "notation/record_fields.h"
#include "platform/core/byte_order.h"
#include "platform/core/clipboard.h"
#include "platform/gdi/fonts.h"
#include "platform/ui/controls.h"
#include "platform/ui/win_app.h"
#include "score/objects/enf_document.h"
#include "score/objects/glissando.h"
#include "score/objects/staff_strings.h"
#include "score/objects/typed_handles.h"
#include "score/performance/score_performance.h"
#include "score/store/blocks.h"
#include "score/store/copies.h"
#include "score/store/cursors.h"
#include "score/store/record_fields.h"
#include "score/store/records.h"
#include "score/store/records/tie_slur.h"
#include "score/store/spanning.h"
#include "score/store/tests/score_check.h"
#include "score/store/voices.h"
#include "scoredoc/join_voices.h"
#include "scoredoc/mark_dialogs.h"
#include "scoredoc/properties_dialogs.h"
#include "scoredoc/score_commands.h"
#include "scoredoc/score_document.h"
#include "scoredoc/score_keys.h"
#include "scoredoc/score_pages.h"
#include "scoredoc/score_play.h"
#include "scoredoc/score_view.h"
#include "scoredoc/tests/unmarked_bytes.h"
#include "scoredoc/view_dialogs.h"
#include "tests/support/dialog_test_util.h"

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
  static constexpr UINT kCmdSystemInsertAbove = kCmdInsertSystemAbove;
  CountingDocument() {
    MapCommand(notation::palette::kNoteQuarter, [this] { ++quarters; });
  }
  BOOL OnCmdMsg(UINT id, int code, void* extra) override {
    // The document's own handler would insert; the test only counts.
    if (id == kCmdSystemInsertAbove && code == CN_COMMAND) {
      if (extra == nullptr) ++insertsAbove;
      return TRUE;
    }
    if (id == kCmdPlayRewind && code == CN_COMMAND && extra == nullptr) ++rewinds;
    if (id != kCmdEditDelete || code != CN_COMMAND || passDeletes) return CScoreDocument::OnCmdMsg(id, code, extra);
    if (extra == nullptr) ++deletes;
    return TRUE;
  }
  int deletes = 0, quarters = 0, insertsAbove = 0, rewinds = 0;
  bool passDeletes = false;
};

class ScoreViewEditTest : public ::testing::Test {
 protected:
  void SetUp() override {
    static const bool font = gdi::RegisterFontFile(QV_MUSIC_FONT_FILE).has_value();
    ASSERT_TRUE(font);
    notation::NotaRegisterAllInserters();
    palettes().ResetStates(true);
    doc.m_bAutoDelete = FALSE;
    ASSERT_TRUE(doc.OnOpenDocument(QV_SCORE_FIXTURE));
    // A score opens in Hand mode; these tests edit it.
    palettes().SetFlagBits(em::kModeMask, em::kInsert);
    ASSERT_TRUE(host.CreateChild(nullptr, 0, CRect(0, 0, 800, 600)));
    view = new CScoreView;
    CCreateContext context;
    context.m_pCurrentDoc = &doc;
    ASSERT_TRUE(view->Create(&host, 1, &context));
    view->MoveWindow(0, 0, 800, 600);
    view->OnInitialUpdate();
    // Each test chooses its own symbol.
    palettes().ResetStates(true);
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
  // The first stem of staff 0 with a note, its flags as laid out and its
  // note head's page point; stem -1 when none.
  struct Head {
    int stem = -1;
    std::uint8_t laidOut = 0;
    gdi::Point head{};
  };
  Head FindFirstHead() {
    const gdi::Rect staff = OpenStaff(0);
    notation::StaffMetrics m;
    editor().LoadStaffMetrics(kCursor, nullptr, m);
    notation::StaffRecordView records(doc.Store(), kCursor);
    for (int off = 0; off >= 0; off = records.Next(off)) {
      if (!StoTagIs(records.At(off), kTagStem) || records.NotesOf(off).empty()) continue;
      const Rect16 box = GetRect(records.At(off), record_field::kBox);
      return {off,
              records.At(off)[field::kStemFlags],
              {staff.left + box.left + 4,
               staff.top + (136 - records.NotesOf(off).front()[note_field::kStep]) * m.pageSpacing / 2}};
    }
    return {};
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
  void Mouse(QEvent::Type type, CPoint at, Qt::MouseButtons held, Qt::KeyboardModifiers mods = Qt::NoModifier,
             Qt::MouseButton pressed = Qt::LeftButton) {
    QWidget* w = view->GetCanvas();
    const QPointF p(at.x, at.y);
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : pressed;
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
  // Characters typed as the keyboard sends them: a key with its text.
  void Type(const std::string& text) {
    for (char c : text) {
      const int key = std::isalpha(static_cast<unsigned char>(c)) ? Qt::Key_A + (std::toupper(c) - 'A')
                      : c == ' '                                  ? Qt::Key_Space
                                                                  : Qt::Key_0 + (c - '0');
      const Qt::KeyboardModifiers mods =
          std::isupper(static_cast<unsigned char>(c)) ? Qt::ShiftModifier : Qt::NoModifier;
      QKeyEvent press(QEvent::KeyPress, key, mods, QString(QChar(c)));
      QApplication::sendEvent(view->GetCanvas(), &press);
      QKeyEvent release(QEvent::KeyRelease, key, mods, QString(QChar(c)));
      QApplication::sendEvent(view->GetCanvas(), &release);
    }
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
  // Page boxes of staff 0's stems, left to right.
  std::vector<gdi::Rect> StemBoxes() {
    const gdi::Rect staff = OpenStaff(0);
    std::vector<gdi::Rect> out;
    notation::StaffRecordView records(doc.Store(), kCursor);
    for (int off = 0; off >= 0; off = records.Next(off)) {
      const std::uint8_t* r = records.At(off);
      if (!r || !StoTagIs(r, kTagStem)) continue;
      const Rect16 b = GetRect(r, record_field::kBox);
      out.push_back({staff.left + b.left, staff.top + b.top, staff.left + b.right, staff.top + b.bottom});
    }
    return out;
  }
  // Selects with a band the chords from one stem to another, copies them
  // and leaves the selection.
  void CopyBandOver(const gdi::Rect& staff, const gdi::Rect& first, const gdi::Rect& last) {
    palettes().SetFlagBits(em::kModeMask, em::kSelect);
    const CPoint from = Client({first.left - 3, staff.top - 10});
    Drag(from, {from.x + last.right - first.left + 6, from.y + staff.Height() + 20});
    view->SendMessage(WM_COMMAND, kCmdEditCopy, 0);
    Key(Qt::Key_Escape);
  }
  // Records of staff 0 with the tag.
  int CountTag(RecordTag tag) {
    OpenStaff(0);
    int n = 0;
    notation::StaffRecordView records(doc.Store(), kCursor);
    for (int off = 0; off >= 0; off = records.Next(off)) n += StoTagIs(records.At(off), tag) ? 1 : 0;
    return n;
  }
  int SelectedStems() {
    OpenStaff(0);
    return editor().CountSelectedStems(kCursor);
  }
  void KeyDown(int key) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(view->GetCanvas(), &press);
  }
  void KeyUp(int key) {
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
    QApplication::sendEvent(view->GetCanvas(), &release);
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

// A score window opened with no palette symbol chosen has the quarter note
// pressed: the first click on a staff enters a note.
TEST_F(ScoreViewEditTest, WithNoSymbolChosenTheFirstClickEntersAQuarterNote) {
  ASSERT_EQ(palettes().CurrentSymbol(), 0);
  view->OnInitialUpdate();
  EXPECT_EQ(palettes().CurrentSymbol(), notation::palette::kNoteQuarter);
  const gdi::Rect staff = OpenStaff(0);
  const std::vector<int> notes = NotesByStep();
  Click({staff.left + staff.Width() * 3 / 4, staff.top});
  const std::vector<int> after = NotesByStep();
  int added = 0;
  for (std::size_t s = 0; s < after.size(); ++s) added += after[s] - notes[s];
  EXPECT_EQ(added, 1);
}

TEST_F(ScoreViewEditTest, ARightClickPutsTheNewNotesStemTheOtherWay) {
  palettes().SelectSymbol(notation::palette::kNoteQuarter);
  const gdi::Rect staff = OpenStaff(0);
  const gdi::Point at{staff.left + staff.Width() * 3 / 4, staff.top + staff.Height() / 8};  // high: stem down
  namespace f = notation::field;
  // Stems of staff 0 turned down, then up.
  auto stems = [&] {
    std::array<int, 2> n{};
    notation::StaffRecordView records(doc.Store(), kCursor);
    for (int off = 0; off >= 0; off = records.Next(off))
      if (const std::uint8_t* r = records.At(off); r && StoTagIs(r, kTagStem)) {
        if (r[f::kStemFlags] & f::kStemDown) ++n[0];
        else if (r[f::kStemFlags] & f::kStemUp) ++n[1];
      }
    return n;
  };
  auto insertedStem = [&](Qt::MouseButton button) {
    const std::vector<std::uint8_t> before = Bytes();
    const std::array<int, 2> was = stems();
    const CPoint c = Client(at);
    Mouse(QEvent::MouseButtonPress, c, button, Qt::NoModifier, button);
    Mouse(QEvent::MouseButtonRelease, c, Qt::NoButton, Qt::NoModifier, button);
    const std::array<int, 2> now = stems();
    EXPECT_TRUE(doc.Undo());
    EXPECT_EQ(Bytes(), before);
    return now[0] == was[0] + 1 && now[1] == was[1]   ? f::kStemDown
           : now[1] == was[1] + 1 && now[0] == was[0] ? f::kStemUp
                                                      : 0;
  };
  EXPECT_EQ(insertedStem(Qt::LeftButton), f::kStemDown);
  EXPECT_EQ(insertedStem(Qt::RightButton), f::kStemUp);
}

// A time signature edit that halves or doubles the tempo reaches the score
// as a step of its own.
TEST_F(ScoreViewEditTest, TheTimeSignatureToolsCanSetTheScoresTempo) {
  OpenStaff(0);
  ASSERT_TRUE(editor().m_setScoreTempo);
  const int was = doc.Store()->tempo;
  const int wanted = was == 60 ? 120 : 60;
  editor().m_setScoreTempo(wanted);
  EXPECT_EQ(doc.Store()->tempo, wanted);
  ASSERT_TRUE(doc.Undo());
  EXPECT_EQ(doc.Store()->tempo, was);
}

TEST_F(ScoreViewEditTest, ABeamStartButtonServesOneInsertedNote) {
  namespace pal = notation::palette;
  const gdi::Rect staff = OpenStaff(0);
  palettes().SelectSymbol(pal::kNoteEighth);
  for (int button : {pal::kLeftBeam, pal::kRightBeam}) {
    palettes().SelectSymbol(button);
    ASSERT_TRUE(palettes().IsPressedAndEnabled(button)) << button;
    Click({staff.left + staff.Width() * 3 / 4, staff.top + 10});
    EXPECT_FALSE(palettes().IsPressed(button)) << button;
    EXPECT_EQ(palettes().CurrentSymbol(), pal::kNoteEighth) << button;
    ASSERT_TRUE(doc.Undo());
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
  EXPECT_EQ(Bytes(), EnfBytesWithoutMarks(before));  // Undo lets go of the selection
  EXPECT_EQ(points(), shaped);
}

// Edit > Select All marks the shown section whole: the clipboard commands
// then take the section, and Delete refuses to remove the only part.
TEST_F(ScoreViewEditTest, SelectAllMarksTheShownSectionWhole) {
  OpenStaff(0);
  EXPECT_EQ(doc.SelectionKind(), 0);
  view->SendMessage(WM_COMMAND, kCmdSelectAll, 0);
  EXPECT_EQ(doc.SelectionKind(), clip::kKindSection);
  EXPECT_EQ(doc.DeleteSelection(), ClipDeleteStatus::kLastPart);
  EXPECT_FALSE(doc.IsModified());
}

// In a score of two parts, Select All and Delete remove the shown part
// after the Remove Part question; No keeps it.
TEST_F(ScoreViewEditTest, SelectAllAndDeleteRemoveTheShownPartOfSeveral) {
  struct Answers : IScoreDocumentServices {
    bool Confirm(int id, const std::string&) override { return asked.push_back(id), answer; }
    void ShowMessage(int id, const std::string&) override { shown.push_back(id); }
    bool answer = false;
    std::vector<int> asked, shown;
  } answers;
  doc.SetServices(&answers);
  ScoreStore* aux = doc.BeginStoreEdit();
  ASSERT_NE(aux, nullptr);
  StoResetCursor(aux, 0);
  ASSERT_TRUE(StoSeekSection(aux, 0, 0));
  StoCopyCursor(aux, 0, 3);
  ASSERT_TRUE(StoCopySectionTree(doc.Header(), aux, aux));
  ASSERT_EQ(doc.CommitStoreEdit(true, false), StoreEditResult::kCommitted);
  ASSERT_EQ(StoGetSectionCount(doc.Store()), 2);
  doc.passDeletes = true;
  for (const bool yes : {false, true}) {
    answers.answer = yes;
    OpenStaff(0);
    view->SendMessage(WM_COMMAND, kCmdSelectAll, 0);
    view->SendMessage(WM_COMMAND, kCmdEditDelete, 0);
    EXPECT_EQ(StoGetSectionCount(doc.Store()), yes ? 1 : 2) << yes;
  }
  EXPECT_EQ(answers.asked, (std::vector<int>{41, 41}));
  EXPECT_TRUE(answers.shown.empty());
  doc.SetServices(nullptr);
}

// While the band is dragged its frame is drawn inverted over the page; the
// release takes it away again.
TEST_F(ScoreViewEditTest, ADraggedBandShowsItsInvertedFrameUntilTheRelease) {
  const gdi::Rect staff = OpenStaff(0);
  palettes().SetFlagBits(em::kModeMask, em::kSelect);
  // Blank paper above the first staff.
  const CPoint from = Client({staff.left + 5, staff.top - 80});
  const CPoint to{from.x + 120, from.y + 40};
  const auto darkAlongTheTop = [&] {
    const QImage shot = view->GetCanvas()->grab().toImage();
    int dark = 0;
    for (int x = from.x + 10; x < to.x - 10; ++x)
      for (int y = from.y - 2; y <= from.y + 2; ++y) dark += qGray(shot.pixel(x, y)) < 128;
    return dark;
  };
  const int before = darkAlongTheTop();
  Mouse(QEvent::MouseButtonPress, from, Qt::LeftButton);
  Mouse(QEvent::MouseMove, to, Qt::LeftButton);
  EXPECT_GE(darkAlongTheTop() - before, to.x - from.x - 20) << "one line of the frame across the band";
  Mouse(QEvent::MouseButtonRelease, to, Qt::NoButton);
  EXPECT_EQ(darkAlongTheTop(), before);
}

// In Change mode with the Trill symbol, the band dragged over a trill
// selects the stems it spans while it is dragged, and only those.
TEST_F(ScoreViewEditTest, ATrillBandInChangeModeSelectsTheStemsUnderIt) {
  const std::vector<gdi::Rect> stems = StemBoxes();
  ASSERT_GE(stems.size(), 4u);
  const gdi::Rect staff = OpenStaff(0);
  // A trill over the second and third stems.
  doc.Store()->cursors[kCursor].pSection[layout::kSectionOptions] |= 8;
  const std::int16_t y = static_cast<std::int16_t>(staff.top - 40);
  const Point16 ends[2] = {{static_cast<std::int16_t>(stems[1].left - 2), y},
                           {static_cast<std::int16_t>(stems[2].right + 2), y}};
  ASSERT_NE(StoInsertSpanningSymbol(doc.Store(), ends, kTypeTrill, 1, false, false, false), -1);
  palettes().SelectSymbol(notation::palette::kTrill);
  palettes().SetFlagBits(em::kModeMask, em::kChange);
  const CPoint from = Client({stems[1].left - 4, staff.top - 44});
  Mouse(QEvent::MouseButtonPress, from, Qt::LeftButton);
  Mouse(QEvent::MouseMove, {from.x + (stems[2].left - stems[1].left) + 8, from.y + 50}, Qt::LeftButton);
  EXPECT_EQ(SelectedStems(), 2);
  Mouse(QEvent::MouseButtonRelease, {from.x + (stems[2].left - stems[1].left) + 8, from.y + 50}, Qt::NoButton);
}

// In Select mode a band dragged with the right button keeps its area (for
// copying a picture of it); one dragged with the left button selects and
// lets its area go. The press itself says which button it is.
TEST_F(ScoreViewEditTest, InSelectModeTheButtonOfThePressChoosesTheBand) {
  const gdi::Rect staff = OpenStaff(0);
  const auto drag = [&](Qt::MouseButton button) {
    const CPoint from = Client({staff.left + 100, staff.top - 40});
    const CPoint to{from.x + 200, from.y + 80};
    Mouse(QEvent::MouseButtonPress, from, button, Qt::NoModifier, button);
    Mouse(QEvent::MouseMove, to, button, Qt::NoModifier, button);
    Mouse(QEvent::MouseButtonRelease, to, Qt::NoButton, Qt::NoModifier, button);
    return !view->Band().IsEmpty();
  };
  palettes().SetFlagBits(em::kModeMask, em::kSelect);
  EXPECT_TRUE(drag(Qt::RightButton));
  palettes().SetFlagBits(em::kModeMask, em::kSelect);
  EXPECT_FALSE(drag(Qt::LeftButton));
  palettes().SetFlagBits(em::kModeMask, em::kSelect);
  EXPECT_TRUE(drag(Qt::RightButton));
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

TEST_F(ScoreViewEditTest, DeleteSelectedArticulationsClearsTheSelectedChordsAsOneUndoStep) {
  const gdi::Rect staff = OpenStaff(0);
  palettes().SetFlagBits(em::kModeMask, em::kSelect);
  const int middle = (staff.left + staff.right) / 2;
  const CPoint from = Client({staff.left + 5, staff.top - 10});
  Drag(from, {from.x + (middle - staff.left - 5), from.y + staff.Height() + 20});
  constexpr std::uint8_t kStaccatoAbove = 0x80;
  // Staccatos on every chord of the staff, one step.
  OpenStaff(0);
  editor().BeginEdit(32);
  {
    notation::StaffRecordView records(doc.Store(), kCursor);
    for (int off = 0; off >= 0; off = records.Next(off))
      if (StoTagIs(records.At(off), kTagStem) && !records.NotesOf(off).empty())
        records.At(off)[stem_field::kArticulations] = kStaccatoAbove;
  }
  editor().EndEdit(true);
  const std::vector<std::uint8_t> before = Bytes();
  doc.SetModifiedFlag(FALSE);
  view->SendMessage(WM_COMMAND, kCmdDeleteSelectedArticulations, 0);
  OpenStaff(0);
  int cleared = 0, kept = 0;
  {
    notation::StaffRecordView records(doc.Store(), kCursor);
    for (int off = 0; off >= 0; off = records.Next(off)) {
      const std::uint8_t* r = records.At(off);
      if (!StoTagIs(r, kTagStem) || records.NotesOf(off).empty()) continue;
      const bool selected = (r[field::kFlags] & field::kFlagSelected) != 0;
      EXPECT_EQ(r[stem_field::kArticulations], selected ? 0 : kStaccatoAbove);
      (selected ? cleared : kept) += 1;
    }
  }
  EXPECT_GT(cleared, 0);
  EXPECT_GT(kept, 0);
  EXPECT_TRUE(doc.IsModified());
  ASSERT_TRUE(doc.Undo());
  EXPECT_EQ(Bytes(), EnfBytesWithoutMarks(before));  // Undo lets go of the selection
}

TEST(ScoreStatusText, ThePointAndTheBandSizeWhicheverWayItWasDragged) {
  EXPECT_EQ(ScorePointerStatusText({120, -5}), "120,-5");
  for (const gdi::Rect band : {gdi::Rect{10, 20, 40, 60}, gdi::Rect{40, 60, 10, 20}, gdi::Rect{40, 20, 10, 60}})
    EXPECT_EQ(ScoreBandStatusText(band), "30\u00d740");
  EXPECT_EQ(ScorePageStatusText(2, 12), "Page 2 / 12");
}

TEST_F(ScoreViewEditTest, AKeyPostsItsCommandThroughTheView) {
  Key(Qt::Key_3);
  QCoreApplication::sendPostedEvents();
  QCoreApplication::processEvents();
  EXPECT_EQ(doc.quarters, 1);
}

// The comma key rewinds the music.
TEST_F(ScoreViewEditTest, TheCommaKeyRewinds) {
  QKeyEvent press(QEvent::KeyPress, Qt::Key_Comma, Qt::NoModifier, ",");
  QApplication::sendEvent(view->GetCanvas(), &press);
  QCoreApplication::sendPostedEvents();
  QCoreApplication::processEvents();
  EXPECT_EQ(doc.rewinds, 1);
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
  EXPECT_EQ(Bytes(), EnfBytesWithoutMarks(before));  // Undo lets go of the selection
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

TEST_F(ScoreViewEditTest, AClickWithNoSymbolLaysTheChordOutAgainOrTogglesItsHiddenMark) {
  const Head first = FindFirstHead();
  const int stem = first.stem;
  const std::uint8_t laidOut = first.laidOut;
  const gdi::Point head = first.head;
  ASSERT_GE(stem, 0);
  const auto flags = [&] {
    OpenStaff(0);
    return notation::StaffRecordView(doc.Store(), kCursor).At(stem)[field::kStemFlags];
  };
  // The stem turned the wrong way, as an old layout may have left it.
  OpenStaff(0);
  notation::StaffRecordView(doc.Store(), kCursor).At(stem)[field::kStemFlags] =
      static_cast<std::uint8_t>(laidOut ^ (field::kStemUp | field::kStemDown));
  const std::vector<std::uint8_t> disturbed = Bytes();
  ASSERT_NE(flags(), laidOut);
  doc.SetModifiedFlag(FALSE);
  Click(head);
  EXPECT_EQ(flags(), laidOut);
  EXPECT_TRUE(doc.IsModified());
  ASSERT_TRUE(doc.Undo());
  EXPECT_EQ(Bytes(), disturbed);
  EXPECT_FALSE(doc.CanUndo());

  // The hidden-symbol mode toggles the hidden mark instead.
  palettes().SetFlagBits(em::kHiddenSymbols, em::kHiddenSymbols);
  Click(head);
  const std::vector<std::uint8_t> hidden = Bytes();
  EXPECT_NE(hidden, disturbed);
  EXPECT_NE(flags(), laidOut);
  Click(head);
  EXPECT_EQ(Bytes(), disturbed);
  ASSERT_TRUE(doc.Undo());
  EXPECT_EQ(Bytes(), hidden);
  palettes().SetFlagBits(em::kHiddenSymbols, 0);
}

// The page on screen follows the hidden-symbol mode: a hidden chord is left
// out without it and drawn with it.
TEST_F(ScoreViewEditTest, HiddenSymbolsModeShowsHiddenObjectsOnTheScreen) {
  const Head first = FindFirstHead();
  ASSERT_GE(first.stem, 0);
  const CPoint at = Client(first.head);
  // The program repaints its views when the mode changes.
  const auto ink = [&] {
    view->Invalidate(FALSE);
    const QImage shot = view->GetCanvas()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    int n = 0;
    for (int y = at.y - 12; y <= at.y + 12; ++y)
      for (int x = at.x - 12; x <= at.x + 12; ++x) n += shot.valid(x, y) && qGray(shot.pixel(x, y)) < 200;
    return n;
  };
  const int shown = ink();
  palettes().ToggleHiddenSymbols();
  ASSERT_TRUE(palettes().Has(em::kHiddenSymbols));
  Click(first.head);  // hides the chord
  const int hiddenShown = ink();
  palettes().ToggleHiddenSymbols();
  ASSERT_FALSE(palettes().Has(em::kHiddenSymbols));
  const int hiddenLeftOut = ink();
  EXPECT_LT(hiddenLeftOut, shown);
  EXPECT_GT(hiddenShown, hiddenLeftOut);
  // The mode toggled back shows it again, the page drawn anew.
  palettes().ToggleHiddenSymbols();
  EXPECT_EQ(ink(), hiddenShown);
  palettes().ToggleHiddenSymbols();
}

TEST_F(ScoreViewEditTest, TheHandMovesThePageWithThePointerAndEditsNothing) {
  view->SetZoomIndex(kZoomStepCount - 1);  // larger than the window both ways
  view->ScrollToPosition({200, 200});
  const std::vector<std::uint8_t> before = Bytes();
  palettes().SetFlagBits(em::kModeMask, em::kHand);
  Drag({400, 300}, {300, 250});
  EXPECT_EQ(view->GetScrollPosition(), CPoint(300, 250));
  Drag({300, 250}, {700, 650});  // stops at the start of the scroll range
  EXPECT_EQ(view->GetScrollPosition(), CPoint(0, 0));
  EXPECT_EQ(Bytes(), before);
  EXPECT_FALSE(doc.CanUndo());
}

TEST_F(ScoreViewEditTest, ABandDraggedBelowTheWindowScrollsOnUntilTheEnd) {
  view->SetZoomIndex(kZoomStepCount - 1);
  view->ScrollToPosition({0, 0});
  palettes().SetFlagBits(em::kModeMask, em::kSelect);
  Mouse(QEvent::MouseButtonPress, {100, 100}, Qt::LeftButton);
  Mouse(QEvent::MouseMove, {100, 700}, Qt::LeftButton);
  const int top = view->Band().top;
  int steps = 0;
  for (CPoint last{-1, -1}; steps < 10000 && view->GetScrollPosition() != last; ++steps) {
    last = view->GetScrollPosition();
    view->SendMessage(WM_TIMER, 2, 0);
  }
  EXPECT_GT(steps, 10);
  CRect client;
  view->GetClientRect(&client);
  EXPECT_EQ(view->GetScrollPosition().y, view->GetTotalSize().cy - client.Height());
  EXPECT_EQ(view->GetScrollPosition().x, 0);
  // The band reaches down to the pointer's place on the page.
  EXPECT_EQ(view->Band().top, top);
  EXPECT_GT(view->Band().bottom, view->Band().top + 600);
  Mouse(QEvent::MouseButtonRelease, {100, 700}, Qt::NoButton);
  EXPECT_TRUE(view->Band().IsEmpty());
}

// ---- In-place text editing ----

// The first chord of staff 0 and the page point under it where lyrics go.
struct LyricSpot {
  int chord = -1;
  gdi::Point point{};
};

class ScoreViewTextTest : public ScoreViewEditTest {
 protected:
  LyricSpot SpotUnderChord(int index) {
    const gdi::Rect staff = OpenStaff(0);
    const std::vector<int> chords = editor().LyricChords(kCursor);
    EXPECT_GT(chords.size(), static_cast<std::size_t>(index));
    if (chords.size() <= static_cast<std::size_t>(index)) return {};
    const int chord = chords[static_cast<std::size_t>(index)];
    notation::StaffRecordView records(doc.Store(), kCursor);
    const Rect16 b = GetRect(records.At(chord), record_field::kBox);
    return {chord, {staff.left + (b.left + b.right) / 2, staff.bottom + 40}};
  }
  std::string Syllable(int chord, int verse = 0) {
    OpenStaff(0);
    const std::optional<std::string> text = editor().GetLyric(kCursor, chord);
    if (!text) return {};
    notation::CFormattedText t;
    t.SetText(std::string_view(*text));
    return t.GetLineText(verse);
  }
  // The texts of staff 0 by their offsets.
  std::vector<std::pair<int, std::string>> Texts() {
    OpenStaff(0);
    std::vector<std::pair<int, std::string>> out;
    notation::StaffRecordView records(doc.Store(), kCursor);
    for (int off = 0; off >= 0; off = records.Next(off)) {
      if (!StoTagIs(records.At(off), kTagText)) continue;
      CTextHandle handle(&editor(), kCursor, off);
      const char* text = handle.GetText();
      notation::CFormattedText t;
      if (text) t.SetText(std::string_view(text));
      out.emplace_back(off, t.GetLineText(0));
    }
    return out;
  }
  // The staff-relative box of staff 0's text record at the offset.
  Rect16 TextBox(int offset) {
    OpenStaff(0);
    return GetRect(notation::StaffRecordView(doc.Store(), kCursor).At(offset), record_field::kBox);
  }
  // A new text typed with the Text tool at the page point, ended with Enter.
  void PlaceText(gdi::Point at, const std::string& text) {
    palettes().SelectSymbol(notation::palette::kText);
    palettes().SetFlagBits(em::kModeMask, em::kInsert);
    Click(at);
    ASSERT_TRUE(view->IsEditingText());
    Type(text);
    Key(Qt::Key_Return);
    ASSERT_FALSE(view->IsEditingText());
    palettes().ResetStates(true);
  }
};

TEST_F(ScoreViewTextTest, TypedKeysGoToTheLyricNotToTheirCommandsAndTheEditIsOneUndoStep) {
  const LyricSpot spot = SpotUnderChord(1);
  ASSERT_GE(spot.chord, 0);
  const std::vector<std::uint8_t> before = Bytes();
  palettes().SelectSymbol(notation::palette::kLyric);
  palettes().SetFlagBits(em::kModeMask, em::kInsert);
  doc.SetModifiedFlag(FALSE);
  Click(spot.point);
  ASSERT_TRUE(view->IsEditingText());
  // B, S and 3 would post Beam Notes, Flip Stem and a quarter note.
  Type("Bos3");
  Keep("10-lyric-typed");
  QCoreApplication::sendPostedEvents();
  EXPECT_EQ(doc.quarters, 0);
  Key(Qt::Key_Escape);
  EXPECT_FALSE(view->IsEditingText());
  EXPECT_EQ(Syllable(spot.chord), "Bos3");
  EXPECT_TRUE(doc.IsModified());
  Keep("11-lyric-ended");
  ASSERT_TRUE(doc.Undo());
  EXPECT_EQ(Bytes(), before);
  EXPECT_FALSE(doc.CanUndo());
}

// A second view of the document that keeps the repaints asked of it.
class RepaintRecorder : public CView {
 public:
  void OnDraw(CDC*) override {}
  void OnUpdate(CView*, LPARAM hint, CObject* hintObject) override {
    const auto* r = dynamic_cast<const RectHint*>(hintObject);
    if (hint == kHintRect && r != nullptr) rects.push_back(r->rect);
    else whole = true;
  }
  // Whether the page area was repainted since the last Clear.
  bool Repainted(const gdi::Rect& area) const {
    return whole || std::any_of(rects.begin(), rects.end(), [&](const gdi::Rect& r) {
             return r.left <= area.left && r.top <= area.top && r.right >= area.right && r.bottom >= area.bottom;
           });
  }
  void Clear() { rects.clear(), whole = false; }
  std::vector<gdi::Rect> rects;
  bool whole = false;
};

// The Text tool switches to Change mode while its text is typed; whatever
// ends the text repaints it as it now stands, gives the Insert mode back,
// and the next click does what the palette then shows.
TEST_F(ScoreViewTextTest, EnterEscOrAClickElsewhereEndTheTextAndInsertModeReturns) {
  const gdi::Rect staff = OpenStaff(0);
  auto* recorder = new RepaintRecorder;
  CCreateContext context;
  context.m_pCurrentDoc = &doc;
  ASSERT_TRUE(recorder->Create(&host, 2, &context));
  struct Case {
    const char* name;
    std::function<void()> finish;
  };
  const Case cases[] = {
      {"Enter", [&] { Key(Qt::Key_Return); }},
      {"Esc", [&] { Key(Qt::Key_Escape); }},
      {"a click elsewhere",
       [&] {
         Click({staff.left + 600, staff.bottom + 400});
       }},
  };
  int x = staff.left + 100;
  for (const Case& c : cases) {
    palettes().ResetStates(true);
    palettes().SelectSymbol(notation::palette::kText);
    palettes().SetFlagBits(em::kModeMask, em::kInsert);
    const std::size_t texts = Texts().size();
    Click({x += 250, staff.top - 60});
    ASSERT_TRUE(view->IsEditingText()) << c.name;
    Type("dolce");
    const gdi::Rect typed = editor().m_textEdit.rect;
    recorder->Clear();
    c.finish();
    EXPECT_FALSE(view->IsEditingText()) << c.name;
    EXPECT_TRUE(recorder->Repainted(typed)) << c.name;
    EXPECT_EQ(palettes().Mode() & em::kModeMask, em::kInsert) << c.name;
    EXPECT_EQ(Texts().size(), texts + 1) << c.name;
    // Keys typed now are no text's: nothing more is written.
    const std::vector<std::uint8_t> after = Bytes();
    Type("x");
    EXPECT_EQ(Bytes(), after) << c.name;
  }
  recorder->DestroyWindow();
}

// A note picked while a text is typed: the text is kept, and the next click
// on a staff puts the note there in the Insert mode the user was in.
TEST_F(ScoreViewTextTest, PickingANoteEndsTheTextAndTheNextClickInsertsIt) {
  const gdi::Rect staff = OpenStaff(0);
  palettes().SelectSymbol(notation::palette::kText);
  palettes().SetFlagBits(em::kModeMask, em::kInsert);
  Click({staff.left + 300, staff.top - 60});
  ASSERT_TRUE(view->IsEditingText());
  Type("espressivo");
  palettes().SelectSymbol(notation::palette::kNoteQuarter);
  const std::vector<int> before = NotesByStep();
  Click({staff.left + 700, staff.top + staff.Height() / 2});
  EXPECT_FALSE(view->IsEditingText());
  EXPECT_EQ(palettes().Mode() & em::kModeMask, em::kInsert);
  const std::vector<int> after = NotesByStep();
  int added = 0;
  for (std::size_t i = 0; i < after.size(); ++i) added += after[i] - before[i];
  EXPECT_EQ(added, 1);
  bool kept = false;
  for (const auto& [offset, text] : Texts()) kept = kept || text == "espressivo";
  EXPECT_TRUE(kept);
}

// A Text click that types nothing makes nothing: the score is as it was,
// unchanged and with no step to undo, however the empty text ends.
TEST_F(ScoreViewTextTest, AnEmptyTextLeavesTheScoreUnchanged) {
  const gdi::Rect staff = OpenStaff(0);
  const std::vector<std::uint8_t> before = Bytes();
  int x = staff.left + 100;
  for (const int key : {int{Qt::Key_Escape}, int{Qt::Key_Return}, 0}) {
    palettes().ResetStates(true);
    palettes().SelectSymbol(notation::palette::kText);
    palettes().SetFlagBits(em::kModeMask, em::kInsert);
    doc.SetModifiedFlag(FALSE);
    Click({x += 250, staff.top - 60});
    ASSERT_TRUE(view->IsEditingText());
    if (key != 0) Key(key);
    else Click({staff.left + 600, staff.bottom + 400});
    EXPECT_FALSE(view->IsEditingText()) << key;
    EXPECT_FALSE(doc.IsModified()) << key;
    EXPECT_FALSE(doc.CanUndo()) << key;
    EXPECT_EQ(Bytes(), before) << key;
  }
}

// Recognised scores hold a section per run: a text typed in a later
// section is kept in its own staff when a click on another staff ends it,
// and that staff loses nothing.
TEST_F(ScoreViewTextTest, ATextOfALaterSectionEndsInItsOwnStaff) {
  ScoreStore* aux = doc.BeginStoreEdit();
  ASSERT_NE(aux, nullptr);
  StoResetCursor(aux, 0);
  ASSERT_TRUE(StoSeekSection(aux, 0, 0));
  StoCopyCursor(aux, 0, 3);
  ASSERT_TRUE(StoCopySectionTree(doc.Header(), aux, aux));
  ASSERT_EQ(doc.CommitStoreEdit(true, false), StoreEditResult::kCommitted);
  ASSERT_EQ(StoGetSectionCount(doc.Store()), 2);
  ASSERT_TRUE(view->ShowPage({1, 0}));
  const auto staffBytes = [&](int staff) {
    OpenStaff(staff);
    const std::uint8_t* block = editor().GetStaffBlock(kCursor);
    return std::vector<std::uint8_t>(block, block + Get16(block, layout::kStaffSize));
  };
  const std::vector<std::uint8_t> upper = staffBytes(0);
  const gdi::Rect lower = OpenStaff(1);
  const gdi::Rect top = OpenStaff(0);
  palettes().SelectSymbol(notation::palette::kText);
  palettes().SetFlagBits(em::kModeMask, em::kInsert);
  Click({lower.left + 300, lower.bottom + 30});
  ASSERT_TRUE(view->IsEditingText());
  Type("dolce");
  // Beside any text, near the upper staff.
  Click({top.left + 700, top.top - 80});
  EXPECT_FALSE(view->IsEditingText());
  EXPECT_EQ(staffBytes(0), upper);
  bool kept = false;
  OpenStaff(1);
  notation::StaffRecordView records(doc.Store(), kCursor);
  for (int off = 0; off >= 0; off = records.Next(off)) {
    if (!StoTagIs(records.At(off), kTagText)) continue;
    const char* text = CTextHandle(&editor(), kCursor, off).GetText();
    notation::CFormattedText t;
    if (text) t.SetText(std::string_view(text));
    kept = kept || t.GetLineText(0) == "dolce";
  }
  EXPECT_TRUE(kept);
}

TEST_F(ScoreViewTextTest, UndoAndSaveEndTheTextBeingEditedFirst) {
  const gdi::Rect staff = OpenStaff(0);
  const std::vector<std::uint8_t> before = Bytes();
  palettes().SelectSymbol(notation::palette::kText);
  palettes().SetFlagBits(em::kModeMask, em::kInsert);
  Click({staff.left + 300, staff.top - 60});
  ASSERT_TRUE(view->IsEditingText());
  Type("Andante");
  // Undo while typing: the text is kept as a step and that step undone.
  view->SendMessage(WM_COMMAND, kCmdUndo, 0);
  EXPECT_FALSE(view->IsEditingText());
  EXPECT_EQ(Bytes(), before);

  palettes().SetFlagBits(em::kModeMask, em::kInsert);
  Click({staff.left + 300, staff.top - 60});
  ASSERT_TRUE(view->IsEditingText());
  Type("Largo");
  const std::filesystem::path out = std::filesystem::temp_directory_path() / "qv-view-text-save.enf";
  ASSERT_TRUE(doc.OnSaveDocument(out.string().c_str()));
  EXPECT_FALSE(view->IsEditingText());
  CScoreDocument saved;
  saved.m_bAutoDelete = FALSE;
  ASSERT_TRUE(saved.OnOpenDocument(out.string().c_str()));
  std::filesystem::remove(out);
  EXPECT_EQ(saved.File().WriteEnfBytes(), Bytes());
  bool found = false;
  for (const auto& [offset, text] : Texts()) found = found || text == "Largo";
  EXPECT_TRUE(found);
}

// Turning the continuous layout on or off keeps the text being typed, as
// one undo step, before the pages move.
TEST_F(ScoreViewTextTest, ChangingTheLayoutEndsTheTextBeingEdited) {
  const gdi::Rect staff = OpenStaff(0);
  palettes().SelectSymbol(notation::palette::kText);
  palettes().SetFlagBits(em::kModeMask, em::kInsert);
  Click({staff.left + 300, staff.top - 60});
  ASSERT_TRUE(view->IsEditingText());
  Type("Presto");
  view->SendMessage(WM_COMMAND, kCmdContinuous, 0);
  EXPECT_FALSE(view->IsEditingText());
  bool found = false;
  for (const auto& [offset, text] : Texts()) found = found || text == "Presto";
  EXPECT_TRUE(found);
  EXPECT_TRUE(doc.CanUndo());
}

TEST_F(ScoreViewTextTest, TheClipboardCommandsTakeTheEditedCharacters) {
  const gdi::Rect staff = OpenStaff(0);
  palettes().SelectSymbol(notation::palette::kText);
  palettes().SetFlagBits(em::kModeMask, em::kInsert);
  Click({staff.left + 300, staff.top - 60});
  ASSERT_TRUE(view->IsEditingText());
  Type("rit");
  // Shift+Home selects the line; Copy takes it, not the score's selection.
  Key(Qt::Key_Home, Qt::ShiftModifier);
  AppClipboard().Clear();
  view->SendMessage(WM_COMMAND, kCmdEditCopy, 0);
  const auto copied = AppClipboard().GetData(notation::kTextClipboardFormat);
  ASSERT_TRUE(copied.has_value());
  EXPECT_EQ(std::string(copied->begin(), copied->end()).c_str(), std::string("rit"));
  Key(Qt::Key_End);
  view->SendMessage(WM_COMMAND, kCmdEditPaste, 0);
  Key(Qt::Key_Return);
  bool found = false;
  for (const auto& [offset, text] : Texts()) found = found || text == "ritrit";
  EXPECT_TRUE(found);
}

TEST_F(ScoreViewTextTest, TheHeldButtonSelectsTheEditedCharactersItPasses) {
  const gdi::Rect staff = OpenStaff(0);
  PlaceText({staff.left + 300, staff.top - 60}, "cantabile");
  const std::vector<std::pair<int, std::string>> texts = Texts();
  ASSERT_EQ(texts.size(), 1u);
  const Rect16 b = TextBox(texts.front().first);
  const int y = staff.top + (b.top + b.bottom) / 2;
  const std::vector<std::uint8_t> before = Bytes();
  palettes().SelectSymbol(notation::palette::kText);
  palettes().SetFlagBits(em::kModeMask, em::kChange);
  // From the text's start to about its middle.
  const CPoint from = Client({staff.left + b.left + 1, y});
  Drag(from, {from.x + (b.right - b.left) / 2, from.y});
  ASSERT_TRUE(view->IsEditingText());
  const std::string picked = editor().m_textEdit.GetSelectedText();
  EXPECT_GE(picked.size(), 3u);
  EXPECT_LE(picked.size(), 6u);
  EXPECT_EQ(std::string("cantabile").substr(0, picked.size()), picked);
  Keep("16-caret-drag-selection");
  // Dragging back to the start selects nothing.
  Mouse(QEvent::MouseButtonPress, from, Qt::LeftButton);
  Mouse(QEvent::MouseMove, {from.x + 1, from.y}, Qt::LeftButton);
  Mouse(QEvent::MouseButtonRelease, {from.x + 1, from.y}, Qt::NoButton);
  EXPECT_EQ(editor().m_textEdit.GetSelectedText(), "");
  Mouse(QEvent::MouseButtonPress, from, Qt::LeftButton);
  Mouse(QEvent::MouseMove, {from.x + (b.right - b.left) / 2, from.y}, Qt::LeftButton);
  Mouse(QEvent::MouseButtonRelease, {from.x + (b.right - b.left) / 2, from.y}, Qt::NoButton);
  // What the drag chose is what Copy takes; typing replaces it.
  AppClipboard().Clear();
  view->SendMessage(WM_COMMAND, kCmdEditCopy, 0);
  const auto copied = AppClipboard().GetData(notation::kTextClipboardFormat);
  ASSERT_TRUE(copied.has_value());
  EXPECT_EQ(std::string(copied->begin(), copied->end()).c_str(), picked);
  Type("x");
  Key(Qt::Key_Return);
  bool found = false;
  for (const auto& [offset, text] : Texts())
    found = found || text == "x" + std::string("cantabile").substr(picked.size());
  EXPECT_TRUE(found);
  ASSERT_TRUE(doc.Undo());
  EXPECT_EQ(Bytes(), before);
}

// A staff whose block cannot grow any more: a text edited there keeps what
// it held instead of vanishing with the edit.
TEST_F(ScoreViewTextTest, ATextEditedInAFullStaffKeepsItsText) {
  const gdi::Rect staff = OpenStaff(0);
  PlaceText({staff.left + 300, staff.top - 60}, "dolce");
  const std::vector<std::pair<int, std::string>> texts = Texts();
  ASSERT_EQ(texts.size(), 1u);
  const Rect16 b = TextBox(texts.front().first);
  // Other strings take every byte the staff block can have.
  CStaffStrings pool(&editor(), kCursor);
  while (pool.Add(std::string(1000, 'x')) > 0) {
  }
  while (pool.Add("") > 0) {
  }
  palettes().SelectSymbol(notation::palette::kText);
  palettes().SetFlagBits(em::kModeMask, em::kChange);
  Click({staff.left + b.right - 1, staff.top + (b.top + b.bottom) / 2});
  ASSERT_TRUE(view->IsEditingText());
  Key(Qt::Key_End);
  Type("mente");
  Key(Qt::Key_Return);
  ASSERT_EQ(Texts().size(), 1u);
  EXPECT_EQ(Texts().front().second, "dolce");
}

// ---- Layout drags ----

TEST_F(ScoreViewTextTest, ATextDraggedWithShiftMovesOnlyUpAndDownAsOneUndoStep) {
  const gdi::Rect staff = OpenStaff(0);
  PlaceText({staff.left + 300, staff.top - 60}, "dolce");
  const std::vector<std::pair<int, std::string>> texts = Texts();
  ASSERT_EQ(texts.size(), 1u);
  const int offset = texts.front().first;
  const auto box = [&] { return TextBox(offset); };
  const Rect16 placed = box();
  const std::vector<std::uint8_t> before = Bytes();
  palettes().SetFlagBits(em::kModeMask, em::kChange | em::kShiftChange);
  doc.SetModifiedFlag(FALSE);
  const CPoint from =
      Client({staff.left + (placed.left + placed.right) / 2, staff.top + (placed.top + placed.bottom) / 2});
  Drag(from, {from.x + 80, from.y - 25}, Qt::ShiftModifier);
  const Rect16 moved = box();
  EXPECT_EQ(moved.left, placed.left);
  EXPECT_EQ(moved.right, placed.right);
  EXPECT_EQ(moved.top, placed.top - 25);
  EXPECT_EQ(moved.bottom, placed.bottom - 25);
  EXPECT_TRUE(doc.IsModified());
  ASSERT_TRUE(doc.Undo());
  EXPECT_EQ(Bytes(), before);
}

TEST_F(ScoreViewTextTest, TheLyricLineDragsInEditShapeModeWithinTheSystem) {
  const LyricSpot spot = SpotUnderChord(0);
  palettes().SelectSymbol(notation::palette::kLyric);
  palettes().SetFlagBits(em::kModeMask, em::kInsert);
  Click(spot.point);
  Type("la");
  Key(Qt::Key_Escape);
  ASSERT_EQ(Syllable(spot.chord), "la");
  palettes().ResetStates(true);
  const gdi::Rect staff = OpenStaff(0);
  const int position = editor().LyricLinePosition(kCursor);
  ASSERT_GT(position, staff.Height());
  const auto stored = [&] {
    OpenStaff(0);
    return static_cast<int>(static_cast<std::int16_t>(Get16(editor().GetStaffBlock(kCursor), 16)));
  };
  const std::vector<std::uint8_t> before = Bytes();
  const int storedBefore = stored();
  palettes().SetFlagBits(em::kModeMask, em::kEditShape);
  doc.SetModifiedFlag(FALSE);
  const CPoint from = Client({spot.point.x + 30, staff.top + position + 3});
  // A press that moves nothing changes nothing.
  Mouse(QEvent::MouseButtonPress, from, Qt::LeftButton);
  Mouse(QEvent::MouseButtonRelease, from, Qt::NoButton);
  EXPECT_EQ(Bytes(), before);
  EXPECT_FALSE(doc.IsModified());

  Drag(from, {from.x, from.y + 30});
  Keep("12-lyric-line-dragged");
  EXPECT_EQ(stored(), position + 30);
  EXPECT_EQ(editor().LyricLinePosition(kCursor), position + 30);
  EXPECT_TRUE(doc.IsModified());
  // Above the staff's top it stops at 1.
  const CPoint moved = Client({spot.point.x + 30, staff.top + position + 33});
  Drag(moved, {moved.x, moved.y - 3 * position});
  EXPECT_EQ(stored(), 1);
  ASSERT_TRUE(doc.Undo());
  ASSERT_TRUE(doc.Undo());
  EXPECT_EQ(stored(), storedBefore);
  EXPECT_EQ(Bytes(), before);
}

TEST_F(ScoreViewEditTest, TheHeaderLineDragsOnlyWhileAHeaderTextShows) {
  const auto line = [&] {
    editor().Activate();
    constexpr int kScratch = 3;
    StoResetCursor(doc.Store(), kScratch);
    EXPECT_TRUE(StoSeekSection(doc.Store(), kScratch, 0));
    const std::uint8_t* section = doc.Store()->cursors[kScratch].pSection;
    return section ? static_cast<int>(static_cast<std::int16_t>(Get16(section, layout::kSectionWord))) : -1;
  };
  const std::uint8_t* ref = StoFindLevelImageRef(doc.Store(), 0);
  ASSERT_NE(ref, nullptr);
  const int left = Get16(ref, layout::kImageLeftMargin);
  palettes().SetFlagBits(em::kModeMask, em::kEditShape);
  const int stored = line();
  OpenStaff(0);
  // The line drawn, also while the score stores none.
  const int start = editor().HeaderLine(kCursor);
  const CPoint from = Client({left + 100, start + 20});
  // No header text shown: nothing to drag.
  std::vector<std::uint8_t> before = Bytes();
  Drag(from, {from.x, from.y + 40});
  EXPECT_EQ(Bytes(), before);

  CScoreDocument::HeaderTexts header;
  header.title = "Evening Song";
  header.showTitle = true;
  ASSERT_EQ(doc.SetHeaderTexts(header), StoreEditResult::kCommitted);
  before = Bytes();
  doc.SetModifiedFlag(FALSE);
  // The title stands centred on the page.
  const int centre = (left + Get16(ref, layout::kImageWidth) - Get16(ref, layout::kImageRightMargin)) / 2;
  view->ScrollToPosition({std::max(0, centre - 400), 0});
  Keep("17-header-before-drag");
  Drag(Client({left + 100, start + 20}), {from.x, from.y + 40});
  EXPECT_EQ(line(), start + 40);
  view->ScrollToPosition({std::max(0, centre - 400), 0});
  Keep("18-header-dragged-down");
  EXPECT_TRUE(doc.IsModified());
  ASSERT_TRUE(doc.Undo());
  EXPECT_EQ(line(), stored);
  EXPECT_EQ(Bytes(), before);
}

// ---- Keys, menus and options ----

class FakePaletteWindows : public notation::PaletteWindows {
 public:
  bool IsPaletteVisible(int index) override { return visible[static_cast<std::size_t>(index)]; }
  void ShowPalette(int index) override { shown.push_back(index), visible[static_cast<std::size_t>(index)] = true; }
  void SyncButtons() override {}
  bool RunSymbolDialog(int, notation::PaletteValues&) override { return false; }
  bool SetCursor(int) override { return true; }
  std::array<bool, notation::palette::kPaletteCount> visible{};
  std::vector<int> shown;
};

TEST_F(ScoreViewEditTest, FunctionKeysShowTheirPaletteOnce) {
  FakePaletteWindows windows;
  palettes().SetWindows(&windows);
  const struct {
    int key;
    std::vector<int> shown;
  } cases[] = {
      {Qt::Key_F2, {1}}, {Qt::Key_F9, {1, 8}}, {Qt::Key_F2, {1, 8}}, {Qt::Key_F1, {1, 8}}, {Qt::Key_F10, {1, 8}}};
  for (const auto& c : cases) {
    Key(c.key);
    EXPECT_EQ(windows.shown, c.shown) << c.key;
  }
  palettes().SetWindows(nullptr);
}

// The Voice Color button: without a selection it turns on voice-line mode
// and the pop-up's choice becomes the current voice; with a selection the
// chosen voice goes onto the selected stems in one undo step.
TEST_F(ScoreViewEditTest, TheVoicesButtonSetsTheCurrentVoiceOrMovesTheSelection) {
  gdi::Rect staff = OpenStaff(0);
  UINT answer = kCmdVoiceFirst + 2;
  int asked = 0;
  view->SetPopupMenuRunner([&](CPoint) {
    ++asked;
    return answer;
  });
  // The button works only while voices are coloured by voice.
  std::array<std::uint8_t, kViewSettingsSize> block{};
  SetViewSettingsBlock(block);
  const auto enabled = [&] {
    CCmdUI state;
    state.m_nID = kCmdVoices;
    state.DoUpdate(view, true);
    return state.enabled();
  };
  for (const UINT mode : {kCmdColourBlack, kCmdColourByPart, kCmdColourByVoice}) {
    ASSERT_TRUE(ApplyViewSettingCommand(mode, block));
    EXPECT_EQ(enabled(), mode == kCmdColourByVoice) << mode;
  }
  // The tool bar's voice buttons show the new current voice.
  std::vector<int> painted;
  SetVoiceButtonsPainter([&](int voice, bool) { painted.push_back(voice); });
  const std::vector<std::uint8_t> before = Bytes();
  view->SendMessage(WM_COMMAND, kCmdVoices, 0);
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(palettes().Mode() & em::kModeMask, em::kVoiceLine);
  EXPECT_EQ(editor().m_currentVoice, 3);
  EXPECT_EQ(painted, std::vector<int>{3});
  SetVoiceButtonsPainter(nullptr);
  SetViewSettingsBlock({});
  EXPECT_EQ(Bytes(), EnfBytesWithoutMarks(before));  // Undo lets go of the selection

  palettes().SetFlagBits(em::kModeMask, em::kInsert);
  ASSERT_GT(editor().SelectInRect(0, staff, true, 4), 0);
  ASSERT_NE(doc.SelectionKind(), 0);
  const std::vector<std::uint8_t> selected = Bytes();
  // The second voice of the first staff position: its channel, if any.
  const auto secondVoiceChannel = [&] {
    ScoreStore* store = doc.Store();
    StoResetCursor(store, 3);
    const std::uint8_t* e = StoSeekSection(store, 3, 0) ? StoGetVoiceEntry(store, 3, 0, 1) : nullptr;
    return e ? int{e[voice::kChannel]} : -1;
  };
  ASSERT_EQ(secondVoiceChannel(), 255);
  answer = kCmdVoiceFirst + 1;
  view->SendMessage(WM_COMMAND, kCmdVoices, 0);
  EXPECT_EQ(asked, 2);
  EXPECT_EQ(palettes().Mode() & em::kModeMask, em::kInsert);
  EXPECT_NE(Bytes(), selected);
  // The voice's first chords give it a channel of its own, kept in the file;
  // the undo takes the channel back with the move.
  const int given = secondVoiceChannel();
  EXPECT_LT(given, 16);
  EXPECT_NE(given, 9);
  ASSERT_TRUE(doc.Undo());
  EXPECT_EQ(Bytes(), EnfBytesWithoutMarks(selected));  // Undo lets go of the selection
  EXPECT_EQ(secondVoiceChannel(), 255);
  ASSERT_TRUE(doc.Redo());
  EXPECT_EQ(secondVoiceChannel(), given);
}

// A note typed into a voice whose entry has no channel gives it the next free
// one inside the insertion's undo step: never the drum channel nor a pair
// another voice holds, written to the file, taken back by Undo.
TEST_F(ScoreViewEditTest, ANoteTypedIntoAVoiceWithoutAChannelGivesItOneInItsUndoStep) {
  palettes().SelectSymbol(notation::palette::kNoteQuarter);
  constexpr int kStaff = 1, kScratch = 3;
  const gdi::Rect staff = OpenStaff(kStaff);
  const int position = StoStaffPartIndex(doc.Store(), kCursor);
  ASSERT_GE(position, 0);
  const auto entryIn = [&](ScoreStore* store, int v) {
    StoResetCursor(store, kScratch);
    std::uint8_t* e = StoSeekSection(store, kScratch, 0) ? StoGetVoiceEntry(store, kScratch, position, v) : nullptr;
    EXPECT_NE(e, nullptr);
    return e;
  };
  // The staff's first voice has no channel; the first staff's plays on
  // (0, 0) and an entry without records holds (0, 1).
  std::uint8_t* lost = entryIn(doc.Store(), 0);
  StoSetVoicesInUse(doc.Store(), kScratch, position, 0, 0);
  lost[voice::kRow] = lost[voice::kChannel] = 255;
  ASSERT_NE(position, 0);
  ASSERT_TRUE(StoSetVoiceCell(doc.Store(), kScratch, 0, 0, 0, 0, 1));
  ASSERT_TRUE(StoSetVoicesInUse(doc.Store(), kScratch, 0, 0, 1));
  ASSERT_TRUE(StoSetVoiceCell(doc.Store(), kScratch, 0, 3, 0, 1, 1));
  std::set<std::pair<int, int>> taken;
  for (int p = 0; p < kMaxStaves; ++p)
    for (int v = 0; v < 4; ++v)
      if (const std::uint8_t* e = StoGetVoiceEntry(doc.Store(), kScratch, p, v); e && e[voice::kChannel] < 16)
        taken.insert({e[voice::kRow], e[voice::kChannel]});
  ASSERT_GE(taken.size(), 2u);
  const std::vector<std::uint8_t> before = Bytes();

  OpenStaff(kStaff);
  Click({staff.left + staff.Width() * 3 / 4, staff.top + staff.Height() / 2});
  const std::vector<std::uint8_t> after = Bytes();
  ASSERT_NE(after, before);
  const std::uint8_t* given = entryIn(doc.Store(), 0);
  const std::pair<int, int> cell{given[voice::kRow], given[voice::kChannel]};
  EXPECT_EQ(cell.first, 0);
  EXPECT_LT(cell.second, 16);
  EXPECT_NE(cell.second, 9);
  EXPECT_EQ(taken.count(cell), 0u) << cell.second;
  // The file holds the entry as the store does.
  CEnfDocument reread;
  ASSERT_EQ(reread.ReadEnfBytes(after), 1);
  const std::uint8_t* saved = entryIn(reread.Store(), 0);
  EXPECT_EQ(std::vector<std::uint8_t>(saved, saved + kVoiceEntrySize),
            std::vector<std::uint8_t>(given, given + kVoiceEntrySize));

  ASSERT_TRUE(doc.Undo());
  EXPECT_EQ(Bytes(), before);
  EXPECT_EQ(entryIn(doc.Store(), 0)[voice::kChannel], 255);
  ASSERT_TRUE(doc.Redo());
  EXPECT_EQ(Bytes(), after);
  // A note typed into a voice that already plays changes no entry.
  const std::vector<std::uint8_t> entries(given, given + kVoiceEntrySize);
  OpenStaff(kStaff);
  Click({staff.left + staff.Width() / 2, staff.top + staff.Height() / 2});
  const std::uint8_t* again = entryIn(doc.Store(), 0);
  EXPECT_EQ(std::vector<std::uint8_t>(again, again + kVoiceEntrySize), entries);
}

// With "Sound Tone when Inserting Notes" on, a note the Cluster tool adds to a
// chord is heard once, as the performance plays it, and the file keeps no
// mark of it; with the option off nothing sounds.
TEST_F(ScoreViewEditTest, AClusterNoteUnderTheToneOptionIsHeardOnceAndLeavesNoMark) {
  playback::test::EngineTimer timer;
  playback::IPlayTimer* const previousTimer = playback::PlaySetTimer(&timer);
  const std::span<std::uint8_t> options = DocumentOptions();
  const std::uint16_t viewWord = GetU16LE(options.data() + kOptViewWord);
  constexpr std::uint16_t kInsertToneBit = 0x80;
  const auto noteOns = [&] {
    std::vector<std::uint32_t> out;
    for (const playback::test::Sent& s : timer.SentMessages())
      if ((s.msg & 0xF0) == 0x90 && (s.msg >> 16 & 0x7F) != 0) out.push_back(s.msg);
    return out;
  };
  const auto marks = [&] {
    int count = 0;
    notation::StaffRecordView records(doc.Store(), kCursor);
    for (int off = 0; off >= 0; off = records.Next(off))
      if (StoTagIs(records.At(off), kTagNote) && (records.At(off)[note_field::kByte15] & note_field::kInsertedMark))
        ++count;
    return count;
  };
  for (const bool tone : {false, true}) {
    PutU16LE(options.data() + kOptViewWord,
             static_cast<std::uint16_t>(tone ? viewWord | kInsertToneBit : viewWord & ~kInsertToneBit));
    doc.ApplyDocumentOptions();
    const Head head = FindFirstHead();
    ASSERT_GE(head.stem, 0);
    notation::StaffMetrics m;
    editor().LoadStaffMetrics(kCursor, nullptr, m);
    const std::size_t notesBefore = notation::StaffRecordView(doc.Store(), kCursor).NotesOf(head.stem).size();
    const std::size_t sentBefore = noteOns().size();
    // Two staff steps above the chord's first note.
    OpenStaff(0);
    const int x = head.head.x, y = head.head.y - m.pageSpacing;
    EXPECT_EQ(editor().ApplyClusterAt(notation::palette::kCluster, Rect{x, y, x, y}), 2) << tone;
    OpenStaff(0);
    const std::vector<std::uint8_t*> notes = notation::StaffRecordView(doc.Store(), kCursor).NotesOf(head.stem);
    ASSERT_EQ(notes.size(), notesBefore + 1) << tone;
    EXPECT_EQ(marks(), 0) << tone;
    const std::vector<std::uint32_t> sent = noteOns();
    if (!tone) {
      EXPECT_EQ(sent.size(), sentBefore);
      continue;
    }
    ASSERT_EQ(sent.size(), sentBefore + 1);
    // Heard with the key, velocity and channel the performance plays it with.
    const playback::ScorePerformance& played = doc.Playback().Performance();
    const std::uint8_t* added = nullptr;
    for (const std::uint8_t* n : notes)
      if (!added || n[note_field::kStep] > added[note_field::kStep]) added = n;
    const auto it = std::find_if(played.notes.begin(), played.notes.end(), [&](const playback::PerformedNote& p) {
      return p.place.staff == 0 && p.place.offset >= 0 &&
             notation::StaffRecordView(doc.Store(), kCursor).At(p.place.offset) == added;
    });
    ASSERT_NE(it, played.notes.end());
    const int channel =
        played.parts[static_cast<std::size_t>(it->part)].voices[static_cast<std::size_t>(it->voice)].channel;
    EXPECT_EQ(sent.back(), static_cast<std::uint32_t>(0x90 | channel | it->key << 8 | it->velocity << 16));
    // The edit is one undo step; Redo brings the note back without its mark.
    const std::vector<std::uint8_t> after = Bytes();
    ASSERT_TRUE(doc.Undo());
    ASSERT_TRUE(doc.Redo());
    EXPECT_EQ(Bytes(), after);
    OpenStaff(0);
    EXPECT_EQ(marks(), 0);
    EXPECT_EQ(noteOns().size(), sent.size()) << "heard once";
  }
  PutU16LE(options.data() + kOptViewWord, viewWord);
  doc.ApplyDocumentOptions();
  playback::PlaySetTimer(previousTimer);
}

// A click in voice-line mode puts the current voice on the stem under it,
// as one undo step.
TEST_F(ScoreViewEditTest, AVoiceLineClickOnAStemIsUndoneInOneStep) {
  const std::vector<gdi::Rect> stems = StemBoxes();
  ASSERT_FALSE(stems.empty());
  const gdi::Rect b = stems.front();
  const std::vector<std::uint8_t> before = Bytes();
  palettes().SetMode(em::kVoiceLine);
  editor().m_currentVoice = 3;
  const auto firstStemVoice = [&] {
    OpenStaff(0);
    notation::StaffRecordView records(doc.Store(), kCursor);
    for (int off = 0; off >= 0; off = records.Next(off))
      if (const std::uint8_t* r = records.At(off); r && StoTagIs(r, kTagStem)) return r[stem_field::kVoice] & 0x3F;
    return -1;
  };
  Click({(b.left + b.right) / 2, (b.top + b.bottom) / 2});
  EXPECT_EQ(firstStemVoice(), 2);
  EXPECT_NE(Bytes(), before);
  ASSERT_TRUE(doc.Undo());
  EXPECT_EQ(Bytes(), before);
  palettes().SetFlagBits(em::kModeMask, em::kInsert);
}

TEST_F(ScoreViewEditTest, ARightClickInPropertiesModeOffersTheSystemMenu) {
  const gdi::Rect staff = OpenStaff(0);
  std::vector<CPoint> asked;
  UINT answer = CountingDocument::kCmdSystemInsertAbove;
  view->SetPopupMenuRunner([&](CPoint at) {
    asked.push_back(at);
    return answer;
  });
  const std::vector<std::uint8_t> before = Bytes();
  const auto rightClick = [&](gdi::Point page) {
    const CPoint at = Client(page);
    Mouse(QEvent::MouseButtonPress, at, Qt::RightButton, Qt::NoModifier, Qt::RightButton);
    Mouse(QEvent::MouseButtonRelease, at, Qt::NoButton, Qt::NoModifier, Qt::RightButton);
  };
  palettes().SetFlagBits(em::kModeMask, em::kProperties);
  rightClick({staff.left + 100, staff.top});
  EXPECT_EQ(asked.size(), 1u);
  EXPECT_EQ(doc.insertsAbove, 1);
  answer = 0;  // dismissed
  rightClick({staff.left + 100, staff.top});
  EXPECT_EQ(doc.insertsAbove, 1);
  // In other modes a right press is a press.
  palettes().SetFlagBits(em::kModeMask, em::kInsert);
  rightClick({staff.left + 100, staff.top});
  EXPECT_EQ(asked.size(), 2u);
  EXPECT_EQ(Bytes(), before);
}

// A band over the note a glissando reaches, then Delete: the note it leaves
// keeps no half of it (it would ring on to the end of the measure), and
// Undo gives both back.
TEST_F(ScoreViewEditTest, DeletingTheNoteAGlissandoReachesLetsItsStartGo) {
  doc.passDeletes = true;
  const gdi::Rect staff = OpenStaff(0);
  std::vector<int> stems;
  {
    notation::StaffRecordView records(doc.Store(), kCursor);
    for (int off = 0; off >= 0 && stems.size() < 2; off = records.Next(off))
      if (StoTagIs(records.At(off), kTagStem)) stems.push_back(off);
  }
  ASSERT_EQ(stems.size(), 2u);
  ASSERT_EQ(ObjLinkGlissando(&editor(), kCursor, stems[0]), kPartnerInStaff);
  OpenStaff(0);
  const Rect16 end = GetRect(notation::StaffRecordView(doc.Store(), kCursor).At(stems[1]), record_field::kBox);
  const std::vector<std::uint8_t> before = Bytes();
  palettes().SetFlagBits(em::kModeMask, em::kSelect);
  const CPoint from = Client({staff.left + end.left - 3, staff.top - 10});
  Drag(from, {from.x + end.right - end.left + 6, from.y + staff.Height() + 20});
  Key(Qt::Key_Delete);
  OpenStaff(0);
  EXPECT_EQ(notation::StaffRecordView(doc.Store(), kCursor).At(stems[0])[stem_field::kGlissando], 0);
  ASSERT_TRUE(doc.Undo());
  Key(Qt::Key_Escape);  // the selection the undo brings back
  EXPECT_EQ(Bytes(), before);
}

// A chord copied and pasted with a click onto another chord's time joins
// that chord's voice group, as a note put there would; clicked where no
// chord stands it makes a group of its own. One undo step each.
TEST_F(ScoreViewEditTest, AChordPastedOntoAnotherJoinsItsVoiceGroup) {
  const gdi::Rect staff = OpenStaff(0);
  const std::vector<gdi::Rect> stems = StemBoxes();
  ASSERT_GE(stems.size(), 3u);
  CopyBandOver(staff, stems[0], stems[0]);
  // The groups and stems of staff 0, and the stems of the group at x.
  const auto count = [&](int x) {
    OpenStaff(0);
    notation::StaffRecordView records(doc.Store(), kCursor);
    int groups = 0, all = 0, there = 0;
    bool at = false;
    for (int off = 0; off >= 0; off = records.Next(off)) {
      const std::uint8_t* r = records.At(off);
      if (StoTagIs(r, kTagVrte) || StoTagIs(r, kTagGrcn)) {
        ++groups;
        const Rect16 box = GetRect(r, record_field::kBox);
        at = staff.left + box.left <= x && x <= staff.left + box.right;
      } else if (!StoTagIs(r, kTagStem) && !StoTagIs(r, kTagNote)) {
        at = false;
      }
      if (StoTagIs(r, kTagStem)) ++all, there += at ? 1 : 0;
    }
    return std::array<int, 3>{groups, all, there};
  };
  const auto records = [&] {
    OpenStaff(0);
    const std::uint8_t* block = doc.Store()->cursors[kCursor].pStaff;
    return std::vector<std::uint8_t>(block + kStaffHeaderSize,
                                     block + kStaffHeaderSize + Get16(block, layout::kStaffUsed));
  };
  struct Case {
    int x;
    std::array<int, 3> added;  // groups, stems, stems in the group at x
  };
  // The middle of the widest gap between two chords.
  int free = 0, widest = 0;
  for (std::size_t k = 1; k < stems.size(); ++k)
    if (stems[k].left - stems[k - 1].right > widest)
      widest = stems[k].left - stems[k - 1].right, free = (stems[k].left + stems[k - 1].right) / 2 - 10;
  ASSERT_GT(widest, 80);
  for (const Case& c : {Case{stems[1].left, {0, 1, 1}}, Case{free, {1, 1, 1}}}) {
    const std::vector<std::uint8_t> before = records();
    const std::array<int, 3> was = count(c.x + 2);
    view->SendMessage(WM_COMMAND, kCmdEditPaste, 0);
    Click({c.x, staff.top + staff.Height() / 2});
    const std::array<int, 3> now = count(c.x + 2);
    for (std::size_t k = 0; k < 3; ++k) EXPECT_EQ(now[k] - was[k], c.added[k]) << c.x << " " << k;
    OpenStaff(0);
    EXPECT_EQ(test::ScoreProblem(doc.Store()), "") << c.x;
    EXPECT_EQ(test::VoiceCountProblem(doc.Store()->cursors[kCursor].pStaff), "") << c.x;
    ASSERT_TRUE(doc.Undo());
    EXPECT_EQ(records(), before) << c.x;
  }
}

// Two chords pasted with a click between two of the staff's own chords stand
// in time order among them: the staff's chord between their times stays
// between them in the staff's records.
TEST_F(ScoreViewEditTest, PastedChordsStandInTimeOrderAmongTheStaffsOwn) {
  const gdi::Rect staff = OpenStaff(0);
  const std::vector<gdi::Rect> stems = StemBoxes();
  ASSERT_GE(stems.size(), 3u);
  CopyBandOver(staff, stems[0], stems[1]);
  const auto lefts = [&] {
    OpenStaff(0);
    notation::StaffRecordView records(doc.Store(), kCursor);
    std::vector<int> out;
    for (int off = 0; off >= 0; off = records.Next(off))
      if (StoTagIs(records.At(off), kTagVrte)) out.push_back(GetS16(records.At(off), record_field::kBox));
    return out;
  };
  const std::size_t groups = lefts().size();
  view->SendMessage(WM_COMMAND, kCmdEditPaste, 0);
  Click({(stems[0].left + stems[1].left) / 2, staff.top + staff.Height() / 2});
  const std::vector<int> now = lefts();
  EXPECT_EQ(now.size(), groups + 2);
  EXPECT_TRUE(std::is_sorted(now.begin(), now.end()));
  EXPECT_EQ(test::ScoreProblem(doc.Store()), "");
}

// A triplet dragged in with the palette tool: a band touching its bracket
// alone leaves it whole through Delete; a band over its notes copies it
// whole, and Paste over a selected chord brings a whole triplet whose
// stems count in their voice.
TEST_F(ScoreViewEditTest, ATripletIsDeletedCopiedAndPastedWhole) {
  doc.passDeletes = true;
  const gdi::Rect staff = OpenStaff(0);
  const std::vector<gdi::Rect> stems = StemBoxes();
  ASSERT_GE(stems.size(), 6u);
  palettes().SelectSymbol(notation::palette::kTriplet);
  palettes().SetFlagBits(em::kModeMask, em::kInsert);
  CPoint from = Client({stems[1].left - 10, staff.top - 60});
  Drag(from, {from.x + stems[3].right - stems[1].left + 20, from.y + staff.Height() + 120});
  Keep("20-triplet-inserted");
  ASSERT_EQ(CountTag(kTagTupl), 1);
  ASSERT_EQ(CountTag(kTagTuplCont), 2);
  const auto problems = [&] {
    OpenStaff(0);
    std::string p = test::ScoreProblem(doc.Store());
    return p.empty() ? test::VoiceCountProblem(doc.Store()->cursors[kCursor].pStaff) : p;
  };
  ASSERT_EQ(problems(), "");
  gdi::Rect bracket;
  {
    notation::StaffRecordView records(doc.Store(), kCursor);
    for (int off = 0; off >= 0; off = records.Next(off))
      if (StoTagIs(records.At(off), kTagTupl)) {
        const Rect16 b = GetRect(records.At(off), record_field::kBox);
        bracket = {staff.left + b.left, staff.top + b.top, staff.left + b.right, staff.top + b.bottom};
      }
  }
  palettes().SetFlagBits(em::kModeMask, em::kSelect);
  from = Client({bracket.left + 5, bracket.top - 2});
  Drag(from, {from.x + 10, from.y + 3});
  Key(Qt::Key_Delete);
  EXPECT_EQ(CountTag(kTagTupl), 1);
  EXPECT_EQ(CountTag(kTagTuplCont), 2);
  EXPECT_EQ(problems(), "");
  Key(Qt::Key_Escape);

  from = Client({stems[1].left - 10, bracket.top - 10});
  Drag(from, {from.x + stems[3].right - stems[1].left + 20, from.y + staff.bottom - bracket.top + 20});
  view->SendMessage(WM_COMMAND, kCmdEditCopy, 0);
  Key(Qt::Key_Escape);
  from = Client({stems[5].left - 3, staff.top - 10});
  Drag(from, {from.x + stems[5].Width() + 6, from.y + staff.Height() + 20});
  view->SendMessage(WM_COMMAND, kCmdEditPaste, 0);
  Keep("23-triplet-pasted");
  EXPECT_EQ(CountTag(kTagTupl), 2);
  EXPECT_EQ(CountTag(kTagTuplCont), 4);
  EXPECT_EQ(problems(), "");
}

// A grace note with a second note added by the Cluster tool, selected with
// a band and split with Split Voices: the grace group holds both stems (the
// chord before it keeps its count), so both grace notes stay on the page.
TEST_F(ScoreViewEditTest, SplitVoicesSplitsAGraceStemInsideItsGraceGroup) {
  const gdi::Rect staff = OpenStaff(0);
  notation::StaffMetrics m;
  editor().LoadStaffMetrics(kCursor, nullptr, m);
  const std::vector<gdi::Rect> stems = StemBoxes();
  ASSERT_GE(stems.size(), 2u);
  const int x = (stems[0].right + stems[1].left) / 2;
  const auto stepY = [&](int step) { return staff.top + (136 - step) * m.pageSpacing / 2; };
  palettes().SelectSymbol(notation::palette::kNoteEighth);
  palettes().SelectSymbol(notation::palette::kGraceNote);
  palettes().SetFlagBits(em::kModeMask, em::kInsert);
  Click({x, stepY(130)});
  palettes().SelectSymbol(notation::palette::kCluster);
  Click({x, stepY(134)});
  OpenStaff(0);
  int grace = -1;
  {
    notation::StaffRecordView records(doc.Store(), kCursor);
    for (int off = 0; off >= 0 && grace < 0; off = records.Next(off))
      if (StoTagIs(records.At(off), kTagGrcn)) grace = off;
    ASSERT_GE(grace, 0);
    ASSERT_EQ(records.NotesOf(records.StemsOf(grace).front()).size(), 2u);
  }
  const std::vector<std::uint8_t> before = Bytes();
  palettes().SetFlagBits(em::kModeMask, em::kSelect);
  const CPoint from = Client({x - 4, staff.top - 10});
  Drag(from, {from.x + 8, from.y + staff.Height() + 20});
  Keep("21-grace-chord-selected");
  view->SendMessage(WM_COMMAND, kCmdSplitVoices, 0);
  Keep("22-grace-chord-split");
  OpenStaff(0);
  {
    notation::StaffRecordView records(doc.Store(), kCursor);
    EXPECT_EQ(records.StemsOf(grace).size(), 2u);
    EXPECT_EQ(records.At(grace)[vrte_field::kStems] & vrte_field::kStemCountMask, 2);
  }
  EXPECT_EQ(test::ScoreProblem(doc.Store()), "");
  ASSERT_TRUE(doc.Undo());
  Key(Qt::Key_Escape);
  EXPECT_EQ(Bytes(), before);
}

TEST_F(ScoreViewEditTest, ABandSelectionThenDeleteRemovesExactlyTheSelectedChords) {
  doc.passDeletes = true;
  const gdi::Rect staff = OpenStaff(0);
  const auto stemsLeftAndRight = [&](int middle) {
    OpenStaff(0);
    std::pair<int, int> count{};
    notation::StaffRecordView records(doc.Store(), kCursor);
    for (int off = 0; off >= 0; off = records.Next(off)) {
      const std::uint8_t* r = records.At(off);
      if (!r || !StoTagIs(r, kTagStem)) continue;
      (staff.left + GetRect(r, record_field::kBox).left <= middle ? count.first : count.second) += 1;
    }
    return count;
  };
  const int middle = (staff.left + staff.right) / 2;
  const std::pair<int, int> stems = stemsLeftAndRight(middle);
  ASSERT_GT(stems.first, 0);
  ASSERT_GT(stems.second, 0);
  const std::vector<std::uint8_t> before = Bytes();
  palettes().SetFlagBits(em::kModeMask, em::kSelect);
  const CPoint from = Client({staff.left + 5, staff.top - 10});
  Drag(from, {from.x + (middle - staff.left - 5), from.y + staff.Height() + 20});
  doc.SetModifiedFlag(FALSE);
  Key(Qt::Key_Delete);
  Keep("13-band-deleted");
  const std::pair<int, int> after = stemsLeftAndRight(middle);
  EXPECT_EQ(after.first, 0);
  EXPECT_EQ(after.second, stems.second);
  EXPECT_TRUE(doc.IsModified());
  ASSERT_TRUE(doc.Undo());
  EXPECT_EQ(stemsLeftAndRight(middle), stems);
  // The undo lets go of the selection: the score is the one before the band.
  EXPECT_EQ(SelectedStems(), 0);
  EXPECT_EQ(Bytes(), EnfBytesWithoutMarks(before));
}

TEST_F(ScoreViewEditTest, TheProgramsLyricOptionsReachTheDrawing) {
  const std::span<std::uint8_t> options = DocumentOptions();
  const std::uint16_t kept = GetU16LE(options.data() + kOptPlayWord);
  const struct {
    std::uint16_t bits;
    bool left, underline;
  } cases[] = {{0, false, false}, {kOptAlignLyricsLeft, true, false}, {kOptMelismaUnderline, false, true}};
  for (const auto& c : cases) {
    PutU16LE(options.data() + kOptPlayWord, static_cast<std::uint16_t>((kept & ~0xA0) | c.bits));
    doc.UpdateAllViews(nullptr, kHintLayout);
    EXPECT_EQ(editor().Settings().alignLyricsLeft, c.left) << c.bits;
    EXPECT_EQ(editor().Settings().melismaUnderline, c.underline) << c.bits;
  }
  PutU16LE(options.data() + kOptPlayWord, kept);
  doc.UpdateAllViews(nullptr, kHintLayout);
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

// ---- Hover, spans chosen with M, Esc ----

TEST_F(ScoreViewEditTest, ThePointerFramesTheObjectUnderItWhereAPressWouldActOnIt) {
  const std::vector<gdi::Rect> stems = StemBoxes();
  ASSERT_GE(stems.size(), 3u);
  const gdi::Rect stem = stems[2];
  const gdi::Point on{(stem.left + stem.right) / 2, (stem.top + stem.bottom) / 2};
  const gdi::Rect staff = OpenStaff(0);
  const gdi::Point paper{staff.right - 3, staff.bottom + 2 * staff.Height()};
  const struct {
    std::uint32_t mode;
    bool framed;
  } cases[] = {{em::kChange, true}, {em::kEditShape, true}, {em::kDeleteAny, true}, {em::kInsert, false}};
  for (const auto& c : cases) {
    palettes().SetFlagBits(em::kModeMask, c.mode);
    Mouse(QEvent::MouseMove, Client(on), Qt::NoButton);
    if (c.framed) {
      // The frame takes the stem's box (a chord's head may widen it).
      const gdi::Rect& framed = view->HoverRect();
      EXPECT_FALSE(framed.IsEmpty()) << c.mode;
      EXPECT_LE(framed.left, on.x) << c.mode;
      EXPECT_GE(framed.right, on.x) << c.mode;
      EXPECT_LE(framed.top, on.y) << c.mode;
      EXPECT_GE(framed.bottom, on.y) << c.mode;
      if (c.mode == em::kChange) Keep("14-hover-framed");
    } else {
      EXPECT_TRUE(view->HoverRect().IsEmpty()) << c.mode;
    }
    // Empty paper frames nothing.
    Mouse(QEvent::MouseMove, Client(paper), Qt::NoButton);
    EXPECT_TRUE(view->HoverRect().IsEmpty()) << c.mode;
  }
  EXPECT_FALSE(doc.CanUndo());
}

TEST_F(ScoreViewEditTest, TheCursorShowsTheStemDirectionOfANotePlacedUnderThePointer) {
  palettes().SelectSymbol(notation::palette::kNoteQuarter);
  const gdi::Rect staff = OpenStaff(0);
  const int x = staff.left + staff.Width() / 2;
  // High on the staff a stem goes down, low it goes up.
  Mouse(QEvent::MouseMove, Client({x, staff.top}), Qt::NoButton);
  EXPECT_TRUE(palettes().Has(em::kStemModifier));
  Mouse(QEvent::MouseMove, Client({x, staff.bottom - 1}), Qt::NoButton);
  EXPECT_FALSE(palettes().Has(em::kStemModifier));
}

// While a note is placed, the ledger lines it would need follow the
// pointer over the staff, and go when the pointer comes back into it.
TEST_F(ScoreViewEditTest, LedgerLinesFollowThePointerWhileANoteIsPlaced) {
  palettes().SelectSymbol(notation::palette::kNoteQuarter);
  palettes().SetFlagBits(em::kModeMask, em::kInsert);
  const gdi::Rect staff = OpenStaff(0);
  const int s = staff.Height() / 4, x = staff.left + staff.Width() / 2;
  const auto shown = [&] { return view->GetCanvas()->grab().toImage(); };
  // Two spacings over the staff, and a space inside (the test's view shows
  // the page at full size, as Client() takes it).
  const CPoint over = Client({x, staff.top - 2 * s}), inside{over.x, over.y + 3 * s};
  // The band where the two lines would stand.
  const QRect band(over.x - s - 2, over.y - 2, 2 * s + 4, s + 5);
  Mouse(QEvent::MouseMove, inside, Qt::NoButton);
  const QImage without = shown().copy(band);
  Mouse(QEvent::MouseMove, over, Qt::NoButton);
  const QImage with = shown().copy(band);
  EXPECT_NE(with, without);
  // Two lines: two runs of rows that changed from one image to the other.
  int rows = 0;
  bool before = false;
  for (int y = 0; y < band.height(); ++y) {
    bool changed = false;
    for (int i = 0; i < band.width(); ++i) changed |= with.pixel(i, y) != without.pixel(i, y);
    rows += changed && !before;
    before = changed;
  }
  EXPECT_EQ(rows, 2);
  Mouse(QEvent::MouseMove, inside, Qt::NoButton);
  EXPECT_EQ(shown().copy(band), without);
  EXPECT_FALSE(doc.CanUndo());
}

TEST_F(ScoreViewEditTest, WithMHeldTwoClicksChooseTheChordsACrescendoSpansAsOneUndoStep) {
  const std::vector<gdi::Rect> stems = StemBoxes();
  ASSERT_GE(stems.size(), 4u);
  const auto middle = [](const gdi::Rect& r) { return gdi::Point{(r.left + r.right) / 2, (r.top + r.bottom) / 2}; };
  palettes().SelectSymbol(notation::palette::kHairpinCresc);
  palettes().SetFlagBits(em::kModeMask, em::kInsert);
  const std::vector<std::uint8_t> before = Bytes();
  const int hairpins = CountTag(kTagDyna);
  doc.SetModifiedFlag(FALSE);
  KeyDown(Qt::Key_M);
  ASSERT_TRUE(view->SpanningByMeasureKey());
  // The first click chooses a chord and inserts nothing.
  Click(middle(stems[1]));
  EXPECT_EQ(SelectedStems(), 1);
  EXPECT_EQ(CountTag(kTagDyna), hairpins);
  EXPECT_FALSE(doc.IsModified());
  // A second click on it lets it go again.
  Click(middle(stems[1]));
  EXPECT_EQ(SelectedStems(), 0);
  Click(middle(stems[1]));
  // The second chord places the crescendo over both, and the choice goes.
  Click(middle(stems[3]));
  KeyUp(Qt::Key_M);
  EXPECT_FALSE(view->IsMeasureKeyHeld());
  EXPECT_EQ(CountTag(kTagDyna), hairpins + 1);
  EXPECT_EQ(SelectedStems(), 0);
  EXPECT_TRUE(doc.IsModified());
  OpenStaff(0);
  notation::StaffRecordView records(doc.Store(), kCursor);
  const gdi::Rect staff = OpenStaff(0);
  for (int off = 0; off >= 0; off = records.Next(off)) {
    const std::uint8_t* r = records.At(off);
    if (!StoTagIs(r, kTagDyna)) continue;
    const Rect16 b = GetRect(r, record_field::kBox);
    EXPECT_LE(staff.left + b.left, stems[1].right);
    EXPECT_GE(staff.left + b.right, stems[3].left);
  }
  Keep("15-crescendo-over-chosen-chords");
  ASSERT_TRUE(doc.Undo());
  // The step took the chosen chords back with it; Esc lets go of them.
  Key(Qt::Key_Escape);
  EXPECT_EQ(SelectedStems(), 0);
  EXPECT_EQ(Bytes(), before);
  // With a symbol that spans nothing, M leaves clicks to insert as usual.
  palettes().SelectSymbol(notation::palette::kNoteQuarter);
  palettes().SetFlagBits(em::kModeMask, em::kInsert);
  KeyDown(Qt::Key_M);
  EXPECT_FALSE(view->SpanningByMeasureKey());
  const gdi::Rect staff0 = OpenStaff(0);
  Click({staff0.left + staff0.Width() * 3 / 4, staff0.top});
  KeyUp(Qt::Key_M);
  EXPECT_EQ(SelectedStems(), 0);
  EXPECT_TRUE(doc.CanUndo());
}

TEST_F(ScoreViewEditTest, EscLetsGoOfTheSelectionOnlyWhenNoTextIsTyped) {
  const gdi::Rect staff = OpenStaff(0);
  palettes().SetFlagBits(em::kModeMask, em::kSelect);
  const std::vector<std::uint8_t> before = Bytes();
  const CPoint from = Client({staff.left + 5, staff.top - 10});
  Drag(from, {from.x + staff.Width() / 2, from.y + staff.Height() + 20});
  ASSERT_GT(SelectedStems(), 0);
  // With the Text tool the key belongs to the text.
  palettes().SelectSymbol(notation::palette::kText);
  Key(Qt::Key_Escape);
  EXPECT_GT(SelectedStems(), 0);
  palettes().ResetStates(true);
  palettes().SetFlagBits(em::kModeMask, em::kSelect);
  Key(Qt::Key_Escape);
  EXPECT_EQ(SelectedStems(), 0);
  EXPECT_EQ(Bytes(), before);
  EXPECT_FALSE(doc.CanUndo());
}

TEST_F(ScoreViewEditTest, InEditShapeModeTheSelectedChordsOfASystemMoveTogetherAsOneUndoStep) {
  const std::vector<gdi::Rect> stems = StemBoxes();
  ASSERT_GE(stems.size(), 4u);
  const gdi::Rect staff = OpenStaff(0);
  const std::vector<std::uint8_t> before = Bytes();
  // The first two chords of the staff, chosen with a band.
  palettes().SetFlagBits(em::kModeMask, em::kSelect);
  const int split = (stems[1].right + stems[2].left) / 2;
  CPoint from = Client({staff.left + 2, staff.top - 30});
  Drag(from, {from.x + split - staff.left - 2, from.y + staff.Height() + 60});
  ASSERT_EQ(SelectedStems(), 2);
  const std::vector<std::uint8_t> selected = Bytes();
  // Edit Shape: a press on one of them drags both, sideways only.
  palettes().SetFlagBits(em::kModeMask, em::kEditShape);
  doc.SetModifiedFlag(FALSE);
  const int room = std::max(0, stems[2].left - stems[1].right) / 2;
  ASSERT_GT(room, 4);
  from = Client({(stems[1].left + stems[1].right) / 2, (stems[1].top + stems[1].bottom) / 2});
  Drag(from, {from.x + room, from.y + 35});
  const std::vector<gdi::Rect> after = StemBoxes();
  ASSERT_EQ(after.size(), stems.size());
  for (std::size_t i = 0; i < stems.size(); ++i) {
    EXPECT_NEAR(after[i].left - stems[i].left, i < 2 ? room : 0, 1) << i;
    EXPECT_EQ(after[i].top, stems[i].top) << i;
  }
  EXPECT_TRUE(doc.IsModified());
  Keep("19-selected-chords-moved");
  ASSERT_TRUE(doc.Undo());
  EXPECT_EQ(Bytes(), EnfBytesWithoutMarks(selected));  // Undo lets go of the selection
  Key(Qt::Key_Escape);
  EXPECT_EQ(Bytes(), EnfBytesWithoutMarks(before));
}

// A chord joined to one of the other staff by a two-staff arpeggio, or the
// arpeggio itself, dragged alone in Edit Shape mode takes the other half along.
TEST_F(ScoreViewEditTest, InEditShapeModeAChordOrItsArpeggioTakesTheOtherStaffsHalfAlong) {
  // Page boxes of a tag's records in a staff.
  const auto boxes = [&](int staffIndex, RecordTag tag) {
    const gdi::Rect staff = OpenStaff(staffIndex);
    std::vector<gdi::Rect> out;
    notation::StaffRecordView records(doc.Store(), kCursor);
    for (int off = 0; off >= 0; off = records.Next(off)) {
      const std::uint8_t* r = records.At(off);
      if (!r || !tag.Matches(r)) continue;
      const Rect16 b = GetRect(r, record_field::kBox);
      out.push_back({staff.left + b.left, staff.top + b.top, staff.left + b.right, staff.top + b.bottom});
    }
    return out;
  };
  const std::vector<gdi::Rect> upper = boxes(0, kTagVrte), lower = boxes(1, kTagVrte);
  // The fifth chord above and the third below stand nearly in line.
  constexpr std::size_t kUpper = 4, kLower = 2;
  ASSERT_GT(upper.size(), kUpper);
  ASSERT_GT(lower.size(), kLower);
  // The arpeggio dragged down from the upper chord to the lower one.
  const gdi::Rect top = OpenStaff(0), bottom = OpenStaff(1);
  palettes().SelectSymbol(notation::palette::kArpeggio);
  palettes().SetFlagBits(em::kModeMask, em::kInsert);
  const int left = std::min(upper[kUpper].left, lower[kLower].left);
  OpenStaff(0);
  ASSERT_EQ(notation::NotaWithPaletteMode(editor(),
                                          [&] {
                                            return editor().InsertArpeggio(
                                                notation::palette::kArpeggio,
                                                {left - 30, top.top + 2, left + 5, bottom.top + 60});
                                          }),
            3);
  ASSERT_EQ(boxes(0, kTagArpg).size(), 1u);
  ASSERT_EQ(boxes(1, kTagArpg).size(), 1u);
  palettes().ResetStates(true);
  palettes().SetFlagBits(em::kModeMask, em::kEditShape);
  const int step = 12;
  // The upper chord by its stem.
  const gdi::Rect upperBefore = boxes(0, kTagVrte)[kUpper], lowerBefore = boxes(1, kTagVrte)[kLower];
  const gdi::Rect stem = boxes(0, kTagStem)[kUpper];
  CPoint from = Client({(stem.left + stem.right) / 2, (stem.top + stem.bottom) / 2});
  Drag(from, {from.x + step, from.y});
  EXPECT_NEAR(boxes(0, kTagVrte)[kUpper].left - upperBefore.left, step, 2);
  EXPECT_NEAR(boxes(1, kTagVrte)[kLower].left - lowerBefore.left, step, 2);
  // The arpeggio by its upper half.
  const gdi::Rect arpeggio = boxes(0, kTagArpg)[0], partner = boxes(1, kTagArpg)[0];
  from = Client({(arpeggio.left + arpeggio.right) / 2, (arpeggio.top + arpeggio.bottom) / 2});
  // Held where the drop would fit it to its chords again.
  // It stands as far left of its chords as it may: towards them it goes.
  Mouse(QEvent::MouseButtonPress, from, Qt::LeftButton);
  Mouse(QEvent::MouseMove, {from.x + step, from.y}, Qt::LeftButton);
  const int moved = boxes(0, kTagArpg)[0].left - arpeggio.left;
  EXPECT_GT(moved, 0);
  EXPECT_LE(moved, step);
  EXPECT_EQ(boxes(1, kTagArpg)[0].left - partner.left, moved);
  Mouse(QEvent::MouseButtonRelease, {from.x + step, from.y}, Qt::NoButton);
  // Held far right, the chord whose partner reaches further right stops
  // where the partner still stands clear of the chord's right neighbour.
  const std::vector<gdi::Rect> nowUpper = boxes(0, kTagVrte), nowLower = boxes(1, kTagVrte);
  ASSERT_NE(nowUpper[kUpper].right, nowLower[kLower].right);
  const bool upperHeld = nowUpper[kUpper].right < nowLower[kLower].right;
  const int heldStaff = upperHeld ? 0 : 1;
  const std::size_t held = upperHeld ? kUpper : kLower;
  const gdi::Rect chord = (upperHeld ? nowUpper : nowLower)[held];
  const auto partnerRight = [&] { return boxes(1 - heldStaff, kTagVrte)[upperHeld ? kLower : kUpper].right; };
  int neighbour = bottom.right;
  for (const RecordTag tag : {kTagVrte, kTagBarl})
    for (const gdi::Rect& b : boxes(heldStaff, tag))
      if (b.left > chord.right) neighbour = std::min(neighbour, b.left);
  ASSERT_LT(partnerRight(), neighbour);
  const gdi::Rect heldStem = boxes(heldStaff, kTagStem)[held];
  from = Client({(heldStem.left + heldStem.right) / 2, (heldStem.top + heldStem.bottom) / 2});
  const CPoint far{from.x + (neighbour - chord.right) + 40, from.y};
  Mouse(QEvent::MouseButtonPress, from, Qt::LeftButton);
  Mouse(QEvent::MouseMove, far, Qt::LeftButton);
  EXPECT_GT(boxes(heldStaff, kTagVrte)[held].left, chord.left);
  EXPECT_LT(partnerRight(), neighbour);
  Mouse(QEvent::MouseButtonRelease, far, Qt::NoButton);
}

// Tab held over a staff hands the port and channel its first voice plays on
// to the score's performance, whose step entry then records into that voice.
TEST_F(ScoreViewEditTest, TabOverAStaffHandsItsPortAndChannelToStepEntry) {
  ScoreStore* store = doc.Store();
  constexpr int kFirstChannel = 3, kSecondChannel = 5;
  // A note in each staff, so that each plays.
  palettes().SelectSymbol(notation::palette::kNoteQuarter);
  for (int staff = 0; staff < 2; ++staff) {
    const gdi::Rect r = OpenStaff(staff);
    Click({(r.left + r.right) / 2, r.top});
  }
  const gdi::Rect first = OpenStaff(0);
  ASSERT_EQ(StoSetVoiceCell(store, kCursor, StoStaffPartIndex(store, kCursor), 0, 0, kFirstChannel, 1), 1);
  const gdi::Rect second = OpenStaff(1);
  ASSERT_EQ(StoSetVoiceCell(store, kCursor, StoStaffPartIndex(store, kCursor), 0, 0, kSecondChannel, 1), 1);
  mididoc::CMidDoc& midi = doc.Playback().Midi();
  ASSERT_FALSE(doc.Playback().Performance().parts.empty());
  OpenStaff(0);
  auto hover = [&](const gdi::Rect& staff) {
    Mouse(QEvent::MouseMove, Client({(staff.left + staff.right) / 2, (staff.top + staff.bottom) / 2}), Qt::NoButton);
  };
  hover(second);
  EXPECT_EQ(midi.CurrentChannel(), -1) << "without Tab nothing is handed over";
  QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
  QApplication::sendEvent(view->GetCanvas(), &tab);
  hover(second);
  EXPECT_EQ(StoGetStaffIndex(store, kCursor), 1) << "the staff under the pointer is the one edited";
  EXPECT_EQ(midi.CurrentPort(), 0);
  EXPECT_EQ(midi.CurrentChannel(), kSecondChannel);
  hover(first);
  EXPECT_EQ(midi.CurrentChannel(), kFirstChannel);
  hover(second);
  QKeyEvent release(QEvent::KeyRelease, Qt::Key_Tab, Qt::NoModifier);
  QApplication::sendEvent(view->GetCanvas(), &release);
  hover(first);
  EXPECT_EQ(midi.CurrentChannel(), kSecondChannel) << "Tab let go: the choice stays";

  // Step time records into the performance's voice on that channel.
  midi.Recorder().inputMask = 1;
  ASSERT_TRUE(midi.ToggleStepTimeRecord());
  const midi::CMidTrack* track = midi.Context().song.GetTrack(midi.Recorder().RecordTrack());
  ASSERT_NE(track, nullptr);
  EXPECT_EQ(track->ChannelMap(midi.Recorder().RecordChannelSlot()) & mididoc::kChannelKeyMask, kSecondChannel);
  midi.ToggleStepTimeRecord();
}

TEST_F(ScoreViewEditTest, TabOverAStaffOfAScoreNeverPlayedStillReachesStepEntry) {
  ScoreStore* store = doc.Store();
  constexpr int kChannel = 6;
  const gdi::Rect staff = OpenStaff(1);
  ASSERT_EQ(StoSetVoiceCell(store, kCursor, StoStaffPartIndex(store, kCursor), 0, 0, kChannel, 1), 1);
  OpenStaff(0);
  ASSERT_EQ(doc.PlaybackIfAny(), nullptr);
  QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
  QApplication::sendEvent(view->GetCanvas(), &tab);
  Mouse(QEvent::MouseMove, Client({(staff.left + staff.right) / 2, (staff.top + staff.bottom) / 2}), Qt::NoButton);
  QKeyEvent release(QEvent::KeyRelease, Qt::Key_Tab, Qt::NoModifier);
  QApplication::sendEvent(view->GetCanvas(), &release);
  ASSERT_NE(doc.PlaybackIfAny(), nullptr);
  EXPECT_EQ(doc.PlaybackIfAny()->Midi().CurrentChannel(), kChannel);
}

namespace {

// The Error Check's marked measure: the view's edit cursor goes to its staff
// and the window scrolls to it only when it is out of sight.
TEST_F(ScoreViewEditTest, TheErrorCheckMarkerTakesTheCursorAndIsScrolledIntoSight) {
  ScoreStore* store = doc.Store();
  const auto mark = [&](int system) {
    editor().Activate();
    ASSERT_TRUE(SeekPage(store, kCursor, view->CurrentPage()));
    ASSERT_TRUE(StoSeekSystem(store, kCursor, system));
    ASSERT_TRUE(StoSeekStaff(store, kCursor, 1));
    gdi::Rect r{};
    editor().GetStaffRect(kCursor, &r);
    ErrorCheckMarker& m = editor().GetErrorMarker();
    m.Init();
    m.system = system, m.staff = 1, m.shown = true;
    m.rect = {static_cast<std::int16_t>(r.left), static_cast<std::int16_t>(r.top),
              static_cast<std::int16_t>(r.left + 200), static_cast<std::int16_t>(r.bottom)};
  };
  const auto inSight = [&] {
    const ErrorCheckMarker& m = editor().GetErrorMarker();
    const gdi::Rect shown = view->HintRect(view->CurrentPage(), {m.rect.left, m.rect.top, m.rect.right, m.rect.bottom});
    CRect client;
    view->GetClientRect(&client);
    const CPoint at = view->GetScrollPosition();
    return shown.top >= at.y && shown.bottom <= at.y + client.Height();
  };
  mark(0);
  OpenStaff(0);
  view->ScrollToPosition({0, view->Layout().total.cy});
  ASSERT_FALSE(inSight());
  view->ShowErrorMarker();
  EXPECT_TRUE(inSight());
  EXPECT_EQ(StoGetSystemIndex(store, 0), 0);
  EXPECT_EQ(StoGetStaffIndex(store, 0), 1);
  // Already in sight: the window stays where it is.
  const CPoint before = view->GetScrollPosition();
  view->ShowErrorMarker();
  EXPECT_EQ(view->GetScrollPosition(), before);
  editor().GetErrorMarker().Init();
}

}  // namespace

namespace {

// Every editing command of the score window's Edit and Options menus (Insert
// System Above, which this fixture's document only counts, aside), chosen
// from the menu on a small score with everything selected: a command
// that changes the score marks the window modified and Undo takes it back
// to the same bytes.
TEST_F(ScoreViewEditTest, EveryEditingCommandIsUndoneToTheSameBytes) {
  doc.passDeletes = true;
  doc.SetJoinDistanceAsker([](int) { return std::optional<int>(400); });
  SetUnifyAsker([] { return std::optional<UnifyChoice>(UnifyChoice{true, true, true}); });
  qv::ui::SetMessageBoxHook([](const std::string&, const std::string&, UINT) { return IDYES; });
  // Ctrl+A, as the user selects.
  const auto select = [&] {
    OpenStaff(0);
    view->SendMessage(WM_COMMAND, kCmdSelectAll, 0);
  };
  struct Command {
    UINT id;
    const char* name;
  };
  const Command commands[] = {{kCmdFlipStem, "Flip Stem"},
                              {kCmdSwapStems, "Swap Stems"},
                              {kCmdBeamNotes, "Beam Notes"},
                              {kCmdSplitVoices, "Split Voices"},
                              {kCmdJoinStems, "Vertical Alignment"},
                              {kCmdDefaultVoices, "Default Voices"},
                              {kCmdJoinVoices, "Join Voices"},
                              {kCmdUnifySignatures, "Unify Signatures"},
                              {kCmdInsertSystemBelow, "Insert System Below"},
                              {kCmdRemoveSystem, "Remove System"},
                              {kCmdInsertStaffAbove, "Insert Staff Above"},
                              {kCmdInsertStaffBelow, "Insert Staff Below"},
                              {kCmdRemoveStaff, "Remove Staff"},
                              {kCmdFormatScore, "Format Score"},
                              {kCmdRemovePart, "Remove Part"},
                              {kBracketNone, "Bracketing None"},
                              {kBracketBrace, "Bracketing Brace"},
                              {kBracketGrandStaff, "Bracketing Grand Staff"},
                              {kCmdNumberFirstMeasure, "Number First Measure"},
                              {kCmdEditDelete, "Delete"},
                              {kCmdEditCut, "Cut"},
                              {kCmdEditPaste, "Paste"}};
  for (const Command& c : commands) {
    // The score as saved, then selected (Undo drops the selection).
    ClipClearMarks(editor());
    const std::vector<std::uint8_t> before = Bytes();
    select();
    // Copy lets go of what it took: pasted over, it is chosen again.
    if (c.id == kCmdEditPaste) {
      view->SendMessage(WM_COMMAND, kCmdEditCopy, 0);
      select();
    }
    doc.SetModifiedFlag(FALSE);
    const std::vector<std::uint8_t> selected = Bytes();
    view->SendMessage(WM_COMMAND, c.id, 0);
    QCoreApplication::processEvents();
    if (Bytes() == selected) continue;  // refused here (the only system, the only part)
    EXPECT_TRUE(doc.IsModified()) << c.name;
    view->SendMessage(WM_COMMAND, kCmdUndo, 0);
    ClipClearMarks(editor());
    EXPECT_TRUE(Bytes() == before) << c.name << ": Undo does not give the score back";
    if (Bytes() != before) {
      // Start the next command from the file again.
      ASSERT_TRUE(doc.OnOpenDocument(QV_SCORE_FIXTURE));
      view->OnInitialUpdate();
    }
  }
  qv::ui::SetMessageBoxHook(nullptr);
  SetUnifyAsker({});
}

// Two slurs drawn with the palette; the Properties of one, its extended
// duration applied to all slurs: both records of each slur take it.
TEST_F(ScoreViewEditTest, ApplyToAllSlursReachesBothEndsOfEverySlur) {
  std::vector<std::uint8_t> options(kDocumentOptionsSize);
  ResetDocumentOptions(options);
  SetDocumentOptions(options);
  RegisterPropertiesEditor([&options] { return options.data(); });
  const gdi::Rect staff = OpenStaff(0);
  notation::StaffMetrics m;
  editor().LoadStaffMetrics(kCursor, nullptr, m);
  std::vector<int> chordX;
  {
    notation::StaffRecordView records(doc.Store(), kCursor);
    for (int off = 0; off >= 0; off = records.Next(off))
      if (StoTagIs(records.At(off), kTagVrte))
        chordX.push_back(staff.left + GetRect(records.At(off), record_field::kBox).left);
  }
  ASSERT_GE(chordX.size(), 6u);
  palettes().SelectSymbol(notation::palette::kSlur);
  for (std::size_t first : {0u, 3u}) {
    const CPoint start = Client({chordX[first], staff.top - 3 * m.pageSpacing});
    Drag(start, {start.x + chordX[first + 2] + 10 - chordX[first], start.y + staff.Height() + 6 * m.pageSpacing});
  }
  // Each record of a kind with its byte 19, in staff order, and the first
  // slur's box.
  gdi::Rect box{};
  const auto values = [&](RecordTag tag) {
    OpenStaff(0);
    notation::StaffRecordView records(doc.Store(), kCursor);
    std::vector<int> out;
    for (int off = 0; off >= 0; off = records.Next(off)) {
      const std::uint8_t* r = records.At(off);
      if (!StoTagIs(r, tag)) continue;
      out.push_back(r[curve_field::kLegato]);
      if (tag == kTagSlur && out.size() == 1) {
        const Rect16 b = GetRect(r, record_field::kBox);
        box = {staff.left + b.left, staff.top + b.top, staff.left + b.right, staff.top + b.bottom};
      }
    }
    return out;
  };
  ASSERT_EQ(values(kTagSlur).size(), 2u);
  ASSERT_EQ(values(kTagSlurEnd).size(), 2u);
  palettes().SetFlagBits(em::kModeMask, em::kProperties);
  bool shown = false;
  qv::test::WhenShown<CMarkPlaybackDlg>([&](CMarkPlaybackDlg& d) {
    shown = true;
    EXPECT_EQ(d.IsDlgButtonChecked(CMarkPlaybackDlg::kApplyToAll), BST_CHECKED);
    dynamic_cast<CSliderCtrl*>(d.GetDlgItem(CMarkPlaybackDlg::kSecondSlider))->SetPos(40);
    d.OnHScroll(0, 0, d.GetDlgItem(CMarkPlaybackDlg::kSecondSlider));
    qv::test::Click(d, IDOK);
  });
  Click({(box.left + box.right) / 2, (box.top + box.bottom) / 2});
  EXPECT_TRUE(shown);
  EXPECT_EQ(values(kTagSlur), (std::vector<int>{40, 40}));
  EXPECT_EQ(values(kTagSlurEnd), (std::vector<int>{40, 40}));
  palettes().SetFlagBits(em::kModeMask, em::kInsert);
  RegisterPropertiesEditor([] { return nullptr; });
  SetDocumentOptions({});
}

// The ritardando's Properties with "for future files" ticked, this line
// alone changed: the next ritardando drawn takes those values.
TEST_F(ScoreViewEditTest, ARitardandoDrawnAfterTheFutureFilesBoxTakesItsValues) {
  std::vector<std::uint8_t> options(kDocumentOptionsSize);
  ResetDocumentOptions(options);
  SetDocumentOptions(options);
  RegisterPropertiesEditor([&options] { return options.data(); });
  doc.ApplyDocumentOptions();
  const gdi::Rect staff = OpenStaff(0);
  constexpr int kRitardando = 16526;
  const auto draw = [&](int left) {
    palettes().SetFlagBits(em::kModeMask, em::kInsert);
    // A second press on the chosen symbol would let it go.
    if (palettes().CurrentSymbol() != kRitardando) palettes().SelectSymbol(kRitardando);
    const CPoint from = Client({staff.left + left, staff.top - 60});
    Drag(from, {from.x + 300, from.y + 20});
  };
  // Start and end values of the n-th line, its start box.
  struct Line {
    int start = -1, end = -1;
    gdi::Rect box{};
  };
  const auto line = [&](int nth) {
    OpenStaff(0);
    notation::StaffRecordView records(doc.Store(), kCursor);
    Line l;
    int starts = nth, ends = nth;
    for (int off = 0; off >= 0; off = records.Next(off)) {
      const std::uint8_t* r = records.At(off);
      if (StoTagIs(r, kTagRitt) && starts-- == 0) {
        l.start = Get16(r, span_field::kLineValue);
        const Rect16 b = GetRect(r, record_field::kBox);
        l.box = {staff.left + b.left, staff.top + b.top, staff.left + b.right, staff.top + b.bottom};
      }
      if (StoTagIs(r, kTagRittEnd) && ends-- == 0) l.end = Get16(r, span_field::kPartValue);
    }
    return l;
  };
  ASSERT_EQ(CountTag(kTagRitt), 0);
  draw(100);
  const Line first = line(0);
  ASSERT_EQ(std::pair(first.start, first.end), std::pair(100, 35));
  palettes().SetFlagBits(em::kModeMask, em::kProperties);
  bool shown = false;
  qv::test::WhenShown<CMarkPlaybackDlg>([&](CMarkPlaybackDlg& d) {
    shown = true;
    for (auto [id, to] : {std::pair{CMarkPlaybackDlg::kFirstSlider, 90}, {CMarkPlaybackDlg::kSecondSlider, 40}}) {
      dynamic_cast<CSliderCtrl*>(d.GetDlgItem(id))->SetPos(to);
      d.OnHScroll(0, 0, d.GetDlgItem(id));
    }
    qv::test::Click(d, CMarkPlaybackDlg::kApplyToAll);
    qv::test::Click(d, CMarkPlaybackDlg::kFutureFiles);
    qv::test::Click(d, IDOK);
  });
  Click({(first.box.left + first.box.right) / 2, (first.box.top + first.box.bottom) / 2});
  EXPECT_TRUE(shown);
  EXPECT_EQ(std::pair(line(0).start, line(0).end), std::pair(90, 40));
  draw(1900);
  ASSERT_EQ(CountTag(kTagRitt), 2);
  EXPECT_EQ(std::pair(line(1).start, line(1).end), std::pair(90, 40));
  palettes().SetFlagBits(em::kModeMask, em::kInsert);
  RegisterPropertiesEditor([] { return nullptr; });
  SetDocumentOptions({});
  doc.ApplyDocumentOptions();
}

}  // namespace
