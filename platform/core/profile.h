#pragma once

// The settings profile: sections and keys holding integers, strings and binary
// blocks, kept in an INI file in the user's configuration folder.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class QSettings;

namespace qv {

class Profile {
 public:
  // The default file: $XDG_CONFIG_HOME/Veltrum/Quavertone 3.4 Mirelle.ini
  static std::filesystem::path DefaultPath();

  explicit Profile(std::filesystem::path file = DefaultPath());
  ~Profile();
  Profile(const Profile&) = delete;
  Profile& operator=(const Profile&) = delete;

  const std::filesystem::path& FilePath() const { return m_path; }

  int GetInt(std::string_view section, std::string_view key, int fallback) const;
  void WriteInt(std::string_view section, std::string_view key, int value);
  std::string GetString(std::string_view section, std::string_view key, std::string_view fallback = {}) const;
  void WriteString(std::string_view section, std::string_view key, std::string_view value);
  std::optional<std::vector<std::uint8_t>> GetBinary(std::string_view section, std::string_view key) const;
  void WriteBinary(std::string_view section, std::string_view key, const void* data, std::size_t size);
  bool Contains(std::string_view section, std::string_view key) const;
  void DeleteKey(std::string_view section, std::string_view key);
  // Removes the section and every section below it ("A" takes "A\\B" too).
  void DeleteSection(std::string_view section);
  std::vector<std::string> Keys(std::string_view section) const;
  // Writes pending changes; false when the file could not be written.
  bool Sync();

 private:
  std::filesystem::path m_path;
  std::unique_ptr<QSettings> m_settings;
};

// The program's profile. Its file is set once at start-up (tests point it at a
// temporary folder); until then the default path is used.
Profile& AppProfile();
void SetAppProfilePath(const std::filesystem::path& file);

}  // namespace qv
