#include "platform/scan/sane_scanner.h"

#include "platform/scan/scan_module.h"

namespace qv::scan {

namespace {

struct ModuleEntries {
  decltype(&::QvScanListDevices) listDevices = nullptr;
  decltype(&::QvScanAcquire) acquire = nullptr;
};

// Binds the module's entries; false with *error set when it does not load.
// It is never unmapped: SANE's backends keep threads and handlers. Its
// symbols, and SANE's with them, are global so that the helpers each SANE
// backend carries bind to SANE's own copies, as they do in a program linked
// against SANE: a backend's copies, and what they allocate, go when SANE
// unloads it at the end of each session.
bool BindModule(const std::filesystem::path& folder, ModuleEntries* out, std::string* error) {
  SharedLibrary module;
  module.KeepMappedAfterUnload();
  module.ShareSymbolsGlobally();
  const bool ok = module.Load(kScanModuleName, folder) && module.Bind(kScanModuleListDevices, out->listDevices) &&
                  module.Bind(kScanModuleAcquire, out->acquire);
  if (!ok && error) *error = module.Error();
  return ok;
}

}  // namespace

bool ScannerModuleLoads(const std::filesystem::path& folder) {
  ModuleEntries entries;
  return BindModule(folder, &entries, nullptr);
}

std::vector<Device> ListDevices(std::string* error) {
  std::vector<Device> out;
  ModuleEntries module;
  std::string why;
  if (!BindModule(ProgramFolder(), &module, &why)) {
    if (error) *error = "init: " + why;
    return out;
  }
  module.listDevices(&out, error);
  return out;
}

Result Acquire(const Request& request, const std::atomic<bool>* cancel) {
  Result result;
  ModuleEntries module;
  if (!BindModule(ProgramFolder(), &module, &result.error)) {
    result.status = kScanFailed;
    result.error = "init: " + result.error;
    return result;
  }
  module.acquire(&request, cancel, &result);
  return result;
}

}  // namespace qv::scan
