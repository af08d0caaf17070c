#include "app/main_app.h"

#include "app/about_extras.h"
#include "app/keypad.h"

#include <QApplication>
#include <QDialog>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <utility>

#include "app/about.h"
#include "app/app_resources.h"
#include "app/dialogs/app_shell.h"
#include "app/dialogs/desktop.h"
#include "app/main_frame.h"
#include "app/midi_doc_link.h"
#include "app/object_services_app.h"
#include "app/settings.h"
#include "app/single_instance.h"
#include "imagedoc/image_doc.h"
#include "midi/doc/mid_doc.h"
#include "midi/doc/mid_input_monitor.h"
#include "midi/doc/mid_templates.h"
#include "midi/playback/input_device.h"
#include "midi/playback/midi_input.h"
#include "midi/playback/play_error.h"
#include "midi/views/instrument_names.h"
#include "notation/metrics/palette_set.h"
#include "pagescan/associate_images.h"
#include "pagescan/page_recognise.h"
#include "pagescan/recognition_pages.h"
#include "pagescan/scan_dialog.h"
#include "pagescan/scan_done.h"
#include "platform/core/profile.h"
#include "platform/core/resources.h"
#include "platform/core/shared_library.h"
#include "platform/gdi/music_font_selector.h"
#include "platform/ui/common_dialogs.h"
#include "platform/ui/doc_template.h"
#include "platform/ui/frame_wnd.h"
#include "platform/ui/message_box_count.h"
#include "platform/ui/system.h"
#include "recognition/options.h"
#include "score/objects/enf_document.h"
#include "score/objects/glissando.h"
#include "score/performance/performance_song.h"
#include "score/performance/score_performance.h"
#include "score/performance/tempo_buffer.h"
#include "score/store/store_services.h"
#include "scoredoc/autosave_dialog.h"
#include "scoredoc/document_rules.h"
#include "scoredoc/recent_files.h"
#include "scoredoc/score_commands.h"
#include "scoredoc/score_dialogs.h"
#include "scoredoc/score_document.h"
#include "scoredoc/score_frame.h"
#include "scoredoc/score_play.h"
#include "scoredoc/score_view.h"

namespace {

// The recent-file list of the profile: its first entry picks the folders.
std::string FirstRecentFile() { return qv::AppProfile().GetString("Recent File List", "File1"); }

CDocTemplate* TemplateById(const CWinApp& app, UINT id) {
  for (const auto& t : app.DocTemplates())
    if (t->GetResourceId() == id) return t.get();
  return nullptr;
}

qv::CImageDoc* ActiveImageDoc() {
  auto* frame = dynamic_cast<CFrameWnd*>(AfxGetMainWnd());
  return frame ? dynamic_cast<qv::CImageDoc*>(frame->GetActiveDocument()) : nullptr;
}

qv::mididoc::CMidDoc* ActiveMidiDoc() {
  auto* frame = dynamic_cast<CFrameWnd*>(AfxGetMainWnd());
  return frame ? dynamic_cast<qv::mididoc::CMidDoc*>(frame->GetActiveDocument()) : nullptr;
}

// State bits a new score document reads: MIDI to notation, and the mask
// the roads that build a score in memory clear when they end.
constexpr std::uint32_t kStateMidiToNotation = 0x2, kStateNewScoreRoads = 0xA033;

// File Open takes the filter index stored in the Application block (byte
// kOpenFilterByte) once, instead of the active view's.
constexpr std::uint32_t kStatePresetFilter = 0x4;
// Set at start-up when the scanner library can be loaded.
constexpr std::uint32_t kStateScannerLibrary = 0x1000;
constexpr std::size_t kOpenFilterByte = 4;
constexpr const char* kSelectFolderTitle = "Select Folder";

constexpr UINT kCmdFileImport = 57367;
constexpr UINT kMsgNiffFilter = 24738;
// "Document \"%1\" has been modified since last saving.\nReload ?"
constexpr UINT kMsgReloadModified = 26;

// What follows a recognition run: Application flags and the recognition
// options of the score document's block.
constexpr std::uint32_t kFlagAskPartName = 1u << 9, kFlagAskUnify = 1u << 20, kFlagSystemReport = 1u << 21;
// The Application block's byte of the Begin Recognition Add dialog's file type.
constexpr std::size_t kAddFilterByte = 5;

qv::pagescan::AfterRecognition AfterRecognitionFromSettings() {
  const AppSettingsData& s = AppSettings();
  qv::pagescan::AfterRecognition after;
  after.showReport = (s.AppFlags() & kFlagSystemReport) != 0;
  after.askUnify = (s.AppFlags() & kFlagAskUnify) != 0;
  after.unify = (s.enfDocument[qv::rec::opt::kFlags2] & qv::rec::opt::kUnifyAfter) != 0;
  after.askPartName = (s.AppFlags() & kFlagAskPartName) != 0;
  after.recogFolder = s.dirRecog;
  after.addFilterIndex = s.application[kAddFilterByte];
  return after;
}

void AfterRecognitionToSettings(const qv::pagescan::AfterRecognition& after) {
  AppSettingsData& s = AppSettings();
  std::uint32_t flags = s.AppFlags() & ~(kFlagSystemReport | kFlagAskUnify);
  if (after.showReport) flags |= kFlagSystemReport;
  if (after.askUnify) flags |= kFlagAskUnify;
  s.SetAppFlags(flags);
  std::uint8_t& options = s.enfDocument[qv::rec::opt::kFlags2];
  options = after.unify ? (options | qv::rec::opt::kUnifyAfter) : (options & ~qv::rec::opt::kUnifyAfter);
  s.dirRecog = after.recogFolder;
  s.application[kAddFilterByte] = static_cast<std::uint8_t>(std::clamp(after.addFilterIndex, 0, 255));
}

// What the shell helpers reach of the program.
class ProgramShellHost : public qv::AppShellHost {
 public:
  std::uint32_t GetAppFlags() const override { return AppSettings().AppFlags(); }
  void SetAppFlags(std::uint32_t flags) override { AppSettings().SetAppFlags(flags); }
  CView* GetActiveScoreView() override {
    auto* frame = dynamic_cast<CFrameWnd*>(AfxGetMainWnd());
    CView* view = frame != nullptr ? frame->GetActiveFrame()->GetActiveView() : nullptr;
    return dynamic_cast<qv::scoredoc::CScoreView*>(view);
  }
  std::uint8_t GetScoreEntryByte() const override { return AppSettings().enfView[kScoreEntryByte]; }
  void SetScoreEntryByte(std::uint8_t value) override { AppSettings().enfView[kScoreEntryByte] = value; }
  void SavePaletteSelection() override { qv::notation::NotaPalettes().SaveSelection(); }
  void RestorePaletteSelection() override { qv::notation::NotaPalettes().RestoreSelection(); }
  void SetPaletteFlagBits(std::uint32_t mask, std::uint32_t value) override {
    qv::notation::NotaPalettes().SetFlagBits(mask, value);
  }
  void ClearPressedPaletteSymbols() override { qv::notation::NotaPalettes().ResetStates(false); }
  void RefreshEditCursor() override { qv::notation::NotaPalettes().RefreshCursor(false); }

