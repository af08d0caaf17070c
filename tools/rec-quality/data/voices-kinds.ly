\version "2.24.0"
\paper { indent = 0 ragged-right = ##f }
\header { tagline = ##f }
% Two voices on one staff, a third or more apart, stems up over stems
% down: a filled head over a hollow one and a hollow over a filled one.
{ \clef treble \time 4/4
  << { c''4 d'' c''2 | e''4 f'' g''2 | c''2 d''4 e'' | f''2 e''4 d'' |
       c''4 b' a'2 | d''2 c'' | b'4 c'' d'' e'' | c''1 } \\
     { a'2 a'4 a' | c''2 e''4 d'' | a'4 a' b'2 | d''4 c'' c''2 |
       a'2 f'4 e' | b'4 a' e' f' | g'2 g' | e'1 } >> \bar "|." }
