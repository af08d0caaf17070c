\version "2.24.0"
\paper { indent = 0 ragged-right = ##f }
\header { tagline = ##f }
% A barcarolle in 6/8: an eighth pickup, dotted quarters, quarter and
% eighth pairs, a dotted eighth with a sixteenth and an eighth, a bar of rests.
\relative c'' { \clef treble \key f \major \time 6/8 \partial 8
  c8 | f4 e8 d4 c8 | bes4. a4 g8 | a8. bes16 c8 d4 e8 | f4. r4 c8 |
  d4 c8 bes4 a8 | g4 a8 bes4 g8 | f4. e8 f g | a4. r4 c8 |
  f4 e8 d4 c8 | bes8 a g a4 bes8 | c4. c,4. | f4. r4. \bar "|." }
