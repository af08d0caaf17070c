// The score window driven as the user drives it: keys and the mouse sent to
// the real main frame's score view, menus and tool bars through the frame's
// command routing.

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDockWidget>
#include <QImage>
#include <QKeyEvent>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QScreen>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "app/keypad.h"
#include "app/main_app.h"
#include "app/main_frame.h"
#include "app/settings.h"
#include "app/startup_services.h"
#include "image/raster_image.h"
#include "imagedoc/image_dialogs.h"
#include "imagedoc/image_doc.h"
#include "midi/doc/mid_console.h"
#include "midi/doc/mid_doc.h"
#include "notation/draw/drawn_boxes.h"
#include "notation/edit/score_editor.h"
#include "notation/layout/formatted_text.h"
#include "notation/metrics/palette_set.h"
#include "notation/metrics/staff_access.h"
#include "platform/core/clipboard.h"
#include "platform/core/profile.h"
#include "platform/core/resources.h"
#include "platform/dialogs/progress_dlg.h"
#include "platform/gdi/recording_dc.h"
#include "platform/midi/timer_library.h"
#include "platform/ui/doc_template.h"
#include "platform/ui/system.h"
#include "platform/ui/tests/ui_test_util.h"
#include "score/objects/score_clipboard.h"
#include "score/objects/staff_layout.h"
#include "score/objects/voice_handles.h"
#include "score/store/blocks.h"
#include "score/store/cursors.h"
#include "score/store/record_fields.h"
#include "score/store/records.h"
#include "score/store/records/spans.h"
#include "score/store/records/stem.h"
#include "scoredoc/document_rules.h"
#include "scoredoc/join_voices.h"
#include "scoredoc/mark_dialogs.h"
#include "scoredoc/new_document_dialog.h"
#include "scoredoc/page_image_files.h"
#include "scoredoc/score_commands.h"
#include "scoredoc/score_controllers.h"
#include "scoredoc/score_dialog_commands.h"
#include "scoredoc/score_dialogs.h"
#include "scoredoc/score_document.h"
#include "scoredoc/score_frame.h"
#include "scoredoc/score_keys.h"
#include "scoredoc/score_pages.h"
#include "scoredoc/score_view.h"
#include "scoredoc/tests/unmarked_bytes.h"
#include "scoredoc/view_dialogs.h"
#include "tests/support/dialog_test_util.h"
#include "tests/support/test_env.h"

namespace {

using namespace qv;
using namespace qv::scoredoc;
namespace em = notation::edit_mode;

constexpr int kCursor = 0;
constexpr int kFullSize = 9;  // 100%
constexpr UINT kCmdEditShape = 32957, kCmdPropertiesMode = 33186, kCmdInsertMode = 32834;

// Start-up without the splash, MIDI input or a running copy; the scanner
// library is taken as found.
class QuietServices : public StartupServices {
 public:
  void ShowSplash() override {}
  void CloseSplash() override {}
  bool ShiftCtrlHeld() override { return false; }
  bool LoadTimerLibrary(std::string*) override { return true; }
  void FreeTimerLibrary() override {}
  bool ProbeScanner() override { return true; }
  std::vector<std::string> LeftoverAutoSaveFiles(const std::string&) override { return {}; }
  int RemoveUndoTempFiles() override { return 0; }
  int MidiInputDeviceCount() override { return 0; }
  void ShowAboutAtStartup() override {}
  bool JoinsRunningInstance() override { return false; }
};

int g_boxes = 0;
int AnswerBox(const std::string&, const std::string&, UINT) {
  ++g_boxes;
  return IDOK;
}

class ScoreWindowTest : public testing::Test {
 protected:
  void SetUp() override {
    qv::SetAppProfilePath(qv::test::MakeTempDir("profile") / "p.ini");
    setenv("XDG_RUNTIME_DIR", qv::test::MakeTempDir("run").c_str(), 1);
    AppSettings() = AppSettingsData{};
    m_oldHook = qv::ui::SetMessageBoxHook(AnswerBox);
    palettes().ResetStates(true);
    palettes().SetFlagBits(em::kModeMask | em::kStemModifiers, em::kInsert);
    AppClipboard().Clear();
    app = std::make_unique<CMainApp>(std::vector<std::string>{}, std::make_unique<QuietServices>());
    ASSERT_TRUE(app->InitInstance());
    frame = app->MainFrame();
    ASSERT_NE(frame, nullptr);
    doc = dynamic_cast<CScoreDocument*>(app->CMainApp::OpenDocumentFile(QV_SCORE_FIXTURE));
    ASSERT_NE(doc, nullptr);
    Pump();
    for (CView* v : doc->Views())
      if (auto* s = dynamic_cast<CScoreView*>(v); s != nullptr && !s->IsImagePane()) view = s;
    ASSERT_NE(view, nullptr);
    view->SetLayoutMode(PageLayoutMode::kSinglePage);
    view->SetZoomIndex(kFullSize);
    view->GetCanvas()->setFocus();
    Pump();
    ASSERT_FALSE(view->Layout().pages.empty());
  }
  void TearDown() override {
    if (doc != nullptr) doc->SetModifiedFlag(FALSE);
    if (app && app->m_pMainWnd != nullptr) app->m_pMainWnd->DestroyWindow();
    if (app) {
      app->m_pMainWnd = nullptr;
      app->ExitInstance();
    }
    qv::ui::SetMessageBoxHook(m_oldHook);
    palettes().ResetStates(true);
    palettes().SetFlagBits(em::kModeMask | em::kStemModifiers, em::kInsert);
    AppClipboard().Clear();
  }
  static notation::SymbolPaletteSet& palettes() { return notation::NotaPalettes(); }
  static void Pump() {
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
  }
  notation::CScoreDocEditor& editor() { return *doc->Editor(); }

