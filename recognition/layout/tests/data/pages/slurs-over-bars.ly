\version "2.24.0"
\header { tagline = ##f }
\paper { indent = 0 ragged-last = ##f }
upper = \relative c' {
  \clef treble \time 4/4 \slurDown
  e4 g c b( | a) g f e( | d) f a g( | c) e, d c( |
  e) g c b( | a) g f e( | d) f a g( | c1) \bar "|."
}
lower = \relative c {
  \clef bass \time 4/4 \slurUp
  c2 e( | f) g | d( f) | e g( |
  c,) e | f( g) | b,( d) | c1 \bar "|."
}
\score { \new PianoStaff << \new Staff \upper \new Staff \lower >> \layout { } }
