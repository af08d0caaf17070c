\version "2.24.0"
\paper { indent = 0 ragged-right = ##f }
\header { tagline = ##f }
% Four voices in hollow heads standing on lines, so their stems stand on
% each stave like short barlines; the bars are not connected across staves.
soprano = \relative c'' { \repeat unfold 4 { e2 g | d b | } \break \repeat unfold 4 { f'2 d | b g | } \bar "|." }
alto = \relative c' { \repeat unfold 4 { g2 b | f d | } \break \repeat unfold 4 { d'2 b | g e | } }
tenor = \relative c' { \clef "treble_8" \repeat unfold 4 { e2 g | d b | } \break \repeat unfold 4 { f'2 d | b g | } }
bass = \relative c { \clef bass \repeat unfold 4 { g2 b | f d | } \break \repeat unfold 4 { d'2 b | g e | } }
\score {
  \new ChoirStaff <<
    \new Staff \soprano
    \new Staff \alto
    \new Staff \tenor
    \new Staff \bass
  >>
  \layout { }
}
