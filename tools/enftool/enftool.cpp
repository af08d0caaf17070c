// enftool info FILE      the header, sections, pages, systems, staves and
//                        record counts of a score file
// enftool dump FILE      the same with every record, in a stable text form
// enftool roundtrip IN OUT   reads IN and writes it as OUT (version 299)

#include <cstdio>
#include <cstring>

#include "platform/core/file.h"
#include "score/objects/enf_document.h"
#include "score/objects/enf_dump.h"
#include "tools/enftool/console_enf_services.h"

namespace {

using namespace qv;

using ToolServices = tools::ConsoleEnfServices;

int Show(const char* path, bool records) {
  ToolServices services;
  CEnfDocument doc(&services);
  if (!tools::ReadScoreFile(doc, services, path, "enftool")) return 1;
  std::fputs(EnfDumpDocument(doc, records).c_str(), stdout);
  return 0;
}

int Roundtrip(const char* in, const char* out) {
  ToolServices services;
  CEnfDocument doc(&services);
  if (!tools::ReadScoreFile(doc, services, in, "enftool")) return 1;
  if (!doc.WriteEnfFile(out)) {
    std::fprintf(stderr, "%s: %s\n", out, doc.LastError().c_str());
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  qv::IgnoreFileSizeSignal();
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