 private:
  // The ENFView byte whose low four bits are the score entry mode.
  static constexpr std::size_t kScoreEntryByte = 104;
};

ProgramShellHost& ShellHost() {
  static ProgramShellHost host;
  return host;
}

}  // namespace

std::string AppWebPage(const char* key) { return qv::AppProfile().GetString("Web", key); }

CMainApp::CMainApp(std::vector<std::string> args, std::unique_ptr<StartupServices> services)
    : m_args(std::move(args)),
      m_services(services ? std::move(services) : std::make_unique<StartupServices>()),
      m_start(std::chrono::steady_clock::now()) {
  MapCommand(57664, [this] { OnAppAbout(); });
  MapCommand(qv::scoredoc::kCmdFileOpen, [this] { OnFileOpen(); });
  for (const auto& [id, filter] : {std::pair{kCmdOpenScore, qv::scoredoc::kOpenFilterScores},
                                   std::pair{kCmdOpenImage, qv::scoredoc::kOpenFilterImages}})
    MapCommand(id, [this, filter] {
      m_state |= kStatePresetFilter;
      AppSettings().application[kOpenFilterByte] = static_cast<std::uint8_t>(filter);
      OnFileOpen();
    });
  MapCommand(qv::scoredoc::kCmdFileNew, [this] { OnNewScore(); });
  for (const UINT id : {kCmdNewMidi, kCmdMidiInput}) MapCommand(id, [this] { OnNewMidi(); });
  MapCommand(kCmdMidiToNotation, [this] { NewScoreDocument(); });
  // Thru echoes what an open input plays; Shift+Ctrl opens the input monitor.
  MapCommand(kCmdMidiThru, [] {
    qv::mididoc::MidEchoCommand(GetKeyState(VK_SHIFT) < 0 && GetKeyState(VK_CONTROL) < 0);
    const std::uint32_t flags = AppSettings().AppFlags() & ~kAppFlagMidiThru;
    AppSettings().SetAppFlags(qv::playback::CMidiDirectInput::Instance().Echo() ? flags | kAppFlagMidiThru : flags);
  });
  MapUpdate(kCmdMidiThru, [](CCmdUI* ui) {
    const auto& input = qv::playback::CMidiDirectInput::Instance();
    ui->Enable(input.IsOpen());
    ui->SetCheck(input.Echo() ? 1 : 0);
  });
  MapCommand(kCmdPartLinking, [] {});
  MapUpdate(kCmdMidiToNotation, [](CCmdUI* ui) { ui->Enable(ActiveMidiDoc() != nullptr); });
  MapCommand(qv::scoredoc::kCmdAutoSaveOptions, [] {
    AppSettingsData& s = AppSettings();
    qv::scoredoc::RunAutoSaveOptions(s.enfDocument.data(), s.enfDocument.size(), s.autoSaveFile, AfxGetMainWnd());
  });
  MapCommandRange(qv::scoredoc::kCmdRecentFirst, qv::scoredoc::kCmdRecentLast, qv::scoredoc::OnOpenRecentFile);
  MapUpdateRange(qv::scoredoc::kCmdRecentFirst, qv::scoredoc::kCmdRecentLast, qv::scoredoc::OnUpdateRecentFile);
  MapCommand(330, [this] { OnManual(); });
  MapCommand(335, [this] { OnManualOnComputer(); });
  MapCommand(331, [this] { OnWebPage("OnlineHelp"); });
  MapCommand(336, [this] { OnWebPage("Updates"); });
  MapCommand(332, [this] { OnWebPage("Downloads"); });
  MapCommand(334, [this] { OnWebPage("OnlineManual"); });
  MapCommand(32926, [this] { OnResetWarnings(); });
  MapCommand(kCmdCdWriter, [] { OnCdWriter(); });
  // File > Import: each NIFF file chosen becomes a new score of its own.
  MapCommand(kCmdFileImport, [this] {
    CFileDialog dialog(TRUE, "nif", {}, OFN_ALLOWMULTISELECT | OFN_FILEMUSTEXIST | OFN_HIDEREADONLY,
                       qv::LoadResString(kMsgNiffFilter), m_pMainWnd);
    if (dialog.DoModal() == IDOK) ImportNiffFiles(dialog.GetPathNames());
  });
  MapCommand(qv::pagescan::kCmdRecognize, [this] {
    qv::CImageDoc* image = ActiveImageDoc();
    CDocTemplate* score = TemplateById(*this, qv::scoredoc::kScoreTemplateId);
    // Over a score the pages to recognise are chosen from files.
    if (!image && ShellHost().GetActiveScoreView() != nullptr) {
      OnCmdMsg(qv::pagescan::kCmdBeginRecognition, CN_COMMAND, nullptr);
      return;
    }
    if (!image || !score || !qv::scoredoc::MakeRoomForRecognition(*this, DocumentRules())) return;
    qv::pagescan::AfterRecognition after = AfterRecognitionFromSettings();
    after.chooseOptions = true;
    after.openImages = [image] {
      if (!image->Views().empty())
        if (auto* child = dynamic_cast<CMDIChildWnd*>(image->Views().front()->GetParentFrame())) child->MDIActivate();
    };
    qv::pagescan::RecogniseImageDocument(*image, *score, &after);
    AfterRecognitionToSettings(after);
  });
  MapCommand(qv::pagescan::kCmdBeginRecognition, [this] {
    CDocTemplate* score = TemplateById(*this, qv::scoredoc::kScoreTemplateId);
    if (!score || !qv::scoredoc::MakeRoomForRecognition(*this, DocumentRules())) return;
    qv::pagescan::AfterRecognition after = AfterRecognitionFromSettings();
    qv::pagescan::BeginRecognition(*score, m_pMainWnd, &after);
    AfterRecognitionToSettings(after);
  });
  MapUpdate(qv::pagescan::kCmdRecognize,
            [](CCmdUI* ui) { ui->Enable(ActiveImageDoc() != nullptr || ShellHost().GetActiveScoreView() != nullptr); });
  MapCommand(qv::pagescan::kCmdSelectScanner, [this] { qv::pagescan::ScanSelectSource(m_pMainWnd); });
  // Without the scanner library there is nothing to acquire from.
  for (const UINT id : {UINT{qv::pagescan::kCmdSelectScanner}, UINT{qv::pagescan::kCmdScanAcquire}})
    MapUpdate(id, [this](CCmdUI* ui) { ui->Enable((m_state & kStateScannerLibrary) != 0); });
  MapCommand(qv::pagescan::kCmdScanAcquire, [this] {
    CDocTemplate* image = TemplateById(*this, qv::kImageDocTemplateId);
    // A score in front that was recognised from scans stays open: the new
    // pages are appended to it.
    if (!image || (qv::pagescan::ScannedScoreInFront() == nullptr &&
                   !qv::scoredoc::MakeRoomForRecognition(*this, DocumentRules())))
      return;
    AppSettingsData& s = AppSettings();
    qv::pagescan::ScanSettings settings;
    qv::pagescan::ScanSettingsFromBlock(s.scanner.data(), s.scanner.size(), settings);
    qv::pagescan::AfterRecognition after = AfterRecognitionFromSettings();
    after.chooseOptions = true;
    qv::pagescan::ScanTargets targets;
    targets.image = image;
    targets.score = TemplateById(*this, qv::scoredoc::kScoreTemplateId);
    targets.after = &after;
    qv::pagescan::AcquirePages(targets, settings);
    AfterRecognitionToSettings(after);
    qv::pagescan::ScanSettingsToBlock(settings, s.scanner.data(), s.scanner.size());
  });
  // Choose Interface: the Scan dialog, or the scanner's stored settings a
  // page at a time with Scan More after each.
  for (const UINT id : {qv::pagescan::kCmdScanOwnDialog, qv::pagescan::kCmdScannerInterface}) {
    const bool own = id == qv::pagescan::kCmdScannerInterface;
    MapCommand(id, [own] {
      AppSettingsData& s = AppSettings();
      qv::pagescan::ScanSettings settings;
      qv::pagescan::ScanSettingsFromBlock(s.scanner.data(), s.scanner.size(), settings);
      settings.ownInterface = own;
      qv::pagescan::ScanSettingsToBlock(settings, s.scanner.data(), s.scanner.size());
    });
    MapUpdate(id, [own](CCmdUI* ui) {
      AppSettingsData& s = AppSettings();
      qv::pagescan::ScanSettings settings;
      qv::pagescan::ScanSettingsFromBlock(s.scanner.data(), s.scanner.size(), settings);
      ui->SetRadio(settings.ownInterface == own);
    });
  }
  // View > Associate Image Files of the active score window.
  MapCommand(qv::pagescan::kCmdAssociateImageFiles, [this] {
    auto* view = dynamic_cast<qv::scoredoc::CScoreView*>(ShellHost().GetActiveScoreView());
    if (qv::scoredoc::CScoreDocument* doc = view != nullptr ? view->GetScoreDocument() : nullptr)
      qv::pagescan::AssociateImageFiles(*doc, view, m_pMainWnd);
  });
  MapUpdate(qv::pagescan::kCmdAssociateImageFiles,
            [](CCmdUI* ui) { ui->Enable(ShellHost().GetActiveScoreView() != nullptr); });
  MapCommand(57665, [] {
    if (CWnd* w = AfxGetMainWnd()) w->PostMessage(WM_CLOSE);
  });
}

