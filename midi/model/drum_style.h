#pragma once

// Drum styles: named drum patterns of one or more measures, each hit placed
// by measure, beat and thousandths of a beat, so that a style fits measures
// of any length. Each style is a ".kvd" file: the user's own ones in the
// user's data folder, the shipped ones in the "Style" folder beside the
// program.

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace qv::midi {

constexpr std::int64_t kOpenEnd = 0x7FFFFFFF;  // a section that runs to the end
constexpr std::uint32_t kAllPatternMeasures = 0xFFFFFFFF;

struct DrumStyleNote {
  std::uint16_t measure = 0;
  std::uint8_t beat = 0;
  std::uint16_t position = 0;  // thousandths of a beat
  std::uint8_t key = 0;
  std::uint16_t length = 0;  // thousandths of a beat
  std::uint8_t velocity = 0;

  // From ticks inside a measure of measureLength ticks and `beats` beats.
  void Encode(std::int64_t offset, std::int64_t duration, std::uint32_t measureLength, int beats);
  std::int64_t GetOffset(std::uint32_t measureLength, int beats) const;
  // At least one tick.
  std::int64_t GetLength(std::uint32_t measureLength, int beats) const;
  bool operator==(const DrumStyleNote&) const = default;
};

class DrumStyle {
 public:
  DrumStyle() = default;

  const std::string& Name() const { return m_name; }
  void SetName(const std::string& name) { m_name = name; }
  // The file name without folder and extension.
  void SetNameFromFile(const std::string& fileName);
  bool IsSilent() const { return m_name.empty(); }
  void Clear();
  bool IsLoaded() const { return !m_notes.empty(); }
  const std::vector<DrumStyleNote>& Notes() const { return m_notes; }
  void AddNote(const DrumStyleNote& note);

  std::uint8_t category = 0;
  std::uint16_t patternLength = 1;
  std::uint16_t beatsPerMeasure = 1;
  std::int64_t firstMeasure = 0;
  std::int64_t lastMeasure = kOpenEnd;

  // Where the style is written: the user's style folder.
  std::filesystem::path GetFilePath(bool createFolder) const;
  // The user's file, else the shipped one; empty when neither exists.
  std::filesystem::path FindFile() const;
  bool FileExists() const { return !FindFile().empty(); }
  // False with the reason in *error when the file cannot be written.
  bool Write(std::string* error = nullptr) const;
  // A silent style reads nothing and succeeds. A file that cannot be read
  // leaves the style without notes and its header fields as they were.
  bool Read(bool withNotes, std::string* error = nullptr);

  std::vector<std::uint8_t> ToBytes() const;
  // Throws FormatError on a damaged file; the style is changed only when the
  // whole file is good.
  void FromBytes(std::span<const std::uint8_t> bytes, bool withNotes);

  // "  5 - 8  \tRock", or "  5 - ...\tRock" for an open end.
  std::string GetListText() const;
  void StartMeasure(std::int64_t songMeasure);
  // The next hit of the current pattern measure, null after the last.
  const DrumStyleNote* NextNote();

 private:
  std::string m_name;
  std::vector<DrumStyleNote> m_notes;
  std::size_t m_cursor = 0;
  std::uint32_t m_patternMeasure = 0;
};

// The style category name, "Unknown" past the table.
std::string MidGetDrumStyleCategoryName(int index);
constexpr int kDrumStyleCategories = 24;
// The user's style folder and the shipped one beside the program.
std::filesystem::path MidGetDrumStyleFolder();
std::filesystem::path MidGetShippedDrumStyleFolder();
// Style names become file names: no folders, no control characters.
bool MidIsValidDrumStyleName(const std::string& name);

struct DrumStyleListEntry {
  std::string name;
  std::string category;  // empty for a file that cannot be read
  int beats = 0;
  int measures = 0;
  bool readable = false;
};
// Every style of both folders (the user's one wins), sorted by name.
std::vector<DrumStyleListEntry> MidListDrumStyles();

}  // namespace qv::midi
