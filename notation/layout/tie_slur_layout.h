#pragma once

// Ties and slurs over a layout context: tie points between two heads, the
// side a stored curve bends to, how far a slur's ends may reach, and the
// note a tie leads to. CScoreLayout's methods of the same names forward here.

#include <functional>

#include "notation/layout/layout_context.h"
#include "notation/layout/score_layout.h"

namespace qv::notation {

// Tie points between two note heads (page points) into the start record
// and, when valid, its copy into the end record; below when `down`. The
// start offset (the end's when the start is below 1), -1 when neither.
int SetCurvePoints(LayoutContext& c, int start, int end, int x1, int y1, int x2, bool down);
// 0 the stored curve bends upward, 1 downward, -1 no curve record.
int GetCurveSide(const LayoutContext& c, int offset);
// The "tieb" (start) or "tie-" record of the note at the offset, -1 when none.
int FindTieOfNote(const LayoutContext& c, int noteOffset, bool start);
// (last chord << 16) | first chord meeting the staff-relative rectangle;
// each half 0xFFFF when none.
int FindChordsInRect(const LayoutContext& c, const Rect16& r);
// How far left the slur's start and right its end may reach (staff-relative x).
int GetSlurStartLimit(LayoutContext& c, int slur);
int GetSlurEndLimit(LayoutContext& c, int slur);
// Writes the voice into both records of the spanning symbol of the type
// at the offset of the context's staff; 0 when there is none.
int SetSpannerVoice(const LayoutContext& c, int offset, int type, int voice);
// The note a note's tie leads to: in the same staff within 32 chords and one
// measure, else at the start of the same part's staff in the next system.
int FindPartnerNoteInNextSystem(const LayoutContext& c, const TieNote& from, TieNote& out, bool sameVoice);
// The ties of the staff with a note among the records from `first` up to
// `last` laid again between their heads, each on its side; a half across a
// system break runs to the staff's edge. How many; -1 when the staff cannot
// be read.
int RefitTiesOfNotes(LayoutContext& c, int first, int last);
// The same for the notes `moved` names; with `bothEnds` a tie follows only
// when both its notes moved (a half across a break always follows).
int RefitTies(LayoutContext& c, const std::function<bool(int)>& moved, bool bothEnds);
// The curve of a slur from the chords under it or the given points; the
// start offset, -1 refused.
int ShapeSlur(LayoutContext& c, int start, int end, const Rect16* box, int direction, const Rect* ends,
              const Rect* controls);

}  // namespace qv::notation
