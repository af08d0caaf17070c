// score-render FILE.enf|FILE.nif [--page N] [--dpi D] [--tuplet-style S] [--measure-numbers M] [--part-labels L]
//               OUT.png|OUT.tif
//
// Draws page N (from 1, default 1) of the score's first section through the
// same page drawing the screen, printer and PDF use, at D dots per inch
// (default 300). A .tif is written bi-level with Group 4 compression. The
// tuplet style is the document option (0 number only, 1 round, 2 flat, 4 beamed). The
// view settings a score file does not hold: measure numbers M (0 none, 1 at
// system starts, 2 on every barline) and part labels L (0 none, 1 numbers,
// 2 names, 3 abbreviations), both 0 by default.

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QGuiApplication>
#include <QImage>

#include "image/image_files.h"
#include "image/raster_image.h"
#include "notation/edit/niff_layout.h"
#include "notation/edit/score_editor.h"
#include "platform/core/file.h"
#include "platform/gdi/fonts.h"
#include "platform/gdi/painter_dc.h"
#include "score/niff/niff_import.h"
#include "score/objects/enf_document.h"
#include "score/store/blocks.h"
#include "score/store/cursors.h"
#include "tools/enftool/console_enf_services.h"

namespace {

using namespace qv;

constexpr int kDefaultDpi = 300;
constexpr int kMaxDpi = 1200;
constexpr int kBlackBelow = 128;  // grey level under which a pixel is ink

using ToolServices = tools::ConsoleEnfServices;

int Usage() {
  std::fprintf(stderr,
               "usage: score-render FILE.enf [--page N] [--dpi D] [--tuplet-style S] [--measure-numbers M] "
               "[--part-labels L] OUT.png|OUT.tif\n");
  return 2;
}

bool WriteGroup4(const QImage& page, int dpi, const std::filesystem::path& out) {
  RasterImagePtr image = ImgCreate(page.height(), page.width());
  if (!image) return false;
  for (int y = 0; y < page.height(); ++y) {
    std::uint8_t* row = ImgGetRow(image.get(), y);
    const QRgb* src = reinterpret_cast<const QRgb*>(page.constScanLine(y));
    for (int x = 0; x < page.width(); ++x)
      if (qGray(src[x]) < kBlackBelow) row[x >> 3] |= static_cast<std::uint8_t>(0x80 >> (x & 7));
  }
  ImgSetXDpi(image.get(), dpi);
  ImgSetYDpi(image.get(), dpi);
  return ImgWriteImage(out, *image, kImgFormatTiffG4) == kImgOk;
}

}  // namespace

int main(int argc, char** argv) {
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QGuiApplication app(argc, argv);
  std::string input, output;
  int page = 1, dpi = kDefaultDpi;
  notation::NotationSettings settings;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if ((a == "--page" || a == "--dpi") && i + 1 < argc) {
      (a == "--page" ? page : dpi) = std::atoi(argv[++i]);
    } else if (a == "--tuplet-style" && i + 1 < argc) {
      settings.tupletStyle = std::atoi(argv[++i]);
    } else if ((a == "--measure-numbers" || a == "--part-labels") && i + 1 < argc) {
      (a == "--measure-numbers" ? settings.measureNumbers : settings.partLabelMode) = std::atoi(argv[++i]);
    } else if (input.empty()) {
      input = a;
    } else if (output.empty()) {
      output = a;
    } else {
      return Usage();
    }
  }
  if (input.empty() || output.empty() || page < 1 || dpi < 1 || dpi > kMaxDpi || settings.measureNumbers < 0 ||
      settings.measureNumbers > 2 || settings.partLabelMode < 0 || settings.partLabelMode > 3)
    return Usage();

  const std::filesystem::path fontFile =
      std::filesystem::path(QCoreApplication::applicationDirPath().toStdString()) / "fonts" / "Glyphon05.ttf";
  if (!gdi::RegisterFontFile(fontFile))
    std::fprintf(stderr, "score-render: music font %s not found\n", fontFile.c_str());

  ToolServices services;
  CEnfDocument doc(&services);
  std::vector<niff::NiffPendingTie> ties;
  try {
    if (std::filesystem::path(input).extension() == ".nif") {
      std::unique_ptr<ScoreHeaderBuffer> header = StoAllocHeaderBuffer();
      ScoreStore* fresh = StoCreateStore(header.get());
      const niff::NiffImportResult imported = niff::NiffImportFile(input, header.get(), fresh);
      if (!imported.ok) {
        std::fprintf(stderr, "score-render: %s\n", imported.message.c_str());
        return 1;
      }
      ties = imported.ties;
      doc.Adopt(std::move(header), fresh);
    } else if (!doc.ReadEnfFile(input)) {
      std::fprintf(stderr, "score-render: %s: %s\n", input.c_str(), doc.LastError().c_str());
      return 1;
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "score-render: %s\n", e.what());
    return 1;
  }
  notation::CScoreEditor editor(doc.Header(), doc.Store(), &settings);
  editor.GetTextStyles() = doc.Styles();
  editor.Activate();
  ScoreStore* store = doc.Store();
  if (std::filesystem::path(input).extension() == ".nif") {
    notation::NotaLayOutImportedScore(editor, ties);
  }
  StoResetCursor(store, 0);
  if (!StoSeekSection(store, 0, 0) || !StoSeekPage(store, 0, page - 1)) {
    std::fprintf(stderr, "score-render: the score has no page %d\n", page);
    return 1;
  }
  const std::uint8_t* ref = store->imageRef.data();
  const int unitsPerInch = Get16(ref, layout::kImageResolution) ? Get16(ref, layout::kImageResolution) : kDefaultDpi;
  const ScaleFactor scale(dpi, unitsPerInch);
  const int width = scale.Scale(Get16(ref, layout::kImageWidth)),
            height = scale.Scale(Get16(ref, layout::kImageHeight));
  if (width < 1 || height < 1) {
    std::fprintf(stderr, "score-render: the page has no size\n");
    return 1;
  }
  gdi::MemoryDC dc(width, height);
  dc.FillSolidRect({0, 0, width, height}, 0xFFFFFF);
  editor.DrawPage(0, dc, scale);
  const QImage image = dc.Bitmap().convertToFormat(QImage::Format_RGB32);
  const std::filesystem::path out(output);
  const bool tiff = out.extension() == ".tif" || out.extension() == ".tiff";
  if (tiff ? !WriteGroup4(image, dpi, out) : !image.save(QString::fromStdString(output), "PNG")) {
    std::fprintf(stderr, "score-render: cannot write %s\n", output.c_str());
    return 1;
  }
  return 0;
}
