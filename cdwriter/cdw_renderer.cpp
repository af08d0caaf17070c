#include "cdwriter/cdw_renderer.h"

#include <filesystem>
#include <optional>
#include <system_error>

#include "capturedmo/capture_params.h"
#include "platform/core/class_registry.h"

namespace qv::cdw {
namespace {

constexpr const char* kCaptureLibrary = "DXDORNDMO";
constexpr const char* kRendererMissing =
    "DORN_M2W is missing.\nConverting MIDI to CD tracks will be disabled.\nPlease reinstall Quavertone.";
constexpr const char* kRendererCorrupted =
    "DORN_M2W is corrupted.\nConverting MIDI to CD tracks will be disabled.\nPlease reinstall Quavertone.";

}  // namespace

Midi2WaveFn CdwBindRenderer(SharedLibrary& library, std::string& message) {
  message.clear();
  // The synthesiser it brings registers GLib types, which a second load
  // into this process would register again and hang on.
  library.KeepMappedAfterUnload();
  if (!library.Load(kRendererLibrary)) {
    message = kRendererMissing;
    return nullptr;
  }
  Midi2WaveFn fn = nullptr;
  if (!library.Bind(kRendererEntry, fn)) {
    message = kRendererCorrupted;
    return nullptr;
  }
  // Registered anew when missing or when its library has moved; a failure
  // shows later as the renderer's own setup error.
  ClassRegistry registry;
  const std::optional<ClassEntry> entry = registry.Find(cap::kClassIdCDXDORN);
  std::error_code ec;
  if (!entry || !std::filesystem::exists(entry->library, ec)) RegisterPlugInLibrary(kCaptureLibrary, registry);
  return fn;
}

}  // namespace qv::cdw
