// A tiny plug-in for the class registry tests: one class, counting its live objects.
#include <string_view>

#include "platform/core/class_registry.h"

namespace qv {
struct ProbeAnswer {
  virtual int Get() = 0;
  virtual ~ProbeAnswer() = default;
};
}  // namespace qv

namespace {

constexpr std::string_view kClassId = "{00000000-0000-0000-0000-0000000000A1}";
constexpr std::string_view kAnswerId = "{00000000-0000-0000-0000-0000000000A2}";

// Raised by the constructor and lowered by the destructor, so a test can tell through
// QvProbeLiveObjects whether Release really destroyed the object.
int g_live = 0;

class ProbeObject final : public qv::IPlugInObject, public qv::ProbeAnswer {
 public:
  ProbeObject() { ++g_live; }
  ~ProbeObject() { --g_live; }
  // The cast matters because the result is a void pointer: the caller can only turn it back into a
  // ProbeAnswer, which is the second base and so has its own address within the object.
  void* QueryInterface(std::string_view id) override {
    return id == kAnswerId ? static_cast<qv::ProbeAnswer*>(this) : nullptr;
  }
  void Release() override { delete this; }
  int Get() override { return 42; }
};

}  // namespace

// Compares text, not pointers, as kClassId is a string_view; classId must not be null. The caller
// owns the new object and ends it with Release.
extern "C" __attribute__((visibility("default"))) qv::IPlugInObject* QvProbeCreate(const char* classId) {
  if (classId != kClassId) return nullptr;
  return new ProbeObject;
}

extern "C" __attribute__((visibility("default"))) int QvProbeLiveObjects() { return g_live; }

extern "C" __attribute__((visibility("default"))) int DllRegisterServer(const char* registryFile) {
  qv::ClassRegistry reg(registryFile);
  // The module path is found from the address of a function inside this library, so the entry
  // names the file that was actually loaded.
  return reg.Register(kClassId,
                      {"Probe Class", qv::ModulePathOf(reinterpret_cast<const void*>(&QvProbeCreate)), "QvProbeCreate"})
             ? 0
             : 1;
}

extern "C" __attribute__((visibility("default"))) int DllUnregisterServer(const char* registryFile) {
  return qv::ClassRegistry(registryFile).Unregister(kClassId) ? 0 : 1;
}
