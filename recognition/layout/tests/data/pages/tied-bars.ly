\version "2.24.0"
\paper { ragged-right = ##f ragged-last = ##f }
\header { tagline = ##f }
\relative c'' {
  \clef treble \time 4/4
  c4 d e f~ | f e d c~ | c b a g~ | g a b c~ | c2 d4 e~ | \break
  e4 d c b~ | b a g a~ | a b c d~ | d c b a~ | a1 \bar "|."
}
