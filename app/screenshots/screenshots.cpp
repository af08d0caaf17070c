#include "app/screenshots/screenshots.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QMdiSubWindow>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <cstdio>
#include <filesystem>

#include <QDockWidget>
#include "app/about.h"

#include "app/keypad.h"
#include "app/main_app.h"
#include "app/main_frame.h"
#include "app/screenshots/screenshots_pages.h"
#include "app/screenshots/screenshots_score.h"
#include "app/settings.h"
#include "image/image_files.h"
#include "imagedoc/image_doc.h"
#include "midi/doc/mid_console.h"
#include "midi/doc/mid_doc.h"
#include "midi/doc/mid_templates.h"
#include "midi/model/mid_track.h"
#include "midi/views/event_list_view.h"
#include "midi/views/karaoke_view.h"
#include "midi/views/overview.h"
#include "pagescan/page_recognise.h"
#include "pagescan/recognition_pages.h"
#include "pagescan/system_report.h"
#include "pagescan/unify_dialogs.h"
#include "platform/core/clipboard.h"
#include "platform/dialogs/palette_dialogs.h"
#include "platform/ui/controls.h"
#include "platform/ui/doc_template.h"
#include "platform/ui/qt_clipboard.h"
#include "score/store/cursors.h"
#include "scoredoc/new_document_dialog.h"
#include "scoredoc/score_commands.h"
#include "scoredoc/score_controllers.h"
#include "scoredoc/score_document.h"
#include "scoredoc/score_frame.h"
#include "scoredoc/score_play.h"
#include "scoredoc/score_view.h"
#include "scoredoc/section_copy_dialog.h"

namespace {

std::filesystem::path g_out;

void Save(QWidget* w, const std::string& name) {
  if (w == nullptr) return;
  const auto path = g_out / (name + ".png");
  if (w->grab().save(QString::fromStdString(path.string()))) std::printf("%s\n", path.c_str());
  if (QGuiApplication::platformName() == "xcb") {
    QApplication::processEvents();
    if (QScreen* screen = QGuiApplication::primaryScreen())
      screen->grabWindow(0).save(QString::fromStdString((g_out / ("screen-" + name + ".png")).string()));
  }
}

// Grabs the modal window that `open` shows, then closes it.
void GrabModal(const std::string& name, const std::function<void()>& open) {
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
    if (m_splash) Save(m_splash->GetWidget(), "splash");
    StartupServices::CloseSplash();
  }
  void ShowAboutAtStartup() override {}
  // The user's crash copies are theirs to recover, not the run's; and the
  // run neither hands its files to a running program nor takes any.
  std::vector<std::string> LeftoverAutoSaveFiles(const std::string&) override { return {}; }
  bool JoinsRunningInstance() override { return false; }
};

// Nobody answers a box in a screenshot run: each is told on stderr and
// answered with its most cautious button.
int AnswerBox(const std::string& caption, const std::string& text, UINT type) {
  std::fprintf(stderr, "screenshots: box: %s: %s\n", caption.c_str(), text.c_str());
  switch (type & MB_TYPEMASK) {
    case MB_YESNO:
      return IDNO;
    case MB_ABORTRETRYIGNORE:
      return IDABORT;
    case MB_OKCANCEL:
    case MB_YESNOCANCEL:
    case MB_RETRYCANCEL:
      return IDCANCEL;
    default:
      return IDOK;
  }
}

// The MIDI views of a document as their windows show them: the overview it
// opened in, the piano roll of its first track with notes and the lyrics
// view, each shown alone at a size a musician would work at.
constexpr int kMidiWindowWidth = 1060, kMidiWindowHeight = 600;

CView* OpenMidiFrame(CMainApp& app, qv::mididoc::CMidDoc* doc, UINT templateId) {
  for (const auto& t : app.DocTemplates()) {
    if (t->GetResourceId() != templateId) continue;
    CFrameWnd* frame = t->CreateNewFrame(doc, nullptr);
    if (frame == nullptr) return nullptr;
    t->InitialUpdateFrame(frame, doc);
    return frame->GetActiveView();
  }
  return nullptr;
}

CMDIChildWnd* PlaceMidiWindow(CView* view) {
  auto* child = view ? dynamic_cast<CMDIChildWnd*>(view->GetParentFrame()) : nullptr;
  if (child == nullptr) return nullptr;
  child->SubWindow()->showNormal();
  child->SubWindow()->resize(kMidiWindowWidth, kMidiWindowHeight);
  child->SubWindow()->move(0, 0);
  child->SubWindow()->raise();
  QApplication::processEvents();
  return child;
}

