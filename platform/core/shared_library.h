#pragma once

// Libraries the program loads by name at run time, from the program's folder.

#include <filesystem>
#include <string>
#include <string_view>

namespace qv {

// The folder holding the running program.
std::filesystem::path ProgramFolder();

class SharedLibrary {
 public:
  SharedLibrary() = default;
  ~SharedLibrary();
  SharedLibrary(SharedLibrary&& other) noexcept;
  SharedLibrary& operator=(SharedLibrary&& other) noexcept;
  SharedLibrary(const SharedLibrary&) = delete;
  SharedLibrary& operator=(const SharedLibrary&) = delete;

  // Loads "lib<name>.so" (or a name that already ends in ".so") from `folder`,
  // by default the program's folder. False with Error() set when it fails.
  bool Load(std::string_view name, const std::filesystem::path& folder = ProgramFolder());
  bool LoadPath(const std::filesystem::path& path);
  // Loads from here on leave the library mapped after Unload, for libraries
  // that cannot be loaded a second time into one process.
  void KeepMappedAfterUnload() { m_keepMapped = true; }
  // Loads from here on make the library's symbols, and those of the
  // libraries it needs, visible to libraries loaded after it.
  void ShareSymbolsGlobally() { m_global = true; }
  void Unload();
  bool IsLoaded() const { return m_handle != nullptr; }

  // The entry point, or nullptr with Error() naming the missing entry.
  void* Symbol(const char* entry);
  template <class Fn>
  bool Bind(const char* entry, Fn*& out) {
    out = reinterpret_cast<Fn*>(Symbol(entry));
    return out != nullptr;
  }

  const std::string& Error() const { return m_error; }
  const std::filesystem::path& Path() const { return m_path; }

  static std::string FileNameFor(std::string_view name);

 private:
  void* m_handle = nullptr;
  std::filesystem::path m_path;
  std::string m_error;
  bool m_keepMapped = false;
  bool m_global = false;
};

}  // namespace qv
