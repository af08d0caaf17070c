/*
 * Loads a NIFF form into memory, checks it, and indexes its pages, systems and staves for the
 * converters. ReadBytes runs the steps in a fixed order: header, setup section, version, units,
 * data section, geometry, page fit. Each step relies on what earlier ones stored; tags in
 * particular can be found only once the setup section has supplied the fixed length of each chunk
 * type. Pages, systems and staves lie in three flat vectors and refer to each other by index.
 * Chunks and tag values are views into m_image, so they hold only until the next read.
 */
#include "score/niff/niff_reader.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>

#include "platform/core/byte_order.h"
#include "platform/core/file.h"

namespace qv::niff {

namespace {

constexpr std::size_t kIdSize = 4;
constexpr std::size_t kHeaderCheckBytes = 13;
// Far above any score's form: a larger one is not loaded.
constexpr std::uint64_t kMaxFormBytes = 256u << 20;
// The form's id, its four-byte size and its type come before the first section.
constexpr std::size_t kFormOffset = 12;
constexpr std::size_t kTagHeaderSize = 2;
constexpr std::size_t kClEntrySize = 8;
constexpr std::size_t kVersionSize = 8;
constexpr std::size_t kVersionShown = 7;
constexpr std::size_t kNnfoStandardUnits = 9;
constexpr std::size_t kNnfoAbsoluteUnits = 10;
constexpr std::size_t kNnfoMinSize = 14;
// A "part" chunk of this fixed length marks a file whose string offsets take four bytes instead of
// two.
constexpr std::uint32_t kWidePartLength = 14;
constexpr int kDefaultPerInch = 300;
constexpr int kMeasureAccumulators = 256;
constexpr std::uint8_t kMeasureStartSlice = 1;
constexpr std::string_view kLegacyWriterSignature = "VELTRUM's TONELIFT";

// The position in this table is the object type number, so the order has to agree with the kObj
// constants. Ids are four characters, padded with a blank where needed; entry 0 stands for no
// object.
constexpr std::array<std::string_view, 41> kObjectIds = {
    "",     "pghd", "syhd", "sthd", "barl", "clef", "time", "keys", "stem", "note", "tmsl", "rest", "beam", "slur",
    "tie ", "acdl", "augd", "artc", "ornm", "rept", "dynm", "hrpn", "tmlo", "tupl", "arpg", "fing", "glis", "gttb",
    "port", "chrd", "figb", "pren", "pdlo", "text", "tmpo", "altg", "pdlp", "lyrc", "octv", "gtgr", "user"};

std::string_view ListType(const Chunk& c) {
  if (c.body.size() < kIdSize) return {};
  return {reinterpret_cast<const char*>(c.body.data()), kIdSize};
}

// Halves go up, also below zero: 5/2 gives 3 and -5/2 gives -2. The divisor must not be zero,
// which the callers check first.
std::int64_t RoundHalfUp(std::int64_t num, std::int64_t den) {
  return static_cast<std::int64_t>(std::floor(static_cast<double>(num) / static_cast<double>(den) + 0.5));
}

bool EqualNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

std::string CText(std::span<const std::uint8_t> bytes, std::size_t max) {
  std::string s;
  for (std::size_t i = 0; i < bytes.size() && i < max && bytes[i] != 0; ++i) s.push_back(static_cast<char>(bytes[i]));
  return s;
}

// The form's header among the first bytes of a file of `available` bytes;
// *needed: the bytes the form takes.
int HeaderStatus(std::span<const std::uint8_t> head, std::uint64_t available, std::uint64_t* needed) {
  // The ids are tested before the size, so a foreign file is reported as not NIFF rather than as a
  // size mismatch. An odd size takes a pad byte: 101 needs 101 + 1 + 8 = 110 bytes. Extra bytes
  // after the form are accepted.
  if (head.size() < kHeaderCheckBytes) return kNiffNotNiff;
  const std::string_view riff(reinterpret_cast<const char*>(head.data()), kIdSize);
  const std::string_view form(reinterpret_cast<const char*>(head.data() + kChunkHeaderSize), kIdSize);
  if (riff != "RIFX" || form != "NIFF") return kNiffNotNiff;
  const std::uint64_t size = GetU32BE(head.data() + kIdSize);
  *needed = size + (size & 1) + kChunkHeaderSize;
  if (available < *needed) return kNiffSizeMismatch;
  return *needed > kMaxFormBytes ? kNiffNoMemory : kNiffOk;
}

}  // namespace

// Reads a big-endian word at a byte offset within the value; a value too short for it gives
// nullopt, so callers can tell a missing number from zero.
std::optional<std::int16_t> NiffTag::I16(std::size_t at) const {
  if (value.size() < at + 2) return std::nullopt;
  return static_cast<std::int16_t>(GetU16BE(value.data() + at));
}

std::optional<std::uint8_t> NiffTag::U8(std::size_t at) const {
  if (value.size() <= at) return std::nullopt;
  return value[at];
}

int NiffObjectTypeOf(std::string_view id) {
  for (std::size_t i = 1; i < kObjectIds.size(); ++i)
    if (kObjectIds[i] == id) return static_cast<int>(i);
  return kObjNone;
}

// 300 per inch is 118.11 per centimetre and gives 118.
int NiffPerInchToPerCm(int n) { return static_cast<int>(std::floor(n * 0.3937 + 0.5)); }

// A file that cannot be opened or read is reported as not NIFF. When loading fails, ReadBytes is
// not reached and the results of the previous read stay in place.
int NiffReader::ReadFile(const std::filesystem::path& path) {
  std::vector<std::uint8_t> bytes;
  try {
    if (const int status = LoadFile(path, &bytes); status != kNiffOk) return status;
  } catch (const FileException&) {
    return kNiffNotNiff;
  }
  return ReadBytes(bytes);
}

// Reads just the first bytes and judges them against the file length, so an unfit or oversized
// file is never loaded whole. File errors are thrown to the caller, unlike in ReadFile.
int NiffReader::LoadFile(const std::filesystem::path& path, std::vector<std::uint8_t>* out) {
  out->clear();
  File file(path, File::modeRead);
  std::array<std::uint8_t, kHeaderCheckBytes> head{};
  std::uint64_t needed = 0;
  const int status = HeaderStatus({head.data(), file.Read(head.data(), head.size())}, file.Length(), &needed);
  if (status != kNiffOk) return status;
  out->resize(static_cast<std::size_t>(needed));
  file.Seek(0);
  file.ReadExact(out->data(), out->size());
  return kNiffOk;
}

int NiffReader::ReadBytes(std::span<const std::uint8_t> bytes) {
  // Everything from the former read is dropped before m_image changes, since the stored chunks
  // point into it. After a failure the members hold whatever the steps up to that point have set.
  m_setup = m_nnfo = m_info = m_stbl = std::nullopt;
  m_lengths.clear();
  m_parts.clear();
  m_fonts.clear();
  m_pages.clear();
  m_systems.clear();
  m_staves.clear();
  m_versionText.clear();
  m_version = -1;
  m_standardUnits = m_absoluteUnits = 0;
  m_wideStrings = m_legacyWriter = false;
  m_image.assign(bytes.begin(), bytes.end());
  int status = CheckHeader();
  if (status == kNiffOk) status = ParseSetupSection();
  if (status == kNiffOk) status = CheckVersion();
  if (status == kNiffOk) status = CheckUnits();
  if (status == kNiffOk) status = IndexDataSection();
  if (status == kNiffOk) status = BuildGeometry();
  if (status == kNiffOk) FitPages();
  return status;
}

// The version message uses the text kept by the last read, so ask for it before reading another
// file. A status without a message gives an empty string.
std::string NiffReader::ErrorMessage(int status, const std::string& path) const {
  const std::string q = "\"" + path + "\"";
  switch (status) {
    case kNiffSizeMismatch:
      return "File " + q + " has size mismatch !";
    case kNiffNotNiff:
      return q + " is not a valid NIFF file !";
    case kNiffNoMemory:
      return "Could not allocate memory for file " + q + "  !";
    case kNiffBadSetup:
      return "Invalid NIFF Setup Section in file " + q + " !";
    case kNiffBadData:
      return "Errors in NIFF Data Section in file" + q + " !";
    case kNiffBadVersion:
      return "File " + q + " :\nNIFF version " + m_versionText + " is not supported .";
    case kNiffNotEnoughGraphics:
      return "File " + q + " has not enough graphical data .";
    default:
      return {};
  }
}

int NiffReader::CheckHeader() {
  std::uint64_t needed = 0;
  const int status = HeaderStatus(Image(), Image().size(), &needed);
  // Can only shrink the image, dropping bytes after the form. It has to happen before the first
  // chunk is taken, as chunks are views into this buffer.
  if (status == kNiffOk) m_image.resize(static_cast<std::size_t>(needed));
  return status;
}

// The flag is only ever cleared, never set, so one flag can collect errors over many calls. A
// child cut short ends the walk but keeps those before it. A chunk that is no list gives no
// children and leaves the flag alone.
std::vector<Chunk> NiffReader::Children(const Chunk& list, bool* ok) {
  std::vector<Chunk> out;
  if (list.id != "LIST" || list.body.size() < kIdSize) return out;
  ChunkWalker walker(list.body.subspan(kIdSize), ByteOrder::Big, ChunkWalker::Padding::Even);
  while (auto c = walker.Next()) {
    if (c->CutShort()) {
      if (ok) *ok = false;
      break;
    }
    out.push_back(*c);
  }
  // The walk has to end exactly at the end of the list; leftover bytes count as an error.
  if (ok && walker.Offset() != list.body.size() - kIdSize) *ok = false;
  return out;
}

bool NiffReader::IsList(const Chunk& c, std::string_view type) { return c.id == "LIST" && ListType(c) == type; }

int NiffReader::ParseSetupSection() {
  // A form size below 4 leaves no room for the sections.
  if (m_image.size() <= kFormOffset) return kNiffBadSetup;
  ChunkWalker top(Image().subspan(kFormOffset), ByteOrder::Big, ChunkWalker::Padding::Even);
  auto setup = top.Next();
  if (!setup || setup->CutShort() || !IsList(*setup, "setp")) return kNiffBadSetup;
  m_setup = setup;
  bool ok = true;
  for (const Chunk& c : Children(*setup, &ok)) {
    if (c.Is("nnfo")) {
      m_nnfo = c;
    } else if (c.Is("clt ")) {
      // A later table replaces an earlier one. Each entry is a four-byte id and a four-byte
      // length; an incomplete entry at the end is ignored.
      m_lengths.clear();
      for (std::size_t at = 0; at + kClEntrySize <= c.body.size(); at += kClEntrySize)
        m_lengths.emplace_back(std::string(reinterpret_cast<const char*>(c.body.data() + at), kIdSize),
                               GetU32BE(c.body.data() + at + kIdSize));
    } else if (c.Is("stbl")) {
      m_stbl = c;
    } else if (IsList(c, "prts")) {
      for (const Chunk& p : Children(c, &ok))
        if (p.Is("part")) m_parts.push_back(p);
    } else if (IsList(c, "fnts")) {
      for (const Chunk& f : Children(c, &ok))
        if (f.Is("fntd")) m_fonts.push_back(f);
    } else if (IsList(c, "INFO")) {
      m_info = c;
      for (const Chunk& i : Children(c, &ok))
        if (i.Is("ISFT") && i.body.size() >= kLegacyWriterSignature.size() &&
            std::equal(kLegacyWriterSignature.begin(), kLegacyWriterSignature.end(), i.body.begin()))
          m_legacyWriter = true;
    }
  }
  // The minimum size tested here is what lets CheckVersion and CheckUnits read their fields
  // without checks of their own. Without chunk lengths no tag could be found.
  if (!ok || !m_nnfo || m_nnfo->body.size() < kNnfoMinSize || m_lengths.empty() || m_parts.empty())
    return kNiffBadSetup;
  m_wideStrings = FixedLength("part") == static_cast<int>(kWidePartLength);
  return kNiffOk;
}

int NiffReader::CheckVersion() {
  // The text is stored before it is judged, so that the error message can name an unsupported
  // version.
  const std::string text = CText(m_nnfo->body.first(kVersionSize), kVersionSize);
  m_versionText = text.substr(0, kVersionShown);
  if (EqualNoCase(text, "6a")) m_version = 0;
  else if (EqualNoCase(text, "6b")) m_version = 1;
  else return kNiffBadVersion;
  return kNiffOk;
}

int NiffReader::CheckUnits() {
  m_standardUnits = static_cast<std::int8_t>(m_nnfo->body[kNnfoStandardUnits]);
  m_absoluteUnits = static_cast<std::int16_t>(GetU16BE(m_nnfo->body.data() + kNnfoAbsoluteUnits));
  if (m_standardUnits < 0 || m_standardUnits > kUnitsPoints || m_absoluteUnits < 0) return kNiffNotEnoughGraphics;
  // Zero means the file gives no resolution, and one is assumed from the unit: 300 for inches, 118
  // for centimetres, 1 for points. Another unit has no default and is refused.
  if (m_absoluteUnits == 0) {
    switch (m_standardUnits) {
      case kUnitsInches:
        m_absoluteUnits = kDefaultPerInch;
        break;
      case kUnitsCentimetres:
        m_absoluteUnits = NiffPerInchToPerCm(kDefaultPerInch);
        break;
      case kUnitsPoints:
        m_absoluteUnits = 1;
        break;
      default:
        return kNiffNotEnoughGraphics;
    }
  }
  return kNiffOk;
}

int NiffReader::IndexDataSection() {
  // The data section starts after the setup chunk's header, body and pad byte: with 301 declared
  // bytes, at 12 + 8 + 301 + 1 = 322.
  const std::size_t after = kFormOffset + kChunkHeaderSize + m_setup->declared + (m_setup->declared & 1);
  if (after >= m_image.size()) return kNiffBadData;
  ChunkWalker walker(Image().subspan(after), ByteOrder::Big, ChunkWalker::Padding::Even);
  auto data = walker.Next();
  if (!data || data->CutShort() || !IsList(*data, "data")) return kNiffBadData;
  bool ok = true;
  for (const Chunk& page : Children(*data, &ok)) {
    if (!IsList(page, "page")) continue;
    NiffPage p;
    p.list = page;
    // Children are stored before their parent, so the current vector size is both the index of the
    // first child and, in s.page and st.system, the index the parent will get. This works only
    // while each parent is pushed right after its own children.
    p.firstSystem = m_systems.size();
    for (const Chunk& syst : Children(page, &ok)) {
      if (!IsList(syst, "syst")) continue;
      NiffSystem s;
      s.list = syst;
      s.page = m_pages.size();
      s.firstStaff = m_staves.size();
      for (const Chunk& staf : Children(syst, &ok)) {
        if (!IsList(staf, "staf")) continue;
        NiffStaff st;
        st.list = staf;
        st.system = m_systems.size();
        const auto objects = Children(staf, &ok);
        if (!objects.empty()) {
          // The first object is taken as the staff header. A tag that is missing or too short
          // leaves the default in place.
          if (auto t = FindTag(objects.front(), kTagStaffLines); t && t->U8(0)) st.lines = *t->U8(0);
          if (auto t = FindTag(objects.front(), kTagPartId); t && t->I16(0)) st.partId = *t->I16(0);
          if (auto t = FindTag(objects.front(), kTagStaffNumber); t && t->I16(0)) st.staffNumber = *t->I16(0);
        }
        m_staves.push_back(st);
        ++s.staffCount;
      }
      m_systems.push_back(s);
      ++p.systemCount;
    }
    m_pages.push_back(p);
  }
  return ok ? kNiffOk : kNiffBadData;
}

// Takes the staff rectangles from the file if every staff has a placement and a size, and
// otherwise computes them for all pages. System rectangles are derived afterwards, from whichever
// staff rectangles resulted.
int NiffReader::BuildGeometry() {
  for (NiffPage& page : m_pages) {
    const auto items = Children(page.list);
    if (items.empty() || !items.front().Is("pghd")) return kNiffBadData;
    const auto w = FindTag(items.front(), kTagWidth);
    const auto h = FindTag(items.front(), kTagHeight);
    if (!w || !h || !w->I16(0) || !h->I16(0)) return kNiffNotEnoughGraphics;
    page.width = *w->I16(0);
    page.height = *h->I16(0);
  }
  bool placed = true;
  for (NiffStaff& staff : m_staves) {
    const auto items = Children(staff.list);
    if (items.empty() || !items.front().Is("sthd")) return kNiffBadData;
    int x = 0, y = 0;
    const auto w = FindTag(items.front(), kTagWidth);
    const auto h = FindTag(items.front(), kTagHeight);
    // One incomplete staff is enough to give up the written places. The remaining staves are still
    // checked for their header, but their rectangles are left to SynthesizePage.
    if (!placed || !Placement(items.front(), &x, &y) || !w || !h || !w->I16(0) || !h->I16(0)) {
      placed = false;
      continue;
    }
    // Right and bottom are the last units inside the staff: x 100 with width 2000 ends at 2099.
    staff.rect = {x, y, x + *w->I16(0) - 1, y + *h->I16(0) - 1};
  }
  if (!placed) {
    for (const NiffPage& page : m_pages)
      if (int status = SynthesizePage(page); status != kNiffOk) return status;
  }
  for (NiffSystem& system : m_systems) {
    if (system.staffCount == 0) continue;
    system.rect = m_staves[system.firstStaff].rect;
    system.rect.bottom = m_staves[system.firstStaff + system.staffCount - 1].rect.bottom;
    for (std::size_t i = system.firstStaff; i < system.firstStaff + system.staffCount; ++i) {
      system.rect.left = std::min(system.rect.left, m_staves[i].rect.left);
      system.rect.right = std::max(system.rect.right, m_staves[i].rect.right);
    }
  }
  // For files of this writer every staff is extended to the right edge of its system, so the
  // system rectangles must be complete by now.
  if (m_legacyWriter)
    for (NiffStaff& staff : m_staves) staff.rect.right = m_systems[staff.system].rect.right;
  return kNiffOk;
}

// Lays out a page from its music. A staff's width is the sum of its measure-start offsets, its
// height the rounded average of their vertical values. The staves are then spread evenly down the
// page.
int NiffReader::SynthesizePage(const NiffPage& page) {
  if (page.systemCount == 0) return kNiffBadData;
  struct Size {
    std::int64_t width = 0, height = 0;
  };
  std::vector<Size> sizes;
  const std::size_t firstStaff = m_systems[page.firstSystem].firstStaff;
  std::size_t staffEnd = firstStaff;
  for (std::size_t s = page.firstSystem; s < page.firstSystem + page.systemCount; ++s)
    staffEnd = m_systems[s].firstStaff + m_systems[s].staffCount;
  for (std::size_t i = firstStaff; i < staffEnd; ++i) {
    std::array<std::int64_t, kMeasureAccumulators> acc{};
    std::int64_t sumY = 0, slices = 0;
    for (const Chunk& c : Children(m_staves[i].list)) {
      if (c.Is("tmsl")) {
        int x = 0, y = 0;
        if (!Placement(c, &x, &y)) return kNiffNotEnoughGraphics;
        if (c.body.empty() || c.body[0] != kMeasureStartSlice) continue;
        const auto measure = FindTag(c, kTagMeasureNumber);
        // Offsets are summed separately for each measure number, and one without a number counts
        // for all of them; the largest sum becomes the width. The number is a single byte, so it
        // cannot leave the array.
        if (measure && measure->U8(0)) acc[*measure->U8(0)] += x;
        else
          for (auto& a : acc) a += x;
        sumY += y;
        ++slices;
      } else if (c.Is("stem")) {
        if (!FindTag(c, kTagHeight) || !FindTag(c, kTagStemLength)) return kNiffNotEnoughGraphics;
      }
    }
    if (slices == 0) return kNiffBadData;
    sizes.push_back({std::max<std::int64_t>(0, *std::max_element(acc.begin(), acc.end())), RoundHalfUp(sumY, slices)});
  }
  const auto n = static_cast<std::int64_t>(sizes.size());
  if (n == 0) return kNiffBadData;
  std::int64_t widest = 0, total = 0;
  for (const Size& s : sizes) {
    widest = std::max(widest, s.width);
    total += s.height;
  }
  if (widest > page.width || total > page.height) return kNiffBadData;
  const std::int64_t margin = (page.width - widest) / 2;
  // One gap between neighbouring staves and one more between systems: two systems of two staves
  // have 2 + 4 - 2 = 4. A single staff has none, and the page is refused before the division.
  const std::int64_t gaps = static_cast<std::int64_t>(page.systemCount) + n - 2;
  if (gaps <= 0) return kNiffBadData;
  // The side margin also serves as top and bottom margin. A page 3000 high with margin 200 and
  // four staves of 100 leaves 2200, which makes four gaps of 550.
  const std::int64_t gap = RoundHalfUp(page.height - 2 * margin - total, gaps);
  if (gap < 1) return kNiffBadData;
  std::int64_t pos = margin;
  for (std::size_t s = page.firstSystem; s < page.firstSystem + page.systemCount; ++s) {
    const NiffSystem& system = m_systems[s];
    for (std::size_t i = system.firstStaff; i < system.firstStaff + system.staffCount; ++i) {
      const Size& size = sizes[i - firstStaff];
      // Staves are aligned at the right margin. On a page 2400 wide with margin 200, a staff of
      // 1800 starts at 400.
      const std::int64_t left = page.width - size.width - margin;
      m_staves[i].rect = {static_cast<std::int32_t>(left), static_cast<std::int32_t>(pos),
                          static_cast<std::int32_t>(left + size.width), static_cast<std::int32_t>(pos + size.height)};
      pos += size.height + gap;
    }
    pos += gap;
  }
  return kNiffOk;
}

void NiffReader::FitPages() {
  for (NiffPage& page : m_pages) {
    bool any = false;
    NiffRect bound;
    const NiffSystem* last = nullptr;
    for (std::size_t s = page.firstSystem; s < page.firstSystem + page.systemCount; ++s) {
      const NiffSystem& system = m_systems[s];
      if (system.staffCount == 0) continue;
      bound = any ? NiffRect{std::min(bound.left, system.rect.left), std::min(bound.top, system.rect.top),
                             std::max(bound.right, system.rect.right), std::max(bound.bottom, system.rect.bottom)}
                  : system.rect;
      any = true;
      last = &system;
    }
    // A page is changed only if its systems reach or pass the right or bottom edge.
    if (!any || (bound.right < page.width - 1 && bound.bottom < page.height - 1)) continue;
    // Music too large for the page is taken as a sign of exchanged sides: 2400 by 3000 becomes
    // 3000 by 2400. For a square page that would change nothing, so its height is set to two staff
    // heights below the music: bottom 2000 and a staff 80 high give 2161.
    if (page.width != page.height) {
      std::swap(page.width, page.height);
    } else {
      const NiffRect& staff = m_staves[last->firstStaff + last->staffCount - 1].rect;
      page.height = bound.bottom + 2 * (staff.bottom - staff.top) + 1;
    }
  }
}

// The result -1 stands for an unlisted type as well as for a length beyond int, and makes Tags
// return nothing.
int NiffReader::FixedLength(std::string_view id) const {
  for (const auto& [name, length] : m_lengths)
    if (name == id) return length > static_cast<std::uint32_t>(INT32_MAX) ? -1 : static_cast<int>(length);
  return -1;
}

// Tags follow the fixed part of a chunk, each with an id byte, a size byte and its value. An odd
// value is padded, so one of 3 bytes takes 2 + 3 + 1 = 6. A fixed length past the end of the body
// gives no tags.
std::vector<NiffTag> NiffReader::Tags(const Chunk& c) const {
  std::vector<NiffTag> out;
  const int fixed = FixedLength(c.id);
  if (fixed < 0) return out;
  std::size_t at = static_cast<std::size_t>(fixed);
  while (at + kTagHeaderSize <= c.body.size()) {
    const std::size_t size = c.body[at + 1];
    if (size > c.body.size() - at - kTagHeaderSize) break;  // a value past the chunk ends the tags
    out.push_back({c.body[at], c.body.subspan(at + kTagHeaderSize, size)});
    at += kTagHeaderSize + size + (size & 1);
  }
  return out;
}

// With duplicate ids the first tag wins. The tags are parsed anew on each call.
std::optional<NiffTag> NiffReader::FindTag(const Chunk& c, std::uint8_t id) const {
  for (const NiffTag& t : Tags(c))
    if (t.id == id) return t;
  return std::nullopt;
}

// Both outputs are zeroed even on failure, so a caller that ignores the result works with offset
// 0. The horizontal value comes first, the vertical one two bytes later.
bool NiffReader::Placement(const Chunk& c, int* x, int* y) const {
  *x = *y = 0;
  const auto t = FindTag(c, kTagPlacement);
  if (!t || !t->I16(0) || !t->I16(2)) return false;
  *x = *t->I16(0);
  *y = *t->I16(2);
  return true;
}

// A negative offset or one past the table gives an empty string, which callers use for a missing
// text. Text ends at a zero byte or at the end of the table.
std::string NiffReader::String(std::int64_t offset) const {
  if (!m_stbl || offset < 0 || static_cast<std::uint64_t>(offset) >= m_stbl->body.size()) return {};
  return CText(m_stbl->body.subspan(static_cast<std::size_t>(offset)), m_stbl->body.size());
}

std::vector<Chunk> NiffReader::StaffObjects(std::size_t staff) const {
  if (staff >= m_staves.size()) return {};
  // No error flag is passed, as IndexDataSection has already refused files whose staff lists do
  // not parse.
  return Children(m_staves[staff].list);
}

}  // namespace qv::niff
