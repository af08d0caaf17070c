\version "2.24.0"
\header { tagline = ##f }
% Half notes tied to quarters, stems down and up, on lines and in spaces,
% packed close: the tie over a head in the third space meets the staff
% line above it.
{ \time 4/4
  c''2~ c''4 r4 | b'2~ b'4 r4 | c''2~ c''4 r4 | d''2~ d''4 r4 | c''2~ c''4 r4 | e''2~ e''4 r4 | \break
  a'2~ a'4 r4 | c''2~ c''4 r4 | f'2~ f'4 r4 | g'2~ g'4 r4 | c''2~ c''4 r4 | a'2~ a'4 r4 \bar "|." }