CMainApp::~CMainApp() = default;

std::uint64_t CMainApp::RunMilliseconds() const {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - m_start).count());
}

CMainFrame* CMainApp::MainFrame() const { return dynamic_cast<CMainFrame*>(m_pMainWnd); }

BOOL CMainApp::InitInstance() {
  StartupServices& s = *m_services;
  // The windows below are built from these.
  AppRegisterResources(this);
  s.ShowSplash();
  // The profile is the program's own file; the version rule empties it.
  AppDiscardForeignSettings(s.ShiftCtrlHeld());
  const qv::MusicFontCheck font = s.SelectMusicFont();
  if (!font.face.empty()) qv::AppSetMusicFontFace(font.face);
  if (font.result == 0) AfxMessageBox(105, MB_OK | MB_ICONEXCLAMATION);
  AppSettings().recentFirst = FirstRecentFile();
  AppLoadSettings();
  // The general confirmation, the score entry mode and keys from the keypad
  // reach the program's settings, palettes and score views.
  qv::AppSetShellHost(&ShellHost());
  // Questions of the object layer (an enlarged page, a warning) reach the user.
  qv::ObjSetServices(&AppGetObjectServices());
  // Store edits let go of what the score's editor keeps (glissandi).
  qv::StoSetEditorLink(&qv::ObjStoreEditorLink());
  // The store's out-of-memory box.
  qv::StoSetShell(&AppStoreShell());
  // Every score keeps the tempo items its marks and its curve give.
  qv::playback::PlayInstallTempoBuffers();
  // The player's failures (timer library, files) reach the user.
  qv::playback::PlaySetErrorBox([](const std::string& text) { AfxMessageBox(text, MB_OK | MB_ICONSTOP); });
  // A click on the status bar's page or measure pane opens Go To on that field.
  qv::scoredoc::CGoToDlg::SetStateWordSource([this] { return &m_state; });
  std::string error;
  if (!s.LoadTimerLibrary(&error)) {
    AfxMessageBoxArg(1002, error, MB_OK | MB_ICONSTOP);
    s.CloseSplash();
    return FALSE;
  }
  if (!s.LoadCursorLibrary()) AfxMessageBox(166, MB_OK | MB_ICONEXCLAMATION);
  s.HandPlaybackOptions(AppSettings().EnfDocOptions(), (AppSettings().AppFlags() & 0x800) != 0);
  s.LoadInstrumentNames(AppSettings().instrNamesFile);
  s.CreateTextStyles();
  s.RegisterTemplates(*this);

  // One instance per user: a running one takes the command line.
  if (s.JoinsRunningInstance()) m_instance = std::make_unique<SingleInstance>(qv::LoadResString(24616));
  if (m_instance && m_instance->HandOff(m_args)) {
    // Said on the console, or the command would seem to do nothing.
    std::fprintf(stderr, "%s is already running: the files were handed to it\n",
                 qv::TryLoadResString(57344).value_or("The program").c_str());
    m_handedOff = true;
    s.CloseSplash();
    return FALSE;
  }
  // A frame that fails to load destroys itself.
  auto* frame = new CMainFrame;
  if (!frame->LoadFrame(128)) {
    s.CloseSplash();
    return FALSE;
  }
  m_pMainWnd = frame;
  m_termWatch = std::make_unique<TermSignalWatch>([this] { OnTermRequest(); });
  AppSetPlayingMidiDoc(&AppMidiDocLink());
  AppInstallStepKeypad();
  if (m_instance)
    m_instance->Listen([this](std::vector<std::string> args) {
      // A program on its way out refuses, so the newcomer starts itself.
      CMainFrame* main = MainFrame();
      if (main == nullptr || main->IsClosing()) return false;
      // Opened after the answer: a box the opening shows must not keep the
      // sender waiting until it gives up and starts a second program.
      QMetaObject::invokeMethod(
          QCoreApplication::instance(),
          [this, args = std::move(args)]() mutable {
            CMainFrame* target = MainFrame();
            if (target == nullptr) return;
            if (args.empty()) target->OpenFileFromInstance({});
            for (std::string& a : args) target->OpenFileFromInstance(std::move(a));
          },
          Qt::QueuedConnection);
      return true;
    });

  if (s.ProbeScanner()) m_state |= kStateScannerLibrary;
  // Every open score autosaves to a file of its own: each crash copy is
  // offered in turn. One the user does not decline stays for the next start.
  std::vector<std::string> retrieved;
  for (const std::string& leftover : s.LeftoverAutoSaveFiles(AppSettings().autoSaveFile)) {
    if (AfxMessageBox(36, MB_YESNO | MB_ICONQUESTION) == IDYES) {
      std::string saved = s.RecoverAutoSaveFile(leftover, AppSettings().lastAutoSavedFile);
      if (!saved.empty()) retrieved.push_back(std::move(saved));
    } else {
      s.DeleteAutoSaveFile(leftover);
    }
  }
  if (s.RemoveUndoTempFiles() > 16) AfxMessageBox(60, MB_OK | MB_ICONINFORMATION);
  qv::playback::CMidiDirectInput::Instance().SetEcho((AppSettings().AppFlags() & kAppFlagMidiThru) != 0);
  if (s.MidiInputDeviceCount() == 0) s.SetMidiInputOption(0);
  else s.OpenMidiInput(qv::playback::PlayReadInputMask());

  if (!retrieved.empty()) {
    for (const std::string& path : retrieved) OpenDocumentFile(path);
  } else if (!m_args.empty()) {
    ProcessCommandLine();
  }
  m_manualPresent = s.FileExists(ManualPath());
  s.CloseSplash();
  frame->ShowWindow(SW_SHOW);
  frame->UpdateWindow();
  frame->SettlePlacement();

  AppSettingsData& settings = AppSettings();
  const bool first = settings.StartCounter() == 0;
  settings.SetStartCounter(static_cast<std::uint16_t>(settings.StartCounter() + 1));
  if (settings.StartCounter() % 1000 == 0) {
    AfxMessageBoxArg(57349, std::to_string(settings.StartCounter()), MB_OK | MB_ICONINFORMATION);
    s.ShowAboutAtStartup();
  } else if (first) {
    s.ShowAboutAtStartup();
  }
  return TRUE;
}

