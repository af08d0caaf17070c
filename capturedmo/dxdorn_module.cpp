// The entry points of the DXDORNDMO library: its factory and its
// registration in the plug-in class registry.

#include <string_view>

#include "capturedmo/capture_params.h"
#include "capturedmo/dxdorn.h"
#include "platform/core/class_registry.h"

#define QV_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

constexpr const char* kFactoryEntry = "DllGetClassObject";
constexpr const char* kDmoName = "DXDORN DMO";

}  // namespace

// The factory: a new capture object for its class id, else nothing.
QV_EXPORT qv::IPlugInObject* DllGetClassObject(const char* classId) {
  if (!classId || std::string_view(classId) != qv::cap::kClassIdCDXDORN) return nullptr;
  return new qv::cap::CDXDORN;
}

// 0 when no object of the library is alive.
QV_EXPORT int DllCanUnloadNow() { return qv::cap::CDXDORN::LiveObjects() == 0 ? 0 : 1; }

QV_EXPORT int DllRegisterServer(const char* registryFile) {
  if (!registryFile) return 1;
  qv::ClassRegistry registry(registryFile);
  // The listing among the audio effects is informative; its outcome is not checked.
  registry.AddToCategory(qv::cap::kCategoryAudioEffect, qv::cap::kClassIdCDXDORN, kDmoName);
  qv::ClassEntry entry{"CDXDORN Class", qv::ModulePathOf(reinterpret_cast<const void*>(&DllGetClassObject)),
                       kFactoryEntry};
  if (entry.library.empty()) return 1;
  return registry.Register(qv::cap::kClassIdCDXDORN, entry) ? 0 : 1;
}

// Removes the class only; the listing among the audio effects stays.
QV_EXPORT int DllUnregisterServer(const char* registryFile) {
  if (!registryFile) return 1;
  return qv::ClassRegistry(registryFile).Unregister(qv::cap::kClassIdCDXDORN) ? 0 : 1;
}
