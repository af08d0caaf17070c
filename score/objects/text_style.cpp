/*
 * Builds text style records by writing straight into their bytes, and fills a new table with five
 * default styles. Names and faces go through one field writer, numbers are stored little-endian,
 * and the lyric colour is a file-wide setting read while a table is constructed.
 */
#include "score/objects/text_style.h"

#include <algorithm>
#include <cstring>

#include "platform/core/byte_order.h"
#include "platform/core/resources.h"

namespace qv {

namespace {
std::uint32_t g_lyricColour = 0x00FF0000;  // blue as COLORREF 0x00BBGGRR

// Clearing the whole field first leaves no old bytes behind, and the capacity - 1 limit keeps a
// closing zero: a 40-character face keeps 31 characters.
void PutField(TextStyle& s, std::size_t off, std::size_t capacity, std::string_view text) {
  std::memset(s.data() + off, 0, capacity);
  std::memcpy(s.data() + off, text.data(), std::min(text.size(), capacity - 1));
}
void Put32(TextStyle& s, std::size_t off, std::int32_t v) { PutU32LE(s.data() + off, static_cast<std::uint32_t>(v)); }
}  // namespace

void ObjSetLyricStyleColour(std::uint32_t colourRef) { g_lyricColour = colourRef; }

// The view points into the record, so it must not outlive it or a table resize.
std::string_view TextStyleName(const TextStyle& s) {
  const char* p = reinterpret_cast<const char*>(s.data());
  return std::string_view(p, strnlen(p, 64));
}
void SetTextStyleName(TextStyle& s, std::string_view name) { PutField(s, text_style::kName, 64, name); }
void SetTextStyleFace(TextStyle& s, std::string_view face) { PutField(s, text_style::kFaceName, 32, face); }

CTextStyleTable::CTextStyleTable() {
  struct Default {
    std::uint32_t nameId;
    std::int32_t height, weight;
    std::uint8_t italic;
    const char* face;
  };
  static constexpr Default kDefaults[5] = {
      {24580, -16, 0, 0, "Times New Roman"},   {24581, -13, 0, 0, "Times New Roman"},
      {33209, -29, 700, 0, "Times New Roman"}, {33208, -21, 0, 1, "Arial"},
      {33210, -14, 700, 1, "Times New Roman"},
  };
  SetSize(5);
  for (int i = 0; i < 5; ++i) {
    TextStyle& s = m_styles[static_cast<std::size_t>(i)];
    const Default& d = kDefaults[i];
    SetTextStyleName(s, LoadResString(d.nameId));
    Put32(s, text_style::kHeight, d.height);
    Put32(s, text_style::kWeight, d.weight);
    s[text_style::kItalic] = d.italic;
    s[text_style::kCharSet] = 1;
    SetTextStyleFace(s, d.face);
    // Tables built earlier keep their colour when the setting changes later.
    if (i == 1) Put32(s, text_style::kColour, static_cast<std::int32_t>(g_lyricColour));
  }
}

// A negative count empties the table.
void CTextStyleTable::SetSize(int n) { m_styles.resize(static_cast<std::size_t>(std::max(n, 0)), TextStyle{}); }

}  // namespace qv
