\version "2.24.0"
\paper { indent = 0 ragged-right = ##f }
\header { tagline = ##f }
% A gavotte for one melody line: dotted rhythms, ties over the barline,
% rests on the beat and a pickup of two quarters.
\relative c'' { \key f \major \time 2/2 \partial 2 c4 a |
  bes8. a16 g4 f c' | d2 ~ d8 c bes a | g4. f8 e4 r | f2 a4 c |
  f4. e8 d4 c | bes2 r4 a8 g | f4 ~ f8 e d4 e | f2 \bar "|." }
