\version "2.24.0"
\paper { indent = 0 ragged-right = ##f }
\header { tagline = ##f }
% Rests of several measures drawn as church rests: a breve rest stands for
% two measures and a longa rest for four, in four-four and three-four.
\compressMMRests \relative c'' { \clef treble \time 4/4
  c4 d e f | R1*2 | g1 | R1*4 | \time 3/4 e4 d c | R2.*2 | c2. \bar "|." }
