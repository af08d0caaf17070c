\version "2.24.0"
\header { tagline = ##f }
% Sixteenth and thirty-second rests among quintuplets and a triplet on a
% grand staff, for a photocopy: the thickened tails of the rests' hooks
% run on down to the staff lines under them.
\paper { indent = 0 }
\score {
  \new PianoStaff <<
    \new Staff \relative c'' {
      \time 3/4
      \override TupletBracket.bracket-visibility = ##t
      \tuplet 5/4 { d16 a' b e, fis } r32 a32 b16 a8 b4 |
      r16 e,16 f8 \tuplet 5/4 { g16 f e d c } r32 d32 e16 f8 |
      \tuplet 5/4 { c'16 b a g f } e8 r16 d16 \tuplet 3/2 { e8 f g } |
      r32 a32 g16 f8 \tuplet 5/4 { e16 f g a b } r16 c16 b8 |
    }
    \new Staff \relative c {
      \clef bass \time 3/4
      \override TupletBracket.bracket-visibility = ##t
      a'4 r16 c,16 d8 \tuplet 5/4 { c16 f e e b' } |
      \tuplet 5/4 { g16 a b c d } r16 c16 b8 r32 a32 g16 f8 |
      e4 \tuplet 5/4 { d16 e f g a } r16 b16 a8 |
      \tuplet 5/4 { b16 a g f e } r32 d32 e16 f8 g4 |
    }
  >>
  \layout { }
}
