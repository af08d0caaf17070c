\version "2.24.0"
\paper { indent = 0 ragged-right = ##f }
\header { tagline = ##f }
\score {
  <<
    \new Staff \relative c'' {
      \clef treble \time 4/4
      c4 b a g | f2 \clef bass a,,4 b | c d e f | g1 | \clef treble g'4 a b c |
      d2 c | \break b4 a g f | e1 | \clef bass c,4 d e f | g2 \clef treble g'4 f | e1 \bar "|."
    }
    \new Staff \relative c' {
      \clef alto
      c4 d e f | g2 f | e4 d c b | c1 | d4 e f g |
      a2 g | f4 e d c | d1 | e4 f g a | g2 e | c1
    }
    \new Staff \relative c' {
      \clef tenor
      a4 b c d | e2 d | c4 b a g | a1 | b4 c d e |
      f2 e | d4 c b a | b1 | c4 d e f | e2 c | a1
    }
    \new Staff \relative c' {
      \clef "treble_8"
      e4 f g a | b2 a | g4 f e d | e1 | f4 g a b |
      c2 b | a4 g f e | f1 | g4 a b c | b2 g | e1
    }
  >>
  \layout { }
}
