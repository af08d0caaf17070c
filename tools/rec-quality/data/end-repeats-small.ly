\version "2.24.0"
\header { tagline = ##f }
\paper { indent = 0 }
{ \clef treble \key f \major \time 4/4
  \repeat volta 2 { f'4 g'4 a'4 bes'4 | c''2 a'2 | }
  \repeat volta 2 { g'4 e'4 c''4 e'4 | f'1 | }
  d''4 c''4 bes'4 a'4 | \repeat volta 2 { g'2 f'2 | e'4 d'4 f'2 | } \break
  a'4 bes'4 c''4 d''4 | \repeat volta 2 { e''2 d''2 | c''4 bes'4 a'2 | }
  d''4 c''4 bes'4 g'4 | \repeat volta 2 { a'2 f'2 | e'4 g'4 f'4 e'4 | } f'1 \bar "|."
}
