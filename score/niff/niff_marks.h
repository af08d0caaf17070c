#pragma once

// The marks a NIFF file places by time slice rather than on a chord:
// dynamics, hairpins, repeat words, tempo words and metronome marks,
// ritardando and accelerando lines, octave lines, pedal signs and pedal
// lines, breath marks, bowings and fingerings. Each lies at its time slice's
// place plus its own placement, mapped onto the score staff open in cursor 0
// once that staff's chords are in. Also the arpeggios that reach from one
// staff of a system to the next, joined into one.

#include <cstddef>
#include <optional>
#include <string_view>

#include "score/niff/niff_reader.h"
#include "score/store/record_tags.h"
#include "score/store/store_types.h"

namespace qv::niff {

// Score codes of the NIFF codes; 0 makes nothing.
int NiffDynamicCode(int niff);
int NiffRepeatWordCode(int niff);
// A tempo word ("Allegro", any case, blanks around it) as a tempo-word code.
int NiffTempoWordCode(std::string_view text);
// A gradual tempo word ("Rit.", "Accel." ...) as the line it starts.
struct NiffTempoLine {
  RecordTag tag;
  int kind = 0;
};
std::optional<NiffTempoLine> NiffGradualTempo(std::string_view text);
// The note value of a metronome mark's beat (numerator, denominator); 0 for
// one the score cannot show.
int NiffMetronomeNote(int numerator, int denominator);

// What a rit., accel. or decel. line starts and ends at (percent of the
// tempo), as the document sets them for lines entered by hand.
struct NiffTempoLineValues {
  int ritStart = 100, ritEnd = 35, accelStart = 100, accelEnd = 150, decelStart = 100, decelEnd = 35;
};

struct NiffMarkCounts {
  int dynamics = 0, hairpins = 0, repeatWords = 0;
  int tempoWords = 0, tempoLines = 0, metronomes = 0;
  bool scoreTempoSet = false;  // a metronome mark gave the score its tempo
  int octaveLines = 0, pedalSigns = 0, pedalLines = 0;
  int fingerings = 0, bowings = 0, breaths = 0;
  int refused = 0;  // marks the store would not take
};

// Converts the marks of a NIFF staff into the score staff open in cursor 0.
void NiffConvertStaffMarks(const NiffReader& reader, ScoreHeaderBuffer* header, ScoreStore* store, std::size_t staff,
                           NiffMarkCounts* counts, const NiffTempoLineValues& tempoLines = {});

// In the system open in cursor 0, each arpeggio whose link id matches one
// on the staff above becomes one arpeggio over both staves: both records
// name the two staves and cover the union of their page rectangles. The
// pairs joined.
int NiffLinkSystemArpeggios(ScoreStore* store);

}  // namespace qv::niff
