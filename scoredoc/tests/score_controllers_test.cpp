#include <gtest/gtest.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QImage>
#include <QWidget>

#include <array>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <vector>

#include "notation/metrics/playback_properties.h"
#include "platform/ui/control_bars.h"
#include "platform/ui/doc_template.h"
#include "platform/ui/frame_wnd.h"
#include "platform/ui/tests/ui_test_util.h"
#include "platform/ui/win_app.h"
#include "platform/ui/window_dc.h"
#include "score/objects/object_services.h"
#include "score/objects/score_access.h"
#include "score/performance/tempo_buffer.h"
#include "score/store/cursors.h"
#include "scoredoc/score_controllers.h"
#include "scoredoc/score_document.h"
#include "scoredoc/score_frame.h"
#include "scoredoc/score_play.h"
#include "scoredoc/score_view.h"
#include "scoredoc/view_dialogs.h"

namespace {

using namespace qv;
using namespace qv::scoredoc;
namespace fs = std::filesystem;

constexpr int kViewWidth = 900, kViewHeight = 700;

// A mouse message's point.
LPARAM Pointer(int x, int y) { return static_cast<LPARAM>(MAKELONG(static_cast<WORD>(x), static_cast<WORD>(y))); }

class ScoreControllersTest : public qv::test::MdiFixture<CWinApp, CMDIFrameWnd> {
 protected:
  void SetUp() override {
    MdiFixture::SetUp();
    qv::ui::SetMessageBoxHook([](const std::string&, const std::string&, UINT) { return IDOK; });
    // Score accesses get their tempo buffers as the program gives them.
    playback::PlayInstallTempoBuffers();
    app.AddDocTemplate(MakeScoreTemplate());
    view.fill(0);
    std::copy(ViewSettingsBlock().begin(), ViewSettingsBlock().end(), view.begin());
    SetViewSettingsBlock(view);
    dir = fs::temp_directory_path() / ("score_controllers_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    score = dir / "Piece.enf";
    fs::copy_file(std::string(QV_TEST_DATA_DIR) + "/entered_piece.enf", score, fs::copy_options::overwrite_existing);
    doc = dynamic_cast<CScoreDocument*>(app.OpenDocumentFile(score.string()));
    ASSERT_NE(doc, nullptr);
    first = dynamic_cast<CScoreView*>(doc->Views().front());
    ASSERT_NE(first, nullptr);
    first->GetParentFrame()->GetWidget()->resize(kViewWidth, kViewHeight);
    set = CGrCtController::Of(doc);
    ASSERT_NE(set, nullptr);
  }
  void TearDown() override {
    if (doc != nullptr) doc->SetModifiedFlag(FALSE);
    MdiFixture::TearDown();
    ObjSetScoreTempoBufferFactory(nullptr);
    SetViewSettingsBlock({});
    qv::ui::SetMessageBoxHook(nullptr);
    fs::remove_all(dir);
  }
  // Paints the view as the screen would.
  static void Paint(CScoreView* v) {
    QCoreApplication::processEvents();
    v->Invalidate(FALSE);
    v->GetCanvas()->repaint();
    QCoreApplication::processEvents();
  }
  void Command(UINT id) { ASSERT_TRUE(first->OnCmdMsg(id, 0, nullptr)); }
  // The staves (or with `firstOnly` the systems) of the score's first page.
  int PlacesOnFirstPage(bool firstOnly) {
    ScoreStore* s = doc->Store();
    doc->Editor()->Activate();
    StoResetCursor(s, 3);
    int count = 0;
    if (!StoSeekSection(s, 3, 0) || !StoSeekPage(s, 3, 0)) return 0;
    for (int system = 0; StoSeekSystem(s, 3, system); ++system) count += firstOnly ? 1 : StoGetStaffCount(s, 3);
    return count;
  }
  std::vector<std::uint32_t> Keys() {
    std::vector<std::uint32_t> keys;
    for (std::uint32_t k : AllKeys())
      if (set->WindowAt(k)) keys.push_back(k);
    return keys;
  }
  std::vector<std::uint32_t> AllKeys() const {
    std::vector<std::uint32_t> keys;
    for (int slot = 0; slot < 2; ++slot)
      for (int system = 0; system < 4; ++system)
        for (int staff = 0; staff < 4; ++staff) keys.push_back(ControllerKey(slot, 0, 0, system, staff));
    return keys;
  }
  std::array<std::uint8_t, 176> view{};
  fs::path dir, score;
  CScoreDocument* doc = nullptr;
  CScoreView* first = nullptr;
  CGrCtController* set = nullptr;
};

// The display byte chooses what the views show: a live window over every
// visible staff for the velocities, one over each system for the tempo,
// nothing when invisible; the commands set the byte the settings keep.
TEST_F(ScoreControllersTest, TheDisplayByteMakesAWindowPerStaffOrSystem) {
  const int staves = PlacesOnFirstPage(false), systems = PlacesOnFirstPage(true);
  ASSERT_GE(staves, 2);
  ASSERT_LT(systems, staves);
  Paint(first);
  EXPECT_EQ(set->WindowCount(), 0u);

  struct Case {
    UINT command;
    int byte;
    std::size_t windows;
  } cases[] = {
      {kCmdControllersFilled, kControllerKindVelocity | kControllerModeFilled, static_cast<std::size_t>(staves)},
      {kCmdTempoControllers, kControllerKindTempo | kControllerModeFilled, static_cast<std::size_t>(systems)},
      {kCmdTempoControllers, kControllerKindTempo | kControllerModeInvisible, 0},
      {kCmdVelocityControllers, kControllerKindVelocity | kControllerModeLine, static_cast<std::size_t>(staves)},
      {kCmdControllersBackground, kControllerKindVelocity | kControllerModeBackground, 0},
      {kCmdControllersInvisible, kControllerKindVelocity | kControllerModeInvisible, 0},
  };
  for (const Case& c : cases) {
    Command(c.command);
    EXPECT_EQ(ControllerDisplayByte(), c.byte) << c.command;
    EXPECT_EQ(view[kControllerByteOffset], c.byte);
    Paint(first);
    EXPECT_EQ(set->WindowCount(), c.windows) << c.command;
    for (std::uint32_t key : Keys()) {
      CGrCtScoreWindow* w = set->WindowAt(key);
      EXPECT_TRUE(w->IsWindowVisible()) << key;
      EXPECT_EQ(w->Kind(), c.byte & kControllerKindMask);
      if (w->Kind() == kControllerKindTempo) {
        EXPECT_EQ(w->Place().staff, 0);
      }
      EXPECT_EQ(w->lineView, (c.byte & kControllerModeMask) == kControllerModeLine);
    }
  }
  // Background: pictures drawn into the page, one a staff, kept until the
  // staff changes.
  Command(kCmdControllersBackground);
  Paint(first);
  EXPECT_EQ(set->WindowCount(), 0u);
  EXPECT_EQ(set->PictureCount(), static_cast<std::size_t>(staves));
  set->RefreshStaff(ControllerKey(0, 0, 0, 0, 0));
  EXPECT_EQ(set->PictureCount(), static_cast<std::size_t>(staves - 1));
  // Taller bands: each staff's window grows.
  Command(kCmdControllersFilled);
  Paint(first);
  CGrCtScoreWindow* before = set->WindowAt(ControllerKey(0, 0, 0, 0, 0));
  ASSERT_NE(before, nullptr);
  const int low = before->GetWidget()->height();
  Command(kCmdControllersTaller);
  Paint(first);
  CGrCtScoreWindow* after = set->WindowAt(ControllerKey(0, 0, 0, 0, 0));
  ASSERT_NE(after, nullptr);
  EXPECT_GT(after->GetWidget()->height(), low);
  EXPECT_EQ(ControllerHeight(), 1);
  Command(kCmdControllersLower);
  EXPECT_EQ(ControllerHeight(), 0);
  Command(kCmdControllersLower);  // no lower than 0
  EXPECT_EQ(ControllerHeight(), 0);
}

// Scrolling moves the windows it keeps; zooming makes them again at the
// staves' new sizes.
TEST_F(ScoreControllersTest, ScrollingKeepsTheWindowsZoomingMakesThemAgain) {
  Command(kCmdControllersFilled);
  Paint(first);
  const std::uint32_t key = ControllerKey(0, 0, 0, 0, 0);
  CGrCtScoreWindow* w = set->WindowAt(key);
  ASSERT_NE(w, nullptr);
  const QRect placed = w->GetWidget()->geometry();
  first->ScrollToPosition({0, 20});
  Paint(first);
  ASSERT_EQ(set->WindowAt(key), w);
  EXPECT_EQ(w->GetWidget()->geometry(), placed.translated(0, -20));
  first->SetZoomIndex(first->ZoomIndex() + 1);
  // The zoom keeps the window's centre, below the page's one system.
  first->ScrollToPosition({0, 0});
  Paint(first);
  // The staves in sight after the zoom.
  int shown = 0;
  for (std::uint32_t k : Keys()) {
    CGrCtScoreWindow* zoomed = set->WindowAt(k);
    if (!zoomed->IsWindowVisible()) continue;
    ++shown;
    EXPECT_NE(zoomed, w);
    EXPECT_GT(zoomed->GetWidget()->width(), placed.width());
  }
  EXPECT_GT(shown, 0);
}

// A stroke over a velocity window sets the chords of its staff as one
// undoable edit; the window of the same staff in a second view of the
// score shows the new values too.
TEST_F(ScoreControllersTest, AVelocityStrokeIsOneUndoStepAndReachesTheLinkedWindow) {
  Command(kCmdControllersFilled);
  Paint(first);
  CDocTemplate* t = doc->GetDocTemplate();
  CFrameWnd* frame = t->CreateNewFrame(doc, nullptr);
  ASSERT_NE(frame, nullptr);
  t->InitialUpdateFrame(frame, doc);
  auto* second = dynamic_cast<CScoreView*>(frame->GetActiveView());
  ASSERT_NE(second, nullptr);
  frame->GetWidget()->resize(kViewWidth / 2, kViewHeight);
  EXPECT_EQ(second->ControllerSlot(), 1);
  second->SetZoomIndex(first->ZoomIndex() - 1);
  Paint(first);
  Paint(second);
  CGrCtScoreWindow* mine = set->WindowAt(ControllerKey(0, 0, 0, 0, 0));
  CGrCtScoreWindow* theirs = set->WindowAt(ControllerKey(1, 0, 0, 0, 0));
  ASSERT_TRUE(mine && theirs);
  EXPECT_NE(mine->GetWidget()->width(), theirs->GetWidget()->width());
  auto values = [](CGrCtScoreWindow* w) {
    std::vector<int> out;
    for (const midi::GrCtPoint& p : w->Curve().points.Points()) out.push_back(p.value);
    return out;
  };
  const std::vector<int> before = values(mine);
  ASSERT_GE(before.size(), 2u);
  EXPECT_EQ(values(theirs), before);

  // Across the whole plot at the height of 100.
  midviews::CGrCtWindow& curve = mine->Curve();
  const gdi::Rect plot = curve.Plot();
  int px = 0, py = 0;
  curve.DataToPixel(0, 100, px, py);
  double x = 0;
  int value = 0;
  curve.PixelToData(plot.left, py, x, value);
  ASSERT_NE(before.front(), value);
  mine->SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, Pointer(plot.left, py));
  mine->SendMessage(WM_MOUSEMOVE, MK_LBUTTON, Pointer(plot.right - 1, py));
  mine->SendMessage(WM_LBUTTONUP, 0, Pointer(plot.right - 1, py));
  EXPECT_TRUE(doc->IsModified());
  for (int v : values(mine)) EXPECT_EQ(v, value);
  EXPECT_EQ(values(theirs), values(mine));
  EXPECT_FALSE(theirs->Curve().IsModified());
  for (const playback::PerformedNote& n : doc->Playback().Performance().notes)
    if (n.place.section == 0 && n.place.page == 0 && n.place.system == 0 && n.place.staff == 0) {
      EXPECT_EQ(n.velocity, value);
    }

