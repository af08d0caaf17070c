\version "2.24.0"
\paper { indent = 0 ragged-right = ##f }
\header { tagline = ##f }
% Chords of thirds and seconds whose heads touch, on both sides of the
% stem, over beamed eighths and sixteenths in the left hand.
upper = \relative c'' { \clef treble \key g \major \time 4/4
  <b d g>4 <a c d fis> <g b d>2 | <c e g>4 <d e g b> <b d>8 <c e> <d fis>4 |
  <e g b>4. <d fis>8 <c e g>4 <b d g> | <a c e>2 <b c e g> |
  <g b d>8 <a c e> <b d> <c e> <d fis a>4 <d g b> | <c d fis a>2. r4 |
  <e g>4 <fis a> <g b d> <a c e> | <b d g>1 \bar "|." }
lower = \relative c { \clef bass \key g \major \time 4/4
  g8 d' b d g, d' b d | c, g' e g b, g' d g |
  e,16 g b e e, g b e a, c e a a, c e a | d,8 a' fis a <g, d'>2 |
  g4 <b d> c <d fis> | d,16 fis a d d, fis a d d,2 |
  <c e g>4 <d fis a> <g b> <fis a c> | <g, d' g>1 }
\score { \new PianoStaff << \new Staff \upper \new Staff \lower >> \layout { } }