void CMainApp::ProcessCommandLine() {
  // FILE opens it; /p FILE prints it; /pt FILE PRINTER [DRIVER PORT] prints
  // it on that printer. A file that cannot be opened leaves the program
  // running with its window, as File > Open does.
  std::size_t i = 0;
  std::string verb;
  if (m_args[0] == "/p" || m_args[0] == "-p" || m_args[0] == "/pt" || m_args[0] == "-pt") {
    verb = m_args[0].substr(1);
    i = 1;
  }
  if (i >= m_args.size()) return;
  const std::string& path = m_args[i];
  const unsigned long boxes = qv::ui::MessageBoxesShown();
  CDocument* doc = OpenDocumentFile(path);
  if (doc == nullptr) {
    // The reader usually said why already; one box is enough.
    if (qv::ui::MessageBoxesShown() == boxes) AfxMessageBoxArg(63061, path, MB_OK | MB_ICONEXCLAMATION);
    return;
  }
  if (!verb.empty()) {
    // Printing goes to the document's frame; the program then ends.
    if (CWnd* main = AfxGetMainWnd()) {
      if (auto* mdi = dynamic_cast<CMDIFrameWnd*>(main)) mdi->GetActiveFrame()->SendMessage(WM_COMMAND, 57607);
      main->PostMessage(WM_CLOSE);
    }
  }
}

