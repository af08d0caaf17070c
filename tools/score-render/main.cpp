// score-render FILE.enf|FILE.nif [--page N | --all] [--dpi D] [--tuplet-style S] [--measure-numbers M]
//               [--part-labels L] [--boxes OUT.tsv] OUT.png|OUT.tif
//
// Draws page N (from 1, default 1) of the score's first section through the
// same page drawing the screen, printer and PDF use, at D dots per inch
// (default 300). With --all every page of every section is drawn, numbered
// from 1 across the sections, into OUT1.png, OUT2.png and so on (OUT holding
// a "%d" names the place of the number itself). A page larger than the
// bitmap bound is refused, and every file is written through a temporary
// file, so that a failure leaves the previous one whole. A .tif is written bi-level with Group 4 compression. The
// tuplet style is the document option (0 number only, 1 round, 2 flat, 4 beamed). The
// view settings a score file does not hold: measure numbers M (0 none, 1 at
// system starts, 2 on every barline) and part labels L (0 none, 1 numbers,
// 2 names, 3 abbreviations), both 0 by default. --boxes also writes one row
// per drawn object of the pages drawn (page from 1, kind, system and staff
// on the page from 0, the offset of the staff record that drew it, and the
// box of its ink: left, top, right, bottom in the picture's pixels,
// tab-separated). Barlines break between staff groups, as the program's
// View > Break Barlines starts.

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QGuiApplication>
#include <QImage>

#include <zlib.h>

#include "image/image_files.h"
#include "image/raster_image.h"
#include "notation/edit/niff_layout.h"
#include "notation/edit/score_editor.h"
#include "platform/core/file.h"
#include "platform/gdi/fonts.h"
#include "platform/gdi/image_save.h"
#include "platform/gdi/painter_dc.h"
#include "score/niff/niff_import.h"
#include "score/objects/enf_document.h"
#include "score/store/blocks.h"
#include "score/store/cursors.h"
#include "score/store/page_size.h"
#include "score/store/walkers.h"
#include "tools/enftool/console_enf_services.h"

namespace {

using namespace qv;

constexpr int kDefaultDpi = 300;
constexpr int kMaxDpi = 1200;
constexpr int kBlackBelow = 128;  // grey level under which a pixel is ink

using ToolServices = tools::ConsoleEnfServices;

int Usage() {
  std::fprintf(stderr,
               "usage: score-render FILE.enf [--page N | --all] [--dpi D] [--tuplet-style S] [--measure-numbers M] "
               "[--part-labels L] [--boxes OUT.tsv] OUT.png|OUT.tif\n");
  return 2;
}

bool WriteGroup4(const QImage& page, int dpi, const std::filesystem::path& out, std::string* error) {
  RasterImagePtr image = ImgCreate(page.height(), page.width());
  RasterImageListPtr list = ImgListCreate();
  if (!image || !list) {
    *error = out.string() + ": out of memory";
    return false;
  }
  const int width = page.width(), height = page.height();
  constexpr QRgb kWhite = 0xFFFFFFFF;  // most of a page: no ink, nothing to weigh
  for (int y = 0; y < height; ++y) {
    std::uint8_t* row = ImgGetRow(image.get(), y);
    const QRgb* src = reinterpret_cast<const QRgb*>(page.constScanLine(y));
    for (int x = 0; x < width; ++x)
      if (src[x] != kWhite && qGray(src[x]) < kBlackBelow) row[x >> 3] |= static_cast<std::uint8_t>(0x80 >> (x & 7));
  }
  ImgSetXDpi(image.get(), dpi);
  ImgSetYDpi(image.get(), dpi);
  ImgAddToList(list.get(), std::move(image));
  return ImgWriteFile(out, *list, kImgFormatTiffG4, error) == kImgOk;
}

constexpr std::array<std::uint8_t, 8> kPngSignature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
constexpr std::uint8_t kPngGrey = 0;      // colour type
constexpr std::uint8_t kPngFilterUp = 2;  // each row less the one above
constexpr std::uint8_t kPngPerMetre = 1;  // pHYs unit

void PutBigEndian32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

void PutChunk(std::vector<std::uint8_t>& out, const char* type, const std::vector<std::uint8_t>& data) {
  PutBigEndian32(out, static_cast<std::uint32_t>(data.size()));
  const std::size_t start = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data.begin(), data.end());
  PutBigEndian32(out, static_cast<std::uint32_t>(crc32(0, out.data() + start, static_cast<uInt>(out.size() - start))));
}

