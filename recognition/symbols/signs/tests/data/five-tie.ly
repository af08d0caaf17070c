\version "2.24.0"
\paper { ragged-right = ##f ragged-last = ##f }
\header { tagline = ##f }
#(set-global-staff-size 26)
\relative c {
  \numericTimeSignature
  \clef bass \key d \major \time 3/4 d8 e fis4 e8 d~ | d4 e fis8 e~ |
  \time 5/4 e4 d8 a b4 cis d | e2 d4 cis b | \bar "|."
}
