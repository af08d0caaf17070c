\version "2.24.0"
\paper { indent = 0 ragged-right = ##f }
\header { tagline = ##f }
% An étude: dotted rhythms, sixteenth and thirty-second groups, grace
% notes, a clef and key change inside the line.
\relative c' { \clef treble \key e \minor \time 2/4
  e16 fis g a b8. c16 | \acciaccatura c8 b8 a g fis | e32 fis g a b c d e fis8 e | \grace { d16 e } d4 b |
  \tuplet 3/2 { c8 b a } g8. fis16 | e4 r8 b' | \clef bass \key c \major g,,16 a b c d8 e | f16 e d c b8 g |
  c8. d16 e8 c | \clef treble g''4 \appoggiatura d8 c4 | b16 c d e f8. e16 | c2 \bar "|." }
