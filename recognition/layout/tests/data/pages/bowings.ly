\version "2.24.0"
\paper { indent = 0 ragged-right = ##f }
\header { tagline = ##f }
% Fermatas over notes and rests and under a note, down and up bows, soft
% accents (wedges) above and below, tenutos, staccatos, accents and a double
% flat, one sign to a note with the stems pointing away from it.
{ \clef treble \time 4/4
  c''4\downbow b'\upbow a'\downbow g'\upbow | f'4\downbow g'\downbow a'\upbow b'\upbow |
  d''4\marcato e''\marcato f''2\fermata | e'4\marcato f'\marcato g'2\fermata | \break
  c''4_\marcato b'_\marcato a'2_\fermata | g'4-- a'-- b'-- c''-- |
  d''4-. c''-> beses'4 aeses' | g'2 r4\fermata r4 | \break
  e'4\upbow f'\downbow g'\marcato a'-- | b'4 beses' c''\fermata d''_\fermata |
  a'4-. g'-- f'-> e'\marcato | c''1\fermata \bar "|." }
