/*
 * Turns a store's blocks into plain text without changing them. StoDumpSections locks its way down
 * from section to page to system to staff and hands each staff block to StoDumpStaff, which adds
 * to the shared totals that are printed last. Counts read from a block print as stored, while the
 * loops over them stop at the fixed table sizes, so a damaged count shows in the text without
 * leading the walk outside its tables.
 */
#include "score/store/store_dump.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "score/store/records/record_view.h"

namespace qv {

namespace {

// Formats into a stack buffer first: up to 1023 characters are appended straight away, while
// longer text restarts the argument list, which the first pass used up, and is formatted again
// into a string of the exact size. A format error adds nothing.
__attribute__((format(printf, 2, 3))) void Appendf(std::string& out, const char* format, ...) {
  char line[1024];
  va_list args;
  va_start(args, format);
  const int n = std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  if (n < 0) return;
  if (static_cast<std::size_t>(n) < sizeof line) {
    out.append(line, static_cast<std::size_t>(n));
    return;
  }
  std::string big(static_cast<std::size_t>(n) + 1, '\0');
  va_start(args, format);
  std::vsnprintf(big.data(), big.size(), format, args);
  va_end(args);
  out.append(big.data(), static_cast<std::size_t>(n));
}

// Stops at the first zero byte or at the field's full width, so a name that fills its field needs
// no terminator.
std::string Field(const std::uint8_t* p, std::size_t n) {
  return std::string(reinterpret_cast<const char*>(p), strnlen(reinterpret_cast<const char*>(p), n));
}

// The map keeps tags sorted, so the same records give the same line whatever order they were met
// in. Each item brings its own leading space.
std::string Counts(const StoRecordTotals& counts) {
  std::string line;
  for (const auto& [tag, n] : counts) line += " " + tag + "=" + std::to_string(n);
  return line;
}

// Part entry name widths as the part table stores them.
constexpr std::size_t kPartNameChars = layout::kPartAbbrev - layout::kPartName;
constexpr std::size_t kPartAbbrevChars = layout::kPartProgram - layout::kPartAbbrev;
constexpr std::size_t kSectionNameChars = layout::kSectionLabel - layout::kSectionName;
constexpr std::size_t kSectionLabelChars = layout::kSectionPageCount - layout::kSectionLabel;
constexpr std::size_t kPageImagePathChars = 256;
// A pool string: its length word, style word, text and terminator.
constexpr int kPoolEntryHeader = 4, kMinPoolEntry = 5, kPoolStyle = 2;

}  // namespace

std::string StoHexBytes(const std::uint8_t* p, int n) {
  std::string s;
  char b[4];
  for (int i = 0; i < n; ++i) {
    std::snprintf(b, sizeof b, "%02x", p[i]);
    s += b;
  }
  return s;
}

std::string StoDumpTitle(const ScoreStore& s) {
  std::string out;
  Appendf(out, "title \"%s\" artist \"%s\" tempo %d beat %d measure offset %d tempo curve %d\n", s.title.data(),
          s.artist.data(), s.tempo, s.tempoBeatUnit, s.measureNumberOffset, s.tempoCurveSize);
  return out;
}

std::string StoDumpParts(const ScoreStore& s, bool records) {
  std::string out;
  Appendf(out, "staff sizes %d\n", GetS16(s.scoreRecord.data(), 0));
  const int parts = GetS16(s.partTable.data(), layout::kPartCount);
  Appendf(out, "parts %d\n", parts);
  // Room for (13320 - 8) / 52 = 256 entries; a larger stored count is printed above but reads no
  // further than this.
  const int stored = static_cast<int>((kPartTableSize - layout::kPartEntries) / kPartEntrySize);
  for (int i = 0; records && i < std::min(parts, stored); ++i) {
    const std::uint8_t* e = s.partTable.data() + layout::kPartEntries + static_cast<std::size_t>(i) * kPartEntrySize;
    Appendf(out, "  part %d \"%s\" \"%s\" program %d\n", Get16(e, layout::kPartNumber),
            Field(e + layout::kPartName, kPartNameChars).c_str(),
            Field(e + layout::kPartAbbrev, kPartAbbrevChars).c_str(), Get16(e, layout::kPartProgram));
  }
  return out;
}

std::string StoDumpStaff(const std::uint8_t* b, bool records, StoRecordTotals& totals, const char* indent) {
  std::string out;
  const int size = Get16(b, layout::kStaffSize), pool = Get16(b, layout::kStaffPoolSize);
  const int used = Get16(b, layout::kStaffUsed);
  Appendf(out,
          "%sstaff flags %02x%02x rect %d,%d,%d,%d words %04x %04x %04x size %d free %d used %d records %d pool %d\n",
          indent, b[layout::kStaffFlags], b[layout::kStaffFlags + 1], GetS16(b, layout::kStaffRect),
          GetS16(b, layout::kStaffRect + 2), GetS16(b, layout::kStaffRect + 4), GetS16(b, layout::kStaffRect + 6),
          Get16(b, layout::kStaffWord16), Get16(b, layout::kStaffWord18), Get16(b, layout::kStaffWord20), size,
          Get16(b, layout::kStaffFree), used, Get16(b, layout::kStaffRecordBytes), pool);
  StoRecordTotals counts;
  // Records end at the used bytes or at the block's end, whichever comes first: a 1024-byte block
  // has room for 980 bytes after its header.
  const int end = std::min(used, size - static_cast<int>(kStaffHeaderSize));
  for (int off = 0; off + static_cast<int>(record_field::kShortHeaderSize) <= end;) {
    const std::uint8_t* r = b + kStaffHeaderSize + off;
    const int len = r[record_field::kLength];
    const std::string tag(reinterpret_cast<const char*>(r), 4);
    ++counts[tag];
    ++totals[tag];
    // Hex starts at the length byte since the tag is already printed, and stops at the end of the
    // area when the length claims more.
    if (records)
      Appendf(out, "%s  %5d %s %s\n", indent, off, tag.c_str(),
              StoHexBytes(r + record_field::kLength, std::min(len, end - off) - static_cast<int>(record_field::kLength))
                  .c_str());
    // A length shorter than the header cannot lead to the next record, and zero would loop for
    // ever. The record is already counted by then.
    if (len < static_cast<int>(record_field::kShortHeaderSize)) break;
    off += len;
  }
  Appendf(out, "%s  counts%s\n", indent, Counts(counts).c_str());
  if (!records || pool < 0 || pool > size) return out;
  Appendf(out, "%s  pool %s\n", indent, StoHexBytes(b + size - pool, pool).c_str());
  // Each string by its number, control bytes (lyric line codes) in hex.
  for (int n = kPoolEntryHeader; n < pool;) {
    // Strings are numbered by the distance back from the block's end to their length word, with
    // the text below it. With n = 4 and length 9, the header fills the last 4 bytes, four
    // characters and a terminator fill the 5 before them, and the next string is number 13.
    const int len = Get16(b, static_cast<std::size_t>(size - n));
    if (len < kMinPoolEntry || n + len > pool) break;
    std::string text;
    for (const std::uint8_t* p = b + size - n - len + kPoolEntryHeader; p < b + size - n - 1; ++p) {
      char e[8];
      // The backslash is escaped too, as \x5c, so an escape in the output cannot be mistaken for
      // text.
      if (*p < 32 || *p == '\\') std::snprintf(e, sizeof e, "\\x%02x", *p);
      else std::snprintf(e, sizeof e, "%c", *p);
      text += e;
    }
    Appendf(out, "%s  string %d style %d \"%s\"\n", indent, n,
            Get16(b, static_cast<std::size_t>(size - n + kPoolStyle)), text.c_str());
    n += len;
  }
  return out;
}

std::string StoDumpSections(const ScoreStore& s, bool records) {
  std::string out;
  StoRecordTotals totals;
  int staves = 0;
  Appendf(out, "sections %d\n", s.sectionCount);
  for (int i = 0; i < std::min<int>(s.sectionCount, kMaxSections); ++i) {
    BlockLockGuard sg(s.sections[static_cast<std::size_t>(i)]);
    const std::uint8_t* sp = sg.as<std::uint8_t>();
    const int pages = GetS16(sp, layout::kSectionPageCount);
    Appendf(out, "section %d \"%s\" \"%s\" pages %d layout staves %d\n", i,
            Field(sp + layout::kSectionName, kSectionNameChars).c_str(),
            Field(sp + layout::kSectionLabel, kSectionLabelChars).c_str(), pages,
            Get16(sp, layout::kSectionLayout + layout::kLayoutCount));
    for (int p = 0; p < std::min(pages, kMaxPages); ++p) {
      // The section's guard stays in scope because the page handles are read from its image, four
      // bytes each; the levels below nest the same way.
      BlockLockGuard pg(Get32(sp, layout::kSectionPages + 4 * static_cast<std::size_t>(p)));
      const std::uint8_t* pp = pg.as<std::uint8_t>();
      const int systems = GetS16(pp, layout::kPageSystemCount);
      Appendf(out, " page %d image \"%s\" systems %d\n", p,
              Field(pp + layout::kPageImagePath, kPageImagePathChars).c_str(), systems);
      for (int y = 0; y < std::min(systems, kMaxSystems); ++y) {
        BlockLockGuard yg(Get32(pp, layout::kPageSystems + 4 * static_cast<std::size_t>(y)));
        const std::uint8_t* yp = yg.as<std::uint8_t>();
        const int n = GetS16(yp, layout::kSystemStaffCount);
        Appendf(out, "  system %d staves %d\n", y, n);
        for (int t = 0; t < std::min(n, kMaxStaves); ++t) {
          BlockLockGuard tg(Get32(yp, layout::kSystemStaves + 4 * static_cast<std::size_t>(t)));
          out += StoDumpStaff(tg.as<std::uint8_t>(), records, totals, "   ");
          ++staves;
        }
      }
    }
  }
  Appendf(out, "staves %d records%s\n", staves, Counts(totals).c_str());
  return out;
}

}  // namespace qv
