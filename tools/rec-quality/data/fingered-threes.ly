\version "2.24.0"
\paper { indent = 0 ragged-right = ##t }
\header { tagline = ##f }
% Threes that make no triplet: fingerings under and over evenly spaced
% notes (one beside a barline), a position mark, lyrics of digits, and
% 3/4 and 3/8 changing the time within the line. Turned -1.2 degrees.
\relative c'' { \clef treble \time 2/4 \autoBeamOff
  g4 a | \time 3/4 b4 c d | \time 3/8 e8 d c | b8_3 a_3 g_3 | \time 3/4 a4_"3rd pos." b c |
  d4 c b | \time 2/4 a4 g | f4-3 e | d4 e | f2 \bar "|." }
\addlyrics { "1" "2" "3" "1" "2" "3" "3" "3" "3" "3" "3" "3" "13" "3" "33" "3" "2" "1" "3" "3" "3" "3" }
