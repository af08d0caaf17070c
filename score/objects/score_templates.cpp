/*
 * Fills the tables a score starts from, taking them from numbered resources, a settings block or a
 * text file of parts, and builds the first systems and staves out of them. The part and staff-size
 * tables are flat byte buffers, a 16-bit count ahead of fixed-size entries, reached through small
 * offset helpers. Merging matches source entries with those of the score, appends new ones while
 * there is room, and records in a map where each source index went. ObjLoadNewScoreDefaults uses
 * that map to renumber the layout's bytes. ObjBuildNewDocument fills the store first, then opens a
 * section and page, because ObjBuildNewScore works through cursor 0 and refuses to run without an
 * open section.
 */
#include "score/objects/score_templates.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/core/resources.h"
#include "platform/core/shared_library.h"
#include "score/objects/score_access.h"
#include "score/objects/staff_layout.h"
#include "score/store/blocks.h"
#include "score/store/cursors.h"

namespace qv {

namespace {

constexpr std::uint32_t kResPartTable = 140;
// The system type is added to these bases: type 3 loads sizes from 163, or from 183 for the second
// set, and layouts likewise from 203 or 223.
constexpr std::uint32_t kResStaffSizes = 160, kResStaffSizesSecondSet = 180;
constexpr std::uint32_t kResLayouts = 200, kResLayoutsSecondSet = 220;
// The margins of a type: four words (left, top, right, bottom) per paper kind.
constexpr std::uint32_t kResMargins = 280;
constexpr std::size_t kMarginGroupSize = 8;
constexpr int kPaperKinds = 4;
constexpr std::uint32_t kMsgDefaultPartName = 24737;

// Staff-size table: count, then entries of lines, height and extra.
constexpr std::size_t kSizeCount = 0, kSizeEntries = 2, kSizeEntryBytes = 6, kSizeLines = 0, kSizeHeight = 2;
// Part entry fields beyond the named offsets: the colour and the kind byte.
constexpr std::size_t kPartNameBytes = 26, kPartAbbrevBytes = 12;
constexpr std::size_t kPartColour = layout::kPartSettings, kPartKind = layout::kPartByte;
constexpr std::size_t kPartHeaderWord2 = 2, kPartHeaderWord3 = layout::kPartTemplateSet;
// The templates file: the windows after an opening quote in which the
// closing backslash is looked for.
constexpr std::size_t kNameWindow = 27, kAbbrevWindow = 13;
// SectionBlock bytes a new section's choices go to.
constexpr std::size_t kSectionSystemType = 1, kSectionOption = 2;
constexpr int kAtEnd = 32767;
constexpr int kTempoBeatUnit = 4;
// The built-in page: Letter at 300 dpi, margins 100.
constexpr int kDefaultResolution = 300, kDefaultWidth = 2550, kDefaultHeight = 3300, kDefaultMargin = 100;
// Settings block offsets of the page defaults.
constexpr std::size_t kSetPageWord1 = 18, kSetPageWord2 = 19, kSetPageWord3 = 20, kSetPageWord5 = 21,
                      kSetResolution = 22, kSetWidth = 24, kSetHeight = 26, kSetPageEnd = 28;

void LoadResource(std::uint8_t* out, std::size_t size, std::uint32_t id) {
  // Clearing first means a resource shorter than the buffer leaves a zero tail. A longer one is
  // cut to the buffer's size.
  std::memset(out, 0, size);
  try {
    const std::vector<std::uint8_t>& data = LoadDataResource(id);
    std::memcpy(out, data.data(), std::min(size, data.size()));
  } catch (const std::exception&) {
    // A missing resource leaves the buffer zero.
  }
}

// The index is not checked here, so it must lie between 0 and kMaxParts - 1.
std::uint8_t* PartEntry(std::uint8_t* table, int i) {
  return table + layout::kPartEntries + static_cast<std::size_t>(i) * kPartEntrySize;
}
const std::uint8_t* PartEntry(const std::uint8_t* table, int i) {
  return table + layout::kPartEntries + static_cast<std::size_t>(i) * kPartEntrySize;
}
// A stored count outside the range is clamped, so loops over it stay inside the table: -5 counts
// as 0.
int PartCount(const std::uint8_t* table) { return std::clamp<int>(GetS16(table, layout::kPartCount), 0, kMaxParts); }

// The view borrows the table's bytes and ends at the first zero, or at the capacity when the field
// is full.
std::string_view FieldText(const std::uint8_t* p, std::size_t capacity) {
  const char* c = reinterpret_cast<const char*>(p);
  return {c, strnlen(c, capacity)};
}
void PutText(std::uint8_t* p, std::size_t capacity, std::string_view text) {
  // The whole field is cleared and its last byte never written, so the text always ends in a zero.
  // A field of 26 bytes keeps 25 characters, one of 12 keeps 11.
  std::memset(p, 0, capacity);
  std::memcpy(p, text.data(), std::min(text.size(), capacity - 1));
}

// Windows-1252 letters folded to lower case.
unsigned char Fold(unsigned char c) {
  // Capitals sit 0x20 below their small letters, so 0xC9 becomes 0xE9. 0xD7 lies in that range but
  // is the multiplication sign. The letters in the switch have their partners at other distances.
  if ((c >= 'A' && c <= 'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7)) return static_cast<unsigned char>(c + 0x20);
  switch (c) {
    case 0x8A:
    case 0x8C:
    case 0x8E:
      return static_cast<unsigned char>(c + 0x10);
    case 0x9F:
      return 0xFF;
    default:
      return c;
  }
}
bool SameNameIgnoringCase(std::string_view a, std::string_view b) {
  // The sizes are compared first, which also keeps std::equal from reading past the end of b.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return Fold(static_cast<unsigned char>(x)) == Fold(static_cast<unsigned char>(y));
         });
}

int SizeCount(const std::uint8_t* t) { return std::clamp<int>(GetS16(t, kSizeCount), 0, kMaxStaffSizes); }
std::uint8_t* SizeEntry(std::uint8_t* t, int i) {
  return t + kSizeEntries + static_cast<std::size_t>(i) * kSizeEntryBytes;
}
const std::uint8_t* SizeEntry(const std::uint8_t* t, int i) {
  return t + kSizeEntries + static_cast<std::size_t>(i) * kSizeEntryBytes;
}

// A decimal number as the C library reads one: blanks, a sign, digits; 0
// for anything else. Values beyond int are cut to its range.
int ReadInt(std::string_view text) {
  // strtol needs a terminating zero, which a string_view does not promise, hence the copy.
  const std::string s(text);
  errno = 0;
  const long v = std::strtol(s.c_str(), nullptr, 10);
  // Where long is wider than int, 5000000000 is cut to 2147483647.
  return static_cast<int>(std::clamp<long>(v, INT32_MIN, INT32_MAX));
}

// The quoted text of a templates-file field: after `rest`'s first quote,
// what precedes the closing backslash and quote within `window` characters
// (the last backslash when none is followed by a quote). The closing one is
// the first: a short name must not run on into the abbreviation after it.
// Moves `rest` past that backslash; nothing when there is no quote or
// backslash.
std::optional<std::string> TakeQuoted(std::string_view& rest, std::size_t window) {
  const std::size_t quote = rest.find('"');
  if (quote == std::string_view::npos) return std::nullopt;
  const std::string_view w = rest.substr(quote + 1, window);
  // The search window is one longer than the text window so that the quote after a backslash in
  // the last place is still seen. For \"Flute\", the backslash is found at 5, the text is Flute,
  // and rest goes on at the closing quote, which the caller skips with TakeField.
  std::size_t slash = rest.substr(quote + 1, window + 1).find("\\\"");
  if (slash == std::string_view::npos) slash = w.rfind('\\');
  if (slash == std::string_view::npos) return std::nullopt;
  rest.remove_prefix(quote + 1 + slash + 1);
  return std::string(w.substr(0, slash));
}

// The text up to the next comma; moves `rest` past it. The whole rest when
// there is no comma.
std::string_view TakeField(std::string_view& rest) {
  const std::size_t comma = rest.find(',');
  // Without a comma, find gives npos and substr returns everything. Rest is then empty, so further
  // calls give empty fields, which ReadInt reads as 0.
  const std::string_view field = rest.substr(0, comma);
  rest = comma == std::string_view::npos ? std::string_view{} : rest.substr(comma + 1);
  return field;
}

}  // namespace

// ---- Templates ----

void ObjLoadDefaultPartTable(std::uint8_t* partTable) {
  if (partTable != nullptr) LoadResource(partTable, kPartTableSize, kResPartTable);
}

void ObjLoadScoreTemplate(std::uint8_t* staffSizes, int systemType, int paperKind) {
  if (staffSizes == nullptr) return;
  // A type out of range takes the nearest template instead of failing: -1 loads that of type 0.
  const int n = std::clamp(systemType, 0, kSystemTypeCount - 1);
  const std::uint32_t base = paperKind == kPaperKindSecondSet ? kResStaffSizesSecondSet : kResStaffSizes;
  LoadResource(staffSizes, kStaffSizeTableSize, base + static_cast<std::uint32_t>(n));
}

void ObjLoadTemplateStaffLayout(std::uint8_t* staffLayout, int systemType, int paperKind) {
  if (staffLayout == nullptr) return;
  const int n = std::clamp(systemType, 0, kSystemTypeCount - 1);
  const std::uint32_t base = paperKind == kPaperKindSecondSet ? kResLayoutsSecondSet : kResLayouts;
  LoadResource(staffLayout, kStaffLayoutSize, base + static_cast<std::uint32_t>(n));
}

bool ObjLoadTemplateMargins(int systemType, int paperKind, std::array<int, 4>& margins) {
  // Bad arguments are refused here, not clamped as in the loaders above, and margins keeps its old
  // values whenever the result is false.
  if (systemType < 0 || systemType >= kSystemTypeCount || paperKind < 1 || paperKind > kPaperKinds) return false;
  try {
    const std::vector<std::uint8_t>& data = LoadDataResource(kResMargins + static_cast<std::uint32_t>(systemType));
    // Paper kinds count from 1, so kind 3 starts at byte 16 and the resource must hold at least 24
    // bytes.
    const std::size_t at = kMarginGroupSize * static_cast<std::size_t>(paperKind - 1);
    if (data.size() < at + kMarginGroupSize) return false;
    for (std::size_t i = 0; i < margins.size(); ++i) margins[i] = Get16(data.data() + at, 2 * i);
    return true;
  } catch (const std::exception&) {
    return false;  // no margins for this type
  }
}

void ObjInitDefaultImageRef(std::uint8_t* ref, const std::uint8_t* settings, std::size_t size) {
  // Fields not set below stay zero, so ref must have room for the full kImageRefSize bytes.
  std::memset(ref, 0, kImageRefSize);
  Set16(ref, layout::kImageInUse, 1);
  // The block must reach past the height word at 26; a shorter one is ignored as a whole and the
  // built-in page is used.
  if (settings != nullptr && size >= kSetPageEnd) {
    Set16(ref, layout::kImageDescribed, settings[kSetPageWord1]);
    Set16(ref, layout::kImageDescribed + 2, settings[kSetPageWord2]);
    Set16(ref, layout::kImageDescribed + 4, settings[kSetPageWord3]);
    Set16(ref, layout::kImageResolution, Get16(settings, kSetResolution));
    Set16(ref, layout::kImageResolution + 2, settings[kSetPageWord5]);
    Set16(ref, layout::kImageWidth, Get16(settings, kSetWidth));
    Set16(ref, layout::kImageHeight, Get16(settings, kSetHeight));
  } else {
    Set16(ref, layout::kImageDescribed, 1);
    Set16(ref, layout::kImageDescribed + 2, 1);
    Set16(ref, layout::kImageResolution, kDefaultResolution);
    Set16(ref, layout::kImageWidth, kDefaultWidth);
    Set16(ref, layout::kImageHeight, kDefaultHeight);
  }
  // The settings block carries no margins, so both branches end with the default ones.
  for (std::size_t m :
       {layout::kImageTopMargin, layout::kImageBottomMargin, layout::kImageLeftMargin, layout::kImageRightMargin})
    Set16(ref, m, kDefaultMargin);
}

void ObjStoreDefaultImageRef(std::uint8_t* settings, std::size_t size, const std::uint8_t* ref) {
  // This writes the same fields that ObjInitDefaultImageRef reads, so the two must change
  // together. Four of them are kept as single bytes: only the low byte of such a word survives,
  // and 300 would come back as 44. Margins are not stored.
  if (settings == nullptr || size < kSetPageEnd) return;
  settings[kSetPageWord1] = static_cast<std::uint8_t>(Get16(ref, layout::kImageDescribed));
  settings[kSetPageWord2] = static_cast<std::uint8_t>(Get16(ref, layout::kImageDescribed + 2));
  settings[kSetPageWord3] = static_cast<std::uint8_t>(Get16(ref, layout::kImageDescribed + 4));
  Set16(settings, kSetResolution, Get16(ref, layout::kImageResolution));
  settings[kSetPageWord5] = static_cast<std::uint8_t>(Get16(ref, layout::kImageResolution + 2));
  Set16(settings, kSetWidth, Get16(ref, layout::kImageWidth));
  Set16(settings, kSetHeight, Get16(ref, layout::kImageHeight));
}

bool ObjHasDefaultImageRef(const std::uint8_t* settings, std::size_t size) {
  // A zero width, height or resolution means there is no usable page. ObjInitDefaultImageRef does
  // not test this and would copy the zeros.
  return settings != nullptr && size >= kSetPageEnd && Get16(settings, kSetWidth) > 0 &&
         Get16(settings, kSetHeight) > 0 && Get16(settings, kSetResolution) > 0;
}

void ObjApplySystemType(NewScoreSettings& settings, int systemType) {
  // The paper kind must be set before this call because it selects the set of layouts. The staff
  // count is taken from the loaded layout so that ObjBuildNewScore inserts as many staves as the
  // layout describes.
  settings.systemType = std::clamp(systemType, 0, kSystemTypeCount - 1);
  ObjLoadTemplateStaffLayout(settings.layout.data(), settings.systemType, settings.paperKind);
  settings.stavesPerSystem = StaffLayout::Count(settings.layout.data());
}

// ---- Part table entries ----

int ObjInitPartEntry(std::uint8_t* partTable, int n) {
  // The count is not touched, so callers raise it themselves. Fields not named here, such as the
  // colour, keep the bytes they had.
  std::uint8_t* e = PartEntry(partTable, n);
  Set16(e, layout::kPartNumber, n);
  const std::string name = TryLoadResString(kMsgDefaultPartName).value_or("Piano");
  PutText(e + layout::kPartName, kPartNameBytes, name);
  // The abbreviation is the same name cut to 11 characters.
  PutText(e + layout::kPartAbbrev, kPartAbbrevBytes, name);
  Set16(e, layout::kPartProgram, 0);
  Set16(e, layout::kPartSecond, 0);
  e[kPartKind] = 0;
  return n;
}

int ObjAppendPartEntry(std::uint8_t* partTable) {
  const int count = PartCount(partTable);
  // A full table is left unchanged and gives -1.
  if (count >= kMaxParts) return -1;
  Set16(partTable, layout::kPartCount, count + 1);
  return ObjInitPartEntry(partTable, count);
}

// ---- The part templates file ----

bool ObjReadInstrumentTemplate(std::uint8_t* partTable, const std::filesystem::path& path, std::string* error) {
  // Each failure path reports a reason and returns before the caller's table has been written.
  auto fail = [&](const std::string& why) {
    if (error != nullptr) *error = why;
    return false;
  };
  std::ifstream in(path, std::ios::binary);
  if (!in) return fail("the file cannot be opened");
  auto readLine = [&](std::string& line) {
    if (!std::getline(in, line)) return false;
    // The file is opened in binary mode, so the carriage return of a Windows line end is still
    // there and is removed by hand.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return true;
  };
  std::string line;
  if (!readLine(line)) return fail("the file is empty");
  std::string_view header = line;
  // The first line holds three numbers; the count says how many part lines must follow.
  const int count = ReadInt(TakeField(header));
  const int word2 = ReadInt(TakeField(header));
  // The last header field runs to the line's end, less its closing comma.
  const int word3 = ReadInt(header.substr(0, header.empty() ? 0 : header.size() - 1));
  if (count <= 0 || count > kMaxParts)
    return fail("its count of parts, " + std::to_string(count) + ", is not 1 to 256");

  // Read into a copy: the table changes only when the whole file is good.
  PartTableImage table;
  // Starting from the caller's table keeps what the file does not carry, such as the kind byte of
  // existing entries. It also means partTable must be a full table and not null.
  std::memcpy(table.data(), partTable, kPartTableSize);
  for (int i = 0; i < count; ++i) {
    const std::string where = "part line " + std::to_string(i + 1);
    if (!readLine(line)) return fail("it ends before " + where);
    std::string_view rest = line;
    // Part lines have the form 0,\"Flute\",\"Fl.\",73,0,x,255 and must come in order from index 0.
    // A missing or swapped line therefore rejects the file.
    if (ReadInt(TakeField(rest)) != i) return fail(where + " has the wrong index");
    const std::optional<std::string> name = TakeQuoted(rest, kNameWindow);
    if (!name) return fail(where + " has no name");
    // TakeQuoted stops at the closing quote; this skips it and the comma, or the next search would
    // take that quote for an opening one.
    TakeField(rest);
    const std::optional<std::string> abbreviation = TakeQuoted(rest, kAbbrevWindow);
    if (!abbreviation) return fail(where + " has no abbreviation");
    TakeField(rest);
    const int program = ReadInt(TakeField(rest));
    const int transposition = ReadInt(TakeField(rest));
    // The field between transposition and colour is passed over and not kept.
    TakeField(rest);
    const auto colour = static_cast<std::uint32_t>(ReadInt(TakeField(rest)));
    // Entries past the present count get defaults first, so that fields missing from the file are
    // defined. With 10 parts in the table and 12 in the file, this happens for indexes 10 and 11.
    if (i >= PartCount(table.data())) {
      Set16(table.data(), layout::kPartCount, i + 1);
      ObjInitPartEntry(table.data(), i);
    }
    std::uint8_t* e = PartEntry(table.data(), i);
    // The fields always keep their terminator.
    PutText(e + layout::kPartName, kPartNameBytes, *name);
    PutText(e + layout::kPartAbbrev, kPartAbbrevBytes, *abbreviation);
    Set16(e, layout::kPartProgram, program);
    Set16(e, layout::kPartSecond, transposition);
    Set32(e, kPartColour, colour);
  }
  // The file's count replaces the old one even if smaller: 5 lines over a table of 20 leave 5
  // parts.
  Set16(table.data(), layout::kPartCount, count);
  Set16(table.data(), kPartHeaderWord2, word2);
  Set16(table.data(), kPartHeaderWord3, word3);
  std::memcpy(partTable, table.data(), kPartTableSize);
  return true;
}

std::filesystem::path ObjPartTemplatesPath() { return ProgramFolder() / kPartTemplatesFileName; }

bool ObjLoadPartTemplates(std::uint8_t* partTable, const std::filesystem::path& path, std::string* error) {
  if (partTable == nullptr) return false;
  std::error_code ec;
  const bool present = std::filesystem::exists(path, ec);
  if (present && ObjReadInstrumentTemplate(partTable, path, error)) return true;
  ObjLoadDefaultPartTable(partTable);
  // An absent file is no error, so the default table then counts as success. A file that is
  // present but rejected also leaves the defaults, yet gives false, with the reason in error.
  return !present;
}

// ---- Merging ----

int ObjMergePartTable(CScoreAccess& access, const std::uint8_t* source, int* map, std::uint8_t* overflow) {
  // The overflow count is cleared before any early return, so the caller can read it whatever
  // happens.
  if (overflow != nullptr) Set16(overflow, layout::kPartCount, 0);
  const int sourceCount = PartCount(source);
  if (sourceCount == 0) return 0;
  std::uint8_t* score = StoGetPartTable(access.GetStore());
  // Without a table in the score all source parts count as unplaced, and map is not written.
  if (score == nullptr) return sourceCount;
  // The count is taken once, so a source part is compared only with parts the score had before the
  // merge. If the score holds Flute and the source Flute, Violin, Violin, the map becomes 0, 1, 2:
  // the two violins stay separate.
  const int existing = PartCount(score);
  int unplaced = 0;
  for (int i = 0; i < sourceCount; ++i) {
    const std::uint8_t* entry = PartEntry(source, i);
    const std::string_view name = FieldText(entry + layout::kPartName, kPartNameBytes);
    int found = -1;
    for (int k = 0; k < existing && found < 0; ++k)
      if (SameNameIgnoringCase(FieldText(PartEntry(score, k) + layout::kPartName, kPartNameBytes), name)) found = k;
    if (found < 0 && PartCount(score) < kMaxParts) {
      found = PartCount(score);
      std::memcpy(PartEntry(score, found), entry, kPartEntrySize);
      // The copied entry still carries its source number, so it gets that of its new place.
      Set16(PartEntry(score, found), layout::kPartNumber, found);
      Set16(score, layout::kPartCount, found + 1);
    }
    // The map needs room for each source entry; -1 marks one that found no place.
    map[i] = found;
    if (found >= 0) continue;
    ++unplaced;
    if (overflow != nullptr && PartCount(overflow) < kMaxParts) {
      const int at = PartCount(overflow);
      std::memcpy(PartEntry(overflow, at), entry, kPartEntrySize);
      // In the overflow table the number is the source index, which lets the caller trace an entry
      // back.
      Set16(PartEntry(overflow, at), layout::kPartNumber, i);
      Set16(overflow, layout::kPartCount, at + 1);
    }
  }
  return unplaced;
}

int ObjMergeStaffSizes(CScoreAccess& access, const std::uint8_t* source, int* map, std::uint8_t* overflow) {
  std::uint8_t* table = access.GetScoreRecord();
  const int sourceCount = SizeCount(source);
  if (table == nullptr) return sourceCount;
  std::vector<int> noted;
  for (int i = 0; i < sourceCount; ++i) {
    const int lines = GetS16(SizeEntry(source, i), kSizeLines), height = GetS16(SizeEntry(source, i), kSizeHeight);
    map[i] = -1;
    // The count is read anew for each entry, unlike in the part merge, so equal sizes within the
    // source share one entry: two of 5 lines and height 80 map to the same index.
    const int count = SizeCount(table);
    for (int k = 0; k < count && map[i] < 0; ++k)
      if (GetS16(SizeEntry(table, k), kSizeLines) == lines && GetS16(SizeEntry(table, k), kSizeHeight) == height)
        map[i] = k;
    if (map[i] >= 0) continue;
    if (count < kMaxStaffSizes) {
      Set16(SizeEntry(table, count), kSizeLines, lines);
      Set16(SizeEntry(table, count), kSizeHeight, height);
      Set16(table, kSizeCount, count + 1);
      map[i] = count;
    } else {
      // Entries that do not fit wait until the loop is done, since the tolerance depends on the
      // largest height in the final table.
      noted.push_back(i);
    }
  }
  if (noted.empty()) return 0;
  int largest = 0;
  for (int k = 0; k < SizeCount(table); ++k) largest = std::max<int>(largest, GetS16(SizeEntry(table, k), kSizeHeight));
  // A near match may differ by less than a quarter of the largest height. With 100 as the largest,
  // a difference of 24 is accepted and 25 is not.
  const int tolerance = largest / 4;
  // This line is reached only when the table was full, so callers must pass an overflow table
  // whose count is already zero.
  if (overflow != nullptr) Set16(overflow, kSizeCount, 0);
  int unplaced = 0;
  for (int i : noted) {
    const int lines = GetS16(SizeEntry(source, i), kSizeLines), height = GetS16(SizeEntry(source, i), kSizeHeight);
    int best = -1, bestDifference = tolerance;
    for (int k = 0; k < SizeCount(table); ++k) {
      // A different number of lines is never accepted as near, however close the height.
      if (GetS16(SizeEntry(table, k), kSizeLines) != lines) continue;
      const int difference = std::abs(GetS16(SizeEntry(table, k), kSizeHeight) - height);
      // The strict comparison keeps the first of two equally near sizes.
      if (difference < bestDifference) best = k, bestDifference = difference;
    }
    map[i] = best;
    if (best >= 0) continue;
    ++unplaced;
    if (overflow != nullptr && SizeCount(overflow) < kMaxStaffSizes) {
      const int at = SizeCount(overflow);
      std::memcpy(SizeEntry(overflow, at), SizeEntry(source, i), kSizeEntryBytes);
      Set16(overflow, kSizeCount, at + 1);
    }
  }
  return unplaced;
}

int ObjLoadNewScoreDefaults(CScoreAccess& access, NewScoreSettings& settings) {
  PartTableImage parts{}, partOverflow{};
  StaffSizeTable sizes{}, sizeOverflow{};
  ObjLoadDefaultPartTable(parts.data());
  ObjLoadScoreTemplate(sizes.data(), settings.systemType, settings.paperKind);
  // For the custom type only the first size takes the chosen line spacing here, whereas
  // ObjBuildNewDocument sets it on all of them.
  if (settings.systemType == kSystemTypeCustom) Set16(SizeEntry(sizes.data(), 0), kSizeHeight, settings.lineSpacing);

  std::uint8_t* l = settings.layout.data();
  const int staves = StaffLayout::Count(l);
  // The same map serves parts and then staff sizes, so it must be long enough for both. Starting
  // at -1 covers a merge that returns early.
  std::vector<int> map(kMaxParts, -1);
  ObjMergePartTable(access, parts.data(), map.data(), partOverflow.data());
  auto through = [&](int index) {
    // An index that is out of range or unplaced becomes 0. Stored as it is, -1 would turn into 255
    // in the layout's byte.
    return index >= 0 && index < static_cast<int>(map.size()) ? std::max(map[static_cast<std::size_t>(index)], 0) : 0;
  };
  for (int i = 0; i < staves; ++i)
    for (int v = 0; v < 4; ++v) {
      // All four part bytes of a staff are translated in place: a part 3 that the merge put at 7
      // becomes 7. The layout afterwards holds score indexes, so running this twice on it would
      // translate them again.
      std::uint8_t& part = StaffLayout::Entry(l, i)[layout::kEntryParts + static_cast<std::size_t>(v)];
      part = static_cast<std::uint8_t>(through(part));
    }
  // Without the reset, a size merge that returns early would leave part indexes to be read as
  // sizes.
  std::fill(map.begin(), map.end(), -1);
  ObjMergeStaffSizes(access, sizes.data(), map.data(), sizeOverflow.data());
  for (int i = 0; i < staves; ++i) {
    std::uint8_t& size = StaffLayout::Entry(l, i)[layout::kEntrySize];
    size = static_cast<std::uint8_t>(through(size));
  }
  // The result is 1 only if both overflow tables stayed empty. On 0 the layout has still been
  // renumbered, with unplaced entries at 0.
  return PartCount(partOverflow.data()) == 0 && SizeCount(sizeOverflow.data()) == 0 ? 1 : 0;
}

// ---- Building ----

int ObjBuildNewScore(CScoreAccess& access, const NewScoreSettings& settings) {
  ScoreStore* store = access.GetStore();
  StoreCursor* c = access.GetCursor(0);
  // Cursor 0 must already stand in a section, as it does after InsertSection in
  // ObjBuildNewDocument.
  if (store == nullptr || c == nullptr || c->level < kLevelSection) return 0;
  std::uint8_t* section = c->pSection;
  section[kSectionHeaderOptions] = static_cast<std::uint8_t>((settings.showTitle ? kHeaderShowTitle : 0) |
                                                             (settings.showComposer ? kHeaderShowComposer : 0) |
                                                             (settings.showPartNames ? kHeaderShowPartNames : 0));
  // Both texts are cleared first so that a shorter one does not keep the end of the old. Longer
  // ones are cut to kScoreTextChars.
  std::memset(store->title.data(), 0, store->title.size());
  std::memset(store->artist.data(), 0, store->artist.size());
  std::memcpy(store->title.data(), settings.title.data(), std::min(settings.title.size(), kScoreTextChars));
  std::memcpy(store->artist.data(), settings.composer.data(), std::min(settings.composer.size(), kScoreTextChars));
  PutText(section + layout::kSectionName, kSectionNameChars + 1, settings.sectionName);
  // The layout goes in before the loop because the measuring there reads the layout found at the
  // cursor.
  access.SetSectionStaffLayout(settings.layout.data(), 0);
  section[kSectionSystemType] = static_cast<std::uint8_t>(settings.systemType);
  section[kSectionOption] = static_cast<std::uint8_t>(settings.sectionOption);

  const std::uint8_t* levelRef = StoGetLevelImageRef(store, 0);
  int y = levelRef != nullptr ? Get16(levelRef, layout::kImageTopMargin) : 0;
  // The header texts are drawn from the top margin down: the first system
  // starts below the ones shown, not under them.
  if (settings.showTitle && !settings.title.empty()) y += kHeaderTitleBand;
  if (settings.showComposer && !settings.composer.empty()) y += kHeaderComposerBand;
  for (int s = 0; s < settings.systems; ++s) {
    // A failed insert ends the loop, but the systems built so far stay and the result is still 1.
    if (!access.InsertSystem(kAtEnd, nullptr)) break;
    Rect rect;
    // Only the rectangle is used; the returned bottom is dropped because y advances with the
    // staves below.
    access.MeasureSystemBottom(rect, y, access.FindStaffLayout(0), access.FindImageRef(0));
    access.SetSystemRect(0, rect);
    for (int t = 0; t < settings.stavesPerSystem; ++t) {
      if (!access.InsertStaff(kAtEnd, nullptr)) break;
      Rect staff;
      // The value returned is the next staff's top, gap included, so after the last staff it is
      // the next system's top. From y 300, two staves of height 80 with gaps of 120 stand at 300
      // and 500, and the next system starts at 700. A result of 0 means the staff could not be
      // measured, and y stays.
      const int next = access.MeasureStaffBottom(staff, y, t, 0);
      access.SetStaffRect(0, staff);
      if (next > 0) y = next;
    }
    // Closing the staff brings the cursor back to the system before the next one is inserted.
    access.CloseToLevel(0, kLevelSystem);
  }
  return 1;
}

int ObjBuildNewDocument(CScoreAccess& access, NewScoreSettings settings, const std::uint8_t* partTemplates) {
  ScoreStore* store = access.GetStore();
  if (store == nullptr) return 0;
  // The choice is remembered here because the type may be replaced just below, while the line
  // spacing still depends on it.
  const bool custom = settings.systemType == kSystemTypeCustom;
  if (custom) {
    // A layout of a known size takes the template of that many staves.
    static constexpr int kTypeByStaves[] = {-1, 0, 1, 2, 9};
    const int staves = StaffLayout::Count(settings.layout.data());
    // Three staves select type 2 and four select type 9; slot 0 is only padding. Other counts keep
    // the custom type. Settings came in by value, so the caller's copy is unchanged, but the
    // section built later records the new type.
    if (staves >= 1 && staves <= 4) settings.systemType = kTypeByStaves[staves];
  }
  if (partTemplates != nullptr) std::memcpy(store->partTable.data(), partTemplates, kPartTableSize);
  else ObjLoadDefaultPartTable(store->partTable.data());
  // The template overwrites the whole size table, so the custom heights have to be set after it.
  ObjLoadScoreTemplate(store->scoreRecord.data(), settings.systemType, settings.paperKind);
  if (custom)
    for (int k = 0; k < SizeCount(store->scoreRecord.data()); ++k)
      Set16(SizeEntry(store->scoreRecord.data(), k), kSizeHeight, settings.lineSpacing);
  std::memcpy(store->imageRef.data(), settings.imageRef.data(), kImageRefSize);
  store->tempo = static_cast<std::int16_t>(settings.tempo);
  store->tempoBeatUnit = kTempoBeatUnit;
  // From here on the order is fixed: section, page, then systems. When an insert fails the result
  // is 0, but the tables, page reference and tempo written above remain in the store.
  StoResetCursor(store, 0);
  if (!access.InsertSection(0, "", "")) return 0;
  if (!StoInsertPage(access.GetHeaderBuffer(), store, 0)) return 0;
  return ObjBuildNewScore(access, settings);
}

}  // namespace qv
