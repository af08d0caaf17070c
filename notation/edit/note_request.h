#pragma once

// The stem request a note, rest or accidental palette symbol makes from the
// palette state and the click.

#include "notation/metrics/palette_set.h"
#include "notation/metrics/staff_metrics.h"
#include "score/store/notes.h"

namespace qv::notation {

struct NoteSymbol {
  int code = 0, glyph = 0;
  bool isNote = false;
};
// The value code and glyph of a note or rest palette id; an unknown id takes
// the first row.
NoteSymbol NotaNoteSymbol(int paletteId);
// The beam mask of the beam buttons in the given edit mode (0 none).
int NotaBeamMask(const SymbolPaletteSet& palettes, std::uint32_t mode);
// The store request of a note or rest id clicked `dy` below the staff top:
// value, dots, stem flags and beam byte. `multiMeasureHalfWidth` is the dots field
// of the multi-measure rest.
StemRequest NotaBuildNoteRequest(int paletteId, const SymbolPaletteSet& palettes, const StaffMetrics& metrics, int dy,
                                 bool rightButton, int multiMeasureHalfWidth);
// The accidental code of an accidental id (parenthesised when Parenthesis
// is on), 0 for any other id.
int NotaAccidentalCode(int paletteId, const SymbolPaletteSet& palettes);
// An ornament byte with its accidental bits (1-3) set from a plain sharp,
// flat or natural code, cleared for any other code and in Delete by Group.
std::uint8_t NotaSetOrnamentAccidentalBits(std::uint8_t byte, std::uint32_t mode, int code);

}  // namespace qv::notation
