\version "2.24.0"
\paper { indent = 0 ragged-right = ##f }
\header { tagline = ##f }
% Runs of sixteenths under two beams, for a photocopy: the thickened beams
% all but close the gap between them.
melody = \relative c'' { \clef treble \key f \major \time 12/8
  a16[ a f g a bes] a8[ g f] e[ e c] bes4 e8 |
  c16[ d e f g a] bes4. c16[ bes a g f e] f4. |
  f,8[ a c] f16[ e d c bes a] g4. c16[ d e f g a] |
  bes16[ a g f e d] c8[ bes a] g16[ a bes c d e] f4. \bar "|." }
\score { \new Staff \melody \layout { } }
