\version "2.24.0"
\paper { indent = 0 ragged-right = ##f }
\header { tagline = ##f }
% A tune opening with a one-beat pickup in three-four.
\relative c'' { \clef treble \time 3/4 \partial 4 g4 |
  c4 e g | f2 d4 | e4 c a | g2 b,4 | c4 d e | f2 a4 | g4 e d | c2 \bar "|." }
