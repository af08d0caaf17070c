// The entry points of the DXDORNDMO library: its factory for the capture
// object and its property page, and their registration in the plug-in class
// registry.

#include <string_view>

#include "capturedmo/capture_params.h"
#include "capturedmo/dxdorn.h"
#include "capturedmo/dxdorn_prop.h"
#include "platform/core/class_registry.h"

#define QV_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

constexpr const char* kFactoryEntry = "DllGetClassObject";
constexpr const char* kDmoName = "DXDORN DMO";
constexpr const char* kPageName = "DXDORNDMOProp Class";
constexpr const char* kPageProgId = "DXDORNDMO.DXDORNDMOProp";
constexpr const char* kPageProgIdVersioned = "DXDORNDMO.DXDORNDMOProp.1";

}  // namespace

// The factory: a new object of the class id, else nothing.
QV_EXPORT qv::IPlugInObject* DllGetClassObject(const char* classId) {
  if (!classId) return nullptr;
  const std::string_view id(classId);
  if (id == qv::cap::kClassIdCDXDORN) return new qv::cap::CDXDORN;
  if (id == qv::cap::kClassIdPropertyPage) return new qv::cap::DXDORNDMOProp;
  return nullptr;
}

// 0 when no object of the library is alive.
QV_EXPORT int DllCanUnloadNow() {
  return qv::cap::CDXDORN::LiveObjects() == 0 && qv::cap::DXDORNDMOProp::LiveObjects() == 0 ? 0 : 1;
}

QV_EXPORT int DllRegisterServer(const char* registryFile) {
  if (!registryFile) return 1;
  qv::ClassRegistry registry(registryFile);
  // The listing among the audio effects is informative; its outcome is not checked.
  registry.AddToCategory(qv::cap::kCategoryAudioEffect, qv::cap::kClassIdCDXDORN, kDmoName);
  const auto module = qv::ModulePathOf(reinterpret_cast<const void*>(&DllGetClassObject));
  if (module.empty()) return 1;
  bool ok = registry.Register(qv::cap::kClassIdCDXDORN, {"CDXDORN Class", module, kFactoryEntry});
  ok = registry.Register(qv::cap::kClassIdPropertyPage, {kPageName, module, kFactoryEntry}) && ok;
  ok = registry.RegisterProgId(kPageProgIdVersioned, {kPageName, qv::cap::kClassIdPropertyPage, {}}) && ok;
  ok = registry.RegisterProgId(kPageProgId, {kPageName, qv::cap::kClassIdPropertyPage, kPageProgIdVersioned}) && ok;
  return ok ? 0 : 1;
}

// Removes the classes and names only; the listing among the audio effects stays.
QV_EXPORT int DllUnregisterServer(const char* registryFile) {
  if (!registryFile) return 1;
  qv::ClassRegistry registry(registryFile);
  bool ok = registry.Unregister(qv::cap::kClassIdCDXDORN);
  ok = registry.Unregister(qv::cap::kClassIdPropertyPage) && ok;
  ok = registry.UnregisterProgId(kPageProgIdVersioned) && ok;
  ok = registry.UnregisterProgId(kPageProgId) && ok;
  return ok ? 0 : 1;
}
