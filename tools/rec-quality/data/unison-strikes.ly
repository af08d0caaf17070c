\version "2.24.0"
\header { tagline = ##f }
% One staff in two voices, the lower striking again the key the upper
% holds (and the other way round): a listener hears both strikes.
\score {
  \new Staff <<
    \clef treble \time 4/4
    \new Voice { \voiceOne g'2 c''2 | a'2 b'4 c''4 | g'2 a'2 | b'1 | e''2 d''2 | c''1 \bar "|." }
    \new Voice { \voiceTwo r4 g'4 e'4 c''4 | f'4 a'4 g'2 | e'4 g'4 f'4 a'4 | d'2 b'4 g'4 | c'4 g'4 b4 g'4 | e'1 }
  >>
  \layout { }
  \midi { }
}
