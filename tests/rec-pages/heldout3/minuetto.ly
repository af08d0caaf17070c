\version "2.24.0"
\paper { indent = 0 ragged-right = ##f }
\header { tagline = ##f }
% A minuet with grace notes before beats, a pickup of two eighths,
% whole-bar rests (compressed over two bars) and a dotted half.
\relative c'' { \clef treble \key d \major \time 3/4 \partial 4
  a8 b | \acciaccatura e8 d4 cis b | a2 fis4 | \grace { g16 a } b4 a g | fis2. |
  \compressMMRests { R2.*2 } | a4 \appoggiatura cis8 b4 a | d2 cis4 |
  \acciaccatura fis8 e4 d cis | d2 r4 \bar "|." }
