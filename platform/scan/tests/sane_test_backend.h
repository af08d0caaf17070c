#pragma once

// SANE's test backend now and then keeps its reader's 64 KiB buffer when a
// scan ends, a leak of its own. A test program that scans keeps the backend
// loaded after SANE lets it go, so that a leak report can name the library,
// and leaves that one library out of the leak check with
//   extern "C" const char* __lsan_default_suppressions() { return "leak:libsane-test\n"; }
// in one of its sources.

#include <dlfcn.h>

#include <string>

#include "platform/scan/sane_scanner.h"

namespace qv::scan::test {

inline void KeepSaneTestBackendLoaded() {
  static const bool kept = [] {
    for (const char* dir : {"/usr/lib/x86_64-linux-gnu", "/usr/lib/aarch64-linux-gnu", "/usr/lib64", "/usr/lib"})
      if (::dlopen((std::string(dir) + "/sane/libsane-test.so.1").c_str(), RTLD_NOW)) return true;
    return false;
  }();
  (void)kept;
}

// Whether SANE initialises; lists the devices, which the test backend does
// at once.
inline bool SaneInitialises() {
  std::string error;
  ListDevices(&error);
  return error.empty();
}

}  // namespace qv::scan::test