// Which documents may stay open together, by the templates' kinds.
qv::scoredoc::DocumentRules CMainApp::DocumentRules() {
  return {[](const CDocTemplate& t) {
            if (qv::mididoc::MidIsMidiTemplate(&t)) return qv::scoredoc::DocKind::kMidi;
            return t.GetResourceId() == qv::kImageDocTemplateId ? qv::scoredoc::DocKind::kImage
                                                                : qv::scoredoc::DocKind::kScore;
          },
          // The question "Do not display this dialog box" silences.
          [](unsigned id, const std::string& argument) { return qv::AppConfirmWithCheck(id, argument) == IDOK; }};
}

void CMainApp::OnFileOpen() {
  AppSettingsData& settings = AppSettings();
  std::uint8_t& stored = settings.application[kOpenFilterByte];
  auto* main = dynamic_cast<CFrameWnd*>(m_pMainWnd);
  CView* view = main != nullptr ? main->GetActiveFrame()->GetActiveView() : nullptr;
  // The filter and the folder follow the kind of the window in front.
  int kind = 0;
  std::string folder;
  if (view != nullptr) {
    CDocument* doc = view->GetDocument();
    kind = dynamic_cast<qv::scoredoc::CScoreDocument*>(doc) ? qv::scoredoc::kOpenFilterScores
           : dynamic_cast<qv::CImageDoc*>(doc)              ? qv::scoredoc::kOpenFilterImages
                                                            : qv::scoredoc::kOpenFilterMidi;
    folder = kind == qv::scoredoc::kOpenFilterScores   ? settings.dirSaveEMF
             : kind == qv::scoredoc::kOpenFilterImages ? settings.dirSaveImage
                                                       : AppMidiFolder();
  }
  if ((m_state & kStatePresetFilter) != 0) m_state &= ~kStatePresetFilter;
  else if (kind != 0) stored = static_cast<std::uint8_t>(kind);
  if (GetKeyState(VK_SHIFT) < 0 && GetKeyState(VK_CONTROL) < 0) {
    MessageBeep(0);
    if (const auto chosen = BrowseForFolder(m_pMainWnd, kSelectFolderTitle, folder)) folder = *chosen;
  }
  stored = static_cast<std::uint8_t>(std::clamp(qv::scoredoc::OnFileOpen(stored, folder), 1, 255));
}

