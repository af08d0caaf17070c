// The entry points of the DORN library.

#include "cdwriter/cdw_dialog.h"
#include "cdwriter/cdw_settings.h"
#include "platform/ui/wnd.h"

namespace {

// The program's score converter, kept from one run to the next.
qv::cdw::EnfToMidiCallback g_hostCallback = nullptr;

}  // namespace

// Shows the CD writer's window over `parent` and returns when it is closed.
// An empty callback keeps the one an earlier call gave.
extern "C" __attribute__((visibility("default"))) void DORN_Run(HWND parent, qv::cdw::EnfToMidiCallback callback) {
  qv::cdw::CdwSettings settings;
  settings.Load();
  if (callback) g_hostCallback = callback;
  qv::cdw::CCdWriterDialog dlg(settings, parent ? CWnd::FromHandle(parent) : nullptr);
  dlg.SetScoreConverter(g_hostCallback);
  dlg.DoModal();
  settings.Save();
}

// Writes the default settings, all but the conversion question's.
extern "C" __attribute__((visibility("default"))) void DORN_DefaultSettings() { qv::cdw::CdwDefaultSettings(); }