  void Key(int key, Qt::KeyboardModifiers mods = Qt::NoModifier) { KeyAsSent(key, mods, 0, {}); }
  // A key as the window system sends it: its scan code and its text.
  void KeyAsSent(int key, Qt::KeyboardModifiers mods, quint32 scanCode, const QString& text) {
    QWidget* w = view->GetCanvas();
    QKeyEvent press(QEvent::KeyPress, key, mods, scanCode, 0, 0, text);
    QApplication::sendEvent(w, &press);
    QKeyEvent release(QEvent::KeyRelease, key, mods, scanCode, 0, 0, text);
    QApplication::sendEvent(w, &release);
    Pump();
  }
  // Staff `staff` of the first system of the shown page, page units.
  gdi::Rect OpenStaff(int staff) {
    editor().Activate();
    ScoreStore* store = doc->Store();
    gdi::Rect r{};
    EXPECT_TRUE(SeekPage(store, kCursor, view->CurrentPage()));
    EXPECT_TRUE(StoSeekSystem(store, kCursor, 0));
    EXPECT_TRUE(StoSeekStaff(store, kCursor, staff));
    editor().GetStaffRect(kCursor, &r);
    return r;
  }
  int SelectedStems() {
    OpenStaff(0);
    return editor().CountSelectedStems(kCursor);
  }
  CPoint Client(gdi::Point page) {
    const PlacedPage& placed = view->Layout().pages.front();
    const CPoint scroll = view->GetScrollPosition();
    return {placed.rect.left + page.x - scroll.x, placed.rect.top + page.y - scroll.y};
  }
  void Mouse(QEvent::Type type, CPoint at, Qt::MouseButtons held) {
    QWidget* w = view->GetCanvas();
    const QPointF p(at.x, at.y);
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent e(type, p, w->mapToGlobal(p), button, held, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
  }
  void Drag(gdi::Point from, gdi::Point to) {
    view->ScrollToPosition({0, std::max(0, from.y - 200)});
    const CPoint a = Client(from), b = Client(to);
    Mouse(QEvent::MouseButtonPress, a, Qt::LeftButton);
    constexpr int kSteps = 4;
    for (int i = 1; i <= kSteps; ++i)
      Mouse(QEvent::MouseMove, {a.x + (b.x - a.x) * i / kSteps, a.y + (b.y - a.y) * i / kSteps}, Qt::LeftButton);
    Mouse(QEvent::MouseButtonRelease, b, Qt::NoButton);
    Pump();
  }
  void Click(gdi::Point page) {
    view->ScrollToPosition({0, std::max(0, page.y - 200)});
    const CPoint at = Client(page);
    Mouse(QEvent::MouseButtonPress, at, Qt::LeftButton);
    Mouse(QEvent::MouseButtonRelease, at, Qt::NoButton);
    Pump();
  }
  // A band over the middle of the first staff: its chords, not the system.
  void BandOverFirstStaff() {
    const gdi::Rect staff = OpenStaff(0);
    Drag({staff.left + staff.Width() / 5, staff.top - 12}, {staff.left + staff.Width() / 2, staff.bottom + 12});
  }
  // The state a menu row or a button of the frame shows for the command.
  CCmdUI Shown(UINT id) {
    CCmdUI ui;
    ui.m_nID = id;
    ui.DoUpdate(frame, true);
    return ui;
  }

  std::unique_ptr<CMainApp> app;
  CMainFrame* frame = nullptr;
  CScoreDocument* doc = nullptr;
  CScoreView* view = nullptr;
  qv::ui::MessageBoxHook m_oldHook = nullptr;
};

// O enters Select mode (Edit > Edit Mode > Select shows it), a band then
// selects chords, S flips their stems as one undo step; O again leaves.
TEST_F(ScoreWindowTest, OEntersSelectModeWhereABandChoosesTheChordsTheKeysWorkOn) {
  EXPECT_FALSE(Shown(kCmdSelectMode).check());
  // An opened score starts in Hand mode; O leaves it and comes back to it.
  EXPECT_TRUE(palettes().Has(em::kHand));
  Key(Qt::Key_O);
  EXPECT_TRUE(palettes().Has(em::kSelect));
  EXPECT_FALSE(palettes().Has(em::kInsert));
  EXPECT_TRUE(Shown(kCmdSelectMode).check());
  BandOverFirstStaff();
  const int selected = SelectedStems();
  EXPECT_GT(selected, 0);
  const std::vector<std::uint8_t> before = doc->File().WriteEnfBytes();
  ASSERT_FALSE(doc->IsModified());
  Key(Qt::Key_S);
  EXPECT_TRUE(doc->IsModified()) << "S flips the selected stems";
  EXPECT_FALSE(palettes().Has(em::kStemModifiers)) << "not the stem of notes placed next";
  EXPECT_EQ(SelectedStems(), selected);
  Key(Qt::Key_Z, Qt::ControlModifier);
  EXPECT_TRUE(doc->File().WriteEnfBytes() == qv::scoredoc::EnfBytesWithoutMarks(before));
  Key(Qt::Key_O);
  EXPECT_TRUE(palettes().Has(em::kHand));
  EXPECT_FALSE(palettes().Has(em::kSelect));
}

// The digits, on the main keys and on the keypad, choose note values; with
// Shift the rests, with Ctrl the accidentals. Shift makes the window system
// send the digit's character ("!" for 1 on a US keyboard, "§" for 3 on a
// German one): the key of the number row still counts.
TEST_F(ScoreWindowTest, DigitKeysChooseTheirSymbolsInThePalettes) {
  namespace pal = notation::palette;
  const struct {
    int key;
    Qt::KeyboardModifiers mods;
    quint32 scanCode;
    const char* text;
    int symbol;
  } cases[] = {{Qt::Key_5, Qt::NoModifier, 0, "", pal::kNoteQuarter + 2},
               {Qt::Key_3, Qt::KeypadModifier, 0, "", pal::kNoteQuarter},
               {Qt::Key_4, Qt::ShiftModifier, 0, "", 16426},
               {Qt::Key_3, Qt::ControlModifier, 0, "", 16416},
               {Qt::Key_Exclam, Qt::ShiftModifier, 10, "!", 16423},
               {Qt::Key_NumberSign, Qt::ShiftModifier, 12, "#", 16425},
               {Qt::Key_section, Qt::ShiftModifier, 12, "\u00a7", 16425},
               {Qt::Key_AsciiCircum, Qt::ShiftModifier, 0, "^", 16428}};
  for (const auto& c : cases) {
    palettes().ResetStates(false);
    KeyAsSent(c.key, c.mods, c.scanCode, QString::fromUtf8(c.text));
    EXPECT_TRUE(palettes().IsPressed(c.symbol)) << c.key << " " << c.mods;
  }
}

// S with nothing selected turns the stem of the notes placed next; the
// score stays as it was. Edit > Special > Flip Stem shows it ticked.
TEST_F(ScoreWindowTest, SWithNothingSelectedTurnsTheStemOfTheNextNotes) {
  ASSERT_EQ(doc->SelectionKind(), 0);
  Key(Qt::Key_S);
  EXPECT_EQ(palettes().Mode() & em::kStemModifiers, em::kStemModifiers);
  EXPECT_TRUE(Shown(kCmdFlipStem).check());
  EXPECT_FALSE(doc->IsModified());
  Key(Qt::Key_S);
  EXPECT_EQ(palettes().Mode() & em::kStemModifiers, 0u);
}

// Esc leaves Edit Shape, takes Properties and lets go of the symbol.
TEST_F(ScoreWindowTest, EscLeavesEditShapeForPropertiesAndReleasesTheSymbol) {
  ASSERT_TRUE(frame->OnUserCommand(kCmdEditShape));
  ASSERT_TRUE(palettes().Has(em::kEditShape));
  palettes().SelectSymbol(notation::palette::kNoteQuarter);
  Key(Qt::Key_Escape);
  EXPECT_FALSE(palettes().Has(em::kEditShape));
  EXPECT_TRUE(palettes().Has(em::kProperties));
  EXPECT_EQ(palettes().CurrentSymbol(), 0);
  EXPECT_TRUE(Shown(kCmdPropertiesMode).check());
}

// Paste with nothing selected waits for the click that says where, and
// Ctrl+R (Paste Replace) likewise; pressed again they give the mode back.
// Ctrl+Insert, Shift+Delete and Shift+Insert are Copy, Cut and Paste.
TEST_F(ScoreWindowTest, PasteWithoutASelectionWaitsForTheClick) {
  EXPECT_FALSE(Shown(kCmdEditPaste).enabled());
  EXPECT_FALSE(Shown(kCmdPasteReplace).enabled());
  Key(Qt::Key_O);
  BandOverFirstStaff();
  const int selected = SelectedStems();
  ASSERT_GT(selected, 0);
  Key(Qt::Key_Insert, Qt::ControlModifier);
  ASSERT_TRUE(AppClipboard().HasFormat(kScoreClipFormat)) << "Ctrl+Insert copies";
  EXPECT_TRUE(Shown(kCmdEditPaste).enabled());
  EXPECT_TRUE(Shown(kCmdPasteReplace).enabled());
  // The copy lets go of what it took: Paste does not land on it.
  EXPECT_EQ(doc->SelectionKind(), 0);
  EXPECT_EQ(SelectedStems(), 0);
  Key(Qt::Key_V, Qt::ControlModifier);
  EXPECT_TRUE(palettes().Has(em::kPasteAt));
  EXPECT_FALSE(doc->IsModified());
  Key(Qt::Key_V, Qt::ControlModifier);
  Key(Qt::Key_O);
  Key(Qt::Key_Escape);
  editor().Activate();
  ClipClearMarks(editor());
  ASSERT_EQ(doc->SelectionKind(), 0);
  ASSERT_TRUE(palettes().Has(em::kProperties));
  ASSERT_TRUE(frame->OnUserCommand(kCmdInsertMode));
  for (const auto& [key, mods, mode] : {std::tuple{Qt::Key_V, Qt::ControlModifier, em::kPasteAt},
                                        std::tuple{Qt::Key_R, Qt::ControlModifier, em::kPasteReplace},
                                        std::tuple{Qt::Key_Insert, Qt::ShiftModifier, em::kPasteAt}}) {
    Key(key, mods);
    EXPECT_TRUE(palettes().Has(mode)) << key;
    EXPECT_FALSE(doc->IsModified()) << "nothing pasted before the click";
    Key(key, mods);
    EXPECT_TRUE(palettes().Has(em::kInsert)) << key;
  }
  Key(Qt::Key_V, Qt::ControlModifier);
  const gdi::Rect staff = OpenStaff(1);
  Click({staff.left + staff.Width() / 3, (staff.top + staff.bottom) / 2});
  EXPECT_TRUE(doc->IsModified()) << "the click pastes";
  EXPECT_TRUE(palettes().Has(em::kInsert)) << "and the mode before returns";
  OpenStaff(1);
  EXPECT_EQ(editor().CountSelectedStems(kCursor), selected) << "the pasted chords come out selected";
  EXPECT_EQ(SelectedStems(), 0) << "and nothing else";
  Key(Qt::Key_Z, Qt::ControlModifier);
  EXPECT_FALSE(doc->CanUndo());
  // Shift+Delete cuts the selection.
  Key(Qt::Key_O);
  BandOverFirstStaff();
  ASSERT_GT(SelectedStems(), 0);
  AppClipboard().Clear();
  Key(Qt::Key_Delete, Qt::ShiftModifier);
  EXPECT_TRUE(AppClipboard().HasFormat(kScoreClipFormat));
  EXPECT_TRUE(doc->IsModified());
}

// A band over the first chords of a beam group and Delete leave its last
// stem alone: it loses the beam and its chord is laid out again as one of
// its own, so a further layout finds nothing to change.
TEST_F(ScoreWindowTest, AStemLeftOutOfItsBeamByDeleteIsLaidOutAgain) {
  const std::filesystem::path beamed = std::filesystem::path(QV_SCORE_FIXTURE).parent_path() / "piano_page.enf";
  doc = dynamic_cast<CScoreDocument*>(app->CMainApp::OpenDocumentFile(beamed.string().c_str()));
  ASSERT_NE(doc, nullptr);
  Pump();
  for (CView* v : doc->Views())
    if (auto* s = dynamic_cast<CScoreView*>(v); s != nullptr && !s->IsImagePane()) view = s;
  view->SetLayoutMode(PageLayoutMode::kSinglePage);
  view->SetZoomIndex(kFullSize);
  view->GetCanvas()->setFocus();
  Pump();
  // The staff's records, and the offsets of its voice groups and stems.
  const auto records = [&](std::vector<int>* groups, std::vector<gdi::Rect>* stems) {
    const gdi::Rect staff = OpenStaff(0);
    const std::uint8_t* block = doc->Store()->cursors[kCursor].pStaff;
    const std::uint8_t* r = block + kStaffHeaderSize;
    const int end = Get16(block, layout::kStaffRecordBytes);
    for (int off = 0; off < end && r[off + record_field::kLength] > 0; off += r[off + record_field::kLength]) {
      if (groups && StoTagIs(r + off, kTagVrte)) groups->push_back(off);
      const Rect16 b = GetRect(r + off, record_field::kBox);
      if (stems && StoTagIs(r + off, kTagStem))
        stems->push_back({staff.left + b.left, staff.top + b.top, staff.left + b.right, staff.top + b.bottom});
    }
    return std::vector<std::uint8_t>(r, r + Get16(block, layout::kStaffUsed));
  };
  std::vector<gdi::Rect> stems;
  records(nullptr, &stems);
  ASSERT_GE(stems.size(), 4u);
  const gdi::Rect staff = OpenStaff(0);
  Key(Qt::Key_O);
  Drag({stems[0].left - 3, staff.top - 40}, {stems[2].right + 3, staff.bottom + 12});
  ASSERT_EQ(SelectedStems(), 3);
  Key(Qt::Key_Delete);
  std::vector<int> groups;
  const std::vector<std::uint8_t> after = records(&groups, nullptr);
  ASSERT_EQ(groups.size() + 3, stems.size());
  editor().LayoutChord(groups.front(), 4, kCursor);
  EXPECT_EQ(records(nullptr, nullptr), after);
}

// An old score file (version 290) opens with its converted lyrics laid
// out, and a chord pasted at the head of a staff leads the staff's lyric
// lines: the first sung chord's syllables are aligned to the left.
TEST_F(ScoreWindowTest, LyricsAreLaidOutWhenAnOldFileOpensAndAfterAPaste) {
  const std::filesystem::path data = std::filesystem::path(QV_SCORE_FIXTURE).parent_path();
  const auto open = [&](const char* name) {
    doc = dynamic_cast<CScoreDocument*>(app->CMainApp::OpenDocumentFile((data / name).string().c_str()));
    ASSERT_NE(doc, nullptr) << name;
    Pump();
    view = nullptr;
    for (CView* v : doc->Views())
      if (auto* s = dynamic_cast<CScoreView*>(v); s != nullptr && !s->IsImagePane()) view = s;
    ASSERT_NE(view, nullptr) << name;
    view->SetLayoutMode(PageLayoutMode::kSinglePage);
    view->SetZoomIndex(kFullSize);
    view->GetCanvas()->setFocus();
    Pump();
  };
  // The sung voice groups of a staff: offset and staff-relative box.
  const auto sung = [&](int staff) {
    OpenStaff(staff);
    std::vector<std::pair<int, Rect16>> out;
    notation::StaffRecordView records(doc->Store(), kCursor);
    for (int off = 0; off >= 0; off = records.Next(off)) {
      const std::uint8_t* r = records.At(off);
      if (!r || !StoTagIs(r, kTagVrte)) continue;
      const char* text = CVrteHandle(&editor(), kCursor, off).GetText();
      if (text && *text) out.emplace_back(off, GetRect(r, record_field::kBox));
    }
    return out;
  };
  const auto leadsItsLines = [&](int staff) {
    const auto chords = sung(staff);
    if (chords.empty()) return false;
    notation::CFormattedText t;
    t.SetText(std::string_view(CVrteHandle(&editor(), kCursor, chords.front().first).GetText()));
    bool all = t.RawLineCount() > 0;
    for (int i = 0; i < t.RawLineCount(); ++i) all = all && (t.GetLineCode(i) & notation::kLeftAligned);
    return all;
  };

  open("old_lyrics.enf");
  EXPECT_TRUE(leadsItsLines(0));
  EXPECT_TRUE(leadsItsLines(1));

  open("lyrics.enf");
  const auto before = sung(0);
  ASSERT_GE(before.size(), 2u);
  const Rect16 second = before[1].second;
  // The second sung chord, chosen with a band in Select mode and copied.
  Key(Qt::Key_O);
  const gdi::Rect staff = OpenStaff(0);
  Drag({staff.left + second.left - 2, staff.top - 12}, {staff.left + second.right + 2, staff.bottom + 12});
  ASSERT_GT(SelectedStems(), 0);
  Key(Qt::Key_Insert, Qt::ControlModifier);
  ASSERT_TRUE(AppClipboard().HasFormat(kScoreClipFormat));
  Key(Qt::Key_O);
  Key(Qt::Key_Escape);
  editor().Activate();
  ClipClearMarks(editor());
  ASSERT_TRUE(frame->OnUserCommand(kCmdInsertMode));
  // Pasted with a click left of the staff's first sung chord, clear of it
  // (a chord pasted at its time would join it).
  Key(Qt::Key_V, Qt::ControlModifier);
  Click({staff.left + before[0].second.left - 40, (staff.top + staff.bottom) / 2});
  ASSERT_EQ(sung(0).size(), before.size() + 1);
  EXPECT_TRUE(leadsItsLines(0));
}

// F12 frames the objects, Options > Define Colors > Background > ENF Pane
// paints the pages on the chosen colour, Rehearsal Marks > Letters shows
// the lettered set in the palettes, and View > Image Information shows the
// scanned page's figures.
TEST_F(ScoreWindowTest, TheViewCommandsReachTheDrawingThePalettesAndTheScan) {
  Key(Qt::Key_F12);
  EXPECT_TRUE(Shown(kCmdDrawObjectFrames).check());
  Key(Qt::Key_F12);
  EXPECT_FALSE(Shown(kCmdDrawObjectFrames).check());

  static constexpr COLORREF kCream = 0x00C0F0FF;
  const std::span<std::uint8_t> block = ViewSettingsBlock();
  const gdi::ColorRef was = ViewColour(block, kColourScorePane);
  SetColourChooser([](COLORREF, CWnd*) { return std::optional<COLORREF>(kCream); });
  ASSERT_TRUE(frame->OnUserCommand(kCmdScorePaneColour));
  SetColourChooser({});
  EXPECT_EQ(ViewColour(block, kColourScorePane), kCream);
  EXPECT_EQ(ViewColour(block, kColourControllersPaper), kCream);
  view->ScrollToPosition({0, 0});
  view->GetCanvas()->repaint();
  const QImage shown = view->GetCanvas()->grab().toImage();
  const PlacedPage& page = view->Layout().pages.front();
  // The paper's corner: 0x00BBGGRR as red, green, blue.
  EXPECT_EQ(shown.pixelColor(page.rect.left + 3, page.rect.top + 3), QColor(0xFF, 0xF0, 0xC0));
  SetViewColour(block, kColourScorePane, was);
  SetViewColour(block, kColourControllersPaper, was);

  ASSERT_TRUE(frame->OnUserCommand(kCmdRehearsalLetters));
  EXPECT_TRUE(palettes().m_alternateRehearsal);
  ASSERT_TRUE(frame->OnUserCommand(kCmdRehearsalNumbers));
  EXPECT_FALSE(palettes().m_alternateRehearsal);

  EXPECT_FALSE(Shown(kCmdImageInformation).enabled());
  ASSERT_TRUE(SeekPage(doc->Store(), kCursor, view->CurrentPage()));
  ASSERT_TRUE(StorePageImage(*doc, kCursor, QV_SCAN_FIXTURE, 1));
  ASSERT_TRUE(Shown(kCmdImageInformation).enabled());
  bool shownInfo = false;
  qv::test::WhenModalShown<CImageInfoDlg>([&shownInfo](CImageInfoDlg* d) {
    shownInfo = true;
    d->OnCancel();
  });
  ASSERT_TRUE(frame->OnUserCommand(kCmdImageInformation));
  EXPECT_TRUE(shownInfo);

  // The scan above the notation: its paper in the image pane's colour.
  auto* scoreFrame = dynamic_cast<CScoreFrame*>(view->GetParentFrame());
  ASSERT_NE(scoreFrame, nullptr);
  ASSERT_TRUE(scoreFrame->RestoreImagePane());
  Pump();
  CScoreView* pane = nullptr;
  for (CView* v : doc->Views())
    if (auto* s = dynamic_cast<CScoreView*>(v); s != nullptr && s->IsImagePane()) pane = s;
  ASSERT_NE(pane, nullptr);
  pane->GetCanvas()->repaint();
  const QImage scan = pane->GetCanvas()->grab().toImage();
  int paper = 0;
  for (int y = 0; y < scan.height(); y += 2)
    for (int x = 0; x < scan.width(); x += 2) paper += scan.pixelColor(x, y) == QColor(0xFF, 0xFF, 0xC0) ? 1 : 0;
  EXPECT_GT(paper, 100) << "pale yellow paper";
}

// The keypad's picture says under each key what it does: the lower part of
// every key holds ink of its caption.
TEST(StepKeypadPicture, EveryKeySaysWhatItDoes) {
  CSize size;
  const std::vector<std::uint8_t> png = AppDrawKeypadPicture(&size);
  QImage image;
  ASSERT_TRUE(image.loadFromData(png.data(), static_cast<int>(png.size())));
  if (const char* dir = std::getenv("QV_SHOT_DIR")) image.save(QString(dir) + "/step-keypad.png");
  for (const KeypadRegion& r : KeypadRegions()) {
    int ink = 0;
    for (int y = r.rect.bottom - 12; y < r.rect.bottom - 3; ++y)
      for (int x = r.rect.left + 3; x < r.rect.right - 3; ++x) ink += qGray(image.pixel(x, y)) < 160;
    EXPECT_GT(ink, 4) << "key " << r.id;
  }
}

// Keys typed while the step-time keypad has the focus reach the score; a
// keypad closed with "Do not display this window in the future" ticked
// shows no more.
TEST_F(ScoreWindowTest, TheKeypadPassesKeysOnAndStaysAwayWhenAskedTo) {
  constexpr std::uint32_t kShowKeypad = 0x80;
  AppSettings().SetAppFlags(AppSettings().AppFlags() | kShowKeypad);
  qv::mididoc::IMidStepKeypad& keypad = AppStepKeypad();
  const auto shownKeypad = [] {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* k = dynamic_cast<CKeypadWnd*>(CWnd::FromWidget(w)); k != nullptr && w->isVisible()) return k;
    return static_cast<CKeypadWnd*>(nullptr);
  };
  keypad.ShowKeypad(CRect(10, 10, 300, 250));
  Pump();
  CKeypadWnd* shown = shownKeypad();
  ASSERT_NE(shown, nullptr);
  QKeyEvent press(QEvent::KeyPress, Qt::Key_O, Qt::NoModifier);
  QApplication::sendEvent(shown->GetWidget(), &press);
  QKeyEvent release(QEvent::KeyRelease, Qt::Key_O, Qt::NoModifier);
  QApplication::sendEvent(shown->GetWidget(), &release);
  Pump();
  EXPECT_TRUE(palettes().Has(em::kSelect)) << "O reached the score view";
  auto* box = shown->GetWidget()->findChild<QCheckBox*>();
  ASSERT_NE(box, nullptr);
  box->setChecked(true);
  shown->SendMessage(WM_COMMAND, IDCANCEL, 0);
  keypad.HideKeypad();
  EXPECT_EQ(AppSettings().AppFlags() & kShowKeypad, 0u);
  keypad.ShowKeypad(CRect(10, 10, 300, 250));
  Pump();
  EXPECT_EQ(shownKeypad(), nullptr);
  keypad.HideKeypad();
}

// Where a command of the score window comes from.
struct Source {
  std::set<std::string> from;
};

// Every command the score window's menus, accelerators, keys and tool bars
// send reaches a handler through the frame, and is enabled in one of the
// states a user brings about: nothing selected, chords selected with score
// music on the clipboard, an edit to undo, an undo to redo. The commands
// left out say why.
// Undo and Redo let go of the selection the version they bring back held.
TEST_F(ScoreWindowTest, UndoAndRedoLetGoOfTheSelection) {
  Key(Qt::Key_O);
  BandOverFirstStaff();
  ASSERT_GT(SelectedStems(), 0);
  Key(Qt::Key_S);  // the selected stems turn, as one step
  ASSERT_TRUE(doc->CanUndo());
  ASSERT_GT(SelectedStems(), 0);
  Key(Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(SelectedStems(), 0);
  ASSERT_TRUE(doc->CanRedo());
  Key(Qt::Key_Y, Qt::ControlModifier);
  EXPECT_FALSE(doc->CanRedo());
  EXPECT_EQ(SelectedStems(), 0);
}

// A rit. whose ending is set in its properties with "Apply these settings
// in for all future files?" ticked gives that ending to the next rit. placed.
TEST_F(ScoreWindowTest, PlaybackValuesKeptForFutureFilesReachTheNextMark) {
  constexpr int kRit = 16526;
  const gdi::Rect staff = OpenStaff(0);
  const int y = staff.top - (staff.bottom - staff.top);
  const auto place = [&](int from, int to) {
    ASSERT_TRUE(frame->OnUserCommand(kCmdInsertMode));
    // The palette button toggles: pressed once.
    if (!palettes().IsPressed(kRit)) {
      ASSERT_TRUE(frame->OnUserCommand(kRit));
    }
    Drag({staff.left + from, y}, {staff.left + to, y});
  };
  // The ritardandos of the first staff, left to right: start and end offsets.
  const auto rits = [&] {
    OpenStaff(0);
    const notation::StaffRecordView records(doc->Store(), kCursor);
    std::vector<std::pair<int, int>> found;
    for (int off = 0; off >= 0; off = records.Next(off))
      if (StoTagIs(records.At(off), kTagRitt)) {
        int end = records.Next(off);
        while (end >= 0 && !StoTagIs(records.At(end), kTagRittEnd)) end = records.Next(end);
        found.push_back({off, end});
      }
    return found;
  };
  const auto ending = [&](int end) {
    return static_cast<int>(Get16(notation::StaffRecordView(doc->Store(), kCursor).At(end), span_field::kPartValue));
  };
  const int width = staff.right - staff.left;
  place(width / 8, width / 3);
  ASSERT_EQ(rits().size(), 1u);
  EXPECT_EQ(ending(rits()[0].second), 35);

  ASSERT_TRUE(frame->OnUserCommand(kCmdPropertiesMode));
  bool asked = false;
  qv::test::WhenShown([&](CMarkPlaybackDlg& d) {
    asked = true;
    auto* slider = dynamic_cast<CSliderCtrl*>(d.GetDlgItem(CMarkPlaybackDlg::kSecondSlider));
    slider->SetPos(55);
    d.OnHScroll(0, 0, slider);
    d.CheckDlgButton(CMarkPlaybackDlg::kFutureFiles, BST_CHECKED);
    d.OnOK();
  });
  const std::uint8_t* start = notation::StaffRecordView(doc->Store(), kCursor).At(rits()[0].first);
  const Rect16 box = GetRect(start, record_field::kBox);
  gdi::Point origin;
  editor().GetStaffOrigin(origin, kCursor);
  Click({origin.x + (box.left + box.right) / 2, origin.y + (box.top + box.bottom) / 2});
  ASSERT_TRUE(asked);
  EXPECT_EQ(ending(rits()[0].second), 55);

  place(width / 2, 3 * width / 4);
  ASSERT_EQ(rits().size(), 2u);
  EXPECT_EQ(ending(rits()[1].second), 55) << "the next rit. ends as the box asked";
}

// Join Voices says that it is at work while its pass walks the staves.
std::vector<std::string> g_boxTexts;
int KeepBoxText(const std::string&, const std::string& text, UINT) {
  g_boxTexts.push_back(text);
  return IDOK;
}

// Space plays the score through the timer library itself with a synthesizer
// that cannot start: the music is still followed, and the user is told once
// why nothing is heard, not again at the next Space.
TEST_F(ScoreWindowTest, SpaceTellsOnceWhyNothingIsHeard) {
  // The library reads its own copy of the profile.
  setenv("XDG_CONFIG_HOME", qv::test::MakeTempDir("config").c_str(), 1);
  qv::SetAppProfilePath(Profile::DefaultPath());
  AppProfile().WriteString("Midi Devs", "SoundFont", "/nonexistent/none.sf2");
  AppProfile().WriteInt("Midi Devs", "OutDevs", 1);
  ASSERT_TRUE(AppProfile().Sync());
  std::string error;
  ASSERT_TRUE(PlayLoadTimerLibrary(&error)) << error;
  g_boxTexts.clear();
  qv::ui::SetMessageBoxHook(KeepBoxText);
  const auto playFor = [this](int ms) {
    Key(Qt::Key_Space);
    mididoc::CMidDoc* played = mididoc::CMidDoc::Current();
    EXPECT_TRUE(played != nullptr && played->IsRunningUnpaused());
    QDeadlineTimer until(ms);
    ASSERT_TRUE(qv::test::WaitUntil([&] { return until.hasExpired() && played->PlayPosition() > 0; }));
    Key(Qt::Key_Space);
    EXPECT_FALSE(played->IsRunningUnpaused());
  };
  playFor(300);
  ASSERT_EQ(g_boxTexts.size(), 1u);
  EXPECT_NE(g_boxTexts[0].find(LoadResString(30101)), std::string::npos) << g_boxTexts[0];
  EXPECT_NE(g_boxTexts[0].find("none.sf2"), std::string::npos) << g_boxTexts[0];
  playFor(300);
  EXPECT_EQ(g_boxTexts.size(), 1u);
  PlayFreeTimerLibrary();
}

TEST_F(ScoreWindowTest, JoinVoicesShowsThatItIsProcessing) {
  // What the progress dialog says whenever the program looks at events.
  struct Watch : QObject {
    std::set<std::string> said;
    bool eventFilter(QObject*, QEvent*) override {
      if (CProgressDlg* d = AppGetProgressDialog()) said.insert(d->GetDlgItemText(CProgressDlg::kMessage));
      return false;
    }
  } watch;
  QCoreApplication::instance()->installEventFilter(&watch);
  qv::test::WhenShown([](CJoinVoicesDlg& d) { d.OnOK(); });
  ASSERT_TRUE(frame->OnUserCommand(kCmdJoinVoices));
  Pump();
  QCoreApplication::instance()->removeEventFilter(&watch);
  EXPECT_TRUE(watch.said.count("Processing.\nPlease wait...")) << watch.said.size();
  EXPECT_EQ(AppGetProgressDialog(), nullptr);
}

// Edit > Insert Part Below puts the new part after the score's; the part
// there keeps its pages as they were.
TEST_F(ScoreWindowTest, InsertPartBelowLeavesThePartsBeforeItAlone) {
  ScoreStore* store = doc->Store();
  const auto systems = [&](int section) {
    constexpr int kWalk = 3;
    ScoreStore* now = doc->Store();
    std::vector<std::tuple<int, int, int, int, int>> found;
    StoResetCursor(now, kWalk);
    if (!StoSeekSection(now, kWalk, section)) return found;
    for (int page = 0; StoSeekPage(now, kWalk, page); ++page)
      for (int system = 0; StoSeekSystem(now, kWalk, system); ++system) {
        Rect16 r{};
        StoGetSystemRect(now, kWalk, r);
        found.emplace_back(page, r.left, r.top, r.right, r.bottom);
      }
    StoResetCursor(now, kWalk);
    return found;
  };
  ASSERT_EQ(StoGetSectionCount(store), 1);
  const auto before = systems(0);
  ASSERT_FALSE(before.empty());
  qv::test::WhenShown([](CNewScoreDlg& d) { d.OnOK(); });
  ASSERT_TRUE(frame->OnUserCommand(kCmdInsertPartBelow));
  ASSERT_EQ(StoGetSectionCount(doc->Store()), 2);
  EXPECT_EQ(systems(0), before);
  EXPECT_FALSE(systems(1).empty());
}

// With View > Show Active Staff the staff clicked is drawn in full colour at
// once, the one left greyed.
TEST_F(ScoreWindowTest, TheActiveStaffFollowsAClick) {
  if (!Shown(kCmdShowActiveStaff).check()) {
    ASSERT_TRUE(frame->OnUserCommand(kCmdShowActiveStaff));
  }
  ASSERT_TRUE(Shown(kCmdShowActiveStaff).check());
  Key(Qt::Key_O);
  const gdi::Rect first = OpenStaff(0), second = OpenStaff(1);
  // Greyed pixels inside a staff's lines, as the window shows them.
  const auto greyed = [&](const gdi::Rect& staff) {
    view->GetCanvas()->repaint();
    const QImage shown = view->GetCanvas()->grab().toImage();
    const CPoint a = Client({staff.left, staff.top}), b = Client({staff.right, staff.bottom});
    int n = 0;
    for (int y = std::max(0, a.y); y <= std::min(b.y, shown.height() - 1); ++y)
      for (int x = std::max(0, a.x); x < std::min(b.x, shown.width()); ++x)
        n += shown.pixelColor(x, y) == QColor(0xC0, 0xC0, 0xC0) ? 1 : 0;
    return n;
  };
  const auto clickOn = [&](const gdi::Rect& staff) {
    Click({staff.right - staff.Width() / 50, staff.top + 1});
    view->ScrollToPosition({0, std::max(0, first.top - 200)});
    Pump();
  };
  clickOn(first);
  const int grey = greyed(second);
  ASSERT_LT(greyed(first), grey / 10);
  clickOn(second);
  EXPECT_GT(greyed(first), grey / 2) << "the staff left is greyed";
  EXPECT_LT(greyed(second), grey / 10) << "the staff clicked is not";
}

// Paste Replace waits for a click, also over a selection, and puts the
// copied chords in place of the ones there: chords copied, then turned, come
// back as they were copied; a plain Paste there adds them beside those.
TEST_F(ScoreWindowTest, PasteReplaceTakesThePlaceOfTheChordsThere) {
  // The stems of the first staff: their x, direction bits and note counts.
  const auto stems = [&] {
    OpenStaff(0);
    const notation::StaffRecordView records(doc->Store(), kCursor);
    std::vector<std::tuple<int, int, int>> found;
    for (int off = 0; off >= 0; off = records.Next(off))
      if (const std::uint8_t* r = records.At(off); StoTagIs(r, kTagStem))
        found.emplace_back(GetS16(r, record_field::kBox), r[stem_field::kDirection] & stem_field::kDirectionMask,
                           r[stem_field::kDirection] >> stem_field::kNoteCountShift);
    return found;
  };
  Key(Qt::Key_O);
  BandOverFirstStaff();
  ASSERT_GT(SelectedStems(), 0);
  OpenStaff(0);
  const notation::StaffRecordView records(doc->Store(), kCursor);
  int first = -1;
  for (int off = 0; off >= 0 && first < 0; off = records.Next(off))
    if (StoTagIs(records.At(off), kTagVrte) && (records.At(off)[record_field::kFlags] & record_field::kFlagSelected))
      first = off;
  ASSERT_GE(first, 0);
  const int firstX = GetS16(records.At(first), record_field::kBox);
  const auto copied = stems();
  Key(Qt::Key_C, Qt::ControlModifier);
  BandOverFirstStaff();
  Key(Qt::Key_S);  // the chords turned
  ASSERT_NE(stems(), copied);
  Key(Qt::Key_O);
  // Over the turned chords, still selected: Ctrl+R waits for the click.
  const gdi::Rect staff = OpenStaff(0);
  const gdi::Point at{staff.left + firstX, (staff.top + staff.bottom) / 2};
  Key(Qt::Key_R, Qt::ControlModifier);
  ASSERT_TRUE(palettes().Has(em::kPasteReplace));
  Click(at);
  EXPECT_EQ(stems(), copied) << "the copied chords, unturned, in their place";
  Key(Qt::Key_Escape);
  ASSERT_EQ(doc->SelectionKind(), 0);
  Key(Qt::Key_V, Qt::ControlModifier);
  ASSERT_TRUE(palettes().Has(em::kPasteAt));
  Click(at);
  EXPECT_GT(stems().size(), copied.size()) << "a plain paste adds";
}

// A click of the Text tool opens a text or says in the status bar why it
// did not; the letters typed before a text is open run no score command.
TEST_F(ScoreWindowTest, TheTextToolOpensATextOrSaysWhyNot) {
  constexpr UINT kText = notation::palette::kText, kCmdChangeMode = 32835;
  ASSERT_TRUE(frame->OnUserCommand(kCmdInsertMode));
  ASSERT_TRUE(frame->OnUserCommand(kText));
  const gdi::Rect staff = OpenStaff(1);
  const gdi::Point empty{staff.right - staff.Width() / 50, staff.bottom + staff.Height()};
  CStatusBar* bar = frame->GetMessageBar();
  ASSERT_NE(bar, nullptr);
  // Where there is no text to change, and in a mode that places none.
  for (const UINT mode : {kCmdChangeMode, kCmdPropertiesMode}) {
    ASSERT_TRUE(frame->OnUserCommand(mode));
    bar->SetPaneText(0, "");
    Click(empty);
    EXPECT_FALSE(view->IsEditingText()) << mode;
    EXPECT_NE(bar->GetPaneText(0), "") << mode << ": the click says why no text opened";
  }
  const std::uint32_t mode = palettes().Mode();
  for (int key : {Qt::Key_X, Qt::Key_C, Qt::Key_D, Qt::Key_4}) Key(key);
  EXPECT_EQ(palettes().Mode(), mode) << "no command ran";
  EXPECT_EQ(palettes().CurrentSymbol(), static_cast<int>(kText));
  EXPECT_FALSE(doc->IsModified());
  // In Insert mode the click opens a new text, which takes the letters.
  ASSERT_TRUE(frame->OnUserCommand(kCmdInsertMode));
  Click(empty);
  ASSERT_TRUE(view->IsEditingText());
  KeyAsSent(Qt::Key_X, Qt::NoModifier, 0, "x");
  EXPECT_TRUE(view->IsEditingText());
  Key(Qt::Key_Escape);
  EXPECT_TRUE(doc->IsModified());
}

// A score whose every edit was undone is the score last saved: not
// modified, so closing it asks nothing; a redo modifies it again. Undone
// below the saved version and edited there, it cannot come back by redo.
TEST_F(ScoreWindowTest, UndoingEveryEditLeavesTheScoreAsSaved) {
  Key(Qt::Key_O);
  BandOverFirstStaff();
  ASSERT_GT(SelectedStems(), 0);
  const auto flip = [&] {
    BandOverFirstStaff();
    Key(Qt::Key_S);
  };
  flip();
  flip();
  ASSERT_TRUE(doc->IsModified());
  Key(Qt::Key_Z, Qt::ControlModifier);
  EXPECT_TRUE(doc->IsModified()) << "one edit is left";
  Key(Qt::Key_Z, Qt::ControlModifier);
  EXPECT_FALSE(doc->IsModified()) << "every edit undone";
  Key(Qt::Key_Y, Qt::ControlModifier);
  EXPECT_TRUE(doc->IsModified()) << "redone";
  // Saved with one edit in: undone below it and edited there, the saved
  // version is out of reach.
  const std::filesystem::path saved = qv::test::MakeTempDir("saved") / "s.enf";
  ASSERT_TRUE(doc->OnSaveDocument(saved.string().c_str()));
  ASSERT_FALSE(doc->IsModified());
  Key(Qt::Key_Z, Qt::ControlModifier);
  EXPECT_TRUE(doc->IsModified());
  flip();
  Key(Qt::Key_Z, Qt::ControlModifier);
  EXPECT_TRUE(doc->IsModified()) << "the version saved is not this one";
  Key(Qt::Key_Y, Qt::ControlModifier);
  EXPECT_TRUE(doc->IsModified());
}

// The score window's File menu offers the recognition commands, enabled.
TEST_F(ScoreWindowTest, TheFileMenuOffersRecognition) {
  std::set<UINT> items;
  std::function<void(const std::vector<MenuItem>&)> walk = [&](const std::vector<MenuItem>& menu) {
    for (const MenuItem& item : menu) {
      walk(item.popup);
      items.insert(item.id);
    }
  };
  ASSERT_NE(FindMenu(kScoreTemplateId), nullptr);
  walk(*FindMenu(kScoreTemplateId));
  for (const UINT id : {32863u, 32864u}) {
    EXPECT_TRUE(items.count(id)) << id;
    EXPECT_TRUE(Shown(id).enabled()) << id;
  }
}

TEST_F(ScoreWindowTest, EveryCommandTheWindowSendsReachesAnEnabledHandler) {
  std::map<UINT, Source> commands;
  std::function<void(const std::vector<MenuItem>&)> walk = [&](const std::vector<MenuItem>& menu) {
    for (const MenuItem& item : menu) {
      walk(item.popup);
      if (item.id != 0) commands[item.id].from.insert("menu " + item.text);
    }
  };
  ASSERT_NE(FindMenu(kScoreTemplateId), nullptr);
  walk(*FindMenu(kScoreTemplateId));
  for (const ACCEL& a : app->Accelerators()) commands[a.cmd].from.insert("accelerator");
  for (unsigned vk = 0; vk < 0x100; ++vk)
    for (const bool shift : {false, true})
      for (const bool ctrl : {false, true}) {
        if (const UINT id = ScoreKeyCommand(vk, shift, ctrl)) commands[id].from.insert("key");
        if (const UINT id = ScoreNavigationCommand(vk, shift, ctrl)) commands[id].from.insert("key");
      }
  ASSERT_EQ(frame->CurrentKind(), CMainFrame::kScore);
  for (const UINT barId : {128u, 16395u, 134u, 131u}) {
    auto* bar = dynamic_cast<CToolBar*>(frame->GetControlBarById(barId));
    ASSERT_NE(bar, nullptr) << barId;
    for (int i = 0; i < bar->GetCount(); ++i)
      if (const UINT id = bar->GetItemID(i); id != ID_SEPARATOR && !(bar->GetButtonStyle(i) & TBBS_HIDDEN))
        commands[id].from.insert("tool bar " + std::to_string(barId));
  }
  // Left out on purpose, each with its reason.
  const std::map<UINT, std::string> leftOut = {{kCmdRemovePart, "the score's only part is never removed"},
                                               {kCmdRemoveSystem, "the score's only system is never removed"},
                                               {kCmdStop, "enabled while the score plays"},
                                               {kCmdResetTempo, "the score has no tempo curve to reset"},
                                               {kCmdNormalizeTempo20, "the score has no tempo curve to normalize"},
                                               {kCmdNormalizeTempo20 + 1, "the score has no tempo curve to normalize"},
                                               {kCmdNormalizeTempo20 + 2, "the score has no tempo curve to normalize"},
                                               {kCmdNormalizeTempo80, "the score has no tempo curve to normalize"},
                                               {32890, "MIDI to Notation acts on the song in front"},
                                               {kCmdPreviousPage, "the score has one page"},
                                               {kCmdNextPage, "the score has one page"},
                                               {57617, "the recent-file list holds no second file"},
                                               {57618, "the recent-file list holds no third file"},
                                               {57619, "the recent-file list holds no fourth file"}};

  std::set<UINT> handled, enabled;
  const auto look = [&] {
    for (const auto& [id, source] : commands) {
      int probe = 0;
      if (frame->OnCmdMsg(id, CN_COMMAND, &probe)) handled.insert(id);
      if (Shown(id).enabled()) enabled.insert(id);
    }
  };
  look();
  // Chords selected, score music on the clipboard.
  Key(Qt::Key_O);
  BandOverFirstStaff();
  Key(Qt::Key_C, Qt::ControlModifier);
  BandOverFirstStaff();
  ASSERT_GT(SelectedStems(), 0);
  look();
  // An edit to undo, then an undo to redo.
  Key(Qt::Key_S);
  ASSERT_TRUE(doc->CanUndo());
  look();
  Key(Qt::Key_Z, Qt::ControlModifier);
  look();
  // Voices coloured, the tempo controllers shown over the staves, lower,
  // then in the background.
  for (const UINT id : {kCmdColourByVoice, kCmdTempoControllers, kCmdControllersFilled, kCmdControllersLower,
                        kCmdControllersBackground}) {
    ASSERT_TRUE(frame->OnUserCommand(id)) << id;
    Pump();
    look();
  }
  // The page names its scanned image.
  ASSERT_TRUE(SeekPage(doc->Store(), kCursor, view->CurrentPage()));
  ASSERT_TRUE(StorePageImage(*doc, kCursor, QV_SCAN_FIXTURE, 1));
  look();
  for (const auto& [id, source] : commands) {
    if (leftOut.contains(id)) continue;
    std::string where;
    for (const std::string& s : source.from) where += " [" + s + "]";
    EXPECT_TRUE(handled.contains(id)) << id << where << ": no handler";
    EXPECT_TRUE(!handled.contains(id) || enabled.contains(id)) << id << where << ": never enabled";
  }
  for (const auto& [id, why] : leftOut) EXPECT_TRUE(commands.contains(id)) << id << " is sent no more: " << why;
}

}  // namespace

namespace {

// The palettes stand over score windows only: another kind of window in
// front hides them and the score brings them back as they were. What they
// showed is no part of another kind's bars, so a page opened alone in the
// next session comes without them.
TEST_F(ScoreWindowTest, ThePalettesStandOnlyOverScoreWindows) {
  const auto shown = [this] {
    std::vector<int> out;
    for (int i = 0; i < notation::palette::kPaletteCount; ++i)
      if (frame->Palettes().IsPaletteVisible(i)) out.push_back(i);
    return out;
  };
  const std::vector<int> withScore = shown();
  ASSERT_FALSE(withScore.empty());
  CMDIChildWnd* scoreWindow = frame->MDIGetActive();
  ASSERT_NE(app->OpenDocumentFile(QV_SCAN_FIXTURE), nullptr);
  Pump();
  EXPECT_EQ(shown(), std::vector<int>{}) << "over the page";
  frame->MDIActivate(scoreWindow);
  Pump();
  EXPECT_EQ(shown(), withScore) << "back over the score";

  frame->SendMessage(WM_CLOSE);
  ASSERT_EQ(app->m_pMainWnd, nullptr);
  doc = nullptr;
  app->ExitInstance();
  app = std::make_unique<CMainApp>(std::vector<std::string>{}, std::make_unique<QuietServices>());
  ASSERT_TRUE(app->InitInstance());
  frame = app->MainFrame();
  ASSERT_NE(app->OpenDocumentFile(QV_SCAN_FIXTURE), nullptr);
  Pump();
  EXPECT_EQ(shown(), std::vector<int>{}) << "a page alone";
}

// Show All with a score open, as the user first does: no palette hides
// another.
TEST_F(ScoreWindowTest, ShowAllLeavesNoPaletteUnderAnother) {
  frame->GetWidget()->show();
  Pump();
  ASSERT_TRUE(frame->OnUserCommand(32897));
  Pump();
  CPaletteWindows& palettes = frame->Palettes();
  const auto rectOf = [&](int i) { return palettes.Palette(i).m_floatDock->frameGeometry(); };
  for (int i = 0; i < CPaletteWindows::kShownByCommands; ++i) {
    ASSERT_TRUE(palettes.IsPaletteVisible(i)) << i;
    for (int j = i + 1; j < CPaletteWindows::kShownByCommands; ++j)
      EXPECT_FALSE(rectOf(i).intersects(rectOf(j))) << i << " meets " << j;
  }
}

// A page opened over a score shows its own size in the status bar, whatever
// the score's window does behind it.
TEST_F(ScoreWindowTest, APageOpenedOverAScoreShowsItsOwnSize) {
  frame->GetWidget()->show();
  Pump();
  auto* image = dynamic_cast<qv::CImageDoc*>(app->OpenDocumentFile(QV_SCAN_FIXTURE));
  ASSERT_NE(image, nullptr);
  Pump();
  const qv::RasterImage* page = image->Pages().CurrentPage();
  ASSERT_NE(page, nullptr);
  CStatusBar* status = frame->GetMessageBar();
  ASSERT_NE(status, nullptr);
  EXPECT_EQ(status->GetPaneText(3), std::to_string(page->width()) + "\u00d7" + std::to_string(page->height()));
}

// A score window brought to the front, by Ctrl+F6 or from the Window menu,
// shows its own page, page size and zoom in the status bar.
TEST_F(ScoreWindowTest, AScoreWindowBroughtToTheFrontShowsItsPageSizeAndZoom) {
  QWidget* main = frame->GetWidget();
  main->show();
  main->activateWindow();
  ASSERT_TRUE(qv::test::WaitUntil([main] { return main->isActiveWindow(); }));
  CStatusBar* status = frame->GetMessageBar();
  ASSERT_NE(status, nullptr);
  const auto panes = [status] {
    return std::vector<std::string>{status->GetPaneText(kPageStatusPane), status->GetPaneText(kSizeStatusPane),
                                    status->GetPaneText(kZoomStatusPane)};
  };
  const std::vector<std::string> first = panes();
  CMDIChildWnd* firstWindow = frame->MDIGetActive();
  ASSERT_NE(app->OpenDocumentFile(QV_PIANO_PAGE), nullptr);
  Pump();
  CMDIChildWnd* secondWindow = frame->MDIGetActive();
  ASSERT_NE(secondWindow, firstWindow);
  // The second at another zoom, as View > Zoom sets it.
  constexpr UINT kZoom50 = kCmdZoomFirst + 8;
  QAction* zoom = frame->FindMenuAction(kZoom50);
  ASSERT_NE(zoom, nullptr);
  zoom->trigger();
  Pump();
  const std::vector<std::string> second = panes();
  ASSERT_NE(first, second);
  for (const std::string& text : first) ASSERT_FALSE(text.empty());
  for (const std::string& text : second) ASSERT_FALSE(text.empty());

  const auto ctrlF6 = [main] {
    for (const QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease}) {
      QKeyEvent e(type, Qt::Key_F6, Qt::ControlModifier);
      QCoreApplication::sendEvent(main->windowHandle(), &e);
    }
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Control, Qt::NoModifier);
    QCoreApplication::sendEvent(main->windowHandle(), &release);
    Pump();
  };
  ctrlF6();
  ASSERT_EQ(frame->MDIGetActive(), firstWindow);
  EXPECT_EQ(panes(), first) << "Ctrl+F6";
  ctrlF6();
  ASSERT_EQ(frame->MDIGetActive(), secondWindow);
  EXPECT_EQ(panes(), second) << "Ctrl+F6 again";

