\version "2.24.0"
\header { tagline = ##f }
\paper { indent = 0 }
\score {
  \new Staff <<
    \new Voice { \voiceOne \time 3/4 \omit TupletNumber \omit TupletBracket
      c''4 \tuplet 3/2 { d''8[ e''8 f''8] } g''4 |
      a''4 \tuplet 3/2 { g''8[ f''8 e''8] } d''4 |
      e''8[ d''8] \tuplet 3/2 { c''8[ d''8 e''8] } c''4 |
      \tuplet 3/2 { b'8[ c''8 d''8] } c''2 \bar "|." }
    \new Voice { \voiceTwo
      e'4 f'4 g'4 | f'2 g'4 | a'4 g'4 e'4 | g'4 e'2 }
  >>
  \layout { }
}
