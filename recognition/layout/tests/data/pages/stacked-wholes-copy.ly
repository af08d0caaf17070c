\version "2.24.0"
\paper { indent = 0 ragged-right = ##f }
\header { tagline = ##f }
% Whole and half chords stacked in thirds and seconds, for a photocopy.
upper = \relative c'' { \clef treble \numericTimeSignature \time 4/4
  <c e g c>1 | <a c e>2 <b d f g>2 | <c e g c>1 | <f a c>2 <e g b>2 | <c e g c>1 \bar "|." }
lower = \relative c { \clef bass \numericTimeSignature \time 4/4
  <c g' c e>1 | f2 <e b' e> | <c g' c e>1 | d2 <c g' c> | <c, g' c>1 }
\score { \new PianoStaff << \new Staff \upper \new Staff \lower >> \layout { } }
