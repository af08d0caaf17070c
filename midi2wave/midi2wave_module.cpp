// The entry point of the DORN_M2W library.

#include <mutex>
#include <string>
#include <utility>

#include "midi2wave/m2w_dlg.h"
#include "midi2wave/progress_view.h"
#include "midi2wave/qt_progress_view.h"

namespace {
// The last call's failure, for Midi2WaveLastError. Not thread_local: this
// library is loaded and unloaded per use, and TLS in a module that is
// unloaded while other threads live leaves their TLS vectors stale.
std::mutex g_lastErrorLock;
std::string g_lastError;

void SetLastError(std::string why) {
  std::lock_guard<std::mutex> hold(g_lastErrorLock);
  g_lastError = std::move(why);
}
}  // namespace

// Renders the MIDI file into the WAVE file; the three paths belong to the
// caller. Returns 0 when the whole song was written, else the failure's code.
extern "C" __attribute__((visibility("default"))) int Midi2Wave(const char* midiPath, const char* wavePath,
                                                                const char* displayName) {
  if (!midiPath) {
    SetLastError("no MIDI path");
    return qv::m2w::kM2wBadMidiPath;
  }
  if (!wavePath) {
    SetLastError("no WAVE path");
    return qv::m2w::kM2wWaveFailed;
  }
  qv::m2w::CM2WDlg dlg;
  std::string name = displayName ? displayName : "";
  int result;
  // The window where a user can see it; without one the call just waits.
  if (qv::m2w::M2wCanShowWindow()) {
    qv::m2w::CM2WQtView view;
    result = dlg.RunConversion(midiPath, wavePath, name, view);
  } else {
    qv::m2w::CM2WHeadlessView view;
    result = dlg.RunConversion(midiPath, wavePath, name, view);
  }
  SetLastError(dlg.LastError());
  return qv::m2w::M2wPublicResult(result);
}

// What the last Midi2Wave call failed on and why, naming the file; empty
// after a success. Valid until the next call.
extern "C" __attribute__((visibility("default"))) const char* Midi2WaveLastError() {
  std::lock_guard<std::mutex> hold(g_lastErrorLock);
  return g_lastError.c_str();
}

// For a caller's SIGINT or SIGTERM handler (async-signal-safe): stops the
// conversions under way, which then remove their partial files and return 6.
extern "C" __attribute__((visibility("default"))) void Midi2WaveInterrupt() { qv::m2w::M2wInterrupt(); }

// The partial WAVE file being written, or null: for a handler that must
// remove it itself before the process ends (async-signal-safe).
extern "C" __attribute__((visibility("default"))) const char* Midi2WavePartialPath() {
  return qv::m2w::M2wPartialPath();
}