  QMenu* windows = nullptr;
  for (QAction* a : static_cast<QMainWindow*>(main)->menuBar()->actions())
    if (a->text() == "&Window") windows = a->menu();
  ASSERT_NE(windows, nullptr);
  windows->popup(main->mapToGlobal(QPoint(10, 10)));
  QAction* listedFirst = nullptr;
  for (QAction* a : windows->actions())
    if (a->text().startsWith("&1 ")) listedFirst = a;
  windows->close();
  ASSERT_NE(listedFirst, nullptr);
  listedFirst->trigger();
  Pump();
  ASSERT_EQ(frame->MDIGetActive(), firstWindow);
  EXPECT_EQ(panes(), first) << "from the Window menu";
}

// The pixels of an image a musician would call ink.
int DarkPixels(const QImage& image) {
  int dark = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) dark += qGray(image.pixel(x, y)) < 96;
  return dark;
}

// Options > Step Drawing stops the page's drawing at each object, showing
// its dialog away from the page; the program idles while the dialog waits,
// and the window shows the page drawn so far. Cancel then lets the page be
// drawn whole, as it was before.
TEST_F(ScoreWindowTest, StepDrawingShowsThePageDrawnSoFarAndCancelDrawsItWhole) {
  view->SetZoomIndex(0);  // the whole page in sight
  Pump();
  QWidget* canvas = view->GetCanvas();
  canvas->repaint();
  const QImage whole = canvas->grab().toImage();
  const auto ink = DarkPixels;
  const int inkWhole = ink(whole);
  ASSERT_GT(inkWhole, 0);
  std::vector<int> seen;
  QRect placed, room;
  std::function<void(CStepDrawingDlg&)> atStop = [&](CStepDrawingDlg& d) {
    seen.push_back(ink(canvas->grab().toImage()));
    placed = d.GetWidget()->frameGeometry();
    room = d.GetWidget()->screen()->availableGeometry();
    // The program idles while the dialog waits: its tool bars ask the
    // commands whether they may run.
    app->OnIdle(0);
    if (seen.size() < 3) qv::test::WhenShown([&](CStepDrawingDlg& next) { atStop(next); });
    qv::test::Click(d, seen.size() < 3 ? IDOK : IDCANCEL);
  };
  qv::test::WhenShown([&](CStepDrawingDlg& d) { atStop(d); });
  QAction* step = frame->FindMenuAction(kCmdStepDrawing);
  ASSERT_NE(step, nullptr);
  step->trigger();
  for (int i = 0; i < 4; ++i) Pump();
  const QImage after = canvas->grab().toImage();
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_FALSE(StepDrawingOn());
  // Each stop shows some of the page, more at each, never the whole.
  EXPECT_GT(seen[0], 0);
  EXPECT_LE(seen[0], seen[1]);
  EXPECT_LE(seen[1], seen[2]);
  EXPECT_LT(seen[2], inkWhole);
  // The dialog stands at the screen's top right, not over the window's
  // middle, and on the screen.
  EXPECT_TRUE(room.contains(placed.center()));
  EXPECT_LT(room.right() - placed.right(), placed.width() / 2);
  EXPECT_LT(placed.top() - room.top(), placed.height() / 2);
  const QRect common = whole.rect() & after.rect();
  EXPECT_TRUE(after.copy(common) == whole.copy(common));
}

