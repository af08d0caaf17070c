\version "2.24.0"
\header { tagline = ##f }
% Short ties over notes with their stems down, for a photocopy: a tie
% lying on a staff line thickens where it leaves its head.
\score {
  \new Staff {
    \clef treble \time 4/4 \autoBeamOff
    e''4~ e''8 d''8 e''4~ e''4 |
    c''4~ c''8 b'8 e''8~ e''8 c''4 |
    e''4~ e''8 f''8 g''4~ g''8 e''8 |
    a'4~ a'8 b'8 c''4~ c''4 |
    e''2~ e''8 d''8 e''4 |
    f'4~ f'8 g'8 e''4~ e''8 c''8 |
    e''4~ e''8 d''8 c''4~ c''4 |
    d''4~ d''8 e''8 e''4~ e''4 |
    e''8~ e''4 d''8 e''4~ e''8 e''8 |
    e''4~ e''8 d''8 e''4~ e''4 |
    c''4~ c''8 b'8 e''8~ e''8 c''4 |
    e''4~ e''8 f''8 g''4~ g''8 e''8 \bar "|."
  }
  \layout { }
  \midi { }
}
