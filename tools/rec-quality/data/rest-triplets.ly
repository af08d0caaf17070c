\version "2.24.0"
\paper { indent = 0 ragged-right = ##t }
\header { tagline = ##f }
% Triplets printed with their number alone, a rest among their notes:
% quarters and flagged eighths, the rest first, between or last; two
% quarter triplets in one bar, each with a rest.
\layout { \context { \Voice \omit TupletBracket } }
\relative c'' { \clef treble \time 4/4 \autoBeamOff
  \tuplet 3/2 { e4 r c } \tuplet 3/2 { a4 b r } | \tuplet 3/2 { r8 a b } c4 \tuplet 3/2 { g4 r a } |
  \tuplet 3/2 { c8 r d } e4 \tuplet 3/2 { r4 f e } | \tuplet 3/2 { e8 f r } \tuplet 3/2 { d'4 c r } g,2 \bar "|." }