  // One undo gives every velocity back; the views show them again.
  ASSERT_TRUE(doc->Undo());
  Paint(first);
  Paint(second);
  CGrCtScoreWindow* again = set->WindowAt(ControllerKey(0, 0, 0, 0, 0));
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(values(again), before);
  frame->DestroyWindow();
}

// A stroke over a tempo window makes the score's tempo items, one undo
// step; the window of the system shows the drawn point afterwards.
// The pointer over a velocity window shows its place and value in the main
// window's status bar, as the MIDI controller pane does.
TEST_F(ScoreControllersTest, ThePointerOverAWindowShowsInTheStatusBar) {
  auto* mainFrame = dynamic_cast<CFrameWnd*>(AfxGetMainWnd());
  ASSERT_NE(mainFrame, nullptr);
  CStatusBar status;
  ASSERT_TRUE(status.Create(mainFrame));
  const UINT panes[] = {ID_SEPARATOR, 1, 2, 3, 4};
  status.SetIndicators(panes, 5);
  Command(kCmdControllersFilled);
  Paint(first);
  CGrCtScoreWindow* w = set->WindowAt(ControllerKey(0, 0, 0, 0, 0));
  ASSERT_NE(w, nullptr);
  midviews::CGrCtWindow& curve = w->Curve();
  const gdi::Rect plot = curve.Plot();
  int px = 0, py = 0;
  curve.DataToPixel(0, 100, px, py);
  const int x = (plot.left + plot.right) / 2;
  double atX = 0;
  int value = 0;
  ASSERT_TRUE(curve.PixelToData(x, py, atX, value));
  w->SendMessage(WM_MOUSEMOVE, 0, Pointer(x, py));
  EXPECT_EQ(status.GetPaneText(kPointerStatusPane), std::to_string(std::lround(atX)) + "," + std::to_string(value));
  Command(kCmdControllersInvisible);
  status.DestroyWindow();
}

TEST_F(ScoreControllersTest, ATempoStrokeWritesTheTempoItemsAsOneUndoStep) {
  Command(kCmdTempoControllers);
  EXPECT_EQ(ControllerDisplayByte(), kControllerKindTempo | kControllerModeLine);
  Command(kCmdControllersFilled);
  Paint(first);
  CGrCtScoreWindow* w = set->WindowAt(ControllerKey(0, 0, 0, 0, 0));
  ASSERT_NE(w, nullptr);
  ASSERT_FALSE(w->TempoMap().Empty());
  const std::vector<std::uint8_t> before(StoGetTempoCurve(doc->Store()).begin(), StoGetTempoCurve(doc->Store()).end());
  midviews::CGrCtWindow& curve = w->Curve();
  const gdi::Rect plot = curve.Plot();
  int px = 0, py = 0;
  curve.DataToPixel(0, 80, px, py);
  const int from = plot.left + plot.Width() / 2;
  w->SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, Pointer(from, py));
  w->SendMessage(WM_LBUTTONUP, 0, Pointer(plot.right - 1, py));
  const auto drawn = StoGetTempoCurve(doc->Store());
  EXPECT_EQ(drawn.size(), midi::kGrCtTempoItemBytes);
  EXPECT_TRUE(doc->IsModified());
  Paint(first);
  CGrCtScoreWindow* shown = set->WindowAt(ControllerKey(0, 0, 0, 0, 0));
  ASSERT_NE(shown, nullptr);
  int users = 0;
  for (const midi::GrCtPoint& p : shown->Curve().points.Points()) users += (p.flags & midi::kGrCtDerivedMask) == 0;
  EXPECT_EQ(users, 1);
  // Show Tempo Items lists the items the score holds now: the drawn one,
  // and after undo no longer.
  const auto shownUsers = [&] {
    qv::test::MessageBoxRecorder boxes(IDOK);
    Command(kCmdDumpTempoBuffer);
    int drawnItems = 0;
    if (boxes.Texts().size() != 1) return -1;
    const std::string& text = boxes.Texts()[0];
    for (std::size_t at = text.find("bFlags="); at != std::string::npos; at = text.find("bFlags=", at + 1))
      drawnItems += (std::stoi(text.substr(at + 7)) & midi::kGrCtDerivedMask) == 0;
    return drawnItems;
  };
  EXPECT_EQ(shownUsers(), 1);
  ASSERT_TRUE(doc->Undo());
  const auto undone = StoGetTempoCurve(doc->Store());
  EXPECT_EQ(std::vector<std::uint8_t>(undone.begin(), undone.end()), before);
  EXPECT_EQ(shownUsers(), static_cast<int>(before.size() / midi::kGrCtTempoItemBytes));
}

