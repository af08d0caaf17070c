/*
 * Finds the folder the program runs from and wraps the dlopen calls in an object that owns one
 * library handle. Load builds a file name and passes it to LoadPath, which drops the current
 * library before opening the next; Symbol then looks up entry points in that handle. Failures come
 * back as false or null, with their text in m_error.
 */
#include "platform/core/shared_library.h"

#include <dlfcn.h>
#include <unistd.h>

#include <system_error>

namespace qv {

std::filesystem::path ProgramFolder() {
  std::error_code ec;
  std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  // When the link cannot be read, the current folder stands in; if that fails too, the path is
  // empty.
  if (ec) return std::filesystem::current_path(ec);
  return exe.parent_path();
}

SharedLibrary::~SharedLibrary() { Unload(); }

SharedLibrary::SharedLibrary(SharedLibrary&& other) noexcept
    : m_handle(other.m_handle),
      m_path(std::move(other.m_path)),
      m_error(std::move(other.m_error)),
      m_keepMapped(other.m_keepMapped),
      m_global(other.m_global) {
  // One owner only: otherwise both destructors would call dlclose on this handle.
  other.m_handle = nullptr;
}

SharedLibrary& SharedLibrary::operator=(SharedLibrary&& other) noexcept {
  if (this != &other) {
    Unload();
    m_handle = other.m_handle;
    m_path = std::move(other.m_path);
    m_error = std::move(other.m_error);
    m_keepMapped = other.m_keepMapped;
    m_global = other.m_global;
    other.m_handle = nullptr;
  }
  return *this;
}

std::string SharedLibrary::FileNameFor(std::string_view name) {
  std::string n(name);
  // "libx.so" and "libx.so.2" stay as they are; "x" becomes "libx.so".
  if (n.ends_with(".so") || n.find(".so.") != std::string::npos) return n;
  return "lib" + n + ".so";
}

bool SharedLibrary::Load(std::string_view name, const std::filesystem::path& folder) {
  return LoadPath(folder / FileNameFor(name));
}

bool SharedLibrary::LoadPath(const std::filesystem::path& path) {
  Unload();
  // Set before the attempt, so Path() names the file even when loading fails.
  m_path = path;
  // Always an explicit path: never let the loader search elsewhere for it.
  void* h =
      ::dlopen(path.c_str(), RTLD_NOW | (m_global ? RTLD_GLOBAL : RTLD_LOCAL) | (m_keepMapped ? RTLD_NODELETE : 0));
  if (!h) {
    const char* why = ::dlerror();
    m_error = "Cannot load \"" + path.string() + "\"" + (why ? std::string(": ") + why : std::string());
    return false;
  }
  m_handle = h;
  m_error.clear();
  return true;
}

void SharedLibrary::Unload() {
  if (m_handle) {
    ::dlclose(m_handle);
    m_handle = nullptr;
  }
}

void* SharedLibrary::Symbol(const char* entry) {
  if (!m_handle) {
    m_error = std::string("No library loaded for entry point ") + entry;
    return nullptr;
  }
  ::dlerror();
  void* p = ::dlsym(m_handle, entry);
  // A symbol whose address is null also counts as missing.
  if (!p) m_error = "Entry point " + std::string(entry) + " missing in \"" + m_path.string() + "\"";
  return p;
}

}  // namespace qv
