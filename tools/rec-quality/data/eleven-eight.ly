\version "2.24.0"
\header { tagline = ##f }
\score {
<<
\new Staff = "s0" { \clef treble \autoBeamOff
    \time 11/8 \key g \major e'8[ b'8 c''8] g'4 b'8 d''8[ e''8 c''8] e''8[ d''8] |
    fis''4 b'8 b'4 a'8 g'4. r4 |
    d''8.[ b'16 d''8] r4. r4 c''8 a'4 | \bar "|."
  }
>>
\layout { }
}