void SaveMidiWindow(CView* view, const std::string& name) {
  CMDIChildWnd* child = PlaceMidiWindow(view);
  if (child == nullptr) return;
  view->Invalidate();
  QApplication::processEvents();
  Save(child->SubWindow(), name);
}

// False when the file's document or its overview is no longer open.
bool SaveMidiViews(CMainApp& app, const std::string& file) {
  using qv::mididoc::CMidDoc;
  const std::string stem = "midi-" + std::filesystem::path(file).stem().string();
  CMidDoc* doc = nullptr;
  CView* overview = nullptr;
  // By document, not by active child: the score pictures before may have put
  // another view of it in front.
  for (const auto& t : app.DocTemplates())
    for (CDocument* d : t->Documents()) {
      auto* mid = dynamic_cast<CMidDoc*>(d);
      if (mid == nullptr || mid->GetPathName() != std::filesystem::absolute(file).string()) continue;
      for (CView* v : mid->Views())
        if (dynamic_cast<qv::midviews::COverView*>(v) != nullptr) doc = mid, overview = v;
    }
  if (doc == nullptr) return false;
  const qv::midi::CMidSong& song = doc->Context().song;
  int track = qv::midi::kNoTrack;
  for (int i = song.GetFirstTrackIndex(); i >= 0 && i != qv::midi::kNoTrack && track == qv::midi::kNoTrack;
       i = song.GetNextTrackIndex(i))
    if (i > 0 && song.GetTrack(i)->CountChannelNotes(16, true) > 0) track = i;
  // A moment a measure and a half in: the cursor, the ball and the words
  // show where the song is.
  const std::int32_t moment = doc->Context().measureMap.Count() > 1
                                  ? static_cast<std::int32_t>(doc->Context().measureMap.GetMeasureStart(1) +
                                                              doc->Context().measureMap.GetMeasureLength(1) / 2)
                                  : 0;
  SaveMidiWindow(overview, stem + "-overview");
  if (auto* console = qv::mididoc::CPlaybackConsole::Instance(); console && console->IsWindow()) {
    QApplication::processEvents();
    Save(console->GetWidget(), stem + "-console");
    // A copy of the first voiced track gets its strip at the end; the strips
    // scrolled to show it.
    if (console->StripCount() > 0) {
      const int copy = doc->AppendTrack(console->StripVoice(0)->track);
      qv::midi::CMidUpdateHint record;
      record.track = static_cast<std::int8_t>(copy);
      doc->UpdateViews(nullptr, qv::mididoc::kHintTrackAdded, &record);
      console->ScrollStrips(SB_BOTTOM, 0);
      QApplication::processEvents();
      Save(console->GetWidget(), stem + "-console-inserted");
      constexpr UINT kEditUndo = 57643;
      doc->OnCmdMsg(kEditUndo, 0, nullptr);
      doc->SetModifiedFlag(FALSE);
    }
    // Sized down by the user to two strips: the rest scroll.
    const qv::mididoc::MidConsoleSizing sizing = console->Sizing();
    console->GetWidget()->resize(console->GetWidget()->width(), sizing.ClientHeight(2));
    QApplication::processEvents();
    Save(console->GetWidget(), stem + "-console-resized");
  }
  GrabModal(stem + "-metronome", [doc] { doc->ShowMetronomeDialog(); });
  if (auto* roll = dynamic_cast<qv::midviews::CMidView*>(OpenMidiFrame(app, doc, qv::mididoc::kTemplatePianoRoll))) {
    PlaceMidiWindow(roll);
    if (track != qv::midi::kNoTrack) roll->SelectTrack(track);
    roll->SetPlayPosition(moment);
    SaveMidiWindow(roll, stem + "-pianoroll");
  }
  if (auto* list =
          dynamic_cast<qv::midviews::CEventListView*>(OpenMidiFrame(app, doc, qv::mididoc::kTemplateEventList))) {
    PlaceMidiWindow(list);
    if (track != qv::midi::kNoTrack) list->SelectTrack(track);
    SaveMidiWindow(list, stem + "-eventlist");
  }
  if (auto* karaoke =
          dynamic_cast<qv::midviews::CKaraokeView*>(OpenMidiFrame(app, doc, qv::mididoc::kTemplateKaraoke))) {
    karaoke->SetPlayPosition(moment);
    SaveMidiWindow(karaoke, stem + "-karaoke");
  }
  // Played for a second with its views open, as a user listens in.
  doc->Play();
  QElapsedTimer clock;
  clock.start();
  while (clock.elapsed() < 1000) QApplication::processEvents(QEventLoop::AllEvents, 20);
  doc->Stop();
  QApplication::processEvents();
  return true;
}

