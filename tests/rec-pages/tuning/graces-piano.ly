\version "2.24.0"
\paper { indent = 0 ragged-right = ##f }
\header { tagline = ##f }
% Grace notes on a grand staff in a key and in 3/4: with accidentals,
% before chords and beamed eighths, on ledger lines, in the bass clef,
% and a group of four thirty-seconds.
\score {
  \new PianoStaff <<
    \new Staff \relative c' { \clef treble \key g \major \time 3/4
      \acciaccatura fis8 g4 \appoggiatura bes8 a4 \grace { c16 d } <b d>4 |
      \grace { e32 fis g a } b4 a8 g \acciaccatura f8 e4 |
      \appoggiatura e8 d2 \grace { cis16 } d4 |
      \acciaccatura c'8 b8 a g fis \grace { a16 g } fis4 |
      g2. \bar "|." }
    \new Staff \relative c { \clef bass \key g \major \time 3/4
      \grace s8 g4 \acciaccatura c8 b4 \grace { a16 b } c4 |
      d2 \appoggiatura e8 d4 |
      \grace { fis,16 g a } b2 c4 |
      d4 \acciaccatura e8 d4 d, |
      g2. \bar "|." }
  >>
  \layout { }
}