void CMainApp::OnNewScore() {
  if (!qv::scoredoc::MakeRoomForDocument(*this, qv::scoredoc::DocKind::kScore, DocumentRules())) return;
  for (const auto& t : DocTemplates())
    if (DocumentRules().kindOf(*t) == qv::scoredoc::DocKind::kScore) {
      t->OpenDocumentFile(nullptr);
      return;
    }
}

CDocument* CMainApp::OnNewMidi() {
  if (!qv::scoredoc::MakeRoomForDocument(*this, qv::scoredoc::DocKind::kMidi, DocumentRules())) return nullptr;
  CDocTemplate* midi = qv::mididoc::MidOpenTemplate(*this);
  CDocument* song = midi ? midi->OpenDocumentFile(nullptr) : nullptr;
  if (auto* doc = dynamic_cast<qv::mididoc::CMidDoc*>(song)) doc->ShowNewSongWindows();
  return song;
}

void CMainApp::NewScoreDocument() {
  qv::mididoc::CMidDoc* song = ActiveMidiDoc();
  CDocTemplate* score = TemplateById(*this, qv::scoredoc::kScoreTemplateId);
  if (song == nullptr || score == nullptr) return;
  m_state |= kStateMidiToNotation;
  qv::scoredoc::CScoreDocument::RequestFromMidiSong(song->GetPathName());
  score->OpenDocumentFile(nullptr);
  m_state &= ~kStateNewScoreRoads;
}

void CMainApp::ImportNiffFiles(const std::vector<std::string>& paths) {
  // Whatever its extension, an imported file becomes a score.
  CDocTemplate* score = TemplateById(*this, qv::scoredoc::kScoreTemplateId);
  if (score == nullptr) return;
  for (const std::string& path : paths)
    if (qv::scoredoc::MakeRoomForDocument(*this, qv::scoredoc::DocKind::kScore, DocumentRules()))
      score->OpenDocumentFile(path.c_str());
}

