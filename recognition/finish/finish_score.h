#pragma once

// What every recognised score goes through before anyone sees it: the
// clean-up passes in their order, and what follows them.

#include <cstdint>
#include <span>

namespace qv {
struct ScoreHeaderBuffer;
struct ScoreStore;
}  // namespace qv

namespace qv::notation {
class CScoreEditor;
}  // namespace qv::notation

namespace qv::rec {

// The passes a recognised score goes through, in their order, on cursor 0
// of the editor's store: chords without bounds, signature zones, joining
// at `joinDistance` (none at 0), measures longer than their time signature,
// page-turn slurs in sections of more than one page, slurs over beams,
// unison accidentals.
void RunRecognitionPasses(notation::CScoreEditor& editor, ScoreStore* store, int joinDistance, bool alignJoined);

// What every recognised score goes through before anyone sees it, whether
// the program or a command recognised it: measures left without a note get
// a whole rest each, then the passes above run, joining offset voices as
// the recognition options (`options`, the settings block) say, and each
// used voice gets a channel of its own. The whole rests put in.
int RecFinishRecognisedScore(ScoreHeaderBuffer* header, ScoreStore* store, std::span<const std::uint8_t> options);

}  // namespace qv::rec
