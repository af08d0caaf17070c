#pragma once

// The palette symbols and the records they make: tag, palette command id,
// subtype and music-font glyph.

#include <cstdint>
#include <span>
#include <string_view>

#include "score/store/record_tags.h"

namespace qv {

struct SymbolGroupEntry {
  RecordTag tag;
  std::uint16_t paletteId;
  std::int16_t subtype;
  std::uint16_t glyph;
};

class CSymbolCatalog {
 public:
  constexpr explicit CSymbolCatalog(std::span<const SymbolGroupEntry> entries) : m_entries(entries) {}
  int GetCount() const { return static_cast<int>(m_entries.size()); }
  const SymbolGroupEntry* GetEntry(int i) const;
  int FindById(std::uint16_t paletteId) const;
  // Subtype -1 matches any.
  int FindByTag(RecordTag tag, int subtype) const;
  // Matches entries whose tag shares the first three characters and has
  // `kind` last (the end records of a line mark: kind '^').
  int FindByTagAndKind(RecordTag tag, int subtype, char kind) const;

 private:
  std::span<const SymbolGroupEntry> m_entries;
};

const CSymbolCatalog& TechniqueMarkCatalog();
const CSymbolCatalog& LineMarkCatalog();
const CSymbolCatalog& DynamicMarkCatalog();
const CSymbolCatalog& RepeatWordCatalog();

// Tags that can be reshaped in the shape-editing mode; 0 with the mode off.
int ObjMatchTagFilter(RecordTag tag, bool shapeEditing);

}  // namespace qv
