#pragma once

// What the notation drawing reads of the document's and view's settings and
// of the palette's mode word. The score document fills it from its settings
// blocks; a default-built one draws black on white with no options.

#include <array>
#include <cstdint>

#include "platform/gdi/gdi_types.h"

namespace qv::notation {

using gdi::ColorRef;

// Palette edit-mode bits the drawing looks at.
inline constexpr std::uint32_t kModeEditShape = 0x8000;
inline constexpr std::uint32_t kModeHiddenSymbols = 0x10000;

enum class ColourMode : std::uint8_t { Black = 0, ByVoice = 1, ByPart = 2 };

// Accidental stacking rules; only the zig-zag one reorders.
inline constexpr int kStackingZigzag = 3;

// Fixed colours (0x00BBGGRR).
inline constexpr ColorRef kSelectedColour = 0xFF00FF;
inline constexpr ColorRef kInactiveStaffColour = 0xC0C0C0;
inline constexpr ColorRef kEditShapeColour = 0x466AB5;
inline constexpr ColorRef kGuideColour = 0x0000FF;

struct NotationSettings {
  // View settings.
  ColourMode colourMode = ColourMode::Black;
  // Print in Black: every object, texts and lyrics too, in black ink.
  bool printInBlack = false;
  bool showActiveStaff = false;
  bool drawObjectFrames = false;
  bool greyStaves = false;
  ColorRef paper = 0xFFFFFF;
  ColorRef normal = 0x000000;
  ColorRef dimmed = 0x808080;
  ColorRef hidden = 0xA0A0A0;
  ColorRef noVoice = 0x000000;
  std::array<ColorRef, 4> voiceColours{0x000000, 0xC00000, 0x008000, 0x0000C0};
  std::array<ColorRef, 4> hiddenVoiceColours{0xA0A0A0, 0xE0A0A0, 0xA0D0A0, 0xA0A0E0};
  int controllerState = 0;  // 2 and 3 dim the objects
  // Page drawing.
  int pageNumberMode = 0;      // 0 every page, 1 not the first, 2 and 3 none
  int pageNumberPosition = 0;  // 0 centre, 4 left, 8 right
  int measureNumbers = 0;      // 0 none, 1 at system starts, 2 on every barline
  int partLabelMode = 0;       // 0 none, 1 staff numbers, 2 part names, 3 abbreviations
  // Document options.
  bool solidStaffChangeLines = false;
  bool breakBarlines = false;  // barlines stop between the groups the staff layout marks
  bool overlapAccidentals = false;
  bool unisonHeads = false;  // voices sharing an outer head stand a unit apart
  int stackingRule = 0;
  bool alignLyricsLeft = false;   // new texts and syllables left-aligned
  bool melismaUnderline = false;  // melisma lines drawn as extender lines, not hyphens
  // Tuplet brackets: 0 number only, 1 round, 2 flat, 4 beamed (others draw
  // like 0); with tupletRatios every tuplet shows "n:m".
  int tupletStyle = 0;
  bool tupletRatios = false;
  // Playback levels of new hairpins, document settings bytes 49 to 52 in
  // order: crescendo start, crescendo end, decrescendo end, decrescendo start.
  std::array<std::uint8_t, 4> hairpinLevels{50, 105, 50, 105};
  // Playback value of new trills, document settings byte 98.
  std::uint8_t trillPlayback = 132;
  // Playback values a staccato, tenuto, fermata and accent put on the
  // selected chords, document settings bytes 104 to 107.
  std::array<std::uint8_t, 4> articulationPlayback{72, 25, 50, 25};
  // Playback values of new line marks, from the document settings: start
  // and end of crescendo, decrescendo, accelerando, decelerando and rit.
  struct LineMarkLevels {
    int crescStart = 50, crescEnd = 105, decrescStart = 105, decrescEnd = 50;
    int accelStart = 100, accelEnd = 150, decelStart = 100, decelEnd = 35, ritStart = 100, ritEnd = 35;
  } lineMarkLevels;
  // "Sound Tone when Inserting Notes" (document settings byte 38 bit 7): the
  // notes the Cluster tool adds are marked for it.
  bool insertTone = false;
  // Rehearsal marks show letters instead of numbers.
  bool rehearsalLetters = false;
  // The colour of the dashed lines of rit., accel. and cresc. words.
  ColorRef secondObject = 0x808080;
  // Behind the measure the error check stopped at.
  ColorRef errorHighlight = 0x80FFFF;
  // Playback style of new arpeggios, document settings byte 109.
  std::uint8_t arpeggioPlayback = 0;
  // Palette mode word.
  std::uint32_t editMode = 0;
  // The system's window-text colour the music font starts from.
  ColorRef windowText = 0x000000;
};

}  // namespace qv::notation
