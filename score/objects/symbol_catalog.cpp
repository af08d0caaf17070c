/*
 * Ties palette commands to the records and glyphs they stand for, in four constant tables that
 * share one lookup class. Searches run from the front and return the first match as an index,
 * which GetEntry turns into the entry. Table order therefore matters wherever an id or tag occurs
 * more than once. The shape-editing filter uses two of the catalogs and adds a fixed list of tags.
 */
#include "score/objects/symbol_catalog.h"
#include "score/store/record_tags.h"

#include <cstring>

namespace qv {

namespace {
// Ids 16536 to 16545 occur twice, with subtypes 1 to 10 and again with 11 to 20 under other
// glyphs. FindById(16536) stops at subtype 1, so the second set is reached by tag and subtype:
// kTagFing with 11 gives glyph 129.
constexpr SymbolGroupEntry kTechnique[] = {
    {kTagBowg, 16549, 0, 121},  {kTagBowg, 16550, 1, 122},  {kTagBrth, 16551, 0, 123},  {kTagPedl, 16532, 1, 115},
    {kTagPedl, 16533, 0, 116},  {kTagFing, 16536, 1, 105},  {kTagFing, 16537, 2, 106},  {kTagFing, 16538, 3, 107},
    {kTagFing, 16539, 4, 108},  {kTagFing, 16540, 5, 109},  {kTagFing, 16541, 6, 110},  {kTagFing, 16542, 7, 111},
    {kTagFing, 16543, 8, 112},  {kTagFing, 16544, 9, 113},  {kTagFing, 16545, 10, 114}, {kTagFing, 16536, 11, 129},
    {kTagFing, 16537, 12, 130}, {kTagFing, 16538, 13, 131}, {kTagFing, 16539, 14, 132}, {kTagFing, 16540, 15, 133},
    {kTagFing, 16541, 16, 134}, {kTagFing, 16542, 17, 135}, {kTagFing, 16543, 18, 136}, {kTagFing, 16544, 19, 137},
    {kTagFing, 16545, 20, 138},
};
// Ids 16506 and 16507 are also in the dynamics table under another tag, so the catalog that is
// asked decides which record an id means.
constexpr SymbolGroupEntry kLineMarks[] = {
    {kTagAll8, 16546, 4096, 1033}, {kTagAll8, 16547, 8192, 1034}, {kTagRitt, 16526, 16, 1008},
    {kTagAcct, 16527, 4, 1009},    {kTagAcct, 16552, 8, 1010},    {kTagCres, 16506, 1, 1013},
    {kTagCres, 16507, 2, 1014},
};
// An index is not a subtype here: subtype 3 is at index 1, and a search for any subtype returns
// the first row, subtype 13.
constexpr SymbolGroupEntry kDynamics[] = {
    {kTagDyns, 16554, 13, 1022}, {kTagDyns, 16508, 3, 1023},  {kTagDyns, 16509, 4, 1024},  {kTagDyns, 16510, 5, 1025},
    {kTagDyns, 16511, 6, 1026},  {kTagDyns, 16558, 15, 1027}, {kTagDyns, 16512, 7, 1028},  {kTagDyns, 16513, 8, 1029},
    {kTagDyns, 16514, 9, 1030},  {kTagDyns, 16515, 10, 1031}, {kTagDyns, 16555, 14, 1032}, {kTagDyns, 16506, 1, 1013},
    {kTagDyns, 16507, 2, 1014},  {kTagDyns, 16516, 11, 1011}, {kTagDyns, 16517, 12, 1012},
};
// Subtypes do not follow the ids (16464 is 2, 16463 is 3), so one cannot be computed from the
// other.
constexpr SymbolGroupEntry kRepeatWords[] = {
    {kTagRepe, 16462, 1, 1015}, {kTagRepe, 16464, 2, 1016}, {kTagRepe, 16463, 3, 1017},  {kTagRepe, 16465, 4, 1018},
    {kTagRepe, 16466, 5, 1019}, {kTagRepe, 16467, 6, 67},   {kTagRepe, 16470, 7, 1020},  {kTagRepe, 16471, 8, 117},
    {kTagRepe, 16472, 9, 1021}, {kTagRepe, 16473, 10, 118}, {kTagRepe, 16559, 11, 1035}, {kTagRepe, 16560, 12, 1036},
};

bool TagMatches(const SymbolGroupEntry& e, RecordTag tag, char kind) {
  if (!kind) return e.tag == tag;
  // The last character is tested on the tag asked for, not on the entry. An end tag with '^' last
  // can thus find the entry of its start tag.
  return e.tag.SharesStem(tag) && tag[3] == kind;
}
}  // namespace

const SymbolGroupEntry* CSymbolCatalog::GetEntry(int i) const {
  // Accepts the -1 of a failed search, so a result can be passed on unchecked.
  if (i < 0 || i >= GetCount()) return nullptr;
  return &m_entries[static_cast<std::size_t>(i)];
}

int CSymbolCatalog::FindById(std::uint16_t paletteId) const {
  for (int i = 0; i < GetCount(); ++i)
    if (m_entries[static_cast<std::size_t>(i)].paletteId == paletteId) return i;
  return -1;
}

int CSymbolCatalog::FindByTag(RecordTag tag, int subtype) const { return FindByTagAndKind(tag, subtype, 0); }

int CSymbolCatalog::FindByTagAndKind(RecordTag tag, int subtype, char kind) const {
  for (int i = 0; i < GetCount(); ++i) {
    const SymbolGroupEntry& e = m_entries[static_cast<std::size_t>(i)];
    if (TagMatches(e, tag, kind) && (subtype == -1 || e.subtype == subtype)) return i;
  }
  return -1;
}

// The catalog holds a view of a table that lives as long as the program, so callers may keep the
// reference and its entries.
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

int ObjMatchTagFilter(RecordTag tag, bool shapeEditing) {
  if (!shapeEditing || tag.IsNone()) return 0;
  // Any subtype will do here. The dynamics and repeat word catalogs are not asked; their tags are
  // in the list below.
  if (LineMarkCatalog().FindByTag(tag, -1) >= 0 || TechniqueMarkCatalog().FindByTag(tag, -1) >= 0) return 1;
  static constexpr RecordTag kShaped[] = {kTagGuch, kTagRepe, kTagTieb, kTagTieEnd, kTagDyna, kTagPedd, kTagTmsg,
                                          kTagClef, kTagArpg, kTagKysg, kTagStem,   kTagTupl, kTagTemk, kTagTril,
                                          kTagBarl, kTagDyns, kTagTemp, kTagSlur,   kTagText};
  for (RecordTag t : kShaped)
    if (t == tag) return 1;
  return 0;
}

}  // namespace qv