void CMainApp::AddToRecentFileList(const std::string& path) { qv::scoredoc::RecentFiles().Add(path); }

CDocument* CMainApp::OpenDocumentFile(const std::string& path) {
  const qv::scoredoc::DocKind kind = qv::scoredoc::KindOfPath(path);
  // A file open already is shown again; after changes the user may read it
  // afresh instead, the changes dropped.
  if (CDocument* open = qv::scoredoc::FindOpenDocument(*this, path)) {
    if (!open->IsModified() ||
        AfxMessageBoxArg(kMsgReloadModified, open->GetTitle(), MB_YESNO | MB_ICONQUESTION) != IDYES) {
      if (!open->Views().empty())
        if (auto* child = dynamic_cast<CMDIChildWnd*>(open->Views().front()->GetParentFrame())) child->MDIActivate();
      return open;
    }
    open->SetModifiedFlag(FALSE);
    open->OnCloseDocument();
  }
  // Anything else may close documents that cannot stay open with it.
  if (!qv::scoredoc::MakeRoomForDocument(*this, kind, DocumentRules())) {
    // Cancelled: what the user was working on stays in front.
    auto* frame = dynamic_cast<CFrameWnd*>(m_pMainWnd);
    return frame != nullptr ? frame->GetActiveDocument() : nullptr;
  }
  if (kind == qv::scoredoc::DocKind::kMidi) {
    CDocTemplate* midi = qv::mididoc::MidOpenTemplate(*this);
    return midi ? midi->OpenDocumentFile(path.c_str()) : nullptr;
  }
  const bool image = kind == qv::scoredoc::DocKind::kImage;
  for (const auto& t : DocTemplates()) {
    if (qv::mididoc::MidIsMidiTemplate(t.get())) continue;
    if ((t->GetResourceId() == qv::kImageDocTemplateId) == image) return t->OpenDocumentFile(path.c_str());
  }
  return nullptr;
}

void CMainApp::OnTermRequest() {
  if (m_ending) return;
  m_ending = true;
  if (CMainFrame* main = MainFrame(); main != nullptr && main->GetWidget() && main->GetWidget()->isVisible())
    main->SaveWindowState();
  // A dialog or message box open now, or met on the way out, is dismissed;
  // the program's own loop ends once it runs (start-up may still be on).
  constexpr int kEndStepMs = 50;
  auto* end = new QTimer(QCoreApplication::instance());
  QObject::connect(end, &QTimer::timeout, [] {
    if (QWidget* modal = QApplication::activeModalWidget()) {
      if (auto* dialog = qobject_cast<QDialog*>(modal)) dialog->reject();
      else modal->close();
    }
    QCoreApplication::quit();
  });
  end->start(kEndStepMs);
}

int CMainApp::ExitInstance() {
  m_termWatch.reset();
  StartupServices& s = *m_services;
  s.FreeCursorLibrary();
  if (!m_servicesLost) {
    s.FreeTimerLibrary();
    s.DeleteTextStyles();
  }
  s.CloseMidiInput();
  // The custom instrument-names file last loaded or saved is the next run's.
  if (const std::filesystem::path& names = qv::midviews::CustomNamesPath(); !names.empty())
    AppSettings().instrNamesFile = names.string();
  const std::uint32_t flags = AppSettings().AppFlags() & ~kAppFlagMidiThru;
  AppSettings().SetAppFlags(qv::playback::CMidiDirectInput::Instance().Echo() ? flags | kAppFlagMidiThru : flags);
  // A start that handed its files to the running program leaves the
  // settings to that one: what it wrote since this start read them stays.
  if (!m_handedOff) AppSaveSettings(RunMilliseconds());
  qv::AppSetShellHost(nullptr);
  qv::ObjSetServices(nullptr);
  qv::StoSetEditorLink(nullptr);
  qv::StoSetShell(nullptr);
  qv::scoredoc::CGoToDlg::SetStateWordSource(nullptr);
  m_instance.reset();
  return CWinApp::ExitInstance();
}

void CMainApp::OnHandlerException(std::exception_ptr) {
  // The last resort: stop what may run on, tell the user, keep going so
  // that documents can be saved and the program closed.
  if (!m_servicesLost) {
    m_servicesLost = true;
    m_services->FreeTimerLibrary();
    m_services->DeleteTextStyles();
  }
  m_services->CloseMidiInput();
  AfxMessageBox(1176, MB_OK | MB_ICONSTOP);
}

std::string CMainApp::ManualPath() const {
  std::string folder = AppSettings().programFolder;
  if (folder.empty() || folder.back() != '/') folder.push_back('/');
  return folder + qv::TryLoadResString(1177).value_or("");
}

void CMainApp::OnAppAbout() {
  if (GetKeyState(VK_SHIFT) < 0 && GetKeyState(VK_CONTROL) < 0 && MessageBeep(0)) return;
  CAboutDlg about(false, AfxGetMainWnd());
  about.DoModal();
}