// Edit > Copy of the first system of the first opened score, then Edit >
// Paste over the second system of the new score's window, both through the
// frame's command routing.
void CopySystemIntoNewScore(CMainApp& app, CMainFrame* frame) {
  const std::vector<CMDIChildWnd*> children = frame->MDIChildren();
  CMDIChildWnd* newScore = frame->MDIGetActive();
  for (CMDIChildWnd* child : children) {
    CView* view = child == newScore ? nullptr : child->GetActiveView();
    auto* doc = view ? dynamic_cast<qv::scoredoc::CScoreDocument*>(view->GetDocument()) : nullptr;
    if (doc == nullptr || !doc->HasScore()) continue;
    qv::ScoreStore* s = doc->Store();
    constexpr int kWalk = 3;
    qv::StoResetCursor(s, kWalk);
    if (!qv::StoSeekSection(s, kWalk, 0) || !qv::StoSeekPage(s, kWalk, 0) || !qv::StoSeekSystem(s, kWalk, 0)) continue;
    s->cursors[kWalk].pSystem[0] |= qv::clip::kMarkWhole;
    s->cursors[kWalk].pPage[0] |= qv::clip::kMarkHolds;
    frame->MDIActivate(child);
    frame->OnCmdMsg(qv::scoredoc::kCmdEditCopy, 0, nullptr);
    qv::ClipClearMarks(*doc->Editor());
    // Pasted over the new score's selected second system.
    frame->MDIActivate(newScore);
    CView* target = newScore ? newScore->GetActiveView() : nullptr;
    if (auto* into = target ? dynamic_cast<qv::scoredoc::CScoreDocument*>(target->GetDocument()) : nullptr) {
      qv::ScoreStore* t = into->Store();
      qv::StoResetCursor(t, kWalk);
      if (qv::StoSeekSection(t, kWalk, 0) && qv::StoSeekPage(t, kWalk, 0) && qv::StoSeekSystem(t, kWalk, 1))
        t->cursors[kWalk].pSystem[0] |= qv::clip::kMarkWhole;
    }
    // A score of other staves is refused with a message: shown, then shut
    // so the run goes on.
    QTimer::singleShot(300, [] {
      if (QWidget* modal = QApplication::activeModalWidget()) {
        Save(modal, "clipboard-paste-refused");
        modal->close();
      }
    });
    frame->OnCmdMsg(qv::scoredoc::kCmdEditPaste, 0, nullptr);
    app.RunIdle();
    QApplication::processEvents();
    Save(frame->GetWidget(), "clipboard-paste");
    return;
  }
}

// Edit > Copy with nothing selected (the page as a one-bit picture, written
// as it came off the clipboard), then Edit > System > Insert Below on the
// first system, through the frame's command routing.
// The edit cursor on the first staff of the score's first system.
bool OpenFirstStaff(qv::ScoreStore* s) {
  qv::StoResetCursor(s, 0);
  return qv::StoSeekSection(s, 0, 0) && qv::StoSeekPage(s, 0, 0) && qv::StoSeekSystem(s, 0, 0) &&
         qv::StoSeekStaff(s, 0, 0);
}

// A mouse message's point.
LPARAM Pointer(int x, int y) { return static_cast<LPARAM>(MAKELONG(static_cast<WORD>(x), static_cast<WORD>(y))); }

