\version "2.24.0"
\paper { indent = 0 ragged-right = ##f }
\header { tagline = ##f }
% A metronome mark, clef, key and time changes inside the line, and a
% slur between two notes of one pitch.
\relative c'' { \tempo 4 = 96 \clef treble \key d \major \time 4/4
  d4 fis a d | cis( cis) b a | \clef bass \key f \major d,,4 f a c | \time 3/4 bes a g |
  \clef treble \key c \major c'4 d e | f( f) e | \time 4/4 d c b a | \key a \major a b cis d |
  \clef bass a,, cis e a | e1 \bar "|." }
