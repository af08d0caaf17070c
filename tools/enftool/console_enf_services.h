#pragma once

// Score-file services for command-line tools: messages go to stderr and a
// damaged file is read on as far as it goes.

#include <cstdio>
#include <exception>
#include <filesystem>
#include <memory>
#include <string>

#include "notation/layout/score_layout.h"
#include "score/objects/enf_document.h"
#include "score/objects/enf_services.h"

namespace qv::tools {

class ConsoleEnfServices : public IEnfServices {
 public:
  // Said before each message ("tool: file"), when set.
  std::string subject;
  // The last message said, so that a failure is not said again.
  std::string lastShown;

  void ShowMessage(int id, const std::string& text) override {
    if (subject.empty()) std::fprintf(stderr, "message %d: %s\n", id, text.c_str());
    else std::fprintf(stderr, "%s: %s\n", subject.c_str(), text.c_str());
    lastShown = text;
  }
  // An old file's converted lyrics are laid out as the editor lays them out.
  void LayoutLyrics(CScoreAccess& access, int cursor) override { notation::NotaLayoutLyricsOfStaff(access, cursor); }
  bool AskContinueReading(const std::string& text) override {
    ShowMessage(32, text + " (going on)");
    return true;
  }
};

// Reads a score file for a tool: false after one line on stderr naming the
// tool, the file and why it cannot be read (a missing file, a folder or a
// pipe included).
inline bool ReadScoreFile(CEnfDocument& doc, ConsoleEnfServices& services, const std::filesystem::path& file,
                          const char* tool) {
  services.subject = std::string(tool) + ": " + file.string();
  services.lastShown.clear();
  try {
    if (doc.ReadEnfFile(file)) return true;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s: %s\n", tool, e.what());
    return false;
  }
  if (services.lastShown != doc.LastError()) services.ShowMessage(0, doc.LastError());
  return false;
}

// Writes a store built in memory (tests' fixtures) as a score file; false
// after a line on stderr naming the file.
inline bool WriteStoreFile(std::unique_ptr<ScoreHeaderBuffer> header, ScoreStore* store,
                           const std::filesystem::path& path) {
  ConsoleEnfServices services;
  CEnfDocument doc(&services);
  doc.Adopt(std::move(header), store);
  if (doc.WriteEnfFile(path)) return true;
  std::fprintf(stderr, "%s: %s\n", path.c_str(), doc.LastError().c_str());
  return false;
}

}  // namespace qv::tools
