// uidemo OUTPUT_FOLDER: writes frame.png, palette.png, checkbox.png,
// progress.png, view.png, view-scrolled.png, view-band.png,
// view-band-erased.png (and screen.png on a real display) into the folder.

#include <QApplication>
#include <QDockWidget>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPainter>
#include <QScreen>
#include <QTimer>
#include <cstdio>
#include <filesystem>

#include "platform/core/file.h"
#include "platform/dialogs/check_message_box.h"
#include "platform/dialogs/progress_dlg.h"
#include "platform/ui/control_bars.h"
#include "platform/ui/doc_template.h"
#include "platform/ui/frame_wnd.h"
#include "platform/ui/win_app.h"
#include "platform/ui/window_dc.h"
#include "platform/util/selection_tracker.h"

namespace {

// Draws a sample score window and saves pictures of it at set moments. DemoView paints the page,
// DemoFrame holds the bars, and main builds the window, opens two documents and then drives them
// step by step, with no event loop of its own. The folder below is shared by the saving steps, so
// main sets it before the first of them.
std::filesystem::path g_out;

// Renders the widget itself through Qt, so no real display is needed; a path is printed only once
// its picture has been written.
void Save(QWidget* w, const char* name) {
  const auto path = g_out / name;
  if (w->grab().save(QString::fromStdString(path.string()))) std::printf("%s\n", path.c_str());
}

class DemoDoc : public CDocument {};

// A page of staves drawn through the device context, larger than its window.
class DemoView : public CScrollView {
 public:
  // This extent matches the area OnDraw fills; change both together, or scrolling and drawing
  // disagree about where the page ends.
  void OnInitialUpdate() override { SetScrollSizes(MM_TEXT, {1600, 1200}); }
  void OnDraw(CDC* dc) override {
    using qv::gdi::Rgb;
    dc->FillSolidRect({0, 0, 1600, 1200}, Rgb(255, 255, 255));
    qv::gdi::LogFont title;
    title.faceName = "Times New Roman";
    title.height = -22;
    title.weight = 700;
    const qv::gdi::LogFont old = dc->SelectFont(title);
    dc->SetBkMode(qv::gdi::TRANSPARENT);
    const std::string name = GetDocument() != nullptr ? GetDocument()->GetTitle() : std::string();
    dc->TextOut(40, 20, name);
    dc->SelectFont(old);
    for (int staff = 0; staff < 8; ++staff) {
      // Staves start 140 apart, so the last begins at 80 + 7 * 140 = 1060 and its bottom line at
      // 1100 still fits the height of 1200.
      const int top = 80 + staff * 140;
      for (int line = 0; line < 5; ++line) {
        dc->MoveTo(40, top + line * 10);
        dc->LineTo(1560, top + line * 10);
      }
      // Nine barlines, since 40 + 8 * 190 = 1560, the right end of the staff lines; the eight bars
      // between them are why the number below grows by 8 a staff.
      for (int bar = 40; bar <= 1560; bar += 190) {
        dc->MoveTo(bar, top);
        // As in Windows GDI, a line leaves out its end point, so 41 is what reaches the bottom
        // staff line at top + 40.
        dc->LineTo(bar, top + 41);
      }
      qv::gdi::LogFont number;
      number.faceName = "Arial";
      number.height = -11;
      dc->SelectFont(number);
      dc->TextOut(40, top - 16, std::to_string(staff * 8 + 1));
      dc->SelectBrush(qv::gdi::Brush::Solid(Rgb(0, 0, 0)));
      for (int note = 0; note < 24; ++note) {
        // Steps of 5 are half a line gap, putting heads on lines and in spaces from top + 40 up to
        // top. On the first staff, note 1 gives 5 steps, so y is top + 15, in a space.
        const int x = 70 + note * 62, y = top + 40 - ((note * 5 + staff * 3) % 9) * 5;
        dc->Ellipse({x, y - 4, x + 12, y + 5});
        dc->MoveTo(x + 11, y);
        dc->LineTo(x + 11, y - 30);
      }
    }
  }
};

class DemoFrame : public CMDIFrameWnd {
 public:
  DemoFrame() {
    MapCommand(32869, [] {});
    MapUpdate(32870, [](CCmdUI* ui) { ui->Enable(FALSE); });
  }
  CToolBar toolBar;
  CToolBar palette;
  CStatusBar status;
};

}  // namespace

