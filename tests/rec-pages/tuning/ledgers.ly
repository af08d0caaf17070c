\version "2.24.0"
\paper { indent = 0 ragged-right = ##f }
\header { tagline = ##f }
% Half notes on ledger lines above and below, sixteenth pairs after
% eighths, an eighth and two sixteenths, triplets of eighths and quarters.
\relative c'' { \clef treble \time 4/4
  a''2 c, | c,,2 a | g'8 a16 b c8 d16 e f4 e | \tuplet 3/2 { d8 e f } \tuplet 3/2 { g f e } d2 |
  b''2 d,, | \tuplet 3/2 { c4 e g } c2 | c16 d e8 f16 g a8 b4 c, | c,2 c'' \bar "|." }
