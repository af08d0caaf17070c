\version "2.24.0"
\paper { indent = 0 ragged-right = ##f }
\header { tagline = ##f }
% Two voices in 2/4 whose lower voice's halves are drawn as open heads
% with no stem, as a half whose stem is lost reads: each takes the
% measure's two beats beside the upper voice's stems.
\new Staff {
  \clef treble \key bes \major \time 2/4
  << \relative c'' { d4 f | c8 ees d4 | c8. a16 ees'4 | bes4 g | f4 a | bes2 \bar "|." }
     \\ \relative c' {
       \omit Stem \override NoteHead.duration-log = #0
       bes2 | a2 | bes2 |
       \undo \omit Stem \revert NoteHead.duration-log g2 |
       \omit Stem \override NoteHead.duration-log = #0
       bes2 |
       \undo \omit Stem \revert NoteHead.duration-log d2 } >>
}
