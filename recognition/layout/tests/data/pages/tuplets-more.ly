\version "2.24.0"
\paper { indent = 0 ragged-right = ##f }
\header { tagline = ##f }
% Tuplets of five, six and seven notes and duplets, with brackets above and
% below the notes.
\relative c'' { \clef treble \time 4/4
  \override TupletBracket.bracket-visibility = ##t
  \tuplet 5/4 { c16 d e f g } \tuplet 5/4 { a16 g f e d } c2 |
  \tuplet 6/4 { c,16 d e f g a } \tuplet 6/4 { b16 a g f e d } c2 |
  \tuplet 7/4 { c16 d e f g a b } c4 \tuplet 7/4 { c,16 d e f g a b } c4 | \break
  \time 6/8 \tuplet 2/3 { c8 d } \tuplet 2/3 { e8 f } |
  \tuplet 4/3 { g,8 a b c } \tuplet 2/3 { d8 e } |
  \time 4/4 \tuplet 5/4 { e16 f g a b } c4 \tuplet 6/4 { b16 a g f e d } c4 |
  c1 \bar "|." }
