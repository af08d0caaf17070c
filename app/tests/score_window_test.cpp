// The score window driven as the user drives it: keys and the mouse sent to
// the real main frame's score view, menus and tool bars through the frame's
// command routing.

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QCoreApplication>
#include <QDockWidget>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWidget>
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
#include "notation/edit/score_editor.h"
#include "notation/layout/formatted_text.h"
#include "notation/metrics/palette_set.h"
#include "notation/metrics/staff_access.h"
#include "platform/core/clipboard.h"
#include "platform/core/profile.h"
#include "platform/ui/doc_template.h"
#include "platform/ui/system.h"
#include "score/objects/score_clipboard.h"
#include "score/objects/voice_handles.h"
#include "score/store/cursors.h"
#include "score/store/record_fields.h"
#include "score/store/records.h"
#include "scoredoc/page_image_files.h"
#include "scoredoc/score_commands.h"
#include "scoredoc/score_controllers.h"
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

// Start-up without the splash, the scanner, MIDI input or a running copy.
class QuietServices : public StartupServices {
 public:
  void ShowSplash() override {}
  void CloseSplash() override {}
  bool ShiftCtrlHeld() override { return false; }
  bool LoadTimerLibrary(std::string*) override { return true; }
  void FreeTimerLibrary() override {}
  bool ProbeScanner() override { return false; }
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

  void Key(int key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    QWidget* w = view->GetCanvas();
    QKeyEvent press(QEvent::KeyPress, key, mods);
    QApplication::sendEvent(w, &press);
    QKeyEvent release(QEvent::KeyRelease, key, mods);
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
// Shift the rests, with Ctrl the accidentals.
TEST_F(ScoreWindowTest, DigitKeysChooseTheirSymbolsInThePalettes) {
  namespace pal = notation::palette;
  const struct {
    int key;
    Qt::KeyboardModifiers mods;
    int symbol;
  } cases[] = {{Qt::Key_5, Qt::NoModifier, pal::kNoteQuarter + 2},
               {Qt::Key_3, Qt::KeypadModifier, pal::kNoteQuarter},
               {Qt::Key_4, Qt::ShiftModifier, 16426},
               {Qt::Key_3, Qt::ControlModifier, 16416}};
  for (const auto& c : cases) {
    palettes().ResetStates(false);
    Key(c.key, c.mods);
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

}  // namespace
