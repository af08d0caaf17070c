/*
 * Runs the program once and writes pictures of its windows as PNG files into one folder.
 * AppWriteScreenshots drives the steps in a fixed order: start the application, show a window, let
 * Qt handle the pending events, then hand the widget to Save. Modal dialogs block their caller, so
 * a timer started beforehand takes their picture from inside the dialog's own event loop. Save
 * reads the folder from g_out, which must be set before the application starts because the splash
 * may be pictured during start-up.
 */
#include "app/screenshots.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <cstdio>
#include <filesystem>

#include "app/about.h"
#include "app/keypad.h"
#include "app/main_app.h"
#include "app/main_frame.h"
#include "scoredoc/new_document_dialog.h"

namespace {

std::filesystem::path g_out;

// A null widget is skipped, so callers can pass a lookup result unchecked. The path is printed
// only when the PNG was written.
void Save(QWidget* w, const std::string& name) {
  if (w == nullptr) return;
  const auto path = g_out / (name + ".png");
  if (w->grab().save(QString::fromStdString(path.string()))) std::printf("%s\n", path.c_str());
  // On X11 the whole screen is saved too: "frame" gives frame.png and screen-frame.png. Events run
  // first so that pending paints are drawn.
  if (QGuiApplication::platformName() == "xcb") {
    QApplication::processEvents();
    if (QScreen* screen = QGuiApplication::primaryScreen())
      screen->grabWindow(0).save(QString::fromStdString((g_out / ("screen-" + name + ".png")).string()));
  }
}

// Grabs the modal window that `open` shows, then closes it.
void GrabModal(const std::string& name, const std::function<void()>& open) {
  // Started before open(), which returns only once the dialog has closed. If no modal window is up
  // after 300 ms, nothing is saved or closed.
  QTimer::singleShot(300, [name] {
    QWidget* w = QApplication::activeModalWidget();
    Save(w, name);
    if (w != nullptr) w->close();
  });
  open();
}

class ScreenshotServices : public StartupServices {
 public:
  void CloseSplash() override {
    // Taken before the base class call, while the splash is still there to grab.
    if (m_splash) Save(m_splash->GetWidget(), "splash");
    StartupServices::CloseSplash();
  }
  void ShowAboutAtStartup() override {}
};

}  // namespace

// Returns 1 when the application fails to start, else 0; a picture that cannot be written does not
// change the result.
int AppWriteScreenshots(const std::string& folder, const std::vector<std::string>& files) {
  g_out = folder;
  CAboutDlg::EnableJingle(false);
  std::filesystem::create_directories(g_out);
  CMainApp app({}, std::make_unique<ScreenshotServices>());
  if (!app.InitInstance()) return 1;
  CMainFrame* frame = app.MainFrame();
  frame->GetWidget()->resize(1100, 700);
  app.RunIdle();
  QApplication::processEvents();
  Save(frame->GetWidget(), "frame");
  // The image bars with the width list open.
  frame->SetupToolBarsForKind(CMainFrame::kImage, false);
  QApplication::processEvents();
  Save(frame->GetWidget(), "frame-image");
  if (auto* box = qobject_cast<QComboBox*>(frame->m_image.m_widths.GetWidget())) {
    box->setCurrentIndex(7);
    box->showPopup();
    QApplication::processEvents();
    // The open list is a top-level window of its own, so grabbing the combo box would miss it.
    Save(box->view()->window(), "width-list");
    box->hidePopup();
  }
  frame->SetupToolBarsForKind(CMainFrame::kNoView, false);
  GrabModal("about", [] {
    CAboutDlg about(false, AfxGetMainWnd());
    about.DoModal();
  });
  GrabModal("credits", [] {
    CCreditsDlg credits(AfxGetMainWnd());
    credits.DoModal();
  });
  GrabModal("about-help", [] {
    CAboutHelpDlg help(AfxGetMainWnd());
    help.DoModal();
  });
  CKeypadWnd keypad(frame);
  keypad.ShowWindow(SW_SHOW);
  keypad.HighlightKey(101, 0, true);
  QApplication::processEvents();
  Save(keypad.GetWidget(), "keypad");
  GrabModal("colour", [] {
    CKVColorDlg colour(0x2060C0);
    colour.DoModal();
  });
  // Documents named after the folder, opened in the frame.
  for (const std::string& file : files) app.OpenDocumentFile(file);
  if (!files.empty()) {
    app.RunIdle();
    QApplication::processEvents();
    Save(frame->GetWidget(), "frame-documents");
    if (CMDIChildWnd* child = frame->MDIGetActive()) {
      child->GetWidget()->showMaximized();
      app.RunIdle();
      QApplication::processEvents();
      Save(frame->GetWidget(), "score-window");
    }
    // File > New: the New Document dialog choosing Piano, then the new score.
    QTimer::singleShot(300, [] {
      auto* dlg = dynamic_cast<qv::scoredoc::CNewScoreDlg*>(CWnd::FromWidget(QApplication::activeModalWidget()));
      if (dlg == nullptr) return;
      dlg->SelectType(1);
      dlg->SetDlgItemText(qv::scoredoc::CNewScoreDlg::kTitle, "Piano Piece");
      QApplication::processEvents();
      Save(dlg->GetWidget(), "new-document");
      // Accepted rather than closed, so that OnNewScore below, still waiting on the dialog, goes
      // on with these choices.
      dlg->OnOK();
    });
    app.OnNewScore();
    app.RunIdle();
    QApplication::processEvents();
    if (CMDIChildWnd* child = frame->MDIGetActive()) {
      child->GetWidget()->showMaximized();
      QApplication::processEvents();
    }
    Save(frame->GetWidget(), "new-score");
  }
  frame->SendMessage(WM_CLOSE);
  app.ExitInstance();
  return 0;
}
