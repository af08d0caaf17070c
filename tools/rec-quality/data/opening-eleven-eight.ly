\version "2.24.0"
\paper { indent = 0 ragged-right = ##f }
\header { tagline = ##f }
% An eleven over eight at the opening.
\relative c'' { \clef treble \time 11/8
  c8 d e f g a b c b a g | f4. e4 d8 c d e f g | a2 r4. r4. r8 | g8 f e d c d e f g a b | c2 r4. r4. r8 \bar "|." }
