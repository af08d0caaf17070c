/*
 * Runs the writers of one page in a fixed order and adds up their counts. CRecScoreWriters offers
 * the same work to the passes through IRecWriters, handing each call to a free function and
 * keeping no state.
 */
#include "recognition/writers/engine_writer.h"

#include "recognition/options.h"
#include "recognition/writers/grace_writer.h"
#include "recognition/writers/note_writer.h"

namespace qv::rec {

int RecWriteEngineObjects(CLocalizer& engine, ScoreStore* store, int cursor) {
  int n = 0;
  // The casts give the braced list a single element type, without which the loop could not deduce
  // it.
  for (CLocObjectList* l :
       {&engine.stems, static_cast<CLocObjectList*>(&engine.clefs), static_cast<CLocObjectList*>(&engine.keySignatures),
        static_cast<CLocObjectList*>(&engine.timeSignatures), &engine.rests})
    n += l->WriteToScore(store, cursor);
  // The chords after the clefs and signatures that give their pitches.
  n += RecWriteRecognisedNotes(engine, store);
  for (CLocMarkWriter& p : engine.pedals) n += p.WriteToScore(store, cursor);
  for (CLocMarkWriter& d : engine.dynamics) n += d.WriteToScore(store, cursor);
  return n;
}

int CRecScoreWriters::WriteEngineObjects(CLocalizer& engine, ScoreStore* store, int cursor) {
  return RecWriteEngineObjects(engine, store, cursor);
}

// The empty beam argument writes the chord unbeamed, with no beam record. A slot written here is
// marked, so RecWriteRecognisedNotes later passes over it.
int CRecScoreWriters::WriteStemSlot(ScoreStore* store, StemSlot& slot, const StaveParams& params, int staveOffset,
                                    std::span<const std::uint8_t> settings) {
  return RecWriteStemSlot(store, slot, params, staveOffset, {}, RecArticulationPlayback(settings));
}

int CRecScoreWriters::WriteGraceGroups(ScoreStore* store, std::span<const RecGraceGroup> groups) {
  return RecWriteGraceGroups(store, groups);
}

}  // namespace qv::rec
