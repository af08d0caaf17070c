// enftool info FILE      the header, sections, pages, systems, staves and
//                        record counts of a score file
// enftool dump FILE      the same with every record, in a stable text form
// enftool roundtrip IN OUT   reads IN and writes it as OUT (version 299)

#include <cstdio>
#include <cstring>
#include <map>
#include <string>

#include "platform/core/file.h"
#include "score/objects/enf_document.h"
#include "tools/enftool/console_enf_services.h"

namespace {

using namespace qv;

using ToolServices = tools::ConsoleEnfServices;

std::string Field(const std::uint8_t* p, std::size_t n) {
  return std::string(reinterpret_cast<const char*>(p), strnlen(reinterpret_cast<const char*>(p), n));
}

std::string Hex(const std::uint8_t* p, int n) {
  std::string s;
  char b[4];
  for (int i = 0; i < n; ++i) {
    std::snprintf(b, sizeof b, "%02x", p[i]);
    s += b;
  }
  return s;
}

void DumpStaff(const std::uint8_t* b, bool records, std::map<std::string, int>& totals, const char* indent) {
  const int used = Get16(b, layout::kStaffUsed);
  std::printf(
      "%sstaff flags %02x%02x rect %d,%d,%d,%d words %04x %04x %04x size %d free %d used %d records %d pool %d\n",
      indent, b[0], b[1], GetS16(b, 8), GetS16(b, 10), GetS16(b, 12), GetS16(b, 14), Get16(b, 16), Get16(b, 18),
      Get16(b, 20), Get16(b, 34), Get16(b, 36), used, Get16(b, 40), Get16(b, 42));
  std::map<std::string, int> counts;
  for (int off = 0; off < used;) {
    const std::uint8_t* r = b + kStaffHeaderSize + off;
    const int len = r[4];
    const std::string tag(reinterpret_cast<const char*>(r), 4);
    ++counts[tag];
    ++totals[tag];
    if (records) std::printf("%s  %5d %s %s\n", indent, off, tag.c_str(), Hex(r + 4, len - 4).c_str());
    if (len < 8) break;
    off += len;
  }
  std::string line;
  for (const auto& [tag, n] : counts) line += " " + tag + "=" + std::to_string(n);
  std::printf("%s  counts%s\n", indent, line.c_str());
  const int size = Get16(b, 34), pool = Get16(b, 42);
  if (!records) return;
  std::printf("%s  pool %s\n", indent, Hex(b + size - pool, pool).c_str());
  // Each string by its number, control bytes (lyric line codes) in hex.
  for (int n = 4; n < pool;) {
    const int len = Get16(b, static_cast<std::size_t>(size - n));
    if (len < 5 || n + len > pool) break;
    std::string text;
    for (const std::uint8_t* p = b + size - n - len + 4; p < b + size - n - 1; ++p) {
      char e[8];
      if (*p < 32 || *p == '\\') std::snprintf(e, sizeof e, "\\x%02x", *p);
      else std::snprintf(e, sizeof e, "%c", *p);
      text += e;
    }
    std::printf("%s  string %d style %d \"%s\"\n", indent, n, Get16(b, static_cast<std::size_t>(size - n + 2)),
                text.c_str());
    n += len;
  }
}

int Show(const char* path, bool records) {
  ToolServices services;
  CEnfDocument doc(&services);
  if (!doc.ReadEnfFile(path)) {
    std::fprintf(stderr, "%s: %s\n", path, doc.LastError().c_str());
    return 1;
  }
  ScoreStore* s = doc.Store();
  std::printf("file version %d\n", doc.FileVersion());
  std::printf("title \"%s\" artist \"%s\" tempo %d beat %d measure offset %d tempo curve %d\n", s->title.data(),
              s->artist.data(), s->tempo, s->tempoBeatUnit, s->measureNumberOffset, s->tempoCurveSize);
  std::printf("object id mark %d\n", doc.ObjectIdMark());
  std::printf("text styles %d\n", doc.Styles().GetSize());
  for (int i = 0; records && i < doc.Styles().GetSize(); ++i)
    std::printf("  style %d \"%s\" %s\n", i, std::string(TextStyleName(doc.Styles()[i])).c_str(),
                Hex(doc.Styles()[i].data() + 64, 68).c_str());
  std::printf("staff sizes %d\n", GetS16(s->scoreRecord.data(), 0));
  const int parts = GetS16(s->partTable.data(), 0);
  std::printf("parts %d\n", parts);
  for (int i = 0; records && i < parts; ++i) {
    const std::uint8_t* e = s->partTable.data() + layout::kPartEntries + static_cast<std::size_t>(i) * kPartEntrySize;
    std::printf("  part %d \"%s\" \"%s\" program %d\n", Get16(e, 0), Field(e + 2, 26).c_str(),
                Field(e + 28, 12).c_str(), Get16(e, 40));
  }
  for (const auto& d : doc.DrumTrack().styles)
    std::printf("drum style \"%s\" %u..%u\n", d.name.c_str(), d.first, d.last);
  std::map<std::string, int> totals;
  int staves = 0;
  std::printf("sections %d\n", s->sectionCount);
  for (int i = 0; i < s->sectionCount; ++i) {
    BlockLockGuard sg(s->sections[static_cast<std::size_t>(i)]);
    const std::uint8_t* sp = sg.as<std::uint8_t>();
    const int pages = GetS16(sp, layout::kSectionPageCount);
    std::printf("section %d \"%s\" \"%s\" pages %d layout staves %d\n", i,
                Field(sp + layout::kSectionName, 128).c_str(), Field(sp + layout::kSectionLabel, 16).c_str(), pages,
                Get16(sp, layout::kSectionLayout + 6));
    for (int p = 0; p < pages; ++p) {
      BlockLockGuard pg(Get32(sp, layout::kSectionPages + 4 * static_cast<std::size_t>(p)));
      const std::uint8_t* pp = pg.as<std::uint8_t>();
      const int systems = GetS16(pp, layout::kPageSystemCount);
      std::printf(" page %d image \"%s\" systems %d\n", p, Field(pp + layout::kPageImagePath, 256).c_str(), systems);
      for (int y = 0; y < systems; ++y) {
        BlockLockGuard yg(Get32(pp, layout::kPageSystems + 4 * static_cast<std::size_t>(y)));
        const std::uint8_t* yp = yg.as<std::uint8_t>();
        const int n = GetS16(yp, layout::kSystemStaffCount);
        std::printf("  system %d staves %d\n", y, n);
        for (int t = 0; t < n; ++t) {
          BlockLockGuard tg(Get32(yp, layout::kSystemStaves + 4 * static_cast<std::size_t>(t)));
          DumpStaff(tg.as<std::uint8_t>(), records, totals, "   ");
          ++staves;
        }
      }
    }
  }
  std::string line;
  for (const auto& [tag, n] : totals) line += " " + tag + "=" + std::to_string(n);
  std::printf("staves %d records%s\n", staves, line.c_str());
  return 0;
}

int Roundtrip(const char* in, const char* out) {
  ToolServices services;
  CEnfDocument doc(&services);
  if (!doc.ReadEnfFile(in)) {
    std::fprintf(stderr, "%s: %s\n", in, doc.LastError().c_str());
    return 1;
  }
  if (!doc.WriteEnfFile(out)) {
    std::fprintf(stderr, "%s: %s\n", out, doc.LastError().c_str());
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    if (argc == 3 && std::strcmp(argv[1], "info") == 0) return Show(argv[2], false);
    if (argc == 3 && std::strcmp(argv[1], "dump") == 0) return Show(argv[2], true);
    if (argc == 4 && std::strcmp(argv[1], "roundtrip") == 0) return Roundtrip(argv[2], argv[3]);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "enftool: %s\n", e.what());
    return 1;
  }
  std::fprintf(stderr, "usage: enftool info FILE | dump FILE | roundtrip IN OUT\n");
  return 2;
}