void CMainApp::OnWebPage(const char* key) {
  const std::string address = AppWebPage(key);
  if (address.empty()) {
    AfxMessageBoxArg(63065, key, MB_OK | MB_ICONINFORMATION);
  } else if (!qv::AppShellOpen(address)) {
    AfxMessageBoxArg(63066, address, MB_OK | MB_ICONEXCLAMATION);
  }
}

void CMainApp::OnManual() {
  if (m_manualPresent) {
    if (!qv::AppShellOpen(ManualPath())) AfxMessageBoxArg(63066, ManualPath(), MB_OK | MB_ICONEXCLAMATION);
    return;
  }
  if (AppWebPage("OnlineManual").empty()) {
    AfxMessageBoxArg(63064, qv::TryLoadResString(1177).value_or(""), MB_OK | MB_ICONINFORMATION);
    return;
  }
  OnWebPage("OnlineManual");
}

void CMainApp::OnManualOnComputer() {
  std::string path = ManualPath();
  if (!m_services->FileExists(path)) {
    CFileDialog dlg(TRUE, "pdf", qv::TryLoadResString(1177).value_or(""), 0,
                    qv::TryLoadResString(63067).value_or("PDF Files (*.pdf)|*.pdf||"));
    std::string dir = AppSettings().dirManual;
    if (const std::size_t cut = dir.find_last_of('/'); cut != std::string::npos) dir.resize(cut);
    dlg.m_initialDir = dir;
    if (dlg.DoModal() != IDOK) return;
    path = dlg.GetPathName();
    AppSettings().dirManual = path;
  }
  if (!qv::AppShellOpen(path)) AfxMessageBoxArg(63066, path, MB_OK | MB_ICONEXCLAMATION);
}

void CMainApp::WinHelp(std::uintptr_t, UINT command) {
  if (command != 1 && command != 3 && command != 11 && command != 4) return;
  if (command == 4) {
    CAboutHelpDlg help(AfxGetMainWnd());
    help.DoModal();
  }
  std::string folder = AppSettings().programFolder;
  if (folder.empty() || folder.back() != '/') folder.push_back('/');
  const std::string file = folder + (command == 4 ? qv::TryLoadResString(1179).value_or("") : "KVHelp.chm");
  if (!m_services->FileExists(file)) {
    AfxMessageBoxArg(63063, std::filesystem::path(file).filename().string(), MB_OK | MB_ICONINFORMATION);
    return;
  }
  if (!qv::AppShellOpen(file)) AfxMessageBoxArg(63066, file, MB_OK | MB_ICONEXCLAMATION);
}

int CdWriterScoreToMidi(const char* scorePath, const char* midiPath) {
  if (!scorePath || !midiPath || !*scorePath || !*midiPath) return 0;
  // Nothing may escape into the library that called: a file that cannot be
  // read or written is a failure it reports itself.
  try {
    qv::IEnfServices quiet;
    qv::CEnfDocument doc(&quiet);
    if (!doc.ReadEnfFile(scorePath)) return 0;
    qv::CActiveScoreGuard active(doc.Header());
    // Performed as the score window's own MIDI export performs it.
    const qv::playback::PerformanceOptions options =
        qv::scoredoc::ScorePlaybackOptions(qv::scoredoc::DocumentOptions());
    qv::playback::ScorePerformance performance = qv::playback::PlayConvertScore(doc.Store(), options);
    performance.drums = doc.DrumTrack();
    qv::playback::PlayWritePerformanceMidi(performance, midiPath);
  } catch (const std::exception&) {
    return 0;
  }
  return 1;
}

void CMainApp::OnCdWriter() {
  // Loaded once and never unloaded, not even at exit: the library holds its
  // own copy of the dialog kit, which leaves an event filter on the
  // application, and the burning library it brings keeps state to the end.
  static qv::SharedLibrary& library = *new qv::SharedLibrary;
  using RunFn = void(HWND parent, int (*scoreToMidi)(const char*, const char*));
  RunFn* run = nullptr;
  if (!library.IsLoaded() && !library.Load(kCdWriterLibrary)) {
    AfxMessageBox(kMsgCdWriterMissing, MB_OK | MB_ICONSTOP);
    return;
  }
  if (!library.Bind(kCdWriterEntry, run)) {
    AfxMessageBox(kMsgCdWriterCorrupted, MB_OK | MB_ICONSTOP);
    return;
  }
  CWnd* main = AfxGetMainWnd();
  run(main ? main->GetSafeHwnd() : HWND{}, &CdWriterScoreToMidi);
}

void CMainApp::OnResetWarnings() { AppSettings().SetAppFlags(AppSettings().AppFlags() | kWarningMask); }
