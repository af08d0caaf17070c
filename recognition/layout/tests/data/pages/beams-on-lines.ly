\version "2.24.0"
\paper { indent = 0 ragged-right = ##f }
\header { tagline = ##f }
% Beams that run on a staff line or sink into one at an end, stems up and
% down, level and sloped, of eighths and sixteenths.
\relative c'' { \clef treble \time 3/8
  f8 e d | c d e | f16 e d8 c | g8 a b | c b a | e'8 e e | f,8 f f |
  d'8 c b | a8 b c | g f e | f'8 g a | b, c d | e16 d c8 d |
  f16 e d c b a | g16 a b c d e | a,8 g f | e16 f g8 a | c4. \bar "|." }
