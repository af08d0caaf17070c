\version "2.24.0"
\paper { indent = 0 ragged-right = ##f }
\header { tagline = ##f }
% A right hand of two voices, a melody with stems up over quarters and
% halves with stems down, over a left hand of broken chords in eighths
% and sixteenths.
upper = \relative c'' { \clef treble \key f \major \time 4/4
  << { c4 d8 e f4 e | d2 c4 bes | a8 bes c d c4. bes8 | a1 |
       f'4 e8 d c4 d | e8 f g4 f2 } \\
     { a,2 g | f4 g a g | f2 e4 g | f2 e4 f | a2 a | bes4 c a2 } >> \bar "|." }
lower = \relative c { \clef bass \key f \major \time 4/4
  f8 c' a c e, c' g c | bes, f' d' f, f, c' a c | d16 f a f d f a f c e g e c e g e |
  f8 c' a c c, g' bes g | d16 f a f d f a f a, e' a e a, e' a e |
  c8 g' bes g f2 }
\score { \new PianoStaff << \new Staff \upper \new Staff \lower >> \layout { } }
