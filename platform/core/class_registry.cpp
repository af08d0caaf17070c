/*
 * Keeps plug-in classes, readable names and categories in one INI file and turns a class id into a
 * live object. Each registry call opens its own Profile on the file, and the changing ones return
 * the result of Sync(). CreateInstance looks the class up, loads its library, binds the factory
 * and pairs the new object with the library in a PlugInInstance. Registration goes the other way:
 * a library is loaded and its own entry point is told which registry file to use.
 */
#include "platform/core/class_registry.h"

#include <dlfcn.h>

#include <cstdlib>

#include "platform/core/profile.h"
#include "platform/core/shared_library.h"

namespace qv {

namespace {

constexpr const char* kRegisterEntry = "DllRegisterServer";
constexpr const char* kUnregisterEntry = "DllUnregisterServer";

// The prefixes keep the three kinds of entry apart in the same file, even if a class id and a
// category id are equal.
std::string ClassSection(std::string_view classId) { return "CLSID\\" + std::string(classId); }
std::string ProgIdSection(std::string_view progId) { return "ProgID\\" + std::string(progId); }
std::string CategorySection(std::string_view categoryId) { return "Categories\\" + std::string(categoryId); }

void SetError(std::string* error, std::string text) {
  // Callers that do not want the text pass nullptr.
  if (error) *error = std::move(text);
}

bool RunRegistration(std::string_view name, const char* entry, const ClassRegistry& registry, std::string* error) {
  SharedLibrary lib;
  if (!lib.Load(name)) {
    SetError(error, lib.Error());
    return false;
  }
  PlugInRegisterFn fn = nullptr;
  if (!lib.Bind(entry, fn)) {
    SetError(error, lib.Error());
    return false;
  }
  // The entry point gets the registry's path as a C string, and zero means success.
  if (fn(registry.FilePath().c_str()) != 0) {
    SetError(error, std::string(entry) + " of \"" + lib.Path().string() + "\" failed");
    return false;
  }
  return true;
}

}  // namespace

PlugInInstance::PlugInInstance(PlugInInstance&& other) noexcept
    : m_library(std::move(other.m_library)), m_object(other.m_object) {
  // Without this both instances would release the same object.
  other.m_object = nullptr;
}

PlugInInstance& PlugInInstance::operator=(PlugInInstance&& other) noexcept {
  if (this != &other) {
    // The object held so far has to be released before its pointer is overwritten. The self check
    // matters because Reset() would otherwise destroy the very object being moved.
    Reset();
    m_library = std::move(other.m_library);
    m_object = other.m_object;
    other.m_object = nullptr;
  }
  return *this;
}

void PlugInInstance::Reset() {
  // The object first: its code lives in the library.
  if (m_object) m_object->Release();
  m_object = nullptr;
  // Gives up only this instance's share; instances made by Adopt() hold the same library.
  m_library.reset();
}

std::filesystem::path ClassRegistry::DefaultPath() {
  return Profile::DefaultPath().parent_path() / "PlugInClasses.ini";
}

bool ClassRegistry::Register(std::string_view classId, const ClassEntry& entry) {
  Profile p(m_path);
  std::string section = ClassSection(classId);
  // An existing entry is replaced as a whole.
  p.DeleteSection(section);
  p.WriteString(section, "Name", entry.name);
  p.WriteString(section, "Library", entry.library.string());
  p.WriteString(section, "Factory", entry.factory);
  return p.Sync();
}

bool ClassRegistry::Unregister(std::string_view classId) {
  Profile p(m_path);
  p.DeleteSection(ClassSection(classId));
  return p.Sync();
}

std::optional<ClassEntry> ClassRegistry::Find(std::string_view classId) const {
  Profile p(m_path);
  std::string section = ClassSection(classId);
  // The Library key decides whether a class exists; a section without it counts as not registered,
  // whatever else it holds.
  if (!p.Contains(section, "Library")) return std::nullopt;
  ClassEntry e;
  e.name = p.GetString(section, "Name");
  e.library = p.GetString(section, "Library");
  e.factory = p.GetString(section, "Factory");
  return e;
}

bool ClassRegistry::RegisterProgId(std::string_view progId, const ProgIdEntry& entry) {
  Profile p(m_path);
  std::string section = ProgIdSection(progId);
  p.DeleteSection(section);
  p.WriteString(section, "Name", entry.name);
  p.WriteString(section, "CLSID", entry.classId);
  // Since the section was deleted first, leaving the key out also removes a CurVer from an earlier
  // registration.
  if (!entry.curVer.empty()) p.WriteString(section, "CurVer", entry.curVer);
  return p.Sync();
}

bool ClassRegistry::UnregisterProgId(std::string_view progId) {
  Profile p(m_path);
  p.DeleteSection(ProgIdSection(progId));
  return p.Sync();
}

std::optional<ProgIdEntry> ClassRegistry::FindProgId(std::string_view progId) const {
  Profile p(m_path);
  std::string section = ProgIdSection(progId);
  // As with classes, one key decides: a name that leads to no class id is reported as not found.
  if (!p.Contains(section, "CLSID")) return std::nullopt;
  return ProgIdEntry{p.GetString(section, "Name"), p.GetString(section, "CLSID"), p.GetString(section, "CurVer")};
}

bool ClassRegistry::AddToCategory(std::string_view categoryId, std::string_view classId, std::string_view name) {
  Profile p(m_path);
  // The class id is the key and the display name its value, which is how ListCategory reads them
  // back.
  p.WriteString(CategorySection(categoryId), classId, name);
  return p.Sync();
}

bool ClassRegistry::RemoveFromCategory(std::string_view categoryId, std::string_view classId) {
  Profile p(m_path);
  p.DeleteKey(CategorySection(categoryId), classId);
  return p.Sync();
}

std::vector<std::pair<std::string, std::string>> ClassRegistry::ListCategory(std::string_view categoryId) const {
  Profile p(m_path);
  std::string section = CategorySection(categoryId);
  std::vector<std::pair<std::string, std::string>> out;
  for (const std::string& key : p.Keys(section)) out.emplace_back(key, p.GetString(section, key));
  return out;
}

PlugInInstance ClassRegistry::CreateInstance(std::string_view classId, std::string* error) const {
  std::optional<ClassEntry> entry = Find(classId);
  if (!entry) {
    SetError(error, "Class " + std::string(classId) + " is not registered");
    return {};
  }
  // What a relative path means depends on where the program runs, so it is refused before any
  // loading.
  if (!entry->library.is_absolute()) {
    SetError(error, "Class " + std::string(classId) + " names no absolute library path");
    return {};
  }
  // Shared, because the instance and those adopted from it must all keep the library loaded.
  auto lib = std::make_shared<SharedLibrary>();
  if (!lib->LoadPath(entry->library)) {
    SetError(error, lib->Error());
    return {};
  }
  PlugInFactoryFn factory = nullptr;
  if (!lib->Bind(entry->factory.c_str(), factory)) {
    SetError(error, lib->Error());
    return {};
  }
  // A string_view need not end in a zero byte, but the factory takes a C string.
  std::string id(classId);
  IPlugInObject* object = factory(id.c_str());
  if (!object) {
    SetError(error, "\"" + entry->library.string() + "\" cannot make class " + id);
    return {};
  }
  return PlugInInstance(std::move(lib), object);
}

std::filesystem::path ModulePathOf(const void* address) {
  Dl_info info{};
  // dladdr returns 0 for failure, unlike most system calls.
  if (::dladdr(address, &info) == 0 || !info.dli_fname) return {};
  std::error_code ec;
  // The loader may know the library by a relative name or through a link; canonical gives the
  // absolute path that CreateInstance insists on. If it fails, the loader's name is returned as it
  // is.
  std::filesystem::path p = std::filesystem::canonical(info.dli_fname, ec);
  return ec ? std::filesystem::path(info.dli_fname) : p;
}

bool RegisterPlugInLibrary(std::string_view name, const ClassRegistry& registry, std::string* error) {
  return RunRegistration(name, kRegisterEntry, registry, error);
}

bool UnregisterPlugInLibrary(std::string_view name, const ClassRegistry& registry, std::string* error) {
  return RunRegistration(name, kUnregisterEntry, registry, error);
}

}  // namespace qv
