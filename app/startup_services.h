#pragma once

// What start-up and shutdown reach outside the application object: the
// libraries loaded by name, the performance, the score store's work files,
// the scanner and MIDI input. The program uses StartupServices as it
// stands; tests derive from it to record the order and fake the outside.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/shared_library.h"
#include "platform/gdi/music_font_selector.h"
#include "score/store/store_services.h"

class CWinApp;

class StartupServices {
 public:
  // The libraries loaded by name come from `libraryFolder`.
  explicit StartupServices(std::filesystem::path libraryFolder = qv::ProgramFolder());
  virtual ~StartupServices();

  virtual void ShowSplash();
  virtual void CloseSplash();
  virtual bool ShiftCtrlHeld();
  virtual qv::MusicFontCheck SelectMusicFont();
  // Message 1002 is the caller's; `error` names the library.
  virtual bool LoadTimerLibrary(std::string* error);
  virtual void FreeTimerLibrary();
  virtual bool LoadCursorLibrary();
  virtual void FreeCursorLibrary();
  // The four playback options and the MIDI-document default.
  virtual void HandPlaybackOptions(std::uint16_t enfDocOptions, bool midiDocOption);
  virtual void LoadInstrumentNames(const std::string& file);
  virtual void CreateTextStyles();
  virtual void DeleteTextStyles();
  // Registers the document templates that exist, in kind-bit order.
  virtual void RegisterTemplates(CWinApp& app);
  // Whether the scanner module loads, which it does only where SANE is
  // installed; no scanner is looked for.
  virtual bool ProbeScanner();
  // False for a run that must stay apart from a running program (the
  // screenshot run): it neither hands its files over nor takes any.
  virtual bool JoinsRunningInstance() { return true; }
  // The crash copies beside the autosave base name, the files of scores
  // open in a running copy of the program left out.
  virtual std::vector<std::string> LeftoverAutoSaveFiles(const std::string& base);
  // The path the user saved the retrieved score under, or empty; on Cancel
  // the leftover file is deleted.
  virtual std::string RecoverAutoSaveFile(const std::string& path, const std::string& lastName);
  // The Save As dialog of the retrieval: the chosen path, or empty.
  virtual std::string AskRetrievePath(const std::string& folder, const std::string& name);
  virtual void DeleteAutoSaveFile(const std::string& path);
  // Deletes the undo snapshot files of earlier runs; how many.
  virtual int RemoveUndoTempFiles();
  virtual int MidiInputDeviceCount();
  virtual void OpenMidiInput(std::uint32_t device);
  virtual void SetMidiInputOption(int option);
  virtual void CloseMidiInput();
  virtual bool FileExists(const std::string& path);
  virtual void ShowAboutAtStartup();

  // The cursor library's entry, or null while it is not loaded.
  void* CursorSymbol(const char* name);

 protected:
  std::filesystem::path m_libraryFolder;
  qv::SharedLibrary m_cursors;
  std::unique_ptr<class CSplashDlg> m_splash;
};

// After a score's autosave: its path name becomes the name a crash copy is
// offered under, and the status bar says a backup was made.
void AppNoteAutoSaved(const std::string& pathName);

// The store's boxes, owned by the main window. Installed at start-up; a box
// asked for by a worker thread (recognition, playback) is shown on the UI
// thread.
qv::StoreShell& AppStoreShell();

// The cursor library's name and its one entry point: a cursor image of the
// given id as 32 x 32 bytes (0 clear, 1 black, 2 white) with its hot spot,
// or null for an id the library does not hold.
inline constexpr const char* kCursorLibraryName = "CursorPack";
using CursorPackGetCursorFn = const unsigned char* (*)(unsigned id, int* hotX, int* hotY);
