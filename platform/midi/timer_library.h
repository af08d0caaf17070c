#pragma once

// The program's binding of the timer library, loaded by name from the
// program's folder at start-up.

#include <filesystem>
#include <string>

#include "platform/core/shared_library.h"
#include "platform/midi/timer_api.h"

namespace qv::midi {

struct TimerLibrary {
#define QV_TIMER_FIELD(name) decltype(&::name) name = nullptr;
  QV_TIMER_ENTRY_POINTS(QV_TIMER_FIELD)
#undef QV_TIMER_FIELD
};

}  // namespace qv::midi

// Loads the library, binds all 31 entry points and initialises it. On failure
// nothing stays loaded and *error names the file or the missing entry point;
// the caller shows message 1002 with it.
bool PlayLoadTimerLibrary(std::string* error, const std::filesystem::path& folder = qv::ProgramFolder());
// Lets the library stop and release its devices, then unloads it.
void PlayFreeTimerLibrary();
// Another symbol of the loaded library (developer tools), or null.
void* PlayTimerLibrarySymbol(const char* name);
// The bound entry points, or null while the library is not loaded.
const qv::midi::TimerLibrary* PlayTimerLibrary();
