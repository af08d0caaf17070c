#pragma once

// The application object: start-up in its fixed order, the catch-all around
// message handling, shutdown, the application state word and the help,
// manual and About commands.

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/startup_services.h"
#include "app/term_signal.h"
#include "platform/ui/win_app.h"
#include "scoredoc/document_rules.h"

// File > CD Writer, the library it runs by name and its messages.
inline constexpr UINT kCmdCdWriter = 34103;
inline constexpr UINT kMsgCdWriterMissing = 34104;
inline constexpr UINT kMsgCdWriterCorrupted = 34105;
inline constexpr const char* kCdWriterLibrary = "DORN";
inline constexpr const char* kCdWriterEntry = "DORN_Run";
// File > New > New MIDI, the Navigator's MIDI input button and MIDI to
// notation.
inline constexpr UINT kCmdNewMidi = 32923;
inline constexpr UINT kCmdMidiInput = 32913;
inline constexpr UINT kCmdMidiToNotation = 32890;
// Realtime > Thru: MIDI input echoed to the output.
inline constexpr UINT kCmdMidiThru = 22452;
// Part Linking: a key the score windows accept and ignore.
inline constexpr UINT kCmdPartLinking = 32939;
// The Navigator's Open ENF and Open image buttons.
inline constexpr UINT kCmdOpenScore = 32914, kCmdOpenImage = 32915;
// Application flag: MIDI input is echoed to the output (MIDI thru).
inline constexpr std::uint32_t kAppFlagMidiThru = 0x400;
// The CD writer's score converter: writes the score file's performance as a
// Standard MIDI File; non-zero when written. Reads the file on its own, so
// score windows the user has open stay as they are.
int CdWriterScoreToMidi(const char* scorePath, const char* midiPath);

class CControlBar;
class CMainFrame;
class SingleInstance;

class CMainApp : public CWinApp {
 public:
  // `args` is the command line without the program name.
  explicit CMainApp(std::vector<std::string> args, std::unique_ptr<StartupServices> services = nullptr);
  ~CMainApp() override;

  BOOL InitInstance() override;
  int ExitInstance() override;
  void OnHandlerException(std::exception_ptr error) override;
  // MIDI files open in a MIDI window; other files in the first other template.
  CDocument* OpenDocumentFile(const std::string& path) override;
  void AddToRecentFileList(const std::string& path) override;
  // File > Import: each NIFF file chosen becomes a new score of its own.
  void ImportNiffFiles(const std::vector<std::string>& paths);

  CMainFrame* MainFrame() const;
  StartupServices& Services() { return *m_services; }

  std::uint32_t m_state = 0;
  std::string m_pendingScanName;
  bool m_manualPresent = false;
  // After the catch-all: the timer library and text styles are gone.
  bool m_servicesLost = false;

  // Commands.
  void OnAppAbout();
  // File > New > New ENF: the New Document dialog, after closing MIDI documents.
  void OnNewScore();
  // File > New > New MIDI: an empty MIDI song, alone in the program (the
  // other documents close first, after asking). Null when none was made.
  CDocument* OnNewMidi();
  // MIDI to notation: a new score from the active MIDI song; the song stays
  // open and no score is left behind, as no notation is made from a song.
  void NewScoreDocument();
  // File Open: each chosen file opens by its kind. The dialog starts on the
  // filter of the active view's kind, or on the one a Navigator button chose.
  void OnFileOpen();
  void OnManual();
  void OnManualOnComputer();
  void OnWebPage(const char* key);
  void OnResetWarnings();
  // File > CD Writer: runs the CD writer library's window.
  static void OnCdWriter();
  // Help by command: 1 context, 3 index, 11 contents, 4 help on help.
  void WinHelp(std::uintptr_t data, UINT command);

  std::string ManualPath() const;
  // Start-up ended because a running instance took the command line.
  bool HandedOff() const { return m_handedOff; }
  std::uint64_t RunMilliseconds() const;

 private:
  void ProcessCommandLine();
  // A request from outside to end: the program ends as from File > Exit,
  // keeping its settings, without closing the documents (their autosave
  // copies are offered at the next start).
  void OnTermRequest();
  static qv::scoredoc::DocumentRules DocumentRules();
  std::vector<std::string> m_args;
  std::unique_ptr<StartupServices> m_services;
  std::unique_ptr<SingleInstance> m_instance;
  std::unique_ptr<TermSignalWatch> m_termWatch;
  std::chrono::steady_clock::time_point m_start;
  bool m_handedOff = false;
  bool m_ending = false;
};

// The web pages are settings: [Web] OnlineHelp, Downloads, Updates,
// OnlineManual in the profile; empty until the user sets them.
std::string AppWebPage(const char* key);
