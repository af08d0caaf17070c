/*
 * Maps a font kind to a face, size factor and alignment, and selects it into a context until
 * Restore or the destructor puts the old state back. The music face is one string shared by the
 * whole program: the start-up check sets it, and FaceOf puts it in wherever a kind's resource
 * string is the bare stem. Selectors made before that check use the default face.
 */
#include "platform/gdi/music_font_selector.h"

#include <cstdio>
#include <cstdlib>

#include "platform/core/resources.h"
#include "platform/core/shared_library.h"
#include "platform/gdi/fonts.h"

namespace qv {
namespace {

// Has to stay a string literal: data() is passed to %s, which needs the closing zero.
constexpr std::string_view kMusicStem = "Glyphon";

// The position in the table is the kind number, so reordering rows changes what callers select.
constexpr MusicFontSelector::Kind kKinds[] = {
    {48, 116, gdi::TA_BASELINE},
    {49, 40, gdi::TA_LEFT | gdi::TA_TOP},
    {50, 30, gdi::TA_CENTER},
    {51, 72, gdi::TA_CENTER},
    {52, 48, gdi::TA_RIGHT},
    {53, 72, gdi::TA_CENTER},
    {54, 30, gdi::TA_LEFT | gdi::TA_TOP},
    {55, 32, gdi::TA_BASELINE},
};

std::string& MusicFace() {
  static std::string face = "Glyphon05";
  return face;
}

bool EndsWith(std::string_view s, std::string_view tail) {
  return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

}  // namespace

const std::string& AppMusicFontFace() { return MusicFace(); }
void AppSetMusicFontFace(std::string face) { MusicFace() = std::move(face); }

// 120 tenths at 96 dpi give (11520 + 360) / 720 = 16, stored as -16 because a negative height
// means the em.
gdi::LogFont AppCreatePointFontByName(int tenthsOfPoint, std::string_view face, const gdi::DeviceContext* dc) {
  gdi::LogFont lf;
  if (EndsWith(face, " Italic")) {
    lf.italic = true;
    face.remove_suffix(7);
  }
  // Tested after " Italic", so "Arial Bold Italic" loses both endings and leaves "Arial".
  if (EndsWith(face, " Bold")) {
    lf.weight = 700;
    face.remove_suffix(5);
  }
  lf.faceName = std::string(face.substr(0, 32));
  int dpi = dc ? dc->LogPixelsY() : 96;
  // Rounded as MulDiv rounds: the em height in device pixels.
  long long tenths = tenthsOfPoint;
  long long px = (tenths * dpi + (tenths >= 0 ? 360 : -360)) / 720;
  lf.height = -static_cast<std::int32_t>(px < 0 ? -px : px);
  return lf;
}

const MusicFontSelector::Kind* MusicFontSelector::FindKind(int kind) {
  if (kind < 0 || kind >= static_cast<int>(std::size(kKinds))) return nullptr;
  return &kKinds[kind];
}

// Empty for an unknown kind or a string that cannot be loaded, which Select takes as failure.
std::string MusicFontSelector::FaceOf(int kind) {
  const Kind* k = FindKind(kind);
  if (!k) return {};
  std::string face = TryLoadResString(k->faceString).value_or(std::string());
  return face == kMusicStem ? AppMusicFontFace() : face;
}

MusicFontSelector::MusicFontSelector(gdi::DeviceContext& dc, int kind, int size, gdi::ColorRef color, int bkMode)
    : m_dc(dc) {
  Select(kind, size, color, bkMode);
}

int MusicFontSelector::Select(int kind, int size, gdi::ColorRef color, int bkMode) {
  const Kind* k = FindKind(kind);
  std::string face = FaceOf(kind);
  // Checked before Restore, so a failed call leaves an earlier selection in place.
  if (!k || face.empty()) return 0;
  // Puts the caller's state back first; otherwise a second Select would save the first one's font
  // as the old one.
  Restore();
  // The size is already in device pixels (a staff spacing through the page's
  // mapping), so the point size is read at the reference 96 dpi: the device's
  // own resolution would count it twice and blow a printer's glyphs up.
  gdi::LogFont lf = AppCreatePointFontByName(size * 4 * k->factor / 10, face, nullptr);
  m_oldFont = m_dc.SelectFont(lf);
  m_oldBkMode = m_dc.SetBkMode(bkMode);
  m_oldAlign = m_dc.SetTextAlign(k->align);
  m_oldColor = m_dc.SetTextColor(color);
  m_selected = true;
  return 1;
}

// Does nothing when called twice, so an explicit call before the destructor does no harm.
void MusicFontSelector::Restore() {
  if (!m_selected) return;
  m_dc.SetTextColor(m_oldColor);
  m_dc.SetTextAlign(m_oldAlign);
  m_dc.SetBkMode(m_oldBkMode);
  m_dc.SelectFont(m_oldFont);
  m_selected = false;
}

std::vector<std::filesystem::path> AppMusicFontFolders() {
  std::vector<std::filesystem::path> folders{ProgramFolder() / "fonts"};
  if (const char* data = std::getenv("XDG_DATA_HOME"); data && *data) {
    folders.push_back(std::filesystem::path(data) / "fonts");
  } else if (const char* home = std::getenv("HOME"); home && *home) {
    folders.push_back(std::filesystem::path(home) / ".local/share/fonts");
  }
  return folders;
}

MusicFontCheck AppSelectMusicFontVersion(const std::vector<std::filesystem::path>& folders) {
  MusicFontCheck check;
  char face[32];
  // The version outranks the folder order: 05 in the last folder wins over 04 in the first.
  for (int n = 5; n >= 1 && !check.version; --n) {
    std::snprintf(face, sizeof face, "%s%02d", kMusicStem.data(), n);
    for (const auto& folder : folders) {
      std::error_code ec;
      auto file = folder / (std::string(face) + ".ttf");
      // With the error code, a folder that cannot be read counts as having no file instead of
      // throwing.
      if (std::filesystem::is_regular_file(file, ec) && gdi::RegisterFontFile(file)) {
        check.version = n;
        check.file = file;
        break;
      }
    }
  }
  // With no file found the face falls back to "Glyphon01", while version stays 0 and file empty.
  if (!check.version) std::snprintf(face, sizeof face, "%s%02d", kMusicStem.data(), 1);
  check.face = face;
  check.result = check.version == 5 ? 1 : 0;
  AppSetMusicFontFace(check.face);
  return check;
}

}  // namespace qv
