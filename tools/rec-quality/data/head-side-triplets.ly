\version "2.24.0"
\paper { indent = 0 ragged-right = ##t }
\header { tagline = ##f }
% Beamed triplets with their number kept above the notes: over the beam
% where the stems point up, over the heads where they point down.
\relative c'' { \clef treble \time 2/4 \tupletUp
  \tuplet 3/2 { g8 a b } c4 | d8 e \tuplet 3/2 { f8 e d } |
  \tuplet 3/2 { c8 b a } \tuplet 3/2 { b8 c a } | \tuplet 3/2 { e8 f g } c,4 | c2 \bar "|." }