// The graphical controllers over the score: the velocity windows filled and
// in line view, their pictures in the background, then the tempo windows
// with a slower second half drawn into the first system's and taken back.
void SaveControllers(CMainFrame* frame, qv::scoredoc::CScoreDocument* doc) {
  namespace sd = qv::scoredoc;
  auto* score = dynamic_cast<sd::CScoreFrame*>(frame->MDIGetActive());
  auto* view = score ? dynamic_cast<sd::CScoreView*>(score->GetActiveView()) : nullptr;
  sd::CGrCtController* set = sd::CGrCtController::Of(doc);
  if (view == nullptr || set == nullptr) return;
  const int kept = sd::ControllerDisplayByte();
  // Close enough to read the notes, the bands a little taller than the staves.
  constexpr int kZoom50 = 8;
  const int zoom = view->ZoomIndex();
  view->SetZoomIndex(kZoom50);
  view->ScrollToPosition({0, 0});
  const auto shoot = [&](UINT command, const std::string& name) {
    view->OnCmdMsg(command, 0, nullptr);
    view->Invalidate();
    QApplication::processEvents();
    Save(frame->GetWidget(), name);
  };
  view->OnCmdMsg(sd::kCmdVelocityControllers, 0, nullptr);
  view->OnCmdMsg(sd::kCmdControllersTaller, 0, nullptr);
  view->OnCmdMsg(sd::kCmdControllersTaller, 0, nullptr);
  view->OnCmdMsg(sd::kCmdControllersTaller, 0, nullptr);
  shoot(sd::kCmdControllersLine, "score-controllers-velocity-line");
  shoot(sd::kCmdControllersFilled, "score-controllers-velocity-filled");
  shoot(sd::kCmdControllersBackground, "score-controllers-velocity-background");
  view->OnCmdMsg(sd::kCmdTempoControllers, 0, nullptr);
  view->OnCmdMsg(sd::kCmdControllersTaller, 0, nullptr);
  view->OnCmdMsg(sd::kCmdControllersTaller, 0, nullptr);
  view->OnCmdMsg(sd::kCmdControllersTaller, 0, nullptr);
  shoot(sd::kCmdControllersBackground, "score-controllers-tempo-background");
  view->OnCmdMsg(sd::kCmdControllersFilled, 0, nullptr);
  view->Invalidate();
  QApplication::processEvents();
  // The drawn point may land on a barline; its notice would wait for a click.
  const std::uint32_t warnings = AppSettings().AppFlags();
  AppSettings().SetAppFlags(warnings & ~sd::kTempoPointNotice);
  if (sd::CGrCtScoreWindow* w = set->WindowAt(sd::ControllerKey(view->ControllerSlot(), 0, 0, 0, 0))) {
    qv::midviews::CGrCtWindow& curve = w->Curve();
    const qv::gdi::Rect plot = curve.Plot();
    int px = 0, py = 0;
    curve.DataToPixel(0, 80, px, py);
    w->SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, Pointer(plot.left + plot.Width() / 2, py));
    w->SendMessage(WM_LBUTTONUP, 0, Pointer(plot.right - 1, py));
  }
  view->Invalidate();
  QApplication::processEvents();
  Save(frame->GetWidget(), "score-controllers-tempo-filled");
  AppSettings().SetAppFlags(warnings);
  frame->OnCmdMsg(sd::kCmdUndo, 0, nullptr);
  for (UINT kind : {sd::kCmdVelocityControllers, sd::kCmdTempoControllers}) {
    sd::SetControllerDisplayByte(
        (kind == sd::kCmdTempoControllers ? qv::kControllerKindTempo : qv::kControllerKindVelocity) |
        qv::kControllerModeFilled);
    sd::SetControllerHeight(0);
  }
  sd::SetControllerDisplayByte(kept);
  view->SetZoomIndex(zoom);
  doc->UpdateAllViews(nullptr);
  QApplication::processEvents();
}

// Edit > New Score from Part: the dialog leaving out the top staff and its
// second voice of the next, then the new score's window, closed again.
void SaveNewScoreFromPart(CMainFrame* frame, qv::scoredoc::CScoreDocument* doc) {
  using qv::scoredoc::CSectionCopyDlg;
  if (!OpenFirstStaff(doc->Store())) return;
  QTimer::singleShot(300, [] {
    QWidget* modal = QApplication::activeModalWidget();
    auto* dlg = dynamic_cast<CSectionCopyDlg*>(CWnd::FromWidget(modal));
    if (dlg == nullptr) {
      if (modal != nullptr) modal->close();
      return;
    }
    if (dlg->GetDlgItem(CSectionCopyDlg::KeepId(1)) != nullptr) {
      dlg->CheckDlgButton(CSectionCopyDlg::KeepId(0), BST_UNCHECKED);
      dlg->CheckDlgButton(CSectionCopyDlg::VoiceId(1, 1), BST_CHECKED);
    }
    QApplication::processEvents();
    Save(dlg->GetWidget(), "new-score-from-part-dialog");
    dlg->OnOK();
  });
  CDocument* before = frame->GetActiveDocument();
  frame->OnCmdMsg(qv::scoredoc::kCmdNewScoreFromPart, 0, nullptr);
  QApplication::processEvents();
  CDocument* made = frame->GetActiveDocument();
  if (made == nullptr || made == before) return;
  if (CMDIChildWnd* child = frame->MDIGetActive()) {
    child->GetWidget()->showMaximized();
    QApplication::processEvents();
  }
  Save(frame->GetWidget(), "new-score-from-part");
  made->SetModifiedFlag(FALSE);
  made->OnCloseDocument();
  QApplication::processEvents();
}