// A system with no tempo point of its own goes on at the tempo carried in
// from the systems before it, not at the foot of its band.
TEST_F(ScoreControllersTest, ASystemWithoutAPointShowsTheTempoCarriedIn) {
  const fs::path longer = dir / "Long.enf";
  fs::copy_file(std::string(QV_TEST_DATA_DIR) + "/three_pages.enf", longer);
  auto* other = dynamic_cast<CScoreDocument*>(app.OpenDocumentFile(longer.string()));
  ASSERT_NE(other, nullptr);
  auto* shown = dynamic_cast<CScoreView*>(other->Views().front());
  ASSERT_NE(shown, nullptr);
  shown->GetParentFrame()->GetWidget()->resize(kViewWidth, kViewHeight);
  ASSERT_TRUE(shown->OnCmdMsg(kCmdTempoControllers, 0, nullptr));
  ASSERT_TRUE(shown->OnCmdMsg(kCmdControllersFilled, 0, nullptr));
  Paint(shown);
  CGrCtController* windows = CGrCtController::Of(other);
  ASSERT_NE(windows, nullptr);
  CGrCtScoreWindow* w = windows->WindowAt(ControllerKey(0, 0, 0, 0, 0));
  ASSERT_NE(w, nullptr);
  midviews::CGrCtWindow& curve = w->Curve();
  const gdi::Rect plot = curve.Plot();
  int px = 0, py = 0;
  curve.DataToPixel(0, 80, px, py);
  w->SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, Pointer(plot.left + plot.Width() / 2, py));
  w->SendMessage(WM_LBUTTONUP, 0, Pointer(plot.right - 1, py));
  Paint(shown);
  const midi::CGrCtPointArray& drawn = windows->WindowAt(ControllerKey(0, 0, 0, 0, 0))->Curve().points;
  ASSERT_GT(drawn.Count(), 0u);
  const int tempo = drawn.GetPoint(static_cast<int>(drawn.Count()) - 1).value;
  CGrCtScoreWindow* next = windows->WindowAt(ControllerKey(0, 0, 0, 1, 0));
  ASSERT_NE(next, nullptr);
  EXPECT_EQ(next->Curve().points.Count(), 0u);
  EXPECT_EQ(next->Curve().points.ValueAt(0, next->Curve().defaultValue), tempo);
  other->SetModifiedFlag(FALSE);
}

