\version "2.24.0"
\paper { indent = 0 ragged-right = ##f }
\header { tagline = ##f }
% Beamed sixteenth pairs and fours, an eighth and two sixteenths, two
% sixteenths and an eighth, triplets of eighths, and half notes on ledger
% lines above and below the staff.
\relative c'' { \clef treble \key g \major \time 2/4
  g16 a b c d8 d | e16 d c b a4 | \tuplet 3/2 { b8 c d } \tuplet 3/2 { e fis g } | a2 |
  g8 fis16 e d8 c16 b | a16 b c8 b4 | c''2 | a2 |
  \tuplet 3/2 { g8 fis e } d8 c | b16 c d e fis g a b | c,,2 | b2 |
  c8 e16 g c8 e, | d16 fis a c b4 | g'2 | g,2 \bar "|." }
