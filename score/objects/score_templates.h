#pragma once

// New scores from templates: the built-in part table, the eleven system
// types with their staff sizes and layouts (two sets, by paper kind), the
// part templates file of the program's folder, and the builders of a new
// score or a new section.

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>

#include "score/store/store_types.h"

namespace qv {

class CScoreAccess;

inline constexpr int kSystemTypeCount = 11;
// The system type whose staff height the user chooses.
inline constexpr int kSystemTypeCustom = 10;
// Paper kind 2 takes the second template set.
inline constexpr int kPaperKindSecondSet = 2;
inline constexpr std::size_t kStaffSizeTableSize = 98;
inline constexpr const char* kPartTemplatesFileName = "instemp.def";

// The section's header option byte: which header texts it shows.
inline constexpr std::size_t kSectionHeaderOptions = layout::kSectionByte;
inline constexpr std::uint8_t kHeaderShowTitle = 1, kHeaderShowComposer = 2, kHeaderShowPartNames = 4;
// Characters the score's title and composer and a section's name hold.
inline constexpr std::size_t kScoreTextChars = 47, kSectionNameChars = 127;

using PartTableImage = std::array<std::uint8_t, kPartTableSize>;
using StaffSizeTable = std::array<std::uint8_t, kStaffSizeTableSize>;
using StaffLayoutImage = std::array<std::uint8_t, kStaffLayoutSize>;

// What the New Document dialog chose.
struct NewScoreSettings {
  int stavesPerSystem = 2;
  int systems = 5;
  std::string title;
  std::string composer;
  std::string sectionName;
  int systemType = 1;
  int sectionOption = 1;
  int lineSpacing = 80;  // staff height of the custom system type
  bool showTitle = true;
  bool showComposer = true;
  bool showPartNames = true;
  // Start clefs, edge barlines and the opening time signature go in.
  bool startClefs = true;
  std::array<std::uint8_t, kImageRefSize> imageRef{};
  int paperKind = 1;
  int tempo = 120;
  StaffLayoutImage layout{};
  // The first system's indent in inches; below 0 the template's.
  double firstSystemIndent = -1;
};

// ---- Templates ----
void ObjLoadDefaultPartTable(std::uint8_t* partTable);
void ObjLoadScoreTemplate(std::uint8_t* staffSizes, int systemType, int paperKind);
void ObjLoadTemplateStaffLayout(std::uint8_t* staffLayout, int systemType, int paperKind);
// The margins a system type's page starts with on paper kind 1 to 4: left,
// top, right and bottom in page units. False, `margins` untouched, when the
// type has none for that paper.
bool ObjLoadTemplateMargins(int systemType, int paperKind, std::array<int, 4>& margins);
// A page of the settings' defaults (offsets 18 to 27 of the document
// settings block): 2550 by 3300 at 300 dpi with the built-in values,
// margins 100.
void ObjInitDefaultImageRef(std::uint8_t* imageRef, const std::uint8_t* documentSettings, std::size_t size);
// Keeps the page of `imageRef` in the settings block as the page new scores
// start from (the inverse of ObjInitDefaultImageRef; margins are not kept).
void ObjStoreDefaultImageRef(std::uint8_t* documentSettings, std::size_t size, const std::uint8_t* imageRef);
// Whether the settings block holds a page for new scores.
bool ObjHasDefaultImageRef(const std::uint8_t* documentSettings, std::size_t size);
// The new score's settings for a system type: its layout and staff count.
void ObjApplySystemType(NewScoreSettings& settings, int systemType);

// ---- Part table entries ----
// A default entry ("Piano") at index n; the colour is kept. Returns n.
int ObjInitPartEntry(std::uint8_t* partTable, int n);
// Appends a default entry; -1 when the table holds 256.
int ObjAppendPartEntry(std::uint8_t* partTable);

// ---- The part templates file ----
// Reads the file into the table. On failure the table may hold the entries
// read so far, and `error` says why.
bool ObjReadInstrumentTemplate(std::uint8_t* partTable, const std::filesystem::path& path, std::string* error);
// The file of the program's folder.
std::filesystem::path ObjPartTemplatesPath();
// The file's parts, else the built-in ones; false (with `error`) when the
// built-in ones had to be taken for a file that exists but is damaged.
bool ObjLoadPartTemplates(std::uint8_t* partTable, const std::filesystem::path& path, std::string* error);

// ---- Merging templates into a score ----
// Each returns how many source entries found no place; `map` gets the
// score's index of every source entry (-1 for none).
int ObjMergePartTable(CScoreAccess& access, const std::uint8_t* source, int* map, std::uint8_t* overflow);
int ObjMergeStaffSizes(CScoreAccess& access, const std::uint8_t* source, int* map, std::uint8_t* overflow);
// Merges the templates of the settings into the score and points the
// settings' layout at the merged entries; 0 when some found no place.
int ObjLoadNewScoreDefaults(CScoreAccess& access, NewScoreSettings& settings);

// ---- Building ----
// Fills the section open in cursor 0 with the settings' systems and staves.
int ObjBuildNewScore(CScoreAccess& access, const NewScoreSettings& settings);
// Builds a whole score in an empty store. `partTemplates` is the part table
// to use (from the file or built in).
int ObjBuildNewDocument(CScoreAccess& access, NewScoreSettings settings, const std::uint8_t* partTemplates);

}  // namespace qv