// The shell's check message box, answered as scripted.
struct NoticeShell : IObjectServices {
  std::uint32_t word = 0;
  int tick = 0;
  struct Asked {
    int caption, message, checkText, style;
  };
  std::vector<Asked> asked;
  int CollectBracketGroups(CScoreAccess&, int) override { return 1; }
  int ControllerModeByte() override { return ControllerDisplayByte(); }
  std::uint32_t ApplicationSettingsWord() override { return word; }
  void SetApplicationSettingsWord(std::uint32_t w) override { word = w; }
  int CheckMessageBox(int caption, int message, int checkText, int style, int& checked) override {
    asked.push_back({caption, message, checkText, style});
    checked = tick;
    return IDOK;
  }
};

// A tempo point clicked between a barline and the chord that shares its
// time lands on the first of them: the user is told so once per click while
// the notice bit is on, and a ticked box turns the bit off. A point that
// stays where it was clicked, or a cleared bit, shows nothing.
TEST_F(ScoreControllersTest, ATempoPointMovedToABarlineIsNoticedWhileTheBitIsOn) {
  constexpr std::uint32_t kNotice = 0x8000, kOtherBits = 0x4001;
  NoticeShell shell;
  ObjSetServices(&shell);
  struct Uninstall {
    ~Uninstall() { ObjSetServices(nullptr); }
  } uninstall;
  Command(kCmdTempoControllers);
  Command(kCmdControllersFilled);
  Paint(first);
  const std::uint32_t key = ControllerKey(0, 0, 0, 0, 0);
  CGrCtScoreWindow* w = set->WindowAt(key);
  ASSERT_NE(w, nullptr);
  ASSERT_FALSE(w->TempoMap().Empty());
  // The middles of two gaps between neighbouring anchors, well beyond the
  // marker radius of both ends: one where the time stands still, one where
  // it moves on.
  const auto& anchors = w->TempoMap().anchors;
  const int radius = w->Curve().MarkerRadius(), py = (w->Curve().Plot().top + w->Curve().Plot().bottom) / 2;
  int sameTime = -1, timeMoves = -1;
  for (std::size_t i = 0; i + 1 < anchors.size(); ++i) {
    int left = 0, right = 0, y = 0;
    w->Curve().DataToPixel(anchors[i].x, 100, left, y);
    w->Curve().DataToPixel(anchors[i + 1].x, 100, right, y);
    if (right - left <= 4 * radius + 2) continue;
    int& middle = anchors[i + 1].time == anchors[i].time ? sameTime : timeMoves;
    if (middle < 0) middle = (left + right) / 2;
  }
  ASSERT_GE(sameTime, 0) << "no barline and chord of one time far enough apart";
  ASSERT_GE(timeMoves, 0);

  struct Case {
    const char* what;
    std::uint32_t word;
    int tick;
    bool stays;
    std::size_t asked;
    std::uint32_t wordAfter;
  } cases[] = {
      {"moved, box left clear", kNotice | kOtherBits, 0, false, 1, kNotice | kOtherBits},
      {"moved, box ticked", kNotice | kOtherBits, 1, false, 1, kOtherBits},
      {"moved, notice off", kOtherBits, 0, false, 0, kOtherBits},
      {"the point stays", kNotice, 0, true, 0, kNotice},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    shell.word = c.word;
    shell.tick = c.tick;
    shell.asked.clear();
    w = set->WindowAt(key);
    ASSERT_NE(w, nullptr);
    const int px = c.stays ? timeMoves : sameTime;
    w->SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, Pointer(px, py));
    w->SendMessage(WM_LBUTTONUP, 0, Pointer(px, py));
    ASSERT_EQ(StoGetTempoCurve(doc->Store()).size(), midi::kGrCtTempoItemBytes);
    ASSERT_EQ(shell.asked.size(), c.asked);
    EXPECT_EQ(shell.word, c.wordAfter);
    if (c.asked > 0) {
      const NoticeShell::Asked& a = shell.asked.front();
      EXPECT_EQ(a.caption, 57344);
      EXPECT_EQ(a.message, 123);
      EXPECT_EQ(a.checkText, 124);
      EXPECT_EQ(a.style, MB_ICONINFORMATION);
    }
    ASSERT_TRUE(doc->Undo());
    Paint(first);
  }
}

