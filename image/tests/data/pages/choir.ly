\version "2.24.0"
% "Old Hundredth" (Genevan Psalter, 1551) in four parts, three verses.
\header { title = "Old Hundredth" subtitle = "Genevan Psalter, 1551" tagline = ##f }
\paper { #(set-paper-size "a4") }
global = { \key g \major \time 4/4 }
verse = {
  g2 g4 fis | e d g a | b2 b4 b | a g c b | a1 |
  g2 a4 b | a g e fis | g1 | d'2 b4 g | a c b a | g1 \bar "||"
}
sop = \relative c'' { \global \verse \verse \verse \bar "|." }
alto = \relative c' { \global
  \repeat unfold 3 { d2 d4 d | c d d d | d2 g4 g | fis g e d | d1 |
  d2 fis4 g | fis d c c | b1 | d2 d4 e | e e d c | b1 } }
tenor = \relative c' { \global
  \repeat unfold 3 { b2 b4 a | g fis g fis | g2 d'4 d | d d c d | fis,1 |
  b2 d4 d | d b g a | g1 | b2 g4 b | c a g fis | g1 } }
bass = \relative c { \global
  \repeat unfold 3 { g2 g4 d | e b' b d, | g2 g4 g | d e a g | d1 |
  g2 d4 g | d g c, a | g1 | g'2 g4 e | a, fis g d' | g,1 } }
\score {
  \new ChoirStaff <<
    \new Staff \with { instrumentName = "S" } \sop
    \new Staff \with { instrumentName = "A" } \alto
    \new Staff \with { instrumentName = "T" } { \clef "treble_8" \tenor }
    \new Staff \with { instrumentName = "B" } { \clef bass \bass }
  >>
  \layout { }
}
