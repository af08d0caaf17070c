#include "score/objects/symbol_catalog.h"

#include <cstring>

namespace qv {

namespace {
constexpr SymbolGroupEntry kTechnique[] = {
    {{'b', 'o', 'w', 'g'}, 16549, 0, 121}, {{'b', 'o', 'w', 'g'}, 16550, 1, 122}, {{'b', 'r', 't', 'h'}, 16551, 0, 123},
    {{'p', 'e', 'd', 'l'}, 16532, 1, 115}, {{'p', 'e', 'd', 'l'}, 16533, 0, 116}, {{'f', 'i', 'n', 'g'}, 16536, 1, 105},
    {{'f', 'i', 'n', 'g'}, 16537, 2, 106}, {{'f', 'i', 'n', 'g'}, 16538, 3, 107}, {{'f', 'i', 'n', 'g'}, 16539, 4, 108},
    {{'f', 'i', 'n', 'g'}, 16540, 5, 109}, {{'f', 'i', 'n', 'g'}, 16541, 6, 110}, {{'f', 'i', 'n', 'g'}, 16542, 7, 111},
    {{'f', 'i', 'n', 'g'}, 16543, 8, 112}, {{'f', 'i', 'n', 'g'}, 16544, 9, 113}, {{'f', 'i', 'n', 'g'}, 16545, 10, 114},
    {{'f', 'i', 'n', 'g'}, 16536, 11, 129}, {{'f', 'i', 'n', 'g'}, 16537, 12, 130}, {{'f', 'i', 'n', 'g'}, 16538, 13, 131},
    {{'f', 'i', 'n', 'g'}, 16539, 14, 132}, {{'f', 'i', 'n', 'g'}, 16540, 15, 133}, {{'f', 'i', 'n', 'g'}, 16541, 16, 134},
    {{'f', 'i', 'n', 'g'}, 16542, 17, 135}, {{'f', 'i', 'n', 'g'}, 16543, 18, 136}, {{'f', 'i', 'n', 'g'}, 16544, 19, 137},
    {{'f', 'i', 'n', 'g'}, 16545, 20, 138},
};
constexpr SymbolGroupEntry kLineMarks[] = {
    {{'a', 'l', 'l', '8'}, 16546, 4096, 1033}, {{'a', 'l', 'l', '8'}, 16547, 8192, 1034},
    {{'r', 'i', 't', 't'}, 16526, 16, 1008},   {{'a', 'c', 'c', 't'}, 16527, 4, 1009},
    {{'a', 'c', 'c', 't'}, 16552, 8, 1010},    {{'c', 'r', 'e', 's'}, 16506, 1, 1013},
    {{'c', 'r', 'e', 's'}, 16507, 2, 1014},
};
constexpr SymbolGroupEntry kDynamics[] = {
    {{'d', 'y', 'n', 's'}, 16554, 13, 1022}, {{'d', 'y', 'n', 's'}, 16508, 3, 1023}, {{'d', 'y', 'n', 's'}, 16509, 4, 1024},
    {{'d', 'y', 'n', 's'}, 16510, 5, 1025},  {{'d', 'y', 'n', 's'}, 16511, 6, 1026}, {{'d', 'y', 'n', 's'}, 16558, 15, 1027},
    {{'d', 'y', 'n', 's'}, 16512, 7, 1028},  {{'d', 'y', 'n', 's'}, 16513, 8, 1029}, {{'d', 'y', 'n', 's'}, 16514, 9, 1030},
    {{'d', 'y', 'n', 's'}, 16515, 10, 1031}, {{'d', 'y', 'n', 's'}, 16555, 14, 1032}, {{'d', 'y', 'n', 's'}, 16506, 1, 1013},
    {{'d', 'y', 'n', 's'}, 16507, 2, 1014},  {{'d', 'y', 'n', 's'}, 16516, 11, 1011}, {{'d', 'y', 'n', 's'}, 16517, 12, 1012},
};
constexpr SymbolGroupEntry kRepeatWords[] = {
    {{'r', 'e', 'p', 'e'}, 16462, 1, 1015},  {{'r', 'e', 'p', 'e'}, 16464, 2, 1016}, {{'r', 'e', 'p', 'e'}, 16463, 3, 1017},
    {{'r', 'e', 'p', 'e'}, 16465, 4, 1018},  {{'r', 'e', 'p', 'e'}, 16466, 5, 1019}, {{'r', 'e', 'p', 'e'}, 16467, 6, 67},
    {{'r', 'e', 'p', 'e'}, 16470, 7, 1020},  {{'r', 'e', 'p', 'e'}, 16471, 8, 117},  {{'r', 'e', 'p', 'e'}, 16472, 9, 1021},
    {{'r', 'e', 'p', 'e'}, 16473, 10, 118},  {{'r', 'e', 'p', 'e'}, 16559, 11, 1035}, {{'r', 'e', 'p', 'e'}, 16560, 12, 1036},
};

bool TagMatches(const SymbolGroupEntry& e, std::string_view tag, char kind) {
  if (tag.size() < 4) return false;
  char t[4];
  std::memcpy(t, e.tag, 4);
  if (kind) t[3] = kind;
  return std::memcmp(t, tag.data(), 4) == 0;
}
}  // namespace

const SymbolGroupEntry* CSymbolCatalog::GetEntry(int i) const {
  if (i < 0 || i >= GetCount()) return nullptr;
  return &m_entries[static_cast<std::size_t>(i)];
}

int CSymbolCatalog::FindById(std::uint16_t paletteId) const {
  for (int i = 0; i < GetCount(); ++i)
    if (m_entries[static_cast<std::size_t>(i)].paletteId == paletteId) return i;
  return -1;
}

int CSymbolCatalog::FindByTag(std::string_view tag, int subtype) const { return FindByTagAndKind(tag, subtype, 0); }

int CSymbolCatalog::FindByTagAndKind(std::string_view tag, int subtype, char kind) const {
  for (int i = 0; i < GetCount(); ++i) {
    const SymbolGroupEntry& e = m_entries[static_cast<std::size_t>(i)];
    if (TagMatches(e, tag, kind) && (subtype == -1 || e.subtype == subtype)) return i;
  }
  return -1;
}

const CSymbolCatalog& TechniqueMarkCatalog() {
  static const CSymbolCatalog c{kTechnique};
  return c;
}
const CSymbolCatalog& LineMarkCatalog() {
  static const CSymbolCatalog c{kLineMarks};
  return c;
}
const CSymbolCatalog& DynamicMarkCatalog() {
  static const CSymbolCatalog c{kDynamics};
  return c;
}
const CSymbolCatalog& RepeatWordCatalog() {
  static const CSymbolCatalog c{kRepeatWords};
  return c;
}

int ObjMatchTagFilter(std::string_view tag, bool shapeEditing) {
  if (!shapeEditing || tag.size() < 4) return 0;
  if (LineMarkCatalog().FindByTag(tag, -1) >= 0 || TechniqueMarkCatalog().FindByTag(tag, -1) >= 0) return 1;
  static constexpr const char* kShaped[] = {"guch", "repe", "tieb", "tie-", "dyna", "pedd", "tmsg",
                                            "clef", "arpg", "kysg", "stem", "tupl", "temk", "tril",
                                            "barl", "dyns", "temp", "slur", "text"};
  for (const char* t : kShaped)
    if (std::memcmp(t, tag.data(), 4) == 0) return 1;
  return 0;
}

int ObjFontHasGlyph(GlyphSource* dc, std::uint32_t code, GlyphMetrics& out) {
  return dc && dc->QueryGlyphMetrics(code, out) ? 1 : 0;
}

}  // namespace qv
