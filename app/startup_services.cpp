#include "app/startup_services.h"

#include <QCoreApplication>
#include <QThread>
#include <filesystem>
#include <system_error>
#include <utility>

#include "app/about.h"
#include "app/app_resources.h"
#include "app/dialogs/app_shell.h"
#include "app/dialogs/repeats_dialog.h"
#include "app/keypad.h"
#include "app/main_frame.h"
#include "app/settings.h"
#include "imagedoc/image_doc.h"
#include "midi/doc/mid_doc.h"
#include "midi/doc/mid_templates.h"
#include "midi/playback/midi_input.h"
#include "midi/views/instrument_names.h"
#include "midi/views/midi_dialogs.h"
#include "notation/palette/inserter_registry.h"
#include "pagescan/associate_images.h"
#include "pagescan/unify_dialogs.h"
#include "platform/core/file.h"
#include "platform/core/resources.h"
#include "platform/core/temp_files.h"
#include "platform/midi/midi_devices.h"
#include "platform/midi/timer_library.h"
#include "platform/scan/sane_scanner.h"
#include "platform/ui/common_dialogs.h"
#include "platform/ui/qt_clipboard.h"
#include "platform/ui/win_app.h"
#include "score/objects/autosave.h"
#include "score/objects/text_style.h"
#include "score/store/store_types.h"
#include "scoredoc/new_document_dialog.h"
#include "scoredoc/properties_dialogs.h"
#include "scoredoc/score_commands.h"
#include "scoredoc/score_dialogs.h"
#include "scoredoc/score_frame.h"
#include "scoredoc/score_view.h"
#include "scoredoc/view_dialogs.h"

StartupServices::StartupServices(std::filesystem::path libraryFolder) : m_libraryFolder(std::move(libraryFolder)) {}
StartupServices::~StartupServices() = default;

void StartupServices::ShowSplash() {
  m_splash = std::make_unique<CSplashDlg>();
  m_splash->Create(288, nullptr);
}

void StartupServices::CloseSplash() {
  if (m_splash) m_splash->Finish();
  m_splash.reset();
}

bool StartupServices::ShiftCtrlHeld() { return GetKeyState(VK_SHIFT) < 0 && GetKeyState(VK_CONTROL) < 0; }

qv::MusicFontCheck StartupServices::SelectMusicFont() {
  return qv::AppSelectMusicFontVersion(qv::AppMusicFontFolders());
}

bool StartupServices::LoadTimerLibrary(std::string* error) { return PlayLoadTimerLibrary(error, m_libraryFolder); }
void StartupServices::FreeTimerLibrary() { PlayFreeTimerLibrary(); }

bool StartupServices::LoadCursorLibrary() {
  // By full path from the program's folder only.
  return m_cursors.Load(kCursorLibraryName, m_libraryFolder) && m_cursors.Symbol("CursorPackGetCursor") != nullptr;
}

void StartupServices::FreeCursorLibrary() { m_cursors.Unload(); }

void* StartupServices::CursorSymbol(const char* name) {
  return m_cursors.IsLoaded() ? m_cursors.Symbol(name) : nullptr;
}

// The performance and the text-style table join here once their subsystems
// exist.
void StartupServices::HandPlaybackOptions(std::uint16_t, bool midiDocOption) {
  constexpr std::uint32_t kAppFlagRawMidiEvents = 0x800;
  qv::mididoc::MidSetRawEventModeDefault(midiDocOption, [](bool on) {
    const std::uint32_t flags = AppSettings().AppFlags();
    AppSettings().SetAppFlags(on ? flags | kAppFlagRawMidiEvents : flags & ~kAppFlagRawMidiEvents);
  });
}
// The custom instrument names: the user's file, else General MIDI; a damaged
// file is named in a message.
void StartupServices::LoadInstrumentNames(const std::string& file) {
  qv::midviews::MviewLoadInstrumentNames(file, [](const std::string& message) { AfxMessageBox(message); });
}
// The score view settings' colour word: the " Lyric" style's colour in every
// text-style table a score builds.
constexpr std::size_t kViewLyricColourByte = 64;

void StartupServices::CreateTextStyles() {
  qv::ObjSetLyricStyleColour(qv::Get32(AppSettings().enfView.data(), kViewLyricColourByte));
}
void StartupServices::DeleteTextStyles() {}
// Print in Black in the flags word of the score view settings.
constexpr std::uint16_t kViewPrintInBlack = 0x200;

bool ViewPrintInBlack() { return (qv::Get16(AppSettings().enfView.data(), 0) & kViewPrintInBlack) != 0; }
void SetViewPrintInBlack(bool on) {
  std::uint8_t* view = AppSettings().enfView.data();
  const auto flags = static_cast<std::uint16_t>(qv::Get16(view, 0));
  qv::Set16(view, 0, on ? flags | kViewPrintInBlack : flags & ~kViewPrintInBlack);
}