// A page without colour as an 8-bit grey PNG in one pass over its pixels,
// every row filtered against the one above: a page is mostly white rows and
// straight lines, which that filter turns to zeros, without trying every
// filter on every row (half the time for a file of much the same size).
// Nothing, with *colour set, at the first coloured pixel.
std::optional<std::vector<std::uint8_t>> EncodeGreyPng(const QImage& page, bool* colour) {
  *colour = false;
  const int width = page.width(), height = page.height();
  z_stream zs{};
  if (deflateInit(&zs, Z_DEFAULT_COMPRESSION) != Z_OK) return std::nullopt;
  std::vector<std::uint8_t> idat, row(static_cast<std::size_t>(width) + 1), above(static_cast<std::size_t>(width));
  std::array<std::uint8_t, 1 << 16> chunk;
  row[0] = kPngFilterUp;
  bool ok = true;
  for (int y = 0; y < height && ok; ++y) {
    const QRgb* src = reinterpret_cast<const QRgb*>(page.constScanLine(y));
    for (int x = 0; x < width; ++x) {
      const QRgb level = src[x] & 0xFF;
      if ((src[x] & 0xFFFFFF) != level * 0x010101) {
        deflateEnd(&zs);
        *colour = true;
        return std::nullopt;
      }
      row[x + 1] = static_cast<std::uint8_t>(level - above[x]);
      above[x] = static_cast<std::uint8_t>(level);
    }
    zs.next_in = row.data();
    zs.avail_in = static_cast<uInt>(row.size());
    const bool last = y + 1 == height;
    int status = Z_OK;
    do {  // out a piece at a time: a page's own bound would be as large as its pixels
      zs.next_out = chunk.data();
      zs.avail_out = static_cast<uInt>(chunk.size());
      status = deflate(&zs, last ? Z_FINISH : Z_NO_FLUSH);
      idat.insert(idat.end(), chunk.data(), zs.next_out);
    } while (status == Z_OK && zs.avail_out == 0);
    ok = status == (last ? Z_STREAM_END : Z_OK) || (!last && status == Z_BUF_ERROR);
  }
  deflateEnd(&zs);
  if (!ok) return std::nullopt;

  std::vector<std::uint8_t> png(kPngSignature.begin(), kPngSignature.end()), header, density;
  PutBigEndian32(header, static_cast<std::uint32_t>(width));
  PutBigEndian32(header, static_cast<std::uint32_t>(height));
  header.insert(header.end(), {8, kPngGrey, 0, 0, 0});  // depth, colour, deflate, filtering, no interlace
  PutChunk(png, "IHDR", header);
  PutBigEndian32(density, static_cast<std::uint32_t>(page.dotsPerMeterX()));
  PutBigEndian32(density, static_cast<std::uint32_t>(page.dotsPerMeterY()));
  density.push_back(kPngPerMetre);
  PutChunk(png, "pHYs", density);
  PutChunk(png, "IDAT", idat);
  PutChunk(png, "IEND", {});
  return png;
}

// A page without colour is written as grey: the same pixels in a third of
// the bytes to encode.
bool WritePng(const QImage& page, const std::filesystem::path& out, std::string* error) {
  bool colour = false;
  const std::optional<std::vector<std::uint8_t>> png = EncodeGreyPng(page, &colour);
  if (colour) return gdi::SaveImageFile(page, out, "PNG", error);
  if (!png) {
    *error = out.string() + ": cannot encode the picture";
    return false;
  }
  try {
    WriteWholeFileAtomic(out, png->data(), png->size());
  } catch (const FileException& e) {
    *error = e.what();
    return false;
  }
  return true;
}

// OUT.png with the page number: in place of "%d", or before the extension.
std::string NumberedName(const std::string& output, int number) {
  const std::string n = std::to_string(number);
  if (const std::size_t at = output.find("%d"); at != std::string::npos)
    return output.substr(0, at) + n + output.substr(at + 2);
  const std::filesystem::path out(output);
  return (out.parent_path() / (out.stem().string() + n + out.extension().string())).string();
}