void SaveScoreCommands(CMainFrame* frame, qv::scoredoc::CScoreDocument* doc) {
  if (!OpenFirstStaff(doc->Store())) return;
  frame->OnCmdMsg(qv::scoredoc::kCmdEditCopy, 0, nullptr);
  if (const auto dib = qv::AppClipboard().GetData(QtClipboard::kDib))
    QtClipboard::ImageFromDib(*dib).save(QString::fromStdString((g_out / "page-bitmap.png").string()));
  frame->OnCmdMsg(qv::scoredoc::kCmdInsertSystemBelow, 0, nullptr);
  QApplication::processEvents();
  Save(frame->GetWidget(), "score-system-inserted");
  frame->OnCmdMsg(qv::scoredoc::kCmdUndo, 0, nullptr);
  if (OpenFirstStaff(doc->Store())) {
    frame->OnCmdMsg(qv::scoredoc::kCmdInsertStaffBelow, 0, nullptr);
    QApplication::processEvents();
    Save(frame->GetWidget(), "score-staff-inserted");
    frame->OnCmdMsg(qv::scoredoc::kCmdUndo, 0, nullptr);
  }
  // View settings: part names beside the staves, voices in colour.
  OpenFirstStaff(doc->Store());
  frame->OnCmdMsg(qv::scoredoc::kCmdPartNamesOnly, 0, nullptr);
  frame->OnCmdMsg(qv::scoredoc::kCmdColourByVoice, 0, nullptr);
  QApplication::processEvents();
  Save(frame->GetWidget(), "score-view-settings");
  frame->OnCmdMsg(qv::scoredoc::kCmdPartNamesNone, 0, nullptr);
  frame->OnCmdMsg(qv::scoredoc::kCmdColourBlack, 0, nullptr);
  frame->OnCmdMsg(qv::scoredoc::kCmdFormatScore, 0, nullptr);
  QApplication::processEvents();
  Save(frame->GetWidget(), "score-formatted");
  frame->OnCmdMsg(qv::scoredoc::kCmdUndo, 0, nullptr);
  QApplication::processEvents();
  SaveControllers(frame, doc);
  SaveNewScoreFromPart(frame, doc);
  // Back as it was opened: closing asks nothing.
  doc->SetModifiedFlag(FALSE);
}

}  // namespace

