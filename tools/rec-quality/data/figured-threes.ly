\version "2.24.0"
\paper { indent = 0 ragged-right = ##t }
\header { tagline = ##f }
% Threes that make no triplet: a fingering over every one of three
% quarters, string numbers, figures under the bass, texts with digits,
% a time change within the line. Turned -1.2 degrees.
upper = \relative c'' { \clef treble \time 3/4 \autoBeamOff
  c4-3 d-3 e-3 | f4 e-3 d | c4\3 b\3 a\3 | g4^"III" a b |
  \time 3/8 c8 d e | f8-3 e d | \time 3/4 e4^"Var. 3" f g | a4^"No. 33" g f | e2. \bar "|." }
lower = \relative c { \clef bass \time 3/4 \autoBeamOff
  c4 e g | a4 g f | e4 f g | c,4 d e |
  \time 3/8 a8 b c | d8 c b | \time 3/4 c4 d e | f4 e d | c2. \bar "|." }
figs = \figuremode { <3>4 <6> <3> | <5>4 <3> <6> | s2. | <3>4 <3> <3> | s4. | s4. | s2. | <6 3>4 <3> <6> | s2. }
\score { << \new Staff \upper \new Staff << \lower \new FiguredBass \figs >> >> \layout {} \midi {} }