int main(int argc, char** argv) {
  qv::IgnoreFileSizeSignal();
  // Qt takes its own options out of argc and argv here, so the check below counts only what is
  // left.
  QApplication qapp(argc, argv);
  if (argc < 2) {
    std::fprintf(stderr, "usage: uidemo OUTPUT_FOLDER\n");
    return 2;
  }
  g_out = argv[1];
  std::filesystem::create_directories(g_out);
  CWinApp app;
  auto* frame = new DemoFrame;
  frame->LoadFrame(128);
  app.m_pMainWnd = frame;
  frame->SetMenuItems({{"&File", 0, {{"&Open...", 57601, {}}, {}, {"E&xit", 57665, {}}}},
                       {"&Play", 0, {{"&Play", 32869, {}}, {"&Stop", 32870, {}}}}});
  frame->toolBar.CreateEx(frame);
  const UINT tools[] = {57601, 57603, ID_SEPARATOR, 32869, 32870};
  frame->toolBar.SetButtons(tools, 5);
  // Positions count the separator, which is number 2, so the texts skip from 1 to 3.
  for (auto [i, text] : {std::pair{0, "Open"}, {1, "Save"}, {3, "Play"}, {4, "Stop"}})
    frame->toolBar.SetButtonText(i, text);
  frame->palette.CreateEx(frame, 0, CBRS_ALIGN_LEFT, 16384);
  frame->palette.GetWidget()->setWindowTitle("Notes");
  const UINT notes[] = {16385, 16386, 16387, 16388};
  frame->palette.SetButtons(notes, 4);
  for (auto [i, text] : {std::pair{0, "\u2669"}, {1, "\u266A"}, {2, "\u266B"}, {3, "\u266C"}})
    frame->palette.SetButtonText(i, text);
  frame->status.Create(frame);
  const UINT panes[] = {ID_SEPARATOR, 0xE001, 57344};
  frame->status.SetIndicators(panes, 3);
  frame->SetMessageText(0xE001);
  frame->MainWindow()->resize(800, 560);
  frame->ShowWindow(SW_SHOW);
  frame->FloatControlBar(&frame->palette, CPoint(640, 120));

  app.AddDocTemplate(new CMultiDocTemplate(
      129, [] { return new DemoDoc; }, [] { return new CMDIChildWnd; }, [] { return new DemoView; }));
  app.OpenDocumentFile("Sonata.enf");
  app.OpenDocumentFile("Etude.enf");
  frame->MDITile();
  app.RunIdle();
  // Pending layout and paint events must run before the first picture is taken.
  QApplication::processEvents();
  Save(frame->GetWidget(), "frame.png");
  if (frame->palette.m_floatDock != nullptr) Save(frame->palette.m_floatDock, "palette.png");
  if (QGuiApplication::platformName() == "xcb") Save(frame->GetWidget(), "frame-xcb.png");

  // A view drawn through the device context, scrolled, then a rubber band
  // drawn over it with a client context, once and then again to erase it.
  if (CMDIChildWnd* child = frame->MDIGetActive(); child != nullptr && child->GetActiveView() != nullptr) {
    // The cast holds because the one template added above makes only DemoView.
    auto* view = static_cast<DemoView*>(child->GetActiveView());
    Save(view->GetCanvas(), "view.png");
    view->ScrollToPosition({300, 90});
    Save(view->GetCanvas(), "view-scrolled.png");
    qv::SelectionTracker band(qv::gdi::Rect{40, 30, 260, 170});
    auto drawBand = [&] {
      // The context ends with each call, before the canvas is saved. Inverting the same rectangle
      // twice restores it: 255 becomes 0, then 255 again.
      CClientDC dc(view);
      band.DrawFrame(dc, nullptr, false);
      dc.InvertRect({60, 50, 120, 90});
    };
    drawBand();
    Save(view->GetCanvas(), "view-band.png");
    drawBand();
    Save(view->GetCanvas(), "view-band-erased.png");
  }

  // The check message box, grabbed while it waits for an answer.
  QTimer::singleShot(50, [] {
    // Runs inside the message box's own modal loop, which is why the timer is set before the box
    // opens.
    QWidget* box = QApplication::activeModalWidget();
    if (box == nullptr) return;
    Save(box, "checkbox.png");
    if (QScreen* screen = QGuiApplication::primaryScreen();
        screen != nullptr && QGuiApplication::platformName() == "xcb")
      screen->grabWindow(0).save(QString::fromStdString((g_out / "screen.png").string()));
    // Answering the box lets the blocked call below return, so that main can go on.
    if (auto* b = dynamic_cast<CCheckMessageBox*>(CWnd::FromWidget(box))) b->EndDialog(IDOK);
  });
  int state = 0;
  AppCheckMessageBoxText(57344,
                         "Notes belonging to a 3rd or 4th voice were detected and dropped.\nCheck your original.", 30,
                         MB_OKCANCEL | MB_ICONQUESTION, &state);

  AppBeginProgress(57344, TRUE);
  AppSetProgressText("Reading Sonata.enf");
  AppSetProgressPos(420);
  // The dialog is fetched between the begin and end calls, while the progress is still showing.
  if (CProgressDlg* dlg = AppGetProgressDialog()) Save(dlg->GetWidget(), "progress.png");
  Save(frame->GetWidget(), "frame-progress.png");
  AppEndProgress();
  frame->SendMessage(WM_CLOSE);
  return 0;
}