// Close in, where the page is too large for one bitmap, Step Drawing stops
// only for what is in sight, each stop showing it as drawn so far.
TEST_F(ScoreWindowTest, StepDrawingCloseInStopsForWhatIsInSight) {
  const gdi::Rect staff = OpenStaff(0);
  const auto stops = [&](int zoom, int* firstInk) {
    int count = 0;
    // OK at every stop, however many there are.
    QTimer ok;
    QObject::connect(&ok, &QTimer::timeout, [&] {
      CStepDrawingDlg* d = qv::test::RunningModal<CStepDrawingDlg>();
      if (d == nullptr || !d->GetWidget()->isVisible()) return;
      if (count++ == 0 && firstInk != nullptr) {
        *firstInk = DarkPixels(view->GetCanvas()->grab().toImage());
      }
      qv::test::Click(*d, IDOK);
    });
    ok.start(2);
    view->SetZoomIndex(zoom);
    const int percent = ZoomPercent(zoom);
    // The staff's first notes in sight, its start and its end not.
    view->ScrollToPosition({(staff.left + 190) * percent / 100, std::max(0, staff.top * percent / 100 - 100)});
    view->Invalidate(FALSE);
    for (int i = 0; i < 4; ++i) Pump();
    ok.stop();
    return count;
  };
  QAction* step = frame->FindMenuAction(kCmdStepDrawing);
  ASSERT_NE(step, nullptr);
  step->trigger();
  int ink = 0;
  const int close = stops(11, &ink);  // 400 %
  const int whole = stops(0, nullptr);
  step->trigger();
  Pump();
  EXPECT_FALSE(StepDrawingOn());
  EXPECT_GT(close, 0);
  EXPECT_LT(close, whole);
  EXPECT_GT(ink, 0) << "the first stop shows the staff drawn so far";
}

}  // namespace

