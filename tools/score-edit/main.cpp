// score-edit FILE.enf --palette ID --mode insert|change|delete|delete-any
//            --at X,Y[,X2,Y2] [--press ID]... [--page N] [--text TEXT] --out NEW.enf
//
// Applies one palette action to the score the way a click (or a drag from
// X,Y to X2,Y2) in the score view does, in page units of page N (from 1),
// prints the inserter's result code and, when the score changed, writes it
// to NEW.enf through the safe writer. Exit status 0 when the score changed,
// 1 when nothing changed or on an error, 2 for a usage error.

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QGuiApplication>

#include "notation/metrics/palette_ids.h"
#include "notation/palette/inserter_registry.h"
#include "platform/core/file.h"
#include "platform/gdi/fonts.h"
#include "score/objects/enf_document.h"
#include "tools/enftool/console_enf_services.h"
#include "tools/score-edit/score_edit.h"

namespace {

using namespace qv;

int Usage() {
  std::fprintf(stderr,
               "usage: score-edit FILE.enf --palette ID --mode insert|change|delete|delete-any --at X,Y[,X2,Y2] "
               "[--press ID]... [--page N] [--text TEXT] --out NEW.enf\n");
  return 2;
}

// "X,Y" or "X,Y,X2,Y2"; a click is a rectangle of no size.
bool ParsePoints(const std::string& text, gdi::Rect& out) {
  std::vector<long> v;
  std::stringstream in(text);
  std::string part;
  while (std::getline(in, part, ',')) {
    char* end = nullptr;
    const long n = std::strtol(part.c_str(), &end, 10);
    if (part.empty() || *end != '\0' || n < -32768 || n > 32767) return false;
    v.push_back(n);
  }
  if (v.size() == 2) v.insert(v.end(), {v[0], v[1]});
  if (v.size() != 4) return false;
  out = {static_cast<int>(v[0]), static_cast<int>(v[1]), static_cast<int>(v[2]), static_cast<int>(v[3])};
  return true;
}

bool ParseInt(const char* text, int low, int high, int& out) {
  char* end = nullptr;
  const long n = std::strtol(text, &end, 10);
  if (*text == '\0' || *end != '\0' || n < low || n > high) return false;
  out = static_cast<int>(n);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  qv::IgnoreFileSizeSignal();
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QGuiApplication app(argc, argv);
  std::string input, output, mode;
  tools::ScoreEditRequest request;
  bool havePalette = false, haveAt = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const bool hasValue = i + 1 < argc;
    if (a == "--palette" && hasValue) {
      if (!ParseInt(argv[++i], 0, notation::palette::kLastId + 1000, request.paletteId)) return Usage();
      havePalette = true;
    } else if (a == "--mode" && hasValue) {
      mode = argv[++i];
    } else if (a == "--at" && hasValue) {
      if (!ParsePoints(argv[++i], request.at)) return Usage();
      haveAt = true;
    } else if (a == "--press" && hasValue) {
      int id = 0;
      if (!ParseInt(argv[++i], 0, notation::palette::kLastId + 1000, id)) return Usage();
      request.pressed.push_back(id);
    } else if (a == "--page" && hasValue) {
      if (!ParseInt(argv[++i], 1, 9999, request.page)) return Usage();
    } else if (a == "--text" && hasValue) {
      request.text = argv[++i];
    } else if (a == "--out" && hasValue) {
      output = argv[++i];
    } else if (input.empty() && !a.empty() && a[0] != '-') {
      input = a;
    } else {
      return Usage();
    }
  }
  request.mode = tools::ScoreEditModeByName(mode);
  if (input.empty() || output.empty() || !havePalette || !haveAt || request.mode == 0) return Usage();

  const std::filesystem::path fontFile =
      std::filesystem::path(QCoreApplication::applicationDirPath().toStdString()) / "fonts" / "Glyphon05.ttf";
  gdi::RegisterFontFile(fontFile);

  notation::NotaRegisterAllInserters();
  tools::ConsoleEnfServices services;
  CEnfDocument doc(&services);
  try {
    if (!tools::ReadScoreFile(doc, services, input, "score-edit")) return 1;
    notation::CScoreEditor editor(doc.Header(), doc.Store());
    editor.GetTextStyles() = doc.Styles();
    const tools::ScoreEditResult r = tools::ScoreEditApply(editor, request);
    if (!r.error.empty()) {
      std::fprintf(stderr, "score-edit: %s\n", r.error.c_str());
      return 1;
    }
    std::printf("result %d\n", r.toolResult);
    if (!r.changed) {
      std::fprintf(stderr, "score-edit: nothing changed; %s not written\n", output.c_str());
      return 1;
    }
    std::printf("repaint %d,%d,%d,%d\n", r.repaint.left, r.repaint.top, r.repaint.right, r.repaint.bottom);
    doc.Styles() = editor.GetTextStyles();
    if (!doc.WriteEnfFile(output)) {
      std::fprintf(stderr, "score-edit: cannot write %s: %s\n", output.c_str(), doc.LastError().c_str());
      return 1;
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "score-edit: %s\n", e.what());
    return 1;
  }
  return 0;
}
