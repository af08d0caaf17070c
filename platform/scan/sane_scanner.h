#pragma once

// Scanners through SANE. Nothing stays open between acquisitions: every call
// initialises the library, does its work and exits it again. Only local
// devices are listed; network backends run only when the user's SANE
// configuration enables them. SANE is reached through the scanner module,
// loaded by name, so that the program runs where SANE is not installed.

#include <atomic>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/shared_library.h"
#include "platform/scan/scan_rules.h"

namespace qv::scan {

// Results of an acquisition.
enum : int {
  kScanOk = 0,
  kScanNoImage = -1,  // cancelled, or nothing scanned
  kScanNoDevice = -2,
  kScanFailed = -3,  // a SANE step failed; error says which
};

// Defaults of the scanning settings.
constexpr int kScanDefaultDpi = 300;
constexpr int kScanDefaultThreshold = 128;

struct Device {
  std::string name, vendor, model, type;
};

struct Request {
  std::string device;  // empty: the first device listed
  bool grey = false;   // else black and white
  int resolution = kScanDefaultDpi;
  int threshold = kScanDefaultThreshold;  // for black and white
  // -100..100, 0 neutral; set only where the device has the option.
  int brightness = 0, contrast = 0;
  std::optional<Frame> frame;  // inches from the top left of the bed
  bool feeder = false;         // take pages until the feeder is empty
  int maxPages = 1;
};

struct Result {
  int status = kScanNoImage;
  std::vector<Page> pages;
  std::string error;  // the failing step and SANE's text
};

// Whether the scanner module loads from `folder`: not when it is missing or
// when SANE, which it needs, is not installed. Once loaded it stays.
bool ScannerModuleLoads(const std::filesystem::path& folder = ProgramFolder());
// Local devices; error set when SANE does not initialise.
std::vector<Device> ListDevices(std::string* error = nullptr);
// cancel, when given, is polled between reads; setting it ends the scan
// with kScanNoImage and no pages.
Result Acquire(const Request& request, const std::atomic<bool>* cancel = nullptr);

}  // namespace qv::scan
