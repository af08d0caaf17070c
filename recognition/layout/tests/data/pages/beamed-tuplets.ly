\version "2.24.0"
\paper { indent = 0 ragged-right = ##f }
\header { tagline = ##f }
% Triplets of beamed eighths and sixteenths with the number alone by the
% beam, above and below, level and sloped; then beams of three in 6/8 with
% no number, which are no triplets.
\relative c'' { \clef treble \time 2/4
  \tuplet 3/2 { c8 d e } \tuplet 3/2 { f8 e d } |
  \tuplet 3/2 { g,8 a b } \tuplet 3/2 { c8 b a } |
  \tuplet 3/2 { e'8 e e } \tuplet 3/2 { f,8 f f } |
  \tuplet 3/2 { c'16[ d e] } \tuplet 3/2 { f16[ e d] } \tuplet 3/2 { g,16[ a b] } \tuplet 3/2 { c16[ b a] } |
  \tuplet 3/2 { d8 c b } c4 | \break
  \time 6/8 c8 d e f e d | g,8 a b c b a |
  e'8 d c d4. | \time 2/4
  \tuplet 3/2 { a8 b c } \tuplet 3/2 { g8 f e } |
  \tuplet 3/2 { f'8 g a } \tuplet 3/2 { b,8 c d } |
  c2 \bar "|." }
