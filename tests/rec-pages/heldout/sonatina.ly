\version "2.24.0"
\paper { indent = 0 ragged-right = ##f }
\header { tagline = ##f }
% A sonatina: melody in thirds and sixths over an Alberti bass, dotted
% rhythms and sixteenth runs.
upper = \relative c'' { \clef treble \key f \major \time 4/4
  <a c>4 <g bes> <f a>2 | c'8. d16 c8 bes <a c>4 <g bes> |
  f16 g a bes c d e f g4 <e g> | <f a>2 <c f>4 r |
  <d f>4 <c e> <bes d>8 <a c> <g bes> <f a> | <e g>4. f8 <c e g>2 |
  a'16 bes c d c bes a g f4 <a c> | <f a c>1 \bar "|." }
lower = \relative c { \clef bass \key f \major \time 4/4
  f8 c' a c f, c' a c | e, c' g c f, c' a c |
  f,8 c' a c bes, g' c g | f4 c f, r |
  bes8 f' d f c g' e g | c,4 r <c bes'>2 |
  f8 c' a c c, bes' e, bes' | <f c'>1 }
\score { \new PianoStaff << \new Staff \upper \new Staff \lower >> \layout { } }
