\version "2.24.0"
\paper { indent = 0 ragged-right = ##f }
\header { tagline = ##f }
% Triplet brackets above and below the notes, over quarters and over
% beamed eighths, some level and some sloped.
\relative c'' { \clef treble \time 4/4
  \override TupletBracket.bracket-visibility = ##t
  \tuplet 3/2 { c4 c c } \tuplet 3/2 { e4 d c } |
  \tuplet 3/2 { g8 g g } \tuplet 3/2 { a8 a a } e2 |
  \tuplet 3/2 { d'4 d d } c2 |
  \tuplet 3/2 { e8 f g } \tuplet 3/2 { b8 b b } \tuplet 3/2 { f,4 g a } | \break
  \tuplet 3/2 { c,4 d e } \tuplet 3/2 { f4 f f } |
  \tuplet 3/2 { c'8 c c } \tuplet 3/2 { d8 c b } a2 |
  \tuplet 3/2 { g4 a b } \tuplet 3/2 { c4 c c } |
  c1 \bar "|." }
