\version "2.24.0"
\header { tagline = ##f }
\paper { indent = 0 }
{ \clef alto \key bes \major \time 2/2
  d'2 c'2 | e'2 g'2 | bes2 d'2 | f'2 a2 | d'2 e'2 | g'2 bes2 | d'2 f'2 | a2 c'2 |
  d'2 e'2 | g'2 bes2 | d'2 f'2 | a2 d'2 | e'2 g'2 | bes2 d'2 | f'2 a2 | d'2 e'2 | }
