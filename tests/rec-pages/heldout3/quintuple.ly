\version "2.24.0"
\paper { indent = 0 ragged-right = ##f }
\header { tagline = ##f }
% Five beats a bar, with quarter and half rests between the notes, a
% dotted half, a bar of eighths and a whole rest bar in the left hand.
upper = \relative c'' { \clef treble \time 5/4
  e4 r d c2 | b4 c r2 d4 | e8 f g f e d c4 r | c2. r2 |
  a4 r b c2 | d4 e f r2 | e8 d c b a4 r b | c2. r2 \bar "|." }
lower = \relative c { \clef bass \time 5/4
  c2 r4 g2 | g2. r2 | R4*5 | c2 g'4 r2 |
  f2 r4 e2 | d2. r2 | a'4 r e r g | c,2. r2 \bar "|." }
\score { \new PianoStaff << \new Staff \upper \new Staff \lower >> \layout { } }
