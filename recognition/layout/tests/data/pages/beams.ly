\version "2.24.0"
\paper { indent = 0 ragged-right = ##f }
\header { tagline = ##f }
% Eighths and sixteenths beamed in pairs and fours, sloped both ways, and
% single eighths with their flags, up and down.
\relative c'' { \clef treble \time 4/4
  \repeat unfold 2 { c8 d e f g4 a | b8 a g f e2 | } \break
  \repeat unfold 2 { c16 d e f g8 a b4 c | a8 r8 d,4 e8 r8 f4 | } \bar "|." }
