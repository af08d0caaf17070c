/*
 * Keeps one process-wide timer library together with its table of entry points. A load frees the
 * previous library first, then binds into locals and publishes them only once every name is found,
 * so callers get a complete table or null.
 */
#include "platform/midi/timer_library.h"

#include "platform/core/resources.h"

namespace {
qv::SharedLibrary g_library;
qv::midi::TimerLibrary g_entries;
bool g_loaded = false;
}  // namespace

bool PlayLoadTimerLibrary(std::string* error, const std::filesystem::path& folder) {
  PlayFreeTimerLibrary();
  qv::SharedLibrary lib;
  if (!lib.Load(qv::LoadResString(1000), folder)) {
    if (error) *error = lib.Error();
    return false;
  }
  qv::midi::TimerLibrary entries;
  // Every entry is checked: a library missing one must not start.
#define QV_TIMER_BIND(name)                                  \
  if (!lib.Bind(#name, entries.name)) {                      \
    if (error) *error = qv::FormatResString(30108, {#name}); \
    return false;                                            \
  }
  QV_TIMER_ENTRY_POINTS(QV_TIMER_BIND)
#undef QV_TIMER_BIND
  g_library = std::move(lib);
  g_entries = entries;
  g_loaded = true;
  g_entries.InitializeDll();
  return true;
}

void PlayFreeTimerLibrary() {
  if (!g_loaded) return;
  // BeforeFreeDll has to run while the library is still mapped. Clearing the table before the
  // unload leaves no stale function pointers in it.
  g_entries.BeforeFreeDll();
  g_loaded = false;
  g_entries = {};
  g_library.Unload();
}

const qv::midi::TimerLibrary* PlayTimerLibrary() { return g_loaded ? &g_entries : nullptr; }

void* PlayTimerLibrarySymbol(const char* name) { return g_loaded ? g_library.Symbol(name) : nullptr; }
