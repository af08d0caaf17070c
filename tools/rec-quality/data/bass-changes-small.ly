\version "2.24.0"
\header { tagline = ##f }
\paper { indent = 0 }
\relative c'' {
  \clef treble \key d \major \time 3/4
  a4 fis d | \clef bass fis,,2 a4 | d4 e fis | \clef treble d'2 e4 |
  fis4 a, b | \clef bass g,,2 b4 | a4 fis d | \clef treble a''2. \bar "|."
}
