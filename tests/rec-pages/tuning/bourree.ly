\version "2.24.0"
\paper { indent = 0 ragged-right = ##f }
\header { tagline = ##f }
% A bourree in cut time: a quarter pickup, dotted-eighth and sixteenth
% pairs, ties across barlines, a dotted quarter that ends a phrase.
\relative c'' { \clef treble \key d \major \time 2/2 \partial 4
  a4 | d4. e8 fis4 e8. d16 | cis4 a b8. cis16 d4~ | d4 cis8. b16 a4 fis'~ |
  fis4 e8 d cis2 | e4. fis8 g4 fis8. e16 | d8. e16 fis8. g16 a4 d,~ |
  d8 b e8. d16 cis4. d8 | d2 r4 \bar "|." }
