\version "2.24.0"
\paper { indent = 0 ragged-right = ##t }
\header { tagline = ##f }
% Triplets numbered alone over a beam of two eighths with the rest beside
% it, before or after, among plain rests beside two beamed eighths in 6/8
% and a fingering 3 over one of them. Read with the Implied option on.
\layout { \context { \Voice \omit TupletBracket } }
\relative c'' { \clef treble \time 2/4
  \tuplet 3/2 { r8 c[ d] } e4 | \tuplet 3/2 { f8[ e] r } d4 | c4 \tuplet 3/2 { r8 g[ a] } | \tuplet 3/2 { b8[ c] r } c4 |
  \time 6/8 r8 e[^3 f] g4. | d8[ c] r b4. \bar "|." }
