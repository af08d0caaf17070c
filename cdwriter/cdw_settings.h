#pragma once

// The CD writer's settings, kept in its own profile file ("Settings" section)
// beside the program's.

#include <filesystem>
#include <string>

namespace qv::cdw {

struct CdwSettings {
  int drive = 0;
  std::string directory;
  int showDriveNotSupportedError = 1;
  int showNoRendererError = 1;
  int showM2WDisabled = 1;
  int showQuestionEnfToWav = 1;

  // The defaults, with `directory` the library's folder.
  void Reset();
  void Load();
  void Save() const;

  // The profile file; tests point it elsewhere.
  static std::filesystem::path ProfilePath();
  static void SetProfilePath(const std::filesystem::path& path);
};

// Writes the defaults of every setting but the conversion question's.
void CdwDefaultSettings();

}  // namespace qv::cdw