// Printed pages carry the controllers as the view shows them: the curve's
// blue over the notation, nothing of it when they are invisible.
TEST_F(ScoreControllersTest, PrintedPagesCarryTheControllers) {
  const auto bluePixels = [&](UINT command) {
    Command(command);
    const fs::path pdf = dir / "printed.pdf";
    CPrintInfo info;
    info.m_bDirect = TRUE;
    info.m_outputFile = pdf.string();
    EXPECT_TRUE(qv::ui::PrintView(*first, info));
    const fs::path stem = dir / "printed";
    const std::string cmd = "pdftoppm -r 50 -f 1 -l 1 -singlefile -png '" + pdf.string() + "' '" + stem.string() + "'";
    if (std::system(cmd.c_str()) != 0) return -1;
    const QImage page = QImage(QString::fromStdString(stem.string() + ".png")).convertToFormat(QImage::Format_RGB32);
    int blue = 0;
    for (int y = 0; y < page.height(); ++y)
      for (int x = 0; x < page.width(); ++x) {
        const QRgb c = page.pixel(x, y);
        blue += qBlue(c) > 120 && qRed(c) < 80 && qGreen(c) < 80;
      }
    return blue;
  };
  EXPECT_EQ(bluePixels(kCmdControllersInvisible), 0);
  EXPECT_GT(bluePixels(kCmdControllersLine), 10);
}

}  // namespace
