\version "2.24.0"
\header { tagline = ##f }
\paper { indent = 0 }
% The last notes before each end repeat sit in the staff's middle spaces,
% close beside the repeat's dots, in both staves.
\new PianoStaff <<
  \new Staff { \clef treble \time 9/8
    e''4. d''4 c''8 b'4. | \repeat volta 2 { a'4 b'8 c''4. d''4 c''8 | e''4. d''4. b'8[ c''8 a'8] | }
    g'4. a'4 b'8 c''4. | \repeat volta 2 { d''4 c''8 b'4. e''8[ d''8 c''8] | }
    e''4. d''4 c''8 b'4. | \repeat volta 2 { g'4. a'4 b'8 d''4 c''8 | }
    e''4. e'4. e'4. \bar "|." }
  \new Staff { \clef bass \time 9/8
    c4. g,4 a,8 b,4. | \repeat volta 2 { a,4 c8 e4. f4 e8 | d4. g4. c8[ d8 e8] | }
    c4 d8 e4. f4. | \repeat volta 2 { g4 f8 e4. g8[ f8 e8] | }
    c4. g,4 a,8 b,4. | \repeat volta 2 { e4. f4 g8 e4 c8 | }
    c4. g,4. c,4. \bar "|." }
>>