// Draws the page the cursor is on into `output`, adding the rows of what it
// drew to `rows` when given; false after a message.
bool RenderPage(notation::CScoreEditor& editor, ScoreStore* store, int dpi, const std::string& output, int page,
                std::string* rows) {
  std::string why;
  const std::optional<StoPagePixels> size = StoPagePixelSize(StoPageImageRef(store, 0), dpi, &why);
  if (!size) {
    std::fprintf(stderr, "score-render: %s\n", why.c_str());
    return false;
  }
  const ScaleFactor scale(dpi, size->unitsPerInch);
  gdi::MemoryDC dc(size->width, size->height);  // white already
  std::vector<notation::DrawnBox> boxes;
  if (rows) editor.m_drawnBoxes = &boxes;
  editor.DrawPage(0, dc, scale);
  editor.m_drawnBoxes = nullptr;
  if (rows) *rows += notation::NotaFormatDrawnBoxes(boxes, page);
  const QImage image = dc.Bitmap().convertToFormat(QImage::Format_RGB32);
  const std::filesystem::path out(output);
  const bool tiff = out.extension() == ".tif" || out.extension() == ".tiff";
  if (tiff ? !WriteGroup4(image, dpi, out, &why) : !WritePng(image, out, &why)) {
    std::fprintf(stderr, "score-render: %s\n", why.c_str());
    return false;
  }
  return true;
}

bool WriteRows(const std::string& path, const std::string& rows) {
  try {
    WriteWholeFileAtomic(path, rows.data(), rows.size());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "score-render: %s\n", e.what());
    return false;
  }
  return true;
}

// Why the input cannot be a score file: it is missing or no regular file.
std::optional<std::string> InputProblem(const std::filesystem::path& input) {
  std::error_code ec;
  const std::filesystem::file_status status = std::filesystem::status(input, ec);
  if (ec) return ec.message();
  switch (status.type()) {
    case std::filesystem::file_type::directory:
      return "a folder, not a score file";
    case std::filesystem::file_type::fifo:
      return "a pipe, not a score file";
    case std::filesystem::file_type::socket:
      return "a socket, not a score file";
    case std::filesystem::file_type::character:
    case std::filesystem::file_type::block:
      return "a device, not a score file";
    default:
      return std::nullopt;
  }
}

}  // namespace

int main(int argc, char** argv) {
  qv::IgnoreFileSizeSignal();
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QGuiApplication app(argc, argv);
  std::string input, output, boxes;
  int page = 1, dpi = kDefaultDpi;
  bool all = false;
  notation::NotationSettings settings;
  // Barlines stop between the staff groups, as View > Break Barlines draws
  // them in the program from its first start.
  settings.breakBarlines = true;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if ((a == "--page" || a == "--dpi") && i + 1 < argc) {
      (a == "--page" ? page : dpi) = std::atoi(argv[++i]);
    } else if (a == "--boxes" && i + 1 < argc) {
      boxes = argv[++i];
    } else if (a == "--all") {
      all = true;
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

  // Only a file can be read: a missing one, a folder or a pipe is named as
  // such, whichever reader the name points to.
  if (const std::optional<std::string> problem = InputProblem(input)) {
    std::fprintf(stderr, "score-render: %s: %s\n", input.c_str(), problem->c_str());
    return 1;
  }
  ToolServices services;
  CEnfDocument doc(&services);
  std::vector<niff::NiffPendingTie> ties;
  std::vector<niff::NiffSlurShape> slurs;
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
      slurs = imported.slurShapes;
      doc.Adopt(std::move(header), fresh);
    } else if (!tools::ReadScoreFile(doc, services, input, "score-render")) {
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
    notation::NotaLayOutImportedScore(editor, ties, slurs);
  }
  std::string rows;
  std::string* const rowsOut = boxes.empty() ? nullptr : &rows;
  if (all) {
    int number = 0;
    const bool drawn = StoForEachPage(store, 0, [&](const StoPlace&) {
      ++number;
      return RenderPage(editor, store, dpi, NumberedName(output, number), number, rowsOut);
    });
    if (!drawn) return 1;
    if (number == 0) {
      std::fprintf(stderr, "score-render: the score has no pages\n");
      return 1;
    }
    return rowsOut && !WriteRows(boxes, rows) ? 1 : 0;
  }
  StoResetCursor(store, 0);
  if (!StoSeekSection(store, 0, 0) || !StoSeekPage(store, 0, page - 1)) {
    std::fprintf(stderr, "score-render: the score has no page %d\n", page);
    return 1;
  }
  if (!RenderPage(editor, store, dpi, output, page, rowsOut)) return 1;
  return rowsOut && !WriteRows(boxes, rows) ? 1 : 0;
}
