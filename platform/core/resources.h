#pragma once

// The string table and data resources, compiled in from resources/program/.

#include <cstdint>
#include <initializer_list>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace qv {

class ResourceError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class ResourceTable {
 public:
  // Parses the text form described at the top of resources/program/00-core.txt.
  // A malformed line or a repeated id raises ResourceError naming the line.
  static ResourceTable Parse(std::string_view text);

  std::optional<std::string> FindString(std::uint32_t id) const;
  const std::vector<std::uint8_t>* FindData(std::uint32_t id) const;
  std::optional<std::string> FindText(std::string_view name) const;
  std::size_t StringCount() const { return m_strings.size(); }

 private:
  std::map<std::uint32_t, std::string> m_strings;
  std::map<std::uint32_t, std::vector<std::uint8_t>> m_data;
  std::map<std::string, std::string, std::less<>> m_texts;
};

// The program's own table.
const ResourceTable& ProgramResources();

// The string with this id; a missing id raises ResourceError.
std::string LoadResString(std::uint32_t id);
// The string, or nothing, without an error.
std::optional<std::string> TryLoadResString(std::uint32_t id);
// Replaces %1..%9 with the arguments; "%%" is a percent sign. Missing
// arguments leave their marker as it stands.
std::string FormatMessage(std::string_view pattern, std::initializer_list<std::string_view> args);
std::string FormatResString(std::uint32_t id, std::initializer_list<std::string_view> args);
// The data block with this id; a missing id raises ResourceError.
const std::vector<std::uint8_t>& LoadDataResource(std::uint32_t id);
const std::vector<std::uint8_t>* FindDataResource(std::uint32_t id);
std::optional<std::string> FindTextResource(std::string_view name);

}  // namespace qv
