\version "2.24.0"
\paper { indent = 0 ragged-right = ##f }
\header { tagline = ##f }
% Eighths and their rests in one voice: flagged eighths with staccatos and
% accents each followed by an eighth rest, beamed eighths under slurs and
% ties into the next bar.
\relative c' { \clef treble \key f \major \time 4/4
  f8( g a bes) c4-> c~ | c8 bes-. a-. g-. f2 |
  a8-> a-> bes-- bes-- c4-. r8 c-. | d8( c bes a) g4.-> f8 |
  e8-. r g-. r bes-> r c4~ | c8 a( f) a-. c4-> c,8-. r |
  f16( g a bes c8) r a-. r f4-> | g8-.[ a-.] bes-.[ c-.] d4( c) |
  bes8 r a-> r g-. r f4~ | f8 g-. a-. bes-. c2~ | c4 a8-> r f4 r | f1 \bar "|." }
