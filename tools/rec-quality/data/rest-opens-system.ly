\version "2.24.0"
\paper { indent = 0 ragged-right = ##f }
\header { tagline = ##f }
% A grand staff in B flat, 5/4: every system after the first opens on a
% sixteenth rest and beamed notes close after the key in the upper staff,
% on a quarter note in the lower.
upper = { \clef alto \time 5/4 \key bes \major \autoBeamOff
  bes8[ g8 d8 c8] d8[ f8] a4 c'4 | c'8.[ bes16] a8[ bes8] ees'16 r16 d'8~ d'16[ c'16 c'8] bes4 | d'8[ bes8] c'2 a16 r16 g8 a8[ f8] | \break
  r16 a16[ a8] c'8.[ bes16] a8[ bes8] ees'16 r16 d'8~ d'16[ c'16 c'8] | d'8[ bes8] c'2 a16 r16 g8 a8[ f8] | g8[ a8] bes2 c'16 r16 a8 g8[ f8] | \break
  r16 g16[ g8] bes8.[ a16] g8[ a8] d'16 r16 c'8~ c'16[ bes16 bes8] | c'8[ a8] bes2 g16 r16 f8 g8[ ees8] | f8[ g8] a2 bes16 r16 g8 f8[ ees8] | \break
  r16 bes16[ bes8] d'8.[ c'16] bes8[ c'8] f'16 r16 ees'8~ ees'16[ d'16 d'8] | ees'8[ c'8] d'2 bes16 r16 a8 bes8[ g8] | bes1 r4 \bar "|." }
lower = { \clef bass \time 5/4 \key bes \major \autoBeamOff
  bes,4 d4 f4 bes,2 | ees4 f4 g2 a4 | bes4 f4 d2 bes,4 |
  d4 f4 g2 a4 | bes4 a4 g2 f4 | ees4 d4 c2 bes,4 |
  c4 ees4 f2 g4 | a4 g4 f2 ees4 | d4 c4 bes,2 a,4 |
  f4 a4 bes2 c'4 | d'4 c'4 bes2 a4 | bes,1 r4 \bar "|." }
\score { \new PianoStaff << \new Staff \upper \new Staff \lower >> \layout { } }
