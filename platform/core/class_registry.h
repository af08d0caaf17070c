#pragma once

// The plug-in class registry: a class id names a shared library and the
// factory entry point that makes objects of that class, so that a caller can
// create an object without linking or naming its library. Kept in an INI file
// in the user's configuration folder, beside the program's profile.
//
// A plug-in library registers itself from its "DllRegisterServer" entry point
// (RegisterPlugInLibrary below runs it, as an installer would).

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv {

class SharedLibrary;

// An object made by a plug-in library. The library owns its memory: callers
// give it back with Release(), never delete.
class IPlugInObject {
 public:
  // The interface with this id, owned by the object, or nullptr.
  virtual void* QueryInterface(std::string_view interfaceId) = 0;
  virtual void Release() = 0;

 protected:
  ~IPlugInObject() = default;
};

// The property pages that show and edit an object's settings, by class id;
// a host creates them through the registry.
constexpr const char* kIidISpecifyPropertyPages = "qv.ISpecifyPropertyPages";
class ISpecifyPropertyPages {
 public:
  virtual std::vector<std::string> GetPages() = 0;

 protected:
  ~ISpecifyPropertyPages() = default;
};

// The factory entry point of a plug-in library: an object of the class, or
// nullptr when the library does not serve it.
using PlugInFactoryFn = IPlugInObject* (*)(const char* classId);

struct ClassEntry {
  std::string name;               // "CDXDORN Class"
  std::filesystem::path library;  // absolute path of the shared library
  std::string factory;            // its factory entry point
};

// A readable name for a class: "Maker.Class.1" names one version,
// "Maker.Class" the current one through curVer.
struct ProgIdEntry {
  std::string name;
  std::string classId;
  std::string curVer;  // empty for a versioned name
};

// A created object together with the library that made it; the library stays
// loaded while the object lives.
class PlugInInstance {
 public:
  PlugInInstance() = default;
  PlugInInstance(std::shared_ptr<SharedLibrary> library, IPlugInObject* object)
      : m_library(std::move(library)), m_object(object) {}
  ~PlugInInstance() { Reset(); }
  PlugInInstance(PlugInInstance&& other) noexcept;
  PlugInInstance& operator=(PlugInInstance&& other) noexcept;
  PlugInInstance(const PlugInInstance&) = delete;
  PlugInInstance& operator=(const PlugInInstance&) = delete;

  explicit operator bool() const { return m_object != nullptr; }
  template <class I>
  I* Query(std::string_view interfaceId) const {
    return m_object ? static_cast<I*>(m_object->QueryInterface(interfaceId)) : nullptr;
  }
  void Reset();
  // Another object made by the same library (such as a clone of this one),
  // which then keeps the library loaded too.
  PlugInInstance Adopt(IPlugInObject* object) const { return PlugInInstance(m_library, object); }

 private:
  std::shared_ptr<SharedLibrary> m_library;
  IPlugInObject* m_object = nullptr;
};

class ClassRegistry {
 public:
  // $XDG_CONFIG_HOME/Veltrum/PlugInClasses.ini
  static std::filesystem::path DefaultPath();

  explicit ClassRegistry(std::filesystem::path file = DefaultPath()) : m_path(std::move(file)) {}

  // Adds or replaces the class. False when the registry cannot be written.
  bool Register(std::string_view classId, const ClassEntry& entry);
  // Removes the class; a class that is not there is no error.
  bool Unregister(std::string_view classId);
  std::optional<ClassEntry> Find(std::string_view classId) const;

  bool RegisterProgId(std::string_view progId, const ProgIdEntry& entry);
  bool UnregisterProgId(std::string_view progId);
  std::optional<ProgIdEntry> FindProgId(std::string_view progId) const;

  // Categories list classes by a display name ("DXDORN DMO" among the audio
  // effects); they are kept apart from the classes themselves.
  bool AddToCategory(std::string_view categoryId, std::string_view classId, std::string_view name);
  bool RemoveFromCategory(std::string_view categoryId, std::string_view classId);
  // (class id, name) pairs.
  std::vector<std::pair<std::string, std::string>> ListCategory(std::string_view categoryId) const;

  // Loads the class's library and calls its factory. An empty instance with
  // `error` set when the class is unknown, the library or its entry point is
  // missing, or the factory refuses.
  PlugInInstance CreateInstance(std::string_view classId, std::string* error = nullptr) const;

  const std::filesystem::path& FilePath() const { return m_path; }

 private:
  std::filesystem::path m_path;
};

// The file of the shared library holding `address` (a function of its own),
// for a library registering itself.
std::filesystem::path ModulePathOf(const void* address);

// Entry points a plug-in library exports for registration, called with the
// registry to write into.
using PlugInRegisterFn = int (*)(const char* registryFile);

// Loads the library `name` from the program's folder and runs its
// "DllRegisterServer" (or "DllUnregisterServer") for `registry`. False with
// `error` set when the library, its entry point or the registration fails.
bool RegisterPlugInLibrary(std::string_view name, const ClassRegistry& registry, std::string* error = nullptr);
bool UnregisterPlugInLibrary(std::string_view name, const ClassRegistry& registry, std::string* error = nullptr);

}  // namespace qv
