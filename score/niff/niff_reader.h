#pragma once

// Reader of NIFF files (a big-endian RIFF form, "RIFX" with form type
// "NIFF"): loads the file whole, checks it, indexes the setup and data
// sections and works out a rectangle for every page, system and staff. No
// length, count or offset of the file is trusted: a chunk that claims more
// than its list holds ends the read with an error code.

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/chunk_walker.h"

namespace qv::niff {

// Results of the reader's steps; 0 is success.
enum NiffStatus : int {
  kNiffOk = 0,
  kNiffSizeMismatch = -1,
  kNiffNotNiff = -2,
  kNiffNoMemory = -3,
  kNiffBadSetup = -4,
  kNiffBadData = -5,
  kNiffBadVersion = -6,
  kNiffNotEnoughGraphics = -7,
};

// Object type numbers: the place of a chunk id in the fixed table, 0 when
// the id is no known object.
enum NiffObjectType : int {
  kObjNone = 0,
  kObjPageHeader = 1,
  kObjSystemHeader = 2,
  kObjStaffHeader = 3,
  kObjBarline = 4,
  kObjClef = 5,
  kObjTimeSignature = 6,
  kObjKeySignature = 7,
  kObjStem = 8,
  kObjNote = 9,
  kObjTimeSlice = 10,
  kObjRest = 11,
  kObjBeam = 12,
  kObjSlur = 13,
  kObjTie = 14,
  kObjAccidental = 15,
  kObjAugDot = 16,
  kObjArticulation = 17,
  kObjOrnament = 18,
  kObjRepeat = 19,
  kObjDynamic = 20,
  kObjHairpin = 21,
  kObjTremolo = 22,
  kObjTuplet = 23,
  kObjArpeggio = 24,
  kObjFingering = 25,
  kObjGlissando = 26,
  kObjParenthesis = 31,
  kObjTempo = 34,
  kObjAltEnding = 35,
  kObjPedal = 36,
  kObjOctave = 38,
  kObjUser = 40,
};
int NiffObjectTypeOf(std::string_view id);

// Tag ids the reader itself reads.
constexpr std::uint8_t kTagPlacement = 1;
constexpr std::uint8_t kTagMeasureNumber = 2;
constexpr std::uint8_t kTagHeight = 17;
constexpr std::uint8_t kTagStaffNumber = 18;
constexpr std::uint8_t kTagStemLength = 22;
constexpr std::uint8_t kTagStaffLines = 29;
constexpr std::uint8_t kTagPartId = 32;
constexpr std::uint8_t kTagWidth = 48;
// Any object: it is not drawn. Records made from it get kRecordHidden in
// their header's flag byte.
constexpr std::uint8_t kTagInvisible = 19;
constexpr std::uint8_t kRecordHidden = 0x02;

constexpr int kDefaultStaffLines = 5;
constexpr int kUnitsInches = 1;
constexpr int kUnitsCentimetres = 2;
constexpr int kUnitsPoints = 3;

struct NiffRect {
  std::int32_t left = 0, top = 0, right = 0, bottom = 0;
  bool operator==(const NiffRect&) const = default;
};

struct NiffTag {
  std::uint8_t id = 0;
  std::span<const std::uint8_t> value;
  // A big-endian field of the value; nothing when the value is too short.
  std::optional<std::int16_t> I16(std::size_t at) const;
  std::optional<std::uint8_t> U8(std::size_t at) const;
};

struct NiffPage {
  std::int32_t width = 0, height = 0;
  std::size_t firstSystem = 0, systemCount = 0;
  Chunk list;  // LIST "page"
};
struct NiffSystem {
  NiffRect rect;
  std::size_t page = 0, firstStaff = 0, staffCount = 0;
  Chunk list;  // LIST "syst"
};
struct NiffStaff {
  NiffRect rect;
  std::size_t system = 0;
  int lines = kDefaultStaffLines;
  int partId = -1;
  int staffNumber = -1;
  Chunk list;  // LIST "staf"
};

// n per inch as n per centimetre, rounded half up.
int NiffPerInchToPerCm(int n);

// Chunks point into the reader's copy of the file: a reader is not copied.
class NiffReader {
 public:
  NiffReader() = default;
  NiffReader(const NiffReader&) = delete;
  NiffReader& operator=(const NiffReader&) = delete;

