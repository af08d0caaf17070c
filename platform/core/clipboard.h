#pragma once

// The clipboard as the lower layers see it: blocks of bytes under named
// formats ("EMFD", "MIDI_EDIT", ...). The window layer installs one over the
// system clipboard; until then (and in tests) an in-memory one serves.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace qv {

class Clipboard {
 public:
  virtual ~Clipboard() = default;
  // Replaces the whole clipboard with these blocks.
  virtual bool SetData(const std::map<std::string, std::vector<std::uint8_t>>& blocks) = 0;
  virtual std::optional<std::vector<std::uint8_t>> GetData(const std::string& format) const = 0;
  virtual bool HasFormat(const std::string& format) const = 0;
  virtual void Clear() = 0;
};

class MemoryClipboard : public Clipboard {
 public:
  bool SetData(const std::map<std::string, std::vector<std::uint8_t>>& blocks) override {
    m_blocks = blocks;
    return true;
  }
  std::optional<std::vector<std::uint8_t>> GetData(const std::string& format) const override {
    auto it = m_blocks.find(format);
    if (it == m_blocks.end()) return std::nullopt;
    return it->second;
  }
  bool HasFormat(const std::string& format) const override { return m_blocks.contains(format); }
  void Clear() override { m_blocks.clear(); }

 private:
  std::map<std::string, std::vector<std::uint8_t>> m_blocks;
};

// The program's clipboard: a MemoryClipboard until one is installed.
Clipboard& AppClipboard();
// Installs the clipboard (not owned); nullptr returns to the in-memory one.
void SetAppClipboard(Clipboard* clipboard);

}  // namespace qv
