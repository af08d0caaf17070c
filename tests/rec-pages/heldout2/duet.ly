\version "2.24.0"
\paper { indent = 0 ragged-right = ##f }
\header { tagline = ##f }
% Two flutes on one staff, stems up and down, with a bass below: dotted
% eighths, triplet quarters, a tied half and whole-bar rests.
fa = \relative c'' { \key d \major \time 4/4 d4. e8 fis4 a | \tuplet 3/2 { g4 fis e } d2 | e8. fis16 g8. a16 b4 a | a1 |
  b4 a8 g fis4 e | d2 ~ d8 e fis g | a1 | d,1 \bar "|." }
fb = \relative c'' { \key d \major a4. cis8 d4 fis | \tuplet 3/2 { e4 d cis } b2 | cis8. d16 e8. fis16 g4 fis | fis1 |
  g4 fis8 e d4 cis | b2 ~ b8 cis d e | e1 | a,1 }
bs = \relative c { \clef bass \key d \major d2 fis | e g | a a, | d1 | R1 | g,2 b | a1 | d1 }
\score { <<
  \new Staff << \new Voice { \voiceOne \fa } \new Voice { \voiceTwo \fb } >>
  \new Staff \bs >> \layout { } }
