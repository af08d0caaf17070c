\version "2.24.0"
% "Frère Jacques" (traditional French round), several verses' worth of
% variations so that the page holds about ten staves.
\header { title = "Frère Jacques" subtitle = "Traditional round" tagline = ##f }
\paper { #(set-paper-size "a4") }
theme = \relative c' {
  c4 d e c | c d e c | e f g2 | e4 f g2 |
  g8 a g f e4 c | g'8 a g f e4 c | c g c2 | c4 g c2 |
}
\score {
  \new Staff { \clef treble \key c \major \time 4/4
    \theme \transpose c d \theme \transpose c f \theme
    \transpose c g \theme \transpose c e \theme \theme
    \transpose c a, \theme \transpose c bes, \theme
  }
  \layout { }
}
