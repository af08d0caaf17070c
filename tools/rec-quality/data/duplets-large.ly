\version "2.24.0"
\paper { ragged-right = ##t }
\header { tagline = ##f }
% Duplets and quadruplets in 6/8 under brackets whose halves are shorter
% than a note head, above and below the notes; a tie inside a beam.
\relative c' { \clef treble \time 6/8 \autoBeamOff
  \override TupletBracket.bracket-visibility = ##t
  \tuplet 2/3 { g'8[ a] } \tuplet 2/3 { e'8[ f] } |
  \tuplet 4/3 { g,8[ a b c] } d8[ c b] |
  a8.~[ a16 b8] c4. |
  \tuplet 4/3 { f8[ e d c] } \tuplet 2/3 { a8[ g] } |
  c8[ b a] g4. | g2. \bar "|." }
\layout { #(layout-set-staff-size 26) }
