\version "2.24.0"
\header { tagline = ##f }
\paper { indent = 0 }
upper = \relative c'' {
  \clef treble \key g \major \time 3/4 \partial 4
  b4 | a8 b c4 d | e2 d4 | c4 b a | g2. \bar "|."
}
lower = \relative c {
  \clef bass \key g \major \time 3/4 \partial 4
  a'4~ | a16 c,32 d g8 e16 fis g a b4 | a4~ a16 c, d e g4~ | g16 a, b c d4 e | g,2. \bar "|."
}
\score {
  \new PianoStaff << \new Staff \upper \new Staff \lower >>
  \layout { }
  \midi { }
}
