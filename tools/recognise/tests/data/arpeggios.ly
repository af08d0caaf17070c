\version "2.24.0"
\paper { ragged-right = ##f }
\header { tagline = ##f }
% A plain chord, a rolled one in each hand and one rolled over both staves
% (of whole notes, without stems).
upper = \relative c'' { \clef treble \time 4/4 \set PianoStaff.connectArpeggios = ##t
  <c e g>2 <c e g>\arpeggio | <b d g>2 <b d g> | <c e g c>1\arpeggio \bar "|." }
lower = \relative c { \clef bass \time 4/4
  <c g'>2 <c g'> | <g d' g>2\arpeggio <g d' g> | <c g' c>1\arpeggio }
\score { \new PianoStaff << \new Staff \upper \new Staff \lower >> \layout { } }
