\version "2.24.0"
\paper { indent = 0 ragged-right = ##f }
\header { tagline = ##f }
% Every beamed rhythm: dotted eighth and sixteenth both ways round,
% sixteenth groups with beamlets, thirty-seconds and eighth triplets.
\relative c'' { \clef treble \time 4/4
  c8. d16 e8. f16 g8. e16 c4 | d16 e f8 g16 a b8 c4 r4 |
  c,16 d e f g a b c d c b a g f e d | e32 f g a b c d e f e d c b a g f e4 r4 |
  \tuplet 3/2 { c8 d e } \tuplet 3/2 { f g a } b4 c | c,8 d16 e f8 g16 a b4 a8. g16 |
  f16. e32 d8 c16 d e8 f4 g | e8. d16 c2 r4 \bar "|." }
