\version "2.24.0"
\paper { indent = 0 ragged-right = ##f }
\header { tagline = ##f }
% Rolled chords: in the right hand alone, in the left hand alone, one
% line over both hands, and with arrows up and down, between plain chords.
upper = \relative c'' { \clef treble \key c \major \time 4/4
  \set PianoStaff.connectArpeggios = ##t
  <c e g>2\arpeggio <b d g>2 | <a c f>4 <c f a>\arpeggio <b d g>2 |
  <e g c>2\arpeggio <d g b>4 <c e a>\arpeggio | <c e g c>1\arpeggio |
  \arpeggioArrowUp <f a c>2\arpeggio \arpeggioNormal <e g b>2 |
  \arpeggioArrowDown <d f a>2\arpeggio \arpeggioNormal <g, c e>2\arpeggio |
  <a d f>4 <c e a>2\arpeggio <b d g>4 | <c e g>1\arpeggio \bar "|." }
lower = \relative c { \clef bass \key c \major \time 4/4
  c4 g' <c, g'>2\arpeggio | f,4 c' g2 |
  c4 e <f, c' f>2\arpeggio | <c g' c e>1\arpeggio |
  f2 <e b' e>\arpeggio | d2 <c g' c>\arpeggio |
  <d a' d>2\arpeggio g,2 | <c, g' c>1\arpeggio }
\score { \new PianoStaff << \new Staff \upper \new Staff \lower >> \layout { } }
