#pragma once

// Selects one of the program's font kinds (the music font or a text face)
// into a device context, and puts back what it replaced; finds and registers
// the music font at start-up.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/gdi/device_context.h"

namespace qv {

// The music font's face chosen at start-up; "Glyphon05" until then.
const std::string& AppMusicFontFace();
void AppSetMusicFontFace(std::string face);

// The music font check at start-up: looks for "Glyphon05.ttf" down to
// "Glyphon01.ttf" in each folder in turn, registers the first found and makes
// its face the music face. Returns 1 when version 05 was found; otherwise 0
// and the caller shows message 105.
struct MusicFontCheck {
  int result = 0;
  int version = 0;  // 0 when no file was found
  std::string face;
  std::filesystem::path file;
};
MusicFontCheck AppSelectMusicFontVersion(const std::vector<std::filesystem::path>& folders);
// The program's fonts folder, then the user's.
std::vector<std::filesystem::path> AppMusicFontFolders();

// A point font of `tenthsOfPoint` for the context (or 96 dpi without one); the
// face may end in " Bold" and " Italic", and is cut to 32 characters.
gdi::LogFont AppCreatePointFontByName(int tenthsOfPoint, std::string_view face, const gdi::DeviceContext* dc);

// Selects a kind at `size` device pixels (a staff spacing), the same on any
// device whatever its resolution.
class MusicFontSelector {
 public:
  explicit MusicFontSelector(gdi::DeviceContext& dc) : m_dc(dc) {}
  MusicFontSelector(gdi::DeviceContext& dc, int kind, int size, gdi::ColorRef color, int bkMode);
  ~MusicFontSelector() { Restore(); }
  MusicFontSelector(const MusicFontSelector&) = delete;
  MusicFontSelector& operator=(const MusicFontSelector&) = delete;

  // 1 when the font was selected; an unknown kind selects nothing and gives 0.
  int Select(int kind, int size, gdi::ColorRef color, int bkMode);
  void Restore();

  // Face (before the music face is put in), factor and alignment of a kind.
  struct Kind {
    std::uint32_t faceString;
    int factor;
    unsigned align;
  };
  static const Kind* FindKind(int kind);
  static std::string FaceOf(int kind);

 private:
  gdi::DeviceContext& m_dc;
  bool m_selected = false;
  gdi::LogFont m_oldFont;
  int m_oldBkMode = gdi::OPAQUE;
  unsigned m_oldAlign = 0;
  gdi::ColorRef m_oldColor = 0;
};

}  // namespace qv
