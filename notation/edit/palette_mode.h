#pragma once

// The editor's settings carry an edit-mode word for the code that reads it
// there (inserters, drawers); the palettes own the live one.

#include "notation/edit/score_editor.h"
#include "notation/metrics/palette_set.h"

namespace qv::notation {

// Runs `f` with the editor's settings carrying the palettes' mode word.
template <class F>
auto NotaWithPaletteMode(CScoreEditor& e, F&& f) {
  NotationSettings settings = e.Settings();
  settings.editMode = NotaPalettes().Mode();
  const NotationSettings* saved = &e.Settings();
  e.SetSettings(&settings);
  struct Restore {
    CScoreEditor& e;
    const NotationSettings* saved;
    ~Restore() { e.SetSettings(saved); }
  } restore{e, saved};
  return f();
}

}  // namespace qv::notation
