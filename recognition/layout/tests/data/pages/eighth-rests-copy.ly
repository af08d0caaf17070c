\version "2.24.0"
\paper { indent = 0 ragged-right = ##f }
\header { tagline = ##f }
% Eighth rests opening measures and between notes, for a photocopy.
\relative c'' { \clef treble \numericTimeSignature \time 4/4
  r8 c16 b a8 g r2 | r8 e' d c r4 g | r8 a r b c4 r8 d |
  r8 c16 b a8 g r2 | e4 r8 f g r r4 | r8 g a b c2 \bar "|." }
