#pragma once

// What a page drawing reports it drew, for tools and tests that measure a
// page without looking at it: each object's kind, its system and staff on
// the page, the staff record that drew it and the box of its ink in device
// pixels.

#include <string>
#include <string_view>
#include <vector>

#include "platform/gdi/device_context.h"

namespace qv::notation {

enum class DrawnKind {
  kStaff,  // the box of the staff's lines
  kHead,
  kStem,
  kBeam,
  kAccidental,
  kDot,
  kSlur,
  kTie,
  kHairpin,
  kTupletNumber,
  kTupletBracket,
  kDynamic,
  kText,
  kArticulation,  // a mark over or under a stem: staccato, tenuto, accent, fermata, ornament
  kEnding,        // an alternative ending's bracket: its line with the hooks a barline draws
  kStaffLine,
  kLedgerLine,
  kClef,
  kKeySignature,
  kTimeSignature,
  kBarline,  // its strokes, and apart from them its repeat dots
  kRest,     // a rest's glyph; a multi-measure rest's count apart
  kFlag,
  kLyric,
  kLyricLine,  // a hyphen or extender between syllables
  kPedal,      // a pedal mark or line
  kTrill,
  kTempo,      // a tempo word or metronome mark
  kLineMark,   // an ottava or the words of a line mark, with their lines
  kTechnique,  // a bowing, breath or fingering mark
  kArpeggio,
  kGlissando,
  kStaffChange,  // the line a cross-staff part of a voice draws
  kRepeatMark,   // a repeat word or sign
  kBracket,
  kBrace,
  kPartLabel,
  kPageNumber,
  kMeasureNumber,
  kTremolo,  // the strokes across a stem
};

std::string_view NotaDrawnKindName(DrawnKind kind);

struct DrawnBox {
  DrawnKind kind = DrawnKind::kStaff;
  int staff = -1;  // 0-based on the page; -1 for the page's own texts and the system's brackets
  gdi::Rect box;
  int system = -1;  // 0-based on the page; -1 for the page's own texts
  int record = -1;  // the offset of the staff record that drew it, else -1
};

// One line a box: page, kind, system, staff, record, left, top, right,
// bottom, tab-separated.
std::string NotaFormatDrawnBoxes(const std::vector<DrawnBox>& boxes, int page);

}  // namespace qv::notation
