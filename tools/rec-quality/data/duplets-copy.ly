\version "2.24.0"
\paper { indent = 0 ragged-right = ##f }
\header { tagline = ##f }
% Duplets of eighths in compound time, for a photocopy: the bracket's 2 prints bold.
melody = \relative c'' { \clef treble \key e \major \numericTimeSignature \time 9/8 \autoBeamOff
  \tuplet 2/3 { e8[ cis8] } \tuplet 2/3 { b8[ dis8] } b4 cis8 |
  gis'4. \tuplet 2/3 { fis8[ e8] } dis4 e8 |
  \tuplet 2/3 { cis8[ e8] } b4. \tuplet 2/3 { a8[ gis8] } |
  fis4 gis8 \tuplet 2/3 { a8[ b8] } \tuplet 2/3 { cis8[ dis8] } |
  e4. \tuplet 2/3 { dis8[ cis8] } b4. \bar "|." }
\score { \new Staff \melody \layout { } }
