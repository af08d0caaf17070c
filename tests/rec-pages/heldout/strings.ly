\version "2.24.0"
\paper { indent = 0 ragged-right = ##f }
\header { tagline = ##f }
% A string trio: sixteenths, triplets, rests in beamed passages and an
% alto clef.
vn = \relative c'' { \time 3/4 \key g \major g8 a b c d4 | e16 d c b a8 r d4 | \tuplet 3/2 { e8 d c } b4 a | g2. |
  b8. c16 d4 g | fis16 e d c b4 a | g8 r b r d r | g2. \bar "|." }
va = \relative c' { \clef alto \time 3/4 \key g \major d4 d d | c8 d e4 fis | g g fis | d2. |
  d4 g8 fis e d | c4 d2 | b8 r d r g r | d2. }
vc = \relative c { \clef bass \time 3/4 \key g \major g4 b d | c a d | e c d | g,2. |
  g'4 b, c | a d d, | g r b | g2. }
\score { \new StaffGroup << \new Staff \vn \new Staff \va \new Staff \vc >> \layout { } }
