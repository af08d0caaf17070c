#include "notation/edit/niff_layout.h"

#include "notation/edit/score_editor.h"
#include "score/niff/niff_import.h"

namespace qv::notation {
namespace {

// Imported chords are placed as entered ones, keeping the file's stems.
constexpr int kKeepStemDirections = 4;
constexpr int kAutomaticBeam = 1;

}  // namespace

void NotaLayOutImportedScore(CScoreEditor& editor, const std::vector<niff::NiffPendingTie>& ties) {
  ScoreStore* store = editor.GetStore();
  niff::NiffForEachChord(store, [&editor](int chord) { editor.LayoutChord(chord, kKeepStemDirections, 0, 0); });
  niff::NiffForEachSlur(store,
                        [&editor](int start, int end) { editor.ShapeSlur(start, end, nullptr, 0, nullptr, nullptr); });
  niff::NiffForEachBeamedStem(
      store, [&editor](int stem) { editor.MatchStemBeamRecord(stem, true); },
      [&editor](int stem) { editor.LayoutBeamGroup(stem, kAutomaticBeam, 0); });
  niff::NiffForEachTuplet(store, [&editor](int start) { editor.LayoutTuplet(start); });
  niff::NiffForEachTie(store, ties, [&editor](int note, int direction) {
    TieRecords made;
    return editor.AddTieAtNote(note, -1, direction, direction == 0, &made) ? made.first : -1;
  });
}

}  // namespace qv::notation
