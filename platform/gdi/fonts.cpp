/*
 * Turns font descriptions into Qt fonts and adds font files to Qt's application fonts. MakeQFont
 * maps the face name first, then settles the pixel size, and last the stretch, which is measured
 * at that size. RegisterFontFile keeps the family of each file it loaded in a map guarded by a
 * mutex.
 */
#include "platform/gdi/fonts.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QRawFont>

namespace qv::gdi {
namespace {

struct FaceAlias {
  std::string_view face;
  std::string_view free;
};

constexpr FaceAlias kAliases[] = {
    {"Times New Roman", "Liberation Serif"},
    {"Arial", "Liberation Sans"},
    {"Courier New", "Liberation Mono"},
};

bool EqualNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

std::mutex g_filesMutex;
std::map<std::filesystem::path, std::string> g_files;

}  // namespace

std::string MapFaceName(std::string_view face) {
  for (const auto& alias : kAliases) {
    if (EqualNoCase(face, alias.face)) return std::string(alias.free);
  }
  return std::string(face);
}

std::optional<std::string> RegisterFontFile(const std::filesystem::path& file) {
  // Held through loading too, so two threads asking for one file cannot both add it.
  std::lock_guard lock(g_filesMutex);
  auto known = g_files.find(file);
  if (known != g_files.end()) return known->second;
  int id = QFontDatabase::addApplicationFont(QString::fromStdString(file.string()));
  // Failures are not remembered, so a later call tries the file again.
  if (id < 0) return std::nullopt;
  QStringList families = QFontDatabase::applicationFontFamilies(id);
  if (families.isEmpty()) return std::nullopt;
  std::string family = families.front().toStdString();
  g_files.emplace(file, family);
  return family;
}

QFont MakeQFont(const LogFont& lf, int dpi) {
  QFont font(QString::fromStdString(MapFaceName(lf.faceName)));
  // Without merging, a character the face lacks is not drawn from some other font.
  font.setStyleStrategy(QFont::NoFontMerging);
  font.setHintingPreference(QFont::PreferNoHinting);
  font.setKerning(false);
  // Weight 0 counts as normal, 400; the rest is held to Qt's range of 1 to 1000.
  font.setWeight(static_cast<QFont::Weight>(std::clamp(lf.weight == 0 ? 400 : lf.weight, 1, 1000)));
  font.setItalic(lf.italic);
  font.setUnderline(lf.underline);
  font.setStrikeOut(lf.strikeOut);
  // A default size of 12 points, as a fresh description gives.
  int em = lf.height < 0 ? -lf.height : (lf.height == 0 ? (12 * dpi + 36) / 72 : 0);
  if (lf.height > 0) {
    // The cell height: ascent + descent of the face at one em.
    font.setPixelSize(1000);
    QRawFont raw = QRawFont::fromFont(font);
    double cell = raw.isValid() ? raw.ascent() + raw.descent() : 1000.0;
    // A face with a 1150 pixel cell at 1000 pixels per em gets an em of 20 for height 23.
    em = static_cast<int>(std::lround(lf.height * 1000.0 / std::max(cell, 1.0)));
  }
  font.setPixelSize(std::max(em, 1));
  if (lf.width > 0) {
    QFontMetricsF metrics(font);
    double natural = metrics.averageCharWidth();
    if (natural > 0) {
      // Stretch is a percentage: width 15 against a natural average of 10 gives 150.
      int stretch = static_cast<int>(std::lround(100.0 * lf.width / natural));
      font.setStretch(std::clamp(stretch, 1, 4000));
    }
  }
  return font;
}

}  // namespace qv::gdi
