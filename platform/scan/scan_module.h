#pragma once

// The entry points of the scanner module, the shared library of ours that
// holds every call into SANE. The program binds them by name, so that it
// starts without SANE; both sides are built together, so C++ types cross.

#include <atomic>
#include <string>
#include <vector>

#include "platform/scan/sane_scanner.h"

#define QV_SCAN_MODULE_ENTRY __attribute__((visibility("default")))

namespace qv::scan {

// Loaded as lib<name>.so from the program's folder.
inline constexpr const char* kScanModuleName = "QuaverSane";
inline constexpr const char* kScanModuleListDevices = "QvScanListDevices";
inline constexpr const char* kScanModuleAcquire = "QvScanAcquire";

}  // namespace qv::scan

extern "C" {
void QvScanListDevices(std::vector<qv::scan::Device>* out, std::string* error);
void QvScanAcquire(const qv::scan::Request* request, const std::atomic<bool>* cancel, qv::scan::Result* out);
}
