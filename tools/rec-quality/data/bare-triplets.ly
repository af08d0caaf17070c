\version "2.24.0"
\paper { indent = 0 ragged-right = ##t }
\header { tagline = ##f }
% Triplets printed with their number alone, no bracket and no beam:
% quarters and flagged eighths, stems either way, numbers above and below.
\layout { \context { \Voice \omit TupletBracket } }
\relative c'' { \clef treble \time 2/4 \autoBeamOff
  \tuplet 3/2 { g4 a b } | c4 \tuplet 3/2 { b8 a g } | \tuplet 3/2 { d'4 c b } |
  a4 \tuplet 3/2 { fis8 g a } | \tuplet 3/2 { e'8 d c } b4 | g2 \bar "|." }