  // Reads and checks the file; kNiffOk or the first failure's code.
  int ReadFile(const std::filesystem::path& path);
  // The bytes of the form a file holds, read once its header was checked and
  // no further than the form's size (which the file's real size must hold):
  // kNiffOk, or kNiffNotNiff / kNiffSizeMismatch before anything more is
  // read. FileException when the file cannot be read (a pipe, a folder).
  static int LoadFile(const std::filesystem::path& path, std::vector<std::uint8_t>* out);
  // The same over bytes already in memory (a copy is kept).
  int ReadBytes(std::span<const std::uint8_t> bytes);

  // The message for a failure, naming the file; empty for kNiffOk.
  std::string ErrorMessage(int status, const std::string& path) const;
  // The file's version text (up to its first NUL, at most 7 characters).
  const std::string& VersionText() const { return m_versionText; }

  // The subchunks of a LIST chunk (its type skipped); nothing for another
  // chunk. `ok` turns false when one of them claims more than the list holds.
  static std::vector<Chunk> Children(const Chunk& list, bool* ok = nullptr);
  static bool IsList(const Chunk& c, std::string_view type);

  // Tags of a chunk: after its fixed part from the chunk length table.
  std::vector<NiffTag> Tags(const Chunk& c) const;
  std::optional<NiffTag> FindTag(const Chunk& c, std::uint8_t id) const;
  // Tag 1 of a chunk, its two values.
  bool Placement(const Chunk& c, int* x, int* y) const;
  // The fixed length the chunk length table gives an id; -1 when absent.
  int FixedLength(std::string_view id) const;
  // String-table text at an offset; empty outside the table.
  std::string String(std::int64_t offset) const;

  int PageCount() const { return static_cast<int>(m_pages.size()); }

  const std::vector<NiffPage>& Pages() const { return m_pages; }
  const std::vector<NiffSystem>& Systems() const { return m_systems; }
  const std::vector<NiffStaff>& Staves() const { return m_staves; }
  const std::vector<Chunk>& Parts() const { return m_parts; }
  const std::vector<Chunk>& Fonts() const { return m_fonts; }
  const std::optional<Chunk>& InfoList() const { return m_info; }
  // The objects of a staff, its staff header first.
  std::vector<Chunk> StaffObjects(std::size_t staff) const;

  int Version() const { return m_version; }
  int StandardUnits() const { return m_standardUnits; }
  int AbsoluteUnits() const { return m_absoluteUnits; }
  bool WideStringOffsets() const { return m_wideStrings; }
  bool LegacyWriter() const { return m_legacyWriter; }

 private:
  int CheckHeader();
  int ParseSetupSection();
  int CheckVersion();
  int CheckUnits();
  int IndexDataSection();
  int BuildGeometry();
  int SynthesizePage(const NiffPage& page);
  void FitPages();
  std::span<const std::uint8_t> Image() const { return m_image; }

  std::vector<std::uint8_t> m_image;
  std::optional<Chunk> m_setup, m_nnfo, m_info, m_stbl;
  std::vector<std::pair<std::string, std::uint32_t>> m_lengths;
  std::vector<Chunk> m_parts, m_fonts;
  std::vector<NiffPage> m_pages;
  std::vector<NiffSystem> m_systems;
  std::vector<NiffStaff> m_staves;
  std::string m_versionText;
  int m_version = -1;
  int m_standardUnits = 0;
  int m_absoluteUnits = 0;
  bool m_wideStrings = false;
  bool m_legacyWriter = false;
};

}  // namespace qv::niff
