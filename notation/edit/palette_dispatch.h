#pragma once

// Which inserter a palette symbol goes to. A click on the score in an editing
// mode reaches CScoreEditor::ApplyToolAt, which maps the current palette id
// (and the Delete Any, Properties and cluster modes) to one family below and
// calls the inserter registered for that family.
//
// Registering a family: the code that implements it calls, once at start-up
// (or in a test's set-up),
//
//   NotaRegisterPaletteInserter(PaletteFamily::kClef,
//                               [](CScoreEditor& e, const PaletteAction& a) { return e.InsertClefAt(a); });
//
// The inserter reads the edit-mode word itself (NotaPalettes().Mode()) to
// decide whether it inserts, changes, deletes or re-places, and returns a
// tool result (kToolNothing ... kToolWholeView). A family with no inserter
// yet gives kToolNotHandled, as does an id that no family takes.

#include <cstdint>
#include <functional>

#include "notation/metrics/palette_ids.h"
#include "platform/gdi/gdi_types.h"
#include "platform/util/scale_factor.h"

namespace qv::notation {

class CScoreEditor;

enum class PaletteFamily : int {
  kNone = 0,
  kDeleteAny,
  kProperties,
  kCluster,
  kClef,
  kBarline,
  kEnding,
  kRepeatWord,
  kNoteOrRest,
  kTimeSignature,
  kKeySignature,
  kArticulation,
  kAccidental,
  kTie,
  kTempoWord,
  kTuplet,
  kHairpin,
  kSlur,
  kArpeggio,
  kGlissando,
  kTrill,
  kText,
  kLyric,
  kPedalLine,
  kTechniqueMark,
  kLineMark,
  kDynamic,
  kMetronomeMark,
  kRelayout,
  kCount
};

// Results of an inserter: what changed, hence what the view repaints.
inline constexpr int kToolNotHandled = -1, kToolNothing = 0, kToolChord = 1, kToolStaff = 2, kToolSystem = 3,
                     kToolWholeView = 4;

// One click or drag: the rectangle's left and top hold the page point; a
// drag spans the whole rectangle. Only text and lyrics use the mapping.
struct PaletteAction {
  int id = 0;
  gdi::Rect* rect = nullptr;
  const ScaleFactor* mapping = nullptr;
  bool rightButton = false;  // pressed with the right mouse button
  gdi::Point Point() const { return rect ? gdi::Point{rect->left, rect->top} : gdi::Point{}; }
};

using PaletteInserter = std::function<int(CScoreEditor&, const PaletteAction&)>;

// The family of a palette id under the edit-mode word; kNone for an id no
// family takes.
PaletteFamily NotaPaletteFamily(int id, std::uint32_t mode);

// Installs the family's inserter (an empty one removes it); the previous one
// is returned so a test can put it back.
PaletteInserter NotaRegisterPaletteInserter(PaletteFamily family, PaletteInserter inserter);
bool NotaHasPaletteInserter(PaletteFamily family);

}  // namespace qv::notation