namespace {

// Edit > Bracketing on a solo score groups its one staff as asked; the
// group is drawn, saved and read back. A new solo score has none by itself.
TEST_F(ScoreWindowTest, BracketingALoneStaffGroupsItAsAsked) {
  qv::test::WhenShown([](CNewScoreDlg& d) {
    d.SelectType(0);  // Solo / Part
    qv::test::Click(d, IDOK);
  });
  QAction* fileNew = frame->FindMenuAction(kCmdFileNew);
  ASSERT_NE(fileNew, nullptr);
  fileNew->trigger();
  Pump();
  auto* solo = dynamic_cast<CScoreView*>(frame->GetActiveFrame()->GetActiveView());
  ASSERT_NE(solo, nullptr);
  CScoreDocument* made = solo->GetScoreDocument();
  ASSERT_NE(made, doc);
  const auto word = [](CScoreDocument* d) {
    ScoreStore* s = d->Store();
    StoResetCursor(s, 3);
    EXPECT_TRUE(StoSeekSection(s, 3, 0));
    const std::uint8_t* layout = StoGetStaffLayout(s, 3);
    EXPECT_TRUE(layout != nullptr && StaffLayout::Count(layout) == 1);
    const int w = layout != nullptr ? Get16(StaffLayout::Entry(layout, 0), layout::kEntryWord) : -1;
    StoResetCursor(s, 3);
    return w & (group::kBracket * 7 | group::kBrace * 7);
  };
  const auto drawn = [](CScoreDocument* d, notation::DrawnKind kind) {
    std::vector<notation::DrawnBox> boxes;
    ScoreStore* s = d->Store();
    StoResetCursor(s, 0);
    EXPECT_TRUE(StoSeekSection(s, 0, 0) && StoSeekPage(s, 0, 0));
    d->Editor()->m_drawnBoxes = &boxes;
    gdi::RecordingDC dc(2550, 3300);
    d->Editor()->DrawPage(0, dc, ScaleFactor(1, 1));
    d->Editor()->m_drawnBoxes = nullptr;
    return std::count_if(boxes.begin(), boxes.end(), [&](const notation::DrawnBox& b) { return b.kind == kind; });
  };
  EXPECT_EQ(word(made), 0);
  EXPECT_EQ(drawn(made, notation::DrawnKind::kBrace), 0);
  struct Case {
    UINT command;
    int group;
    notation::DrawnKind mark;
  };
  for (const Case& c : {Case{kBracketBrace, group::kBracket * 7, notation::DrawnKind::kBracket},
                        Case{kBracketGrandStaff, group::kBrace * 7, notation::DrawnKind::kBrace}}) {
    SCOPED_TRACE(c.command);
    QAction* item = frame->FindMenuAction(c.command);
    ASSERT_NE(item, nullptr);
    item->trigger();
    Pump();
    EXPECT_EQ(word(made), c.group);
    EXPECT_TRUE(Shown(c.command).check());
    EXPECT_GT(drawn(made, c.mark), 0);
  }
  const std::filesystem::path saved = qv::test::MakeTempDir("bracketing") / "solo.enf";
  ASSERT_TRUE(made->OnSaveDocument(saved.string().c_str()));
  made->OnCloseDocument();
  Pump();
  auto* again = dynamic_cast<CScoreDocument*>(app->CMainApp::OpenDocumentFile(saved.string().c_str()));
  ASSERT_NE(again, nullptr);
  Pump();
  EXPECT_EQ(word(again), group::kBrace * 7);
  EXPECT_EQ(again->BracketingChoice(), kBracketGrandStaff);
  EXPECT_GT(drawn(again, notation::DrawnKind::kBrace), 0);
}

}  // namespace
