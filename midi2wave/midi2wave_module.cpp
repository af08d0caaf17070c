// The entry point of the DORN_M2W library.

#include <string>

#include "midi2wave/m2w_dlg.h"
#include "midi2wave/progress_view.h"
#include "midi2wave/qt_progress_view.h"

// Renders the MIDI file into the WAVE file; the three paths belong to the
// caller. Returns 0 when the whole song was written, else the failure's code.
extern "C" __attribute__((visibility("default"))) int Midi2Wave(const char* midiPath, const char* wavePath,
                                                                 const char* displayName) {
  if (!midiPath) return qv::m2w::kM2wBadMidiPath;
  if (!wavePath) return qv::m2w::kM2wWaveFailed;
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
  return qv::m2w::M2wPublicResult(result);
}
