#include "notation/edit/niff_layout.h"

#include <optional>

#include "notation/edit/score_editor.h"
#include "score/niff/niff_import.h"

namespace qv::notation {
namespace {

// Imported chords are placed as entered ones, keeping the file's stems.
constexpr int kKeepStemDirections = 4;
constexpr int kAutomaticBeam = 1;

}  // namespace

void NotaLayOutImportedScore(CScoreEditor& editor, const std::vector<niff::NiffPendingTie>& ties,
                             const std::vector<niff::NiffSlurShape>& slurs) {
  ScoreStore* store = editor.GetStore();
  // Voices of a file meet in unisons: those share a head while the import
  // lays them out, whatever the document's option; it is back afterwards.
  const NotationSettings* own = &editor.Settings();
  NotationSettings unison = *own;
  unison.unisonHeads = true;
  editor.SetSettings(&unison);
  struct Restore {
    CScoreEditor& editor;
    const NotationSettings* settings;
    ~Restore() { editor.SetSettings(settings); }
  } restore{editor, own};
  niff::NiffForEachChord(store, [&editor](int chord) { editor.LayoutChord(chord, kKeepStemDirections, 0, 0); });
  niff::NiffForEachSlur(store, slurs, [&editor](int start, int end, const niff::NiffSlurShape* how) {
    const auto rect = [](const std::optional<Rect16>& r) {
      return r ? std::optional<Rect>(Rect{r->left, r->top, r->right, r->bottom}) : std::nullopt;
    };
    const std::optional<Rect> ends = how ? rect(how->ends) : std::nullopt;
    const std::optional<Rect> controls = how ? rect(how->controls) : std::nullopt;
    return editor.ShapeSlur(start, end, nullptr, how ? how->direction : 0, ends ? &*ends : nullptr,
                            controls ? &*controls : nullptr) >= 0;
  });
  niff::NiffForEachBeamedStem(
      store, [&editor](int stem) { editor.MatchStemBeamRecord(stem, true); },
      [&editor](int stem) { editor.LayoutBeamGroup(stem, kAutomaticBeam, 0); });
  niff::NiffForEachTuplet(store, [&editor](int start) { editor.LayoutTuplet(start); });
  niff::NiffForEachTie(store, ties, [&editor](int note, int direction) {
    TieRecords made;
    return editor.AddTieAtNote(note, -1, direction, direction == 0, &made) ? made.first : -1;
  });
  // The file marks where endings start and stop; their numbers run through
  // the section.
  editor.RenumberEndings();
}

}  // namespace qv::notation
