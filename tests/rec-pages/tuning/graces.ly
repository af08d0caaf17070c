\version "2.24.0"
\paper { indent = 0 ragged-right = ##f }
\header { tagline = ##f }
% Acciaccaturas, appoggiaturas and groups of grace notes before quarters
% and eighths.
\relative c'' { \clef treble \time 4/4
  \acciaccatura d8 c4 \appoggiatura b8 c4 \grace { d16 e } f4 g | \acciaccatura a8 g4 e c2 |
  \grace { c16 d e } f4 e8 d \acciaccatura d8 c4 b | \appoggiatura d8 c2 \grace { b16 } c2 |
  e4 \acciaccatura f8 e4 \grace { d16 e f } g4 e | d2 c \bar "|." }
