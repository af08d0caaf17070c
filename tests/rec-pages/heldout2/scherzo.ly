\version "2.24.0"
\paper { indent = 0 ragged-right = ##f }
\header { tagline = ##f }
% A scherzo line in 6/8 and 2/4: eighth triplets, beamed sixteenths,
% sixteenth rests inside beams and a dotted quarter.
\relative c'' { \key e \minor \time 6/8 e8 fis g b4. | a16 g fis e dis e fis4 r8 | g8 a b c b a | b4. r4. |
  \time 2/4 \tuplet 3/2 { e8 d c } \tuplet 3/2 { b a g } | fis16 r a c b8 r | \tuplet 3/2 { g8 a b } e,4 | e2 \bar "|." }