void AppNoteAutoSaved(const std::string& pathName) {
  constexpr UINT kBackupCopyCreated = 37;
  // Written at once: this is the name a crash copy is offered under at the
  // next start.
  AppSettings().lastAutoSavedFile = pathName;
  AppWriteSettingString(kSetLastAutoSavedFile, pathName);
  if (auto* frame = dynamic_cast<CFrameWnd*>(AfxGetMainWnd())) frame->SetMessageText(kBackupCopyCreated);
}

namespace {

// The notice that an ending cannot start on the last barline of a system.
constexpr const char* kLastBarlineMessage =
    "This is the last barline in system.\nTry the first barline in next system.";
// Edit > Unify Signatures on an open score: the dialog of the scanned-page
// side, its answer handed to the score document.
std::optional<qv::scoredoc::UnifyChoice> AskUnifyWithDialog() {
  qv::pagescan::CUnifyScoreDlg dlg(AfxGetMainWnd());
  if (dlg.DoModal() != IDOK) return std::nullopt;
  qv::scoredoc::UnifyChoice c;
  c.keyAndTime = dlg.unifyKeyAndTime != 0;
  c.clefs = dlg.unifyClefs != 0;
  c.emptyRests = dlg.insertEmptyRests != 0;
  c.keysFromFirstSystem = dlg.keyTimeBasis == qv::pagescan::CUnifyScoreDlg::kKeyFromFirstSystem;
  c.clefsFromFirstMeasure = dlg.clefBasis == qv::pagescan::CUnifyScoreDlg::kClefFromFirstMeasure;
  return c;
}

// Playback > Drum Set: the MIDI side's drum map dialog over the keys the
// score plays.
std::optional<qv::scoredoc::DrumKeys> AskDrumSetWithDialog(const qv::scoredoc::DrumKeys& current) {
  qv::midviews::CDrumSetDlg dlg(current, AfxGetMainWnd());
  if (dlg.DoModal() != IDOK) return std::nullopt;
  return dlg.GetKeyMap();
}
}  // namespace

void StartupServices::RegisterTemplates(CWinApp& app) {
  qv::notation::NotaRegisterAllInserters();
  qv::notation::NotaSetEndingAskers([](int& count) { return qv::AppAskEndingRepeats(AfxGetMainWnd(), count); },
                                    [] { AfxMessageBox(kLastBarlineMessage, MB_OK | MB_ICONEXCLAMATION); });
  // Score blocks and the option switches live beyond any one document.
  static QtClipboard clipboard;
  qv::SetAppClipboard(&clipboard);
  qv::scoredoc::SetDocumentOptions(AppSettings().enfDocument);
  qv::scoredoc::UseNewDocumentDefaultsBlock(AppSettings().newDocument);
  qv::scoredoc::SetViewSettingsBlock(AppSettings().enfView);
  qv::scoredoc::SetDrumSetBlock(AppSettings().drumSet);
  qv::scoredoc::SetDrumSetAsker(AskDrumSetWithDialog);
  qv::scoredoc::SetUnifyAsker(AskUnifyWithDialog);
  // Every colour chosen in the score's dialogs joins the program's one set
  // of custom colours.
  qv::scoredoc::SetColourChooser([](COLORREF now, CWnd* parent) -> std::optional<COLORREF> {
    CKVColorDlg dlg(now, 0, parent);
    if (dlg.DoModal() != IDOK) return std::nullopt;
    return dlg.GetColor();
  });
  qv::scoredoc::SetHintBoxOption({[] { return (AppSettings().AppFlags() & qv::scoredoc::kAppFlagHintBox) != 0; },
                                  [](bool on) {
                                    const std::uint32_t flags = AppSettings().AppFlags();
                                    AppSettings().SetAppFlags(on ? flags | qv::scoredoc::kAppFlagHintBox
                                                                 : flags & ~qv::scoredoc::kAppFlagHintBox);
                                  }});
  qv::scoredoc::SetPrintDriverOption(
      {[] { return (AppSettings().AppFlags() & qv::scoredoc::kAppFlagAskPrintDriver) != 0; },
       [](bool on) {
         const std::uint32_t flags = AppSettings().AppFlags();
         AppSettings().SetAppFlags(on ? flags | qv::scoredoc::kAppFlagAskPrintDriver
                                      : flags & ~qv::scoredoc::kAppFlagAskPrintDriver);
       }});
  qv::scoredoc::RegisterPropertiesEditor([] { return AppSettings().enfDocument.data(); });
  app.AddDocTemplate(qv::scoredoc::MakeScoreTemplate(
      {[] { return qv::StoAutoSaveRuleFromSettings(AppSettings().enfDocument); },
       [] { return std::filesystem::path(AppSettings().autoSaveFile); }, ViewPrintInBlack, SetViewPrintInBlack,
       [](unsigned id, const std::string& argument) { return qv::AppConfirmWithCheck(id, argument) == IDOK; },
       AppNoteAutoSaved}));
  qv::pagescan::AddAssociateImagesMenuItem(qv::scoredoc::kScoreTemplateId);
  qv::mididoc::MidRegisterDocTemplates(app);
  qv::ImageDocUseSettings({AppSettings().imageDocument.data(), AppSettings().imageDocument.size(),
                           &AppSettings().dirSaveImage, AppSettings().imageView.data(), AppSettings().imageView.size(),
                           [](std::uint32_t c) {
                             if (auto* f = dynamic_cast<CMainFrame*>(AfxGetMainWnd())) f->m_image.DrawPenColor(c);
                           }});
  qv::ImageDocRegisterTemplate(app, [] {
    if (auto* frame = dynamic_cast<CMainFrame*>(AfxGetMainWnd())) frame->SetupForViewKind(kViewKindImage);
  });
  using namespace qv::mididoc;
  AppAddProgramMenus({qv::scoredoc::kScoreTemplateId, qv::kImageDocTemplateId, kTemplateOverview, kTemplatePianoRoll,
                      kTemplateEventList, kTemplateKaraoke},
                     {qv::scoredoc::kScoreTemplateId}, {qv::scoredoc::kScoreTemplateId, qv::kImageDocTemplateId});
}

