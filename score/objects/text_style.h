#pragma once

// Text styles: 132-byte records (name, a LOGFONTA, colour, flags), the same
// bytes in memory, in score files and in clipboard blocks.

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

namespace qv {

inline constexpr std::size_t kTextStyleSize = 132;

namespace text_style {
inline constexpr std::size_t kName = 0, kHeight = 64, kWidth = 68, kEscapement = 72, kOrientation = 76, kWeight = 80,
                             kItalic = 84, kUnderline = 85, kStrikeOut = 86, kCharSet = 87, kFaceName = 92,
                             kColour = 124, kFlags = 128;
}

using TextStyle = std::array<std::uint8_t, kTextStyleSize>;

// Colour of the " Lyric" default style: the score view's colour setting.
// Set by the shell at start-up; blue until then.
void ObjSetLyricStyleColour(std::uint32_t colourRef);

class CTextStyleTable {
 public:
  // The five default styles.
  CTextStyleTable();

  int GetSize() const { return static_cast<int>(m_styles.size()); }
  // New records are all zero bytes.
  void SetSize(int n);
  void RemoveAll() { m_styles.clear(); }
  TextStyle& operator[](int i) { return m_styles.at(static_cast<std::size_t>(i)); }
  const TextStyle& operator[](int i) const { return m_styles.at(static_cast<std::size_t>(i)); }
  void Add(const TextStyle& s) { m_styles.push_back(s); }

 private:
  std::vector<TextStyle> m_styles;
};

std::string_view TextStyleName(const TextStyle& s);
void SetTextStyleName(TextStyle& s, std::string_view name);
void SetTextStyleFace(TextStyle& s, std::string_view face);

}  // namespace qv
