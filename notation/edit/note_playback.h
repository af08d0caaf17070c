#pragma once

// What an edit of notes asks of the performance once the staff changed: the
// performance installs its implementation; without one nothing is asked.

#include "score/store/store_types.h"

namespace qv::notation {

class NotePlayback {
 public:
  virtual ~NotePlayback() = default;
  // Automatic MIDI updates are off while an edit runs.
  virtual void SetMidiUpdateEnabled(bool on) = 0;
  // Re-forms the beam groups of the cursor's open staff at its barlines.
  virtual void SplitBeamsAtBarlines(ScoreStore* store, int cursor) = 0;
  // Re-renders the MIDI of the cursor's position.
  virtual void UpdateMidiForNote(ScoreStore* store, int cursor) = 0;
  // Joins beam groups across barlines; true when anything changed.
  virtual bool JoinBeamsAcrossBarlines(ScoreStore* store, int cursor) = 0;
  // Lays out the chords of the cursor's open staff again.
  virtual void RelayoutStaffChords(ScoreStore* store, int cursor) = 0;
  // Voices of the cursor's open staff that got their first records take a
  // channel of their own, inside the edit's undo step.
  virtual void GiveNewVoicesChannels(ScoreStore* /*store*/, int /*cursor*/) {}
  // Notes the edit marked to be heard once (the insert-tone option) sound
  // now and lose the mark, inside the edit's undo step.
  virtual void AuditionMarkedNotes(ScoreStore* /*store*/) {}
};

// The installed one (null when none); returns the previous.
NotePlayback* NotaSetNotePlayback(NotePlayback* playback);
NotePlayback* NotaNotePlayback();

// After an edit of cursor 0's open staff, with updates off while it ran:
// updates back on, its beam groups re-formed at and across barlines (the
// chords laid out again when that joined any) and cursor 0's note rendered;
// optionally rendered once more after that layout.
void NotaFollowUpStaffEdit(ScoreStore* store, bool renderAfterRelayout);

}  // namespace qv::notation
