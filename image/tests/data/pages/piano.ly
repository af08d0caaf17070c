\version "2.24.0"
% A study in broken chords after the common-practice pattern of the
% early nineteenth-century exercise books (melody over Alberti bass).
\header { title = "Study in C" subtitle = "Broken chords" tagline = ##f }
\paper { #(set-paper-size "a4") }
rh = \relative c'' {
  \key c \major \time 4/4
  \repeat unfold 3 {
    c4 e g c | b8 a g f e4 g | a2 f4 d | g2. r4 |
    e4 g c e | d8 c b a g4 b | c2 g4 e | c1 |
  }
  \bar "|."
}
lh = \relative c {
  \clef bass \key c \major \time 4/4
  \repeat unfold 3 {
    c8 g' e g c, g' e g | d g f g c, g' e g | f, c' a c d, a' f a | g, d' b d g, d' b d |
    c8 g' e g c, g' e g | g, d' b d g, d' b d | c g' e g c, g' e g | c,1 |
  }
}
\score {
  \new PianoStaff << \new Staff \rh \new Staff \lh >>
  \layout { }
}
