#pragma once

// Voice, stem, note, beam and tuplet records.

#include <cstdint>
#include <functional>

#include "score/store/geometry.h"
#include "score/store/store_types.h"

namespace qv {

inline constexpr int kTypeBeam = 2, kTypeBeamCont = 3, kTypeTuplet = 13, kTypeTupletCont = 14;
int StoNextStemInVoice(ScoreStore* store, int cursor, int mode);
int StoNextNoteInStem(ScoreStore* store, int cursor, int mode);
int StoSeekStemAppendPoint(ScoreStore* store, int cursor);
void StoInitStemVoice(std::uint8_t* staffBlock, std::uint8_t* stem, int voice);
void StoSetStemVoice(std::uint8_t* staffBlock, std::uint8_t* stem, int voice);
// Step of a staff-relative point: 128 the bottom line, one per half space.
int StoGetStaffStep(ScoreStore* store, int cursor, Point16 point);
// Effective step of a note: counted on this staff for heads drawn on a
// neighbouring one.
int StoGetEffectiveStep(const std::uint8_t* note);
// Visits each stem with the beamed bit on cursor 0's open staff, first to
// last (with `starts`, the stem before each beam start record). `open`
// opens cursor 0 at the staff again before each step, false to stop. A
// visit may put records in or lay its group out behind its stem, never
// before it. Moves cursor 0 through the staff.
void StoForEachBeamedStem(ScoreStore* store, bool starts, const std::function<bool()>& open,
                          const std::function<void(int stem)>& visit);
int StoAttachBeamRecord(ScoreStore* store, int cursor, std::uint8_t* staffBlock, int stemOffset, int type, int id,
                        int a, int b, int c);
int StoSetBeamRecordFields(std::uint8_t* staffBlock, int offset, int type, int id, int a, int b, int c);
int StoGetBeamRecordId(const std::uint8_t* staffBlock, int offset, int type);
struct BeamPair {
  int stem = -1, record = -1;
};
int StoCollectBeamGroup(const std::uint8_t* staffBlock, int from, int type, int id, BeamPair* pairs, int max);
int StoRemoveBeamRecord(ScoreStore* store, int cursor, std::uint8_t* staffBlock, int stemOffset, int recordOffset);
int StoMakeTupletInRect(ScoreStore* store, const Rect16& pageRect, int number, int base);
// The `tupl` offset of a tuplet of cursor 0's open staff over exactly the
// stems a tuplet made from the page rectangle would take; -1 when none.
int StoFindTupletOverSameStems(ScoreStore* store, const Rect16& pageRect);
int StoDeleteTupletAt(ScoreStore* store, Point16 pagePoint);
int StoLayoutNoteHeads(ScoreStore* store, int cursor);
// Adds the dot moves of a run of notes (note 0 and r more, each under two
// steps from the one before) to their placement bytes.
void StoSpreadDotPlacement(const std::uint8_t* stem, std::uint8_t* const* notes, int r);

}  // namespace qv
