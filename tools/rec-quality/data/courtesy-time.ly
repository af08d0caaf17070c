\version "2.24.0"
\header { tagline = ##f }
\paper { indent = 0 }
#(set-global-staff-size 26)
\new PianoStaff <<
  \new Staff \relative c'' {
    \time 3/8 b8 a g | fis4 e8 | d e fis \break
    \time 5/8 g4 a8 b c | d4. c4 | \break
    \time 2/4 b4 a | g2 \bar "|."
  }
  \new Staff \relative c { \clef bass
    d4. | a'4. | d,4. |
    g4. a4 | b4. a4 |
    g2 | d2 \bar "|."
  }
>>