bool StartupServices::ProbeScanner() { return qv::scan::ScannerModuleLoads(m_libraryFolder); }

std::vector<std::string> StartupServices::LeftoverAutoSaveFiles(const std::string& base) {
  std::vector<std::string> out;
  if (base.empty()) return out;
  for (const std::filesystem::path& file : qv::StoListLeftoverAutoSaveFiles(base)) out.push_back(file.string());
  return out;
}

std::string StartupServices::AskRetrievePath(const std::string& folder, const std::string& name) {
  // Several copies may be offered under the same name: never replace a file unasked.
  CFileDialog dlg(FALSE, "enf", name, OFN_OVERWRITEPROMPT | OFN_HIDEREADONLY,
                  "ENF File (*.enf)|*.enf|MIDI Format 0 (*.mid)|*.mid|MIDI Format 1 (*.mid)|*.mid||");
  dlg.m_title = qv::TryLoadResString(63060).value_or("");
  dlg.m_initialDir = folder;
  if (dlg.DoModal() != IDOK) return {};
  return dlg.GetPathName();
}

std::string StartupServices::RecoverAutoSaveFile(const std::string& path, const std::string& lastName) {
  struct Dialog : qv::ISaveAsDialog {
    StartupServices& services;
    explicit Dialog(StartupServices& s) : services(s) {}
    std::optional<std::filesystem::path> Ask(const std::filesystem::path& folder, const std::string& name) override {
      std::string chosen = services.AskRetrievePath(folder.string(), name);
      if (chosen.empty()) return std::nullopt;
      return std::filesystem::path(chosen);
    }
  } dialog(*this);
  try {
    return qv::StoRecoverAutoSaveFile(path, lastName, AppSettings().dirSaveEMF, dialog).string();
  } catch (const qv::FileException& e) {
    // The crash copy stays where it is for the next start.
    AfxMessageBox(e.what(), MB_OK | MB_ICONSTOP);
    return {};
  }
}

namespace {
class AppShell : public qv::StoreShell {
 public:
  void ShowOutOfMemory(int messageId, int /*captionId*/) override {
    QCoreApplication* app = QCoreApplication::instance();
    if (app == nullptr) return;
    const auto show = [messageId] { AfxMessageBox(static_cast<UINT>(messageId), MB_YESNO | MB_ICONSTOP); };
    // A worker never shows a window: the UI thread shows the box when it can.
    if (QThread::currentThread() == app->thread()) show();
    else QMetaObject::invokeMethod(app, show, Qt::QueuedConnection);
  }
};
}  // namespace

qv::StoreShell& AppStoreShell() {
  static AppShell shell;
  return shell;
}

void StartupServices::DeleteAutoSaveFile(const std::string& path) { qv::RemoveFileQuietly(path); }

int StartupServices::RemoveUndoTempFiles() { return qv::StoRemoveUndoTempFiles(); }

int StartupServices::MidiInputDeviceCount() { return static_cast<int>(qv::midi::EnumerateMidiDevices().inputs.size()); }

// The stored inputs listen from the start (echo and the input monitor); a
// device that cannot be opened loses its bit.
void StartupServices::OpenMidiInput(std::uint32_t mask) { qv::playback::CMidiDirectInput::Instance().Open(mask); }
void StartupServices::SetMidiInputOption(int) {}
void StartupServices::CloseMidiInput() { qv::playback::CMidiDirectInput::Instance().Close(); }

bool StartupServices::FileExists(const std::string& path) {
  std::error_code ec;
  return !path.empty() && std::filesystem::is_regular_file(path, ec);
}

void StartupServices::ShowAboutAtStartup() {
  CAboutDlg about(true, AfxGetMainWnd());
  about.DoModal();
}
