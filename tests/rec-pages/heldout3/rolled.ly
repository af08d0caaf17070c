\version "2.24.0"
\paper { indent = 0 ragged-right = ##f }
\header { tagline = ##f }
% A slow piece in 3/4 with rolled chords in either hand and across both,
% in a key with flats, and one arrow.
upper = \relative c'' { \clef treble \key bes \major \time 3/4
  \set PianoStaff.connectArpeggios = ##t
  <bes d f>2.\arpeggio | <a c ees f>2\arpeggio <bes d>4 | <g bes ees>4 <f bes d>2\arpeggio |
  <ees g c>2. | <d f bes>2\arpeggio <c ees a>4\arpeggio | \arpeggioArrowUp <bes d g>2\arpeggio \arpeggioNormal r4 |
  <c f a>2 <ees a c>4\arpeggio | <d f bes>2.\arpeggio \bar "|." }
lower = \relative c { \clef bass \key bes \major \time 3/4
  <bes f' d'>2.\arpeggio | f2 <f, f'>4 | ees'4 <bes f' bes>2\arpeggio |
  <c g' c>2.\arpeggio | bes2 <f' c'>4\arpeggio | <g, d' g>2\arpeggio r4 |
  f'2 f,4 | <bes f' bes>2.\arpeggio }
\score { \new PianoStaff << \new Staff \upper \new Staff \lower >> \layout { } }