int AppWriteScreenshots(const std::string& folder, const std::vector<std::string>& files) {
  // A missing file would stop the run on an error box nobody answers.
  for (const std::string& file : files) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(file, error)) {
      std::fprintf(stderr, "screenshots: no such file: %s\n", file.c_str());
      return 2;
    }
  }
  g_out = folder;
  qv::ui::SetMessageBoxHook(&AnswerBox);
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
  // The Notes palette with a beamed eighth pressed, then Dynamics (which
  // takes its place in Recycle mode), and a palette value dialog.
  for (UINT id : {16404u, 16411u}) frame->OnUserCommand(id);
  QApplication::processEvents();
  if (QWidget* w = frame->Palettes().Palette(0).m_floatDock) Save(w, "palette-notes");
  frame->OnUserCommand(16391);
  QApplication::processEvents();
  if (QWidget* w = frame->Palettes().Palette(7).m_floatDock) Save(w, "palette-dynamics");
  // Every other palette, for its pictures.
  for (int i = 1; i < CPaletteWindows::kShownByCommands; ++i) {
    if (i == 7) continue;
    if (!frame->Palettes().IsPaletteVisible(i)) frame->Palettes().ShowPalette(i);
    QApplication::processEvents();
    if (QWidget* w = frame->Palettes().Palette(i).m_floatDock) Save(w, "palette-" + std::to_string(i));
  }
  GrabModal("palette-dialog", [] {
    int numerator = 4, denominator = 4;
    qv::AppRunPaletteValueDialog(16497, numerator, denominator, AfxGetMainWnd());
  });
  GrabModal("colour", [] {
    CKVColorDlg colour(0x2060C0);
    colour.DoModal();
  });
  // Begin Recognition with the image files named, the first page chosen.
  GrabModal("begin-recognition", [&files] {
    qv::pagescan::CBeginRecognitionDlg begin(AfxGetMainWnd());
    for (const std::string& file : files)
      if (qv::ImgIsPageFileName(file)) begin.AddImageFile(file);
    begin.initialSelection = 0;
    begin.DoModal();
  });
  GrabModal("recognition-options", [] {
    qv::pagescan::CRecognitionOptionsDlg options(qv::scoredoc::DocumentOptions(), AfxGetMainWnd());
    options.DoModal();
  });
  GrabModal("system-report", [] {
    qv::pagescan::CSystemReportDlg report(AfxGetMainWnd());
    report.counts = qv::pagescan::CountSystems({{4, 1}, {4, 2}, {2, 3}}, 3);
    report.DoModal();
  });
  GrabModal("unify-after-recognition", [] {
    qv::pagescan::CUnifyAfterRecognitionDlg unify(AfxGetMainWnd());
    unify.DoModal();
  });
  GrabModal("unify-score", [] {
    qv::pagescan::CUnifyScoreDlg unify(AfxGetMainWnd());
    unify.DoModal();
  });
  // Documents named after the folder, opened in the frame.
  for (const std::string& file : files) {
    if (app.OpenDocumentFile(file) == nullptr) {
      // Its box told why; pictures without it would not show what was asked.
      std::fprintf(stderr, "screenshots: cannot open %s\n", file.c_str());
      frame->SendMessage(WM_CLOSE);
      app.ExitInstance();
      return 1;
    }
  }
  if (!files.empty()) {
    app.RunIdle();
    QApplication::processEvents();
    Save(frame->GetWidget(), "frame-documents");
    if (CMDIChildWnd* child = frame->MDIGetActive()) {
      child->GetWidget()->showMaximized();
      app.RunIdle();
      QApplication::processEvents();
      Save(frame->GetWidget(), "score-window");
      if (auto* score = dynamic_cast<qv::scoredoc::CScoreDocument*>(child->GetActiveDocument()))
        SaveScoreCommands(frame, score);
      // Playing: the follow mark after a second of music.
      if (auto* score = dynamic_cast<qv::scoredoc::CScoreDocument*>(child->GetActiveDocument());
          score && score->Playback().Play()) {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 1200) QApplication::processEvents(QEventLoop::AllEvents, 20);
        Save(frame->GetWidget(), "score-playing");
        score->Playback().Stop();
      }
    }
  }
  AppWriteScanShots(app, frame, files, Save);
  AppWriteViewCommandShots(app, frame, files, Save);
  // File > New: the New Document dialog choosing Piano, then the new score.
  // Not with MIDI files open: File > New first asks to close those.
  const bool anyMidi =
      std::any_of(files.begin(), files.end(), [](const std::string& f) { return qv::mididoc::MidIsMidiFileName(f); });
  if (!files.empty() && !anyMidi) {
    QTimer::singleShot(300, [] {
      QWidget* modal = QApplication::activeModalWidget();
      auto* dlg = dynamic_cast<qv::scoredoc::CNewScoreDlg*>(CWnd::FromWidget(modal));
      if (dlg == nullptr) {
        // Never leave the run waiting on a box nobody answers.
        if (modal != nullptr) modal->close();
        return;
      }
      dlg->SelectType(1);
      dlg->SetDlgItemText(qv::scoredoc::CNewScoreDlg::kTitle, "Piano Piece");
      QApplication::processEvents();
      Save(dlg->GetWidget(), "new-document");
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
    AppWriteScoreDialogShots(app, frame, files, Save);
    CopySystemIntoNewScore(app, frame);
  }
  int result = 0;
  for (const std::string& file : files)
    if (qv::mididoc::MidIsMidiFileName(file) && !SaveMidiViews(app, file)) {
      std::fprintf(stderr, "screenshots: %s was closed before its views were drawn\n", file.c_str());
      result = 1;
    }
  // The edits above were the run's own, not the user's: nothing of them is
  // saved, so closing must not stop at a box asking whether to save.
  for (const auto& t : app.DocTemplates())
    for (CDocument* doc : t->Documents()) doc->SetModifiedFlag(FALSE);
  frame->SendMessage(WM_CLOSE);
  app.ExitInstance();
  return result;
}
