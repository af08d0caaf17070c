/*
 * Turns each recognised grace note into a store request, inserts it at its head's place on the
 * staff, then completes the new record with step and accidental. All of it goes through cursor 0,
 * which must stand on the note just inserted when its record is filled.
 */
#include "recognition/writers/grace_writer.h"

#include <algorithm>
#include <cstdint>

#include "recognition/engine/chord_codes.h"
#include "recognition/engine/localizer.h"
#include "recognition/writers/note_writer.h"
#include "score/store/blocks.h"
#include "score/store/notes.h"
#include "score/store/records.h"

namespace qv::rec {

namespace {

std::int16_t Low16(int v) { return static_cast<std::int16_t>(v); }

StemRequest GraceRequest(const RecGraceGroup& g, std::size_t k) {
  const RecGraceNote& n = g.notes[k];
  ChordSummary c;
  c.direction = n.down;
  c.flagCount = n.lines;
  StemRequest rq;
  rq.code = RecChordValueCode(c);
  rq.isNote = true;
  // Set only after the value code is taken, so the value rests on the line count alone. Three
  // notes of two lines get left/right 0/2, 2/2 and 2/0.
  if (g.beamed) {
    c.beamed = true;
    c.entryLeftLines = k > 0 ? n.lines : 0;
    c.entryRightLines = k + 1 < g.notes.size() ? n.lines : 0;
  }
  rq.stemFlags = RecChordFlags(c);
  rq.beamValue = RecChordBeamCode(c);
  return rq;
}

}  // namespace

int RecWriteGraceGroups(ScoreStore* store, std::span<const RecGraceGroup> groups) {
  int written = 0;
  for (const RecGraceGroup& g : groups) {
    if (!RecSeekScoreX(store, 0, g.stave)) continue;
    for (std::size_t k = 0; k < g.notes.size(); ++k) {
      qv::Rect16 staff{};
      if (!StoGetStaffRect(store, 0, staff)) break;
      const RecGraceNote& n = g.notes[k];
      const qv::Point16 at{Low16((n.head.left + n.head.right) / 2), Low16(RecStepToY(n.step, staff.top, staff.bottom))};
      // A refused note is left out, but its neighbours keep the beam lines counted with it.
      if (StoInsertGraceNoteAt(store, at, GraceRequest(g, k)) < 0) continue;
      ++written;
      NoteRecord record;
      record.step = n.step;
      // Zero or less means no accidental, stored as -1.
      record.accidentalCode = n.accidental > 0 ? n.accidental : -1;
      record.accidental = n.accidentalBox;
      // Accidental distances count from the chord's left, the head's.
      RecFillNoteRecord(store, 0, 0, std::min(n.head.left, n.stem.left), record);
    }
  }
  return written;
}

}  // namespace qv::rec
