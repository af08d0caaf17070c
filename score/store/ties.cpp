// Tie states of notes, stems and the marked notes of a system.

#include "score/store/record_tags.h"
#include "score/store/records/note.h"
#include "score/store/store_internal.h"

namespace qv {

using detail::TagEq;

int StoGetNoteTieState(const std::uint8_t* note) {
  if (!note || !TagEq(note, kTagNote)) return kTieNone;
  const int marks = note[note_field::kTies];
  const bool starts = (marks & 0x80) && (marks & 0x30);
  const bool carries = (marks & 0x08) && (marks & 0x03);
  if (starts && carries) return kTieBoth;
  return starts ? kTieStarts : carries ? kTieEnds : kTieNone;
}

int StoCombineTieState(int state, int note) {
  // Once both kinds were seen the state stays "both".
  if (state == kTieBoth || note == kTieBoth) return kTieBoth;
  if (note == kTieStarts) return state == kTieEnds ? kTieBoth : kTieStarts;
  if (note == kTieEnds) return state == kTieStarts ? kTieBoth : kTieEnds;
  return state;
}

namespace {
// Combines the notes that follow the stem at `stem` in a record area of
// `end` bytes into `state`.
int CombineStemNotes(const std::uint8_t* records, int stem, int end, int state) {
  int off = stem + records[stem + 4];
  while (off + 8 <= end) {
    const std::uint8_t* r = records + off;
    const int len = r[record_field::kLength];
    if (len == 0 || off + len > end) break;
    if (TagEq(r, kTagNote)) state = StoCombineTieState(state, StoGetNoteTieState(r));
    else if (!(TagEq(r, kTagBeam) || TagEq(r, kTagBeamCont) || TagEq(r, kTagTupl) || TagEq(r, kTagTuplCont) ||
               TagEq(r, kTagTieb) || TagEq(r, kTagTieEnd)))
      break;
    off += len;
  }
  return state;
}
}  // namespace

int StoGetStemTieState(const std::uint8_t* stem, int end) {
  if (!stem || end < 36 || !TagEq(stem, kTagStem)) return kTieNone;
  return CombineStemNotes(stem, 0, end, kTieNone);
}

}  // namespace qv
